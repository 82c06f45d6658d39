// Element brackets, clips, brushes and the painting of paths.
#include <algorithm>
#include <cmath>
#include <new>

#include "brush/XGE_Brush.h"
#include "engine/XGE.h"
#include "render/XGE_RenderBrush.h"
#include "render/XGE_RenderGradient.h"
#include "render/XGE_RenderImageBrush.h"
#include "render/XGE_RenderTiledBrush.h"
#include "scan/XGE_DeviceClip.h"
#include "scan/XGE_EdgeList.h"
#include "scan/XGE_EvalPath.h"
#include "scan/XGE_PathFill.h"
#include "scan/XGE_PathStroke.h"
#include "scan/XGE_PathStrokeNew.h"
#include "scan/XGE_Spans.h"
#include "surface/XGE_Surface.h"

namespace {

// Widened to 64 bits because adding 0xffff could overflow near the top of the 16.16 range. 0x18000
// (1.5) gives 2, 0x10000 gives 1.
int32_t CeilPixel(int32_t v) { return int32_t((int64_t(v) + 0xffff) >> 16); }
int32_t FloorPixel(int32_t v) { return v >> 16; }

}  // namespace

bool XGE::AntiAliased() const { return (instance && instance->antiAlias) || forceAntiAliasing; }

// A snapshot: a later change of the transform does not reach a context, or a brush made from it,
// that already exists.
XGE_RenderContext XGE::RenderContext() const {
    XGE_RenderContext c;
    c.channels = subSurfaceChannels;
    c.bitsPerChannel = subSurfaceBits;
    c.transform = transform;
    c.antiAlias = AntiAliased();
    c.instance = instance;
    return c;
}

// The current clip goes in as the parent, so clip must still be the enclosing one when this runs.
XGE_DeviceClip* XGE::NewClip() const {
    return new (std::nothrow) XGE_DeviceClip(surface ? int(surface->m_rows) : 0, clip);
}

// The first clip from canvas down the stack becomes the current clip.
void XGE::RestoreClipFrom(XGE_Canvas* canvas) {
    // clip borrows a pointer that a canvas, path or glyph run owns. Cleared first, it stays null,
    // meaning no clip, when no canvas on the stack has one.
    clip = nullptr;
    for (XGE_Canvas* c = canvas; c; c = c->next) {
        if (c->deviceClip) {
            clip = c->deviceClip;
            return;
        }
    }
}

int XGE::EvaluatePath(XGE_EvalPathBase* sink) {
    const float dpi = surface ? float(surface->m_dpiX) : 96.0f;
    return XGE_EvaluatePath(pathGeometry, sink, XGE_FlattenTolerance(dpi, instance && instance->antiAlias), path);
}

int XGE::EdgeToClip(XGE_EvalPathBase* sink, XGE_EdgeList* edges) { return XGE_EdgeToClip(sink, edges); }

// Brackets ----------------------------------------------------------------

// Canvases started while a path or glyph run was open have no parent and are
// never ended; they go when the element ends.
static void DropCanvases(XGE_Canvas* c) {
    while (c) {
        XGE_Canvas* next = c->next;
        // The canvas destructor leaves the sub-surface alone, so it has to be deleted here.
        if (c->subSurface) delete reinterpret_cast<XGE_Surface*>(c->subSurface);
        delete c;
        c = next;
    }
}

XGE_STATUS XGE::StartCanvas() {
    XGE_Canvas* c = new (std::nothrow) XGE_Canvas();
    if (!c) return XGE_STATUS_OUT_OF_MEMORY;
    status = 0;
    c->next = canvasStack;
    c->savedMatrix = transform;
    const bool parent = canvasStack != nullptr;
    if (parent) c->hidden = canvasStack->hidden;
    canvasStack = c;
    // The canvas is on the stack in both cases; the refusal just tells that it has no parent, as
    // for the outermost one. A child starts out hidden when its parent is, so hiding reaches
    // everything nested in it.
    return parent ? 0 : XGE_STATUS_REFUSED;
}

XGE_STATUS XGE::EndCanvas() {
    // A canvas without an enclosing one is not ended here and stays on the stack.
    if (!canvasStack || !canvasStack->next) return XGE_STATUS_WRONG_STATE;
    XGE_Canvas* c = canvasStack;
    if (c->subSurface) EndCanvasOpacity(c);
    // The form has to be closed before it can be drawn, and it is drawn before the graphics state
    // goes back. Opacity turns from Q15 into a fraction: 0x7fff gives 1, 0x4000 about 0.5.
    if (Vector()) {
        if (c->vectorForm) {
            surface->EndForm();
            surface->ExecForm(c->vectorForm, c->opacity / 32767.0f);
        }
        if (c->clipGeometry) surface->RestoreGState();
    }
    transform = c->savedMatrix;
    canvasStack = c->next;
    // Must come before the delete: the current clip may be this canvas's own, which its destructor
    // frees.
    RestoreClipFrom(canvasStack);
    delete c;
    return 0;
}

XGE_STATUS XGE::StartPath() {
    if (path) return XGE_STATUS_WRONG_STATE;
    path = new (std::nothrow) XGE_XPSPath();
    if (!path) return XGE_STATUS_OUT_OF_MEMORY;
    status = 0;
    // The enclosing canvases are parked in the path and the stack starts empty. EndClipData
    // therefore stores a clip in the path and not in the canvas around it, and EndPathData finds
    // that canvas through path->canvasStack.
    path->canvasStack = canvasStack;
    path->savedTransform = transform;
    canvasStack = nullptr;
    return 0;
}

XGE_STATUS XGE::EndPath() {
    if (!path) return XGE_STATUS_WRONG_STATE;
    if (Vector() && path->clipGeometry) surface->RestoreGState();
    transform = path->savedTransform;
    // Canvases opened inside the path go first, then the parked stack comes back. The current clip
    // may be path->clip, so it is pointed at the enclosing canvases before the path is deleted.
    DropCanvases(canvasStack);
    canvasStack = path->canvasStack;
    path->canvasStack = nullptr;
    RestoreClipFrom(canvasStack);
    delete path;
    path = nullptr;
    return 0;
}

XGE_STATUS XGE::StartGlyphs() {
    if (glyphs) return XGE_STATUS_WRONG_STATE;
    glyphs = new (std::nothrow) XGE_Glyphs();
    if (!glyphs) return XGE_STATUS_OUT_OF_MEMORY;
    status = 0;
    // Parks the canvas stack as StartPath does, so a clip set now lands in the glyph run.
    glyphs->canvasStack = canvasStack;
    glyphs->savedTransform = transform;
    canvasStack = nullptr;
    return 0;
}

XGE_STATUS XGE::EndGlyphs() {
    if (!glyphs) return XGE_STATUS_WRONG_STATE;
    if (Vector() && glyphs->clipGeometry) surface->RestoreGState();
    transform = glyphs->savedTransform;
    // Same order as in EndPath, for the same reason: the clip is moved away from the run before
    // the run is deleted.
    DropCanvases(canvasStack);
    canvasStack = glyphs->canvasStack;
    glyphs->canvasStack = nullptr;
    RestoreClipFrom(canvasStack);
    delete glyphs;
    glyphs = nullptr;
    return 0;
}

// Clip data ---------------------------------------------------------------

XGE_STATUS XGE::EndClipData() {
    if (!pathGeometry) return XGE_STATUS_WRONG_STATE;
    if (Vector()) return VectorOutputClipPath();
    // The outline is collected as rows of a new clip and then merged with the parent under the
    // path's fill rule. No rows, before or after the merge, means nothing is visible.
    XGE_DeviceClip* c = NewClip();
    int r = c ? 0 : XGE_STATUS_OUT_OF_MEMORY;
    if (c) {
        XGE_PathClip sink(path, c, nullptr);
        r = EvaluatePath(&sink);
        if (!r && c->HasRows()) r = c->MergeParent(pathGeometry->fillRule == XGE_FILL_NONZERO ? 1 : 0);
    }
    // r is tested first because c is null after a failed allocation. Running out of memory is kept
    // in status; other failures just hide the element, and the method still answers 0.
    if (r || !c->HasRows()) {
        // A clip that holds nothing (or could not be built) hides the element.
        delete c;
        if (r == XGE_STATUS_OUT_OF_MEMORY) status = r;
        Hide();
    } else {
        // The innermost open element takes the clip. Path and glyph run come after the canvas
        // because their start empties the canvas stack, so a canvas found here was opened later.
        XGE_DeviceClip** slot = canvasStack ? &canvasStack->deviceClip
                                : path      ? &path->clip
                                : glyphs    ? &glyphs->clip
                                            : nullptr;
        // The slot owns the clip from here on and an earlier one in it is freed. With no open
        // element the new clip is dropped and the current one stays in force.
        if (slot) {
            delete *slot;
            *slot = c;
            clip = c;
        } else {
            delete c;
        }
    }
    DiscardPathGeometry();
    return 0;
}

// Brushes -----------------------------------------------------------------

XGE_RenderBrush* XGE::CreateRenderBrush(const XGE_Brush* brush) {
    // A null brush, an unknown type and a failed allocation all answer null, which the setters
    // report as a refusal. The caller owns the result. The casts drop const because image and
    // surface brushes give up parts of the model, so it may not serve for a second render brush.
    if (!brush) return nullptr;
    const XGE_RenderContext context = RenderContext();
    switch (brush->type) {
        case XGE_BRUSH_SOLID:
            return new (std::nothrow)
                XGE_RenderSolidBrush(static_cast<const XGE_SolidBrush*>(brush), context);
        case XGE_BRUSH_LINEAR_GRADIENT:
            return new (std::nothrow)
                XGE_RenderLinearGradientBrush(static_cast<const XGE_LinearGradientBrush*>(brush), context);
        case XGE_BRUSH_RADIAL_GRADIENT:
            return new (std::nothrow)
                XGE_RenderRadialGradientBrush(static_cast<const XGE_RadialGradientBrush*>(brush), context);
        // Image and visual render brushes take the model's profile and surfaces over.
        case XGE_BRUSH_IMAGE:
            return new (std::nothrow) XGE_RenderImageBrush(
                const_cast<XGE_ImageBrush*>(static_cast<const XGE_ImageBrush*>(brush)), context);
        case XGE_BRUSH_SURFACE:
            return new (std::nothrow) XGE_RenderSurfaceBrush(
                const_cast<XGE_SurfaceBrush*>(static_cast<const XGE_SurfaceBrush*>(brush)), context);
        default:
            return nullptr;
    }
}

XGE_STATUS XGE::SetFillBrush(const XGE_Brush* brush) {
    if (!path && !glyphs) return XGE_STATUS_REFUSED;
    // Built before the old brush is deleted, so a failure leaves the element with the brush it
    // had. An open path takes precedence over an open glyph run.
    XGE_RenderBrush* rb = CreateRenderBrush(brush);
    if (!rb) return XGE_STATUS_REFUSED;
    XGE_RenderBrush*& slot = path ? path->fillBrush : glyphs->fillBrush;
    delete slot;
    slot = rb;
    return 0;
}

XGE_STATUS XGE::SetStrokeBrush(const XGE_Brush* brush) {
    if (!path) return XGE_STATUS_REFUSED;
    XGE_RenderBrush* rb = CreateRenderBrush(brush);
    if (!rb) return XGE_STATUS_REFUSED;
    delete path->strokeBrush;
    path->strokeBrush = rb;
    return 0;
}

// Without an open path the answer is true, as there is no path brush to miss.
bool XGE::HaveStrokeOrFillBrush() const { return !path || path->fillBrush || path->strokeBrush; }

// The stroke setters do nothing without an open path, and they store the value unchecked. They
// have to run after StartPath and before EndPathData, which paints with them.
void XGE::SetStrokeThickness(float v) {
    if (path) path->strokeThickness = v;
}
void XGE::SetStrokeDashOffset(float v) {
    if (path) path->dashOffset = v;
}
void XGE::SetStrokeFlatness(float v) {
    if (path) path->flatness = v;
}
void XGE::SetStrokeMiterLimit(float v) {
    if (path) path->miterLimit = v;
}
void XGE::SetStrokeLineJoin(XGE_LINE_JOIN v) {
    if (path) path->lineJoin = v;
}
void XGE::SetStrokeStartLineCap(XGE_LINE_CAP v) {
    if (path) path->startCap = v;
}
void XGE::SetStrokeEndLineCap(XGE_LINE_CAP v) {
    if (path) path->endCap = v;
}
void XGE::SetStrokeDashCap(XGE_LINE_CAP v) {
    if (path) path->dashCap = v;
}

void XGE::SetStrokeDashArray(unsigned count, const float* values) {
    if (!path || !values) return;
    if (!path->dashList) path->dashList = new (std::nothrow) XGE_List(4, 0, 100);
    if (!path->dashList) return;
    // Values are appended, so calls add up: {4, 2} followed by {1} leaves 4, 2, 1. The list
    // overload relies on this and passes its values one at a time.
    for (unsigned i = 0; i < count; ++i) path->dashList->Add(&values[i]);
}

void XGE::SetStrokeDashArray(const XGE_List* list) {
    if (!list) return;
    for (uint32_t i = 0; i < list->Count(); ++i) SetStrokeDashArray(1, static_cast<const float*>(list->Get(i)));
}

void XGE::MakeAreaTransparent() {
    if (!clip || !clip->HasRows() || !surface) return;
    XGE_NCH_COLOR clear{};
    // Rows and columns round to the nearest pixel: 2.5 gives 3, 2.25 gives 2.
    const int32_t first = int32_t((int64_t(clip->topY) + 0x8000) >> 16);
    const int32_t last = int32_t((int64_t(clip->bottomY) + 0x8000) >> 16);
    for (int32_t y = first; y <= last; ++y) {
        // Index 0 stands for no intercept, so rows with fewer than two are skipped. The first two
        // are the ends of the span: 2.5 and 6.0 clear three pixels from column 3.
        const int32_t a = clip->RowHead(y);
        if (!a || !clip->intercepts[a].next) continue;
        const int32_t x1 = int32_t((int64_t(clip->intercepts[a].xLow) + 0x8000) >> 16);
        const int32_t x2 = int32_t((int64_t(clip->intercepts[clip->intercepts[a].next].xLow) + 0x8000) >> 16);
        if (x2 > x1) surface->SetScanlineAlpha(x1, y, x2 - x1, &clear, 1);
    }
}

// Painting ------------------------------------------------------------------

void XGE::ClipExtents(int* l, int* t, int* r, int* b) const {
    // The surface box is shifted into coordinates relative to the origin: width 800 with origin
    // 100 gives -100 to 700. Without a surface the box is empty.
    const int ox = surface ? surface->m_originX : 0, oy = surface ? surface->m_originY : 0;
    const int w = surface ? int(surface->m_width) : 0, h = surface ? int(surface->m_rows) : 0;
    *l = -ox;
    *t = -oy;
    *r = w - ox;
    *b = h - oy;
    // The clip can only narrow the box. Where the two do not meet, right ends up below left or
    // bottom below top, which callers have to test for.
    if (clip && clip->HasRows()) {
        *l = std::max(CeilPixel(clip->leftX), *l);
        *t = std::max(CeilPixel(clip->topY), *t);
        *r = std::min(CeilPixel(clip->rightX), *r);
        *b = std::min(CeilPixel(clip->bottomY), *b);
    }
}

XGE_EdgeList* XGE::PathToEdge(int* left, int* top, int* right, int* bottom, int stroke, int noAntiAliasing) {
    bool aa = AntiAliased() && !noAntiAliasing;
    // Must run before the edge list is made, since the thin-stroke step may also change aa. The
    // adjusted width is written back to the path and stays there for later readers.
    if (stroke && path && !IsTiledBrush(path->strokeBrush)) {
        const float dpi = surface ? float(surface->m_dpiX) : 96.0f;
        path->strokeThickness = XGE_ThinStrokeThickness(dpi, path->strokeThickness, &aa);
    }
    XGE_EdgeList* edges = new (std::nothrow) XGE_EdgeList(aa);
    if (!edges) {
        status = XGE_STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    int cl, ct, cr, cb;
    ClipExtents(&cl, &ct, &cr, &cb);
    edges->SetClipRect(cl, ct, cr, cb);
    int r;
    if (stroke) {
        // The stroke sink gets a copy of the transform by pointer, so the engine's own matrix
        // stays out of its reach.
        _XGE_MATRIX_REAL m = transform;
        XGE_PathStroke sink(path, edges, &m);
        r = EvaluatePath(&sink);
    } else {
        XGE_PathFill sink(path, edges, nullptr);
        r = EvaluatePath(&sink);
    }
    const int l = std::max(edges->leftX, cl), t = std::max(edges->firstRow, ct);
    const int rr = std::min(edges->rightX, cr), b = std::min(edges->lastRow, cb);
    if (r) status = r;
    // Null with status untouched means there is nothing to draw; an error is stored in status
    // first. A box with rr equal to l is kept, unlike in PathToTraps. The caller deletes the
    // returned list.
    if (r || rr < l || b < t) {
        delete edges;
        return nullptr;
    }
    if (left) *left = l;
    if (top) *top = t;
    if (right) *right = rr;
    if (bottom) *bottom = b;
    return edges;
}

XGE_DeviceClip* XGE::PathToClip(int* left, int* top, int* right, int* bottom) {
    XGE_DeviceClip* c = NewClip();
    int r = c ? 0 : XGE_STATUS_OUT_OF_MEMORY;
    if (c) {
        XGE_PathClip sink(path, c, nullptr);
        r = EvaluatePath(&sink);
        // Glyph outlines use the nonzero rule whatever the geometry says.
        const bool nonZero = glyphs || (pathGeometry && pathGeometry->fillRule == XGE_FILL_NONZERO);
        if (!r && c->HasRows()) r = c->MergeParent(nonZero ? 1 : 0);
    }
    if (r) status = r;
    // The box outputs are required here and become 0 on failure. On success left and top round
    // down and right and bottom up, so partly covered pixels are inside: 2.5 to 6.25 gives 2 to 7.
    if (r || !c->HasRows()) {
        delete c;
        *left = *top = *right = *bottom = 0;
        return nullptr;
    }
    *left = FloorPixel(c->leftX);
    *top = FloorPixel(c->topY);
    *right = CeilPixel(c->rightX);
    *bottom = CeilPixel(c->bottomY);
    return c;
}

XGE_STATUS XGE::EndPathData() {
    // Refused as well when the path was started outside any canvas, because the checks below read
    // the enclosing one.
    if (!path || !path->canvasStack) return XGE_STATUS_WRONG_STATE;
    if (Vector()) return VectorEndPathData();
    const XGE_Canvas* canvas = path->canvasStack;
    // Each of these leaves nothing to paint, but the geometry must still be discarded so that it
    // does not run into the next path.
    const bool nothing = path->hidden || canvas->hidden || !pathGeometry || canvas->opacity == 0 ||
                         (!path->fillBrush && !path->strokeBrush) || status == XGE_STATUS_OUT_OF_MEMORY;
    if (nothing) {
        DiscardPathGeometry();
        return 0;
    }
    if (path->opacityMask || path->opacity != 0x7fff) {
        RenderPathWithOpacity();
        return 0;
    }
    const XGE_FILL_RULE rule = pathGeometry->fillRule;
    // Paints the fill or the stroke: the path becomes edges, the brush fills them inside the
    // current clip, and the extents grow from the edge list before it is deleted. A stroke outline
    // may overlap itself, so it uses the nonzero rule and not the path's own.
    auto paint = [&](XGE_RenderBrush* brush, bool stroke) {
        if (IsTiledBrush(brush)) return PaintTiledPath(brush, stroke);
        brush->PrepareVariables();
        int l, t, r, b;
        XGE_EdgeList* edges = PathToEdge(&l, &t, &r, &b, stroke, 0);
        if (!edges) return;
        if (int st = brush->FillPolygon(edges, clip, surface, stroke ? XGE_FILL_NONZERO : rule)) status = st;
        path->SetExtents(edges->leftX, edges->firstRow, edges->rightX, edges->lastRow);
        delete edges;
    };
    // The fill goes first so that the stroke covers its border. A width of 0 is tested here,
    // before PathToEdge can adjust thin strokes.
    if (path->fillBrush) paint(path->fillBrush, false);
    if (path->strokeBrush && path->strokeThickness != 0) paint(path->strokeBrush, true);
    DiscardPathGeometry();
    return 0;
}

// Trapezoids for hosts -----------------------------------------------------------

XGE_TrapList* XGE::PathToTraps(int* left, int* top, int* right, int* bottom, int stroke) {
    // A fill works without a path, as for glyph runs; a stroke needs one for its pen settings.
    if (!pathGeometry || (stroke && !path)) return nullptr;
    XGE_TrapList* traps = new (std::nothrow) XGE_TrapList();
    if (!traps) {
        status = XGE_STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    // Tessellation time grows with the edges times the bands, which
    // crossings multiply: both are bounded.
    constexpr int kMaxEdges = 1 << 16;
    traps->workLimit = int64_t(1) << 19;
    const float dpi = surface ? float(surface->m_dpiX) : 96.0f;
    const float tolerance = XGE_FlattenTolerance(dpi, false);
    int r;
    if (stroke) {
        _XGE_MATRIX_REAL m = transform;
        r = XGE_StrokeToTraps(pathGeometry, path, &m, tolerance, traps, kMaxEdges);
    } else {
        const XGE_FILL_RULE rule = glyphs ? XGE_FILL_NONZERO : pathGeometry->fillRule;
        r = XGE_FillToTraps(pathGeometry, tolerance, rule, traps, kMaxEdges);
    }
    // Other failures do not touch status; they show just as the null answer below, and a partly
    // built list is deleted.
    if (r == XGE_STATUS_OUT_OF_MEMORY) status = r;
    int cl, ct, cr, cb;
    ClipExtents(&cl, &ct, &cr, &cb);
    const int l = std::max(FloorPixel(traps->leftX), cl), t = std::max(FloorPixel(traps->topY), ct);
    const int rr = std::min(CeilPixel(traps->rightX), cr), b = std::min(CeilPixel(traps->bottomY), cb);
    // The box is half-open, so l equal to rr is already empty: a shape from 5.0 to 5.0 gives 5 and
    // 5. The outputs are written on success alone, and the caller owns the list.
    if (r || traps->count == 0 || l >= rr || t >= b) {
        delete traps;
        return nullptr;
    }
    if (left) *left = l;
    if (top) *top = t;
    if (right) *right = rr;
    if (bottom) *bottom = b;
    return traps;
}
