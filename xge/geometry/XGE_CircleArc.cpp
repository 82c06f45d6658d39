/*
 * Builds the cubic in a frame where the chord runs from the origin along +y, then maps it back.
 */
#include "geometry/XGE_CircleArc.h"

#include <cmath>

using P = _XGE_POINT_REAL;

void Approximate_Circle_Arc(const P* in, float sweep, P* out) {
    const P p0 = in[0], pm = in[1], p1 = in[2];
    const double dx = double(p1.x) - p0.x, dy = double(p1.y) - p0.y;
    const double r = std::hypot(dx, dy);
    double angle = 0;
    if (r > 0) {
        const double as = std::asin(std::fmax(-1.0, std::fmin(1.0, dy / r)));
        angle = dx > 0 ? as - M_PI / 2 : M_PI / 2 - as;
    }
    const double c = std::cos(angle), s = std::sin(angle);
    const double qx = double(pm.x) - p0.x, qy = double(pm.y) - p0.y;
    const double h = c * qx + s * qy, k = -s * qx + c * qy;
    // The factor 4/3 puts the cubic's midpoint on pm. A unit quarter circle from (1, 0) to (0, 1)
    // has h = 0.2929 and t = 1, giving a first control of (1, 0.5523).
    const double g = 1.3333334 * h, t = std::tan((M_PI - sweep) / 2);
    auto back = [&](double x, double y) {
        return P{static_cast<float>(p0.x + c * x - s * y), static_cast<float>(p0.y + s * x + c * y)};
    };
    out[0] = p0;
    out[1] = back(g, t * g);
    out[2] = back(g, 2 * k - t * g);
    out[3] = p1;
}
