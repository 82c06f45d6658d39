// The engine's side of image and visual brushes: trimming an image brush to
// the painted area, preparing tiles before a fill, and the clips they paint
// through.
#include <algorithm>
#include <cmath>
#include <new>

#include "engine/XGE.h"
#include "render/XGE_RenderImageBrush.h"
#include "render/XGE_RenderTiledBrush.h"
#include "scan/XGE_DeviceClip.h"
#include "scan/XGE_EdgeList.h"
#include "scan/XGE_EvalPath.h"
#include "scan/XGE_Fixed.h"
#include "surface/XGE_Surface.h"

namespace {

// The arithmetic shift rounds towards minus infinity, so -0x8000 (-0.5) gives -1 where a division
// would give 0.
int32_t FloorPixel(int32_t v) { return v >> 16; }
// The sum is taken in 64 bits because adding to a value near the int32 maximum would overflow.
// 0x10000 stays 1 and 0x10001 becomes 2.
int32_t CeilPixel(int32_t v) { return int32_t((int64_t(v) + 0xffff) >> 16); }
// Halves round upwards: 0x18000 (1.5) gives 2 and -0x8000 (-0.5) gives 0.
int32_t RoundPixel(int32_t v) { return int32_t((int64_t(v) + 0x8000) >> 16); }

// 16.16 from a brush-space value, saturating.
int32_t Fixed(double v) { return fixed_from_real(v); }

}  // namespace

bool XGE::IsTiledBrush(const XGE_RenderBrush* b) {
    return b && (b->kind == XGE_BRUSH_IMAGE || b->kind == XGE_BRUSH_SURFACE);
}

// Maps the painted box back into brush space, then either drops the tiling or crops viewbox and
// viewport to that box. The four bounds are only read, and a missing, empty or singular input
// leaves the brush as it was.
void XGE::OptimizeImageTileBrush(XGE_RenderTiledBrush* brush, int* left, int* top, int* right, int* bottom) {
    if (!brush || !clip || !clip->HasRows() || !left || !top || !right || !bottom) return;
    _XGE_MATRIX_REAL M = brush->brushTransform;
    ConcatMatrix(&transform, &brush->brushTransform, &M);
    if (XGE_MatrixSingular(M)) return;
    _XGE_MATRIX_REAL inv;
    InvertMatrix(&inv, &M);
    // The painted region in device space.
    const double l = std::max<double>(*left, clip->leftX / 65536.0 + 0.5);
    // Clip edges are 16.16, so they are divided by 65536 and moved by half a pixel; a topY of
    // 0x28000 (2.5) gives 3.0. The tighter of this and the caller's bound wins.
    const double t = std::max<double>(*top, clip->topY / 65536.0 + 0.5);
    const double r = std::min<double>(*right, clip->rightX / 65536.0 + 0.5);
    const double b = std::min<double>(*bottom, clip->bottomY / 65536.0 + 0.5);
    // Written as negated comparisons so that a NaN bound also ends here.
    if (!(r > l) || !(b > t)) return;
    // Its box in brush space (the four corners, so any non-singular transform works).
    double bx0 = INFINITY, by0 = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
    // Under rotation or skew any corner can become an extreme, so two opposite corners would not
    // be enough.
    for (const double x : {l, r}) {
        for (const double y : {t, b}) {
            const _XGE_POINT_REAL p = XGE_TransformPoint(inv, {float(x), float(y)});
            bx0 = std::min<double>(bx0, p.x), by0 = std::min<double>(by0, p.y);
            bx1 = std::max<double>(bx1, p.x), by1 = std::max<double>(by1, p.y);
        }
    }
    _XGE_RECT_FIXED V;
    brush->GetViewport(&V);
    // In these rectangles right and bottom hold width and height, not edges.
    const double vx = real_from_fixed(V.left), vy = real_from_fixed(V.top);
    const double vw = real_from_fixed(V.right), vh = real_from_fixed(V.bottom);
    if (!(vw > 0 && vh > 0)) return;
    if (brush->tileMode != XGE_TILE_NONE) {
        // One tile covering the region needs no lattice.
        brush->SetOldTileMode(brush->tileMode);
        // With a viewport of 0 to 100, a region of 10 to 90 drops the tiling, while 10 to 110
        // reaches the next tile. In that case the brush keeps its mode and is not cropped, since a
        // smaller viewport would change the repeat distance.
        if (bx0 >= vx && by0 >= vy && bx1 <= vx + vw && by1 <= vy + vh) brush->SetTileMode(XGE_TILE_NONE);
        if (brush->tileMode != XGE_TILE_NONE) return;
    }
    // Crop to the part of the viewport that is painted; viewport and viewbox
    // change together or not at all.
    const double cx0 = std::max(bx0, vx), cy0 = std::max(by0, vy);
    const double cx1 = std::min(bx1, vx + vw), cy1 = std::min(by1, vy + vh);
    // A crop that is empty or no smaller than the viewport gains nothing.
    if (!(cx1 > cx0) || !(cy1 > cy0) || (cx1 - cx0) * (cy1 - cy0) >= vw * vh) return;
    _XGE_RECT_FIXED B;
    brush->GetViewbox(&B);
    const double bw = real_from_fixed(B.right), bh = real_from_fixed(B.bottom);
    if (!(bw > 0 && bh > 0)) return;
    // Viewport units per viewbox unit. A viewport 100 wide over a viewbox 200 wide gives 0.5, so a
    // crop starting 25 into the viewport starts 50 into the viewbox.
    const double sx = vw / bw, sy = vh / bh;
    const _XGE_RECT_FIXED nb = {Fixed(real_from_fixed(B.left) + (cx0 - vx) / sx),
                                Fixed(real_from_fixed(B.top) + (cy0 - vy) / sy), Fixed((cx1 - cx0) / sx),
                                Fixed((cy1 - cy0) / sy)};
    const _XGE_RECT_FIXED nv = {Fixed(cx0), Fixed(cy0), Fixed(cx1 - cx0), Fixed(cy1 - cy0)};
    // A crop below one viewbox unit is kept too: a zoomed-in image would
    // otherwise keep a tile far beyond the sub-surface cap.
    if (nb.right <= 0 || nb.bottom <= 0 || nv.right <= 0 || nv.bottom <= 0) return;
    // Both rectangles shrink by the same fraction, which keeps sx and sy, so the image neither
    // moves nor rescales.
    brush->SetViewbox(&nb);
    brush->SetViewport(&nv);
}

// The cast needs a brush that IsTiledBrush accepts; a null or solid brush must not get here.
void XGE::PrepareTiledBrush(XGE_RenderBrush* b, int left, int top, int right, int bottom) {
    auto* tiled = static_cast<XGE_RenderTiledBrush*>(b);
    if (b->kind == XGE_BRUSH_IMAGE) {
        OptimizeImageTileBrush(tiled, &left, &top, &right, &bottom);
        auto* image = static_cast<XGE_RenderImageBrush*>(b);
        const int64_t area =
            std::max<int64_t>(0, int64_t(right) - left) * std::max<int64_t>(0, int64_t(bottom) - top);
        // Sixteen pixels per painted pixel, but at least 1048576: a 100 by 100 area computes
        // 160000 and is raised, a 1000 by 1000 area gets 16000000. Crop and limit are both set
        // before InitImage runs.
        image->tilePixelLimit = std::max<int64_t>(16 * area, int64_t(1) << 20);
        image->InitImage();
    } else {
        b->ComposeOpacity(0x7fff);
    }
}

// The caller owns the returned clip. Null means either a failure, recorded in status, or a stroke
// that covers nothing; the bounds are written only on success, rounded outwards to whole pixels.
XGE_DeviceClip* XGE::StrokeToClip(int* left, int* top, int* right, int* bottom) {
    XGE_DeviceClip* c = NewClip();
    if (!c) {
        status = XGE_STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    int l, t, r, b;
    XGE_EdgeList* edges = PathToEdge(&l, &t, &r, &b, 1, 1);
    int st = 0;
    if (edges && edges->edgeCount() > 0) {
        XGE_PathClip sink(path, c, nullptr);
        st = EdgeToClip(&sink, edges);
        // The 1 selects the nonzero rule, so overlapping parts of the stroke outline stay painted.
        if (!st && c->HasRows()) st = c->MergeParent(1);
    }
    delete edges;
    if (st) status = st;
    if (st || !c->HasRows()) {
        delete c;
        return nullptr;
    }
    *left = FloorPixel(c->leftX);
    *top = FloorPixel(c->topY);
    *right = CeilPixel(c->rightX);
    *bottom = CeilPixel(c->bottomY);
    return c;
}

// Null stands for too few points, a failure or an empty result alike. Otherwise the caller owns
// the clip and must delete it.
XGE_DeviceClip* XGE::PolygonClip(const _XGE_POINT_REAL* pts, int count, int nonZero) {
    XGE_PathGeometry shape;
    if (count < 3 || shape.Add(XGE_OP_MOVE, &pts[0], 1)) return nullptr;
    for (int i = 1; i < count; ++i)
        if (shape.Add(XGE_OP_LINE, &pts[i], 1)) return nullptr;
    if (shape.Add(XGE_OP_CLOSE, nullptr, 0)) return nullptr;
    XGE_DeviceClip* c = NewClip();
    if (!c) return nullptr;
    XGE_PathClip sink(path, c, nullptr);
    int st = XGE_EvaluatePath(&shape, &sink, 1.0f, nullptr);
    if (!st && c->HasRows()) st = c->MergeParent(nonZero);
    if (st || !c->HasRows()) {
        delete c;
        return nullptr;
    }
    return c;
}

// The clip comes first because its bounds decide how the brush is cropped and its tile limited.
// Needs a tiled brush and a current path.
void XGE::PaintTiledPath(XGE_RenderBrush* brush, bool stroke) {
    int l, t, r, b;
    XGE_DeviceClip* c = stroke ? StrokeToClip(&l, &t, &r, &b) : PathToClip(&l, &t, &r, &b);
    if (!c) return;
    PrepareTiledBrush(brush, l, t, r, b);
    path->SetExtents(l, t, r, b);
    // A stroke is filled nonzero whatever fill rule the path itself has.
    static_cast<XGE_RenderTiledBrush*>(brush)->FillClipPath(
        c, surface, stroke ? XGE_FILL_NONZERO : pathGeometry->fillRule);
    delete c;
}

// Rounded extents, as the opacity route records a tiled stroke's clip.
void XGE::RoundedClipExtents(const XGE_DeviceClip* c, int* l, int* t, int* r, int* b) {
    *l = RoundPixel(c->leftX);
    *t = RoundPixel(c->topY);
    *r = RoundPixel(c->rightX);
    *b = RoundPixel(c->bottomY);
}
