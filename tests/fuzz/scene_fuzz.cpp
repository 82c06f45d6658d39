// Random scenes on a 64×64 page: nested canvases and paths with random
// transforms (singular and non-finite ones included), clips, opacities, masks,
// fills, strokes, dashes and path data, driven through the engine.
#include <cmath>
#include <cstring>
#include <limits>

#include "brush/XGE_Brush.h"
#include "engine/XGE.h"
#include "fuzz_main.h"
#include "surface/RAW_Surface.h"

namespace {

// Plays the input as a small program: each opcode byte, taken modulo 20, picks an engine call, and
// Reader supplies the operands from the bytes after it. Reader yields 0 once the input is used up,
// so a call cut short still gets all its operands. Opcodes may come in any order, so data and path
// calls also reach the engine outside the section they belong to. When the loop ends, open paths
// are ended first and then open canvases.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    // The first byte selects the encoding. Values 0 to 23 index the 16 special numbers, so the
    // first eight of them come up twice as often: 0 and 16 both give NaN.
    float Value() {
        static const float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         0.0f, 1.0f, -1.0f, 1e-13f, 1e8f, 1e30f, -1e30f, 0.5f, 32768.0f, 64.0f, 1e-3f,
                                         3.4e38f, 2.0f};
        const uint8_t sel = Byte();
        if (sel < 24) return kSpecial[sel % 16];
        if (sel < 40) {
            // Selectors 24 to 39 take four bytes, highest first, as the raw bits of a float: 3F 80
            // 00 00 gives 1.0. This reaches denormals and NaN patterns the table lacks.
            uint32_t bits = 0;
            for (int i = 0; i < 4; ++i) bits = bits << 8 | Byte();
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        // The other selectors give a whole number from -32 to 223 plus a fraction, in and around
        // the 64-pixel page. Selector 128 followed by 42 gives 10 + 0.5 = 10.5.
        return (static_cast<int>(Byte()) - 32) + sel / 256.0f;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return 0;
    auto copy = fuzz::ExactCopy(data, size);
    Reader in{copy.get(), size};
    RAW_Surface page(64, 64, 8, 4, 0);
    const uint8_t res = in.Byte();
    // One byte holds two settings: bit 0 chooses 300 or 96 dpi and bit 1 feeds antiAlias. Both are
    // set before the engine is constructed on the page.
    page.m_dpiX = page.m_dpiY = res & 1 ? 300 : 96;
    XGE_InstanceState inst;
    inst.antiAlias = res & 2;
    XGE e(&inst, 64, 64, nullptr, &page, 4, 8);
    int depth = 0;
    for (int steps = 0; in.n > 0 && steps < 400; ++steps) {
        // Cases 0 to 18 are listed, which leaves 19 for ClosePath in the default branch.
        switch (in.Byte() % 20) {
            case 0:
                // A status of 0 or 1 counts as an opened canvas. depth stops this harness from
                // nesting more than eight, and only a successful EndCanvas lowers it.
                if (depth < 8 && e.StartCanvas() <= 1) ++depth;
                break;
            case 1:
                if (e.EndCanvas() == 0) --depth;
                break;
            case 2:
                e.StartPath();
                break;
            case 3:
                e.EndPath();
                break;
            case 4: {
                float m[6];
                // Filling an array first fixes the reading order as m[0] to m[5]; C++ sets no
                // order for evaluating the arguments of a call.
                for (float& v : m) v = in.Value();
                e.SetRenderTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
                break;
            }
            case 5:
                e.StartClipData();
                e.SetFillRule(static_cast<XGE_FILL_RULE>(in.Byte() & 1));
                break;
            case 6:
                e.EndClipData();
                break;
            case 7:
                e.SetOpacity(in.Value());
                break;
            case 8: {
                // The brush ends with this case, before any later opcode draws with the opacity it
                // set.
                const XGE_SolidBrush b(in.Byte(), in.Byte(), in.Byte(), in.Byte());
                e.SetOpacityBrush(&b);
                break;
            }
            case 9: {
                const XGE_SolidBrush b(in.Byte(), in.Byte(), in.Byte(), in.Byte());
                if (in.Byte() & 1)
                    e.SetFillBrush(&b);
                else
                    e.SetStrokeBrush(&b);
                break;
            }
            case 10:
                e.SetStrokeThickness(in.Value());
                // The remainders keep the enum casts within 0 to 3 for joins and 0 to 4 for caps.
                e.SetStrokeLineJoin(static_cast<XGE_LINE_JOIN>(in.Byte() % 4));
                e.SetStrokeStartLineCap(static_cast<XGE_LINE_CAP>(in.Byte() % 5));
                e.SetStrokeEndLineCap(static_cast<XGE_LINE_CAP>(in.Byte() % 5));
                e.SetStrokeDashCap(static_cast<XGE_LINE_CAP>(in.Byte() % 5));
                e.SetStrokeMiterLimit(in.Value());
                break;
            case 11: {
                const float d[2] = {in.Value(), in.Value()};
                e.SetStrokeDashArray(2, d);
                e.SetStrokeDashOffset(in.Value());
                break;
            }
            case 12:
                e.StartPathData();
                e.SetFillRule(static_cast<XGE_FILL_RULE>(in.Byte() & 1));
                break;
            case 13:
                e.EndPathData();
                break;
            case 14:
                e.MoveTo(in.Value(), in.Value());
                break;
            case 15:
                e.LineTo(in.Value(), in.Value());
                break;
            case 16: {
                float v[6];
                for (float& x : v) x = in.Value();
                e.CurveTo(v[0], v[1], v[2], v[3], v[4], v[5]);
                break;
            }
            case 17: {
                float v[5];
                for (float& x : v) x = in.Value();
                const uint8_t f = in.Byte();
                // Bit 0 is the arc size and bit 1 the direction, so f = 2 gives size 0 and
                // direction 1.
                e.ArcTo(v[0], v[1], v[2], v[3], v[4], static_cast<XGE_ARC_SIZE>(f & 1),
                        static_cast<XGE_ARC_DIRECTION>((f >> 1) & 1));
                break;
            }
            case 18: {
                float v[4];
                for (float& x : v) x = in.Value();
                e.QuadCurveTo(v[0], v[1], v[2], v[3]);
                e.rLineTo(in.Value(), in.Value());
                e.rHorzLineTo(in.Value());
                // Reuses the quadratic curve's four values in reverse, so this call takes no
                // further input.
                e.SmoothCurveTo(v[3], v[2], v[1], v[0]);
                break;
            }
            default:
                e.ClosePath();
                break;
        }
    }
    // Both loops run until the engine refuses, so its own state, not depth, decides when
    // everything is closed.
    while (e.EndPath() == 0) {
    }
    while (e.EndCanvas() == 0) {
    }
    return 0;
}
