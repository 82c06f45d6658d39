/*
 * Feeds each line to the edge list behind target; ClosePath adds the edge back to subpathStart and
 * clears hasCurrent, so a second close through EndSubPath adds nothing.
 */
#include "scan/XGE_PathFill.h"

int XGE_PathFill::MoveTo(const _XGE_POINT_REAL*) {
    hasCurrent = 1;
    return 0;
}

int XGE_PathFill::LineTo(const _XGE_POINT_REAL* p) {
    const _XGE_POINT_REAL q = *p;
    if (hasCurrent) {
        if (int r = edges()->AddEdge2(&current, &q)) return r;
    } else {
        subpathStart = q;
    }
    current = q;
    hasCurrent = 1;
    return 0;
}

int XGE_PathFill::ClosePath() {
    if (hasCurrent) {
        if (int r = edges()->AddEdge2(&current, &subpathStart)) return r;
        hasCurrent = 0;
    }
    return 0;
}

int XGE_PathFill::EndSubPath() { return ClosePath(); }
