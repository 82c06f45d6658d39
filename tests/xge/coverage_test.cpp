/*
 * Measures the coverage that the edge list's scan conversion produces, either pixel by pixel for
 * rectangles or as a summed area for circles. Rect and List prepare an edge list, and Render turns
 * it into an image; two tests call the row functions directly to watch the state kept between
 * rows. The order is fixed: set the clip, add edges, initialize the edge table, then render rows
 * from top to bottom, since each row continues from the edge positions the previous one left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scan/XGE_EdgeList.h"
#include "scan_driver.h"

namespace {

using scantest::Image;

// Each copy repeats the same outline in the same direction, so the sides coincide and the winding
// number inside equals the number of copies.
void Rect(XGE_EdgeList& l, float x0, float y0, float x1, float y1, int copies = 1) {
    _XGE_POINT_REAL a{x0, y0}, b{x1, y0}, c{x1, y1}, d{x0, y1};
    for (int i = 0; i < copies; ++i) {
        l.AddEdge2(&a, &b);
        l.AddEdge2(&b, &c);
        l.AddEdge2(&c, &d);
        l.AddEdge2(&d, &a);
    }
}

// Checks use EXPECT because ASSERT cannot be used in a function that returns a value. The image
// starts at 0, so pixels that are not rendered read as uncovered.
Image Render(XGE_EdgeList& l, XGE_FILL_RULE rule, int w = 16, int h = 16) {
    Image img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, 0)};
    EXPECT_EQ(l.InitializeEdgeTable(), 0);
    EXPECT_EQ(scantest::RenderAA(l, rule, img), 0);
    return img;
}

// The clip matches the default image size of Render. The caller owns the list.
XGE_EdgeList* List() {
    auto* l = new XGE_EdgeList(true);
    l->SetClipRect(0, 0, 16, 16);
    return l;
}

TEST(Coverage, InsideAndHalfPixelEdge) {
    for (XGE_FILL_RULE rule : {XGE_FILL_NONZERO, XGE_FILL_EVENODD}) {
        std::unique_ptr<XGE_EdgeList> l(List());
        Rect(*l, 3.5f, 2, 10, 8);
        Image img = Render(*l, rule);
        EXPECT_EQ(img.at(3, 4), 128);  // vertical edge at 3 + 0.5
        for (int x = 4; x < 10; ++x) EXPECT_EQ(img.at(x, 4), 255) << x;
        EXPECT_EQ(img.at(2, 4), 0);
        // Right and bottom limits are exclusive: an edge at x = 10 leaves column 10 empty, and one
        // at y = 8 leaves row 8 empty.
        EXPECT_EQ(img.at(10, 4), 0);
        EXPECT_EQ(img.at(5, 1), 0);
        EXPECT_EQ(img.at(5, 8), 0);
    }
}

// Under even-odd only the parity counts, so two copies cancel and three fill again, while non-zero
// fills with two.
TEST(Coverage, CoincidentEdgesAndWindingOverflow) {
    struct Case {
        XGE_FILL_RULE rule;
        int copies;
        uint8_t inside;
    } cases[] = {
        {XGE_FILL_EVENODD, 2, 0},     {XGE_FILL_NONZERO, 2, 255}, {XGE_FILL_EVENODD, 3, 255},
        {XGE_FILL_NONZERO, 127, 255}, {XGE_FILL_NONZERO, 128, 0},  // winding 128 wraps to outside
    };
    for (const Case& c : cases) {
        std::unique_ptr<XGE_EdgeList> l(List());
        Rect(*l, 2, 2, 10, 10, c.copies);
        Image img = Render(*l, c.rule);
        EXPECT_EQ(img.at(5, 5), c.inside) << c.rule << " x" << c.copies;
    }
}

TEST(Coverage, PartialRowsCoverOwnSubScanlines) {
    std::unique_ptr<XGE_EdgeList> l(List());
    // Starts at sub-scanline 5 of row 2 and ends inside row 4 after sub-scanline 3.
    Rect(*l, 2, 2.625f, 10, 4.5f);
    Image img = Render(*l, XGE_FILL_EVENODD);
    // A row has eight sub-scanlines. Row 2 gets numbers 5, 6 and 7, and 3/8 of full coverage is
    // 96; row 4 gets 0 to 3, which is half, or 128.
    EXPECT_EQ(img.at(5, 2), 96);
    EXPECT_EQ(img.at(5, 3), 255);
    EXPECT_EQ(img.at(5, 4), 128);
    EXPECT_EQ(img.at(5, 5), 0);
}

TEST(Coverage, StepsAcrossRowsAndAppliesCorrection) {
    XGE_EdgeList l(true);
    l.SetClipRect(0, 0, 100, 100);
    // Starts at sub-scanline 5 of row 2 (y = 2.65).
    _XGE_POINT_REAL a{10, 2.65f}, b{20, 90};
    ASSERT_EQ(l.AddEdge2(&a, &b), 0);
    ASSERT_EQ(l.edgeCount(), 1);
    // The reference looks into the list's own edge, so currentX can be followed while rows are
    // rendered. The starting values are copied first for that reason.
    const _XGE_EDGE& e = l.edges()[0];
    // 2.65 * 8 is 21.2; sub-scanline 21 has its centre at 2.6875, the first one below the start
    // point.
    ASSERT_EQ(e.first, 21);
    ASSERT_NE(e.correction, 0);
    const int64_t x0 = e.currentX, dx = e.dx, corr = e.correction;
    ASSERT_EQ(l.InitializeEdgeTable(), 0);
    ASSERT_EQ(l.RenderEvenOddAA(2, XGE_FILL_EVENODD, 103, 0), 0);
    EXPECT_EQ(e.currentX, x0 + 3 * dx);  // entered at 5, leaves row 2 after 5, 6, 7
    for (int row = 3; row <= 32; ++row) ASSERT_EQ(l.RenderEvenOddAA(row, XGE_FILL_EVENODD, 103, 0), 0);
    EXPECT_EQ(e.currentX, x0 + 3 * dx + 30 * 8 * dx + corr);  // row 32 adds the correction
    for (int row = 33; row <= 64; ++row) ASSERT_EQ(l.RenderEvenOddAA(row, XGE_FILL_EVENODD, 103, 0), 0);
    EXPECT_EQ(e.currentX, x0 + 3 * dx + 62 * 8 * dx + 2 * corr);
    // The corrected position stays on the line: x at sub-scanline 8·65.
    const double y = (8 * 65 + 0.5) / 8;
    // Sub-scanline 520 has its centre at y = 65.0625. The line runs 10 across in 87.35 down, so x
    // there is about 17.145 before the constant offset. Without the two corrections the rounding
    // of dx would add up over the rows.
    EXPECT_NEAR(e.currentX / 65536.0, 10 + (y - 2.65) * (10 / 87.35) + 0.0625, 2e-4);
}

TEST(Coverage, RowWithoutCrossingIsCleared) {
    std::unique_ptr<XGE_EdgeList> l(List());
    Rect(*l, 2, 2, 10, 4);
    Rect(*l, 2, 8, 10, 10);
    ASSERT_EQ(l->InitializeEdgeTable(), 0);
    // Rows 2 and 3 leave coverage in the mask; rows 4 and 5 cross nothing and must wipe it. Left
    // greater than right marks the empty range.
    for (int row = 2; row <= 5; ++row) ASSERT_EQ(l->RenderZeroOrderAA(row, XGE_FILL_NONZERO, 19, 0), 0);
    EXPECT_GT(l->maskLeft, l->maskRight);
    const uint8_t* m = reinterpret_cast<const uint8_t*>(l->GetAAMaskPtr());
    for (int i = 0; i < 19; ++i) EXPECT_EQ(m[i], 0) << i;
}

// The summed coverage of a large circle is its area.
TEST(Coverage, CircleAreaMatches) {
    // The radius must stay below 149.7, or the circle would leave the 300 by 300 image and lose
    // area.
    for (double r : {50.0, 120.0}) {
        for (XGE_FILL_RULE rule : {XGE_FILL_NONZERO, XGE_FILL_EVENODD}) {
            for (bool ccw : {false, true}) {
                XGE_PathGeometry g;
                scantest::Circle(g, 150.3, 149.7, r, ccw);
                // The pixel vector is passed in empty, so Fill has to size it.
                Image img{300, 300, {}};
                ASSERT_EQ(scantest::Fill(g, img, rule, true), 0);
                double sum = 0;
                for (uint8_t v : img.pixels) sum += v / 255.0;
                EXPECT_NEAR(sum / (M_PI * r * r), 1.0, 0.005) << r;
            }
        }
    }
}

TEST(Coverage, AliasedFillMatchesArea) {
    XGE_PathGeometry g;
    scantest::Circle(g, 150.3, 149.7, 100);
    Image img{300, 300, {}};
    ASSERT_EQ(scantest::Fill(g, img, XGE_FILL_NONZERO, false), 0);
    double sum = 0;
    for (uint8_t v : img.pixels) sum += v / 255.0;
    // Without antialiasing the boundary errors only cancel on average, so the tolerance is 1
    // percent, twice that of the antialiased test.
    EXPECT_NEAR(sum / (M_PI * 100 * 100), 1.0, 0.01);
}

}  // namespace
