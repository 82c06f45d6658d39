#pragma once
// Vector output of a path: the path itself, op for op, to a surface that
// fills, strokes or clips it natively.
#include <cstdint>

#include "geometry/XGE_Geometry.h"
#include "scan/XGE_EvalPath.h"

class XGE_Surface;

class XGE_PathVec : public XGE_EvalPathBase {
  public:
    // surface is the XGE_Surface; a non-null mode means the surface strokes
    // the path, null that it fills or clips it.
    XGE_PathVec(XGE_XPSPath* path, void* surface, void* mode);

    int Init() override { return 0; }
    bool IsStrokeEval() override { return strokeMode; }
    int MoveTo(const _XGE_POINT_REAL* p) override;
    int LineTo(const _XGE_POINT_REAL* p) override;
    // Handed on as one cubic; nothing is flattened.
    int CurveTo(const _XGE_POINT_REAL* c1, const _XGE_POINT_REAL* c2, const _XGE_POINT_REAL* end,
                float tolerance) override;
    int ClosePath() override;
    int EndSubPath() override;
    int ByPassStrokeSubpath() override { return strokeMode; }
    int ByPassFillSubpath() override { return !strokeMode; }
    int StepTo(const _XGE_POINT_REAL* p, XGE_PATHCURVETO_STATE state) override;

    bool strokeMode;
    XGE_Surface* surface;

  private:
    void DoLineTo(const _XGE_POINT_REAL& p);
};
