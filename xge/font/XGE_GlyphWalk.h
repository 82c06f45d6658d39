#pragma once
// The walk over one glyph run: which glyph comes next from the run's Indices
// and its UTF-8 text, where the entry's offsets place it and how far the pen
// moves after it. Shared by run measurement and the text renderer.
#include <cstdint>

#include "font/XGE_FontEngine.h"

class XGE_GlyphWalk {
  public:
    // text may be null; indices (ended by an XGE_GLYPH_END record) may be null.
    XGE_GlyphWalk(XGE_FontEngine* engine, const char* text, const tag_GlyphIndices* indices)
        : engine_(engine), text_(text && *text ? text : nullptr), next_(indices) {}

    enum { kEnd = 0, kGlyph = 1, kBadCharacter = -1 };
    // The next glyph of the run. Entries without a glyph index take theirs
    // from the text; a cluster map consumes its count of UTF-16 code units of
    // the text (a character outside the Basic Multilingual Plane counts two)
    // for its count of glyphs; other entries consume one character; after the
    // entries the text goes on alone. kEnd when the next glyph needs a
    // character and none is left; kBadCharacter for a sequence that does not
    // decode or a code point that does not map.
    int Next(uint32_t* glyph);
    // The record of the glyph Next answered; null for glyphs of the text alone.
    const tag_GlyphIndices* Entry() const { return entry_; }

    // The entry's u and v offsets through m (16.16, y down); u is negated for
    // right-to-left faces.
    _XGE_POINT_FIXED Offset(const _XGE_MATRIX_REAL& m) const;
    // Moves the pen (16.16, y down) after the glyph: by the entry's advance
    // along m's first row, else by the font engine's last advance with the
    // signs sx, sy applied to its x and y (which are y up).
    void Advance(const _XGE_MATRIX_REAL& m, int sx, int sy, int64_t* penX, int64_t* penY) const;

  private:
    // 1 and the code point, 0 when no text is left, -1 for an invalid sequence.
    int Take(uint32_t* cp);

    XGE_FontEngine* engine_;
    const char* text_;
    const tag_GlyphIndices* next_;
    const tag_GlyphIndices* entry_ = nullptr;
    int32_t clusterLeft_ = 0;  // glyphs of the open cluster still to come
    uint32_t clusterChar_ = 0;
    bool clusterHasChar_ = false;
};

// A 16.16 pen coordinate kept in 64 bits, as a device coordinate.
inline int32_t XGE_PenCoordinate(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < -INT32_MAX ? -INT32_MAX : static_cast<int32_t>(v);
}
