// Block copy, averaging and chroma deinterleaving, portable forms. Rows are
// moved as 32-bit words through memcpy, so no pointer or stride needs any
// alignment.
#include <cstring>

#include "kernels/dsp_table.h"

namespace VELTO {

namespace {

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// (a + b + 1) >> 1 in each byte lane: the halves of both words without their
// low bits, plus the rounding bit (a | b) & 1 of each lane. No carry crosses
// a lane.
inline uint32_t AverageWords(uint32_t a, uint32_t b) {
    return ((a | b) & 0x01010101u) + ((a & 0xfefefefeu) >> 1) + ((b & 0xfefefefeu) >> 1);
}

template <int W>
void CopyBlock(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        for (int x = 0; x < W; x += 4) Store32(dst + x, Load32(src + x));
        dst += dstStride;
        src += srcStride;
    }
}

template <int W>
void AverageBlock(uint8_t* dst, int32_t dstStride, const uint8_t* srcA, const uint8_t* srcB,
                  int32_t srcStride, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        for (int x = 0; x < W; x += 4) Store32(dst + x, AverageWords(Load32(srcA + x), Load32(srcB + x)));
        dst += dstStride;
        srcA += srcStride;
        srcB += srcStride;
    }
}

void DeinterleaveBlock8x8(uint8_t* dstEven, uint8_t* dstOdd, int32_t dstStride, const uint8_t* src,
                          int32_t srcStride) {
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            dstEven[x] = src[2 * x];
            dstOdd[x] = src[2 * x + 1];
        }
        src += srcStride;
        dstEven += dstStride;
        dstOdd += dstStride;
    }
}

}  // namespace

void InitCopyKernelsC(DspTable& t) {
    VELTO_FILL_WIDTHS(t.copyBlock, CopyBlock);
    VELTO_FILL_WIDTHS(t.averageBlock, AverageBlock);
    t.deinterleaveBlock8x8 = DeinterleaveBlock8x8;
}

}  // namespace VELTO
