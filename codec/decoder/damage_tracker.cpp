/*
 * Records which 4x4 blocks of the picture in progress are damaged and turns that record into
 * squared-error estimates. Reset sizes the tables, after which List and ListIntra gather entries,
 * and the estimators read them once the samples are in place. BlockSsd compares the samples around
 * a block with the same samples displaced in its reference, while the two Propagate functions
 * carry stored distortion along motion or intra prediction. The estimators share the distortion
 * field in the picture and the block states in the tracker, so the order of calls changes the
 * results.
 */
#include "decoder/damage_tracker.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "common/picture_buffer.h"

namespace VELTO {

namespace {

// More 4x4 blocks than any picture within the storage budget has.
constexpr int64_t kMaxBlocks = int64_t{1} << 26;

// Adds half a sample before dividing, and the division truncates toward zero: 5 gives 1, 6 gives 2
// and -6 gives -1.
int32_t WholeSamples(int32_t v) { return (v + 2) / 4; }

}  // namespace

// The mode is cleared first and set last, so an early return leaves the tracker inactive. Mode 0
// also returns false.
bool DamageTracker::Reset(int32_t widthMbs, int32_t heightMbs, int32_t mode) {
    mode_ = 0;
    damaged_.clear();
    intra_.clear();
    concealedPredicted = intactPredicted = 0;
    // Computed in 64 bits, with negative sizes counted as zero. 120 x 68 macroblocks give 130560
    // blocks.
    const int64_t blocks = int64_t{std::max(widthMbs, 0)} * std::max(heightMbs, 0) * 16;
    if (mode == 0 || blocks == 0 || blocks > kMaxBlocks) return false;
    widthBlocks_ = 4 * widthMbs;
    heightBlocks_ = 4 * heightMbs;
    mbCount_ = uint32_t(blocks / 16);
    status_.assign(size_t(blocks), kBlockIntact);
    blockRef_.assign(size_t(blocks), -1);
    // A block is listed once, so this capacity is enough and List does not reallocate while slices
    // decode.
    damaged_.reserve(size_t(blocks));
    intra_.reserve(mbCount_);
    mode_ = mode;
    return true;
}

// The first reference given for a block stays. A block marked kBlockCountedIntact can still become
// listed.
void DamageTracker::List(uint32_t block, int32_t ref) {
    if (block >= status_.size() || status_[block] == kBlockListed) return;
    status_[block] = kBlockListed;
    blockRef_[block] = ref;
    damaged_.push_back(block);
}

void DamageTracker::ListIntra(uint32_t address, uint8_t neighbourCase) {
    // Addresses are not checked for repeats; the second test bounds the list at one entry per
    // macroblock of the picture.
    if (address >= mbCount_ || intra_.size() >= mbCount_) return;
    intra_.push_back(IntraEntry{address, neighbourCase});
}

uint32_t Distortion(const Picture& p, uint32_t block) {
    if (!p.blockData) return 0;
    // The field is a byte array, so values are copied out rather than read through a cast. The
    // caller keeps block within the picture.
    uint32_t v;
    std::memcpy(&v, p.blockData + 4 * size_t(block), 4);
    return v;
}

namespace {

void StoreDistortion(Picture& p, uint32_t block, uint64_t value) {
    if (!p.blockData) return;
    const uint32_t v = static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
    std::memcpy(p.blockData + 4 * size_t(block), &v, 4);
}

}  // namespace

void AddDistortion(Picture& p, uint32_t block, uint64_t value) {
    // The sum is formed in 64 bits and clamped to 32 when stored, so a full counter stays at its
    // maximum.
    StoreDistortion(p, block, uint64_t{Distortion(p, block)} + value);
}

uint64_t BoundarySsd(const Picture& current, const Picture& reference, const PlaneGeometry& g, int32_t x,
                     int32_t y, int32_t w, int32_t h, int32_t mvx, int32_t mvy, unsigned sides) {
    if (!current.luma || !reference.luma || g.width <= 0 || g.height <= 0) return 0;
    uint64_t sum = 0;
    auto add = [&](int32_t px, int32_t py) {
        // Only the reference position is clamped. The current position relies on the loop bounds
        // below and on x and y not being negative.
        const int32_t rx = std::clamp(px + mvx, 0, g.width - 1);
        const int32_t ry = std::clamp(py + mvy, 0, g.height - 1);
        const int d = int(current.luma[std::ptrdiff_t{py} * g.stride + px]) - int(reference.luma[std::ptrdiff_t{ry} * g.stride + rx]);
        sum += uint64_t(d * d);
    };
    if ((sides & 1) && x - 1 >= 0)
        for (int32_t r = 0; r < h && y + r < g.height; ++r) add(x - 1, y + r);
    if ((sides & 2) && x + w < g.width)
        for (int32_t r = 0; r < h && y + r < g.height; ++r) add(x + w, y + r);
    if ((sides & 4) && y - 1 >= 0)
        for (int32_t c = 0; c < w && x + c < g.width; ++c) add(x + c, y - 1);
    if ((sides & 8) && y + h < g.height)
        for (int32_t c = 0; c < w && x + c < g.width; ++c) add(x + c, y + h);
    return sum;
}

uint64_t BlockSsd(const DamageTracker& t, const Picture& current, PictureBuffer& pictures, const PlaneGeometry& g,
                  uint32_t block, bool countListed) {
    const int32_t wb = t.WidthBlocks(), hb = t.HeightBlocks();
    if (wb <= 0 || block >= t.BlockCount()) return 0;
    const Picture* ref = pictures.GetPicture(t.ReferenceOf(block));
    if (!ref || ref == &current) return 0;
    const int32_t bx = int32_t(block % uint32_t(wb)), by = int32_t(block / uint32_t(wb));
    auto mvOf = [&](uint32_t b, int k) { return current.motionField ? int32_t(current.motionField[2 * size_t(b) + k]) : 0; };
    const int32_t mvx = mvOf(block, 0), mvy = mvOf(block, 1);
    // Without countListed a neighbour must be untouched; kBlockCountedIntact does not qualify.
    // With it, both marked states qualify if their vector differs.
    auto qualifies = [&](uint32_t n) {
        const uint8_t s = t.Status(n);
        if (!countListed) return s == kBlockIntact;
        return s != kBlockIntact && (mvOf(n, 0) != mvx || mvOf(n, 1) != mvy);
    };
    unsigned sides = 0;
    if (bx > 0 && qualifies(block - 1)) sides |= 1;
    if (bx + 1 < wb && qualifies(block + 1)) sides |= 2;
    if (by > 0 && qualifies(block - uint32_t(wb))) sides |= 4;
    if (by + 1 < hb && qualifies(block + uint32_t(wb))) sides |= 8;
    if (!sides) return 0;
    return BoundarySsd(current, *ref, g, 4 * bx, 4 * by, 4, 4, WholeSamples(mvx), WholeSamples(mvy), sides);
}

uint64_t PropagateInterDistortion(Picture& current, const Picture& reference, const DamageTracker& t, int32_t vx,
                                  int32_t vy, int32_t bx, int32_t by) {
    const int32_t wb = t.WidthBlocks(), hb = t.HeightBlocks();
    if (bx < 0 || by < 0 || bx >= wb || by >= hb || !reference.blockData) return 0;
    vx = WholeSamples(vx);
    vy = WholeSamples(vy);
    const int32_t rx = vx & 3, ry = vy & 3;
    // With bx 2 and a whole-sample vx of 5, the block starts at sample 13: columns 3 and 4 are
    // read with weights 3 and 1.
    const int32_t cols[2] = {(4 * bx + vx) / 4, (4 * bx + vx + 4 - rx) / 4};
    const int32_t rows[2] = {(4 * by + vy) / 4, (4 * by + vy + 4 - ry) / 4};
    const int32_t wx[2] = {4 - rx, rx}, wy[2] = {4 - ry, ry};
    uint64_t sum = 0;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const int32_t weight = wx[i] * wy[j];
            if (!weight || cols[i] < 0 || cols[i] >= wb || rows[j] < 0 || rows[j] >= hb) continue;
            const uint32_t d = Distortion(reference, uint32_t(rows[j]) * uint32_t(wb) + uint32_t(cols[i]));
            // The weights of the four parts add up to 16, so each part is rounded and divided by
            // 16. A distortion of 100 with weight 12 adds 75.
            sum += (uint64_t{d} * uint64_t(weight) + 8) >> 4;
        }
    // This replaces the stored value, so errors added with AddDistortion must come afterwards.
    StoreDistortion(current, uint32_t(by) * uint32_t(wb) + uint32_t(bx), sum);
    return sum;
}

uint64_t PropagateIntraDistortion(Picture& current, DamageTracker& t, const IntraEntry& entry) {
    const int32_t wb = t.WidthBlocks();
    if (wb <= 0 || entry.address >= t.BlockCount() / 16) return 0;
    const int32_t widthMbs = wb / 4;
    const int32_t mbx = int32_t(entry.address % uint32_t(widthMbs)), mby = int32_t(entry.address / uint32_t(widthMbs));
    // Vertical prediction reads only the row above, horizontal only the
    // column to the left; the others read both.
    const bool usesUpper = entry.neighbourCase != 1, usesLeft = entry.neighbourCase != 0;
    uint64_t sum = 0;
    // Raster order matters: later blocks inherit what was just stored for earlier ones. With case
    // 0 and 40 above the first column, its four blocks each get 40 and add 160 to the sum.
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c) {
            const int32_t bx = 4 * mbx + c, by = 4 * mby + r;
            const uint32_t block = uint32_t(by) * uint32_t(wb) + uint32_t(bx);
            uint32_t d = 0;
            if (usesUpper && by > 0) d = std::max(d, Distortion(current, block - uint32_t(wb)));
            if (usesLeft && bx > 0) d = std::max(d, Distortion(current, block - 1));
            StoreDistortion(current, block, d);
            // A listed block keeps its state, so it is still treated as damaged in later passes.
            if (t.Status(block) == kBlockIntact) t.SetStatus(block, kBlockCountedIntact);
            sum += d;
        }
    return sum;
}

}  // namespace VELTO
