// Luma quarter-sample interpolation and the half-sample planes, NEON forms.
// Six-tap sums are formed in 16-bit lanes (-2550 .. 10710); half samples
// take a rounding, saturating shift by 5. The centre sample j combines six
// such sums a = v0 + v5, b = v1 + v4, c = v2 + v3 as t = sat((a - b) >> 2 +
// (c - b)), u = c + (t >> 2), j = sat((u + 32) >> 6), which equals
// Clip1((a - 5b + 20c + 512) >> 10) for all 8-bit inputs: the early shifts
// drop only bits the last one discards, and t saturates only where j clips.
#include <arm_neon.h>

#include <array>
#include <cstring>
#include <utility>

#include "kernels/dsp_table.h"
#include "kernels/prediction.h"

namespace VELTO {

namespace {

inline int16x8_t Tap(uint8x8_t e, uint8x8_t f, uint8x8_t g, uint8x8_t h, uint8x8_t i, uint8x8_t j) {
    uint16x8_t s = vaddl_u8(e, j);
    s = vmlsq_n_u16(s, vaddl_u8(f, i), 5);
    s = vmlaq_n_u16(s, vaddl_u8(g, h), 20);
    return vreinterpretq_s16_u16(s);
}

// Horizontal sums of 8 columns from 16 loaded samples whose lane K holds
// the column two left of the first output.
template <int K>
inline int16x8_t TapH(uint8x16_t v) {
    return Tap(vget_low_u8(vextq_u8(v, v, K)), vget_low_u8(vextq_u8(v, v, K + 1)),
               vget_low_u8(vextq_u8(v, v, K + 2)), vget_low_u8(vextq_u8(v, v, K + 3)),
               vget_low_u8(vextq_u8(v, v, K + 4)), vget_low_u8(vextq_u8(v, v, K + 5)));
}

// Horizontal sums of the 8 columns starting at p: reads p - 2 .. p + 13, or
// p - 5 .. p + 10 for the right half of a 16-wide block (kTail), which so
// reads no column beyond those the sums need.
template <bool kTail = false>
inline int16x8_t RowTap(const uint8_t* p) {
    if constexpr (kTail)
        return TapH<3>(vld1q_u8(p - 5));
    else
        return TapH<0>(vld1q_u8(p - 2));
}

// Vertical sums of the 8 columns starting at p (reads 8 bytes of rows -2 .. 3).
inline int16x8_t ColumnTap(const uint8_t* p, int32_t s) {
    return Tap(vld1_u8(p - 2 * s), vld1_u8(p - s), vld1_u8(p), vld1_u8(p + s), vld1_u8(p + 2 * s),
               vld1_u8(p + 3 * s));
}

inline uint8x8_t Half(int16x8_t t) { return vqrshrun_n_s16(t, 5); }

inline uint8x8_t Centre(int16x8_t v0, int16x8_t v1, int16x8_t v2, int16x8_t v3, int16x8_t v4, int16x8_t v5) {
    const int16x8_t a = vaddq_s16(v0, v5), b = vaddq_s16(v1, v4), c = vaddq_s16(v2, v3);
    const int16x8_t t = vqaddq_s16(vshrq_n_s16(vsubq_s16(a, b), 2), vsubq_s16(c, b));
    return vqrshrun_n_s16(vaddq_s16(c, vshrq_n_s16(t, 2)), 6);
}

// j of the 8 columns starting at p: vertical six-tap over horizontal sums.
template <bool kTail>
inline uint8x8_t CentreAt(const uint8_t* p, int32_t s) {
    return Centre(RowTap<kTail>(p - 2 * s), RowTap<kTail>(p - s), RowTap<kTail>(p), RowTap<kTail>(p + s),
                  RowTap<kTail>(p + 2 * s), RowTap<kTail>(p + 3 * s));
}

// The 8 samples at fraction (XF, YF) of the columns starting at p; the
// names are those of the standard's figure of luma positions.
template <int XF, int YF, bool kTail>
inline uint8x8_t Position(const uint8_t* p, int32_t s) {
    constexpr int pos = XF + 4 * YF;
    auto G = [&] { return vld1_u8(p); };
    auto b = [&] { return Half(RowTap<kTail>(p)); };
    auto h = [&] { return Half(ColumnTap(p, s)); };
    auto m = [&] { return Half(ColumnTap(p + 1, s)); };
    auto sv = [&] { return Half(RowTap<kTail>(p + s)); };
    auto j = [&] { return CentreAt<kTail>(p, s); };
    if constexpr (pos == 0) return G();
    if constexpr (pos == 1) return vrhadd_u8(G(), b());
    if constexpr (pos == 2) return b();
    if constexpr (pos == 3) return vrhadd_u8(vld1_u8(p + 1), b());
    if constexpr (pos == 4) return vrhadd_u8(G(), h());
    if constexpr (pos == 5) return vrhadd_u8(b(), h());
    if constexpr (pos == 6) return vrhadd_u8(b(), j());
    if constexpr (pos == 7) return vrhadd_u8(b(), m());
    if constexpr (pos == 8) return h();
    if constexpr (pos == 9) return vrhadd_u8(h(), j());
    if constexpr (pos == 10) return j();
    if constexpr (pos == 11) return vrhadd_u8(j(), m());
    if constexpr (pos == 12) return vrhadd_u8(vld1_u8(p + s), h());
    if constexpr (pos == 13) return vrhadd_u8(h(), sv());
    if constexpr (pos == 14) return vrhadd_u8(j(), sv());
    if constexpr (pos == 15) return vrhadd_u8(m(), sv());
}

// Widths 4 and 8 compute 8 columns (4 stores 4); 16 is two halves.
template <int W, int XF, int YF>
void LumaPositionNeon(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t height) {
    for (int32_t y = 0; y < height; ++y, src += srcStride, dst += dstStride) {
        const uint8x8_t lo = Position<XF, YF, false>(src, srcStride);
        if constexpr (W == 4) {
            const uint32_t w = vget_lane_u32(vreinterpret_u32_u8(lo), 0);
            std::memcpy(dst, &w, 4);
        } else {
            vst1_u8(dst, lo);
            if constexpr (W == 16) vst1_u8(dst + 8, Position<XF, YF, true>(src + 8, srcStride));
        }
    }
}

template <int W, int... P>
constexpr std::array<Dsp::LumaPositionFn, 16> PositionTable(std::integer_sequence<int, P...>) {
    return {LumaPositionNeon<W, (P & 3), (P >> 2)>...};
}

constexpr std::array<std::array<Dsp::LumaPositionFn, 16>, 3> kPositions = {
    PositionTable<16>(std::make_integer_sequence<int, 16>{}), PositionTable<8>(std::make_integer_sequence<int, 16>{}),
    PositionTable<4>(std::make_integer_sequence<int, 16>{})};

template <int W>
void McLumaNeon(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t xFrac, int32_t yFrac,
                int32_t height) {
    kPositions[W == 16 ? 0 : W == 8 ? 1 : 2][(xFrac & 3) + 4 * (yFrac & 3)](src, srcStride, dst, dstStride, height);
}

// Half-sample planes in chunks of 8 columns: one at -6 (reads from column
// -8), the picture's columns, and one at w (writes up to w + 7). Each chunk
// forms the vertical sums of 16 columns once and takes h and j from them.
void HalfpelPlanesNeon(uint8_t* const* planes, int32_t width, int32_t height, int32_t stride) {
    for (int32_t y = -4; y < height + 4; ++y) {
        const ptrdiff_t row = ptrdiff_t(y) * stride;
        auto chunk = [&](int32_t x) {
            const uint8_t* p = planes[0] + row + x;
            // v(x - 2 .. x + 13): vertical sums of 16 columns.
            uint8x16_t r[6];
            for (int k = 0; k < 6; ++k) r[k] = vld1q_u8(p - 2 + (k - 2) * stride);
            const int16x8_t vlo = Tap(vget_low_u8(r[0]), vget_low_u8(r[1]), vget_low_u8(r[2]), vget_low_u8(r[3]),
                                      vget_low_u8(r[4]), vget_low_u8(r[5]));
            const int16x8_t vhi = Tap(vget_high_u8(r[0]), vget_high_u8(r[1]), vget_high_u8(r[2]),
                                      vget_high_u8(r[3]), vget_high_u8(r[4]), vget_high_u8(r[5]));
            vst1_u8(planes[1] + row + x, Half(TapH<0>(r[2])));
            vst1_u8(planes[2] + row + x, Half(vextq_s16(vlo, vhi, 2)));
            vst1_u8(planes[3] + row + x, Centre(vlo, vextq_s16(vlo, vhi, 1), vextq_s16(vlo, vhi, 2),
                                                vextq_s16(vlo, vhi, 3), vextq_s16(vlo, vhi, 4),
                                                vextq_s16(vlo, vhi, 5)));
        };
        chunk(-6);
        for (int32_t x = 0; x < width; x += 8) chunk(x);
        chunk(width);
    }
}

}  // namespace

VELTO_NEON_FILL void InitMcLumaKernelsNeon(DspTable& t) {
    t.mcLuma[0] = McLumaNeon<4>;
    t.mcLuma[1] = McLumaNeon<8>;
    t.mcLuma[2] = McLumaNeon<16>;
    t.halfpelPlanes = HalfpelPlanesNeon;
}

}  // namespace VELTO
