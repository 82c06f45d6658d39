/*
 * Receives stroke pieces in stroke space and sends each one to the surface as a move followed by
 * lines or cubics. Offsets are added to the points before the matrix is applied, so a non-uniform
 * scale stretches the pen as well as the path. With a null surface the points are still mapped,
 * but nothing is drawn.
 */
#include "scan/XGE_PathStrokeVec.h"

#include "surface/XGE_Surface.h"

using P = _XGE_POINT_REAL;

XGE_PathStrokeVec::XGE_PathStrokeVec(XGE_XPSPath* path, void* s, void* matrix)
    : XGE_PathStroke(path, nullptr, matrix), surface(static_cast<XGE_Surface*>(s)) {}

void XGE_PathStrokeVec::tMoveTo(const P& p) {
    const P d = XGE_TransformPoint(matrix, p);
    if (surface) surface->MoveTo(d.x, d.y);
}

void XGE_PathStrokeVec::tLineTo(const P& p) {
    const P d = XGE_TransformPoint(matrix, p);
    if (surface) surface->LineTo(d.x, d.y);
}

void XGE_PathStrokeVec::tCurveTo(const P& c1, const P& c2, const P& end) {
    const P a = XGE_TransformPoint(matrix, c1), b = XGE_TransformPoint(matrix, c2), e = XGE_TransformPoint(matrix, end);
    if (surface) surface->CurveTo(a.x, a.y, b.x, b.y, e.x, e.y);
}

void XGE_PathStrokeVec::PieceBody(const P& p, const P& q, const P& a, const P& b) {
    tMoveTo({p.x + a.x, p.y + a.y});
    tLineTo({q.x + a.x, q.y + a.y});
    tLineTo({q.x + b.x, q.y + b.y});
    tLineTo({p.x + b.x, p.y + b.y});
}

// A wedge holding the vertex; with side B outer it runs from the outgoing
// side, so that every figure has the orientation of the bodies.
void XGE_PathStrokeVec::PieceJoin(const JoinPiece& j) {
    if (j.reversal) return;
    const int n = j.count;
    // Reading the points backwards reverses the walk: with n = 4, at(0) is pts[3]. A round join
    // has to bring exactly four points, because they form one cubic.
    auto at = [&](int i) { return j.sideA ? j.pts[i] : j.pts[n - 1 - i]; };
    tMoveTo(at(0));
    if (j.style == XGE_JOIN_ROUND)
        tCurveTo(at(1), at(2), at(3));
    else
        for (int i = 1; i < n; ++i) tLineTo(at(i));
    tLineTo(j.v);
}

void XGE_PathStrokeVec::PieceCap(const CapPiece& c) {
    if (c.cap == XGE_CAP_FLAT) return;  // the body figure is closed already
    tMoveTo(c.pts[0]);
    if (c.cap == XGE_CAP_ROUND) {
        tCurveTo(c.pts[1], c.pts[2], c.pts[3]);
        // The second cubic starts at the current point, pts[3], so pts[4] is not read.
        tCurveTo(c.pts[5], c.pts[6], c.pts[7]);
        return;
    }
    for (int i = 1; i < c.count; ++i) tLineTo(c.pts[i]);
}

void XGE_PathStrokeVec::PieceSpot(const P arcs[13]) {
    tMoveTo(arcs[0]);
    // Thirteen points make one start and four cubics of three points each.
    for (int i = 1; i < 13; i += 3) tCurveTo(arcs[i], arcs[i + 1], arcs[i + 2]);
}
