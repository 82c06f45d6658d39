#pragma once
// 16.16 fixed point: value × 65536 in a signed 32-bit word; the integer part
// of x is x >> 16 (arithmetic shift).
#include <cmath>
#include <cstdint>
#include <limits>

inline constexpr int32_t XGE_FIXED_ONE = 0x10000;

// Saturates a 64-bit value into int32.
inline int32_t XGE_SaturateInt32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// floor(v × 65536 + 0.5) in double; values beyond the int32 range saturate and
// NaN gives 0, so no input reaches an undefined conversion.
inline int32_t fixed_from_real(double v) {
    const double f = std::floor(v * 65536.0 + 0.5);
    if (!(f == f)) return 0;
    if (f >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (f <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(f);
}

inline double real_from_fixed(int32_t v) { return v / 65536.0; }

// floor of a double as int32, saturating (NaN gives 0).
inline int32_t XGE_FloorInt(double v) {
    const double f = std::floor(v);
    if (!(f == f)) return 0;
    if (f >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (f <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(f);
}
