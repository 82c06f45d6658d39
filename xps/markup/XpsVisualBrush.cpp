// Visual brushes: the visual's markup drawn by a second engine into a tile
// surface (and, for the flipping modes, replayed into mirrored tiles), then
// handed to the page's engine in a surface brush.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "brush/XGE_Brush.h"
#include "color/XGE_ColorProfile.h"
#include "markup/XpsParser.h"
#include "scan/XGE_DeviceClip.h"
#include "surface/RAW_Surface.h"

namespace {

bool Starts(const char* s, const char* prefix) { return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

bool Usable(const _XGE_RECT_REAL& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
           r.width > 0 && r.height > 0;
}

XGE_SurfaceBrush* VisualOf(XGE_Brush* b) {
    return b && b->type == XGE_BRUSH_SURFACE ? static_cast<XGE_SurfaceBrush*>(b) : nullptr;
}

// An engine drawing into a tile surface of the given size through m.
XGE* TileEngine(XGE_InstanceState* instance, RAW_Surface* s, const _XGE_MATRIX_REAL& m) {
    return new (std::nothrow) XGE(instance, float(s->m_width), float(s->m_rows), &m, s, 4, 8);
}

// Clips e to the visual's viewbox.
void ClipToViewbox(XpsEngineCalls* e, const _XGE_RECT_REAL& vb) {
    e->StartClipData();
    e->MoveTo(vb.x, vb.y);
    e->rLineTo(vb.width, 0);
    e->rLineTo(0, vb.height);
    e->rLineTo(-vb.width, 0);
    e->ClosePath();
    e->EndClipData();
}

}  // namespace

// A brush never installed still owns what it was given.
void xpsDeleteModelBrush(XGE_Brush* b) {
    if (b && b->type == XGE_BRUSH_IMAGE) delete static_cast<XGE_ImageBrush*>(b)->colorProfile;
    if (XGE_SurfaceBrush* v = VisualOf(b)) {
        delete v->content;
        delete v->mirrorX;
        delete v->mirrorY;
    }
    delete b;
}

int XpsParser::DeferStaticResource(const char* v) {
    StateData* r = OwnRecord();
    if (r && !r->Defer(StateData::kVisual, v)) return -1;
    return 0;
}

int XpsParser::ProcessVisualAttribute(const char* name, const char* value) {
    XpsParser* root = Outermost();
    if (!root->brush) root->brush = new (std::nothrow) XGE_SurfaceBrush(nullptr, nullptr, nullptr);
    XGE_SurfaceBrush* b = VisualOf(root->brush);
    if (!b || !name) return 0;
    if (Starts(name, "ViewportUnits") || Starts(name, "ViewboxUnits")) return 0;
    if (Starts(name, "Transform")) return ProcessBrushTransformData(value);
    if (Starts(name, "TileMode")) {
        xpsReadTileMode(value, &b->tileMode);
        return 0;
    }
    if (Starts(name, "Viewport")) xpsReadRect(value, &b->viewport);
    else if (Starts(name, "Viewbox")) xpsReadRect(value, &b->viewbox);
    else if (Starts(name, "Visual")) return DeferStaticResource(value);
    else if (Starts(name, "Opacity")) ProcessBrushOpacity(value);
    return 0;
}

// VisualBrush.Visual: its children draw into the tile; its own attributes are ignored.
int XpsParser::ProcessVisualTag(int after) {
    if (after) return 0;
    return StartVisual(nullptr) ? 0 : -2;
}

int XpsParser::ProcessVisual2Attribute(const char* name, const char* value) {
    if (name) return 0;
    return StartVisual(value) ? 0 : -2;
}

bool XpsParser::StartVisual(const char* sourceText) {
    XpsParser* root = Outermost();
    XGE_SurfaceBrush* b = VisualOf(root->brush);
    XGE* outer = root->engine;
    if (!b || b->content || !outer || !outer->surface || root->visualCount >= XPS_MAX_VISUAL_DEPTH) return false;
    if (sourceText && b->SetVisualSource(sourceText) != 0) return false;
    b->smallVisual = 0;
    const _XGE_RECT_REAL vb = b->viewbox, vp = b->viewport;
    // A viewbox or viewport without a finite, positive size paints nothing.
    if (!Usable(vb) || !Usable(vp)) return false;
    _XGE_MATRIX_REAL B = b->transform, E = *outer->GetTransformMatrix(), BE, T;
    B.dx = B.dy = 0;
    E.dx = E.dy = 0;
    ConcatMatrix(&E, &B, &BE);
    const _XGE_MATRIX_REAL S = {vp.width / vb.width, 0, 0, vp.height / vb.height, 0, 0};
    ConcatMatrix(&BE, &S, &T);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const _XGE_POINT_REAL c : {_XGE_POINT_REAL{vp.width, 0}, _XGE_POINT_REAL{0, vp.height},
                                    _XGE_POINT_REAL{vp.width, vp.height}}) {
        const _XGE_POINT_REAL d = XGE_TransformPoint(BE, c);
        x0 = std::min(x0, double(d.x)), y0 = std::min(y0, double(d.y));
        x1 = std::max(x1, double(d.x)), y1 = std::max(y1, double(d.y));
    }
    const double w = x1 - x0, h = y1 - y0;
    if (!(w > 0 && h > 0) || !std::isfinite(w) || !std::isfinite(h) || !std::isfinite(T.m11) ||
        !std::isfinite(T.m12) || !std::isfinite(T.m21) || !std::isfinite(T.m22))
        return false;
    double W, H, ox = 0, oy = 0;
    bool force = false;
    if (w < 1 || h < 1) {
        // Below one device pixel: a 10 x 10 tile stands for its average colour.
        b->smallVisual = 1;
        W = H = 10;
        const float fx = float(10 / w), fy = float(10 / h);
        T.m11 *= fx, T.m21 *= fx, T.m12 *= fy, T.m22 *= fy;
    } else {
        W = std::ceil(w), H = std::ceil(h);
        force = W < 11 || H < 11;
        if (b->tileMode != XGE_TILE_NONE) {
            const float fx = w < W && W > 1 ? float(W / w) : 1, fy = h < H && H > 1 ? float(H / h) : 1;
            T.m11 *= fx, T.m21 *= fx, T.m12 *= fy, T.m22 *= fy;
        }
        ox = x0 < 0 ? -std::trunc(x0 - 0.5) : 0;
        oy = y0 < 0 ? -std::trunc(y0 - 0.5) : 0;
    }
    T.dx = float(ox - (double(vb.x) * T.m11 + double(vb.y) * T.m21));
    T.dy = float(oy - (double(vb.x) * T.m12 + double(vb.y) * T.m22));
    if (!b->smallVisual && b->tileMode == XGE_TILE_NONE) {
        // A single tile keeps its scale, cropped to what can reach the page
        // inside the clip box: where it lands, as the render brush places it.
        _XGE_MATRIX_REAL Ef = *outer->GetTransformMatrix(), D;
        ConcatMatrix(&Ef, &b->transform, &D);
        const _XGE_POINT_REAL at = XGE_TransformPoint(D, {vp.x, vp.y});
        const double baseX = double(at.x) - ox, baseY = double(at.y) - oy;
        double l = 0, t = 0, r = double(outer->surface->m_width), btm = double(outer->surface->m_rows);
        if (const XGE_DeviceClip* c = outer->clip; c && c->HasRows()) {
            l = std::max(l, std::floor(c->leftX / 65536.0) - 1);
            t = std::max(t, std::floor(c->topY / 65536.0) - 1);
            r = std::min(r, std::ceil(c->rightX / 65536.0) + 1);
            btm = std::min(btm, std::ceil(c->bottomY / 65536.0) + 1);
        }
        if (!std::isfinite(baseX) || !std::isfinite(baseY)) return false;
        // The near sides only move for an upright tile: the render brush
        // clips a turned one with rows counted from the tile's own corner.
        const bool upright = T.m12 == 0 && T.m21 == 0;
        const double cx = upright ? std::max(0.0, std::floor(l - baseX)) : 0;
        const double cy = upright ? std::max(0.0, std::floor(t - baseY)) : 0;
        W = std::min(W, std::ceil(r - baseX)) - cx;
        H = std::min(H, std::ceil(btm - baseY)) - cy;
        if (!(W >= 1 && H >= 1)) return false;  // it cannot reach the page
        ox -= cx, oy -= cy;
        T.dx = float(double(T.dx) - cx);
        T.dy = float(double(T.dy) - cy);
    }
    // Tiles being drawn at once share the sub-surface bound, and none is
    // larger than the largest page.
    const double bytes = W * H * 4;
    const int64_t bound = std::min<int64_t>(XGE_MAX_SUB_SURFACE_BYTES, root->pageCap);
    if (!(bytes <= double(bound - root->tileBytes))) return false;
    RAW_Surface* content = new (std::nothrow) RAW_Surface(int(W), int(H), 8, 4, 0);
    if (!content || !content->GetSurfacePointer()) {
        delete content;
        return false;
    }
    content->SetResolution(96, 96);
    XGE* tile = TileEngine(outer->instance, content, T);
    if (!tile) {
        delete content;
        return false;
    }
    root->tileBytes += int64_t(bytes);
    b->content = content;
    b->tileOrigin = {float(ox), float(oy)};
    b->sourceViewbox = vb;
    b->viewbox = {0, 0, float(W), float(H)};
    int64_t start = -1;
    if (expat && !sourceText) start = SourcePosition(int64_t(XML_GetCurrentByteIndex(expat)) + XML_GetCurrentByteCount(expat));
    root->visualFrames[root->visualCount++] = {outer, root->brush, root->brushKind, start, *depth, this, T,
                                               int64_t(bytes)};
    root->brush = nullptr;
    SetEngine(tile);
    if (b->tileMode == XGE_TILE_NONE) ClipToViewbox(Calls(), vb);
    if (force) tile->ForceAntiAliasing();
    visualEnd = -1;
    return true;
}

// A visual given by reference is drawn where the reference stands.
int XpsParser::ProcessVisualBrushSource(const char* text) {
    if (!Starts(text, "{StaticResource ")) return 0;
    xpsStatePush(XPS_STATE_FIXED_PAGE);
    ++*depth;
    xpsPlayResourceDictionary(text);
    --*depth;
    xpsStatePop();
    return 0;
}

int XpsParser::ProcessEndVisualContent() {
    if (expat) visualEnd = SourcePosition(int64_t(XML_GetCurrentByteIndex(expat)));
    return 0;
}

void XpsParser::UnwindVisuals(const XpsParser* reader) {
    XpsParser* root = Outermost();
    while (root->visualCount > 0 && (!reader || root->visualFrames[root->visualCount - 1].reader == reader)) {
        const XpsVisualFrame f = root->visualFrames[--root->visualCount];
        root->tileBytes -= f.bytes;
        delete root->engine;
        SetEngine(f.outer);
        xpsDeleteModelBrush(root->brush);
        xpsDeleteModelBrush(f.brush);
        root->brush = nullptr;
        root->brushKind = f.kind;
    }
}

int XpsParser::ProcessEndVisualBrush() {
    XpsParser* root = Outermost();
    const bool mine = root->visualCount > 0 && root->visualFrames[root->visualCount - 1].depth == *depth &&
                      root->visualFrames[root->visualCount - 1].reader == this;
    if (!mine) {
        // Nothing was drawn: the brush paints nothing.
        if (VisualOf(root->brush)) {
            xpsDeleteModelBrush(root->brush);
            root->brush = nullptr;
        }
        return 0;
    }
    const XpsVisualFrame f = root->visualFrames[--root->visualCount];
    root->tileBytes -= f.bytes;
    XGE* tile = root->engine;
    const int W = int(tile->surface->m_width), H = int(tile->surface->m_rows);
    xpsDeleteModelBrush(root->brush);
    root->brush = f.brush;
    XGE_SurfaceBrush* b = static_cast<XGE_SurfaceBrush*>(f.brush);
    const int64_t end = visualEnd;
    visualEnd = -1;
    const int32_t savedState = state;
    state = XPS_STATE_FIXED_PAGE;
    delete tile;
    SetEngine(nullptr);
    // Mirrored tiles, drawn again from the visual's markup.
    const _XGE_RECT_REAL vb = b->sourceViewbox;
    auto mirrored = [&](_XGE_MATRIX_REAL m) -> RAW_Surface* {
        RAW_Surface* s = new (std::nothrow) RAW_Surface(W, H, 8, 4, 0);
        if (!s || !s->GetSurfacePointer()) {
            delete s;
            return nullptr;
        }
        s->SetResolution(96, 96);
        XGE* e = TileEngine(f.outer->instance, s, m);
        if (!e) {
            delete s;
            return nullptr;
        }
        SetEngine(e);
        ClipToViewbox(Calls(), vb);
        if (W < 11 || H < 11) e->ForceAntiAliasing();
        // The tile engine draws alone: the brushes it leaves go.
        XGE_Brush* keep = root->brush;
        root->brush = nullptr;
        if (b->visualSource) {
            state = XPS_STATE_VISUAL_BRUSH;
            ProcessVisualBrushSource(b->visualSource);
            state = XPS_STATE_FIXED_PAGE;
        } else if (root->replayBudget > 0) {
            // Mirror replays draw from the page's replay budget, as resources do.
            --root->replayBudget;
            xpsReplayXmlFromTo(f.start, end);
        }
        xpsDeleteModelBrush(root->brush);
        root->brush = keep;
        delete e;
        SetEngine(nullptr);
        return s;
    };
    const bool fx = b->tileMode == XGE_TILE_FLIPX || b->tileMode == XGE_TILE_FLIPXY;
    const bool fy = b->tileMode == XGE_TILE_FLIPY || b->tileMode == XGE_TILE_FLIPXY;
    // Without the visual's markup the render brush mirrors the tile itself.
    const bool replayable = b->visualSource || (f.start >= 0 && end > f.start);
    // The tile matrix mirrored about the middle of the source viewbox, in x or in y.
    auto flip = [&](bool x) {
        _XGE_MATRIX_REAL m = f.tile;
        float& a = x ? m.m11 : m.m21;
        float& c = x ? m.m12 : m.m22;
        const float across = x ? 2 * vb.x + vb.width : 2 * vb.y + vb.height;
        m.dx += across * a, m.dy += across * c;
        a = -a, c = -c;
        return m;
    };
    if (!b->smallVisual && replayable && fx) {
        delete b->mirrorX;
        b->mirrorX = mirrored(flip(true));
    }
    if (!b->smallVisual && replayable && fy) {
        delete b->mirrorY;
        b->mirrorY = mirrored(flip(false));
    }
    state = savedState;
    root->brush = f.brush;
    SetEngine(f.outer);
    b->SetVisualSource(nullptr);
    root->brushKind = f.kind;
    if (b->smallVisual) {
        const uint32_t average = b->content ? b->content->AverageSurfaceColor() : 0;
        auto* solid = new (std::nothrow) XGE_SolidBrush(average);
        xpsDeleteModelBrush(root->brush);
        root->brush = solid;
    }
    return InstallBrush();
}
