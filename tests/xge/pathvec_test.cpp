/*
 * Feeds small path geometries through XGE_EvaluatePath into an XGE_PathVec and compares the move,
 * line, curve and close calls that reach the output surface with an expected string. The surface
 * draws nothing; it writes the figure calls into a text log in order of arrival. Both tests drive
 * one path as a fill and as a stroke, since the two treat open figures and bypassed segments
 * differently.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "geometry/XGE_PathGeometry.h"
#include "scan/XGE_EvalPath.h"
#include "scan/XGE_PathVec.h"
#include "surface/XGE_Surface.h"

namespace {

using P = _XGE_POINT_REAL;

// A vector-capable surface that records the figure calls it receives.
class VectorSurface : public XGE_Surface {
  public:
    std::ostringstream log;
    XGE_STATUS SetScanline(int, int, int, const XGE_NCH_COLOR*, int) override { return 0; }
    XGE_STATUS SetScanlineAlpha(int, int, int, const XGE_NCH_COLOR*, int) override { return 0; }
    uint8_t* SetPixel(uint8_t* p, const XGE_NCH_COLOR*) override { return p; }
    uint8_t* SetPixelAlpha(uint8_t* p, const XGE_NCH_COLOR*) override { return p; }
    int VectorSupport() override { return 1; }
    void MoveTo(float x, float y) override { log << "M" << x << "," << y << " "; }
    void LineTo(float x, float y) override { log << "L" << x << "," << y << " "; }
    void CurveTo(float x1, float y1, float x2, float y2, float x3, float y3) override {
        log << "C" << x1 << "," << y1 << "," << x2 << "," << y2 << "," << x3 << "," << y3 << " ";
    }
    void ClosePath() override { log << "Z "; }
};

void Add(XGE_PathGeometry& g, XGE_PATH_OP op, std::initializer_list<P> pts) {
    std::vector<P> v(pts);
    g.Add(op, v.data(), static_cast<int>(v.size()));
}

// A null mode pointer selects a fill and a non-null one a stroke; mode stays in scope for as long
// as vec uses it.
std::string Drive(const XGE_PathGeometry& g, bool stroke) {
    VectorSurface s;
    int mode = 1;
    XGE_PathVec vec(nullptr, &s, stroke ? &mode : nullptr);
    EXPECT_EQ(XGE_EvaluatePath(&g, &vec, 1.0f, nullptr), 0);
    return s.log.str();
}

TEST(PathVec, FilledFiguresCloseStrokedOnesStayOpen) {
    XGE_PathGeometry g;
    Add(g, XGE_OP_MOVE, {{0, 0}});
    Add(g, XGE_OP_LINE, {{10, 0}});
    Add(g, XGE_OP_LINE, {{10, 10}});
    // The fill adds L0,0 to get back to its start; the stroke ends at 10,10.
    EXPECT_EQ(Drive(g, false), "M0,0 L10,0 L10,10 L0,0 ");
    EXPECT_EQ(Drive(g, true), "M0,0 L10,0 L10,10 ");
}

TEST(PathVec, CurvesCloseAndBypasses) {
    XGE_PathGeometry g;
    Add(g, XGE_OP_MOVE, {{0, 0}});
    Add(g, XGE_OP_CUBIC, {{0, 1000}, {1000, 1000}, {1000, 0}});
    // This figure ends in Z, so the fill adds no line back to 0,0; the second figure has no close
    // and gets L20,20 when filled.
    Add(g, XGE_OP_CLOSE, {});
    Add(g, XGE_OP_MOVE, {{20, 20}});
    Add(g, XGE_OP_NOFILL_BEGIN, {});
    Add(g, XGE_OP_LINE, {{30, 20}});
    Add(g, XGE_OP_NOFILL_END, {});
    Add(g, XGE_OP_NOSTROKE_BEGIN, {});
    Add(g, XGE_OP_LINE, {{30, 30}});
    Add(g, XGE_OP_NOSTROKE_END, {});
    Add(g, XGE_OP_LINE, {{20, 30}});
    // One cubic whatever its size; a fill leaves out the fill-bypassed line;
    // a stroke lifts the pen over the stroke-bypassed one.
    EXPECT_EQ(Drive(g, false), "M0,0 C0,1000,1000,1000,1000,0 Z M20,20 L30,30 L20,30 L20,20 ");
    EXPECT_EQ(Drive(g, true), "M0,0 C0,1000,1000,1000,1000,0 Z M20,20 L30,20 M30,30 L20,30 ");
}

}  // namespace
