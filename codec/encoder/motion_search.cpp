/*
 * Finds the cheapest whole-sample motion vector for one block, in quarter-sample units, weighing
 * SAD against the bits of the vector difference. Configure must precede SetWindow, and start
 * points must be added before either search entry runs. Both entries load the block's parameters
 * and call Run, whose stages all submit points through Try, so the best point and its cost are
 * shared state that only improves. The entries then publish the result in the public best fields.
 */
#include "encoder/motion_search.h"

#include <algorithm>
#include <cstdlib>

#include "kernels/dsp_table.h"

namespace VELTO {

namespace {

// Offsets are in quarter samples, so 4 is one whole sample. kD and kX must stay in ring order,
// because the step loops find neighbouring directions by index arithmetic.
constexpr int8_t kD[4][2] = {{-4, 0}, {0, -4}, {4, 0}, {0, 4}};
constexpr int8_t kX[6][2] = {{-8, -4}, {0, -8}, {8, -4}, {8, 4}, {0, 8}, {-8, 4}};
constexpr int8_t kG[16][2] = {{-16, 0}, {-16, 4}, {-16, 8}, {-8, 12}, {0, 16},  {8, 12},   {16, 8},   {16, 4},
                              {16, 0},  {16, -4}, {16, -8}, {8, -12}, {0, -16}, {-8, -12}, {-16, -8}, {-16, -4}};
constexpr int8_t kS[8][2] = {{-4, -4}, {0, -4}, {4, -4}, {4, 0}, {4, 4}, {0, 4}, {-4, 4}, {-4, 0}};
// Early-exit and extended-step thresholds by size class w / 8 + h / 8.
constexpr int32_t kT1[5] = {400, 100, 200, 400, 800};
constexpr int32_t kT2[5] = {4000, 1000, 2000, 4000, 1200};

// Length of the signed Exp-Golomb code of d: 0 takes 1 bit, 1 and -1 take 3, and 4 gives u = 8,
// hence 7. u is at least 1, which __builtin_clz requires, and the 64-bit step keeps the negation
// from overflowing.
int32_t SeBits(int32_t d) {
    const uint32_t u = d > 0 ? 2 * uint32_t(d) : uint32_t(1 - 2 * int64_t{d});
    return 2 * (32 - __builtin_clz(u)) - 1;
}

}  // namespace

void MotionSearch::Configure(int32_t width, int32_t height, int32_t stride, int32_t rangeX, int32_t rangeY) {
    picWidth_ = width;
    picHeight_ = height;
    stride_ = stride;
    rangeX_ = rangeX;
    rangeY_ = rangeY;
}

// Beyond the vector ranges, the window keeps 11 samples from the picture
// edge: a pattern's step beyond it (two samples), the sub-sample positions
// around the result and their interpolation taps then read inside the
// 16-sample padding.
void MotionSearch::SetWindow(int32_t x, int32_t y) {
    const int32_t w = picWidth_, h = picHeight_;
    minX = std::max(16 - std::min(4 * (x + 16), rangeX_), 4 * (-11 - x));
    minY = std::max(16 - std::min(4 * (y + 16), rangeY_), 4 * (-11 - y));
    // The upper bounds assume a 16-sample block: with w = 640 and x = 624 the last term is 4 * 11
    // = 44, which puts the block's last column 11 samples past the edge.
    maxX = std::min(rangeX_ > 4 * (w - x) ? 4 * (w - x - 5) : rangeX_ - 21, 4 * (w - 5 - x));
    maxY = std::min(rangeY_ > 4 * (h - y) ? 4 * (h - y - 5) : rangeY_ - 21, 4 * (h - 5 - y));
    bestCost = kNoCost;
}

// Bounds are inclusive. The OR is zero only when the window has shrunk to a single point, and that
// point then counts as outside, so no pattern starts from it.
bool MotionSearch::Inside(int32_t vx, int32_t vy) const {
    const int32_t a = maxX - vx, b = vx - minX, c = vy - minY, d = maxY - vy;
    return a >= 0 && b >= 0 && c >= 0 && d >= 0 && (a | b | c | d) != 0;
}

// Rounds down to whole samples, as Cost needs, then drops a start within one sample of a kept one
// on both axes: 8 and 12 merge, 8 and 16 do not. Neither SetWindow nor the searches clear
// startCount.
void MotionSearch::AddStart(int32_t vx, int32_t vy) {
    vx &= ~3;
    vy &= ~3;
    if (startCount >= 7) return;
    for (int i = 0; i < startCount; ++i)
        if (std::abs(startX[i] - vx) <= 7 && std::abs(startY[i] - vy) <= 7) return;
    startX[startCount] = vx;
    startY[startCount++] = vy;
}

void MotionSearch::ResetPartitions() {
    // 65280 is 256 * 255, the largest SAD of a 16x16 block of 8-bit samples, and 32640 is half of
    // it.
    minSad = 65280;
    for (uint16_t& v : partSad) v = 32640;
}

int32_t MotionSearch::Bits(int32_t vx, int32_t vy) const { return SeBits(vx - predX) + SeBits(vy - predY); }

int32_t MotionSearch::Cost(int32_t vx, int32_t vy) {
    // Records the extent of all vectors tried in this run, including pattern points that step
    // outside the window.
    readMinX = std::min(readMinX, vx);
    readMaxX = std::max(readMaxX, vx);
    readMinY = std::min(readMinY, vy);
    readMaxY = std::max(readMaxY, vy);
    // The shift is exact because both components are multiples of 4: with stride 1000, (-4, 8)
    // gives 7996 >> 2 = 1999, two rows down and one sample left.
    const uint8_t* at = ref_ + ((ptrdiff_t(stride_) * vy + vx) >> 2);
    int32_t sad;
    if (parts_) {
        const uint32_t packed = uint32_t(uint16_t(vx)) | uint32_t(uint16_t(vy)) << 16;
        sad = int32_t(g_DspTable.sadPartitions1(src_, 32, at, stride_, packed, partMv, partSad));
        minSad = std::min(minSad, sad);
    } else {
        sad = int32_t(g_DspTable.sad[width_ >> 3](src_, srcStride_, at, stride_, height_));
    }
    return 16 * sad + lambda_ * Bits(vx, vy);
}

// Strict comparison: on a tie the earlier point stays, so the order of starts and pattern offsets
// affects the result.
bool MotionSearch::Try(int32_t vx, int32_t vy) {
    const int32_t J = Cost(vx, vy);
    if (J >= best_) return false;
    best_ = J;
    bx_ = vx;
    by_ = vy;
    return true;
}

// Diamond steps from b, at most limit moves; dir_ keeps the last direction.
void MotionSearch::Diamond(int limit) {
    if (!Inside(bx_, by_)) return;
    int32_t cx = bx_, cy = by_;
    dir_ = -1;
    for (int k = 0; k < 4; ++k)
        if (Try(cx + kD[k][0], cy + kD[k][1])) dir_ = k;
    // After a move only the last direction and its two neighbours are tried, as the opposite point
    // is the previous centre. On return dir_ is -1 when no step improved, but stays non-negative
    // when the limit or the window stopped the walk.
    for (int moves = 1; dir_ >= 0; ++moves) {
        if (moves == limit || !Inside(bx_, by_)) return;
        cx = bx_;
        cy = by_;
        const int d = dir_;
        dir_ = -1;
        for (int k = 0; k < 3; ++k) {
            const int e = (d + 3 + k) & 3;
            if (Try(cx + kD[e][0], cy + kD[e][1])) dir_ = e;
        }
    }
}

void MotionSearch::Run(int method) {
    readMinX = readMinY = INT32_MAX;
    readMaxX = readMaxY = INT32_MIN;
    best_ = kNoCost;
    bx_ = by_ = 0;
    dir_ = 0;
    // With no start inside the window, b stays at the zero vector with cost kNoCost. Several
    // starts leave dir_ at -1 once one is accepted, which skips the first diamond below unless the
    // ring for method 2 finds an improvement.
    for (int i = 0; i < startCount; ++i)
        if (Inside(startX[i], startY[i]) && Try(startX[i], startY[i])) dir_ = startCount < 2 ? 0 : -1;
    if (method >= 2 && startCount >= 2) {
        const int32_t sx = bx_, sy = by_;
        for (int k = 0; k < 4; ++k)
            if (Try(sx + kD[k][0], sy + kD[k][1])) dir_ = k;
    }
    const int32_t rh = picWidth_ >= 640 ? 32 : picWidth_ / 20, rg = picWidth_ >= 640 ? 16 : picWidth_ / 40;
    // Integer division puts 4x4 in class 0, 8x8 in class 2 and 16x16 in class 4. The thresholds
    // are scaled by 16 to match Cost.
    const int sizeClass = width_ / 8 + height_ / 8;
    const int32_t t1 = 16 * kT1[sizeClass], t2 = 16 * kT2[sizeClass];
    if (method != 1 && method != 2) {
        Diamond(17);
        return;
    }
    if (dir_ >= 0 && Inside(bx_, by_)) Diamond(3);
    if (best_ < t1) {
        // Resumes only a diamond that was cut short; one that converged has nothing left to try.
        if (dir_ >= 0) Diamond(17);
        return;
    }
    if (method == 2 && rg > 7 && best_ > t2) {
        // Unsymmetrical cross around b: the last improving offset moves b.
        const int32_t cx = bx_, cy = by_;
        int32_t ox = 0, oy = 0;
        {
            const int32_t hi = std::min(maxX - cx, 4 * rh), lo = std::max(minX - cx, -4 * rh);
            // Points lie two samples apart, four per 32 units. Unclipped at 640 wide, lo = -128
            // and hi = 128 give n = 8, so 32 points from -128 to 120; the last one never passes
            // hi.
            const int32_t n = (hi + 1 - lo) / 32;
            for (int32_t j = 0; j < 4 * n; ++j)
                if (Try(cx + lo + 8 * j, cy)) {
                    ox = lo + 8 * j;
                    oy = 0;
                }
        }
        {
            // The vertical arm has half the reach of the horizontal one.
            const int32_t rv = rh >> 1;
            const int32_t hi = std::min(maxY - cy, 4 * rv), lo = std::max(minY - cy, -4 * rv);
            const int32_t n = (hi + 1 - lo) / 32;
            for (int32_t j = 0; j < 4 * n; ++j)
                if (Try(cx, cy + lo + 8 * j)) {
                    ox = 0;
                    oy = lo + 8 * j;
                }
        }
        bx_ = cx + ox;
        by_ = cy + oy;
        if (Inside(bx_, by_)) {
            const int32_t hx = bx_, hy = by_;
            for (const auto& d : kX) Try(hx + d[0], hy + d[1]);
        }
        if (best_ < t1) {
            Diamond(17);
            return;
        }
        // Multi-hexagon grid around b at every scale; the best point over
        // all scales becomes b.
        const int32_t gx = bx_, gy = by_;
        // At rg = 16 the scales are 1 to 3, reaching 12 samples; at rg = 8 only scale 1 runs.
        for (int32_t s = 1; s < (rg >> 2); ++s) {
            const int32_t half = 16 * s;
            // No offset in kG exceeds 16, so when this square fits the window, the test for each
            // point can be skipped.
            const bool whole = gx - half >= minX && gx + half <= maxX && gy - half >= minY && gy + half <= maxY;
            for (const auto& d : kG) {
                const int32_t vx = gx + s * d[0], vy = gy + s * d[1];
                if (whole || Inside(vx, vy)) Try(vx, vy);
            }
        }
    }
    // Hexagon steps.
    if (Inside(bx_, by_)) {
        int32_t cx = bx_, cy = by_;
        dir_ = -1;
        for (int k = 0; k < 6; ++k)
            if (Try(cx + kX[k][0], cy + kX[k][1])) dir_ = k;
        // Three directions suffice here too: the other three points are the old centre and two
        // neighbours already tried around it. The first ring plus 16 rounds allow at most 17
        // moves.
        for (int moves = 1; dir_ >= 0 && moves < 17 && Inside(bx_, by_); ++moves) {
            cx = bx_;
            cy = by_;
            const int d = dir_;
            dir_ = -1;
            for (int k = 0; k < 3; ++k) {
                const int e = (d + 5 + k) % 6;
                if (Try(cx + kX[e][0], cy + kX[e][1])) dir_ = e;
            }
        }
    }
    // Square refinement.
    if (Inside(bx_, by_)) {
        // The centre is fixed before the loop, since Try moves bx_ and by_ as it improves.
        const int32_t cx = bx_, cy = by_;
        for (const auto& d : kS) Try(cx + d[0], cy + d[1]);
    }
}

void MotionSearch::Search(const uint8_t* ref, const uint8_t* src, int32_t srcStride, int32_t lambda, int method,
                          int width, int height) {
    ref_ = ref;
    src_ = src;
    srcStride_ = srcStride;
    lambda_ = lambda;
    width_ = width;
    height_ = height;
    parts_ = false;
    Run(method);
    bestX = int16_t(bx_);
    bestY = int16_t(by_);
    bestCost = best_;
    bestBits = Bits(bx_, by_);
}

void MotionSearch::Search16x16(const uint8_t* ref, const uint8_t* src32, int32_t lambda, int method) {
    ref_ = ref;
    src_ = src32;
    srcStride_ = 32;
    lambda_ = lambda;
    width_ = height_ = 16;
    // Makes Cost use the partition kernel, which is given partMv and partSad at each point. They
    // carry over between searches until ResetPartitions, and the flag is cleared after the run.
    parts_ = true;
    Run(method);
    parts_ = false;
    bestX = int16_t(bx_);
    bestY = int16_t(by_);
    bestCost = best_;
    bestBits = Bits(bx_, by_);
}

}  // namespace VELTO
