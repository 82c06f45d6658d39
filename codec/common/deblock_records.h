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

}  // namespace VELTO
