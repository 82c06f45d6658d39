#pragma once
// CABAC context initialisation (H.264 9.3.1.1) and the tables of the
// arithmetic decoding engine, generated into cabac_tables.cpp by
// tools/gen/h264_tables.py. A context variable is one byte,
// (pStateIdx << 1) | valMPS.
#include <cstdint>

namespace VELTO {

struct SliceHeader;

constexpr int kCabacContextCount = 460;
constexpr int kCabacEndOfSliceContext = 276;

// (m, n) per ctxIdx: [0] I and SI slices, [1 + cabac_init_idc] P, SP and B.
extern const int16_t kCabacInitMn[4][kCabacContextCount][2];
// rangeTabLPS by context byte and (range >> 6) & 3 (Table 9-44, each row
// twice, once per valMPS).
extern const uint8_t kCabacRangeLps[128][4];
// Next context byte by (context byte, decoded bin) (Table 9-45 with the
// valMPS switch at pStateIdx 0).
extern const uint8_t kCabacNextState[128][2];

// Context offsets of the residual syntax elements per ctxBlockCat 0..5
// (ctxIdxOffset plus ctxBlockCatOffset, frame-coded blocks).
constexpr uint16_t kCabacCodedBlockFlagBase[5] = {85, 89, 93, 97, 101};
constexpr uint16_t kCabacSignificantBase[6] = {105, 120, 134, 149, 152, 402};
constexpr uint16_t kCabacLastSignificantBase[6] = {166, 181, 195, 210, 213, 417};
constexpr uint16_t kCabacLevelBase[6] = {227, 237, 247, 257, 266, 426};

// All 460 contexts of a slice from its type, cabac_init_idc and SliceQPY
// (26 + pic_init_qp_minus26 + slice_qp_delta, negative taken as 0).
void InitCabacContexts(const SliceHeader& slice, uint8_t contexts[kCabacContextCount]);

}  // namespace VELTO
