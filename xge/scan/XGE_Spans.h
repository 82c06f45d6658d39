#pragma once
// One row's x intercepts kept sorted by x, and trapezoid lists.
#include <cstdint>
#include <vector>

#include "scan/XGE_EdgeList.h"

struct _XGE_XIntercept {
    int32_t x;          // 16.16, non-anti-aliased scanline space
    int32_t direction;  // of the edge
    int32_t next;       // index of the next intercept in x order, -1 for none
};

class XGE_XSpans {
  public:
    XGE_XSpans() = default;
    virtual ~XGE_XSpans();
    XGE_XSpans(const XGE_XSpans&) = delete;
    XGE_XSpans& operator=(const XGE_XSpans&) = delete;

    // Adds a copy in x order (equal x keep their order of arrival); 2 when the
    // array cannot grow.
    int AddIntercept(const _XGE_XIntercept* intercept);
    int GrowInterceptList(int more);
    // Stores a copy without linking it; Link then sorts every stored copy
    // into the list at once (equal x keep their order of arrival). Lets a
    // row of many crossings cost n log n instead of n².
    int Append(const _XGE_XIntercept* intercept);
    int Link();
    // Empties the list for the next row, keeping the array.
    void Reset() {
        count = 0;
        head = -1;
        linked_ = 0;
    }

    _XGE_XIntercept* intercepts = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t head = -1;

  private:
    int32_t linked_ = 0;  // copies [0, linked_) are in the list
    std::vector<int32_t> order_;
};

struct _XGE_TRAPEZOID_FIXED {
    int32_t top;     // 16.16 y
    int32_t bottom;  // 16.16 y
    _XGE_LINE_FIXED left;
    _XGE_LINE_FIXED right;
};

class XGE_TrapList {
  public:
    XGE_TrapList() = default;
    ~XGE_TrapList();
    XGE_TrapList(const XGE_TrapList&) = delete;
    XGE_TrapList& operator=(const XGE_TrapList&) = delete;

    // Stores a trapezoid between two whole edges; nothing for top == bottom.
    int Add(int32_t top, int32_t bottom, const _XGE_LINE_FIXED* left, const _XGE_LINE_FIXED* right);
    int GrowTrapList(int more);

    int32_t count = 0;
    int32_t leftX = 0x7ffe8000;
    int32_t topY = 0x7ffe8000;
    int32_t rightX = 0;
    int32_t bottomY = 0;
    _XGE_TRAPEZOID_FIXED* traps = nullptr;
    int32_t capacity = 0;
    // Tessellate: most edge visits over all its bands (0: no limit); past it
    // the tessellation is refused.
    int64_t workLimit = 0;
};
