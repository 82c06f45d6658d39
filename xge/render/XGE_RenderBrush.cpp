/*
 * Turns polygons, trapezoids and rectangles into horizontal pixel runs and hands them to the
 * virtual FillScanline, with x2 exclusive. FillPolygon takes rows from the edge list and cuts them
 * by the clip's spans; FillTrapezoid steps two sides down the rows instead. Anti-aliased runs pass
 * their mask through the coverage member, which has to be null for a fill without a mask. FillArea
 * calls PrepareVariables itself, but the other two do not, so a brush that computes state there
 * needs that call first. The solid brush writes one colour, scaled by coverage where present.
 */
#include "render/XGE_RenderBrush.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "brush/XGE_Brush.h"
#include "scan/XGE_DeviceClip.h"
#include "scan/XGE_EdgeList.h"
#include "scan/XGE_Fixed.h"
#include "scan/XGE_Spans.h"
#include "surface/XGE_Surface.h"

namespace {

constexpr int32_t kHalf = 0x8000;
constexpr int64_t kMaxRun = 0x7fff0000;  // widest run, 16.16

// Rounds half up, so 2.5 gives row 3; the 64-bit sum keeps the largest y from overflowing.
int32_t RowOf(int32_t y) { return static_cast<int32_t>((static_cast<int64_t>(y) + kHalf) >> 16); }

// A run wider than the 16.16 range keeps the end nearer to x = 0.
void CutRun(int64_t& s, int64_t& e) {
    // Example: from -1.0 to 0x7fff8000 is too wide, and the start is nearer to zero, so the end
    // moves to 0x7ffe0000.
    if (e - s <= kMaxRun) return;
    if (std::llabs(s) <= std::llabs(e))
        e = s + kMaxRun;
    else
        s = e - kMaxRun;
}

// Calls f(start, end) for each span of the clip's row, in order, while the
// span starts at or left of `limit`.
template <typename F>
void ClipSpans(const XGE_DeviceClip* clip, int row, int64_t limit, F f) {
    // Pairs each intercept with its neighbour without looking at direction. Index 0 ends the list,
    // and a last intercept without a partner is dropped. Stopping at the limit relies on the spans
    // being ordered by x.
    for (int32_t i = clip->RowHead(row); i;) {
        const _XGE_Intercept& a = clip->intercepts[i];
        if (!a.next) break;
        const _XGE_Intercept& b = clip->intercepts[a.next];
        const int64_t s = a.xLow, e = std::min<int64_t>(b.xHigh, clip->rightX);
        if (s > limit) break;
        f(s, e);
        i = b.next;
    }
}

}  // namespace

int XGE_RenderBrush::FillScanline(int, int, int, XGE_Surface*) { return 0; }

int XGE_RenderBrush::FillArea(int x, int y, int width, int height, XGE_Surface* surface) {
    if (width <= 0 || height <= 0 || !surface) return 0;
    PrepareVariables();
    // A pointer into a mask would otherwise be read as this rectangle's coverage.
    coverage = nullptr;
    for (int64_t row = y; row < int64_t(y) + height; ++row) FillScanline(x, int(row), int(int64_t(x) + width), surface);
    return 0;
}

int XGE_RenderBrush::FillPolygon(XGE_EdgeList* list, const XGE_DeviceClip* clip, XGE_Surface* surface,
                                 XGE_FILL_RULE rule) {
    if (!list || !surface) return 0;
    // Must come before firstRow, lastRow and the antiAliased choice are used. Its non-zero status
    // goes straight back to the caller. A null clip paints nothing.
    if (int r = list->InitializeEdgeTable()) return r;
    if (!clip || clip->region != 1 || !clip->HasRows()) return 0;
    const int32_t clipTop = RowOf(clip->topY), clipBottom = RowOf(clip->bottomY);
    if (list->firstRow > list->lastRow || list->lastRow < clipTop || list->firstRow > clipBottom) return 0;
    const bool nonZero = rule == XGE_FILL_NONZERO;
    int status = 0;
    if (!list->antiAliased()) {
        XGE_XSpans spans;
        for (int32_t y = list->firstRow; y <= list->lastRow && y <= clipBottom && !status; ++y) {
            spans.Reset();
            if ((status = list->RenderEvenOdd(y, &spans))) break;
            // Rows above the clip are still scanned and only their painting is skipped, so the
            // edge list gets every row in turn from firstRow.
            if (y < clipTop) continue;
            // Span lists end at a negative index, unlike the clip's lists, which end at 0.
            for (int32_t i = spans.head; i >= 0;) {
                const _XGE_XIntercept& a = spans.intercepts[i];
                int level = 1;
                int32_t j = a.next;
                for (; j >= 0; j = spans.intercepts[j].next) {
                    // Under non-zero, a crossing in the opening's direction deepens the level and
                    // the opposite one reduces it; under even-odd the next crossing closes the
                    // span.
                    level += nonZero && spans.intercepts[j].direction == a.direction ? 1 : -1;
                    if (level == 0) break;
                }
                if (j < 0) break;
                int64_t rs = a.x, re = spans.intercepts[j].x;
                CutRun(rs, re);
                ClipSpans(clip, y, re, [&](int64_t s0, int64_t e0) {
                    const int64_t s = std::max(rs, s0), e = std::min(re, e0);
                    // Both ends round up and x2 is exclusive: 1.25 to 4.5 paints pixels 2 to 4. A
                    // sliver such as 1.25 to 1.5 gives x1 = x2, an empty run that FillScanline has
                    // to ignore.
                    if (e - s > 0) FillScanline(int((s + 0xffff) >> 16), y, int((e + 0xffff) >> 16), surface);
                });
                i = spans.intercepts[j].next;
            }
        }
        return status;
    }
    const unsigned size = surface->m_width + 3;
    const int bias = surface->m_originX;
    for (int32_t y = list->firstRow; y <= list->lastRow && y <= clipBottom; ++y) {
        status = nonZero ? list->RenderZeroOrderAA(y, rule, size, bias) : list->RenderEvenOddAA(y, rule, size, bias);
        if (status) break;
        if (y < clipTop || list->maskLeft >= list->maskRight) continue;
        int64_t rs = int64_t(list->maskLeft) << 16, re = int64_t(list->maskRight) << 16;
        CutRun(rs, re);
        const uint8_t* mask = reinterpret_cast<const uint8_t*>(list->GetAAMaskPtr());
        ClipSpans(clip, y, re, [&](int64_t s0, int64_t e0) {
            const int64_t s = std::max(rs, s0), e = std::min(re, e0);
            if (e - s <= 0) return;
            const int64_t p = (s + kHalf) >> 16;
            // The mask's first byte belongs to pixel maskLeft. With maskLeft = 10 and a clip span
            // starting at 12.25, the run starts at pixel 12 and coverage points at the third byte.
            coverage = mask + (p - list->maskLeft);
            FillScanline(int(p), y, int((e >> 16) + 1), surface);
        });
    }
    // The pointer leads into the edge list's mask, so it must not outlive this scan.
    coverage = nullptr;
    return status;
}

int XGE_RenderBrush::FillTrapezoid(const _XGE_TRAPEZOID_FIXED* trap, const XGE_DeviceClip* clip,
                                   XGE_Surface* surface, XGE_FILL_RULE) {
    if (!trap || !surface) return 0;
    // A row is painted when its centre lies at or below top and above bottom. A top of 2.5 starts
    // at row 2, and a bottom of 5.5 ends at row 4. Trapezoids that share a horizontal edge
    // therefore never both paint a row.
    const int64_t first = (int64_t(trap->top) + 0x7fff) >> 16;
    const int64_t b = int64_t(trap->bottom) - kHalf;
    const int64_t last = (b >> 16) - ((b & 0xffff) == 0 ? 1 : 0);
    struct Side {
        int64_t x, step;
    };
    // Gives the side's x at the first row's centre and its change per row. Subtracting 0.5 puts
    // pixel centres on whole numbers. A side without height gets slope 0 instead of a division by
    // zero.
    auto side = [&](const _XGE_LINE_FIXED& l) {
        const double dy = double(l.bottom.y) - l.top.y;
        const double slope = dy != 0 ? (double(l.bottom.x) - l.top.x) / dy : 0;
        const double x0 = l.top.x / 65536.0 - 0.5, y0 = l.top.y / 65536.0 - 0.5;
        return Side{fixed_from_real(x0 + (double(first) - y0) * slope), fixed_from_real(slope)};
    };
    Side left = side(trap->left), right = side(trap->right);
    // The sides advance in the loop header, so a row skipped with continue still moves them on.
    for (int64_t y = first; y <= last; ++y, left.x += left.step, right.x += right.step) {
        if (!clip) continue;
        // Such a clip is just its rectangle: the bottom row is exclusive and both x ends round to
        // the nearest pixel. Where the sides miss the rectangle, x2 does not exceed x1 and nothing
        // should be painted.
        if (clip->region != 1) {
            const _XGE_RECT_FIXED& r = clip->clippingRect;
            if (y < RowOf(r.top) || y >= RowOf(r.bottom)) continue;
            const int64_t s = std::max<int64_t>(left.x, r.left), e = std::min<int64_t>(right.x, r.right);
            FillScanline(int((s + kHalf) >> 16), int(y), int((e + kHalf) >> 16), surface);
            continue;
        }
        if (y < RowOf(clip->topY)) continue;
        if (y > RowOf(clip->bottomY)) break;
        for (int32_t i = clip->RowHead(int(y)); i;) {
            const _XGE_Intercept& a = clip->intercepts[i];
            int64_t s0 = a.xLow, e0;
            int32_t next;
            // A wide intercept is a complete span; a narrow one needs its neighbour for the right
            // end.
            if (a.xHigh != a.xLow) {
                e0 = a.xHigh;
                next = a.next;
            } else {
                if (!a.next) break;
                e0 = clip->intercepts[a.next].xHigh;
                next = clip->intercepts[a.next].next;
            }
            e0 = std::min<int64_t>(e0, clip->rightX);
            const int64_t s = std::max(left.x, s0), e = std::min(right.x, e0);
            if (e - s > 0) FillScanline(int((s + 0xffff) >> 16), int(y), int((e + 0xffff) >> 16), surface);
            i = next;
        }
    }
    return 0;
}

XGE_RenderSolidBrush::XGE_RenderSolidBrush(const XGE_SolidBrush* brush, const XGE_RenderContext& context)
    : XGE_RenderBrush(XGE_BRUSH_SOLID, context),
      channels(std::clamp<unsigned>(context.channels, 1, XGE_MAX_CHANNELS)) {
    // The opacity is kept beside the colour and not multiplied into it here; ComposeOpacity is
    // what changes the colour's alpha.
    if (brush) {
        for (unsigned i = 0; i < channels; ++i) colour.v[i] = brush->color.v[i];
        opacity = XGE_Q15FromFloat(brush->opacity);
    }
}

XGE_RenderSolidBrush::XGE_RenderSolidBrush(unsigned count, const int16_t* values,
                                           const XGE_RenderContext& context)
    : XGE_RenderBrush(XGE_BRUSH_SOLID, context), channels(std::min<unsigned>(count, XGE_MAX_CHANNELS)) {
    if (values) XGE_ColorFromQ15(&colour, values, channels);
}

void XGE_RenderSolidBrush::ComposeOpacity(int16_t a) {
    // Works in Q15, where 0x7fff is 1.0: 0x4000 by 0x4000 gives 0x2000. Repeated calls multiply
    // up, as the colour itself is changed.
    if (a != 0x7fff) colour.v[0] = static_cast<int16_t>(colour.v[0] * a / 0x7fff);
}

bool XGE_RenderSolidBrush::IsBlackSolid() const {
    return colour.v[0] == 0x7fff && colour.v[1] == 0 && colour.v[2] == 0 && colour.v[3] == 0;
}

int XGE_RenderSolidBrush::FillScanline(int x1, int y, int x2, XGE_Surface* surface) {
    const int count = x2 - x1;
    if (count <= 0 || !surface) return 0;
    if (!coverage) return opacityMask ? surface->SetScanlineAlpha(x1, y, count, &colour, 1)
                                      : surface->SetScanline(x1, y, count, &colour, 1);
    if (!opacityMask) return surface->SetScanline(x1, y, count, &colour, coverage);
    // The surface reads `channels` values per colour.
    const unsigned stride = std::max<unsigned>(surface->m_channels, 1);
    // The three extra values let a reader take four values from the last pixel even when the
    // stride is 1. Only the alpha slots are filled; the others stay zero.
    std::vector<int16_t> buf(size_t(count) * stride + 3);
    for (int i = 0; i < count; ++i) buf[size_t(i) * stride] = XGE_CoverAlpha(colour.v[0], coverage[i]);
    return surface->SetScanlineAlpha(x1, y, count, reinterpret_cast<const XGE_NCH_COLOR*>(buf.data()), count);
}
