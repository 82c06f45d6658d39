#pragma once
// Trapezoid stroker: builds the outline of a stroke as clean closed contours.
// The inner side of every corner is trimmed at the crossing of the two inner
// offset lines, so an open polyline becomes one contour running forwards on
// side 1 and back on side 2, without self-overlaps; the result suits a
// tessellation into trapezoids. Works in stroke space like the raster stroker.
#include <cstdint>

#include "geometry/XGE_Geometry.h"
#include "scan/XGE_EvalPath.h"

class XGE_EdgeList;
class XGE_TrapList;

class XGE_PathStrokeNew : public XGE_EvalPathBase {
  public:
    // target is the XGE_EdgeList, matrix the _XGE_MATRIX_REAL of the transform.
    XGE_PathStrokeNew(XGE_XPSPath* path, void* target, void* matrix);
    ~XGE_PathStrokeNew() override;
    XGE_PathStrokeNew(const XGE_PathStrokeNew&) = delete;
    XGE_PathStrokeNew& operator=(const XGE_PathStrokeNew&) = delete;

    int Init() override;
    bool IsStrokeEval() override { return true; }
    int MoveTo(const _XGE_POINT_REAL* p) override;
    int LineTo(const _XGE_POINT_REAL* p) override;
    int ClosePath() override;
    int EndSubPath() override;
    int ByPassStrokeSubpath() override;
    int StepTo(const _XGE_POINT_REAL* p, XGE_PATHCURVETO_STATE state) override;
    virtual int EndSubPathDash();
    virtual int EndSubPathNoDash();

    // Stroke-space edge p → q, mapped with the matrix.
    int AddConvertedEdge(const _XGE_POINT_REAL& p, const _XGE_POINT_REAL& q);

    // Side end points at a vertex: incoming side-1 end, outgoing side-1
    // start, incoming side-2 end, outgoing side-2 start.
    struct Vertex {
        _XGE_POINT_REAL in1, out1, in2, out2;
    };

    int windowState = 0;  // 0 started, 1 zero-length step, 2 one segment, 3 full
    _XGE_POINT_REAL P0{0, 0}, P1{0, 0}, P2{0, 0};
    float halfWidth = 0.5f;
    uint8_t firstPieceFlags[2] = {0, 0};
    uint8_t rawEdges = 0;  // LineTo adds device edges from rawPen (arc flattening)
    _XGE_POINT_REAL rawPen{0, 0};
    _XGE_POINT_REAL firstOffset1{0, 0}, firstOffset2{0, 0};
    _XGE_POINT_REAL pending1{0, 0}, pending2{0, 0};
    _XGE_POINT_REAL firstStart{0, 0}, firstEnd{0, 0};
    XGE_XPSPath* path;

    // Dash set-up and walk.
    int32_t startMode = 0;  // 0 not dashed, 1 starts in a dash, 2 in a gap
    int32_t startIndex = 0;
    float startConsumed = 0;
    float* pattern = nullptr;  // owned copy, in thickness units
    uint32_t count = 0;
    XGE_LINE_CAP dashCap = XGE_CAP_FLAT;
    int32_t mode = 0, vertexMode = 0;  // 1 dash, 2 gap
    int32_t index = 0, vertexIndex = 0;
    float consumed = 0, vertexConsumed = 0;
    float patternLength = 0;

    uint8_t closed = 0;
    int32_t firstJoinState = 4;
    int32_t bypassMarker = 1;
    uint8_t finishing = 0;
    _XGE_MATRIX_REAL inverse;
    _XGE_MATRIX_REAL matrix;

  protected:
    // Stores one device-space edge; tests record edges here.
    virtual int Emit(const _XGE_POINT_REAL& p, const _XGE_POINT_REAL& q);

  private:
    using P = _XGE_POINT_REAL;
    // What closes a dash piece at a segment end.
    enum EndKind { kInside, kFigureEnd, kCurve };

    int LineToNoDash(P p);
    int LineToDash(P p);
    int ClosePathNoDash();
    int ClosePathDash();
    int ByPassStrokeSubpathNoDash();
    int ByPassStrokeSubpathDash();
    bool Dashed() const { return startMode != 0; }

    // Moves the window on by p; true when the vertex P1 is complete (its
    // incoming segment P0→P1 can be emitted). firstVertex: the figure's first.
    bool Advance(P p, bool* firstVertex);
    // Vertex between p0→p1 and p1→p2: the join of an outline (inner side
    // trimmed), or with wedge the outer join closed through the vertex.
    Vertex Make_Edges_NoDash(P p0, P p1, P p2, bool wedge);
    void MakeEndCap(P p, P q, P a, P b, XGE_LINE_CAP cap);
    void MakeDashCap(P a, P b, XGE_LINE_CAP cap, P dir);
    void ArcEdges(P centre, P from, P to, double sweep);
    void RawCubic(const P* c);
    void Sides(P s1, P e1, P e2, P s2);
    void ZeroLengthCaps(P at);

    void SetUpDash();
    void ComputeMidPointDashState(P p0, P p1);
    void CreateDashesNew(P p0, P p1, EndKind startKind, EndKind endKind);
    void DashEnd(P at, P u, P m, EndKind kind, bool end);

    int status_ = 0;
    EndKind firstEndKind_ = kInside;  // of the first segment's end vertex
    EndKind lastKind_ = kInside;      // of the last segment's start vertex
    uint32_t dashPieces_ = 0;         // dash pieces drawn in this evaluation
    uint32_t arcEdges_ = 0;           // flattened arc pieces of this evaluation
    bool inside_ = false;             // the last dash walk ended inside an element
};

// Strokes geometry with the trapezoid stroker and tessellates the outline,
// non-zero, into traps (appended). Answers 0, the first failure, or 1 for an
// outline of more than maxEdges edges (when positive): tessellation time
// grows with the crossings of the edges, up to the square of their number.
int XGE_StrokeToTraps(const XGE_PathGeometry* geometry, XGE_XPSPath* path, const _XGE_MATRIX_REAL* matrix,
                      float tolerance, XGE_TrapList* traps, int maxEdges = 0);
// The same for the fill of geometry under rule (device-space points).
int XGE_FillToTraps(const XGE_PathGeometry* geometry, float tolerance, XGE_FILL_RULE rule, XGE_TrapList* traps,
                    int maxEdges = 0);
