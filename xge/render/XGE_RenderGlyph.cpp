// Glyph bitmaps painted by the solid brush.
#include <algorithm>

#include "font/XGE_FontEngine.h"
#include "render/XGE_RenderBrush.h"
#include "scan/XGE_DeviceClip.h"
#include "surface/XGE_Surface.h"

namespace {

int64_t Pixel(int32_t v) { return (int64_t(v) + 0x8000) >> 16; }

}  // namespace

int XGE_RenderSolidBrush::FillGlyphBitmap(XGE_FontEngine* fe, int x, int y, const XGE_DeviceClip* clip,
                                          XGE_Surface* surface) {
    // Paints whatever glyph the engine holds at this moment, so the wanted one must have been
    // loaded first. A missing bitmap or a clip without rows is no error and also returns 0.
    if (!fe || !surface || !clip || clip->region != 1 || !clip->HasRows()) return 0;
    const XGE_GlyphInfo& g = fe->lastGlyph;
    if (!g.bitmap || g.rows <= 0 || g.width <= 0 || g.bytesPerRow <= 0) return 0;
    // Rows sit at the rounded pen, as columns do.
    const int64_t firstRow = Pixel(y) - g.top;
    if (Pixel(y) + g.rows < 0) return 0;
    // Pen and left bearing are added before the single rounding: x = 10.5 with left = -2 gives
    // column 9. Multiplying in 64 bits copes with negative bearings and large pens.
    const int64_t gx = (int64_t(x) + int64_t(g.left) * 65536 + 0x8000) >> 16;
    const int64_t clipTop = Pixel(clip->topY), clipBottom = Pixel(clip->bottomY);
    // A translucent colour over glyphs that overlap must not darken twice.
    const bool glyphOpacity = colour.v[0] != 0x7fff && fe->glyphOverlap;
    for (int32_t r = 0; r < g.rows; ++r) {
        const int64_t row = firstRow + r;
        if (row > clipBottom) break;
        if (row < clipTop) continue;
        const uint8_t* bits = g.bitmap + size_t(r) * size_t(g.bytesPerRow);
        for (int32_t i = clip->RowHead(int(row)); i;) {
            const _XGE_Intercept& a = clip->intercepts[i];
            if (!a.next) break;
            const _XGE_Intercept& b = clip->intercepts[a.next];
            // Advanced before the test below, so that skipping a span cannot loop forever.
            i = b.next;
            // The end is exclusive. A glyph 8 wide at column 100 under a clip span from 103 to 200
            // paints columns 103 to 107, starting at glyph column 3.
            const int64_t s = std::max(gx, Pixel(a.xLow)), e = std::min(gx + g.width, Pixel(b.xLow));
            if (e <= s) continue;
            const int n = int(e - s), offset = int(s - gx);
            // One-bit rows get the row's start and a pixel offset, since a run may begin inside a
            // byte; in the other format the pointer itself moves by one byte per pixel.
            if (g.monochrome) {
                if (glyphOpacity)
                    surface->SetScanlineGlyphOpacity1bpp(int(s), int(row), n, &colour, bits, offset);
                else
                    surface->SetScanline1bpp(int(s), int(row), n, &colour, bits, offset);
            } else if (glyphOpacity) {
                surface->SetScanlineGlyphOpacity(int(s), int(row), n, &colour, bits + offset);
            } else {
                surface->SetScanline(int(s), int(row), n, &colour, bits + offset);
            }
        }
    }
    return 0;
}
