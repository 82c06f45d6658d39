#pragma once
// Vector form of the raster stroker: the same walk over the path, with every
// piece (segment body, join wedge, cap, dot) handed to a vector surface as a
// small figure of its own, to be filled non-zero with the stroke paint.
#include "scan/XGE_PathStroke.h"

class XGE_Surface;

class XGE_PathStrokeVec : public XGE_PathStroke {
  public:
    // surface is the XGE_Surface, matrix the _XGE_MATRIX_REAL of the transform.
    XGE_PathStrokeVec(XGE_XPSPath* path, void* surface, void* matrix);

    XGE_Surface* surface;  // not owned

  protected:
    int Emit(const _XGE_POINT_REAL&, const _XGE_POINT_REAL&) override { return 0; }
    void PieceBody(const _XGE_POINT_REAL& p, const _XGE_POINT_REAL& q, const _XGE_POINT_REAL& a,
                   const _XGE_POINT_REAL& b) override;
    void PieceJoin(const JoinPiece& j) override;
    void PieceCap(const CapPiece& c) override;
    void PieceSpot(const _XGE_POINT_REAL arcs[13]) override;

  private:
    // Stroke-space points mapped with the matrix onto the surface.
    void tMoveTo(const _XGE_POINT_REAL& p);
    void tLineTo(const _XGE_POINT_REAL& p);
    void tCurveTo(const _XGE_POINT_REAL& c1, const _XGE_POINT_REAL& c2, const _XGE_POINT_REAL& end);
};
