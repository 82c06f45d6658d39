#pragma once
// Raster stroker: turns the outline of a stroked path into directed edges
// whose union, filled non-zero, is the stroke (bodies, joins, caps, dashes,
// dots). The outline is built in stroke space, where the pen is round: every
// incoming device point is mapped back with the inverse transform, and both
// ends of every emitted edge are mapped forward again.
#include <cstdint>

#include "geometry/XGE_Geometry.h"
#include "scan/XGE_EvalPath.h"

class XGE_EdgeList;

class XGE_PathStroke : public XGE_EvalPathBase {
  public:
    // target is the XGE_EdgeList, matrix the _XGE_MATRIX_REAL of the transform.
    XGE_PathStroke(XGE_XPSPath* path, void* target, void* matrix);

    int Init() override;
    bool IsStrokeEval() override { return true; }
    int MoveTo(const _XGE_POINT_REAL* p) override;
    int LineTo(const _XGE_POINT_REAL* p) override;
    int ClosePath() override;
    int EndSubPath() override;
    int ByPassStrokeSubpath() override { return 1; }
    int StepTo(const _XGE_POINT_REAL* p, XGE_PATHCURVETO_STATE state) override;
    // The pen reaches at most its half width (in device pixels) beyond the curve.
    bool OutsideTarget(float x0, float y0, float x1, float y1) const override;

    // Edge p → q in stroke space. Answers the sticky status: 0, or 2 once an
    // edge could not be stored.
    int AddEdge(const _XGE_POINT_REAL& p, const _XGE_POINT_REAL& q);

    // Fields in record order.
    XGE_XPSPath* path;
    _XGE_MATRIX_REAL inverse;
    _XGE_MATRIX_REAL matrix;
    int32_t dashed = 0;
    int32_t inGap = 0;
    int32_t gapAtPieceEnd = 0;
    int32_t firstDrawn = 0;
    _XGE_POINT_REAL lastPieceEnd{0, 0};
    _XGE_POINT_REAL lastPieceSuccessor{0, 0};
    _XGE_POINT_REAL firstPieceVector{0, 0};
    float remaining = 0;
    float remainingAtPieceEnd = 0;
    float dashOffset = 0;
    int32_t dashIndex = 0;
    uint32_t dashCount = 0;
    int32_t startedMidElement = 0;
    int32_t closing = 0;
    int32_t segmentCount = 0;
    int32_t bypassCount = 0;
    int32_t reuseNormal = 0;
    uint8_t startedWithBypass = 0;
    _XGE_POINT_REAL figureStart{0, 0};
    _XGE_POINT_REAL cur{0, 0};
    _XGE_POINT_REAL previous{0, 0};
    _XGE_POINT_REAL last{0, 0};
    _XGE_POINT_REAL firstSegmentEnd{0, 0};
    _XGE_POINT_REAL cachedNormal{0, 0};
    float halfWidth = 0.5f;

  protected:
    // Stores one device-space edge; tests record edges here.
    virtual int Emit(const _XGE_POINT_REAL& p, const _XGE_POINT_REAL& q);

    // Piece-level output of the walk, in stroke space. The raster form turns
    // each piece into edges of one consistently oriented outline.
    struct JoinPiece {
        int style;    // XGE_JOIN_BEVEL, XGE_JOIN_MITER or XGE_JOIN_ROUND
        bool reversal;  // miter at a reversal: pts are E1, E1 + f, E2 + f, E2
        bool sideA;     // side A is the outer side
        _XGE_POINT_REAL v;
        // Outer construction from the incoming to the outgoing offset point
        // (bevel 2, miter 3, cut miter 4 points; round: start, two control
        // points, end).
        _XGE_POINT_REAL pts[4];
        int count;
        _XGE_POINT_REAL ain, bin, aout, bout;  // side offsets for the inner pair
    };
    struct CapPiece {
        XGE_LINE_CAP cap;
        // Flat, square and triangle: the cap's polyline from the side-A (end)
        // or side-B (start) point; round: two quarter arcs of four points.
        _XGE_POINT_REAL pts[8];
        int count;
        bool axis;            // the segment is parallel to an axis
        _XGE_POINT_REAL n;    // the segment's normal pair
    };
    virtual void PieceBody(const _XGE_POINT_REAL& p, const _XGE_POINT_REAL& q, const _XGE_POINT_REAL& a,
                           const _XGE_POINT_REAL& b);
    virtual void PieceJoin(const JoinPiece& j);
    virtual void PieceCap(const CapPiece& c);
    // Four quarter arcs (start, then three points per arc) of the dot at
    // (x, y) of radius hw.
    virtual void PieceSpot(const _XGE_POINT_REAL arcs[13]);

  private:
    void StrokeSegment(_XGE_POINT_REAL p, _XGE_POINT_REAL q);
    void StrokeJoin(_XGE_POINT_REAL p0, _XGE_POINT_REAL v, _XGE_POINT_REAL p2);
    void StrokeCapSegment(_XGE_POINT_REAL p, _XGE_POINT_REAL q, int end, int isDash);
    void StrokeSpot(float x, float y);
    void StrokeBezier(_XGE_POINT_REAL p0, _XGE_POINT_REAL p1, _XGE_POINT_REAL p2, _XGE_POINT_REAL p3);
    bool HullOutside(const _XGE_POINT_REAL* q) const;
    void StrokeLineTo(_XGE_POINT_REAL p);
    void StrokeResetDash();
    void StrokeUpdateDashing();
    float DashEntry(uint32_t i) const;

    int status_ = 0;
    float deviceScale_ = 1.0f;  // device pixels per stroke unit, largest axis
    double penScale_ = 1.0;     // at least the transform's largest stretch
    uint32_t dashPieces_ = 0;   // dash pieces walked in this evaluation
};

// Width rule for raster strokes: a stroke narrower than 4 device pixels is
// anti-aliased, and from 300 dpi on widened to exactly 4 device pixels.
// Answers the thickness to stroke with; 0 for a stroke that draws nothing.
float XGE_ThinStrokeThickness(float dpi, float thickness, bool* antiAlias);
