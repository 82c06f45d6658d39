/*
 * Turns the encoder's parameter block into SPS and PPS fields and picks the level the stream
 * claims. ChooseLevel either looks up the requested level or fills a trial SPS and tests it
 * against the level rows from the lowest up; BuildSequenceParameterSet takes such an index and
 * reads the same row through EncoderLevel. The PPS has to come after the SPS, because it copies
 * the scaling lists, checks the profile and keeps a pointer to that record.
 */
#include "encoder/param_set_builder.h"

#include <algorithm>
#include <cstring>

namespace VELTO {

namespace {

struct ProfileRow {
    uint8_t profileIdc, set0, set1, set2, set3;
};

// A code other than High or Main falls to profile_idc 66 with constraint sets 0 and 1, which
// signals Constrained Baseline.
ProfileRow ProfileOf(int32_t code) {
    switch (code) {
        case kProfileHigh: return {100, 0, 0, 0, 0};
        case kProfileMain: return {77, 0, 1, 0, 0};
        default: return {66, 1, 1, 0, 0};
    }
}

// The zero test is needed because __builtin_clzll is undefined for 0; BitLength(0) is therefore 1.
int FloorLog2(uint64_t v) { return v ? 63 - __builtin_clzll(v) : 0; }
int BitLength(uint64_t v) { return FloorLog2(v) + 1; }

// Splits each figure into a scale and a value of at most 16 bits. A peak of 10000000 has a floor
// log2 of 23, so the scale is 2 and the value 10000000 >> 8 = 39062; read back as (39062 + 1) << 8
// it is 10000128, just above the request. Negative inputs count as 0.
void FillHrd(HrdParameters& h, int64_t peak, int64_t buffer) {
    h.cpb_cnt_minus1 = 0;
    h.bit_rate_scale = uint8_t(std::max(0, FloorLog2(uint64_t(std::max<int64_t>(peak, 0))) - 21));
    h.cpb_size_scale = uint8_t(std::max(0, FloorLog2(uint64_t(std::max<int64_t>(buffer, 0))) - 19));
    h.bit_rate_value_minus1[0] = uint32_t(std::max<int64_t>(peak, 0) >> (6 + h.bit_rate_scale));
    h.cpb_size_value_minus1[0] = uint32_t(std::max<int64_t>(buffer, 0) >> (4 + h.cpb_size_scale));
    h.cbr_flag[0] = 0;
}

bool LevelCarries(const LevelLimits& l, const SeqParameterSet& s, const EncoderParams& p) {
    const int64_t w = int64_t{s.pic_width_in_mbs_minus1} + 1, h = int64_t{s.pic_height_in_map_units_minus1} + 1;
    const int64_t mbs = w * h;
    // Slower streams are tested as if they ran at 30 frames per second, so they may get a higher
    // level than their own rate needs.
    const double fps = std::max(double(p.fps), 30.0);
    if (double(l.maxMbps) < fps * double(mbs)) return false;
    // Besides the area, each side is held to the square root of 8 * maxFs, which keeps out long,
    // narrow pictures that would fit by area.
    if (int64_t{l.maxFs} < mbs || 8 * int64_t{l.maxFs} < w * w || 8 * int64_t{l.maxFs} < h * h) return false;
    if (int64_t{l.maxDpbMbs} < mbs * s.vui.max_dec_frame_buffering) return false;
    const HrdParameters* hrd[2] = {&s.vui.vcl_hrd, &s.vui.nal_hrd};
    for (int i = 0; i < 2; ++i) {
        // FillHrd gives both HRDs the same figures, so the VCL pass with its smaller factor is the
        // stricter one.
        const int64_t factor = i == 0 ? 1000 : 1200;
        const int64_t rate = (int64_t{hrd[i]->bit_rate_value_minus1[0]} + 1) << (6 + hrd[i]->bit_rate_scale);
        const int64_t size = (int64_t{hrd[i]->cpb_size_value_minus1[0]} + 1) << (4 + hrd[i]->cpb_size_scale);
        if (factor * l.maxBr < rate || factor * l.maxCpb < size) return false;
    }
    // MaxVmvR is in whole samples; the SPS gives the range in quarter samples.
    return 4 * int64_t{l.maxVmvR} >= (int64_t{1} << s.vui.log2_max_mv_length_vertical);
}

}  // namespace

const LevelLimits& EncoderLevel(int32_t profile, int index) {
    index = std::clamp(index, 0, kEncoderLevelCount - 1);
    if (index == 0) return kLevelLimits[0];
    if (index == 1) return kLevelLimits[profile == kProfileHigh ? 1 : 2];
    // Rows 1 and 2 are the two forms of 1b and share index 1, so later indices sit one row further
    // on: index 2 reads row 3.
    return kLevelLimits[index + 1];
}

int ChooseLevel(const EncoderParams& p) {
    if (p.levelIdc != 0) {
        int found = kEncoderLevelCount - 1;
        for (int i = 0; i < kEncoderLevelCount; ++i) {
            const LevelLimits& l = EncoderLevel(p.profile, i);
            // Outside High, 1b shares level_idc 11 with level 1.1; skipping the marked row makes a
            // request for 11 resolve to 1.1. A request that matches no row keeps the highest
            // index.
            if (l.level_idc == p.levelIdc && !(l.level_1b && l.level_idc == 11)) found = i;
        }
        return found;
    }
    SeqParameterSet trial;
    // The level passed here does not sway the test: LevelCarries reads size, HRD and other VUI
    // fields, none of which depend on the level index.
    BuildSequenceParameterSet(trial, p, kEncoderLevelCount - 1);
    for (int i = 0; i < kEncoderLevelCount; ++i)
        if (LevelCarries(EncoderLevel(p.profile, i), trial, p)) return i;
    return kEncoderLevelCount - 1;
}

int BuildSequenceParameterSet(SeqParameterSet& s, const EncoderParams& p, int levelIndex) {
    std::memset(&s, 0, sizeof s);
    const ProfileRow row = ProfileOf(p.profile);
    const LevelLimits& level = EncoderLevel(p.profile, levelIndex);
    const int64_t w = p.width, h = p.height, refs = p.refCount, b = p.bFrames;
    s.profile_idc = row.profileIdc;
    s.constraint_set0_flag = row.set0;
    s.constraint_set1_flag = row.set1;
    s.constraint_set2_flag = row.set2;
    // Tells 1b from 1.1 where both carry level_idc 11.
    s.constraint_set3_flag = uint8_t(row.set3 | (level.level_1b && level.level_idc == 11));
    s.level_idc = level.level_idc;
    s.seq_parameter_set_id = 0;
    s.chroma_format_idc = 1;
    for (auto& list : s.scaling_list_4x4) std::memset(list, 16, sizeof list);
    for (auto& list : s.scaling_list_8x8) std::memset(list, 16, sizeof list);
    // Keeps MaxFrameNum above 2 * refs + 1: 8 references give floor log2(17) = 4, so the field is
    // 1 and frame_num has 5 bits, a range of 32.
    s.log2_max_frame_num_minus4 = uint8_t(std::max(0, FloorLog2(uint64_t(2 * refs + 1)) - 3));
    s.pic_order_cnt_type = 0;
    s.log2_max_pic_order_cnt_lsb_minus4 = uint8_t(std::max(0, FloorLog2(uint64_t(b | 1)) - 2));
    s.max_num_ref_frames = uint8_t(refs);
    s.pic_width_in_mbs_minus1 = uint32_t((w + 15) / 16 - 1);
    s.pic_height_in_map_units_minus1 = uint32_t((h + 15) / 16 - 1);
    s.PicSizeInMapUnits = (s.pic_width_in_mbs_minus1 + 1) * (s.pic_height_in_map_units_minus1 + 1);
    s.frame_mbs_only_flag = 1;
    s.direct_8x8_inference_flag = 1;
    s.DeriveChromaArrayType();
    // Crop units depend on the chroma format and frame_mbs_only_flag, so both must be set before
    // this; the offsets below divide by the result.
    s.DeriveCropUnits();
    s.frame_crop_right_offset = uint32_t((((w + 15) & ~int64_t{15}) - w) / s.CropUnitX);
    s.frame_crop_bottom_offset = uint32_t((((h + 15) & ~int64_t{15}) - h) / s.CropUnitY);
    s.frame_cropping_flag = s.frame_crop_right_offset || s.frame_crop_bottom_offset;

    s.vui_parameters_present_flag = 1;
    VuiParameters& v = s.vui;
    v.video_format = 5;
    v.colour_primaries = v.transfer_characteristics = v.matrix_coefficients = 2;
    v.num_units_in_tick = 100;
    // Two ticks make one frame: 30 frames per second give 6000 over 100, or 60 ticks per second.
    v.time_scale = uint32_t(2 * int64_t(100.0f * p.fps));
    v.fixed_frame_rate_flag = 1;
    FillHrd(v.nal_hrd, p.hrdMaxRate, p.hrdBuffer);
    FillHrd(v.vcl_hrd, p.hrdMaxRate, p.hrdBuffer);
    v.bitstream_restriction_flag = 1;
    v.motion_vectors_over_pic_boundaries_flag = 1;
    const int64_t limit = p.mvRangeLimit;
    v.log2_max_mv_length_horizontal = uint8_t(BitLength(uint64_t(std::min(w / 4, limit) * 4 + 3)));
    // A height of 1080 with a limit of at least 270 gives 270 * 4 + 3 = 1083, hence 11 bits;
    // LevelCarries then asks for 4 * maxVmvR of at least 2048.
    v.log2_max_mv_length_vertical = uint8_t(BitLength(uint64_t(std::min(h / 4, limit) * 4 + 3)));
    v.max_num_reorder_frames = b > 0 ? 1 : 0;
    v.max_dec_frame_buffering = uint8_t(refs);
    return 0;
}

int BuildPictureParameterSet(PicParameterSet& pps, SeqParameterSet& sps, const EncoderParams& p) {
    std::memset(&pps, 0, sizeof pps);
    pps.pic_parameter_set_id = 0;
    pps.seq_parameter_set_id = sps.seq_parameter_set_id;
    // The PPS borrows the SPS, so that record must stay in place for as long as this pointer is
    // used.
    pps.sps = &sps;
    pps.entropy_coding_mode_flag = p.profile > 2 ? 1 : 0;
    pps.num_ref_idx_l0_default_active_minus1 = uint8_t(std::max(p.refCount - 1, 0));
    pps.weighted_pred_flag = p.profile > 2 ? 1 : 0;
    pps.deblocking_filter_control_present_flag = 1;
    pps.constrained_intra_pred_flag = p.constrainedIntraPred ? 1 : 0;
    bool high = false;
    switch (sps.profile_idc) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86: high = true; break;
        default: break;
    }
    pps.transform_8x8_mode_flag = (p.profile > 4 && high) ? 1 : 0;
    std::memcpy(pps.scaling_list_4x4, sps.scaling_list_4x4, sizeof pps.scaling_list_4x4);
    std::memcpy(pps.scaling_list_8x8, sps.scaling_list_8x8, sizeof pps.scaling_list_8x8);
    pps.second_chroma_qp_index_offset = high ? 0 : pps.chroma_qp_index_offset;
    return 0;
}

}  // namespace VELTO
