// Engine state, transforms and path construction.
#include "engine/XGE.h"

#include <cmath>
#include <cstdio>

#include "render/XGE_RenderBrush.h"
#include "scan/XGE_DeviceClip.h"
#include "scan/XGE_EvalPath.h"
#include "surface/XGE_Surface.h"

namespace {

// Rejects NaN as well as both infinities.
bool Finite(const _XGE_POINT_REAL& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

// The canvas stack is not freed here; the engine's destructor frees it for a run that is still
// open.
XGE_Glyphs::~XGE_Glyphs() {
    delete clip;
    delete clipGeometry;
    delete opacityMask;
    delete fillBrush;
    delete[] caretStops;
}

// Widens the run's row range. topRow starts at the largest int and bottomRow at the smallest, so
// the first call sets both; left and right go only to the canvas.
void XGE_Glyphs::SetExtents(int left, int top, int right, int bottom) {
    if (canvasStack) canvasStack->SetCanvasExtents(left, top, right, bottom);
    topRow = std::min(topRow, top);
    bottomRow = std::max(bottomRow, bottom);
}

XGE::XGE(XGE_InstanceState* data, float, float, const _XGE_MATRIX_REAL* pageMatrix, XGE_Surface* surface,
         unsigned channels, unsigned bitsPerChannel)
    : subSurfaceChannels(channels), subSurfaceBits(bitsPerChannel), surface(surface), instance(data) {
    canvasStack = new XGE_Canvas();
    // Page units are 1/96 inch, so a 192 dpi surface gives a scale of 2 and a point at 10 lands on
    // pixel 20.
    const float sx = surface ? float(surface->m_dpiX) / 96.0f : 1.0f;
    const float sy = surface ? float(surface->m_dpiY) / 96.0f : 1.0f;
    transform = {sx, 0, 0, sy, 0, 0};
    geometryMatrix = XGE_IDENTITY_MATRIX;
    if (pageMatrix) {
        // The scale is copied because transform is also the output of the product.
        const _XGE_MATRIX_REAL scale = transform;
        ConcatMatrix(&scale, pageMatrix, &transform);
    }
    // Without a surface there is no root clip, and clip stays null.
    if (!surface) return;
    // The root clip covers the whole surface.
    XGE_PathGeometry* rect = new (std::nothrow) XGE_PathGeometry();
    if (!rect) return;
    const float w = float(surface->m_width), h = float(surface->m_rows);
    const _XGE_POINT_REAL pts[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    rect->Add(XGE_OP_MOVE, &pts[0], 1);
    for (int i = 1; i < 4; ++i) rect->Add(XGE_OP_LINE, &pts[i], 1);
    rect->Add(XGE_OP_CLOSE, nullptr, 0);
    XGE_DeviceClip* root = new (std::nothrow) XGE_DeviceClip(int(surface->m_rows), nullptr);
    if (root) {
        XGE_PathClip sink(nullptr, root, nullptr);
        // The root canvas and the engine's current clip share this one object. If the evaluation
        // fails or yields no rows, it is deleted and both pointers stay null.
        if (XGE_EvaluatePath(rect, &sink, 1.0f, nullptr) == 0 && root->HasRows()) {
            canvasStack->deviceClip = root;
            clip = root;
        } else {
            delete root;
        }
    }
    delete rect;
}

static void DeleteCanvases(XGE_Canvas* c) {
    while (c) {
        // The link is read before the node that holds it is deleted.
        XGE_Canvas* next = c->next;
        if (c->subSurface) delete reinterpret_cast<XGE_Surface*>(c->subSurface);
        delete c;
        c = next;
    }
}

// Open elements hold the canvas stack; everything the engine or an open
// element owns goes.
XGE::~XGE() {
    // Deletes the private font copies from disk, not just their names.
    for (const std::string& f : privateFonts_) std::remove(f.c_str());
    DeleteCanvases(canvasStack);
    if (path) {
        DeleteCanvases(path->canvasStack);
        // The stack has just been freed, so the pointer is cleared before the element itself is
        // destroyed.
        path->canvasStack = nullptr;
        delete path;
    }
    if (glyphs) {
        DeleteCanvases(glyphs->canvasStack);
        glyphs->canvasStack = nullptr;
        delete glyphs;
    }
    delete pathGeometry;
}

// Transforms ---------------------------------------------------------------

void XGE::SetRenderTransform(float m11, float m12, float m21, float m22, float dx, float dy) {
    // Catches a matrix with only m22 left, or with four equal terms, before the general
    // singularity test. Such a matrix flattens the element to a line or point, so the element is
    // hidden and transform stays as it was.
    const bool degenerate = (m11 == 0 && m12 == 0 && m21 == 0) || (m11 == m12 && m12 == m21 && m21 == m22);
    const _XGE_MATRIX_REAL m{m11, m12, m21, m22, dx, dy};
    if (degenerate || XGE_MatrixSingular(m)) {
        Hide();
        return;
    }
    const _XGE_MATRIX_REAL outer = transform;
    ConcatMatrix(&outer, &m, &transform);
}

// Changes only geometryMatrix, so it affects points added from now on to the geometry in progress.
// StartClipData, or a StartPathData that makes a new geometry, overwrites it with transform.
void XGE::SetGeometryTransform(float m11, float m12, float m21, float m22, float dx, float dy) {
    const _XGE_MATRIX_REAL m{m11, m12, m21, m22, dx, dy};
    ConcatMatrix(&transform, &m, &geometryMatrix);
}

// Combines as SetRenderTransform does, but has no singularity test and so never hides the element.
void XGE::SetMatrixTransform(float m11, float m12, float m21, float m22, float dx, float dy) {
    const _XGE_MATRIX_REAL m{m11, m12, m21, m22, dx, dy};
    const _XGE_MATRIX_REAL outer = transform;
    ConcatMatrix(&outer, &m, &transform);
}

// Scales the two diagonal terms in place; m12, m21 and the offsets keep their values.
void XGE::SetScale(float sx, float sy) {
    transform.m11 *= sx;
    transform.m22 *= sy;
}

// Marks the innermost open element. An open path or glyph run holds the canvas stack itself, so a
// non-null canvasStack here means that a canvas is innermost. Answers false when nothing is open.
bool XGE::Hide() {
    if (canvasStack) {
        canvasStack->hidden = true;
    } else if (path) {
        path->hidden = 1;
    } else if (glyphs) {
        glyphs->hidden = 1;
    } else {
        return false;
    }
    return true;
}

// Path geometry -----------------------------------------------------------

XGE_STATUS XGE::StartPathData() {
    if (!pathGeometry) {
        pathGeometry = new (std::nothrow) XGE_PathGeometry();
        if (!pathGeometry) return status = XGE_STATUS_OUT_OF_MEMORY;
        geometryMatrix = transform;
    }
    return 0;
}

XGE_STATUS XGE::StartClipData() {
    // Without vector output the old geometry goes first, so it is gone even if the allocation
    // fails. A vector surface keeps it until the new one exists.
    if (!surface || !surface->VectorSupport()) DiscardPathGeometry();
    XGE_PathGeometry* g = new (std::nothrow) XGE_PathGeometry();
    if (!g) return status = XGE_STATUS_OUT_OF_MEMORY;
    delete pathGeometry;
    pathGeometry = g;
    geometryMatrix = transform;
    return 0;
}

void XGE::DiscardPathGeometry() {
    delete pathGeometry;
    pathGeometry = nullptr;
}

// The geometry object stays, so a later StartPathData reuses it together with the old
// geometryMatrix.
void XGE::ClearPath() {
    if (pathGeometry) pathGeometry->Destroy();
}

void XGE::SetFillRule(XGE_FILL_RULE rule) {
    if (pathGeometry) pathGeometry->fillRule = rule;
}

// Path construction ------------------------------------------------------

_XGE_POINT_REAL XGE::Map(float x, float y) const { return XGE_TransformPoint(geometryMatrix, {x, y}); }

// Applies only the linear part of the matrix, since the current point already includes the
// translation. With a scale of 2, dx 10 from device x 100 gives 120. Callers must have checked
// HasCurrentPoint, as pathGeometry is used unchecked.
_XGE_POINT_REAL XGE::MapOffset(float dx, float dy) const {
    const _XGE_MATRIX_REAL& m = geometryMatrix;
    const _XGE_POINT_REAL c = pathGeometry->current;
    return {c.x + (m.m11 * dx + m.m21 * dy), c.y + (m.m12 * dx + m.m22 * dy)};
}

// Maps a device point back through geometryMatrix, for steps that need the current point in the
// coordinates of their arguments.
_XGE_POINT_REAL XGE::ToUser(_XGE_POINT_REAL device) const {
    _XGE_MATRIX_REAL inv;
    InvertMatrix(&inv, &geometryMatrix);
    return XGE_TransformPoint(inv, device);
}

bool XGE::HasCurrentPoint() const { return pathGeometry && pathGeometry->lastPointCount != 0; }

// A construction step refuses non-finite input and a missing geometry with
// status 1; a non-zero status skips it.
bool XGE::Refused(std::initializer_list<float> values) {
    // The first failure stays in the status word and is not overwritten by later steps.
    if (status) return true;
    if (!pathGeometry) {
        status = XGE_STATUS_REFUSED;
        return true;
    }
    for (float v : values) {
        if (!std::isfinite(v)) {
            status = XGE_STATUS_REFUSED;
            return true;
        }
    }
    return false;
}

bool XGE::Append(XGE_PATH_OP op, const _XGE_POINT_REAL* pts, int n) {
    if (!pathGeometry) {
        status = XGE_STATUS_REFUSED;
        return false;
    }
    // Checked again after mapping, because finite input can overflow in the matrix: 3e38 under a
    // scale of 2 becomes infinite. Markers pass n = 0 with null points, which this loop never
    // touches.
    for (int i = 0; i < n; ++i) {
        if (!Finite(pts[i])) {
            if (!status) status = XGE_STATUS_REFUSED;
            return false;
        }
    }
    const XGE_STATUS r = pathGeometry->Add(op, pts, n);
    if (r && !status) status = r;
    return r == 0;
}

void XGE::MoveTo(float x, float y) {
    if (Refused({x, y})) return;
    const _XGE_POINT_REAL p = Map(x, y);
    Append(XGE_OP_MOVE, &p, 1);
}

void XGE::rMoveTo(float dx, float dy) {
    if (Refused({dx, dy})) return;
    // With no current point the offset counts from the origin, so the move is taken as absolute.
    if (!HasCurrentPoint()) return MoveTo(dx, dy);
    const _XGE_POINT_REAL p = MapOffset(dx, dy);
    Append(XGE_OP_MOVE, &p, 1);
}

void XGE::LineTo(float x, float y) {
    if (Refused({x, y})) return;
    const _XGE_POINT_REAL p = Map(x, y);
    Append(XGE_OP_LINE, &p, 1);
}

void XGE::rLineTo(float dx, float dy) {
    if (Refused({dx, dy})) return;
    if (!HasCurrentPoint()) return LineTo(dx, dy);
    const _XGE_POINT_REAL p = MapOffset(dx, dy);
    Append(XGE_OP_LINE, &p, 1);
}

void XGE::HorzLineTo(float x) {
    // Without a current point the step is dropped and the status stays unchanged.
    if (Refused({x}) || !HasCurrentPoint()) return;
    // The y is recovered in user space because the line is horizontal there; under a rotation it
    // is slanted on the device.
    const _XGE_POINT_REAL u = ToUser(pathGeometry->current);
    const _XGE_POINT_REAL p = Map(x, u.y);
    Append(XGE_OP_LINE, &p, 1);
}

void XGE::rHorzLineTo(float dx) {
    if (Refused({dx}) || !HasCurrentPoint()) return;
    // Needs no inverse mapping, since the offset is applied straight to the device point.
    rLineTo(dx, 0);
}

void XGE::VertLineTo(float y) {
    if (Refused({y}) || !HasCurrentPoint()) return;
    const _XGE_POINT_REAL u = ToUser(pathGeometry->current);
    const _XGE_POINT_REAL p = Map(u.x, y);
    Append(XGE_OP_LINE, &p, 1);
}

void XGE::rVertLineTo(float dy) {
    if (Refused({dy}) || !HasCurrentPoint()) return;
    rLineTo(0, dy);
}

void XGE::CurveTo(float x1, float y1, float x2, float y2, float x, float y) {
    if (Refused({x1, y1, x2, y2, x, y})) return;
    const _XGE_POINT_REAL p[3] = {Map(x1, y1), Map(x2, y2), Map(x, y)};
    Append(XGE_OP_CUBIC, p, 3);
}

void XGE::rCurveTo(float dx1, float dy1, float dx2, float dy2, float dx, float dy) {
    if (Refused({dx1, dy1, dx2, dy2, dx, dy}) || !HasCurrentPoint()) return;
    // All three offsets count from the same current point, which moves only once the whole curve
    // is appended.
    const _XGE_POINT_REAL p[3] = {MapOffset(dx1, dy1), MapOffset(dx2, dy2), MapOffset(dx, dy)};
    Append(XGE_OP_CUBIC, p, 3);
}

void XGE::SmoothFrom(_XGE_POINT_REAL c2, _XGE_POINT_REAL end) {
    const XGE_PathGeometry& g = *pathGeometry;
    _XGE_POINT_REAL c1 = g.current;
    // After a plain cubic, the first control point mirrors the previous second one about the
    // current point: current (10, 10) and control (8, 6) give (12, 14). After any other step,
    // including a converted quadratic, it is the current point itself.
    if (g.lastOps && g.lastOps->count > 0 && g.lastOp == XGE_OP_CUBIC)
        c1 = {2 * g.current.x - g.lastPoints[1].x, 2 * g.current.y - g.lastPoints[1].y};
    const _XGE_POINT_REAL p[3] = {c1, c2, end};
    Append(XGE_OP_CUBIC, p, 3);
}

void XGE::SmoothCurveTo(float x2, float y2, float x, float y) {
    if (Refused({x2, y2, x, y}) || !HasCurrentPoint()) return;
    SmoothFrom(Map(x2, y2), Map(x, y));
}

void XGE::rSmoothCurveTo(float dx2, float dy2, float dx, float dy) {
    if (Refused({dx2, dy2, dx, dy}) || !HasCurrentPoint()) return;
    SmoothFrom(MapOffset(dx2, dy2), MapOffset(dx, dy));
}

// The quadratic is raised to a cubic in user space.
void XGE::QuadFrom(_XGE_POINT_REAL p0, _XGE_POINT_REAL q, _XGE_POINT_REAL e) {
    // The control points lie two thirds of the way from each end to q. For (0, 0), (3, 3), (6, 0)
    // they are (2, 2) and (4, 2).
    const _XGE_POINT_REAL c1{p0.x + (q.x - p0.x) * 0.6666667f, p0.y + (q.y - p0.y) * 0.6666667f};
    const _XGE_POINT_REAL c2{c1.x + (e.x - p0.x) * 0.33333334f, c1.y + (e.y - p0.y) * 0.33333334f};
    const _XGE_POINT_REAL p[3] = {Map(c1.x, c1.y), Map(c2.x, c2.y), Map(e.x, e.y)};
    Append(XGE_OP_CUBIC_CONVERTED, p, 3);
}

void XGE::QuadCurveTo(float x1, float y1, float x, float y) {
    if (Refused({x1, y1, x, y})) return;
    QuadFrom(ToUser(pathGeometry->current), {x1, y1}, {x, y});
}

void XGE::rQuadCurveTo(float dx1, float dy1, float dx, float dy) {
    if (Refused({dx1, dy1, dx, dy}) || !HasCurrentPoint()) return;
    const _XGE_POINT_REAL p0 = ToUser(pathGeometry->current);
    // Both offsets count from the start point, so the end is not relative to the control point.
    QuadFrom(p0, {p0.x + dx1, p0.y + dy1}, {p0.x + dx, p0.y + dy});
}

// Close and the bypass markers append even after a failure, but never clear
// the status: it stays until the next element starts.
void XGE::ClosePath() { Append(XGE_OP_CLOSE, nullptr, 0); }

void XGE::BypassFillSubPathStart() {
    // The flag is set only after a successful append, which also guarantees that pathGeometry is
    // not null.
    if (Append(XGE_OP_NOFILL_BEGIN, nullptr, 0)) pathGeometry->hasBypass = 1;
}
void XGE::BypassFillSubPathEnd() {
    if (Append(XGE_OP_NOFILL_END, nullptr, 0)) pathGeometry->hasBypass = 1;
}
void XGE::BypassStrokeSubPathStart() {
    if (Append(XGE_OP_NOSTROKE_BEGIN, nullptr, 0)) pathGeometry->hasBypass = 1;
}
void XGE::BypassStrokeSubPathEnd() {
    if (Append(XGE_OP_NOSTROKE_END, nullptr, 0)) pathGeometry->hasBypass = 1;
}
