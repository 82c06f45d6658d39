#pragma once
// Pixel work of the page hand-over: the resolution that fits a page into a
// pixel box, and the conversions of a rendered raster's rows.
#include <cstddef>
#include <cstdint>

namespace reader {

// floor(96 x min(boxWidth / (pageWidth x scaleX), boxHeight / (pageHeight x
// scaleY))) clamped to 1 ... 65535; 0 when it cannot be computed (a box side
// or a scale not above 0, a page size not finite or not above 0).
int32_t FitResolution(int32_t boxWidth, int32_t boxHeight, float pageWidth, float pageHeight, float scaleX,
                      float scaleY);

// A raster row of B, G, R, X (4 bytes per pixel) or R, G, B (3) into RGB
// 565 values, 0xFFRRGGBB ints, or B, G, R, 255 bytes.
void RowTo565(const uint8_t* src, uint32_t bytesPerPixel, uint32_t width, uint8_t* dst);
void RowToArgb(const uint8_t* src, uint32_t bytesPerPixel, uint32_t width, int32_t* dst);
void RowToBgra(const uint8_t* src, uint32_t bytesPerPixel, uint32_t width, int8_t* dst);

}  // namespace reader
