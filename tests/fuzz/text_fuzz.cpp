// Glyph runs from random input on a 64 x 64 page. The first byte picks the
// driver: a stub font engine fed random indices, clusters, offsets and UTF-8
// (invalid sequences included), or the FreeType engine on DejaVu Sans with
// random em sizes and transforms. Either way the run goes through each route:
// bitmaps, outlines, opacity and a text list.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "brush/XGE_Brush.h"
#include "engine/XGE.h"
#include "font/XGE_FontEngine.h"
#include "font/XGE_GlyphWalk.h"
#include "fuzz_main.h"
#include "geometry/XGE_PathGeometry.h"
#include "surface/RAW_Surface.h"

namespace {

// Glyph g is a (g % 7 + 1)-pixel square bitmap advancing by g % 9 pixels.
class StubEngine : public XGE_FontEngine {
  public:
    // Clears the cache here, while the object is still a StubEngine; by the time the base
    // destructor runs, virtual calls no longer reach these overrides.
    ~StubEngine() override { DeleteFontCache(); }
    // The engine doubles as its own face object: null until SetFace opens it and again after
    // RemoveFaceObject.
    void* GetFaceObject() override { return open_ ? this : nullptr; }
    // Ignores the name and cannot fail, so any font URI opens. Only the size, style and two flags
    // are kept.
    void* SetFace(const char*, float size, XGE_FONTSTYLE style, int, uint32_t flags) override {
        currentSize = size;
        currentStyle = style;
        sideways = (flags & XGE_FACE_SIDEWAYS) ? 1 : 0;
        rightToLeft = (flags & XGE_FACE_RIGHT_TO_LEFT) ? 1 : 0;
        open_ = true;
        return this;
    }
    XGE_STATUS SetFace(void*, const char*) override { return 0; }
    XGE_STATUS RemoveFaceObject(void*, void*) override {
        open_ = false;
        return 0;
    }
    // Keeps the low 16 bits, so U+1F600 becomes 0xF600. A code point ending in FFFF becomes
    // 0xffff, the glyph both loaders refuse.
    XGE_STATUS MapUTF8ToIndex(uint32_t cp, uint32_t* index) override {
        *index = cp & 0xffff;
        return 0;
    }
    // Derives all metrics from the glyph number, with advances in 16.16 fixed point. Glyph 10 is a
    // 4-pixel square (10 % 7 + 1) with left 0 and an advance of 1 pixel, 65536. Multiples of 9 do
    // not advance at all, and odd glyphs get a vertical advance of half a pixel.
    void Metrics(uint32_t glyph) {
        XGE_GlyphInfo& g = lastGlyph;
        // Clears what the last glyph left, so fields not assigned below, such as bbox[1], are
        // zero.
        g = {};
        g.width = g.rows = int32_t(glyph % 7 + 1);
        g.bytesPerRow = g.width;
        g.top = g.rows;
        g.left = int32_t(glyph % 3) - 1;
        g.advanceX = int32_t(glyph % 9) << 16;
        g.advanceY = int32_t(glyph % 2) << 15;
        g.vertOriginRun = {int32_t(glyph % 5) << 14, 0};
        g.rtlOffset = {g.advanceX, 0};
        g.bbox[0] = g.left;
        g.bbox[2] = g.left + g.width;
        g.bbox[3] = g.rows;
        g.monochrome = uint8_t(glyph & 1);
        // The largest bitmap is 7 rows of 7 bytes, 49 in all, which fits the 64 in bits_. The
        // pointer stays valid as long as the stub does.
        g.bitmap = bits_;
    }
    XGE_STATUS LoadGlyphBitmap(uint32_t glyph, int) override {
        // One refused index lets random input reach the callers' handling of a failed load.
        if (glyph == 0xffff) return 1;
        Metrics(glyph);
        return 0;
    }
    XGE_STATUS LoadGlyphOutline(uint32_t glyph, _XGE_POINT_FIXED o, XGE_PathGeometry* path, int) override {
        if (glyph == 0xffff) return 1;
        Metrics(glyph);
        // The origin arrives in 16.16, so 98304 is 1.5. The square has the same side as the bitmap
        // and extends towards smaller y.
        const float x = o.x / 65536.0f, y = o.y / 65536.0f, s = float(glyph % 7 + 1);
        const _XGE_POINT_REAL p[4] = {{x, y}, {x + s, y}, {x + s, y - s}, {x, y - s}};
        path->Add(XGE_OP_MOVE, &p[0], 1);
        for (int i = 1; i < 4; ++i) path->Add(XGE_OP_LINE, &p[i], 1);
        path->Add(XGE_OP_CLOSE, nullptr, 0);
        return 0;
    }
    // With positions null, the whole run is measured. Otherwise it stops at capacity glyphs and
    // writes an x, y pair for each, so the array needs room for twice capacity values.
    XGE_STATUS GetTextBBox(const char* text, const tag_GlyphIndices* indices, int32_t box[4], int32_t* count,
                           int32_t* positions, int32_t capacity, int) override {
        XGE_GlyphWalk walk(this, text, indices);
        int64_t x = 0, y = 0;
        int32_t n = 0;
        // Starts inside out so that the first glyph sets each side; a run with no glyphs returns
        // this box with a count of 0.
        int32_t b[4] = {32000, 32000, -32000, -32000};
        for (uint32_t g; walk.Next(&g) == XGE_GlyphWalk::kGlyph;) {
            if (positions) {
                if (n >= capacity) break;
                positions[2 * n] = XGE_PenCoordinate(x);
                positions[2 * n + 1] = XGE_PenCoordinate(y);
            }
            Metrics(g);
            // The pen is cut to whole pixels before the glyph's box is added. Glyph 3, 4 wide with
            // left -1, at pixel 5 covers 4 to 8.
            const int32_t px = XGE_PenCoordinate(x) >> 16;
            b[0] = std::min(b[0], px + lastGlyph.bbox[0]);
            b[2] = std::max(b[2], px + lastGlyph.bbox[2]);
            b[1] = std::min(b[1], 0);
            b[3] = std::max(b[3], lastGlyph.bbox[3]);
            // A glyph after the first with no horizontal advance marks the run as overlapping.
            if (n > 0 && lastGlyph.advanceX == 0) glyphOverlap = 1;
            // Moves the pen only after the position and box have used it, so the first glyph sits
            // at the origin.
            walk.Advance(currentTransform, 1, -1, &x, &y);
            ++n;
        }
        if (box) std::memcpy(box, b, sizeof b);
        if (count) *count = n;
        return 0;
    }

  private:
    bool open_ = false;
    uint8_t bits_[64] = {0xff, 0x80, 0x7f, 0x01, 0xaa, 0x55, 0xff, 0x10, 0xf0, 0x0f, 0xcc, 0x33, 0xff, 0xff,
                         0x00, 0x81, 0xff, 0x80, 0x7f, 0x01, 0xaa, 0x55, 0xff, 0x10, 0xf0, 0x0f, 0xcc, 0x33,
                         0xff, 0xff, 0x00, 0x81, 0xff, 0x80, 0x7f, 0x01, 0xaa, 0x55, 0xff, 0x10, 0xf0, 0x0f,
                         0xcc, 0x33, 0xff, 0xff, 0x00, 0x81, 0xff, 0x80, 0x7f, 0x01, 0xaa, 0x55, 0xff, 0x10,
                         0xf0, 0x0f, 0xcc, 0x33, 0xff, 0xff, 0x00, 0x81};
};

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() { return n ? (--n, *p++) : 0; }
    // A signed byte in sixteenths, so -8 to 7.9375 times scale: byte 24 with scale 40 gives 1.5 *
    // 40 = 60.
    float Float(float scale) { return (int8_t(Byte()) / 16.0f) * scale; }
};

// Mixes usual sizes with zero, negative, NaN and huge ones, and has values just either side of
// 1000.
const float kEms[] = {0.0f, -1.0f, NAN, 1e9f, 0.5f, 8.0f, 12.0f, 48.0f, 999.0f, 1001.0f, 1500.0f, 1e-6f, 3.0f, 20.0f};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096 || size < 8) return 0;
    auto copy = fuzz::ExactCopy(data, size);
    Reader in{copy.get(), size};
    const uint8_t mode = in.Byte();
    const bool freetype = mode & 1;
    // Created once and kept for the whole process. If it is null, inputs that ask for FreeType
    // return early while the stub still runs.
    static XGE_FontEngine* ft = InitFontEngine();
    StubEngine stub;
    XGE_FontEngine* fonts = freetype ? ft : &stub;
    if (!fonts) return 0;

    RAW_Surface page(64, 64, 8, 4, 0);
    XGE_InstanceState instance;
    instance.fontEngine = fonts;
    XGE_List* list = (mode & 2) ? XGE_NewTextList() : nullptr;
    instance.document.textList = list;
    {
        // The inner scope destroys the engine before the text list and the font cache it works
        // with are released.
        XGE engine(&instance, 64, 64, nullptr, &page, 4, 8);
        // Read even when mode leaves the transform out, so switching that bit does not shift the
        // meaning of the bytes that follow.
        const float m[6] = {in.Float(2), in.Float(1), in.Float(1), in.Float(2), in.Float(40), in.Float(40)};
        if (mode & 4) engine.SetRenderTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
        engine.StartGlyphs();
        const uint8_t fill = in.Byte();
        // Repeats fill as a grey: 0x40 gives 0xff404040. Bit 7 turns the top byte from 0xff into
        // 0x80, so 0x80 gives 0x80808080.
        XGE_SolidBrush solid(uint32_t(0xff000000u | fill * 0x10101u) ^ (fill & 0x80 ? 0x7f000000u : 0));
        XGE_LinearGradientBrush gradient;
        gradient.endPoint = {64, 8};
        gradient.AddGradientStop(0.0f, 0xffff0000u);
        gradient.AddGradientStop(1.0f, 0x800000ffu);
        // A visual brush of a 3 x 3 tile, tiled or not.
        auto visual = [&](uint8_t shape) {
            auto* tile = new RAW_Surface(3, 3, 8, 4, 0x80);
            auto b = std::make_unique<XGE_SurfaceBrush>(tile, nullptr, nullptr);
            b->tileMode = (shape & 1) ? XGE_TILE_TILE : XGE_TILE_NONE;
            b->viewbox = {0, 0, 3, 3};
            // Shape 0x25 gives the origin (2, 2) and a 5 by 4 viewport for the 3 by 3 viewbox, so
            // the tile is stretched unevenly.
            b->viewport = {float(shape % 7), float(shape % 5), 3.0f + (shape >> 4), 3.0f + (shape >> 5)};
            return b;
        };
        const uint8_t shape = in.Byte();
        // Bit 4 overrides the choice bit 0 makes between gradient and solid. The visual brush is a
        // temporary that is gone once its statement ends.
        if (fill & 16)
            engine.SetFillBrush(visual(shape).get());
        else
            engine.SetFillBrush((fill & 1) ? static_cast<XGE_Brush*>(&gradient) : &solid);
        if (fill & 2) engine.SetOpacity(0.5f);
        // Bit 2 turns the mask on, bit 5 makes it a visual brush, and otherwise bit 3 picks
        // gradient or solid. The 0x11 flips the tiling bit, so mask and fill never tile alike when
        // both are visual.
        if (fill & 4) {
            XGE_SolidBrush mask(0x80000000u);
            if (fill & 32)
                engine.SetOpacityBrush(visual(shape ^ 0x11).get());
            else
                engine.SetOpacityBrush((fill & 8) ? static_cast<XGE_Brush*>(&gradient) : &mask);
        }
        tag_GlyphData glyph{};
        const uint8_t e = in.Byte();
        // The low part of e picks a size and bit 7 scales it: 133 % 14 = 7 selects 48, and a next
        // byte of 8 doubles it to 96.
        glyph.emSize = kEms[e % (sizeof kEms / sizeof kEms[0])] * (e & 0x80 ? in.Float(4) : 1.0f);
        glyph.fontUri = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        glyph.styleSimulations = XGE_FONTSTYLE(in.Byte() & 3);
        glyph.flags = uint16_t(in.Byte() & 3);
        glyph.originX = in.Float(40);
        glyph.originY = in.Float(40);
        engine.SetFont(&glyph);

        // Indices from the input until a zero byte, then the text.
        std::vector<tag_GlyphIndices> idx;
        while (in.n && idx.size() < 64) {
            const uint8_t f = in.Byte();
            if (!f) break;
            tag_GlyphIndices g{};
            // Only five bits are kept, so f = 0x20 adds an entry with no flags instead of ending
            // the list.
            g.flags = uint16_t(f & 0x1f);
            g.index = uint16_t(in.Byte() | in.Byte() << 8);
            // Sign extension makes negative cluster counts possible: byte 0xff becomes -1.
            g.clusterCodeUnits = int16_t(int8_t(in.Byte()));
            g.clusterGlyphs = int16_t(int8_t(in.Byte()));
            g.advance = in.Float(100);
            g.uOffset = in.Float(50);
            g.vOffset = in.Float(50);
            idx.push_back(g);
        }
        tag_GlyphIndices end{};
        // OutputText receives a bare pointer with no count, so this entry has to mark the end.
        end.flags = XGE_GLYPH_END;
        idx.push_back(end);
        // The text is whatever the indices left over; the added zero ends it, and a zero already
        // inside ends it sooner.
        std::vector<char> text(reinterpret_cast<const char*>(in.p), reinterpret_cast<const char*>(in.p) + in.n);
        text.push_back(0);
        // Mode bits 3 and 4 are independent, so the run may have text, indices, both or neither.
        engine.OutputText(glyph.originX, glyph.originY, (mode & 8) ? nullptr : text.data(),
                          (mode & 16) ? idx.data() : nullptr);
        engine.EndGlyphs();
    }
    // Needs the list alive, so it comes before the delete. Without mode bit 1 list is null and the
    // delete does nothing.
    XGE_FreeTextRecords(list);
    delete list;
    // ft outlives this input, so its cache is emptied here; the stub empties its own in its
    // destructor.
    if (freetype) ft->DeleteFontCache();
    return 0;
}
