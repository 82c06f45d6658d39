// Intra prediction, NEON forms: 16x16, 4x4 and 8x8 chroma prediction and the
// three evaluators (all modes into scratch, SADs against cur). Plane
// prediction runs in 16-bit lanes (|a + b(x - 7) + c(y - 7)| < 2^15 for all
// 8-bit inputs) and narrows with a saturating shift. The 4x4 directional
// modes read one edge array e = L3 L3 L2 L1 L0 C T0 .. T7 T7 (the outer
// samples repeated) and its two derived arrays avg2 and avg3 along it; each
// mode is one table lookup into them.
#include <arm_neon.h>

#include <array>
#include <cstring>

#include "kernels/dsp_table.h"
#include "kernels/neon/sad_neon.h"
#include "kernels/prediction.h"

namespace VELTO {

namespace {

inline int SumLeft(const uint8_t* src, int32_t srcStride, int n) {
    int s = 0;
    for (int y = 0; y < n; ++y) s += src[y * srcStride - 1];
    return s;
}

// Four samples are added in scalar code because a vector load would read 8 bytes. For n == 16 a
// 16-bit lane gathers four samples, at most 1020, before the last widening.
inline int SumTop(const uint8_t* top, int n) {
    if (n == 4) return top[0] + top[1] + top[2] + top[3];
    uint16x4_t s = vpaddl_u8(vld1_u8(top));
    if (n == 16) s = vpadal_u8(s, vld1_u8(top + 8));
    const uint32x2_t t = vpaddl_u16(s);
    return int(vget_lane_u32(t, 0) + vget_lane_u32(t, 1));
}

// Plane prediction of an n x n block (16: luma, 8: chroma) into dst.
template <int N>
void PlaneNeon(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride) {
    // With N == 16 the largest H is 255 * 36 = 9180, so b is at most (5 * 9180 + 32) >> 6 = 717,
    // and b * 15 = 10755 fits a 16-bit lane.
    constexpr int half = N / 2, scale = N == 16 ? 5 : 34;
    const uint8_t* top = src - srcStride;
    auto T = [&](int x) { return int(top[x]); };  // x = -1 is the corner
    auto L = [&](int y) { return int(src[y * srcStride - 1]); };
    int H = 0, V = 0;
    // Differences are taken symmetrically around position half - 1, with the weight growing
    // outwards. At i = half - 1 the second index is -1, so both sums read the corner sample, which
    // must be readable.
    for (int i = 0; i < half; ++i) {
        H += (i + 1) * (T(half + i) - T(half - 2 - i));
        V += (i + 1) * (L(half + i) - L(half - 2 - i));
    }
    const int a = 16 * (L(N - 1) + T(N - 1));
    const int b = (scale * H + 32) >> 6, c = (scale * V + 32) >> 6;
    static constexpr int16_t kRamp[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const int16x8_t step0 = vmulq_n_s16(vld1q_s16(kRamp), int16_t(b));
    const int16x8_t step1 = vmulq_n_s16(vld1q_s16(kRamp + 8), int16_t(b));
    for (int y = 0; y < N; ++y, dst += dstStride) {
        // The rounding 16 is added here because vqshrun truncates before it clips to 0..255. With
        // all neighbours 100, H = V = 0, a = 3200 and (3200 + 16) >> 5 = 100.
        const int16x8_t base = vdupq_n_s16(int16_t(a - b * (half - 1) + c * (y - (half - 1)) + 16));
        const uint8x8_t lo = vqshrun_n_s16(vaddq_s16(base, step0), 5);
        if constexpr (N == 16) {
            vst1q_u8(dst, vcombine_u8(lo, vqshrun_n_s16(vaddq_s16(base, step1), 5)));
        } else {
            vst1_u8(dst, lo);
        }
    }
}

// Modes are 0 vertical, 1 horizontal, 2 DC and 3 plane; another value leaves dst untouched. Only
// DC consults neighbours, so for the other three the caller must make sure that the samples they
// read exist.
void PredIntra16x16Neon(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, int32_t mode,
                        uint32_t neighbours) {
    const uint8_t* top = src - srcStride;
    switch (mode) {
        case 0: {
            const uint8x16_t t = vld1q_u8(top);
            for (int y = 0; y < 16; ++y) vst1q_u8(dst + y * dstStride, t);
            return;
        }
        case 1: {
            uint8_t left[16];
            for (int y = 0; y < 16; ++y) left[y] = src[y * srcStride - 1];
            for (int y = 0; y < 16; ++y) vst1q_u8(dst + y * dstStride, vdupq_n_u8(left[y]));
            return;
        }
        case 2: {
            const bool t = neighbours & kAvailTop, l = neighbours & kAvailLeft;
            int dc = 128;
            // The shift follows the number of samples summed, 32 or 16, and half that count
            // rounds. Top all 100 and left all 50 give (1600 + 800 + 16) >> 5 = 75. With neither
            // side present, 128 stays.
            if (t && l)
                dc = (SumTop(top, 16) + SumLeft(src, srcStride, 16) + 16) >> 5;
            else if (l)
                dc = (SumLeft(src, srcStride, 16) + 8) >> 4;
            else if (t)
                dc = (SumTop(top, 16) + 8) >> 4;
            const uint8x16_t v = vdupq_n_u8(uint8_t(dc));
            for (int y = 0; y < 16; ++y) vst1q_u8(dst + y * dstStride, v);
            return;
        }
        case 3: {
            // The block is written row by row after all neighbours are read.
            alignas(16) uint8_t block[256];
            PlaneNeon<16>(block, 16, src, srcStride);
            for (int y = 0; y < 16; ++y) vst1q_u8(dst + y * dstStride, vld1q_u8(block + 16 * y));
            return;
        }
        default:
            return;
    }
}

// Chroma modes: 0 DC per 4x4 quarter, 1 horizontal, 2 vertical, 3 plane.
void PredIntraChromaNeon(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, int32_t mode,
                         uint32_t neighbours) {
    const uint8_t* top = src - srcStride;
    switch (mode) {
        case 0: {
            const bool t = neighbours & kAvailTop, l = neighbours & kAvailLeft;
            const int t0 = t ? SumTop(top, 4) : 0, t1 = t ? SumTop(top + 4, 4) : 0;
            const int l0 = l ? SumLeft(src, srcStride, 4) : 0, l1 = l ? SumLeft(src + 4 * srcStride, srcStride, 4) : 0;
            int dc[4] = {128, 128, 128, 128};
            if (t && l) {
                // The top left and bottom right quarters average both sides, while the top right
                // uses just the samples above it and the bottom left just those beside it. For t0
                // = 400 and l0 = 200, dc[0] = 604 >> 3 = 75.
                dc[0] = (t0 + l0 + 4) >> 3, dc[1] = (t1 + 2) >> 2, dc[2] = (l1 + 2) >> 2, dc[3] = (t1 + l1 + 4) >> 3;
            } else if (t) {
                dc[0] = dc[2] = (t0 + 2) >> 2, dc[1] = dc[3] = (t1 + 2) >> 2;
            } else if (l) {
                dc[0] = dc[1] = (l0 + 2) >> 2, dc[2] = dc[3] = (l1 + 2) >> 2;
            }
            // Extracting at 4 joins four lanes of the left quarter's value to four of the right
            // quarter's.
            const uint8x8_t upper = vext_u8(vdup_n_u8(uint8_t(dc[0])), vdup_n_u8(uint8_t(dc[1])), 4);
            const uint8x8_t lower = vext_u8(vdup_n_u8(uint8_t(dc[2])), vdup_n_u8(uint8_t(dc[3])), 4);
            for (int y = 0; y < 8; ++y) vst1_u8(dst + y * dstStride, y < 4 ? upper : lower);
            return;
        }
        case 1: {
            uint8_t left[8];
            for (int y = 0; y < 8; ++y) left[y] = src[y * srcStride - 1];
            for (int y = 0; y < 8; ++y) vst1_u8(dst + y * dstStride, vdup_n_u8(left[y]));
            return;
        }
        case 2: {
            const uint8x8_t t = vld1_u8(top);
            for (int y = 0; y < 8; ++y) vst1_u8(dst + y * dstStride, t);
            return;
        }
        case 3: {
            alignas(8) uint8_t block[64];
            PlaneNeon<8>(block, 8, src, srcStride);
            for (int y = 0; y < 8; ++y) vst1_u8(dst + y * dstStride, vld1_u8(block + 8 * y));
            return;
        }
        default:
            return;
    }
}

// --- 4x4: lookup tables into [avg2 | avg3] of the edge array ---

// Edge positions: left sample y at 4 - y, top sample x at 6 + x; the corner
// (x or y = -1) at 5.
constexpr int PosT(int x) { return 6 + x; }
// Left samples are stored in reverse, so the path up the left column, through the corner and along
// the top is one unbroken run. PosL(-1) and PosT(-1) both give the corner, which Lookup relies on.
constexpr int PosL(int y) { return 4 - y; }
constexpr int Min(int a, int b) { return a < b ? a : b; }
constexpr uint8_t Avg2(int p, int q) { return uint8_t(Min(p, q)); }
// The 16 skips the avg2 half of the 32-byte table. An average is stored under its lowest position,
// so operands may come in either order but must be consecutive: Avg3(6, 7, 8) and Avg3(8, 7, 6)
// are both 22.
constexpr uint8_t Avg3(int p, int q, int r) { return uint8_t(16 + Min(p, Min(q, r))); }

// Index of sample (x, y) of directional mode 3..8 in [avg2 | avg3].
constexpr uint8_t Lookup(int mode, int x, int y) {
    switch (mode) {
        case 3:
            return x == 3 && y == 3 ? Avg3(PosT(6), PosT(7), PosT(7) + 1) : Avg3(PosT(x + y), PosT(x + y + 1), PosT(x + y + 2));
        case 4:
            if (x > y) return Avg3(PosT(x - y - 2), PosT(x - y - 1), PosT(x - y));
            if (x < y) return Avg3(PosL(y - x - 2), PosL(y - x - 1), PosL(y - x));
            return Avg3(PosT(0), 5, PosL(0));
        case 5: {
            // z tells which edge the direction reaches. Even values from 0 up average two
            // neighbouring samples, odd positive ones filter three, -1 is centred on the corner,
            // and lower values, found in column 0 at rows 2 and 3, use the left column. Sample (1,
            // 2) has z = 0 and averages C and T0, entry 5.
            const int z = 2 * x - y;
            if (z >= 0 && !(z & 1)) return Avg2(PosT(x - (y >> 1) - 1), PosT(x - (y >> 1)));
            if (z > 0) return Avg3(PosT(x - (y >> 1) - 2), PosT(x - (y >> 1) - 1), PosT(x - (y >> 1)));
            if (z == -1) return Avg3(PosL(0), 5, PosT(0));
            return Avg3(PosL(y - 2 * x - 1), PosL(y - 2 * x - 2), PosL(y - 2 * x - 3));
        }
        case 6: {
            // This is mode 5 transposed: x and y swap, and so do the top and left positions.
            const int z = 2 * y - x;
            if (z >= 0 && !(z & 1)) return Avg2(PosL(y - (x >> 1) - 1), PosL(y - (x >> 1)));
            if (z > 0) return Avg3(PosL(y - (x >> 1) - 2), PosL(y - (x >> 1) - 1), PosL(y - (x >> 1)));
            if (z == -1) return Avg3(PosL(0), 5, PosT(0));
            return Avg3(PosT(x - 2 * y - 1), PosT(x - 2 * y - 2), PosT(x - 2 * y - 3));
        }
        case 7:
            return (y & 1) ? Avg3(PosT(x + (y >> 1)), PosT(x + (y >> 1) + 1), PosT(x + (y >> 1) + 2))
                           : Avg2(PosT(x + (y >> 1)), PosT(x + (y >> 1) + 1));
        default: {
            // Positions run down the left column and end at L3. For z = 1 the samples are L0 L1
            // L2, entry 16 + 2 = 18.
            const int z = x + 2 * y;
            if (z > 5) return Avg2(0, 1);                  // L3 L3
            if (z == 5) return Avg3(0, 1, 2);               // (L2 + 3 L3 + 2) >> 2
            if (z & 1) return Avg3(PosL(y + (x >> 1)), PosL(y + (x >> 1) + 1), PosL(y + (x >> 1) + 2));
            return Avg2(PosL(y + (x >> 1)), PosL(y + (x >> 1) + 1));
        }
    }
}

// Entries are in raster order, so the first 8 serve rows 0 and 1. Modes 0 to 2 stay zero, since
// PredIntra4x4Neon handles them without a lookup.
constexpr std::array<std::array<uint8_t, 16>, 9> kLookup4x4 = [] {
    std::array<std::array<uint8_t, 16>, 9> t{};
    for (int m = 3; m < 9; ++m)
        for (int i = 0; i < 16; ++i) t[m][i] = Lookup(m, i & 3, i >> 2);
    return t;
}();

inline void Store4(uint8_t* p, uint8x8_t v, int lane) {
    const uint32_t w = lane ? vget_lane_u32(vreinterpret_u32_u8(v), 1) : vget_lane_u32(vreinterpret_u32_u8(v), 0);
    std::memcpy(p, &w, 4);
}

void PredIntra4x4Neon(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, int32_t mode,
                      uint32_t neighbours) {
    // The unsigned cast turns negative modes into large values, so one test keeps the kLookup4x4
    // index in range.
    if (uint32_t(mode) > 8) return;
    const uint8_t* top = src - srcStride;
    const bool needTop = mode == 0 || mode == 3 || mode == 4 || mode == 5 || mode == 6 || mode == 7;
    const bool needLeft = mode == 1 || mode == 4 || mode == 5 || mode == 6 || mode == 8;
    // Modes other than DC read their sides whatever the flags say, so the caller must request them
    // only where those samples exist.
    const bool t = needTop || (neighbours & kAvailTop), l = needLeft || (neighbours & kAvailLeft);
    const bool corner = mode == 4 || mode == 5 || mode == 6;
    alignas(16) uint8_t e[16] = {};
    if (l)
        for (int y = 0; y < 4; ++y) e[PosL(y)] = src[y * srcStride - 1];
    // Has to follow the left load: mode 8 uses this second L3 to form its 3 L3 term as an ordinary
    // three-sample average.
    e[0] = e[1];
    if (corner) e[5] = top[-1];
    if (t) {
        // Without the top right block, T3 stands in for T4 .. T7 and nothing beyond top[3] is
        // read.
        std::memcpy(e + 6, top, (neighbours & kAvailTopRight) ? 8 : 4);
        if (!(neighbours & kAvailTopRight)) std::memset(e + 10, top[3], 4);
    }
    // Position 14 is the third operand of mode 3's last sample, T6 T7 T7.
    e[14] = e[15] = e[13];
    uint8x8_t rows01, rows23;
    if (mode == 0) {
        uint32_t w;
        std::memcpy(&w, e + 6, 4);
        rows01 = rows23 = vreinterpret_u8_u32(vdup_n_u32(w));
    } else if (mode == 1) {
        rows01 = vext_u8(vdup_n_u8(e[4]), vdup_n_u8(e[3]), 4);
        rows23 = vext_u8(vdup_n_u8(e[2]), vdup_n_u8(e[1]), 4);
    } else if (mode == 2) {
        int dc = 128;
        const int st = e[6] + e[7] + e[8] + e[9], sl = e[1] + e[2] + e[3] + e[4];
        const bool ht = neighbours & kAvailTop, hl = neighbours & kAvailLeft;
        if (ht && hl)
            dc = (st + sl + 4) >> 3;
        else if (hl)
            dc = (sl + 2) >> 2;
        else if (ht)
            dc = (st + 2) >> 2;
        rows01 = rows23 = vdup_n_u8(uint8_t(dc));
    } else {
        const uint8x16_t ev = vld1q_u8(e);
        // The extraction wraps around, so the last lanes mix the end of e with its start; the
        // lookup never picks them, its highest avg3 position being 12.
        const uint8x16_t e1 = vextq_u8(ev, ev, 1), e2 = vextq_u8(ev, ev, 2);
        const uint8x16_t a2 = vrhaddq_u8(ev, e1);
        // Truncating the first average and rounding the second gives exactly (p + 2q + r + 2) >>
        // 2. For p, q, r = 1, 3, 2 the steps give 1, then (1 + 3 + 1) >> 1 = 2, equal to 11 >> 2.
        // Rounding both would give 3.
        const uint8x16_t a3 = vrhaddq_u8(vhaddq_u8(ev, e2), e1);
        uint8x8x4_t tab;
        tab.val[0] = vget_low_u8(a2);
        tab.val[1] = vget_high_u8(a2);
        tab.val[2] = vget_low_u8(a3);
        tab.val[3] = vget_high_u8(a3);
        rows01 = vtbl4_u8(tab, vld1_u8(kLookup4x4[mode].data()));
        rows23 = vtbl4_u8(tab, vld1_u8(kLookup4x4[mode].data() + 8));
    }
    Store4(dst, rows01, 0);
    Store4(dst + dstStride, rows01, 1);
    Store4(dst + 2 * dstStride, rows23, 0);
    Store4(dst + 3 * dstStride, rows23, 1);
}

// Evaluators: each mode's prediction into scratch, then its SAD.
template <int N, int Modes, Dsp::PredIntraFn Pred>
void EvalIntraNeon(uint8_t* scratch, const uint8_t* src, int32_t srcStride, uint32_t neighbours, const uint8_t* cur,
                   int32_t curStride, uint32_t* costs) {
    // Predictions stay in scratch one after another with stride N, so it must hold Modes * N * N
    // bytes, 1024 for 16x16. The flags do not skip a mode: top row, left column and corner must be
    // readable even where they are marked absent.
    for (int m = 0; m < Modes; ++m) {
        uint8_t* pred = scratch + m * N * N;
        Pred(pred, N, src, srcStride, m, neighbours | kAvailTopLeftCorner);
        costs[m] = Neon::Sad<N>(cur, curStride, pred, N, N);
    }
}

}  // namespace

// The mode counts must match the cases the predictors handle, since a mode outside them would
// leave its part of scratch unwritten and its cost meaningless.
VELTO_NEON_FILL void InitIntraKernelsNeon(DspTable& t) {
    t.predIntra16x16 = PredIntra16x16Neon;
    t.evalIntra16x16 = EvalIntraNeon<16, 4, PredIntra16x16Neon>;
    t.predIntra4x4 = PredIntra4x4Neon;
    t.evalIntra4x4 = EvalIntraNeon<4, 9, PredIntra4x4Neon>;
    t.predIntraChroma = PredIntraChromaNeon;
    t.evalIntraChroma = EvalIntraNeon<8, 4, PredIntraChromaNeon>;
}

}  // namespace VELTO
