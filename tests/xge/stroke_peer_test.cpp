/*
 * Strokes one figure under two transforms with every mix of three joins, three caps, and solid or
 * dashed lines, and compares the coverage with cairo's. The figure is stored in device space; the
 * stroker gets the same matrix to shape its pen, fills an edge list, and the list is rendered with
 * antialiasing. For the peer the points are mapped back to user space and sent with the stroke
 * settings and the matrix as a JSON request. Both images are dumped and scored by PSNR.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "peer.h"
#include "scan/XGE_PathStroke.h"
#include "scan/XGE_XPSPath.h"
#include "scan_driver.h"

namespace {

// An open figure with turns of 90°, 120° and 60° (miters stay within the
// limit), a curve, and a closed triangle.
void Figure(XGE_PathGeometry& g, const _XGE_MATRIX_REAL& m) {
    auto at = [&](float x, float y) { return XGE_TransformPoint(m, {x, y}); };
    _XGE_POINT_REAL p = at(30, 40);
    g.Add(XGE_OP_MOVE, &p, 1);
    for (auto q : {at(150, 40), at(150, 140), at(70, 94)}) g.Add(XGE_OP_LINE, &q, 1);
    _XGE_POINT_REAL c[3] = {at(40, 120), at(60, 190), at(140, 200)};
    g.Add(XGE_OP_CUBIC, c, 3);
    p = at(175, 60);
    g.Add(XGE_OP_MOVE, &p, 1);
    // The sides are 50 long (43.3 is 50 * sin 60°), so each corner is 60° and its miter ratio is 1
    // / sin 30° = 2, well below the limit of 10.
    for (auto q : {at(225, 60), at(200, 103.3f)}) g.Add(XGE_OP_LINE, &q, 1);
    g.Add(XGE_OP_CLOSE, nullptr, 0);
}

TEST(StrokePeer, JoinsCapsDashesMatchCairo) {
    const float dpi = 300;
    const float s = dpi / 96;
    const int w = static_cast<int>(270 * s), h = static_cast<int>(260 * s);
    const float c = std::cos(30 * M_PI / 180), sn = std::sin(30 * M_PI / 180);
    struct Transform {
        const char* name;
        _XGE_MATRIX_REAL m;
    };
    // At 300 dpi s is 3.125. The second matrix scales by 3.125 in x and 1.5625 in y, so the pen
    // becomes an ellipse, which a uniform scale or a rotation would not test.
    const Transform transforms[] = {
        {"rot30", {s * c, s * sn, -s * sn, s * c, 60 * s, -10 * s}},
        {"scale2x1", {2 * s * 0.5f, 0, 0, s * 0.5f, 10 * s, 40 * s}},
    };
    const char* joins[] = {"miter", "bevel", "round"};
    const char* caps[] = {"flat", "square", "round"};
    const XGE_LINE_CAP capCodes[] = {XGE_CAP_FLAT, XGE_CAP_SQUARE, XGE_CAP_ROUND};
    const float thickness = 5;  // user units: at least 8 device pixels everywhere
    const float dashes[] = {3, 1.5f};
    const float offset = 0.75f;
    int cases = 0;
    double worst = 99;
    for (const Transform& t : transforms) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                for (bool dashed : {false, true}) {
                    const std::string name =
                        std::string(t.name) + "_" + joins[j] + "_" + caps[k] + (dashed ? "_dashed" : "");
                    SCOPED_TRACE(name);
                    XGE_XPSPath path;
                    path.strokeThickness = thickness;
                    // The loop index is cast to the enum, so the order of joins[] has to follow
                    // the values of XGE_LINE_JOIN. Caps go through capCodes instead.
                    path.lineJoin = static_cast<XGE_LINE_JOIN>(j);
                    path.miterLimit = 10;
                    path.startCap = path.endCap = path.dashCap = capCodes[k];
                    if (dashed) {
                        path.dashList = new XGE_List(4, 0, 100);
                        for (float d : dashes) path.dashList->Add(&d);
                        path.dashOffset = offset;
                    }
                    XGE_PathGeometry g;
                    Figure(g, t.m);
                    scantest::Image img{w, h, {}};
                    // One coverage byte per pixel, starting at zero, the same layout and size that
                    // is asked of the peer.
                    img.pixels.assign(static_cast<size_t>(w) * h, 0);
                    XGE_EdgeList list(true);
                    list.SetClipRect(0, 0, w, h);
                    // The stroker takes a pointer to a matrix that is not const, and t is const,
                    // hence the copy.
                    _XGE_MATRIX_REAL m = t.m;
                    XGE_PathStroke stroke(&path, &list, &m);
                    // The order matters: evaluating the path puts the edges into the list, the
                    // edge table is then built from them, and only after that can the list be
                    // rendered.
                    ASSERT_EQ(XGE_EvaluatePath(&g, &stroke, XGE_FlattenTolerance(dpi, true), &path), 0);
                    ASSERT_EQ(list.InitializeEdgeTable(), 0);
                    ASSERT_EQ(scantest::RenderAA(list, XGE_FILL_NONZERO, img), 0);

                    // The peer strokes the same figure in user space under the
                    // matrix, with dash lengths in user units.
                    _XGE_MATRIX_REAL inv;
                    InvertMatrix(&inv, &t.m);
                    std::ostringstream req;
                    // Nine significant digits are enough to carry any float through text without
                    // loss.
                    req.precision(9);
                    req << "{\"width\": " << w << ", \"height\": " << h << ", \"ops\": "
                        << peer::Ops(g,
                                     [&](const _XGE_POINT_REAL& p, double* x, double* y) {
                                         // The geometry already holds device points. Sent as they
                                         // are, they would be transformed a second time by the
                                         // matrix in the request.
                                         const _XGE_POINT_REAL u = XGE_TransformPoint(inv, p);
                                         *x = u.x;
                                         *y = u.y;
                                     })
                        << ", \"stroke\": {\"width\": " << thickness << ", \"join\": \"" << joins[j]
                        << "\", \"cap\": \"" << caps[k] << "\", \"miter\": 10, \"matrix\": [" << t.m.m11 << ", "
                        << t.m.m12 << ", " << t.m.m21 << ", " << t.m.m22 << ", " << t.m.dx << ", " << t.m.dy
                        << "]";
                    // The path record counts dashes in thicknesses, the peer in user units: at
                    // thickness 5 the dashes become 15 and 7.5 and the offset 3.75.
                    if (dashed)
                        req << ", \"dash\": [" << dashes[0] * thickness << ", " << dashes[1] * thickness
                            << "], \"offset\": " << offset * thickness;
                    req << "}}";
                    const std::vector<uint8_t> ref = peer::Render(req.str(), img.pixels.size());
                    ASSERT_FALSE(ref.empty()) << "peer failed";
                    peer::Dump(name + "_ours", w, h, img.pixels);
                    peer::Dump(name + "_peer", w, h, ref);
                    const double psnr = peer::Psnr(img.pixels, ref);
                    // For 8-bit samples 30 dB is a mean squared error of 65025 / 1000, about 65.
                    EXPECT_GE(psnr, 30.0);
                    worst = std::min(worst, psnr);
                    RecordProperty(name, std::to_string(psnr));
                    ++cases;
                }
            }
        }
    }
    // Two transforms, three joins, three caps, solid and dashed: 2 * 3 * 3 * 2.
    EXPECT_EQ(cases, 36);
    RecordProperty("worst", std::to_string(worst));
}

}  // namespace
