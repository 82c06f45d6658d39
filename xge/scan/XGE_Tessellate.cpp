// Trapezoid decomposition by a sweep line over the edges' 16.16 end points:
// sweep lines lie at edge tops, edge bottoms and neighbour crossings, and each
// band between two sweep lines is cut into trapezoids between neighbours that
// the fill rule keeps.
#include <algorithm>
#include <cmath>

#include "scan/XGE_EdgeList.h"
#include "scan/XGE_Spans.h"

namespace {

constexpr int64_t kExact = int64_t{1} << 31;  // factors below this multiply exactly

// X of the edge's line at row y, truncated by the integer division. The edge must have a positive
// height, which Tessellate ensures by its first filter. For an edge from (0, 0) to (10, 4), y = 2
// gives 0 + 2 * 10 / 4 = 5. Larger factors go through double, as the 64-bit product could
// overflow.
int64_t XAt(const _XGE_EDGE& e, int64_t y) {
    const _XGE_LINE_FIXED& l = e.line;
    const int64_t h = static_cast<int64_t>(l.bottom.y) - l.top.y;
    const int64_t d = static_cast<int64_t>(l.bottom.x) - l.top.x, t = y - l.top.y;
    if (d > -kExact && d < kExact && t > -kExact && t < kExact) return l.top.x + t * d / h;
    return l.top.x + static_cast<int64_t>(static_cast<double>(t) * static_cast<double>(d) / static_cast<double>(h));
}

// Change of x per unit of y, rounded to single precision, so nearly parallel edges can come out
// equal.
double Slope(const _XGE_EDGE& e) {
    return static_cast<double>(static_cast<float>(double(e.line.bottom.x) - e.line.top.x) /
                               static_cast<float>(double(e.line.bottom.y) - e.line.top.y));
}

}  // namespace

int _compare_edge_by_top(const void* a, const void* b) {
    const int32_t ya = static_cast<const _XGE_EDGE*>(a)->line.top.y, yb = static_cast<const _XGE_EDGE*>(b)->line.top.y;
    return ya < yb ? -1 : ya > yb ? 1 : 0;
}

// Orders edges from left to right at the current sweep line. On equal sweepX the smaller dx/dy
// comes first, because that edge lies to the left just below the line. Cross-multiplying avoids a
// division and keeps the order only while both heights are positive.
int _compare_edge_by_current_x_slope(const void* a, const void* b) {
    const _XGE_EDGE& e = *static_cast<const _XGE_EDGE*>(a);
    const _XGE_EDGE& f = *static_cast<const _XGE_EDGE*>(b);
    if (e.sweepX != f.sweepX) return e.sweepX < f.sweepX ? -1 : 1;
    const int64_t ex = static_cast<int64_t>(e.line.bottom.x) - e.line.top.x;
    const int64_t ey = static_cast<int64_t>(e.line.bottom.y) - e.line.top.y;
    const int64_t fx = static_cast<int64_t>(f.line.bottom.x) - f.line.top.x;
    const int64_t fy = static_cast<int64_t>(f.line.bottom.y) - f.line.top.y;
    // ex/ey against fx/fy with positive heights.
    auto small = [](int64_t v) { return v > -kExact && v < kExact; };
    if (small(ex) && small(ey) && small(fx) && small(fy)) {
        const int64_t l = ex * fy, r = fx * ey;
        return l < r ? -1 : l > r ? 1 : 0;
    }
    const long double l = static_cast<long double>(ex) * fy, r = static_cast<long double>(fx) * ey;
    return l < r ? -1 : l > r ? 1 : 0;
}

// Edges [first, last) are the active ones, crossing the band that starts at y; those from last on
// have not begun. The list's own array is filtered, sorted and shifted in place, so its former
// contents are gone afterwards. Trapezoids added before a refusal or a failed Add stay in traps.
int XGE_EdgeList::Tessellate(XGE_TrapList* traps, XGE_FILL_RULE rule) {
    // Only edges with their end points take part (an anti-aliased list stores none).
    _XGE_EDGE* e = edges_;
    int n = 0;
    for (int i = 0; i < count_; ++i)
        if (e[i].line.top.y < e[i].line.bottom.y) e[n++] = e[i];
    count_ = n;
    if (n <= 0) return 0;
    std::stable_sort(e, e + n, [](const _XGE_EDGE& a, const _XGE_EDGE& b) {
        return _compare_edge_by_top(&a, &b) < 0;
    });
    int first = 0, last = 0;
    int64_t y = e[0].line.top.y;
    int64_t work = 0;
    while (first < n) {
        while (last < n && e[last].line.top.y <= y) ++last;
        // The extra one makes even an empty band count towards the limit.
        work += last - first + 1;
        if (traps->workLimit > 0 && work > traps->workLimit) return XGE_STATUS_REFUSED;
        int64_t next;
        if (first < last) {
            for (int i = first; i < last; ++i) e[i].sweepX = static_cast<int32_t>(XAt(e[i], y));
            std::stable_sort(e + first, e + last, [](const _XGE_EDGE& a, const _XGE_EDGE& b) {
                return _compare_edge_by_current_x_slope(&a, &b) < 0;
            });
            // The band may reach no further than the nearest active bottom, neighbour crossing or
            // next top.
            next = e[first].line.bottom.y;
            for (int i = first + 1; i < last; ++i) next = std::min<int64_t>(next, e[i].line.bottom.y);
            for (int i = first; i + 1 < last; ++i) {
                const _XGE_EDGE& a = e[i];
                const _XGE_EDGE& b = e[i + 1];
                const double sa = Slope(a), sb = Slope(b);
                // Edges that meet on the sweep line are already ordered by slope, and parallel
                // ones never cross.
                if (a.sweepX == b.sweepX || sa == sb) continue;
                const double ba = a.line.top.x - sa * a.line.top.y, bb = b.line.top.x - sb * b.line.top.y;
                // Both lines are written as x = b + s * y and set equal. With x = y and x = 10 - y
                // this gives (10 - 0) / (1 + 1) = 5.
                const double yc = (bb - ba) / (sa - sb);
                if (!(std::fabs(yc) < 2147483647.0)) continue;
                int64_t c = static_cast<int64_t>(std::floor(yc + 0.5));
                // The band after the crossing starts where the steeper-right
                // edge is no longer left of the other, so that its order holds.
                const _XGE_EDGE& steep = sa > sb ? a : b;
                const _XGE_EDGE& other = sa > sb ? b : a;
                for (int k = 0; k < 4 && XAt(steep, c) < XAt(other, c); ++k) ++c;
                // Only a crossing strictly below y counts, so that every band has a height and the
                // sweep moves on.
                if (y < c && c < next) next = c;
            }
        } else {
            next = e[first].line.bottom.y;
        }
        // With no active edge this jumps over the gap to the next top.
        if (last < n && e[last].line.top.y < next) next = e[last].line.top.y;

        int winding = 0;
        for (int i = first; i + 1 < last; ++i) {
            bool keep;
            if (rule == XGE_FILL_NONZERO) {
                // The winding number after edge i holds for the gap between edges i and i + 1.
                winding += e[i].direction == 1 ? 1 : -1;
                keep = winding != 0;
            } else {
                // Under even-odd the gaps alternate, beginning with a filled one right of the
                // leftmost edge.
                keep = ((i - first) & 1) == 0;
            }
            if (keep) {
                if (int r = traps->Add(static_cast<int32_t>(y), static_cast<int32_t>(next), &e[i].line,
                                       &e[i + 1].line))
                    return r;
            }
        }
        for (int i = first; i < last; ++i) {
            if (e[i].line.bottom.y <= next) {
                // A finished edge is overwritten by moving the live ones before it up one place,
                // which keeps their order and the range contiguous.
                for (int j = i; j > first; --j) e[j] = e[j - 1];
                ++first;
            }
        }
        y = next;
    }
    return 0;
}
