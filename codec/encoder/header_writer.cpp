/*
 * Serialises H.264 sequence parameter sets, picture parameter sets and slice headers into a
 * BitWriter, field by field in the order a decoder parses them. The two parameter-set writers
 * produce a whole NAL unit: they open it on the NalWriter, reset the bit buffer, write the header
 * byte and fields, then go through Finish, which moves the escaped bytes to the output. The
 * slice-header writer leaves its bits in the buffer and follows slice.pps to pps.sps for field
 * widths and conditions. The int results are 0 on every path; an output overflow met in Finish
 * shows in bits.overflow instead.
 */
#include "encoder/header_writer.h"

#include "common/std_tables.h"

namespace VELTO {

namespace HeaderWriter {

namespace {

// Decides whether the SPS has the chroma format, bit depth and scaling matrix fields and whether
// the PPS has its 8x8 transform tail. Both writers ask it about the same profile_idc, which keeps
// the two sets consistent: 100 (High) gives true, 66 and 77 give false.
bool HighProfile(uint8_t profileIdc) {
    switch (profileIdc) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86: return true;
        default: return false;
    }
}

// Ceil(Log2(n)) for n >= 1.
int CeilLog2(uint32_t n) {
    // Counts up to the first power of two that is not below n: 1 gives 0, 4 gives 2, 5 gives 3.
    // The shift is done in 64 bits because an n above 2^31 needs bits = 32.
    int bits = 0;
    while ((uint64_t{1} << bits) < n) ++bits;
    return bits;
}

// Writes the optional VUI block at the end of the SPS. A cleared presence flag must drop its whole
// group, because the decoder then reads the next flag at once.
void WriteVui(BitWriter& b, const VuiParameters& v) {
    b.PutBits(v.aspect_ratio_info_present_flag, 1);
    if (v.aspect_ratio_info_present_flag) {
        b.PutBits(v.aspect_ratio_idc, 8);
        // 255 is Extended_SAR, the one aspect_ratio_idc followed by an explicit width and height.
        if (v.aspect_ratio_idc == 255) {
            b.PutBits(v.sar_width, 16);
            b.PutBits(v.sar_height, 16);
        }
    }
    b.PutBits(v.overscan_info_present_flag, 1);
    if (v.overscan_info_present_flag) b.PutBits(v.overscan_appropriate_flag, 1);
    b.PutBits(v.video_signal_type_present_flag, 1);
    if (v.video_signal_type_present_flag) {
        b.PutBits(v.video_format, 3);
        b.PutBits(v.video_full_range_flag, 1);
        b.PutBits(v.colour_description_present_flag, 1);
        if (v.colour_description_present_flag) {
            b.PutBits(v.colour_primaries, 8);
            b.PutBits(v.transfer_characteristics, 8);
            b.PutBits(v.matrix_coefficients, 8);
        }
    }
    b.PutBits(v.chroma_loc_info_present_flag, 1);
    if (v.chroma_loc_info_present_flag) {
        b.PutUe(v.chroma_sample_loc_type_top_field);
        b.PutUe(v.chroma_sample_loc_type_bottom_field);
    }
    b.PutBits(v.timing_info_present_flag, 1);
    if (v.timing_info_present_flag) {
        // The 32-bit timing values go out as two halves, high half first, which gives the same
        // bits as one 32-bit field: a time_scale of 90000 is sent as 0x0001, then 0x5f90.
        b.PutBits(v.num_units_in_tick >> 16, 16);
        b.PutBits(v.num_units_in_tick & 0xffff, 16);
        b.PutBits(v.time_scale >> 16, 16);
        b.PutBits(v.time_scale & 0xffff, 16);
        b.PutBits(v.fixed_frame_rate_flag, 1);
    }
    b.PutBits(v.nal_hrd_parameters_present_flag, 1);
    if (v.nal_hrd_parameters_present_flag) WriteHrdParameters(b, v.nal_hrd);
    b.PutBits(v.vcl_hrd_parameters_present_flag, 1);
    if (v.vcl_hrd_parameters_present_flag) WriteHrdParameters(b, v.vcl_hrd);
    // The low-delay flag is shared by both HRD blocks, so it is sent once if either of them is
    // present.
    if (v.nal_hrd_parameters_present_flag || v.vcl_hrd_parameters_present_flag) b.PutBits(v.low_delay_hrd_flag, 1);
    b.PutBits(v.pic_struct_present_flag, 1);
    b.PutBits(v.bitstream_restriction_flag, 1);
    if (v.bitstream_restriction_flag) {
        b.PutBits(v.motion_vectors_over_pic_boundaries_flag, 1);
        b.PutUe(v.max_bytes_per_pic_denom);
        b.PutUe(v.max_bits_per_mb_denom);
        b.PutUe(v.log2_max_mv_length_horizontal);
        b.PutUe(v.log2_max_mv_length_vertical);
        b.PutUe(v.max_num_reorder_frames);
        b.PutUe(v.max_dec_frame_buffering);
    }
}

// Ends a parameter-set NAL unit. The partial word has to be flushed before AppendEscaped runs,
// because bits.current tells it where the payload stops. An output overflow is copied to the
// BitWriter; the flag is only set here, not cleared.
void Finish(BitWriter& bits, NalWriter& nal) {
    bits.FlushWord();
    nal.AppendEscaped(bits.current);
    if (nal.overflow) bits.overflow = 1;
}

// Writes the explicit weights of list 0 and, in B slices, of list 1. The chroma fields drop out
// when ChromaArrayType is 0, that is for monochrome or separately coded colour planes.
void WritePredWeightTable(BitWriter& b, const SliceHeader& s, uint32_t chromaArrayType) {
    b.PutUe(s.luma_log2_weight_denom);
    if (chromaArrayType != 0) b.PutUe(s.chroma_log2_weight_denom);
    const int lists = s.slice_type == kSliceB ? 2 : 1;
    for (int l = 0; l < lists; ++l) {
        // The active count is stored minus one, so a 2 means three entries. The loop also stops at
        // 32, the largest list H.264 allows.
        const int count = (l == 0 ? s.num_ref_idx_l0_active_minus1 : s.num_ref_idx_l1_active_minus1) + 1;
        for (int i = 0; i < count && i < 32; ++i) {
            const PredWeight& w = s.weights[l][i];
            b.PutBits(w.luma_weight_flag, 1);
            if (w.luma_weight_flag) {
                b.PutSe(w.luma_weight);
                b.PutSe(w.luma_offset);
            }
            if (chromaArrayType != 0) {
                // One flag covers both chroma components; if it is set, weight and offset follow
                // for Cb and then for Cr.
                b.PutBits(w.chroma_weight_flag, 1);
                if (w.chroma_weight_flag)
                    for (int j = 0; j < 2; ++j) {
                        b.PutSe(w.chroma_weight[j]);
                        b.PutSe(w.chroma_offset[j]);
                    }
            }
        }
    }
}

// Writes how the decoder is to mark reference pictures; WriteSliceHeader calls it only when
// nal_ref_idc is not 0. An IDR picture has two flags and no command list, since it drops the
// earlier references by itself.
void WriteDecRefPicMarking(BitWriter& b, const SliceHeader& s) {
    if (s.IdrPicFlag) {
        b.PutBits(s.no_output_of_prior_pics_flag, 1);
        b.PutBits(s.long_term_reference_flag, 1);
        return;
    }
    b.PutBits(s.adaptive_ref_pic_marking_mode_flag, 1);
    if (!s.adaptive_ref_pic_marking_mode_flag) return;
    const MemoryManagementOps& m = s.mmco;
    for (int i = 0; i < kMaxMmcoOps; ++i) {
        // The last slot is read as 0 whatever the array holds, so the command list always gets its
        // terminator.
        const uint8_t op = i == kMaxMmcoOps - 1 ? 0 : m.memory_management_control_operation[i];
        b.PutUe(op);
        if (op == 0) break;
        // Operands depend on the operation. Operation 3 turns a short-term picture into a
        // long-term one and carries two of them, the picture number difference and then the frame
        // index; operation 5 carries none.
        if (op == 1 || op == 3) b.PutUe(m.difference_of_pic_nums_minus1[i]);
        if (op == 2) b.PutUe(m.long_term_pic_num[i]);
        if (op == 3 || op == 6) b.PutUe(m.long_term_frame_idx[i]);
        if (op == 4) b.PutUe(m.max_long_term_frame_idx_plus1);
    }
}

}  // namespace

// Shared by the NAL and VCL variants in the VUI. A cpb_cnt_minus1 of 0 still means one entry,
// hence the inclusive bound; the second bound stops at 32 entries.
int WriteHrdParameters(BitWriter& b, const HrdParameters& h) {
    b.PutUe(h.cpb_cnt_minus1);
    b.PutBits(h.bit_rate_scale, 4);
    b.PutBits(h.cpb_size_scale, 4);
    for (int i = 0; i <= h.cpb_cnt_minus1 && i < 32; ++i) {
        b.PutUe(h.bit_rate_value_minus1[i]);
        b.PutUe(h.cpb_size_value_minus1[i]);
        b.PutBits(h.cbr_flag[i], 1);
    }
    b.PutBits(h.initial_cpb_removal_delay_length_minus1, 5);
    b.PutBits(h.cpb_removal_delay_length_minus1, 5);
    b.PutBits(h.dpb_output_delay_length_minus1, 5);
    b.PutBits(h.time_offset_length, 5);
    return 0;
}

// Codes a list as differences between successive values in zigzag order, starting from 8, and cuts
// off the trailing run of equal values. Sixteen values of 16 become the flag 1, then +8, then -16,
// and the decoder fills in the rest. With present 0 the flag is all that is written.
int WriteScalingList(BitWriter& b, const uint8_t* values, int size, uint8_t present) {
    b.PutBits(present, 1);
    if (!present) return 0;
    const uint8_t* scan = size == 16 ? kZigZag4x4 : kZigZag8x8;
    // Start of the trailing run of equal values.
    int runStart = 0;
    // Searches backwards for the last value that differs from its predecessor. In a flat list
    // there is none, runStart stays 0 and the first value is still sent.
    for (int i = size - 1; i > 0; --i)
        if (values[scan[i]] != values[scan[i - 1]]) {
            runStart = i;
            break;
        }
    int last = 8;
    for (int i = 0; i <= runStart; ++i) {
        const int v = values[scan[i]];
        // The difference is wrapped into -128..127 because the decoder adds it modulo 256: going
        // from 10 to 200 is +190 and is sent as -66.
        b.PutSe(int8_t(uint8_t(v - last)));
        last = v;
    }
    // nextScale 0 makes the decoder repeat the last value.
    if (runStart < size - 1) b.PutSe(int8_t(uint8_t(0 - last)));
    return 0;
}

int WriteSeqParameterSet(SeqParameterSet& s, BitWriter& b, uint8_t** output, const uint8_t* outputEnd,
                         NalWriter& nal, NalUnit& record) {
    nal.Begin(b.start, output, &record, outputEnd);
    b.Reset();
    // The 3 in the upper bits is nal_ref_idc, the highest reference priority.
    b.PutBits(3u << 5 | kNalSps, 8);
    b.PutBits(s.profile_idc, 8);
    b.PutBits(s.constraint_set0_flag, 1);
    b.PutBits(s.constraint_set1_flag, 1);
    b.PutBits(s.constraint_set2_flag, 1);
    b.PutBits(s.constraint_set3_flag, 1);
    b.PutBits(s.constraint_set4_flag, 1);
    b.PutBits(s.constraint_set5_flag, 1);
    b.PutBits(s.reserved_zero_2bits, 2);
    b.PutBits(s.level_idc, 8);
    b.PutUe(s.seq_parameter_set_id);
    if (HighProfile(s.profile_idc)) {
        b.PutUe(s.chroma_format_idc);
        if (s.chroma_format_idc == 3) b.PutBits(s.separate_colour_plane_flag, 1);
        b.PutUe(s.bit_depth_luma_minus8);
        b.PutUe(s.bit_depth_chroma_minus8);
        b.PutBits(s.qpprime_y_zero_transform_bypass_flag, 1);
        b.PutBits(s.seq_scaling_matrix_present_flag, 1);
        if (s.seq_scaling_matrix_present_flag) {
            // 4:4:4 has 8x8 lists for Cb and Cr as well, which makes twelve lists instead of
            // eight. Indexes 0 to 5 are the 4x4 lists, so index 6 is scaling_list_8x8[0].
            const int lists = s.chroma_format_idc == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                if (i < 6)
                    WriteScalingList(b, s.scaling_list_4x4[i], 16, s.seq_scaling_list_present_flag[i]);
                else
                    WriteScalingList(b, s.scaling_list_8x8[i - 6], 64, s.seq_scaling_list_present_flag[i]);
            }
        }
    }
    b.PutUe(s.log2_max_frame_num_minus4);
    b.PutUe(s.pic_order_cnt_type);
    // Picture order count type 2 adds no fields, as output order then follows decoding order.
    if (s.pic_order_cnt_type == 0) {
        b.PutUe(s.log2_max_pic_order_cnt_lsb_minus4);
    } else if (s.pic_order_cnt_type == 1) {
        b.PutBits(s.delta_pic_order_always_zero_flag, 1);
        b.PutSe(s.offset_for_non_ref_pic);
        b.PutSe(s.offset_for_top_to_bottom_field);
        b.PutUe(s.num_ref_frames_in_pic_order_cnt_cycle);
        for (uint32_t i = 0; i < s.num_ref_frames_in_pic_order_cnt_cycle && i < 255; ++i)
            b.PutSe(s.offset_for_ref_frame[i]);
    }
    b.PutUe(s.max_num_ref_frames);
    b.PutBits(s.gaps_in_frame_num_value_allowed_flag, 1);
    b.PutUe(s.pic_width_in_mbs_minus1);
    b.PutUe(s.pic_height_in_map_units_minus1);
    b.PutBits(s.frame_mbs_only_flag, 1);
    if (!s.frame_mbs_only_flag) b.PutBits(s.mb_adaptive_frame_field_flag, 1);
    b.PutBits(s.direct_8x8_inference_flag, 1);
    b.PutBits(s.frame_cropping_flag, 1);
    if (s.frame_cropping_flag) {
        b.PutUe(s.frame_crop_left_offset);
        b.PutUe(s.frame_crop_right_offset);
        b.PutUe(s.frame_crop_top_offset);
        b.PutUe(s.frame_crop_bottom_offset);
    }
    // These calls put derived values into s, not into the stream, which is why s cannot be const.
    // WriteSliceHeader depends on ChromaArrayType when it writes a weight table.
    s.DeriveChromaArrayType();
    s.DeriveCropUnits();
    b.PutBits(s.vui_parameters_present_flag, 1);
    if (s.vui_parameters_present_flag) WriteVui(b, s.vui);
    Finish(b, nal);
    return 0;
}

// p.sps may be null here, unlike in WriteSliceHeader; the PPS is then written without its High
// profile tail.
int WritePicParameterSet(const PicParameterSet& p, BitWriter& b, uint8_t** output, const uint8_t* outputEnd,
                         NalWriter& nal, NalUnit& record) {
    nal.Begin(b.start, output, &record, outputEnd);
    b.Reset();
    b.PutBits(3u << 5 | kNalPps, 8);
    b.PutUe(p.pic_parameter_set_id);
    b.PutUe(p.seq_parameter_set_id);
    b.PutBits(p.entropy_coding_mode_flag, 1);
    b.PutBits(p.bottom_field_pic_order_in_frame_present_flag, 1);
    b.PutUe(p.num_slice_groups_minus1);
    if (p.num_slice_groups_minus1 > 0) {
        const int groups = p.num_slice_groups_minus1 + 1;
        b.PutUe(p.slice_group_map_type);
        switch (p.slice_group_map_type) {
            case 0:
                for (int i = 0; i < groups && i < 8; ++i) b.PutUe(p.run_length_minus1[i]);
                break;
            case 2:
                // Type 2 gives a rectangle for each group but the last, which takes the map units
                // left over: three groups need two rectangles.
                for (int i = 0; i < groups - 1 && i < 8; ++i) {
                    b.PutUe(p.top_left[i]);
                    b.PutUe(p.bottom_right[i]);
                }
                break;
            case 3: case 4: case 5:
                b.PutBits(p.slice_group_change_direction_flag, 1);
                b.PutUe(p.slice_group_change_rate_minus1);
                break;
            case 6: {
                b.PutUe(p.pic_size_in_map_units_minus1);
                // Each id takes just enough bits for the number of groups, so three groups use 2
                // bits per map unit.
                const int bits = CeilLog2(uint32_t(groups));
                for (uint32_t i = 0; bits > 0 && p.slice_group_id && i <= p.pic_size_in_map_units_minus1; ++i)
                    b.PutBits(p.slice_group_id[i], bits);
                break;
            }
            default:
                break;
        }
    }
    b.PutUe(p.num_ref_idx_l0_default_active_minus1);
    b.PutUe(p.num_ref_idx_l1_default_active_minus1);
    b.PutBits(p.weighted_pred_flag, 1);
    b.PutBits(p.weighted_bipred_idc, 2);
    b.PutSe(p.pic_init_qp_minus26);
    b.PutSe(p.pic_init_qs_minus26);
    b.PutSe(p.chroma_qp_index_offset);
    b.PutBits(p.deblocking_filter_control_present_flag, 1);
    b.PutBits(p.constrained_intra_pred_flag, 1);
    b.PutBits(p.redundant_pic_cnt_present_flag, 1);
    // A decoder detects this tail by finding more payload data after the previous flag, so it is
    // written only for profiles that define it.
    if (p.sps && HighProfile(p.sps->profile_idc)) {
        b.PutBits(p.transform_8x8_mode_flag, 1);
        b.PutBits(p.pic_scaling_matrix_present_flag, 1);
        if (p.pic_scaling_matrix_present_flag) {
            // Without the 8x8 transform only the six 4x4 lists are sent. With it two 8x8 lists
            // join them, or six in 4:4:4, giving 8 or 12.
            const int lists = 6 + (p.transform_8x8_mode_flag ? (p.sps->chroma_format_idc == 3 ? 6 : 2) : 0);
            for (int i = 0; i < lists; ++i) {
                if (i < 6)
                    WriteScalingList(b, p.scaling_list_4x4[i], 16, p.pic_scaling_list_present_flag[i]);
                else
                    WriteScalingList(b, p.scaling_list_8x8[i - 6], 64, p.pic_scaling_list_present_flag[i]);
            }
        }
        b.PutSe(p.second_chroma_qp_index_offset);
    }
    Finish(b, nal);
    return 0;
}

// The first idc doubles as the switch: a 3 there means the list keeps its default order, and a
// single 0 bit is written.
int WriteRefPicListModification(BitWriter& b, const SliceHeader& s, int list) {
    const RefPicListModification& m = s.modification[list];
    const uint8_t flag = m.modification_of_pic_nums_idc[0] != 3;
    b.PutBits(flag, 1);
    if (!flag) return 0;
    const int limit = (list == 0 ? s.num_ref_idx_l0_active_minus1 : s.num_ref_idx_l1_active_minus1) + 1;
    for (int i = 0; i < kMaxListModifications; ++i) {
        // Past the active count the entry is replaced by the end code 3. With two active
        // references at most two commands go out before it.
        const uint8_t idc = i >= limit ? 3 : m.modification_of_pic_nums_idc[i];
        b.PutUe(idc);
        if (idc == 3) break;
        if (idc == 0 || idc == 1) b.PutUe(m.abs_diff_pic_num_minus1[i]);
        if (idc == 2) b.PutUe(m.long_term_pic_num[i]);
    }
    return 0;
}

// Needs s.pps and its sps to be set, as both are dereferenced at once. They must be the sets the
// decoder has under these ids, since they fix field widths and which fields exist.
int WriteSliceHeader(const SliceHeader& s, BitWriter& b) {
    const PicParameterSet& pps = *s.pps;
    const SeqParameterSet& sps = *pps.sps;
    b.Reset();
    // An IDR slice with nal_ref_idc 3 gives the byte 0x65.
    b.PutBits(uint32_t(s.nal_ref_idc) << 5 | (s.IdrPicFlag ? kNalIdrSlice : kNalSlice), 8);
    b.PutUe(s.first_mb_in_slice);
    // The stream gets slice_type_raw while the tests below use slice_type, so the two must
    // describe the same kind of slice.
    b.PutUe(s.slice_type_raw);
    b.PutUe(s.pic_parameter_set_id);
    if (sps.separate_colour_plane_flag) b.PutBits(s.colour_plane_id, 2);
    // The width comes from the SPS: log2_max_frame_num_minus4 = 0 means 4 bits, so frame_num must
    // already be reduced modulo 16.
    b.PutBits(s.frame_num, sps.log2_max_frame_num_minus4 + 4);
    if (!sps.frame_mbs_only_flag) {
        b.PutBits(s.field_pic_flag, 1);
        if (s.field_pic_flag) b.PutBits(s.bottom_field_flag, 1);
    }
    if (s.IdrPicFlag) b.PutUe(s.idr_pic_id);
    if (sps.pic_order_cnt_type == 0) {
        b.PutBits(s.pic_order_cnt_lsb, sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
        if (pps.bottom_field_pic_order_in_frame_present_flag && !s.field_pic_flag)
            b.PutSe(s.delta_pic_order_cnt_bottom);
    }
    if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
        b.PutSe(s.delta_pic_order_cnt[0]);
        if (pps.bottom_field_pic_order_in_frame_present_flag && !s.field_pic_flag) b.PutSe(s.delta_pic_order_cnt[1]);
    }
    if (pps.redundant_pic_cnt_present_flag) b.PutUe(s.redundant_pic_cnt);
    const uint8_t type = s.slice_type;
    if (type == kSliceB) b.PutBits(s.direct_spatial_mv_pred_flag, 1);
    if (type == kSliceP || type == kSliceSP || type == kSliceB) {
        // The counts are sent only if they differ from the PPS defaults, which the decoder uses
        // otherwise. In a B slice a difference in either list sends both counts.
        const uint8_t override = s.num_ref_idx_l0_active_minus1 != pps.num_ref_idx_l0_default_active_minus1 ||
                                 (type == kSliceB &&
                                  s.num_ref_idx_l1_active_minus1 != pps.num_ref_idx_l1_default_active_minus1);
        b.PutBits(override, 1);
        if (override) {
            b.PutUe(s.num_ref_idx_l0_active_minus1);
            if (type == kSliceB) b.PutUe(s.num_ref_idx_l1_active_minus1);
        }
    }
    if (type != kSliceI && type != kSliceSI) {
        WriteRefPicListModification(b, s, 0);
        if (type == kSliceB) WriteRefPicListModification(b, s, 1);
    }
    // Only explicit weighting needs a table. A weighted_bipred_idc of 2 is implicit weighting,
    // whose weights the decoder derives by itself.
    if ((pps.weighted_pred_flag && (type == kSliceP || type == kSliceSP)) ||
        (pps.weighted_bipred_idc == 1 && type == kSliceB))
        WritePredWeightTable(b, s, sps.ChromaArrayType);
    if (s.nal_ref_idc != 0) WriteDecRefPicMarking(b, s);
    if (pps.entropy_coding_mode_flag && type != kSliceI && type != kSliceSI) b.PutUe(s.cabac_init_idc);
    b.PutSe(s.slice_qp_delta);
    if (type == kSliceSP) b.PutBits(s.sp_for_switch_flag, 1);
    if (type == kSliceSP || type == kSliceSI) b.PutSe(s.slice_qs_delta);
    if (pps.deblocking_filter_control_present_flag) {
        b.PutUe(s.disable_deblocking_filter_idc);
        if (s.disable_deblocking_filter_idc != 1) {
            // The syntax carries half the filter offset, so an offset of 6 is sent as 3 and the
            // stored offsets are expected to be even.
            b.PutSe(s.FilterOffsetA >> 1);
            b.PutSe(s.FilterOffsetB >> 1);
        }
    }
    if (pps.num_slice_groups_minus1 > 0 && pps.slice_group_map_type >= 3 && pps.slice_group_map_type <= 5) {
        const uint32_t rate = pps.slice_group_change_rate_minus1 + 1;
        b.PutBits(s.slice_group_change_cycle, CeilLog2(sps.PicSizeInMapUnits / rate + 1));
    }
    if (pps.entropy_coding_mode_flag) {
        // CABAC data starts on a byte boundary, and the gap is filled with one bits. With 13 bits
        // in the word, freeBits is 19 and pad is 3, so 111 is added and 16 bits stay free.
        const int pad = b.freeBits & 7;
        if (pad) b.PutBits((1u << pad) - 1, pad);
        if (b.freeBits != 32) b.AlignWord();
    }
    return 0;
}

}  // namespace HeaderWriter

}  // namespace VELTO
