#pragma once
// The path walker and its abstract sink. The walker reads a path geometry op by
// op and calls the sink; the base sink keeps the current point and flattens
// cubic curves by recursive subdivision.
#include <cstdint>

#include "geometry/XGE_Geometry.h"
#include "geometry/XGE_PathGeometry.h"

struct XGE_XPSPath;

enum XGE_PATHCURVETO_STATE : int32_t {
    XGE_CURVETO_LINE = 0,   // reached by a line
    XGE_CURVETO_CURVE = 3,  // reached by a curve
};

class XGE_EvalPathBase {
  public:
    explicit XGE_EvalPathBase(void* target) : target(target) {}
    virtual ~XGE_EvalPathBase() = default;

    virtual int Init() {
        subpathCount = 0;
        return 0;
    }
    virtual bool IsStrokeEval() { return false; }
    virtual int Finish() { return 0; }
    virtual int MoveTo(const _XGE_POINT_REAL* p) = 0;
    virtual int LineTo(const _XGE_POINT_REAL* p) = 0;
    virtual int CurveTo(const _XGE_POINT_REAL* c1, const _XGE_POINT_REAL* c2, const _XGE_POINT_REAL* end,
                        float tolerance);
    virtual int ClosePath() = 0;
    virtual int BeginSubPath(const _XGE_ARG_BUF*, const _XGE_OP_BUF*, const _XGE_POINT_REAL*) { return 0; }
    virtual int EndSubPath() { return 0; }
    virtual int ByPassStrokeSubpath() { return 0; }
    // Non-zero: fill-bypassed stretches are skipped for this sink.
    virtual int ByPassFillSubpath() { return 0; }
    virtual int StepTo(const _XGE_POINT_REAL*, XGE_PATHCURVETO_STATE) { return 0; }
    // Flattens the cubic into LineTo calls. Answers the first failing
    // LineTo's status (so a lost segment stops the walk), else 0.
    virtual int Bezier(const _XGE_POINT_REAL* p0, const _XGE_POINT_REAL* p1, const _XGE_POINT_REAL* p2,
                       const _XGE_POINT_REAL* p3, float tolerance);
    // True when a curve inside this device box cannot change what the sink
    // produces beyond what its chord does; Bezier then draws the chord.
    virtual bool OutsideTarget(float, float, float, float) const { return false; }

    void* target;
    _XGE_POINT_REAL subpathStart{0, 0};
    _XGE_POINT_REAL current{0, 0};
    _XGE_POINT_REAL bypassedEnd{0, 0};
    float tolerance = 1.0f;
    int32_t subpathCount = 0;
    int32_t hasCurrent = 0;
    int32_t directionPreset = 0;  // clip sink: 0, or the direction of the next segment
    int32_t curveState = 0;       // 1 from the second segment of a flattened curve on
    _XGE_POINT_REAL curveStart{0, 0};
    _XGE_POINT_REAL curveEnd{0, 0};
};

// Flatness limit for an output resolution.
float XGE_FlattenTolerance(float dpi, bool antiAlias);

// The walker's move step: ends the previous sub-path and begins a new one.
int DoMoveTo(XGE_EvalPathBase* sink, const _XGE_POINT_REAL* p, const _XGE_ARG_BUF* args,
             const _XGE_OP_BUF* ops);

// Walks geometry into sink with the given flatness tolerance; path (may be
// null) supplies the dash array that makes a stroker flatten more finely.
// Answers the first non-zero sink status, else 0.
int XGE_EvaluatePath(const XGE_PathGeometry* geometry, XGE_EvalPathBase* sink, float tolerance,
                     const XGE_XPSPath* path);
