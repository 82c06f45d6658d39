#pragma once
// Attribute value syntax of page markup: numbers, number and boolean lists,
// colours in the "#", "sc#" and "ContextColor" notations.
#include <cstdint>

enum XGE_COLORSPACE : int32_t {
    XGE_COLORSPACE_SRGB = 0,
    XGE_COLORSPACE_SCRGB = 1,  // linear
    XGE_COLORSPACE_PROFILE = 2,
};

// The result of a colour scan.
struct ColorInfo {
    XGE_COLORSPACE space;
    int32_t count;      // values in use, alpha included
    char* profilePath;  // owned, profile colours only
    union {
        int16_t q15[4];   // spaces 0 and 1: alpha, red, green, blue
        float real[16];   // space 2: the values as written, alpha first
    } values;
};

// Clears a record (its profile path freed).
void xpsClearColorInfo(ColorInfo* info);

// One decimal number at the start of text; 1 and the value in *out (when not
// null), or 0. Only finite values are read.
int float_scan(const char* text, float* out);

// Reads up to n numbers from text, advancing it; 1 when exactly n were read.
// *count (when given) receives the number read.
int xpsScanReals(const char*& text, float* out, int n, int* count);
// Reads n booleans ("T", "t", "Y", "y" or "1" start a true value); 1 when all were read.
int xpsScanBools(const char*& text, bool* out, int n);
// Scans a colour in the requested space (0 or 1): 4 for "#" forms, the number
// of values for "sc#" (3 or 4) and "ContextColor", else 0. resolveProfile
// turns a profile URI into the path kept in the record (a heap string).
int xpsScanColor(const char* text, ColorInfo* info, XGE_COLORSPACE space,
                 char* (*resolveProfile)(const char* uri, void* user), void* user);

// sRGB encoding (1025 entries over 0..1) and decoding (256 entries over 8-bit
// values), Q15.
const uint16_t* xpsSrgbEncodeTable();
const uint16_t* xpsSrgbDecodeTable();
