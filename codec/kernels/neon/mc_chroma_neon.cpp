// Chroma eighth-sample interpolation, NEON forms: the weight {64, 0, 0, 0}
// copies the block; otherwise each output sample is the rounded bilinear
// sum (wA s + wB s' + wC t + wD t' + 32) >> 6 in 16-bit lanes (at most
// 64 * 255 + 32). Narrow members put two rows into one vector; the source
// is read over the same (W + 1) x (height + 1) samples as the generic form.
#include <arm_neon.h>

#include <cstring>

#include "kernels/dsp_table.h"
#include "kernels/neon/row_pairs_neon.h"

namespace VELTO {

namespace {

struct Taps {
    uint8x8_t a, b, c, d;
};

inline uint8x8_t Bilinear(uint8x8_t s0, uint8x8_t s1, uint8x8_t t0, uint8x8_t t1, const Taps& w) {
    uint16x8_t acc = vmull_u8(s0, w.a);
    acc = vmlal_u8(acc, s1, w.b);
    acc = vmlal_u8(acc, t0, w.c);
    acc = vmlal_u8(acc, t1, w.d);
    return vrshrn_n_u16(acc, 6);
}

// W samples of rows a and b, starting at column x0, side by side.
template <int W>
inline uint8x8_t Rows(const uint8_t* a, const uint8_t* b, int x0) {
    return Neon::LoadRowPair<W>(a + x0, b + x0);
}

template <int W>
void Plane(const uint8_t* s, int32_t srcStride, uint8_t* d, int32_t dstStride, const Taps& w, bool copy,
           int32_t height) {
    for (int32_t y = 0; y < height; y += 2, s += 2 * srcStride, d += 2 * dstStride) {
        const uint8_t* s1 = s + srcStride;
        const uint8_t* s2 = s1 + srcStride;
        if constexpr (W == 8) {
            if (copy) {
                vst1_u8(d, vld1_u8(s));
                vst1_u8(d + dstStride, vld1_u8(s1));
                continue;
            }
            // Row pairs (s, s1) and (s1, s2); each row's 9 samples are read
            // as two 8-sample loads.
            uint8_t r2[9];
            std::memcpy(r2, s2, 9);
            const uint8x8_t a0 = vld1_u8(s), a1 = vld1_u8(s + 1);
            const uint8x8_t b0 = vld1_u8(s1), b1 = vld1_u8(s1 + 1);
            const uint8x8_t c0 = vld1_u8(r2), c1 = vld1_u8(r2 + 1);
            vst1_u8(d, Bilinear(a0, a1, b0, b1, w));
            vst1_u8(d + dstStride, Bilinear(b0, b1, c0, c1, w));
        } else {
            if (copy) {
                Neon::StoreRowPair<W>(d, d + dstStride, Rows<W>(s, s1, 0));
                continue;
            }
            const uint8x8_t top0 = Rows<W>(s, s1, 0), top1 = Rows<W>(s, s1, 1);
            const uint8x8_t bot0 = Rows<W>(s1, s2, 0), bot1 = Rows<W>(s1, s2, 1);
            Neon::StoreRowPair<W>(d, d + dstStride, Bilinear(top0, top1, bot0, bot1, w));
        }
    }
}

template <int W>
int32_t McChromaNeon(const uint8_t* srcCb, const uint8_t* srcCr, int32_t srcStride, uint8_t* dstCb, uint8_t* dstCr,
                     int32_t dstStride, const uint8_t* weights, int32_t height) {
    const Taps w{vdup_n_u8(weights[0]), vdup_n_u8(weights[1]), vdup_n_u8(weights[2]), vdup_n_u8(weights[3])};
    const bool copy = weights[0] == 64;
    Plane<W>(srcCb, srcStride, dstCb, dstStride, w, copy, height);
    Plane<W>(srcCr, srcStride, dstCr, dstStride, w, copy, height);
    return 2;
}

}  // namespace

VELTO_NEON_FILL void InitMcChromaKernelsNeon(DspTable& t) {
    t.mcChroma[0] = McChromaNeon<2>;
    t.mcChroma[1] = McChromaNeon<4>;
    t.mcChroma[2] = McChromaNeon<8>;
}

}  // namespace VELTO
