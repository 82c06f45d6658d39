// Random paths, dash arrays, stroke settings and transforms through
// XGE::PathToTraps (fill and stroke) and through a vector surface (paths,
// native and outline strokes, clips).
#include <cmath>
#include <cstring>
#include <limits>

#include "brush/XGE_Brush.h"
#include "engine/XGE.h"
#include "fuzz_main.h"
#include "scan/XGE_Spans.h"
#include "surface/RAW_Surface.h"

namespace {

// A plain cursor: copying it copies the position, so a copy can be read without moving the
// original.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        // An exhausted reader gives 0, which Value() turns into kSpecial[0], a NaN.
        if (!n) return 0;
        --n;
        return *p++;
    }
    float Value() {
        static const float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                         0.0f, -1.0f, 1e-13f, 1e30f, -1e30f, 3.4e38f};
        const uint8_t sel = Byte();
        if (sel < 16) return kSpecial[sel % 8];
        // The selector doubles as the fraction: bytes 128 and 74 give 74 - 64 + 128 / 256 = 10.5.
        return (static_cast<int>(Byte()) - 64) + sel / 256.0f;
    }
};

// Counts the figure calls of the vector route.
class CountingSurface : public RAW_Surface {
  public:
    CountingSurface() : RAW_Surface(64, 64, 8, 4, 0) {}
    int VectorSupport() override { return 1; }
    void MoveTo(float, float) override { ++calls; }
    void LineTo(float, float) override { ++calls; }
    void CurveTo(float, float, float, float, float, float) override { ++calls; }
    // Forms and masks draw on one counter that starts by answering 1, so the two kinds do not
    // share a number.
    int SetForm(_XGE_RECT_REAL*, _XGE_RECT_REAL*, _XGE_MATRIX_REAL*, int) override { return ++forms; }
    int SetFormMask(int, int) override { return ++forms; }
    long calls = 0;
    int forms = 0;
};

// Returns with the canvas, the path and its data still open; the caller ends them. The reader
// comes by value, so the caller's position stays put.
void Build(XGE& e, Reader in, bool stroke) {
    const XGE_SolidBrush brush(0xff102030u);
    e.StartCanvas();
    e.SetRenderTransform(in.Value(), in.Value(), in.Value(), in.Value(), in.Value(), in.Value());
    e.StartPath();
    if (stroke) {
        e.SetStrokeBrush(&brush);
        e.SetStrokeThickness(in.Value());
        e.SetStrokeMiterLimit(in.Value());
        e.SetStrokeLineJoin(XGE_LINE_JOIN(in.Byte() % 4));
        e.SetStrokeStartLineCap(XGE_LINE_CAP(in.Byte() % 5));
        e.SetStrokeEndLineCap(XGE_LINE_CAP(in.Byte() % 5));
        e.SetStrokeDashCap(XGE_LINE_CAP(in.Byte() % 5));
        // At most five dashes, which is what d holds. A count of zero is passed on as well.
        const unsigned dashes = in.Byte() % 6;
        float d[5];
        for (unsigned i = 0; i < dashes; ++i) d[i] = in.Value();
        e.SetStrokeDashArray(dashes, d);
        e.SetStrokeDashOffset(in.Value());
    } else {
        e.SetFillBrush(&brush);
    }
    e.StartPathData();
    e.SetFillRule(in.Byte() & 1 ? XGE_FILL_EVENODD : XGE_FILL_NONZERO);
    // Ends with the input, since an empty reader would go on giving MoveTo with NaN coordinates.
    for (int i = 0; in.n > 0 && i < 48; ++i) {
        switch (in.Byte() % 6) {
            case 0: e.MoveTo(in.Value(), in.Value()); break;
            case 1: case 2: e.LineTo(in.Value(), in.Value()); break;
            case 3: e.CurveTo(in.Value(), in.Value(), in.Value(), in.Value(), in.Value(), in.Value()); break;
            case 4: e.ClosePath(); break;
            default: e.ArcTo(in.Value(), in.Value(), in.Value(), in.Value(), in.Value(), XGE_ARC_SMALL, XGE_ARC_CLOCKWISE);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024) return 0;
    auto copy = fuzz::ExactCopy(data, size);
    // Both loops hand this same start to Build. The stroke pass spends bytes on its settings
    // first, so its figures come from later in the input than those of the fill pass.
    const Reader in{copy.get(), size};
    XGE_InstanceState inst;
    for (int stroke = 0; stroke < 2; ++stroke) {
        RAW_Surface page(64, 64, 8, 4, 0);
        XGE e(&inst, 64, 64, nullptr, &page, 4, 8);
        Build(e, in, stroke);
        int l, t, r, b;
        // Null is an accepted answer, and the box is checked only when a list comes back. The list
        // is then deleted here.
        if (XGE_TrapList* traps = e.PathToTraps(&l, &t, &r, &b, stroke)) {
            // The box must be non-empty and within the page: l = 0 with r = 64 passes, l = r = 10
            // traps.
            if (l < 0 || r > 64 || t < 0 || b > 64 || l >= r || t >= b) __builtin_trap();
            delete traps;
        }
        e.EndPath();
        e.EndCanvas();
    }
    for (int stroke = 0; stroke < 2; ++stroke) {
        CountingSurface vec;
        XGE e(&inst, 64, 64, nullptr, &vec, 4, 8);
        e.StartCanvas();
        // The triangle is set as a clip on the outer canvas, before Build opens a second canvas
        // inside it.
        e.StartClipData();
        e.MoveTo(1, 1);
        e.LineTo(60, 1);
        e.LineTo(30, 60);
        e.EndClipData();
        Build(e, in, stroke);
        e.EndPathData();
        e.EndPath();
        // Two canvases are open here: the first call ends the one from Build, the second the one
        // that was started before the clip.
        e.EndCanvas();
        e.EndCanvas();
    }
    return 0;
}
