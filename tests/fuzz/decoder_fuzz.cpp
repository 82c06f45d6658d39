// Damaged byte streams through the decoder: fed in two pieces split where the
// input says, with the options the first byte selects (callback, mode,
// residual loss, low delay, end of stream, granularity) and the second
// byte's low bits (motion filter, "DISPLAY_NUM" step per picture), then
// flushed and asked to conceal a lost frame. Every picture handed out must describe a picture
// inside its own plane block.
//
// Built with FAIL_ALLOC (codec.decoder.allocfail), the input starts with two
// more bytes, the number of the decoder's allocation that fails
// (alloc_fail.h); the decoder must go on without a crash or a leak.
#include <cstdint>

#include "alloc_fail.h"
#include "fuzz_main.h"
#include "decoder/decoder_impl.h"

namespace {

class Drain : public VELTO::DecoderCallback {
  public:
    VELTO::Decoder* decoder = nullptr;
    int displayStep = 0;
    int PictureReady() override {
        VELTO::Options* o = decoder->GetParameters();
        o->SetInt(VELTO::kOptDisplayNum, o->GetInt(VELTO::kOptDisplayNum) + displayStep);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t failing = fuzz::TakeAllocCounter(data, size);
    if (size < 2 || size > fuzz::kMaxInput) return 0;
    const uint8_t control = data[0];
    const uint8_t splitByte = data[1];
    auto copy = fuzz::ExactCopy(data + 2, size - 2);
    const uint32_t n = static_cast<uint32_t>(size - 2);

    fuzz::FailNthAllocation armed(failing);
    Drain drain;
    VELTO::DecoderImpl decoder(control & 1 ? &drain : nullptr, nullptr);
    drain.decoder = &decoder;
    VELTO::Options* o = decoder.GetParameters();
    o->SetInt(VELTO::kOptConcealmentMode, (control >> 1) & 3);
    o->SetBool(VELTO::kOptResidualLoss, (control >> 3) & 1);
    o->SetBool(VELTO::kOptLowDelay, (control >> 4) & 1);
    static const int kGranularities[4] = {16, 8, 4, 3};
    o->SetInt(VELTO::kOptConcealmentGranularity, kGranularities[control >> 6]);
    o->SetBool(VELTO::kOptConcealmentFilterMv, splitByte & 1);
    drain.displayStep = ((splitByte >> 1) & 3) - 1;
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
