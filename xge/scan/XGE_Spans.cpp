/*
 * Keeps the growing arrays behind one row's sorted intercepts and behind a trapezoid list.
 * Intercepts are chained by array index, not by pointer, so the chain survives a reallocation that
 * moves the array. They enter either one at a time in order, or in bulk through Append followed by
 * one Link.
 */
#include "scan/XGE_Spans.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Raises capacity to count + more by reallocation; false keeps the old array.
template <typename T>
bool GrowArray(T*& array, int32_t& capacity, int32_t count, int more) {
    if (more <= 0) return true;
    // The sum is formed in 64 bits so that it cannot wrap before the limit checks below.
    const int64_t want = static_cast<int64_t>(count) + more;
    if (want <= capacity) return true;
    if (want > 0x7fffffff || static_cast<uint64_t>(want) > SIZE_MAX / sizeof(T)) return false;
    void* p = std::realloc(array, static_cast<size_t>(want) * sizeof(T));
    if (!p) return false;
    array = static_cast<T*>(p);
    capacity = static_cast<int32_t>(want);
    return true;
}

}  // namespace

XGE_XSpans::~XGE_XSpans() {
    std::free(intercepts);
    intercepts = nullptr;
    capacity = count = 0;
    head = -1;
}

int XGE_XSpans::GrowInterceptList(int more) {
    return GrowArray(intercepts, capacity, count, more) ? 0 : XGE_STATUS_OUT_OF_MEMORY;
}

int XGE_XSpans::Append(const _XGE_XIntercept* ic) {
    // Asking for as many again doubles the array: 16, 32, 64.
    if (count >= capacity && GrowInterceptList(capacity ? capacity : 16)) return XGE_STATUS_OUT_OF_MEMORY;
    intercepts[count++] = {ic->x, ic->direction, -1};
    return 0;
}

int XGE_XSpans::Link() {
    if (linked_ == count) return 0;
    // Linked entries go in first in list order, then the new ones by arrival, so the stable sort
    // keeps older entries ahead on equal x. A list of 5, 9 with 7, 5 appended becomes 5, 5, 7, 9,
    // the old 5 leading.
    order_.clear();
    for (int32_t i = head; i >= 0; i = intercepts[i].next) order_.push_back(i);
    for (int32_t i = linked_; i < count; ++i) order_.push_back(i);
    std::stable_sort(order_.begin(), order_.end(),
                     [&](int32_t a, int32_t b) { return intercepts[a].x < intercepts[b].x; });
    for (size_t k = 0; k + 1 < order_.size(); ++k) intercepts[order_[k]].next = order_[k + 1];
    intercepts[order_.back()].next = -1;
    head = order_.front();
    linked_ = count;
    return 0;
}

int XGE_XSpans::AddIntercept(const _XGE_XIntercept* ic) {
    // Appended copies must be in the chain before the walk below, since linked_ is then moved past
    // all of them.
    if (Link()) return XGE_STATUS_OUT_OF_MEMORY;
    if (count >= capacity && GrowInterceptList(capacity ? capacity : 16)) return XGE_STATUS_OUT_OF_MEMORY;
    linked_ = count + 1;
    const int32_t i = count++;
    intercepts[i] = {ic->x, ic->direction, -1};
    if (head < 0) {
        head = i;
    } else if (ic->x < intercepts[head].x) {
        intercepts[i].next = head;
        head = i;
    } else {
        int32_t at = head;
        // The test is <= so that a new entry lands behind those of equal x.
        while (intercepts[at].next >= 0 && intercepts[intercepts[at].next].x <= ic->x)
            at = intercepts[at].next;
        intercepts[i].next = intercepts[at].next;
        intercepts[at].next = i;
    }
    return 0;
}

XGE_TrapList::~XGE_TrapList() {
    std::free(traps);
    traps = nullptr;
    count = capacity = 0;
}

int XGE_TrapList::GrowTrapList(int more) {
    return GrowArray(traps, capacity, count, more) ? 0 : XGE_STATUS_OUT_OF_MEMORY;
}

int XGE_TrapList::Add(int32_t top, int32_t bottom, const _XGE_LINE_FIXED* left,
                      const _XGE_LINE_FIXED* right) {
    if (top == bottom) return 0;
    if (count >= capacity && GrowTrapList(capacity ? capacity : 32)) return XGE_STATUS_OUT_OF_MEMORY;
    traps[count++] = {top, bottom, *left, *right};
    topY = std::min(topY, top);
    bottomY = std::max(bottomY, bottom);
    // The x bounds take the whole edges, not just the part between top and bottom, so they may be
    // wider than the trapezoid.
    leftX = std::min({leftX, left->top.x, left->bottom.x});
    rightX = std::max({rightX, right->top.x, right->bottom.x});
    return 0;
}
