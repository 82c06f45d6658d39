#pragma once
// Numeric tables of the H.264 standard, generated into std_tables.cpp by
// tools/gen/h264_tables.py.
#include <cstdint>

namespace VELTO {

// One row of the level limits. level_1b rows describe level 1b, which streams
// signal either as level_idc 11 with constraint_set3_flag or as level_idc 9.
struct LevelLimits {
    uint8_t level_idc;
    uint8_t level_1b;
    uint32_t maxMbps;
    uint32_t maxFs;
    uint32_t maxDpbMbs;
    uint32_t maxBr;
    uint32_t maxCpb;
    uint32_t maxVmvR;
    uint32_t minCr;
    uint32_t maxMvsPer2Mb;  // 0 where no limit applies
};

constexpr int kLevelLimitCount = 21;
extern const LevelLimits kLevelLimits[kLevelLimitCount];

// The limits of a level as stored in an SPS record (9 stands for level 1b);
// null for an unknown level.
const LevelLimits* FindLevelLimits(uint8_t level_idc);

struct SampleAspectRatio {
    uint16_t width;
    uint16_t height;
};

// Indexed by aspect_ratio_idc; entry 0 (unspecified) is 0:0.
constexpr int kSampleAspectRatioCount = 17;
extern const SampleAspectRatio kSampleAspectRatios[kSampleAspectRatioCount];

// Frame zig-zag scans: entry i is the raster position of the i-th coefficient.
extern const uint8_t kZigZag4x4[16];
extern const uint8_t kZigZag8x8[64];

// Default scaling lists in raster order: [0] intra, [1] inter.
extern const uint8_t kDefaultScaling4x4[2][16];
extern const uint8_t kDefaultScaling8x8[2][64];

}  // namespace VELTO
