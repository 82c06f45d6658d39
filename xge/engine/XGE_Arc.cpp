// Elliptical arcs as cubic pieces of at most a quarter turn. The arc is
// solved on the unit circle of the ellipse, in a frame whose y axis points up.
#include <cmath>

#include "engine/XGE.h"
#include "engine/XGE_Arc.h"

namespace {

using P = _XGE_POINT_REAL;

constexpr float kTwoPi = 6.2831855f;

// Unit-circle point → working frame → user space (y flipped back).
struct Ellipse {
    _XGE_MATRIX_REAL a, inv;
    // With phi 0 the matrix just scales by rx and ry. A zero radius leaves nothing to invert, and
    // ArcTo draws a line before one gets here.
    Ellipse(float rx, float ry, float phi) {
        const float c = std::cos(phi), s = std::sin(phi);
        a = {rx * c, -rx * s, ry * s, ry * c, 0, 0};
        InvertMatrix(&inv, &a);
    }
    P ToUnit(P user) const { return XGE_TransformPoint(inv, {user.x, -user.y}); }
    P ToUser(P unit) const {
        const P w = XGE_TransformPoint(a, unit);
        return {w.x, -w.y};
    }
};

P OnCircle(P centre, double angle) {
    return {static_cast<float>(double(centre.x) + std::cos(angle)), static_cast<float>(double(centre.y) + std::sin(angle))};
}

}  // namespace

// The x offset serves as the cosine, so point must lie at distance 1 from centre. acos covers half
// a turn and the sign of cy picks the half: with cy 0, cx -1 gives 2π - π = π.
float GetAngle(const P* centre, const P* point) {
    float cx = point->x - centre->x;
    const float cy = point->y - centre->y;
    // Rounding can put the offset just beyond 1, where acos answers NaN.
    cx = std::fmin(1.0f, std::fmax(-1.0f, cx));
    for (int i = 0; cx != 0 && std::fabs(cx) < 1e-7f && i < 64; ++i) cx *= 10;
    const float a = std::acos(cx);
    return cy > 0 ? a : kTwoPi - a;
}

int XGE_ArcPieces(P startUser, P endUser, float rx, float ry, float rotationDegrees, XGE_ARC_SIZE size,
                  XGE_ARC_DIRECTION direction, P pieces[XGE_MAX_ARC_PIECES][3], bool* lineRest) {
    *lineRest = false;
    if (!std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(rotationDegrees)) return -1;
    const float phi = (rotationDegrees + rotationDegrees) * 3.1415927f / 360;
    Ellipse e(rx, ry, phi);
    P u0 = e.ToUnit(startUser), u1 = e.ToUnit(endUser);
    double d = std::hypot(double(u0.x) - u1.x, double(u0.y) - u1.y);
    // d divides the chord direction below, so equal points have to stop here.
    if (!std::isfinite(d) || d == 0) return -1;
    if (d >= 2) {
        // Radii too small for the chord: scaled up until the end points lie on the ellipse.
        rx = static_cast<float>(rx * d / 2);
        ry = static_cast<float>(ry * d / 2);
        e = Ellipse(rx, ry, phi);
        u0 = e.ToUnit(startUser);
        u1 = e.ToUnit(endUser);
        // Set outright, not measured again, so that h is 0 and both centres fall on the chord's
        // midpoint. Radii of 10 for ends 40 apart give d = 4 and grow to 20.
        d = 2;
    }
    // Two unit circles pass through both points; their centres lie h from the midpoint on either
    // side, along the chord turned by a quarter. For d = 1.2, h = sqrt(4 - 1.44) / 2 = 0.8.
    const double h = std::sqrt(std::fmax(0.0, 4 - d * d)) / 2;
    const P m{(u0.x + u1.x) / 2, (u0.y + u1.y) / 2};
    const double vx = (double(u0.y) - u1.y) / d, vy = -(double(u0.x) - u1.x) / d;
    const P c1{static_cast<float>(m.x + h * vx), static_cast<float>(m.y + h * vy)};
    const P c2{static_cast<float>(m.x - h * vx), static_cast<float>(m.y - h * vy)};
    // Angle travelled from start to end in the wanted direction. Counterclockwise from 6.0 to 0.5
    // it is 0.5 + 6.283 - 6.0 = 0.783.
    auto sweepOf = [&](P c, float* s, float* en) {
        *s = GetAngle(&c, &u0);
        *en = GetAngle(&c, &u1);
        if (direction == XGE_ARC_COUNTERCLOCKWISE) return *s < *en ? *en - *s : *en + kTwoPi - *s;
        return *s >= *en ? *s - *en : *s + kTwoPi - *en;
    };
    float s1, e1, s2, e2;
    const float w1 = sweepOf(c1, &s1, &e1), w2 = sweepOf(c2, &s2, &e2);
    // The two sweeps add up to a full turn, so one is the large arc and the other the small; at
    // half a turn each the centres coincide and either will do.
    const bool first = size == XGE_ARC_LARGE ? w1 >= w2 : w1 < w2;
    const P centre = first ? c1 : c2;
    float start = first ? s1 : s2, end = first ? e1 : e2;
    float step, half;
    if (direction == XGE_ARC_COUNTERCLOCKWISE) {
        if (!(start < end)) end += kTwoPi;
        step = 1.5707964f;
        half = 0.7853982f;
    } else {
        if (start < end) start += kTwoPi;
        step = -1.5707964f;
        half = -0.7853982f;
    }
    // A sweep of 3.5 gives 3.5 / 1.5708 = 2.2, so two quarters and a rest of about 0.36.
    const float q = std::floor(std::fabs(end - start) / 1.5707964f);
    const int quarters = q > 4 ? 4 : int(q);
    int n = 0;
    float a = start;
    bool complete = false;
    for (int i = 0; i < quarters && !complete; ++i) {
        const P in[3] = {OnCircle(centre, a), OnCircle(centre, double(a) + half), OnCircle(centre, double(a) + step)};
        P out[4];
        Approximate_Circle_Arc(in, step, out);
        for (int k = 0; k < 3; ++k) pieces[n][k] = e.ToUser(out[k + 1]);
        a += step;
        // Within a tenth of a degree the arc counts as finished; the caller's own end point
        // replaces the computed one, so rounding leaves no gap before the next segment.
        if (std::fabs(a - end) < 0.001745329f) {
            pieces[n][2] = endUser;
            complete = true;
        }
        ++n;
    }
    if (!complete) {
        const float rest = std::fabs(a - end);
        // A sweep below one degree in all gives n = 0 and just the line.
        if (rest >= 0.01745329f && n < XGE_MAX_ARC_PIECES) {
            const P in[3] = {OnCircle(centre, a), OnCircle(centre, double(a) + (double(end) - a) / 2), OnCircle(centre, end)};
            P out[4];
            Approximate_Circle_Arc(in, end - a, out);
            pieces[n][0] = e.ToUser(out[1]);
            pieces[n][1] = e.ToUser(out[2]);
            pieces[n][2] = endUser;
            ++n;
        } else {
            *lineRest = true;
        }
    }
    return n;
}

void XGE::ArcTo(float x, float y, float rx, float ry, float rotation, XGE_ARC_SIZE size, XGE_ARC_DIRECTION dir) {
    if (Refused({x, y, rx, ry, rotation})) return;
    const P end = Map(x, y);
    if (rx == 0 || ry == 0) {
        Append(XGE_OP_LINE, &end, 1);
        return;
    }
    const P cur = pathGeometry->current;
    // Compared after mapping: ends that meet in device space draw nothing, so a full ellipse takes
    // at least two arcs.
    if (end.x == cur.x && end.y == cur.y) return;
    P pieces[XGE_MAX_ARC_PIECES][3];
    bool lineRest = false;
    const int n = XGE_ArcPieces(ToUser(cur), {x, y}, rx, ry, rotation, size, dir, pieces, &lineRest);
    if (n < 0) return;  // nothing sensible to draw
    for (int i = 0; i < n; ++i) {
        const P p[3] = {Map(pieces[i][0].x, pieces[i][0].y), Map(pieces[i][1].x, pieces[i][1].y),
                        Map(pieces[i][2].x, pieces[i][2].y)};
        if (!Append(XGE_OP_CUBIC_CONVERTED, p, 3)) return;
    }
    if (lineRest) Append(XGE_OP_LINE, &end, 1);
}

void XGE::rArcTo(float dx, float dy, float rx, float ry, float rotation, XGE_ARC_SIZE size, XGE_ARC_DIRECTION dir) {
    if (Refused({dx, dy, rx, ry, rotation}) || !HasCurrentPoint()) return;
    rx = std::fmin(rx, 1e8f);
    ry = std::fmin(ry, 1e8f);
    const P cur = pathGeometry->current;
    const P user = ToUser(cur);
    const P device = MapOffset(dx, dy);
    if (std::fabs(device.x - cur.x) > 1e8f) return;
    ArcTo(user.x + dx, user.y + dy, rx, ry, rotation, size, dir);
}
