#pragma once
// A rendered page handed to the caller: five 32-bit words on the device.
#include <cstddef>
#include <cstdint>

struct RasterImageInfo {
    uint8_t* pixels;  // owned by the receiver, freed with free()
    uint32_t width;   // pixels per row
    uint32_t height;  // rows
    uint32_t stride;  // bytes per row
    uint32_t bytesPerPixel;
};

#if defined(__arm__)
static_assert(sizeof(RasterImageInfo) == 20, "RasterImageInfo is five 32-bit words");
static_assert(offsetof(RasterImageInfo, pixels) == 0 && offsetof(RasterImageInfo, width) == 4 &&
                  offsetof(RasterImageInfo, height) == 8 && offsetof(RasterImageInfo, stride) == 12 &&
                  offsetof(RasterImageInfo, bytesPerPixel) == 16,
              "RasterImageInfo field offsets");
#endif
