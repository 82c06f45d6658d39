/*
 * Feeds short picture sequences to a PocState and compares the H.264 picture order counts with
 * fixed values. RunPictures carries one state through a list of Pic rows in decoding order, so a
 * count depends on the pictures before it. Other tests set the state's previous values themselves
 * to reach a single step. Order count types 0, 1 and 2 are covered, with their wraps and the
 * restart after memory management control operation 5.
 */
#include "common/poc.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "common/param_sets.h"
#include "common/slice_header.h"

using VELTO::PocState;
using VELTO::SeqParameterSet;
using VELTO::SliceHeader;

namespace {

// Tests fill the rows by position, so a change in field order changes what each table means.
struct Pic {
    uint32_t frameNum;
    int ref;  // nal_ref_idc
    int idr;
    uint32_t lsb;
    int32_t delta0;
    int mmco5;  // the picture carries memory_management_control_operation 5
};

// Runs pictures through the per-picture sequence and returns their order counts.
std::vector<int32_t> RunPictures(const SeqParameterSet& sps, PocState& st, std::initializer_list<Pic> pics) {
    std::vector<int32_t> out;
    for (const Pic& p : pics) {
        SliceHeader sh{};
        sh.frame_num = p.frameNum;
        sh.nal_ref_idc = static_cast<uint8_t>(p.ref);
        sh.IdrPicFlag = static_cast<int8_t>(p.idr);
        sh.pic_order_cnt_lsb = p.lsb;
        sh.delta_pic_order_cnt[0] = p.delta0;
        st.SetFrameNum(sps, sh);
        st.ComputePictureOrderCount(sps, sh);
        // Taken before the reset below: a picture with operation 5 is listed with its count from
        // before the reset, such as 8, though later pictures see it as 0.
        out.push_back(st.picOrderCnt);
        // Written for each picture, 0 included, so an earlier picture's flag cannot cause a second
        // reset. The reset comes before the save, so the next picture starts from the reset
        // values.
        st.hadMmco5 = static_cast<uint8_t>(p.mmco5);  // reference marking
        st.ResetAfterMmco5();
        st.SavePocState(sps, sh);
    }
    return out;
}

// With the defaults both log2 values are 0 + 4, so MaxFrameNum and MaxPicOrderCntLsb are 16 and
// wraps come after few pictures.
SeqParameterSet Sps(int type, int log2FrameNumMinus4 = 0, int log2LsbMinus4 = 0) {
    SeqParameterSet sps{};
    sps.pic_order_cnt_type = static_cast<uint8_t>(type);
    sps.log2_max_frame_num_minus4 = static_cast<uint8_t>(log2FrameNumMinus4);
    sps.log2_max_pic_order_cnt_lsb_minus4 = static_cast<uint8_t>(log2LsbMinus4);
    return sps;
}

}  // namespace

TEST(Poc, Type0MsbWrapTable) {
    // MaxPicOrderCntLsb 16.
    struct Case {
        // The limit is half of 16. From 14 to 1 the lsb falls by 13, at least 8, so the msb rises
        // to 16 and the count is 17. From 1 to 14 it rises by more than 8, so the msb drops to -16
        // and the count is -2.
        int32_t prevLsb, prevMsb;
        uint32_t lsb;
        int32_t msb, poc;
    } cases[] = {
        {14, 0, 1, 16, 17},   // wraps upward
        {1, 0, 14, -16, -2},  // wraps downward
        {2, 0, 10, 0, 10},    // exactly half upward keeps the msb
        {10, 0, 2, 16, 18},   // exactly half downward adds MaxPicOrderCntLsb
        {5, 32, 6, 32, 38},
    };
    SeqParameterSet sps = Sps(0);
    for (const Case& c : cases) {
        PocState st{};
        st.prevPicOrderCntLsb = c.prevLsb;
        st.prevPicOrderCntMsb = c.prevMsb;
        SliceHeader sh{};
        sh.pic_order_cnt_lsb = c.lsb;
        sh.nal_ref_idc = 1;
        st.ComputePictureOrderCount(sps, sh);
        EXPECT_EQ(st.picOrderCntMsb, c.msb) << c.prevLsb << " -> " << c.lsb;
        EXPECT_EQ(st.picOrderCnt, c.poc) << c.prevLsb << " -> " << c.lsb;
    }
}

TEST(Poc, Type0NonReferenceKeepsPreviousState) {
    SeqParameterSet sps = Sps(0);
    PocState st{};
    // IDR 0, P lsb 8, B lsb 4 (non-ref), P lsb 14, then lsb 2 wraps from 14
    // (not from the non-reference picture's 4).
    auto poc = RunPictures(sps, st,
                           {{0, 1, 1, 0, 0, 0},
                            {1, 1, 0, 8, 0, 0},
                            {2, 0, 0, 4, 0, 0},
                            {2, 1, 0, 14, 0, 0},
                            {3, 0, 0, 2, 0, 0}});
    EXPECT_EQ(poc, (std::vector<int32_t>{0, 8, 4, 14, 18}));
    // The last picture is no reference, so the stored pair still belongs to the one with lsb 14.
    EXPECT_EQ(st.prevPicOrderCntLsb, 14);
    EXPECT_EQ(st.prevPicOrderCntMsb, 0);
}

TEST(Poc, Type0AfterMmco5StartsFromTheResetPicture) {
    SeqParameterSet sps = Sps(0);
    PocState st{};
    // The picture with lsb 8 carries MMCO 5 and becomes order count 0; the
    // next one (lsb 14) lies 2 before it, the one after (lsb 2) 2 after.
    auto poc = RunPictures(sps, st,
                           {{0, 1, 1, 0, 0, 0}, {1, 1, 0, 8, 0, 1}, {1, 1, 0, 14, 0, 0}, {2, 1, 0, 2, 0, 0}});
    // Lsb 14 against the reset value 0 rises by more than 8, so the msb becomes -16 and the count
    // -2. Lsb 2 after 14 wraps the msb back to 0.
    EXPECT_EQ(poc, (std::vector<int32_t>{0, 8, -2, 2}));
    EXPECT_EQ(st.savedPicOrderCnt, 2);
}

TEST(Poc, Type1Cycle) {
    SeqParameterSet sps = Sps(1);
    // One cycle adds 2 + 4 = 6, so reference frame 3 gives 6 + 2 = 8. As a non-reference picture,
    // frame 2 counts one frame less, which gives 2, and the offset -1 makes it 1.
    sps.num_ref_frames_in_pic_order_cnt_cycle = 2;
    sps.offset_for_ref_frame[0] = 2;
    sps.offset_for_ref_frame[1] = 4;
    sps.offset_for_non_ref_pic = -1;
    PocState st{};
    auto poc = RunPictures(sps, st, {{0, 1, 1, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}});
    EXPECT_EQ(poc, (std::vector<int32_t>{0, 2, 1}));
    PocState st2{};
    poc = RunPictures(sps, st2,
                      {{0, 1, 1, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {2, 1, 0, 0, 0, 0}, {3, 1, 0, 0, 0, 0}});
    EXPECT_EQ(poc, (std::vector<int32_t>{0, 2, 6, 8}));
}

TEST(Poc, Type1EmptyCycleUsesDeltaAndNonRefOffset) {
    SeqParameterSet sps = Sps(1);
    sps.offset_for_non_ref_pic = -5;
    PocState st{};
    auto poc = RunPictures(sps, st, {{0, 1, 1, 0, 0, 0}, {1, 1, 0, 0, 7, 0}, {2, 0, 0, 0, 3, 0}});
    // Without cycle entries the frame number adds nothing: 7 is the delta alone, and -2 is 3 - 5.
    EXPECT_EQ(poc, (std::vector<int32_t>{0, 7, -2}));
}

TEST(Poc, Type2WrapAndNonReference) {
    SeqParameterSet sps = Sps(2);  // MaxFrameNum 16
    PocState st{};
    auto poc = RunPictures(sps, st,
                           {{0, 1, 1, 0, 0, 0},
                            {14, 1, 0, 0, 0, 0},
                            {15, 1, 0, 0, 0, 0},
                            {0, 1, 0, 0, 0, 0},
                            {1, 0, 0, 0, 0, 0}});
    // Twice the sum of frameNumOffset and frame_num, less 1 for a non-reference picture: after the
    // wrap 2 * 16 = 32, then 2 * 17 - 1 = 33.
    EXPECT_EQ(poc, (std::vector<int32_t>{0, 28, 30, 32, 33}));
    EXPECT_EQ(st.frameNumOffset, 16);
}

TEST(Poc, Mmco5RestartsFrameNumOffset) {
    for (int type : {1, 2}) {
        SeqParameterSet sps = Sps(type);
        // A one-entry cycle of 2 makes type 1 advance by 2 per frame, as type 2 does for reference
        // pictures, so one expected list serves both.
        sps.num_ref_frames_in_pic_order_cnt_cycle = 1;
        sps.offset_for_ref_frame[0] = 2;
        PocState st{};
        auto poc = RunPictures(sps, st,
                               {{0, 1, 1, 0, 0, 0},
                                {15, 1, 0, 0, 0, 0},
                                {0, 1, 0, 0, 0, 0},
                                {1, 1, 0, 0, 0, 1},
                                {1, 1, 0, 0, 0, 0}});
        // Before MMCO 5 the wrap put frameNumOffset at 16; afterwards frame_num
        // 1 counts from 0 again.
        EXPECT_EQ(poc, (std::vector<int32_t>{0, 30, 32, 34, 2})) << "type " << type;
        EXPECT_EQ(st.frameNumOffset, 0);
        EXPECT_EQ(st.prevFrameNum, 1);
    }
}

TEST(Poc, ResetAfterMmco5OnlyWhenFlagged) {
    PocState st{};
    st.frameNum = 5;
    st.prevFrameNum = 4;
    st.prevFrameNumOffset = 32;
    EXPECT_FALSE(st.ResetAfterMmco5());
    EXPECT_EQ(st.frameNum, 5);
    st.hadMmco5 = 1;
    EXPECT_TRUE(st.ResetAfterMmco5());
    EXPECT_EQ(st.frameNum, 0);
    EXPECT_EQ(st.prevFrameNum, 0);
    EXPECT_EQ(st.prevFrameNumOffset, 0);
}

// Hostile values cannot overflow: the arithmetic is 64-bit and the result is
// stored in 32 bits.
TEST(Poc, HostileValuesDoNotOverflow) {
    SeqParameterSet sps = Sps(1, 12);
    sps.num_ref_frames_in_pic_order_cnt_cycle = 255;
    for (int i = 0; i < 255; ++i) sps.offset_for_ref_frame[i] = INT_MAX;
    sps.offset_for_non_ref_pic = INT_MIN;
    PocState st{};
    // MaxFrameNum is 65536 here, so frame_num 3 after 65535 is a wrap and adds 65536 to an offset
    // 10 below INT_MAX.
    st.prevFrameNumOffset = INT_MAX - 10;
    st.prevFrameNum = 65535;
    // nal_ref_idc stays 0, so the INT_MIN offset for non-reference pictures joins the INT_MIN
    // delta.
    SliceHeader sh{};
    sh.frame_num = 3;
    sh.delta_pic_order_cnt[0] = INT_MIN;
    st.SetFrameNum(sps, sh);
    st.ComputePictureOrderCount(sps, sh);  // UBSan checks the arithmetic
    sps.pic_order_cnt_type = 2;
    st.ComputePictureOrderCount(sps, sh);
    sps.pic_order_cnt_type = 0;
    // Lsb 0 after 65535 wraps upward, which adds 65536 to an msb already at INT_MAX.
    st.prevPicOrderCntMsb = INT_MAX;
    sh.pic_order_cnt_lsb = 0;
    st.prevPicOrderCntLsb = 65535;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 12;
    st.ComputePictureOrderCount(sps, sh);
    SUCCEED();
}
