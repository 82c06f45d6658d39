/*
 * Draws a rectangle of an image through an affine matrix in two one-dimensional passes. Resample
 * factors the matrix into a horizontal scale with shear and a vertical scale with shear, runs the
 * first over source rows into a zeroed intermediate buffer, then runs the second over that
 * buffer's columns into the destination. Near quarter turns it swaps the destination axes first.
 * Colour output is four bytes per pixel with alpha first, alpha output one byte. Both public
 * entries share this path, and tiny colour destinations are averaged instead.
 */
#include "image/rotscale.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "image/XGE_ImageDecoder.h"
#include "image/scale_kernels.h"
#include "surface/RAW_Surface.h"

namespace {

// v to the nearest integer, halves away from zero, within the int range.
int Nearest(double v) {
    // Converting NaN or infinity to int is undefined, so both become 0.
    if (!std::isfinite(v)) return 0;
    v = v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
    return int(std::clamp(v, -2147483647.0, 2147483647.0));
}

// 16.16 fixed point, rounded and clamped: 1.5 becomes 98304.
int32_t Fixed(double v) { return int32_t(std::clamp(std::floor(v * 65536.0 + 0.5), -2147483648.0, 2147483647.0)); }

// floor(65536 / s + 0.5), the quotient in single precision.
int32_t Step(double s) {
    // The source distance covered by one destination pixel, in 16.16: scale 2 gives 32768, half a
    // source pixel, and scale 0.5 gives 131072, two pixels.
    const float q = 65536.0f / float(s);
    return int32_t(std::clamp(std::floor(double(q) + 0.5), -2147483648.0, 2147483647.0));
}

// The 1 x 1, 2 x 1 and 1 x 2 destinations: averages of the rectangle's colour.
int SmallDestination(XGE_ImageDecoder* image, RAW_Surface* dest, int dstW, int dstH, int x0, int y0, int srcW,
                     int srcH) {
    if (dstW <= 0 || dstH <= 0) return XGE_STATUS_REFUSED;
    if (!dest->m_pixels || dest->m_channels != 4 || image->m_bytesPerChannel != 1) return XGE_STATUS_REFUSED;
    const int channels = image->m_channels;
    if (channels < 3) return XGE_STATUS_REFUSED;
    // Index of red within a source pixel: 1 when alpha leads, otherwise 0.
    const int first = channels == 4 && image->GetAlphaChannel() == 0 ? 1 : 0;
    auto* row = static_cast<uint8_t*>(std::malloc(std::max<size_t>(image->GetScanlineSize(), size_t(srcW) * 4)));
    if (!row) return 0;
    // 64-bit sums, because 2^26 pixels of value 255 do not fit in 32 bits.
    uint64_t sum[2][3] = {};
    for (int y = y0; y < y0 + srcH; ++y) {
        if (image->GetScanline(x0, y, unsigned(srcW), row) != 0) continue;
        for (int x = 0; x < srcW; ++x) {
            int set = 0;
            if (dstW == 2 && dstH == 1) {
                if (x >= 2 * (srcW / 2)) continue;
                set = x >= srcW / 2;
            } else if (dstW == 1 && dstH == 2) {
                set = y - y0 >= srcH / 2;
            }
            for (int c = 0; c < 3; ++c) sum[set][c] += row[size_t(x) * size_t(channels) + size_t(first + c)];
        }
    }
    std::free(row);
    const uint64_t n = uint64_t(srcW) * uint64_t(srcH);
    uint8_t* p = dest->m_pixels;
    if (dstW == 1 && dstH == 1) {
        p[0] = 255;
        for (int c = 0; c < 3; ++c) p[1 + c] = uint8_t(sum[0][c] / n);
        return XGE_STATUS_REFUSED;
    }
    for (int s = 0; s < 2; ++s) {
        p[4 * s] = 255;
        for (int c = 0; c < 3; ++c)
            p[4 * s + 1 + c] = uint8_t(n < 2 ? std::min<uint64_t>(sum[0][c], 255) : sum[s][c] / (n >> 1));
    }
    return XGE_STATUS_REFUSED;
}

int Resample(XGE_ImageDecoder* image, RAW_Surface* dest, const _XGE_MATRIX_REAL* m, _XGE_POINT_REAL* origin,
             unsigned char mirrorX, unsigned char mirrorY, _XGE_POINT_REAL srcPos, _XGE_POINT_REAL srcSize,
             int16_t opacity, _XGE_IMAGE_TILE tile, bool alpha) {
    // Cleared first, so that early returns leave the caller a defined origin.
    if (origin) *origin = {0, 0};
    if (!image || !dest || !m) return XGE_STATUS_REFUSED;
    const int W = int(std::min<uint32_t>(image->m_width, 0x7FFFFFFF));
    const int H = int(std::min<uint32_t>(image->m_height, 0x7FFFFFFF));
    if (W <= 0 || H <= 0 || image->m_bytesPerChannel != 1) return XGE_STATUS_REFUSED;
    // 1. The source rectangle.
    int x0 = srcPos.x >= 0 ? Nearest(srcPos.x) : 0;
    // The far edge is capped at the image and then rounded on its own, so the size follows from
    // the two rounded edges: position 10.4 with size 20.3 gives 10 to 31, 21 pixels.
    int x1 = Nearest(std::min(double(srcPos.x) + srcSize.x, double(W)));
    int y0 = srcPos.y >= 0 ? Nearest(srcPos.y) : 0;
    int y1 = Nearest(std::min(double(srcPos.y) + srcSize.y, double(H)));
    if (!alpha) {
        if (x1 == 0) x1 = 1;
        if (y1 == 0) y1 = 1;
    }
    int srcW = x1 - x0, srcH = y1 - y0;
    // A colour rectangle can round to nothing, as 4.6 to 5.2 does with both edges at 5; it is
    // widened to one pixel. An alpha rectangle is refused by the test below.
    if (!alpha) {
        if (srcW == 0) srcW = 1;
        if (srcH == 0) srcH = 1;
    }
    if (srcW < 1 || srcH < 1 || x0 >= W || y0 >= H) return XGE_STATUS_REFUSED;
    srcW = std::min(srcW, W - x0);
    srcH = std::min(srcH, H - y0);
    // Recomputed after clamping, because the row loop and the vertical mirroring both depend on
    // y1.
    y1 = y0 + srcH;
    // 2. The destination.
    int dstW = Nearest(dest->m_extentX), dstH = Nearest(dest->m_extentY);
    // With positive sides, a sum below 4 leaves just 1 x 1, 2 x 1 and 1 x 2; SmallDestination
    // refuses the rest.
    if (!alpha && dstW + dstH < 4) return SmallDestination(image, dest, dstW, dstH, x0, y0, srcW, srcH);
    if (dstW <= 0 || dstH <= 0) return XGE_STATUS_REFUSED;
    const int bpp = alpha ? 1 : 4;
    if (!dest->m_pixels || int(dest->m_channels) != bpp) return 0;
    // Limits both passes to the memory the surface really has, whatever its extents say.
    dstW = std::min(dstW, int(dest->m_width));
    dstH = std::min(dstH, int(dest->m_rows));
    // 3. Transposition.
    const double theta = std::atan2(-9.0 * m->m21, -9.0 * m->m22);
    // The factoring below divides by the x scale, which nearly vanishes close to a quarter turn.
    // Within 0.1 radian, about 5.7 degrees, the output axes are swapped so that m12 takes its
    // place.
    const bool transposed =
        std::fabs(M_PI / 2 - std::fabs(theta)) < 0.1 || (!alpha && m->m11 == 0 && m->m22 != 0);
    double a = transposed ? m->m12 : m->m11, b = transposed ? m->m11 : m->m12;
    const double c = transposed ? m->m22 : m->m21, d = transposed ? m->m21 : m->m22;
    const double e = transposed ? m->dy : m->dx, f = transposed ? m->dx : m->dy;
    // 4. Pixel mode.
    const int channels = image->m_channels;
    const bool alphaFirst = image->GetAlphaChannel() >= 0 && image->GetAlphaChannel() <= 2;
    int mode;
    if (channels == 3) mode = alpha ? XGE_SCALE_RGB_A : XGE_SCALE_RGB;
    else if (channels == 4) mode = alpha ? (alphaFirst ? XGE_SCALE_ARGB_A : XGE_SCALE_RGBA_A)
                                         : (alphaFirst ? XGE_SCALE_ARGB : XGE_SCALE_RGBA);
    else
        return XGE_STATUS_REFUSED;
    // 5, 6. Separation into a horizontal and a vertical pass.
    if (a < 0) {
        // A negative x scale becomes a positive one plus a reversed source row. Both a and b
        // change sign because both multiply the source x.
        a = -a, b = -b;
        mirrorX = !mirrorX;
    }
    // The negated comparison also refuses NaN.
    if (!(a > 1e-6) || !std::isfinite(a)) return XGE_STATUS_REFUSED;  // singular
    // From x' = a*x + c*y + e and y' = b*x + d*y + f, eliminating x gives y' = k*x' + sy*y + g,
    // which the vertical pass can apply to finished columns. With a=2, b=1, c=0, d=3, e=4, f=5
    // this gives k=0.5, sy=3, g=3; source (1, 1) maps to (6, 9) either way.
    const double k = b / a, sy = (a * d - c * b) / a, g = (a * f - b * e) / a;
    if (!(std::fabs(sy) > 1e-6) || !std::isfinite(k) || !std::isfinite(sy) || !std::isfinite(g) ||
        !std::isfinite(c) || !std::isfinite(e))
        return XGE_STATUS_REFUSED;
    // Total sideways shear over the source height. For c = -0.5 and 40 rows s is -20, so the first
    // row is moved 20 columns right and later rows slide back towards column 0, keeping the
    // intermediate image from starting at negative columns.
    const double s = srcH * c, shift = std::max(-s, 0.0), low = std::min(s, 0.0);
    // 7. Corners and the vertical origin.
    const _XGE_POINT_REAL in[4] = {{0, 0}, {float(srcW), 0}, {0, float(srcH)}, {float(srcW), float(srcH)}};
    const _XGE_MATRIX_REAL first = {float(a), 0, float(c), 1, float(shift), 0};
    const _XGE_MATRIX_REAL second = {1, float(k), 0, float(sy), 0, 0};
    _XGE_POINT_REAL mid[4], fin[4], mn, mx;
    ComputeCorners(&first, in, mid, &mn, &mx);
    // Overwrites the bounds of the first call, so what follows uses the box after both passes.
    ComputeCorners(&second, mid, fin, &mn, &mx);
    // When transposed, an intermediate row runs along the destination's height, and each column
    // pass fills one destination row.
    const int L = transposed ? dstH : dstW;  // intermediate row length
    const int V = transposed ? dstW : dstH;  // destination pixels per column pass
    // Offset taken out of the vertical pass to bring the result into view. For V = 50, a top of
    // -12.4 gives -12, a box from 3.25 to 60 gives 3.25, and one that fits gives 0.
    const double vo = mn.y < 0 ? double(Nearest(mn.y)) : mx.y > float(V) ? double(mn.y) : 0.0;
    // 8, 9. Steps and the working buffers.
    const int32_t hstep = Step(a), vstep = Step(sy);
    const uint64_t interBytes = uint64_t(srcH) * uint64_t(L) * uint64_t(bpp);
    if (interBytes > (uint64_t(1) << 31)) return 0;
    // Zeroed, so rows that are skipped later remain fully transparent.
    auto* inter = static_cast<uint8_t*>(std::calloc(size_t(interBytes), 1));
    // One coefficient table serves both passes in turn, hence the larger of the two lengths.
    auto* coef = static_cast<BilinearIdxCoef*>(std::malloc(sizeof(BilinearIdxCoef) * size_t(std::max(L, V))));
    const size_t rowBytes = std::max<size_t>(image->GetScanlineSize(), size_t(srcW) * 4);
    auto* row = alpha ? static_cast<uint8_t*>(std::malloc(rowBytes)) : nullptr;
    if (!inter || !coef || (alpha && !row)) {
        std::free(inter), std::free(coef), std::free(row);
        return 0;
    }
    // An untiled image uses the mirror kernels too, not the periodic ones. Transposition exchanges
    // the axes, so a flip along Y alone then also selects mirroring in this pass.
    const bool hMirror = tile == XGE_TILE_NONE || tile == XGE_TILE_FLIPX || tile == XGE_TILE_FLIPXY ||
                         (tile == XGE_TILE_FLIPY && transposed);
    const bool vMirror = tile == XGE_TILE_NONE || tile == XGE_TILE_FLIPY || tile == XGE_TILE_FLIPXY ||
                         (tile == XGE_TILE_FLIPX && transposed);
    // 10. Horizontal pass: each source row into an intermediate row.
    ScaleData h = {};
    h.sourceLength = srcW;
    h.count = L;
    h.reverse = mirrorX ? 1 : 0;
    h.mode = mode;
    h.opacity = opacity;
    h.step = hstep;
    h.coef = coef;
    bool tableMade = false;
    for (int y = y0; y < y1; ++y) {
        // Vertical mirroring changes only which source row is read: for rows 2 to 9, y = 2 reads
        // row 9 but still fills the first intermediate row.
        const int r = mirrorY ? y0 + y1 - 1 - y : y;
        const uint8_t* src = nullptr;
        if (!alpha) src = SetScanPtr(image, x0, r);
        else if (image->GetScanline(x0, r, unsigned(srcW), row) == 0) src = row;
        if (!src) continue;  // a row the decoder cannot give stays transparent
        h.source = src;
        h.destination = inter + size_t(y - y0) * size_t(L) * size_t(bpp);
        // Maps the centre of output pixel 0 back to the source. At scale 0.5 this is 1 - 0.5 =
        // 0.5, midway between the first two source pixels; at scale 2 it is -0.25. The row's own
        // shear offset is then taken off in source units.
        h.start = Fixed((1.0 / (2.0 * a) - 0.5) - (y * c + e - low) / a);
        // Without shear every row has the same start, so one table serves them all; with shear the
        // start moves from row to row and the Stretch kernels are used.
        if (c == 0) {
            if (!tableMade) {
                if (hMirror) CalcBiLinearMirrorCoef(&h, 0);
                else CalcBiLinearPeriodicCoef(&h, 0);
                tableMade = true;
            }
            if (alpha) ScaleBiLinearAlphaRow(&h);
            else ScaleBiLinearRow(&h);
        } else if (alpha) {
            if (hMirror) StretchBiLinearMirrorAlphaRow(&h);
            else StretchBiLinearPeriodicAlphaRow(&h);
        } else {
            if (hMirror) StretchBiLinearMirrorRow(&h);
            else StretchBiLinearPeriodicRow(&h);
        }
    }
    // 11. Vertical pass: each intermediate column into the destination.
    ScaleData v = {};
    v.sourceLength = srcH;
    v.count = V;
    // Strides count pixels, not bytes. A destination stride of 1 when transposed writes a column
    // out along a destination row.
    v.sourceStride = L;
    v.destinationStride = transposed ? 1 : int32_t(dest->m_width);
    v.mode = alpha ? XGE_SCALE_A : XGE_SCALE_ARGB;
    // The caller's opacity went into the horizontal pass; the int16_t maximum here keeps it from
    // being applied twice.
    v.opacity = 0x7FFF;
    v.step = vstep;
    v.coef = coef;
    tableMade = false;
    for (int X = 0; X < L; ++X) {
        v.source = inter + size_t(X) * size_t(bpp);
        v.destination = transposed ? dest->m_pixels + size_t(X) * dest->m_stride
                                   : dest->m_pixels + size_t(X) * size_t(bpp);
        // The vertical counterpart of h.start: column X is displaced by X * k + g, less the offset
        // vo.
        v.start = Fixed((1.0 / (2.0 * sy) - 0.5) - (X * k + g - vo) / sy);
        // As with the rows, no vertical shear means one table fits all columns.
        if (k == 0) {
            if (!tableMade) {
                if (vMirror) CalcBiLinearMirrorCoef(&v, 0);
                else CalcBiLinearPeriodicCoef(&v, 0);
                tableMade = true;
            }
            if (alpha) ScaleBiLinearAlphaCol(&v);
            else ScaleBiLinearCol(&v);
        } else if (alpha) {
            if (vMirror) StretchBiLinearMirrorAlphaCol(&v);
            else StretchBiLinearPeriodicAlphaCol(&v);
        } else {
            if (vMirror) StretchBiLinearMirrorCol(&v);
            else StretchBiLinearPeriodicCol(&v);
        }
    }
    // 12. Where the caller places the result.
    if (origin) {
        // Follows the source corner that is drawn first, the right-hand one when rows are
        // reversed, and removes vo as the vertical pass did. The coordinates are swapped back if
        // the axes were.
        const _XGE_POINT_REAL& corner = mirrorX ? fin[1] : fin[0];
        const float ox = -corner.x, oy = -(corner.y - float(vo));
        *origin = transposed ? _XGE_POINT_REAL{oy, ox} : _XGE_POINT_REAL{ox, oy};
    }
    // The row buffer is null for colour, which free accepts.
    std::free(inter), std::free(coef), std::free(row);
    return XGE_STATUS_REFUSED;
}

}  // namespace

void ComputeCorners(const _XGE_MATRIX_REAL* m, const _XGE_POINT_REAL* in, _XGE_POINT_REAL* out,
                    _XGE_POINT_REAL* min, _XGE_POINT_REAL* max) {
    *min = {FLT_MAX, FLT_MAX};
    *max = {0, 0};
    // The maximum starts at 0, so it never falls below 0 even when all four corners are negative.
    for (int i = 0; i < 4; ++i) {
        out[i] = {m->m11 * in[i].x + m->m21 * in[i].y + m->dx, m->m12 * in[i].x + m->m22 * in[i].y + m->dy};
        min->x = std::min(min->x, out[i].x), min->y = std::min(min->y, out[i].y);
        max->x = std::max(max->x, out[i].x), max->y = std::max(max->y, out[i].y);
    }
}

int rotscale_sep_inter(XGE_ImageDecoder* image, RAW_Surface* dest, const _XGE_MATRIX_REAL* m,
                       _XGE_POINT_REAL* origin, unsigned char mirrorX, unsigned char mirrorY, _XGE_POINT_REAL srcPos,
                       _XGE_POINT_REAL srcSize, int16_t opacity, _XGE_IMAGE_TILE tile, bool alpha) {
    if (alpha)
        return rotscale_sep_interAlpha(image, dest, m, origin, mirrorX, mirrorY, srcPos, srcSize, opacity, tile);
    return Resample(image, dest, m, origin, mirrorX, mirrorY, srcPos, srcSize, opacity, tile, false);
}

int rotscale_sep_interAlpha(XGE_ImageDecoder* image, RAW_Surface* dest, const _XGE_MATRIX_REAL* m,
                            _XGE_POINT_REAL* origin, unsigned char mirrorX, unsigned char mirrorY,
                            _XGE_POINT_REAL srcPos, _XGE_POINT_REAL srcSize, int16_t opacity, _XGE_IMAGE_TILE tile) {
    // The last flag selects one-byte output, keeps empty rectangles from being widened and
    // bypasses SmallDestination.
    return Resample(image, dest, m, origin, mirrorX, mirrorY, srcPos, srcSize, opacity, tile, true);
}
