#pragma once
// Code tables of the CAVLC writer (H.264 Tables 9-4, 9-5, 9-7, 9-9 and
// 9-10), generated into cavlc_tables.cpp by tools/gen/encoder_tables.py.
#include <cstdint>

namespace VELTO {

struct VlcCode {
    uint16_t value;  // right-aligned
    uint8_t length;
};

// [nC class: 0..1, 2..3, 4..7, 8 and up][TrailingOnes][TotalCoeff].
extern const VlcCode kCoeffToken[4][4][17];
// 4:2:0 chroma DC (nC -1): [TrailingOnes][TotalCoeff].
extern const VlcCode kCoeffTokenChromaDc[4][5];
// [TotalCoeff - 1][total_zeros].
extern const VlcCode kTotalZeros4x4[15][16];
extern const VlcCode kTotalZerosChromaDc[3][4];
// [min(zerosLeft, 7) - 1][run_before].
extern const VlcCode kRunBefore[7][15];
// codeNum of coded_block_pattern: [0 intra, 1 inter][cbp].
extern const uint8_t kCbpCodeNum[2][48];

}  // namespace VELTO
