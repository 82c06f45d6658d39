/*
 * Paints an area with a pre-rendered tile, once or repeated over a lattice, by compositing its
 * surface at the device positions that can touch the clip. The surface brush's constructor takes
 * the tile and its mirrors over from the model, ComposeOpacity can scale their alpha in place, and
 * FillClipPath does the painting. It maps the viewport to device space, finds the lattice indices
 * that reach the clip and has InitClipStruct build one row clip that all the tiles share. Where a
 * tile is too small, or the lattice too large or too distant, FillAverage paints a single colour
 * instead.
 */
#include "render/XGE_RenderTiledBrush.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "render/XGE_Compose.h"
#include "scan/XGE_DeviceClip.h"
#include "scan/XGE_EdgeList.h"
#include "scan/XGE_Fixed.h"
#include "scan/XGE_Spans.h"
#include "surface/RAW_Surface.h"

namespace {

struct Box {
    double x0, y0, x1, y1;
};

// Bounding box of the rectangle (0, 0)-(w, h) under m's linear part.
Box CornerBox(const _XGE_MATRIX_REAL& m, double w, double h) {
    // The entries are the corners (0, 0), (w, 0), (0, h) and (w, h) without translation, so x0 <=
    // 0 <= x1, and likewise in y. A quarter turn (m11 = 0, m12 = 1, m21 = -1, m22 = 0) of a 4 x 2
    // rectangle gives the box (-2, 0)-(0, 4).
    const double xs[4] = {0, w * m.m11, h * m.m21, w * m.m11 + h * m.m21};
    const double ys[4] = {0, w * m.m12, h * m.m22, w * m.m12 + h * m.m22};
    return {*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
            *std::max_element(ys, ys + 4)};
}

bool Finite(double v) { return std::isfinite(v); }

// Trapezoid rows as XGE_RenderBrush::FillTrapezoid steps them: rows from
// first to last, edge x at the row's centre, half a pixel to the left.
template <typename F>
void TrapRows(const _XGE_TRAPEZOID_FIXED& t, F f) {
    // A row counts when its centre lies at or below top and strictly above bottom. From 0.5 to 1.5
    // that is row 0 alone, so two trapezoids stacked on a shared edge do not both claim a row.
    const int64_t first = (int64_t(t.top) + 0x7fff) >> 16;
    const int64_t b = int64_t(t.bottom) - 0x8000;
    const int64_t last = (b >> 16) - ((b & 0xffff) == 0 ? 1 : 0);
    // Both axes move back by half a pixel, so the integer y stands for the row's centre. On a line
    // from (0, 0) to (4, 4), row 2 gives -0.5 + (2 + 0.5) * 1 = 2.0. A line without height gets
    // slope 0 instead of a division by zero.
    auto at = [](const _XGE_LINE_FIXED& l, int64_t y) {
        const double dy = double(l.bottom.y) - l.top.y;
        const double slope = dy != 0 ? (double(l.bottom.x) - l.top.x) / dy : 0;
        const double x0 = l.top.x / 65536.0 - 0.5, y0 = l.top.y / 65536.0 - 0.5;
        return fixed_from_real(x0 + (double(y) - y0) * slope);
    };
    for (int64_t y = first; y <= last; ++y) f(y, at(t.left, y), at(t.right, y));
}

const uint8_t* Pixel(RAW_Surface* s, uint32_t x, uint32_t y) { return s->GetSurfacePointer(int(x), int(y)); }

}  // namespace

// Width and height go into the right and bottom slots as they are, so the result must not be read
// as edges: x 10 with width 30 is stored as left 10, right 30, not right 40.
_XGE_RECT_FIXED XGE_FixedRect(const _XGE_RECT_REAL& r) {
    return {fixed_from_real(r.x), fixed_from_real(r.y), fixed_from_real(r.width), fixed_from_real(r.height)};
}

XGE_RenderTiledBrush::XGE_RenderTiledBrush(XGE_BRUSH_TYPE kind, const XGE_RenderContext& context)
    : XGE_RenderBrush(kind, context) {}

// The three pointers must be null or name three different surfaces, since each one is deleted
// here.
XGE_RenderTiledBrush::~XGE_RenderTiledBrush() {
    delete tile;
    delete mirrorX;
    delete mirrorY;
}

// Any of the four outputs may be null when the caller doesn't need that corner.
void XGE_RenderTiledBrush::GetViewportCorners(_XGE_POINT_REAL* a, _XGE_POINT_REAL* b, _XGE_POINT_REAL* c,
                                              _XGE_POINT_REAL* d) const {
    const float x = float(real_from_fixed(viewport.left)), y = float(real_from_fixed(viewport.top));
    const _XGE_POINT_REAL size = ViewportSize();
    if (a) *a = {x, y};
    if (b) *b = {x + size.x, y};
    if (c) *c = {x, y + size.y};
    if (d) *d = {x + size.x, y + size.y};
}

_XGE_MATRIX_REAL XGE_RenderTiledBrush::DeviceTransform() const {
    _XGE_MATRIX_REAL t = brushTransform;
    ConcatMatrix(&context.transform, &brushTransform, &t);
    return t;
}

_XGE_POINT_REAL XGE_RenderTiledBrush::ViewportSize() const {
    return {float(real_from_fixed(viewport.right)), float(real_from_fixed(viewport.bottom))};
}

int XGE_RenderTiledBrush::InitClipStruct(_XGE_RENDER_BRUSH_CLIP* clip, unsigned, _XGE_MATRIX_REAL m,
                                         unsigned rows, _XGE_POINT_REAL size, _XGE_POINT_REAL* origin,
                                         unsigned char originOnly) const {
    const double w = size.x, h = size.y;
    Box b = CornerBox(m, w, h);
    if (tileMode != XGE_TILE_NONE) {
        // Side by side, tiles cover whole pixels.
        const double bw = b.x1 - b.x0, bh = b.y1 - b.y0, W = std::ceil(bw), H = std::ceil(bh);
        // Scaling both x coefficients by the same factor stretches the box to a whole width and
        // keeps the shape a parallelogram: a width of 10.4 becomes 11. Widths that are already
        // whole, or not above one pixel, stay as they are. m is a copy, so the caller's transform
        // and its lattice steps do not change.
        if (bw > 0 && bw < W && W >= 2) {
            m.m11 = float(m.m11 * (W / bw));
            m.m21 = float(m.m21 * (W / bw));
        }
        if (bh > 0 && bh < H && H >= 2) {
            m.m12 = float(m.m12 * (H / bh));
            m.m22 = float(m.m22 * (H / bh));
        }
        b = CornerBox(m, w, h);
    }
    if (origin) *origin = {float(b.x0), float(b.y0)};
    // This exit comes before clip is looked at, so clip may be null when only the origin is
    // wanted.
    if (originOnly) return 1;
    // Infinite or NaN corners must stop here, before they are converted to fixed point below.
    if (!clip || !clip->rows || !Finite(b.x0) || !Finite(b.y0) || !Finite(b.x1) || !Finite(b.y1)) return 0;
    clip->top = -0x8000;
    clip->bottom = int32_t(int64_t(fixed_from_real(b.y1 - b.y0)) - 0x8000);
    // The corners follow the outline in order, because the loop joins each to the next and the
    // last to the first. Subtracting the box's top-left makes row 0 of the clip the top row of the
    // box.
    const _XGE_POINT_FIXED p[4] = {
        {fixed_from_real(-b.x0), fixed_from_real(-b.y0)},
        {fixed_from_real(w * m.m11 - b.x0), fixed_from_real(w * m.m12 - b.y0)},
        {fixed_from_real(w * m.m11 + h * m.m21 - b.x0), fixed_from_real(w * m.m12 + h * m.m22 - b.y0)},
        {fixed_from_real(h * m.m21 - b.x0), fixed_from_real(h * m.m22 - b.y0)},
    };
    XGE_EdgeList edges(false);
    for (int i = 0; i < 4; ++i)
        if (edges.AddEdge(&p[i], &p[(i + 1) % 4])) return 0;
    XGE_TrapList traps;
    if (edges.Tessellate(&traps, XGE_FILL_NONZERO)) return 0;
    bool any = false;
    for (int32_t k = 0; k < traps.count; ++k) {
        TrapRows(traps.traps[k], [&](int64_t y, int32_t left, int32_t right) {
            if (y < 0 || y >= int64_t(rows) || right <= left) return;
            _XGE_RENDER_BRUSH_CLIP_ROW& r = clip->rows[y];
            // Tessellation can cut the shape into several trapezoids that share a row. A
            // parallelogram is convex, so a row of it is one span and the outer limits suffice:
            // 1..3 and 3..5 become 1..5. The set flag must be zero on entry, or stale limits would
            // be merged in.
            if (r.set) {
                r.left = std::min(r.left, left);
                r.right = std::max(r.right, right);
            } else {
                r = {left, right, 1};
            }
            any = true;
        });
    }
    // A height that ends above the last row's centre leaves that row without a span. At height 9.3
    // with ten rows, row 9 has its centre at 9.5 and gets none, so it repeats row 8 and the tile's
    // partly covered last row is kept.
    if (rows > 1 && !clip->rows[rows - 1].set && clip->rows[rows - 2].set) {
        clip->rows[rows - 1] = clip->rows[rows - 2];
    }
    return any ? 1 : 0;
}

// The tile's average colour (alpha-weighted), painted through the device clip.
void XGE_RenderTiledBrush::FillAverage(const XGE_DeviceClip* clip, XGE_Surface* surface,
                                       XGE_FILL_RULE rule) const {
    const unsigned ch = tile->m_channels;
    // Only 8-bit surfaces with alpha alone, or alpha followed by three colours, can be averaged.
    // Other formats, or a clip that is null or has no rows, paint nothing.
    if (tile->m_bitsPerChannel != 8 || (ch != 1 && ch != 4) || !clip || !clip->HasRows()) return;
    uint64_t alpha = 0, colour[3] = {0, 0, 0}, n = 0;
    for (uint32_t y = 0; y < tile->m_rows; ++y) {
        for (uint32_t x = 0; x < tile->m_width; ++x, ++n) {
            // Colours are weighted by their alpha so that transparent pixels do not darken the
            // result: one pixel of alpha 255 and colour 200 beside a fully transparent one gives
            // alpha 127 and colour 200. A null pixel still counts in n, as if it were transparent.
            const uint8_t* p = Pixel(tile, x, y);
            if (!p) continue;
            alpha += p[0];
            if (ch == 4)
                for (int j = 0; j < 3; ++j) colour[j] += uint64_t(p[j + 1]) * p[0];
        }
    }
    // Besides skipping an invisible fill, this guards both divisions below.
    if (n == 0 || alpha == 0) return;
    int16_t values[4] = {XGE_Q15From8(uint8_t(alpha / n)), 0, 0, 0};
    for (int j = 0; j < 3; ++j) values[j + 1] = XGE_Q15From8(uint8_t(colour[j] / alpha));
    XGE_RenderSolidBrush solid(ch, values, context);
    solid.opacityMask = opacityMask;
    // One trapezoid over the clip's box: FillTrapezoid walks the clip's spans.
    const int32_t l = XGE_SaturateInt32(int64_t(clip->leftX) - 0x10000);
    // The box reaches one pixel beyond the clip on each side, which leaves the exact limits to the
    // clip's spans. The sums are made in 64 bits and saturated, because clip extents near the
    // int32 limits would wrap.
    const int32_t r = XGE_SaturateInt32(int64_t(clip->rightX) + 0x10000);
    const int32_t t = XGE_SaturateInt32(int64_t(clip->topY) - 0x10000);
    const int32_t b = XGE_SaturateInt32(int64_t(clip->bottomY) + 0x10000);
    const _XGE_TRAPEZOID_FIXED box{t, b, {{l, t}, {l, b}}, {{r, t}, {r, b}}};
    solid.FillTrapezoid(&box, clip, surface, rule);
}

void XGE_RenderTiledBrush::FillClipPath(const XGE_DeviceClip* clip, XGE_Surface* surface,
                                        XGE_FILL_RULE rule) {
    if (!tile || !surface || tile->m_width == 0 || tile->m_rows == 0) return;
    if (clip && !clip->HasRows()) return;
    const _XGE_POINT_REAL size = ViewportSize();
    // Written as a negated test so that a NaN size is rejected too.
    if (!(size.x > 0 && size.y > 0)) return;
    const _XGE_MATRIX_REAL T = DeviceTransform();
    if (XGE_MatrixSingular(T)) return;
    // U and V are the device steps from one tile to the next along the viewport's width and
    // height. The absolute value of det is the area of one tile in device pixels, so 0.5 x 0.5
    // gives 0.25 and takes the average-colour path.
    const _XGE_POINT_REAL U = {size.x * T.m11, size.x * T.m12}, V = {size.y * T.m21, size.y * T.m22};
    const double det = double(U.x) * V.y - double(U.y) * V.x;
    if (!Finite(det) || std::fabs(det) < 1e-12) return;  // a singular lattice
    if (std::fabs(det) < 1.0) {
        FillAverage(clip, surface, rule);  // one tile covers less than a device pixel
        return;
    }
    const _XGE_POINT_REAL vo = {float(real_from_fixed(viewport.left)), float(real_from_fixed(viewport.top))};
    const _XGE_POINT_REAL at = XGE_TransformPoint(T, vo);
    // The base is where the tile's pixel (0, 0) lands for lattice index (0, 0): the viewport's
    // corner in device space, less tileOrigin.
    const double baseX = double(at.x) - tileOrigin.x, baseY = double(at.y) - tileOrigin.y;
    if (!Finite(baseX) || !Finite(baseY)) return;

    // Device box the lattice must cover: the clip's, else the surface's pixels.
    double l, t, r, b;
    if (clip) {
        // Left is rounded down and right up to whole pixels. The clip's y values have row centres
        // at whole numbers, so adding a half before the shift gives the row they belong to.
        l = clip->leftX >> 16;
        r = (int64_t(clip->rightX) + 0xffff) >> 16;
        t = (int64_t(clip->topY) + 0x8000) >> 16;
        b = (int64_t(clip->bottomY) + 0x8000) >> 16;
    } else {
        l = -surface->m_originX;
        t = -surface->m_originY;
        r = l + surface->m_width;
        b = t + surface->m_rows;
    }
    int64_t i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    if (tileMode != XGE_TILE_NONE) {
        double imin = INFINITY, imax = -INFINITY, jmin = INFINITY, jmax = -INFINITY;
        for (const double px : {l, r}) {
            for (const double py : {t, b}) {
                const double dx = px - baseX, dy = py - baseY;
                // Solves (dx, dy) = i * U + j * V by Cramer's rule. With U = (10, 0), V = (0, 20)
                // and det = 200, the corner (35, 50) gives i = 3.5 and j = 2.5. The mapping is
                // linear, so the extremes at the four corners bound the whole box.
                const double i = (dx * V.y - dy * V.x) / det, j = (double(U.x) * dy - double(U.y) * dx) / det;
                imin = std::min(imin, i), imax = std::max(imax, i), jmin = std::min(jmin, j),
                jmax = std::max(jmax, j);
            }
        }
        // Counts the indices of the loops below, both ends included: imin = 0 and imax = 3.5 give
        // -1 to 4, which is 6. It is done in double so that the limits are checked before anything
        // is converted to int64_t.
        const double ci = std::ceil(imax) - (std::floor(imin) - 1) + 1,
                     cj = std::ceil(jmax) - (std::floor(jmin) - 1) + 1;
        // Too many tiles, or a lattice so far away that its indices lose
        // precision: the average colour stands in.
        const double far = 1e9;
        if (!Finite(ci) || !Finite(cj) || ci * cj > double(XGE_MAX_TILES_PER_FILL) ||
            !(std::fabs(imin) < far) || !(std::fabs(imax) < far) || !(std::fabs(jmin) < far) ||
            !(std::fabs(jmax) < far)) {
            FillAverage(clip, surface, rule);
            return;
        }
        i0 = int64_t(std::floor(imin)) - 1, i1 = int64_t(std::ceil(imax));
        j0 = int64_t(std::floor(jmin)) - 1, j1 = int64_t(std::ceil(jmax));
    }

    const unsigned rows = tile->m_rows;
    // The rows must start zeroed, since InitClipStruct merges into those already marked as set.
    // The clip is relative to a tile's box and therefore serves each position; it has to live
    // until the last tile is composited.
    auto* spans =
        static_cast<_XGE_RENDER_BRUSH_CLIP_ROW*>(std::calloc(rows, sizeof(_XGE_RENDER_BRUSH_CLIP_ROW)));
    if (!spans) return;
    _XGE_RENDER_BRUSH_CLIP brushClip{spans, 0, 0};
    const _XGE_RENDER_BRUSH_CLIP* bc =
        InitClipStruct(&brushClip, 0, T, rows, size, nullptr, 0) ? &brushClip : nullptr;
    auto put = [&](RAW_Surface* s, double x, double y, XGE_SURFACE_COPY_DIR dir) {
        if (x + s->m_width < l || x > r || y + s->m_rows < t || y > b) return;  // off the clip
        if (opacityMask)
            SurfaceRectToSurfaceAlphaFixed(float(x), float(y), s, surface, rule, clip, dir, bc);
        else
            SurfaceRectToSurfaceFixed(float(x), float(y), s, surface, rule, clip, dir, bc);
    };
    if (tileMode == XGE_TILE_NONE) {
        put(tile, baseX, baseY, XGE_COPY_TOP_DOWN);
    } else {
        for (int64_t j = j0; j <= j1; ++j) {
            for (int64_t i = i0; i <= i1; ++i) {
                const double x = baseX + double(i) * U.x + double(j) * V.x;
                const double y = baseY + double(i) * U.y + double(j) * V.y;
                // Masking the low bit gives the right parity for negative indices as well: -1 is
                // odd, so the neighbours on both sides of tile 0 are flipped.
                const bool oddI = (i & 1) != 0, oddJ = (j & 1) != 0;
                RAW_Surface* s = tile;
                XGE_SURFACE_COPY_DIR dir = XGE_COPY_TOP_DOWN;
                const bool flipX = (tileMode == XGE_TILE_FLIPX || tileMode == XGE_TILE_FLIPXY) && oddI;
                const bool flipY = (tileMode == XGE_TILE_FLIPY || tileMode == XGE_TILE_FLIPXY) && oddJ;
                // A tile flipped on both axes is the original read backwards in both directions,
                // so it needs no mirror surface. For a single flip the ready-made mirror is
                // preferred, and the reading direction replaces it when there is none.
                if (flipX && flipY) {
                    dir = XGE_COPY_BOTTOM_UP_MIRRORED;
                } else if (flipX) {
                    if (mirrorX)
                        s = mirrorX;
                    else
                        dir = XGE_COPY_TOP_DOWN_MIRRORED;
                } else if (flipY) {
                    if (mirrorY)
                        s = mirrorY;
                    else
                        dir = XGE_COPY_BOTTOM_UP;
                }
                put(s, x, y, dir);
            }
        }
    }
    std::free(spans);
}

XGE_RenderSurfaceBrush::XGE_RenderSurfaceBrush(XGE_SurfaceBrush* brush, const XGE_RenderContext& context)
    : XGE_RenderTiledBrush(XGE_BRUSH_SURFACE, context) {
    if (!brush) return;
    opacity = XGE_Q15FromFloat(brush->opacity);
    brushTransform = brush->transform;
    tileMode = oldTileMode = brush->tileMode;
    const _XGE_RECT_REAL& vb = brush->viewbox;
    const _XGE_RECT_REAL& vp = brush->viewport;
    // A viewbox or viewport without a finite, positive size paints nothing.
    const bool usable = vb.width > 0 && vb.height > 0 && vp.width > 0 && vp.height > 0 &&
                        std::isfinite(vb.width) && std::isfinite(vb.height) && std::isfinite(vp.width) &&
                        std::isfinite(vp.height);
    // Otherwise both rectangles keep their zero defaults, and the size test in FillClipPath turns
    // the fill into a no-op.
    if (usable) {
        viewbox = XGE_FixedRect(vb);
        viewport = XGE_FixedRect(vp);
    }
    tileOrigin = brush->tileOrigin;
    contentForm = brush->contentForm;
    tile = brush->content;
    const bool fx = tileMode == XGE_TILE_FLIPX || tileMode == XGE_TILE_FLIPXY;
    const bool fy = tileMode == XGE_TILE_FLIPY || tileMode == XGE_TILE_FLIPXY;
    mirrorX = fx ? brush->mirrorX : nullptr;
    mirrorY = fy ? brush->mirrorY : nullptr;
    // The tile mode does not need these mirrors. They are deleted here because the model's
    // pointers are cleared next, after which nothing would refer to them.
    if (!fx) delete brush->mirrorX;
    if (!fy) delete brush->mirrorY;
    // Clearing the model's pointers completes the handover, so no surface is left with two owners.
    brush->content = brush->mirrorX = brush->mirrorY = nullptr;
}

// The surfaces are changed in place, so a second call scales the already scaled alpha again. The
// product is in Q15: 0x4000 with opacity 0x4000 gives 0x2000, a quarter. A result of 0x7fff is
// full opacity and leaves the pixels alone.
void XGE_RenderSurfaceBrush::ComposeOpacity(int16_t a) {
    const int16_t c = int16_t(int32_t(a) * opacity / 0x7fff);
    if (c == 0x7fff) return;
    const XGE_NCH_COLOR scale{{c}};
    for (RAW_Surface* s : {tile, mirrorX, mirrorY}) {
        if (!s) continue;
        for (uint32_t y = 0; y < s->m_rows; ++y) {
            uint8_t* p = s->GetSurfacePointer(0, int(y));
            for (uint32_t x = 0; p && x < s->m_width; ++x, p += s->m_bytesPerPixel)
                if (p[0] != 0) s->SetPixelAlpha(p, &scale);
        }
    }
}
