#pragma once
// Drives the scan converter the way the render brush does: a path geometry is
// walked into an edge list and rendered row by row into a coverage image.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "geometry/XGE_PathGeometry.h"
#include "scan/XGE_EdgeList.h"
#include "scan/XGE_EvalPath.h"
#include "scan/XGE_PathFill.h"
#include "scan/XGE_Spans.h"

namespace scantest {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Renders the rows of an initialised anti-aliased edge list.
inline int RenderAA(XGE_EdgeList& list, XGE_FILL_RULE rule, Image& img) {
    const unsigned size = static_cast<unsigned>(img.width) + 3;
    for (int row = std::max(0, list.firstRow); row <= list.lastRow && row < img.height; ++row) {
        int r = rule == XGE_FILL_NONZERO ? list.RenderZeroOrderAA(row, rule, size, 0)
                                         : list.RenderEvenOddAA(row, rule, size, 0);
        if (r) return r;
        if (list.maskLeft > list.maskRight) continue;
        const uint8_t* mask = reinterpret_cast<const uint8_t*>(list.GetAAMaskPtr());
        const int last = std::min(list.maskRight + 1, img.width - 1);
        for (int px = list.maskLeft; px <= last; ++px)
            img.pixels[static_cast<size_t>(row) * img.width + px] = mask[px - list.maskLeft];
    }
    return 0;
}

// Renders the rows of an initialised aliased edge list: a pixel is inside when
// its centre lies in a span.
inline int RenderAliased(XGE_EdgeList& list, XGE_FILL_RULE rule, Image& img) {
    XGE_XSpans spans;
    for (int row = std::max(0, list.firstRow); row <= list.lastRow && row < img.height; ++row) {
        spans.Reset();
        if (int r = list.RenderEvenOdd(row, &spans)) return r;
        int winding = 0, parity = 0;
        int32_t startX = 0;
        for (int i = spans.head; i >= 0; i = spans.intercepts[i].next) {
            const _XGE_XIntercept& ic = spans.intercepts[i];
            const bool wasIn = rule == XGE_FILL_NONZERO ? winding != 0 : parity != 0;
            winding += ic.direction == 1 ? 1 : -1;
            parity ^= 1;
            const bool isIn = rule == XGE_FILL_NONZERO ? winding != 0 : parity != 0;
            if (!wasIn && isIn) startX = ic.x;
            if (wasIn && !isIn) {
                int a = static_cast<int>(std::ceil(startX / 65536.0)),
                    b = static_cast<int>(std::ceil(ic.x / 65536.0));
                a = std::max(a, 0);
                b = std::min(b, img.width);
                if (a < b) std::memset(&img.pixels[static_cast<size_t>(row) * img.width + a], 255, b - a);
            }
        }
    }
    return 0;
}

inline int Fill(const XGE_PathGeometry& g, Image& img, XGE_FILL_RULE rule, bool aa, float dpi = 96.0f) {
    img.pixels.assign(static_cast<size_t>(img.width) * img.height, 0);
    XGE_EdgeList list(aa);
    list.SetClipRect(0, 0, img.width, img.height);
    XGE_PathFill fill(nullptr, &list, nullptr);
    if (int r = XGE_EvaluatePath(&g, &fill, XGE_FlattenTolerance(dpi, aa), nullptr)) return r;
    if (int r = list.InitializeEdgeTable()) return r;
    return aa ? RenderAA(list, rule, img) : RenderAliased(list, rule, img);
}

// A star of n points (2n vertices alternating outer and inner radius).
inline void Star(XGE_PathGeometry& g, double cx, double cy, double outer, double inner, int n) {
    for (int i = 0; i < 2 * n; ++i) {
        const double a = M_PI * i / n - M_PI / 2, r = (i & 1) ? inner : outer;
        _XGE_POINT_REAL p{static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a))};
        g.Add(i ? XGE_OP_LINE : XGE_OP_MOVE, &p, 1);
    }
    g.Add(XGE_OP_CLOSE, nullptr, 0);
}

// A circle of four cubic quarter arcs; clockwise on a y-down device unless ccw.
inline void Circle(XGE_PathGeometry& g, double cx, double cy, double r, bool ccw = false) {
    const double k = 0.5522847498 * r;
    const double s = ccw ? -1 : 1;
    auto P = [](double x, double y) { return _XGE_POINT_REAL{static_cast<float>(x), static_cast<float>(y)}; };
    _XGE_POINT_REAL m = P(cx + r, cy);
    g.Add(XGE_OP_MOVE, &m, 1);
    const double pts[4][6] = {
        {cx + r, cy + s * k, cx + k, cy + s * r, cx, cy + s * r},
        {cx - k, cy + s * r, cx - r, cy + s * k, cx - r, cy},
        {cx - r, cy - s * k, cx - k, cy - s * r, cx, cy - s * r},
        {cx + k, cy - s * r, cx + r, cy - s * k, cx + r, cy},
    };
    for (const auto& q : pts) {
        _XGE_POINT_REAL c[3] = {P(q[0], q[1]), P(q[2], q[3]), P(q[4], q[5])};
        g.Add(XGE_OP_CUBIC, c, 3);
    }
    g.Add(XGE_OP_CLOSE, nullptr, 0);
}

}  // namespace scantest
