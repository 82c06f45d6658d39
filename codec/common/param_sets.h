#pragma once
// Sequence and picture parameter set records. Each field is the syntax element
// of the same name; derived values are noted. Records start zeroed and are
// filled by the stream parser or by the encoder from its settings.
#include <cstdint>

namespace VELTO {

struct HrdParameters {
    uint8_t cpb_cnt_minus1;
    uint8_t bit_rate_scale;
    uint8_t cpb_size_scale;
    uint32_t bit_rate_value_minus1[32];
    uint32_t cpb_size_value_minus1[32];
    uint8_t cbr_flag[32];
    uint32_t initial_cpb_removal_delay_length_minus1;
    uint32_t cpb_removal_delay_length_minus1;
    uint32_t dpb_output_delay_length_minus1;
    uint32_t time_offset_length;
};

struct VuiParameters {
    uint8_t aspect_ratio_info_present_flag;
    uint8_t aspect_ratio_idc;
    uint16_t sar_width;  // 1:1 unless the stream gives a ratio
    uint16_t sar_height;
    uint8_t overscan_info_present_flag;
    uint8_t overscan_appropriate_flag;
    uint8_t video_signal_type_present_flag;
    uint8_t video_format;
    uint8_t video_full_range_flag;
    uint8_t colour_description_present_flag;
    uint8_t colour_primaries;
    uint8_t transfer_characteristics;
    uint8_t matrix_coefficients;
    uint8_t chroma_loc_info_present_flag;
    uint8_t chroma_sample_loc_type_top_field;
    uint8_t chroma_sample_loc_type_bottom_field;
    uint8_t timing_info_present_flag;
    uint32_t time_scale;
    uint32_t num_units_in_tick;
    uint8_t fixed_frame_rate_flag;
    uint8_t nal_hrd_parameters_present_flag;
    HrdParameters nal_hrd;
    uint8_t vcl_hrd_parameters_present_flag;
    HrdParameters vcl_hrd;
    uint8_t low_delay_hrd_flag;
    uint8_t pic_struct_present_flag;
    uint8_t bitstream_restriction_flag;
    uint8_t motion_vectors_over_pic_boundaries_flag;
    uint8_t max_bytes_per_pic_denom;
    uint8_t max_bits_per_mb_denom;
    uint8_t log2_max_mv_length_vertical;
    uint8_t log2_max_mv_length_horizontal;
    uint8_t max_num_reorder_frames;
    uint8_t max_dec_frame_buffering;
};

struct SeqParameterSet {
    uint8_t profile_idc;
    uint8_t constraint_set0_flag;
    uint8_t constraint_set1_flag;
    uint8_t constraint_set2_flag;
    uint8_t constraint_set3_flag;
    uint8_t constraint_set4_flag;
    uint8_t constraint_set5_flag;
    uint8_t reserved_zero_2bits;
    uint8_t level_idc;  // 9 for level 1b
    uint8_t seq_parameter_set_id;
    uint8_t chroma_format_idc;  // 1 when the profile carries none
    uint8_t separate_colour_plane_flag;
    uint32_t ChromaArrayType;  // derived
    uint8_t bit_depth_luma_minus8;
    uint8_t bit_depth_chroma_minus8;
    uint8_t qpprime_y_zero_transform_bypass_flag;
    uint8_t seq_scaling_matrix_present_flag;
    uint8_t seq_scaling_list_present_flag[12];
    uint8_t scaling_list_4x4[6][16];  // raster order
    uint8_t scaling_list_8x8[6][64];
    uint8_t log2_max_frame_num_minus4;
    uint8_t pic_order_cnt_type;
    uint8_t log2_max_pic_order_cnt_lsb_minus4;
    uint8_t delta_pic_order_always_zero_flag;
    int32_t offset_for_non_ref_pic;
    int32_t offset_for_top_to_bottom_field;
    uint32_t num_ref_frames_in_pic_order_cnt_cycle;
    int32_t offset_for_ref_frame[255];
    uint8_t max_num_ref_frames;
    uint8_t gaps_in_frame_num_value_allowed_flag;
    uint32_t pic_width_in_mbs_minus1;
    uint32_t pic_height_in_map_units_minus1;
    uint32_t PicSizeInMapUnits;  // derived
    uint8_t frame_mbs_only_flag;
    uint8_t mb_adaptive_frame_field_flag;
    uint8_t direct_8x8_inference_flag;
    uint8_t frame_cropping_flag;
    uint32_t frame_crop_left_offset;
    uint32_t frame_crop_right_offset;
    uint32_t frame_crop_top_offset;
    uint32_t frame_crop_bottom_offset;
    uint32_t CropUnitX;  // derived
    uint32_t CropUnitY;  // derived
    uint8_t vui_parameters_present_flag;
    VuiParameters vui;
    // Scalable extension (profiles 83 and 86).
    uint8_t inter_layer_deblocking_filter_control_present_flag;
    uint8_t extended_spatial_scalability_idc;
    uint8_t chroma_phase_x_plus1_flag;
    uint8_t chroma_phase_y_plus1;
    uint8_t seq_ref_layer_chroma_phase_x_plus1_flag;
    uint8_t seq_ref_layer_chroma_phase_y_plus1;
    int16_t seq_scaled_ref_layer_left_offset;
    int16_t seq_scaled_ref_layer_top_offset;
    int16_t seq_scaled_ref_layer_right_offset;
    int16_t seq_scaled_ref_layer_bottom_offset;
    uint8_t seq_tcoeff_level_prediction_flag;
    uint8_t adaptive_tcoeff_level_prediction_flag;
    uint8_t slice_header_restriction_flag;  // 1 unless the extension clears it

    // Record lifetime: Create stores a new zeroed record (null when memory runs
    // out) and returns 0; Destroy deletes a non-null record, nulls the pointer
    // and returns 0.
    static int Create(SeqParameterSet** record);
    static int Destroy(SeqParameterSet** record);

    // ChromaArrayType = 0 with separate colour planes, else chroma_format_idc.
    void DeriveChromaArrayType();
    // CropUnitX/Y from ChromaArrayType (derive it first) and frame_mbs_only_flag.
    void DeriveCropUnits();

    uint32_t MaxFrameNum() const { return 1u << (log2_max_frame_num_minus4 + 4); }
    uint32_t MaxPicOrderCntLsb() const { return 1u << (log2_max_pic_order_cnt_lsb_minus4 + 4); }
};

struct PicParameterSet {
    uint8_t pic_parameter_set_id;
    uint8_t seq_parameter_set_id;
    SeqParameterSet* sps;  // the set it refers to; not owned
    uint8_t entropy_coding_mode_flag;
    uint8_t bottom_field_pic_order_in_frame_present_flag;
    uint8_t num_slice_groups_minus1;
    uint8_t slice_group_map_type;
    uint32_t run_length_minus1[8];
    uint32_t top_left[8];
    uint32_t bottom_right[8];
    uint8_t slice_group_change_direction_flag;
    uint32_t slice_group_change_rate_minus1;  // up to PicSizeInMapUnits - 1
    uint32_t pic_size_in_map_units_minus1;
    uint8_t* slice_group_id;  // one entry per map unit; owned by the record
    uint8_t num_ref_idx_l0_default_active_minus1;
    uint8_t num_ref_idx_l1_default_active_minus1;
    uint8_t weighted_pred_flag;
    uint8_t weighted_bipred_idc;
    int8_t pic_init_qp_minus26;
    int8_t pic_init_qs_minus26;
    int8_t chroma_qp_index_offset;
    uint8_t deblocking_filter_control_present_flag;
    uint8_t constrained_intra_pred_flag;
    uint8_t redundant_pic_cnt_present_flag;
    uint8_t transform_8x8_mode_flag;
    uint8_t pic_scaling_matrix_present_flag;
    uint8_t pic_scaling_list_present_flag[12];
    uint8_t scaling_list_4x4[6][16];
    uint8_t scaling_list_8x8[6][64];
    int8_t second_chroma_qp_index_offset;  // chroma_qp_index_offset unless sent

    // As for the SPS; Destroy also frees the slice-group map.
    static int Create(PicParameterSet** record);
    static int Destroy(PicParameterSet** record);
};

}  // namespace VELTO
