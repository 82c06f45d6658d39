#include "scan/XGE_PathStrokeNew.h"

#include <algorithm>
#include <cmath>

#include "geometry/XGE_CircleArc.h"
#include "scan/XGE_EdgeList.h"
#include "scan/XGE_Fixed.h"
#include "scan/XGE_Spans.h"
#include "scan/XGE_XPSPath.h"

namespace {

using P = _XGE_POINT_REAL;

constexpr double kPi = 3.14159265358979323846;
constexpr double kOneDegree = kPi / 180;
constexpr double kReversal = 1e-4;  // interior angle below which a turn runs straight back
// Flattened arc pieces of one evaluation; later arcs are drawn coarser.
constexpr uint32_t kArcEdgeBudget = 1u << 16;

P Add(P a, P b) { return {a.x + b.x, a.y + b.y}; }
P Sub(P a, P b) { return {a.x - b.x, a.y - b.y}; }
P Scale(P a, double s) { return {static_cast<float>(a.x * s), static_cast<float>(a.y * s)}; }
bool Same(P a, P b) { return a.x == b.x && a.y == b.y; }
double Length(P a) { return std::hypot(double(a.x), double(a.y)); }

// Unit direction of p→q and the offset m = hw·(−u.y, u.x); (0, 0) for p = q.
void Offset(P p, P q, float hw, P* u, P* m) {
    const double dx = double(q.x) - p.x, dy = double(q.y) - p.y, len = std::hypot(dx, dy);
    if (!(len > 0)) {
        *u = {0, 0};
        *m = {0, 0};
        return;
    }
    *u = {static_cast<float>(dx / len), static_cast<float>(dy / len)};
    *m = {static_cast<float>(-dy * hw / len), static_cast<float>(dx * hw / len)};
}

double Distance(P a, P b) {
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
    const double d = std::hypot(dx, dy);
    return d > 1e7 ? std::fabs(dx) + std::fabs(dy) : d;
}

// Crossing of the segments a0→a1 and b0→b1 with both parameters in [0, 1].
bool Cross(P a0, P a1, P b0, P b1, P* x) {
    const double rx = double(a1.x) - a0.x, ry = double(a1.y) - a0.y;
    const double sx = double(b1.x) - b0.x, sy = double(b1.y) - b0.y;
    const double den = rx * sy - ry * sx;
    if (den == 0 || !std::isfinite(den)) return false;
    const double qx = double(b0.x) - a0.x, qy = double(b0.y) - a0.y;
    const double t = (qx * sy - qy * sx) / den, s = (qx * ry - qy * rx) / den;
    if (!(t >= 0 && t <= 1 && s >= 0 && s <= 1)) return false;
    *x = {static_cast<float>(a0.x + t * rx), static_cast<float>(a0.y + t * ry)};
    return true;
}

}  // namespace

XGE_PathStrokeNew::XGE_PathStrokeNew(XGE_XPSPath* path, void* target, void* m)
    : XGE_EvalPathBase(target), path(path), inverse(XGE_IDENTITY_MATRIX), matrix(XGE_IDENTITY_MATRIX) {
    if (m) matrix = *static_cast<const _XGE_MATRIX_REAL*>(m);
    InvertMatrix(&inverse, &matrix);
}

XGE_PathStrokeNew::~XGE_PathStrokeNew() { delete[] pattern; }

int XGE_PathStrokeNew::Emit(const P& p, const P& q) {
    P a = p, b = q;
    return static_cast<XGE_EdgeList*>(target)->AddEdge2(&a, &b);
}

int XGE_PathStrokeNew::AddConvertedEdge(const P& p, const P& q) {
    if (!status_) status_ = Emit(XGE_TransformPoint(matrix, p), XGE_TransformPoint(matrix, q));
    return status_;
}

int XGE_PathStrokeNew::Init() {
    windowState = 0;
    firstPieceFlags[0] = firstPieceFlags[1] = 0;
    rawEdges = 0;
    firstJoinState = 4;
    bypassMarker = 1;
    closed = 0;
    finishing = 0;
    halfWidth = (path ? path->strokeThickness : 1.0f) * 0.5f;
    subpathCount = 0;
    hasCurrent = 0;
    SetUpDash();
    return status_;
}

int XGE_PathStrokeNew::MoveTo(const P* p) {
    P0 = firstStart = XGE_TransformPoint(inverse, *p);
    hasCurrent = 1;
    windowState = 0;
    closed = 0;
    mode = startMode;
    index = startIndex;
    consumed = startConsumed;
    return status_;
}

int XGE_PathStrokeNew::LineTo(const P* p) {
    if (rawEdges) {
        // Flattened arc piece: already in device space.
        P a = rawPen, b = *p;
        if (!status_) status_ = Emit(a, b);
        rawPen = *p;
        ++arcEdges_;
        return status_;
    }
    const P q = XGE_TransformPoint(inverse, *p);
    return Dashed() ? LineToDash(q) : LineToNoDash(q);
}

int XGE_PathStrokeNew::StepTo(const P* p, XGE_PATHCURVETO_STATE state) {
    // A bypassed stretch lifts the pen: the stroke before it is ended with
    // its end cap, and the one after it starts afresh with its start cap.
    EndSubPath();
    P0 = firstStart = XGE_TransformPoint(inverse, *p);
    windowState = 0;
    (void)state;
    hasCurrent = 1;
    bypassMarker = 2;
    return status_;
}

bool XGE_PathStrokeNew::Advance(P p, bool* firstVertex) {
    *firstVertex = false;
    switch (windowState) {
        case 0:
        case 1:
            if (Same(p, P0)) {
                windowState = 1;
                return false;
            }
            P1 = p;
            windowState = 2;
            return false;
        case 2:
            if (Same(p, P1)) return false;
            P2 = p;
            windowState = 3;
            *firstVertex = true;
            return true;
        default:
            if (Same(p, P2)) return false;
            P0 = P1;
            P1 = P2;
            P2 = p;
            return true;
    }
}

// Side 1 from s1 to e1 (forwards), side 2 from e2 to s2 (backwards).
void XGE_PathStrokeNew::Sides(P s1, P e1, P e2, P s2) {
    AddConvertedEdge(s1, e1);
    AddConvertedEdge(e2, s2);
}

int XGE_PathStrokeNew::LineToNoDash(P p) {
    bool first;
    if (!Advance(p, &first)) return status_;
    const Vertex v = Make_Edges_NoDash(P0, P1, P2, false);
    if (first) {
        // The first segment's start depends on closing or capping: held back.
        firstOffset1 = v.in1;
        firstOffset2 = v.in2;
        firstStart = P0;
        firstEnd = P1;
        firstJoinState = 1;
    } else {
        Sides(pending1, v.in1, v.in2, pending2);
    }
    pending1 = v.out1;
    pending2 = v.out2;
    return status_;
}

XGE_PathStrokeNew::Vertex XGE_PathStrokeNew::Make_Edges_NoDash(P p0, P p1, P p2, bool wedge) {
    const float hw = halfWidth;
    P u1, m1, u2, m2;
    Offset(p0, p1, hw, &u1, &m1);
    Offset(p1, p2, hw, &u2, &m2);
    Vertex v{Add(p1, m1), Add(p1, m2), Sub(p1, m1), Sub(p1, m2)};

    const double d1x = double(p1.x) - p0.x, d1y = double(p1.y) - p0.y;
    const double d2x = double(p2.x) - p1.x, d2y = double(p2.y) - p1.y;
    double c = -(d1x * d2x + d1y * d2y) / (std::hypot(d1x, d1y) * std::hypot(d2x, d2y));
    if (!(c >= -1)) c = -1;
    if (c > 1) c = 1;
    const double alpha = std::acos(c);
    const XGE_LINE_JOIN style = path ? path->lineJoin : XGE_JOIN_MITER;
    const double miter = path ? path->miterLimit : 10.0;

    if (alpha < kReversal) {
        // Straight back: the edge across the vertex serves both sides; the
        // style closes the far end. A wedge is that end closed through the
        // vertex.
        const P a = v.in1, b = v.in2;
        if (!wedge) AddConvertedEdge(a, b);
        if (style == XGE_JOIN_MITER) {
            const P f = Scale(u1, hw * miter);
            AddConvertedEdge(a, Add(a, f));
            AddConvertedEdge(Add(a, f), Add(b, f));
            AddConvertedEdge(Add(b, f), b);
        } else if (style == XGE_JOIN_ROUND) {
            const P tip = Add(p1, Scale(u1, hw));
            const double sweep = std::atan2(double(m1.x) * u1.y - double(m1.y) * u1.x,
                                            double(m1.x) * u1.x + double(m1.y) * u1.y);
            ArcEdges(p1, a, tip, sweep);
            ArcEdges(p1, tip, b, sweep);
        } else if (!wedge) {
            AddConvertedEdge(a, b);
        }
        if (wedge && style != XGE_JOIN_BEVEL) {
            AddConvertedEdge(b, p1);
            AddConvertedEdge(p1, a);
        }
        return v;
    }

    // Inner side: its incoming end point lies nearer the next point.
    const double dist1 = Distance(v.in1, p2), dist2 = Distance(v.in2, p2);
    bool inner1;
    if (dist1 != dist2)
        inner1 = dist1 < dist2;
    else
        inner1 = Length(Add(m1, m2)) > hw;

    P x;
    if (wedge) {
        // The wedge holds the vertex: no inner side.
    } else if (inner1) {
        if (Cross(Sub(v.in1, Sub(p1, p0)), v.in1, v.out1, Add(v.out1, Sub(p2, p1)), &x))
            v.in1 = v.out1 = x;
        else
            AddConvertedEdge(v.in1, v.out1);
    } else {
        if (Cross(Sub(v.in2, Sub(p1, p0)), v.in2, v.out2, Add(v.out2, Sub(p2, p1)), &x))
            v.in2 = v.out2 = x;
        else
            AddConvertedEdge(v.out2, v.in2);
    }

    // Outer construction from the incoming to the outgoing offset point;
    // side 2 emits it the other way round.
    const P oin = inner1 ? v.in2 : v.in1, oout = inner1 ? v.out2 : v.out1;
    const bool side1 = !inner1;
    auto outer = [&](const P* pts, int n) {
        for (int i = 0; i + 1 < n; ++i) {
            if (side1)
                AddConvertedEdge(pts[i], pts[i + 1]);
            else
                AddConvertedEdge(pts[n - 1 - i], pts[n - 2 - i]);
        }
    };
    const XGE_LINE_JOIN s = kPi - alpha < kOneDegree ? XGE_JOIN_BEVEL : style;
    if (s == XGE_JOIN_MITER) {
        const double half = alpha / 2;
        const P tip = Add(oin, Scale(u1, hw / std::tan(half)));
        const double reach = Length(Sub(tip, p1));
        if (double(hw) * miter > reach) {
            const P pts[3] = {oin, tip, oout};
            outer(pts, 3);
        } else {
            const double k = (reach - double(hw) * miter) / std::cos(half);
            const P pts[4] = {oin, Sub(tip, Scale(u1, k)), Add(tip, Scale(u2, k)), oout};
            outer(pts, 4);
        }
    } else if (s == XGE_JOIN_ROUND) {
        const P a = Sub(oin, p1), b = Sub(oout, p1);
        const double sweep = std::atan2(double(a.x) * b.y - double(a.y) * b.x, double(a.x) * b.x + double(a.y) * b.y);
        if (side1)
            ArcEdges(p1, oin, oout, sweep);
        else
            ArcEdges(p1, oout, oin, -sweep);
    } else {
        const P pts[2] = {oin, oout};
        outer(pts, 2);
    }
    if (wedge) {
        const P close[3] = {oout, p1, oin};
        outer(close, 3);
    }
    return v;
}

// Circular arc about centre from one point to another through the signed
// sweep (at most a quarter turn for one cubic), flattened in device space.
void XGE_PathStrokeNew::ArcEdges(P centre, P from, P to, double sweep) {
    const P rf = Sub(from, centre);
    const double half = sweep / 2, c = std::cos(half), s = std::sin(half);
    const P mid = Add(centre, P{static_cast<float>(rf.x * c - rf.y * s), static_cast<float>(rf.x * s + rf.y * c)});
    if (std::fabs(sweep) > kPi / 2 + 1e-6) {
        // Split at the middle of the arc.
        ArcEdges(centre, from, mid, half);
        ArcEdges(centre, mid, to, half);
        return;
    }
    const P in[3] = {from, mid, to};
    P cubic[4];
    Approximate_Circle_Arc(in, static_cast<float>(sweep), cubic);
    RawCubic(cubic);
}

void XGE_PathStrokeNew::RawCubic(const P* c) {
    if (status_) return;
    const P d[4] = {XGE_TransformPoint(matrix, c[0]), XGE_TransformPoint(matrix, c[1]),
                    XGE_TransformPoint(matrix, c[2]), XGE_TransformPoint(matrix, c[3])};
    if (arcEdges_ > kArcEdgeBudget) {
        // Past the budget arcs are drawn along their control polygons.
        for (int i = 0; i < 3 && !status_; ++i) status_ = Emit(d[i], d[i + 1]);
        return;
    }
    const int saved = curveState;
    rawEdges = 1;
    rawPen = d[0];
    const float flatness = path ? path->flatness : 2.5f;
    Bezier(&d[0], &d[1], &d[2], &d[3], std::isfinite(flatness) && flatness > 0 ? flatness : 2.5f);
    // The pieces end exactly where the arc does.
    if (!Same(rawPen, d[3]) && !status_) status_ = Emit(rawPen, d[3]);
    rawEdges = 0;
    curveState = saved;
}

// Cap at the end q of the segment p→q whose side end points there are a
// (side 1) and b (side 2), q midway between them.
void XGE_PathStrokeNew::MakeEndCap(P p, P q, P a, P b, XGE_LINE_CAP cap) {
    P u, m;
    Offset(p, q, halfWidth, &u, &m);
    MakeDashCap(a, b, cap, u);
}

// A figure whose only segment has zero length: both caps along +x.
void XGE_PathStrokeNew::ZeroLengthCaps(P at) {
    const P east = Add(at, P{1, 0}), west = Sub(at, P{1, 0});
    const P a{at.x, at.y + halfWidth}, b{at.x, at.y - halfWidth};
    MakeEndCap(west, at, a, b, path ? path->endCap : XGE_CAP_FLAT);
    MakeEndCap(east, at, b, a, path ? path->startCap : XGE_CAP_FLAT);
}

int XGE_PathStrokeNew::ClosePath() { return Dashed() ? ClosePathDash() : ClosePathNoDash(); }

int XGE_PathStrokeNew::ClosePathNoDash() {
    if (windowState >= 2 && !Same(windowState == 2 ? P1 : P2, firstStart)) LineToNoDash(firstStart);
    if (windowState == 3) {
        const P last0 = P1, last1 = P2;
        const Vertex v = Make_Edges_NoDash(last0, last1, firstEnd, false);
        Sides(pending1, v.in1, v.in2, pending2);
        Sides(v.out1, firstOffset1, firstOffset2, v.out2);
    }
    // A line after the close starts a new open part at the figure start.
    P0 = firstStart;
    windowState = 0;
    closed = 1;
    return status_;
}

int XGE_PathStrokeNew::EndSubPath() {
    finishing = 1;
    const int r = Dashed() ? EndSubPathDash() : EndSubPathNoDash();
    finishing = 0;
    return r;
}

int XGE_PathStrokeNew::EndSubPathNoDash() {
    const XGE_LINE_CAP startCap = path ? path->startCap : XGE_CAP_FLAT;
    const XGE_LINE_CAP endCap = path ? path->endCap : XGE_CAP_FLAT;
    P u, m;
    if (windowState == 1) {
        ZeroLengthCaps(P0);
    } else if (windowState == 2) {
        Offset(P0, P1, halfWidth, &u, &m);
        MakeEndCap(P1, P0, Sub(P0, m), Add(P0, m), startCap);
        Sides(Add(P0, m), Add(P1, m), Sub(P1, m), Sub(P0, m));
        MakeEndCap(P0, P1, Add(P1, m), Sub(P1, m), endCap);
    } else if (windowState == 3) {
        Offset(firstStart, firstEnd, halfWidth, &u, &m);
        MakeEndCap(firstEnd, firstStart, Sub(firstStart, m), Add(firstStart, m), startCap);
        Sides(Add(firstStart, m), firstOffset1, firstOffset2, Sub(firstStart, m));
        Offset(P1, P2, halfWidth, &u, &m);
        Sides(pending1, Add(P2, m), Sub(P2, m), pending2);
        MakeEndCap(P1, P2, Add(P2, m), Sub(P2, m), endCap);
    }
    const int r = status_;
    Init();
    return r;
}

int XGE_PathStrokeNew::ByPassStrokeSubpath() {
    return Dashed() ? ByPassStrokeSubpathDash() : ByPassStrokeSubpathNoDash();
}

int XGE_PathStrokeNew::ByPassStrokeSubpathNoDash() {
    EndSubPathNoDash();
    return 1;
}

// ---- Dashing -------------------------------------------------------------

namespace {

constexpr float kDashSlack = 1e-4f;
// Dash pieces drawn for one segment and for one evaluation; past either the
// rest of a segment is drawn as one dash.
constexpr uint32_t kPiecesPerSegment = 1024;
constexpr uint32_t kPiecesPerStroke = 4096;

}  // namespace

void XGE_PathStrokeNew::SetUpDash() {
    startMode = 0;
    delete[] pattern;
    pattern = nullptr;
    count = XGE_DashCount(path);
    if (!count) return;
    // Only finite, non-negative entries with a positive sum are walked;
    // anything else strokes solid.
    double sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const float v = XGE_DashAt(path, i);
        if (!std::isfinite(v) || v < 0) return;
        sum += v;
    }
    const double th = std::fabs(double(path->strokeThickness));
    const double d = path->dashOffset;
    if (!(sum > 0) || !std::isfinite(sum) || !std::isfinite(d) || !(th * sum > 0) || !std::isfinite(th * sum))
        return;
    pattern = new float[count];
    for (uint32_t i = 0; i < count; ++i) pattern[i] = XGE_DashAt(path, i);
    dashCap = path->dashCap;
    patternLength = static_cast<float>(sum * th);
    double o = d - std::floor(d / sum) * sum;
    uint32_t i = 0;
    while (i + 1 < count && pattern[i] < o) o -= pattern[i++];
    bool wrapped = false;
    if (pattern[i] == o && o != 0) {
        o = 0;
        if (++i >= count) {
            i = 0;
            wrapped = true;
        }
    }
    startIndex = static_cast<int32_t>(i);
    startConsumed = static_cast<float>(o);
    startMode = (wrapped || (i & 1) == 0) ? 1 : 2;
    mode = startMode;
    index = startIndex;
    consumed = startConsumed;
}

// Dash state at the end of p0→p1 from the running state, without drawing;
// whole passes of the pattern (two for an odd count, whose roles swap on
// each pass) are skipped.
void XGE_PathStrokeNew::ComputeMidPointDashState(P p0, P p1) {
    const double th = std::fabs(double(path->strokeThickness));
    const double period = double(patternLength) * ((count & 1) ? 2 : 1);
    double l = Length(Sub(p1, p0));
    if (!std::isfinite(l)) l = 0;
    l -= std::floor(l / period) * period;
    inside_ = false;
    for (uint32_t guard = 0; guard < 4 * count + 4; ++guard) {
        const double rest = (double(pattern[index]) - consumed) * th;
        if (rest - l > kDashSlack) {
            consumed = static_cast<float>(consumed + l / th);
            inside_ = true;
            break;
        }
        l -= rest;
        if (l < 0) l = 0;
        mode = mode == 1 ? 2 : 1;
        index = (index + 1) % static_cast<int32_t>(count);
        consumed = 0;
    }
    vertexMode = mode;
    vertexIndex = index;
    vertexConsumed = consumed;
}

// Cap across the chord a→b, reaching hw along dir (a unit vector).
void XGE_PathStrokeNew::MakeDashCap(P a, P b, XGE_LINE_CAP cap, P dir) {
    const P e = Scale(dir, halfWidth);
    const P mid = Scale(Add(a, b), 0.5);
    switch (cap) {
        case XGE_CAP_SQUARE:
            AddConvertedEdge(a, Add(a, e));
            AddConvertedEdge(Add(a, e), Add(b, e));
            AddConvertedEdge(Add(b, e), b);
            return;
        case XGE_CAP_TRIANGLE:
            AddConvertedEdge(a, Add(mid, e));
            AddConvertedEdge(Add(mid, e), b);
            return;
        case XGE_CAP_ROUND: {
            const P tip = Add(mid, e);
            const P ra = Sub(a, mid);
            const double s = double(ra.x) * e.y - double(ra.y) * e.x >= 0 ? kPi / 2 : -kPi / 2;
            ArcEdges(mid, a, tip, s);
            ArcEdges(mid, tip, b, s);
            return;
        }
        default:
            AddConvertedEdge(a, b);
            return;
    }
}

// One end of a dash piece: the figure's own cap, a dash cap, or flat inside
// a flattened curve.
void XGE_PathStrokeNew::DashEnd(P at, P u, P m, EndKind kind, bool end) {
    const P a = end ? Add(at, m) : Sub(at, m), b = end ? Sub(at, m) : Add(at, m);
    const P dir = end ? u : Scale(u, -1);
    switch (kind) {
        case kFigureEnd:
            MakeEndCap(Sub(at, dir), at, a, b, end ? path->endCap : path->startCap);
            return;
        case kCurve:
            AddConvertedEdge(a, b);
            return;
        default:
            MakeDashCap(a, b, dashCap, dir);
            return;
    }
}

// Dashes p0→p1 from the running state; the segment's ends are of the kinds
// given, ends inside it take dash caps.
void XGE_PathStrokeNew::CreateDashesNew(P p0, P p1, EndKind startKind, EndKind endKind) {
    P u, m;
    Offset(p0, p1, halfWidth, &u, &m);
    double L = Length(Sub(p1, p0));
    if (!(L > 0) || !std::isfinite(L)) return;
    const double th = std::fabs(double(path->strokeThickness));
    double t = 0;
    inside_ = false;
    auto piece = [&](double s, double e, bool startsHere, bool endsAtEnd) {
        const P a = Add(p0, Scale(u, s)), b = e >= L ? p1 : Add(p0, Scale(u, e));
        AddConvertedEdge(Add(a, m), Add(b, m));
        DashEnd(b, u, m, endsAtEnd ? endKind : kInside, true);
        AddConvertedEdge(Sub(b, m), Sub(a, m));
        DashEnd(a, u, m, startsHere ? startKind : kInside, false);
    };
    for (uint32_t pieces = 0;; ++pieces) {
        if (pieces >= kPiecesPerSegment || ++dashPieces_ > kPiecesPerStroke) {
            // Past the budget: the rest is one dash, and the state moves on
            // as if walked.
            piece(t, L, t == 0, true);
            ComputeMidPointDashState(Add(p0, Scale(u, t)), p1);
            return;
        }
        const double rest = (double(pattern[index]) - consumed) * th;
        if (rest - (L - t) > kDashSlack) {
            if (mode == 1) piece(t, L, t == 0, true);
            consumed = static_cast<float>(consumed + (L - t) / th);
            inside_ = true;
            return;
        }
        const double e = std::min(t + std::max(rest, 0.0), L);
        if (mode == 1) piece(t, e, t == 0, L - e <= kDashSlack && endKind == kFigureEnd);
        t = e;
        mode = mode == 1 ? 2 : 1;
        index = (index + 1) % static_cast<int32_t>(count);
        consumed = 0;
        if (L - t <= kDashSlack && pattern[index] > 0) return;
        if (t >= L) return;
    }
}

int XGE_PathStrokeNew::LineToDash(P p) {
    const EndKind here = curveState ? kCurve : kInside;
    bool first;
    if (!Advance(p, &first)) return status_;
    if (first) {
        // The first segment is dashed when the figure ends: its start is a
        // cap or, when closed, a seam.
        firstStart = P0;
        firstEnd = P1;
        firstEndKind_ = here;
        firstJoinState = 1;
        ComputeMidPointDashState(P0, P1);
    } else {
        CreateDashesNew(P0, P1, lastKind_, here);
    }
    if (mode == 1 && inside_) Make_Edges_NoDash(P0, P1, P2, true);
    lastKind_ = here;
    return status_;
}

int XGE_PathStrokeNew::ClosePathDash() {
    if (windowState >= 2 && !Same(windowState == 2 ? P1 : P2, firstStart)) LineToDash(firstStart);
    if (windowState == 3) {
        CreateDashesNew(P1, P2, lastKind_, kInside);
        const bool through = mode == 1 && inside_ && startMode == 1;
        if (through) Make_Edges_NoDash(P1, P2, firstEnd, true);
        mode = startMode;
        index = startIndex;
        consumed = startConsumed;
        CreateDashesNew(firstStart, firstEnd, kInside, firstEndKind_);
    }
    P0 = firstStart;
    windowState = 0;
    closed = 1;
    mode = startMode;
    index = startIndex;
    consumed = startConsumed;
    return status_;
}

int XGE_PathStrokeNew::EndSubPathDash() {
    if (windowState == 1) {
        ZeroLengthCaps(P0);
    } else if (windowState == 2) {
        mode = startMode;
        index = startIndex;
        consumed = startConsumed;
        CreateDashesNew(P0, P1, kFigureEnd, kFigureEnd);
    } else if (windowState == 3) {
        const int32_t m = mode, i = index;
        const float c = consumed;
        mode = startMode;
        index = startIndex;
        consumed = startConsumed;
        CreateDashesNew(firstStart, firstEnd, kFigureEnd, firstEndKind_);
        mode = m;
        index = i;
        consumed = c;
        CreateDashesNew(P1, P2, lastKind_, kFigureEnd);
    }
    const int r = status_;
    Init();
    return r;
}

int XGE_PathStrokeNew::ByPassStrokeSubpathDash() {
    EndSubPathDash();
    return 1;
}

// ---- Trapezoids ----------------------------------------------------------

namespace {

// Tessellation wants every edge whole: the clipping adders drop edges that
// cover no scanline, which would leave the contours open.
int WholeEdge(void* target, const _XGE_POINT_REAL& p, const _XGE_POINT_REAL& q) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(q.x) || !std::isfinite(q.y)) return 0;
    const _XGE_POINT_FIXED a{fixed_from_real(p.x), fixed_from_real(p.y)};
    const _XGE_POINT_FIXED b{fixed_from_real(q.x), fixed_from_real(q.y)};
    return static_cast<XGE_EdgeList*>(target)->AddEdge(&a, &b);
}

class TrapStroke : public XGE_PathStrokeNew {
  public:
    using XGE_PathStrokeNew::XGE_PathStrokeNew;

  protected:
    int Emit(const _XGE_POINT_REAL& p, const _XGE_POINT_REAL& q) override { return WholeEdge(target, p, q); }
};

// The fill's closed figures as whole edges.
class TrapFill : public XGE_EvalPathBase {
  public:
    explicit TrapFill(XGE_EdgeList* edges) : XGE_EvalPathBase(edges) {}
    int Init() override { return 0; }
    int MoveTo(const _XGE_POINT_REAL*) override {
        hasCurrent = 1;
        return 0;
    }
    int LineTo(const _XGE_POINT_REAL* p) override {
        if (hasCurrent) {
            if (int r = WholeEdge(target, current, *p)) return r;
        } else {
            subpathStart = *p;
        }
        current = *p;
        hasCurrent = 1;
        return 0;
    }
    int ClosePath() override {
        if (!hasCurrent) return 0;
        hasCurrent = 0;
        return WholeEdge(target, current, subpathStart);
    }
    int EndSubPath() override { return ClosePath(); }
};

}  // namespace

int XGE_StrokeToTraps(const XGE_PathGeometry* geometry, XGE_XPSPath* path, const _XGE_MATRIX_REAL* matrix,
                      float tolerance, XGE_TrapList* traps, int maxEdges) {
    XGE_EdgeList edges(false);
    _XGE_MATRIX_REAL m = matrix ? *matrix : XGE_IDENTITY_MATRIX;
    TrapStroke stroke(path, &edges, &m);
    if (int r = XGE_EvaluatePath(geometry, &stroke, tolerance, path)) return r;
    if (maxEdges > 0 && edges.edgeCount() > maxEdges) return XGE_STATUS_REFUSED;
    return edges.Tessellate(traps, XGE_FILL_NONZERO);
}

int XGE_FillToTraps(const XGE_PathGeometry* geometry, float tolerance, XGE_FILL_RULE rule, XGE_TrapList* traps,
                    int maxEdges) {
    XGE_EdgeList edges(false);
    TrapFill fill(&edges);
    if (int r = XGE_EvaluatePath(geometry, &fill, tolerance, nullptr)) return r;
    if (maxEdges > 0 && edges.edgeCount() > maxEdges) return XGE_STATUS_REFUSED;
    return edges.Tessellate(traps, rule);
}
