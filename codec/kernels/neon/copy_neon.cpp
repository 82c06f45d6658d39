// Block copy, averaging and chroma deinterleaving, NEON forms. A row is one
// vector; stores go to dst aligned to the block width (the callers' work
// buffers and 16-byte aligned picture rows), sources may lie anywhere.
#include <arm_neon.h>

#include <cstring>

#include "kernels/dsp_table.h"

namespace VELTO {

namespace {

// Copies, averages and deinterleaves sample blocks a NEON register at a time and enters the
// kernels in a DspTable. Rows of four samples pass through Load4 and Store4, which touch exactly
// four bytes; wider rows use full-register loads and stores. No state is kept between calls.
inline uint8x8_t Load4(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return vreinterpret_u8_u32(vdup_n_u32(w));
}

inline void Store4(uint8_t* p, uint8x8_t v) {
    // Lane 0 holds the four wanted bytes; the upper half is dropped, so nothing beyond p + 3 is
    // written.
    uint32_t w = vget_lane_u32(vreinterpret_u32_u8(v), 0);
    std::memcpy(p, &w, 4);
}

void CopyBlock4Neon(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, int32_t height) {
    for (int32_t y = 0; y < height; ++y, dst += dstStride, src += srcStride) Store4(dst, Load4(src));
}

void CopyBlock8Neon(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, int32_t height) {
    // Works in groups of four rows, so height must be a multiple of 4: a height of 6 would copy 8
    // rows.
    for (int32_t y = 0; y < height; y += 4) {
        uint8x8_t r0 = vld1_u8(src), r1 = vld1_u8(src + srcStride);
        uint8x8_t r2 = vld1_u8(src + 2 * srcStride), r3 = vld1_u8(src + 3 * srcStride);
        vst1_u8(dst, r0);
        vst1_u8(dst + dstStride, r1);
        vst1_u8(dst + 2 * dstStride, r2);
        vst1_u8(dst + 3 * dstStride, r3);
        src += 4 * srcStride;
        dst += 4 * dstStride;
    }
}

void CopyBlock16Neon(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, int32_t height) {
    // Same rule as for width 8: a height that is not a multiple of 4 is rounded up.
    for (int32_t y = 0; y < height; y += 4) {
        uint8x16_t r0 = vld1q_u8(src), r1 = vld1q_u8(src + srcStride);
        uint8x16_t r2 = vld1q_u8(src + 2 * srcStride), r3 = vld1q_u8(src + 3 * srcStride);
        vst1q_u8(dst, r0);
        vst1q_u8(dst + dstStride, r1);
        vst1q_u8(dst + 2 * dstStride, r2);
        vst1q_u8(dst + 3 * dstStride, r3);
        src += 4 * srcStride;
        dst += 4 * dstStride;
    }
}

void AverageBlock4Neon(uint8_t* dst, int32_t dstStride, const uint8_t* srcA, const uint8_t* srcB,
                       int32_t srcStride, int32_t height) {
    // The rounding halving add gives (a + b + 1) >> 1 without overflowing 8 bits, so 1 and 2
    // average to 2. Both sources share one stride.
    for (int32_t y = 0; y < height; ++y, dst += dstStride, srcA += srcStride, srcB += srcStride)
        Store4(dst, vrhadd_u8(Load4(srcA), Load4(srcB)));
}

void AverageBlock8Neon(uint8_t* dst, int32_t dstStride, const uint8_t* srcA, const uint8_t* srcB,
                       int32_t srcStride, int32_t height) {
    for (int32_t y = 0; y < height; ++y, dst += dstStride, srcA += srcStride, srcB += srcStride)
        vst1_u8(dst, vrhadd_u8(vld1_u8(srcA), vld1_u8(srcB)));
}

void AverageBlock16Neon(uint8_t* dst, int32_t dstStride, const uint8_t* srcA, const uint8_t* srcB,
                        int32_t srcStride, int32_t height) {
    for (int32_t y = 0; y < height; ++y, dst += dstStride, srcA += srcStride, srcB += srcStride)
        vst1q_u8(dst, vrhaddq_u8(vld1q_u8(srcA), vld1q_u8(srcB)));
}

// All eight rows are loaded before the first store.
void DeinterleaveBlock8x8Neon(uint8_t* dstEven, uint8_t* dstOdd, int32_t dstStride, const uint8_t* src,
                              int32_t srcStride) {
    uint8x8x2_t r[8];
    // Each load takes 16 bytes and splits them, even positions to val[0] and odd ones to val[1].
    // Loading everything first lets a destination overlap the source.
    for (int y = 0; y < 8; ++y) r[y] = vld2_u8(src + y * srcStride);
    for (int y = 0; y < 8; ++y) {
        vst1_u8(dstEven + y * dstStride, r[y].val[0]);
        vst1_u8(dstOdd + y * dstStride, r[y].val[1]);
    }
}

}  // namespace

VELTO_NEON_FILL void InitCopyKernelsNeon(DspTable& t) {
    // Slots 0, 1 and 2 stand for widths 4, 8 and 16 in both arrays.
    t.copyBlock[0] = CopyBlock4Neon;
    t.copyBlock[1] = CopyBlock8Neon;
    t.copyBlock[2] = CopyBlock16Neon;
    t.averageBlock[0] = AverageBlock4Neon;
    t.averageBlock[1] = AverageBlock8Neon;
    t.averageBlock[2] = AverageBlock16Neon;
    t.deinterleaveBlock8x8 = DeinterleaveBlock8x8Neon;
}

}  // namespace VELTO
