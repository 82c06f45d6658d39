/*
 * Holds a set of stroke settings with defaults and copies it into the path record that a stroker
 * reads, so that a test names only the settings it changes.
 */
#pragma once
// Stroke parameters of the stroker tests and their transfer into a path record.
#include <vector>

#include "scan/XGE_XPSPath.h"

namespace stroketest {

struct Stroke {
    float thickness = 2;
    XGE_LINE_JOIN join = XGE_JOIN_MITER;
    float miter = 10;
    XGE_LINE_CAP start = XGE_CAP_FLAT, end = XGE_CAP_FLAT, dash = XGE_CAP_FLAT;
    // Dash lengths and offset count in multiples of the thickness: 3 at thickness 5 is 15 units.
    std::vector<float> dashes;
    float offset = 0;
    _XGE_MATRIX_REAL m = XGE_IDENTITY_MATRIX;
};

inline void SetUpPath(XGE_XPSPath& path, const Stroke& s) {
    path.strokeThickness = s.thickness;
    path.lineJoin = s.join;
    path.miterLimit = s.miter;
    path.startCap = s.start;
    path.endCap = s.end;
    path.dashCap = s.dash;
    path.dashOffset = s.offset;
    // An empty list leaves dashList as the record had it, which on a fresh path means a solid
    // stroke.
    if (!s.dashes.empty()) {
        path.dashList = new XGE_List(4, 0, 100);
        for (float d : s.dashes) path.dashList->Add(&d);
    }
}

}  // namespace stroketest
