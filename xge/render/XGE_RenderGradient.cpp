/*
 * Paints linear and radial gradients one run at a time. SetGradientStops turns the brush's stops
 * into a table that covers 0.0 to 1.0, and PrepareVariables derives the device-space geometry the
 * scanline methods read, so it has to run before painting. Each FillScanline supplies a function
 * from pixel to 16.16 parameter; PaintRun applies the spread to it, looks the colour up through a
 * StopCursor, scales alpha by coverage and sends the row to the surface.
 */
#include "render/XGE_RenderGradient.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "surface/XGE_Surface.h"

// The spread functions expect a parameter that lies outside 0.0 to 1.0.
int64_t BoundNop(int64_t u) { return u; }
// Any value that is not negative becomes 1.0, even 0.5, so calling this for a parameter inside the
// range would lose the gradient.
int64_t BoundPad(int64_t u) { return u < 0 ? 0 : 0x10000; }
int64_t BoundReflect(int64_t u) { return (u & 0x10000) ? 0x10000 - (u & 0xffff) : (u & 0xffff); }
int64_t BoundRepeat(int64_t u) { return u & 0xffff; }
// Indexed by spread + 1, so the order must follow the numeric spread values.
const XGE_BoundFunction BoundFn[4] = {BoundNop, BoundPad, BoundReflect, BoundRepeat};

// The sRGB transfer curve: linear near black and a power curve above, so 0.5 becomes about 0.735.
// Results are clamped to 0..1.
float scRGB_to_sRGB(float v) {
    const double e = v < 0.0031308f ? 12.92 * v : 1.055 * std::pow(double(v), 1.0 / 2.4) - 0.055;
    return float(std::clamp(e, 0.0, 1.0));
}

namespace {

// Indexed by a Q15 value shifted right by 5, so 0x4000 reads entry 512. It is filled once at
// start-up to spare a pow call per pixel and channel.
const std::array<uint16_t, 1025> kSc2r = [] {
    std::array<uint16_t, 1025> t{};
    for (int i = 0; i <= 1024; ++i) t[size_t(i)] = uint16_t(std::lround(32767.0 * scRGB_to_sRGB(float(i / 1024.0))));
    return t;
}();

constexpr int64_t kOne = 0x10000;
// Keeps float-to-integer conversions defined; far beyond any painted range.
constexpr double kParamLimit = 1099511627776.0;  // 2^40

// Rounds to the nearest 1/65536. The negated comparisons also catch NaN, which ends up at the
// lower limit.
int64_t FixedParam(double t) {
    const double v = std::floor(t * 65536.0 + 0.5);
    if (!(v > -kParamLimit)) return -int64_t(kParamLimit);
    if (!(v < kParamLimit)) return int64_t(kParamLimit);
    return int64_t(v);
}

// Exactly 1.0 counts as inside; otherwise a repeating gradient would turn its last colour into its
// first.
bool OutsideUnit(int64_t u) { return u < 0 || u > kOne; }

// The colour at a spread-applied parameter, keeping the current segment.
class StopCursor {
  public:
    StopCursor(const XGE_RenderGradientBrush& b, bool scrgb, unsigned n) : b_(b), scrgb_(scrgb), n_(n) {
        const unsigned count = b.RecordCount();
        // Skips leading records that share the first offset but leaves at least one after it:
        // offsets 0, 0, 1 start at the second record. Needs a table that is not empty, which
        // PaintRun checks.
        unsigned i = 0;
        while (i + 2 < count && b.Record(i + 1)->fixedOffset == b.Record(i)->fixedOffset) ++i;
        Select(b.Record(i));
    }
    void Colour(int64_t u, int16_t* out) {
        // Neighbouring pixels mostly stay in one segment, so the table is searched only when u
        // leaves it. A u before the first record falls back to record 0.
        if (u < s_->fixedOffset || u > t_->fixedOffset) {
            const _GradientStopInfo2* f = b_.FindGradientStopFx(u, b_.Record(0));
            Select(f ? f : b_.Record(0));
        }
        // The distance is multiplied by a reciprocal instead of divided. For a segment 0 to 0.5
        // the reciprocal is 8, and u = 0.25 gives 0x1000 * 8 = 0x8000, halfway.
        const int64_t w = std::max<int64_t>(0, (u - s_->fixedOffset) >> 2) * inv_;
        for (unsigned i = 0; i < n_; ++i) {
            int32_t v = int32_t(s_->colour.v[i] + ((int64_t(t_->colour.v[i]) - s_->colour.v[i]) * w >> 16));
            // Mixing happens on linear values and the result is encoded afterwards. Index 0 is
            // alpha, which is not encoded. The clamp keeps the table index in range.
            if (scrgb_ && i > 0) v = sc2r[std::clamp(v, 0, 0x7fff) >> 5];
            out[i] = int16_t(v);
        }
    }

  private:
    void Select(const _GradientStopInfo2* s) {
        s_ = s;
        const _GradientStopInfo2* t = static_cast<const _GradientStopInfo2*>(b_.stopTable.GetNext(s));
        // The last record is paired with itself, which makes its colour constant. The minimum of 1
        // below avoids dividing by zero there and between stops at the same offset.
        t_ = t ? t : s;
        const int64_t d = std::max<int64_t>(1, (int64_t(t_->fixedOffset) - s_->fixedOffset) >> 2);
        inv_ = kOne / d;
    }
    const XGE_RenderGradientBrush& b_;
    const _GradientStopInfo2* s_ = nullptr;
    const _GradientStopInfo2* t_ = nullptr;
    int64_t inv_ = 0;
    bool scrgb_;
    unsigned n_;
};

}  // namespace

const uint16_t* const sc2r = kSc2r.data();

// Gradient base -------------------------------------------------------------

XGE_RenderGradientBrush::XGE_RenderGradientBrush(XGE_BRUSH_TYPE kind, const XGE_GradientBrush* brush,
                                                 const XGE_RenderContext& context)
    : XGE_RenderBrush(kind, context),
      stopTable(sizeof(_GradientStopInfo2), 0, 8),
      brushTransform(brush ? brush->transform : XGE_IDENTITY_MATRIX) {
    // Has to be set before SetGradientStops, which multiplies it into every stop's alpha.
    if (brush) opacity = XGE_Q15FromFloat(brush->opacity);
}

unsigned XGE_RenderGradientBrush::Channels() const {
    return std::clamp<unsigned>(context.channels, 1, XGE_MAX_CHANNELS);
}

_XGE_MATRIX_REAL XGE_RenderGradientBrush::DeviceTransform() const {
    _XGE_MATRIX_REAL t = brushTransform;
    ConcatMatrix(&context.transform, &brushTransform, &t);
    return t;
}

// Rebuilds the table so that any brush with stops yields at least two records, at 0.0 and 1.0,
// adding the ends where they are missing. Stops are taken in the given order, which must be
// ascending for the later search. A null brush leaves the table empty, and PaintRun then paints
// nothing.
void XGE_RenderGradientBrush::SetGradientStops(const XGE_GradientBrush* brush) {
    while (stopTable.Count()) stopTable.Remove(stopTable.Count() - 1u);
    if (!brush) return;
    interpolation = brush->interpolation;
    const int32_t alpha = opacity;
    auto add = [&](float offset, const XGE_NCH_COLOR& c) {
        _GradientStopInfo2 r{};
        r.offset = offset;
        r.colour = c;
        r.colour.v[0] = int16_t(c.v[0] * alpha / 0x7fff);
        stopTable.Add(&r);
    };
    // Value by value, (int)(a x wa + b x (1 - wa)).
    auto mix = [](const XGE_NCH_COLOR& a, const XGE_NCH_COLOR& b, double wa) {
        XGE_NCH_COLOR r{};
        for (int i = 0; i < XGE_MAX_CHANNELS; ++i) r.v[i] = XGE_TruncToInt16(a.v[i] * wa + b.v[i] * (1.0 - wa));
        return r;
    };
    const XGE_GradientStop *below = nullptr, *above = nullptr, *last = nullptr;
    bool zero = false, one = false;
    const unsigned count = brush->stops.Count();
    for (unsigned i = 0; i < count; ++i) {
        const auto* s = static_cast<const XGE_GradientStop*>(brush->stops.Get(i));
        const float o = s->offset;
        if (o == 0.0f) zero = true;
        if (o < 0.0f) below = s;
        if (o > 1.0f && !above) above = s;
        if (o == 1.0f) one = true;
        if (o >= 0.0f && o <= 1.0f) {
            if (!zero) {
                // The colour at 0.0 is interpolated from the last stop below it: with stops at
                // -0.25 and 0.75, the lower one weighs 0.75. Without a lower stop the first inner
                // colour is extended down to 0.0.
                add(0.0f, below ? mix(below->color, s->color, double(o) / (double(o) - below->offset)) : s->color);
                zero = true;
            }
            add(o, s->color);
            last = s;
        }
    }
    if (count) {
        // No stop lies within the range, so both ends are computed. Stops at -1 and 3 give the
        // lower one a weight of 3/4 at 0.0 and 2/4 at 1.0. With stops on one side only, the
        // nearest one's colour fills the whole range.
        if (!last) {
            if (below && above) {
                const double span = double(above->offset) - below->offset;
                add(0.0f, mix(below->color, above->color, above->offset / span));
                add(1.0f, mix(below->color, above->color, (above->offset - 1.0) / span));
            } else {
                const XGE_NCH_COLOR& c = above ? above->color : below->color;
                add(0.0f, c);
                add(1.0f, c);
            }
        } else if (!one) {
            // The mirror case at the upper end: with stops at 0.5 and 1.5, the colour at 1.0 is
            // half of each.
            if (above)
                add(1.0f, mix(last->color, above->color,
                              (above->offset - 1.0) / (double(above->offset) - last->offset)));
            else
                add(1.0f, last->color);
        }
    }
    const unsigned n = stopTable.Count();
    for (unsigned i = 0; i < n; ++i) {
        auto* r = static_cast<_GradientStopInfo2*>(stopTable.Get(i));
        r->fixedOffset = int32_t(std::floor(double(r->offset) * 65536.0 + 0.5));
        if (i > 0) {
            auto* p = static_cast<_GradientStopInfo2*>(stopTable.Get(i - 1));
            // Differences are stored with the earlier record, so the last record keeps zero steps.
            for (int j = 0; j < XGE_MAX_CHANNELS; ++j) p->step[j] = int16_t(r->colour.v[j] - p->colour.v[j]);
        }
    }
}

void XGE_RenderGradientBrush::ComposeOpacity(int16_t a) {
    if (a == 0x7fff) return;
    const unsigned n = stopTable.Count();
    for (unsigned i = 0; i < n; ++i) {
        auto* r = static_cast<_GradientStopInfo2*>(stopTable.Get(i));
        r->colour.v[0] = int16_t(r->colour.v[0] * a / 0x7fff);
    }
    // A second pass, because each step needs both neighbours' alphas already scaled.
    for (unsigned i = 1; i < n; ++i) {
        auto* p = static_cast<_GradientStopInfo2*>(stopTable.Get(i - 1));
        p->step[0] = int16_t(static_cast<_GradientStopInfo2*>(stopTable.Get(i))->colour.v[0] - p->colour.v[0]);
    }
}

const _GradientStopInfo2* XGE_RenderGradientBrush::FindGradientStopFx(int64_t u,
                                                                      const _GradientStopInfo2* first) const {
    // Returns the last record at or before u, leaving out records at 1.0 so that a found segment
    // starts before the end. With offsets 0, 0.5, 0.5, 1 and u = 0.5 it is the second 0.5, the
    // later colour of a hard edge. Null means u lies before the first record, or the first is at
    // 1.0.
    if (!first || u < first->fixedOffset || first->fixedOffset > 0xffff) return nullptr;
    const _GradientStopInfo2* found = first;
    for (auto* r = static_cast<const _GradientStopInfo2*>(stopTable.GetNext(first)); r;
         r = static_cast<const _GradientStopInfo2*>(stopTable.GetNext(r))) {
        if (r->fixedOffset > u || r->fixedOffset > 0xffff) break;
        found = r;
    }
    return found;
}

// Calls param(i, &u) for pixel i of the run; it returns true when u still needs the spread applied
// and false when u is final. With pairs set, odd pixels copy their left neighbour, which halves
// the parameter work.
template <typename P>
int XGE_RenderGradientBrush::PaintRun(int x1, int y, int x2, XGE_Surface* surface, bool pairs, P param) {
    const int count = x2 - x1;
    if (count <= 0 || !surface || stopTable.Count() < 2) return 0;
    // Colours go out as the engine's channel count of values each (alpha
    // first), which the page surface reads as four whatever its own channels.
    const unsigned stride = opacityMask ? std::max<unsigned>(surface->m_channels, 1) : Channels();
    const unsigned n = opacityMask ? 1 : Channels();
    std::vector<int16_t> buf(size_t(count) * stride + 3);
    StopCursor cursor(*this, interpolation == XGE_INTERPOLATION_SCRGB_LINEAR, n);
    // An unknown spread value falls back to entry 1, padding.
    const XGE_BoundFunction bound = BoundFn[spread >= 0 && spread <= 2 ? spread + 1 : 1];
    for (int i = 0; i < count; ++i) {
        int16_t* out = &buf[size_t(i) * stride];
        // Pairs count from the run's start, not from even device columns.
        if (pairs && (i & 1)) {
            std::copy(out - stride, out - stride + n, out);
            continue;
        }
        int64_t u = 0;
        if (param(i, &u)) u = bound(u);
        cursor.Colour(u, out);
    }
    // Applied after the pairs are copied, so both pixels of a pair keep their own coverage. Only
    // alpha is scaled.
    if (coverage)
        for (int i = 0; i < count; ++i)
            buf[size_t(i) * stride] = XGE_CoverAlpha(buf[size_t(i) * stride], coverage[i]);
    const auto* colours = reinterpret_cast<const XGE_NCH_COLOR*>(buf.data());
    return opacityMask ? surface->SetScanlineAlpha(x1, y, count, colours, count)
                       : surface->SetScanline(x1, y, count, colours, count);
}

// Linear --------------------------------------------------------------------

XGE_RenderLinearGradientBrush::XGE_RenderLinearGradientBrush(const XGE_LinearGradientBrush* brush,
                                                             const XGE_RenderContext& context)
    : XGE_RenderGradientBrush(XGE_BRUSH_LINEAR_GRADIENT, brush, context) {
    SetGradientStops(brush);
    if (!brush) return;
    // The brush-space points are kept apart because PrepareVariables overwrites startPoint and
    // endPoint; working from the originals lets it run again without transforming twice.
    startPoint = brushStart = brush->startPoint;
    endPoint = brushEnd = brush->endPoint;
    spread = brush->spread;
}

int XGE_RenderLinearGradientBrush::PrepareVariables() {
    const _XGE_MATRIX_REAL t = DeviceTransform();
    auto map = [&](_XGE_POINT_REAL p) {
        return _XGE_POINT_REAL{p.x * t.m11 + p.y * t.m21 + t.dx, p.x * t.m12 + p.y * t.m22 + t.dy};
    };
    const _XGE_POINT_REAL s = map(brushStart), e = map(brushEnd);
    // This vector is perpendicular to the gradient in brush space, along a line of equal colour.
    // Once transformed it still follows equal colour, even under a shear that tilts the gradient
    // line itself.
    const float ax = brushEnd.y - brushStart.y, ay = -(brushEnd.x - brushStart.x);
    const double vx = ax * t.m11 + ay * t.m21, vy = ax * t.m12 + ay * t.m22;
    const double vv = vx * vx + vy * vy;
    const double proj = vv > 0 ? ((e.x - s.x) * vx + (e.y - s.y) * vy) / vv : 0.0;
    // Slides the end point along the equal-colour line until start to end is perpendicular to it.
    // With y' = x + y, a gradient from (0, 0) to (1, 0) maps its end to (1, 1), and this moves it
    // to (1, 0).
    const _XGE_POINT_REAL e2{float(e.x - proj * vx), float(e.y - proj * vy)};
    startPoint = s;
    endPoint = e2;
    startSq = s.x * s.x + s.y * s.y;
    startDotEnd = s.x * e2.x + s.y * e2.y;
    endSq = e2.x * e2.x + e2.y * e2.y;
    // Makes gx * x + gy * y + c the dot product of (pixel - start) with (end - start); dividing by
    // the squared length then yields the parameter.
    c = startSq - startDotEnd;
    gx = e2.x - s.x;
    gy = e2.y - s.y;
    const double len = double(endSq) - 2.0 * startDotEnd + startSq;
    // Written with negations so that NaN also counts as degenerate, along with zero and infinite
    // lengths.
    degenerate = !(vv > 0) || !(len > 0) || !std::isfinite(len);
    k = degenerate ? 0.0f : float(1.0 / len);
    return 0;
}

int XGE_RenderLinearGradientBrush::FillScanline(int x1, int y, int x2, XGE_Surface* surface) {
    // A gradient of no length paints the colour at 1.0.
    if (degenerate)
        return PaintRun(x1, y, x2, surface, false, [](int, int64_t* u) {
            *u = kOne;
            return false;
        });
    // Example: from x = 10 to x = 110, c is -1000 and k is 0.0001, so x = 60 gives 0.5 and each
    // further pixel adds 655 in 16.16. The parameter is linear along a row, so one step serves the
    // whole run.
    int64_t u = FixedParam(double(k) * (double(x1) * gx + double(y) * gy + c));
    const int64_t step = FixedParam(double(gx) * k);
    return PaintRun(x1, y, x2, surface, false, [&](int i, int64_t* out) {
        *out = u + step * i;
        return OutsideUnit(*out);
    });
}

// Radial --------------------------------------------------------------------

XGE_RenderRadialGradientBrush::XGE_RenderRadialGradientBrush(const XGE_RadialGradientBrush* brush,
                                                             const XGE_RenderContext& context)
    : XGE_RenderGradientBrush(XGE_BRUSH_RADIAL_GRADIENT, brush, context) {
    SetGradientStops(brush);
    if (!brush) return;
    brushOrigin = brush->gradientOrigin;
    brushCentre = brush->center;
    brushRadiusX = brush->radiusX;
    brushRadiusY = brush->radiusY;
    const double rx2 = double(brushRadiusX) * brushRadiusX, ry2 = double(brushRadiusY) * brushRadiusY;
    const double ox = brushOrigin.x - brushCentre.x, oy = brushOrigin.y - brushCentre.y;
    // A zero radius leaves no inside.
    originOutside = rx2 > 0 && ry2 > 0 ? (ox * ox / rx2 + oy * oy / ry2) > 1.0 : 1;
    // Centre, origin and shape are mapped once, here; changing the context's transform afterwards
    // does not move a radial brush.
    const _XGE_MATRIX_REAL t = DeviceTransform();
    auto map = [&](_XGE_POINT_REAL p) {
        return _XGE_POINT_REAL{p.x * t.m11 + p.y * t.m21 + t.dx, p.x * t.m12 + p.y * t.m22 + t.dy};
    };
    origin = map(brushOrigin);
    centre = map(brushCentre);
    // Inverting this matrix gives the ellipse as a quadratic form in device space, equal to 1 on
    // its edge. With no transform and both radii 50, a point 25 from the centre gives 625 / 2500 =
    // 0.25, the square of its relative distance.
    const _XGE_MATRIX_REAL n{float(t.m11 * t.m11 * rx2 + t.m21 * t.m21 * ry2),
                             float(t.m11 * t.m12 * rx2 + t.m21 * t.m22 * ry2),
                             float(t.m11 * t.m12 * rx2 + t.m21 * t.m22 * ry2),
                             float(t.m12 * t.m12 * rx2 + t.m22 * t.m22 * ry2),
                             0.0f,
                             0.0f};
    InvertMatrix(&shape, &n);
    shape.dx = shape.dy = 0;
    spread = brush->spread;
}

int XGE_RenderRadialGradientBrush::PrepareVariables() {
    focal = {origin.x - centre.x, origin.y - centre.y};
    const double dx = focal.x, dy = focal.y;
    // The form applied to the origin's offset from the centre: 0 at the centre, 1 on the ellipse
    // and more outside.
    q = float(dx * (dx * shape.m11 + dy * shape.m12) + dy * (dx * shape.m21 + dy * shape.m22));
    // A negative q marks a shape that cannot be used; the scanline methods then paint the colour
    // at 1.0.
    if (shape.m11 == 0 || shape.m22 == 0) q = -1.0f;
    return 0;
}

int XGE_RenderRadialGradientBrush::FillScanline(int x1, int y, int x2, XGE_Surface* surface) {
    // An origin at the centre needs no quadratic, and a shape without a cross term needs fewer
    // products; the general case follows.
    if (focal.x == 0 && focal.y == 0) return FillScanlineVOVC(x1, y, x2, surface);
    if (shape.m12 + shape.m21 == 0) return FillScanlineNoRotScale(x1, y, x2, surface);
    const double m00 = shape.m11, m01 = shape.m12, m10 = shape.m21, m11 = shape.m22;
    const double dx = focal.x, dy = focal.y, qm1 = double(q) - 1.0;
    const double py = double(y) - origin.y;
    const double bx = 2.0 * (dx * m00 + dy * m01), by = 2.0 * (dx * m10 + dy * m11);
    // Pixel pairs share a colour for every spread but repeat.
    return PaintRun(x1, y, x2, surface, spread != XGE_GRADIENT_REPEAT, [&](int i, int64_t* u) {
        if (q < 0) {
            *u = kOne;
            return false;
        }
        const double px = double(x1) + i - origin.x;
        const double a = m00 * px * px + (m01 + m10) * px * py + m11 * py * py;
        // For p from the origin to the pixel, t solves (q - 1)t² + bt + a = 0, which puts origin +
        // p / t on the ellipse. With radii 100, the origin 50 right of centre and a pixel 25
        // further right, a = 0.0625 and b = 0.25, so t = 0.5.
        const double b = px * bx + py * by;
        double t = DefaultT();
        // With the origin outside, a pixel on its far side from the ellipse keeps the default
        // parameter, as does a ray that misses the ellipse (d not positive).
        if (!(b > 0 && originOutside)) {
            // The origin itself takes the colour at 0.0, which also avoids 0 / 0.
            if (a == 0) {
                *u = 0;
                return false;
            }
            const double d = b * b - 4.0 * qm1 * a;
            if (d > 0) t = 2.0 * a / (std::sqrt(d) - b);
        }
        *u = FixedParam(t);
        // The spread handles values above 1.0 and below 32.0 only; negative or larger ones take
        // the colour at 1.0.
        if (*u >= 0 && *u < 0x200000) return *u > kOne;
        *u = kOne;
        return false;
    });
}

int XGE_RenderRadialGradientBrush::FillScanlineNoRotScale(int x1, int y, int x2, XGE_Surface* surface) {
    const double m00 = shape.m11, m11 = shape.m22;
    const double dx = focal.x, dy = focal.y, qm1 = double(q) - 1.0;
    const double py = double(y) - origin.y;
    const double bx = 2.0 * dx * m00, by = 2.0 * dy * m11;
    return PaintRun(x1, y, x2, surface, spread != XGE_GRADIENT_REPEAT, [&](int i, int64_t* u) {
        // An extreme q also ends here, at the colour for 1.0. Unlike the general case, every
        // parameter outside 0..1 is left to the spread.
        if (q < 0 || q > 1e14f) {
            *u = kOne;
            return false;
        }
        const double px = double(x1) + i - origin.x;
        const double a = m00 * px * px + m11 * py * py;
        const double b = px * bx + py * by;
        double t = DefaultT();
        if (!(b > 0 && originOutside)) {
            if (a == 0) {
                *u = 0;
                return false;
            }
            const double d = b * b - 4.0 * qm1 * a;
            if (d > 0) t = 2.0 * a / (std::sqrt(d) - b);
        }
        *u = FixedParam(t);
        return OutsideUnit(*u);
    });
}

int XGE_RenderRadialGradientBrush::FillScanlineVOVC(int x1, int y, int x2, XGE_Surface* surface) {
    const double m00 = shape.m11, m01 = shape.m12, m10 = shape.m21, m11 = shape.m22;
    const double py = double(y) - origin.y, qm1 = double(q) - 1.0;
    return PaintRun(x1, y, x2, surface, spread != XGE_GRADIENT_REPEAT, [&](int i, int64_t* u) {
        if (q < 0) {
            *u = kOne;
            return false;
        }
        const double px = double(x1) + i - origin.x;
        const double a = m00 * px * px + (m01 + m10) * px * py + m11 * py * py;
        // The centre itself is the colour at 0.0, not the spread default.
        if (a <= 0) {
            *u = 0;
            return false;
        }
        // With the origin at the centre q is 0, so e is 4a and the parameter reduces to the square
        // root of a: a = 0.25 gives 0.5.
        const double e = a * -4.0 * qm1;
        if (!(e > 0)) {
            *u = spread == XGE_GRADIENT_REFLECT ? 0 : kOne;
            return false;
        }
        *u = FixedParam(2.0 * a / std::sqrt(e));
        return OutsideUnit(*u);
    });
}
