// Glyph runs through the engine: font set-up, the bitmap, outline and
// opacity routes, the glyph walk, text extraction and bad input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "brush/XGE_Brush.h"
#include "engine/XGE.h"
#include "font/FT_FontEngine.h"
#include "font_test_util.h"
#include "image_writers.h"
#include "render/XGE_RenderBrush.h"
#include "scan/XGE_DeviceClip.h"
#include "scan/XGE_EvalPath.h"
#include "scene_driver.h"
#include "surface/RAW_Surface.h"

namespace {

using fonttest::kDejaVuSans;

// Counts which glyph loads a run makes.
class CountingEngine : public FT_FontEngine {
  public:
    // The count goes up before the call is forwarded, so a load that fails still counts. The
    // result is passed on untouched, so the run draws as it would with the plain engine.
    XGE_STATUS LoadGlyphBitmap(uint32_t glyph, int hint) override {
        ++bitmaps;
        return FT_FontEngine::LoadGlyphBitmap(glyph, hint);
    }
    XGE_STATUS LoadGlyphOutline(uint32_t glyph, _XGE_POINT_FIXED o, XGE_PathGeometry* p, int first) override {
        ++outlines;
        return FT_FontEngine::LoadGlyphOutline(glyph, o, p, first);
    }
    int bitmaps = 0, outlines = 0;
};

// One engine over one surface, with its own load counters. Members are destroyed in reverse order,
// so `engine` goes before `data`, `fonts` and `surface`, whose addresses it was given. Keep it
// declared after those three.
struct Page {
    // The two constructors take their last numbers in opposite order: 8, 4 for the surface and 4,
    // 8 for the engine. The font engine is put into `data` before the XGE that receives `data` is
    // built.
    explicit Page(int w = 200, int h = 100) : surface(w, h, 8, 4, 0) {
        data.fontEngine = &fonts;
        engine = std::make_unique<XGE>(&data, float(w), float(h), nullptr, &surface, 4, 8);
    }
    // Opens a run with a fill and a font; the caller draws and ends it.
    void Start(const XGE_Brush& fill, float em, const char* font = kDejaVuSans, int flags = 0, int style = 0) {
        engine->StartGlyphs();
        engine->SetFillBrush(&fill);
        // SetFont can rewrite `glyph` (a tiny em scales its origin), so a second Start on the same
        // page must begin from cleared values.
        glyph = {};
        glyph.emSize = em;
        glyph.originX = 10;
        glyph.originY = 50;
        glyph.fontUri = font;
        glyph.flags = uint16_t(flags);
        glyph.styleSimulations = XGE_FONTSTYLE(style);
        engine->SetFont(&glyph);
    }
    void Run(const XGE_Brush& fill, float em, const char* text, const tag_GlyphIndices* idx = nullptr) {
        Start(fill, em);
        // The origin is read back from `glyph` because SetFont may have scaled it. A literal 10,
        // 50 would land elsewhere for an em such as 0.5.
        engine->OutputText(glyph.originX, glyph.originY, text, idx);
        engine->EndGlyphs();
    }
    // Pixels whose alpha is not 0.
    int Ink() {
        // Byte 0 of a pixel is its alpha. Even the faintest edge pixel counts, so tests compare
        // the result with 0 or with a loose lower bound, not with an exact number.
        int n = 0;
        for (uint32_t y = 0; y < surface.m_rows; ++y)
            for (uint32_t x = 0; x < surface.m_width; ++x) n += surface.GetSurfacePointer(int(x), int(y))[0] != 0;
        return n;
    }
    RAW_Surface surface;
    CountingEngine fonts;
    XGE_InstanceState data;
    std::unique_ptr<XGE> engine;
    tag_GlyphData glyph{};
};

XGE_SolidBrush Black() { return XGE_SolidBrush(0xFF000000u); }

// Runs from red at x = 0 to blue at x = 200, the default page width. Its main use here is to send
// a run down the outline route, which an opaque solid fill at ordinary sizes does not take.
struct Gradient : XGE_LinearGradientBrush {
    Gradient() {
        startPoint = {0, 0};
        endPoint = {200, 0};
        AddGradientStop(0.0f, 0xFFFF0000u);
        AddGradientStop(1.0f, 0xFF0000FFu);
    }
};

// The vector owns the entries. Callers keep it in a local until OutputText has returned, because
// they pass only its data() pointer.
std::vector<tag_GlyphIndices> Idx(const std::string& s) { return scene::Indices(s); }

TEST(TextFont, HalfEmRendersAtEightAndRestoresTheTransform) {
    // An em of 0.5 is rendered at size 8, so the transform is multiplied by 0.5 / 8 = 0.0625 and
    // the origin divided by it: 10 becomes 160. The two cancel out on the page. As 0.0625 is a
    // power of two, the products are exact and EXPECT_EQ on floats holds.
    Page p;
    p.engine->SetRenderTransform(2, 0.25f, -0.25f, 1.5f, 7, 0);
    // Taken as a copy, because SetFont changes the engine's transform in place and the copy is
    // what the end of the run is compared with.
    const _XGE_MATRIX_REAL before = p.engine->transform;
    const XGE_SolidBrush b = Black();
    p.Start(b, 0.5f);
    EXPECT_EQ(p.fonts.currentSize, 8.0f);
    EXPECT_EQ(p.engine->transform.m11, before.m11 * 0.0625f);
    EXPECT_EQ(p.engine->transform.m22, before.m22 * 0.0625f);
    EXPECT_EQ(p.glyph.originX, 10 / 0.0625f);
    // The font engine must have been given the scaled transform as well, otherwise glyph shapes
    // and pen positions would disagree in size.
    EXPECT_EQ(p.fonts.currentTransform.m21, before.m21 * 0.0625f);
    p.engine->OutputText(p.glyph.originX, p.glyph.originY, "ab", nullptr);
    p.engine->EndGlyphs();
    // Compared only after EndGlyphs, byte for byte, so that even a rounding error from multiplying
    // and dividing back would show.
    EXPECT_EQ(std::memcmp(&p.engine->transform, &before, sizeof before), 0);
    EXPECT_GT(p.Ink(), 0);
}

TEST(TextFont, UnusableSizesDrawNothing) {
    // NaN makes every ordered comparison false, so a test like em <= 0 alone does not catch it.
    // 1e-38 is positive but below the smallest normal float, and 1e9 is finite but far too large.
    const float sizes[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1e9f,
                           std::numeric_limits<float>::infinity(), 1e-38f};
    for (float em : sizes) {
        SCOPED_TRACE(em);
        Page p;
        const XGE_SolidBrush b = Black();
        p.Run(b, em, "Hello");
        EXPECT_EQ(p.Ink(), 0);
    }
    // A huge scale k underflows the transform: nothing, and the transform is kept.
    Page p;
    // With em 1e-30 the scale k is 8 / 1e-30 = 8e30. Dividing the matrix entry 1e-30 by that gives
    // about 1.25e-61, which a float can only hold as 0.
    p.engine->SetRenderTransform(1e-30f, 0, 0, 1e-30f, 0, 0);
    const _XGE_MATRIX_REAL before = p.engine->transform;
    const XGE_SolidBrush b = Black();
    p.Start(b, 1e-30f);
    p.engine->OutputText(0, 0, "x", nullptr);
    p.engine->EndGlyphs();
    EXPECT_EQ(std::memcmp(&p.engine->transform, &before, sizeof before), 0);
}

TEST(TextRoutes, OpaqueBlackFromBitmapsGradientFromOutlines) {
    Page a;
    const XGE_SolidBrush b = Black();
    a.Run(b, 12, "Hello");
    // "Hello" repeats the l, so five loads mean one load for each character and not one for each
    // distinct glyph.
    EXPECT_EQ(a.fonts.bitmaps, 5);
    EXPECT_EQ(a.fonts.outlines, 0);
    EXPECT_GT(a.Ink(), 40);

    Page g;
    const Gradient grad;
    g.Run(grad, 12, "Hello");
    EXPECT_EQ(g.fonts.bitmaps, 0);
    EXPECT_EQ(g.fonts.outlines, 5);
    EXPECT_GT(g.Ink(), 40);

    // Above an em of 1000 solid text goes through outlines too.
    Page big(100, 100);
    // Only the counters are checked here: at em 1200 the letter is far larger than the 100 x 100
    // page, so the visible ink says little.
    big.Run(b, 1200, "o");
    EXPECT_EQ(big.fonts.bitmaps, 0);
    EXPECT_EQ(big.fonts.outlines, 1);
}

// Bitmaps follow the pen to a quarter pixel: the ink's centre moves with it.
TEST(TextRoutes, BitmapsPlacedToAQuarterPixel) {
    // Holds the centre measured for dx = 0, which the later passes subtract. That offset must
    // therefore stay first in the list.
    double base = 0;
    for (float dx : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        SCOPED_TRACE(dx);
        Page p;
        const XGE_SolidBrush b = Black();
        p.Start(b, 24);
        p.engine->OutputText(10 + dx, 50, "l", nullptr);
        p.engine->EndGlyphs();
        double sum = 0, moment = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                const int a = p.surface.GetSurfacePointer(x, y)[0];
                sum += a;
                // Alpha-weighted mean of the column centres, hence the 0.5. Equal alpha in columns
                // 10 and 11 gives (10.5 + 11.5) / 2 = 11, so a shift of part of a pixel shows up
                // as changed weights.
                moment += a * (x + 0.5);
            }
        // An empty page would make the division below 0 / 0, so the test stops here instead.
        ASSERT_GT(sum, 0);
        if (dx == 0) base = moment / sum;
        // The tolerance is well under the 0.25 step, so a glyph placed at the neighbouring quarter
        // fails.
        EXPECT_NEAR(moment / sum - base, dx, 0.07);
    }
}

TEST(TextRoutes, EmptyTextsDrawNothing) {
    // The cast gives the null the same type as the two literals, which the deduced list needs in
    // order to compile.
    for (const char* text : {"{}", "", static_cast<const char*>(nullptr)}) {
        Page p;
        const XGE_SolidBrush b = Black();
        p.Run(b, 12, text);
        EXPECT_EQ(p.Ink(), 0);
        EXPECT_EQ(p.fonts.bitmaps, 0);
    }
    // "{}" escapes the rest of the text.
    Page p;
    const XGE_SolidBrush b = Black();
    // The leading "{}" is dropped and "{x" is taken literally, which leaves two glyphs to load.
    p.Run(b, 12, "{}{x");
    EXPECT_EQ(p.fonts.bitmaps, 2);
}

TEST(TextRoutes, OpacityDirectWithoutOverlapAndThroughASubSurfaceWithIt) {
    // The -30 advance on the first O leaves the second one overlapping it, which rules out the
    // direct route. "Hi" keeps its normal spacing and may be drawn directly.
    struct Case {
        const char* text;
        const char* indices;
        bool direct;
    } cases[] = {{"Hi", nullptr, true}, {"OO", ",-30;", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Page p;
        const XGE_SolidBrush b = Black();
        p.Start(b, 30);
        p.engine->SetOpacity(0.5f);
        // The data() of an empty vector need not be null, so a case without indices passes nullptr
        // explicitly below.
        auto idx = c.indices ? Idx(c.indices) : std::vector<tag_GlyphIndices>{};
        p.engine->OutputText(10, 50, c.text, c.indices ? idx.data() : nullptr);
        // The direct route folds the opacity into the fill; the sub-surface masks it.
        const auto* fill = static_cast<XGE_RenderSolidBrush*>(p.engine->glyphs->fillBrush);
        // Full scale is 0x7fff = 32767. Half of it is 16383.5, cut to 16383 = 0x3fff, when the
        // opacity goes into the fill. On the sub-surface route the fill must stay at full scale,
        // or the opacity would be applied twice.
        EXPECT_EQ(fill->colour.v[0], c.direct ? 0x3fff : 0x7fff);
        EXPECT_EQ(p.fonts.glyphOverlap, 0);  // cleared on exit
        p.engine->EndGlyphs();
        int maxAlpha = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) maxAlpha = std::max<int>(maxAlpha, p.surface.GetSurfacePointer(x, y)[0]);
        // Half of 255 is about 128. Had the two O's been blended one after the other, the overlap
        // would reach 1 - 0.5 * 0.5 = 0.75, or about 191.
        EXPECT_NEAR(maxAlpha, 128, 2);  // overlapping glyphs do not darken twice
    }
}

// Through a sub-surface, translucent runs keep every glyph: overlapping
// glyphs at opacity 0.5 span the columns of the opaque run.
TEST(TextRoutes, SubSurfaceHoldsEveryGlyphOfEachLayout) {
    for (int flags : {0, int(XGE_FACE_RIGHT_TO_LEFT), int(XGE_FACE_SIDEWAYS)}) {
        SCOPED_TRACE(flags);
        // The leftmost and rightmost inked columns, index 0 for the opaque run and 1 for the
        // translucent one. The start values lie outside the page, so a run without ink gives -1 -
        // 1000 and fails the width check below.
        int first[2] = {1000, 1000}, last[2] = {-1, -1};
        for (int translucent : {0, 1}) {
            Page p;
            const XGE_SolidBrush b = Black();
            p.Start(b, 24, kDejaVuSans, flags);
            if (translucent) p.engine->SetOpacity(0.5f);
            auto idx = Idx(",-20;,-20;,-20;");
            // Starting at the middle of the 200 pixel page leaves room for the right-to-left run,
            // which moves towards smaller x.
            p.engine->OutputText(100, 50, "WWWW", idx.data());
            p.engine->EndGlyphs();
            // The threshold halves with the opacity, 64 to 32, so both runs are cut at the same
            // glyph coverage and their columns can be compared.
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 200; ++x)
                    if (p.surface.GetSurfacePointer(x, y)[0] > (translucent ? 32 : 64)) {
                        first[translucent] = std::min(first[translucent], x);
                        last[translucent] = std::max(last[translucent], x);
                    }
        }
        EXPECT_GT(last[0] - first[0], 20);
        EXPECT_NEAR(first[1], first[0], 1);
        EXPECT_NEAR(last[1], last[0], 1);
    }
}

TEST(TextRoutes, TranslucentRunsKeepInsideTheClip) {
    // The first clip cuts through the run, which starts at x = 5. The second begins at x = 150,
    // beyond the end of the run, so no pixel may change at all.
    struct Case {
        float clipLeft, clipRight;
        bool ink;
    } cases[] = {{0, 30, true}, {150, 200, false}};
    for (const Case& c : cases) {
        for (bool gradient : {false, true}) {
            Page p;
            const XGE_SolidBrush b = Black();
            const Gradient g;
            p.engine->StartGlyphs();
            // The clip is an ordinary closed path given between StartClipData and EndClipData,
            // inside the glyph run it applies to.
            p.engine->StartClipData();
            p.engine->SetFillRule(XGE_FILL_NONZERO);
            p.engine->MoveTo(c.clipLeft, 0);
            p.engine->LineTo(c.clipRight, 0);
            p.engine->LineTo(c.clipRight, 100);
            p.engine->LineTo(c.clipLeft, 100);
            p.engine->ClosePath();
            p.engine->EndClipData();
            // The two brush types differ, so one side is cast to the base pointer to give the
            // conditional a common type.
            p.engine->SetFillBrush(gradient ? static_cast<const XGE_Brush*>(&g) : &b);
            p.engine->SetOpacity(0.5f);
            tag_GlyphData d{};
            d.emSize = 40;
            d.fontUri = kDejaVuSans;
            p.engine->SetFont(&d);
            auto idx = Idx(",-20;,-20;");
            p.engine->OutputText(5, 60, "MMM", idx.data());
            p.engine->EndGlyphs();
            int inside = 0, outside = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 200; ++x) {
                    // Columns count as half-open, so with a right edge of 30, column 29 is inside
                    // and column 30 is not. The edges are whole pixels, so no column is partly
                    // covered by the clip.
                    const bool in = x >= c.clipLeft && x < c.clipRight;
                    (in ? inside : outside) += p.surface.GetSurfacePointer(x, y)[0] != 0;
                }
            EXPECT_EQ(outside, 0);
            EXPECT_EQ(inside > 0, c.ink);
        }
    }
}

TEST(TextWalk, ClusterConsumesTwoCharactersForOneGlyph) {
    Page p;
    XGE_List* list = XGE_NewTextList();
    // With a text list in place the run is recorded instead of painted, which lets the test read
    // the number of glyphs the walk produced.
    p.data.document.textList = list;
    const XGE_SolidBrush b = Black();
    // A `glyphs` of 0 means that no record is expected, not a record with zero glyphs. In
    // "(1:2)68;69" the a becomes glyphs 68 and 69, then b and c are mapped, which makes 4. The
    // literals are split before "b" because a hex escape would otherwise swallow it as another
    // digit.
    struct Case {
        const char* text;
        const char* indices;
        int glyphs;
    } cases[] = {
        {"abc", "(2:1)", 2},            // a cluster of two characters, then c
        {"abc", "(1:2)68;69", 4},       // one character, two glyphs, then b and c
        {"a\xf0\x9f\x98\x80" "b", "(1:1);(2:1);", 3},  // an astral character is two code units
        {"ab", "(-5:1)7;;", 3},         // a negative count consumes nothing
        {"ab", "(-5:1);;", 0},          // ... and gives no character to map
        {"ab", "(30000:1);7;8", 3},     // a huge count drops the text; indices go on
        {"ab", "3;4;5", 3},             // indices beyond the text
        {"ab", "3;65535", 0},           // a glyph the font lacks: no measure, no record
        {"a\xff" "b", nullptr, 0},      // an invalid sequence: the run is not measured
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Records from the previous case are freed first, so Count() below speaks for this run
        // alone.
        XGE_FreeTextRecords(list);
        auto idx = c.indices ? Idx(c.indices) : std::vector<tag_GlyphIndices>{};
        p.Start(b, 12);
        // The status is 0 even for the runs that leave no record: a glyph the font lacks or a
        // broken sequence is not reported as an error.
        EXPECT_EQ(p.engine->OutputText(10, 50, c.text, c.indices ? idx.data() : nullptr), 0);
        p.engine->EndGlyphs();
        p.data.document.textList = list;  // EndPage alone drops it
        ASSERT_EQ(list->Count(), c.glyphs ? 1u : 0u);
        if (c.glyphs) {
            EXPECT_EQ(static_cast<XGE_TextRecord*>(list->Get(0))->count, c.glyphs);
        }
    }
    EXPECT_EQ(p.Ink(), 0);  // recorded, not drawn
    XGE_FreeTextRecords(list);
    delete list;
}

TEST(TextExtract, RecordsEveryGlyphOfALongRun) {
    Page p;
    XGE_List* list = XGE_NewTextList();
    p.data.document.textList = list;
    const XGE_SolidBrush b = Black();
    // Far more letters than fit across the 200 pixel page, so the count also shows that recording
    // does not stop at the page edge.
    const std::string text(3000, 'i');
    p.Start(b, 12);
    const uint8_t stops[2] = {0xAA, 0x55};
    // Set after Start, once the run's glyph state is open, and before OutputText, so the stops are
    // there when the record is made. The test does not delete this array.
    p.engine->glyphs->caretStops = new uint8_t[2]{stops[0], stops[1]};
    p.engine->glyphs->caretStopCount = 2;
    p.engine->OutputText(10, 50, text.c_str(), nullptr);
    p.engine->EndGlyphs();
    ASSERT_EQ(list->Count(), 1u);
    const auto* r = static_cast<XGE_TextRecord*>(list->Get(0));
    EXPECT_EQ(r->count, 3000);
    EXPECT_EQ(r->textBytes, 3000);
    EXPECT_EQ(r->x, 10);
    EXPECT_EQ(r->y, 50);
    EXPECT_EQ(std::string(r->text), text);
    ASSERT_EQ(r->caretStopCount, 2);
    EXPECT_EQ(r->caretStops[1], 0x55);
    // Positions advance along the run, and the box reaches past the last one.
    for (int i = 1; i < r->count; ++i) ASSERT_GT(r->positions[2 * i], r->positions[2 * i - 2]);
    EXPECT_LE(r->box[0], 1);
    // Positions are x, y pairs in 16.16 fixed point, so glyph i has its x at 2 * i. The shift
    // drops the fraction: 0x18000 is 1.5 and gives 1. The box is compared in whole units.
    EXPECT_GE(r->box[2], r->positions[2 * 2999] >> 16);
    EXPECT_EQ(p.Ink(), 0);
    XGE_FreeTextRecords(list);
    delete list;
}

// Pen positions of text extraction for right-to-left and sideways runs,
// against the sign rules of the bitmap walk.
TEST(TextExtract, RightToLeftAndSidewaysSigns) {
    struct Case {
        int flags;
        int sx, sy;  // sign of the pen's x and y movement
    } cases[] = {{0, 1, 0}, {XGE_FACE_RIGHT_TO_LEFT, -1, 0}, {XGE_FACE_SIDEWAYS, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Page p;
        XGE_List* list = XGE_NewTextList();
        p.data.document.textList = list;
        const XGE_SolidBrush b = Black();
        p.Start(b, 20, kDejaVuSans, c.flags);
        p.engine->OutputText(100, 50, "abc", nullptr);
        p.engine->EndGlyphs();
        ASSERT_EQ(list->Count(), 1u);
        const auto* r = static_cast<XGE_TextRecord*>(list->Get(0));
        ASSERT_EQ(r->count, 3);
        for (int i = 1; i < 3; ++i) {
            // Entries 2 * i and 2 * i - 2 are the x values of neighbouring glyphs. The odd entries
            // hold y, which must not move in any of the three layouts.
            const int dx = r->positions[2 * i] - r->positions[2 * i - 2];
            const int dy = r->positions[2 * i + 1] - r->positions[2 * i - 1];
            // Reduces the step to -1, 0 or 1, so the test depends on the direction and not on the
            // font's advance widths.
            EXPECT_EQ(dx > 0 ? 1 : dx < 0 ? -1 : 0, c.sx);
            EXPECT_EQ(dy, 0);
        }
        XGE_FreeTextRecords(list);
        delete list;
    }
}

TEST(TextBadInput, FontsThatDoNotOpenDrawNothing) {
    fonttest::TempDir dir;
    const std::vector<uint8_t> font = fonttest::ReadFile(kDejaVuSans);
    std::vector<uint8_t> obfuscated = font;
    // Changes the first 32 bytes with a 16-byte pattern used twice. Byte 0 gets 0x11 and byte 14
    // gets 0xFF; for byte 15 the product 0x110 is cut to 0x10.
    for (int i = 0; i < 32; ++i) obfuscated[i] ^= uint8_t(0x11 * (i % 16 + 1));
    const std::string names[] = {
        dir.Write("truncated.ttf", std::vector<uint8_t>(font.begin(), font.begin() + 300)),
        dir.Write("text.ttf", std::vector<uint8_t>(64, 'x')),
        dir.Write("0B1F4C5D-2E3A-4B6C-8D9E-0F1A2B3C4D5E.odttf", obfuscated),  // another GUID's key
        dir.path() + "/missing.ttf",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Page p;
        const XGE_SolidBrush b = Black();
        p.Run(b, 12, "Hello");  // a face is current before
        p.Start(b, 12, name.c_str());
        // Drawn at y = 80, away from the good run at y = 50. If the engine kept using the earlier
        // face after the failed load, the text would appear down here.
        p.engine->OutputText(10, 80, "Hello", nullptr);
        p.engine->EndGlyphs();
        // Counts rows 60 to 99 only. At em 12 the good run on baseline 50 does not reach that far
        // down, so its ink is left out.
        int low = 0;
        for (int y = 60; y < 100; ++y)
            for (int x = 0; x < 200; ++x) low += p.surface.GetSurfacePointer(x, y)[0] != 0;
        EXPECT_EQ(low, 0);
    }
}

TEST(TextBadInput, LongRunsAndFarOrigins) {
    Page p;
    const XGE_SolidBrush b = Black();
    const std::string text(100000, 'W');
    p.Run(b, 12, text.c_str());
    EXPECT_GT(p.Ink(), 0);
    // One entry for each of the 100000 characters plus a last one for the end mark, which the walk
    // needs to know where the array stops.
    std::vector<tag_GlyphIndices> idx(100001);
    // Each entry names glyph 65535, which the font lacks, with an advance of 1e30. A 16.16
    // coordinate stays below 32768, so both the advances and the origins go far past what it can
    // hold.
    for (auto& e : idx) e = {XGE_GLYPH_HAS_INDEX | XGE_GLYPH_HAS_ADVANCE, 65535, 0, 1, 1e30f, 0, 0};
    idx.back().flags = XGE_GLYPH_END;
    const float origins[][2] = {{-1e30f, 50}, {1e30f, 1e30f}, {10, -1e9f}, {3e9f, -3e9f}};
    // Nothing is asserted in this loop: it passes by running to the end. Each origin is tried with
    // a solid fill and then with a translucent gradient, which takes the outline route. There
    // "abc" also has far more indices than characters.
    for (const auto& o : origins) {
        p.Start(b, 12);
        p.engine->OutputText(o[0], o[1], text.c_str(), idx.data());
        p.engine->EndGlyphs();
        const Gradient g;
        p.Start(g, 12);
        p.engine->SetOpacity(0.5f);
        p.engine->OutputText(o[0], o[1], "abc", idx.data());
        p.engine->EndGlyphs();
    }
}

TEST(GlyphBitmap, PaintsThroughClipSpansAndPicksTheWriter) {
    FT_FontEngine fe;
    const _XGE_MATRIX_REAL id = XGE_IDENTITY_MATRIX;
    fe.SetTransform(&id);
    // A hand-made 8 x 2 glyph, 8-bit and 1-bit.
    uint8_t grey[16], mono[2] = {0xF0, 0x0F};
    std::memset(grey, 255, sizeof grey);
    // A reference to the engine's own last glyph. Changes made through `g` below are what
    // FillGlyphBitmap reads, and no glyph is ever loaded from a font.
    XGE_GlyphInfo& g = fe.lastGlyph;
    g = {};
    g.width = 8;
    g.rows = 2;
    g.left = 0;
    // The glyph's top lies 2 rows above the baseline, so a baseline at 11 puts its two rows at 9
    // and 10.
    g.top = 2;
    // A clip of two spans on rows 9 and 10: [0, 3) and [5, 20).
    XGE_PathGeometry rects;
    for (auto [l, r] : {std::pair{0.0f, 3.0f}, {5.0f, 20.0f}}) {
        // The lower edge is at y = 11, which takes in rows 9 and 10 and leaves row 11 out.
        const _XGE_POINT_REAL pts[4] = {{l, 9}, {r, 9}, {r, 11}, {l, 11}};
        rects.Add(XGE_OP_MOVE, &pts[0], 1);
        for (int i = 1; i < 4; ++i) rects.Add(XGE_OP_LINE, &pts[i], 1);
        rects.Add(XGE_OP_CLOSE, nullptr, 0);
    }
    XGE_DeviceClip clip(20, nullptr);
    XGE_PathClip sink(nullptr, &clip, nullptr);
    ASSERT_EQ(XGE_EvaluatePath(&rects, &sink, 1.0f, nullptr), 0);
    ASSERT_EQ(clip.MergeParent(1), 0);
    for (bool one : {false, true}) {
        SCOPED_TRACE(one);
        RAW_Surface s(20, 20, 8, 4, 0);
        // Alpha comes first, then red, green and blue, with 0x7fff as full scale.
        const int16_t red[4] = {0x7fff, 0x7fff, 0, 0};
        XGE_RenderSolidBrush brush(4, red, XGE_RenderContext{});
        g.monochrome = one;
        // Eight pixels need one byte at 1 bit each and eight bytes at 8 bits each. The row size
        // must change together with `monochrome` and the bitmap pointer.
        g.bytesPerRow = one ? 1 : 8;
        g.bitmap = one ? mono : grey;
        // 0x8000 is half a pixel in 16.16 and rounds up to column 1, so the glyph covers columns 1
        // to 8. The gap in the clip removes 3 and 4. In the 1-bit glyph, 0xF0 sets the left four
        // pixels (1 to 4, of which 1 and 2 survive) and 0x0F sets columns 5 to 8.
        brush.FillGlyphBitmap(&fe, 0x8000, 11 << 16, &clip, &s);  // rows 9 and 10, from x = 1
        std::string row9, row10;
        for (int x = 0; x < 12; ++x) {
            row9 += s.GetSurfacePointer(x, 9)[0] ? '#' : '.';
            row10 += s.GetSurfacePointer(x, 10)[0] ? '#' : '.';
        }
        EXPECT_EQ(row9, one ? ".##........." : ".##..####...");
        EXPECT_EQ(row10, one ? ".....####..." : ".##..####...");
        EXPECT_EQ(s.GetSurfacePointer(1, 8)[0], 0);
    }
    // Nothing without a clip or a bitmap.
    RAW_Surface s(20, 20, 8, 4, 0);
    XGE_SolidBrush model(0xFF000000u);
    XGE_RenderSolidBrush brush(&model, XGE_RenderContext{});
    // The glyph still has the 1-bit bitmap from the loop, so the missing clip is the only reason
    // to draw nothing. The bitmap is cleared after this call, to test that reason by itself with a
    // valid clip.
    brush.FillGlyphBitmap(&fe, 0, 11 << 16, nullptr, &s);
    g.bitmap = nullptr;
    brush.FillGlyphBitmap(&fe, 0, 11 << 16, &clip, &s);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(s.GetSurfacePointer(x, y)[0], 0);
}

// A 40 x 40 PNG: red left half, blue right half, as an image brush over the page.
struct ImageFill {
    // The process id in the name keeps test programs that run at the same time from overwriting
    // each other's file.
    ImageFill() : path(testing::TempDir() + "text_fill_" + std::to_string(getpid()) + ".png") {
        test_images::Bytes rows;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) rows.insert(rows.end(), {uint8_t(x < 20 ? 255 : 0), 0, uint8_t(x < 20 ? 0 : 255)});
        const test_images::Bytes png = test_images::MakePng(40, 40, PNG_COLOR_TYPE_RGB, 8, rows);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
    }
    // Removes the file, so tests declare the ImageFill first: it is then destroyed after the brush
    // and the page that use the path.
    ~ImageFill() { std::remove(path.c_str()); }
    // The image over (x, y) .. (x + w, y + h) of the page, not tiled.
    std::unique_ptr<XGE_ImageBrush> Brush(float x, float y, float w, float h) const {
        auto b = std::make_unique<XGE_ImageBrush>(path.c_str());
        // The viewbox takes in the whole image and is stretched over the viewport. With a 200 wide
        // viewport each image column covers 5 pixels, so the colour change at column 20 falls at x
        // = 100.
        b->viewbox = {0, 0, 40, 40};
        b->viewport = {x, y, w, h};
        b->tileMode = XGE_TILE_NONE;
        return b;
    }
    std::string path;
};

// Pixels of a colour class: red-ish, blue-ish.
void CountColours(RAW_Surface& s, int* red, int* blue, int x0 = 0, int x1 = 200) {
    *red = *blue = 0;
    for (int y = 0; y < int(s.m_rows); ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = s.GetSurfacePointer(x, y);
            // Pixels under half alpha, mostly glyph edges, are left out. Of the rest, a mix of red
            // and blue such as 128 and 128 counts as neither colour.
            if (p[0] < 128) continue;
            *red += p[1] > 128 && p[3] < 64;
            *blue += p[3] > 128 && p[1] < 64;
        }
}

TEST(TextImage, ImageFillsThroughOutlinesDirectAndWithOpacity) {
    ImageFill image;
    for (bool translucent : {false, true}) {
        SCOPED_TRACE(translucent);
        Page p;
        const auto brush = image.Brush(0, 0, 200, 100);  // red x < 100, blue beyond
        p.engine->StartGlyphs();
        ASSERT_EQ(p.engine->SetFillBrush(brush.get()), 0);
        if (translucent) p.engine->SetOpacity(0.5f);
        tag_GlyphData d{};
        d.emSize = 40;
        d.fontUri = kDejaVuSans;
        p.engine->SetFont(&d);
        p.engine->OutputText(40, 70, "MMM", nullptr);
        p.engine->EndGlyphs();
        EXPECT_EQ(p.fonts.bitmaps, 0);
        EXPECT_EQ(p.fonts.outlines, 3);
        int maxAlpha = 0, red, blue;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) maxAlpha = std::max<int>(maxAlpha, p.surface.GetSurfacePointer(x, y)[0]);
        EXPECT_NEAR(maxAlpha, translucent ? 128 : 255, 2);
        // At half opacity alpha sits at about 128, right on the limit CountColours uses, so the
        // colours are only counted for the opaque run.
        if (translucent) continue;
        CountColours(p.surface, &red, &blue);
        EXPECT_GT(red, 100);   // the glyphs left of x = 100 take the red half
        EXPECT_GT(blue, 100);
    }
}

TEST(TextImage, ImageMaskWithoutTilingShowsOnlyItsViewport) {
    ImageFill image;
    Page p;
    const XGE_SolidBrush b = Black();
    const auto mask = image.Brush(0, 0, 80, 100);  // opaque image over x < 80 only
    p.Start(b, 40);
    // The mask is set after Start, inside the open run. Past x = 80 the untiled image gives no
    // coverage, so the black fill must vanish there although the text goes on.
    ASSERT_EQ(p.engine->SetOpacityBrush(mask.get()), 0);
    p.engine->OutputText(20, 70, "MMMM", nullptr);  // reaches past x = 80
    p.engine->EndGlyphs();
    int inside = 0, outside = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) (x < 80 ? inside : outside) += p.surface.GetSurfacePointer(x, y)[0] > 0;
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
}

TEST(TextImage, VisualFillTilesTheGlyphs) {
    for (bool translucent : {false, true}) {
        SCOPED_TRACE(translucent);
        auto* tile = new RAW_Surface(4, 4, 8, 4, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                uint8_t* q = tile->GetSurfacePointer(x, y);
                q[0] = 255, q[1] = 0, q[2] = 200, q[3] = 0;
            }
        XGE_SurfaceBrush visual(tile, nullptr, nullptr);
        visual.tileMode = XGE_TILE_TILE;
        // Equal viewbox and viewport mean no scaling: the 4 x 4 tile repeats every 4 pixels.
        visual.viewbox = visual.viewport = {0, 0, 4, 4};
        Page p;
        p.engine->StartGlyphs();
        ASSERT_EQ(p.engine->SetFillBrush(&visual), 0);
        if (translucent) p.engine->SetOpacity(0.5f);
        tag_GlyphData d{};
        d.emSize = 40;
        d.fontUri = kDejaVuSans;
        p.engine->SetFont(&d);
        p.engine->OutputText(20, 70, "HI", nullptr);
        p.engine->EndGlyphs();
        int green = 0, other = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                const uint8_t* q = p.surface.GetSurfacePointer(x, y);
                // Only fully covered pixels are judged, so the limit follows the opacity: 250 of
                // 255, or 120 of about 128. Green must exceed 190 in both cases, so the colour
                // bytes on the surface are not scaled down by alpha.
                if (q[0] < (translucent ? 120 : 250)) continue;
                (q[2] > 190 && q[1] < 10 ? green : other)++;
            }
        EXPECT_GT(green, 200);
        // Any gap or seam between tiles that still had full alpha would be counted here.
        EXPECT_EQ(other, 0);
    }
}

}  // namespace
