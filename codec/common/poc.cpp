// Picture order count types 0, 1 and 2 of H.264 clause 8.2.1, for frames.
#include "common/poc.h"

#include "common/param_sets.h"
#include "common/slice_header.h"

namespace VELTO {

void PocState::SetFrameNum(const SeqParameterSet& sps, const SliceHeader& slice) {
    maxFrameNum = static_cast<int32_t>(sps.MaxFrameNum());
    frameNum = static_cast<int32_t>(slice.frame_num);
}

void PocState::ComputePictureOrderCount(const SeqParameterSet& sps, const SliceHeader& slice) {
    const bool idr = slice.IdrPicFlag != 0;
    const bool nonRef = slice.nal_ref_idc == 0;

    if (sps.pic_order_cnt_type == 0) {
        // The stored values come from the last reference picture, and SavePocState wrote them even
        // if that picture carried operation 5. They are therefore reset here, before use.
        if (idr) {
            prevPicOrderCntMsb = 0;
            prevPicOrderCntLsb = 0;
        } else if (hadMmco5) {
            // The previous picture's order count after its reset, which is 0
            // for a frame.
            prevPicOrderCntMsb = 0;
            prevPicOrderCntLsb = 0;
        }
        const int64_t maxLsb = sps.MaxPicOrderCntLsb();
        const int64_t lsb = slice.pic_order_cnt_lsb;
        const int64_t prevLsb = prevPicOrderCntLsb;
        int64_t msb = prevPicOrderCntMsb;
        // A jump of half the range or more means the low bits wrapped. With maxLsb 16, going from
        // 14 to 2 adds 16 to the high part, and going from 2 to 14 subtracts 16.
        if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2)
            msb += maxLsb;
        else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2)
            msb -= maxLsb;
        picOrderCntMsb = static_cast<int32_t>(msb);
        picOrderCnt = static_cast<int32_t>(msb + lsb);
        return;
    }

    int64_t offset = 0;
    if (!idr) {
        // SavePocState stores frameNumOffset again after ResetAfterMmco5, so it is the flag that
        // makes the offset restart at 0.
        offset = hadMmco5 ? 0 : prevFrameNumOffset;
        // frame_num wrapped: with maxFrameNum 16, 15 followed by 0 raises the offset by 16.
        if (prevFrameNum > frameNum) offset += maxFrameNum;
    }
    frameNumOffset = static_cast<int32_t>(offset);

    if (sps.pic_order_cnt_type == 1) {
        const uint32_t cycle = sps.num_ref_frames_in_pic_order_cnt_cycle <= 255
                                   ? sps.num_ref_frames_in_pic_order_cnt_cycle
                                   : 255;
        int64_t expectedDeltaPerCycle = 0;
        for (uint32_t i = 0; i < cycle; ++i) expectedDeltaPerCycle += sps.offset_for_ref_frame[i];
        // A cycle of 0 forces 0 here, which also keeps the division below from being reached.
        int64_t absFrameNum = cycle != 0 ? offset + frameNum : 0;
        if (nonRef && absFrameNum > 0) absFrameNum -= 1;
        int64_t expected = 0;
        if (absFrameNum > 0) {
            // With offsets 2 and 4, frame 5 lies two full cycles in, at position 0: 2 * 6 + 2 =
            // 14.
            const int64_t cycleCnt = (absFrameNum - 1) / cycle;
            const int64_t inCycle = (absFrameNum - 1) % cycle;
            expected = cycleCnt * expectedDeltaPerCycle;
            for (int64_t i = 0; i <= inCycle; ++i) expected += sps.offset_for_ref_frame[i];
        }
        if (nonRef) expected += sps.offset_for_non_ref_pic;
        picOrderCnt = static_cast<int32_t>(expected + slice.delta_pic_order_cnt[0]);
        return;
    }

    // Type 2.
    if (idr) {
        picOrderCnt = 0;
        return;
    }
    // Output follows decoding order: reference frame 5 gets 10, and a non-reference frame 5 gets
    // 9.
    const int64_t poc = 2 * (offset + frameNum) - (nonRef ? 1 : 0);
    picOrderCnt = static_cast<int32_t>(poc);
}

bool PocState::ResetAfterMmco5() {
    if (!hadMmco5) return false;
    frameNum = 0;
    prevFrameNum = 0;
    prevFrameNumOffset = 0;
    return true;
}

void PocState::SavePocState(const SeqParameterSet& sps, const SliceHeader& slice) {
    prevFrameNumOffset = frameNumOffset;
    prevFrameNum = frameNum;
    savedPicOrderCnt = picOrderCnt;
    // The high part is predicted from the last reference picture, so other pictures leave these
    // two fields alone.
    if (sps.pic_order_cnt_type == 0 && slice.nal_ref_idc != 0) {
        prevPicOrderCntLsb = static_cast<int32_t>(slice.pic_order_cnt_lsb);
        prevPicOrderCntMsb = picOrderCntMsb;
    }
}

}  // namespace VELTO
