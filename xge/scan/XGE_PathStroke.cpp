/*
 * Builds the outline of a stroked path as directed edges in an edge list. Points arrive in device
 * space, inverse takes them to pen space, where bodies, joins, caps and dashes are laid out, and
 * AddEdge sends the results back through matrix. StrokeLineTo draws a segment and the join before
 * it, but leaves the figure's start cap to ClosePath or EndSubPath, since a closed figure may need
 * a join there instead. Init must run before the first MoveTo, as it sets halfWidth and clears
 * status_.
 */
#include "scan/XGE_PathStroke.h"

#include <algorithm>
#include <cmath>

#include "scan/XGE_EdgeList.h"
#include "scan/XGE_XPSPath.h"

namespace {

using P = _XGE_POINT_REAL;

constexpr double kPi = 3.14159265358979323846;
constexpr float kOneDegree = 0.017453f;
constexpr float kArc = 0.5522848f;          // quarter-circle control arm
// Times pi/2 this gives 0.5522848, so a round join of 90 degrees uses the same arm as kArc.
constexpr float kRoundJoinArm = 0.35159552f;  // control arm per radian of turn
constexpr float kSegmentLimit = 1e12f;
// Arc pieces flatter than this (device pixels) are not split further.
constexpr float kArcFlatness = 1.0f / 16;
// Dash walks: pieces of one segment, and of one evaluation, beyond which the
// rest is stroked solid.
constexpr uint32_t kPiecesPerSegment = 4096;
constexpr uint32_t kPiecesPerStroke = 16384;

P Add(P a, P b) { return {a.x + b.x, a.y + b.y}; }
P Sub(P a, P b) { return {a.x - b.x, a.y - b.y}; }
P Scale(P a, float s) { return {a.x * s, a.y * s}; }
bool Same(P a, P b) { return a.x == b.x && a.y == b.y; }

// Equal points give angle 0, so a cap on a zero-length segment faces along +x.
float Theta(P from, P to) {
    return static_cast<float>(std::atan2(double(to.y) - from.y, double(to.x) - from.x));
}

// Unit direction and the normal pair (hw·sin θ, hw·cos θ).
struct Frame {
    // a() and b() are the opposite offsets from the centre line to its two sides. For theta 0 and
    // hw 2, t is (1,0), n is (0,2), a() is (0,-2) and b() is (0,2).
    P t, n;
    P a() const { return {n.x, -n.y}; }
    P b() const { return {-n.x, n.y}; }
};

Frame FrameOf(float theta, float hw) {
    const double s = std::sin(double(theta)), c = std::cos(double(theta));
    return {{static_cast<float>(c), static_cast<float>(s)},
            {static_cast<float>(hw * s), static_cast<float>(hw * c)}};
}

P Mid(P a, P b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

}  // namespace

float XGE_ThinStrokeThickness(float dpi, float thickness, bool* antiAlias) {
    if (!std::isfinite(thickness) || !std::isfinite(dpi) || thickness == 0) return 0;
    // Width in device pixels. A thickness of 0.48 at 300 dpi is 1.5 pixels, so antialiasing is
    // switched on and the result is 0.48 / 1.5 * 4 = 1.28, which is 4 pixels. The sign of
    // thickness survives because w is absolute.
    const float w = std::fabs(dpi * thickness / 96.0f);
    if (w < 4) {
        *antiAlias = true;
        if (dpi >= 300) return thickness / w * 4;
    }
    return thickness;
}

XGE_PathStroke::XGE_PathStroke(XGE_XPSPath* path, void* target, void* m)
    : XGE_EvalPathBase(target), path(path), inverse(XGE_IDENTITY_MATRIX), matrix(XGE_IDENTITY_MATRIX) {
    if (m) matrix = *static_cast<const _XGE_MATRIX_REAL*>(m);
    InvertMatrix(&inverse, &matrix);
    // Lengths of the transformed unit x and y vectors. A plain scale by 3 and 4 gives deviceScale_
    // 4, used for flatness and dash limits, and penScale_ 5, used for the clip margin.
    const double c1 = std::hypot(double(matrix.m11), double(matrix.m12));
    const double c2 = std::hypot(double(matrix.m21), double(matrix.m22));
    const double s = std::max(c1, c2);
    deviceScale_ = std::isfinite(s) && s > 0 ? static_cast<float>(s) : 1.0f;
    // Bounds the pen's largest stretch (the largest singular value).
    penScale_ = std::hypot(c1, c2);
}

bool XGE_PathStroke::OutsideTarget(float x0, float y0, float x1, float y1) const {
    // Dashes follow the length of the curve, which its chord does not keep.
    if (!target || dashed) return false;
    // The floor of 1.5 covers the corner of a square cap, about 1.414 half-widths from the end
    // point; 10 is the limit StrokeJoin assumes without a path. With halfWidth 1, penScale_ 5 and
    // limit 10 the box grows by 52 on each side.
    const double miter = path ? std::max(1.5, std::fabs(double(path->miterLimit))) : 10.0;
    const double reach = std::fabs(double(halfWidth)) * penScale_ * miter + 2;
    if (!std::isfinite(reach)) return false;
    return static_cast<const XGE_EdgeList*>(target)->OutsideClip(x0 - reach, y0 - reach, x1 + reach, y1 + reach);
}

int XGE_PathStroke::Emit(const P& p, const P& q) {
    P a = p, b = q;
    return static_cast<XGE_EdgeList*>(target)->AddEdge2(&a, &b);
}

int XGE_PathStroke::AddEdge(const P& p, const P& q) {
    // The first failure sticks: later calls add no edge, and the sink methods hand status_ back so
    // that the walk stops.
    if (!status_) status_ = Emit(XGE_TransformPoint(matrix, p), XGE_TransformPoint(matrix, q));
    return status_;
}

float XGE_PathStroke::DashEntry(uint32_t i) const { return XGE_DashAt(path, i); }

int XGE_PathStroke::Init() {
    halfWidth = (path ? path->strokeThickness : 1.0f) * 0.5f;
    subpathCount = 0;
    segmentCount = bypassCount = closing = reuseNormal = 0;
    startedWithBypass = 0;
    previous = last = {0, 0};
    dashPieces_ = 0;
    status_ = 0;
    StrokeResetDash();
    return 0;
}

void XGE_PathStroke::StrokeResetDash() {
    dashCount = XGE_DashCount(path);
    inGap = 0;
    startedMidElement = 0;
    dashOffset = path ? path->dashOffset : 0;
    // A single entry, or a second entry of zero, means no gap after the first dash, and the stroke
    // is treated as solid.
    dashed = dashCount > 1 && DashEntry(1) > 0;
    if (!dashed) return;
    // Only finite, non-negative entries with a period of at least about 1/16
    // device pixel are walked; anything else strokes solid.
    const double thickness = path->strokeThickness;
    double sum = 0;
    for (uint32_t i = 0; i < dashCount; ++i) {
        const float v = DashEntry(i);
        if (!std::isfinite(v) || v < 0) {
            dashed = 0;
            return;
        }
        sum += v;
    }
    // Dash entries are multiples of the stroke thickness, so the period is in pen units and
    // deviceScale_ turns it into pixels.
    const double period = std::fabs(thickness) * sum;
    if (!(period * deviceScale_ >= 1.0 / 16) || !std::isfinite(period) || !std::isfinite(dashOffset)) {
        dashed = 0;
        return;
    }
    gapAtPieceEnd = 0;
    dashIndex = 0;
    remaining = static_cast<float>(thickness * DashEntry(0));
    // Walks the offset into the pattern. Entries {2, 1} with thickness 2 and offset 2.5 give
    // period 6, first dash 4 and c = 5: the dash uses up 4, and the stroke starts inside the gap
    // with 1 of its 2 units left, so startedMidElement is set.
    double c = double(dashOffset) * thickness;
    // The pattern repeats after one period, or two when an odd count swaps
    // the roles of dash and gap.
    if (c < 0) c -= std::floor(c / period) * period;
    c = std::fmod(c, (dashCount & 1) ? 2 * period : period);
    float cf = static_cast<float>(c);
    // guard bounds the walk to little more than two passes over the entries, whatever rounding or
    // zero entries do to remaining.
    for (uint32_t guard = 0; cf >= remaining && guard < 2 * dashCount + 2; ++guard) {
        cf -= remaining;
        StrokeUpdateDashing();
    }
    remaining -= cf;
    startedMidElement = cf > 0;
}

// inGap flips independently of dashIndex. With three entries the second pass therefore starts with
// entry 0 as a gap, which is why an odd pattern repeats after two passes.
void XGE_PathStroke::StrokeUpdateDashing() {
    inGap = !inGap;
    if (++dashIndex >= static_cast<int32_t>(dashCount)) dashIndex = 0;
    remaining = path->strokeThickness * DashEntry(static_cast<uint32_t>(dashIndex));
}

int XGE_PathStroke::MoveTo(const P* p) {
    const P q = XGE_TransformPoint(inverse, *p);
    // firstSegmentEnd starts at the move point, so a sub-path without segments still gives the cap
    // code two valid, equal points.
    figureStart = cur = previous = last = firstSegmentEnd = q;
    segmentCount = bypassCount = 0;
    remainingAtPieceEnd = 0;
    startedWithBypass = 0;
    closing = 0;
    firstDrawn = 1;
    // DoMoveTo raises subpathCount before it calls MoveTo, so the dash pattern starts afresh with
    // each sub-path it opens.
    if (subpathCount > 0) StrokeResetDash();
    return status_;
}

int XGE_PathStroke::LineTo(const P* p) {
    // A line after a close makes the figure open again, and EndSubPath must then cap it.
    closing = 0;
    StrokeLineTo(XGE_TransformPoint(inverse, *p));
    return status_;
}

void XGE_PathStroke::StrokeSegment(P p, P q) {
    // After a turn too small to join, StrokeJoin sets reuseNormal; drawing this body with the
    // previous normal makes its sides meet the previous ones without a gap.
    if (!reuseNormal) cachedNormal = FrameOf(Theta(p, q), halfWidth).n;
    reuseNormal = 0;
    PieceBody(p, q, {cachedNormal.x, -cachedNormal.y}, {-cachedNormal.x, cachedNormal.y});
}

// Side a runs forward and side b runs back, the direction that joins and caps continue. From (0,0)
// to (10,0) with half-width 2 the edges are (0,-2) to (10,-2) and (10,2) to (0,2).
void XGE_PathStroke::PieceBody(const P& p, const P& q, const P& a, const P& b) {
    AddEdge(Add(p, a), Add(q, a));
    AddEdge(Add(q, b), Add(p, b));
}

void XGE_PathStroke::StrokeJoin(P p0, P v, P p2) {
    reuseNormal = 0;
    if (Same(p0, v) || Same(v, p2)) return;
    const XGE_LINE_JOIN join = path ? path->lineJoin : XGE_JOIN_MITER;
    // Inside a flattened curve curveState forces a bevel, since the pieces stand for one smooth
    // line and a miter or round join at each seam would serve no purpose.
    const int style = (join == XGE_JOIN_BEVEL || curveState) ? XGE_JOIN_BEVEL
                      : join == XGE_JOIN_MITER                ? XGE_JOIN_MITER
                      : join == XGE_JOIN_ROUND                ? XGE_JOIN_ROUND
                                                              : XGE_JOIN_BEVEL;
    const float hw = halfWidth;
    const float thIn = Theta(p0, v), thOut = Theta(v, p2);
    const float delta = thOut - thIn;
    const Frame in = FrameOf(thIn, hw), out = FrameOf(thOut, hw);
    const P u = in.t, w = out.t;
    JoinPiece j{};
    j.style = style;
    j.v = v;
    // The incoming offsets use the normal the last body was drawn with, not the one of thIn; the
    // two differ when that body reused an older normal, and the join has to meet the edges
    // actually drawn.
    j.ain = {cachedNormal.x, -cachedNormal.y};
    j.bin = {-cachedNormal.x, cachedNormal.y};
    j.aout = out.a();
    j.bout = out.b();
    const double cross = (double(v.y) - p0.y) * (double(p2.x) - v.x) - (double(v.x) - p0.x) * (double(p2.y) - v.y);
    const double dot = (double(v.x) - p0.x) * (double(p2.x) - v.x) + (double(v.y) - p0.y) * (double(p2.y) - v.y);
    const bool reversal = cross == 0 && dot < 0;
    // sideA says that the outer side of the turn is a. Going (1,0) then (0,1) gives cross = -1,
    // and a() of the incoming segment is (0,-hw), away from the turn. A round join on an exact
    // reversal has no outer side, so it is put on a.
    j.sideA = cross < 0 || (style == XGE_JOIN_ROUND && reversal);
    const P oin = Add(v, j.sideA ? j.ain : j.bin), oout = Add(v, j.sideA ? j.aout : j.bout);

    if (style == XGE_JOIN_BEVEL) {
        if (delta == 0) {
            reuseNormal = 1;
            return;
        }
        j.pts[0] = oin;
        j.pts[1] = oout;
        j.count = 2;
        PieceJoin(j);
        return;
    }
    if (std::fabs(delta) < kOneDegree) {
        reuseNormal = 1;
        return;
    }
    if (style == XGE_JOIN_MITER) {
        const float miter = path ? path->miterLimit : 10.0f;
        // A turn of +pi gives h = 0 and a turn of -pi gives h = pi. Both are reversals, where
        // sin(beta) below would approach zero and the miter tip would run off to infinity.
        const double h = (kPi - delta) / 2;
        if (kPi - delta == 0 || std::fabs(h - kPi) < 0.034907 || std::fabs(h) < 0.001) {
            // Reversal: a square extension beyond the vertex.
            const P e1 = Add(v, in.a()), e2 = Add(v, in.b());
            const P f = Scale(u, miter * hw);
            j.reversal = true;
            j.pts[0] = e1;
            j.pts[1] = Add(e1, f);
            j.pts[2] = Add(e2, f);
            j.pts[3] = e2;
            j.count = 4;
            PieceJoin(j);
            return;
        }
        // Brings the turn into (-pi, pi]; beta is then half the angle between the segments and L
        // the distance from vertex to tip. A 90 degree turn with hw 1 gives L = 1.414 and puts the
        // tip 1 unit past oin along u.
        double d = delta;
        if (d > kPi) d -= 2 * kPi;
        if (d <= -kPi) d += 2 * kPi;
        const double beta = (kPi - std::fabs(d)) / 2;
        const double L = hw / std::sin(beta);
        const P tip = Add(oin, Scale(u, static_cast<float>(L * std::cos(beta))));
        j.pts[0] = oin;
        if (L > double(miter) * hw) {
            // Cuts the tip square to the bisector at miter * hw from the vertex, by moving back k
            // along both sides. With hw 1, limit 1 and a 90 degree turn, k = 0.414 / 0.707 =
            // 0.586.
            const float k = static_cast<float>((L - double(miter) * hw) / std::cos(beta));
            j.pts[1] = Sub(tip, Scale(u, k));
            j.pts[2] = Add(tip, Scale(w, k));
            j.pts[3] = oout;
            j.count = 4;
        } else {
            j.pts[1] = tip;
            j.pts[2] = oout;
            j.count = 3;
        }
        PieceJoin(j);
        return;
    }
    // Round.
    double phi = delta;
    // Turns beyond half a circle are measured the short way round; the sign may be lost, but r
    // uses the magnitude alone.
    if (phi > kPi) phi = 2 * kPi - phi;
    if (phi < -kPi) phi += 2 * kPi;
    const float r = kRoundJoinArm * static_cast<float>(std::fabs(phi)) * hw;
    j.pts[0] = oin;
    j.pts[1] = Add(oin, Scale(u, r));
    j.pts[2] = Sub(oout, Scale(w, r));
    j.pts[3] = oout;
    j.count = 4;
    PieceJoin(j);
}

void XGE_PathStroke::PieceJoin(const JoinPiece& j) {
    // On an exact reversal the sides swap, so both chains, in.a to out.a and out.b to in.b, run
    // from pts[0] to pts[3]. Hence the same edges are added twice.
    if (j.reversal) {
        // Once for each side of the reversal.
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 3; ++i) AddEdge(j.pts[i], j.pts[i + 1]);
        return;
    }
    // Side B emits the outer construction the other way round.
    if (j.style == XGE_JOIN_ROUND) {
        if (j.sideA)
            StrokeBezier(j.pts[0], j.pts[1], j.pts[2], j.pts[3]);
        else
            StrokeBezier(j.pts[3], j.pts[2], j.pts[1], j.pts[0]);
    } else {
        for (int i = 0; i + 1 < j.count; ++i) {
            if (j.sideA)
                AddEdge(j.pts[i], j.pts[i + 1]);
            else
                AddEdge(j.pts[j.count - 1 - i], j.pts[j.count - 2 - i]);
        }
    }
    // The inner side goes through the vertex. On side b the chain runs backwards: the outgoing
    // body ends at v + bout, passes v, and goes on at v + bin, where the incoming body's edge
    // begins.
    const P& v = j.v;
    if (j.sideA) {
        AddEdge(Add(v, j.bout), v);
        AddEdge(v, Add(v, j.bin));
    } else {
        AddEdge(Add(v, j.ain), v);
        AddEdge(v, Add(v, j.aout));
    }
}

// end 2 puts the cap at q facing forward, other values put it at p facing back. Points run from a
// to b at the end and from b to a at the start, so the cap links the two sides of the body in
// their own directions.
void XGE_PathStroke::StrokeCapSegment(P p, P q, int end, int isDash) {
    XGE_LINE_CAP cap = XGE_CAP_FLAT;
    if (path) cap = isDash ? path->dashCap : end == 2 ? path->endCap : path->startCap;
    const Frame f = FrameOf(Theta(p, q), halfWidth);
    const P a = f.a(), b = f.b(), e = Scale(f.t, halfWidth);
    CapPiece c{};
    c.cap = cap;
    c.axis = p.x == q.x || p.y == q.y;
    c.n = f.n;
    P* o = c.pts;
    switch (cap) {
        case XGE_CAP_SQUARE:
            if (end == 2) {
                o[0] = Add(q, a), o[1] = Add(Add(q, a), e), o[2] = Add(Add(q, b), e), o[3] = Add(q, b);
            } else {
                o[0] = Add(p, b), o[1] = Sub(Add(p, b), e), o[2] = Sub(Add(p, a), e), o[3] = Add(p, a);
            }
            c.count = 4;
            break;
        case XGE_CAP_TRIANGLE:
            if (end == 2) {
                o[0] = Add(q, a), o[1] = Add(q, e), o[2] = Add(q, b);
            } else {
                o[0] = Add(p, b), o[1] = Sub(p, e), o[2] = Add(p, a);
            }
            c.count = 3;
            break;
        case XGE_CAP_ROUND:
            if (end == 2) {
                o[0] = Add(q, a), o[1] = Add(Add(q, a), Scale(e, kArc)), o[2] = Add(Add(q, e), Scale(a, kArc));
                // The middle point is stored twice so that pts and pts + 4 are two complete
                // quarter arcs for PieceCap.
                o[3] = o[4] = Add(q, e);
                o[5] = Add(Add(q, e), Scale(b, kArc)), o[6] = Add(Add(q, b), Scale(e, kArc)), o[7] = Add(q, b);
            } else {
                o[0] = Add(p, b), o[1] = Sub(Add(p, b), Scale(e, kArc)), o[2] = Add(Sub(p, e), Scale(b, kArc));
                o[3] = o[4] = Sub(p, e);
                o[5] = Add(Sub(p, e), Scale(a, kArc)), o[6] = Sub(Add(p, a), Scale(e, kArc)), o[7] = Add(p, a);
            }
            c.count = 8;
            break;
        default:
            c.cap = XGE_CAP_FLAT;
            // A flat cap on a zero-length segment adds nothing, while the other styles still draw
            // a mark, for instance for a sub-path that has a move and no line.
            if (Same(p, q)) return;
            if (end == 2) {
                o[0] = Add(q, a), o[1] = Add(q, b);
            } else {
                o[0] = Add(p, b), o[1] = Add(p, a);
            }
            c.count = 2;
            break;
    }
    PieceCap(c);
}

void XGE_PathStroke::PieceCap(const CapPiece& c) {
    if (c.cap != XGE_CAP_ROUND) {
        for (int i = 0; i + 1 < c.count; ++i) AddEdge(c.pts[i], c.pts[i + 1]);
        return;
    }
    const P* arcs[2] = {c.pts, c.pts + 4};
    if (c.axis) {
        const float ny = c.n.y * matrix.m22, nx = c.n.x * matrix.m11;
        if (std::fabs(ny) < 1 && std::fabs(nx) < 1) {
            // Below a device pixel: the triangle cap.
            AddEdge(arcs[0][0], arcs[0][3]);
            AddEdge(arcs[1][0], arcs[1][3]);
            return;
        }
        // Here the half-width is below about 3.6 device pixels (2 / 0.5522848), and the control
        // polygon stands in for the curve.
        if (std::fabs(kArc * ny) < 2 && std::fabs(kArc * nx) < 2) {
            for (const P* arc : arcs)
                for (int i = 0; i < 3; ++i) AddEdge(arc[i], arc[i + 1]);
            return;
        }
    }
    for (const P* arc : arcs) StrokeBezier(arc[0], arc[1], arc[2], arc[3]);
}

// A full circle from four quarter arcs that share their end points, starting and ending at (x -
// hw, y). ClosePath draws it for a closed figure without segments, whatever the cap style.
void XGE_PathStroke::StrokeSpot(float x, float y) {
    const float hw = halfWidth, k = kArc * hw;
    const P arcs[13] = {{x - hw, y},     {x - hw, y - k}, {x - k, y - hw}, {x, y - hw}, {x + k, y - hw},
                        {x + hw, y - k}, {x + hw, y},     {x + hw, y + k}, {x + k, y + hw}, {x, y + hw},
                        {x - k, y + hw}, {x - hw, y + k}, {x - hw, y}};
    PieceSpot(arcs);
}

void XGE_PathStroke::PieceSpot(const P arcs[13]) {
    for (int i = 0; i < 12; i += 3) StrokeBezier(arcs[i], arcs[i + 1], arcs[i + 2], arcs[i + 3]);
}

// Subdivides until the flatness measure stops changing, reaches zero or
// falls below a fraction of a device pixel, or the stack is full; each piece
// is drawn along its control polygon.
// True when the device image of the control hull lies wholly beyond a side
// of the clip, where the chord adds the same crossings as the curve.
bool XGE_PathStroke::HullOutside(const P* q) const {
    if (!target) return false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < 4; ++i) {
        const P d = XGE_TransformPoint(matrix, q[i]);
        if (i == 0 || d.x < x0) x0 = d.x;
        if (i == 0 || d.x > x1) x1 = d.x;
        if (i == 0 || d.y < y0) y0 = d.y;
        if (i == 0 || d.y > y1) y1 = d.y;
    }
    return static_cast<const XGE_EdgeList*>(target)->OutsideClip(x0, y0, x1, y1);
}

void XGE_PathStroke::StrokeBezier(P p0, P p1, P p2, P p3) {
    const P whole[4] = {p0, p1, p2, p3};
    if (HullOutside(whole)) {
        AddEdge(p0, p3);
        return;
    }
    constexpr int kDepth = 40;
    P stack[kDepth][4];
    int top = 0;
    stack[0][0] = p0;
    stack[0][1] = p1;
    stack[0][2] = p2;
    stack[0][3] = p3;
    P pen = p0;
    // The measure is never negative, so -1 cannot match on the first pass.
    float lastX = -1;
    // Pixels turned into pen units: with deviceScale_ 4 the limit is 1/64. At scale 1 a quarter
    // arc of radius 10 measures about 11, drops to a quarter at each halving and passes 1/16 after
    // four, giving 16 pieces if none lies outside the clip.
    const float flat = kArcFlatness / deviceScale_;
    while (top >= 0 && !status_) {
        P* q = stack[top];
        const double m = double(std::fabs(q[0].x + q[2].x - 2 * q[1].x)) + std::fabs(q[0].y + q[2].y - 2 * q[1].y) +
                         std::fabs(q[1].x + q[3].x - 2 * q[2].x) + std::fabs(q[1].y + q[3].y - 2 * q[2].y);
        const float x = static_cast<float>(m);
        if (top > 0 && HullOutside(q)) {
            AddEdge(pen, q[3]);
            pen = q[3];
            --top;
            continue;
        }
        // lastX belongs to the piece split last; an equal measure means that splitting no longer
        // makes it flatter. The negated test also stops on NaN.
        if (x == lastX || !(x > flat) || top == kDepth - 1) {
            AddEdge(pen, q[1]);
            AddEdge(q[1], q[2]);
            AddEdge(q[2], q[3]);
            pen = q[3];
            --top;
            continue;
        }
        const P a01 = Mid(q[0], q[1]), a12 = Mid(q[1], q[2]), a23 = Mid(q[2], q[3]);
        const P b0 = Mid(a01, a12), b1 = Mid(a12, a23), mid = Mid(b0, b1);
        P* h = stack[top + 1];
        h[0] = q[0];
        h[1] = a01;
        h[2] = b0;
        h[3] = mid;
        q[0] = mid;
        q[1] = b1;
        q[2] = a23;
        lastX = x;
        ++top;
    }
}

void XGE_PathStroke::StrokeLineTo(P p) {
    P k = cur;
    // A zero-length line has no direction, so it is dropped before it can count as a segment or
    // cause a join.
    if (Same(p, k)) return;
    ++segmentCount;
    // A join needs a drawn segment right before this one. With dashes, the last piece must also
    // have stopped partway through a dash; a finished dash already has its end cap.
    bool joined = segmentCount > 1 && bypassCount == 0 &&
                  (!dashed || (!gapAtPieceEnd && remainingAtPieceEnd != 0));
    k.x = std::min(k.x, kSegmentLimit);
    k.y = std::min(k.y, kSegmentLimit);
    // After a bypassed stretch the pattern begins again from its offset.
    if (dashed && bypassCount != 0) StrokeResetDash();
    if (segmentCount == 1) {
        firstDrawn = !dashed || !inGap;
        firstSegmentEnd = p;
    }
    if (bypassCount != 0 && !dashed)
        StrokeCapSegment(k, p, 1, 0);
    else if (joined)
        StrokeJoin(previous, k, p);
    bypassCount = 0;

    if (!dashed) {
        StrokeSegment(k, p);
    } else {
        const Frame f = FrameOf(Theta(k, p), halfWidth);
        const P t = f.t;
        P at = k;
        bool firstPiece = true;
        uint32_t pieces = 0;
        while (!status_) {
            // The distance left to p is worked out afresh for each piece from the larger
            // component, which avoids dividing by a tiny sine or cosine. With dash 4 and gap 2, a
            // segment of 10 gives a dash of 4, a gap of 2 and a dash of 4.
            const float dx = p.x - at.x, dy = p.y - at.y;
            float F;
            if (dx == 0)
                F = std::fabs(dy);
            else if (dy == 0)
                F = std::fabs(dx);
            else if (std::fabs(dy) < std::fabs(dx))
                F = static_cast<float>(dx / double(t.x));
            else
                F = static_cast<float>(dy / double(t.y));
            if (!(F > 0)) break;
            // Past the piece budget the rest of the segment is one dash.
            const bool solidRest = ++pieces > kPiecesPerSegment || ++dashPieces_ > kPiecesPerStroke;
            if (solidRest) inGap = 0;
            float len;
            bool lastPiece;
            // A dash ending within 1e-4 of the segment's end counts as ending there, so no sliver
            // is left over.
            if (!solidRest && F - remaining > 1e-4f) {
                len = remaining;
                lastPiece = false;
            } else {
                len = F;
                lastPiece = true;
                remaining -= F;
                if (remaining < 1e-4f) remaining = 0;
            }
            const P end = Add(at, Scale(t, len));
            const P vec = Sub(end, at);
            const bool figureFirst = segmentCount == 1 && firstPiece;
            if (figureFirst) firstPieceVector = vec;
            if (!inGap) {
                StrokeSegment(at, end);
                // The figure's first piece gets no start cap here because ClosePath may join it to
                // the last one; a joined piece needs none.
                if (!figureFirst && !(firstPiece && joined)) StrokeCapSegment(at, end, 1, 1);
                // A dash cut off by the segment's end stays uncapped, as the next segment may
                // carry it round the corner.
                if (!(lastPiece && remaining != 0)) StrokeCapSegment(at, end, 2, 1);
            }
            firstPiece = false;
            joined = false;
            // Saved before StrokeUpdateDashing moves on, since the joins and caps that follow need
            // to know how this piece ended.
            gapAtPieceEnd = inGap;
            remainingAtPieceEnd = remaining;
            if (!lastPiece) {
                StrokeUpdateDashing();
                at = end;
                continue;
            }
            if (remaining == 0) StrokeUpdateDashing();
            // If a gap ends exactly at the segment's end, a dash starts there. These points give
            // its place and direction in case no further segment draws it.
            lastPieceEnd = end;
            lastPieceSuccessor = Add(end, vec);
            break;
        }
    }
    previous = k;
    cur = last = p;
}

int XGE_PathStroke::StepTo(const P* pt, XGE_PATHCURVETO_STATE) {
    closing = 0;
    const P p = XGE_TransformPoint(inverse, *pt);
    // The first step of a bypass finishes what was drawn before it; later steps find bypassCount
    // raised and add no caps.
    if (bypassCount == 0) {
        if (dashed && gapAtPieceEnd && remainingAtPieceEnd == 0) {
            StrokeCapSegment(lastPieceEnd, lastPieceSuccessor, 1, 1);
            StrokeCapSegment(previous, last, 2, 1);
        } else if (dashed && !inGap && remainingAtPieceEnd != 0) {
            StrokeCapSegment(previous, last, 2, 1);
        } else if (!dashed && segmentCount != 0) {
            StrokeCapSegment(previous, last, 2, 0);
        }
    }
    ++bypassCount;
    previous = cur;
    cur = last = p;
    // Nothing was drawn at the figure's start, so ClosePath and EndSubPath must put no start cap
    // there.
    if (segmentCount == 0) {
        firstDrawn = 0;
        startedWithBypass = 1;
    }
    remainingAtPieceEnd = 0;
    return status_;
}

int XGE_PathStroke::ClosePath() {
    closing = 1;
    if (!Same(cur, figureStart)) StrokeLineTo(figureStart);
    if (segmentCount == 0) StrokeSpot(figureStart.x, figureStart.y);
    if (dashed) {
        // The last dash is still running at the start point. If the figure also began with a dash,
        // the two become one through a join and neither end is capped.
        if (!gapAtPieceEnd && remainingAtPieceEnd != 0) {
            if (firstDrawn) {
                StrokeJoin(previous, figureStart, firstSegmentEnd);
                segmentCount = 0;
                return status_;
            }
            StrokeCapSegment(previous, last, 2, 0);
        }
        if (!startedWithBypass) {
            if (firstDrawn) {
                StrokeCapSegment(figureStart, firstSegmentEnd, 1, 1);
            } else if (!startedMidElement) {
                StrokeCapSegment(figureStart, firstSegmentEnd, 1, 1);
                StrokeCapSegment(figureStart, Sub(figureStart, firstPieceVector), 1, 1);
            }
        }
        if (gapAtPieceEnd && remainingAtPieceEnd == 0) {
            StrokeCapSegment(lastPieceEnd, lastPieceSuccessor, 1, 1);
            StrokeCapSegment(previous, last, 2, 1);
        }
        segmentCount = 0;
    } else if (!startedWithBypass) {
        StrokeJoin(previous, figureStart, firstSegmentEnd);
        // The turn was too small for a join, but the first body is already drawn and cannot take
        // over the last normal. The flag is cleared so that the next body computes its own.
        if (reuseNormal) {
            // A straight seam: EndSubPath caps it like an open figure.
            closing = 0;
            reuseNormal = 0;
        } else {
            segmentCount = 0;
        }
    } else {
        StrokeCapSegment(previous, last, 2, 0);
        segmentCount = 0;
    }
    return status_;
}

int XGE_PathStroke::EndSubPath() {
    // Still set after ClosePath has finished the outline; caps here would be added on top of it.
    if (closing) return status_;
    if (dashed && bypassCount == 0 && gapAtPieceEnd && remainingAtPieceEnd == 0) {
        StrokeCapSegment(lastPieceEnd, lastPieceSuccessor, 1, 1);
        StrokeCapSegment(previous, last, 2, 0);
    }
    if (!startedWithBypass) {
        if (firstDrawn) {
            StrokeCapSegment(figureStart, firstSegmentEnd, 1, 0);
        } else if (!startedMidElement) {
            StrokeCapSegment(figureStart, firstSegmentEnd, 1, 0);
            StrokeCapSegment(figureStart, Sub(figureStart, firstPieceVector), 1, 1);
        }
    }
    // A solid stroke that ended in a bypass was capped by StepTo, and a dash that ended exactly at
    // the last point was capped by StrokeLineTo.
    if ((dashed && !gapAtPieceEnd && remainingAtPieceEnd != 0) || (!dashed && bypassCount == 0))
        StrokeCapSegment(previous, last, 2, 0);
    return status_;
}
