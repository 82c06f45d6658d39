/*
 * Checks how line segments become fixed-point edge records and how those records turn into sorted
 * crossings for each scanline. Segments pass through SetClipRect and AddEdge2, and the tests then
 * inspect the stored edges directly or call InitializeEdgeTable and ask RenderEvenOdd for rows.
 * Anti-aliased lists work in eight sub-scanlines per device row, while aliased lists use device
 * rows, so the expected numbers differ between the two modes. Fixed-point conversion and the
 * linked order inside XGE_XSpans are tested separately, since the edge results rest on both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scan/XGE_EdgeList.h"
#include "scan/XGE_Fixed.h"
#include "scan/XGE_Spans.h"

namespace {

// An edge decoded for comparison. The range first to last includes both ends, and direction is 1
// for a segment given downwards and 0 for one given upwards.
struct Rec {
    int first, last, direction;
    double x;   // current x, pixels (scanline space)
    double dx;  // per scanline, pixels
};

// Keeps the storage order, which the clip table relies on when it compares by index. Dividing by
// 65536 undoes the 16.16 format: a stored 0x18000 reads as 1.5.
std::vector<Rec> Records(const XGE_EdgeList& l) {
    std::vector<Rec> out;
    for (int i = 0; i < l.edgeCount(); ++i) {
        const _XGE_EDGE& e = l.edges()[i];
        out.push_back({e.first, e.last, e.direction, e.currentX / 65536.0, e.dx / 65536.0});
    }
    return out;
}

// The caller owns the returned list; the tests wrap it in a unique_ptr. The clip is given in
// device pixels, not sub-scanlines.
XGE_EdgeList* AAList(int l, int t, int r, int b) {
    auto* list = new XGE_EdgeList(true);
    list->SetClipRect(l, t, r, b);
    return list;
}

TEST(FixedPoint, RoundsAndSaturates) {
    EXPECT_EQ(fixed_from_real(1.0), 0x10000);
    EXPECT_EQ(fixed_from_real(-0.5), -0x8000);
    EXPECT_EQ(fixed_from_real(0.0625), 0x1000);
    EXPECT_EQ(fixed_from_real(1.0 / 131072), 1);  // half a unit rounds up
    EXPECT_EQ(fixed_from_real(-1.0 / 131072), 0);
    EXPECT_EQ(fixed_from_real(1e10), INT32_MAX);
    EXPECT_EQ(fixed_from_real(-1e10), INT32_MIN);
    EXPECT_EQ(fixed_from_real(std::nan("")), 0);
    EXPECT_EQ(fixed_from_real(INFINITY), INT32_MAX);
}

// A horizontal segment crosses no scanline centre, so every entry point tried here must accept it
// with status 0 and store nothing, in both modes.
TEST(EdgeList, HorizontalSegmentsAddNothing) {
    _XGE_POINT_REAL a{1, 5}, b{9, 5};
    _XGE_POINT_FIXED fa{0, 5 << 16}, fb{9 << 16, 5 << 16};
    for (bool aa : {false, true}) {
        XGE_EdgeList l(aa);
        l.SetClipRect(0, 0, 100, 100);
        EXPECT_EQ(l.AddEdge2(&a, &b), 0);
        EXPECT_EQ(l.AddEdge_AA_WithClip(&a, &b), 0);
        EXPECT_EQ(l.AddEdge_WithClipTopBottom(&a, &b), 0);
        EXPECT_EQ(l.AddEdge_WithClip(&a, &b), 0);
        EXPECT_EQ(l.AddEdge(&fa, &fb), 0);
        EXPECT_EQ(l.edgeCount(), 0);
    }
}

// Anti-aliased clipping against clip (0, 0, 100, 100): in scanline space
// left 0.0625, right 100.0625, top -0.5, bottom 799.5.
TEST(EdgeList, AAClipTable) {
    struct Case {
        const char* name;
        _XGE_POINT_REAL p1, p2;
        std::vector<Rec> want;  // x < -1000 means "not checked"
    };
    // Far below the -1000 threshold, so the checks on x and dx pass over it.
    const double kSkip = -1e9;
    // Device y maps to 8y - 0.5. For "inside", y 10 to 30 becomes 79.5 to 239.5 and covers
    // sub-scanlines 80 to 239; dx is 20 / 160 = 0.125, and x is taken half a step below the start.
    // For "crossing", dx is 120 / 160 = 0.75, so the left side is met 10 / 0.75 = 13.33
    // sub-scanlines after 79.5, at 92.83. The parts outside become vertical runs along the clip
    // sides, stored after the sloped part.
    const Case cases[] = {
        {"wholly left, downwards", {-5, 10}, {-2, 20}, {{80, 159, 1, 0.0625, 0}}},
        {"wholly left, upwards", {-2, 20}, {-5, 10}, {{80, 159, 0, 0.0625, 0}}},
        {"wholly right", {105, 10}, {120, 20}, {{80, 159, 1, 100.0625, 0}}},
        {"inside", {10, 10}, {30, 30}, {{80, 239, 1, 10.0625 + 0.5 * 0.125, 0.125}}},
        // Leaves through the left side at y_L = 159.5.
        {"leaving left", {10, 10}, {-10, 30}, {{80, 159, 1, kSkip, -0.125}, {160, 239, 1, 0.0625, 0}}},
        // Leaves through the right side at y_R = 159.5: the vertical run starts at 160.
        {"leaving right at .5",
         {90, 10},
         {110, 30},
         {{80, 159, 1, kSkip, 0.125}, {160, 239, 1, 100.0625, 0}}},
        // y_R = 159.3: the vertical run starts at 159.
        {"leaving right at .3",
         {90, 10},
         {110, 29.95f},
         {{80, 158, 1, kSkip, kSkip}, {159, 239, 1, 100.0625, 0}}},
        // Left to right: y_L = 92.83, y_R = 226.17.
        {"crossing",
         {-10, 10},
         {110, 30},
         {{93, 226, 1, kSkip, 0.75}, {80, 92, 1, 0.0625, 0}, {227, 239, 1, 100.0625, 0}}},
        {"crossing upwards",
         {110, 30},
         {-10, 10},
         {{93, 226, 0, kSkip, 0.75}, {80, 92, 0, 0.0625, 0}, {227, 239, 0, 100.0625, 0}}},
        {"wholly above", {10, -10}, {20, -1}, {}},
        {"wholly below", {10, 110}, {20, 120}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<XGE_EdgeList> l(AAList(0, 0, 100, 100));
        _XGE_POINT_REAL p1 = c.p1, p2 = c.p2;
        ASSERT_EQ(l->AddEdge2(&p1, &p2), 0);
        auto got = Records(*l);
        // Must stop the test on a mismatch, because the loop below indexes both vectors by the
        // same i.
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, c.want[i].first) << i;
            EXPECT_EQ(got[i].last, c.want[i].last) << i;
            EXPECT_EQ(got[i].direction, c.want[i].direction) << i;
            if (c.want[i].x > -1000) {
                EXPECT_NEAR(got[i].x, c.want[i].x, 1.0 / 65536) << i;
            }
            if (c.want[i].dx > -1000) {
                EXPECT_NEAR(got[i].dx, c.want[i].dx, 1.0 / 65536) << i;
            }
        }
    }
}

TEST(EdgeList, EnteringAboveClipStartsWithOneVerticalSubScanline) {
    // Clip top at row 10 (sub-scanline 79.5); the segment meets clip left at 39.5.
    std::unique_ptr<XGE_EdgeList> l(AAList(0, 10, 100, 100));
    // The segment gains 60 pixels over 240 sub-scanlines, a slope of 0.25. It needs 10 / 0.25 = 40
    // sub-scanlines from -0.5 to reach the left side, which gives 39.5, well above the clip top.
    _XGE_POINT_REAL a{-10, 0}, b{50, 30};
    ASSERT_EQ(l->AddEdge2(&a, &b), 0);
    auto got = Records(*l);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, 80);
    EXPECT_EQ(got[0].last, 80);
    EXPECT_DOUBLE_EQ(got[0].x, 0.0625);
    EXPECT_EQ(got[1].first, 81);
    EXPECT_EQ(got[1].last, 239);
    EXPECT_NEAR(got[1].x, -9.9375 + 80.5 * 0.25, 1.0 / 65536);  // x at sub-scanline 80
    EXPECT_NEAR(got[1].dx, 0.25, 1.0 / 65536);
}

// A segment reaching beyond ±32767 keeps its slope inside the clip, and the
// caller's points are not touched.
TEST(EdgeList, GuardBandKeepsSlopeAndCallerPoints) {
    for (bool aa : {true, false}) {
        SCOPED_TRACE(aa);
        XGE_EdgeList l(aa);
        l.SetClipRect(0, 0, 100, 100);
        // A 16.16 number has no room for -40000, since its whole part ends at -32768. The segment
        // has to be shortened along its own line; pinning the coordinate instead would bend the
        // slope.
        _XGE_POINT_REAL a{50, 10}, b{-40000, 10000};
        ASSERT_EQ(l.AddEdge2(&a, &b), 0);
        EXPECT_EQ(b.x, -40000.0f);
        EXPECT_EQ(a.x, 50.0f);
        // This is -40050 / 9990, about -4.009 pixels per row, or about -0.501 per sub-scanline
        // when anti-aliased.
        const double perRow = (-40000.0 - 50.0) / 9990.0;  // device x per device row
        const double want = aa ? perRow / 8 : perRow;
        // Without this flag the loop would pass even if clipping had left nothing but vertical
        // records.
        bool sawSloped = false;
        for (const Rec& r : Records(l)) {
            if (r.dx != 0) {
                sawSloped = true;
                EXPECT_NEAR(r.dx, want, 1e-4);
                // First scanline x lies on the original line.
                const double y = aa ? (r.first + 0.5) / 8 : r.first + 0.5;
                // For first = 80 in the anti-aliased list, y is 80.5 / 8 = 10.0625 and x about
                // 49.75. Scanline space then adds 0.0625, whereas the aliased list subtracts half
                // a pixel.
                const double x = 50 + (y - 10) * perRow;
                EXPECT_NEAR(r.x, aa ? x + 0.0625 : x - 0.5, 1e-3);
            }
        }
        EXPECT_TRUE(sawSloped);
    }
    // Non-finite coordinates add nothing.
    XGE_EdgeList l(true);
    l.SetClipRect(0, 0, 100, 100);
    _XGE_POINT_REAL a{50, 10}, nanp{std::nanf(""), 20}, inf{INFINITY, 20};
    EXPECT_EQ(l.AddEdge2(&a, &nanp), 0);
    EXPECT_EQ(l.AddEdge2(&a, &inf), 0);
    EXPECT_EQ(l.edgeCount(), 0);
}

TEST(EdgeList, CorrectionOnlyForLongSlopedRecords) {
    std::unique_ptr<XGE_EdgeList> l(AAList(0, 0, 100, 100));
    _XGE_POINT_REAL a{0, 0}, b{10, 50}, c{20, 0}, d{30, 25};
    ASSERT_EQ(l->AddEdge2(&a, &b), 0);  // 400 sub-scanlines
    ASSERT_EQ(l->AddEdge2(&c, &d), 0);  // 200 sub-scanlines
    ASSERT_EQ(l->edgeCount(), 2);
    const _XGE_EDGE& e0 = l->edges()[0];
    EXPECT_GT(e0.last - e0.first, 255);
    // The correction is the error that rounding dx builds up over 256 steps. The slope 0.025 is
    // 1638.4 units and is stored as 1638; 256 exact steps make 419430 units, 256 stored steps make
    // 419328, so the correction is 102.
    EXPECT_EQ(e0.correction, fixed_from_real(256.0 * (10.0 / 400)) - 256 * e0.dx);
    EXPECT_NE(e0.correction, 0);
    // The slope 0.05 is not exact in 16.16 either (3276.8 units), so the zero here comes from the
    // short run and not from an exact dx.
    EXPECT_EQ(l->edges()[1].correction, 0);
}

// The stored line keeps its original end points while first is raised to row 0, so x has to be
// advanced past the skipped rows. From y = -10 to the centre of row 0 is 10.5 rows at 0.5 pixels
// each, giving 4.5 + 5.25 = 9.75.
TEST(EdgeList, AliasedEdgeAboveRowZeroStartsAtRowZero) {
    XGE_EdgeList l(false);
    l.SetClipRect(0, 0, 100, 100);
    _XGE_POINT_REAL a{5, -10}, b{15, 10};
    ASSERT_EQ(l.AddEdge2(&a, &b), 0);
    ASSERT_EQ(l.edgeCount(), 1);
    const _XGE_EDGE& e = l.edges()[0];
    EXPECT_EQ(e.first, 0);
    // Row 9 has its centre at 9.5, the last one above the segment's end at y = 10.
    EXPECT_EQ(e.last, 9);
    EXPECT_EQ(e.line.top.y, -10 << 16);
    EXPECT_EQ(e.line.bottom.x, 15 << 16);
    EXPECT_EQ(e.direction, 1);
    EXPECT_NEAR(e.currentX / 65536.0, 4.5 + 10.5 * 0.5, 1.0 / 65536);  // x − 0.5 at row 0's centre
    EXPECT_EQ(l.firstRow, 0);
    EXPECT_EQ(l.lastRow, 9);
}

TEST(EdgeList, EmptyListRendersNothing) {
    for (bool aa : {false, true}) {
        XGE_EdgeList l(aa);
        l.SetClipRect(0, 0, 10, 10);
        EXPECT_EQ(l.InitializeEdgeTable(), 0);
        // An inverted row range is how a list with no edges shows that it is empty, so a loop from
        // firstRow to lastRow runs zero times.
        EXPECT_GT(l.firstRow, l.lastRow);
        XGE_XSpans spans;
        EXPECT_EQ(l.RenderEvenOdd(0, &spans), 0);
        EXPECT_EQ(spans.count, 0);
        EXPECT_EQ(l.RenderEvenOddAA(0, XGE_FILL_EVENODD, 13, 0), 0);
        EXPECT_EQ(l.RenderZeroOrderAA(0, XGE_FILL_NONZERO, 13, 0), 0);
    }
}

TEST(EdgeList, RenderEvenOddStepsAndSorts) {
    XGE_EdgeList l(false);
    l.SetClipRect(0, 0, 100, 100);
    // Two edges starting on row 2; the second added lies further left.
    _XGE_POINT_REAL a{20, 2}, b{30, 6}, c{10, 6}, d{5, 2};
    ASSERT_EQ(l.AddEdge2(&a, &b), 0);
    ASSERT_EQ(l.AddEdge2(&c, &d), 0);
    // Called after the last edge is added and before the first row is requested.
    ASSERT_EQ(l.InitializeEdgeTable(), 0);
    XGE_XSpans spans;
    EXPECT_EQ(l.RenderEvenOdd(-1, &spans), 0);
    EXPECT_EQ(spans.count, 0);
    for (int row = 2; row <= 5; ++row) {
        // The spans object is reused, so it is reset before each row to keep the previous row's
        // crossings out of the count.
        spans.Reset();
        ASSERT_EQ(l.RenderEvenOdd(row, &spans), 0);
        ASSERT_EQ(spans.count, 2) << row;
        // Bucket order is reverse of addition; the list is in x order.
        if (row == 2) {
            // Direction 0 belongs to the upward segment c to d, which was added second yet sits
            // first in the array.
            EXPECT_EQ(spans.intercepts[0].direction, 0);
        }
        // The x order lives in the links, not in the array: head and next are indices into
        // intercepts, and -1 ends the chain.
        const _XGE_XIntercept& left = spans.intercepts[spans.head];
        const _XGE_XIntercept& right = spans.intercepts[left.next];
        EXPECT_EQ(right.next, -1);
        const double y = row + 0.5;
        // The left edge moves 5 pixels in 4 rows and the right edge 10 in 4. On row 2, half a row
        // below their start, they stand at 5 + 0.625 - 0.5 = 5.125 and 20 + 1.25 - 0.5 = 20.75.
        EXPECT_NEAR(left.x / 65536.0, 5 + (y - 2) * 1.25 - 0.5, 1e-3) << row;
        EXPECT_NEAR(right.x / 65536.0, 20 + (y - 2) * 2.5 - 0.5, 1e-3) << row;
        EXPECT_EQ(left.direction, 0);
        EXPECT_EQ(right.direction, 1);
    }
    spans.Reset();
    // Both edges end at y = 6, above the centre of row 6 at 6.5, so they must have left the active
    // set by now.
    ASSERT_EQ(l.RenderEvenOdd(6, &spans), 0);
    EXPECT_EQ(spans.count, 0);
}

// The direction field serves as an arrival tag. The two crossings at x = 3 arrived as 2 and 5 and
// the two at x = 5 as 1 and 3; both pairs must come out in that order.
TEST(XSpans, EqualXKeepsArrivalOrder) {
    XGE_XSpans s;
    const int xs[][2] = {{5, 1}, {3, 2}, {5, 3}, {9, 4}, {3, 5}, {1, 6}};
    for (auto& v : xs) {
        _XGE_XIntercept ic{v[0], v[1], -1};
        ASSERT_EQ(s.AddIntercept(&ic), 0);
    }
    std::vector<int> order;
    for (int i = s.head; i >= 0; i = s.intercepts[i].next) order.push_back(s.intercepts[i].direction);
    EXPECT_EQ(order, (std::vector<int>{6, 2, 5, 1, 3, 4}));
}

}  // namespace
