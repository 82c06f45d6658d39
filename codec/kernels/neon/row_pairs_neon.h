#pragma once
// Two rows of a narrow block (2 or 4 samples) in one 8-lane vector: the first
// row in lanes 0 .. W - 1, the second after it. Included by NEON files only.
#include <arm_neon.h>

#include <cstdint>
#include <cstring>

namespace VELTO::Neon {

template <int W>
inline uint8x8_t LoadRowPair(const uint8_t* a, const uint8_t* b) {
    uint8_t t[8] = {};
    std::memcpy(t, a, W);
    std::memcpy(t + W, b, W);
    return vld1_u8(t);
}

template <int W>
inline void StoreRowPair(uint8_t* a, uint8_t* b, uint8x8_t v) {
    uint8_t t[8];
    vst1_u8(t, v);
    std::memcpy(a, t, W);
    std::memcpy(b, t + W, W);
}

}  // namespace VELTO::Neon
