#pragma once
// One open Path element: the stroke settings read by the strokers.
#include <cstdint>

#include "core/containers.h"
#include "geometry/XGE_Geometry.h"

struct XGE_XPSPath {
    XGE_XPSPath() = default;
    ~XGE_XPSPath() { delete dashList; }
    XGE_XPSPath(const XGE_XPSPath&) = delete;
    XGE_XPSPath& operator=(const XGE_XPSPath&) = delete;

    float strokeThickness = 1.0f;
    XGE_LINE_JOIN lineJoin = XGE_JOIN_MITER;
    float miterLimit = 10.0f;
    XGE_LINE_CAP startCap = XGE_CAP_FLAT;
    XGE_LINE_CAP endCap = XGE_CAP_FLAT;
    XGE_LINE_CAP dashCap = XGE_CAP_FLAT;
    float dashOffset = 0.0f;
    XGE_List* dashList = nullptr;  // floats, in units of the stroke thickness; owned
    float flatness = 2.5f;
};

inline uint32_t XGE_DashCount(const XGE_XPSPath* path) {
    return path && path->dashList ? path->dashList->Count() : 0;
}

inline float XGE_DashAt(const XGE_XPSPath* path, uint32_t i) {
    return *static_cast<const float*>(path->dashList->Get(i));
}
