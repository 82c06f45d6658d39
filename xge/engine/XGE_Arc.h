#pragma once
// Circle-arc helpers of the elliptical arc construction.
#include "engine/XGE.h"
#include "geometry/XGE_CircleArc.h"
#include "geometry/XGE_Geometry.h"

inline constexpr int XGE_MAX_ARC_PIECES = 5;  // four quarters and a rest

// Angle of a point on the unit circle around centre, in (0, 2π]; a point
// straight right of the centre gives 2π.
float GetAngle(const _XGE_POINT_REAL* centre, const _XGE_POINT_REAL* point);
// The cubic pieces (control, control, end; user space) of the arc from start
// to end. Answers their count, or -1 when the arc cannot be made (non-finite
// input, or start and end equal on the unit circle). *lineRest is set when a
// rest below one degree is to be drawn as a line to the end.
int XGE_ArcPieces(_XGE_POINT_REAL start, _XGE_POINT_REAL end, float rx, float ry, float rotationDegrees,
                  XGE_ARC_SIZE size, XGE_ARC_DIRECTION direction, _XGE_POINT_REAL pieces[XGE_MAX_ARC_PIECES][3],
                  bool* lineRest);
