#pragma once
// XGE_FontEngine over FreeType: faces read through byte sources as FreeType
// streams (undoing the font obfuscation of XPS packages), sized at six times
// 96 dpi and scaled back through the glyph transform, with synthetic italic
// (shear), sideways glyphs, synthetic bold of the engine's own strengths,
// glyph outlines as path geometry and run measurement.
#include <ft2build.h>
#include FT_FREETYPE_H

#include "font/XGE_FontEngine.h"

class FT_FontEngine : public XGE_FontEngine {
  public:
    FT_FontEngine();
    ~FT_FontEngine() override;

    // False when FreeType could not start; such an engine opens no face.
    bool IsReady() const { return library_ != nullptr; }

    void* GetFaceObject() override { return face_; }
    XGE_STATUS RemoveFaceObject(void* face, void* handle) override;
    void* SetFace(const char* name, float size, XGE_FONTSTYLE style, int faceIndex, uint32_t flags) override;
    XGE_STATUS SetFace(void* face, const char* name) override;
    XGE_STATUS LoadGlyphBitmap(uint32_t glyph, int monochromeHint) override;
    XGE_STATUS GetTextBBox(const char* text, const tag_GlyphIndices* indices, int32_t box[4], int32_t* count,
                           int32_t* positions, int32_t capacity, int renderFlag) override;
    XGE_STATUS MapUTF8ToIndex(uint32_t codePoint, uint32_t* index) override;
    XGE_STATUS LoadGlyphOutline(uint32_t glyph, _XGE_POINT_FIXED origin, XGE_PathGeometry* path,
                                int first) override;
    float GetFontDesender() override;

    // Glyphs whose em size in device pixels exceeds this load monochrome and
    // are not cached.
    static constexpr float kLargeGlyphPixels = 150.0f;

    // The matrices of the next glyph load: the FreeType glyph matrix (with
    // italic shear, sideways rotation and the 1/6 scale), the same before the
    // scale, and the positioning matrix (the transform scaled by 1/6).
    struct GlyphTransform {
        FT_Matrix ft;
        _XGE_MATRIX_REAL glyph;
        _XGE_MATRIX_REAL position;
    };
    // False when the transform does not fit FreeType's 16.16 matrix.
    bool SetFontTransform(GlyphTransform* out) const;

    // The de-obfuscation key of an obfuscated font part: its file name must be
    // a GUID (8-4-4-4-12 hexadecimal digits) followed by an extension. False
    // for any other name.
    static bool ObfuscationKey(const char* uri, uint8_t key[32]);

  private:
    // Loads the glyph into the face's slot and applies synthetic bold.
    // phaseX shifts the glyph right by quarters of a pixel.
    FT_Error LoadSlot(uint32_t glyph, FT_Int32 loadFlags, const GlyphTransform& t, int phaseX = 0);
    // Copies the slot's bitmap, metrics and offsets into lastGlyph.
    void RecordSlot(const GlyphTransform& t);

    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};
