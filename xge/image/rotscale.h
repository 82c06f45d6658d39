#pragma once
// Renders a rectangle of a decoded image through a 2-D affine transform into
// a memory surface in two separable bilinear passes (rows, then columns),
// with an opacity, mirroring and the tile mode's edge rules. The colour form
// writes A, R, G, B pixels; the alpha form an 8-bit mask.
#include <cstdint>

#include "brush/XGE_Brush.h"
#include "geometry/XGE_Geometry.h"

class XGE_ImageDecoder;
class RAW_Surface;

// m maps image pixels to destination pixels (x' = m11 x + m21 y + dx,
// y' = m12 x + m22 y + dy). `origin` receives where the caller places the
// result. 1 when done (also when there is nothing to draw), 0 when a working
// buffer cannot be had.
int rotscale_sep_inter(XGE_ImageDecoder* image, RAW_Surface* dest, const _XGE_MATRIX_REAL* m,
                       _XGE_POINT_REAL* origin, unsigned char mirrorX, unsigned char mirrorY, _XGE_POINT_REAL srcPos,
                       _XGE_POINT_REAL srcSize, int16_t opacity, _XGE_IMAGE_TILE tile, bool alpha);
int rotscale_sep_interAlpha(XGE_ImageDecoder* image, RAW_Surface* dest, const _XGE_MATRIX_REAL* m,
                            _XGE_POINT_REAL* origin, unsigned char mirrorX, unsigned char mirrorY,
                            _XGE_POINT_REAL srcPos, _XGE_POINT_REAL srcSize, int16_t opacity, _XGE_IMAGE_TILE tile);

// Maps the four points `in` by m into `out`, with their minimum (starting at
// the largest float) and maximum (starting at 0).
void ComputeCorners(const _XGE_MATRIX_REAL* m, const _XGE_POINT_REAL* in, _XGE_POINT_REAL* out,
                    _XGE_POINT_REAL* min, _XGE_POINT_REAL* max);
