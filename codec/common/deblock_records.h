#pragma once
// Records of the deblocking row drivers kept in the codec context.
#include <cstdint>

namespace VELTO {

// Thresholds for one average QP of the current slice: all zero when indexA or
// indexB lies below 15 (no filtering).
struct DeblockQpEntry {
    uint8_t tc0Row;  // indexA - 15: row of kDeblockTc0
    uint8_t alpha;
    uint8_t beta;
};

// Per plane (Y, Cb, Cr) the values of the left edge, the top edge and the
// internal edges.
struct DeblockThresholds {
    uint8_t flags[4];  // per plane non-zero when some edge may be filtered; [3] is 0
    uint8_t alpha[9];
    uint8_t beta[9];
    uint8_t tc0Row[9];
};

// One macroblock's filter parameters, stored in the context's neighbour rows.
struct DeblockRecord {
    uint8_t bS[32];  // vertical edges 0..3 (four segments each), then horizontal
    uint8_t flags[4];
    uint8_t alpha[9];
    uint8_t beta[9];
    uint8_t tc0Row[9];
    uint8_t transform8x8;  // 8 with the 8x8 transform, else 0
};
static_assert(sizeof(DeblockRecord) <= 64, "a record fits a neighbour-row entry");

// The start of the decoder's saved bottom-row data of a macroblock (entry x + 1
// of its neighbour row): the bottom row of 4x4 blocks, left to right. refId
// holds reference-picture identities (ReferenceIdentity), not list indices,
// so a macroblock of the next slice can compare with them.
struct SavedBottomRow {
    uint8_t nonZero[4];
    int8_t refId[4];
    int16_t mv[4][2];
};

// The code by which boundary strengths compare reference pictures: the
// picture's buffer position, or 100 + refIdx for an index the list does not
// fill; negative indices (intra, unavailable) stay as they are.
inline int8_t ReferenceIdentity(int8_t refIdx, int32_t bufferIndex) {
    if (refIdx < 0) return refIdx;
    return static_cast<int8_t>(bufferIndex >= 0 && bufferIndex < 100 ? bufferIndex : 100 + refIdx);
}

}  // namespace VELTO
