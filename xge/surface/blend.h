// Pixel arithmetic shared by the raster surfaces.
//
// Colours enter as Q15 values (0x7fff is 1.0, alpha first); surfaces store
// 8-bit or 16-bit samples. Every formula here is integer arithmetic with
// truncating division, and every intermediate fits in 32 bits for inputs in
// range (Q15 values 0..0x7fff, bytes 0..255).
#pragma once

#include <cstddef>
#include <cstdint>

#include "color/XGE_Color.h"  // XGE_CoverAlpha: a coverage byte applied to a Q15 alpha

namespace xge_blend {

constexpr int kQ15One = 0x7FFF;

// An 8-bit sample widened to Q15: 0 -> 0, 128 -> 0x4000, 129 -> 0x40ff, 255 -> 0x7fff.
constexpr int q15(int v) { return (v << 7) | (v > 128 ? 127 : 0); }

// x * y / 255 rounded, for bytes (t fits in 16 bits).
constexpr int mul255(int x, int y) {
    const unsigned t = unsigned(x) * unsigned(y) + 128u;
    return int((t + (t >> 8)) >> 8);
}

// Blend of a Q15 colour (alpha a, value c) over an 8-bit pixel with alpha byte d, as
// used by the memory surface. A transparent destination takes the colour; callers
// skip a <= 0. `k` is the destination's weight Q15(d) * (1 - a).
constexpr int rawWeight(int a, int d) { return q15(d) * (kQ15One - a) / kQ15One; }
constexpr uint8_t rawAlpha(int a, int k) { return uint8_t((a + k) >> 7); }
constexpr uint8_t rawChannel(int a, int k, int c, int p) {
    return uint8_t(((k * q15(p) / kQ15One + a * c / kQ15One) * kQ15One / (a + k)) >> 7);
}

// Blends an n-sample Q15 colour (alpha first) over an 8-bit pixel (alpha first).
inline void rawBlendPixel(uint8_t* p, const int16_t* colour, unsigned channels) {
    const int a = colour[0];
    if (a <= 0) return;
    const int d = p[0];
    if (d == 0) {
        for (unsigned j = 0; j < channels; ++j) p[j] = uint8_t(colour[j] >> 7);
        return;
    }
    const int k = rawWeight(a, d);
    p[0] = rawAlpha(a, k);
    for (unsigned j = 1; j < channels; ++j) p[j] = rawChannel(a, k, colour[j], p[j]);
}

// Blends an 8-bit source pixel with alpha sa (alpha first) over an 8-bit pixel.
inline void rawBlendBytes(uint8_t* p, const uint8_t* src, int sa, unsigned channels) {
    if (sa == 0) return;
    const int d = p[0];
    if (d == 0) {
        p[0] = uint8_t(sa);
        for (unsigned j = 1; j < channels; ++j) p[j] = src[j];
        return;
    }
    const int m = sa + d - mul255(d, sa);
    const int keep = mul255(d, 255 - sa);
    p[0] = uint8_t(m);
    for (unsigned j = 1; j < channels; ++j)
        p[j] = uint8_t((mul255(src[j], sa) + mul255(keep, p[j])) * 255 / m);
}

// Alpha-only update of the memory surface: d' = d * a, with a Q15.
constexpr uint8_t rawAlphaScale(int d, int a) { return uint8_t(d == 255 ? a >> 7 : (d * a / 255) >> 7); }

// Opaque-page blends of the page surface: one 8-bit or 16-bit sample p under
// a Q15 value v at Q15 alpha a.
constexpr uint8_t pageBlend8(int p, int a, int v) {
    return uint8_t(((q15(p) * (kQ15One - a) + a * v) / kQ15One) >> 7);
}
constexpr uint16_t pageBlend16(int p, int a, int v) {
    return uint16_t(((p / 2) * (kQ15One - a) + a * v) / kQ15One << 1);
}
// An 8-bit source sample s at alpha a over an 8-bit page sample p.
constexpr uint8_t pageBlendBytes(int p, int a, int s) { return uint8_t(mul255(a, s) + mul255(255 - a, p)); }

}  // namespace xge_blend
