#pragma once
// Shared definitions of the prediction kernels (intra prediction, luma and
// chroma interpolation, half-sample planes).
#include <array>
#include <cstdint>

#include "kernels/dsp_table.h"

namespace VELTO {

// Neighbours of an intra block that the caller marks available. Other bits
// are ignored by the kernels.
enum IntraNeighbourMask : uint32_t {
    kAvailTop = 1,
    kAvailLeft = 2,
    kAvailTopLeft = 32,
    kAvailTopRight = 64,
};
// What the evaluators require: top, left and corner.
constexpr uint32_t kAvailTopLeftCorner = kAvailTop | kAvailLeft | kAvailTopLeft;

namespace Dsp {

// Chroma interpolation weights {(8 - x)(8 - y), x(8 - y), (8 - x)y, xy} at
// index x + 8y for the eighth-sample fraction (x, y); callers pass the
// address of an entry to McChroma.
struct alignas(4) ChromaMcWeights {
    uint8_t w[4];
};
inline constexpr std::array<ChromaMcWeights, 64> kChromaMcWeights = [] {
    std::array<ChromaMcWeights, 64> t{};
    for (int i = 0; i < 64; ++i) {
        const int x = i & 7, y = i >> 3;
        t[i] = {{uint8_t((8 - x) * (8 - y)), uint8_t(x * (8 - y)), uint8_t((8 - x) * y), uint8_t(x * y)}};
    }
    return t;
}();

// Luma position kernels, per width (16, 8, 4 in that order), indexed
// xFrac + 4 * yFrac.
using LumaPositionFn = void (*)(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride,
                                int32_t height);
extern const std::array<std::array<LumaPositionFn, 16>, 3> kLumaPositionKernels;

}  // namespace Dsp

}  // namespace VELTO
