// Opacity and opacity masks: canvases with opacity draw into a memory
// sub-surface that is masked and composited back when they end; a path with
// opacity is painted directly when one solid or gradient brush suffices.
#include <algorithm>
#include <cmath>
#include <new>

#include "brush/XGE_Brush.h"
#include "engine/XGE.h"
#include "render/XGE_Compose.h"
#include "render/XGE_RenderBrush.h"
#include "render/XGE_RenderTiledBrush.h"
#include "scan/XGE_DeviceClip.h"
#include "scan/XGE_EdgeList.h"
#include "surface/RAW_Surface.h"

namespace {

int32_t RoundPixel(int32_t v) { return int32_t((int64_t(v) + 0x8000) >> 16); }

int16_t ScaleOpacity(int16_t opacity, float x) {
    // NaN and values outside [0, 1] saturate.
    const float f = std::isnan(x) ? 0.0f : std::min(1.0f, std::max(0.0f, x));
    // Opacities are Q15 with 0x7fff as full. The cast truncates, so half of 0x7fff (32767) is
    // 16383.
    return static_cast<int16_t>(float(opacity) * f);
}

}  // namespace

// The order matters: a path or glyph run being built takes the setting before the canvas around
// it. The pointer leads into the live record, so callers write through it; null means that no
// element is open.
int16_t* XGE::InnermostOpacity() {
    if (path) return &path->opacity;
    if (glyphs) return &glyphs->opacity;
    if (canvasStack) return &canvasStack->opacity;
    return nullptr;
}

// A canvas whose opacity is below one Q15 step hides everything under it.
static void SettleCanvasOpacity(XGE& engine, XGE_Canvas* canvas) {
    if (canvas->opacity <= 0) {
        canvas->hidden = true;
    } else if (canvas->opacity < 0x7fff && !canvas->subSurface && !canvas->hidden) {
        // One sub-surface serves the canvas however often its opacity changes; EndCanvasOpacity
        // reads the final value when it masks.
        engine.SetupCanvasOpacitySurface();
    }
}

// Scales the opacity already there instead of replacing it, so two calls with 0.5 take 32767 to
// 16383 and then 8191. Paths and glyph runs need nothing more, as their opacity is read when they
// are painted; a canvas must redirect its drawing at once, before its children paint.
void XGE::SetOpacity(float x) {
    int16_t* o = InnermostOpacity();
    if (!o) return;
    *o = ScaleOpacity(*o, x);
    if (path || glyphs || !canvasStack) return;
    if (Vector())
        VectorCanvasForm(canvasStack);
    else
        SettleCanvasOpacity(*this, canvasStack);
}

// A canvas on a vector surface draws into a form of its own once it has an
// opacity; below one Q15 step it hides what it holds, as on raster surfaces.
void XGE::VectorCanvasForm(XGE_Canvas* canvas) {
    if (canvas->opacity <= 0) canvas->hidden = true;
    if (!canvas->vectorForm && !canvas->hidden) canvas->vectorForm = surface->SetFormMask(0, 0);
}

// A solid mask is the same everywhere, so it is folded into the element's opacity and dropped.
// Other brushes are kept on the element and applied to its finished pixels.
XGE_STATUS XGE::SetOpacityBrush(const XGE_Brush* brush) {
    int16_t* o = InnermostOpacity();
    if (!o) return XGE_STATUS_REFUSED;
    XGE_RenderBrush* rb = CreateRenderBrush(brush);
    if (!rb) return XGE_STATUS_REFUSED;
    rb->opacityMask = 1;
    XGE_Canvas* canvas = !path && !glyphs ? canvasStack : nullptr;
    // Both factors are Q15 and the product is formed in int, so it cannot overflow: 16384 * 16384
    // / 32767 gives 8192, half of a half.
    if (rb->kind == XGE_BRUSH_SOLID) {
        *o = static_cast<int16_t>(*o * static_cast<XGE_RenderSolidBrush*>(rb)->colour.v[0] / 0x7fff);
        delete rb;
        if (canvas && Vector())
            VectorCanvasForm(canvas);
        else if (canvas)
            SettleCanvasOpacity(*this, canvas);
        return 0;
    }
    // When neither path nor glyphs is set, canvas is not null here, because InnermostOpacity found
    // an element.
    XGE_RenderBrush** slot = path ? &path->opacityMask : glyphs ? &glyphs->opacityMask : &canvas->opacityMask;
    // The element owns its mask. A second mask replaces the first, while opacities multiply.
    delete *slot;
    *slot = rb;
    if (canvas && Vector()) {
        if (!canvas->hidden) canvas->vectorForm = VectorSetOpacityMask(rb, 1.0f, canvas->vectorForm ? 1 : 0);
    } else if (canvas && !canvas->subSurface && !canvas->hidden) {
        // Needed even at full opacity, since the mask can only be applied once all the canvas's
        // content has been drawn.
        SetupCanvasOpacitySurface();
    }
    return 0;
}

// The factor goes straight into the brush and is not kept elsewhere, so the brush has to be in
// place first. Without one the call changes nothing and still returns 0.
XGE_STATUS XGE::SetFillOpacity(float x) {
    XGE_RenderBrush* b = path ? path->fillBrush : glyphs ? glyphs->fillBrush : nullptr;
    if (b) b->ComposeOpacity(XGE_Q15FromFloat(x));
    return 0;
}

XGE_STATUS XGE::SetStrokeOpacity(float x) {
    if (!path) return XGE_STATUS_REFUSED;
    if (path->strokeBrush) path->strokeBrush->ComposeOpacity(XGE_Q15FromFloat(x));
    return 0;
}

// Looks for the mask in the same order as InnermostOpacity: path, glyph run, canvas.
XGE_STATUS XGE::SetOpacityOpacity(float x) {
    XGE_RenderBrush* b = path     ? path->opacityMask
                         : glyphs ? glyphs->opacityMask
                         : canvasStack ? canvasStack->opacityMask
                                       : nullptr;
    if (b) b->ComposeOpacity(XGE_Q15FromFloat(x));
    return 0;
}

// Redirects drawing by swapping the engine's surface for a memory one and keeping the old pointer
// in engineData[0] for EndCanvasOpacity. Callers first check that subSurface is zero; a second
// call would overwrite that saved pointer. On failure nothing has been changed.
XGE_STATUS XGE::SetupCanvasOpacitySurface() {
    if (!canvasStack || !clip || !clip->HasRows() || !surface) return XGE_STATUS_OUT_OF_MEMORY;
    // The clip's device box, within the target surface.
    int64_t left = RoundPixel(clip->leftX), top = RoundPixel(clip->topY);
    // The added one makes right and bottom exclusive: a clip from 10.0 to 19.0 gives 10 to 20, ten
    // pixels.
    int64_t right = int64_t(RoundPixel(clip->rightX)) + 1, bottom = int64_t(RoundPixel(clip->bottomY)) + 1;
    // A surface's origin is minus the device coordinate of its first column or row, so origin -100
    // with width 50 covers 100 to 150.
    left = std::max<int64_t>(left, -int64_t(surface->m_originX));
    top = std::max<int64_t>(top, -int64_t(surface->m_originY));
    right = std::min<int64_t>(right, int64_t(surface->m_width) - surface->m_originX);
    bottom = std::min<int64_t>(bottom, int64_t(surface->m_rows) - surface->m_originY);
    const int64_t width = right - left, rows = bottom - top;
    if (width <= 0 || rows <= 0 ||
        width * rows * std::max(1u, subSurfaceChannels) > XGE_MAX_SUB_SURFACE_BYTES)
        return XGE_STATUS_OUT_OF_MEMORY;
    RAW_Surface* sub = new (std::nothrow)
        RAW_Surface(int(width), -int(rows), int(subSurfaceBits), int(subSurfaceChannels), 0);
    // The requested width is positive, so a zero width means that the surface could not be set up.
    if (!sub || sub->m_width == 0) {
        delete sub;
        return XGE_STATUS_OUT_OF_MEMORY;
    }
    // With this origin, children go on drawing in device coordinates and land in the right place:
    // device column left is column 0 here.
    sub->m_originX = -int32_t(left);
    sub->m_originY = -int32_t(top);
    sub->m_dpiX = surface->m_dpiX;
    sub->m_dpiY = surface->m_dpiY;
    canvasStack->engineData[0] = surface;
    canvasStack->subSurface = reinterpret_cast<uintptr_t>(sub);
    surface = sub;
    return 0;
}

// Counterpart of SetupCanvasOpacitySurface, to be called only while subSurface is set. It puts the
// old target back first, then masks the drawn part and composites it. A hidden or empty canvas
// skips that work, but its sub-surface is still deleted.
void XGE::EndCanvasOpacity(XGE_Canvas* c) {
    XGE_Surface* sub = reinterpret_cast<XGE_Surface*>(c->subSurface);
    XGE_Surface* saved = static_cast<XGE_Surface*>(c->engineData[0]);
    c->subSurface = 0;
    surface = saved;
    // The area that was drawn, within the sub-surface.
    const int32_t sl = -sub->m_originX, st = -sub->m_originY;
    const int64_t sr = int64_t(sl) + sub->m_width, sb = int64_t(st) + sub->m_rows;
    // Canvas extents are inclusive and the box here is exclusive, hence the added one. Limiting it
    // to the sub-surface keeps the mask from being painted outside the pixels.
    const int64_t right = std::min<int64_t>(int64_t(c->extentRight) + 1, sr);
    const int64_t bottom = std::min<int64_t>(int64_t(c->extentBottom) + 1, sb);
    const int64_t left = std::max<int64_t>(sl, c->extentLeft), top = std::max<int64_t>(st, c->extentTop);
    const int64_t width = right - left, height = bottom - top;
    if (width > 0 && height > 0 && !c->hidden) {
        if (c->opacityMask) {
            // Mask and opacity become one factor, so the pixels are masked once. Without a mask
            // brush a solid one carries the opacity, and at full opacity no mask is made.
            c->opacityMask->ComposeOpacity(c->opacity);
        } else if (c->opacity != 0x7fff) {
            const int16_t value = c->opacity;
            c->opacityMask = new (std::nothrow) XGE_RenderSolidBrush(1, &value, RenderContext());
        }
        if (XGE_RenderBrush* mask = c->opacityMask) {
            mask->opacityMask = 1;
            if (IsTiledBrush(mask)) {
                PrepareTiledBrush(mask, int(left), int(top), int(left + width), int(top + height));
                static_cast<XGE_RenderTiledBrush*>(mask)->FillClipPath(clip, sub, XGE_FILL_NONZERO);
            } else {
                mask->FillArea(int(left), int(top), int(width), int(height), sub);
            }
        }
        SurfaceRectToSurface(sl, st, sub, saved, XGE_FILL_NONZERO, clip, XGE_COPY_TOP_DOWN);
        // Reports the area to the enclosing canvas. If that one has a sub-surface too, it masks
        // only within its own extents and would otherwise miss these pixels.
        if (c->next) c->next->SetCanvasExtents(int(left), int(top), int(left + width), int(top + height));
    }
    delete sub;
}

// Works in stages: turn fill and stroke into edge lists or clips, try to paint directly, otherwise
// paint both into a sub-surface, mask it and composite it. Each exit goes through finish(), which
// restores the clip and drops the path geometry.
void XGE::RenderPathWithOpacity() {
    XGE_RenderBrush* F = path->fillBrush;
    XGE_RenderBrush* S = path->strokeThickness != 0 ? path->strokeBrush : nullptr;
    XGE_RenderBrush* K = path->opacityMask;
    const int16_t O = path->opacity;
    XGE_EdgeList* fillEdges = nullptr;
    XGE_EdgeList* strokeEdges = nullptr;
    XGE_DeviceClip* fillClip = nullptr;
    XGE_DeviceClip* strokeClip = nullptr;
    XGE_DeviceClip* viewportClip = nullptr;
    XGE_DeviceClip* maskClip = nullptr;
    XGE_DeviceClip* const savedClip = clip;
    RAW_Surface* sub = nullptr;
    int left = 0x7ffffff, top = 0x7ffffff, right = 0, bottom = 0;
    auto finish = [&]() {
        clip = savedClip;
        delete sub;
        delete fillEdges;
        delete strokeEdges;
        delete fillClip;
        delete strokeClip;
        delete viewportClip;
        delete maskClip;
        DiscardPathGeometry();
    };
    auto widen = [&](int l, int t, int r, int b) {
        left = std::min(left, l);
        top = std::min(top, t);
        right = std::max(right, r);
        bottom = std::max(bottom, b);
    };
    if (O <= 0) return finish();
    // An image mask without tiling shows nothing outside its viewport.
    if (K && K->kind == XGE_BRUSH_IMAGE && static_cast<XGE_RenderTiledBrush*>(K)->tileMode == XGE_TILE_NONE) {
        auto* mask = static_cast<XGE_RenderTiledBrush*>(K);
        _XGE_POINT_REAL c[4];
        mask->GetViewportCorners(&c[0], &c[1], &c[2], &c[3]);
        const _XGE_MATRIX_REAL m = mask->DeviceTransform();
        // The last two corners change places so that the polygon runs round the viewport instead
        // of crossing itself.
        const _XGE_POINT_REAL quad[4] = {XGE_TransformPoint(m, c[0]), XGE_TransformPoint(m, c[1]),
                                         XGE_TransformPoint(m, c[3]), XGE_TransformPoint(m, c[2])};
        viewportClip = PolygonClip(quad, 4, 0);
        if (!viewportClip) return finish();
        clip = viewportClip;
    }
    const XGE_FILL_RULE rule = pathGeometry->fillRule;
    if (F) {
        int l, t, r, b;
        // Tiled brushes paint through a clip region, the others through an edge list, so at most
        // one of the two is set for the fill, and likewise for the stroke.
        if (IsTiledBrush(F)) {
            fillClip = PathToClip(&l, &t, &r, &b);
        } else {
            F->PrepareVariables();
            fillEdges = PathToEdge(&l, &t, &r, &b, 0, 0);
        }
        if (fillClip || fillEdges) {
            widen(l, t, r, b);
            path->SetExtents(left, top, right, bottom);
        }
        if (!S && !fillEdges && !fillClip) return finish();
    }
    if (S) {
        int l, t, r, b;
        if (IsTiledBrush(S)) {
            strokeClip = StrokeToClip(&l, &t, &r, &b);
            if (!strokeClip) return finish();
            RoundedClipExtents(strokeClip, &l, &t, &r, &b);
        } else {
            S->PrepareVariables();
            strokeEdges = PathToEdge(&l, &t, &r, &b, 1, 0);
        }
        if (strokeClip || strokeEdges) {
            widen(l, t, r, b);
            path->SetExtents(left, top, right, bottom);
        }
    }
    if (!fillEdges && !strokeEdges && !fillClip && !strokeClip) return finish();
    // The direct route needs a single brush. With both, each would blend on its own, and at half
    // opacity the fill would show through the stroke where they overlap. A mask also rules it out,
    // since it must act on finished pixels.
    if (!K && (!F || !S) && (F ? F : S)->kind <= XGE_BRUSH_RADIAL_GRADIENT) {
        XGE_RenderBrush* brush = F ? F : S;
        brush->ComposeOpacity(O);
        if (int st = brush->FillPolygon(F ? fillEdges : strokeEdges, clip, surface, F ? rule : XGE_FILL_NONZERO))
            status = st;
        return finish();
    }
    // The extents are inclusive: left 10 and right 19 give a width of 10. The 64-bit product is
    // checked before anything is allocated.
    const int64_t w = int64_t(right) + 1 - left, h = int64_t(bottom) + 1 - top;
    if (w <= 0 || h <= 0 || w * h * std::max(1u, subSurfaceChannels) > XGE_MAX_SUB_SURFACE_BYTES)
        return finish();
    sub = new (std::nothrow) RAW_Surface(int(w), int(h), int(subSurfaceBits), int(subSurfaceChannels), 0);
    if (!sub || sub->m_width == 0) return finish();
    sub->m_originX = -left;
    sub->m_originY = -top;
    sub->m_dpiX = surface->m_dpiX;
    sub->m_dpiY = surface->m_dpiY;
    // The edge lists were clipped for the target; the sub-surface covers their extents.
    auto paint = [&](XGE_RenderBrush* b, XGE_EdgeList* edges, XGE_DeviceClip* region, XGE_FILL_RULE r) {
        if (region) {
            PrepareTiledBrush(b, left, top, right + 1, bottom + 1);
            static_cast<XGE_RenderTiledBrush*>(b)->FillClipPath(region, sub, r);
            return 0;
        }
        return edges ? b->FillPolygon(edges, clip, sub, r) : 0;
    };
    // Fill goes before stroke so that the stroke lies on top. A non-zero status ends the work
    // before anything reaches the target.
    if (F && (status = paint(F, fillEdges, fillClip, rule))) return finish();
    if (S && (status = paint(S, strokeEdges, strokeClip, XGE_FILL_NONZERO))) return finish();
    if (!K) {
        K = path->opacityMask = new (std::nothrow) XGE_RenderSolidBrush(1, &O, RenderContext());
        if (K) K->opacityMask = 1;
    } else {
        K->ComposeOpacity(O);
    }
    if (K && IsTiledBrush(K)) {
        // A tiled mask needs a region to paint through, so the whole sub-surface box is turned
        // into one; a plain mask fills the same rectangle directly.
        const float l = float(left), t = float(top), r = float(right + 1), b = float(bottom + 1);
        const _XGE_POINT_REAL box[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
        maskClip = PolygonClip(box, 4, 0);
        if (maskClip) {
            PrepareTiledBrush(K, left, top, right + 1, bottom + 1);
            static_cast<XGE_RenderTiledBrush*>(K)->FillClipPath(maskClip, sub, XGE_FILL_NONZERO);
        }
    } else if (K) {
        K->FillArea(left, top, int(w), int(h), sub);
    }
    SurfaceRectToSurface(left, top, sub, surface, rule, clip, XGE_COPY_TOP_DOWN);
    finish();
}
