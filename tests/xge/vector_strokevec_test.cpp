/*
 * Checks the vector stroker by collecting the outlines it sends to a surface and comparing them
 * with worked points or with the raster stroker's edges. Polyline puts the points through the
 * stroke's matrix and builds a geometry, which VecFigures and RasterEdges then evaluate through
 * one stroker or the other. Vector output reaches FigureSurface as MoveTo, LineTo and CurveTo
 * calls, one figure per MoveTo; raster output reaches EdgeRecorder as directed edges. Figures
 * store no closing edge, so code that needs one wraps from the last point to the first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/XGE_PathGeometry.h"
#include "scan/XGE_EvalPath.h"
#include "scan/XGE_PathStroke.h"
#include "scan/XGE_PathStrokeVec.h"
#include "scan/XGE_XPSPath.h"
#include "stroke_params.h"
#include "surface/XGE_Surface.h"

using stroketest::SetUpPath;
using stroketest::Stroke;

namespace {

using P = _XGE_POINT_REAL;

// One figure: its points, and whether it holds curves (then pts lists the
// curve points in order: start, then three per cubic).
struct Figure {
    std::vector<P> pts;
    // Counts cubics, not points: a figure of two cubics alone holds 1 + 2 * 3 = 7 points.
    int curves = 0;
};

class FigureSurface : public XGE_Surface {
  public:
    std::vector<Figure> figures;
    XGE_STATUS SetScanline(int, int, int, const XGE_NCH_COLOR*, int) override { return 0; }
    XGE_STATUS SetScanlineAlpha(int, int, int, const XGE_NCH_COLOR*, int) override { return 0; }
    uint8_t* SetPixel(uint8_t* p, const XGE_NCH_COLOR*) override { return p; }
    uint8_t* SetPixelAlpha(uint8_t* p, const XGE_NCH_COLOR*) override { return p; }
    int VectorSupport() override { return 1; }
    // Opens a new figure. LineTo and CurveTo append to the last one, so a MoveTo has to come
    // before them.
    void MoveTo(float x, float y) override { figures.push_back({{{x, y}}, 0}); }
    void LineTo(float x, float y) override { figures.back().pts.push_back({x, y}); }
    void CurveTo(float x1, float y1, float x2, float y2, float x3, float y3) override {
        Figure& f = figures.back();
        f.pts.insert(f.pts.end(), {{x1, y1}, {x2, y2}, {x3, y3}});
        ++f.curves;
    }
};

struct Edge {
    P a, b;
};

// Overrides Emit to keep the raster stroker's edges with their direction, which the comparison
// with the figures relies on.
class EdgeRecorder : public XGE_PathStroke {
  public:
    EdgeRecorder(XGE_XPSPath* path, _XGE_MATRIX_REAL* m) : XGE_PathStroke(path, nullptr, m) {}
    std::vector<Edge> edges;

  protected:
    int Emit(const P& p, const P& q) override {
        if (p.x != q.x || p.y != q.y) edges.push_back({p, q});
        return 0;
    }
};

// Transforms the points here, so the geometry is already in device space; the stroker is given the
// same matrix separately.
void Polyline(XGE_PathGeometry& g, const Stroke& s, const std::vector<P>& pts, bool close) {
    for (size_t i = 0; i < pts.size(); ++i) {
        const P d = XGE_TransformPoint(s.m, pts[i]);
        g.Add(i ? XGE_OP_LINE : XGE_OP_MOVE, &d, 1);
    }
    if (close) g.Add(XGE_OP_CLOSE, nullptr, 0);
}

std::vector<Figure> VecFigures(const Stroke& s, const std::vector<P>& pts, bool close = false) {
    XGE_XPSPath path;
    SetUpPath(path, s);
    XGE_PathGeometry g;
    Polyline(g, s, pts, close);
    _XGE_MATRIX_REAL m = s.m;
    FigureSurface surface;
    XGE_PathStrokeVec vec(&path, &surface, &m);
    EXPECT_EQ(XGE_EvaluatePath(&g, &vec, 1.0f, &path), 0);
    return surface.figures;
}

std::vector<Edge> RasterEdges(const Stroke& s, const std::vector<P>& pts, bool close = false) {
    XGE_XPSPath path;
    SetUpPath(path, s);
    XGE_PathGeometry g;
    Polyline(g, s, pts, close);
    _XGE_MATRIX_REAL m = s.m;
    EdgeRecorder r(&path, &m);
    EXPECT_EQ(XGE_EvaluatePath(&g, &r, 1.0f, &path), 0);
    return r.edges;
}

bool Near(P a, P b, float tol = 2e-4f) { return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol; }

std::string Show(const Figure& f) {
    std::string s;
    for (const P& p : f.pts) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ") ";
    return s;
}

// Compares from the figure's first point on, so the starting corner and the direction count as
// well as the shape. The size check keeps f.pts[i] in range; when it fails it leaves just this
// helper, and the calling test goes on.
void ExpectFigure(const Figure& f, const std::vector<P>& want, int curves = 0) {
    SCOPED_TRACE(Show(f));
    ASSERT_EQ(f.pts.size(), want.size());
    EXPECT_EQ(f.curves, curves);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(Near(f.pts[i], want[i], 1e-3f)) << i;
}

// Shoelace sum with the closing edge included. The body (0,-1) (10,-1) (10,1) (0,1) sums to 40 and
// gives 20, so that direction is positive. Control points would count as corners, which is why the
// caller skips curved figures.
double SignedArea(const Figure& f) {
    double a = 0;
    for (size_t i = 0; i < f.pts.size(); ++i) {
        const P& p = f.pts[i];
        const P& q = f.pts[(i + 1) % f.pts.size()];
        a += double(p.x) * q.y - double(q.x) * p.y;
    }
    return a / 2;
}

TEST(PathStrokeVec, LineCapsJoinsAndDot) {
    // Flat caps: the body alone.
    std::vector<Figure> f = VecFigures(Stroke{}, {{0, 0}, {10, 0}});
    ASSERT_EQ(f.size(), 1u);
    ExpectFigure(f[0], {{0, -1}, {10, -1}, {10, 1}, {0, 1}});

    // Round caps: two cubics each, at any size.
    Stroke round;
    round.start = round.end = XGE_CAP_ROUND;
    f = VecFigures(round, {{0, 0}, {10, 0}});
    ASSERT_EQ(f.size(), 3u);
    // 4/3 * (sqrt(2) - 1), the control point distance for a quarter circle of radius 1 drawn as
    // one cubic.
    const float k = 0.5522848f;
    ExpectFigure(f[1], {{0, 1}, {-k, 1}, {-1, k}, {-1, 0}, {-1, -k}, {-k, -1}, {0, -1}}, 2);
    ExpectFigure(f[2], {{10, -1}, {10 + k, -1}, {11, -k}, {11, 0}, {11, k}, {10 + k, 1}, {10, 1}}, 2);

    // Square and triangle caps.
    Stroke sq;
    sq.start = XGE_CAP_SQUARE;
    sq.end = XGE_CAP_TRIANGLE;
    f = VecFigures(sq, {{0, 0}, {10, 0}});
    ASSERT_EQ(f.size(), 3u);
    ExpectFigure(f[1], {{0, 1}, {-1, 1}, {-1, -1}, {0, -1}});
    ExpectFigure(f[2], {{10, -1}, {11, 0}, {10, 1}});

    // Miter, cut miter and bevel wedges hold the vertex; the join comes first.
    const std::vector<P> corner{{0, 0}, {10, 0}, {10, 10}};
    f = VecFigures(Stroke{}, corner);
    ASSERT_EQ(f.size(), 3u);
    ExpectFigure(f[1], {{10, -1}, {11, -1}, {11, 0}, {10, 0}});
    Stroke cut;
    cut.miter = 1;
    f = VecFigures(cut, corner);
    // The tip is cut at right angles to the corner's bisector, miter * hw = 1 from the vertex:
    // (0.4142 + 1) / sqrt(2) = 1 for both new points. The full tip at (11, -1) lies 1.4142 away.
    ExpectFigure(f[1], {{10, -1}, {10.4142f, -1}, {11, -0.4142f}, {11, 0}, {10, 0}});
    Stroke bevel;
    bevel.join = XGE_JOIN_BEVEL;
    f = VecFigures(bevel, corner);
    ExpectFigure(f[1], {{10, -1}, {11, 0}, {10, 0}});
    Stroke rj;
    rj.join = XGE_JOIN_ROUND;
    f = VecFigures(rj, corner);
    ExpectFigure(f[1], {{10, -1}, {10.5523f, -1}, {11, -0.5523f}, {11, 0}, {10, 0}}, 1);

    // A reversal under a miter join draws no wedge.
    f = VecFigures(Stroke{}, {{0, 0}, {10, 0}, {0, 0}});
    EXPECT_EQ(f.size(), 2u);

    // A dot: four quarter arcs of radius hw.
    XGE_XPSPath path;
    SetUpPath(path, Stroke{});
    XGE_PathGeometry g;
    const P c{5, 5};
    // A move and a close with no line between them make the zero-length figure.
    g.Add(XGE_OP_MOVE, &c, 1);
    g.Add(XGE_OP_CLOSE, nullptr, 0);
    FigureSurface s;
    _XGE_MATRIX_REAL m = XGE_IDENTITY_MATRIX;
    XGE_PathStrokeVec vec(&path, &s, &m);
    XGE_EvaluatePath(&g, &vec, 1.0f, &path);
    ASSERT_EQ(s.figures.size(), 1u);
    EXPECT_EQ(s.figures[0].curves, 4);
    EXPECT_TRUE(Near(s.figures[0].pts.front(), {4, 5}));
    EXPECT_TRUE(Near(s.figures[0].pts.back(), {4, 5}));
}

TEST(PathStrokeVec, EveryFigureHasTheBodysOrientation) {
    // Left and right turns, under each join, with a rotating transform: side B
    // wedges run the same way as the bodies, so non-zero filling adds them up.
    for (XGE_LINE_JOIN join : {XGE_JOIN_MITER, XGE_JOIN_BEVEL, XGE_JOIN_ROUND}) {
        for (float miter : {10.0f, 1.0f}) {
            Stroke s;
            s.join = join;
            s.miter = miter;
            s.start = XGE_CAP_SQUARE;
            s.end = XGE_CAP_TRIANGLE;
            // A rotation (determinant 0.36 + 0.64 = 1) and a shift: outlines turn but are not
            // mirrored, so the sign of the area must survive.
            s.m = {0.6f, 0.8f, -0.8f, 0.6f, 3, 4};
            for (const Figure& f : VecFigures(s, {{0, 0}, {10, 0}, {10, 10}, {20, 12}, {14, 2}})) {
                if (f.curves) continue;
                SCOPED_TRACE(Show(f));
                EXPECT_GT(SignedArea(f), 0);
            }
        }
    }
}

TEST(PathStrokeVec, DashesGiveOneBodyPerDash) {
    Stroke s;
    s.thickness = 1;
    s.dashes = {2, 1};
    {
        const std::vector<Figure> f = VecFigures(s, {{0, 0}, {10, 0}});
        ASSERT_EQ(f.size(), 4u);
        // 2 on and 1 off along 0 to 10: the fourth dash starts at 9 and the end of the line cuts
        // it to length 1.
        const float want[4][2] = {{0, 2}, {3, 5}, {6, 8}, {9, 10}};
        for (int i = 0; i < 4; ++i) ExpectFigure(f[i], {{want[i][0], -0.5f}, {want[i][1], -0.5f},
                                                       {want[i][1], 0.5f}, {want[i][0], 0.5f}});
    }
    // Square dash caps add one figure per dash end inside the figure.
    s.dash = XGE_CAP_SQUARE;
    // The six ends are at 2, 3, 5, 6, 8 and 9. Those at 0 and 10 take the line's own caps, which
    // are still flat and add no figure.
    EXPECT_EQ(VecFigures(s, {{0, 0}, {10, 0}}).size(), 4u + 6u);
}

// The raster stroker and the vector one run one walk: every raster edge that
// does not touch a vertex of the path (the inner pairs) is a directed edge of
// some vector figure, closing edges included.
TEST(PathStrokeVec, SamePiecesAsTheRasterStroker) {
    struct Case {
        const char* what;
        Stroke s;
        std::vector<P> pts;
        bool close;
    };
    std::vector<Case> cases;
    const std::vector<P> zigzag{{0, 0}, {30, 0}, {30, 20}, {50, 5}, {20, 40}};
    // Round joins and caps stay out: their figures hold cubic control points, and the lines
    // between those are not edges of the outline.
    for (XGE_LINE_JOIN join : {XGE_JOIN_MITER, XGE_JOIN_BEVEL}) {
        for (XGE_LINE_CAP cap : {XGE_CAP_FLAT, XGE_CAP_SQUARE, XGE_CAP_TRIANGLE}) {
            Stroke s;
            s.thickness = 3;
            s.join = join;
            // At 1.5 the right angle at (30, 0) keeps its tip, its miter ratio being 1.414, while
            // the sharper corner at (30, 20) has a ratio of 2.24 and is cut. One list of points
            // thus covers both forms.
            s.miter = join == XGE_JOIN_MITER ? 1.5f : 10;
            s.start = s.end = s.dash = cap;
            cases.push_back({"solid", s, zigzag, false});
            // push_back has stored a copy, so s can be built up from case to case: dashes here,
            // then the matrix on top of them.
            s.dashes = {3, 1.5f, 0.5f, 2};
            s.offset = 0.7f;
            cases.push_back({"dashed", s, zigzag, false});
            s.m = {2, 0.5f, -0.3f, 1.5f, 10, 7};
            cases.push_back({"dashed closed, transformed", s, zigzag, true});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Figure> figs = VecFigures(c.s, c.pts, c.close);
        std::vector<Edge> vecEdges;
        for (const Figure& f : figs)
            for (size_t i = 0; i < f.pts.size(); ++i) vecEdges.push_back({f.pts[i], f.pts[(i + 1) % f.pts.size()]});
        std::vector<P> vertices;
        for (const P& p : c.pts) vertices.push_back(XGE_TransformPoint(c.s.m, p));
        int checked = 0;
        for (const Edge& e : RasterEdges(c.s, c.pts, c.close)) {
            bool atVertex = false;
            for (const P& v : vertices) atVertex = atVertex || Near(e.a, v, 1e-3f) || Near(e.b, v, 1e-3f);
            if (atVertex) continue;
            bool found = false;
            // Ends are matched in order, so the same edge running the other way does not count as
            // found.
            for (const Edge& v : vecEdges) found = found || (Near(e.a, v.a, 1e-3f) && Near(e.b, v.b, 1e-3f));
            EXPECT_TRUE(found) << "(" << e.a.x << "," << e.a.y << ") -> (" << e.b.x << "," << e.b.y << ")";
            ++checked;
        }
        // A floor on the edges compared, so a run that skipped nearly everything as touching a
        // vertex cannot pass.
        EXPECT_GT(checked, 8);
    }
}

}  // namespace
