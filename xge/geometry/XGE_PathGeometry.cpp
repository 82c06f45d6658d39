/*
 * Appends path ops and their points to two separate chains of fixed-size blocks and plays them
 * back in step. Add writes at the tail blocks and keeps running state such as the current point
 * and the subpath start, while XGE_PathReader walks from the head blocks with one cursor per
 * chain. Nothing links an op to its points, so writer and reader must skip the unused tail of a
 * point block under the same rule.
 */
#include "geometry/XGE_PathGeometry.h"

#include <cmath>
#include <new>

namespace {

template <typename Block>
Block* NewBlock() {
    Block* b = new (std::nothrow) Block;
    if (b) {
        b->count = 0;
        b->next = nullptr;
        b->prev = nullptr;
    }
    return b;
}

template <typename Block>
void FreeAfter(Block* first) {
    Block* b = first->next;
    while (b) {
        Block* next = b->next;
        delete b;
        b = next;
    }
    first->next = nullptr;
    first->prev = nullptr;
    first->count = 0;
}

}  // namespace

// Some initialisers read a field set by another, which works because members are built in
// declaration order: firstArgs precedes lastArgs, and lastOps precedes firstOps. A failed
// allocation leaves both pointers of that chain null, which Add and Destroy test for.
XGE_PathGeometry::XGE_PathGeometry()
    : firstArgs(NewBlock<_XGE_ARG_BUF>()),
      lastArgs(firstArgs),
      lastOps(NewBlock<_XGE_OP_BUF>()),
      firstOps(lastOps),
      current{0.0f, 0.0f},
      subpathStart{0.0f, 0.0f},
      lastPointCount(0),
      lastOp(XGE_OP_NOSTROKE_END),
      lastPoints{},
      hasCurves(0),
      hasBypass(0),
      fillRule(XGE_FILL_EVENODD) {}

XGE_PathGeometry::~XGE_PathGeometry() {
    Destroy();
    delete firstArgs;
    delete firstOps;
}

void XGE_PathGeometry::Destroy() {
    if (firstArgs) FreeAfter(firstArgs);
    if (firstOps) FreeAfter(firstOps);
    lastArgs = firstArgs;
    lastOps = firstOps;
}

XGE_STATUS XGE_PathGeometry::Add(XGE_PATH_OP op, const _XGE_POINT_REAL* points, int count) {
    if (XGE_PathOpPointCount(op) != count || (count > 0 && !points)) return XGE_STATUS_REFUSED;
    if (!lastOps || !lastArgs) return XGE_STATUS_OUT_OF_MEMORY;  // construction failed

    // Secure both blocks before anything is stored, so that a failed
    // allocation never leaves an op without its points.
    _XGE_OP_BUF* newOps = nullptr;
    _XGE_ARG_BUF* newArgs = nullptr;
    if (lastOps->count >= XGE_PATH_BLOCK_SIZE && !(newOps = NewBlock<_XGE_OP_BUF>()))
        return XGE_STATUS_OUT_OF_MEMORY;
    // A block with 62 points cannot take a cubic's three, since 62 + 3 exceeds 64, so they open a
    // new block and two slots stay unused.
    if (lastArgs->count + count > XGE_PATH_BLOCK_SIZE && !(newArgs = NewBlock<_XGE_ARG_BUF>())) {
        delete newOps;
        return XGE_STATUS_OUT_OF_MEMORY;
    }
    if (newOps) {
        newOps->prev = lastOps;
        lastOps->next = newOps;
        lastOps = newOps;
    }
    if (newArgs) {
        newArgs->prev = lastArgs;
        lastArgs->next = newArgs;
        lastArgs = newArgs;
    }

    if (op == XGE_OP_CUBIC || op == XGE_OP_CUBIC_CONVERTED) hasCurves = 1;
    lastOps->ops[lastOps->count++] = op;
    lastOp = op;
    for (int i = 0; i < count; ++i) {
        lastArgs->points[lastArgs->count++] = points[i];
        if (i < 3) lastPoints[i] = points[i];
        current = points[i];
    }
    if (op == XGE_OP_CLOSE) {
        lastPointCount = 1;
        current = subpathStart;
    } else {
        lastPointCount = count;
        if (op == XGE_OP_MOVE) subpathStart = points[0];
    }
    return XGE_STATUS_SUCCESS;
}

int XGE_PathGeometry::NoMovePath() const {
    const _XGE_OP_BUF* ops = firstOps;
    const _XGE_ARG_BUF* args = firstArgs;
    if (!ops || ops->count == 0 || ops->count > 4 || ops->ops[0] != XGE_OP_MOVE) return 0;
    if (!args || args->count == 0) return 0;
    const _XGE_POINT_REAL first = args->points[0];
    // NaN compares unequal even to itself, so it cannot count as a point that stays put.
    if (std::isnan(first.x) || std::isnan(first.y)) return 0;
    // One point per op, in op order: a close, or three equal points, settles it.
    for (int k = 1; k < ops->count; ++k) {
        if (ops->ops[k] == XGE_OP_CLOSE) return 1;
        if (k >= args->count) break;
        const _XGE_POINT_REAL p = args->points[k];
        if (p.x != first.x || p.y != first.y) return 0;
        if (k == 2) return 1;
    }
    return 1;
}

bool XGE_PathReader::Next(int* op, const _XGE_POINT_REAL** points) {
    while (ops_ && opIndex_ >= ops_->count) {
        ops_ = ops_->next;
        opIndex_ = 0;
    }
    if (!ops_) return false;
    const int code = ops_->ops[opIndex_++];
    const int n = XGE_PathOpPointCount(code);
    *op = code;
    *points = nullptr;
    if (n <= 0) return true;
    // Mirrors Add: with 62 points used and the index at 62, three more do not fit, so the cursor
    // moves to the start of the next block.
    while (args_ && argIndex_ + n > args_->count) {
        args_ = args_->next;
        argIndex_ = 0;
    }
    if (!args_) return false;
    *points = &args_->points[argIndex_];
    argIndex_ += n;
    return true;
}
