// Anti-aliased row rendering: each pixel is sampled at eight points, one per
// sub-scanline, with its own x offset, and resolved by even-odd toggling or by
// eight 7-bit winding counters per pixel.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "scan/XGE_EdgeList.h"
#include "scan/XGE_Fixed.h"

namespace {

// Sample x offsets per sub-scanline (0.625, 0, 0.375, 0.75, 0.125, 0.5, 0.875, 0.25).
constexpr int32_t kOffsets[8] = {0xA000, 0, 0x6000, 0xC000, 0x2000, 0x8000, 0xE000, 0x4000};

constexpr uint8_t Coverage(unsigned bits) {
    // Eight samples would give 256, which does not fit a byte, so full coverage is set to 255.
    // Four samples give 128.
    const int n = std::popcount(bits & 0xffu);
    return n == 8 ? 255 : static_cast<uint8_t>(n * 32);
}

constexpr int kCellBytes = 9;  // touched bits, then eight signed counters

}  // namespace

// The buffers only grow. Each pointer and its capacity change after realloc has succeeded, so a
// failure leaves the old pair usable. A size of 0 still allocates, which keeps the pointers
// non-null.
int XGE_EdgeList::EnsureBuffers(unsigned int size, bool winding) {
    if (size > bufferCapacity_ || !mask_) {
        void* p = std::realloc(mask_, size ? size : 1);
        if (!p) return XGE_STATUS_OUT_OF_MEMORY;
        mask_ = static_cast<uint8_t*>(p);
        bufferCapacity_ = size;
    }
    if (winding && (size > windingCapacity_ || !winding_)) {
        const uint64_t bytes = static_cast<uint64_t>(size ? size : 1) * kCellBytes;
        if (bytes > SIZE_MAX) return XGE_STATUS_OUT_OF_MEMORY;
        void* p = std::realloc(winding_, static_cast<size_t>(bytes));
        if (!p) return XGE_STATUS_OUT_OF_MEMORY;
        winding_ = static_cast<uint8_t*>(p);
        windingCapacity_ = size;
    }
    return 0;
}

// Records where one edge crosses sub-scanlines j0 to j1 by toggling bit j of the pixel hit. The
// mask then holds changes, not coverage; RenderEvenOddAA accumulates them from left to right.
void XGE_EdgeList::CoverEvenOdd(const _XGE_EDGE* e, int j0, int j1, int32_t x, unsigned int size, int bias) {
    const int64_t limit = static_cast<int64_t>(size) - 4;
    int64_t xx = x;
    for (int j = j0; j <= j1; ++j, xx += e->dx) {
        // An edge at x = 3.5 falls in pixel 4 on sub-scanline 0 (3.5 + 0.625) but in pixel 3 on
        // sub-scanline 1 (offset 0).
        const int64_t pos = ((xx + kOffsets[j]) >> 16) + bias;
        if (pos >= 0 && pos <= limit) mask_[pos] ^= static_cast<uint8_t>(1u << j);
    }
    const int64_t last = static_cast<int64_t>(x) + static_cast<int64_t>(j1 - j0) * e->dx;
    // An edge is straight, so its two end positions bound the ones between. They are taken without
    // the sample offsets, which the renderers allow for by going one pixel past maskRight.
    const int32_t a = XGE_SaturateInt32(static_cast<int64_t>(x) >> 16), b = XGE_SaturateInt32(last >> 16);
    maskLeft = std::max(0, std::min({maskLeft, a, b}));
    maskRight = std::max({maskRight, a, b});
}

void XGE_EdgeList::CoverNonZero(const _XGE_EDGE* e, int j0, int j1, int32_t x, unsigned int size, int bias) {
    const int64_t limit = static_cast<int64_t>(size) - 4;
    // Adding 0xff to a byte subtracts one modulo 256, so opposite edges at the same sample cancel.
    // The touched bit stays set even then, and merely tells RenderZeroOrderAA to read the cell.
    const uint8_t step = e->direction == 1 ? 1 : 0xff;
    int64_t xx = x;
    for (int j = j0; j <= j1; ++j, xx += e->dx) {
        const int64_t pos = ((xx + kOffsets[j]) >> 16) + bias;
        if (pos >= 0 && pos <= limit) {
            uint8_t* cell = winding_ + pos * kCellBytes;
            cell[0] |= static_cast<uint8_t>(1u << j);
            cell[1 + j] = static_cast<uint8_t>(cell[1 + j] + step);
        }
    }
    const int64_t last = static_cast<int64_t>(x) + static_cast<int64_t>(j1 - j0) * e->dx;
    const int32_t a = XGE_SaturateInt32(static_cast<int64_t>(x) >> 16), b = XGE_SaturateInt32(last >> 16);
    maskLeft = std::max(0, std::min({maskLeft, a, b}));
    maskRight = std::max({maskRight, a, b});
}

// Collects the crossings of one pixel row. An edge's first and last are sub-scanline numbers: last
// = 21 means row 2, sub-scanline 5. Edges that go on stay in active_ with currentX moved to the
// next row, so rows have to be walked in ascending order without gaps.
template <bool NonZero>
int XGE_EdgeList::WalkAA(int row, unsigned int size, int bias) {
    if (EnsureBuffers(size, NonZero)) return XGE_STATUS_OUT_OF_MEMORY;
    std::memset(mask_, 0, size);
    if (NonZero) std::memset(winding_, 0, static_cast<size_t>(size) * kCellBytes);
    // Starting with left above right lets the callers recognise a row that no edge crossed.
    maskLeft = 0x7fffffff;
    maskRight = -0x7fffffff;

    auto cover = [&](const _XGE_EDGE* e, int j0, int j1, int32_t x) {
        if (NonZero)
            CoverNonZero(e, j0, j1, x, size, bias);
        else
            CoverEvenOdd(e, j0, j1, x, size, bias);
    };
    auto advance = [](_XGE_EDGE* e, int64_t steps, bool corrected) {
        int64_t x = static_cast<int64_t>(e->currentX) + steps * e->dx;
        if (corrected) x += e->correction;
        e->currentX = XGE_SaturateInt32(x);
    };

    // Going through the link rather than the edge lets a finished edge be unhooked in the same way
    // at the head and in the middle of the list.
    _XGE_EDGE** link = &active_;
    while (_XGE_EDGE* e = *link) {
        if ((e->last >> 3) <= row) {
            cover(e, 0, e->last & 7, e->currentX);
            *link = e->next;
        } else {
            cover(e, 0, 7, e->currentX);
            advance(e, 8, (row & 31) == 0);
            link = &e->next;
        }
    }
    // Edges that begin on this row start at their own sub-scanline and advance only by the ones
    // left, 8 - j0. link is now at the end of the active list, so those that continue are
    // appended; those that also end here never enter it.
    for (_XGE_EDGE* e = TakeBucket(row); e;) {
        _XGE_EDGE* next = e->next;
        const int j0 = e->first & 7;
        if ((e->last >> 3) <= row) {
            cover(e, j0, e->last & 7, e->currentX);
        } else {
            cover(e, j0, 7, e->currentX);
            advance(e, 8 - j0, false);
            *link = e;
            link = &e->next;
        }
        e = next;
    }
    *link = nullptr;
    return 0;
}

int XGE_EdgeList::RenderEvenOddAA(int row, XGE_FILL_RULE, unsigned int size, int bias) {
    if (row < 0) return 0;
    if (WalkAA<false>(row, size, bias)) return XGE_STATUS_OUT_OF_MEMORY;
    if (maskLeft > maskRight) return 0;  // no crossing on this row
    int64_t start = static_cast<int64_t>(bias) + maskLeft;
    // The extra pixel takes in crossings that a sample offset pushed beyond maskRight. The cap at
    // size - 2 leaves room for the entry written at end + 1.
    int64_t end = std::min(static_cast<int64_t>(bias) + maskRight + 1, static_cast<int64_t>(size) - 2);
    if (start == -1) {
        end = std::min(end, static_cast<int64_t>(size) - 3);
        if (end + 2 > 0) std::memmove(mask_ + 1, mask_, static_cast<size_t>(end + 2));
        mask_[0] = 0;
        start = 0;
    }
    if (start < 0) start = 0;
    if (start >= end) return 0;
    mask_[end + 1] = 0xff;
    unsigned s = mask_[start];
    mask_[start] = 0;
    uint8_t* out = mask_;
    // Keeps a running XOR of the toggles. With 0xff at pixel 3 and 0x0f at pixel 5, pixels 3 and 4
    // give 255 and pixel 5 gives 128. Output is packed from mask_[0], whatever start is, and stays
    // behind the read position, so the same buffer can serve both.
    for (int64_t p = start + 1; p <= end + 1; ++p) {
        *out++ = Coverage(s);
        s ^= mask_[p];
    }
    return 0;
}

int XGE_EdgeList::RenderZeroOrderAA(int row, XGE_FILL_RULE, unsigned int size, int bias) {
    if (row < 0) return 0;
    if (WalkAA<true>(row, size, bias)) return XGE_STATUS_OUT_OF_MEMORY;
    if (maskLeft > maskRight) return 0;
    int64_t start = static_cast<int64_t>(bias) + maskLeft;
    const int64_t end = std::min(static_cast<int64_t>(bias) + maskRight + 1, static_cast<int64_t>(size) - 2);
    if (start < 0) start = 0;
    if (start >= end) return 0;
    uint8_t* cells = winding_;
    std::memset(cells + (end + 1) * kCellBytes, 0xff, kCellBytes);
    // Four counters to a word; each sum is taken modulo 128.
    uint32_t w0, w1;
    std::memcpy(&w0, cells + start * kCellBytes + 1, 4);
    std::memcpy(&w1, cells + start * kCellBytes + 5, 4);
    w0 &= 0x7f7f7f7fu;
    w1 &= 0x7f7f7f7fu;
    // Adding 0x7f to a 7-bit counter sets its top bit unless the counter is zero: 0 gives 0x7f, 1
    // gives 0x80. The largest sum is 0xfe, so nothing carries into the next counter, and the set
    // bits count the samples inside.
    auto bits = [&] {
        return std::popcount((w0 + 0x7f7f7f7fu) & 0x80808080u) +
               std::popcount((w1 + 0x7f7f7f7fu) & 0x80808080u);
    };
    int n = bits();
    std::memset(cells + start * kCellBytes, 0, kCellBytes);
    uint8_t* out = mask_;
    for (int64_t p = start + 1; p <= end + 1; ++p) {
        *out++ = n == 8 ? 255 : static_cast<uint8_t>(n * 32);
        uint8_t* cell = cells + p * kCellBytes;
        // An untouched cell changes no winding, so the previous count n still holds and the work
        // is done only at crossings.
        if (cell[0]) {
            uint32_t c0, c1;
            std::memcpy(&c0, cell + 1, 4);
            std::memcpy(&c1, cell + 5, 4);
            w0 = (w0 + (c0 & 0x7f7f7f7fu)) & 0x7f7f7f7fu;
            w1 = (w1 + (c1 & 0x7f7f7f7fu)) & 0x7f7f7f7fu;
            n = bits();
            std::memset(cell, 0, kCellBytes);
        }
    }
    return 0;
}
