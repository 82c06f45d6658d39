/*
 * Frees what a canvas owns and merges painted boxes into the extents of the canvas that collects
 * them.
 */
#include "engine/XGE_Canvas.h"

#include <algorithm>

#include "geometry/XGE_PathGeometry.h"
#include "render/XGE_RenderBrush.h"
#include "scan/XGE_DeviceClip.h"

XGE_Canvas::~XGE_Canvas() {
    delete opacityMask;
    delete deviceClip;
    delete clipGeometry;
}

void XGE_Canvas::SetCanvasExtents(int left, int top, int right, int bottom) {
    XGE_Canvas* target = this;
    while (!target->subSurface && target->next) target = target->next;
    // Extents never shrink; left and top start at 0x7ffffff so that a first smaller value replaces
    // them.
    target->extentLeft = std::min(target->extentLeft, left);
    target->extentTop = std::min(target->extentTop, top);
    target->extentRight = std::max(target->extentRight, right);
    target->extentBottom = std::max(target->extentBottom, bottom);
}
