// Ordered-dither halftoning of 8-bit RGB rows to 1-bit rows (bilevel output).
#pragma once

#include <cstdint>

// Gamma-2.2 curve from linear grey to display grey: entry 0 is 0, 255 is 255.
extern const uint8_t gamma22[256];

// 256 x 256 threshold array indexed [y mod 256][x mod 256]; every level 0..255
// occurs exactly 256 times (a recursive 2 x 2 ordered-dither pattern).
extern const uint8_t (&dither_matrix)[256][256];

// Halftones `count` RGB pixels of `src` (three bytes each) into `dst`, most
// significant bit first, eight pixels per byte; bits after the last pixel of the
// final byte are cleared. Without `invert` a set bit is white, with it black.
// `gamma` may be null for gamma22.
void halftone_row(const uint8_t* src, uint8_t* dst, int y, int count, int invert, const uint8_t* gamma);
