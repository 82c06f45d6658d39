#pragma once
// Copies the whole of one surface onto another at an offset, through the
// destination's device clip and, for the tile variants, a render-brush clip.
// x, y place the source's pixel (0, 0); runs never leave the source's width
// or the destination's pixels.
#include "geometry/XGE_Geometry.h"
#include "surface/XGE_Surface.h"

class XGE_DeviceClip;
struct _XGE_RENDER_BRUSH_CLIP;

void SurfaceRectToSurface(int x, int y, XGE_Surface* source, XGE_Surface* destination, XGE_FILL_RULE rule,
                          const XGE_DeviceClip* clip, XGE_SURFACE_COPY_DIR direction);
void SurfaceRectToSurfaceAlpha(int x, int y, XGE_Surface* source, XGE_Surface* destination, XGE_FILL_RULE rule,
                               const XGE_DeviceClip* clip, XGE_SURFACE_COPY_DIR direction);
void SurfaceRectToSurfaceFixed(float x, float y, XGE_Surface* source, XGE_Surface* destination,
                               XGE_FILL_RULE rule, const XGE_DeviceClip* clip, XGE_SURFACE_COPY_DIR direction,
                               const _XGE_RENDER_BRUSH_CLIP* brushClip);
void SurfaceRectToSurfaceAlphaFixed(float x, float y, XGE_Surface* source, XGE_Surface* destination,
                                    XGE_FILL_RULE rule, const XGE_DeviceClip* clip,
                                    XGE_SURFACE_COPY_DIR direction, const _XGE_RENDER_BRUSH_CLIP* brushClip);
void CopySurfaceRectToSurfaceFixed(int32_t x, int32_t y, XGE_Surface* source, XGE_Surface* destination,
                                   XGE_FILL_RULE rule, const XGE_DeviceClip* clip, XGE_SURFACE_COPY_DIR direction,
                                   const _XGE_RENDER_BRUSH_CLIP* brushClip);
void CopySurfaceRectToSurfaceAlphaFixed(int32_t x, int32_t y, XGE_Surface* source, XGE_Surface* destination,
                                        XGE_FILL_RULE rule, const XGE_DeviceClip* clip,
                                        XGE_SURFACE_COPY_DIR direction, const _XGE_RENDER_BRUSH_CLIP* brushClip);

// Offset rounding of the 16.16 variants: x to the nearest pixel with exact
// halves going down, y with halves going up.
inline int32_t XGE_RoundFixedX(int32_t x) { return (x & 0xffff) == 0x8000 ? x >> 16 : int32_t((int64_t(x) + 0x8000) >> 16); }
inline int32_t XGE_RoundFixedY(int32_t y) { return int32_t((int64_t(y) + 0x8000) >> 16); }
