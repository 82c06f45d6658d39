// Slice headers (with list modification, prediction weights, reference
// marking and the scalable extension) and prefix NAL units.
#include <cstring>

#include "parser/parser_impl.h"

namespace VELTO {

namespace {

// Reads slice headers and prefix units field by field in bitstream order, where each field's
// presence depends on the NAL header, the PPS, the SPS or fields read before it. Reading one field
// too many or too few would shift everything after it, so the order of the conditions is as
// binding as the reads. ParseSliceHeader fills slice_ from nal_ and the stored sets, with helpers
// for lists, weights and marking; ParsePrefixNalUnit fills prefix_ and shares the marking helper.
// Both clear their record first, so zero stands for a field that was not coded.
bool IsB(uint8_t t) { return t == kSliceB; }
// SI counts with I: neither has reference lists, so both skip the list commands and
// cabac_init_idc.
bool IsIntra(uint8_t t) { return t == kSliceI || t == kSliceSI; }

// dec_ref_pic_marking operations: at most 32, ending after operation 0.
void ParseMemoryManagement(BitReader& br, MemoryManagementOps& m) {
    // The caller's record is zeroed, so unused slots read as operation 0, the same value that ends
    // the list.
    for (int i = 0; i < kMaxMmcoOps && !br.error; ++i) {
        const uint32_t op = br.ReadUe(6);
        m.memory_management_control_operation[i] = static_cast<uint8_t>(op);
        if (op == 0) break;
        // The tests follow the order of the operands in the stream. Operation 3 takes two of them,
        // first the picture number difference and then the long-term index; operation 5 takes
        // none.
        if (op == 1 || op == 3) m.difference_of_pic_nums_minus1[i] = br.ReadUe();
        if (op == 2) m.long_term_pic_num[i] = static_cast<uint8_t>(br.ReadUe(32));
        if (op == 3 || op == 6) m.long_term_frame_idx[i] = static_cast<uint8_t>(br.ReadUe(16));
        // A single field rather than one per slot, so a later operation 4 replaces the value of an
        // earlier one.
        if (op == 4) m.max_long_term_frame_idx_plus1 = static_cast<uint8_t>(br.ReadUe(16));
    }
}

// One list's modification commands; false when the commands do not end
// within the room the list has.
bool ParseRefPicListModification(BitReader& br, RefPicListModification& m, uint32_t activeMinus1) {
    if (!br.ReadFlag()) return true;
    // One command per active entry plus the end command: with activeMinus1 0, the limit is 2, one
    // change and then idc 3.
    const uint32_t limit = activeMinus1 + 2;
    for (uint32_t i = 0; i < limit && !br.error; ++i) {
        const uint32_t idc = br.ReadUe(5);
        m.modification_of_pic_nums_idc[i] = static_cast<uint8_t>(idc);
        if (idc == 3) return true;
        if (idc == 2)
            m.long_term_pic_num[i] = static_cast<uint8_t>(br.ReadUe(32));
        else
            m.abs_diff_pic_num_minus1[i] = br.ReadUe();  // idc 0, 1 (and 4, 5 of multiview)
    }
    // Also reached when the reader fails mid-list. The caller refuses the slice, since without the
    // end command the start of the next field is unknown.
    return false;  // no end command within the list's room
}

bool ParsePredWeightTable(BitReader& br, SliceHeader& s, uint32_t chromaArrayType) {
    s.luma_log2_weight_denom = static_cast<uint8_t>(br.ReadUe(7));
    // Monochrome and separately coded colour planes have ChromaArrayType 0 and carry no chroma
    // weights in the stream.
    if (chromaArrayType != 0) s.chroma_log2_weight_denom = static_cast<uint8_t>(br.ReadUe(7));
    const int lists = IsB(s.slice_type) ? 2 : 1;
    for (int l = 0; l < lists && !br.error; ++l) {
        const int count = (l == 0 ? s.num_ref_idx_l0_active_minus1 : s.num_ref_idx_l1_active_minus1) + 1;
        for (int i = 0; i < count && !br.error; ++i) {
            PredWeight& w = s.weights[l][i];
            // When the flag is 0 the weight and offset stay zero, which means not coded rather
            // than a weight of zero, so the flag has to be looked at before the values.
            w.luma_weight_flag = static_cast<uint8_t>(br.ReadFlag());
            if (w.luma_weight_flag) {
                w.luma_weight = static_cast<int8_t>(br.ReadSe());
                w.luma_offset = static_cast<int8_t>(br.ReadSe());
            }
            if (chromaArrayType != 0) {
                w.chroma_weight_flag = static_cast<uint8_t>(br.ReadFlag());
                if (w.chroma_weight_flag) {
                    for (int c = 0; c < 2; ++c) {
                        w.chroma_weight[c] = static_cast<int8_t>(br.ReadSe());
                        w.chroma_offset[c] = static_cast<int8_t>(br.ReadSe());
                    }
                }
            }
        }
    }
    return !br.error;
}

// Finds the smallest n with changeRate * 2^n >= size + changeRate, which avoids fractions. For 99
// map units and a rate of 10, the target is 109: 80 at n = 3 is too small, 160 at n = 4 is enough,
// so 4 bits. changeRate has to be at least 1, because a shifted 0 never reaches the target.
uint32_t ChangeCycleBits(uint32_t picSizeInMapUnits, uint32_t changeRate) {
    // Ceil(Log2(PicSizeInMapUnits / SliceGroupChangeRate + 1)), exact division.
    uint32_t n = 0;
    while ((static_cast<uint64_t>(changeRate) << n) < static_cast<uint64_t>(picSizeInMapUnits) + changeRate) ++n;
    return n;
}

}  // namespace

int ParserImpl::ParseSliceHeader(BitReader& br) {
    SliceHeader& s = slice_;
    // The previous slice is gone from here on, even if this one is refused, and a refusal leaves
    // the record partly filled. EndsAccessUnit keeps its own copy in lastSlice for this reason.
    std::memset(&s, 0, sizeof s);
    s.nal = nal_;
    const bool extension = nal_.nal_unit_type == kNalSliceExtension;

    s.first_mb_in_slice = br.ReadUe();
    s.slice_type_raw = static_cast<uint8_t>(br.ReadUe(9));
    s.slice_type = static_cast<uint8_t>(s.slice_type_raw % 5);
    const uint32_t ppsId = br.ReadUe();
    // Checked before the id is used, so a failed read cannot select a PPS.
    if (br.error) return kParseRefused;
    s.pic_parameter_set_id = static_cast<uint8_t>(ppsId & 0xFF);
    PicParameterSet* pps = pps_[s.pic_parameter_set_id];
    if (!pps) return kParseRefused;
    // Borrowed from the table, which keeps ownership.
    s.pps = pps;
    SeqParameterSet* sps = extension ? subsetSps_[pps->seq_parameter_set_id] : sps_[pps->seq_parameter_set_id];
    if (!sps) return kParseRefused;
    if (s.first_mb_in_slice >= sps->PicSizeInMapUnits) return kParseRefused;

    // An extension slice has its own unit type for IDR and non-IDR pictures alike, so the flag in
    // its header extension decides.
    s.IdrPicFlag = static_cast<int8_t>(nal_.nal_unit_type == kNalIdrSlice || (extension && nal_.idr_flag));
    s.nal_ref_idc = nal_.nal_ref_idc;
    if (sps->separate_colour_plane_flag) {
        s.colour_plane_id = static_cast<uint8_t>(br.ReadBits(2));
        if (s.colour_plane_id == 3) return kParseRefused;
    }
    // The field width comes from the SPS, so the sets have to be resolved before this point:
    // log2_max_frame_num_minus4 of 0 means 4 bits.
    s.frame_num = br.ReadBits(sps->log2_max_frame_num_minus4 + 4);
    if (!sps->frame_mbs_only_flag) {
        s.field_pic_flag = static_cast<uint8_t>(br.ReadFlag());
        if (s.field_pic_flag) s.bottom_field_flag = static_cast<uint8_t>(br.ReadFlag());
    }
    if (s.IdrPicFlag) s.idr_pic_id = br.ReadUe(65535);
    // A field has no second field to give a delta for, so the flag in the PPS counts only for
    // frame pictures.
    const bool bottomPresent = pps->bottom_field_pic_order_in_frame_present_flag && !s.field_pic_flag;
    if (sps->pic_order_cnt_type == 0) {
        s.pic_order_cnt_lsb = br.ReadBits(sps->log2_max_pic_order_cnt_lsb_minus4 + 4);
        if (bottomPresent) s.delta_pic_order_cnt_bottom = br.ReadSe();
    } else if (sps->pic_order_cnt_type == 1 && !sps->delta_pic_order_always_zero_flag) {
        s.delta_pic_order_cnt[0] = br.ReadSe();
        if (bottomPresent) s.delta_pic_order_cnt[1] = br.ReadSe();
    }
    if (pps->redundant_pic_cnt_present_flag) s.redundant_pic_cnt = static_cast<uint8_t>(br.ReadUe(127));
    if (br.error) return kParseRefused;

    // 3 is the end command, so a list without modifications reads as empty. The zero left by the
    // memset would read as a real command.
    s.modification[0].modification_of_pic_nums_idc[0] = 3;
    s.modification[1].modification_of_pic_nums_idc[0] = 3;
    // A quality refinement slice carries none of the fields in this block. Its list sizes, weights
    // and marking stay zero, and its modification lists hold only the end command.
    if (nal_.quality_id == 0) {
        if (IsB(s.slice_type)) s.direct_spatial_mv_pred_flag = static_cast<uint8_t>(br.ReadFlag());
        // The PPS defaults hold unless the override flag below replaces them. They have to be set
        // first, as the list and weight parsers take their entry counts from these fields.
        s.num_ref_idx_l0_active_minus1 = pps->num_ref_idx_l0_default_active_minus1;
        s.num_ref_idx_l1_active_minus1 = pps->num_ref_idx_l1_default_active_minus1;
        if (!IsIntra(s.slice_type)) {
            if (br.ReadFlag()) {  // num_ref_idx_active_override_flag
                s.num_ref_idx_l0_active_minus1 = static_cast<uint8_t>(br.ReadUe(31));
                if (IsB(s.slice_type)) s.num_ref_idx_l1_active_minus1 = static_cast<uint8_t>(br.ReadUe(31));
            }
            // Stops before a failed read of the counts can steer the list parser.
            if (br.error) return kParseRefused;
            if (!ParseRefPicListModification(br, s.modification[0], s.num_ref_idx_l0_active_minus1))
                return kParseRefused;
            if (IsB(s.slice_type) &&
                !ParseRefPicListModification(br, s.modification[1], s.num_ref_idx_l1_active_minus1))
                return kParseRefused;
        }
        // Only weighted_bipred_idc 1 has a table in the stream; with 2, B weights are derived from
        // picture distances and nothing is coded.
        const bool weighted = (pps->weighted_pred_flag && (s.slice_type == kSliceP || s.slice_type == kSliceSP)) ||
                              (pps->weighted_bipred_idc == 1 && IsB(s.slice_type));
        if (weighted) {
            if (extension && !nal_.no_inter_layer_pred_flag)
                s.base_pred_weight_table_flag = static_cast<uint8_t>(br.ReadFlag());
            // A set base_pred_weight_table_flag means the weights come from the base layer, so no
            // table follows.
            if (!s.base_pred_weight_table_flag && !ParsePredWeightTable(br, s, sps->ChromaArrayType))
                return kParseRefused;
        }
        if (s.nal_ref_idc != 0) {
            // An IDR picture drops all earlier references, so it codes two flags in place of
            // marking operations.
            if (s.IdrPicFlag) {
                s.no_output_of_prior_pics_flag = static_cast<uint8_t>(br.ReadFlag());
                s.long_term_reference_flag = static_cast<uint8_t>(br.ReadFlag());
            } else {
                s.adaptive_ref_pic_marking_mode_flag = static_cast<uint8_t>(br.ReadFlag());
                if (s.adaptive_ref_pic_marking_mode_flag) ParseMemoryManagement(br, s.mmco);
            }
            if (extension && !sps->slice_header_restriction_flag) {
                s.store_ref_base_pic_flag = static_cast<uint8_t>(br.ReadFlag());
                // Marking of base pictures is coded only when the slice uses or stores one, and
                // not for an IDR picture.
                if ((nal_.use_ref_base_pic_flag || s.store_ref_base_pic_flag) && !nal_.idr_flag) {
                    s.adaptive_ref_base_pic_marking_mode_flag = static_cast<uint8_t>(br.ReadFlag());
                    if (s.adaptive_ref_base_pic_marking_mode_flag) ParseMemoryManagement(br, s.baseMmco);
                }
            }
        }
    }
    if (br.error) return kParseRefused;

    if (pps->entropy_coding_mode_flag && !IsIntra(s.slice_type)) s.cabac_init_idc = static_cast<uint8_t>(br.ReadUe(2));
    const int32_t qpDelta = br.ReadSe();
    if (br.error) return kParseRefused;
    const int64_t sliceQp = 26 + static_cast<int64_t>(pps->pic_init_qp_minus26) + qpDelta;
    // The lower bound falls by 6 for each luma bit above 8: 0 at 8 bits, -12 at 10 bits. With
    // pic_init_qp_minus26 at 0, a delta of 25 gives 51 and passes, while 26 is refused. The check
    // comes before the cast to int8_t, where a delta of 256 would turn into 0.
    if (sliceQp < -6 * static_cast<int64_t>(sps->bit_depth_luma_minus8) || sliceQp > 51) return kParseRefused;
    s.slice_qp_delta = static_cast<int8_t>(qpDelta);
    if (s.slice_type == kSliceSP || s.slice_type == kSliceSI) {
        if (s.slice_type == kSliceSP) s.sp_for_switch_flag = static_cast<uint8_t>(br.ReadFlag());
        const int32_t qsDelta = br.ReadSe();
        if (br.error) return kParseRefused;
        const int64_t qs = 26 + static_cast<int64_t>(pps->pic_init_qs_minus26) + qsDelta;
        // Unlike the luma QP, this range does not widen with bit depth.
        if (qs < 0 || qs > 51) return kParseRefused;
        s.slice_qs_delta = static_cast<int8_t>(qsDelta);
    }
    if (pps->deblocking_filter_control_present_flag) {
        s.disable_deblocking_filter_idc = static_cast<uint8_t>(br.ReadUe(2));
        if (s.disable_deblocking_filter_idc != 1) {
            // The stream codes half the offset, so -3 is stored as -6 and 7 is refused as 14.
            // Doubling in 64 bits keeps a large coded value from overflowing before the range
            // check.
            const int64_t a = 2 * static_cast<int64_t>(br.ReadSe());
            const int64_t b = 2 * static_cast<int64_t>(br.ReadSe());
            if (br.error || a < -12 || a > 12 || b < -12 || b > 12) return kParseRefused;
            s.FilterOffsetA = static_cast<int8_t>(a);
            s.FilterOffsetB = static_cast<int8_t>(b);
        }
    }
    // Only map types 3 to 5 change from slice to slice, so the other types have no change cycle in
    // the header.
    if (pps->num_slice_groups_minus1 > 0 && pps->slice_group_map_type >= 3 && pps->slice_group_map_type <= 5) {
        const uint32_t bits = ChangeCycleBits(sps->PicSizeInMapUnits, pps->slice_group_change_rate_minus1 + 1);
        s.slice_group_change_cycle = bits ? br.ReadBits(static_cast<int>(bits)) : 0;
    }

    if (extension) {
        if (!nal_.no_inter_layer_pred_flag && nal_.quality_id == 0) {
            s.ref_layer_dq_id = br.ReadUe();
            if (sps->inter_layer_deblocking_filter_control_present_flag) {
                s.disable_inter_layer_deblocking_filter_idc = static_cast<uint8_t>(br.ReadUe(6));
                if (s.disable_inter_layer_deblocking_filter_idc != 1) {
                    // Kept as coded, in halves, unlike FilterOffsetA and FilterOffsetB above,
                    // which are stored doubled.
                    s.inter_layer_slice_alpha_c0_offset_div2 = static_cast<int8_t>(br.ReadSe());
                    s.inter_layer_slice_beta_offset_div2 = static_cast<int8_t>(br.ReadSe());
                }
            }
            s.constrained_intra_resampling_flag = static_cast<uint8_t>(br.ReadFlag());
            // With the value 2, the reference layer's position is sent with each slice instead of
            // once in the SPS.
            if (sps->extended_spatial_scalability_idc == 2) {
                if (sps->ChromaArrayType > 0) {
                    s.ref_layer_chroma_phase_x_plus1_flag = static_cast<uint8_t>(br.ReadFlag());
                    s.ref_layer_chroma_phase_y_plus1 = static_cast<uint8_t>(br.ReadBits(2));
                }
                s.scaled_ref_layer_left_offset = static_cast<int16_t>(br.ReadSe());
                s.scaled_ref_layer_top_offset = static_cast<int16_t>(br.ReadSe());
                s.scaled_ref_layer_right_offset = static_cast<int16_t>(br.ReadSe());
                s.scaled_ref_layer_bottom_offset = static_cast<int16_t>(br.ReadSe());
            }
        }
        if (!nal_.no_inter_layer_pred_flag) {
            s.slice_skip_flag = static_cast<uint8_t>(br.ReadFlag());
            // A skipped slice gives only its macroblock count; the prediction flags, and the scan
            // range further down, are left out.
            if (s.slice_skip_flag) {
                s.num_mbs_in_slice_minus1 = br.ReadUe();
            } else {
                s.adaptive_base_mode_flag = static_cast<uint8_t>(br.ReadFlag());
                // Each default is coded only when its adaptive flag is 0, as an adaptive choice is
                // made per macroblock. A set default_base_mode_flag also drops the motion flags,
                // which then have nothing to select.
                if (!s.adaptive_base_mode_flag) s.default_base_mode_flag = static_cast<uint8_t>(br.ReadFlag());
                if (!s.default_base_mode_flag) {
                    s.adaptive_motion_prediction_flag = static_cast<uint8_t>(br.ReadFlag());
                    if (!s.adaptive_motion_prediction_flag)
                        s.default_motion_prediction_flag = static_cast<uint8_t>(br.ReadFlag());
                }
                s.adaptive_residual_prediction_flag = static_cast<uint8_t>(br.ReadFlag());
                if (!s.adaptive_residual_prediction_flag)
                    s.default_residual_prediction_flag = static_cast<uint8_t>(br.ReadFlag());
            }
            if (sps->adaptive_tcoeff_level_prediction_flag)
                s.tcoeff_level_prediction_flag = static_cast<uint8_t>(br.ReadFlag());
        }
        if (!sps->slice_header_restriction_flag && !s.slice_skip_flag) {
            s.scan_idx_start = static_cast<uint8_t>(br.ReadBits(4));
            s.scan_idx_end = static_cast<uint8_t>(br.ReadBits(4));
        }
    }

    if (br.error) return kParseRefused;
    if (pps->entropy_coding_mode_flag) {
        // CABAC data starts on a byte boundary and the filler bits have to be 1, so a 0 here means
        // the header was misread or damaged. CAVLC data follows directly, without alignment.
        while (!br.ByteAligned()) {
            if (br.ReadFlag() != 1 || br.error) return kParseRefused;
        }
    }
    // Set last, so it stays 0 in a record whose header was refused.
    s.sliceDataBitOffset = br.Position();
    return kParseOk;
}

int ParserImpl::ParsePrefixNalUnit(BitReader& br) {
    // Cleared even when the unit codes nothing, so flags of an earlier prefix unit do not carry
    // over. ParseSliceHeader leaves prefix_ alone, so the values last until the next prefix unit.
    std::memset(&prefix_, 0, sizeof prefix_);
    // A unit not used for reference has no base picture to store or mark, so its payload has none
    // of these fields.
    if (nal_.nal_ref_idc == 0) return kParseOk;
    prefix_.store_ref_base_pic_flag = static_cast<uint8_t>(br.ReadFlag());
    if ((nal_.use_ref_base_pic_flag || prefix_.store_ref_base_pic_flag) && !nal_.idr_flag) {
        prefix_.adaptive_ref_base_pic_marking_mode_flag = static_cast<uint8_t>(br.ReadFlag());
        if (prefix_.adaptive_ref_base_pic_marking_mode_flag) ParseMemoryManagement(br, prefix_.baseMmco);
    }
    return kParseOk;
}

}  // namespace VELTO
