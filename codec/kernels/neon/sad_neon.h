#pragma once
// NEON SAD building blocks, shared by the SAD and motion-search NEON forms.
// Partial sums stay in 16-bit lanes (at most 2 * 255 per lane and row, exact
// up to 64 rows) and are reduced once at the end.
#include <arm_neon.h>

#include <cstdint>
#include <cstring>

namespace VELTO::Neon {

inline uint32_t HorizontalSum(uint16x8_t v) {
    uint64x2_t s = vpaddlq_u32(vpaddlq_u16(v));
    return uint32_t(vgetq_lane_u64(s, 0) + vgetq_lane_u64(s, 1));
}

inline uint32_t HorizontalSum(uint32x4_t v) {
    uint64x2_t s = vpaddlq_u32(v);
    return uint32_t(vgetq_lane_u64(s, 0) + vgetq_lane_u64(s, 1));
}

inline uint32_t Load32(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Two 4-sample rows in one vector: row p in lanes 0-3, row q in lanes 4-7.
inline uint8x8_t LoadRows4(const uint8_t* p, const uint8_t* q) {
    return vreinterpret_u8_u32(vset_lane_u32(Load32(q), vdup_n_u32(Load32(p)), 1));
}

// Adds |cur - ref| of one row of W samples (W = 8 or 16) to acc.
template <int W>
inline uint16x8_t AbsDiffRow(uint16x8_t acc, const uint8_t* cur, const uint8_t* ref) {
    if constexpr (W == 16) {
        uint8x16_t c = vld1q_u8(cur), r = vld1q_u8(ref);
        acc = vabal_u8(acc, vget_low_u8(c), vget_low_u8(r));
        return vabal_u8(acc, vget_high_u8(c), vget_high_u8(r));
    } else {
        return vabal_u8(acc, vld1_u8(cur), vld1_u8(ref));
    }
}

template <int W>
inline uint16x8_t AbsDiffAvgRow(uint16x8_t acc, const uint8_t* cur, const uint8_t* a, const uint8_t* b) {
    if constexpr (W == 16) {
        uint8x16_t c = vld1q_u8(cur), r = vrhaddq_u8(vld1q_u8(a), vld1q_u8(b));
        acc = vabal_u8(acc, vget_low_u8(c), vget_low_u8(r));
        return vabal_u8(acc, vget_high_u8(c), vget_high_u8(r));
    } else {
        return vabal_u8(acc, vld1_u8(cur), vrhadd_u8(vld1_u8(a), vld1_u8(b)));
    }
}

template <int W>
inline uint32_t Sad(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                    int32_t height) {
    uint16x8_t acc = vdupq_n_u16(0);
    int32_t y = 0;
    if constexpr (W == 4) {
        for (; y + 2 <= height; y += 2, cur += 2 * curStride, ref += 2 * refStride)
            acc = vabal_u8(acc, LoadRows4(cur, cur + curStride), LoadRows4(ref, ref + refStride));
        // An odd last row: lanes 4-7 compare cur with itself.
        if (y < height) acc = vabal_u8(acc, LoadRows4(cur, cur), LoadRows4(ref, cur));
    } else {
        for (; y < height; ++y, cur += curStride, ref += refStride) acc = AbsDiffRow<W>(acc, cur, ref);
    }
    return HorizontalSum(acc);
}

template <int W>
inline uint32_t SadAvg(const uint8_t* cur, int32_t curStride, const uint8_t* a, const uint8_t* b,
                       int32_t refStride, int32_t height) {
    uint16x8_t acc = vdupq_n_u16(0);
    int32_t y = 0;
    if constexpr (W == 4) {
        for (; y + 2 <= height; y += 2, cur += 2 * curStride, a += 2 * refStride, b += 2 * refStride) {
            uint8x8_t r = vrhadd_u8(LoadRows4(a, a + refStride), LoadRows4(b, b + refStride));
            acc = vabal_u8(acc, LoadRows4(cur, cur + curStride), r);
        }
        if (y < height) {
            uint8x8_t r = vrhadd_u8(LoadRows4(a, cur), LoadRows4(b, cur));
            acc = vabal_u8(acc, LoadRows4(cur, cur), r);
        }
    } else {
        for (; y < height; ++y, cur += curStride, a += refStride, b += refStride)
            acc = AbsDiffAvgRow<W>(acc, cur, a, b);
    }
    return HorizontalSum(acc);
}

}  // namespace VELTO::Neon
