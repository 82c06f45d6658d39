// Random segment lists, with NaN, infinities, huge values and values near
// 32768, through both edge-list kinds, the path walker and every renderer.
#include <cmath>
#include <cstring>
#include <limits>

#include "fuzz_main.h"
#include "geometry/XGE_PathGeometry.h"
#include "scan/XGE_EdgeList.h"
#include "scan/XGE_EvalPath.h"
#include "scan/XGE_PathFill.h"
#include "scan/XGE_Spans.h"

namespace {

// Collects random path operations in an XGE_PathGeometry, which XGE_EvaluatePath then feeds to an
// XGE_PathFill built over the edge list. InitializeEdgeTable has to follow that and come before
// the rows are rendered. A non-zero status from Add, the evaluation or the table setup ends the
// run quietly. Reader returns zeros past the end of the input, so the last operation still has its
// full set of points.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    // Selectors 0 to 31 reach each of the 16 special values twice, and 32 to 63 take the next four
    // bytes as raw float bits. The rest give -64 to 191 plus a fraction: 192 followed by 100 is 36
    // + 0.75 = 36.75.
    float Coord() {
        static const float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         1e6f,
                                         -1e6f,
                                         32767.5f,
                                         32768.0f,
                                         -32768.0f,
                                         -32767.0f,
                                         16383.9f,
                                         1e15f,
                                         3.4e38f,
                                         -3.4e38f,
                                         0.0f,
                                         0.5f,
                                         1e-30f};
        const uint8_t sel = Byte();
        if (sel < 32) return kSpecial[sel % 16];
        if (sel < 64) {
            uint32_t bits = 0;
            for (int i = 0; i < 4; ++i) bits = bits << 8 | Byte();
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        return (static_cast<int>(Byte()) - 64) + sel / 256.0f;  // small, inside the clip mostly
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024) return 0;
    auto copy = fuzz::ExactCopy(data, size);
    Reader in{copy.get(), size};
    const bool aa = in.Byte() & 1;
    // Adding 1 keeps both sides between 1 and 256, so the clip rectangle is never empty.
    const int w = 1 + in.Byte(), h = 1 + in.Byte();
    const XGE_FILL_RULE rule = (in.Byte() & 1) ? XGE_FILL_EVENODD : XGE_FILL_NONZERO;

    XGE_PathGeometry g;
    while (in.n > 0) {
        const uint8_t op = in.Byte() % 5;
        _XGE_POINT_REAL pts[3];
        // A cubic takes three points, a close none, the others one. Operations 1 and 4 both become
        // lines, which makes lines about twice as frequent as the rest.
        const int count = op == 2 ? 3 : op == 3 ? 0 : 1;
        for (int i = 0; i < count; ++i) pts[i] = {in.Coord(), in.Coord()};
        const XGE_PATH_OP code = op == 0   ? XGE_OP_MOVE
                                 : op == 2 ? XGE_OP_CUBIC
                                 : op == 3 ? XGE_OP_CLOSE
                                           : XGE_OP_LINE;
        if (g.Add(code, pts, count)) return 0;
    }
    XGE_EdgeList list(aa);
    list.SetClipRect(0, 0, w, h);
    XGE_PathFill fill(nullptr, &list, nullptr);
    if (XGE_EvaluatePath(&g, &fill, 1.0f, nullptr)) return 0;
    if (list.InitializeEdgeTable()) return 0;
    XGE_XSpans spans;
    // Clamped at both ends, because the list's rows need not lie inside the clip's 0 to h - 1.
    for (int row = std::max(0, list.firstRow); row <= list.lastRow && row < h; ++row) {
        if (aa) {
            if (rule == XGE_FILL_NONZERO)
                list.RenderZeroOrderAA(row, rule, w + 3, 0);
            else
                list.RenderEvenOddAA(row, rule, w + 3, 0);
        } else {
            // One span object serves all rows, so the previous row's spans are cleared first.
            spans.Reset();
            list.RenderEvenOdd(row, &spans);
        }
    }
    return 0;
}
