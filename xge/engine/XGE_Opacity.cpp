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
#include "scan/XGE_DeviceClip.h"
#include "scan/XGE_EdgeList.h"
#include "surface/RAW_Surface.h"

namespace {

// Largest opacity sub-surface, in bytes.
constexpr int64_t kMaxSubSurfaceBytes = int64_t(1) << 28;

int32_t RoundPixel(int32_t v) { return int32_t((int64_t(v) + 0x8000) >> 16); }

int16_t ScaleOpacity(int16_t opacity, float x) {
    // NaN and values outside [0, 1] saturate.
    const float f = std::isnan(x) ? 0.0f : std::min(1.0f, std::max(0.0f, x));
    return static_cast<int16_t>(float(opacity) * f);
}

}  // namespace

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
        engine.SetupCanvasOpacitySurface();
    }
}

void XGE::SetOpacity(float x) {
    int16_t* o = InnermostOpacity();
    if (!o) return;
    *o = ScaleOpacity(*o, x);
    if (!path && !glyphs && canvasStack && !(surface && surface->VectorSupport()))
        SettleCanvasOpacity(*this, canvasStack);
}

XGE_STATUS XGE::SetOpacityBrush(const XGE_Brush* brush) {
    int16_t* o = InnermostOpacity();
    if (!o) return XGE_STATUS_REFUSED;
    XGE_RenderBrush* rb = CreateRenderBrush(brush);
    if (!rb) return XGE_STATUS_REFUSED;
    rb->opacityMask = 1;
    XGE_Canvas* canvas = !path && !glyphs ? canvasStack : nullptr;
    if (rb->kind == XGE_BRUSH_SOLID) {
        *o = static_cast<int16_t>(*o * static_cast<XGE_RenderSolidBrush*>(rb)->colour.v[0] / 0x7fff);
        delete rb;
        if (canvas) SettleCanvasOpacity(*this, canvas);
        return 0;
    }
    XGE_RenderBrush** slot = path ? &path->opacityMask : glyphs ? &glyphs->opacityMask : &canvas->opacityMask;
    delete *slot;
    *slot = rb;
    if (canvas && !canvas->subSurface && !canvas->hidden) SetupCanvasOpacitySurface();
    return 0;
}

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

XGE_STATUS XGE::SetOpacityOpacity(float x) {
    XGE_RenderBrush* b = path     ? path->opacityMask
                         : glyphs ? glyphs->opacityMask
                         : canvasStack ? canvasStack->opacityMask
                                       : nullptr;
    if (b) b->ComposeOpacity(XGE_Q15FromFloat(x));
    return 0;
}

XGE_STATUS XGE::SetupCanvasOpacitySurface() {
    if (!canvasStack || !clip || !clip->HasRows() || !surface) return XGE_STATUS_OUT_OF_MEMORY;
    // The clip's device box, within the target surface.
    int64_t left = RoundPixel(clip->leftX), top = RoundPixel(clip->topY);
    int64_t right = int64_t(RoundPixel(clip->rightX)) + 1, bottom = int64_t(RoundPixel(clip->bottomY)) + 1;
    left = std::max<int64_t>(left, -int64_t(surface->m_originX));
    top = std::max<int64_t>(top, -int64_t(surface->m_originY));
    right = std::min<int64_t>(right, int64_t(surface->m_width) - surface->m_originX);
    bottom = std::min<int64_t>(bottom, int64_t(surface->m_rows) - surface->m_originY);
    const int64_t width = right - left, rows = bottom - top;
    if (width <= 0 || rows <= 0 || width * rows * std::max(1u, subSurfaceChannels) > kMaxSubSurfaceBytes)
        return XGE_STATUS_OUT_OF_MEMORY;
    RAW_Surface* sub = new (std::nothrow)
        RAW_Surface(int(width), -int(rows), int(subSurfaceBits), int(subSurfaceChannels), 0);
    if (!sub || sub->m_width == 0) {
        delete sub;
        return XGE_STATUS_OUT_OF_MEMORY;
    }
    sub->m_originX = -int32_t(left);
    sub->m_originY = -int32_t(top);
    sub->m_dpiX = surface->m_dpiX;
    sub->m_dpiY = surface->m_dpiY;
    canvasStack->engineData[0] = surface;
    canvasStack->subSurface = reinterpret_cast<uintptr_t>(sub);
    surface = sub;
    return 0;
}

void XGE::EndCanvasOpacity(XGE_Canvas* c) {
    XGE_Surface* sub = reinterpret_cast<XGE_Surface*>(c->subSurface);
    XGE_Surface* saved = static_cast<XGE_Surface*>(c->engineData[0]);
    c->subSurface = 0;
    surface = saved;
    // The area that was drawn, within the sub-surface.
    const int32_t sl = -sub->m_originX, st = -sub->m_originY;
    const int64_t sr = int64_t(sl) + sub->m_width, sb = int64_t(st) + sub->m_rows;
    const int64_t right = std::min<int64_t>(int64_t(c->extentRight) + 1, sr);
    const int64_t bottom = std::min<int64_t>(int64_t(c->extentBottom) + 1, sb);
    const int64_t left = std::max<int64_t>(sl, c->extentLeft), top = std::max<int64_t>(st, c->extentTop);
    const int64_t width = right - left, height = bottom - top;
    if (width > 0 && height > 0 && !c->hidden) {
        if (c->opacityMask) {
            c->opacityMask->ComposeOpacity(c->opacity);
        } else if (c->opacity != 0x7fff) {
            const int16_t value = c->opacity;
            c->opacityMask = new (std::nothrow) XGE_RenderSolidBrush(1, &value, RenderContext());
        }
        if (c->opacityMask) {
            c->opacityMask->opacityMask = 1;
            c->opacityMask->FillArea(int(left), int(top), int(width), int(height), sub);
        }
        SurfaceRectToSurface(sl, st, sub, saved, XGE_FILL_NONZERO, clip, XGE_COPY_TOP_DOWN);
        if (c->next) c->next->SetCanvasExtents(int(left), int(top), int(left + width), int(top + height));
    }
    delete sub;
}

void XGE::RenderPathWithOpacity() {
    XGE_RenderBrush* F = path->fillBrush;
    XGE_RenderBrush* S = path->strokeThickness != 0 ? path->strokeBrush : nullptr;
    XGE_RenderBrush* K = path->opacityMask;
    const int16_t O = path->opacity;
    XGE_EdgeList* fillEdges = nullptr;
    XGE_EdgeList* strokeEdges = nullptr;
    RAW_Surface* sub = nullptr;
    int left = 0x7ffffff, top = 0x7ffffff, right = 0, bottom = 0;
    auto finish = [&]() {
        delete sub;
        delete fillEdges;
        delete strokeEdges;
        DiscardPathGeometry();
    };
    const bool tiled = (F && (F->kind == XGE_BRUSH_IMAGE || F->kind == XGE_BRUSH_SURFACE)) ||
                       (S && (S->kind == XGE_BRUSH_IMAGE || S->kind == XGE_BRUSH_SURFACE));
    if (O <= 0 || tiled) return finish();  // tiled brushes take the clip-path route
    const XGE_FILL_RULE rule = pathGeometry->fillRule;
    if (F) {
        if (F) F->PrepareVariables();
        fillEdges = PathToEdge(&left, &top, &right, &bottom, 0, 0);
        if (fillEdges) path->SetExtents(left, top, right, bottom);
        if (!S && !fillEdges) return finish();
    }
    if (S) {
        int l, t, r, b;
        S->PrepareVariables();
        strokeEdges = PathToEdge(&l, &t, &r, &b, 1, 0);
        if (strokeEdges) {
            left = std::min(left, l);
            top = std::min(top, t);
            right = std::max(right, r);
            bottom = std::max(bottom, b);
            path->SetExtents(left, top, right, bottom);
        }
    }
    if (!fillEdges && !strokeEdges) return finish();
    if (!K && (!F || !S) && (F ? F : S)->kind <= XGE_BRUSH_RADIAL_GRADIENT) {
        XGE_RenderBrush* brush = F ? F : S;
        brush->ComposeOpacity(O);
        if (int st = brush->FillPolygon(F ? fillEdges : strokeEdges, clip, surface, F ? rule : XGE_FILL_NONZERO))
            status = st;
        return finish();
    }
    const int64_t w = int64_t(right) + 1 - left, h = int64_t(bottom) + 1 - top;
    if (w <= 0 || h <= 0 || w * h * std::max(1u, subSurfaceChannels) > kMaxSubSurfaceBytes) return finish();
    sub = new (std::nothrow) RAW_Surface(int(w), int(h), int(subSurfaceBits), int(subSurfaceChannels), 0);
    if (!sub || sub->m_width == 0) return finish();
    sub->m_originX = -left;
    sub->m_originY = -top;
    sub->m_dpiX = surface->m_dpiX;
    sub->m_dpiY = surface->m_dpiY;
    // The edge lists were clipped for the target; the sub-surface covers their extents.
    if (F && fillEdges && (status = F->FillPolygon(fillEdges, clip, sub, rule))) return finish();
    if (S && strokeEdges && (status = S->FillPolygon(strokeEdges, clip, sub, XGE_FILL_NONZERO))) return finish();
    if (!K) {
        K = path->opacityMask = new (std::nothrow) XGE_RenderSolidBrush(1, &O, RenderContext());
        if (K) K->opacityMask = 1;
    } else {
        K->ComposeOpacity(O);
    }
    if (K) K->FillArea(left, top, int(w), int(h), sub);
    SurfaceRectToSurface(left, top, sub, surface, rule, clip, XGE_COPY_TOP_DOWN);
    finish();
}
