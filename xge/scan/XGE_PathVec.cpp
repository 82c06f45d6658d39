/*
 * Forwards path operations to a drawing surface without transforming or flattening them. The flag
 * hasCurrent tells whether a figure is open: MoveTo and LineTo set it, ClosePath and a filled
 * EndSubPath clear it. An EndSubPath that follows ClosePath therefore adds nothing.
 */
#include "scan/XGE_PathVec.h"

#include "surface/XGE_Surface.h"

// Only whether mode is null counts; what it points at is not read. The base gets a null path.
XGE_PathVec::XGE_PathVec(XGE_XPSPath*, void* s, void* mode)
    : XGE_EvalPathBase(nullptr), strokeMode(mode != nullptr), surface(static_cast<XGE_Surface*>(s)) {}

int XGE_PathVec::MoveTo(const _XGE_POINT_REAL* p) {
    hasCurrent = 1;
    if (surface) surface->MoveTo(p->x, p->y);
    return 0;
}

void XGE_PathVec::DoLineTo(const _XGE_POINT_REAL& p) {
    if (surface) surface->LineTo(p.x, p.y);
}

int XGE_PathVec::LineTo(const _XGE_POINT_REAL* p) {
    if (hasCurrent)
        DoLineTo(*p);
    else
        subpathStart = *p;
    current = *p;
    hasCurrent = 1;
    return 0;
}

int XGE_PathVec::CurveTo(const _XGE_POINT_REAL* c1, const _XGE_POINT_REAL* c2, const _XGE_POINT_REAL* end,
                         float) {
    if (surface) surface->CurveTo(c1->x, c1->y, c2->x, c2->y, end->x, end->y);
    return 0;
}

int XGE_PathVec::ClosePath() {
    // A repeated close without a new point in between is dropped here.
    if (!hasCurrent) return 0;
    if (surface) surface->ClosePath();
    hasCurrent = 0;
    return 0;
}

int XGE_PathVec::EndSubPath() {
    // A filled figure is closed explicitly; a stroked one stays open for the
    // surface's stroker.
    if (!strokeMode && hasCurrent) {
        DoLineTo(subpathStart);
        hasCurrent = 0;
    }
    return 0;
}

int XGE_PathVec::StepTo(const _XGE_POINT_REAL* p, XGE_PATHCURVETO_STATE) {
    // A stroke-bypassed stretch is a pen lift on the surface.
    return MoveTo(p);
}
