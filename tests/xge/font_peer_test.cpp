// Fixtures made by tests/xge/font_fixtures.py (fontTools): a symbol font
// without a Unicode map, and an obfuscated copy of a clear font.
#include "font_test_util.h"

using namespace fonttest;

namespace {

// Without PROJECT_SOURCE_DIR the path is relative, so the tests must then run from the project
// root.
std::string Script() {
    const char* root = std::getenv("PROJECT_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/xge/font_fixtures.py";
}

// The arguments pass through a shell, so callers put quotes round paths themselves; only exit
// status 0 counts as success.
bool RunScript(const std::string& args) {
    return std::system(("/usr/bin/python3 '" + Script() + "' " + args).c_str()) == 0;
}

using FontPeer = FontEngineTest;

// The font's glyphs are reached at 0xF000 plus the character code, so 'A' (0x41) is found at
// 0xF041 while plain 0x41 gives glyph 0.
TEST_F(FontPeer, SymbolFontOpensWithItsSymbolMap) {
    TempDir dir;
    std::string path = dir.path() + "/symbol.ttf";
    ASSERT_TRUE(RunScript("symbol '" + path + "'"));
    engine->LoadFace(path.c_str(), 12, XGE_FONTSTYLE_NONE, 0, 0);
    auto* face = static_cast<FT_Face>(engine->GetFaceObject());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->charmap->encoding, FT_ENCODING_MS_SYMBOL);
    EXPECT_NE(Glyph(0xF041), 0u);
    EXPECT_NE(Glyph(0xF042), Glyph(0xF041));
    EXPECT_EQ(Glyph('A'), 0u);
    EXPECT_EQ(engine->LoadGlyphBitmap(Glyph(0xF041), 0), 0);
    EXPECT_GT(engine->lastGlyph.width, 0);
}

TEST_F(FontPeer, ScriptObfuscatedFontRendersLikeTheClearFont) {
    TempDir dir;
    const std::string guid = "A3C9E1F0-5B7D-4C2E-9F8A-6D4B2C0E1A35";
    ASSERT_TRUE(RunScript("obfuscate '" + std::string(kDejaVuSerif) + "' '" + dir.path() + "' " + guid));
    std::string obf = dir.path() + "/" + guid + ".odttf";
    std::vector<uint8_t> clearBytes = ReadFile(kDejaVuSerif), obfBytes = ReadFile(obf);
    ASSERT_EQ(clearBytes.size(), obfBytes.size());
    // The script may change the first 32 bytes only; the next check requires the rest to be
    // identical.
    EXPECT_NE(std::vector<uint8_t>(clearBytes.begin(), clearBytes.begin() + 32),
              std::vector<uint8_t>(obfBytes.begin(), obfBytes.begin() + 32));
    EXPECT_TRUE(std::equal(clearBytes.begin() + 32, clearBytes.end(), obfBytes.begin() + 32));
    std::string renamed = dir.Write("serif.odttf", obfBytes);

    for (XGE_FONTSTYLE style : {XGE_FONTSTYLE_NONE, XGE_FONTSTYLE_BOLD_ITALIC}) {
        for (uint32_t cp : {uint32_t('Q'), uint32_t('g'), uint32_t(0xdf)}) {
            engine->LoadFace(kDejaVuSerif, 30, style, 0, 0);
            ASSERT_EQ(engine->LoadGlyphBitmap(Glyph(cp), 0), 0);
            XGE_GlyphInfo clear = engine->lastGlyph;
            std::vector<uint8_t> pixels = Rows(clear.bitmap, clear.rows, clear.bytesPerRow);
            // The file name is the only source of the key, so this load must use the name the
            // script gave the file. Equal pixels and advances show that the header was restored.
            engine->LoadFace(obf.c_str(), 30, style, 0, 0);
            ASSERT_NE(engine->GetFaceObject(), nullptr);
            ASSERT_EQ(engine->LoadGlyphBitmap(Glyph(cp), 0), 0);
            EXPECT_EQ(Rows(engine->lastGlyph.bitmap, engine->lastGlyph.rows, engine->lastGlyph.bytesPerRow), pixels);
            EXPECT_EQ(engine->lastGlyph.advanceX, clear.advanceX);
        }
    }
    // The same bytes under a name that holds no GUID give no key, so the header stays unreadable
    // and no face may open.
    engine->LoadFace(renamed.c_str(), 30, XGE_FONTSTYLE_NONE, 0, 0);
    EXPECT_EQ(engine->GetFaceObject(), nullptr);
}

}  // namespace
