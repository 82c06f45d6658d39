// The encoder on random pictures, options, profiles (CAVLC and CABAC),
// sizes, formats and strides at up to 64x64: planes are exact-size heap blocks (an over-read shows), records
// may be refused, options change between Encode calls, Flush comes anywhere.
// Every stream must decode in our decoder with quality index 0.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decoder/decoder_impl.h"
#include "encoder/encoder_impl.h"
#include "fuzz_main.h"

namespace {

// Gathers the encoder's output for the decode check after the last Flush. It is passed to the
// encoder only when the input's first byte is odd; otherwise stream stays empty and that check is
// skipped.
class Sink : public VELTO::EncoderCallback {
public:
    VELTO::Encoder* encoder = nullptr;
    std::vector<uint8_t> stream;
    int NalReady() override {
        // Takes units until GetNal returns nonzero, copying the bytes so that stream does not
        // depend on the encoder's buffers.
        VELTO::NalUnit u{};
        while (encoder->GetNal(&u) == 0) stream.insert(stream.end(), u.data, u.data + u.size);
        return 0;
    }
    int ReconstructedReady() override {
        VELTO::OutputPicture p{};
        while (encoder->GetReconstructedPicture(&p) == 0) {
            // Reads the last luma sample, the furthest one the picture claims; volatile keeps the
            // otherwise unused read.
            volatile uint8_t a = p.data[ptrdiff_t(p.height - 1) * p.stride + p.width - 1];
            (void)a;
        }
        return 0;
    }
    int ParametersChanged(int32_t, const char*) override { return 0; }
};

class Check : public VELTO::DecoderCallback {
public:
    VELTO::Decoder* decoder = nullptr;
    int PictureReady() override {
        VELTO::OutputPicture p{};
        while (decoder->GetPicture(&p, 0) == 0)
            if (p.qualityIndex != 0) __builtin_trap();
        return 0;
    }
};

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    // Past the end this yields 0, so a short input still runs the whole sequence with zero
    // choices.
    uint8_t Next() { return pos < size ? data[pos++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > fuzz::kMaxInput) return 0;
    Bytes in{data, size};
    Sink sink;
    VELTO::EncoderImpl enc(in.Next() & 1 ? &sink : nullptr, nullptr);
    sink.encoder = &enc;
    VELTO::Options* o = enc.GetParameters();
    int width = 1 + in.Next() % 64, height = 1 + in.Next() % 64;
    const uint8_t a = in.Next(), b = in.Next();
    o->SetInt(VELTO::kEncOptWidth, width);
    o->SetInt(VELTO::kEncOptHeight, height);
    // QP runs from 0 to 52, one past H.264's 8-bit maximum. The same byte also sets the speed: a =
    // 200 gives QP 41 and speed 16.
    o->SetInt(VELTO::kEncOptQp, a % 53);
    o->SetInt(VELTO::kEncOptSpeed, (a >> 2) % 17);
    o->SetInt(VELTO::kEncOptMaxNumThreads, b & 7);
    o->SetInt(VELTO::kEncOptNumSlices, (b >> 3) & 3);
    o->SetInt(VELTO::kEncOptMaxNaluSize, (b & 0x40) ? 16 + in.Next() * 4 : 0xfffffff);
    o->SetInt(VELTO::kEncOptGopMaxLength, in.Next() % 6);
    o->SetBool(VELTO::kEncOptConstrainedIntraPred, b >> 7);
    o->SetInt(VELTO::kEncOptRefCount, in.Next() % 5);
    o->SetInt(VELTO::kEncOptFadeIn, in.Next() % 3);
    const char* profiles[4] = {"baseline", "main", "high", "main"};
    o->SetString(VELTO::kEncOptProfile, profiles[in.Next() & 3]);
    enc.Init();
    const int frames = 1 + in.Next() % 6;
    for (int f = 0; f < frames; ++f) {
        // Bits of c overlap in use: 7 changes the width, 5 and 6 together force an IDR, 0-1 pick
        // the format, 2-3 the record width and 3-4 the stride.
        const uint8_t c = in.Next();
        if (c & 0x80) {  // a new size
            width = 1 + in.Next() % 64;
            o->SetInt(VELTO::kEncOptWidth, width);
        }
        if ((c & 0x60) == 0x60) o->SetBool(VELTO::kEncOptForceIdr, 1);
        const uint32_t fourccs[4] = {VELTO::kFourccI420, VELTO::kFourccNV12, VELTO::kFourccNV21, 0x59565955};
        const uint32_t fourcc = fourccs[c & 3];
        // The record is one narrower to two wider than the configured width, so it may not match
        // and Encode may refuse it.
        const int recordW = std::max(1, width + int(c >> 2 & 3) - 1), recordH = height;
        // Width 10 with c = 0x18 gives recordW 11, rounded up to 12, plus 2, minus 1: an odd
        // stride of 13, still no less than recordW.
        const int stride = ((recordW + 1) & ~1) + 2 * int(c >> 4 & 1) - int((c & 0x10) && (c & 8));
        const int ch = (recordH + 1) / 2;
        const size_t lumaBytes = size_t(std::max(stride, 1)) * size_t(recordH);
        // I420 chroma rows take half the stride; the other formats get full-stride rows.
        const size_t chromaBytes = fourcc == VELTO::kFourccI420 ? size_t(std::max(stride / 2, 1)) * size_t(ch)
                                                                : size_t(std::max(stride, 1)) * size_t(ch);
        std::unique_ptr<uint8_t[]> y(new uint8_t[lumaBytes]), u(new uint8_t[chromaBytes]),
            v(new uint8_t[chromaBytes]);
        // Mixing in the index keeps the picture from going flat once the input has run out.
        for (size_t i = 0; i < lumaBytes; ++i) y[i] = in.Next() ^ uint8_t(i * 37);
        for (size_t i = 0; i < chromaBytes; ++i) {
            u[i] = in.Next() ^ uint8_t(i * 11);
            v[i] = uint8_t(u[i] * 3);
        }
        // The planes are freed at the end of this iteration, so a read of them by a later Encode
        // or Flush would show as a use after free.
        VELTO::InputPicture p{y.get(), u.get(), v.get(), recordW, recordH, stride, f, fourcc};
        const int r = enc.Encode(&p);
        if (r != 0 && r != VELTO::kResultNull && r != VELTO::kResultInvalidSize && r != VELTO::kResultOutOfMemory)
            __builtin_trap();
        // An exhausted input gives 0 here, which flushes after every remaining picture.
        if (in.Next() % 7 == 0) enc.Flush();
    }
    enc.Flush();
    if (!sink.stream.empty()) {
        Check check;
        VELTO::DecoderImpl dec(&check, nullptr);
        check.decoder = &dec;
        // The whole stream goes in with one call; the Flush after it lets remaining pictures reach
        // Check before dec is destroyed.
        if (dec.Decode(sink.stream.data(), uint32_t(sink.stream.size()), 1) != 0) __builtin_trap();
        dec.Flush();
    }
    return 0;
}
