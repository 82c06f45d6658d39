/*
 * Encodes raw samples in memory and returns the finished file as a byte vector, so a caller needs
 * no fixture on disk. Both writers take tightly packed rows, top row first, and trust the caller
 * to pass enough bytes. Neither reports failure: the error handling is the libraries' default,
 * which ends the process.
 */
#pragma once
// Small JPEG and PNG files written with libjpeg and libpng, for tests and
// benchmarks of the decoders.
#include <png.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace test_images {

using Bytes = std::vector<uint8_t>;

// A grey, RGB or CMYK JPEG (1, 3 or 4 components) of w x h from `pixels`.
inline Bytes MakeJpeg(uint32_t w, uint32_t h, const Bytes& pixels, int components = 3, int quality = 100) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = components;
    c.in_color_space = components == 4 ? JCS_CMYK : components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Picks its defaults from in_color_space, so the colour space has to be set first; the quality
    // call then changes the tables made here.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (uint32_t y = 0; y < h; ++y) {
        JSAMPROW row = const_cast<uint8_t*>(&pixels[size_t(y) * w * size_t(components)]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes b(out, out + size);
    // jpeg_mem_dest allocates the buffer with malloc and leaves it to the caller, so it is copied
    // and then freed.
    std::free(out);
    return b;
}

// A PNG written with libpng.
inline Bytes MakePng(uint32_t w, uint32_t h, int colorType, int depth, const Bytes& rows, bool trns = false,
              uint32_t ppm = 0) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, depth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color pal[256];
        for (int i = 0; i < 256; ++i) pal[i] = {png_byte(i), png_byte(255 - i), png_byte(i / 2)};
        // The palette length follows the bit depth: depth 2 writes 4 of the 256 entries.
        png_set_PLTE(png, info, pal, 1 << depth);
    }
    png_byte alphas[4] = {0, 64, 128, 200};
    png_color_16 key = {};
    // The colour type decides which argument counts: a palette image stores the four alphas, a
    // grey or RGB image the all-zero key, which marks black.
    if (trns) png_set_tRNS(png, info, alphas, 4, &key);
    if (ppm) png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // Packed depths work too: 4 bytes for 2 rows give a stride of 2. h must not be 0.
    const size_t stride = rows.size() / h;
    for (uint32_t y = 0; y < h; ++y) png_write_row(png, &rows[y * stride]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace test_images
