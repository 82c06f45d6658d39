#pragma once
// Shared helpers of the font engine tests: a direct FreeType face sized the
// way the engine sizes its faces.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "font/FT_FontEngine.h"
#include "io/XGE_UriSource.h"
#include "support/support.h"

namespace fonttest {

inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

using support::ReadFile;
using support::TempDir;

// FreeType face opened directly from a file, at the engine's character size
// for an em size in 96-dpi pixels.
class RefFace {
  public:
    RefFace(const char* path, double emPixels) {
        FT_Init_FreeType(&lib);
        if (FT_New_Face(lib, path, 0, &face)) face = nullptr;
        if (face) FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::floor(emPixels / 96 * 72 * 64 + 0.5)), 576, 576);
    }
    ~RefFace() {
        if (face) FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
    // Glyph-space (y up) matrix a b / c d, in device pixels per em pixel.
    FT_GlyphSlot Load(uint32_t glyph, double a, double b, double c, double d, FT_Int32 flags) {
        FT_Matrix m = {Fix(a / 6), Fix(b / 6), Fix(c / 6), Fix(d / 6)};
        FT_Set_Transform(face, &m, nullptr);
        // Unhinted, as the engine loads glyphs.
        return FT_Load_Glyph(face, glyph, flags | FT_LOAD_NO_HINTING) ? nullptr : face->glyph;
    }
    static FT_Fixed Fix(double v) { return static_cast<FT_Fixed>(std::floor(v * 65536 + 0.5)); }

    FT_Library lib = nullptr;
    FT_Face face = nullptr;
};

inline std::vector<uint8_t> Rows(const uint8_t* p, int rows, int pitch) {
    return p ? std::vector<uint8_t>(p, p + static_cast<size_t>(rows) * pitch) : std::vector<uint8_t>();
}

class FontEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterUriFile();
        engine = static_cast<FT_FontEngine*>(InitFontEngine());
        ASSERT_NE(engine, nullptr);
        engine->SetTransform(&XGE_IDENTITY_MATRIX);
    }
    void TearDown() override { ReleaseFontEngine(engine); }

    uint32_t Glyph(uint32_t cp) {
        uint32_t g = 0;
        engine->MapUTF8ToIndex(cp, &g);
        return g;
    }

    FT_FontEngine* engine = nullptr;
};

}  // namespace fonttest
