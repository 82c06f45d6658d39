// Random strokes through the trapezoid stroker: thickness, joins, caps, miter
// limits, dash arrays and offsets, transforms and figures of lines, curves,
// closes and bypasses, into an anti-aliased edge list that is rendered, and
// into trapezoids.
#include <cmath>
#include <cstring>
#include <limits>

#include "fuzz_main.h"
#include "geometry/XGE_PathGeometry.h"
#include "scan/XGE_EdgeList.h"
#include "scan/XGE_EvalPath.h"
#include "scan/XGE_PathStrokeNew.h"
#include "scan/XGE_Spans.h"
#include "scan/XGE_XPSPath.h"

namespace {

// Values from the input: a byte picks a small grid value, a raw float, or
// one of a few hostile values.
class Input {
  public:
    // The reader keeps bare pointers into the buffer, so the buffer must outlive it.
    Input(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
    bool Empty() const { return p_ == end_; }
    // Past the end it yields zeros without moving, so F() then gives kHostile[0], which is 0.0f.
    uint8_t U8() { return p_ == end_ ? 0 : *p_++; }
    // With step 0.125, the bytes 40 and 72 give (72 - 64) * 0.125 + 40 / 200 = 1.2; the kind byte
    // also supplies the off-grid fraction.
    float F(float step) {
        const uint8_t kind = U8();
        if (kind >= 40) return (static_cast<int>(U8()) - 64) * step + kind / 200.0f;
        if (kind >= 20) {
            uint32_t bits = uint32_t(U8()) | uint32_t(U8()) << 8 | uint32_t(U8()) << 16 | uint32_t(U8()) << 24;
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        static const float kHostile[] = {0.0f, -0.0f, 1e-9f, -1.0f, 1e9f, -1e9f, 3e38f,
                                         std::numeric_limits<float>::infinity(),
                                         std::numeric_limits<float>::quiet_NaN(), 65535.5f};
        // Here kind is below 20, so two byte values lead to each entry: 3 and 13 both give -1.0f.
        return kHostile[kind % 10];
    }

  private:
    const uint8_t* p_;
    const uint8_t* end_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 400) return 0;
    auto copy = fuzz::ExactCopy(data, size);
    Input in(copy.get(), size);
    // The added 1 rules out an empty clip: byte 95 gives 96 and byte 96 wraps to 1.
    const int w = 1 + in.U8() % 96, h = 1 + in.U8() % 96;

    XGE_XPSPath path;
    path.strokeThickness = in.F(0.125f);
    path.lineJoin = static_cast<XGE_LINE_JOIN>(in.U8() % 4);
    path.miterLimit = in.F(0.25f);
    path.startCap = static_cast<XGE_LINE_CAP>(in.U8() % 5);
    path.endCap = static_cast<XGE_LINE_CAP>(in.U8() % 5);
    path.dashCap = static_cast<XGE_LINE_CAP>(in.U8() % 5);
    // A count of zero leaves the dash fields as constructed and takes no offset from the input
    // either.
    if (const int n = in.U8() % 5) {
        path.dashList = new XGE_List(4, 0, 8);
        for (int i = 0; i < n; ++i) {
            const float d = in.F(0.0625f);
            path.dashList->Add(&d);
        }
        path.dashOffset = in.F(0.5f);
    }
    _XGE_MATRIX_REAL m = XGE_IDENTITY_MATRIX;
    // Braces fix the evaluation order from left to right, so the six values are taken as written.
    // An even byte keeps the identity.
    if (in.U8() & 1) m = {in.F(0.03f), in.F(0.03f), in.F(0.03f), in.F(0.03f), in.F(1), in.F(1)};

    XGE_PathGeometry g;
    static const XGE_PATH_OP kOps[] = {XGE_OP_MOVE,  XGE_OP_LINE,          XGE_OP_LINE,        XGE_OP_CUBIC,
                                       XGE_OP_CLOSE, XGE_OP_NOSTROKE_BEGIN, XGE_OP_NOSTROKE_END, XGE_OP_LINE};
    // Stopping at the end matters: the zeros read there would otherwise decode as moves to (0, 0).
    for (int i = 0; i < 20 && !in.Empty(); ++i) {
        const XGE_PATH_OP op = kOps[in.U8() % 8];
        const int n = XGE_PathOpPointCount(op);
        _XGE_POINT_REAL pts[3];
        for (int k = 0; k < n; ++k) pts[k] = {in.F(1), in.F(1)};
        if (g.Add(op, pts, n)) return 0;
    }

    {
        XGE_EdgeList list(true);
        list.SetClipRect(0, 0, w, h);
        XGE_PathStrokeNew stroke(&path, &list, &m);
        // The edge table is set up only when evaluation answered 0, and rows are rendered only
        // when both did.
        if (XGE_EvaluatePath(&g, &stroke, 0.5f, &path) == 0 && list.InitializeEdgeTable() == 0) {
            // Both ends are clamped to rows 0 to h - 1, whatever firstRow and lastRow hold.
            for (int row = std::max(0, list.firstRow); row <= list.lastRow && row < h; ++row)
                list.RenderZeroOrderAA(row, XGE_FILL_NONZERO, w + 3, 0);
        }
    }
    XGE_TrapList traps;
    XGE_StrokeToTraps(&g, &path, &m, 0.5f, &traps, 128);
    return 0;
}
