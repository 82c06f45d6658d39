// Damaged byte streams through the decoder: fed in two pieces split where the
// input says, with the options the first byte selects, then flushed and asked
// to conceal a lost frame. Every picture handed out must describe a picture
// inside its own plane block.
//
// Built with FAIL_ALLOC (codec.decoder.allocfail), the input starts with two
// more bytes, the number of the decoder's allocation that fails
// (alloc_fail.h); the decoder must go on without a crash or a leak.
#include <cstdint>

#include "alloc_fail.h"
#include "fuzz_main.h"
#include "common/param_sets.h"
#include "decoder/decoder_impl.h"
#include "parser/nal.h"
#include "parser/parser_impl.h"

namespace {

// Pictures above this many macroblocks are left out: the buffers they need
// say nothing about decoding and only slow the run.
constexpr uint64_t kMaxMacroblocks = 1620;

class Drain : public VELTO::DecoderCallback {
  public:
    VELTO::Decoder* decoder = nullptr;
    int PictureReady() override {
        VELTO::OutputPicture p{};
        while (decoder->GetPicture(&p, 0) == 0) {
            if (!p.data || p.width <= 0 || p.height <= 4 || p.stride < p.width) __builtin_trap();
            // Touch the first and last sample of the exposed luma area.
            volatile uint8_t a = p.data[0];
            volatile uint8_t b = p.data[ptrdiff_t(p.height - 1) * p.stride + p.width - 1];
            (void)a;
            (void)b;
        }
        return 0;
    }
};

bool TooLarge(const uint8_t* data, uint32_t n) {
    VELTO::ParserImpl parser;
    uint32_t pos = 0, start, end;
    while (VELTO::FindNalUnit(data, n, pos, true, &start, &end) == 0) {
        pos = end;
        if (end == start) continue;
        auto unit = fuzz::ExactCopy(data + start, end - start);
        uint8_t ref, type, payload;
        if (parser.ParseNalUnit(unit.get(), end - start, &ref, &type, &payload) != 0 ||
            (type != 7 && type != 15))
            continue;
        for (int id = 0; id < 32; ++id)
            for (const VELTO::SeqParameterSet* s : {parser.Sps(id), parser.SubsetSps(id)})
                if (s && uint64_t{s->pic_width_in_mbs_minus1 + 1} * (s->pic_height_in_map_units_minus1 + 1) *
                                 (2 - s->frame_mbs_only_flag) >
                             kMaxMacroblocks)
                    return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t failing = fuzz::TakeAllocCounter(data, size);
    if (size < 2 || size > fuzz::kMaxInput) return 0;
    const uint8_t control = data[0];
    const uint8_t splitByte = data[1];
    auto copy = fuzz::ExactCopy(data + 2, size - 2);
    const uint32_t n = static_cast<uint32_t>(size - 2);
    if (TooLarge(copy.get(), n)) return 0;

    fuzz::FailNthAllocation armed(failing);
    Drain drain;
    VELTO::DecoderImpl decoder(control & 1 ? &drain : nullptr, nullptr);
    drain.decoder = &decoder;
    VELTO::Options* o = decoder.GetParameters();
    o->SetInt(VELTO::kOptConcealmentMode, (control >> 1) & 3);
    o->SetBool(VELTO::kOptResidualLoss, (control >> 3) & 1);
    o->SetBool(VELTO::kOptLowDelay, (control >> 4) & 1);
    const uint32_t split = n ? (uint32_t{splitByte} * n) / 256 : 0;
    // Decode answers 0, or kResultOutOfMemory when its input cannot grow.
    for (int r : {decoder.Decode(copy.get(), split, 0),
                  decoder.Decode(copy.get() + split, n - split, (control >> 5) & 1)})
        if (r != 0 && r != VELTO::kResultOutOfMemory) __builtin_trap();
    decoder.Flush();
    const int c = decoder.ConcealLostFrame();
    if (c != 0 && c != VELTO::kResultNone && c != VELTO::kResultOutOfMemory) __builtin_trap();
    decoder.Flush();
    VELTO::OutputPicture p{};
    while (decoder.GetPicture(&p, 0) == 0) {
    }
    return 0;
}
