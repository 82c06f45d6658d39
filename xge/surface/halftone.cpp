/*
 * Turns RGB rows into 1-bit rows by comparing gamma-corrected grey with a threshold table built at
 * compile time. Each output row depends only on its source row and y, so rows can be converted in
 * any order, but y must be the true row number or the pattern breaks between rows.
 */
#include "surface/halftone.h"

namespace {

struct DitherTable {
    uint8_t v[256][256];
};

constexpr DitherTable makeDither() {
    DitherTable m{};
    for (unsigned y = 0; y < 256; ++y) {
        for (unsigned x = 0; x < 256; ++x) {
            // Bayer index: interleave the bits of (x ^ y) and y, finest level most significant.
            unsigned v = 0;
            const unsigned a = x ^ y;
            // Bit 0 of the coordinates enters first and ends up on top. The top-left 2 x 2 cells
            // become 0, 128 in row 0 and 192, 64 in row 1.
            for (int b = 0; b < 8; ++b) v = (v << 2) | (((a >> b) & 1u) << 1) | ((y >> b) & 1u);
            // Keeping the high byte drops coordinate bits 4 to 7, so the pattern repeats every 16
            // pixels.
            m.v[y][x] = uint8_t(v >> 8);
        }
    }
    return m;
}

constexpr DitherTable kDither = makeDither();

}  // namespace

// 255 * (i / 255)^(1 / 2.2), rounded.
const uint8_t gamma22[256] = {
      0,  21,  28,  34,  39,  43,  46,  50,  53,  56,  59,  61,  64,  66,  68,  70,
     72,  74,  76,  78,  80,  82,  84,  85,  87,  89,  90,  92,  93,  95,  96,  98,
     99, 101, 102, 103, 105, 106, 107, 109, 110, 111, 112, 114, 115, 116, 117, 118,
    119, 120, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135,
    136, 137, 138, 139, 140, 141, 142, 143, 144, 144, 145, 146, 147, 148, 149, 150,
    151, 151, 152, 153, 154, 155, 156, 156, 157, 158, 159, 160, 160, 161, 162, 163,
    164, 164, 165, 166, 167, 167, 168, 169, 170, 170, 171, 172, 173, 173, 174, 175,
    175, 176, 177, 178, 178, 179, 180, 180, 181, 182, 182, 183, 184, 184, 185, 186,
    186, 187, 188, 188, 189, 190, 190, 191, 192, 192, 193, 194, 194, 195, 195, 196,
    197, 197, 198, 199, 199, 200, 200, 201, 202, 202, 203, 203, 204, 205, 205, 206,
    206, 207, 207, 208, 209, 209, 210, 210, 211, 212, 212, 213, 213, 214, 214, 215,
    215, 216, 217, 217, 218, 218, 219, 219, 220, 220, 221, 221, 222, 223, 223, 224,
    224, 225, 225, 226, 226, 227, 227, 228, 228, 229, 229, 230, 230, 231, 231, 232,
    232, 233, 233, 234, 234, 235, 235, 236, 236, 237, 237, 238, 238, 239, 239, 240,
    240, 241, 241, 242, 242, 243, 243, 244, 244, 245, 245, 246, 246, 247, 247, 248,
    248, 249, 249, 249, 250, 250, 251, 251, 252, 252, 253, 253, 254, 254, 255, 255,

};

const uint8_t (&dither_matrix)[256][256] = kDither.v;

void halftone_row(const uint8_t* src, uint8_t* dst, int y, int count, int invert, const uint8_t* gamma) {
    if (count <= 0) return;
    const uint8_t* g = gamma ? gamma : gamma22;
    const uint8_t* thresholds = dither_matrix[unsigned(y) & 255u];
    uint8_t acc = 0;
    int i = 0;
    for (; i < count; ++i, src += 3) {
        // The weights add up to 32, so the shift by 5 keeps the index within 0..255.
        const int grey = g[(11 * src[0] + 16 * src[1] + 5 * src[2]) >> 5];
        // Black needs its own test because a threshold of 0 would let it through as light. Source
        // grey 128 becomes 186 and is dark where the threshold is 187 or more.
        const bool dark = grey == 0 || (grey != 255 && grey < thresholds[i & 255]);
        acc = uint8_t((acc << 1) | (dark == (invert != 0) ? 1 : 0));
        if ((i & 7) == 7) {
            *dst++ = acc;
            acc = 0;
        }
    }
    // Left-aligns a partial byte: after 10 pixels, two bits move up by 6.
    if (i & 7) *dst = uint8_t(acc << (8 - (i & 7)));
}
