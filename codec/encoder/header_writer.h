#pragma once
// Parameter-set and slice-header writers: RBSP bits into a slice context's
// bit buffer, NAL units (start code, header byte, escaped payload) into its
// output buffer.
#include <cstdint>

#include "common/bit_writer.h"
#include "common/param_sets.h"
#include "common/slice_header.h"

namespace VELTO {

namespace HeaderWriter {

// One complete SPS (0x67) or PPS (0x68) NAL unit appended at *output.
int WriteSeqParameterSet(SeqParameterSet& sps, BitWriter& bits, uint8_t** output, const uint8_t* outputEnd,
                         NalWriter& nal, NalUnit& record);
int WritePicParameterSet(const PicParameterSet& pps, BitWriter& bits, uint8_t** output, const uint8_t* outputEnd,
                         NalWriter& nal, NalUnit& record);
// Resets bits and writes the NAL header byte and slice_header(); with CABAC
// the alignment bits follow and the partial word is stored.
int WriteSliceHeader(const SliceHeader& slice, BitWriter& bits);
int WriteRefPicListModification(BitWriter& bits, const SliceHeader& slice, int list);
// values in raster order of the block; size 16 or 64.
int WriteScalingList(BitWriter& bits, const uint8_t* values, int size, uint8_t present);
int WriteHrdParameters(BitWriter& bits, const HrdParameters& hrd);

}  // namespace HeaderWriter

}  // namespace VELTO
