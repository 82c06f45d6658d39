#pragma once
// Records shared by the decoder, the encoder and the framework operations that
// serve both (deblocking set-up, CABAC residual decoding, NAL writing). The
// slice header and parameter-set records live with the parser's records in
// common/.
#include <cstddef>
#include <cstdint>

#include "vyxvelto.h"

namespace VELTO {

// CABAC arithmetic decoding engine state. Initialisation on slice data d:
// range 510, value = d[0..2] big-endian, bits 15, next = d + 3. Refill: while
// bits < 15, value = (value << 8) | *next++, bits += 8.
struct CabacDecoder {
    uint32_t range;       // 9 significant bits; 256..510 between decisions
    uint32_t value;       // arithmetic offset followed by the stream bits read ahead
    int32_t bits;         // bits held in value beyond the 9-bit offset window
    const uint8_t* next;  // next slice-data byte to load
    const uint8_t* end;   // end of the slice data

    // One residual block: coded_block_flag, significance map, levels and
    // signs. Writes (scale[pos] * level + 8) >> 4 at pos = scan[i] for each
    // significant scan position i and returns their count (0 when
    // coded_block_flag is 0); other positions are left alone. codedCount is
    // maxNumCoeff - 1 (at most 15); the context pointers are the block
    // category's first contexts (kCabac*Base in common/cabac.h). Past end,
    // refills load zero bytes.
    int DecodeResidualCoeffs(uint8_t* codedBlockFlagCtx, uint8_t* significantCtx, uint8_t* lastCtx,
                             uint8_t* levelCtx, int16_t* coeffs, int32_t codedCount, const uint8_t* scan,
                             const int32_t* scale);
};

constexpr uint8_t kMbFlagTransform8x8 = 8;

// 8-byte macroblock summary: filled by the slice decoder (three consecutive
// records: current, left, top) and kept by the codec context in its rows.
struct MbDeblockInfo {
    uint8_t lumaQp;  // 0..51
    uint8_t cbQp;    // chroma QPs derived from lumaQp through the PPS offsets
    uint8_t crQp;
    uint8_t sliceNum;           // equal numbers: same slice
    uint8_t mbType;             // 0..25 intra, 26 and above inter
    uint8_t codedBlockPattern;  // bits 0..3: luma 8x8 blocks in raster order
    uint8_t spare;
    uint8_t flags;  // kMbFlagTransform8x8
};
static_assert(sizeof(MbDeblockInfo) == 8, "8-byte summary");
using MacroblockSummary = MbDeblockInfo;

// The slice decoder's per-macroblock neighbour cache: three grids of 4x4
// block data with a row stride of 16 entries. Grid rows are block rows -1..3
// of the current macroblock (row -1: bottom blocks of the macroblock above);
// column -1 holds the right blocks of the left macroblock, and column 4 of
// rows 0..3 that neighbour's true right column when it lies in another slice.
// Columns -4..3 of rows -1..3 are readable. For the NEON boundary-strength
// kernel the motion vector of block (0,0) is 16-byte aligned and block (0,0)
// of the other two grids lies 4 bytes past an 8-byte boundary.
struct alignas(16) MbNeighbourCache {
    static constexpr int kStride = 16;
    static constexpr int kOriginRow = 1;  // grid row of block row 0
    static constexpr int kOriginCol = 4;  // grid column of block column 0
    static constexpr int kOrigin = kOriginRow * kStride + kOriginCol;

    int16_t mv[5 * kStride][2];    // list-0 motion vectors (x, y), quarter samples
    uint8_t nonZero[5 * kStride];  // non-zero when the block has coefficients (< 128)
    int8_t refIdx[5 * kStride];    // list-0 reference indices

    // Block (0,0) of the current macroblock; block (x, y) is at x + 16 * y.
    int16_t (*Mv())[2] { return mv + kOrigin; }
    uint8_t* NonZero() { return nonZero + kOrigin; }
    int8_t* RefIdx() { return refIdx + kOrigin; }
    const int16_t (*Mv() const)[2] { return mv + kOrigin; }
    const uint8_t* NonZero() const { return nonZero + kOrigin; }
    const int8_t* RefIdx() const { return refIdx + kOrigin; }
};
static_assert(offsetof(MbNeighbourCache, mv) % 16 == 0 && (MbNeighbourCache::kOrigin * 4) % 16 == 0,
              "motion vector of block (0,0) 16-byte aligned");
static_assert((offsetof(MbNeighbourCache, nonZero) + MbNeighbourCache::kOrigin) % 8 == 4 &&
                  (offsetof(MbNeighbourCache, refIdx) + MbNeighbourCache::kOrigin) % 8 == 4,
              "block (0,0) of the byte grids 4 bytes past an 8-byte boundary");

}  // namespace VELTO
