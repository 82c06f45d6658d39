/*
 * Builds XGE_PathGeometry objects with Add, reads them back through XGE_PathReader, and checks the
 * block lists, the current point and the last-op fields against hand-worked values; the matrix
 * helpers are checked against double arithmetic. Global new and delete are replaced for the whole
 * program, so g_failAfter is state shared by the whole process. A test that arms it has to set it
 * back to -1 before it goes on, or later nothrow allocations keep failing. The helpers Walk and
 * Blocks turn a geometry into plain data, so a test can compare contents and block counts
 * separately.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "geometry/XGE_Geometry.h"
#include "geometry/XGE_PathGeometry.h"

// Nothrow allocations can be made to fail from the n-th one on. Every form of
// new and delete is replaced so that the sanitizer sees matching pairs.
namespace {
// At -1 nothing fails. A value n lets n nothrow allocations through and then fails each later one,
// because the count stops at 0. With 1, the first succeeds and stores 0, and the second returns
// null.
std::atomic<int> g_failAfter{-1};
// malloc(0) may return null, which callers would take for a failed allocation, so a zero size asks
// for one byte.
void* Allocate(std::size_t n) { return std::malloc(n ? n : 1); }
}  // namespace
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    int left = g_failAfter.load();
    if (left == 0) return nullptr;
    if (left > 0) g_failAfter.store(left - 1);
    return Allocate(n);
}
// The throwing form ignores g_failAfter, so vectors and gtest's own messages still get memory
// while a failure is armed.
void* operator new(std::size_t n) {
    void* p = Allocate(n);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
// Forwards to the scalar nothrow form, so array allocations use up the same countdown.
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// Every form of new here ends in malloc, so free fits each form of delete and the sizes can be
// ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// One path op with its own copy of its points; a close has an empty list.
struct Op {
    int op;
    std::vector<_XGE_POINT_REAL> pts;
};

// Copies each op's points out of the blocks, so the result stays valid after the geometry changes
// or dies. The point count comes from the op, which means p is not read for a close.
std::vector<Op> Walk(const XGE_PathGeometry& g) {
    std::vector<Op> out;
    XGE_PathReader r(g);
    int op;
    const _XGE_POINT_REAL* p;
    while (r.Next(&op, &p)) {
        Op o{op, {}};
        for (int i = 0; i < XGE_PathOpPointCount(op); ++i) o.pts.push_back(p[i]);
        out.push_back(o);
    }
    return out;
}

// Counts by following next from the given block to the end; a null list counts as 0.
int Blocks(const _XGE_OP_BUF* b) {
    int n = 0;
    for (; b; b = b->next) ++n;
    return n;
}
int Blocks(const _XGE_ARG_BUF* b) {
    int n = 0;
    for (; b; b = b->next) ++n;
    return n;
}

TEST(PathGeometry, NewGeometryHasNoCurrentPoint) {
    XGE_PathGeometry g;
    EXPECT_EQ(g.lastPointCount, 0);
    EXPECT_EQ(g.lastOp, 8);
    EXPECT_EQ(g.fillRule, XGE_FILL_EVENODD);
    EXPECT_EQ(g.current.x, 0.0f);
    // A new geometry already owns one empty block in each list, so first and last are the same
    // block. The assert stops the test before the lines below would dereference a null pointer.
    ASSERT_TRUE(g.firstOps && g.firstArgs);
    EXPECT_EQ(g.firstOps, g.lastOps);
    EXPECT_EQ(g.firstArgs, g.lastArgs);
    EXPECT_EQ(g.firstOps->count, 0);
    EXPECT_EQ(g.firstArgs->count, 0);
    EXPECT_TRUE(Walk(g).empty());
}

// Ops of mixed point counts across op and point block boundaries come back in
// order; a cubic that does not fit the last point block starts a new one.
TEST(PathGeometry, WalkAcrossBlockBoundaries) {
    // An op block holds 64 ops, so these totals are one short, exactly full, one over, and enough
    // for three blocks. Five ops in a row store 1+1+3+3+0 = 8 points, so even 63 ops give 101
    // points and overflow the first point block.
    for (int total : {63, 64, 65, 130}) {
        SCOPED_TRACE(total);
        XGE_PathGeometry g;
        std::vector<Op> want;
        for (int i = 0; i < total; ++i) {
            Op o;
            float f = static_cast<float>(i);
            switch (i % 5) {
                case 0:
                    o = {XGE_OP_MOVE, {{f, -f}}};
                    break;
                case 1:
                    o = {XGE_OP_LINE, {{f, 1}}};
                    break;
                case 2:
                    o = {XGE_OP_CUBIC, {{f, 2}, {f, 3}, {f, 4}}};
                    break;
                case 3:
                    o = {XGE_OP_CUBIC_CONVERTED, {{f, 5}, {f, 6}, {f, 7}}};
                    break;
                default:
                    o = {XGE_OP_CLOSE, {}};
                    break;
            }
            ASSERT_EQ(g.Add(static_cast<XGE_PATH_OP>(o.op), o.pts.data(), static_cast<int>(o.pts.size())), 0);
            want.push_back(o);
        }
        // Rounds up to whole blocks: 64 ops give 127/64 = 1, 65 give 128/64 = 2, and 130 give
        // 193/64 = 3.
        EXPECT_EQ(Blocks(g.firstOps), (total + 63) / 64);
        // The first cubic is the third op, so the flag is expected once more than two ops were
        // added.
        EXPECT_EQ(g.hasCurves, total > 2 ? 1 : 0);
        std::vector<Op> got = Walk(g);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].op, want[i].op) << i;
            ASSERT_EQ(got[i].pts.size(), want[i].pts.size()) << i;
            for (size_t k = 0; k < got[i].pts.size(); ++k) {
                EXPECT_EQ(got[i].pts[k].x, want[i].pts[k].x) << i;
                EXPECT_EQ(got[i].pts[k].y, want[i].pts[k].y) << i;
            }
        }
        // Only an upper bound is checked, since a cubic that starts a new block can leave one or
        // two slots unused in the block before it.
        for (const _XGE_ARG_BUF* b = g.firstArgs; b; b = b->next) EXPECT_LE(b->count, 64);
    }
}

TEST(PathGeometry, CubicThatDoesNotFitStartsNewPointBlock) {
    XGE_PathGeometry g;
    _XGE_POINT_REAL p{1, 2};
    ASSERT_EQ(g.Add(XGE_OP_MOVE, &p, 1), 0);
    // One move and 62 lines make 63 ops and 63 points.
    for (int i = 0; i < 62; ++i) ASSERT_EQ(g.Add(XGE_OP_LINE, &p, 1), 0);
    ASSERT_EQ(g.firstArgs->count, 63);  // one slot left
    _XGE_POINT_REAL c[3] = {{3, 4}, {5, 6}, {7, 8}};
    ASSERT_EQ(g.Add(XGE_OP_CUBIC, c, 3), 0);
    EXPECT_EQ(g.firstArgs->count, 63);
    ASSERT_NE(g.lastArgs, g.firstArgs);
    EXPECT_EQ(g.lastArgs->count, 3);
    EXPECT_EQ(g.lastArgs->prev, g.firstArgs);
    EXPECT_EQ(g.lastArgs->points[2].x, 7.0f);
    // lastPoints addresses the points of the newest op, so index 1 is the cubic's second control
    // point, {5, 6}.
    EXPECT_EQ(g.lastPoints[1].y, 6.0f);
    EXPECT_EQ(g.current.x, 7.0f);
    EXPECT_EQ(g.lastPointCount, 3);
    // The 65th op goes into a second op block.
    ASSERT_EQ(g.firstOps->count, 64);
    ASSERT_EQ(g.Add(XGE_OP_CLOSE, nullptr, 0), 0);
    EXPECT_EQ(g.firstOps->count, 64);
    EXPECT_EQ(Blocks(g.firstOps), 2);
    EXPECT_EQ(g.lastOps->count, 1);
}

// With two subpaths, close has to return to the latest move at (5, 5), not to the first one at (1,
// 1). It stores no point, yet lastPointCount becomes 1 because a current point exists again.
TEST(PathGeometry, CloseReturnsToSubpathStart) {
    XGE_PathGeometry g;
    _XGE_POINT_REAL a{1, 1}, b{9, 1}, c{5, 5};
    g.Add(XGE_OP_MOVE, &a, 1);
    g.Add(XGE_OP_LINE, &b, 1);
    g.Add(XGE_OP_MOVE, &c, 1);
    g.Add(XGE_OP_LINE, &b, 1);
    ASSERT_EQ(g.Add(XGE_OP_CLOSE, nullptr, 0), 0);
    EXPECT_EQ(g.current.x, 5.0f);
    EXPECT_EQ(g.current.y, 5.0f);
    EXPECT_EQ(g.lastPointCount, 1);
    EXPECT_EQ(g.lastOp, XGE_OP_CLOSE);
}

// Add returns 1 for arguments it refuses, as opposed to 2 for a failed allocation. Surplus points
// are refused rather than cut off, and the zero counts at the end show that a refused call stores
// nothing.
TEST(PathGeometry, RefusesMismatchedCounts) {
    XGE_PathGeometry g;
    _XGE_POINT_REAL p[3] = {};
    EXPECT_EQ(g.Add(XGE_OP_LINE, p, 3), 1);
    EXPECT_EQ(g.Add(XGE_OP_CUBIC, p, 1), 1);
    EXPECT_EQ(g.Add(XGE_OP_MOVE, nullptr, 1), 1);
    EXPECT_EQ(g.Add(static_cast<XGE_PATH_OP>(9), nullptr, 0), 1);
    EXPECT_EQ(g.firstOps->count, 0);
    EXPECT_EQ(g.firstArgs->count, 0);
}

// A failed block allocation leaves the geometry as it was: no op without points.
TEST(PathGeometry, FailedAllocationStoresNothing) {
    XGE_PathGeometry g;
    _XGE_POINT_REAL p{1, 1};
    g.Add(XGE_OP_MOVE, &p, 1);
    for (int i = 0; i < 62; ++i) g.Add(XGE_OP_LINE, &p, 1);
    _XGE_POINT_REAL c[3] = {{2, 2}, {3, 3}, {4, 4}};
    // The cubic is the 64th op, so its op slot is free, but its three points need a new block.
    // That allocation is the one that fails.
    g_failAfter = 0;
    EXPECT_EQ(g.Add(XGE_OP_CUBIC, c, 3), 2);
    g_failAfter = -1;
    EXPECT_EQ(g.firstOps->count, 63);
    EXPECT_EQ(g.lastOp, XGE_OP_LINE);
    EXPECT_EQ(g.hasCurves, 0);
    // 64th op fits; the 65th needs an op block and a point block: the first
    // succeeds, the second fails, and neither is kept.
    ASSERT_EQ(g.Add(XGE_OP_LINE, &p, 1), 0);
    ASSERT_EQ(g.firstArgs->count, 64);
    g_failAfter = 1;
    EXPECT_EQ(g.Add(XGE_OP_LINE, &p, 1), 2);
    g_failAfter = -1;
    EXPECT_EQ(Blocks(g.firstOps), 1);
    EXPECT_EQ(Blocks(g.firstArgs), 1);
    EXPECT_EQ(Walk(g).size(), 64u);
    // Repeating the add after the failure allocates both blocks and appends the 65th op, so the
    // kept state is still usable.
    ASSERT_EQ(g.Add(XGE_OP_CUBIC, c, 3), 0);
    EXPECT_EQ(Walk(g).size(), 65u);
}

// The 201 ops fill four op blocks, and Destroy has to shrink each list to a single empty block.
// The current point, last point count and fill rule survive, and the geometry accepts new ops
// afterwards.
TEST(PathGeometry, DestroyEmptiesButKeepsFields) {
    XGE_PathGeometry g;
    _XGE_POINT_REAL p{3, 4};
    g.Add(XGE_OP_MOVE, &p, 1);
    for (int i = 0; i < 200; ++i) g.Add(XGE_OP_LINE, &p, 1);
    g.fillRule = XGE_FILL_NONZERO;
    g.Destroy();
    EXPECT_EQ(g.firstOps, g.lastOps);
    EXPECT_EQ(g.firstArgs, g.lastArgs);
    EXPECT_EQ(Blocks(g.firstOps), 1);
    EXPECT_EQ(g.firstOps->count, 0);
    EXPECT_EQ(g.firstArgs->count, 0);
    EXPECT_EQ(g.current.x, 3.0f);
    EXPECT_EQ(g.lastPointCount, 1);
    EXPECT_EQ(g.fillRule, XGE_FILL_NONZERO);
    EXPECT_TRUE(Walk(g).empty());
    ASSERT_EQ(g.Add(XGE_OP_MOVE, &p, 1), 0);
    EXPECT_EQ(Walk(g).size(), 1u);
}

TEST(PathGeometry, NoMovePath) {
    // NaN compares unequal even to itself, so a move and close at this point must give 0 where the
    // same ops at {5, 5} give 1.
    const float nan = std::nanf("");
    // The result 1 is expected when a leading move is followed only by ops that stay on its point.
    // A path without a leading move, or an empty one, gives 0.
    struct Case {
        std::vector<Op> ops;
        int want;
    } cases[] = {
        {{{XGE_OP_MOVE, {{5, 5}}}, {XGE_OP_CLOSE, {}}}, 1},
        {{{XGE_OP_MOVE, {{5, 5}}}, {XGE_OP_LINE, {{6, 5}}}}, 0},
        {{{XGE_OP_MOVE, {{5, 5}}}, {XGE_OP_LINE, {{5, 5}}}, {XGE_OP_LINE, {{5, 5}}}}, 1},
        {{{XGE_OP_MOVE, {{5, 5}}}, {XGE_OP_LINE, {{5, 5}}}, {XGE_OP_CLOSE, {}}}, 1},
        {{{XGE_OP_MOVE, {{nan, 5}}}, {XGE_OP_CLOSE, {}}}, 0},
        {{{XGE_OP_LINE, {{5, 5}}}, {XGE_OP_CLOSE, {}}}, 0},
        {{{XGE_OP_MOVE, {{5, 5}}},
          {XGE_OP_LINE, {{5, 5}}},
          {XGE_OP_LINE, {{5, 5}}},
          {XGE_OP_LINE, {{5, 5}}},
          {XGE_OP_CLOSE, {}}},
         0},  // more than four ops
        {{}, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        XGE_PathGeometry g;
        for (const Op& o : cases[i].ops)
            g.Add(static_cast<XGE_PATH_OP>(o.op), o.pts.data(), static_cast<int>(o.pts.size()));
        EXPECT_EQ(g.NoMovePath(), cases[i].want) << "case " << i;
    }
}

// The expected values are in the order m11, m12, m21, m22, dx, dy. A tolerance of 0 asks for exact
// equality.
void ExpectMatrix(const _XGE_MATRIX_REAL& m, const double (&want)[6], double tol) {
    EXPECT_NEAR(m.m11, want[0], tol);
    EXPECT_NEAR(m.m12, want[1], tol);
    EXPECT_NEAR(m.m21, want[2], tol);
    EXPECT_NEAR(m.m22, want[3], tol);
    EXPECT_NEAR(m.dx, want[4], tol);
    EXPECT_NEAR(m.dy, want[5], tol);
}

TEST(Matrix, ConcatScaleThenTranslate) {
    _XGE_MATRIX_REAL scale{2, 0, 0, 2, 0, 0}, move{1, 0, 0, 1, 10, 0}, r;
    // The second argument is applied first: (1, 1) scales to (2, 2) and then moves to (12, 2). The
    // opposite order would give (22, 2).
    ConcatMatrix(&move, &scale, &r);
    _XGE_POINT_REAL p = XGE_TransformPoint(r, {1, 1});
    EXPECT_EQ(p.x, 12.0f);
    EXPECT_EQ(p.y, 2.0f);
    // The result may alias the inputs.
    ConcatMatrix(&move, &scale, &scale);
    ExpectMatrix(scale, {2, 0, 0, 2, 10, 0}, 0);
}

TEST(Matrix, InvertAndTransformMatchDoubleReference) {
    const _XGE_MATRIX_REAL ms[] = {
        {1, 0, 0, 1, 0, 0},
        {2, 0, 0, 3, 5, -7},
        {0.866f, 0.5f, -0.5f, 0.866f, 12.5f, 3.25f},
        {1.5f, 0.25f, 0, -2, 100, 200},
        {0.01f, 0.003f, -0.2f, 4.0f, -33, 0.5f},
    };
    const _XGE_POINT_REAL pts[] = {{0, 0}, {1, 1}, {-13.5f, 7.25f}, {816, 1056}, {1e5f, -3e4f}};
    for (const auto& m : ms) {
        _XGE_MATRIX_REAL inv;
        InvertMatrix(&inv, &m);
        // The reference is worked out in double from the float entries, so rounding inside
        // InvertMatrix shows up as a difference.
        const double det = double(m.m11) * m.m22 - double(m.m12) * m.m21;
        const double ref[6] = {m.m22 / det,
                               -m.m12 / det,
                               -m.m21 / det,
                               m.m11 / det,
                               (double(m.m21) * m.dy - double(m.m22) * m.dx) / det,
                               (double(m.m12) * m.dx - double(m.m11) * m.dy) / det};
        // The tolerance grows with the inverse's translation. For {2, 0, 0, 3, 5, -7} that is
        // (-2.5, 2.33), which allows about 5.8e-4.
        ExpectMatrix(inv, ref, 1e-4 * (1 + std::fabs(ref[4]) + std::fabs(ref[5])));
        for (const auto& p : pts) {
            const double rx = double(m.m11) * p.x + double(m.m21) * p.y + m.dx;
            const double ry = double(m.m12) * p.x + double(m.m22) * p.y + m.dy;
            _XGE_POINT_REAL q = XGE_TransformPoint(m, p);
            const double tol = 1e-6 * (1 + std::fabs(rx) + std::fabs(ry));
            EXPECT_NEAR(q.x, rx, tol);
            EXPECT_NEAR(q.y, ry, tol);
            // Inverse round trip.
            _XGE_POINT_REAL back = XGE_TransformPoint(inv, q);
            // Looser than the forward check, because the errors of the inverse and of two
            // transforms add up here.
            EXPECT_NEAR(back.x, p.x, 1e-3 * (1 + std::fabs(p.x) + std::fabs(p.y)));
            EXPECT_NEAR(back.y, p.y, 1e-3 * (1 + std::fabs(p.x) + std::fabs(p.y)));
        }
    }
}

// The determinant is 2·2 - 4·1 = 0, so no inverse exists and the input comes back unchanged, also
// when source and result are the same matrix.
TEST(Matrix, SingularInverseCopies) {
    const _XGE_MATRIX_REAL m{2, 4, 1, 2, 7, 8};  // m11·m22 == m12·m21
    _XGE_MATRIX_REAL r{};
    InvertMatrix(&r, &m);
    ExpectMatrix(r, {2, 4, 1, 2, 7, 8}, 0);
    _XGE_MATRIX_REAL self = m;
    InvertMatrix(&self, &self);
    ExpectMatrix(self, {2, 4, 1, 2, 7, 8}, 0);
}

}  // namespace
