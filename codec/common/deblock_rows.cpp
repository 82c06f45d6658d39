// Deblocking around the macroblock kernels: thresholds per slice, boundary
// strengths and thresholds per macroblock, and filtering of each macroblock
// row once the row below it is decoded (intra prediction reads unfiltered
// samples). The result equals picture-level filtering in macroblock order.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/codec_context.h"
#include "common/picture_buffer.h"
#include "common/param_sets.h"
#include "kernels/dsp_table.h"
#include "kernels/kernel_tables.h"

namespace VELTO {

namespace {

constexpr int kGrid = MbNeighbourCache::kStride;
constexpr int kGridSize = 5 * kGrid;
constexpr uint8_t kBsIntraInternal = 3;
constexpr uint8_t kBsIntraEdge = 4;

// Partition width and height of the inter mb_types 26..55.
struct PartSize {
    uint8_t width, height;
};
constexpr PartSize kMbPartSize[30] = {
    {16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 8},                                      // 26-30
    {16, 16}, {16, 16}, {16, 16}, {16, 16}, {16, 16},                                // 31-35
    {16, 8},  {8, 16}, {16, 8}, {8, 16}, {16, 8}, {8, 16}, {16, 8}, {8, 16}, {16, 8},  // 36-44
    {8, 16},  {16, 8}, {8, 16}, {16, 8}, {8, 16}, {16, 8}, {8, 16}, {16, 8}, {8, 16},  // 45-53
    {8, 8},   {16, 16},                                                              // 54-55
};

bool IsIntra(const MbDeblockInfo& mb) { return mb.mbType <= 25; }

// Any type outside 26..55, intra included, answers 8x8 and so fails the 16-high and 16-wide tests
// of the fast path in DeriveDeblockParams.
PartSize PartitionOf(const MbDeblockInfo& mb) {
    const int i = mb.mbType - 26;
    return (i >= 0 && i < 30) ? kMbPartSize[i] : PartSize{8, 8};
}

// Vectors are in quarter samples, so 4 is one whole luma sample: (5, 0) against (1, 0) differs,
// (4, 0) against (1, 0) does not.
bool MotionDiffers(const int16_t* a, const int16_t* b) { return std::abs(a[0] - b[0]) >= 4 || std::abs(a[1] - b[1]) >= 4; }

}  // namespace

// Has to run before the first DeriveDeblockParams of a slice, since the table includes the slice's
// two offsets. With qp 30 and FilterOffsetA -4, indexA is 26 and the entry takes row 11 of the
// alpha and tc0 tables.
void CodecContext::SetupDeblockThresholds(const SliceHeader& slice) {
    for (int qp = 0; qp < 52; ++qp) {
        const int indexA = std::clamp(qp + slice.FilterOffsetA, 0, 51);
        const int indexB = std::clamp(qp + slice.FilterOffsetB, 0, 51);
        if (indexA >= 15 && indexB >= 15)
            deblockQpTable[qp] = {static_cast<uint8_t>(indexA - 15), kDeblockAlpha[indexA - 15], kDeblockBeta[indexB - 15]};
        else
            deblockQpTable[qp] = {0, 0, 0};
    }
    // No luma QP equals 0xFF, so the next macroblock that needs thresholds refills them instead of
    // reusing those of the previous slice.
    std::memset(deblockQpCache, 0xFF, sizeof deblockQpCache);
}

// The rows form a ring of four: mbY 0 maps to row 3, 1 to row 0 and 5 to row 0 again, so a record
// must be filtered before the macroblock four rows below takes its entry. DeriveDeblockParams
// reads the saved bottom row of the macroblock above from entry x + 1 of this same row. The record
// at x thus covers saved data of column x - 1 only, which requires columns to be handled left to
// right.
DeblockRecord* CodecContext::RecordOf(uint32_t rowSet, int32_t mbX, int32_t mbY) const {
    uint8_t* row = neighbourRows[rowSet][(mbY - 1) & 3];
    return reinterpret_cast<DeblockRecord*>(row + size_t(mbX) * kNeighbourEntryBytes);
}

// Thresholds of one edge kind (0 left, 1 top, 2 internal) for the three
// planes; answers the planes' tc0 row indices, one byte each.
uint32_t CodecContext::FillEdgeThresholds(DeblockThresholds& t, int edge, const MbDeblockInfo& cur,
                                          const MbDeblockInfo& nb) const {
    const uint8_t curQp[3] = {cur.lumaQp, cur.cbQp, cur.crQp};
    const uint8_t nbQp[3] = {nb.lumaQp, nb.cbQp, nb.crQp};
    uint32_t rows = 0;
    for (int p = 0; p < 3; ++p) {
        // Rounded average: 30 and 33 give 32. The cap keeps the index within the 52 entries that
        // are filled.
        const int qpav = std::min((curQp[p] + nbQp[p] + 1) >> 1, 51);
        const DeblockQpEntry& e = deblockQpTable[qpav];
        t.tc0Row[3 * p + edge] = e.tc0Row;
        t.alpha[3 * p + edge] = e.alpha;
        t.beta[3 * p + edge] = e.beta;
        // One byte per plane lets the caller join several edges with OR. Row 0 also results from
        // indexA 15, where the standard's alpha is 0, so a zero byte means nothing to filter.
        rows |= uint32_t{e.tc0Row} << (8 * p);
    }
    return rows;
}

void CodecContext::FillMacroblockThresholds(DeblockThresholds& t, const MbDeblockInfo* info) const {
    // Left edge, top edge, then the internal edges (the macroblock with itself).
    const uint32_t flags = FillEdgeThresholds(t, 0, info[0], info[1]) | FillEdgeThresholds(t, 1, info[0], info[2]) |
                           FillEdgeThresholds(t, 2, info[0], info[0]);
    for (int p = 0; p < 4; ++p) t.flags[p] = static_cast<uint8_t>(flags >> (8 * p));
}

// Takes the current, left and top macroblock from info[0..2] and leaves a record for
// DeblockLumaRow and DeblockChromaRow. All strengths are set first, then the two outer edges are
// overwritten where they are off or touch an intra macroblock. The cache is modified on the way:
// neighbour entries from other slices and some non-zero counts are replaced in place.
void CodecContext::DeriveDeblockParams(uint32_t rowSet, const SliceHeader& slice, int32_t x, int32_t y,
                                       MbNeighbourCache* cache, const MbDeblockInfo* info) {
    DeblockRecord& rec = *RecordOf(rowSet, x, y);
    const MbDeblockInfo& cur = info[0];
    const MbDeblockInfo& left = info[1];
    const MbDeblockInfo& top = info[2];
    const int idc = slice.disable_deblocking_filter_idc;
    // With idc 2 filtering stops at slice boundaries; other values let it cross them.
    const bool leftEdge = x > 0 && (idc != 2 || left.sliceNum == cur.sliceNum);
    const bool topEdge = y > 0 && (idc != 2 || top.sliceNum == cur.sliceNum);
    bool nonZeroStrength = false;

    if (IsIntra(cur)) {
        std::memset(rec.bS, kBsIntraInternal, sizeof rec.bS);
        nonZeroStrength = true;
    } else {
        uint8_t* nz = cache->NonZero();
        int16_t(*mv)[2] = cache->Mv();
        const int8_t* refIdx = cache->RefIdx();

        // Reference identities in the kernel's grid layout: indices of this
        // slice's list 0 become picture identities; neighbours of other
        // slices already carry identities.
        // Grid start 8-aligned puts block (0,0) 4 bytes past an 8-byte boundary.
        alignas(8) int8_t ids[kGridSize];
        std::memcpy(ids, refIdx - MbNeighbourCache::kOrigin, kGridSize);
        int8_t* id = ids + MbNeighbourCache::kOrigin;  // block (0,0)
        auto identity = [&](int8_t r) {
            // Two indices naming the same picture get one identity and so do not count as a
            // reference change. An index without a picture, say 2, becomes 102.
            const Picture* pic = (r >= 0 && r < kMaxRefListEntries) ? slice.RefPicList[0][r] : nullptr;
            return ReferenceIdentity(r, pic ? pic->bufferIndex : kNoPictureValue);
        };
        for (int by = 0; by < 4; ++by)
            for (int bx = 0; bx < 4; ++bx) id[bx + kGrid * by] = identity(refIdx[bx + kGrid * by]);
        const bool leftOther = leftEdge && left.sliceNum != cur.sliceNum;
        const bool topOther = topEdge && top.sliceNum != cur.sliceNum;
        for (int k = 0; k < 4; ++k) {
            // Column 4, just right of the macroblock, supplies the left neighbour's data when that
            // belongs to another slice. Its references are identities already and must not be
            // translated again.
            if (leftOther) {
                nz[-1 + kGrid * k] = nz[4 + kGrid * k];
                mv[-1 + kGrid * k][0] = mv[4 + kGrid * k][0];
                mv[-1 + kGrid * k][1] = mv[4 + kGrid * k][1];
                id[-1 + kGrid * k] = refIdx[4 + kGrid * k];
            } else {
                id[-1 + kGrid * k] = identity(refIdx[-1 + kGrid * k]);
            }
        }
        if (topOther) {
            const auto* saved = reinterpret_cast<const SavedBottomRow*>(
                neighbourRows[rowSet][(y - 1) & 3] + size_t(x + 1) * kNeighbourEntryBytes);
            for (int k = 0; k < 4; ++k) {
                nz[k - kGrid] = saved->nonZero[k];
                mv[k - kGrid][0] = saved->mv[k][0];
                mv[k - kGrid][1] = saved->mv[k][1];
                id[k - kGrid] = saved->refId[k];
            }
        } else {
            for (int k = 0; k < 4; ++k) id[k - kGrid] = identity(refIdx[k - kGrid]);
        }

        const PartSize part = PartitionOf(cur);
        // With one partition and no luma coefficients the internal edges are 0 and strength 2
        // cannot arise. Pattern bits 1 and 3 (10) are the left neighbour's right 8x8 blocks, bits
        // 2 and 3 (12) the top neighbour's bottom ones. A left neighbour 16 high or a top one 16
        // wide has a single motion along the shared edge, so one pair of blocks answers for all
        // four segments.
        const bool fast = (cur.codedBlockPattern & 15) == 0 && part.width == 16 && part.height == 16 &&
                          (!leftEdge || (!IsIntra(left) && (left.codedBlockPattern & 10) == 0 &&
                                         PartitionOf(left).height == 16)) &&
                          (!topEdge || (!IsIntra(top) && (top.codedBlockPattern & 12) == 0 &&
                                        PartitionOf(top).width == 16));
        if (fast) {
            std::memset(rec.bS, 0, sizeof rec.bS);
            if (leftEdge) {
                const uint8_t bs = (id[0] != id[-1] || MotionDiffers(mv[0], mv[-1])) ? 1 : 0;
                std::memset(rec.bS, bs, 4);
                nonZeroStrength |= bs != 0;
            }
            if (topEdge) {
                const uint8_t bs = (id[0] != id[-kGrid] || MotionDiffers(mv[0], mv[-kGrid])) ? 1 : 0;
                std::memset(rec.bS + 16, bs, 4);
                nonZeroStrength |= bs != 0;
            }
        } else {
            const bool cavlc8x8 = !activePps->entropy_coding_mode_flag;
            uint8_t savedRight[4];
            const bool cur8x8 = cavlc8x8 && (cur.flags & kMbFlagTransform8x8);
            // CAVLC spreads the coefficients of an 8x8 block over four 4x4 counts, and one of
            // these can be zero although the block is coded. The pattern bit therefore replaces
            // all four: block (2, 1) takes bit 1, whose value 2 serves as a non-zero mark.
            if (cur8x8) {
                for (int k = 0; k < 4; ++k) savedRight[k] = nz[3 + kGrid * k];
                for (int by = 0; by < 4; ++by)
                    for (int bx = 0; bx < 4; ++bx)
                        nz[bx + kGrid * by] = cur.codedBlockPattern & (1 << ((by >> 1) * 2 + (bx >> 1)));
            }
            if (cavlc8x8 && leftEdge && (left.flags & kMbFlagTransform8x8))
                for (int k = 0; k < 4; ++k) nz[-1 + kGrid * k] = left.codedBlockPattern & (k < 2 ? 2 : 8);
            if (cavlc8x8 && topEdge && (top.flags & kMbFlagTransform8x8))
                for (int k = 0; k < 4; ++k) nz[k - kGrid] = top.codedBlockPattern & (k < 2 ? 4 : 8);
            nonZeroStrength = g_DspTable.deblockStrengths(rec.bS, nz, id, &mv[0][0]) != 0;
            // Only the right column gets its counts back; the other columns and the neighbour
            // entries keep the marks written above.
            if (cur8x8)
                for (int k = 0; k < 4; ++k) nz[3 + kGrid * k] = savedRight[k];
        }
    }

    // Macroblock edges: off when not filtered, 4 next to an intra macroblock.
    if (!leftEdge) {
        std::memset(rec.bS, 0, 4);
    } else if (IsIntra(cur) || IsIntra(left)) {
        std::memset(rec.bS, kBsIntraEdge, 4);
        nonZeroStrength = true;
    }
    if (!topEdge) {
        std::memset(rec.bS + 16, 0, 4);
    } else if (IsIntra(cur) || IsIntra(top)) {
        std::memset(rec.bS + 16, kBsIntraEdge, 4);
        nonZeroStrength = true;
    }

    // Strengths are 0 to 4 whatever the neighbour data held.
    for (uint8_t& b : rec.bS) b = std::min<uint8_t>(b, kBsIntraEdge);
    // Cleared before the early return because the entry may hold older data. The row filters test
    // the flags first, so the other fields may stay stale while these are 0.
    std::memset(rec.flags, 0, sizeof rec.flags);
    if (!nonZeroStrength) return;
    uint8_t* cached = deblockQpCache[rowSet];
    DeblockThresholds& t = deblockThresholds[rowSet];
    // A neighbour's QP matters only if its edge is filtered: elsewhere the strength is 0 and stale
    // thresholds have no effect.
    if (cur.lumaQp != cached[0] || (leftEdge && left.lumaQp != cached[1]) || (topEdge && top.lumaQp != cached[2])) {
        FillMacroblockThresholds(t, info);
        cached[0] = cur.lumaQp;
        cached[1] = left.lumaQp;
        cached[2] = top.lumaQp;
    }
    if (t.flags[0] | t.flags[1] | t.flags[2]) {
        std::memcpy(rec.flags, t.flags, sizeof rec.flags);
        std::memcpy(rec.alpha, t.alpha, sizeof rec.alpha);
        std::memcpy(rec.beta, t.beta, sizeof rec.beta);
        std::memcpy(rec.tc0Row, t.tc0Row, sizeof rec.tc0Row);
        rec.transform8x8 = (cur.flags & kMbFlagTransform8x8) ? 8 : 0;
    }
}

void CodecContext::DeblockLumaMacroblock(DeblockRecord& rec, uint8_t* luma) {
    if (rec.transform8x8) {
        // Clears the second and fourth edge in each direction, which lie inside 8x8 transform
        // blocks. The change stays in the record, but edges 0 and 2, which supply the strengths
        // for 4:2:0 chroma, are untouched.
        for (int base : {4, 12, 20, 28}) std::memset(rec.bS + base, 0, 4);
    }
    alignas(16) uint8_t tc0[32];
    g_DspTable.deblockLumaTc0(tc0, rec.bS, kDeblockTc0[rec.tc0Row[2]], kDeblockTc0[rec.tc0Row[0]],
                              kDeblockTc0[rec.tc0Row[1]]);
    g_DspTable.deblockLumaMb(luma, lumaStride, rec.alpha, rec.beta, tc0, rec.bS);
}

void CodecContext::DeblockChromaMacroblock(DeblockRecord& rec, int plane, uint8_t* chroma) {
    const uint8_t* rows = rec.tc0Row + 3 * plane;
    alignas(16) uint8_t tc0[16];
    g_DspTable.deblockChromaTc0(tc0, rec.bS, kDeblockTc0[rows[2]], kDeblockTc0[rows[0]], kDeblockTc0[rows[1]]);
    g_DspTable.deblockChromaMb(chroma, lumaStride, rec.alpha + 3 * plane, rec.beta + 3 * plane, tc0, rec.bS);
}

// Runs left to right because filtering a macroblock's left edge also changes samples its left
// neighbour has already filtered. Every record of row r must have been derived before.
void CodecContext::DeblockLumaRow(uint32_t rowSet, int32_t r) {
    uint8_t* luma = currentPicture->luma + ptrdiff_t{16} * r * lumaStride;
    for (int32_t x = 0; x < width / 16; ++x) {
        DeblockRecord& rec = *RecordOf(rowSet, x, r);
        if (rec.flags[0]) DeblockLumaMacroblock(rec, luma + 16 * x);
    }
}

void CodecContext::DeblockChromaRow(uint32_t rowSet, int32_t r) {
    // Chroma lines are lumaStride bytes apart too; a macroblock row covers eight of them.
    const ptrdiff_t offset = ptrdiff_t{8} * r * lumaStride;
    for (int32_t x = 0; x < width / 16; ++x) {
        DeblockRecord& rec = *RecordOf(rowSet, x, r);
        if (!(rec.flags[1] | rec.flags[2])) continue;
        DeblockChromaMacroblock(rec, 1, currentPicture->cb + offset + 8 * x);
        DeblockChromaMacroblock(rec, 2, currentPicture->cr + offset + 8 * x);
    }
}

}  // namespace VELTO
