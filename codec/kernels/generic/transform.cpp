// Integer transforms of 4x4 and 8x8 blocks, Hadamard DC transforms,
// quantisation by multiplier and rounding-offset tables, and dequantisation
// (flat scaling) with reconstruction onto a prediction.
#include "kernels/transform.h"

#include <cstdlib>

#include "kernels/chroma_dc.h"
#include "kernels/dsp_table.h"
#include "kernels/kernel_tables.h"

namespace VELTO::Dsp {

namespace {

// Turns the difference between a source block and its prediction into quantised levels, and levels
// back into samples. On the forward path rows and then columns are transformed, each coefficient
// is quantised, and the scan position of the last non-zero level is returned, or -1 if there is
// none. The way back scales levels into a local array, runs the inverse transform or a DC-only
// shortcut, and adds the result to the prediction, clipped to 0..255. Levels must be scaled with
// the same qp that quantised them. InitTransformKernelsC puts the entry points into the table.
inline uint8_t Clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// (level * scale << shift + round) >> down as a 16-bit value. The product is
// formed modulo 2^32, which keeps the low 16 bits of the result exact for any
// level (the full product of a hostile level may not fit an int).
inline int16_t Scale(int level, uint32_t scale, int shift, uint32_t round, int down) {
    // Although the shift is logical, negative levels come out right once cut to 16 bits: level -1,
    // scale 10, shift 0, round 8, down 4 gives 0xFFFFFFFE >> 4 = 0x0FFFFFFF, which narrows to -1,
    // the same as (-10 + 8) >> 4.
    return static_cast<int16_t>((((static_cast<uint32_t>(level) * scale) << shift) + round) >> down);
}

inline int16_t Quantise(int w, uint32_t mf, uint32_t f, int qbits) {
    // The magnitude is quantised and the sign put back afterwards, so w and -w give mirrored
    // levels. With mf 13107, f 10922 and qbits 15, w = -5 yields (65535 + 10922) >> 15 = 2, hence
    // -2; shifting the signed value would round towards minus infinity instead.
    const int level = static_cast<int>((static_cast<uint32_t>(std::abs(w)) * mf + f) >> qbits);
    return static_cast<int16_t>(w < 0 ? -level : level);
}

void Forward4x4(const uint8_t* cur, int32_t curStride, const uint8_t* pred, int32_t predStride,
                int16_t* out) {
    int t[16];
    for (int i = 0; i < 4; ++i) {
        const uint8_t* c = cur + i * curStride;
        const uint8_t* p = pred + i * predStride;
        // Differences lie in -255..255 and each pass grows them at most sixfold, so the final
        // values stay within 9180 and fit the 16-bit output.
        const int x0 = c[0] - p[0], x1 = c[1] - p[1], x2 = c[2] - p[2], x3 = c[3] - p[3];
        const int s03 = x0 + x3, d03 = x0 - x3, s12 = x1 + x2, d12 = x1 - x2;
        t[4 * i + 0] = s03 + s12;
        t[4 * i + 1] = 2 * d03 + d12;
        t[4 * i + 2] = s03 - s12;
        t[4 * i + 3] = d03 - 2 * d12;
    }
    for (int j = 0; j < 4; ++j) {
        const int x0 = t[j], x1 = t[4 + j], x2 = t[8 + j], x3 = t[12 + j];
        const int s03 = x0 + x3, d03 = x0 - x3, s12 = x1 + x2, d12 = x1 - x2;
        // No scaling takes place here, so out[0] is the plain sum of the 16 differences; the
        // uneven gains of the other positions are left to the per-position multipliers of the
        // quantiser.
        out[j] = static_cast<int16_t>(s03 + s12);
        out[4 + j] = static_cast<int16_t>(2 * d03 + d12);
        out[8 + j] = static_cast<int16_t>(s03 - s12);
        out[12 + j] = static_cast<int16_t>(d03 - 2 * d12);
    }
}

void Quantise4x4(int16_t* coef, int32_t qp, int32_t sel) {
    // The remainder table picks the multipliers and the quotient table picks both the rounding row
    // and the extra shift. Rounding offset and qbits must come from the same quotient, because the
    // offset is a fraction of 1 << qbits.
    const uint16_t* mf = kQuantMf4x4[kQpMod6[qp]];
    const uint32_t* f = g_QuantRound4x4[kQpDiv6[qp]][sel];
    const int qbits = 15 + kQpDiv6[qp];
    coef[0] = Quantise(coef[0], mf[0], f[0], qbits);
    coef[1] = Quantise(coef[1], mf[1], f[1], qbits);
    coef[2] = Quantise(coef[2], mf[2], f[2], qbits);
    coef[3] = Quantise(coef[3], mf[3], f[3], qbits);
    coef[4] = Quantise(coef[4], mf[4], f[4], qbits);
    coef[5] = Quantise(coef[5], mf[5], f[5], qbits);
    coef[6] = Quantise(coef[6], mf[6], f[6], qbits);
    coef[7] = Quantise(coef[7], mf[7], f[7], qbits);
    coef[8] = Quantise(coef[8], mf[8], f[8], qbits);
    coef[9] = Quantise(coef[9], mf[9], f[9], qbits);
    coef[10] = Quantise(coef[10], mf[10], f[10], qbits);
    coef[11] = Quantise(coef[11], mf[11], f[11], qbits);
    coef[12] = Quantise(coef[12], mf[12], f[12], qbits);
    coef[13] = Quantise(coef[13], mf[13], f[13], qbits);
    coef[14] = Quantise(coef[14], mf[14], f[14], qbits);
    coef[15] = Quantise(coef[15], mf[15], f[15], qbits);
}

// One 1-D pass of the 8-point forward transform; in and out step by `step`.
template <typename In>
void Forward8(const In* x, int step, int* y) {
    // Sums of mirrored samples feed the even outputs and their differences the odd ones. The
    // result is written contiguously whatever the input step, so a column pass needs its own y.
    const int a0 = x[0] + x[7 * step], a1 = x[step] + x[6 * step], a2 = x[2 * step] + x[5 * step],
              a3 = x[3 * step] + x[4 * step];
    const int a4 = x[0] - x[7 * step], a5 = x[step] - x[6 * step], a6 = x[2 * step] - x[5 * step],
              a7 = x[3 * step] - x[4 * step];
    const int b0 = a0 + a3, b1 = a1 + a2, b2 = a0 - a3, b3 = a1 - a2;
    // The halving shifts round down, which makes the pass not exactly linear; reordering the terms
    // or swapping the row and column passes can change the low bits.
    const int b4 = a5 + a6 + (a4 + (a4 >> 1));
    const int b5 = a4 - a7 - (a6 + (a6 >> 1));
    const int b6 = a4 + a7 - (a5 + (a5 >> 1));
    const int b7 = a5 - a6 + (a7 + (a7 >> 1));
    y[0] = b0 + b1;
    y[2] = b2 + (b3 >> 1);
    y[4] = b0 - b1;
    y[6] = (b2 >> 1) - b3;
    y[1] = b4 + (b7 >> 2);
    y[3] = b5 + (b6 >> 2);
    y[5] = b6 - (b5 >> 2);
    y[7] = (b4 >> 2) - b7;
}

// One 1-D pass of the 8-point inverse transform.
void Inverse8(const int16_t* d, int step, int* y) {
    const int d0 = d[0], d1 = d[step], d2 = d[2 * step], d3 = d[3 * step], d4 = d[4 * step], d5 = d[5 * step],
              d6 = d[6 * step], d7 = d[7 * step];
    // Even inputs build b0, b2, b4 and b6, odd inputs the other four, and the last step mirrors
    // them into sums and differences. d0 reaches all eight outputs with weight 1, which the
    // rounding in AddInverse8x8 relies on.
    const int a0 = d0 + d4, a4 = d0 - d4, a2 = (d2 >> 1) - d6, a6 = d2 + (d6 >> 1);
    const int b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
    const int a1 = -d3 + d5 - d7 - (d7 >> 1);
    const int a3 = d1 + d7 - d3 - (d3 >> 1);
    const int a5 = -d1 + d7 + d5 + (d5 >> 1);
    const int a7 = d3 + d5 + d1 + (d1 >> 1);
    const int b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2), b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
    y[0] = b0 + b7;
    y[1] = b2 + b5;
    y[2] = b4 + b3;
    y[3] = b6 + b1;
    y[4] = b6 - b1;
    y[5] = b4 - b3;
    y[6] = b2 - b5;
    y[7] = b0 - b7;
}

// Rows then columns of the 4x4 Hadamard transform; rows optionally halved.
void Hadamard4x4(const int16_t* in, int* out, bool halveRows) {
    // The matrix is symmetric and its square is 4 times the identity, so the same routine serves
    // both directions. Two passes each way give a gain of 16, of which halveRows removes a factor
    // of 2 on the forward side.
    int t[16];
    for (int i = 0; i < 4; ++i) {
        const int x0 = in[4 * i], x1 = in[4 * i + 1], x2 = in[4 * i + 2], x3 = in[4 * i + 3];
        const int y[4] = {x0 + x1 + x2 + x3, x0 + x1 - x2 - x3, x0 - x1 - x2 + x3, x0 - x1 + x2 - x3};
        for (int j = 0; j < 4; ++j) t[4 * i + j] = halveRows ? y[j] >> 1 : y[j];
    }
    for (int j = 0; j < 4; ++j) {
        const int x0 = t[j], x1 = t[4 + j], x2 = t[8 + j], x3 = t[12 + j];
        out[j] = x0 + x1 + x2 + x3;
        out[4 + j] = x0 + x1 - x2 - x3;
        out[8 + j] = x0 - x1 - x2 + x3;
        out[12 + j] = x0 - x1 + x2 - x3;
    }
}

int LastSignificant8x8(const int16_t* coef) {
    // Scans backwards in zigzag order, so the result is a scan position and not a raster index.
    for (int i = 63; i >= 0; --i)
        if (coef[kZigZag8x8[i]] != 0) return i;
    return -1;
}

}  // namespace

int32_t LastSignificant4x4(const int16_t* coef) {
    // Tests four scan positions at a time from the end. If only scan position 5 is non-zero,
    // groups 12 and 8 are skipped and group 4 is searched from 7 down to 5.
    for (int g = 12; g >= 0; g -= 4) {
        if ((coef[kZigZag4x4[g]] | coef[kZigZag4x4[g + 1]] | coef[kZigZag4x4[g + 2]] |
             coef[kZigZag4x4[g + 3]]) == 0)
            continue;
        // Needs no lower bound, since the OR above has shown that this group holds a non-zero
        // entry.
        for (int i = g + 3;; --i)
            if (coef[kZigZag4x4[i]] != 0) return i;
    }
    return -1;
}

void AddInverse4x4(uint8_t* dst, int32_t dstStride, int16_t* coef, const uint8_t* pred, int32_t predStride) {
    // Adding 32 to the DC once reaches all 16 outputs with weight 1 through both passes, and so
    // rounds the final >> 6. It changes the caller's array.
    coef[0] = static_cast<int16_t>(coef[0] + 32);
    int16_t t[16];
    for (int i = 0; i < 4; ++i) {
        const int x0 = coef[4 * i], x1 = coef[4 * i + 1], x2 = coef[4 * i + 2], x3 = coef[4 * i + 3];
        const int e0 = x0 + x2, e1 = x0 - x2, e2 = (x1 >> 1) - x3, e3 = x1 + (x3 >> 1);
        // Intermediates are wrapped to 16 bits, here and before the final shift, so oversized
        // coefficients give the result of 16-bit lane arithmetic.
        t[4 * i + 0] = static_cast<int16_t>(e0 + e3);
        t[4 * i + 1] = static_cast<int16_t>(e1 + e2);
        t[4 * i + 2] = static_cast<int16_t>(e1 - e2);
        t[4 * i + 3] = static_cast<int16_t>(e0 - e3);
    }
    for (int j = 0; j < 4; ++j) {
        const int x0 = t[j], x1 = t[4 + j], x2 = t[8 + j], x3 = t[12 + j];
        const int e0 = x0 + x2, e1 = x0 - x2, e2 = (x1 >> 1) - x3, e3 = x1 + (x3 >> 1);
        const int h[4] = {e0 + e3, e1 + e2, e1 - e2, e0 - e3};
        // Each prediction sample is read just before the same position is written, so dst and pred
        // may be the same block with the same stride, as the InverseTransformAdd functions use it.
        for (int i = 0; i < 4; ++i)
            dst[i * dstStride + j] = Clip1(pred[i * predStride + j] + (static_cast<int16_t>(h[i]) >> 6));
    }
}

void AddInverse8x8(uint8_t* dst, int32_t dstStride, int16_t* coef, const uint8_t* pred, int32_t predStride) {
    // Same rounding trick as in AddInverse4x4, again altering the caller's DC.
    coef[0] = static_cast<int16_t>(coef[0] + 32);
    int16_t t[64];
    int y[8];
    for (int i = 0; i < 8; ++i) {
        Inverse8(coef + 8 * i, 1, y);
        for (int j = 0; j < 8; ++j) t[8 * i + j] = static_cast<int16_t>(y[j]);
    }
    for (int j = 0; j < 8; ++j) {
        Inverse8(t + j, 8, y);
        for (int i = 0; i < 8; ++i)
            dst[i * dstStride + j] = Clip1(pred[i * predStride + j] + (static_cast<int16_t>(y[i]) >> 6));
    }
}

static void AddDc(uint8_t* dst, int32_t dstStride, int dc, const uint8_t* pred, int32_t predStride, int n) {
    // With all other coefficients zero the full inverse gives every sample this one value: dc =
    // 100 adds 132 >> 6 = 2, dc = -100 adds -68 >> 6 = -2.
    const int r = (dc + 32) >> 6;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) dst[i * dstStride + j] = Clip1(pred[i * predStride + j] + r);
}

void AddInverseDc4x4(uint8_t* dst, int32_t dstStride, const int16_t* coef, const uint8_t* pred,
                     int32_t predStride) {
    AddDc(dst, dstStride, coef[0], pred, predStride, 4);
}

void AddInverseDc8x8(uint8_t* dst, int32_t dstStride, const int16_t* coef, const uint8_t* pred,
                     int32_t predStride) {
    AddDc(dst, dstStride, coef[0], pred, predStride, 8);
}

int32_t ForwardTransformQuant4x4(const uint8_t* cur, int32_t curStride, const uint8_t* pred,
                                 int32_t predStride, int32_t qp, int32_t sel, int16_t* coef, int16_t* dcOut) {
    Forward4x4(cur, curStride, pred, predStride, coef);
    // With dcOut set, the DC is handed over unquantised, for a separate DC transform, and cleared
    // first so that it does not count towards the returned last position.
    if (dcOut) {
        *dcOut = coef[0];
        coef[0] = 0;
    }
    Quantise4x4(coef, qp, sel);
    return LastSignificant4x4(coef);
}

void ForwardTransformQuantQuad(const uint8_t* cur, int32_t curStride, const uint8_t* pred, int32_t predStride,
                               int32_t qp, int16_t* coef, int8_t* last, int32_t sel, int16_t* dcTop,
                               int16_t* dcBottom) {
    for (int k = 0; k < 4; ++k) {
        // Blocks run in raster order: k = 0..3 start at (0,0), (4,0), (0,4) and (4,4), with 16
        // coefficients each in coef.
        const int x = 4 * (k & 1), y = 4 * (k >> 1);
        // Either DC pointer may be null on its own; the two blocks of that row then keep their DC
        // and quantise it with the rest.
        int16_t* dc = k < 2 ? (dcTop ? dcTop + k : nullptr) : (dcBottom ? dcBottom + k - 2 : nullptr);
        last[k] = static_cast<int8_t>(ForwardTransformQuant4x4(cur + y * curStride + x, curStride,
                                                               pred + y * predStride + x, predStride, qp, sel,
                                                               coef + 16 * k, dc));
    }
}

void Dequant4x4(const int16_t* coef, const int16_t* dcIn, int32_t qp, const uint8_t* pred, int32_t predStride,
                uint8_t* dst, int32_t dstStride, int32_t hasAc) {
    const uint16_t* s = kLevelScale4x4[kQpMod6[qp]];
    const int q = kQpDiv6[qp];
    int16_t d[16];
    // A DC passed through dcIn is used as it is, so it must already be scaled, as DequantLumaDc
    // leaves it. Otherwise level 3 with scale 160 and q = 1 gives (960 + 8) >> 4 = 60.
    d[0] = dcIn ? *dcIn : Scale(coef[0], s[0], q, 8, 4);
    // Leaving early is fine with d[1..15] unset, because the DC path reads d[0] alone. A zero
    // hasAc makes any AC levels in coef go unused.
    if (!hasAc) {
        AddInverseDc4x4(dst, dstStride, d, pred, predStride);
        return;
    }
    for (int i = 1; i < 16; ++i) d[i] = Scale(coef[i], s[i], q, 8, 4);
    AddInverse4x4(dst, dstStride, d, pred, predStride);
}

int32_t ForwardTransformQuant8x8(const uint8_t* cur, int32_t curStride, const uint8_t* pred,
                                 int32_t predStride, int32_t qp, int32_t sel, int16_t* coef) {
    // The row results stay in int until the column pass, and quantisation follows each column
    // directly, so no unquantised 8x8 block is ever stored in coef.
    int r[64];
    for (int i = 0; i < 8; ++i) {
        int x[8];
        for (int j = 0; j < 8; ++j) x[j] = cur[i * curStride + j] - pred[i * predStride + j];
        Forward8(x, 1, r + 8 * i);
    }
    const uint16_t* mf = kQuantMf8x8[kQpMod6[qp]];
    const uint32_t* f = g_QuantRound8x8[kQpDiv6[qp]][sel];
    const int qbits = 16 + kQpDiv6[qp];
    for (int j = 0; j < 8; ++j) {
        int y[8];
        Forward8(r + j, 8, y);
        for (int i = 0; i < 8; ++i) coef[8 * i + j] = Quantise(y[i], mf[8 * i + j], f[8 * i + j], qbits);
    }
    return LastSignificant8x8(coef);
}

void Dequant8x8(const int16_t* coef, int32_t qp, const uint8_t* pred, int32_t predStride, uint8_t* dst,
                int32_t dstStride, int32_t hasAc) {
    const uint16_t* s = kLevelScale8x8[kQpMod6[qp]];
    const int q = kQpDiv6[qp];
    int16_t d[64];
    // The 8x8 form divides by 64 with rounding 32, where the 4x4 form divides by 16 with rounding
    // 8; the two level scales are therefore not interchangeable.
    d[0] = Scale(coef[0], s[0], q, 32, 6);
    if (!hasAc) {
        AddInverseDc8x8(dst, dstStride, d, pred, predStride);
        return;
    }
    for (int i = 1; i < 64; ++i) d[i] = Scale(coef[i], s[i], q, 32, 6);
    AddInverse8x8(dst, dstStride, d, pred, predStride);
}

int32_t ForwardTransformQuantLumaDc(int16_t* dc, int32_t qp) {
    int f[16];
    // f receives the whole transform before dc is overwritten, which is what allows working in
    // place.
    Hadamard4x4(dc, f, true);
    const uint32_t mf = kQuantMf4x4[kQpMod6[qp]][0];
    // All 16 inputs are DC values, so the multiplier of position 0 serves them all, with one more
    // bit of shift than Quantise4x4 uses.
    const int qbits = 16 + kQpDiv6[qp];
    // The rounding offset is a fixed third of a quantiser step, for example 65536 / 3 = 21845 at
    // 16 bits, and does not follow the adjustable g_QuantRound tables.
    const uint32_t r = (1u << qbits) / 3;
    for (int i = 0; i < 16; ++i) dc[i] = Quantise(f[i], mf, r, qbits);
    return LastSignificant4x4(dc);
}

void DequantLumaDc(int16_t* dc, int32_t qp) {
    int f[16];
    Hadamard4x4(dc, f, false);
    const uint32_t scale = kLevelScale4x4[kQpMod6[qp]][0];
    // Rows are not halved on the way back. The scaled values can go straight to Dequant4x4 as
    // dcIn, one per 4x4 block.
    for (int i = 0; i < 16; ++i) dc[i] = Scale(f[i], scale, kQpDiv6[qp], 32, 6);
}

void InverseTransformAdd4x4(int16_t* coef, uint8_t* block, int32_t stride) {
    AddInverse4x4(block, stride, coef, block, stride);
    // Leaves the buffer all zero for the next block; the inverse has already changed coef[0] at
    // this point.
    for (int i = 0; i < 16; ++i) coef[i] = 0;
}

void InverseTransformAddDc4x4(int16_t* coef, uint8_t* block, int32_t stride) {
    AddInverseDc4x4(block, stride, coef, block, stride);
    // Clearing the DC is enough only when the other entries were zero to begin with, which is also
    // the condition for this shortcut to match the full inverse.
    coef[0] = 0;
}

void InverseTransformAdd8x8(int16_t* coef, uint8_t* block, int32_t stride) {
    AddInverse8x8(block, stride, coef, block, stride);
    for (int i = 0; i < 64; ++i) coef[i] = 0;
}

void InverseTransformAddDc8x8(int16_t* coef, uint8_t* block, int32_t stride) {
    AddInverseDc8x8(block, stride, coef, block, stride);
    coef[0] = 0;
}

}  // namespace VELTO::Dsp

namespace VELTO {

// Plain assignments: if several fill functions set the same entry, the last one to run wins.
void InitTransformKernelsC(DspTable& t) {
    t.forwardTransformQuant4x4 = Dsp::ForwardTransformQuant4x4;
    t.forwardTransformQuantQuad = Dsp::ForwardTransformQuantQuad;
    t.dequant4x4 = Dsp::Dequant4x4;
    t.forwardTransformQuant8x8 = Dsp::ForwardTransformQuant8x8;
    t.dequant8x8 = Dsp::Dequant8x8;
    t.forwardTransformQuantLumaDc = Dsp::ForwardTransformQuantLumaDc;
    t.dequantLumaDc = Dsp::DequantLumaDc;
    t.inverseTransformAdd4x4 = Dsp::InverseTransformAdd4x4;
    t.inverseTransformAddDc4x4 = Dsp::InverseTransformAddDc4x4;
    t.inverseTransformAdd8x8 = Dsp::InverseTransformAdd8x8;
    t.inverseTransformAddDc8x8 = Dsp::InverseTransformAddDc8x8;
}

}  // namespace VELTO
