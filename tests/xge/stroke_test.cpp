/*
 * Checks the stroker edge by edge, without rasterizing. StrokeEdges maps a polyline to device
 * space, evaluates it through a Recorder in place of an edge list, and returns the edges in the
 * order they were emitted. The tests then look for known edges, for chains of connected edges with
 * ExpectChain, or for dash intervals with Dashes. Expected points are worked out from the half
 * thickness, which is 1 by default, so many tests depend on emission order as well as on shape.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/XGE_PathGeometry.h"
#include "scan/XGE_EvalPath.h"
#include "scan/XGE_PathStroke.h"
#include "scan/XGE_XPSPath.h"
#include "stroke_params.h"

using stroketest::SetUpPath;
using stroketest::Stroke;

namespace {

using P = _XGE_POINT_REAL;

struct Edge {
    P a, b;
};

// Records the stroker's device-space edges in order; zero-length edges,
// which an edge list drops, are left out.
class Recorder : public XGE_PathStroke {
  public:
    // The base gets no edge list, so the override of Emit has to take every edge.
    Recorder(XGE_XPSPath* path, _XGE_MATRIX_REAL* m) : XGE_PathStroke(path, nullptr, m) {}
    std::vector<Edge> edges;
    // Number of stored edges after which Emit fails; a negative value means it does not fail.
    int failAt = -1;

  protected:
    int Emit(const P& p, const P& q) override {
        // Tested before storing, so with failAt = 3 three edges are kept and the next call returns
        // 2, even if its edge has no length.
        if (failAt >= 0 && static_cast<int>(edges.size()) >= failAt) return 2;
        if (p.x != q.x || p.y != q.y) edges.push_back({p, q});
        return 0;
    }
};

// Strokes a polyline given in stroke space (mapped to device by s.m).
std::vector<Edge> StrokeEdges(const Stroke& s, std::vector<P> pts, bool close = false,
                              int* status = nullptr) {
    XGE_XPSPath path;
    SetUpPath(path, s);
    XGE_PathGeometry g;
    _XGE_MATRIX_REAL m = s.m;
    for (size_t i = 0; i < pts.size(); ++i) {
        // The evaluator walks device points while the stroker is given the same matrix, so the
        // points are mapped here and the pen by the stroker.
        const P d = XGE_TransformPoint(m, pts[i]);
        // A single point yields a lone move, which is how the dot cases are built.
        g.Add(i ? XGE_OP_LINE : XGE_OP_MOVE, &d, 1);
    }
    if (close) g.Add(XGE_OP_CLOSE, nullptr, 0);
    Recorder r(&path, &m);
    const int st = XGE_EvaluatePath(&g, &r, 1.0f, &path);
    if (status) *status = st;
    return r.edges;
}

bool Near(P a, P b, float tol = 2e-4f) { return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol; }

// Expects the polyline edges p0 → p1 → … among the edges, in order, consecutively.
void ExpectChain(const std::vector<Edge>& edges, std::vector<P> chain, const char* what) {
    SCOPED_TRACE(what);
    // A chain of n points spans n - 1 edges: with 3 points and 9 edges the last start tried is 7.
    // The sum stays on the left because edges.size() minus the chain length could wrap below zero.
    // The search ends at the first match, so a repeated chain goes unnoticed.
    for (size_t i = 0; i + chain.size() - 1 <= edges.size(); ++i) {
        bool ok = true;
        for (size_t k = 0; k + 1 < chain.size() && ok; ++k)
            ok = Near(edges[i + k].a, chain[k]) && Near(edges[i + k].b, chain[k + 1]);
        if (ok) return;
    }
    ADD_FAILURE() << "chain not found";
}

TEST(Stroke, FlatSegment) {
    const std::vector<Edge> e = StrokeEdges(Stroke{}, {{0, 0}, {10, 0}});
    ASSERT_EQ(e.size(), 4u);
    // Body edges come first, then the start cap, then the end cap. Put end to end the four run
    // (0,-1), (10,-1), (10,1), (0,1) and back, one outline with a single winding.
    const P want[4][2] = {{{0, -1}, {10, -1}}, {{10, 1}, {0, 1}}, {{0, 1}, {0, -1}}, {{10, -1}, {10, 1}}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(Near(e[i].a, want[i][0]) && Near(e[i].b, want[i][1])) << i;
    }
}

TEST(Stroke, CornerJoins) {
    const std::vector<P> corner{{0, 0}, {10, 0}, {10, 10}};
    Stroke miter;
    std::vector<Edge> e = StrokeEdges(miter, corner);
    ExpectChain(e, {{10, -1}, {11, -1}, {11, 0}}, "miter");
    // On the inner side the outline passes through the vertex (10,0) itself and not through (9,1),
    // where the two offset lines cross. The join style does not change this.
    ExpectChain(e, {{9, 0}, {10, 0}, {10, 1}}, "inner");

    Stroke cut;
    // A right angle has a miter ratio of 1.414, above this limit, so the tip is cut square to the
    // bisector at limit * half thickness = 1 from the vertex. The cut line x - y = 11.4142 meets
    // the offset lines at (10.4142,-1) and (11,-0.4142).
    cut.miter = 1;
    e = StrokeEdges(cut, corner);
    ExpectChain(e, {{10, -1}, {10.4142f, -1}, {11, -0.4142f}, {11, 0}}, "cut miter");
    ExpectChain(e, {{9, 0}, {10, 0}, {10, 1}}, "cut inner");

    Stroke bevel;
    bevel.join = XGE_JOIN_BEVEL;
    e = StrokeEdges(bevel, corner);
    ExpectChain(e, {{10, -1}, {11, 0}}, "bevel");
    // The three join edges are the bevel itself and the two inner edges through the vertex.
    EXPECT_EQ(e.size(), 4u + 3u + 2u);  // two bodies, join, two flat caps

    Stroke round;
    round.join = XGE_JOIN_ROUND;
    e = StrokeEdges(round, corner);
    // The join is the cubic (10,-1) (10.5523,-1) (11,-0.5523) (11,0), drawn as
    // a connected polyline on it.
    auto cubic = [](double t) {
        const double u = 1 - t;
        const double x = u * u * u * 10 + 3 * u * u * t * 10.5523 + 3 * u * t * t * 11 + t * t * t * 11;
        const double y = u * u * u * -1 + 3 * u * u * t * -1 + 3 * u * t * t * -0.5523 + 0;
        return P{float(x), float(y)};
    };
    // Edges 0 and 1 are the body of the first segment, so the join starts at index 2.
    size_t i = 2;
    ASSERT_TRUE(Near(e[i].a, {10, -1}));
    double tPrev = 0;
    for (; i < e.size() && !Near(e[i].a, {11, 0}); ++i) {
        if (i > 2) {
            EXPECT_TRUE(Near(e[i].a, e[i - 1].b));
        }
        // Finds the nearest of 2001 samples on the curve. The distance bounds the flattening
        // error, and the sample's parameter shows whether the polyline moves forward along the
        // curve.
        double best = 1e9, tBest = 0;
        for (int k = 0; k <= 2000; ++k) {
            const P c = cubic(k / 2000.0);
            const double d = std::hypot(c.x - e[i].b.x, c.y - e[i].b.y);
            if (d < best) best = d, tBest = k / 2000.0;
        }
        EXPECT_LT(best, 1.0 / 16) << i;
        // The slack of 1e-3 is two sample steps, since the nearest sample is only known that
        // roughly.
        EXPECT_GE(tBest, tPrev - 1e-3);
        tPrev = tBest;
        // Leaves before the increment, so i stays on the last edge of the join. An index above 3
        // then means at least three edges.
        if (Near(e[i].b, {11, 0})) break;
    }
    EXPECT_GT(i, 3u);
    EXPECT_TRUE(Near(e[i].b, {11, 0}));
    ExpectChain(e, {{9, 0}, {10, 0}, {10, 1}}, "round inner");
}

TEST(Stroke, SmallTurnKeepsTheNormal) {
    const std::vector<Edge> e = StrokeEdges(Stroke{}, {{0, 0}, {10, 0}, {20, 0.1f}});
    ASSERT_EQ(e.size(), 6u);  // no join
    // The second body ends at y = 0.1 - 1 = -0.9, straight above its end point: it is offset by
    // the first segment's normal and not by its own, so the two bodies meet without a gap.
    EXPECT_TRUE(Near(e[2].a, {10, -1}) && Near(e[2].b, {20, -0.9f}));
}

TEST(Stroke, MiterLimitIgnoresAbsoluteDirection) {
    // The corner turns by about 63.4°, a miter ratio of about 1.18. Limit 1 therefore cuts the tip
    // and limit 10 leaves it whole, and both shapes have to turn with the figure.
    for (float miter : {1.0f, 10.0f}) {
        Stroke s;
        s.miter = miter;
        const std::vector<P> corner{{0, 0}, {10, 0}, {13, 6}};
        const std::vector<Edge> base = StrokeEdges(s, corner);
        const float c = std::cos(0.7f), sn = std::sin(0.7f);
        std::vector<P> turned;
        for (const P& p : corner) turned.push_back({c * p.x - sn * p.y, sn * p.x + c * p.y});
        const std::vector<Edge> rot = StrokeEdges(s, turned);
        ASSERT_EQ(base.size(), rot.size());
        for (size_t i = 0; i < base.size(); ++i) {
            const P a{c * base[i].a.x - sn * base[i].a.y, sn * base[i].a.x + c * base[i].a.y};
            // Looser than the default tolerance, because the rotation is rounded on both sides of
            // the comparison.
            EXPECT_TRUE(Near(a, rot[i].a, 1e-3f)) << i;
        }
    }
}

TEST(Stroke, ReversalExtension) {
    Stroke s;
    s.miter = 4;
    const std::vector<Edge> e = StrokeEdges(s, {{0, 0}, {10, 0}, {0, 0}});
    // For a turn of 180° a miter has no finite tip, so the limit sets its length: 4 * half
    // thickness 1 takes it from x = 10 to 14.
    const std::vector<P> ext{{10, -1}, {14, -1}, {14, 1}, {10, 1}};
    int found = 0;
    for (size_t i = 0; i + 2 < e.size(); ++i)
        if (Near(e[i].a, ext[0]) && Near(e[i].b, ext[1]) && Near(e[i + 1].b, ext[2]) &&
            Near(e[i + 2].b, ext[3]))
            ++found;
    // The extension has to appear exactly twice, which ExpectChain could not tell.
    EXPECT_EQ(found, 2);
}

// Dash intervals along y = 0 from the upper body edges (thickness 1).
std::vector<std::pair<float, float>> Dashes(const std::vector<Edge>& e) {
    std::vector<std::pair<float, float>> out;
    // Only edges at y = -0.5 running to the right pass, so this reads strokes of thickness 1 that
    // go right along y = 0. Caps are dropped because they are vertical.
    for (const Edge& x : e)
        if (std::fabs(x.a.y + 0.5f) < 1e-4f && std::fabs(x.b.y + 0.5f) < 1e-4f && x.b.x > x.a.x)
            out.push_back({x.a.x, x.b.x});
    return out;
}

TEST(Stroke, DashIntervals) {
    using I = std::vector<std::pair<float, float>>;
    struct Case {
        std::vector<float> dashes;
        float offset;
        I want;
    };
    const float nan = std::nanf("");
    // The offset is how far into the pattern the line starts. With {2, 1} and 0.5 the first dash
    // has 1.5 left; -0.5 is the same as 2.5, inside the gap, so the first dash starts at 0.5. An
    // odd count swaps dashes and gaps on each pass: {1, 1, 2} draws 1, skips 1, draws 2, skips 1,
    // draws 1, skips 2.
    const Case cases[] = {
        {{2, 1}, 0, {{0, 2}, {3, 5}, {6, 8}, {9, 10}}},
        {{2, 1}, 0.5f, {{0, 1.5f}, {2.5f, 4.5f}, {5.5f, 7.5f}, {8.5f, 10}}},
        {{2, 1}, -0.5f, {{0.5f, 2.5f}, {3.5f, 5.5f}, {6.5f, 8.5f}, {9.5f, 10}}},
        {{2, 1}, 3e9f, {{0, 2}, {3, 5}, {6, 8}, {9, 10}}},  // whole periods
        {{1, 1, 2}, 0, {{0, 1}, {2, 4}, {5, 6}, {8, 9}}},
        // Solid: one entry, a gap that is not positive, and the refused arrays.
        {{3}, 0, {{0, 10}}},
        {{2, 0}, 0, {{0, 10}}},
        {{2, 1, -1}, 0, {{0, 10}}},
        {{2, nan}, 0, {{0, 10}}},
        {{2, 1}, nan, {{0, 10}}},
        {{0.01f, 0.02f}, 0, {{0, 10}}},  // period below 1/16 pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dashes.size() << " entries, offset " << c.offset);
        Stroke s;
        s.thickness = 1;
        s.dashes = c.dashes;
        s.offset = c.offset;
        const I got = Dashes(StrokeEdges(s, {{0, 0}, {10, 0}}));
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.want[i].first, 1e-3);
            EXPECT_NEAR(got[i].second, c.want[i].second, 1e-3);
        }
    }
}

TEST(Stroke, ZeroLengthDashesAreDots) {
    for (float thickness : {4.0f, 1.0f}) {
        SCOPED_TRACE(thickness);
        Stroke s;
        s.thickness = thickness;
        // Dashes of no length have no body, so what is seen of them comes from the dash cap alone.
        // The line's own ends keep the default flat cap.
        s.dashes = {0, 2};
        s.dash = XGE_CAP_ROUND;
        const float hw = thickness / 2;
        // Dashes fall at 0, 2T, 4T, ... of a line 10T long.
        const float len = 10 * thickness;
        const std::vector<Edge> e = StrokeEdges(s, {{0, 0}, {len, 0}});
        std::vector<int> perDot(6, 0);
        for (const Edge& x : e) {
            const float mid = (x.a.x + x.b.x) / 2;
            // The nearest dot to the middle of the edge. Dots are 2T apart and reach T / 2 to each
            // side, so an edge cannot fall between two of them.
            const int k = static_cast<int>(std::lround(mid / (2 * thickness)));
            ASSERT_TRUE(k >= 0 && k <= 5);
            EXPECT_LE(std::fabs(mid - 2 * thickness * k), hw + 1e-4f);
            ++perDot[k];
        }
        // Inner dots: two caps of two arcs, each a 3-edge polygon at 4, a
        // diamond (two triangle caps) at 1. The ends: a half dot inside and
        // the figure's flat cap.
        const int full = thickness == 4 ? 12 : 4;
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(perDot[k], full) << k;
        // Half of the inner count plus one flat cap edge: 12 / 2 + 1 = 7 at thickness 4, and 4 / 2
        // + 1 = 3 at thickness 1.
        EXPECT_EQ(perDot[0], full / 2 + 1);
        EXPECT_EQ(perDot[5], full / 2 + 1);
        for (const Edge& x : e) {
            // The end dots are cut off by the flat caps, so nothing may reach past the line.
            EXPECT_GE(std::min(x.a.x, x.b.x), -1e-4f);
            EXPECT_LE(std::max(x.a.x, x.b.x), len + 1e-4f);
        }

        // Flat dash caps: only vertical edges at the two ends remain.
        s.dash = XGE_CAP_FLAT;
        for (const Edge& x : StrokeEdges(s, {{0, 0}, {len, 0}})) {
            EXPECT_NEAR(x.a.x, x.b.x, 1e-4);
            EXPECT_TRUE(std::fabs(x.a.x) < 1e-4f || std::fabs(x.a.x - len) < 1e-4f);
        }
    }
}

TEST(Stroke, ClosedDashedSquareJoinsLastDashToFirst) {
    for (XGE_LINE_JOIN join : {XGE_JOIN_MITER, XGE_JOIN_BEVEL}) {
        Stroke s;
        s.thickness = 1;
        s.join = join;
        s.dashes = {2, 2};
        // The perimeter of 40 is ten periods of 4, so the pattern is back at the same phase when
        // the figure closes, and the corner lies in the middle of a dash.
        s.offset = 1;  // the first dash starts at the corner, the last one reaches it
        const std::vector<Edge> e = StrokeEdges(s, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
        bool tip = false;
        // The tip of the miter at the start corner lies half a thickness out on both axes. It
        // appears only if the last and first dash are joined there, and a bevel leaves it out.
        for (const Edge& x : e) tip |= Near(x.a, {-0.5f, -0.5f}) || Near(x.b, {-0.5f, -0.5f});
        EXPECT_EQ(tip, join == XGE_JOIN_MITER);
    }
}

TEST(Stroke, DotsAndLoneMoves) {
    Stroke s;
    s.thickness = 4;
    XGE_XPSPath path;
    SetUpPath(path, s);
    XGE_PathGeometry g;
    const P c{5, 5};
    g.Add(XGE_OP_MOVE, &c, 1);
    g.Add(XGE_OP_CLOSE, nullptr, 0);
    _XGE_MATRIX_REAL m = XGE_IDENTITY_MATRIX;
    // A move followed by a close draws a full disc of radius 2 although the caps are flat. A lone
    // move, tested below, takes its shape from the start and end caps.
    Recorder disc(&path, &m);
    ASSERT_EQ(XGE_EvaluatePath(&g, &disc, 1.0f, &path), 0);
    ASSERT_GT(disc.edges.size(), 8u);
    float minX = 1e9, maxX = -1e9;
    for (const Edge& x : disc.edges) {
        EXPECT_NEAR(std::hypot(x.b.x - 5, x.b.y - 5), 2.0, 0.02);
        minX = std::min(minX, x.b.x);
        maxX = std::max(maxX, x.b.x);
    }
    EXPECT_NEAR(minX, 3, 1e-3);
    EXPECT_NEAR(maxX, 7, 1e-3);

    s.start = s.end = XGE_CAP_SQUARE;
    const std::vector<Edge> sq = StrokeEdges(s, {{5, 5}});
    ASSERT_EQ(sq.size(), 6u);
    for (const Edge& x : sq) {
        EXPECT_LE(std::fabs(x.a.x - 5), 2 + 1e-4);
        EXPECT_LE(std::fabs(x.a.y - 5), 2 + 1e-4);
    }
    ExpectChain(sq, {{5, 7}, {3, 7}, {3, 3}, {5, 3}}, "start half");
    ExpectChain(sq, {{5, 3}, {7, 3}, {7, 7}, {5, 7}}, "end half");
    // A lone move with flat caps draws nothing.
    s.start = s.end = XGE_CAP_FLAT;
    EXPECT_TRUE(StrokeEdges(s, {{5, 5}}).empty());
}

TEST(Stroke, TriangleCaps) {
    Stroke s;
    s.start = s.end = XGE_CAP_TRIANGLE;
    const std::vector<Edge> e = StrokeEdges(s, {{0, 0}, {10, 0}});
    ASSERT_EQ(e.size(), 6u);
    // The apex lies half a thickness beyond the end of the line. Two edges for each cap and two
    // for the body make the six.
    ExpectChain(e, {{0, 1}, {-1, 0}, {0, -1}}, "start");
    ExpectChain(e, {{10, -1}, {11, 0}, {10, 1}}, "end");
}

TEST(Stroke, BypassedStretchEndsAndRestartsTheStroke) {
    Stroke s;
    s.start = s.end = XGE_CAP_SQUARE;
    XGE_XPSPath path;
    SetUpPath(path, s);
    XGE_PathGeometry g;
    const P pts[] = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
    g.Add(XGE_OP_MOVE, &pts[0], 1);
    g.Add(XGE_OP_LINE, &pts[1], 1);
    // The line from 10 to 20 still moves the current point but is not stroked, so the next line
    // starts at 20 with a cap of its own.
    g.Add(XGE_OP_NOSTROKE_BEGIN, nullptr, 0);
    g.Add(XGE_OP_LINE, &pts[2], 1);
    g.Add(XGE_OP_NOSTROKE_END, nullptr, 0);
    g.Add(XGE_OP_LINE, &pts[3], 1);
    _XGE_MATRIX_REAL m = XGE_IDENTITY_MATRIX;
    Recorder r(&path, &m);
    ASSERT_EQ(XGE_EvaluatePath(&g, &r, 1.0f, &path), 0);
    ExpectChain(r.edges, {{10, -1}, {11, -1}, {11, 1}, {10, 1}}, "end cap before");
    ExpectChain(r.edges, {{20, 1}, {19, 1}, {19, -1}, {20, -1}}, "start cap after");
    ExpectChain(r.edges, {{30, -1}, {31, -1}, {31, 1}, {30, 1}}, "figure end cap");
    // Square caps reach 1 into the stretch from each side, to 11 and 19; no edge may start between
    // them.
    for (const Edge& x : r.edges) EXPECT_FALSE(x.a.x > 11.01f && x.a.x < 18.99f);

    // A dashed stroke restarts its pattern after the stretch.
    XGE_XPSPath dashedPath;
    // Dashes only recognizes thickness 1.
    s.thickness = 1;
    s.start = s.end = XGE_CAP_FLAT;
    s.dashes = {3, 1};
    SetUpPath(dashedPath, s);
    Recorder d(&dashedPath, &m);
    ASSERT_EQ(XGE_EvaluatePath(&g, &d, 1.0f, &dashedPath), 0);
    const auto got = Dashes(d.edges);
    // The dash that starts at 8 is cut short at 10. Had the pattern resumed there, two units into
    // that dash, the next one would end at 21 and the starts would no longer match.
    const std::vector<std::pair<float, float>> want{{0, 3}, {4, 7}, {8, 10}, {20, 23}, {24, 27}, {28, 30}};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i].first, want[i].first, 1e-3);
}

TEST(Stroke, ThinStrokeRule) {
    struct Case {
        float dpi, thickness, want;
        bool aa;
    };
    // At 300 dpi a thickness of 0.96 is 0.96 * 300 / 96 = 3 device pixels and grows to 1.28, which
    // is 4. At 299 dpi the thickness is kept, though the flag is still set. A negative thickness
    // keeps its sign, and zero stays zero with the flag clear.
    const Case cases[] = {
        {96, 1, 1, true},   {96, 5, 5, false}, {600, 0.5f, 0.64f, true},   {300, 0.96f, 1.28f, true},
        {300, 2, 2, false}, {299, 1, 1, true}, {300, -0.5f, -1.28f, true}, {300, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dpi << " dpi, " << c.thickness);
        bool aa = false;
        EXPECT_NEAR(XGE_ThinStrokeThickness(c.dpi, c.thickness, &aa), c.want, 1e-5);
        EXPECT_EQ(aa, c.aa);
        // The widened stroke is 4 device pixels.
        if (c.dpi >= 300 && c.aa) {
            EXPECT_NEAR(std::fabs(c.dpi * c.want / 96), 4, 1e-4);
        }
    }
}

TEST(Stroke, ScaledPenAndFailures) {
    // A 2:1 scale makes the pen an ellipse: a vertical segment's body is twice
    // as wide in x as a horizontal one's is tall.
    Stroke s;
    s.m = {2, 0, 0, 1, 0, 0};
    std::vector<Edge> e = StrokeEdges(s, {{0, 0}, {0, 10}});
    // Either side of the segment may come first, so both signs are accepted.
    EXPECT_TRUE(Near(e[0].a, {2, 0}) || Near(e[0].a, {-2, 0}));
    e = StrokeEdges(s, {{0, 0}, {10, 0}});
    EXPECT_TRUE(Near(e[0].a, {0, -1}));

    // A stored edge that fails stops the walk with status 2.
    XGE_XPSPath path;
    SetUpPath(path, Stroke{});
    XGE_PathGeometry g;
    const P pts[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (int i = 0; i < 4; ++i) g.Add(i ? XGE_OP_LINE : XGE_OP_MOVE, &pts[i], 1);
    _XGE_MATRIX_REAL m = XGE_IDENTITY_MATRIX;
    Recorder r(&path, &m);
    r.failAt = 3;
    // The status returned by Emit has to come back unchanged from the evaluator.
    EXPECT_EQ(XGE_EvaluatePath(&g, &r, 1.0f, &path), 2);
    EXPECT_EQ(r.edges.size(), 3u);
}

}  // namespace
