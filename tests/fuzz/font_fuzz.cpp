// Loads the input as a font (in the clear, or as an obfuscated part named by
// a GUID) and measures, renders and outlines a few glyphs. The first byte
// picks the style, face flags and name; the second the em size.
#include "font/FT_FontEngine.h"
#include "fuzz_main.h"
#include "geometry/XGE_PathGeometry.h"
#include "io/XGE_UriSource.h"

namespace {

const uint8_t* g_font = nullptr;
uint32_t g_fontSize = 0;

XGE_UriSource* FuzzSource(const char* uri) {
    if (std::strncmp(uri, "fuzz:", 5) != 0) return nullptr;
    return new Memory_UriSource(g_font, g_fontSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput || size < 3) return 0;
    static XGE_FontEngine* engine = [] {
        RegisterNewUri(FuzzSource);
        return InitFontEngine();
    }();
    auto copy = fuzz::ExactCopy(data + 2, size - 2);
    g_font = copy.get();
    g_fontSize = static_cast<uint32_t>(size - 2);

    const uint8_t mode = data[0];
    const char* name = (mode & 0x10) ? "fuzz:fonts/0B1F4C5D-2E3A-4B6C-8D9E-0F1A2B3C4D5E.odttf" : "fuzz:font.ttf";
    const float emSize = 1.0f + data[1];
    const _XGE_MATRIX_REAL m = {1.0f, 0.0f, (mode & 0x20) ? 0.5f : 0.0f, 1.0f, 0.0f, 0.0f};
    engine->SetTransform(&m);
    engine->LoadFace(name, emSize, static_cast<XGE_FONTSTYLE>(mode & 3), 0, (mode >> 2) & 3);
    if (engine->GetFaceObject()) {
        int32_t box[4], count, positions[2 * 16];
        engine->GetTextBBox("Ab\xc3\xa9", nullptr, box, &count, positions, 16, mode & 0x40);
        for (uint32_t cp : {0x41u, 0x67u, 0xF041u}) {
            uint32_t glyph = 0;
            engine->MapUTF8ToIndex(cp, &glyph);
            engine->LoadGlyphBitmap(glyph, mode & 0x80);
            XGE_PathGeometry path;
            engine->LoadGlyphOutline(glyph, {0x10000, 0x20000}, &path, 1);
        }
        engine->LoadGlyphBitmap(1, 0);
        engine->GetFontDesender();
    }
    // Faces read their stream lazily: close them before the input goes.
    engine->DeleteFontCache();
    return 0;
}
