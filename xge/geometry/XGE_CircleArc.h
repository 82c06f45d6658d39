#pragma once
// The cubic that approximates a circle arc.
#include "geometry/XGE_Geometry.h"

// in: start, mid-arc point and end of a circle arc of signed sweep (radians);
// out: start, two control points and end of the approximating cubic.
void Approximate_Circle_Arc(const _XGE_POINT_REAL* in, float sweep, _XGE_POINT_REAL* out);
