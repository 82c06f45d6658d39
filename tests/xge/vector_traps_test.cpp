// XGE::PathToTraps as a host calls it: the open path's fill or stroke as
// trapezoids, rasterised with FillTrapezoid and compared with the engine's
// own non-anti-aliased painting of the same path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "brush/XGE_Brush.h"
#include "engine/XGE.h"
#include "render/XGE_RenderBrush.h"
#include "geometry/XGE_PathGeometry.h"
#include "scan/XGE_PathStrokeNew.h"
#include "scan/XGE_Spans.h"
#include "surface/RAW_Surface.h"

namespace {

constexpr int kSide = 240;

struct Shape {
    std::vector<std::vector<float>> ops;  // {x, y} lines and moves, {6 values} cubics
    bool close = false;
};

Shape RandomShape(std::mt19937& rng) {
    // Points keep 20 away from the page border. Begin strokes 9 wide with a miter limit of 3,
    // which cuts tips 3 * 4.5 = 13.5 from the vertex, so strokes stay on the page too.
    std::uniform_real_distribution<float> at(20, kSide - 20);
    std::uniform_int_distribution<int> count(3, 7), kind(0, 3);
    Shape s;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        // The first op has to be a plain point because Begin turns it into the MoveTo. Later ones
        // become cubics one time in four.
        if (i > 0 && kind(rng) == 0)
            s.ops.push_back({at(rng), at(rng), at(rng), at(rng), at(rng), at(rng)});
        else
            s.ops.push_back({at(rng), at(rng)});
    }
    s.close = kind(rng) < 2;
    return s;
}

// join and cap matter just for strokes; Begin sets the rule for fills and strokes alike.
struct Style {
    bool stroke;
    XGE_FILL_RULE rule;
    XGE_LINE_JOIN join;
    XGE_LINE_CAP cap;
};

// Returns with the path data still open. The caller then either paints with EndPathData and
// EndPath, or takes the trapezoids with PathToTraps first, so both images start from identical
// calls.
void Begin(XGE& e, const Shape& s, const Style& st) {
    const XGE_SolidBrush black(0xff000000u);
    e.StartPath();
    if (st.stroke) {
        e.SetStrokeBrush(&black);
        e.SetStrokeThickness(9);
        e.SetStrokeLineJoin(st.join);
        e.SetStrokeMiterLimit(3);
        e.SetStrokeStartLineCap(st.cap);
        e.SetStrokeEndLineCap(st.cap);
    } else {
        e.SetFillBrush(&black);
    }
    e.StartPathData();
    e.SetFillRule(st.rule);
    for (size_t i = 0; i < s.ops.size(); ++i) {
        const std::vector<float>& o = s.ops[i];
        if (i == 0)
            e.MoveTo(o[0], o[1]);
        else if (o.size() == 2)
            e.LineTo(o[0], o[1]);
        else
            e.CurveTo(o[0], o[1], o[2], o[3], o[4], o[5]);
    }
    if (s.close) e.ClosePath();
}

// Alpha of every pixel, rows top first.
std::vector<uint8_t> Alphas(RAW_Surface& s) {
    std::vector<uint8_t> a(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) a[size_t(y) * kSide + x] = s.GetSurfacePointer(x, y)[0];
    return a;
}

TEST(PathToTraps, CoversTheEnginesOwnFillAndStroke) {
    // The fixed seed repeats the same shapes from run to run. The standard leaves the
    // distributions' algorithms open, so another standard library may draw other shapes and other
    // totals.
    std::mt19937 rng(26);
    std::vector<Style> styles = {{false, XGE_FILL_NONZERO, XGE_JOIN_MITER, XGE_CAP_FLAT},
                                 {false, XGE_FILL_EVENODD, XGE_JOIN_MITER, XGE_CAP_FLAT}};
    // Twelve stroke styles join the two fills: 14 styles over 30 shapes make 420 comparisons.
    for (XGE_LINE_JOIN j : {XGE_JOIN_MITER, XGE_JOIN_BEVEL, XGE_JOIN_ROUND})
        for (XGE_LINE_CAP c : {XGE_CAP_FLAT, XGE_CAP_SQUARE, XGE_CAP_TRIANGLE, XGE_CAP_ROUND})
            styles.push_back({true, XGE_FILL_NONZERO, j, c});
    int64_t boundary = 0, differing = 0, traps = 0;
    for (int n = 0; n < 30; ++n) {
        const Shape shape = RandomShape(rng);
        for (const Style& st : styles) {
            SCOPED_TRACE(::testing::Message() << "path " << n << " stroke " << st.stroke << " rule " << st.rule
                                              << " join " << st.join << " cap " << st.cap);
            // State and surfaces are new for each style, so no pixel or setting carries over into
            // the next comparison.
            XGE_InstanceState data;
            data.antiAlias = false;
            RAW_Surface ours(kSide, kSide, 8, 4, 0), engine(kSide, kSide, 8, 4, 0);
            {
                XGE e(&data, kSide, kSide, nullptr, &engine, 4, 8);
                Begin(e, shape, st);
                e.EndPathData();
                e.EndPath();
            }
            {
                XGE e(&data, kSide, kSide, nullptr, &ours, 4, 8);
                Begin(e, shape, st);
                int l = 0, t = 0, r = 0, b = 0;
                XGE_TrapList* list = e.PathToTraps(&l, &t, &r, &b, st.stroke);
                ASSERT_NE(list, nullptr);
                EXPECT_GE(l, 0);
                EXPECT_LE(r, kSide);
                EXPECT_LT(t, b);
                const XGE_SolidBrush black(0xff000000u);
                XGE_RenderSolidBrush paint(&black, e.RenderContext());
                // The rule passed is non-zero even for the even-odd style: the path's own rule has
                // had its effect when the trapezoids were made, and here they are painted one by
                // one.
                for (int i = 0; i < list->count; ++i)
                    paint.FillTrapezoid(&list->traps[i], e.clip, &ours, XGE_FILL_NONZERO);
                traps += list->count;
                // The list belongs to the caller.
                delete list;
                e.EndPath();
            }
            const std::vector<uint8_t> a = Alphas(ours), w = Alphas(engine);
            // The outermost rows and columns are left out so that all four neighbours of i exist.
            for (int y = 1; y + 1 < kSide; ++y)
                for (int x = 1; x + 1 < kSide; ++x) {
                    const size_t i = size_t(y) * kSide + x;
                    // The boundary is taken from the engine's image and includes the pixels on
                    // both sides of a change in coverage.
                    const bool edge = w[i] != w[i - 1] || w[i] != w[i + 1] || w[i] != w[i - kSide] ||
                                      w[i] != w[i + kSide];
                    boundary += edge;
                    if (a[i] != w[i]) {
                        // Fills share their edges: away from the boundary every
                        // pixel agrees. Strokes come from the two strokers, whose
                        // miters into and out of curves may differ.
                        if (!st.stroke) {
                            EXPECT_TRUE(edge) << x << "," << y;
                        }
                        ++differing;
                    }
                }
        }
    }
    EXPECT_GT(traps, 0);
    // Differences are measured against the boundary length rather than the page area, where a
    // large empty page would hide them.
    EXPECT_LE(double(differing), 0.01 * double(boundary)) << differing << " of " << boundary;
    std::printf("%lld of %lld boundary pixels differ\n", static_cast<long long>(differing),
                static_cast<long long>(boundary));
    RecordProperty("boundary_pixels", std::to_string(boundary));
    RecordProperty("differing_pixels", std::to_string(differing));
}

// Where two edges cross between sweep lines, the band below the crossing
// takes them in their new order.
TEST(PathToTraps, CrossingEdgesSwapAtTheCrossing) {
    XGE_PathGeometry g;
    // The first and third edges cross near (97.6, 101.2). That leaves lobes of about 1117.4 and
    // 3362.5, together 4479.9. They wind opposite ways, so one shoelace over the whole outline
    // would give their difference instead.
    const _XGE_POINT_REAL p[] = {{118.792f, 200.966f}, {85.6365f, 45.0484f}, {131.881f, 75.4729f}, {39.4413f, 144.911f}};
    g.Add(XGE_OP_MOVE, &p[0], 1);
    for (int i = 1; i < 4; ++i) g.Add(XGE_OP_LINE, &p[i], 1);
    g.Add(XGE_OP_CLOSE, nullptr, 0);
    XGE_TrapList t;
    ASSERT_EQ(XGE_FillToTraps(&g, 0.25f, XGE_FILL_NONZERO, &t), 0);
    // The x of a side line at height y, in pixels; coordinates are 16.16 fixed, hence the 65536.
    // The casts to double come before the subtractions, so these cannot overflow an integer.
    auto x = [](const _XGE_LINE_FIXED& l, double y) {
        return (l.top.x + (y - l.top.y) * (double(l.bottom.x) - l.top.x) / (double(l.bottom.y) - l.top.y)) / 65536;
    };
    double area = 0;
    for (int i = 0; i < t.count; ++i) {
        const _XGE_TRAPEZOID_FIXED& q = t.traps[i];
        // Widths at the top and bottom of the band. If a band ran across the crossing, its sides
        // would change places and one width would turn negative; the small tolerance below allows
        // for fixed-point rounding.
        const double w0 = x(q.right, q.top) - x(q.left, q.top), w1 = x(q.right, q.bottom) - x(q.left, q.bottom);
        EXPECT_GE(w0, -1e-3);
        EXPECT_GE(w1, -1e-3);
        area += (w0 + w1) / 2 * (q.bottom - q.top) / 65536;
    }
    // The two lobes of the self-crossing outline (shoelace over each).
    EXPECT_NEAR(area, 4479.87, 0.1);
}

TEST(PathToTraps, EmptyAndHostileInput) {
    XGE_InstanceState data;
    RAW_Surface s(64, 64, 8, 4, 0);
    XGE e(&data, 64, 64, nullptr, &s, 4, 8);
    int l, t, r, b;
    EXPECT_EQ(e.PathToTraps(&l, &t, &r, &b, 0), nullptr);  // no path data
    const Style fill{false, XGE_FILL_NONZERO, XGE_JOIN_MITER, XGE_CAP_FLAT};
    const Style stroke{true, XGE_FILL_NONZERO, XGE_JOIN_ROUND, XGE_CAP_ROUND};
    const float nan = std::nanf("");
    // The last shape's 1e30 is far beyond what a 16.16 coordinate can hold, which ends just under
    // 32768.
    for (const Shape& sh : {Shape{{{100, 100}, {200, 100}, {200, 200}}, true},  // outside the page
                            Shape{{{nan, 0}, {10, nan}, {5, 5}}, true},
                            Shape{{{1e30f, 1e30f}, {-1e30f, 3}, {5, 1e30f}}, true}}) {
        for (const Style& st : {fill, stroke}) {
            Begin(e, sh, st);
            XGE_TrapList* list = e.PathToTraps(&l, &t, &r, &b, st.stroke);
            // Null is an accepted answer for these shapes, so the bounds are checked just when
            // there is a list.
            if (list) {
                EXPECT_LT(l, r);
                EXPECT_LT(t, b);
                EXPECT_GE(l, 0);
                EXPECT_LE(b, 64);
            }
            delete list;
            // One engine serves all six runs, so the path is dropped and ended before the next
            // Begin opens another.
            e.ClearPath();
            e.EndPath();
        }
    }
}

}  // namespace
