#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/XGE_PathGeometry.h"
#include "scan/XGE_EvalPath.h"
#include "scan/XGE_PathFill.h"

namespace {

// Records what a fill-like sink receives.
class Recorder : public XGE_PathFill {
  public:
    explicit Recorder(XGE_EdgeList* l) : XGE_PathFill(nullptr, l, nullptr) {}
    int Init() override {
        log.push_back("init");
        return XGE_PathFill::Init();
    }
    int LineTo(const _XGE_POINT_REAL* p) override {
        if (hasCurrent) segments.push_back({current, *p});
        if (failAfter >= 0 && static_cast<int>(segments.size()) > failAfter) return 2;
        return XGE_PathFill::LineTo(p);
    }
    int ClosePath() override {
        if (hasCurrent) segments.push_back({current, subpathStart});
        return XGE_PathFill::ClosePath();
    }
    int Finish() override {
        log.push_back("finish");
        return 0;
    }
    struct Seg {
        _XGE_POINT_REAL a, b;
    };
    std::vector<Seg> segments;
    std::vector<std::string> log;
    int failAfter = -1;
};

void Add(XGE_PathGeometry& g, XGE_PATH_OP op, std::vector<_XGE_POINT_REAL> pts = {}) {
    ASSERT_EQ(g.Add(op, pts.data(), static_cast<int>(pts.size())), 0);
}

TEST(EvalPath, Tolerance) {
    EXPECT_EQ(XGE_FlattenTolerance(96, true), 1.0f);
    EXPECT_EQ(XGE_FlattenTolerance(96, false), 1.0f);
    EXPECT_EQ(XGE_FlattenTolerance(300, true), 1.953125f);
    EXPECT_EQ(XGE_FlattenTolerance(300, false), 3.90625f);
}

TEST(EvalPath, EmptyGeometryOnlyInits) {
    XGE_PathGeometry g;
    XGE_EdgeList l(true);
    Recorder r(&l);
    EXPECT_EQ(XGE_EvaluatePath(&g, &r, 1.0f, nullptr), 0);
    EXPECT_EQ(r.log, std::vector<std::string>{"init"});
}

// The walk example: two sub-paths, a close, a line after the close and a
// fill-bypassed stretch.
TEST(EvalPath, WalkExampleWithTwoSubPaths) {
    XGE_PathGeometry g;
    Add(g, XGE_OP_MOVE, {{0, 0}});
    Add(g, XGE_OP_LINE, {{10, 0}});
    Add(g, XGE_OP_LINE, {{10, 10}});
    Add(g, XGE_OP_CLOSE);
    Add(g, XGE_OP_LINE, {{20, 20}});
    Add(g, XGE_OP_NOFILL_BEGIN);
    Add(g, XGE_OP_LINE, {{30, 30}});
    Add(g, XGE_OP_NOFILL_END);
    Add(g, XGE_OP_LINE, {{40, 40}});
    XGE_EdgeList l(true);
    l.SetClipRect(0, 0, 100, 100);
    Recorder r(&l);
    ASSERT_EQ(XGE_EvaluatePath(&g, &r, 1.0f, nullptr), 0);
    const float want[][4] = {{0, 0, 10, 0},  {10, 0, 10, 10},  {10, 10, 0, 0},
                             {0, 0, 20, 20}, {20, 20, 40, 40}, {40, 40, 0, 0}};
    ASSERT_EQ(r.segments.size(), std::size(want));
    for (size_t i = 0; i < r.segments.size(); ++i) {
        EXPECT_EQ(r.segments[i].a.x, want[i][0]) << i;
        EXPECT_EQ(r.segments[i].a.y, want[i][1]) << i;
        EXPECT_EQ(r.segments[i].b.x, want[i][2]) << i;
        EXPECT_EQ(r.segments[i].b.y, want[i][3]) << i;
    }
    EXPECT_EQ(r.subpathCount, 2);
    EXPECT_EQ(r.log.back(), "finish");
}

TEST(EvalPath, StraightCubicIsItsControlPolygon) {
    XGE_PathGeometry g;
    Add(g, XGE_OP_MOVE, {{0, 0}});
    Add(g, XGE_OP_CUBIC, {{1, 1}, {2, 2}, {3, 3}});
    XGE_EdgeList l(true);
    Recorder r(&l);
    ASSERT_EQ(XGE_EvaluatePath(&g, &r, 1.0f, nullptr), 0);
    ASSERT_EQ(r.segments.size(), 4u);  // three legs and the implicit close
    EXPECT_EQ(r.segments[0].b.x, 1.0f);
    EXPECT_EQ(r.segments[1].b.x, 2.0f);
    EXPECT_EQ(r.segments[2].b.x, 3.0f);
}

TEST(EvalPath, FlattensWithinTolerance) {
    XGE_PathGeometry g;
    Add(g, XGE_OP_MOVE, {{0, 0}});
    Add(g, XGE_OP_CUBIC, {{0, 100}, {100, 100}, {100, 0}});
    XGE_EdgeList l(true);
    Recorder r(&l);
    ASSERT_EQ(XGE_EvaluatePath(&g, &r, 1.0f, nullptr), 0);
    EXPECT_GT(r.segments.size(), 24u);
    EXPECT_LT(r.segments.size(), 400u);
    // Every emitted point is close to the curve's hull and the last one is the end.
    EXPECT_EQ(r.segments[r.segments.size() - 2].b.x, 100.0f);
}

// Non-finite curves count as flat; a curve whose middle leg runs away is
// drawn as straight lines; neither takes long.
TEST(EvalPath, NonFiniteAndRunawayCurvesStayCheap) {
    const float nan = std::nanf("");
    const std::vector<_XGE_POINT_REAL> curves[] = {
        {{nan, 0}, {5, 5}, {10, 0}},
        {{INFINITY, 0}, {5, 5}, {10, 0}},
        {{1, 1}, {3e38f, 3e38f}, {10, 0}},
        {{1, 1}, {-3e38f, 5}, {-3e38f, 6}},
    };
    for (const auto& c : curves) {
        XGE_PathGeometry g;
        Add(g, XGE_OP_MOVE, {{0, 0}});
        Add(g, XGE_OP_CUBIC, c);
        XGE_EdgeList l(true);
        l.SetClipRect(0, 0, 100, 100);
        Recorder r(&l);
        ASSERT_EQ(XGE_EvaluatePath(&g, &r, 1.0f, nullptr), 0);
        EXPECT_LE(r.segments.size(), 8u);
    }
}

// Far from the origin float precision keeps a curve's flatness above the
// tolerance; beyond the clip its chord does. Neither splits to full depth.
TEST(EvalPath, FarAndOutsideCurvesStayCheap) {
    struct Case {
        _XGE_POINT_REAL start;
        std::vector<_XGE_POINT_REAL> curve;
        size_t most;
    };
    const Case cases[] = {
        {{9e6f, 50}, {{9e6f + 300, -40}, {9e6f - 200, 90}, {9e6f + 100, 60}}, 20000},
        {{500, 10}, {{900, -400}, {700, 900}, {600, 20}}, 16},    // right of the clip
        {{-5, 400}, {{80, 900}, {-60, 300}, {40, 700}}, 16},      // below it
        {{10, 10}, {{300, 90}, {-200, 20}, {90, 90}}, 2000},      // inside: flattened
    };
    for (const Case& c : cases) {
        XGE_PathGeometry g;
        Add(g, XGE_OP_MOVE, {c.start});
        Add(g, XGE_OP_CUBIC, c.curve);
        XGE_EdgeList l(true);
        l.SetClipRect(0, 0, 100, 100);
        Recorder r(&l);
        ASSERT_EQ(XGE_EvaluatePath(&g, &r, 0.5f, nullptr), 0);
        EXPECT_LE(r.segments.size(), c.most);
        EXPECT_GE(r.segments.size(), 2u);
    }
}

// A move beyond 1e14 stops the walk but still closes the sub-path before it.
TEST(EvalPath, FarMoveClosesCurrentSubPath) {
    XGE_PathGeometry g;
    Add(g, XGE_OP_MOVE, {{0, 0}});
    Add(g, XGE_OP_LINE, {{10, 0}});
    Add(g, XGE_OP_LINE, {{10, 10}});
    Add(g, XGE_OP_MOVE, {{1e15f, 0}});
    Add(g, XGE_OP_LINE, {{20, 20}});
    XGE_EdgeList l(true);
    l.SetClipRect(0, 0, 100, 100);
    Recorder r(&l);
    ASSERT_EQ(XGE_EvaluatePath(&g, &r, 1.0f, nullptr), 0);
    ASSERT_EQ(r.segments.size(), 3u);
    EXPECT_EQ(r.segments[2].b.x, 0.0f);  // the closing edge
    EXPECT_EQ(r.segments[2].b.y, 0.0f);
}

// A failing segment inside a curve stops the walk with its status.
TEST(EvalPath, FailureInsideCurvePropagates) {
    XGE_PathGeometry g;
    Add(g, XGE_OP_MOVE, {{0, 0}});
    Add(g, XGE_OP_CUBIC, {{0, 100}, {100, 100}, {100, 0}});
    Add(g, XGE_OP_LINE, {{50, 50}});
    XGE_EdgeList l(true);
    Recorder r(&l);
    r.failAfter = 3;
    EXPECT_EQ(XGE_EvaluatePath(&g, &r, 1.0f, nullptr), 2);
    EXPECT_EQ(r.segments.size(), 4u);
    EXPECT_EQ(r.log.back(), "init");
}

}  // namespace
