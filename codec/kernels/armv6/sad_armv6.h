#pragma once
// ARMv6 SIMD32 SAD routines: four samples per 32-bit word, summed with
// USADA8. Shared by the SAD and motion-search ARMv6 forms. No alignment is
// asked of any pointer or stride (words are loaded through memcpy, which
// ARMv7 turns into unaligned LDRs).
#include <arm_acle.h>

#include <cstdint>
#include <cstring>

namespace VELTO::ArmV6 {

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// (a + b + 1) >> 1 per byte: the complement of the truncating halving add
// of the complements.
inline uint32_t Average(uint32_t a, uint32_t b) { return ~__uhadd8(~a, ~b); }

template <int W>
inline uint32_t Sad(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                    int32_t height) {
    uint32_t acc = 0;
    for (int32_t y = 0; y < height; ++y, cur += curStride, ref += refStride)
        for (int x = 0; x < W; x += 4) acc = __usada8(Load32(cur + x), Load32(ref + x), acc);
    return acc;
}

template <int W>
inline uint32_t SadAvg(const uint8_t* cur, int32_t curStride, const uint8_t* refA, const uint8_t* refB,
                       int32_t refStride, int32_t height) {
    uint32_t acc = 0;
    for (int32_t y = 0; y < height; ++y, cur += curStride, refA += refStride, refB += refStride)
        for (int x = 0; x < W; x += 4)
            acc = __usada8(Load32(cur + x), Average(Load32(refA + x), Load32(refB + x)), acc);
    return acc;
}

}  // namespace VELTO::ArmV6
