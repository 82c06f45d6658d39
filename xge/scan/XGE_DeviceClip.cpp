/*
 * Builds a clip as lists of x intercepts, one list per pixel row, and combines it with a parent
 * clip. Path segments from XGE_PathClip, or edges fed in by XGE_EdgeToClip, pass through DoLineTo,
 * which finds the row centres they cross and hands each crossing to AddIntercept. The intercepts
 * share one growing array and are chained by index, with index 0 as the end mark. Rows may arrive
 * unsorted, so ConvertZeroToEvenOdd and MergeParent sort them before they pair intercepts into
 * spans.
 */
#include "scan/XGE_DeviceClip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scan/XGE_EdgeList.h"
#include "scan/XGE_Fixed.h"

// The largest row table asked for so far, shared by all clips. AddIntercept only raises it, so a
// small clip made after a large one gets a table longer than its own rowCount + 1.
int32_t temp_Max_clip = 0;

namespace {

constexpr int32_t kHalf = 0x8000;

// Whole values are row centres, so this rounds to the nearest: 0x27fff belongs to row 2 and
// 0x28000 to row 3.
int32_t RowOf(int64_t y) { return XGE_SaturateInt32((y + kHalf) >> 16); }

int32_t Dir(int32_t d) { return d == 1 ? 1 : -1; }

}  // namespace

XGE_DeviceClip::XGE_DeviceClip(int rowCount, XGE_DeviceClip* parent)
    : parent(parent), rowCount(rowCount > 0 ? rowCount : 0), region(1) {}

XGE_DeviceClip::XGE_DeviceClip(const _XGE_RECT_FIXED* rect, XGE_DeviceClip* parent) : parent(parent) {
    SetClippingRect(rect);
    if (rect) {
        topY = rect->top;
        bottomY = rect->bottom;
    }
}

XGE_DeviceClip::~XGE_DeviceClip() {
    std::free(rowHeads);
    std::free(rowTails);
    std::free(intercepts);
}

void XGE_DeviceClip::SetClippingRect(const _XGE_RECT_FIXED* rect) {
    // An inverted rectangle is ignored and the previous one stays in force.
    if (rect && rect->left <= rect->right && rect->top <= rect->bottom) clippingRect = *rect;
}

int XGE_DeviceClip::GrowInterceptList(int more) {
    if (more <= 0) return 0;
    // Slot 0 is never handed out, because index 0 ends a list. A first request for 64 therefore
    // allocates 65 entries, clears slot 0 and starts count at 1.
    const int64_t base = count ? count : 1;
    const int64_t want = base + more;
    if (want <= capacity) return 0;
    if (want > 0x7fffffff || static_cast<uint64_t>(want) > SIZE_MAX / sizeof(_XGE_Intercept))
        return XGE_STATUS_OUT_OF_MEMORY;
    void* p = std::realloc(intercepts, static_cast<size_t>(want) * sizeof(_XGE_Intercept));
    if (!p) return XGE_STATUS_OUT_OF_MEMORY;
    intercepts = static_cast<_XGE_Intercept*>(p);
    if (count == 0) {
        std::memset(&intercepts[0], 0, sizeof(_XGE_Intercept));
        count = 1;
    }
    capacity = static_cast<int32_t>(want);
    return 0;
}

// Rows are kept as lists in order of arrival; one that receives an intercept
// left of its last one is sorted before it is read, which keeps building a
// clip linear in its intercepts whatever their order.
void XGE_DeviceClip::Link(int32_t index, int row) {
    const int32_t tail = rowTails[row];
    intercepts[index].next = 0;
    if (!tail) {
        rowHeads[row] = index;
    } else {
        // Comparing with the last entry is enough: as long as each arrival is not left of the one
        // before it, the whole row is in order.
        if (intercepts[index].xLow < intercepts[tail].xLow) unsorted_ = true;
        intercepts[tail].next = index;
    }
    rowTails[row] = index;
}

int XGE_DeviceClip::SortRows() {
    unsorted_ = false;
    if (!rowHeads) return 0;
    std::vector<int32_t> order;
    for (int32_t row = 0; row < tableSize; ++row) {
        bool sorted = true;
        for (int32_t i = rowHeads[row]; i && intercepts[i].next && sorted; i = intercepts[i].next)
            sorted = intercepts[i].xLow <= intercepts[intercepts[i].next].xLow;
        if (sorted) continue;
        order.clear();
        for (int32_t i = rowHeads[row]; i; i = intercepts[i].next) order.push_back(i);
        // Only the order of indices is sorted and the chain rewritten; the records stay in place,
        // so indices held elsewhere remain valid. Being stable, the sort keeps intercepts with
        // equal x in their order of arrival.
        std::stable_sort(order.begin(), order.end(),
                         [&](int32_t a, int32_t b) { return intercepts[a].xLow < intercepts[b].xLow; });
        for (size_t k = 0; k + 1 < order.size(); ++k) intercepts[order[k]].next = order[k + 1];
        intercepts[order.back()].next = 0;
        rowHeads[row] = order.front();
        rowTails[row] = order.back();
    }
    return 0;
}

// y is a 16.16 value with row centres at whole numbers. An intercept outside the permitted rows is
// dropped and still reported as success; only a failed allocation gives an error.
int XGE_DeviceClip::AddIntercept(const _XGE_Intercept* ic, int32_t y) {
    const int32_t row = RowOf(y);
    // With a parent, its vertical range decides what is accepted. Without one, rows 0 to rowCount
    // are accepted, both included, which is why the table has rowCount + 1 entries.
    if (parent) {
        if (y < parent->topY || y > parent->bottomY) return 0;
    } else if (row < 0 || row > rowCount) {
        return 0;
    }
    if (!rowHeads) {
        temp_Max_clip = std::max(temp_Max_clip, rowCount + 1);
        rowHeads = static_cast<int32_t*>(std::calloc(static_cast<size_t>(temp_Max_clip), sizeof(int32_t)));
        rowTails = static_cast<int32_t*>(std::calloc(static_cast<size_t>(temp_Max_clip), sizeof(int32_t)));
        // Either both tables exist or neither does, so the other methods need to test rowHeads
        // only.
        if (!rowHeads || !rowTails) {
            std::free(rowHeads);
            std::free(rowTails);
            rowHeads = rowTails = nullptr;
            return XGE_STATUS_OUT_OF_MEMORY;
        }
        tableSize = temp_Max_clip;
    }
    // A parent's range can reach beyond this clip's rows.
    if (row < 0 || row >= tableSize) return 0;
    // Asking for as many entries again doubles the array, which keeps the cost of copying per
    // intercept constant on average. The array may move here, so references into it do not survive
    // this call, but indices do.
    if (count >= capacity && GrowInterceptList(capacity ? capacity : 64)) return XGE_STATUS_OUT_OF_MEMORY;
    const int32_t i = count++;
    intercepts[i] = {ic->xLow, ic->xHigh, ic->direction, 0};
    topY = std::min(topY, y);
    bottomY = std::max(bottomY, y);
    leftX = std::min(leftX, ic->xLow);
    rightX = std::max(rightX, ic->xLow);
    Link(i, row);
    return 0;
}

// Replaces each row by its overlap with the parent's row. The row's head is cleared first and
// results are added as new intercepts; the old ones stay in the array, so their chain can still be
// followed while the new list grows.
int XGE_DeviceClip::MergeParent(int nonZero) {
    if (!parent || !rowHeads) return 0;
    SortRows();
    const int32_t firstRow = std::max(RowOf(topY), 0);
    const int32_t lastRow = std::min(bottomY >> 16, tableSize - 1);
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        int32_t a = rowHeads[row];
        rowHeads[row] = 0;
        rowTails[row] = 0;
        while (a) {
            const int32_t d = intercepts[a].direction;
            int level = 1;
            int32_t b = intercepts[a].next;
            for (; b; b = intercepts[b].next) {
                // Finds the intercept that closes the span opened at a. For x = 1, 3, 5, 7 with
                // directions 2, 2, 1, 1, the non-zero rule counts 2, 1, 0 and yields 1..7. Under
                // even-odd the next intercept always closes, giving 1..3 and 5..7.
                level += nonZero && intercepts[b].direction == d ? 1 : -1;
                if (level == 0) break;
            }
            if (!b) break;  // an unbalanced rest of the row is dropped
            const int32_t start = intercepts[a].xLow, end = intercepts[b].xLow;
            // The parent's list is read two at a time as start and end of a span, so it must
            // already be in even-odd form. s and e refer to the parent's array, which AddIntercept
            // on this clip does not move.
            for (int32_t p = parent->RowHead(row); p && parent->intercepts[p].next;) {
                const _XGE_Intercept& s = parent->intercepts[p];
                const _XGE_Intercept& e = parent->intercepts[s.next];
                // The overlap runs from the larger start to the smaller end: 2..8 against 5..12
                // gives 5..8. Spans that touch in a single point are kept.
                const int32_t u = std::max(start, std::min(s.xLow, e.xLow));
                const int32_t v = std::min(end, std::max(s.xHigh, e.xHigh));
                if (u <= v) {
                    const _XGE_Intercept open{u, u, d, 0}, close{v, v, 0, 0};
                    const int32_t y = static_cast<int32_t>(static_cast<uint32_t>(row) << 16);
                    if (AddIntercept(&open, y) || AddIntercept(&close, y)) return XGE_STATUS_OUT_OF_MEMORY;
                }
                p = e.next;
            }
            a = intercepts[b].next;
        }
    }
    topY = std::max(topY, parent->topY);
    bottomY = std::min(bottomY, parent->bottomY);
    return 0;
}

// Reduces each winding span to its first and closing intercepts, so that afterwards the row can be
// read in pairs. With windings 1, 2, 1, 0 at x = 1, 3, 5, 7, only 1 and 7 remain linked.
void XGE_DeviceClip::ConvertZeroToEvenOdd() {
    if (!rowHeads) return;
    SortRows();
    const int32_t firstRow = std::max(RowOf(topY), 0);
    const int32_t lastRow = std::min(bottomY >> 16, tableSize - 1);
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        for (int32_t a = rowHeads[row]; a;) {
            int w = Dir(intercepts[a].direction);
            int32_t b = intercepts[a].next;
            for (; b; b = intercepts[b].next) {
                w += Dir(intercepts[b].direction);
                if (w == 0) break;
            }
            if (!b) break;
            intercepts[a].next = b;
            a = intercepts[b].next;
        }
        // The tail is looked up again so that a later Link appends at the true end of the list.
        int32_t tail = rowHeads[row];
        while (tail && intercepts[tail].next) tail = intercepts[tail].next;
        rowTails[row] = tail;
    }
}

// The point is not stored. The caller has to set current itself, as XGE_EdgeToClip does, and
// subpathStart too if ClosePath is to follow.
int XGE_PathClip::MoveTo(const _XGE_POINT_REAL*) {
    hasCurrent = 1;
    return 0;
}

int XGE_PathClip::LineTo(const _XGE_POINT_REAL* p) {
    const _XGE_POINT_REAL q = *p;
    if (hasCurrent) {
        if (int r = DoLineTo(&q)) return r;
    } else {
        // Without a current point there is no segment to record, so the point only starts a
        // subpath.
        subpathStart = q;
    }
    current = q;
    hasCurrent = 1;
    return 0;
}

int XGE_PathClip::CurveTo(const _XGE_POINT_REAL* c1, const _XGE_POINT_REAL* c2, const _XGE_POINT_REAL* end,
                          float tol) {
    const _XGE_POINT_REAL start = current;
    return Bezier(&start, c1, c2, end, tol);
}

// Adds the segment back to subpathStart and drops the current point, so a following LineTo begins
// a new subpath and a second close does nothing.
int XGE_PathClip::ClosePath() {
    if (hasCurrent) {
        const _XGE_POINT_REAL s = subpathStart;
        if (int r = DoLineTo(&s)) return r;
        hasCurrent = 0;
    }
    return 0;
}

int XGE_PathClip::EndSubPath() { return ClosePath(); }

void XGE_PathClip::GetFlushData() {
    if (clip && clip->bottomY < 0x7fffffff) ++clip->bottomY;
}

// Intercepts sit at row centres: y is shifted up by half a pixel, so row k's
// centre is the whole value k, and an end point on a centre is nudged down by
// one unit so that two segments meeting there give one intercept.
int XGE_PathClip::DoLineTo(const _XGE_POINT_REAL* p) {
    const int64_t cx = fixed_from_real(current.x), px = fixed_from_real(p->x);
    int64_t cy = static_cast<int64_t>(fixed_from_real(current.y)) - kHalf;
    int64_t py = static_cast<int64_t>(fixed_from_real(p->y)) - kHalf;
    if ((cy & 0xffff) == 0) ++cy;
    if ((py & 0xffff) == 0) ++py;
    if (cy == py) return 0;
    const bool down = cy < py;
    // Upward segments get 1 and downward ones 2, unless the caller has preset a direction for this
    // segment.
    const int32_t direction = directionPreset > 0 ? directionPreset : down ? 2 : 1;
    auto floorRow = [](int64_t v) { return v >> 16; };
    auto ceilRow = [](int64_t v) { return (v + 0xffff) >> 16; };
    // Picks the rows whose centres lie between the end points. From y = 0.2 to 3.9 the shifted
    // values are -0.3 and 3.4, so rows 0 to 3 are crossed. From 0.6 to 1.4 no centre is reached
    // and the segment leaves the clip untouched.
    const int64_t rowStart = down ? ceilRow(cy) : floorRow(cy);
    const int64_t rowEnd = down ? floorRow(py) : ceilRow(py);
    if (down ? rowStart > rowEnd : rowStart < rowEnd) return 0;

    const double s = (double(px) - double(cx)) / (double(py) - double(cy));
    const int64_t yStart = rowStart << 16, yEnd = rowEnd << 16;
    const double x0 = cx / 65536.0 - 0.5, y0 = cy / 65536.0;
    const int64_t xStart = fixed_from_real(x0 + (yStart / 65536.0 - y0) * s);
    const int64_t xEnd = fixed_from_real(x0 + (yEnd / 65536.0 - y0) * s);
    // The step count is the longer extent in whole pixels. For 20 pixels across and 5 rows down, n
    // is 20 with steps of 1 and 0.25, and row 1 is first reached at step 2, where y is 0.5.
    const int64_t n = (std::max(std::llabs(xEnd - xStart), std::llabs(yEnd - yStart)) + kHalf) >> 16;

    intercept = {XGE_SaturateInt32(xStart), XGE_SaturateInt32(xStart), direction, 0};
    int status = clip->AddIntercept(&intercept, XGE_SaturateInt32(yStart));
    if (n > 0 && !status) {
        // One crossing in one row needs no steps (n = 0). The walk jumps from
        // one row change to the next and skips rows the clip cannot hold, so
        // it costs one pass per row, not one per step.
        const int64_t stepX = fixed_from_real((xEnd - xStart) / 65536.0 / double(n));
        const int64_t stepY = fixed_from_real((yEnd - yStart) / 65536.0 / double(n));
        // The rows worth visiting, with a margin of one: beyond them AddIntercept would drop the
        // crossing anyway.
        int64_t lo = -1, hi = int64_t(clip->rowCount) + 1;
        if (clip->parent) {
            lo = (int64_t(clip->parent->topY) >> 16) - 1;
            hi = (int64_t(clip->parent->bottomY) >> 16) + 1;
        }
        // Division rounded up for a positive d: 7 / 4 gives 2, and -7 / 4 gives -1 because C++
        // division truncates towards zero.
        auto ceilDiv = [](int64_t a, int64_t d) { return a >= 0 ? (a + d - 1) / d : -((-a) / d); };
        // First step whose row is `row` or beyond, in the walk's direction.
        auto stepTo = [&](int64_t row) {
            return stepY > 0 ? ceilDiv((row << 16) - kHalf - yStart, stepY)
                             : ceilDiv(yStart - ((row << 16) + kHalf - 1), -stepY);
        };
        int64_t row = RowOf(yStart), k = 0;
        while (stepY != 0 && !status) {
            int64_t next = stepTo(stepY > 0 ? row + 1 : row - 1);
            // A segment that starts far outside jumps straight to the first useful row. Taking at
            // least k + 1 guarantees progress, and the walk ends once it has passed the far limit.
            if (stepY > 0 && row + 1 < lo) next = std::max(next, stepTo(lo));
            if (stepY < 0 && row - 1 > hi) next = std::max(next, stepTo(hi));
            k = std::max(next, k + 1);
            if (k > n) break;
            const int64_t yk = yStart + k * stepY, xk = xStart + k * stepX;
            row = RowOf(yk);
            if (stepY > 0 ? row > hi : row < lo) break;
            intercept = {XGE_SaturateInt32(xk), XGE_SaturateInt32(xk), direction, 0};
            status = clip->AddIntercept(&intercept, XGE_SaturateInt32(yk));
        }
    }
    // The preset applies to one segment only; left in place, it would override the direction of
    // the next.
    directionPreset = 0;
    if (status) return status;
    // The vertical range follows the segment's real end points, which can lie beyond the outermost
    // centres crossed, but is held within the parent's range.
    int64_t hi = std::max(cy, py), lo = std::min(cy, py);
    if (clip->parent) {
        hi = std::min<int64_t>(hi, clip->parent->bottomY);
        lo = std::max<int64_t>(lo, clip->parent->topY);
    }
    clip->bottomY = std::max(clip->bottomY, XGE_SaturateInt32(hi));
    clip->topY = std::min(clip->topY, XGE_SaturateInt32(lo));
    return 0;
}

// Feeds each edge to the sink as a separate two-point path. The first error ends the loop and is
// returned; a null edge list counts as success.
int XGE_EdgeToClip(XGE_EvalPathBase* sink, XGE_EdgeList* edges) {
    if (!edges) return 0;
    for (int i = 0; i < edges->edgeCount(); ++i) {
        const _XGE_EDGE& e = edges->edges()[i];
        const _XGE_POINT_REAL top{static_cast<float>(real_from_fixed(e.line.top.x)),
                                  static_cast<float>(real_from_fixed(e.line.top.y))};
        const _XGE_POINT_REAL bottom{static_cast<float>(real_from_fixed(e.line.bottom.x)),
                                     static_cast<float>(real_from_fixed(e.line.bottom.y))};
        sink->current = top;
        // Edges are sent from top to bottom, which DoLineTo would read as downward each time. The
        // preset carries the edge's own direction through, as the non-zero rule needs it.
        sink->directionPreset = e.direction == 1 ? 1 : 2;
        int r = sink->MoveTo(&top);
        if (!r) r = sink->LineTo(&bottom);
        // Forgetting the current point keeps one edge from being joined to the next.
        sink->hasCurrent = 0;
        if (r) return r;
    }
    return 0;
}
