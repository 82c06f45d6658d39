#pragma once
// One open Canvas element: its device extents, clip, opacity and the link to
// the enclosing canvas.
#include <cstdint>

#include "geometry/XGE_Geometry.h"

class XGE_DeviceClip;
class XGE_PathGeometry;
class XGE_RenderBrush;

class XGE_Canvas {
  public:
    XGE_Canvas() = default;
    // Releases the opacity-mask brush, the clip and the clip geometry.
    ~XGE_Canvas();
    XGE_Canvas(const XGE_Canvas&) = delete;
    XGE_Canvas& operator=(const XGE_Canvas&) = delete;

    // Widens the extents of the nearest canvas, from this one outwards, that
    // paints into a sub-surface of its own, or of the outermost canvas.
    void SetCanvasExtents(int left, int top, int right, int bottom);

    int32_t extentLeft = 0x7ffffff;
    int32_t extentTop = 0x7ffffff;
    int32_t extentRight = 0;
    int32_t extentBottom = 0;
    bool hidden = false;
    XGE_DeviceClip* deviceClip = nullptr;        // owned
    XGE_PathGeometry* clipGeometry = nullptr;    // owned
    XGE_RenderBrush* opacityMask = nullptr;      // owned
    _XGE_MATRIX_REAL savedMatrix = XGE_IDENTITY_MATRIX;
    int16_t opacity = 0x7fff;  // Q15
    XGE_Canvas* next = nullptr;  // enclosing canvas
    uintptr_t subSurface = 0;    // non-zero while painting into a sub-surface of its own
    void* engineData[2] = {nullptr, nullptr};
    int32_t vectorForm = 0;  // vector surfaces: the form the canvas draws into, 0 for none
};
