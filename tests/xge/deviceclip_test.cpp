/*
 * Follows outlines into the device clip, which stores for each pixel row a sorted chain of
 * crossings, and checks what merging and winding conversion make of those chains. Polygon builds a
 * path, Evaluate sends it through XGE_PathClip into the clip, and Row reads a chain back; other
 * tests add crossings directly to choose exact positions. Positions are 16.16 fixed point and
 * shifted by half a pixel, so that a whole row number stands for a pixel centre. The last test
 * covers how canvas extents travel along a chain of canvases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/XGE_Canvas.h"
#include "geometry/XGE_PathGeometry.h"
#include "scan/XGE_DeviceClip.h"
#include "scan/XGE_EdgeList.h"
#include "scan/XGE_EvalPath.h"

namespace {

// One whole pixel or row in 16.16 fixed point.
constexpr int32_t F = 0x10000;

// Comparing doubles exactly is fine here: a 32-bit value divided by 65536 has an exact double.
struct Hit {
    double x;
    int direction;
    bool operator==(const Hit& o) const { return x == o.x && direction == o.direction; }
};

// Chains are linked by index and 0 ends them, so entry 0 of the array cannot be a crossing. Only
// xLow is reported.
std::vector<Hit> Row(const XGE_DeviceClip& c, int row) {
    std::vector<Hit> out;
    for (int32_t i = c.RowHead(row); i; i = c.intercepts[i].next)
        out.push_back({c.intercepts[i].xLow / 65536.0, c.intercepts[i].direction});
    return out;
}

// With close set to false the path has no closing operator, yet evaluation still returns to the
// first point.
void Polygon(XGE_PathGeometry& g, std::vector<_XGE_POINT_REAL> pts, bool close = true) {
    for (size_t i = 0; i < pts.size(); ++i) g.Add(i ? XGE_OP_LINE : XGE_OP_MOVE, &pts[i], 1);
    if (close) g.Add(XGE_OP_CLOSE, nullptr, 0);
}

// Only the clip is passed to the sink, so the path produces crossings and nothing else.
int Evaluate(const XGE_PathGeometry& g, XGE_DeviceClip& clip) {
    XGE_PathClip sink(nullptr, &clip, nullptr);
    return XGE_EvaluatePath(&g, &sink, 1.0f, nullptr);
}

// Adds the two ends of one span. The defaults 1 and 2 are opposite directions; parent rows use 1
// and 0 instead, the form that MergeParent itself leaves behind.
void AddPair(XGE_DeviceClip& c, int row, double a, double b, int da = 1, int db = 2) {
    const _XGE_Intercept s{int32_t(a * F), int32_t(a * F), da, 0}, e{int32_t(b * F), int32_t(b * F), db, 0};
    ASSERT_EQ(c.AddIntercept(&s, row * F), 0);
    ASSERT_EQ(c.AddIntercept(&e, row * F), 0);
}

TEST(DeviceClip, RectangleRows) {
    XGE_PathGeometry g;
    Polygon(g, {{10, 10}, {20, 10}, {20, 20}, {10, 20}});
    XGE_DeviceClip clip(100, nullptr);
    ASSERT_EQ(Evaluate(g, clip), 0);
    EXPECT_TRUE(Row(clip, 9).empty());
    // The half-pixel shift moves the square to 9.5 to 19.5, and the whole numbers in between are
    // the rows 10 to 19.
    for (int row = 10; row <= 19; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Row(clip, row), (std::vector<Hit>{{9.5, 1}, {19.5, 2}}));
    }
    EXPECT_TRUE(Row(clip, 20).empty());
    EXPECT_EQ(clip.topY, int32_t(9.5 * F));
    EXPECT_EQ(clip.bottomY, int32_t(19.5 * F));
    EXPECT_EQ(clip.region, 1);
}

TEST(DeviceClip, QuadrilateralLeftSideSteps) {
    XGE_PathGeometry g;
    Polygon(g, {{10, 10.5f}, {20, 10.5f}, {25, 14.5f}, {5, 14.5f}});
    XGE_DeviceClip clip(100, nullptr);
    ASSERT_EQ(Evaluate(g, clip), 0);
    const double unit = 1.0 / 65536;
    // After the shift the left side runs from x 9.5 at y 10 to 4.5 at y 14. An exact line would
    // give 8.25, 7, 5.75 and 4.5; the middle values here are those of the clip's own stepping and
    // must change with it.
    const double left[] = {8.25, 7.3125, 5.4375, 4.5};  // rows 11 to 14
    for (int row = 11; row <= 14; ++row) {
        SCOPED_TRACE(row);
        std::vector<Hit> r = Row(clip, row);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0], (Hit{left[row - 11] + unit, 1}));
        EXPECT_EQ(r[1].direction, 2);
    }
    // The corners lie exactly on rows 10 and 14. The upper end does not count and the lower one
    // does, so that two segments meeting on a row yield one crossing.
    EXPECT_TRUE(Row(clip, 10).empty());
    EXPECT_TRUE(Row(clip, 15).empty());
}

// What matters is whether a segment passes a row centre: 10.2 to 10.8 contains 10.5 and hits row
// 10, while 10.6 to 11.4 reaches neither 10.5 nor 11.5. Length and slope play no part.
TEST(DeviceClip, SegmentCases) {
    struct Case {
        const char* name;
        std::vector<_XGE_POINT_REAL> pts;
        int row;
        size_t hits;  // in that row
    };
    const Case cases[] = {
        {"horizontal", {{1, 5.5f}, {30, 5.5f}}, 5, 0},
        {"down down through a row centre", {{3, 2}, {3, 6.5f}, {4, 9}}, 6, 1},
        {"up up through a row centre", {{4, 9}, {3, 6.5f}, {3, 2}}, 6, 1},
        {"one row centre, no steps", {{5, 10.2f}, {5, 10.8f}}, 10, 1},
        {"one row centre, long and flat", {{0, 10.2f}, {40, 10.8f}}, 10, 1},
        {"no row centre", {{5, 10.6f}, {9, 11.4f}}, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XGE_PathGeometry g;
        Polygon(g, c.pts, false);
        XGE_DeviceClip clip(100, nullptr);
        XGE_PathClip sink(nullptr, &clip, nullptr);
        ASSERT_EQ(XGE_EvaluatePath(&g, &sink, 1.0f, nullptr), 0);
        // The implicit closing segment runs back over the same rows.
        EXPECT_EQ(Row(clip, c.row).size(), 2 * c.hits);
    }
}

TEST(DeviceClip, OutOfRangeIntercepts) {
    XGE_DeviceClip clip(10, nullptr);
    const _XGE_Intercept ic{0, 0, 1, 0};
    // A crossing outside the rows is dropped with status 0, so success does not mean that it was
    // stored. HasRows tells the difference.
    EXPECT_EQ(clip.AddIntercept(&ic, -F), 0);
    EXPECT_EQ(clip.AddIntercept(&ic, 11 * F), 0);
    EXPECT_FALSE(clip.HasRows());
    EXPECT_EQ(clip.AddIntercept(&ic, 10 * F), 0);  // row count itself is a row
    EXPECT_EQ(Row(clip, 10).size(), 1u);
    // The parent holds a crossing in row 10 only, which limits what the child accepts. A parent
    // must therefore be filled before its children.
    XGE_DeviceClip child(10, &clip);
    EXPECT_EQ(child.AddIntercept(&ic, 9 * F), 0);  // outside the parent's y range
    EXPECT_FALSE(child.HasRows());
    EXPECT_GE(temp_Max_clip, 11);

    // Non-finite and huge points add nothing out of range.
    XGE_PathGeometry g;
    Polygon(g, {{0, 0}, {1e30f, 5}, {NAN, 7}, {-1e30f, 1e30f}});
    XGE_DeviceClip big(50, nullptr);
    EXPECT_EQ(Evaluate(g, big), 0);
}

TEST(DeviceClip, MergeParent) {
    XGE_DeviceClip parent(20, nullptr);
    AddPair(parent, 5, 0, 8, 1, 0);
    AddPair(parent, 5, 12, 20, 1, 0);
    AddPair(parent, 6, 0, 20, 1, 0);

    XGE_DeviceClip span(20, &parent);
    AddPair(span, 5, 5, 15);
    ASSERT_EQ(span.MergeParent(0), 0);
    // The child's span 5 to 15 is cut by the parent's spans 0 to 8 and 12 to 20, leaving 5 to 8
    // and 12 to 15. Each end gets direction 0.
    EXPECT_EQ(Row(span, 5), (std::vector<Hit>{{5, 1}, {8, 0}, {12, 1}, {15, 0}}));

    // Two overlapping spans of one direction: one span under non-zero.
    for (int nonZero : {1, 0}) {
        XGE_DeviceClip c(20, &parent);
        // The winding runs 1, 2, 1, 0 over these positions. Non-zero sees one span from 2 to 14;
        // even-odd closes at 6 and opens again at 10, where the start keeps its own direction 2.
        // The parent's row 6 spans 0 to 20 and cuts nothing.
        const double xs[] = {2, 6, 10, 14};
        const int dirs[] = {1, 1, 2, 2};
        for (int i = 0; i < 4; ++i) {
            const _XGE_Intercept ic{int32_t(xs[i] * F), int32_t(xs[i] * F), dirs[i], 0};
            ASSERT_EQ(c.AddIntercept(&ic, 6 * F), 0);
        }
        ASSERT_EQ(c.MergeParent(nonZero), 0);
        if (nonZero)
            EXPECT_EQ(Row(c, 6), (std::vector<Hit>{{2, 1}, {14, 0}}));
        else
            EXPECT_EQ(Row(c, 6), (std::vector<Hit>{{2, 1}, {6, 0}, {10, 2}, {14, 0}}));
    }

    // A row that never balances keeps no open span; no parent row, no span.
    XGE_DeviceClip odd(20, &parent);
    const _XGE_Intercept lone{3 * F, 3 * F, 1, 0};
    ASSERT_EQ(odd.AddIntercept(&lone, 6 * F), 0);
    ASSERT_EQ(odd.MergeParent(0), 0);
    EXPECT_TRUE(Row(odd, 6).empty());
}

TEST(DeviceClip, RowsSortedWhateverTheArrivalOrder) {
    XGE_DeviceClip c(20, nullptr);
    const double xs[] = {7, 3, 9, 3, 1, 7};
    const int dirs[] = {1, 1, 2, 2, 1, 2};
    for (int i = 0; i < 6; ++i) {
        const _XGE_Intercept ic{int32_t(xs[i] * F), int32_t(xs[i] * F), dirs[i], 0};
        ASSERT_EQ(c.AddIntercept(&ic, 4 * F), 0);
    }
    // Equal positions come out in the order they were added, which here is also ascending
    // direction.
    EXPECT_EQ(Row(c, 4), (std::vector<Hit>{{1, 1}, {3, 1}, {3, 2}, {7, 1}, {7, 2}, {9, 2}}));
    // Appending after the rows were read keeps them sorted.
    const _XGE_Intercept more{5 * F, 5 * F, 1, 0};
    ASSERT_EQ(c.AddIntercept(&more, 4 * F), 0);
    EXPECT_EQ(Row(c, 4).size(), 7u);
    EXPECT_EQ(Row(c, 4)[3], (Hit{5, 1}));
    c.ConvertZeroToEvenOdd();
    // Conversion rewrites the chain, and a later crossing must still be sorted in: 5 goes before
    // 9, so 9 stays last.
    ASSERT_EQ(c.AddIntercept(&more, 4 * F), 0);
    EXPECT_EQ(Row(c, 4).back(), (Hit{9, 2}));
}

TEST(DeviceClip, ConvertZeroToEvenOdd) {
    XGE_DeviceClip c(20, nullptr);
    const double xs[] = {2, 6, 10, 14, 16, 18};
    const int dirs[] = {1, 1, 2, 2, 2, 1};
    for (int i = 0; i < 6; ++i) {
        const _XGE_Intercept ic{int32_t(xs[i] * F), int32_t(xs[i] * F), dirs[i], 0};
        ASSERT_EQ(c.AddIntercept(&ic, 3 * F), 0);
    }
    c.ConvertZeroToEvenOdd();
    // Only crossings where the winding leaves or reaches zero survive. It runs 1, 2, 1, 0, -1, 0,
    // so 6 and 10 go, and a span may also open with direction 2. Directions are kept, whereas
    // MergeParent sets ends to 0.
    EXPECT_EQ(Row(c, 3), (std::vector<Hit>{{2, 1}, {14, 2}, {16, 2}, {18, 1}}));
}

TEST(DeviceClip, EdgeToClipReplaysEdges) {
    XGE_EdgeList edges(false);
    edges.SetClipRect(0, 0, 100, 100);
    const _XGE_POINT_REAL pts[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(edges.AddEdge2(&pts[i], &pts[(i + 1) % 4]), 0);
    XGE_DeviceClip clip(100, nullptr);
    XGE_PathClip sink(nullptr, &clip, nullptr);
    // RectangleRows evaluates the same square directly and gets 1 on the left and 2 on the right.
    // The replay finds the same positions with the two directions exchanged.
    ASSERT_EQ(XGE_EdgeToClip(&sink, &edges), 0);
    // The right side runs down (edge direction 1, preset 1); the left up (preset 2).
    for (int row = 10; row <= 19; ++row) EXPECT_EQ(Row(clip, row), (std::vector<Hit>{{9.5, 2}, {19.5, 1}}));
    EXPECT_EQ(XGE_EdgeToClip(&sink, nullptr), 0);
}

TEST(Canvas, ExtentsWidenTheNearestSubSurfaceCanvas) {
    XGE_Canvas root, withSurface, nested;
    // Left starts huge and right at 0, an empty box that the first extents replace through minimum
    // and maximum.
    EXPECT_EQ(root.extentLeft, 0x7ffffff);
    EXPECT_EQ(root.extentRight, 0);
    EXPECT_EQ(root.opacity, 0x7fff);
    withSurface.next = &root;
    withSurface.subSurface = 1;
    nested.next = &withSurface;
    // The call climbs the next links to the first canvas with a sub-surface and widens that one
    // only. The two boxes join by the smaller left and top and the larger right and bottom: 3, 6,
    // 7, 12.
    nested.SetCanvasExtents(5, 6, 7, 8);
    nested.SetCanvasExtents(3, 9, 6, 12);
    EXPECT_EQ(withSurface.extentLeft, 3);
    EXPECT_EQ(withSurface.extentTop, 6);
    EXPECT_EQ(withSurface.extentRight, 7);
    EXPECT_EQ(withSurface.extentBottom, 12);
    EXPECT_EQ(nested.extentRight, 0);
    EXPECT_EQ(root.extentRight, 0);
    // Without a sub-surface anywhere the last canvas of the chain takes them.
    withSurface.subSurface = 0;
    nested.SetCanvasExtents(1, 1, 2, 2);
    EXPECT_EQ(root.extentLeft, 1);
}

}  // namespace
