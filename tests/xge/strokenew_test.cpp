#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "geometry/XGE_PathGeometry.h"
#include "scan/XGE_EvalPath.h"
#include "scan/XGE_PathStrokeNew.h"
#include "scan/XGE_Spans.h"
#include "scan/XGE_XPSPath.h"
#include "stroke_params.h"

using stroketest::SetUpPath;
using stroketest::Stroke;

namespace {

using P = _XGE_POINT_REAL;

struct Edge {
    P a, b;
};

// Records the stroker's device-space edges in order, without the zero-length
// ones an edge list drops.
class Recorder : public XGE_PathStrokeNew {
  public:
    Recorder(XGE_XPSPath* path, _XGE_MATRIX_REAL* m) : XGE_PathStrokeNew(path, nullptr, m) {}
    std::vector<Edge> edges;

  protected:
    int Emit(const _XGE_POINT_REAL& p, const _XGE_POINT_REAL& q) override {
        if (p.x != q.x || p.y != q.y) edges.push_back({p, q});
        return 0;
    }
};

// Figures of stroke-space points (mapped to device by s.m); a figure whose
// last point is NAN is closed.
std::vector<Edge> StrokeEdges(const Stroke& s, std::vector<std::vector<P>> figures) {
    XGE_XPSPath path;
    SetUpPath(path, s);
    XGE_PathGeometry g;
    _XGE_MATRIX_REAL m = s.m;
    for (const auto& f : figures) {
        for (size_t i = 0; i < f.size(); ++i) {
            if (std::isnan(f[i].x)) {
                g.Add(XGE_OP_CLOSE, nullptr, 0);
                continue;
            }
            const P d = XGE_TransformPoint(m, f[i]);
            g.Add(i ? XGE_OP_LINE : XGE_OP_MOVE, &d, 1);
        }
    }
    Recorder r(&path, &m);
    EXPECT_EQ(XGE_EvaluatePath(&g, &r, 1.0f, &path), 0);
    return r.edges;
}

const P kClose{NAN, NAN};

bool Near(P a, P b, float tol = 2e-4f) { return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol; }

bool Has(const std::vector<Edge>& e, P a, P b) {
    return std::any_of(e.begin(), e.end(), [&](const Edge& x) { return Near(x.a, a) && Near(x.b, b); });
}

// Expects the polyline p0 → p1 → … among the edges, consecutively.
void ExpectChain(const std::vector<Edge>& edges, std::vector<P> chain, const char* what) {
    SCOPED_TRACE(what);
    for (size_t i = 0; i + chain.size() - 1 <= edges.size(); ++i) {
        bool ok = true;
        for (size_t k = 0; k + 1 < chain.size() && ok; ++k)
            ok = Near(edges[i + k].a, chain[k]) && Near(edges[i + k].b, chain[k + 1]);
        if (ok) return;
    }
    ADD_FAILURE() << "chain not found";
}

// Closed contours: every point is left as often as it is reached.
void ExpectClosed(const std::vector<Edge>& edges) {
    std::map<std::pair<long, long>, int> balance;
    auto key = [](P p) { return std::make_pair(std::lround(p.x * 1000.0), std::lround(p.y * 1000.0)); };
    for (const Edge& e : edges) {
        ++balance[key(e.a)];
        --balance[key(e.b)];
    }
    for (const auto& [k, v] : balance) EXPECT_EQ(v, 0) << k.first << "," << k.second;
}

// Signed area enclosed by the edges (positive for clockwise on a y-down device).
double Area(const std::vector<Edge>& edges) {
    double a = 0;
    for (const Edge& e : edges) a += double(e.a.x) * e.b.y - double(e.b.x) * e.a.y;
    return a / 2;
}

TEST(StrokeNew, FlatSegmentIsOneContour) {
    const std::vector<Edge> e = StrokeEdges(Stroke{}, {{{0, 0}, {10, 0}}});
    ASSERT_EQ(e.size(), 4u);
    EXPECT_TRUE(Has(e, {0, 1}, {10, 1}));
    EXPECT_TRUE(Has(e, {10, -1}, {0, -1}));
    EXPECT_TRUE(Has(e, {0, -1}, {0, 1}));
    EXPECT_TRUE(Has(e, {10, 1}, {10, -1}));
    ExpectClosed(e);
}

TEST(StrokeNew, CornerTrimsInnerSideAndJoinsOuter) {
    const std::vector<std::vector<P>> corner{{{0, 0}, {10, 0}, {10, 10}}};
    struct Case {
        const char* name;
        XGE_LINE_JOIN join;
        float miter;
        std::vector<P> outer;
    } cases[] = {
        {"miter", XGE_JOIN_MITER, 10, {{11, 0}, {11, -1}, {10, -1}}},
        {"cut miter", XGE_JOIN_MITER, 1, {{11, 0}, {11, -0.4142f}, {10.4142f, -1}, {10, -1}}},
        {"bevel", XGE_JOIN_BEVEL, 10, {{11, 0}, {10, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stroke s;
        s.join = c.join;
        s.miter = c.miter;
        const std::vector<Edge> e = StrokeEdges(s, corner);
        ExpectChain(e, c.outer, "outer");
        EXPECT_TRUE(Has(e, {0, 1}, {9, 1}));
        EXPECT_TRUE(Has(e, {9, 1}, {9, 10}));
        // Two sides per segment, the join, two flat caps: no inner edge.
        EXPECT_EQ(e.size(), 4 + c.outer.size() - 1 + 2);
        ExpectClosed(e);
    }
}

TEST(StrokeNew, RoundJoinIsAnArcAboutTheVertex) {
    Stroke s;
    s.join = XGE_JOIN_ROUND;
    s.thickness = 20;
    const std::vector<Edge> e = StrokeEdges(s, {{{0, 0}, {100, 0}, {100, 100}}});
    ExpectClosed(e);
    int arc = 0;
    for (const Edge& x : e) {
        // Arc pieces run along the circle of radius 10 about (100, 0), their
        // corners just outside it (control polygons at flatness 2.5).
        if (x.a.x > 100.01f && x.a.y < -0.01f) {
            EXPECT_NEAR(std::hypot(x.a.x - 100, x.a.y), 10.1, 0.11);
            ++arc;
        }
    }
    EXPECT_GE(arc, 2);
}

TEST(StrokeNew, TurnsBelowOneDegreeAreBevels) {
    for (XGE_LINE_JOIN join : {XGE_JOIN_MITER, XGE_JOIN_ROUND, XGE_JOIN_BEVEL}) {
        for (double deg : {0.9, 1.1}) {
            Stroke s;
            s.join = join;
            s.thickness = 200;
            const double a = deg * M_PI / 180;
            const std::vector<Edge> e = StrokeEdges(
                s, {{{0, 0}, {1000, 0}, {float(1000 + 1000 * std::cos(a)), float(1000 * std::sin(a))}}});
            ExpectClosed(e);
            // Sides (4) + caps (2) + the outer join; a bevel is one edge.
            const size_t joinEdges = e.size() - 6;
            if (deg < 1 || join == XGE_JOIN_BEVEL)
                EXPECT_EQ(joinEdges, 1u) << join << " " << deg;
            else
                EXPECT_GT(joinEdges, 1u) << join << " " << deg;
        }
    }
}

TEST(StrokeNew, ClosedTriangleGivesOuterAndInnerContours) {
    const std::vector<Edge> e = StrokeEdges(Stroke{}, {{{0, 0}, {30, 0}, {0, 30}, kClose}});
    ExpectClosed(e);
    // Outer contour area minus the inner one: the stroke's area (sides at
    // distance 1 of the triangle, trimmed), as one non-zero winding region.
    const double perimeter = 60 + 30 * std::sqrt(2.0);
    EXPECT_NEAR(std::fabs(Area(e)), perimeter * 2, perimeter * 0.2);
    // Caps would cross the body: none (no vertical edge at x = 0 from y -1).
    EXPECT_FALSE(Has(e, {0, -1}, {0, 1}));
    EXPECT_FALSE(Has(e, {0, 1}, {0, -1}));
}

TEST(StrokeNew, TransformScalesThePen) {
    Stroke s;
    s.m = {2, 0, 0, 1, 0, 0};
    const std::vector<Edge> e = StrokeEdges(s, {{{0, 0}, {10, 0}, {10, 10}}});
    // The vertical part is 4 device units wide, the horizontal one 2 high.
    EXPECT_TRUE(Has(e, {18, 10}, {18, 1}) || Has(e, {18, 1}, {18, 10}));
    EXPECT_TRUE(Has(e, {22, 10}, {22, 0}) || Has(e, {22, 0}, {22, 10}) || Has(e, {22, -1}, {22, 10}) ||
                Has(e, {22, 10}, {22, -1}));
    EXPECT_TRUE(Has(e, {0, 1}, {18, 1}));
}

TEST(StrokeNew, DegenerateFigures) {
    Stroke square;
    square.start = square.end = XGE_CAP_SQUARE;
    EXPECT_TRUE(StrokeEdges(square, {{{1, 1}}}).empty());
    EXPECT_TRUE(StrokeEdges(square, {{{1, 1}, kClose}}).empty());
    const std::vector<Edge> dot = StrokeEdges(square, {{{1, 1}, {1, 1}}});
    ExpectClosed(dot);
    EXPECT_NEAR(std::fabs(Area(dot)), 4, 1e-4);
    float x0 = 9, x1 = -9, y0 = 9, y1 = -9;
    for (const Edge& x : dot) {
        x0 = std::min({x0, x.a.x, x.b.x}), x1 = std::max({x1, x.a.x, x.b.x});
        y0 = std::min({y0, x.a.y, x.b.y}), y1 = std::max({y1, x.a.y, x.b.y});
    }
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(x1, 2);
    EXPECT_EQ(y1, 2);

    Stroke round;
    round.start = round.end = XGE_CAP_ROUND;
    round.thickness = 40;
    const std::vector<Edge> disc = StrokeEdges(round, {{{50, 50}, {50, 50}}});
    ExpectClosed(disc);
    EXPECT_NEAR(std::fabs(Area(disc)), M_PI * 400, M_PI * 400 * 0.02);

    // Reversal: the square extension of the miter beyond the vertex.
    Stroke miter;
    miter.miter = 4;
    const std::vector<Edge> back = StrokeEdges(miter, {{{0, 0}, {10, 0}, {0, 0}}});
    ExpectClosed(back);
    ExpectChain(back, {{10, 1}, {14, 1}, {14, -1}, {10, -1}}, "extension");
}

TEST(StrokeNew, FiguresAreIndependent) {
    const std::vector<Edge> one = StrokeEdges(Stroke{}, {{{0, 0}, {10, 0}, {10, 10}}});
    const std::vector<Edge> two =
        StrokeEdges(Stroke{}, {{{0, 0}, {10, 0}, {10, 10}}, {{50, 0}, {60, 0}, {60, 10}}});
    ASSERT_EQ(two.size(), 2 * one.size());
    for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_TRUE(Near(two[one.size() + i].a, {one[i].a.x + 50, one[i].a.y}));
        EXPECT_TRUE(Near(two[one.size() + i].b, {one[i].b.x + 50, one[i].b.y}));
    }
}

TEST(StrokeNew, TrapezoidsOfAStroke) {
    XGE_XPSPath path;
    path.strokeThickness = 2;
    XGE_PathGeometry g;
    P pts[3] = {{20, 20}, {30, 20}, {30, 30}};
    g.Add(XGE_OP_MOVE, &pts[0], 1);
    g.Add(XGE_OP_LINE, &pts[1], 1);
    g.Add(XGE_OP_LINE, &pts[2], 1);
    XGE_TrapList traps;
    ASSERT_EQ(XGE_StrokeToTraps(&g, &path, nullptr, 1.0f, &traps), 0);
    // Miter corner: the horizontal arm up to the tip at x 31 and the
    // vertical arm below it.
    double area = 0;
    for (int i = 0; i < traps.count; ++i) {
        const _XGE_TRAPEZOID_FIXED& t = traps.traps[i];
        auto xAt = [](const _XGE_LINE_FIXED& l, double y) {
            const double y0 = l.top.y / 65536.0, y1 = l.bottom.y / 65536.0;
            const double x0 = l.top.x / 65536.0, x1 = l.bottom.x / 65536.0;
            return x0 + (y - y0) * (x1 - x0) / (y1 - y0);
        };
        const double top = t.top / 65536.0, bottom = t.bottom / 65536.0;
        area += (bottom - top) *
                ((xAt(t.right, top) + xAt(t.right, bottom)) - (xAt(t.left, top) + xAt(t.left, bottom))) / 2;
    }
    EXPECT_NEAR(area, 11 * 2 + 9 * 2, 1e-3);
    EXPECT_EQ(traps.topY, 19 * 65536);
    EXPECT_EQ(traps.bottomY, 30 * 65536);
}

}  // namespace

namespace {

// Dash pieces along a horizontal line: the x ranges of the side-1 edges.
std::vector<std::pair<float, float>> Pieces(const std::vector<Edge>& e, float hw) {
    std::vector<std::pair<float, float>> r;
    for (const Edge& x : e)
        if (Near(x.a, {x.a.x, hw}) && Near(x.b, {x.b.x, hw}) && x.a.x < x.b.x) r.push_back({x.a.x, x.b.x});
    std::sort(r.begin(), r.end());
    return r;
}

TEST(StrokeNewDash, PiecesOfALine) {
    struct Case {
        std::vector<float> dashes;
        float offset;
        std::vector<std::pair<float, float>> want;
    } cases[] = {
        {{2, 1}, 0, {{0, 2}, {3, 5}, {6, 8}, {9, 10}}},
        {{2, 1}, 0.5f, {{0, 1.5f}, {2.5f, 4.5f}, {5.5f, 7.5f}, {8.5f, 10}}},
        {{2, 1}, -0.5f, {{0.5f, 2.5f}, {3.5f, 5.5f}, {6.5f, 8.5f}, {9.5f, 10}}},
        {{2, 1}, 7, {{0, 1}, {2, 4}, {5, 7}, {8, 10}}},
        {{3}, 0, {{0, 3}, {6, 9}}},
        {{2, 0}, 0, {{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}}},
        {{2, 1, 1}, -0.5f, {{0, 0.5f}, {2.5f, 3.5f}, {4.5f, 6.5f}, {7.5f, 8.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.dashes) + " offset " + std::to_string(c.offset));
        Stroke s;
        s.thickness = 1;
        s.dashes = c.dashes;
        s.offset = c.offset;
        const std::vector<Edge> e = StrokeEdges(s, {{{0, 0}, {10, 0}}});
        ExpectClosed(e);
        const auto got = Pieces(e, 0.5f);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.want[i].first, 1e-4);
            EXPECT_NEAR(got[i].second, c.want[i].second, 1e-4);
        }
    }
}

TEST(StrokeNewDash, DashThroughAVertexGetsCapsAndWedge) {
    Stroke s;
    s.thickness = 1;
    s.dashes = {3, 1};
    s.offset = 2;
    s.dash = XGE_CAP_TRIANGLE;
    const std::vector<Edge> e = StrokeEdges(s, {{{0, 0}, {4.2f, 0}, {4.2f, 4}}});
    ExpectClosed(e);
    // Triangle dash caps at the vertex on both pieces.
    ExpectChain(e, {{4.2f, 0.5f}, {4.7f, 0}, {4.2f, -0.5f}}, "incoming cap");
    ExpectChain(e, {{4.7f, 0}, {4.2f, -0.5f}, {3.7f, 0}}, "outgoing cap");
    // The miter wedge closed through the vertex.
    ExpectChain(e, {{4.7f, 0}, {4.7f, -0.5f}, {4.2f, -0.5f}, {4.2f, 0}, {4.7f, 0}}, "wedge");

    // A vertex a whole number of patterns from the start shares its state.
    s.dashes = {3, 1};
    s.offset = 0.5f;
    s.dash = XGE_CAP_FLAT;
    const std::vector<Edge> w = StrokeEdges(s, {{{0, 0}, {8, 0}, {8, 6}}});
    ExpectChain(w, {{8.5f, 0}, {8.5f, -0.5f}, {8, -0.5f}, {8, 0}, {8.5f, 0}}, "wedge at a whole pattern");
}

TEST(StrokeNewDash, ZeroLengthDashesAreDots) {
    Stroke s;
    s.thickness = 2;
    s.dashes = {0, 1};  // gaps of one thickness: 2
    s.dash = XGE_CAP_ROUND;
    std::vector<Edge> e = StrokeEdges(s, {{{0, 0}, {10, 0}}});
    ExpectClosed(e);
    // Dots of radius 1 at 2, 4, 6 and 8, half a dot at the flat start; the
    // pattern ends in the gap reaching 10.
    EXPECT_NEAR(std::fabs(Area(e)), 4.5 * M_PI, 4.5 * M_PI * 0.2);
    s.dash = XGE_CAP_FLAT;
    e = StrokeEdges(s, {{{0, 0}, {10, 0}}});
    EXPECT_NEAR(Area(e), 0, 1e-6);
}

TEST(StrokeNewDash, ClosedFigureHasNoFigureCaps) {
    Stroke s;
    s.thickness = 1;
    s.dashes = {2, 1};
    s.start = s.end = XGE_CAP_SQUARE;
    const std::vector<Edge> e = StrokeEdges(s, {{{0, 0}, {9, 0}, {9, 9}, {0, 9}, kClose}});
    ExpectClosed(e);
    for (const Edge& x : e) EXPECT_GE(x.a.x, -0.5f - 1e-4f);  // no square cap reaches beyond the side
}

}  // namespace
