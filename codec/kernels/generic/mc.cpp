// Inter prediction sample interpolation, portable forms: luma at quarter-
// sample positions (six-tap half samples, averaged quarter samples), chroma
// at eighth-sample positions (bilinear), and the three half-sample planes
// of a reference picture. Half samples round as Clip1((S + 16) >> 5), the
// centre sample j as Clip1((S + 512) >> 10) over unrounded six-tap sums.
#include <array>
#include <utility>

#include "kernels/dsp_table.h"
#include "kernels/prediction.h"

namespace VELTO {

namespace Dsp {

namespace {

// The six-tap sum around p[0] and p[step].
inline int Tap(const uint8_t* p, ptrdiff_t step) {
    return p[-2 * step] - 5 * p[-step] + 20 * p[0] + 20 * p[step] - 5 * p[2 * step] + p[3 * step];
}

inline int Tap(int e, int f, int g, int h, int i, int j) { return e - 5 * f + 20 * g + 20 * h - 5 * i + j; }

inline uint8_t HalfRound(int s) {
    const int t = s + 16;
    return uint32_t(t) < 8192 ? uint8_t(t >> 5) : (t > 0 ? 255 : 0);
}

inline uint8_t CentreRound(int s) {
    const int t = s + 512;
    return uint32_t(t) < 0x40000 ? uint8_t(t >> 10) : (t > 0 ? 255 : 0);
}

inline int Avg(int a, int b) { return (a + b + 1) >> 1; }

// The samples around full sample p (G of the standard's figure): G, the half
// samples b (right) and h (below) at full-sample offsets, and the centre
// sample j, taken from a block computed beforehand.
struct Around {
    const uint8_t* p;
    ptrdiff_t s;
    int jValue;
    int G(int dx, int dy) const { return p[dy * s + dx]; }
    int b(int dx, int dy) const { return HalfRound(Tap(p + dy * s + dx, 1)); }
    int h(int dx, int dy) const { return HalfRound(Tap(p + dy * s + dx, s)); }
    int j() const { return jValue; }
};

constexpr bool NeedsCentre(int pos) { return pos == 6 || pos == 9 || pos == 10 || pos == 11 || pos == 14; }

// j of up to 16 rows of a W-wide block (pitch 16): the unrounded horizontal
// sums b1 of rows -2 .. rows + 2 first, then the vertical six-tap over them.
template <int W>
void CentreBlock(const uint8_t* src, int32_t s, int32_t rows, uint8_t* j) {
    int16_t b1[21][W];
    for (int r = 0; r < rows + 5; ++r)
        for (int x = 0; x < W; ++x) b1[r][x] = int16_t(Tap(src + (r - 2) * s + x, 1));
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < W; ++x)
            j[r * 16 + x] =
                CentreRound(Tap(b1[r][x], b1[r + 1][x], b1[r + 2][x], b1[r + 3][x], b1[r + 4][x], b1[r + 5][x]));
}

// The sample at fraction (XF, YF) of the standard's table of luma positions.
template <int XF, int YF>
inline int LumaSample(const Around& q) {
    constexpr int pos = XF + 4 * YF;
    if constexpr (pos == 0) return q.G(0, 0);
    if constexpr (pos == 1) return Avg(q.G(0, 0), q.b(0, 0));   // a
    if constexpr (pos == 2) return q.b(0, 0);                   // b
    if constexpr (pos == 3) return Avg(q.G(1, 0), q.b(0, 0));   // c
    if constexpr (pos == 4) return Avg(q.G(0, 0), q.h(0, 0));   // d
    if constexpr (pos == 5) return Avg(q.b(0, 0), q.h(0, 0));   // e
    if constexpr (pos == 6) return Avg(q.b(0, 0), q.j());       // f
    if constexpr (pos == 7) return Avg(q.b(0, 0), q.h(1, 0));   // g
    if constexpr (pos == 8) return q.h(0, 0);                   // h
    if constexpr (pos == 9) return Avg(q.h(0, 0), q.j());       // i
    if constexpr (pos == 10) return q.j();                      // j
    if constexpr (pos == 11) return Avg(q.j(), q.h(1, 0));      // k
    if constexpr (pos == 12) return Avg(q.G(0, 1), q.h(0, 0));  // n
    if constexpr (pos == 13) return Avg(q.h(0, 0), q.b(0, 1));  // p
    if constexpr (pos == 14) return Avg(q.j(), q.b(0, 1));      // q
    if constexpr (pos == 15) return Avg(q.h(1, 0), q.b(0, 1));  // r
}

template <int W, int XF, int YF>
void LumaPosition(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t height) {
    uint8_t j[16 * 16];
    for (int32_t y0 = 0; y0 < height; y0 += 16) {
        const int32_t rows = height - y0 < 16 ? height - y0 : 16;
        if constexpr (NeedsCentre(XF + 4 * YF)) CentreBlock<W>(src, srcStride, rows, j);
        for (int32_t y = 0; y < rows; ++y, src += srcStride, dst += dstStride)
            for (int x = 0; x < W; ++x) {
                const int jv = NeedsCentre(XF + 4 * YF) ? j[y * 16 + x] : 0;
                dst[x] = uint8_t(LumaSample<XF, YF>(Around{src + x, srcStride, jv}));
            }
    }
}

template <int W, int... P>
constexpr std::array<LumaPositionFn, 16> PositionTable(std::integer_sequence<int, P...>) {
    return {LumaPosition<W, (P & 3), (P >> 2)>...};
}

template <int W>
void McLuma(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride, int32_t xFrac, int32_t yFrac,
            int32_t height) {
    kLumaPositionKernels[W == 16 ? 0 : W == 8 ? 1 : 2][(xFrac & 3) + 4 * (yFrac & 3)](src, srcStride, dst,
                                                                                      dstStride, height);
}

// Both chroma planes; the (W + 1) x (height + 1) source samples are read
// whatever the weights.
template <int W>
int32_t McChroma(const uint8_t* srcCb, const uint8_t* srcCr, int32_t srcStride, uint8_t* dstCb, uint8_t* dstCr,
                 int32_t dstStride, const uint8_t* weights, int32_t height) {
    const int wA = weights[0], wB = weights[1], wC = weights[2], wD = weights[3];
    for (const uint8_t* s : {srcCb, srcCr}) {
        uint8_t* d = s == srcCb ? dstCb : dstCr;
        for (int32_t y = 0; y < height; ++y, s += srcStride, d += dstStride)
            for (int x = 0; x < W; ++x)
                d[x] = uint8_t((wA * s[x] + wB * s[x + 1] + wC * s[x + srcStride] + wD * s[x + srcStride + 1] + 32) >>
                               6);
    }
    return 2;
}

// P[1] (b), P[2] (h) for columns -6 .. w + 6 and P[3] (j) for -4 .. w + 3,
// rows -4 .. h + 3. The vertical sums v(x) of a row run through a ring of
// six; j of column x - 3 is emitted once v(x) is known.
void HalfpelPlanes(uint8_t* const* planes, int32_t width, int32_t height, int32_t stride) {
    for (int32_t y = -4; y < height + 4; ++y) {
        const uint8_t* p0 = planes[0] + ptrdiff_t(y) * stride;
        uint8_t* p1 = planes[1] + ptrdiff_t(y) * stride;
        uint8_t* p2 = planes[2] + ptrdiff_t(y) * stride;
        uint8_t* p3 = planes[3] + ptrdiff_t(y) * stride;
        int ring[6] = {};
        for (int32_t x = -6; x <= width + 6; ++x) {
            const int v = Tap(p0 + x, stride);
            ring[(x + 6) % 6] = v;
            p1[x] = HalfRound(Tap(p0 + x, 1));
            p2[x] = HalfRound(v);
            const int32_t c = x - 3;
            if (c >= -4 && c <= width + 3) {
                // v(c - 2) .. v(c + 3) = v(x - 5) .. v(x)
                int t[6];
                for (int k = 0; k < 6; ++k) t[k] = ring[(x + 1 + k) % 6];
                p3[c] = CentreRound(Tap(t[0], t[1], t[2], t[3], t[4], t[5]));
            }
        }
    }
}

}  // namespace

const std::array<std::array<LumaPositionFn, 16>, 3> kLumaPositionKernels = {
    PositionTable<16>(std::make_integer_sequence<int, 16>{}), PositionTable<8>(std::make_integer_sequence<int, 16>{}),
    PositionTable<4>(std::make_integer_sequence<int, 16>{})};

}  // namespace Dsp

void InitMcKernelsC(DspTable& t) {
    VELTO_FILL_WIDTHS(t.mcLuma, Dsp::McLuma);
    t.mcChroma[0] = Dsp::McChroma<2>;
    t.mcChroma[1] = Dsp::McChroma<4>;
    t.mcChroma[2] = Dsp::McChroma<8>;
    t.halfpelPlanes = Dsp::HalfpelPlanes;
}

}  // namespace VELTO
