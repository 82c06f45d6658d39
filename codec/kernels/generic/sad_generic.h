#pragma once
// The generic SAD routines, shared with the generic motion-search kernels.
#include <cstdint>

namespace VELTO {

uint32_t SadGeneric(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                    int32_t width, int32_t height);
// sads[i] = SAD against refs[i], i < count; the array is overwritten.
void SadMultiGeneric(const uint8_t* cur, int32_t curStride, const uint8_t* const* refs, int count,
                     int32_t refStride, int32_t width, int32_t height, uint32_t* sads);
// SAD against the per-sample average (a + b + 1) >> 1 of refA and refB.
uint32_t SadAvgGeneric(const uint8_t* cur, int32_t curStride, const uint8_t* refA, const uint8_t* refB,
                       int32_t refStride, int32_t width, int32_t height);

}  // namespace VELTO
