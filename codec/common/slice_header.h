#pragma once
// The NAL unit header and slice header records shared by the parser, the
// decoder, the encoder and the picture-management code.
#include <cstdint>

namespace VELTO {

struct PicParameterSet;
struct Picture;

// NAL unit header with the scalable extension of types 14 and 20. Without an
// extension idr_flag is (nal_unit_type == 5), no_inter_layer_pred_flag and
// output_flag are 1 and the rest 0, i.e. base-layer data.
struct NalHeader {
    uint8_t forbidden_zero_bit;
    uint8_t nal_ref_idc;
    uint8_t nal_unit_type;
    uint8_t svc_extension_flag;
    uint8_t idr_flag;
    uint8_t priority_id;
    uint8_t no_inter_layer_pred_flag;
    uint8_t dependency_id;
    uint8_t quality_id;
    uint8_t temporal_id;
    uint8_t use_ref_base_pic_flag;
    uint8_t discardable_flag;
    uint8_t output_flag;
    uint8_t reserved_three_2bits;
};

constexpr int kMaxMmcoOps = 32;

// dec_ref_pic_marking operations; the list ends after the first operation 0.
struct MemoryManagementOps {
    uint8_t memory_management_control_operation[kMaxMmcoOps];
    uint32_t difference_of_pic_nums_minus1[kMaxMmcoOps];
    uint8_t long_term_pic_num[kMaxMmcoOps];
    uint8_t long_term_frame_idx[kMaxMmcoOps];
    uint8_t max_long_term_frame_idx_plus1;
};

// Reference list sizes: 32 active entries plus one working slot for the list
// modification process.
constexpr int kMaxRefListEntries = 33;
// At most num_ref_idx_active (32) commands plus the end command.
constexpr int kMaxListModifications = 33;

struct RefPicListModification {
    uint8_t modification_of_pic_nums_idc[kMaxListModifications];  // 3 ends the list
    uint32_t abs_diff_pic_num_minus1[kMaxListModifications];
    uint8_t long_term_pic_num[kMaxListModifications];
};

struct PredWeight {
    uint8_t luma_weight_flag;
    int8_t luma_weight;
    int8_t luma_offset;
    uint8_t chroma_weight_flag;
    int8_t chroma_weight[2];  // Cb, Cr
    int8_t chroma_offset[2];
};

// nal_unit_type values the codec reads or writes.
enum NalUnitType : uint8_t {
    kNalSlice = 1,            // slice of a non-IDR picture
    kNalPartitionA = 2,       // slice data partition A
    kNalPartitionB = 3,
    kNalPartitionC = 4,
    kNalIdrSlice = 5,
    kNalSei = 6,
    kNalSps = 7,
    kNalPps = 8,
    kNalAccessUnitDelimiter = 9,
    kNalEndOfSequence = 10,
    kNalEndOfStream = 11,
    kNalFiller = 12,
    kNalPrefix = 14,          // prefix NAL unit of the scalable extension
    kNalSubsetSps = 15,
    kNalSliceExtension = 20,  // slice of the scalable extension
    kNalFragment = 28,        // fragmentation unit (FU-A)
};

// Units that carry a slice header: types 1, 2, 5 and 20.
constexpr bool IsCodedSlice(uint32_t type) {
    return type == kNalSlice || type == kNalPartitionA || type == kNalIdrSlice || type == kNalSliceExtension;
}

enum SliceType : uint8_t { kSliceP = 0, kSliceB = 1, kSliceI = 2, kSliceSP = 3, kSliceSI = 4 };

struct SliceHeader {
    NalHeader nal;
    uint32_t first_mb_in_slice;
    uint8_t slice_type_raw;  // slice_type as read, 0..9
    uint8_t slice_type;      // slice_type mod 5 (SliceType)
    uint8_t pic_parameter_set_id;
    PicParameterSet* pps;
    uint8_t colour_plane_id;
    uint32_t frame_num;
    uint8_t field_pic_flag;
    uint8_t bottom_field_flag;
    int8_t IdrPicFlag;
    uint32_t idr_pic_id;
    uint8_t nal_ref_idc;
    uint32_t pic_order_cnt_lsb;
    int32_t delta_pic_order_cnt_bottom;
    int32_t delta_pic_order_cnt[2];
    uint8_t redundant_pic_cnt;
    uint8_t direct_spatial_mv_pred_flag;
    uint8_t num_ref_idx_l0_active_minus1;
    uint8_t num_ref_idx_l1_active_minus1;

    // Filled by the reference list construction.
    int32_t refPicListLength[2];
    Picture* RefPicList[2][kMaxRefListEntries];

    RefPicListModification modification[2];

    uint8_t luma_log2_weight_denom;
    uint8_t chroma_log2_weight_denom;
    PredWeight weights[2][32];

    uint8_t no_output_of_prior_pics_flag;
    uint8_t long_term_reference_flag;
    uint8_t adaptive_ref_pic_marking_mode_flag;
    MemoryManagementOps mmco;

    uint8_t cabac_init_idc;
    int8_t slice_qp_delta;
    uint8_t sp_for_switch_flag;
    int8_t slice_qs_delta;
    uint8_t disable_deblocking_filter_idc;
    int8_t FilterOffsetA;  // 2 * slice_alpha_c0_offset_div2
    int8_t FilterOffsetB;  // 2 * slice_beta_offset_div2
    uint32_t slice_group_change_cycle;

    // The NAL unit the header came from (set by the decoder when it queues it)
    // and the bit offset of slice_data() from the unit's first byte.
    const uint8_t* nalData;
    uint32_t nalLength;
    uint32_t sliceDataBitOffset;

    // Scalable extension.
    uint8_t base_pred_weight_table_flag;
    uint8_t store_ref_base_pic_flag;
    uint8_t adaptive_ref_base_pic_marking_mode_flag;
    MemoryManagementOps baseMmco;
    uint32_t ref_layer_dq_id;
    uint8_t disable_inter_layer_deblocking_filter_idc;
    int8_t inter_layer_slice_alpha_c0_offset_div2;
    int8_t inter_layer_slice_beta_offset_div2;
    uint8_t constrained_intra_resampling_flag;
    uint8_t ref_layer_chroma_phase_x_plus1_flag;
    uint8_t ref_layer_chroma_phase_y_plus1;
    int16_t scaled_ref_layer_left_offset;
    int16_t scaled_ref_layer_top_offset;
    int16_t scaled_ref_layer_right_offset;
    int16_t scaled_ref_layer_bottom_offset;
    uint8_t slice_skip_flag;
    uint32_t num_mbs_in_slice_minus1;
    uint8_t adaptive_base_mode_flag;
    uint8_t default_base_mode_flag;
    uint8_t adaptive_motion_prediction_flag;
    uint8_t default_motion_prediction_flag;
    uint8_t adaptive_residual_prediction_flag;
    uint8_t default_residual_prediction_flag;
    uint8_t tcoeff_level_prediction_flag;
    uint8_t scan_idx_start;
    uint8_t scan_idx_end;
};

}  // namespace VELTO
