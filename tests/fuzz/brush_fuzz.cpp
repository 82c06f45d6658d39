// Image and visual brushes on a 64×64 page: random viewboxes, viewports, tile
// modes, tile origins and transforms (non-finite and huge values included),
// used as fills, strokes and opacity masks of paths and canvases.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "brush/XGE_Brush.h"
#include "engine/XGE.h"
#include "fuzz_main.h"
#include "surface/RAW_Surface.h"
#include "xge/image_writers.h"
#include "support/support.h"

namespace {

// Cursor over the input; `p` and `n` move together. Past the end Byte() gives 0 without moving, so
// a scene cut short still decodes to the end of its current step.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    // The first byte selects the form: 0 to 31 a table entry, 32 to 43 the raw bits of a float
    // from four bytes, high byte first, and the rest a small number in steps of a half plus a
    // fraction. Selector 128 and byte 80 give (80 - 64) / 2 + 0.5 = 8.5. On exhausted input the
    // selector is 0, so every further value is NaN.
    float Value() {
        static const float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         0.0f,
                                         1.0f,
                                         -1.0f,
                                         1e-4f,
                                         1e6f,
                                         1e38f,
                                         -1e38f,
                                         0.5f,
                                         70000.0f,
                                         64.0f,
                                         8.0f,
                                         -3.0f,
                                         2.0f};
        const uint8_t sel = Byte();
        if (sel < 32) return kSpecial[sel % 16];
        if (sel < 44) {
            uint32_t bits = 0;
            for (int i = 0; i < 4; ++i) bits = bits << 8 | Byte();
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        return (static_cast<int>(Byte()) - 64) / 2.0f + sel / 256.0f;
    }
    // Braces evaluate left to right, so the four values take their input bytes in a fixed order.
    _XGE_RECT_REAL Rect() { return {Value(), Value(), Value(), Value()}; }
};

// Image files the brushes name: an RGB and an RGBA picture, made once.
const std::string& Images() {
    // Must be initialized before `dir`, whose initializer writes into this folder; being static,
    // it stays for all later inputs.
    static const support::TempDir folder("xge_brush_fuzz");
    static const std::string dir = [] {
        const std::string d = folder.path();
        for (int alpha = 0; alpha < 2; ++alpha) {
            const int ch = alpha ? 4 : 3;
            test_images::Bytes rows;
            // Sums above 255 wrap in the cast: x 4, y 5, c 3 gives 510, stored as 254.
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 5; ++x)
                    for (int c = 0; c < ch; ++c) rows.push_back(uint8_t(x * 50 + y * 20 + c * 70));
            const test_images::Bytes png =
                test_images::MakePng(5, 6, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, 8, rows);
            FILE* f = std::fopen((d + (alpha ? "/a.png" : "/b.png")).c_str(), "wb");
            if (f) {
                std::fwrite(png.data(), 1, png.size(), f);
                std::fclose(f);
            }
        }
        return d;
    }();
    return dir;
}

// An image or visual brush from the input; the caller deletes it.
XGE_Brush* MakeBrush(Reader& in) {
    const uint8_t kind = in.Byte();
    const auto mode = static_cast<_XGE_IMAGE_TILE>(in.Byte() % 6);  // 5 is out of range
    XGE_Brush* out;
    // Bit 0 picks the brush class, and bits 1 and 2 mean something different in each: a file name
    // here, the two optional mirror tiles below. Kind 5 is an image brush on /missing.png; kind 6
    // is a surface brush with both mirrors.
    if (kind & 1) {
        const char* names[] = {"/a.png", "/b.png", "/missing.png", ""};
        auto* b = new XGE_ImageBrush((Images() + names[(kind >> 1) & 3]).c_str());
        b->viewbox = in.Rect();
        b->viewport = in.Rect();
        b->tileMode = mode;
        out = b;
    } else {
        // The sides are 1 to 24, so no tile is empty.
        const int w = 1 + in.Byte() % 24, h = 1 + in.Byte() % 24;
        // Captures w and h, so content and mirrors have equal sizes, while each call takes its own
        // seed byte and gives a different picture.
        auto tile = [&]() {
            auto* s = new RAW_Surface(w, h, 8, 4, 0);
            const uint8_t seed = in.Byte();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t* p = s->GetSurfacePointer(x, y);
                    for (int c = 0; c < 4; ++c) p[c] = uint8_t(seed + x * 31 + y * 17 + c * 61);
                }
            return s;
        };
        auto* b = new XGE_SurfaceBrush(tile(), (kind & 2) ? tile() : nullptr, (kind & 4) ? tile() : nullptr);
        b->viewbox = in.Rect();
        b->viewport = in.Rect();
        b->tileMode = mode;
        b->tileOrigin = {in.Value(), in.Value()};
        out = b;
    }
    out->opacity = in.Value();
    if (in.Byte() & 1)
        out->transform = {in.Value(), in.Value(), in.Value(), in.Value(), in.Value(), in.Value()};
    return out;
}

// Deletes the model; surfaces no render brush took over go with it.
void Drop(XGE_Brush* b) {
    // The type tag makes the downcast valid. Mirrors that were not made are null, which delete
    // ignores.
    if (b->type == XGE_BRUSH_SURFACE) {
        auto* s = static_cast<XGE_SurfaceBrush*>(b);
        delete s->content;
        delete s->mirrorX;
        delete s->mirrorY;
    }
    delete b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024 || Images().empty()) return 0;
    auto copy = fuzz::ExactCopy(data, size);
    Reader in{copy.get(), size};
    RAW_Surface page(64, 64, 8, 4, 0);
    // Bit 0 selects the page resolution, bit 1 antialiasing.
    const uint8_t res = in.Byte();
    page.m_dpiX = page.m_dpiY = res & 1 ? 300 : 96;
    XGE_InstanceState inst;
    inst.antiAlias = res & 2;
    // Declared after `inst` and `page`, which it points to, so it is destroyed before them.
    XGE e(&inst, 64, 64, nullptr, &page, 4, 8);
    int canvases = 0;
    // Input left over is checked only between steps; the limit of six bounds the drawing work per
    // input.
    for (int steps = 0; in.n > 0 && steps < 6; ++steps) {
        const uint8_t op = in.Byte();
        // With three canvases open this op falls through and draws a path instead, as does the
        // closing op below when none is open.
        if (op % 4 == 0 && canvases < 3) {
            // A canvas with a mask around the next paths.
            if (e.StartCanvas() <= 1) ++canvases;
            XGE_Brush* mask = MakeBrush(in);
            e.SetOpacityBrush(mask);
            // The model is deleted right after each Set call, before anything is drawn, so the
            // engine must not rely on it later.
            Drop(mask);
            continue;
        }
        if (op % 4 == 1 && canvases) {
            e.EndCanvas();
            --canvases;
            continue;
        }
        e.StartPath();
        e.SetRenderTransform(in.Value(), in.Value(), in.Value(), in.Value(), in.Value(), in.Value());
        XGE_Brush* fill = MakeBrush(in);
        e.SetFillBrush(fill);
        Drop(fill);
        // The higher bits of op add optional parts. Op 14 draws a path with a stroke and a mask
        // but leaves the opacity alone, since bit 4 is clear.
        if (op & 4) {
            XGE_Brush* stroke = MakeBrush(in);
            e.SetStrokeBrush(stroke);
            Drop(stroke);
            e.SetStrokeThickness(in.Value());
        }
        if (op & 8) {
            XGE_Brush* mask = MakeBrush(in);
            e.SetOpacityBrush(mask);
            Drop(mask);
        }
        if (op & 16) e.SetOpacity(in.Value());
        e.StartPathData();
        e.MoveTo(in.Value(), in.Value());
        // Three lines and the close make a four-sided figure whose corners may be NaN, infinite or
        // huge.
        for (int k = 0; k < 3; ++k) e.LineTo(in.Value(), in.Value());
        e.ClosePath();
        e.EndPathData();
        e.EndPath();
    }
    while (canvases-- > 0) e.EndCanvas();
    return 0;
}
