#pragma once
// Deblocking kernels for one macroblock: edge filters (bS below 4 and the
// strong bS 4 filter), per-segment clipping values and boundary strengths of
// P macroblocks.
//
// bS[32]: entries 4e + k belong to vertical edge e (x = 4e), rows 4k..4k+3;
// entries 16 + 4e + k to horizontal edge e (y = 4e), columns 4k..4k+3.
// alpha[3] / beta[3]: index 0 left macroblock edge, 1 top edge, 2 internal.
// tc0 rows are rows of kDeblockTc0: {255, tC0 for bS 1, 2, 3}.
// Grids (non-zero flags, list-0 reference indices, motion vectors as x, y
// pairs) have a row stride of 16 entries and point at block (0,0).
#include <cstdint>

namespace VELTO::Dsp {

// Edge filters: q0 is the first sample on the current side of the first line,
// step goes from line to line, d across the edge (p_i at -(i+1)d, q_i at id).
void FilterLumaEdge(uint8_t* q0, int step, int d, int alpha, int beta, const uint8_t* tc0, const uint8_t* bS);
void FilterLumaEdgeStrong(uint8_t* q0, int step, int d, int alpha, int beta);
void FilterChromaEdge(uint8_t* q0, int step, int d, int alpha, int beta, const uint8_t* tc0,
                      const uint8_t* bS);
void FilterChromaEdgeStrong(uint8_t* q0, int step, int d, int alpha, int beta);

void DeblockLumaMb(uint8_t* pix, int32_t stride, const uint8_t* alpha, const uint8_t* beta,
                   const uint8_t* tc0, const uint8_t* bS);
void DeblockChromaMb(uint8_t* pix, int32_t stride, const uint8_t* alpha, const uint8_t* beta,
                     const uint8_t* tc0, const uint8_t* bS);
void DeblockLumaTc0(uint8_t* tc0, const uint8_t* bS, const uint8_t* rowCur, const uint8_t* rowLeft,
                    const uint8_t* rowTop);
void DeblockChromaTc0(uint8_t* tc0, const uint8_t* bS, const uint8_t* rowCur, const uint8_t* rowLeft,
                      const uint8_t* rowTop);
// Returns non-zero when any of the 32 strengths is non-zero.
int32_t DeblockStrengths(uint8_t* bS, const uint8_t* nonZero, const int8_t* refIdx, const int16_t* mv);
// Edge 0 of both directions only (entries 0..3 and 16..19); *orOut receives
// the OR of the two four-byte groups.
void DeblockEdgeStrengths(uint8_t* bS, const uint8_t* nonZero, const int8_t* refIdx, const int16_t* mv,
                          uint32_t* orOut);

#if defined(VELTO_ARM_KERNELS)
// NEON forms. Rows at horizontal edges are aligned 16-byte (luma) or 8-byte
// (chroma) rows; bS and tc0 arrays are 16-byte aligned. For the strengths the
// motion vector (0,0) is 16-byte aligned and the other grids' (0,0) entries lie
// 4 bytes past an 8-byte boundary, with columns -4..3 readable.
void DeblockLumaMbNeon(uint8_t* pix, int32_t stride, const uint8_t* alpha, const uint8_t* beta,
                       const uint8_t* tc0, const uint8_t* bS);
void DeblockChromaMbNeon(uint8_t* pix, int32_t stride, const uint8_t* alpha, const uint8_t* beta,
                         const uint8_t* tc0, const uint8_t* bS);
void DeblockLumaTc0Neon(uint8_t* tc0, const uint8_t* bS, const uint8_t* rowCur, const uint8_t* rowLeft,
                        const uint8_t* rowTop);
void DeblockChromaTc0Neon(uint8_t* tc0, const uint8_t* bS, const uint8_t* rowCur, const uint8_t* rowLeft,
                          const uint8_t* rowTop);
int32_t DeblockStrengthsNeon(uint8_t* bS, const uint8_t* nonZero, const int8_t* refIdx, const int16_t* mv);
void DeblockEdgeStrengthsNeon(uint8_t* bS, const uint8_t* nonZero, const int8_t* refIdx, const int16_t* mv,
                              uint32_t* orOut);
#endif

}  // namespace VELTO::Dsp
