/*
 * Turns device-space segments into 16.16 edge records and walks those records row by row to
 * produce x intercepts. AddEdge2 passes a segment to AddClipped, which cuts it to the guard band,
 * and then to a clipper that stores a scanline range, a start x and a step. After the last
 * segment, InitializeEdgeTable chains the records into buckets by first row, and RenderEvenOdd,
 * called for rising rows, moves them to the active list and steps their x. Buckets and active list
 * point into the edge array, so it must not grow or be reordered once they are built.
 */
#include "scan/XGE_EdgeList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "scan/XGE_Fixed.h"
#include "scan/XGE_Spans.h"

namespace {

constexpr int kFirstGrowth = 2048;
// Room for the records of one segment: up to three guard-band pieces of up to
// three records each.
constexpr int kSlotsPerSegment = 9;

// NaN fails every comparison, so without this test it would slip past the band checks in
// AddClipped and reach the row arithmetic.
bool Finite(const _XGE_POINT_REAL* p) { return std::isfinite(p->x) && std::isfinite(p->y); }

}  // namespace

XGE_EdgeList::XGE_EdgeList(bool antiAliased) : antiAliased_(antiAliased) {}

XGE_EdgeList::~XGE_EdgeList() {
    std::free(edges_);
    std::free(mask_);
    std::free(winding_);
    std::free(buckets_);
}

// Stores the rectangle in scanline space, so the adders compare without converting. For top 0 and
// bottom 10 without anti-aliasing the limits are -0.5 and 9.5, which admit rows 0 to 9; with it
// they are -0.5 and 79.5, sub-scanlines 0 to 79, the same ten rows. Records already stored keep
// the clip they were cut with.
int XGE_EdgeList::SetClipRect(int left, int top, int right, int bottom) {
    clipSet_ = true;
    // Kept in device pixels and one pixel wider on each side, so OutsideClip rejects only boxes
    // that clear the rectangle by more than a pixel.
    devClip_[0] = left - 1.0;
    devClip_[1] = top - 1.0;
    devClip_[2] = right + 1.0;
    devClip_[3] = bottom + 1.0;
    if (antiAliased_) {
        clipLeft_ = static_cast<float>(left + 0.0625);
        clipTop_ = static_cast<float>(8.0 * top - 0.5);
        clipRight_ = static_cast<float>(right + 0.0625);
        clipBottom_ = static_cast<float>(8.0 * bottom - 0.5);
    } else {
        clipLeft_ = static_cast<float>(left - 0.5);
        clipTop_ = static_cast<float>(top - 0.5);
        clipRight_ = static_cast<float>(right - 0.5);
        clipBottom_ = static_cast<float>(bottom - 0.5);
    }
    return 0;
}

// Makes room for more records beyond count_, not beyond capacity_. On failure the old array and
// its capacity stay valid. On success the array may move, so pointers to records from before the
// call are stale.
int XGE_EdgeList::GrowEdgeList(int more) {
    if (more <= 0) return 0;
    const int64_t want = static_cast<int64_t>(count_) + more;
    if (want <= capacity_) return 0;
    if (want > 0x7fffffff || static_cast<uint64_t>(want) > SIZE_MAX / sizeof(_XGE_EDGE))
        return XGE_STATUS_OUT_OF_MEMORY;
    void* p = std::realloc(edges_, static_cast<size_t>(want) * sizeof(_XGE_EDGE));
    if (!p) return XGE_STATUS_OUT_OF_MEMORY;
    edges_ = static_cast<_XGE_EDGE*>(p);
    capacity_ = static_cast<int32_t>(want);
    return 0;
}

// Growing by the current capacity leaves that many slots free: with 2040 of 2048 used, 8 are free,
// the new capacity is 4088 and 2048 are free.
int XGE_EdgeList::EnsureFree(int slots) {
    while (capacity_ - count_ < slots) {
        if (GrowEdgeList(capacity_ ? capacity_ : kFirstGrowth)) return XGE_STATUS_OUT_OF_MEMORY;
    }
    return 0;
}

// Horizontal edges are dropped because they cross no scanline. The record gets no scanline range
// and does not widen firstRow and lastRow, so a list filled only this way gets no buckets from
// InitializeEdgeTable.
int XGE_EdgeList::AddEdge(const _XGE_POINT_FIXED* p1, const _XGE_POINT_FIXED* p2) {
    if (p1->y == p2->y) return 0;
    if (count_ >= capacity_ && GrowEdgeList(capacity_ ? capacity_ : kFirstGrowth))
        return XGE_STATUS_OUT_OF_MEMORY;
    _XGE_EDGE* e = &edges_[count_++];
    std::memset(e, 0, sizeof(*e));
    const bool down = p1->y < p2->y;
    e->line.top = down ? *p1 : *p2;
    e->line.bottom = down ? *p2 : *p1;
    e->direction = down ? 1 : 0;
    return 0;
}

int XGE_EdgeList::AddEdge2(const _XGE_POINT_REAL* p1, const _XGE_POINT_REAL* p2) {
    return antiAliased_ ? AddEdge_AA_WithClip(p1, p2) : AddEdge_WithClipTopBottom(p1, p2);
}

int XGE_EdgeList::AddEdge_AA_WithClip(const _XGE_POINT_REAL* p1, const _XGE_POINT_REAL* p2) {
    return AddClipped(kAA, p1, p2);
}

int XGE_EdgeList::AddEdge_WithClipTopBottom(const _XGE_POINT_REAL* p1, const _XGE_POINT_REAL* p2) {
    return AddClipped(kTopBottom, p1, p2);
}

int XGE_EdgeList::AddEdge_WithClip(const _XGE_POINT_REAL* p1, const _XGE_POINT_REAL* p2) {
    return AddClipped(kFourSided, p1, p2);
}

// Clips the segment to the guard band and adds its pieces. The part beyond the
// band in x becomes a vertical run on the band's side, so every row it spans
// still sees one crossing; the part beyond it in y covers no visible row.
int XGE_EdgeList::AddClipped(Kind kind, const _XGE_POINT_REAL* p1, const _XGE_POINT_REAL* p2) {
    if (!Finite(p1) || !Finite(p2) || p1->y == p2->y) return 0;
    const double g = XGE_GUARD_BAND;
    Piece s{p1->x, p1->y, p2->x, p2->y};
    if ((s.y0 < -g && s.y1 < -g) || (s.y0 > g && s.y1 > g)) return 0;
    // Must come before any piece is added: NewRecord takes slots without checking the capacity.
    if (EnsureFree(kSlotsPerSegment)) return XGE_STATUS_OUT_OF_MEMORY;

    const double x0 = s.x0, y0 = s.y0, dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    // Works from the unclipped start and deltas copied above, so moving the first end does not
    // shift the line on which the second is computed.
    auto clipY = [&](double& x, double& y) {
        const double lim = y < -g ? -g : g;
        const double t = (lim - y0) / dy;
        x = x0 + t * dx;
        y = lim;
    };
    if (s.y0 < -g || s.y0 > g) clipY(s.x0, s.y0);
    if (s.y1 < -g || s.y1 > g) clipY(s.x1, s.y1);

    // Break points where the segment crosses x = ±g, in order along it.
    double ts[4];
    int n = 0;
    ts[n++] = 0.0;
    const double ex = s.x1 - s.x0, ey = s.y1 - s.y0;
    double cross[2];
    int nc = 0;
    for (double side : {-g, g}) {
        // A negative product means the ends lie strictly on opposite sides, so ex is not zero
        // here. An end exactly on the band makes no break point.
        if ((s.x0 - side) * (s.x1 - side) < 0) cross[nc++] = (side - s.x0) / ex;
    }
    // The loop tries the left side first, but a segment running right to left meets the right side
    // first. From x 20000 to -20000 the fractions come out as about 0.91 and 0.09 and have to be
    // swapped.
    if (nc == 2 && cross[0] > cross[1]) std::swap(cross[0], cross[1]);
    for (int i = 0; i < nc; ++i) ts[n++] = cross[i];
    ts[n++] = 1.0;

    int status = 0;
    double px = s.x0, py = s.y0;
    for (int i = 1; i < n && !status; ++i) {
        const double qx = i == n - 1 ? s.x1 : s.x0 + ts[i] * ex;
        const double qy = i == n - 1 ? s.y1 : s.y0 + ts[i] * ey;
        Piece piece{px, py, qx, qy};
        // The middle decides the side because a piece's ends may lie on the band itself, where
        // rounding could put them on either side.
        const double mid = 0.5 * (px + qx);
        if (mid < -g) piece.x0 = piece.x1 = -g;
        if (mid > g) piece.x0 = piece.x1 = g;
        // The clippers divide by the height of the piece, so a flat one must not reach them.
        if (piece.y0 != piece.y1) status = AddPiece(kind, piece);
        px = qx;
        py = qy;
    }
    return status;
}

int XGE_EdgeList::AddPiece(Kind kind, const Piece& p) {
    switch (kind) {
        case kAA:
            return AddFourSided(true, p);
        case kTopBottom:
            return AddTopBottom(p);
        case kFourSided:
            return AddFourSided(false, p);
    }
    return 0;
}

_XGE_EDGE* XGE_EdgeList::NewRecord(int direction, int32_t first, int32_t last) {
    _XGE_EDGE* e = &edges_[count_++];
    std::memset(e, 0, sizeof(*e));
    e->direction = direction;
    e->first = first;
    e->last = last;
    return e;
}

// Grows the bounds of the whole list. Sub-scanlines 17 to 42 become rows 2 to 5. With
// anti-aliasing the right bound is rounded up, so 12.25 gives 13, otherwise 12.
void XGE_EdgeList::Widen(bool aa, int32_t first, int32_t last, double xFirst, double xLast) {
    firstRow = std::min(firstRow, aa ? first >> 3 : first);
    lastRow = std::max(lastRow, aa ? last >> 3 : last);
    const double lo = std::min(xFirst, xLast), hi = std::max(xFirst, xLast);
    leftX = std::min(leftX, XGE_FloorInt(lo));
    rightX = std::max(rightX, aa ? -XGE_FloorInt(-hi) : XGE_FloorInt(hi));
}

// Clips in y only; x stays as it is, within the guard band.
int XGE_EdgeList::AddTopBottom(const Piece& p) {
    const bool down = p.y0 < p.y1;
    const double ux = down ? p.x0 : p.x1, uy = down ? p.y0 : p.y1;
    const double lx = down ? p.x1 : p.x0, ly = down ? p.y1 : p.y0;
    const double tx = ux - 0.5, ty = uy - 0.5, bx = lx - 0.5, by = ly - 0.5;
    const int topCode = ty < clipTop_ ? 4 : ty > clipBottom_ ? 8 : 0;
    const int botCode = by < clipTop_ ? 4 : by > clipBottom_ ? 8 : 0;
    if (topCode & botCode) return 0;
    // Adding 1 to the floor leaves out a scanline exactly at the top, while the bottom one is
    // kept, so segments that meet share no row. Inside the clip, y 2 to 5 becomes 1.5 to 4.5 and
    // covers rows 2 to 4; a segment starting at y 5 begins with row 5.
    int32_t first = XGE_FloorInt((topCode & 4) ? clipTop_ : ty) + 1;
    const int32_t last = XGE_FloorInt((botCode & 8) ? clipBottom_ : by);
    if (first > last || last < 0) return 0;
    if (first < 0) first = 0;
    // Not a division by zero, since first <= last already implies by > ty. For (10, 2) to (16, 5)
    // the slope is 2, and x is 10.5 on row 2 and 14.5 on row 4.
    const double s = (bx - tx) / (by - ty);
    const bool refTop = std::fabs(ty) < std::fabs(by);
    const double xr = refTop ? tx : bx, yr = refTop ? ty : by;
    const double xFirst = xr + (first - yr) * s;
    const double xLast = xr + (last - yr) * s;
    _XGE_EDGE* e = NewRecord(down ? 1 : 0, first, last);
    e->line = {{fixed_from_real(ux), fixed_from_real(uy)}, {fixed_from_real(lx), fixed_from_real(ly)}};
    e->currentX = fixed_from_real(xFirst);
    e->dx = fixed_from_real(s);
    Widen(false, first, last, xFirst, xLast);
    return 0;
}

void XGE_EdgeList::AddVertical(bool aa, int direction, int32_t first, int32_t last, double x) {
    if (first > last) return;
    _XGE_EDGE* e = NewRecord(direction, first, last);
    e->currentX = fixed_from_real(x);
    Widen(aa, first, last, x, x);
}

void XGE_EdgeList::AddSloped(bool aa, int direction, int32_t first, int32_t last, double xFirst, double s) {
    if (first > last) return;
    _XGE_EDGE* e = NewRecord(direction, first, last);
    e->currentX = fixed_from_real(xFirst);
    e->dx = fixed_from_real(s);
    // The 16.16 step loses a fraction that adds up on long edges. If a step of 65.25/65536 is
    // stored as 65, 256 sub-scanlines need 16704 units but get 16640, so the correction is 64.
    if (aa && last - first > 255)
        e->correction = XGE_SaturateInt32(static_cast<int64_t>(fixed_from_real(256.0 * s)) -
                                          256 * static_cast<int64_t>(e->dx));
    Widen(aa, first, last, xFirst, xFirst + (last - first) * s);
}

// Four-sided clipping: the part of a segment left or right of the clip becomes
// a vertical run on that side, so that every scanline from first to last gets
// exactly one crossing from the segment.
int XGE_EdgeList::AddFourSided(bool aa, const Piece& p) {
    const bool down = p.y0 < p.y1;
    const int dir = down ? 1 : 0;
    const double ux = down ? p.x0 : p.x1, uy = down ? p.y0 : p.y1;
    const double lx = down ? p.x1 : p.x0, ly = down ? p.y1 : p.y0;
    double tx, ty, bx, by;
    if (aa) {
        tx = ux + 0.0625, ty = 8.0 * uy - 0.5, bx = lx + 0.0625, by = 8.0 * ly - 0.5;
    } else {
        tx = ux - 0.5, ty = uy - 0.5, bx = lx - 0.5, by = ly - 0.5;
    }
    const double cl = clipLeft_, ct = clipTop_, cr = clipRight_, cb = clipBottom_;
    auto xcode = [&](double x) { return x < cl ? 1 : (aa ? x >= cr : x > cr) ? 2 : 0; };
    auto ycode = [&](double y) {
        return aa ? (y <= ct ? 4 : y >= cb ? 8 : 0) : (y < ct ? 4 : y > cb ? 8 : 0);
    };
    const int topCode = xcode(tx) | ycode(ty), botCode = xcode(bx) | ycode(by);
    // Only the y codes (4 above, 8 below) may reject a segment. One wholly left or right must
    // still give its crossings, or the rows beside it would lose a winding change.
    if (topCode & botCode & 12) return 0;
    const int ts = topCode & 3, bs = botCode & 3;

    int32_t first = XGE_FloorInt(std::max(ty, ct)) + 1;
    const int32_t last = XGE_FloorInt(std::min(by, cb));
    if (!aa) {
        if (last < 0) return 0;
        if (first < 0) first = 0;
    }
    if (first > last) return 0;

    const int before = count_;
    auto sideX = [&](int side) { return side == 1 ? cl : cr; };
    // Trims the run to first..last and skips it when empty, so callers may pass ranges that
    // overshoot. The 64-bit bounds keep a floor plus 1 from overflowing.
    auto vertical = [&](int side, int64_t a, int64_t b) {
        a = std::max<int64_t>(a, first);
        b = std::min<int64_t>(b, last);
        if (a <= b) AddVertical(aa, dir, static_cast<int32_t>(a), static_cast<int32_t>(b), sideX(side));
    };
    if (ts && ts == bs) {
        vertical(ts, first, last);
    } else {
        const double s = (bx - tx) / (by - ty);
        auto xAt = [&](double y) { return tx + (y - ty) * s; };
        auto sloped = [&](int64_t a, int64_t b, double xa) {
            a = std::max<int64_t>(a, first);
            b = std::min<int64_t>(b, last);
            if (a <= b) AddSloped(aa, dir, static_cast<int32_t>(a), static_cast<int32_t>(b), xa, s);
        };
        auto slopedFrom = [&](int64_t a, int64_t b) {
            // The start is trimmed before x is computed, so the stored x belongs to the first
            // scanline really covered.
            a = std::max<int64_t>(a, first);
            sloped(a, b, xAt(static_cast<double>(a)));
        };
        auto inside = [&](double y) { return ct < y && y < cb; };
        // Called only when the two ends have different x codes, so s is not zero.
        auto crossing = [&](int side) { return ty + (sideX(side) - tx) / s; };
        if (!ts && !bs) {
            slopedFrom(first, last);
        } else if (!ts) {
            // Leaving through a side.
            const double yc = crossing(bs);
            if (inside(yc)) {
                if (bs == 1) {
                    slopedFrom(first, XGE_FloorInt(yc));
                    vertical(bs, XGE_FloorInt(yc) + int64_t{1}, last);
                } else {
                    // On the right the switch is at the nearest scanline, not the next one. With
                    // yc 7.3 the sloped run ends at 6 and the vertical one starts at 7; on the
                    // left they would be 7 and 8.
                    const int64_t k = XGE_FloorInt(yc + 0.5);
                    slopedFrom(first, k - 1);
                    vertical(bs, k, last);
                }
            } else if (yc <= ct) {
                vertical(bs, first, last);  // beyond the side over all clip rows
            } else {
                slopedFrom(first, last);
            }
        } else if (!bs) {
            // Entering through a side.
            double yc = crossing(ts);
            bool raised = false;
            if (yc < first) {
                yc = first;
                raised = true;
            }
            if (inside(yc)) {
                const int64_t k = XGE_FloorInt(yc);
                vertical(ts, first, k);
                sloped(k + 1, last, raised ? xAt(first) : sideX(ts));
            } else {
                vertical(ts, first, last);  // still beyond the side at clip bottom
            }
        } else {
            // From one side to the other.
            const double yIn = crossing(ts), yOut = crossing(bs);
            const double xT = xAt(ct), xB = xAt(cb);
            // Both crossings lie outside the clip's y range and the line is beyond a side at clip
            // top and bottom, so one vertical run stands for the whole segment.
            if (!inside(yIn) && !inside(yOut) && xcode(xT) && xcode(xB)) {
                vertical(xB < cl ? 1 : 2, first, last);
            } else {
                // With yIn 3.4, yOut 8.7 and scanlines 0 to 20, the sloped run takes 4 to 8 and
                // the vertical runs 0 to 3 and 9 to 20, so no scanline is covered twice.
                slopedFrom(XGE_FloorInt(yIn) + int64_t{1}, XGE_FloorInt(yOut));
                if (inside(yIn)) vertical(ts, first, XGE_FloorInt(yIn));
                if (inside(yOut)) vertical(bs, XGE_FloorInt(yOut) + int64_t{1}, last);
            }
        }
    }
    if (!aa) {
        const _XGE_LINE_FIXED line{{fixed_from_real(ux), fixed_from_real(uy)},
                                   {fixed_from_real(lx), fixed_from_real(ly)}};
        // All records cut from this piece share its end points from before the rectangle clip.
        for (int i = before; i < count_; ++i) edges_[i].line = line;
    }
    return 0;
}

int XGE_EdgeList::InitializeEdgeTable() {
    if (count_ == 0 || firstRow > lastRow) return 0;
    const int64_t n = static_cast<int64_t>(lastRow) - firstRow + 2;
    if (static_cast<uint64_t>(n) > SIZE_MAX / sizeof(_XGE_EDGE*)) return XGE_STATUS_OUT_OF_MEMORY;
    std::free(buckets_);
    buckets_ = static_cast<_XGE_EDGE**>(std::calloc(static_cast<size_t>(n), sizeof(_XGE_EDGE*)));
    if (!buckets_) return XGE_STATUS_OUT_OF_MEMORY;
    for (int i = 0; i < count_; ++i) {
        _XGE_EDGE* e = &edges_[i];
        const int32_t fr = antiAliased_ ? e->first >> 3 : e->first;
        const int32_t lr = antiAliased_ ? e->last >> 3 : e->last;
        if (fr > lr || fr < firstRow || fr > lastRow) continue;
        _XGE_EDGE** b = &buckets_[static_cast<int64_t>(fr) - firstRow];
        // Pushes at the front, so edges starting on the same row are chained in reverse order of
        // arrival.
        e->next = *b;
        *b = e;
    }
    active_ = nullptr;
    return 0;
}

// Hands the chain over and empties the bucket, so its edges cannot enter the active list twice.
_XGE_EDGE* XGE_EdgeList::TakeBucket(int row) {
    if (!buckets_ || row < firstRow || row > lastRow) return nullptr;
    _XGE_EDGE** b = &buckets_[static_cast<int64_t>(row) - firstRow];
    _XGE_EDGE* e = *b;
    *b = nullptr;
    return e;
}

// Rows must come in rising order without gaps: each call moves an edge by one step, and a skipped
// row leaves its bucket behind. No fill rule is applied here; the direction travels with each
// intercept.
int XGE_EdgeList::RenderEvenOdd(int row, XGE_XSpans* spans) {
    if (row < 0) return 0;
    int status = 0;
    auto emit = [&](_XGE_EDGE* e) {
        _XGE_XIntercept ic{e->currentX, e->direction, -1};
        // A failed append is remembered but the walk goes on, so the edges still step to the next
        // row.
        if (spans->Append(&ic) && !status) status = 2;
        const int32_t px = e->currentX >> 16;
        // Stepping adds up rounding in dx, so x can drift past the bounds that Widen computed from
        // the exact slope.
        leftX = std::min(leftX, px);
        rightX = std::max(rightX, px);
        e->currentX = XGE_SaturateInt32(static_cast<int64_t>(e->currentX) + e->dx);
    };
    _XGE_EDGE** link = &active_;
    while (_XGE_EDGE* e = *link) {
        emit(e);
        // An edge covering rows 2 to 4 is emitted on row 4 and then unlinked.
        if (e->last <= row)
            *link = e->next;
        else
            link = &e->next;
    }
    for (_XGE_EDGE* e = TakeBucket(row); e;) {
        // Saved first, because linking the edge makes its next field the tail that later writes
        // overwrite.
        _XGE_EDGE* next = e->next;
        emit(e);
        if (e->last > row) {
            *link = e;
            link = &e->next;
        }
        e = next;
    }
    *link = nullptr;
    spans->Link();
    return status;
}
