/*
 * Feeds closed polygons in fixed point to an edge list, tessellates them under a fill rule and
 * checks the trapezoids by count, area and vertical extent. Checking count and area separately
 * tells a changed split from a changed shape. Lists with no edges or built for anti-aliasing must
 * succeed and yield no trapezoids.
 */
#include <gtest/gtest.h>

#include <vector>

#include "scan/XGE_EdgeList.h"
#include "scan/XGE_Spans.h"

namespace {

// One pixel in 16.16 fixed point.
constexpr int32_t F = 0x10000;

void Polygon(XGE_EdgeList& l, std::vector<std::pair<int, int>> pts) {
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto& a = pts[i];
        // The modulo joins the last point back to the first, so callers do not repeat the starting
        // point.
        const auto& b = pts[(i + 1) % pts.size()];
        _XGE_POINT_FIXED p{a.first * F, a.second * F}, q{b.first * F, b.second * F};
        ASSERT_EQ(l.AddEdge(&p, &q), 0);
    }
}

// Area of the trapezoids in square pixels, from their sides at top and bottom.
double Area(const XGE_TrapList& t) {
    double sum = 0;
    // A side is a whole line that may reach beyond its trapezoid, so x is interpolated at the
    // height asked for. The side must not be horizontal, or this divides by zero.
    auto x = [](const _XGE_LINE_FIXED& l, double y) {
        return l.top.x + (y - l.top.y) * (double(l.bottom.x) - l.top.x) / (double(l.bottom.y) - l.top.y);
    };
    for (int i = 0; i < t.count; ++i) {
        const _XGE_TRAPEZOID_FIXED& z = t.traps[i];
        const double w0 = x(z.right, z.top) - x(z.left, z.top), w1 = x(z.right, z.bottom) - x(z.left, z.bottom);
        sum += (w0 + w1) * 0.5 * (double(z.bottom) - z.top);
    }
    // Width and height both carry the factor F, hence the square.
    return sum / (double(F) * F);
}

TEST(Tessellate, Counts) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::pair<int, int>>> polys;
        XGE_FILL_RULE rule;
        int traps;
        double area;
    };
    const std::vector<std::pair<int, int>> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<std::pair<int, int>> bowtie{{0, 0}, {10, 10}, {10, 0}, {0, 10}};
    const std::vector<std::pair<int, int>> inner{{3, 3}, {7, 3}, {7, 7}, {3, 7}};
    // The bowtie crosses itself at (5, 5), leaving two triangles of area 25, each split at the
    // crossing. For the nested squares non-zero winding fills the middle band too, yet the inner
    // edges still cut it into 3; even-odd leaves the hole out, giving 2 pieces there and 100 - 16
    // = 84.
    const Case cases[] = {
        {"square nz", {square}, XGE_FILL_NONZERO, 1, 100},
        {"square eo", {square}, XGE_FILL_EVENODD, 1, 100},
        {"bowtie eo", {bowtie}, XGE_FILL_EVENODD, 4, 50},
        // Bands above, through and below the inner square.
        {"nested nz", {square, inner}, XGE_FILL_NONZERO, 1 + 3 + 1, 100},
        {"nested eo", {square, inner}, XGE_FILL_EVENODD, 1 + 2 + 1, 84},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XGE_EdgeList l(false);
        for (const auto& p : c.polys) Polygon(l, p);
        XGE_TrapList t;
        ASSERT_EQ(l.Tessellate(&t, c.rule), 0);
        EXPECT_EQ(t.count, c.traps);
        EXPECT_NEAR(Area(t), c.area, 1e-6);
        EXPECT_EQ(t.topY, 0);
        EXPECT_EQ(t.bottomY, 10 * F);
    }
}

TEST(Tessellate, BowtieCrossingIsASweepLine) {
    XGE_EdgeList l(false);
    Polygon(l, {{0, 0}, {10, 10}, {10, 0}, {0, 10}});
    XGE_TrapList t;
    ASSERT_EQ(l.Tessellate(&t, XGE_FILL_EVENODD), 0);
    ASSERT_EQ(t.count, 4);
    // No vertex lies at y 5, so this split can only come from the computed intersection.
    int upper = 0, lower = 0;
    for (int i = 0; i < t.count; ++i) {
        if (t.traps[i].top == 0 && t.traps[i].bottom == 5 * F) ++upper;
        if (t.traps[i].top == 5 * F && t.traps[i].bottom == 10 * F) ++lower;
    }
    EXPECT_EQ(upper, 2);
    EXPECT_EQ(lower, 2);
}

TEST(Tessellate, EmptyAndAntiAliasedListsGiveNothing) {
    XGE_TrapList t;
    XGE_EdgeList empty(false);
    EXPECT_EQ(empty.Tessellate(&t, XGE_FILL_NONZERO), 0);
    XGE_EdgeList aa(true);
    aa.SetClipRect(0, 0, 20, 20);
    _XGE_POINT_REAL a{1, 1}, b{5, 9};
    ASSERT_EQ(aa.AddEdge2(&a, &b), 0);
    EXPECT_EQ(aa.Tessellate(&t, XGE_FILL_NONZERO), 0);
    EXPECT_EQ(t.count, 0);
    // A trapezoid whose top equals its bottom is dropped without an error.
    _XGE_LINE_FIXED side{{0, 0}, {0, F}};
    EXPECT_EQ(t.Add(F, F, &side, &side), 0);
    EXPECT_EQ(t.count, 0);
}

}  // namespace
