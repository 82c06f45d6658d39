#pragma once
// One open Path element: its clip, brushes, opacity, saved transform, the
// canvas stack it holds while open, and the stroke settings the strokers read.
#include <cstdint>

#include "core/containers.h"
#include "geometry/XGE_Geometry.h"

class XGE_Canvas;
class XGE_DeviceClip;
class XGE_PathGeometry;
class XGE_RenderBrush;

struct XGE_XPSPath {
    XGE_XPSPath() = default;
    // Deletes the brushes, the dash list, the clip and the clip geometry.
    ~XGE_XPSPath();
    XGE_XPSPath(const XGE_XPSPath&) = delete;
    XGE_XPSPath& operator=(const XGE_XPSPath&) = delete;

    // Widens the canvas extents (through the canvas stack) and the painted rows.
    void SetExtents(int left, int top, int right, int bottom);

    XGE_DeviceClip* clip = nullptr;            // owned
    XGE_PathGeometry* clipGeometry = nullptr;  // owned
    XGE_RenderBrush* opacityMask = nullptr;    // owned
    XGE_RenderBrush* fillBrush = nullptr;      // owned
    XGE_RenderBrush* strokeBrush = nullptr;    // owned
    uint8_t hidden = 0;
    // The transform in force when the element started; restored when it ends.
    _XGE_MATRIX_REAL savedTransform = XGE_IDENTITY_MATRIX;
    XGE_Canvas* canvasStack = nullptr;  // the engine's, while the path is open
    int16_t opacity = 0x7fff;           // Q15
    float strokeThickness = 1.0f;
    XGE_LINE_JOIN lineJoin = XGE_JOIN_MITER;
    float miterLimit = 10.0f;
    XGE_LINE_CAP startCap = XGE_CAP_FLAT;
    XGE_LINE_CAP endCap = XGE_CAP_FLAT;
    XGE_LINE_CAP dashCap = XGE_CAP_FLAT;
    float dashOffset = 0.0f;
    XGE_List* dashList = nullptr;  // floats, in units of the stroke thickness; owned
    float flatness = 2.5f;
    int32_t topRow = 0x7fffffff;
    int32_t bottomRow = -0x7fffffff - 1;
};

inline uint32_t XGE_DashCount(const XGE_XPSPath* path) {
    return path && path->dashList ? path->dashList->Count() : 0;
}

inline float XGE_DashAt(const XGE_XPSPath* path, uint32_t i) {
    return *static_cast<const float*>(path->dashList->Get(i));
}
