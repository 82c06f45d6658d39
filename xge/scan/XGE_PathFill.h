#pragma once
// Path sink that turns every segment into edges of an edge list; each
// sub-path is closed implicitly.
#include "scan/XGE_EdgeList.h"
#include "scan/XGE_EvalPath.h"

class XGE_PathFill : public XGE_EvalPathBase {
  public:
    XGE_PathFill(XGE_XPSPath* path, void* edges, void*) : XGE_EvalPathBase(edges) { (void)path; }

    int Init() override { return 0; }  // keeps the sub-path count
    int MoveTo(const _XGE_POINT_REAL* p) override;
    int LineTo(const _XGE_POINT_REAL* p) override;
    int ClosePath() override;
    int EndSubPath() override;
    int ByPassFillSubpath() override { return 1; }
    bool OutsideTarget(float x0, float y0, float x1, float y1) const override {
        return static_cast<const XGE_EdgeList*>(target)->OutsideClip(x0, y0, x1, y1);
    }

  private:
    XGE_EdgeList* edges() { return static_cast<XGE_EdgeList*>(target); }
};
