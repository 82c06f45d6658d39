/*
 * Tests the outline stroker against cairo and against the raster stroker, on one rotated figure at
 * 300 dpi. Render draws the figure with the stroker given as template argument, through an edge
 * list into a coverage image; RenderTraps gets trapezoids for the same stroke and draws those. The
 * first test sends the figure and settings to cairo in user space and scores the result by PSNR.
 * The second compares outline, trapezoids and raster stroker with each other, without dashes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "peer.h"
#include "scan/XGE_PathStroke.h"
#include "scan/XGE_PathStrokeNew.h"
#include "scan/XGE_XPSPath.h"
#include "scan_driver.h"

namespace {

using P = _XGE_POINT_REAL;

// An open zig-zag with turns of 90°, 135° and 30° (the last miter is cut at
// limit 4), a curve, and a closed quadrilateral.
void Figure(XGE_PathGeometry& g, const _XGE_MATRIX_REAL& m) {
    // Points are stored in device space, so every stroker has to be given this same matrix.
    auto at = [&](float x, float y) { return XGE_TransformPoint(m, {x, y}); };
    P p = at(30, 30);
    g.Add(XGE_OP_MOVE, &p, 1);
    for (auto q : {at(140, 30), at(140, 120), at(60, 40), at(60, 150)}) g.Add(XGE_OP_LINE, &q, 1);
    P c[3] = {at(60, 200), at(150, 210), at(160, 150)};
    g.Add(XGE_OP_CUBIC, c, 3);
    p = at(180, 40);
    g.Add(XGE_OP_MOVE, &p, 1);
    for (auto q : {at(240, 50), at(230, 120), at(190, 100)}) g.Add(XGE_OP_LINE, &q, 1);
    g.Add(XGE_OP_CLOSE, nullptr, 0);
}

// Page set-up shared by the renders of a test: figure matrix, image size in pixels and flattening
// tolerance.
struct Scene {
    _XGE_MATRIX_REAL m;
    int w, h;
    float tolerance;
};

Scene Device() {
    const float dpi = 300, s = dpi / 96;
    const float c = std::cos(20 * M_PI / 180), sn = std::sin(20 * M_PI / 180);
    // With s = 3.125 the image is 843 by 812 pixels, as the casts drop the fraction.
    return {{s * c, s * sn, -s * sn, s * c, 40 * s, 10 * s}, int(270 * s), int(260 * s), XGE_FlattenTolerance(dpi, true)};
}

// The join index is cast directly, so it has to follow the values of XGE_LINE_JOIN, and kJoins has
// to keep the same order for its names.
void Configure(XGE_XPSPath& path, int join, XGE_LINE_CAP cap) {
    path.strokeThickness = 9;
    path.lineJoin = static_cast<XGE_LINE_JOIN>(join);
    path.miterLimit = 4;
    path.startCap = path.endCap = path.dashCap = cap;
}

template <typename Stroker>
scantest::Image Render(XGE_XPSPath& path, const Scene& d) {
    XGE_PathGeometry g;
    Figure(g, d.m);
    scantest::Image img{d.w, d.h, {}};
    img.pixels.assign(static_cast<size_t>(d.w) * d.h, 0);
    XGE_EdgeList list(true);
    list.SetClipRect(0, 0, d.w, d.h);
    _XGE_MATRIX_REAL m = d.m;
    Stroker stroke(&path, &list, &m);
    // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. The order
    // is fixed: edges first, then the edge table, then rendering.
    EXPECT_EQ(XGE_EvaluatePath(&g, &stroke, d.tolerance, &path), 0);
    EXPECT_EQ(list.InitializeEdgeTable(), 0);
    EXPECT_EQ(scantest::RenderAA(list, XGE_FILL_NONZERO, img), 0);
    return img;
}

// The stroke as trapezoids, each drawn as a closed quadrilateral.
scantest::Image RenderTraps(XGE_XPSPath& path, const Scene& d) {
    XGE_PathGeometry g;
    Figure(g, d.m);
    XGE_TrapList traps;
    EXPECT_EQ(XGE_StrokeToTraps(&g, &path, &d.m, d.tolerance, &traps), 0);
    EXPECT_GT(traps.count, 0);
    scantest::Image img{d.w, d.h, {}};
    img.pixels.assign(static_cast<size_t>(d.w) * d.h, 0);
    XGE_EdgeList list(true);
    list.SetClipRect(0, 0, d.w, d.h);
    // The x of a side at height y, turned from 16.16 fixed point into pixels. A side is a line
    // given by two points that need not lie at the trapezoid's top and bottom, so it is evaluated
    // there. From (0, 0) to (65536, 131072) at y = 65536, t is 0.5 and the result 0.5. The two
    // points must differ in y.
    auto xAt = [](const _XGE_LINE_FIXED& l, int32_t y) {
        const double t = double(y - l.top.y) / double(l.bottom.y - l.top.y);
        return static_cast<float>((l.top.x + t * (double(l.bottom.x) - l.top.x)) / 65536.0);
    };
    for (int i = 0; i < traps.count; ++i) {
        const _XGE_TRAPEZOID_FIXED& t = traps.traps[i];
        const float top = t.top / 65536.0f, bottom = t.bottom / 65536.0f;
        P q[4] = {{xAt(t.left, t.top), top}, {xAt(t.right, t.top), top}, {xAt(t.right, t.bottom), bottom},
                  {xAt(t.left, t.bottom), bottom}};
        // The modulus closes the quadrilateral from corner 3 back to corner 0. The corners are
        // taken in the same order for each trapezoid, so with nonzero filling their edges add up
        // and do not cancel where two meet or overlap.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(list.AddEdge2(&q[k], &q[(k + 1) % 4]), 0);
    }
    EXPECT_EQ(list.InitializeEdgeTable(), 0);
    EXPECT_EQ(scantest::RenderAA(list, XGE_FILL_NONZERO, img), 0);
    return img;
}

// Names used in reports and in the peer request, indexed by the value of the join.
const char* kJoins[] = {"miter", "bevel", "round"};

// Against cairo per join, cap and dash pattern, within 30 dB PSNR: round
// pieces are flattened at the path's flatness of 2.5, so their control
// polygons lie up to about a tenth of a pixel outside the arc; dashes are
// capped at every vertex they run through, and joined by a wedge there.
TEST(StrokeNewPeer, JoinsAndCapsMatchCairo) {
    const Scene d = Device();
    const char* caps[] = {"flat", "square", "round"};
    const XGE_LINE_CAP capCodes[] = {XGE_CAP_FLAT, XGE_CAP_SQUARE, XGE_CAP_ROUND};
    double worst = 99;
    const float dashes[] = {3, 1.5f}, offset = 0.75f;
    for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) {
          for (bool dashed : {false, true}) {
            const std::string name = std::string("new_") + kJoins[j] + "_" + caps[k] + (dashed ? "_dashed" : "");
            SCOPED_TRACE(name);
            XGE_XPSPath path;
            Configure(path, j, capCodes[k]);
            if (dashed) {
                path.dashList = new XGE_List(4, 0, 4);
                for (float v : dashes) path.dashList->Add(&v);
                path.dashOffset = offset;
            }
            const scantest::Image img = Render<XGE_PathStrokeNew>(path, d);
            XGE_PathGeometry g;
            Figure(g, d.m);
            _XGE_MATRIX_REAL inv;
            InvertMatrix(&inv, &d.m);
            std::ostringstream req;
            req.precision(9);
            req << "{\"width\": " << d.w << ", \"height\": " << d.h << ", \"ops\": "
                << peer::Ops(g,
                             [&](const P& p, double* x, double* y) {
                                 // Takes the stored device points back to user space, since the
                                 // matrix in the request is applied by the peer.
                                 const P u = XGE_TransformPoint(inv, p);
                                 *x = u.x;
                                 *y = u.y;
                             })
                << ", \"stroke\": {\"width\": " << path.strokeThickness << ", \"join\": \"" << kJoins[j]
                << "\", \"cap\": \"" << caps[k] << "\", \"miter\": 4, \"matrix\": [" << d.m.m11 << ", " << d.m.m12
                << ", " << d.m.m21 << ", " << d.m.m22 << ", " << d.m.dx << ", " << d.m.dy << "]";
            // At thickness 9 the dashes are sent as 27 and 13.5 and the offset as 6.75, in user
            // units.
            if (dashed)
                req << ", \"dash\": [" << dashes[0] * path.strokeThickness << ", " << dashes[1] * path.strokeThickness
                    << "], \"offset\": " << offset * path.strokeThickness;
            req << "}}";
            const std::vector<uint8_t> ref = peer::Render(req.str(), img.pixels.size());
            ASSERT_FALSE(ref.empty()) << "peer failed";
            // Dumped ahead of the score, so the two images are there to look at when the check
            // fails.
            peer::Dump(name + "_ours", d.w, d.h, img.pixels);
            peer::Dump(name + "_peer", d.w, d.h, ref);
            const double psnr = peer::Psnr(img.pixels, ref);
            // Square dash caps at a vertex reach beyond the join, which
            // cairo draws without them.
            EXPECT_GE(psnr, dashed && capCodes[k] == XGE_CAP_SQUARE ? 27.0 : 30.0);
            worst = std::min(worst, psnr);
            RecordProperty(name, std::to_string(psnr));
          }
        }
    }
    RecordProperty("worst", std::to_string(worst));
}

// The same strokes as the raster stroker's coverage, drawn from the outline
// and from its trapezoids (triangle caps included, which cairo lacks).
TEST(StrokeNewPeer, OutlineAndTrapezoidsMatchRasterStroker) {
    // Cairo plays no part here; the raster stroker's image is the reference, so triangle caps can
    // be tested too.
    const Scene d = Device();
    for (int j = 0; j < 3; ++j) {
        for (XGE_LINE_CAP cap : {XGE_CAP_FLAT, XGE_CAP_SQUARE, XGE_CAP_TRIANGLE, XGE_CAP_ROUND}) {
            SCOPED_TRACE(std::string(kJoins[j]) + " cap " + std::to_string(cap));
            XGE_XPSPath path;
            Configure(path, j, cap);
            // One path record and one scene feed all three renders, so differences come from the
            // strokers and not from the input.
            const scantest::Image raster = Render<XGE_PathStroke>(path, d);
            const scantest::Image outline = Render<XGE_PathStrokeNew>(path, d);
            const scantest::Image traps = RenderTraps(path, d);
            const std::string name = std::string("traps_") + kJoins[j] + "_" + std::to_string(cap);
            peer::Dump(name + "_outline", d.w, d.h, outline.pixels);
            peer::Dump(name + "_traps", d.w, d.h, traps.pixels);
            // The trapezoids may stray a little further from the raster stroker than the outline
            // does, but have to stay closer to the outline, at 34 dB, than either is held to the
            // raster stroker.
            EXPECT_GE(peer::Psnr(outline.pixels, raster.pixels), 30.0);
            EXPECT_GE(peer::Psnr(traps.pixels, raster.pixels), 28.0);
            EXPECT_GE(peer::Psnr(traps.pixels, outline.pixels), 34.0);
        }
    }
}

}  // namespace
