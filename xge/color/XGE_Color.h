#pragma once
// The engine's colour value and every conversion into its Q15 form
// (0x7fff is 1.0, 0 is 0.0).
#include <cstdint>

inline constexpr int XGE_MAX_CHANNELS = 16;  // alpha and up to 15 colour channels
inline constexpr int16_t XGE_Q15_ONE = 0x7fff;

// v[0] is alpha, v[1..15] the colour channels in the surface's channel order.
// How many are in use is the channel count kept beside the colour.
struct XGE_NCH_COLOR {
    int16_t v[XGE_MAX_CHANNELS];
};

// Colours as red, green, blue, alpha.
struct _XGE_RGBA_REAL {
    float r, g, b, a;
};
struct _XGE_RGBA_8BPP {
    uint8_t r, g, b, a;
};

// 0 -> 0, 128 -> 0x4000, 129 -> 0x40ff, 255 -> 0x7fff.
constexpr int16_t XGE_Q15From8(uint8_t v) { return static_cast<int16_t>((v << 7) | (v > 128 ? 127 : 0)); }
// Q15 alpha a scaled by an 8-bit coverage value m (255 keeps a).
constexpr int16_t XGE_CoverAlpha(int16_t a, uint8_t m) {
    if (a == 0 || m == 0) return 0;
    if (m == 255) return a;
    if (a == XGE_Q15_ONE) return XGE_Q15From8(m);
    return static_cast<int16_t>(m * a / 255);
}
constexpr int16_t XGE_Q15From16(uint16_t v) { return static_cast<int16_t>(v >> 1); }

// x truncated toward zero into 16 bits; values beyond the 16-bit range
// saturate and NaN gives 0.
int16_t XGE_TruncToInt16(double x);
// (f + 0.5/32767) x 32767 in double precision, truncated: the nearest Q15
// value for f in 0..1, and defined (saturating) for every other input.
int16_t XGE_Q15FromFloat(double f);

// Writes n converted values into colour->v[0..n-1] (n at most XGE_MAX_CHANNELS).
void XGE_ColorFromQ15(XGE_NCH_COLOR* colour, const int16_t* values, unsigned n);
void XGE_ColorFrom8(XGE_NCH_COLOR* colour, const uint8_t* values, unsigned n);
void XGE_ColorFrom16(XGE_NCH_COLOR* colour, const uint16_t* values, unsigned n);
void XGE_ColorFromFloat(XGE_NCH_COLOR* colour, const float* values, unsigned n);
// Alpha and channels 1 to 3 from packed 0xAARRGGBB; 8-bit rule.
void XGE_ColorFromPacked(XGE_NCH_COLOR* colour, uint32_t argb);
