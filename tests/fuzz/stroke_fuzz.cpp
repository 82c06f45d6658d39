// Random strokes: thickness, joins, caps, dash arrays and offsets (NaN,
// infinities, negatives, tiny periods), transforms and segment lists through
// the stroker into both edge-list kinds, then into a clip merged with a parent.
#include <cmath>
#include <cstring>
#include <limits>

#include "fuzz_main.h"
#include "geometry/XGE_PathGeometry.h"
#include "scan/XGE_DeviceClip.h"
#include "scan/XGE_EdgeList.h"
#include "scan/XGE_EvalPath.h"
#include "scan/XGE_PathStroke.h"
#include "scan/XGE_Spans.h"
#include "scan/XGE_XPSPath.h"

namespace {

// Sends a random path with random stroke settings through XGE_EvaluatePath into an XGE_PathStroke,
// which holds the edge list and the transform. Without antialiasing, the finished edges are also
// turned into a clip and merged with a parent as wide as the page. That step reads the list before
// InitializeEdgeTable prepares it for rendering, so the order matters. A failed evaluation or
// table setup ends the run without a trap.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    // small scales only the whole part of an ordinary value, not its fraction. With small = 0.25,
    // selector 128 followed by 72 gives 8 * 0.25 + 0.5 = 2.5. Selectors below 32 pick a special
    // value and 32 to 47 take raw float bits, both unscaled.
    float Value(float small) {
        static const float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         1e6f, -1e6f, 32768.0f, -32767.5f, 1e12f, 1e-38f, -0.001f,
                                         0.0f, 1e-7f, 3.4e38f, -3.4e38f, 0.5f, 1e-30f};
        const uint8_t sel = Byte();
        if (sel < 32) return kSpecial[sel % 16];
        if (sel < 48) {
            uint32_t bits = 0;
            for (int i = 0; i < 4; ++i) bits = bits << 8 | Byte();
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        return (static_cast<int>(Byte()) - 64) * small + sel / 256.0f;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 512) return 0;
    auto copy = fuzz::ExactCopy(data, size);
    Reader in{copy.get(), size};
    const bool aa = in.Byte() & 1;
    const int w = 1 + in.Byte() % 128, h = 1 + in.Byte() % 128;

    XGE_XPSPath path;
    path.strokeThickness = in.Value(0.25f);
    path.lineJoin = static_cast<XGE_LINE_JOIN>(in.Byte() % 4);
    path.miterLimit = in.Value(0.25f);
    path.startCap = static_cast<XGE_LINE_CAP>(in.Byte() % 5);
    path.endCap = static_cast<XGE_LINE_CAP>(in.Byte() % 5);
    path.dashCap = static_cast<XGE_LINE_CAP>(in.Byte() % 5);
    // Zero to five entries, so odd patterns occur as well as even ones. At zero the dash fields
    // stay as XGE_XPSPath constructed them.
    const int dashes = in.Byte() % 6;
    if (dashes) {
        path.dashList = new XGE_List(4, 0, 100);
        for (int i = 0; i < dashes; ++i) {
            const float d = in.Value(1.0f / 16);
            path.dashList->Add(&d);
        }
        path.dashOffset = in.Value(1.0f);
    }
    _XGE_MATRIX_REAL m = XGE_IDENTITY_MATRIX;
    // The 0.05 factor keeps ordinary values of the first four entries small, about -3.2 to 10.5,
    // while the last two move in whole units. A braced list is evaluated left to right, so the
    // bytes are used in entry order.
    if (in.Byte() & 1) m = {in.Value(0.05f), in.Value(0.05f), in.Value(0.05f), in.Value(0.05f), in.Value(1), in.Value(1)};

    XGE_PathGeometry g;
    for (int ops = 0; in.n > 0 && ops < 24; ++ops) {
        const uint8_t op = in.Byte() % 8;
        _XGE_POINT_REAL pts[3];
        // Operations 3 to 7 carry no points, so pts stays unset for them and count is 0.
        const int count = op == 2 ? 3 : op >= 3 ? 0 : 1;
        for (int i = 0; i < count; ++i) pts[i] = {in.Value(1), in.Value(1)};
        // Indexed by op, so it needs eight entries. The no-stroke marks are drawn independently
        // and may arrive unpaired or reversed.
        static const XGE_PATH_OP kOps[] = {XGE_OP_MOVE, XGE_OP_LINE, XGE_OP_CUBIC, XGE_OP_CLOSE,
                                           XGE_OP_NOSTROKE_BEGIN, XGE_OP_NOSTROKE_END, XGE_OP_CLOSE, XGE_OP_CLOSE};
        if (g.Add(kOps[op], pts, count)) return 0;
    }

    XGE_EdgeList list(aa);
    list.SetClipRect(0, 0, w, h);
    XGE_PathStroke stroke(&path, &list, &m);
    if (XGE_EvaluatePath(&g, &stroke, 0.5f, &path)) return 0;
    if (!aa) {
        XGE_DeviceClip parent(h, nullptr);
        for (int row = 0; row < h; ++row) {
            // Coordinates are 16.16 fixed point, so w = 64 becomes 4194304. The pair at 0 and w
            // bounds the full width on each row.
            const _XGE_Intercept a{0, 0, 1, 0}, b{w << 16, w << 16, 0, 0};
            parent.AddIntercept(&a, row << 16);
            parent.AddIntercept(&b, row << 16);
        }
        // Declared after parent, so it is destroyed first and its parent pointer stays valid
        // throughout.
        XGE_DeviceClip clip(h, &parent);
        XGE_PathClip sink(&path, &clip, nullptr);
        // The merge runs only when the edges were converted without error.
        if (XGE_EdgeToClip(&sink, &list) == 0) clip.MergeParent(1);
    }
    if (list.InitializeEdgeTable()) return 0;
    XGE_XSpans spans;
    for (int row = std::max(0, list.firstRow); row <= list.lastRow && row < h; ++row) {
        if (aa) {
            list.RenderZeroOrderAA(row, XGE_FILL_NONZERO, w + 3, 0);
        } else {
            spans.Reset();
            list.RenderEvenOdd(row, &spans);
        }
    }
    return 0;
}
