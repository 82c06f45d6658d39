#pragma once
// The encoder's SPS and PPS field values from its parameter block.
#include <cstdint>

#include "common/param_sets.h"
#include "common/std_tables.h"
#include "encoder/encoder_params.h"

namespace VELTO {

constexpr int kEncoderLevelCount = 16;  // 1, 1b, 1.1 ... 5.1

// The level rows of a profile (1b as level_idc 9 in High, else 11 with the
// 1b marker).
const LevelLimits& EncoderLevel(int32_t profile, int index);

// Level index for the parameter block (the request, else the first level
// that carries the stream).
int ChooseLevel(const EncoderParams& params);
int BuildSequenceParameterSet(SeqParameterSet& sps, const EncoderParams& params, int levelIndex);
int BuildPictureParameterSet(PicParameterSet& pps, SeqParameterSet& sps, const EncoderParams& params);

}  // namespace VELTO
