// NEON forms of the residual kernels: whole blocks in vector registers,
// transposes between the row and column passes, the same tables as the
// generic forms.
#include <arm_neon.h>

#include <cstring>

#include "kernels/chroma_dc.h"
#include "kernels/dsp_table.h"
#include "kernels/kernel_tables.h"
#include "kernels/transform.h"

namespace VELTO::Dsp {

namespace {

// Packs two rows of four pixels into one vector, the row at p in the low half. memcpy allows any
// alignment and reads exactly four bytes per row.
inline uint8x8_t Load4x2(const uint8_t* p, int32_t stride) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + stride, 4);
    return vreinterpret_u8_u32(vset_lane_u32(b, vdup_n_u32(a), 1));
}

// Counterpart of Load4x2: writes exactly four bytes per row, so pixels to the right of the block
// stay untouched.
inline void Store4x2(uint8_t* p, int32_t stride, uint8x8_t v) {
    const uint32_t a = vget_lane_u32(vreinterpret_u32_u8(v), 0), b = vget_lane_u32(vreinterpret_u32_u8(v), 1);
    std::memcpy(p, &a, 4);
    std::memcpy(p + stride, &b, 4);
}

// Residual (signed) plus prediction, saturated to 0..255.
inline uint8x8_t AddPred(int16x8_t r, uint8x8_t pred) {
    // The widening add is unsigned and wraps modulo 65536, which gives the same bits as a signed
    // add. For r = -10 and pred = 4 it yields 65534, read back as -2, and the signed-to-unsigned
    // narrowing clamps that to 0.
    return vqmovun_s16(vreinterpretq_s16_u16(vaddw_u8(vreinterpretq_u16_s16(r), pred)));
}

// Swaps 16-bit lanes between neighbouring rows, then 32-bit pairs between the two row pairs.
// a.val[0] holds columns 0 and 2 of rows 0 and 1, hence c supplies results 0 and 2 while d
// supplies 1 and 3.
inline void Transpose4(int16x4_t& r0, int16x4_t& r1, int16x4_t& r2, int16x4_t& r3) {
    const int16x4x2_t a = vtrn_s16(r0, r1), b = vtrn_s16(r2, r3);
    const int32x2x2_t c = vtrn_s32(vreinterpret_s32_s16(a.val[0]), vreinterpret_s32_s16(b.val[0]));
    const int32x2x2_t d = vtrn_s32(vreinterpret_s32_s16(a.val[1]), vreinterpret_s32_s16(b.val[1]));
    r0 = vreinterpret_s16_s32(c.val[0]);
    r1 = vreinterpret_s16_s32(d.val[0]);
    r2 = vreinterpret_s16_s32(c.val[1]);
    r3 = vreinterpret_s16_s32(d.val[1]);
}

// The 32-bit overload, used by the luma DC kernels. One lane swap is enough here; the second step
// only joins 64-bit halves, low halves for columns 0 and 1, high halves for 2 and 3.
inline void Transpose4(int32x4_t& r0, int32x4_t& r1, int32x4_t& r2, int32x4_t& r3) {
    const int32x4x2_t a = vtrnq_s32(r0, r1), b = vtrnq_s32(r2, r3);
    r0 = vcombine_s32(vget_low_s32(a.val[0]), vget_low_s32(b.val[0]));
    r1 = vcombine_s32(vget_low_s32(a.val[1]), vget_low_s32(b.val[1]));
    r2 = vcombine_s32(vget_high_s32(a.val[0]), vget_high_s32(b.val[0]));
    r3 = vcombine_s32(vget_high_s32(a.val[1]), vget_high_s32(b.val[1]));
}

// Transposes in place in three stages: 16-bit lanes, 32-bit pairs, then 64-bit halves. After the
// second stage u0 and u1 hold half columns from rows 0 to 3, u2 and u3 those from rows 4 to 7.
// Joining low halves gives columns 0 to 3, joining high halves 4 to 7.
inline void Transpose8(int16x8_t* r) {
    const int16x8x2_t t0 = vtrnq_s16(r[0], r[1]), t1 = vtrnq_s16(r[2], r[3]), t2 = vtrnq_s16(r[4], r[5]),
                      t3 = vtrnq_s16(r[6], r[7]);
    const int32x4x2_t u0 = vtrnq_s32(vreinterpretq_s32_s16(t0.val[0]), vreinterpretq_s32_s16(t1.val[0]));
    const int32x4x2_t u1 = vtrnq_s32(vreinterpretq_s32_s16(t0.val[1]), vreinterpretq_s32_s16(t1.val[1]));
    const int32x4x2_t u2 = vtrnq_s32(vreinterpretq_s32_s16(t2.val[0]), vreinterpretq_s32_s16(t3.val[0]));
    const int32x4x2_t u3 = vtrnq_s32(vreinterpretq_s32_s16(t2.val[1]), vreinterpretq_s32_s16(t3.val[1]));
    auto lo = [](int32x4_t a, int32x4_t b) {
        return vreinterpretq_s16_s32(vcombine_s32(vget_low_s32(a), vget_low_s32(b)));
    };
    auto hi = [](int32x4_t a, int32x4_t b) {
        return vreinterpretq_s16_s32(vcombine_s32(vget_high_s32(a), vget_high_s32(b)));
    };
    r[0] = lo(u0.val[0], u2.val[0]);
    r[1] = lo(u1.val[0], u3.val[0]);
    r[2] = lo(u0.val[1], u2.val[1]);
    r[3] = lo(u1.val[1], u3.val[1]);
    r[4] = hi(u0.val[0], u2.val[0]);
    r[5] = hi(u1.val[0], u3.val[0]);
    r[6] = hi(u0.val[1], u2.val[1]);
    r[7] = hi(u1.val[1], u3.val[1]);
}

// 4-point inverse across four vectors.
inline void Inverse4(int16x4_t& x0, int16x4_t& x1, int16x4_t& x2, int16x4_t& x3) {
    // Each lane is an independent transform, so four run at once. The halvings are arithmetic
    // shifts that round down: inputs (0, 3, 0, 0) give e2 = 1 and e3 = 3, and so the outputs 3, 1,
    // -1, -3.
    const int16x4_t e0 = vadd_s16(x0, x2), e1 = vsub_s16(x0, x2);
    const int16x4_t e2 = vsub_s16(vshr_n_s16(x1, 1), x3), e3 = vadd_s16(x1, vshr_n_s16(x3, 1));
    x0 = vadd_s16(e0, e3);
    x1 = vadd_s16(e1, e2);
    x2 = vsub_s16(e1, e2);
    x3 = vsub_s16(e0, e3);
}

// 4-point forward core transform across four vectors.
inline void Forward4(int16x4_t& x0, int16x4_t& x1, int16x4_t& x2, int16x4_t& x3) {
    // Sums and differences of the outer and inner pairs replace multiplications. Inputs 1, 2, 3, 4
    // give s03 = 5, d03 = -3, s12 = 5, d12 = -1, and the outputs 10, -7, 0, -1.
    const int16x4_t s03 = vadd_s16(x0, x3), d03 = vsub_s16(x0, x3), s12 = vadd_s16(x1, x2),
                    d12 = vsub_s16(x1, x2);
    x0 = vadd_s16(s03, s12);
    x1 = vadd_s16(vshl_n_s16(d03, 1), d12);
    x2 = vsub_s16(s03, s12);
    x3 = vsub_s16(d03, vshl_n_s16(d12, 1));
}

// 8-point inverse across eight vectors, in place, one transform per lane. Even inputs form b0, b2,
// b4, b6 and odd inputs b1, b3, b5, b7; the last step mirrors them, so outputs i and 7 - i are the
// sum and difference of the same two terms. The shifts round down, so regrouping them would change
// results.
inline void Inverse8(int16x8_t* d) {
    const int16x8_t a0 = vaddq_s16(d[0], d[4]), a4 = vsubq_s16(d[0], d[4]);
    const int16x8_t a2 = vsubq_s16(vshrq_n_s16(d[2], 1), d[6]), a6 = vaddq_s16(d[2], vshrq_n_s16(d[6], 1));
    const int16x8_t b0 = vaddq_s16(a0, a6), b2 = vaddq_s16(a4, a2), b4 = vsubq_s16(a4, a2),
                    b6 = vsubq_s16(a0, a6);
    const int16x8_t a1 = vsubq_s16(vsubq_s16(vsubq_s16(d[5], d[3]), d[7]), vshrq_n_s16(d[7], 1));
    const int16x8_t a3 = vsubq_s16(vsubq_s16(vaddq_s16(d[1], d[7]), d[3]), vshrq_n_s16(d[3], 1));
    const int16x8_t a5 = vaddq_s16(vaddq_s16(vsubq_s16(d[7], d[1]), d[5]), vshrq_n_s16(d[5], 1));
    const int16x8_t a7 = vaddq_s16(vaddq_s16(vaddq_s16(d[3], d[5]), d[1]), vshrq_n_s16(d[1], 1));
    const int16x8_t b1 = vaddq_s16(a1, vshrq_n_s16(a7, 2)), b7 = vsubq_s16(a7, vshrq_n_s16(a1, 2));
    const int16x8_t b3 = vaddq_s16(a3, vshrq_n_s16(a5, 2)), b5 = vsubq_s16(vshrq_n_s16(a3, 2), a5);
    d[0] = vaddq_s16(b0, b7);
    d[1] = vaddq_s16(b2, b5);
    d[2] = vaddq_s16(b4, b3);
    d[3] = vaddq_s16(b6, b1);
    d[4] = vsubq_s16(b6, b1);
    d[5] = vsubq_s16(b4, b3);
    d[6] = vsubq_s16(b2, b5);
    d[7] = vsubq_s16(b0, b7);
}

// 8-point forward transform across eight vectors, in place. Sums of mirrored inputs feed the even
// outputs, their differences the odd ones. All intermediates are computed before x is overwritten.
// Eight equal inputs v give 8v in x[0] and zero elsewhere.
inline void Forward8(int16x8_t* x) {
    const int16x8_t a0 = vaddq_s16(x[0], x[7]), a1 = vaddq_s16(x[1], x[6]), a2 = vaddq_s16(x[2], x[5]),
                    a3 = vaddq_s16(x[3], x[4]);
    const int16x8_t a4 = vsubq_s16(x[0], x[7]), a5 = vsubq_s16(x[1], x[6]), a6 = vsubq_s16(x[2], x[5]),
                    a7 = vsubq_s16(x[3], x[4]);
    const int16x8_t b0 = vaddq_s16(a0, a3), b1 = vaddq_s16(a1, a2), b2 = vsubq_s16(a0, a3),
                    b3 = vsubq_s16(a1, a2);
    const int16x8_t b4 = vaddq_s16(vaddq_s16(a5, a6), vaddq_s16(a4, vshrq_n_s16(a4, 1)));
    const int16x8_t b5 = vsubq_s16(vsubq_s16(a4, a7), vaddq_s16(a6, vshrq_n_s16(a6, 1)));
    const int16x8_t b6 = vsubq_s16(vaddq_s16(a4, a7), vaddq_s16(a5, vshrq_n_s16(a5, 1)));
    const int16x8_t b7 = vaddq_s16(vsubq_s16(a5, a6), vaddq_s16(a7, vshrq_n_s16(a7, 1)));
    x[0] = vaddq_s16(b0, b1);
    x[2] = vaddq_s16(b2, vshrq_n_s16(b3, 1));
    x[4] = vsubq_s16(b0, b1);
    x[6] = vsubq_s16(vshrq_n_s16(b2, 1), b3);
    x[1] = vaddq_s16(b4, vshrq_n_s16(b7, 2));
    x[3] = vaddq_s16(b5, vshrq_n_s16(b6, 2));
    x[5] = vsubq_s16(b6, vshrq_n_s16(b5, 2));
    x[7] = vsubq_s16(vshrq_n_s16(b4, 2), b7);
}

// Full 4x4 inverse of d (raster rows) onto pred into dst.
inline void AddInverse4x4Neon(uint8_t* dst, int ds, const int16_t* d, const uint8_t* pred, int ps) {
    int16x4_t r0 = vld1_s16(d), r1 = vld1_s16(d + 4), r2 = vld1_s16(d + 8), r3 = vld1_s16(d + 12);
    // Inverse4 combines matching lanes of different vectors, so it works down columns. Transposing
    // first makes that the row pass, and the second transpose restores raster order for the column
    // pass. The order matters because the halvings inside Inverse4 round.
    Transpose4(r0, r1, r2, r3);
    Inverse4(r0, r1, r2, r3);  // rows
    Transpose4(r0, r1, r2, r3);
    Inverse4(r0, r1, r2, r3);  // columns
    const int16x8_t h01 = vrshrq_n_s16(vcombine_s16(r0, r1), 6), h23 = vrshrq_n_s16(vcombine_s16(r2, r3), 6);
    // Both prediction pairs are loaded before the first store, so dst may be the same block as
    // pred, as InverseTransformAdd4x4Neon uses it.
    const uint8x8_t p01 = Load4x2(pred, ps), p23 = Load4x2(pred + 2 * ps, ps);
    Store4x2(dst, ds, AddPred(h01, p01));
    Store4x2(dst + 2 * ds, ds, AddPred(h23, p23));
}

// 8x8 counterpart of AddInverse4x4Neon, with the same row-then-column order and the final (x + 32)
// >> 6. Each prediction row is loaded before the same row of dst is stored, so pred and dst may be
// the same block.
inline void AddInverse8x8Neon(uint8_t* dst, int ds, const int16_t* d, const uint8_t* pred, int ps) {
    int16x8_t r[8];
    for (int i = 0; i < 8; ++i) r[i] = vld1q_s16(d + 8 * i);
    Transpose8(r);
    Inverse8(r);
    Transpose8(r);
    Inverse8(r);
    for (int i = 0; i < 8; ++i) vst1_u8(dst + i * ds, AddPred(vrshrq_n_s16(r[i], 6), vld1_u8(pred + i * ps)));
}

// With only the DC set, both inverse passes copy it unchanged to all positions, so one rounded
// value serves the whole block. A dc of 100 adds (100 + 32) >> 6 = 2 to each pixel, a dc of -40
// adds -1.
inline void AddDc4x4Neon(uint8_t* dst, int ds, int dc, const uint8_t* pred, int ps) {
    const int16x8_t r = vdupq_n_s16(static_cast<int16_t>((dc + 32) >> 6));
    Store4x2(dst, ds, AddPred(r, Load4x2(pred, ps)));
    Store4x2(dst + 2 * ds, ds, AddPred(r, Load4x2(pred + 2 * ps, ps)));
}

inline void AddDc8x8Neon(uint8_t* dst, int ds, int dc, const uint8_t* pred, int ps) {
    const int16x8_t r = vdupq_n_s16(static_cast<int16_t>((dc + 32) >> 6));
    for (int i = 0; i < 8; ++i) vst1_u8(dst + i * ds, AddPred(r, vld1_u8(pred + i * ps)));
}

// Quantise eight coefficients: (|w| * mf + f) >> qbits with the sign of w.
inline int16x8_t Quantise8(int16x8_t w, const uint16_t* mf, const uint32_t* f, int32x4_t shift) {
    // The absolute value of -32768 wraps to the same bits, which read as unsigned are the correct
    // 32768.
    const uint16x8_t a = vreinterpretq_u16_s16(vabsq_s16(w));
    const uint16x8_t m = vld1q_u16(mf);
    // The shift counts are negative, which makes vshlq_u32 a logical right shift. The rounding
    // term f has its own entry for each coefficient.
    const uint32x4_t lo = vshlq_u32(vmlal_u16(vld1q_u32(f), vget_low_u16(a), vget_low_u16(m)), shift);
    const uint32x4_t hi = vshlq_u32(vmlal_u16(vld1q_u32(f + 4), vget_high_u16(a), vget_high_u16(m)), shift);
    const int16x8_t level = vreinterpretq_s16_u16(vcombine_u16(vmovn_u32(lo), vmovn_u32(hi)));
    // sign is 0 or -1. XOR and subtract negate the level where it is -1: level 5 becomes -6, then
    // -6 + 1 = -5.
    const int16x8_t sign = vshrq_n_s16(w, 15);
    return vsubq_s16(veorq_s16(level, sign), sign);
}

// Largest lane of a byte vector.
inline int MaxLane(uint8x16_t v) {
    // Folding the halves leaves eight candidates, and each pairwise maximum halves that again: 8,
    // 4, 2, 1.
    uint8x8_t m = vmax_u8(vget_low_u8(v), vget_high_u8(v));
    m = vpmax_u8(m, m);
    m = vpmax_u8(m, m);
    m = vpmax_u8(m, m);
    return vget_lane_u8(m, 0);
}

// Last significant scan position of 16 coefficients (a, b: rasters 0-7,
// 8-15) through the raster-to-scan table `pos`, or -1.
inline int Last16(int16x8_t a, int16x8_t b, const uint8_t* pos) {
    // Non-zero coefficients become 0xFF bytes. Adding 1 to the positions keeps scan position 0
    // apart from an empty block: a lone DC gives 1 - 1 = 0, no coefficient at all gives 0 - 1 =
    // -1.
    const uint8x16_t nz = vcombine_u8(vmovn_u16(vtstq_s16(a, a)), vmovn_u16(vtstq_s16(b, b)));
    const uint8x16_t p1 = vaddq_u8(vld1q_u8(pos), vdupq_n_u8(1));
    return MaxLane(vandq_u8(nz, p1)) - 1;
}

// Two rows of four differences, first row in the low half. The unsigned subtraction wraps, and the
// signed view restores the value: 10 - 20 is 65526, read as -10.
inline int16x8_t Residual2x4(const uint8_t* cur, int cs, const uint8_t* pred, int ps) {
    return vreinterpretq_s16_u16(vsubl_u8(Load4x2(cur, cs), Load4x2(pred, ps)));
}

// Computes ((c * s << q) + round) >> down for eight coefficients. Negating down turns the last
// left shift into an arithmetic right shift. With c = 3, s = 10, q = 1, round = 8 and down = 4: 60
// + 8 = 68, and 68 >> 4 = 4.
inline void Dequant8(const int16_t* c, const uint16_t* s, int32x4_t q, int32_t round, int down, int16_t* d) {
    const int16x8_t cv = vld1q_s16(c), sv = vreinterpretq_s16_u16(vld1q_u16(s));
    const int32x4_t r = vdupq_n_s32(round), sh = vdupq_n_s32(-down);
    // Modular 32-bit products and shifts: the low 16 bits equal the generic form's.
    const int32x4_t lo =
        vshlq_s32(vaddq_s32(vshlq_s32(vmull_s16(vget_low_s16(cv), vget_low_s16(sv)), q), r), sh);
    const int32x4_t hi =
        vshlq_s32(vaddq_s32(vshlq_s32(vmull_s16(vget_high_s16(cv), vget_high_s16(sv)), q), r), sh);
    vst1q_s16(d, vcombine_s16(vmovn_s32(lo), vmovn_s32(hi)));
}

}  // namespace

// Transforms and quantises the difference of cur and pred, and writes the levels to coef in raster
// order. Returns the scan position of the last non-zero level, or -1 if there is none. qp indexes
// the tables unchecked; sel picks the set of rounding terms.
int32_t ForwardTransformQuant4x4Neon(const uint8_t* cur, int32_t curStride, const uint8_t* pred,
                                     int32_t predStride, int32_t qp, int32_t sel, int16_t* coef,
                                     int16_t* dcOut) {
    const int16x8_t d01 = Residual2x4(cur, curStride, pred, predStride);
    const int16x8_t d23 = Residual2x4(cur + 2 * curStride, curStride, pred + 2 * predStride, predStride);
    int16x4_t r0 = vget_low_s16(d01), r1 = vget_high_s16(d01), r2 = vget_low_s16(d23),
              r3 = vget_high_s16(d23);
    Transpose4(r0, r1, r2, r3);
    Forward4(r0, r1, r2, r3);  // rows
    Transpose4(r0, r1, r2, r3);
    Forward4(r0, r1, r2, r3);  // columns
    // With dcOut the DC leaves the block unquantised and its lane is cleared before quantisation,
    // so coef carries only AC levels.
    if (dcOut) {
        *dcOut = vget_lane_s16(r0, 0);
        r0 = vset_lane_s16(0, r0, 0);
    }
    const int q = kQpDiv6[qp];
    const uint16_t* mf = kQuantMf4x4[kQpMod6[qp]];
    const uint32_t* f = g_QuantRound4x4[q][sel];
    const int32x4_t shift = vdupq_n_s32(-(15 + q));
    const int16x8_t a = Quantise8(vcombine_s16(r0, r1), mf, f, shift);
    const int16x8_t b = Quantise8(vcombine_s16(r2, r3), mf + 8, f + 8, shift);
    vst1q_s16(coef, a);
    vst1q_s16(coef + 8, b);
    return Last16(a, b, kZigzagPos4x4);
}

// Handles an 8x8 area as four 4x4 blocks in raster order, with 16 coefficients each in coef and a
// result each in last. If dcTop is set, dcBottom must be too: blocks 0 and 1 write to dcTop[0] and
// dcTop[1], blocks 2 and 3 to dcBottom[0] and dcBottom[1]. If dcTop is null, the DCs stay in the
// blocks.
void ForwardTransformQuantQuadNeon(const uint8_t* cur, int32_t curStride, const uint8_t* pred,
                                   int32_t predStride, int32_t qp, int16_t* coef, int8_t* last, int32_t sel,
                                   int16_t* dcTop, int16_t* dcBottom) {
    for (int k = 0; k < 4; ++k) {
        const int x = 4 * (k & 1), y = 4 * (k >> 1);
        int16_t* dc = dcTop ? (k < 2 ? dcTop + k : dcBottom + k - 2) : nullptr;
        last[k] = static_cast<int8_t>(ForwardTransformQuant4x4Neon(cur + y * curStride + x, curStride,
                                                                   pred + y * predStride + x, predStride, qp,
                                                                   sel, coef + 16 * k, dc));
    }
}

// 8x8 counterpart of ForwardTransformQuant4x4Neon, with the DC kept in the block and a shift of 16
// + q instead of 15 + q.
int32_t ForwardTransformQuant8x8Neon(const uint8_t* cur, int32_t curStride, const uint8_t* pred,
                                     int32_t predStride, int32_t qp, int32_t sel, int16_t* coef) {
    int16x8_t r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = vreinterpretq_s16_u16(vsubl_u8(vld1_u8(cur + i * curStride), vld1_u8(pred + i * predStride)));
    Transpose8(r);
    Forward8(r);
    Transpose8(r);
    Forward8(r);
    const int q = kQpDiv6[qp];
    const uint16_t* mf = kQuantMf8x8[kQpMod6[qp]];
    const uint32_t* f = g_QuantRound8x8[q][sel];
    const int32x4_t shift = vdupq_n_s32(-(16 + q));
    uint8x16_t best = vdupq_n_u8(0);
    // Two rows per step fill one 16-byte mask. best gathers the highest scan position plus 1 over
    // all four steps, so the final subtraction gives -1 for an empty block.
    for (int i = 0; i < 8; i += 2) {
        const int16x8_t a = Quantise8(r[i], mf + 8 * i, f + 8 * i, shift);
        const int16x8_t b = Quantise8(r[i + 1], mf + 8 * i + 8, f + 8 * i + 8, shift);
        vst1q_s16(coef + 8 * i, a);
        vst1q_s16(coef + 8 * i + 8, b);
        const uint8x16_t nz = vcombine_u8(vmovn_u16(vtstq_s16(a, a)), vmovn_u16(vtstq_s16(b, b)));
        const uint8x16_t p1 = vaddq_u8(vld1q_u8(kZigzagPos8x8 + 8 * i), vdupq_n_u8(1));
        best = vmaxq_u8(best, vandq_u8(nz, p1));
    }
    return MaxLane(best) - 1;
}

// Rebuilds a block from levels and prediction. A non-null dcIn supplies a DC that is already
// scaled and replaces coef[0]. When hasAc is zero the other coefficients are not looked at, and
// the cheaper DC path is taken.
void Dequant4x4Neon(const int16_t* coef, const int16_t* dcIn, int32_t qp, const uint8_t* pred,
                    int32_t predStride, uint8_t* dst, int32_t dstStride, int32_t hasAc) {
    const uint16_t* s = kLevelScale4x4[kQpMod6[qp]];
    const int32x4_t q = vdupq_n_s32(kQpDiv6[qp]);
    alignas(16) int16_t d[16];
    if (!hasAc) {
        // Unsigned arithmetic avoids shifting a negative value left. The logical >> 4 is harmless
        // because the cast keeps only the low 16 bits: a product of -160 with kQpDiv6[qp] = 0
        // gives -152, which ends as -10.
        const int dc =
            dcIn ? *dcIn
                 : static_cast<int16_t>((((static_cast<uint32_t>(coef[0]) * s[0]) << kQpDiv6[qp]) + 8) >> 4);
        AddDc4x4Neon(dst, dstStride, dc, pred, predStride);
        return;
    }
    Dequant8(coef, s, q, 8, 4, d);
    Dequant8(coef + 8, s + 8, q, 8, 4, d + 8);
    // Must follow the dequantisation, which has just written d[0] from coef[0].
    if (dcIn) d[0] = *dcIn;
    AddInverse4x4Neon(dst, dstStride, d, pred, predStride);
}

// Same two paths as Dequant4x4Neon without a separate DC; the scale needs a rounding shift of 6
// here instead of 4.
void Dequant8x8Neon(const int16_t* coef, int32_t qp, const uint8_t* pred, int32_t predStride, uint8_t* dst,
                    int32_t dstStride, int32_t hasAc) {
    const uint16_t* s = kLevelScale8x8[kQpMod6[qp]];
    const int32x4_t q = vdupq_n_s32(kQpDiv6[qp]);
    alignas(16) int16_t d[64];
    if (!hasAc) {
        const int dc =
            static_cast<int16_t>((((static_cast<uint32_t>(coef[0]) * s[0]) << kQpDiv6[qp]) + 32) >> 6);
        AddDc8x8Neon(dst, dstStride, dc, pred, predStride);
        return;
    }
    for (int i = 0; i < 64; i += 8) Dequant8(coef + i, s + i, q, 32, 6, d + i);
    AddInverse8x8Neon(dst, dstStride, d, pred, predStride);
}

// Transforms and quantises 16 DC values in place. Returns the last non-zero scan position, or -1
// when all levels are zero.
int32_t ForwardTransformQuantLumaDcNeon(int16_t* dc, int32_t qp) {
    int32x4_t r0 = vmovl_s16(vld1_s16(dc)), r1 = vmovl_s16(vld1_s16(dc + 4)),
              r2 = vmovl_s16(vld1_s16(dc + 8)), r3 = vmovl_s16(vld1_s16(dc + 12));
    // Output signs are ++++, ++--, +--+ and +-+-, ordered by number of sign changes.
    auto hadamard = [](int32x4_t& x0, int32x4_t& x1, int32x4_t& x2, int32x4_t& x3) {
        const int32x4_t s01 = vaddq_s32(x0, x1), d01 = vsubq_s32(x0, x1), s23 = vaddq_s32(x2, x3),
                        d23 = vsubq_s32(x2, x3);
        x0 = vaddq_s32(s01, s23);
        x1 = vsubq_s32(s01, s23);
        x2 = vsubq_s32(d01, d23);
        x3 = vaddq_s32(d01, d23);
    };
    Transpose4(r0, r1, r2, r3);
    hadamard(r0, r1, r2, r3);  // rows, halved
    // The halving sits between the passes and rounds down, so -3 becomes -2. Moving it after the
    // columns would alter some levels.
    r0 = vshrq_n_s32(r0, 1);
    r1 = vshrq_n_s32(r1, 1);
    r2 = vshrq_n_s32(r2, 1);
    r3 = vshrq_n_s32(r3, 1);
    Transpose4(r0, r1, r2, r3);
    hadamard(r0, r1, r2, r3);  // columns
    const int qbits = 16 + kQpDiv6[qp];
    const uint32_t mf = kQuantMf4x4[kQpMod6[qp]][0];
    // A rounding term of one third lifts a quotient to the next level only from a fraction of
    // about two thirds: 1.7 becomes 2, 1.6 stays 1.
    const uint32x4_t round = vdupq_n_u32((1u << qbits) / 3);
    const int32x4_t shift = vdupq_n_s32(-qbits);
    auto quant = [&](int32x4_t w) {
        const uint32x4_t a = vreinterpretq_u32_s32(vabsq_s32(w));
        const int32x4_t level = vreinterpretq_s32_u32(vshlq_u32(vmlaq_n_u32(round, a, mf), shift));
        const int32x4_t sign = vshrq_n_s32(w, 31);
        return vmovn_s32(vsubq_s32(veorq_s32(level, sign), sign));
    };
    const int16x8_t a = vcombine_s16(quant(r0), quant(r1)), b = vcombine_s16(quant(r2), quant(r3));
    vst1q_s16(dc, a);
    vst1q_s16(dc + 8, b);
    return Last16(a, b, kZigzagPos4x4);
}

// Inverse of the DC transform, in place, followed by scaling. Each pass transposes first, so the
// first works on rows and the second, back in raster order, on columns. Unlike the forward kernel,
// it halves nothing between the passes.
void DequantLumaDcNeon(int16_t* dc, int32_t qp) {
    int32x4_t r0 = vmovl_s16(vld1_s16(dc)), r1 = vmovl_s16(vld1_s16(dc + 4)),
              r2 = vmovl_s16(vld1_s16(dc + 8)), r3 = vmovl_s16(vld1_s16(dc + 12));
    for (int pass = 0; pass < 2; ++pass) {
        Transpose4(r0, r1, r2, r3);
        const int32x4_t s01 = vaddq_s32(r0, r1), d01 = vsubq_s32(r0, r1), s23 = vaddq_s32(r2, r3),
                        d23 = vsubq_s32(r2, r3);
        r0 = vaddq_s32(s01, s23);
        r1 = vsubq_s32(s01, s23);
        r2 = vsubq_s32(d01, d23);
        r3 = vaddq_s32(d01, d23);
    }
    const uint32_t scale = uint32_t{kLevelScale4x4[kQpMod6[qp]][0]} << kQpDiv6[qp];
    const uint32x4_t round = vdupq_n_u32(32);
    // Multiplies and rounds in modular unsigned lanes, then shifts as signed to keep the sign.
    // With f = -2 and scale = 160: -320 + 32 = -288, and >> 6 gives -5.
    auto scaled = [&](int32x4_t f) {
        return vmovn_s32(
            vshrq_n_s32(vreinterpretq_s32_u32(vmlaq_n_u32(round, vreinterpretq_u32_s32(f), scale)), 6));
    };
    vst1q_s16(dc, vcombine_s16(scaled(r0), scaled(r1)));
    vst1q_s16(dc + 8, vcombine_s16(scaled(r2), scaled(r3)));
}

// Adds the residual to block in place. coef must already be dequantised, as it goes straight into
// the inverse. It is cleared only after use, leaving the buffer zeroed for the next block.
void InverseTransformAdd4x4Neon(int16_t* coef, uint8_t* block, int32_t stride) {
    AddInverse4x4Neon(block, stride, coef, block, stride);
    vst1q_s16(coef, vdupq_n_s16(0));
    vst1q_s16(coef + 8, vdupq_n_s16(0));
}

// Uses coef[0] alone and clears just the first eight coefficients, so it relies on the remaining
// ones being zero already.
void InverseTransformAddDc4x4Neon(int16_t* coef, uint8_t* block, int32_t stride) {
    AddDc4x4Neon(block, stride, coef[0], block, stride);
    vst1q_s16(coef, vdupq_n_s16(0));
}

void InverseTransformAdd8x8Neon(int16_t* coef, uint8_t* block, int32_t stride) {
    AddInverse8x8Neon(block, stride, coef, block, stride);
    for (int i = 0; i < 64; i += 8) vst1q_s16(coef + i, vdupq_n_s16(0));
}

// Like the 4x4 DC form, clears only the first eight of the 64 coefficients; the rest must already
// be zero.
void InverseTransformAddDc8x8Neon(int16_t* coef, uint8_t* block, int32_t stride) {
    AddDc8x8Neon(block, stride, coef[0], block, stride);
    vst1q_s16(coef, vdupq_n_s16(0));
}

}  // namespace VELTO::Dsp

namespace VELTO {

// The quad kernel calls the 4x4 function directly, not through the table, so changing the 4x4 slot
// later does not affect it.
VELTO_NEON_FILL void InitTransformKernelsNeon(DspTable& t) {
    t.forwardTransformQuant4x4 = Dsp::ForwardTransformQuant4x4Neon;
    t.forwardTransformQuantQuad = Dsp::ForwardTransformQuantQuadNeon;
    t.dequant4x4 = Dsp::Dequant4x4Neon;
    t.forwardTransformQuant8x8 = Dsp::ForwardTransformQuant8x8Neon;
    t.dequant8x8 = Dsp::Dequant8x8Neon;
    t.forwardTransformQuantLumaDc = Dsp::ForwardTransformQuantLumaDcNeon;
    t.dequantLumaDc = Dsp::DequantLumaDcNeon;
    t.inverseTransformAdd4x4 = Dsp::InverseTransformAdd4x4Neon;
    t.inverseTransformAddDc4x4 = Dsp::InverseTransformAddDc4x4Neon;
    t.inverseTransformAdd8x8 = Dsp::InverseTransformAdd8x8Neon;
    t.inverseTransformAddDc8x8 = Dsp::InverseTransformAddDc8x8Neon;
}

}  // namespace VELTO
