/*
 * Estimates the motion of a lost picture cell by cell from a reference picture's motion field.
 * PredictConcealmentMotion takes the reference's own vector where it can, and otherwise blends
 * what SearchConcealmentNeighbour finds in four directions. FilterConcealmentMotion smooths a
 * complete field through MedianMotionVector, and CopyPicture duplicates samples without using
 * motion. Vectors are indexed by motion block but mbTypes by macroblock, so lookups convert
 * between the two units.
 */
#include "common/concealment.h"

#include <algorithm>
#include <cstdlib>

#include "common/codec_context.h"
#include "common/param_sets.h"
#include "common/picture_buffer.h"
#include "kernels/dsp_table.h"
#include "kernels/plane.h"

namespace VELTO {

namespace {

// These index v, dist, kSteps and kSubstitutes, which must all keep this order.
constexpr int kLeft = 0, kRight = 1, kUp = 2, kDown = 3;
constexpr int kMaxWindow = 7;

// Types 0 to 25 carry no usable motion, so the search walks past them.
inline bool IsInter(uint8_t mbType) { return mbType > 25; }

inline PackedMv FieldMv(const Picture& p, int32_t index) {
    return PackMv(p.motionField[2 * index], p.motionField[2 * index + 1]);
}

int32_t MbWidth(const CodecContext& c) { return int32_t(c.activeSps->pic_width_in_mbs_minus1) + 1; }
int32_t MbHeight(const CodecContext& c) { return int32_t(c.activeSps->pic_height_in_map_units_minus1) + 1; }

}  // namespace

// Leaves motionBlockSize untouched and granularity at 0. Prediction divides by both, so
// SetGeometry has to come first.
void FrameAnalysisGrid::Init(CodecContext* context) {
    owner = context;
    mode = 0;
    granularity = 0;
    filterMotion = 0;
}

void FrameAnalysisGrid::SetGeometry(int32_t concealmentMode, int32_t cellSize, uint8_t filter, int32_t blockSize) {
    // Cells of 16, 8 or 4 samples over motion blocks of 16, 8 or 4 that
    // divide them; anything else is 16 over 16 (0 would divide by zero, 1 to
    // 3 give searches that never step).
    const auto valid = [](int32_t v) { return v == 16 || v == 8 || v == 4; };
    // Cells of 8 over blocks of 4 fit, two blocks per side; 4 over 8 does not, and both sizes then
    // fall back to 16.
    const bool fits = valid(cellSize) && valid(blockSize) && cellSize % blockSize == 0;
    mode = concealmentMode;
    granularity = fits ? cellSize : 16;
    filterMotion = filter;
    motionBlockSize = fits ? blockSize : 16;
}

int SearchConcealmentNeighbour(PackedMv* mv, int32_t* distance, int32_t startX, int32_t startY,
                               const Picture& reference, int32_t wantedId, int32_t fieldWidth,
                               int32_t fieldHeight, int32_t stepX, int32_t stepY, int32_t motionBlockSize) {
    *mv = 0;
    *distance = 0;
    // A zero step would never leave the field, and a block size above 16 would make blocksPerMb 0.
    if ((stepX == 0 && stepY == 0) || motionBlockSize <= 0 || motionBlockSize > 16) return 0;
    const int32_t blocksPerMb = 16 / motionBlockSize;
    const int32_t mbWidth = fieldWidth / blocksPerMb;
    // Starts one step away, so a usable hit has a distance of at least 1 and 0 can mean that
    // nothing was found.
    int32_t x = startX + stepX, y = startY + stepY;
    for (;;) {
        if (x < 0 || x >= fieldWidth || y < 0 || y >= fieldHeight) return 0;
        if (IsInter(reference.mbTypes[(y / blocksPerMb) * mbWidth + x / blocksPerMb])) break;
        x += stepX;
        y += stepY;
    }
    const int32_t block = y * fieldWidth + x;
    // The walk ends at the first inter macroblock even if its reference is the wrong one; nothing
    // farther out is tried.
    if (wantedId != ANY_REFERENCE && reference.refIds[block] != wantedId) return 1;
    *mv = FieldMv(reference, block);
    *distance = stepX != 0 ? std::abs(x - startX) : std::abs(y - startY);
    return 1;
}

int PredictConcealmentMotion(const FrameAnalysisGrid& grid, PackedMv* mv, int32_t cellX, int32_t cellY,
                             const Picture& reference, int32_t wantedId) {
    const CodecContext& ctx = *grid.owner;
    // With granularity 8 and blocks of 4, s is 2: cell 5 starts at block 10, and both 5 / 2 and 10
    // / 4 give macroblock 2. The cell's top-left block stands for the whole cell.
    const int32_t s = grid.granularity / grid.motionBlockSize;
    const int32_t cellsPerMb = 16 / grid.granularity;
    const int32_t blocksPerMb = 16 / grid.motionBlockSize;
    const int32_t mbWidth = MbWidth(ctx);
    const int32_t fieldWidth = mbWidth * blocksPerMb, fieldHeight = MbHeight(ctx) * blocksPerMb;
    const int32_t x0 = s * cellX, y0 = s * cellY;
    const int32_t block = y0 * fieldWidth + x0;

    if (IsInter(reference.mbTypes[(cellY / cellsPerMb) * mbWidth + cellX / cellsPerMb]) &&
        (wantedId == ANY_REFERENCE || reference.refIds[block] == wantedId)) {
        *mv = FieldMv(reference, block);
        return 0;
    }

    static constexpr int kSteps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    PackedMv v[4];
    int32_t dist[4];
    // The return value is not needed, since distance 0 covers both leaving the field and a wrong
    // reference.
    for (int d = 0; d < 4; ++d)
        SearchConcealmentNeighbour(&v[d], &dist[d], x0, y0, reference, wantedId, fieldWidth, fieldHeight,
                                   kSteps[d][0] * s, kSteps[d][1] * s, grid.motionBlockSize);

    // The opposite direction is tried first, then the two perpendicular ones.
    static constexpr int kSubstitutes[4][3] = {
        {kRight, kDown, kUp}, {kLeft, kUp, kDown}, {kDown, kLeft, kRight}, {kUp, kLeft, kRight}};
    // Filled directions count as found for the later ones. If only down was found, left copies it
    // and right then copies left.
    for (int d = 0; d < 4; ++d) {
        if (dist[d] != 0) continue;
        for (int k : kSubstitutes[d]) {
            if (dist[k] != 0) {
                v[d] = v[k];
                dist[d] = dist[k];
                break;
            }
        }
        // Reached only for left, when all four searches failed; the others can then borrow from
        // it. Every distance ends up positive, so blend never divides by zero.
        if (dist[d] == 0) {
            dist[d] = 1;
            v[d] = 0;
        }
    }

    auto blend = [&](int (*component)(PackedMv)) {
        // Each vector is weighted by the opposite distance, so the nearer one counts more: up 8 at
        // distance 1 and down 16 at distance 3 give (3 * 8 + 1 * 16) / 4 = 10.
        const int vert = (dist[kDown] * component(v[kUp]) + dist[kUp] * component(v[kDown])) / (dist[kUp] + dist[kDown]);
        const int horz =
            (dist[kRight] * component(v[kLeft]) + dist[kLeft] * component(v[kRight])) / (dist[kLeft] + dist[kRight]);
        // The axes are weighted the same way. With that 10, a horizontal result of 4 and side
        // distances of 1, this is (4 * 4 + 2 * 10) / 6 = 6.
        return ((dist[kUp] + dist[kDown]) * horz + (dist[kLeft] + dist[kRight]) * vert) /
               (dist[kLeft] + dist[kRight] + dist[kUp] + dist[kDown]);
    };
    const int x = blend([](PackedMv p) { return int(MvX(p)); });
    const int y = blend([](PackedMv p) { return int(MvY(p)); });
    *mv = PackMv(x, y);
    return 0;
}

PackedMv MedianMotionVector(const PackedMv* vectors, int32_t count) {
    int16_t xs[kMaxWindow * kMaxWindow], ys[kMaxWindow * kMaxWindow];
    // Vectors beyond the 49 that the arrays hold are ignored.
    const int32_t n = count < kMaxWindow * kMaxWindow ? count : kMaxWindow * kMaxWindow;
    if (n <= 0) return 0;
    for (int32_t i = 0; i < n; ++i) {
        xs[i] = MvX(vectors[i]);
        ys[i] = MvY(vectors[i]);
    }
    // The value at the middle position in descending order.
    auto select = [n](int16_t* a) {
        // Sorts only as far as the middle: of 9, 7, 5, 1 index 2 is 5. It reorders the local
        // copies, not the caller's vectors.
        std::nth_element(a, a + n / 2, a + n, [](int16_t x, int16_t y) { return x > y; });
        return a[n / 2];
    };
    // The components are chosen separately, so the result need not be an input: (1, 9), (2, 1),
    // (3, 5) give (2, 5).
    const int16_t mx = select(xs);
    const int16_t my = select(ys);
    return PackMv(mx, my);
}

void FilterConcealmentMotion(const FrameAnalysisGrid& grid, PackedMv* field, int32_t fieldWidth,
                             int32_t fieldHeight, int32_t window) {
    const int32_t s = grid.granularity / grid.motionBlockSize;
    if (s <= 0 || window <= 0 || window > kMaxWindow || fieldWidth <= 0 || fieldHeight <= 0) return;
    void* work = nullptr;
    const uint32_t bytes = uint32_t(fieldWidth) * uint32_t(fieldHeight) * sizeof(PackedMv);
    // The medians go to a separate buffer so that each window reads unfiltered neighbours. The
    // earlier exits come before this allocation and have nothing to free.
    if (grid.owner->memoryManager.Alloc(&work, bytes) != kMemOk) return;
    auto* out = static_cast<PackedMv*>(work);

    // Below 0: mirrored; at N or above: 2N - s - index; one rule after the other.
    auto reflect = [s](int32_t index, int32_t n) {
        if (index < 0) index = -index;
        // With n = 8 and s = 2, index 8 maps to 6, repeating the last cell, and 10 maps to 4; on
        // the low side -2 maps to 2 without repeating cell 0.
        if (index >= n) index = 2 * n - s - index;
        return index;
    };
    // At most 3, so samples holds the full 7 x 7 window. An even window reaches as far as the next
    // odd one: 4 visits 5 x 5 cells.
    const int32_t half = window / 2;
    PackedMv samples[kMaxWindow * kMaxWindow];
    for (int32_t y = 0; y < fieldHeight; y += s) {
        for (int32_t x = 0; x < fieldWidth; x += s) {
            int32_t count = 0;
            for (int32_t j = -half; j <= half; ++j) {
                const int32_t row = reflect(y + j * s, fieldHeight);
                for (int32_t i = -half; i <= half; ++i) {
                    const int32_t col = reflect(x + i * s, fieldWidth);
                    // Windows wider than the field can still fall outside.
                    const bool inside = row >= 0 && row < fieldHeight && col >= 0 && col < fieldWidth;
                    // The centre cell stands in, which keeps the sample count constant. In a field
                    // one block wide with s = 1 and window 5, -2 becomes 2 and then -1, still
                    // outside.
                    samples[count++] = inside ? field[row * fieldWidth + col] : field[y * fieldWidth + x];
                }
            }
            const PackedMv m = MedianMotionVector(samples, count);
            // Every block of the cell gets the same vector, clipped where the field ends inside a
            // cell.
            for (int32_t by = y; by < y + s && by < fieldHeight; ++by)
                for (int32_t bx = x; bx < x + s && bx < fieldWidth; ++bx) out[by * fieldWidth + bx] = m;
        }
    }
    for (int32_t i = 0; i < fieldWidth * fieldHeight; ++i) field[i] = out[i];
    grid.owner->memoryManager.Free(&work);
}

void CopyPicture(const FrameAnalysisGrid& grid, Picture* destination, const Picture* source) {
    const CodecContext& ctx = *grid.owner;
    // One stride serves luma and chroma of both pictures, so they must share this layout.
    const int32_t stride = ctx.lumaStride;
    const auto copy = g_DspTable.transformPlane;
    copy(source->luma, destination->luma, ctx.width, ctx.height, stride, stride, kCopy);
    copy(source->cb, destination->cb, ctx.width / 2, ctx.height / 2, stride, stride, kCopy);
    copy(source->cr, destination->cr, ctx.width / 2, ctx.height / 2, stride, stride, kCopy);
}

}  // namespace VELTO
