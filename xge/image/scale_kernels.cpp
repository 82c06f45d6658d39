/*
 * Resamples runs of pixels by bilinear interpolation and shrinks whole images through small
 * weighted windows. A caller fills a ScaleData record; table-driven kernels also need a
 * CalcBiLinear call with radius 0 first, because it stores folded indices and weights in coef,
 * while the Stretch kernels work out the same positions per pixel. Most entry points end in Run or
 * TableRow, which load two source pixels as A, R, G, B or as one alpha, apply the opacity and
 * blend them. Columns accept one exact mode, the format the matching row pass writes. The
 * smoothing part at the end shares only the folding rules and the 16.16 positions, and writes
 * straight into the surface.
 */
#include "image/scale_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/XGE_ImageDecoder.h"
#include "surface/RAW_Surface.h"

namespace {

// Rule for indices outside a run of n pixels. For n = 4, index 4 becomes 0 under Periodic and 3
// under Mirror.
enum class Edge { Periodic, Mirror };

inline int32_t Fold(Edge e, int32_t i, int32_t n) { return e == Edge::Periodic ? XGE_FoldPeriodic(i, n) : XGE_FoldMirror(i, n); }

// 16.16 position of destination pixel k, with 32-bit wrap-around.
inline int32_t PositionOf(const ScaleData* d, int32_t k) {
    // Unsigned arithmetic makes the wrap well defined, where signed overflow would not be. With
    // start 0x8000 and step 0x18000, pixel 2 lands at 0x38000: index 3, fraction one half.
    return int32_t(uint32_t(d->start) + uint32_t(k) * uint32_t(d->step));
}

// Maps Q15 to a byte and truncates: 32767 gives 255, 16384 gives 127.
inline int Opacity255(int16_t opacity) { return opacity * 255 / 32767; }
inline int Scaled(int v, int16_t opacity) { return v * opacity / 32767; }

// What one mode reads: bytes per source pixel, and whether the output is a
// colour (A, R, G, B) or a single alpha byte. False for unknown modes.
struct Layout {
    // Scales the row step through the source; for columns it is multiplied by the stride, which
    // counts pixels.
    int bytes;
    bool alphaOut;
};
bool LayoutOf(int32_t mode, Layout* l) {
    switch (mode & ~XGE_SCALE_OPACITY) {
        case XGE_SCALE_RGB: *l = {3, false}; return true;
        case XGE_SCALE_ARGB:
        case XGE_SCALE_RGBA: *l = {4, false}; return true;
        case XGE_SCALE_RGB_A: *l = {3, true}; return true;
        case XGE_SCALE_ARGB_A:
        case XGE_SCALE_RGBA_A: *l = {4, true}; return true;
        // The opacity form of this mode (33 + 128) is refused although the layout has been filled
        // in, so callers must test the result.
        case XGE_SCALE_A: *l = {1, true}; return mode == XGE_SCALE_A;
        default: return false;
    }
}

// The source pixel as A, R, G, B (or alpha only in v[0]), with the opacity
// applied to the alpha before interpolation.
inline void Load(int32_t mode, int16_t opacity, const uint8_t* p, int v[4]) {
    const bool scale = (mode & XGE_SCALE_OPACITY) != 0;
    switch (mode & ~XGE_SCALE_OPACITY) {
        // Three-byte sources have no alpha of their own, so the opacity becomes the alpha whether
        // or not the flag is set. At 0x7FFF this is 255, which lets one converter serve both
        // forms.
        case XGE_SCALE_RGB: v[0] = Opacity255(opacity), v[1] = p[0], v[2] = p[1], v[3] = p[2]; return;
        case XGE_SCALE_ARGB: v[0] = scale ? Scaled(p[0], opacity) : p[0], v[1] = p[1], v[2] = p[2], v[3] = p[3]; return;
        case XGE_SCALE_RGBA: v[0] = scale ? Scaled(p[3], opacity) : p[3], v[1] = p[0], v[2] = p[1], v[3] = p[2]; return;
        case XGE_SCALE_RGB_A: v[0] = Opacity255(opacity); return;
        case XGE_SCALE_ARGB_A: v[0] = scale ? Scaled(p[0], opacity) : p[0]; return;
        case XGE_SCALE_RGBA_A: v[0] = scale ? Scaled(p[3], opacity) : p[3]; return;
        default: v[0] = p[0]; return;
    }
}

// The mode with its opacity form applied.
inline int32_t Effective(const ScaleData* d) {
    // XGE_SCALE_A never takes the opacity form, so a vertical alpha pass cannot apply the opacity.
    // A colour column does apply the opacity in its record: if the row pass already used it, the
    // column record must hold 0x7FFF or the alpha is scaled twice.
    return d->mode == XGE_SCALE_A || d->opacity == 0x7FFF ? d->mode : (d->mode | XGE_SCALE_OPACITY);
}

// Every kernel: rows or columns, table-driven or per-pixel positions.
void Run(ScaleData* d, bool column, bool table, Edge edge) {
    const int32_t mode = Effective(d);
    Layout l;
    // Unknown modes, empty runs and null buffers leave the destination untouched.
    if (!LayoutOf(mode, &l) || d->count <= 0 || d->sourceLength <= 0 || !d->source || !d->destination) return;
    if (table && !d->coef) return;
    const int channels = l.alphaOut ? 1 : 4;
    const ptrdiff_t srcStep = column ? ptrdiff_t(d->sourceStride) * l.bytes : l.bytes;
    const ptrdiff_t dstStep = (column ? ptrdiff_t(d->destinationStride) : 1) * channels;
    const int32_t n = d->sourceLength;
    // Columns with computed positions ignore the reverse flag. Table-driven kernels need no test
    // here because CalcCoef has already reversed the stored indices.
    const bool reverse = !column && d->reverse;
    auto store = [&](uint8_t* o, const int v[4]) {
        for (int c = 0; c < channels; ++c) o[c] = uint8_t(v[c]);
    };
    int s0[4], s1[4], out[4];
    // A single output pixel is the first source pixel with the opacity applied; start, step,
    // reverse and the table's contents are not consulted.
    if (d->count == 1) {
        Load(mode, d->opacity, d->source, out);
        store(d->destination, out);
        return;
    }
    uint8_t* o = d->destination;
    for (int32_t k = 0; k < d->count; ++k, o += dstStep) {
        int32_t i0, i1, w0, w1;
        bool per = !table;
        if (table) {
            // Table entries are used as they are, without folding or range checks, so the table
            // must have been built for this sourceLength and with radius 0. A smoothing table
            // holds extents where the weights are expected. The edge argument plays no part in
            // this branch.
            const BilinearIdxCoef& e = d->coef[k];
            i0 = e.i0, i1 = e.i1, w1 = e.w1, w0 = e.w0;
        } else {
            const int32_t pos = PositionOf(d, k);
            // The shift rounds down, so the fraction stays positive to the left of the run.
            // Position -0x4000 gives i = -1, w1 = 49152 and w0 = 16384; with n = 5, Periodic then
            // blends pixels 4 and 0, while Mirror reads pixel 0 twice.
            const int32_t i = pos >> 16;
            w1 = pos & 0xFFFF;
            w0 = 65536 - w1;
            i0 = Fold(edge, i, n);
            i1 = Fold(edge, int32_t(int64_t(i) + 1 > INT32_MAX ? i : i + 1), n);
            // Reversing after the fold keeps both indices inside the run, and each weight stays
            // with its sample: for n = 10, the pair 2, 3 becomes 7, 6.
            if (reverse) i0 = n - 1 - i0, i1 = n - 1 - i1;
        }
        Load(mode, d->opacity, d->source + i0 * srcStep, s0);
        Load(mode, d->opacity, d->source + i1 * srcStep, s1);
        // Computed weights add up to 65536, table weights are Q15.
        const int shift = per ? 16 : 15;
        for (int c = 0; c < channels; ++c) out[c] = (w0 * s0[c] + w1 * s1[c]) >> shift;
        // The constant alpha of three-byte sources is not interpolated.
        if ((mode & ~XGE_SCALE_OPACITY) == XGE_SCALE_RGB || (mode & ~XGE_SCALE_OPACITY) == XGE_SCALE_RGB_A)
            out[0] = s0[0];
        store(o, out);
    }
}

// One table-driven destination pixel of a fixed mode.
template <int32_t Mode>
void ConvertOne(const BilinearIdxCoef* coef, int& index, const uint8_t* src, uint8_t*& dst, int16_t opacity) {
    Layout l = {1, true};
    LayoutOf(Mode, &l);
    const BilinearIdxCoef& e = coef[index];
    int s0[4], s1[4];
    Load(Mode, opacity, src + ptrdiff_t(e.i0) * l.bytes, s0);
    Load(Mode, opacity, src + ptrdiff_t(e.i1) * l.bytes, s1);
    const int channels = l.alphaOut ? 1 : 4;
    for (int c = 0; c < channels; ++c) dst[c] = uint8_t((e.w1 * s1[c] + e.w0 * s0[c]) >> 15);
    // The constant alpha of three-byte sources is not interpolated.
    if ((Mode & ~XGE_SCALE_OPACITY) == XGE_SCALE_RGB || (Mode & ~XGE_SCALE_OPACITY) == XGE_SCALE_RGB_A)
        dst[0] = uint8_t(s0[0]);
    // Only dst and index move. src must stay at the start of the run because the table's indices
    // count from there.
    dst += channels;
    ++index;
}

template <int32_t Mode>
void ConvertFour(const BilinearIdxCoef* coef, int& index, const uint8_t* src, uint8_t*& dst, int16_t opacity) {
    // Going through ConvertOne makes a group of four byte-identical to four single calls.
    for (int i = 0; i < 4; ++i) ConvertOne<Mode>(coef, index, src, dst, opacity);
}

// Either pointer may be null; TableRow then builds the missing width from the other one or from
// ConvertOne.
struct Converters {
    XGE_ScaleConverter one, four;
};

// The converters of an effective mode; null where the mode has none of that width.
bool ConvertersOf(int32_t mode, Converters* c) {
    switch (mode) {
        case XGE_SCALE_RGB:
        case XGE_SCALE_RGB | XGE_SCALE_OPACITY: *c = {fRgb2ARgb, fRgb2ARgb4}; return true;
        case XGE_SCALE_ARGB: *c = {fARgb2ARgb, fARgb2ARgb4}; return true;
        case XGE_SCALE_ARGB | XGE_SCALE_OPACITY: *c = {fARgb2ARgb80, fARgb2ARgb80_4}; return true;
        case XGE_SCALE_RGBA: *c = {fRgbA2ARgb, fRgbA2ARgb4}; return true;
        case XGE_SCALE_RGBA | XGE_SCALE_OPACITY: *c = {fRgbA2ARgb80, nullptr}; return true;
        case XGE_SCALE_RGB_A:
        case XGE_SCALE_RGB_A | XGE_SCALE_OPACITY: *c = {fRgb2A, nullptr}; return true;
        case XGE_SCALE_ARGB_A: *c = {nullptr, fARgb2A4}; return true;
        case XGE_SCALE_ARGB_A | XGE_SCALE_OPACITY: *c = {fARgb2A80, fARgb2A80_4}; return true;
        case XGE_SCALE_RGBA_A: *c = {nullptr, fRgbA2A4}; return true;
        case XGE_SCALE_RGBA_A | XGE_SCALE_OPACITY: *c = {fRgbA2A80, nullptr}; return true;
        // XGE_SCALE_A ends here, so a table-driven row of single alpha bytes writes nothing.
        default: return false;
    }
}

// A table-driven row: groups of 16 through the four-pixel converters while
// at least 16 pixels remain, then one pixel at a time.
void TableRow(ScaleData* d, bool alphaOut) {
    const int32_t mode = Effective(d);
    Converters conv;
    Layout l;
    // The alphaOut test keeps a colour mode, which writes four bytes per pixel, out of a one-byte
    // mask row, and an alpha mode out of a colour row.
    if (!ConvertersOf(mode, &conv) || !LayoutOf(mode, &l) || l.alphaOut != alphaOut) return;
    if (d->count <= 0 || d->sourceLength <= 0 || !d->source || !d->destination || !d->coef) return;
    if (d->count == 1) {
        Run(d, false, true, Edge::Mirror);
        return;
    }
    const BilinearIdxCoef* coef = d->coef;
    const uint8_t* src = d->source;
    uint8_t* dst = d->destination;
    int index = 0;
    // One pixel; the modes with only a four-pixel form use the generic one.
    auto one = [&]() {
        // Among the modes ConvertersOf accepts, just the two plain alpha modes lack a single-pixel
        // form, so the last branch can only be XGE_SCALE_RGBA_A.
        if (conv.one) conv.one(coef, index, src, dst, d->opacity);
        else if (mode == XGE_SCALE_ARGB_A) ConvertOne<XGE_SCALE_ARGB_A>(coef, index, src, dst, d->opacity);
        else ConvertOne<XGE_SCALE_RGBA_A>(coef, index, src, dst, d->opacity);
    };
    // With count = 37, two groups cover pixels 0 to 31 and the last five go singly.
    while (d->count - index >= 16)
        for (int g = 0; g < 4; ++g) {
            if (conv.four) conv.four(coef, index, src, dst, d->opacity);
            else
                for (int i = 0; i < 4; ++i) one();
        }
    while (index < d->count) one();
}

// Builds the table from start, step, sourceLength, reverse and the edge rule, so a change to any
// of these calls for a new table. coef must have room for count entries.
void CalcCoef(ScaleData* d, int radius, Edge edge) {
    if (!d->coef || d->count <= 0 || d->sourceLength <= 0) return;
    const int32_t n = d->sourceLength;
    for (int32_t k = 0; k < d->count; ++k) {
        const int32_t pos = PositionOf(d, k);
        const int32_t i = pos >> 16;
        BilinearIdxCoef& e = d->coef[k];
        e.i0 = Fold(edge, i, n);
        e.i1 = Fold(edge, i == INT32_MAX ? i : i + 1, n);
        if (d->reverse) e.i0 = n - 1 - e.i0, e.i1 = n - 1 - e.i1;
        if (radius > 0) {
            // The extents are offsets from the centre, cut so that the window stays in the run.
            // For n = 10 and radius 3, centre 1 gives -1 to 3 and centre 8 gives -3 to 1. They are
            // taken after the reversal and so describe the final index.
            e.w1 = std::max(-e.i0, -radius);
            e.w0 = std::min(n - 1 - e.i0, radius);
        } else {
            // Halving both weights drops a bit when the fraction is odd, and the sum is then 32767
            // instead of 32768. A fraction of 1 turns a flat 255 into 254, which is why the
            // constant alpha of three-byte sources bypasses the blend.
            e.w1 = (pos & 0xFFFF) >> 1;
            e.w0 = (65536 - (pos & 0xFFFF)) >> 1;
        }
    }
}

}  // namespace

// For n = 5, -1 gives 4, -5 gives 0, -6 gives 4 and 7 gives 2. The negation is done in 64 bits
// because the lowest int32_t has no positive counterpart. An n of zero or less gives 0.
int32_t XGE_FoldPeriodic(int32_t i, int32_t n) {
    if (n <= 0) return 0;
    if (i < 0) return n - 1 - int32_t((-int64_t(i) - 1) % n);
    if (i >= n) return i % n;
    return i;
}

// Reflects with the edge pixel repeated, so the pattern has a period of 2n. For n = 4, -1 gives 0,
// -2 gives 1, 4 gives 3, 7 gives 0 and 8 starts again at 0.
int32_t XGE_FoldMirror(int32_t i, int32_t n) {
    if (n <= 0) return 0;
    int64_t v = i;
    if (v < 0) v = -v - 1;
    if (v >= n) {
        v = n == 1 ? 0 : v % (2 * int64_t(n));
        if (v >= n) v = 2 * int64_t(n) - 1 - v;
    }
    return int32_t(v);
}

void OfsToIndexPeriodic(const ScaleData* d, int32_t pos, int32_t* out) {
    int32_t i = XGE_FoldPeriodic(pos >> 16, d->sourceLength);
    if (d->reverse) i = d->sourceLength - 1 - i;
    *out = i;
}

void OfsToIndexMirror(const ScaleData* d, int32_t pos, int32_t* out) {
    int32_t i = XGE_FoldMirror(pos >> 16, d->sourceLength);
    if (d->reverse) i = d->sourceLength - 1 - i;
    *out = i;
}

void CalcBiLinearPeriodicCoef(ScaleData* d, int radius) { CalcCoef(d, radius, Edge::Periodic); }
void CalcBiLinearMirrorCoef(ScaleData* d, int radius) { CalcCoef(d, radius, Edge::Mirror); }

void ScaleBiLinearRow(ScaleData* d) { TableRow(d, false); }
// Run takes the output width from the mode, so this call and its alpha counterpart behave alike;
// the mode in the record decides whether four bytes or one are written per pixel.
void StretchBiLinearPeriodicRow(ScaleData* d) { Run(d, false, false, Edge::Periodic); }
void StretchBiLinearMirrorRow(ScaleData* d) { Run(d, false, false, Edge::Mirror); }

void ScaleBiLinearCol(ScaleData* d) {
    // The mode must match exactly: a record still carrying the row pass's source mode, such as
    // XGE_SCALE_RGB, makes the column call do nothing.
    if (d->mode == XGE_SCALE_ARGB) Run(d, true, true, Edge::Mirror);
}
void StretchBiLinearPeriodicCol(ScaleData* d) {
    if (d->mode == XGE_SCALE_ARGB) Run(d, true, false, Edge::Periodic);
}
void StretchBiLinearMirrorCol(ScaleData* d) {
    if (d->mode == XGE_SCALE_ARGB) Run(d, true, false, Edge::Mirror);
}

void ScaleBiLinearAlphaRow(ScaleData* d) { TableRow(d, true); }
void ScaleBiLinearAlphaCol(ScaleData* d) {
    if (d->mode == XGE_SCALE_A) Run(d, true, true, Edge::Mirror);
}
void StretchBiLinearPeriodicAlphaRow(ScaleData* d) { Run(d, false, false, Edge::Periodic); }
void StretchBiLinearMirrorAlphaRow(ScaleData* d) { Run(d, false, false, Edge::Mirror); }
void StretchBiLinearPeriodicAlphaCol(ScaleData* d) {
    if (d->mode == XGE_SCALE_A) Run(d, true, false, Edge::Periodic);
}
void StretchBiLinearMirrorAlphaCol(ScaleData* d) {
    if (d->mode == XGE_SCALE_A) Run(d, true, false, Edge::Mirror);
}

// The reference parameters coef and src are there to match XGE_ScaleConverter; the forms leave
// both unchanged.
#define XGE_CONVERTER(name, mode, form)                                                                       \
    void name(const BilinearIdxCoef*& coef, int& index, const uint8_t*& src, uint8_t*& dst, int16_t opacity) { \
        form<mode>(coef, index, src, dst, opacity);                                                            \
    }
XGE_CONVERTER(fRgb2ARgb, XGE_SCALE_RGB, ConvertOne)
XGE_CONVERTER(fRgb2ARgb4, XGE_SCALE_RGB, ConvertFour)
XGE_CONVERTER(fARgb2ARgb, XGE_SCALE_ARGB, ConvertOne)
XGE_CONVERTER(fARgb2ARgb4, XGE_SCALE_ARGB, ConvertFour)
XGE_CONVERTER(fARgb2ARgb80, XGE_SCALE_ARGB | XGE_SCALE_OPACITY, ConvertOne)
XGE_CONVERTER(fARgb2ARgb80_4, XGE_SCALE_ARGB | XGE_SCALE_OPACITY, ConvertFour)
XGE_CONVERTER(fRgbA2ARgb, XGE_SCALE_RGBA, ConvertOne)
XGE_CONVERTER(fRgbA2ARgb4, XGE_SCALE_RGBA, ConvertFour)
XGE_CONVERTER(fRgbA2ARgb80, XGE_SCALE_RGBA | XGE_SCALE_OPACITY, ConvertOne)
XGE_CONVERTER(fRgb2A, XGE_SCALE_RGB_A, ConvertOne)
XGE_CONVERTER(fARgb2A4, XGE_SCALE_ARGB_A, ConvertFour)
XGE_CONVERTER(fARgb2A80, XGE_SCALE_ARGB_A | XGE_SCALE_OPACITY, ConvertOne)
XGE_CONVERTER(fARgb2A80_4, XGE_SCALE_ARGB_A | XGE_SCALE_OPACITY, ConvertFour)
XGE_CONVERTER(fRgbA2A4, XGE_SCALE_RGBA_A, ConvertFour)
XGE_CONVERTER(fRgbA2A80, XGE_SCALE_RGBA_A | XGE_SCALE_OPACITY, ConvertOne)
#undef XGE_CONVERTER

// ---------------------------------------------------------------- smoothing

namespace {

const uint8_t k3[9] = {1, 2, 1, 2, 4, 4, 1, 2, 1};
const uint8_t k5lp[25] = {1, 1, 1, 1, 1, 1, 4, 4, 4, 1, 1, 4, 12, 4, 1, 1, 4, 4, 4, 1, 1, 1, 1, 1, 1};
const uint8_t k5[25] = {1, 4, 6, 4, 1, 4, 16, 24, 16, 4, 6, 24, 36, 24, 6, 4, 16, 24, 16, 4, 1, 4, 6, 4, 1};
const uint8_t k7[49] = {1, 1, 2, 2, 2, 1, 1, 1, 2, 2, 4, 2, 2, 1, 2, 2, 4, 8, 4, 2, 2, 2, 4, 8, 16,
                        8, 4, 2, 2, 2, 4, 8, 4, 2, 2, 1, 2, 2, 4, 2, 2, 1, 1, 1, 2, 2, 2, 1, 1};
const uint8_t sep3[3] = {1, 2, 1};
const uint8_t sep5[5] = {1, 4, 6, 4, 1};
const uint8_t sep7[7] = {1, 4, 15, 24, 15, 4, 1};

// Start of the 16.16 positions for an axis: scale, offset less the shift.
int32_t AxisStart(float scale, float offset) {
    // Lines up pixel centres: destination centre k + 0.5 maps to (k + 0.5 - offset) / scale - 0.5
    // in the source. With scale 0.5 and offset 0, pixel 0 sits at 0.5 (32768) and, with a step of
    // 131072, pixel 1 at 2.5.
    const double v = ((1.0 / (2.0 * scale) - 0.5) - double(offset) / scale) * 65536.0 + 0.5;
    return int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
}
int32_t AxisStep(float scale) {
    const double v = double(65536.0f / scale) + 0.5;
    // The clamp comes before the cast because converting an out-of-range double to int32_t is
    // undefined; very small scales would reach that.
    return int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
}

// FLIPY mirrors the vertical axis, which becomes the horizontal one only when the image is
// transposed.
Edge HorizontalEdge(_XGE_IMAGE_TILE tile, bool transposed) {
    return tile == XGE_TILE_NONE || tile == XGE_TILE_FLIPX || tile == XGE_TILE_FLIPXY ||
                   (tile == XGE_TILE_FLIPY && transposed)
               ? Edge::Mirror
               : Edge::Periodic;
}

// Writes one subsampled pixel at (X, Y) of the destination (swapped when transposed).
void PutSmoothed(RAW_Surface* dest, const ScaleData* d, int X, int Y, const int sum[4], int divisor) {
    uint8_t* p = d->transposed ? dest->GetSurfacePointer(Y, X) : dest->GetSurfacePointer(X, Y);
    // A position for which the surface gives no address is skipped.
    if (!p) return;
    int v[4];
    for (int c = 0; c < 4; ++c) v[c] = std::clamp(sum[c] / divisor, 0, 255);
    const int mode = d->mode & ~XGE_SCALE_OPACITY;
    if (mode == XGE_SCALE_ARGB) {
        for (int c = 0; c < 4; ++c) p[c] = uint8_t(v[c]);
    } else if (mode == XGE_SCALE_RGBA) {
        // The sums are in source byte order, so here the alpha is in v[3] and moves to the front.
        // Three-byte sources, below, get an alpha of 255.
        p[0] = uint8_t(v[3]), p[1] = uint8_t(v[0]), p[2] = uint8_t(v[1]), p[3] = uint8_t(v[2]);
    } else {
        p[0] = 255, p[1] = uint8_t(v[0]), p[2] = uint8_t(v[1]), p[3] = uint8_t(v[2]);
    }
}

// Gives each destination pixel the weighted mean of a window around its nearest folded source
// pixel. The ranges x0 to x1 and y0 to y1 count destination pixels, with the ends excluded. The
// skewed form weighs one source row with the 1-D kernel instead of a square window.
int Smooth(XGE_ImageDecoder* image, RAW_Surface* dest, ScaleData* d, int x0, int x1, int y0, int y1,
           _XGE_IMAGE_TILE tile, bool skew) {
    if (!image || !dest || dest->m_channels != 4 || x1 <= x0 || y1 <= y0 || d->hScale == 0 || d->vScale == 0)
        return 0;
    const int32_t w = int32_t(image->m_width), h = int32_t(image->m_height);
    const int bytes = image->m_channels * image->m_bytesPerChannel;
    if (w <= 0 || h <= 0 || (bytes != 3 && bytes != 4)) return 0;
    // The axis with the stronger reduction picks the table: scales 0.25 and 0.5 give a factor of 4
    // and so the 5 x 5 kernel. fabs lets negative scales count by their size.
    const float factor = std::max(1.0f / std::fabs(d->hScale), 1.0f / std::fabs(d->vScale));
    const XGE_SmoothTable* t = GetSmoothTable(factor);
    const int r = t->size / 2;
    const Edge edge = HorizontalEdge(tile, d->transposed != 0);
    const int32_t sx = AxisStart(d->hScale, d->hOffset), stepX = AxisStep(d->hScale);
    const int32_t sy = AxisStart(d->vScale, d->vOffset), stepY = AxisStep(d->vScale);
    // Source shift per destination row, hShear / hScale in 16.16. A zero shear is replaced by a
    // tiny value to avoid dividing by it, and the resulting step rounds to 0.
    const int32_t shear = skew && d->hScale != 0 ? AxisStep(d->hScale / (d->hShear == 0 ? 1e-30f : d->hShear)) : 0;
    for (int Y = y0; Y < y1; ++Y) {
        const int32_t cy = Fold(edge, int32_t(uint32_t(sy) + uint32_t(Y) * uint32_t(stepY)) >> 16, h);
        for (int X = x0; X < x1; ++X) {
            int32_t pos = int32_t(uint32_t(sx) + uint32_t(X) * uint32_t(stepX));
            if (skew) pos = int32_t(uint32_t(pos) - uint32_t(Y) * uint32_t(shear));
            const int32_t cx = Fold(edge, pos >> 16, w);
            // Cuts the window at the left and right borders so that cx + dx stays a valid column;
            // row pointers are fetched for column 0 and indexed from there.
            const int left = std::max(-cx, -r), right = std::min(w - 1 - cx, r);
            int sum[4] = {0, 0, 0, 0};
            for (int dy = skew ? 0 : -r; dy <= (skew ? 0 : r); ++dy) {
                const uint8_t* row = SetScanPtr(image, 0, cy + dy);
                // Window rows above or below the image come back null and add nothing.
                if (!row) continue;
                for (int dx = left; dx <= right; ++dx) {
                    const int k = skew ? t->kernel1d[dx + r] : t->kernel2d[(dy + r) * t->size + dx + r];
                    const uint8_t* p = row + size_t(cx + dx) * size_t(bytes);
                    for (int c = 0; c < bytes && c < 4; ++c) sum[c] += k * p[c];
                }
            }
            PutSmoothed(dest, d, X, Y, sum, skew ? t->sum1d : t->divisor);
        }
    }
    return 0;
}

}  // namespace

// Each divisor is the sum of its 2-D weights and each sum1d that of its 1-D weights, so a full
// window over a flat area returns the same value. Change weights and sums together.
const XGE_SmoothTable s3x3 = {3, 18, k3, sep3, 4};
const XGE_SmoothTable s5x5lowpass = {5, 60, k5lp, sep5, 16};
const XGE_SmoothTable s5x5 = {5, 256, k5, sep5, 16};
const XGE_SmoothTable s7x7 = {7, 140, k7, sep7, 64};

const XGE_SmoothTable* GetSmoothTable(float factor) {
    // Limits are inclusive: a factor of exactly 3.4 still uses 3 x 3, and exactly 5 uses 5 x 5.
    if (factor <= 3.4f) return &s3x3;
    if (factor <= 5.0f) return &s5x5;
    return &s7x7;
}

uint8_t* SetScanPtr(XGE_ImageDecoder* image, int x, int y) {
    // Rows outside the image give null before the decoder is asked; Smooth relies on this when its
    // window hangs over the top or bottom.
    if (!image || y < 0 || x < 0 || uint32_t(y) >= image->m_height) return nullptr;
    return image->SetScanPtr(x, y);
}

int SubsampleShortcut(XGE_ImageDecoder* image, RAW_Surface* dest, ScaleData* d, int x0, int x1, int y0, int y1,
                      _XGE_IMAGE_TILE tile) {
    return Smooth(image, dest, d, x0, x1, y0, y1, tile, false);
}

int SubsampleShortcutSkew(XGE_ImageDecoder* image, RAW_Surface* dest, ScaleData* d, int x0, int x1, int y0, int y1,
                          _XGE_IMAGE_TILE tile) {
    return Smooth(image, dest, d, x0, x1, y0, y1, tile, true);
}
