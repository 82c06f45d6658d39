#include "PageImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace reader {

int32_t FitResolution(int32_t boxWidth, int32_t boxHeight, float pageWidth, float pageHeight, float scaleX,
                      float scaleY) {
    if (boxWidth <= 0 || boxHeight <= 0 || !std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX <= 0 ||
        scaleY <= 0)
        return 0;
    const double w = static_cast<double>(pageWidth) * scaleX;
    const double h = static_cast<double>(pageHeight) * scaleY;
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) return 0;
    const double dpi = std::floor(96.0 * std::min(boxWidth / w, boxHeight / h));
    if (std::isnan(dpi)) return 0;
    return static_cast<int32_t>(std::clamp(dpi, 1.0, 65535.0));
}

namespace {

// Offsets of red and blue in a pixel of the raster.
struct Order {
    int red, blue;
};
Order OrderOf(uint32_t bytesPerPixel) { return bytesPerPixel == 4 ? Order{2, 0} : Order{0, 2}; }

}  // namespace

void RowTo565(const uint8_t* src, uint32_t bpp, uint32_t width, uint8_t* dst) {
    const Order o = OrderOf(bpp);
    for (uint32_t x = 0; x < width; ++x, src += bpp, dst += 2) {
        const uint16_t v = static_cast<uint16_t>(((src[o.red] & 0xF8) << 8) | ((src[1] & 0xFC) << 3) | (src[o.blue] >> 3));
        std::memcpy(dst, &v, 2);
    }
}

void RowToArgb(const uint8_t* src, uint32_t bpp, uint32_t width, int32_t* dst) {
    const Order o = OrderOf(bpp);
    for (uint32_t x = 0; x < width; ++x, src += bpp) {
        dst[x] = static_cast<int32_t>(0xFF000000u | (uint32_t{src[o.red]} << 16) | (uint32_t{src[1]} << 8) |
                                      src[o.blue]);
    }
}

void RowToBgra(const uint8_t* src, uint32_t bpp, uint32_t width, int8_t* dst) {
    const Order o = OrderOf(bpp);
    for (uint32_t x = 0; x < width; ++x, src += bpp, dst += 4) {
        dst[0] = static_cast<int8_t>(src[o.blue]);
        dst[1] = static_cast<int8_t>(src[1]);
        dst[2] = static_cast<int8_t>(src[o.red]);
        dst[3] = static_cast<int8_t>(0xFF);
    }
}

}  // namespace reader
