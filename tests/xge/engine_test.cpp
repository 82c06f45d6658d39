/*
 * Tests for the page engine, its render brushes, the surface copy and the decoder cache. Most
 * engine tests build a Page, open a path or canvas, feed it data between StartPathData and
 * EndPathData, then check either the ops stored in pathGeometry or the bytes of the page surface.
 * Ops have to be read while the data is still open, because EndPathData may drop the geometry;
 * pixels are read after EndPath. The engine's status is sticky within an element, so one refused
 * call affects the drawing calls after it. The brush, copy and cache tests work on their own
 * surfaces and instance data, without an engine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "brush/XGE_Brush.h"
#include "engine/XGE.h"
#include "engine/XGE_Arc.h"
#include "render/XGE_Compose.h"
#include "image/XGE_ImageDecoder.h"
#include "render/XGE_RenderBrush.h"
#include "render/XGE_RenderImageBrush.h"
#include "scan/XGE_DeviceClip.h"
#include "scan/XGE_EdgeList.h"
#include "surface/RAW_Surface.h"

namespace {

using P = _XGE_POINT_REAL;

// A surface with an engine drawing on it. The defaults give 64 by 48 pixels at 96 dpi, where one
// page unit is one pixel, so the tests can use path coordinates directly as pixel positions.
struct Page {
    explicit Page(int w = 64, int h = 48, unsigned dpi = 96) : surface(w, h, 8, 4, 0) {
        // The resolution is set before the engine is built, since the engine receives it only
        // through the surface and its page scale follows from it.
        surface.m_dpiX = surface.m_dpiY = dpi;
        // With antialiasing off, shape edges on whole coordinates give fully painted or untouched
        // pixels, which lets the tests compare bytes exactly.
        data.antiAlias = false;
        engine = new XGE(&data, float(w), float(h), nullptr, &surface, 4, 8);
    }
    // The engine holds pointers to surface and data. The destructor body runs before the members
    // are destroyed, so both still exist while the engine is deleted.
    ~Page() { delete engine; }
    // Points at the bytes of one pixel: byte 0 is alpha, byte 1 red and byte 2 green, as the red
    // and green fills below show.
    const uint8_t* Px(int x, int y) { return surface.GetSurfacePointer(x, y); }
    RAW_Surface surface;
    XGE_InstanceState data;
    XGE* engine;
};

// The ops of a geometry with their device points.
struct Op {
    int op;
    std::vector<P> pts;
};
// Walks the geometry with an XGE_PathReader and copies the points out, so a result stays usable
// after ClearPath or EndPathData. A null geometry gives an empty list.
std::vector<Op> Ops(const XGE_PathGeometry* g) {
    std::vector<Op> out;
    if (!g) return out;
    XGE_PathReader r(*g);
    int op;
    const P* p;
    while (r.Next(&op, &p)) out.push_back({op, std::vector<P>(p, p + std::max(0, XGE_PathOpPointCount(op)))});
    return out;
}

// Compares each coordinate separately against the tolerance, not the distance between the points.
// A NaN coordinate makes it false.
bool Near(P a, P b, float tol = 1e-4f) { return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol; }

// The page scale is dpi / 96, here 300 / 96 = 3.125 on both axes. A new engine already has a clip
// with an entry in row 0, but no geometry until path data is started.
TEST(Engine, PageTransformAndRootClip) {
    Page page(40, 30, 300);
    const _XGE_MATRIX_REAL& m = *page.engine->GetTransformMatrix();
    EXPECT_FLOAT_EQ(m.m11, 3.125f);
    EXPECT_FLOAT_EQ(m.m22, 3.125f);
    EXPECT_EQ(m.m12, 0);
    ASSERT_NE(page.engine->clip, nullptr);
    EXPECT_EQ(page.engine->clip->RowHead(0) != 0, true);
    EXPECT_EQ(page.engine->pathGeometry, nullptr);
}

TEST(Engine, PathConstruction) {
    Page page;
    XGE& e = *page.engine;
    e.StartPath();
    e.StartPathData();
    e.rLineTo(5, 0);  // no current point: absolute
    auto ops = Ops(e.pathGeometry);
    // ASSERT rather than EXPECT: a wrong count has to end the test here, because the next line
    // indexes into the vector.
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_TRUE(Near(ops[0].pts[0], {5, 0}));

    e.ClearPath();
    e.MoveTo(0, 0);
    e.CurveTo(1, 1, 10, 10, 20, 20);
    // The first control point is the previous second one mirrored at the current point: 2 * 20 -
    // 10 = 30 on both axes.
    e.SmoothCurveTo(40, 40, 50, 50);
    ops = Ops(e.pathGeometry);
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_TRUE(Near(ops[2].pts[0], {30, 30}));

    e.ClearPath();
    e.MoveTo(0, 0);
    // A quadratic is stored as a cubic whose control points lie two thirds of the way from each
    // end to the quadratic's one: 0 + 2/3 * 10 = 6.67 and 20 - 2/3 * 10 = 13.33.
    e.QuadCurveTo(10, 0, 20, 0);
    ops = Ops(e.pathGeometry);
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[1].op, XGE_OP_CUBIC_CONVERTED);
    EXPECT_TRUE(Near(ops[1].pts[0], {6.666667f, 0}));
    EXPECT_TRUE(Near(ops[1].pts[1], {13.333334f, 0}));
    e.SmoothCurveTo(30, 0, 40, 0);  // no reflection after a quadratic
    ops = Ops(e.pathGeometry);
    EXPECT_TRUE(Near(ops[2].pts[0], {20, 0}));

    // A relative horizontal line under a quarter turn moves like rLineTo(10, 0).
    e.EndPathData();
    e.StartPathData();
    // This matrix maps (x, y) to (-y, x). The start (3, 4) lands on (-4, 3), and adding 10 to x in
    // user space adds 10 to y on the device. A horizontal line that changed only the device x
    // would fail here.
    e.SetGeometryTransform(0, 1, -1, 0, 0, 0);
    e.MoveTo(3, 4);
    e.rHorzLineTo(10);
    e.rLineTo(10, 0);
    ops = Ops(e.pathGeometry);
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_TRUE(Near(ops[1].pts[0], {ops[0].pts[0].x, ops[0].pts[0].y + 10}));
    EXPECT_TRUE(Near(ops[2].pts[0], {ops[0].pts[0].x, ops[0].pts[0].y + 20}));
    EXPECT_EQ(e.EndPath(), 0);
}

// After a refusal, later drawing calls in the same element are skipped, while ClosePath and the
// End calls still work. The caller can therefore issue a whole path and look at the status once.
TEST(Engine, StickyStatusAndRefusals) {
    Page page;
    XGE& e = *page.engine;
    e.MoveTo(1, 1);  // no geometry: refused, nothing dereferenced
    EXPECT_EQ(e.status, XGE_STATUS_REFUSED);
    e.StartPath();
    EXPECT_EQ(e.status, 0);  // a new element clears it
    e.StartPathData();
    e.MoveTo(0, 0);
    e.LineTo(NAN, 3);
    EXPECT_EQ(e.status, XGE_STATUS_REFUSED);
    e.LineTo(5, 5);  // skipped
    e.ClosePath();   // appended, status kept
    EXPECT_EQ(e.status, XGE_STATUS_REFUSED);
    auto ops = Ops(e.pathGeometry);
    // The move and the close remain; neither the NaN line nor the valid one after it was stored.
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[1].op, XGE_OP_CLOSE);
    e.LineTo(INFINITY, 0);
    // Ending the data succeeds although the status was refused, so the element nesting stays
    // balanced.
    EXPECT_EQ(e.EndPathData(), 0);
    EXPECT_EQ(e.EndPath(), 0);
    EXPECT_EQ(e.EndPath(), XGE_STATUS_WRONG_STATE);
    EXPECT_EQ(e.EndCanvas(), XGE_STATUS_WRONG_STATE);  // the root canvas stays
}

TEST(Engine, RenderTransformsAndHiding) {
    Page page;
    XGE& e = *page.engine;
    const _XGE_MATRIX_REAL before = *e.GetTransformMatrix();
    // The first two matrices have determinant 0, the third 1e-13, which counts as singular too,
    // and the last contains NaN. Each hides its canvas and leaves the current transform as it was.
    for (auto m : {std::vector<float>{0, 0, 0, 5, 1, 1}, {2, 2, 2, 2, 0, 0}, {1, 0, 0, 1e-13f, 0, 0},
                   {NAN, 0, 0, 1, 0, 0}}) {
        e.StartCanvas();
        e.SetRenderTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
        EXPECT_TRUE(e.canvasStack->hidden);
        EXPECT_EQ(e.GetTransformMatrix()->m11, before.m11);
        e.EndCanvas();
    }
    // Restored by value, whatever the element's transform did.
    e.StartCanvas();
    // Scales this far apart would leave rounding errors if the old matrix were recovered by
    // multiplying with an inverse. The memcmp below demands the identical bits.
    e.SetRenderTransform(1e-3f, 0, 0, 1e4f, 7, 9);
    e.StartCanvas();
    e.SetRenderTransform(3, 1, 1, 3, 0, 0);
    e.EndCanvas();
    e.EndCanvas();
    const _XGE_MATRIX_REAL& after = *e.GetTransformMatrix();
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);

    // A hidden canvas hides the paths under it; siblings are not touched.
    e.StartCanvas();
    e.SetRenderTransform(0, 0, 0, 1, 0, 0);
    // The inner canvas sets no transform of its own; it is hidden only because its parent is.
    e.StartCanvas();
    EXPECT_TRUE(e.canvasStack->hidden);
    e.EndCanvas();
    e.EndCanvas();
    e.StartCanvas();
    EXPECT_FALSE(e.canvasStack->hidden);
    e.EndCanvas();
}

TEST(Engine, BrushesAndFill) {
    Page page;
    XGE& e = *page.engine;
    const XGE_SolidBrush red(uint8_t(255), uint8_t(0), uint8_t(0), uint8_t(255));
    EXPECT_EQ(e.SetFillBrush(&red), XGE_STATUS_REFUSED);  // nothing open
    e.StartPath();
    ASSERT_EQ(e.SetFillBrush(&red), 0);
    XGE_RenderBrush* kept = e.path->fillBrush;
    XGE_Brush odd(static_cast<XGE_BRUSH_TYPE>(7));
    // An unknown brush type is refused without releasing or replacing the brush that is already
    // set.
    EXPECT_EQ(e.SetFillBrush(&odd), XGE_STATUS_REFUSED);
    EXPECT_EQ(e.path->fillBrush, kept);
    e.StartPathData();
    e.MoveTo(10, 10);
    e.LineTo(20, 10);
    e.LineTo(20, 20);
    e.LineTo(10, 20);
    e.ClosePath();
    e.EndPathData();
    e.EndPath();
    EXPECT_EQ(page.Px(15, 15)[0], 255);
    EXPECT_EQ(page.Px(15, 15)[1], 255);
    EXPECT_EQ(page.Px(15, 15)[2], 0);
    // The square covers pixels 10 to 19 in both directions. Its right and bottom edges at 20 are
    // exclusive, so adjoining shapes do not paint a pixel twice.
    EXPECT_EQ(page.Px(9, 15)[0], 0);
    EXPECT_EQ(page.Px(20, 15)[0], 0);
    EXPECT_EQ(page.Px(15, 19)[0], 255);
    EXPECT_EQ(page.Px(15, 20)[0], 0);

    // Without fill and stroke the data draws nothing and is not kept.
    e.StartPath();
    e.StartPathData();
    e.MoveTo(30, 30);
    e.LineTo(40, 30);
    e.LineTo(40, 40);
    e.EndPathData();
    EXPECT_EQ(e.pathGeometry, nullptr);
    e.EndPath();
    // The pixel (38, 32) lies inside the triangle, so it would be painted if the data were drawn
    // at all.
    EXPECT_EQ(page.Px(38, 32)[0], 0);
}

TEST(Engine, ClipOutsideHidesPath) {
    Page page;
    XGE& e = *page.engine;
    const XGE_SolidBrush blue(uint8_t(0), uint8_t(0), uint8_t(255), uint8_t(255));
    e.StartPath();
    e.StartClipData();
    e.MoveTo(100, 100);
    e.LineTo(120, 100);
    e.LineTo(120, 120);
    e.ClosePath();
    // The clip triangle starts at (100, 100), beyond the 64 by 48 page, so nothing is left to draw
    // on. The path is hidden when the clip ends, before any brush or data is set.
    e.EndClipData();
    EXPECT_TRUE(e.path->hidden);
    e.SetFillBrush(&blue);
    e.StartPathData();
    e.MoveTo(0, 0);
    e.LineTo(60, 0);
    e.LineTo(60, 40);
    e.EndPathData();
    EXPECT_EQ(e.pathGeometry, nullptr);
    e.EndPath();
    EXPECT_EQ(page.Px(50, 5)[0], 0);
}

TEST(Engine, OpacitySubSurfaces) {
    Page page;
    XGE& e = *page.engine;
    e.StartCanvas();
    e.SetOpacity(0.5f);
    const uintptr_t sub = e.canvasStack->subSurface;
    EXPECT_NE(sub, 0u);
    // Opacities multiply on a scale where 0x7fff is 1: one half is 16383, and half of that is
    // 8191. The second call reuses the existing sub-surface instead of stacking another.
    e.SetOpacity(0.5f);
    EXPECT_EQ(e.canvasStack->opacity, 8191);
    EXPECT_EQ(e.canvasStack->subSurface, sub);
    e.EndCanvas();
    // Once the canvas ends, drawing has to go to the page surface again.
    EXPECT_EQ(e.surface, &page.surface);

    // Zero, negative and NaN opacity all hide the canvas, and no sub-surface is allocated for
    // something that will not be seen.
    for (float x : {0.0f, -3.0f, NAN}) {
        e.StartCanvas();
        e.SetOpacity(x);
        EXPECT_EQ(e.canvasStack->subSurface, 0u);
        EXPECT_TRUE(e.canvasStack->hidden);
        e.EndCanvas();
    }
    e.StartCanvas();
    e.SetOpacity(7.0f);  // saturates to 1
    EXPECT_EQ(e.canvasStack->opacity, 0x7fff);
    const XGE_SolidBrush clear(uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0));
    // A fully transparent opacity brush is accepted, with status 0, but hides the canvas.
    EXPECT_EQ(e.SetOpacityBrush(&clear), 0);
    EXPECT_TRUE(e.canvasStack->hidden);
    e.EndCanvas();

    // A path with opacity and one solid fill is painted directly at half alpha.
    const XGE_SolidBrush green(uint8_t(0), uint8_t(255), uint8_t(0), uint8_t(255));
    const XGE_SolidBrush white(uint8_t(255), uint8_t(255), uint8_t(255), uint8_t(255));
    e.StartPath();
    e.SetOpacity(0.5f);
    e.SetFillBrush(&green);
    e.StartPathData();
    e.MoveTo(2, 2);
    e.LineTo(12, 2);
    e.LineTo(12, 12);
    e.LineTo(2, 12);
    e.EndPathData();
    e.EndPath();
    // Half of 255 is 127.5, so the tolerance of 1 allows either rounding.
    EXPECT_NEAR(page.Px(6, 6)[0], 127, 1);
    // Fill and stroke go through one sub-surface: where they overlap the
    // result is the stroke at half opacity, not both composed.
    e.StartPath();
    e.SetOpacity(0.5f);
    e.SetFillBrush(&green);
    e.SetStrokeBrush(&white);
    e.SetStrokeThickness(4);
    e.StartPathData();
    e.MoveTo(20, 20);
    e.LineTo(40, 20);
    e.LineTo(40, 40);
    e.LineTo(20, 40);
    e.ClosePath();
    e.EndPathData();
    e.EndPath();
    // The stroke reaches 2 units to each side of the edge at x = 20, so it covers pixels 18 to 21.
    // Composing fill and stroke separately at one half would give an alpha of 1 - 0.5 * 0.5 =
    // 0.75, about 191, instead of 127.
    EXPECT_NEAR(page.Px(21, 30)[0], 127, 1);  // on the stroke, inside the fill
    // The colour bytes are not multiplied by alpha: green stays 255 where alpha is about 127.
    EXPECT_EQ(page.Px(21, 30)[2], 255);
    EXPECT_EQ(page.Px(30, 30)[1], 0);         // fill only: green over nothing
    EXPECT_EQ(page.Px(30, 30)[2], 255);
}

TEST(Engine, Arcs) {
    Page page;
    XGE& e = *page.engine;
    e.StartPath();
    e.StartPathData();
    // Draws one arc into a cleared geometry and returns its ops without the leading move. The move
    // must have been stored, since erasing from an empty vector is undefined.
    auto arc = [&](float x0, float y0, float x, float y, float rx, float ry, XGE_ARC_SIZE size, XGE_ARC_DIRECTION d) {
        e.ClearPath();
        e.MoveTo(x0, y0);
        e.ArcTo(x, y, rx, ry, 0, size, d);
        auto ops = Ops(e.pathGeometry);
        ops.erase(ops.begin());
        return ops;
    };
    // A zero radius turns the arc into a straight line; equal start and end points, tested next,
    // add nothing.
    auto ops = arc(0, 0, 10, 0, 0, 5, XGE_ARC_SMALL, XGE_ARC_CLOCKWISE);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].op, XGE_OP_LINE);
    EXPECT_TRUE(arc(3, 3, 3, 3, 5, 5, XGE_ARC_SMALL, XGE_ARC_CLOCKWISE).empty());
    ops = arc(0, 0, 20, 0, 10, 10, XGE_ARC_SMALL, XGE_ARC_CLOCKWISE);  // half circle
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_TRUE(Near(ops[0].pts[2], {10, -10}, 1e-3f));  // clockwise on the page: over the top
    EXPECT_TRUE(Near(ops[1].pts[2], {20, 0}));
    // The chord of 5 is longer than the diameter of 2, so the radii grow to 2.5, the smallest that
    // reach both ends. The top of the arc is then at (2.5, -2.5).
    ops = arc(0, 0, 5, 0, 1, 1, XGE_ARC_SMALL, XGE_ARC_CLOCKWISE);  // radii scaled up: half ellipse
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_TRUE(Near(ops[0].pts[2], {2.5f, -2.5f}, 1e-3f));
    ops = arc(10, 0, 0, 10, 10, 10, XGE_ARC_SMALL, XGE_ARC_CLOCKWISE);  // 90 degrees
    ASSERT_EQ(ops.size(), 1u);
    // Compared exactly: an end point computed from the cosine of 90 degrees would leave a tiny
    // nonzero x.
    EXPECT_EQ(ops[0].pts[2].x, 0.0f);
    EXPECT_EQ(ops[0].pts[2].y, 10.0f);
    const double r = 60;
    // The arc is cut at 90 degrees. The remaining 0.5 degrees, about 0.5 units long at radius 60,
    // becomes a line; a remainder of 1.5 degrees still gets its own cubic.
    for (double deg : {90.5, 91.5}) {
        const float x = float(r * std::cos(deg * M_PI / 180)), y = float(-r * std::sin(deg * M_PI / 180));
        ops = arc(float(r), 0, x, y, float(r), float(r), XGE_ARC_SMALL, XGE_ARC_COUNTERCLOCKWISE);
        ASSERT_EQ(ops.size(), 2u) << deg;
        EXPECT_EQ(ops[0].op, XGE_OP_CUBIC_CONVERTED);
        EXPECT_EQ(ops[1].op, deg < 91 ? XGE_OP_LINE : XGE_OP_CUBIC_CONVERTED) << deg;
    }
    EXPECT_TRUE(arc(0, 0, 10, 0, NAN, 5, XGE_ARC_SMALL, XGE_ARC_CLOCKWISE).empty());
    // The NaN radius left the status refused. Without this reset the next MoveTo would be skipped
    // and the lambda would have no move to erase.
    e.status = 0;
    EXPECT_TRUE(arc(0, 0, 10, 0, 5, 5, XGE_ARC_SMALL, XGE_ARC_CLOCKWISE).size() > 0);

    // Relative arcs: nothing without a current point; radii above 1e8 as 1e8.
    e.EndPathData();  // a fresh geometry has no current point
    e.StartPathData();
    // Unlike rLineTo, which takes its values as absolute when there is no current point, a
    // relative arc is dropped.
    e.rArcTo(10, 0, 5, 5, 0, XGE_ARC_SMALL, XGE_ARC_CLOCKWISE);
    EXPECT_TRUE(Ops(e.pathGeometry).empty());
    auto rel = [&](float radius) {
        e.ClearPath();
        e.MoveTo(0, 0);
        e.rArcTo(10, 0, radius, radius, 0, XGE_ARC_SMALL, XGE_ARC_CLOCKWISE);
        return Ops(e.pathGeometry);
    };
    const auto a = rel(1e9f), b = rel(1e8f);
    ASSERT_EQ(a.size(), b.size());
    // Starts at 1 to skip the move, then compares where each segment ends.
    for (size_t i = 1; i < a.size(); ++i) EXPECT_TRUE(Near(a[i].pts.back(), b[i].pts.back()));
    e.EndPath();

    // A quarter of the unit circle: arms of 0.5523 along the tangents.
    const P in[3] = {{1, 0}, {float(std::cos(M_PI / 4)), float(std::sin(M_PI / 4))}, {0, 1}};
    P out[4];
    Approximate_Circle_Arc(in, float(M_PI / 2), out);
    EXPECT_TRUE(Near(out[1], {1, 0.5523f}, 1e-3f));
    EXPECT_TRUE(Near(out[2], {0.5523f, 1}, 1e-3f));
    const P c{0, 0}, right{1, 0};
    // A point straight to the right of the centre gets a full turn, not 0.
    EXPECT_FLOAT_EQ(GetAngle(&c, &right), 6.2831855f);
}

TEST(RenderBrush, SolidComposeBlackAndArea) {
    const int16_t half[4] = {0x4000, 0, 0, 0};
    XGE_RenderSolidBrush b(4, half, {});
    b.ComposeOpacity(0x4000);
    // In 15-bit fixed point, 0x4000 * 0x4000 / 0x8000 = 0x2000.
    EXPECT_EQ(b.colour.v[0], 0x2000);
    b.ComposeOpacity(0x7fff);
    // Full opacity must change nothing. A plain truncating multiply would give 0x2000 * 0x7fff /
    // 0x8000 = 8191, one less on every call.
    EXPECT_EQ(b.colour.v[0], 0x2000);
    // The test for black is exact: alpha one step below full, or colour values of 40 out of 32767,
    // already fail it.
    const int16_t black[4] = {0x7fff, 0, 0, 0}, nearly[4] = {0x7ffe, 0, 0, 0}, grey[4] = {0x7fff, 40, 40, 40};
    EXPECT_TRUE(XGE_RenderSolidBrush(4, black, {}).IsBlackSolid());
    EXPECT_FALSE(XGE_RenderSolidBrush(4, nearly, {}).IsBlackSolid());
    EXPECT_FALSE(XGE_RenderSolidBrush(4, grey, {}).IsBlackSolid());

    RAW_Surface s(8, 8, 8, 4, 0);
    XGE_RenderSolidBrush k(4, black, {});
    // Position, then size: columns 2 to 4 and rows 3 to 4, which makes 3 * 2 = 6 pixels.
    k.FillArea(2, 3, 3, 2, &s);
    int painted = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) painted += s.GetSurfacePointer(x, y)[0] == 255;
    EXPECT_EQ(painted, 6);
    EXPECT_EQ(s.GetSurfacePointer(4, 4)[0], 255);
    EXPECT_EQ(s.GetSurfacePointer(5, 4)[0], 0);
}

TEST(RenderBrush, CoverageRunStartsAtItsPixel) {
    // A clip span starting inside the polygon's row hands the coverage of
    // its own first pixel.
    RAW_Surface s(32, 4, 8, 4, 0);
    XGE_DeviceClip clip(4, nullptr);
    for (int row = 0; row < 4; ++row) {
        // Intercept positions are 16.16 fixed point, and so is the row given to AddIntercept. The
        // clip runs from 9.5 to 29.5 in each row.
        const _XGE_Intercept a{int32_t(9.5 * 65536), int32_t(9.5 * 65536), 1, 0}, b{int32_t(29.5 * 65536), int32_t(29.5 * 65536), 0, 0};
        clip.AddIntercept(&a, row << 16);
        clip.AddIntercept(&b, row << 16);
    }
    XGE_EdgeList edges(true);
    edges.SetClipRect(0, 0, 32, 4);
    // The polygon begins at 2.5, so its first pixel, 2, is only half covered, while pixel 10 is
    // fully covered. Reading coverage from the start of the row instead of from the clip span
    // would give pixel 10 that half value.
    const P pts[4] = {{2.5f, 0}, {20, 0}, {20, 4}, {2.5f, 4}};
    for (int i = 0; i < 4; ++i) edges.AddEdge2(&pts[i], &pts[(i + 1) % 4]);
    const int16_t c[4] = {0x7fff, 0x7fff, 0, 0};
    XGE_RenderSolidBrush b(4, c, {});
    ASSERT_EQ(b.FillPolygon(&edges, &clip, &s, XGE_FILL_NONZERO), 0);
    EXPECT_EQ(s.GetSurfacePointer(9, 1)[0], 0);
    EXPECT_EQ(s.GetSurfacePointer(10, 1)[0], 255);
    EXPECT_EQ(s.GetSurfacePointer(19, 1)[0], 255);
    EXPECT_EQ(s.GetSurfacePointer(20, 1)[0], 0);
}

TEST(Compose, RoundingDirectionAndClip) {
    // In x, an exact half rounds down: 1.5 gives 1 and 2.5 gives 2, and the smallest step above
    // 2.5 gives 3. In y, an exact half rounds up, so 2.5 gives 3.
    EXPECT_EQ(XGE_RoundFixedX(0x18000), 1);
    EXPECT_EQ(XGE_RoundFixedX(0x28000), 2);
    EXPECT_EQ(XGE_RoundFixedX(0x28001), 3);
    EXPECT_EQ(XGE_RoundFixedY(0x28000), 3);

    RAW_Surface src(2, 3, 8, 4, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
            uint8_t* p = src.GetSurfacePointer(x, y);
            p[0] = 255;
            // Tags each source pixel with its origin: byte 1 is 10, 20 or 30 by row, byte 2 is the
            // column. A copied pixel thus shows where it came from.
            p[1] = uint8_t(10 * (y + 1));
            p[2] = uint8_t(x);
        }
    RAW_Surface dst(8, 8, 8, 4, 0);
    SurfaceRectToSurface(3, 2, &src, &dst, XGE_FILL_NONZERO, nullptr, XGE_COPY_BOTTOM_UP);
    EXPECT_EQ(dst.GetSurfacePointer(3, 2)[1], 30);  // the last row first
    EXPECT_EQ(dst.GetSurfacePointer(3, 4)[1], 10);
    RAW_Surface mirrored(8, 8, 8, 4, 0);
    SurfaceRectToSurface(0, 0, &src, &mirrored, XGE_FILL_NONZERO, nullptr, XGE_COPY_TOP_DOWN_MIRRORED);
    EXPECT_EQ(mirrored.GetSurfacePointer(0, 0)[2], 1);
    EXPECT_EQ(mirrored.GetSurfacePointer(1, 0)[2], 0);

    // A clip whose rows lie above y copies nothing; without a clip the copy
    // stays inside the destination.
    XGE_DeviceClip above(8, nullptr);
    // The clip has intercepts in row 0 only, while the copy covers rows 4 to 6.
    const _XGE_Intercept a{0, 0, 1, 0}, b{7 << 16, 7 << 16, 0, 0};
    above.AddIntercept(&a, 0);
    above.AddIntercept(&b, 0);
    RAW_Surface d2(8, 8, 8, 4, 0);
    SurfaceRectToSurface(0, 4, &src, &d2, XGE_FILL_NONZERO, &above, XGE_COPY_TOP_DOWN);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(d2.GetSurfacePointer(x, y)[0], 0);
    SurfaceRectToSurface(7, 6, &src, &d2, XGE_FILL_NONZERO, nullptr, XGE_COPY_TOP_DOWN);
    // With the target at (-1, -2), the first visible source pixel is column 1 of row 2, hence the
    // tags 30 and 1 at (0, 0).
    SurfaceRectToSurface(-1, -2, &src, &d2, XGE_FILL_NONZERO, nullptr, XGE_COPY_TOP_DOWN);
    EXPECT_EQ(d2.GetSurfacePointer(7, 7)[0], 255);
    EXPECT_EQ(d2.GetSurfacePointer(0, 0)[1], 30);
    EXPECT_EQ(d2.GetSurfacePointer(0, 0)[2], 1);
}

TEST(Engine, MakeAreaTransparent) {
    Page page;
    XGE& e = *page.engine;
    const XGE_SolidBrush red(uint8_t(255), uint8_t(0), uint8_t(0), uint8_t(255));
    e.StartPath();
    e.SetFillBrush(&red);
    e.StartPathData();
    e.MoveTo(0, 0);
    e.LineTo(64, 0);
    e.LineTo(64, 48);
    e.LineTo(0, 48);
    e.EndPathData();
    e.EndPath();
    e.StartCanvas();
    e.StartClipData();
    e.MoveTo(10, 10);
    e.LineTo(20, 10);
    e.LineTo(20, 15);
    e.LineTo(10, 15);
    e.ClosePath();
    e.EndClipData();
    // Clears alpha within the current clip only. The 10 by 5 rectangle gives exactly 50 cleared
    // pixels, and pixel 20, just past the right edge, stays opaque.
    e.MakeAreaTransparent();
    e.EndCanvas();
    int clear = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) clear += page.Px(x, y)[0] == 0;
    EXPECT_EQ(clear, 50);
    EXPECT_EQ(page.Px(10, 10)[0], 0);
    EXPECT_EQ(page.Px(19, 14)[0], 0);
    EXPECT_EQ(page.Px(20, 14)[0], 255);
}

}  // namespace

// Deleting accepts a null state and an empty cache. For a filled one it deletes the decoders,
// unlinks the entries and sets the count back to 0.
TEST(DecoderCache, DeleteEmptiesTheCacheAndIsSafeWhenEmpty) {
    XGE_RenderImageBrush::DeleteDecoderCache(nullptr);
    XGE_InstanceState data;
    XGE_RenderImageBrush::DeleteDecoderCache(&data);
    for (uint32_t key = 1; key <= 3; ++key) {
        auto* d = new XGE_ImageDecoder(nullptr, nullptr, 96, 96, nullptr);
        ASSERT_NE(data.decoderCache.Add(key, d), nullptr);
        // The count is kept beside the cache, so the test raises it by hand after each Add.
        ++data.decoderCount;
    }
    XGE_RenderImageBrush::DeleteDecoderCache(&data);  // the sanitizer build sees a leak if a decoder stays
    EXPECT_EQ(data.decoderCache.Count(), 0);
    EXPECT_EQ(data.decoderCache.Head(), nullptr);
    EXPECT_EQ(data.decoderCount, 0);
    auto* left = new XGE_ImageDecoder(nullptr, nullptr, 96, 96, nullptr);
    ASSERT_NE(data.decoderCache.Add(9, left), nullptr);  // the destructor deletes what is left
}
