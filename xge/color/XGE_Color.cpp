/*
 * Converts 8-bit, 16-bit, float and packed colour samples to Q15 through one clamped loop, Fill,
 * which takes the conversion as a parameter.
 */
#include "color/XGE_Color.h"

#include <cmath>

int16_t XGE_TruncToInt16(double x) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for values
    // that do not fit.
    if (std::isnan(x)) return 0;
    if (x >= 32767.0) return INT16_MAX;
    if (x <= -32768.0) return INT16_MIN;
    return static_cast<int16_t>(x);
}

// The added half step turns truncation into rounding: 0.25 gives 8191.75 + 0.5 = 8192.25, so 8192.
int16_t XGE_Q15FromFloat(double f) { return XGE_TruncToInt16((f + 0.5 / 32767.0) * 32767.0); }

namespace {

// Channels from n onwards keep their former values.
template <typename T, typename Convert>
void Fill(XGE_NCH_COLOR* colour, const T* values, unsigned n, Convert convert) {
    if (n > XGE_MAX_CHANNELS) n = XGE_MAX_CHANNELS;
    for (unsigned i = 0; i < n; ++i) colour->v[i] = convert(values[i]);
}

}  // namespace

void XGE_ColorFromQ15(XGE_NCH_COLOR* colour, const int16_t* values, unsigned n) {
    Fill(colour, values, n, [](int16_t v) { return v; });
}
void XGE_ColorFrom8(XGE_NCH_COLOR* colour, const uint8_t* values, unsigned n) {
    Fill(colour, values, n, XGE_Q15From8);
}
void XGE_ColorFrom16(XGE_NCH_COLOR* colour, const uint16_t* values, unsigned n) {
    Fill(colour, values, n, XGE_Q15From16);
}
void XGE_ColorFromFloat(XGE_NCH_COLOR* colour, const float* values, unsigned n) {
    Fill(colour, values, n, [](float f) { return XGE_Q15FromFloat(f); });
}

void XGE_ColorFromPacked(XGE_NCH_COLOR* colour, uint32_t argb) {
    const uint8_t v[4] = {static_cast<uint8_t>(argb >> 24), static_cast<uint8_t>(argb >> 16),
                          static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb)};
    XGE_ColorFrom8(colour, v, 4);
}
