#pragma once
// 4:2:0 chroma DC transform and quantisation, and the process-wide rounding
// offsets that the forward quantisation kernels read.
#include <cstdint>

namespace VELTO {

// Rounding offsets by [qp / 6][sel: 0 inter, 1 intra][raster position]; the
// 4x4 ones are scaled for qbits 15 + qp / 6, the 8x8 ones for 16 + qp / 6.
// Zero until InitQuantRoundingTables has run.
extern uint32_t g_QuantRound4x4[9][2][16];
extern uint32_t g_QuantRound8x8[9][2][64];

// Fills both rounding tables. The tables are written once per process, so an
// encoder constructed later never rewrites words another one is reading.
void InitQuantRoundingTables();

// 2x2 Hadamard transform and quantisation of one component's DC block
// {c00, c01, c10, c11}, in place. intra is 1 for intra macroblocks. Returns
// the raster index of the last non-zero level, or -1 when all are zero.
int32_t QuantChromaDc2x2(int16_t dc[4], uint32_t qp, uint32_t intra);

// Inverse 2x2 transform and scaling of the DC levels, in place.
void DequantChromaDc2x2(int16_t dc[4], uint32_t qp);

}  // namespace VELTO
