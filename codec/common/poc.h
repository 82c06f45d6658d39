#pragma once
// frame_num and picture order count state carried from picture to picture
// (frames only: a picture's order count is its TopFieldOrderCnt). The codec
// context embeds one and runs, per picture: SetFrameNum,
// ComputePictureOrderCount, decoding and reference marking (which sets or
// clears hadMmco5), ResetAfterMmco5, SavePocState.
//
// Intermediate values are computed in 64 bits and stored as 32-bit fields, so
// hostile parameter sets or very long streams cannot overflow.
#include <cstdint>

namespace VELTO {

struct SeqParameterSet;
struct SliceHeader;

struct PocState {
    int32_t maxFrameNum;
    int32_t frameNum;
    int32_t frameNumOffset;
    int32_t prevFrameNumOffset;
    int32_t prevFrameNum;
    int32_t savedPicOrderCnt;
    int32_t picOrderCntMsb;
    int32_t picOrderCnt;
    int32_t prevPicOrderCntLsb;
    int32_t prevPicOrderCntMsb;
    uint8_t hadMmco5;

    // maxFrameNum from the SPS, frameNum from the slice.
    void SetFrameNum(const SeqParameterSet& sps, const SliceHeader& slice);
    // picOrderCnt (and the intermediate fields of the SPS's order-count type).
    void ComputePictureOrderCount(const SeqParameterSet& sps, const SliceHeader& slice);
    // After a picture with memory_management_control_operation 5: clears
    // frameNum, prevFrameNum and prevFrameNumOffset and returns true, so the
    // caller sets the picture's frame_num, FrameNumWrap and order count to 0.
    // Returns false and changes nothing otherwise.
    bool ResetAfterMmco5();
    // Keeps this picture's values as the previous picture's.
    void SavePocState(const SeqParameterSet& sps, const SliceHeader& slice);
};

}  // namespace VELTO
