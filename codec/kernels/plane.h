#pragma once
// Whole-plane kernels (slots 93-95): plane transform, split of interleaved
// pairs and YUV 4:2:0 to RGB 565. The generic forms take any size and
// alignment; the NEON forms need the block-aligned sizes listed with
// InitPlaneKernelsNeon and hand the modes they lack to the generic forms.
#include <cstdint>

#include "kernels/dsp_table.h"

namespace VELTO {

enum PlaneTransform : int32_t {
    kCopy = 0,
    kRotate90 = 1,  // clockwise; destination H wide, W tall
    kRotate180 = 2,
    kRotate270 = 3,
    kMirror = 4,
    kFlip = 5,
    kDiffMap = 6,  // reads one column left of and one row above the region
    kScale2of3 = 7,
    kScale2of3Sharp = 8,
    kScale5 = 9,
    kScale5of2 = 10,
    kMirrorYuyv = 11,  // width counts two-byte pixels
    kMirrorUyvy = 12,
    kScale1of2 = 13,
    kScale1of4 = 14,
    kScale1of5 = 15,  // 10/256 of the sum: flat 255 gives 249
    kScale2of5 = 16,
};

namespace Dsp {

// 5x upscale weights out of 128: T[i][j] for the sample, T[i][5 - j] for
// its right neighbour, T[5 - i][j] below, T[5 - i][5 - j] diagonal.
extern const uint8_t kUpscale5Weights[6][6];

// 2.5x upscale: per output (r, c) of a 5x5 block, four weights out of 256 on
// the 2x2 samples at (r < 3 ? 0 : 1, c < 3 ? 0 : 1) of the group's 3x3
// neighbourhood: top-left, top-right, bottom-left, bottom-right.
extern const uint8_t kUpscale5of2Weights[5][5][4];

// Clip1((-9a + 111b + 29c - 3d + 64) >> 7).
inline uint8_t Filter4Tap(int a, int b, int c, int d) {
    const int v = (-9 * a + 111 * b + 29 * c - 3 * d + 64) >> 7;
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

void TransformPlane(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcStride,
                    int32_t dstStride, int32_t mode);
void SplitTransformPlane(const uint8_t* src, uint8_t* const* dstPlanes, int32_t width, int32_t height,
                         int32_t srcStride, int32_t dstStride, int32_t mode);
void Yuv420ToRgb565(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int32_t width,
                    int32_t height, int32_t yStride, int32_t uvStride, int32_t dstStride);

}  // namespace Dsp

// Requirements of the NEON forms (destination rows: pointer and stride
// multiples of the size given):
//   93 kCopy, kFlip, kRotate180, kMirror: destination rows 8-byte aligned.
//   93 kRotate90, kRotate270: H a multiple of 8, W of 4, destination rows
//      8-byte aligned.
//   93 kDiffMap: W a multiple of 16, H even.
//   93 kScale2of3: W a multiple of 24, H of 3, destination rows 16-byte aligned.
//   93 kScale5, kScale5of2: any size.
//   93 kScale1of2: W a multiple of 32, H even; kScale1of4: W of 32, H of 4;
//      destination rows 8-byte aligned.
//   93 kScale1of5: W a multiple of 40, H of 5; kScale2of5: W of 10, H of 5.
//   94 kCopy, kFlip, kRotate180, kMirror: destination rows 8-byte aligned.
//   94 kRotate90, kRotate270: H a multiple of 8, W even; kScale2of3: W a
//      multiple of 12, H of 3; destination rows 8-byte aligned.
//   95: W a multiple of 8 (a remainder is not converted), H even (an odd
//      last row is not converted), Y rows 8-byte, U and V rows 4-byte aligned.
// Every other mode runs the generic form.

}  // namespace VELTO
