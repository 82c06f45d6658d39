/*
 * Frees what a path element owns when it is destroyed, and widens its row range as extents arrive,
 * passing each extent on to the canvas stack.
 */
#include "scan/XGE_XPSPath.h"

#include <algorithm>

#include "engine/XGE_Canvas.h"
#include "geometry/XGE_PathGeometry.h"
#include "render/XGE_RenderBrush.h"
#include "scan/XGE_DeviceClip.h"

XGE_XPSPath::~XGE_XPSPath() {
    delete clip;
    delete clipGeometry;
    delete opacityMask;
    delete fillBrush;
    delete strokeBrush;
    delete dashList;
}

void XGE_XPSPath::SetExtents(int left, int top, int right, int bottom) {
    if (canvasStack) canvasStack->SetCanvasExtents(left, top, right, bottom);
    topRow = std::min(topRow, top);
    bottomRow = std::max(bottomRow, bottom);
}
