#pragma once
// The settings of one glyph run, filled by the page parser from a Glyphs
// element and read by XGE::SetFont.
#include <cstdint>

#include "font/XGE_FontEngine.h"

struct tag_GlyphData {
    float emSize;  // page units (1/96 inch)
    float originX;
    float originY;
    const char* fontUri;  // resolved path of the font
    XGE_FONTSTYLE styleSimulations;
    tag_GlyphIndices* indices;  // handed to OutputText
    int32_t faceIndex;
    uint16_t flags;  // XGE_FACE_RIGHT_TO_LEFT (odd bidi level), XGE_FACE_SIDEWAYS
    int32_t caretStopCount;
    const uint8_t* caretStops;
};
