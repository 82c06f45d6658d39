/*
 * Checks the font engine's UTF-8 decoding, transforms, face and glyph caches, bitmaps, outlines,
 * text runs and key-scrambled font files. A typical test sets a transform, loads a face and then
 * loads a glyph, in that order, because the transform is part of the face's cache key. Results
 * arrive in the engine's lastGlyph, which the next load overwrites, so tests copy what they
 * compare later. Expected images and paths come from a separate FreeType face on which the tests
 * repeat the engine's matrix and emboldening arithmetic.
 */
#include "font_test_util.h"

#include FT_BITMAP_H

#include <set>
#include "geometry/XGE_PathGeometry.h"

using namespace fonttest;

namespace {

// A length of 0 marks a sequence that must be rejected, and the decoded value must then be 0 too.
struct Utf8Case {
    const char* text;
    int length;
    uint32_t value;
};

TEST(FontUtf8, Sequences) {
    const Utf8Case cases[] = {
        {"A", 1, 0x41},
        {"\x7f", 1, 0x7f},
        {"\xc3\xa9x", 2, 0xe9},
        {"\xdf\xbf", 2, 0x7ff},
        {"\xe2\x82\xac", 3, 0x20ac},
        {"\xef\xbf\xbd", 3, 0xfffd},
        {"\xf0\x9f\x98\x80", 4, 0x1f600},
        {"\xf0\x90\x80\x80", 4, 0x10000},
        {"", 0, 0},                  // terminating zero
        {"\xff", 0, 0},              // no lead byte
        {"\x80\x80", 0, 0},          // continuation as lead
        {"\xf8\x88\x80\x80\x80", 0, 0},
        {"\xc3", 0, 0},              // truncated at the end of the text
        {"\xe2\x82", 0, 0},
        {"\xf0\x9f\x98", 0, 0},
        {"\xc3\x41", 0, 0},          // continuation without 10xxxxxx
        {"\xe2\xc2\xac", 0, 0},
        {"\xf0\x9f\x98\xff", 0, 0},
    };
    for (const Utf8Case& c : cases) {
        // An exact-size copy, so a read past the terminating zero is an ASan report.
        size_t n = std::strlen(c.text) + 1;
        std::vector<char> copy(c.text, c.text + n);
        // The starting value is neither 0 nor an expected result, so a rejected sequence passes
        // only if the decoder really writes 0.
        uint32_t v = 0xdead;
        EXPECT_EQ(XGE_FontEngine::GetUtf8Value(copy.data(), &v), c.length) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    uint32_t v = 1;
    EXPECT_EQ(XGE_FontEngine::GetUtf8Value(nullptr, &v), 0);
    EXPECT_EQ(v, 0u);
}

TEST(FontTransform, ConcatAppliesTheGivenMatrixFirst) {
    auto* e = InitFontEngine();
    ASSERT_NE(e, nullptr);
    // A new engine starts with 65536 on the diagonal instead of 1; SetTransform below replaces
    // that scale before anything is concatenated.
    EXPECT_EQ(e->currentTransform.m11, 65536.0f);
    EXPECT_EQ(e->currentTransform.m22, 65536.0f);
    const _XGE_MATRIX_REAL t = {2, 0, 0, 3, 10, 20};
    const _XGE_MATRIX_REAL m = {0, 1, -1, 0, 5, 7};
    e->SetTransform(&t);
    e->ConcatTransform(&m);
    // (x, y) -> m -> t
    _XGE_POINT_REAL p = XGE_TransformPoint(t, XGE_TransformPoint(m, {1.5f, -2.0f}));
    // With these numbers m takes (1.5, -2) to (7, 8.5), and t takes that to (24, 45.5). The
    // opposite order would give a different point.
    _XGE_POINT_REAL q = XGE_TransformPoint(e->currentTransform, {1.5f, -2.0f});
    EXPECT_FLOAT_EQ(p.x, q.x);
    EXPECT_FLOAT_EQ(p.y, q.y);
    ReleaseFontEngine(e);
    ReleaseFontEngine(nullptr);
}

using FontFaceCache = FontEngineTest;

TEST_F(FontFaceCache, SameFontTwiceIsOneEntryAndDxDyHit) {
    engine->LoadFace(kDejaVuSans, 12, XGE_FONTSTYLE_NONE, 0, 0);
    void* face = engine->GetFaceObject();
    ASSERT_NE(face, nullptr);
    const XGE_FaceCacheEntry* first = engine->CurrentEntry();
    // The stamp rises on each use of an entry and is 0 in an unused one, which is how the loops
    // below count occupied entries.
    uint32_t stamp = first->stamp;

    _XGE_MATRIX_REAL moved = XGE_IDENTITY_MATRIX;
    moved.dx = 33;
    moved.dy = -7;
    engine->SetTransform(&moved);
    // A translation moves a glyph without changing its shape, so dx and dy are left out of the key
    // and this load must hit.
    engine->LoadFace(kDejaVuSans, 12, XGE_FONTSTYLE_NONE, 0, 0);
    EXPECT_EQ(engine->CurrentEntry(), first);
    EXPECT_EQ(engine->GetFaceObject(), face);
    EXPECT_GT(first->stamp, stamp);

    int used = 0;
    for (int i = 0; i < XGE_FontEngine::kFaceCacheSize; ++i) used += engine->FaceEntry(i).stamp != 0;
    EXPECT_EQ(used, 1);

    // m11 is part of the key; so are size, style, flags and face index.
    moved.m11 = 2;
    engine->SetTransform(&moved);
    engine->LoadFace(kDejaVuSans, 12, XGE_FONTSTYLE_NONE, 0, 0);
    EXPECT_NE(engine->CurrentEntry(), first);
    engine->LoadFace(kDejaVuSans, 13, XGE_FONTSTYLE_NONE, 0, 0);
    engine->LoadFace(kDejaVuSans, 13, XGE_FONTSTYLE_BOLD, 0, 0);
    engine->LoadFace(kDejaVuSans, 13, XGE_FONTSTYLE_BOLD, 0, XGE_FACE_SIDEWAYS);
    used = 0;
    for (int i = 0; i < XGE_FontEngine::kFaceCacheSize; ++i) used += engine->FaceEntry(i).stamp != 0;
    // The first entry is joined by one for m11 = 2, one for size 13, one for bold and one for
    // sideways.
    EXPECT_EQ(used, 5);

    // Back to the first entry: its face becomes current again.
    engine->SetTransform(&XGE_IDENTITY_MATRIX);
    engine->LoadFace(kDejaVuSans, 12, XGE_FONTSTYLE_NONE, 0, 0);
    EXPECT_EQ(engine->CurrentEntry(), first);
    EXPECT_EQ(engine->GetFaceObject(), face);
    // A hit must also restore the size: the load before this one left it at 13.
    EXPECT_EQ(engine->currentSize, 12.0f);
}

TEST_F(FontFaceCache, EleventhFontEvictsTheLeastRecentlyUsed) {
    TempDir dir;
    std::vector<uint8_t> bytes = ReadFile(kDejaVuSans);
    std::vector<std::string> names;
    // The cache tells fonts apart by file name, so eleven copies of one font count as eleven
    // different fonts.
    for (int i = 0; i < 11; ++i) names.push_back(dir.Write("f" + std::to_string(i) + ".ttf", bytes));
    for (int i = 0; i < 10; ++i) {
        engine->LoadFace(names[i].c_str(), 12, XGE_FONTSTYLE_NONE, 0, 0);
        ASSERT_NE(engine->GetFaceObject(), nullptr);
        // Each entry gets a cached glyph here; without it, the later check that the reused entry
        // holds no glyphs would prove nothing.
        ASSERT_EQ(engine->LoadGlyphBitmap(Glyph('a'), 0), 0);
    }
    engine->LoadFace(names[0].c_str(), 12, XGE_FONTSTYLE_NONE, 0, 0);  // 1 is now the oldest
    engine->LoadFace(names[10].c_str(), 12, XGE_FONTSTYLE_NONE, 0, 0);
    ASSERT_NE(engine->GetFaceObject(), nullptr);
    std::set<std::string> cached;
    for (int i = 0; i < XGE_FontEngine::kFaceCacheSize; ++i) {
        const XGE_FaceCacheEntry& e = engine->FaceEntry(i);
        ASSERT_NE(e.stamp, 0u);
        cached.insert(e.name);
        if (e.name == names[10]) {
            EXPECT_EQ(e.glyphs.Count(), 0);  // the evicted entry's glyphs went with it
        }
    }
    // Names 0 to 9 fill the ten entries, the reload makes 0 the newest, and 10 takes the place of
    // 1. What remains is 0 and 2 to 10, ten names in all.
    EXPECT_EQ(cached.count(names[1]), 0u);
    EXPECT_EQ(cached.count(names[0]), 1u);
    EXPECT_EQ(cached.count(names[10]), 1u);
    EXPECT_EQ(cached.size(), 10u);
}

TEST_F(FontFaceCache, NamesWithEqualHashesKeepTheirOwnFaces) {
    TempDir dir;
    // Equal-length suffixes with equal hashes give equal hashes after any prefix.
    std::string sans = dir.Write("eqqrpyh.ttf", ReadFile(kDejaVuSans));
    std::string serif = dir.Write("d5c4y0k.ttf", ReadFile(kDejaVuSerif));
    // The test depends on this collision. If the hash function changes, new file names with equal
    // hashes are needed, or the test no longer shows that a hit compares the names themselves.
    ASSERT_EQ(XGE_FontEngine::HashName(sans.c_str()), XGE_FontEngine::HashName(serif.c_str()));

    engine->LoadFace(sans.c_str(), 40, XGE_FONTSTYLE_NONE, 0, 0);
    void* a = engine->GetFaceObject();
    engine->LoadFace(serif.c_str(), 40, XGE_FONTSTYLE_NONE, 0, 0);
    void* b = engine->GetFaceObject();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Different pointers alone could still both be the first font; the family name shows that the
    // second file was opened.
    EXPECT_STREQ(static_cast<FT_Face>(b)->family_name, "DejaVu Serif");
}

TEST_F(FontFaceCache, FailedLoadLeavesNoFaceAndTheOldEntryComesBack) {
    engine->LoadFace(kDejaVuSans, 12, XGE_FONTSTYLE_NONE, 0, 0);
    void* face = engine->GetFaceObject();
    ASSERT_NE(face, nullptr);
    engine->LoadFace("/nonexistent/font.ttf", 12, XGE_FONTSTYLE_NONE, 0, 0);
    // A failed load must clear the current face, or later glyph loads would silently draw with the
    // previous font. The glyph load below therefore reports 1.
    EXPECT_EQ(engine->GetFaceObject(), nullptr);
    EXPECT_EQ(engine->LoadGlyphBitmap(3, 0), 1);
    engine->LoadFace(kDejaVuSans, 12, XGE_FONTSTYLE_NONE, 0, 0);
    EXPECT_EQ(engine->GetFaceObject(), face);

    // Emptying the cache also drops the current face, so a new LoadFace is needed before any glyph
    // can be loaded.
    engine->DeleteFontCache();
    EXPECT_EQ(engine->GetFaceObject(), nullptr);
    for (int i = 0; i < XGE_FontEngine::kFaceCacheSize; ++i) EXPECT_EQ(engine->FaceEntry(i).stamp, 0u);
}

TEST_F(FontFaceCache, BadFacesFailCleanly) {
    TempDir dir;
    std::string junk = dir.Write("junk.ttf", std::vector<uint8_t>(300, 0x41));
    std::vector<uint8_t> sans = ReadFile(kDejaVuSans);
    std::string truncated = dir.Write("cut.ttf", std::vector<uint8_t>(sans.begin(), sans.begin() + 2000));
    const float nan = std::nanf("");
    // The cases cover bytes that are no font, a font cut after 2000 bytes, face indices outside
    // the file, sizes that are NaN, huge or zero, and an empty name. Each must leave the current
    // face null.
    struct {
        const char* name;
        float size;
        int index;
    } cases[] = {
        {junk.c_str(), 12, 0}, {truncated.c_str(), 12, 0}, {kDejaVuSans, 12, 5},  {kDejaVuSans, 12, -1},
        {kDejaVuSans, nan, 0}, {kDejaVuSans, 1e30f, 0},     {kDejaVuSans, 0, 0},   {"", 12, 0},
    };
    for (const auto& c : cases) {
        engine->LoadFace(c.name, c.size, XGE_FONTSTYLE_NONE, c.index, 0);
        EXPECT_EQ(engine->GetFaceObject(), nullptr) << c.name << " " << c.size << " " << c.index;
    }
}

using FontBitmaps = FontEngineTest;

// Regular and italic bitmaps equal FreeType's own render of the same glyph
// at the engine's character size and glyph matrix.
TEST_F(FontBitmaps, MatchDirectFreeTypeRender) {
    struct Transform {
        double m11, m12, m21, m22;
    } transforms[] = {{1, 0, 0, 1}, {1.25, 0.1, -0.2, 1.5}};
    for (XGE_FONTSTYLE style : {XGE_FONTSTYLE_NONE, XGE_FONTSTYLE_ITALIC}) {
        for (const Transform& tr : transforms) {
            for (float size : {8.0f, 12.0f, 40.0f}) {
                // The translation of 3 and 4 is absent from the reference matrix below, so it must
                // not influence the bitmap or its metrics.
                const _XGE_MATRIX_REAL m = {float(tr.m11), float(tr.m12), float(tr.m21), float(tr.m22), 3, 4};
                engine->SetTransform(&m);
                engine->LoadFace(kDejaVuSans, size, style, 0, 0);
                ASSERT_NE(engine->GetFaceObject(), nullptr);
                RefFace ref(kDejaVuSans, size);
                // Device y points down and FreeType's up; italic shears x by 0.375 per unit of y.
                double a = tr.m11, b = -tr.m21, c = -tr.m12, d = tr.m22;
                // The shear is multiplied into the matrix so that it acts before the transform.
                // For the second transform, b goes from 0.2 to 0.66875 and d from 1.5 to 1.4625.
                if (style == XGE_FONTSTYLE_ITALIC) {
                    b += 0.375 * a;
                    d += 0.375 * c;
                }
                for (uint32_t cp : {uint32_t('g'), uint32_t('W'), uint32_t(0xe9), uint32_t(0x20ac)}) {
                    uint32_t g = Glyph(cp);
                    ASSERT_NE(g, 0u);
                    ASSERT_EQ(engine->LoadGlyphBitmap(g, 1), 0);
                    FT_GlyphSlot s = ref.Load(g, a, b, c, d, FT_LOAD_RENDER | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH);
                    ASSERT_NE(s, nullptr);
                    const XGE_GlyphInfo& gi = engine->lastGlyph;
                    SCOPED_TRACE(testing::Message() << "style " << style << " size " << size << " cp " << cp);
                    EXPECT_EQ(gi.monochrome, 0);
                    EXPECT_EQ(gi.width, int(s->bitmap.width));
                    EXPECT_EQ(gi.rows, int(s->bitmap.rows));
                    EXPECT_EQ(gi.bytesPerRow, s->bitmap.pitch);
                    EXPECT_EQ(gi.left, s->bitmap_left);
                    EXPECT_EQ(gi.top, s->bitmap_top);
                    // FreeType's advance is 26.6 and the engine's is 16.16, hence the factor 1024:
                    // 640, which is ten pixels, becomes 655360.
                    EXPECT_EQ(gi.advanceX, s->advance.x * 1024);
                    EXPECT_EQ(gi.advanceY, s->advance.y * 1024);
                    EXPECT_EQ(Rows(gi.bitmap, gi.rows, gi.bytesPerRow),
                              Rows(s->bitmap.buffer, s->bitmap.rows, s->bitmap.pitch));
                }
            }
        }
    }
}

// Small glyphs are cached (a second load answers the cached copy); glyphs
// above 150 device pixels load monochrome and stay out of the cache.
TEST_F(FontBitmaps, CacheAndMonochromeRules) {
    for (XGE_FONTSTYLE style :
         {XGE_FONTSTYLE_NONE, XGE_FONTSTYLE_BOLD, XGE_FONTSTYLE_ITALIC, XGE_FONTSTYLE_BOLD_ITALIC}) {
        for (float size : {8.0f, 12.0f, 40.0f, 200.0f}) {
            SCOPED_TRACE(testing::Message() << "style " << style << " size " << size);
            engine->LoadFace(kDejaVuSans, size, style, 0, 0);
            ASSERT_NE(engine->GetFaceObject(), nullptr);
            const XGE_FaceCacheEntry* entry = engine->CurrentEntry();
            uint32_t g = Glyph('R');
            ASSERT_EQ(engine->LoadGlyphBitmap(g, 0), 0);
            XGE_GlyphInfo first = engine->lastGlyph;
            // The pixels are copied now because the second load may hand out other memory, and the
            // end of the loop compares both renderings.
            std::vector<uint8_t> pixels = Rows(first.bitmap, first.rows, first.bytesPerRow);
            ASSERT_FALSE(pixels.empty());
            ASSERT_EQ(engine->LoadGlyphBitmap(g, 0), 0);
            const XGE_GlyphRecord* rec = entry->glyphs.Find(g, XGE_GLYPH_ANTIALIASED);
            // The large glyph is looked up under both types, since a record stored under either
            // would break the rule that it stays uncached.
            if (size > 150) {
                EXPECT_EQ(first.monochrome, 1);
                EXPECT_EQ(entry->glyphs.Count(), 0);
                EXPECT_EQ(entry->glyphs.Find(g, XGE_GLYPH_MONOCHROME), nullptr);
            } else {
                EXPECT_EQ(first.monochrome, 0);
                ASSERT_NE(rec, nullptr);
                // A hit hands out the record's own buffer, not a copy, so the pointer is only good
                // as long as the record stays in the cache.
                EXPECT_EQ(engine->lastGlyph.bitmap, rec->info.bitmap);
                // Each style and size has its own face entry, so this one glyph accounts for all
                // bytes counted there.
                EXPECT_EQ(entry->glyphs.TotalBytes(), uint64_t(first.rows) * first.bytesPerRow);
            }
            EXPECT_EQ(engine->lastGlyph.width, first.width);
            EXPECT_EQ(engine->lastGlyph.advanceX, first.advanceX);
            EXPECT_EQ(Rows(engine->lastGlyph.bitmap, engine->lastGlyph.rows, engine->lastGlyph.bytesPerRow), pixels);
        }
    }
}

TEST_F(FontBitmaps, MonochromeChoice) {
    const _XGE_MATRIX_REAL hires = {6.25f, 0, 0, 6.25f, 0, 0};
    struct {
        const _XGE_MATRIX_REAL* m;
        float size;
        int hint;
        // As the cases show, the first option turns off the monochrome choice made from hint and
        // size, and the second forces monochrome, even when both are set.
        XGE_FontRenderOptions options;
        uint8_t mono;
    } cases[] = {
        {&hires, 12, 1, {0, 0}, 1},  {&hires, 12, 0, {0, 0}, 0},  {&hires, 10, 1, {0, 0}, 0},
        {&hires, 12, 1, {1, 0}, 0},  {&XGE_IDENTITY_MATRIX, 12, 1, {0, 0}, 0},
        {&XGE_IDENTITY_MATRIX, 12, 0, {0, 1}, 1},  {&XGE_IDENTITY_MATRIX, 12, 0, {1, 1}, 1},
    };
    // With the hint set, 12 x 6.25 = 75 device pixels goes monochrome but 10 x 6.25 = 62.5 does
    // not, so the limit lies between them. Without the hint, 75 stays antialiased.
    for (const auto& c : cases) {
        engine->SetRenderOptions(&c.options);
        engine->SetTransform(c.m);
        engine->LoadFace(kDejaVuSans, c.size, XGE_FONTSTYLE_NONE, 0, 0);
        ASSERT_EQ(engine->LoadGlyphBitmap(Glyph('x'), c.hint), 0);
        EXPECT_EQ(engine->lastGlyph.monochrome, c.mono) << c.m->m22 << " " << c.size << " " << c.hint;
        if (c.mono) {
            // Monochrome rows are 1 bit per pixel; the glyph is cached as type 0.
            EXPECT_GE(engine->lastGlyph.bytesPerRow * 8, engine->lastGlyph.width);
            EXPECT_NE(engine->CurrentEntry()->glyphs.Find(Glyph('x'), XGE_GLYPH_MONOCHROME), nullptr);
        }
    }
    engine->SetRenderOptions(nullptr);
}

// Synthetic bold widens FreeType's render by the engine's strengths: E / 60
// (bold) or E / 82 by E / 60 (bold italic) of the em, at least one pixel in x.
TEST_F(FontBitmaps, SyntheticBoldBitmaps) {
    for (XGE_FONTSTYLE style : {XGE_FONTSTYLE_BOLD, XGE_FONTSTYLE_BOLD_ITALIC}) {
        for (float size : {8.0f, 12.0f, 40.0f, 200.0f}) {
            SCOPED_TRACE(testing::Message() << "style " << style << " size " << size);
            engine->LoadFace(kDejaVuSans, size, style, 0, 0);
            uint32_t g = Glyph('H');
            ASSERT_EQ(engine->LoadGlyphBitmap(g, 0), 0);
            const XGE_GlyphInfo& gi = engine->lastGlyph;

            RefFace ref(kDejaVuSans, size);
            const bool italic = style == XGE_FONTSTYLE_BOLD_ITALIC;
            FT_Int32 flags = FT_LOAD_RENDER | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH | (size > 150 ? FT_LOAD_MONOCHROME : 0);
            FT_GlyphSlot s = ref.Load(g, 1, italic ? 0.375 : 0, 0, 1, flags);
            ASSERT_NE(s, nullptr);
            // units_per_EM times the 16.16 y_scale gives the em in 26.6 units at the size the face
            // was opened with, before the 1/6 matrix shrinks it.
            const double em = FT_MulFix(ref.face->units_per_EM, ref.face->size->metrics.y_scale);
            // The matrix is 1/6 (plus the shear, which moves x by 0.375 of y).
            const double sx = italic ? (em / 82 + 0.375 * (em / 60)) / 6 : em / 60 / 6;
            // Strengths are cut down to whole pixels of 64 units: 213 becomes 192, or three
            // pixels, and 42 becomes 0, which the next line raises to 64.
            const long sxi = static_cast<long>(std::floor(std::floor(sx) / 64)) * 64;
            const long xGrow = italic ? (sx > 63 ? sxi : 64) : (sxi ? sxi : 64);
            // Height has no minimum of one pixel, so small sizes grow wider but not taller.
            const long yGrow = static_cast<long>(std::floor(std::floor(em / 60 / 6) / 64)) * 64;
            FT_Bitmap expected;
            FT_Bitmap_Init(&expected);
            // Emboldening rewrites a bitmap in place, and the slot's bitmap belongs to FreeType,
            // so the work is done on a copy that FT_Bitmap_Done releases.
            FT_Bitmap_Copy(ref.lib, &s->bitmap, &expected);
            ASSERT_EQ(FT_Bitmap_Embolden(ref.lib, &expected, xGrow, yGrow), 0);
            EXPECT_EQ(gi.width, int(expected.width));
            EXPECT_EQ(gi.rows, int(expected.rows));
            EXPECT_EQ(gi.bytesPerRow, expected.pitch);
            // The extra rows go above the glyph, so the top edge rises by as many pixels as the
            // bitmap grows in height.
            EXPECT_EQ(gi.top, s->bitmap_top + yGrow / 64);
            EXPECT_EQ(Rows(gi.bitmap, gi.rows, gi.bytesPerRow), Rows(expected.buffer, expected.rows, expected.pitch));
            // The advance uses divisors of its own, 50 for bold and 69 for bold italic, and is not
            // rounded to whole pixels; the check below allows 1/64 pixel of difference.
            const double advance = italic ? (em / 69) * (1 + 0.375) / 6 : (em / 50) / 6;
            EXPECT_NEAR(gi.advanceX / 1024.0, s->advance.x + advance, 1.0);
            FT_Bitmap_Done(ref.lib, &expected);
        }
    }
}

TEST_F(FontBitmaps, MetricsOnlyRecordsDoNotServeBitmaps) {
    engine->LoadFace(kDejaVuSans, 12, XGE_FONTSTYLE_NONE, 0, 0);
    int32_t box[4], count = 0;
    // Measuring text needs no pixels, so this call leaves a record in the glyph cache that holds
    // metrics but no bitmap.
    ASSERT_EQ(engine->GetTextBBox("Q", nullptr, box, &count, nullptr, 0, 0), 0);
    EXPECT_EQ(count, 1);
    uint32_t g = Glyph('Q');
    EXPECT_NE(engine->LoadCachedBitmap(g, XGE_GLYPH_ANTIALIASED, 0), nullptr);
    // The last argument says whether pixels are required. With 0 the metrics record is enough;
    // with 1 it must count as a miss, or a caller would draw from a null bitmap.
    EXPECT_EQ(engine->LoadCachedBitmap(g, XGE_GLYPH_ANTIALIASED, 1), nullptr);
    // Loading the bitmap replaces the metrics-only record.
    ASSERT_EQ(engine->LoadGlyphBitmap(g, 0), 0);
    // The count stays 1 because the full record takes the place of the old one; a second record
    // for the same glyph and type would be wrong.
    EXPECT_EQ(engine->CurrentEntry()->glyphs.Count(), 1);
    const XGE_GlyphRecord* r = engine->LoadCachedBitmap(g, XGE_GLYPH_ANTIALIASED, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->info.bitmap, nullptr);
}

TEST_F(FontBitmaps, RightToLeftAndSidewaysOffsets) {
    engine->LoadFace(kDejaVuSans, 40, XGE_FONTSTYLE_NONE, 0, XGE_FACE_RIGHT_TO_LEFT);
    uint32_t g = Glyph('b');
    ASSERT_EQ(engine->LoadGlyphBitmap(g, 0), 0);
    XGE_GlyphInfo first = engine->lastGlyph;
    EXPECT_LT(first.advanceX, 0);
    // The glyph's advance box ends at the pen: the shift is its advance.
    EXPECT_NEAR(first.rtlOffset.x / 65536.0, -first.advanceX / 65536.0, 1e-3);
    // A cached glyph answers the same offsets.
    ASSERT_EQ(engine->LoadGlyphBitmap(Glyph('i'), 0), 0);
    // Loading 'i' in between overwrites lastGlyph, so an equal offset here cannot be a leftover
    // from the first load of 'b'.
    ASSERT_EQ(engine->LoadGlyphBitmap(g, 0), 0);
    EXPECT_EQ(engine->lastGlyph.rtlOffset.x, first.rtlOffset.x);

    engine->LoadFace(kDejaVuSans, 40, XGE_FONTSTYLE_NONE, 0, XGE_FACE_SIDEWAYS);
    ASSERT_EQ(engine->LoadGlyphBitmap(g, 0), 0);
    const XGE_GlyphInfo& s = engine->lastGlyph;
    // This is the horizontal middle of the glyph in pixels: left bearing plus half the width,
    // converted from 16.16. The metrics are taken before the 1/6 matrix, hence h / 6 below.
    const double h = (s.horiBearingX + s.metricWidth / 2.0) / 65536.0;
    EXPECT_EQ(s.vertOriginGlyph.x, 0);  // h x (P21, P22) with P21 = 0
    EXPECT_NEAR(s.vertOriginGlyph.y / 65536.0, h / 6, 1e-3);
    EXPECT_EQ(s.vertOriginRun.y, 0);
}

using FontOutlines = FontEngineTest;

struct PathOp {
    int op;
    std::vector<_XGE_POINT_REAL> pts;
};

// The operation decides how many points belong to it, so p must be read for exactly that many; an
// operation without points gives an empty list.
std::vector<PathOp> ReadPath(const XGE_PathGeometry& g) {
    std::vector<PathOp> out;
    XGE_PathReader r(g);
    int op;
    const _XGE_POINT_REAL* p;
    while (r.Next(&op, &p)) out.push_back({op, std::vector<_XGE_POINT_REAL>(p, p + XGE_PathOpPointCount(op))});
    return out;
}

// The expected path: FreeType's decomposition, quadratics as cubics with
// integer 26.6 controls, placed at the origin with y pointing down.
struct Expect {
    std::vector<PathOp> ops;
    long ox, oy;
    // The curve callback receives only the control and end points, so each callback must store its
    // end point here or the next quadratic would be converted from the wrong start.
    FT_Vector last;
    // Converts 26.6 to pixels and flips y. With ox = 64 and x = 32 the result is 1.5; with oy =
    // 128 and y = 64 it is 1.
    _XGE_POINT_REAL P(long x, long y) const { return {float(ox + x) / 64, float(oy - y) / 64}; }
};

// The callbacks are C function pointers and cannot capture, so the state reaches them through the
// user pointer; returning 0 tells FreeType to go on. FreeType has no callback for the end of a
// contour, so no close operation is listed, and the engine's path must not contain one either.
std::vector<PathOp> Decompose(FT_Outline* o, long ox, long oy) {
    Expect e{{}, ox, oy, {0, 0}};
    FT_Outline_Funcs f{};
    f.move_to = [](const FT_Vector* to, void* u) {
        auto* e = static_cast<Expect*>(u);
        e->ops.push_back({XGE_OP_MOVE, {e->P(to->x, to->y)}});
        e->last = *to;
        return 0;
    };
    f.line_to = [](const FT_Vector* to, void* u) {
        auto* e = static_cast<Expect*>(u);
        e->ops.push_back({XGE_OP_LINE, {e->P(to->x, to->y)}});
        e->last = *to;
        return 0;
    };
    f.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* u) {
        auto* e = static_cast<Expect*>(u);
        long x0 = e->last.x, y0 = e->last.y;
        // A quadratic's cubic controls lie two thirds of the way from each end to its control
        // point. Division must truncate in this order, because the results are compared exactly:
        // start 0, control 10 and end 20 give 6 and 12, not 6.67 and 13.33.
        long ax = x0 + 2 * (c->x - x0) / 3, ay = y0 + 2 * (c->y - y0) / 3;
        long bx = ax + (to->x - x0) / 3, by = ay + (to->y - y0) / 3;
        e->ops.push_back({XGE_OP_CUBIC_CONVERTED, {e->P(ax, ay), e->P(bx, by), e->P(to->x, to->y)}});
        e->last = *to;
        return 0;
    };
    f.cubic_to = [](const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* u) {
        auto* e = static_cast<Expect*>(u);
        e->ops.push_back({XGE_OP_CUBIC, {e->P(a->x, a->y), e->P(b->x, b->y), e->P(to->x, to->y)}});
        e->last = *to;
        return 0;
    };
    FT_Outline_Decompose(o, &f, &e);
    return e.ops;
}

void ExpectSamePath(const std::vector<PathOp>& got, const std::vector<PathOp>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // Equal operations have equal point counts, so stopping at a mismatch also keeps the loop
        // below within want's points.
        ASSERT_EQ(got[i].op, want[i].op) << i;
        for (size_t k = 0; k < got[i].pts.size(); ++k) {
            EXPECT_EQ(got[i].pts[k].x, want[i].pts[k].x) << i;
            EXPECT_EQ(got[i].pts[k].y, want[i].pts[k].y) << i;
        }
    }
}

TEST_F(FontOutlines, MatchFreeTypeDecomposition) {
    // The DejaVu outlines contain quadratics, which arrive as converted cubics, while the Type 1
    // font has true cubics. Together the cases reach both curve callbacks.
    struct {
        const char* font;
        uint32_t cp;
        int expectOp;
    } cases[] = {
        {kDejaVuSans, 'S', XGE_OP_CUBIC_CONVERTED},
        {kDejaVuSans, '@', XGE_OP_CUBIC_CONVERTED},
        {"/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1", 'S', XGE_OP_CUBIC},
    };
    const _XGE_MATRIX_REAL m = {1.5f, 0.25f, 0.0f, 1.5f, 100.0f, 50.0f};
    engine->SetTransform(&m);
    // The origin is 16.16 with fractions that 26.6 cannot hold. Shifting right by 10 cuts 2442017
    // to 2384, so x becomes 37.25 and not 37.262.
    const _XGE_POINT_FIXED origin = {(37 << 16) + 0x4321, (91 << 16) + 0x8765};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font);
        engine->LoadFace(c.font, 40, XGE_FONTSTYLE_NONE, 0, 0);
        ASSERT_NE(engine->GetFaceObject(), nullptr);
        uint32_t g = Glyph(c.cp);
        XGE_PathGeometry path;
        ASSERT_EQ(engine->LoadGlyphOutline(g, origin, &path, 1), 0);
        std::vector<PathOp> got = ReadPath(path);

        RefFace ref(c.font, 40);
        // Only the linear part of the transform goes to the reference; the translation of 100 and
        // 50 must not show up, because the caller's origin alone places the outline.
        FT_GlyphSlot s = ref.Load(g, 1.5, 0, -0.25, 1.5, FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH);
        ASSERT_NE(s, nullptr);
        std::vector<PathOp> want = Decompose(&s->outline, origin.x >> 10, origin.y >> 10);
        ExpectSamePath(got, want);
        // Matching paths could both lack the curve type a case is meant to test, so its presence
        // is checked separately.
        bool seen = false;
        for (const PathOp& op : got) seen |= op.op == c.expectOp;
        EXPECT_TRUE(seen);
    }
}

TEST_F(FontOutlines, BoldOutlineIsEmboldenedAndOpensNoBitmap) {
    engine->LoadFace(kDejaVuSans, 40, XGE_FONTSTYLE_BOLD, 0, 0);
    uint32_t g = Glyph('l');
    XGE_PathGeometry path;
    ASSERT_EQ(engine->LoadGlyphOutline(g, {0, 0}, &path, 1), 0);

    RefFace ref(kDejaVuSans, 40);
    FT_GlyphSlot s = ref.Load(g, 1, 0, 0, 1, FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH);
    ASSERT_NE(s, nullptr);
    // The strength is a 55th of the em along x, reduced by the same 1/6 matrix as the glyph. The
    // resulting v.x is then used for both directions.
    FT_Vector v = {FT_MulFix(ref.face->units_per_EM, ref.face->size->metrics.y_scale) / 55, 0};
    FT_Matrix m = {RefFace::Fix(1.0 / 6), 0, 0, RefFace::Fix(1.0 / 6)};
    FT_Vector_Transform(&v, &m);
    FT_Outline_EmboldenXY(&s->outline, v.x, v.x);
    ExpectSamePath(ReadPath(path), Decompose(&s->outline, 0, 0));
    EXPECT_EQ(engine->lastGlyph.bitmap, nullptr);
}

using FontRuns = FontEngineTest;

TEST_F(FontRuns, BoxPositionsAndOverlap) {
    engine->LoadFace(kDejaVuSans, 20, XGE_FONTSTYLE_NONE, 0, 0);
    // Each glyph writes an x and y pair in 16.16 into pos, so the buffer has room for eight
    // glyphs, the limit passed with it.
    int32_t box[4], count = 0, pos[2 * 8];
    ASSERT_EQ(engine->GetTextBBox("l l", nullptr, box, &count, pos, 8, 0), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(engine->glyphOverlap, 0);
    ASSERT_EQ(engine->GetTextBBox("Tab", nullptr, box, &count, pos, 8, 0), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(pos[0], 0);
    ASSERT_EQ(engine->LoadGlyphBitmap(Glyph('T'), 0), 0);
    // A glyph's position is the sum of the advances before it, so the second one starts exactly
    // one 'T' advance from the origin.
    EXPECT_EQ(pos[2], engine->lastGlyph.advanceX);
    EXPECT_EQ(pos[3], 0);
    EXPECT_LE(box[0], 1);
    EXPECT_GT(box[3], 10);   // cap height above the baseline, y up
    EXPECT_GT(box[2], 25);

    // Indices: glyph 'a' given, zero advance, then the text continues.
    tag_GlyphIndices idx[3] = {};
    // The first entry swaps 'x' for the glyph of 'o' and gives it no advance; the second keeps the
    // mapped glyph and its own advance but shifts it. After the end mark, the last 'o' comes from
    // the text alone.
    idx[0].flags = XGE_GLYPH_HAS_INDEX | XGE_GLYPH_HAS_ADVANCE;
    idx[0].index = static_cast<uint16_t>(Glyph('o'));
    idx[0].advance = 0;
    idx[1].flags = XGE_GLYPH_HAS_UOFFSET;
    idx[1].uOffset = 10;  // 10% of the em: 2 pixels
    idx[2].flags = XGE_GLYPH_END;
    ASSERT_EQ(engine->GetTextBBox("xoo", idx, box, &count, pos, 8, 0), 0);
    EXPECT_EQ(count, 3);
    // The second 'o' is drawn only 2 pixels from the first, so the two overlap. That shift is not
    // part of the reported position, which stays 0.
    EXPECT_EQ(engine->glyphOverlap, 1);
    EXPECT_EQ(pos[2], 0);  // the given advance of 0

    // The valid 'a' does not rescue the run: a cut-off sequence later in the text makes the whole
    // call fail.
    EXPECT_EQ(engine->GetTextBBox("a\xc3", nullptr, box, &count, nullptr, 0, 0), XGE_STATUS_UNMAPPED_CHARACTER);
    // The walk ends where the position buffer is full.
    std::vector<int32_t> many(2 * 1024);
    std::string longText(1500, 'i');
    ASSERT_EQ(engine->GetTextBBox(longText.c_str(), nullptr, box, &count, many.data(), 1024, 1), 0);
    // Of 1500 characters only the 1024 that fit are counted, and the call still succeeds, so a
    // caller has to compare the count with the text length.
    EXPECT_EQ(count, 1024);
}

struct ObfuscationCase {
    const char* name;
    bool valid;
};

// The cases set the rule: after the last slash or backslash comes a GUID of exactly 36 characters,
// in either letter case and with its hyphens in place, then a dot and a non-empty extension.
TEST(FontObfuscation, KeyOnlyFromGuidNames) {
    const ObfuscationCase cases[] = {
        {"/Documents/1/Resources/Fonts/0B1F4C5D-2E3A-4B6C-8D9E-0F1A2B3C4D5E.odttf", true},
        {"0b1f4c5d-2e3a-4b6c-8d9e-0f1a2b3c4d5e.x", true},
        {"C:\\fonts\\0B1F4C5D-2E3A-4B6C-8D9E-0F1A2B3C4D5E.odttf", true},
        {"0B1F4C5D-2E3A-4B6C-8D9E-0F1A2B3C4D5E", false},
        {"0B1F4C5D-2E3A-4B6C-8D9E-0F1A2B3C4D5E.", false},
        {"0B1F4C5D-2E3A-4B6C-8D9E-0F1A2B3C4D5.odttf", false},
        {"0B1F4C5D-2E3A-4B6C-8D9E-0F1A2B3C4D5EF.odttf", false},
        {"0B1F4C5D+2E3A-4B6C-8D9E-0F1A2B3C4D5E.odttf", false},
        {"0B1F4C5D-2E3A-4B6C-8D9E-0F1A2B3C4D5G.odttf", false},
        {"{0B1F4C5D-2E3A-4B6C-8D9E-0F1A2B3C4D5}.odttf", false},
        {"font.odttf", false},
        {"x.ttf", false},
        {"", false},
        {"/", false},
    };
    for (const ObfuscationCase& c : cases) {
        // The copy ends right at the terminating zero, so AddressSanitizer would report a parser
        // that reads past a short name.
        std::vector<char> copy(c.name, c.name + std::strlen(c.name) + 1);
        uint8_t key[32] = {};
        EXPECT_EQ(FT_FontEngine::ObfuscationKey(copy.data(), key), c.valid) << c.name;
        if (c.valid) {
            // The key holds the GUID's hex pairs in reverse: the first pair, 0B, lands in byte 15
            // and the last, 5E, in byte 0. Bytes 16 to 31 repeat it to cover the 32 scrambled
            // bytes.
            EXPECT_EQ(key[15], 0x0B);
            EXPECT_EQ(key[0], 0x5E);
            EXPECT_EQ(key[16], key[0]);
            EXPECT_EQ(key[31], key[15]);
        }
    }
    // The key pointer is null too, so a null name has to be refused before anything is written.
    EXPECT_FALSE(FT_FontEngine::ObfuscationKey(nullptr, nullptr));
}

using FontObfuscated = FontEngineTest;

TEST_F(FontObfuscated, GuidNamedCopyRendersLikeTheClearFont) {
    const char* guid = "7E5D1A2B-9C3F-4E8D-A1B2-C3D4E5F60718";
    std::vector<uint8_t> bytes = ReadFile(kDejaVuSans);
    uint8_t key[16];
    std::string hex;
    for (const char* p = guid; *p; ++p)
        if (*p != '-') hex += *p;
    for (int i = 0; i < 16; ++i) key[15 - i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    // XOR is its own inverse, so the engine recovers the clear header by applying the same key to
    // the same 32 bytes.
    for (int i = 0; i < 32; ++i) bytes[i] ^= key[i % 16];
    TempDir dir;
    std::string obf = dir.Write(std::string(guid) + ".odttf", bytes);
    std::string plain = dir.Write("font.odttf", bytes);
    std::string badGuid = dir.Write("7E5D1A2B-9C3F-4E8D-A1B2-C3D4E5F6071.odttf", bytes);
    // This name is a well-formed GUID, so a key is derived, but its last six pairs differ. Key
    // bytes 0 to 5 are then wrong and the start of the font header stays garbled.
    std::string wrongKey = dir.Write("7E5D1A2B-9C3F-4E8D-A1B2-000000000000.odttf", bytes);

    for (float size : {12.0f, 40.0f}) {
        engine->LoadFace(kDejaVuSans, size, XGE_FONTSTYLE_NONE, 0, 0);
        ASSERT_EQ(engine->LoadGlyphBitmap(Glyph('&'), 0), 0);
        std::vector<uint8_t> clear = Rows(engine->lastGlyph.bitmap, engine->lastGlyph.rows, engine->lastGlyph.bytesPerRow);
        engine->LoadFace(obf.c_str(), size, XGE_FONTSTYLE_NONE, 0, 0);
        ASSERT_NE(engine->GetFaceObject(), nullptr);
        ASSERT_EQ(engine->LoadGlyphBitmap(Glyph('&'), 0), 0);
        EXPECT_EQ(Rows(engine->lastGlyph.bitmap, engine->lastGlyph.rows, engine->lastGlyph.bytesPerRow), clear);
    }
    // The three names fail for different reasons: no GUID, a GUID one digit short, and a key that
    // does not fit the data. In each case no face may be left from the successful loads above.
    for (const std::string& name : {plain, badGuid, wrongKey}) {
        engine->LoadFace(name.c_str(), 12, XGE_FONTSTYLE_NONE, 0, 0);
        EXPECT_EQ(engine->GetFaceObject(), nullptr) << name;
    }
}

}  // namespace
