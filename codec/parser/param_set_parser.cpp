// Sequence and picture parameter sets with VUI, HRD and scaling lists.
#include <cstring>
#include <new>

#include "common/std_tables.h"
#include "parser/parser_impl.h"

namespace VELTO {

namespace {

// Reads one scaling list (present flag first) into raster order. An absent
// list copies fallback; a list that starts with delta 0 takes the default.
void ParseScalingList(BitReader& br, uint8_t* list, int size, const uint8_t* fallback,
                      const uint8_t* defaults, uint8_t* present) {
    *present = static_cast<uint8_t>(br.ReadFlag());
    // The fallback has to be complete before this call, because it is copied as it stands.
    if (!*present) {
        std::memcpy(list, fallback, size);
        return;
    }
    // The coded order is zigzag; scan turns position j into the raster index that is written.
    const uint8_t* scan = size == 16 ? kZigZag4x4 : kZigZag8x8;
    int lastScale = 8, nextScale = 8;
    for (int j = 0; j < size; ++j) {
        if (nextScale != 0) {
            const int32_t delta = br.ReadSe();
            // The list may be left half written here. Both callers test the reader's flag
            // afterwards and refuse the whole set.
            if (br.error) return;
            // The remainder of delta lies in -255..255, so adding 512 keeps the sum positive and
            // the result in 0..255. With lastScale 8, a delta of 8 gives 16 and a delta of -8
            // gives 0.
            nextScale = static_cast<int>((lastScale + static_cast<int64_t>(delta) % 256 + 512) % 256);
            if (j == 0 && nextScale == 0) {
                std::memcpy(list, defaults, size);
                return;
            }
        }
        // Once nextScale is 0 no more deltas are read and the last value fills the rest. If that
        // happens at j = 5 after a value of 20, entries 5 to the end are all 20.
        const int value = nextScale == 0 ? lastScale : nextScale;
        list[scan[j]] = static_cast<uint8_t>(value);
        lastScale = value;
    }
}

// Lists 0..5 are 4x4, 6..11 are 8x8 (Y intra, Y inter, Cb intra, ...).
uint8_t* ListAt(uint8_t (*l4)[16], uint8_t (*l8)[64], int i) { return i < 6 ? l4[i] : l8[i - 6]; }

// The 4x4 lists come as three intra then three inter, while the 8x8 lists alternate. List 4
// therefore takes the inter 4x4 default, and list 9 the inter 8x8 one, since (9 - 6) & 1 is 1.
const uint8_t* DefaultList(int i) {
    return i < 6 ? kDefaultScaling4x4[i < 3 ? 0 : 1] : kDefaultScaling8x8[(i - 6) & 1];
}

// The list an absent list i copies when i is not the first of its kind.
const uint8_t* PreviousList(uint8_t (*l4)[16], uint8_t (*l8)[64], int i) {
    // The 8x8 lists alternate intra and inter, so the previous one of the same kind is two back:
    // list 8 copies l8[0], which is list 6.
    return i < 6 ? l4[i - 1] : l8[i - 8];
}

// PreviousList must not be called for these four indices: they have no predecessor of their kind,
// and for 0, 6 and 7 the index would be negative.
bool FirstOfKind(int i) { return i == 0 || i == 3 || i == 6 || i == 7; }

// Fills one HRD block, used for both the NAL and the VCL parameters. It reports nothing itself; a
// failed read shows only in the reader's flag.
void ParseHrd(BitReader& br, HrdParameters& h) {
    // The bound of 31 limits the loop below to 32 entries in each array. A value above it becomes
    // 0 and sets the error flag, so the loop does not run.
    h.cpb_cnt_minus1 = static_cast<uint8_t>(br.ReadUe(31));
    h.bit_rate_scale = static_cast<uint8_t>(br.ReadBits(4));
    h.cpb_size_scale = static_cast<uint8_t>(br.ReadBits(4));
    for (int i = 0; i <= h.cpb_cnt_minus1 && !br.error; ++i) {
        h.bit_rate_value_minus1[i] = br.ReadUe();
        h.cpb_size_value_minus1[i] = br.ReadUe();
        h.cbr_flag[i] = static_cast<uint8_t>(br.ReadFlag());
    }
    h.initial_cpb_removal_delay_length_minus1 = br.ReadBits(5);
    h.cpb_removal_delay_length_minus1 = br.ReadBits(5);
    h.dpb_output_delay_length_minus1 = br.ReadBits(5);
    h.time_offset_length = br.ReadBits(5);
}

// Two halves are needed because ReadBits refuses more than 25 bits at once. The high half is read
// in its own statement so that the order of the reads is fixed.
uint32_t Read32(BitReader& br) {
    const uint32_t high = br.ReadBits(16);
    return (high << 16) | br.ReadBits(16);
}

// Reads the fields strictly in stream order, since each present flag decides whether the bits
// after it belong to its group. Broken bounds only set the reader's flag, which ReadSps tests when
// it finishes.
void ParseVui(BitReader& br, VuiParameters& v) {
    // A 1:1 sample aspect ratio stands when the stream gives none, or gives an index that is
    // neither 255 nor in the table.
    v.sar_width = 1;
    v.sar_height = 1;
    v.aspect_ratio_info_present_flag = static_cast<uint8_t>(br.ReadFlag());
    if (v.aspect_ratio_info_present_flag) {
        v.aspect_ratio_idc = static_cast<uint8_t>(br.ReadBits(8));
        // Index 255 means the ratio is sent explicitly as two 16-bit numbers.
        if (v.aspect_ratio_idc == 255) {
            v.sar_width = static_cast<uint16_t>(br.ReadBits(16));
            v.sar_height = static_cast<uint16_t>(br.ReadBits(16));
        } else if (v.aspect_ratio_idc < kSampleAspectRatioCount) {
            v.sar_width = kSampleAspectRatios[v.aspect_ratio_idc].width;
            v.sar_height = kSampleAspectRatios[v.aspect_ratio_idc].height;
        }
    }
    v.overscan_info_present_flag = static_cast<uint8_t>(br.ReadFlag());
    if (v.overscan_info_present_flag) v.overscan_appropriate_flag = static_cast<uint8_t>(br.ReadFlag());
    v.video_signal_type_present_flag = static_cast<uint8_t>(br.ReadFlag());
    if (v.video_signal_type_present_flag) {
        v.video_format = static_cast<uint8_t>(br.ReadBits(3));
        v.video_full_range_flag = static_cast<uint8_t>(br.ReadFlag());
        v.colour_description_present_flag = static_cast<uint8_t>(br.ReadFlag());
        if (v.colour_description_present_flag) {
            v.colour_primaries = static_cast<uint8_t>(br.ReadBits(8));
            v.transfer_characteristics = static_cast<uint8_t>(br.ReadBits(8));
            v.matrix_coefficients = static_cast<uint8_t>(br.ReadBits(8));
        }
    }
    v.chroma_loc_info_present_flag = static_cast<uint8_t>(br.ReadFlag());
    if (v.chroma_loc_info_present_flag) {
        v.chroma_sample_loc_type_top_field = static_cast<uint8_t>(br.ReadUe(5));
        v.chroma_sample_loc_type_bottom_field = static_cast<uint8_t>(br.ReadUe(5));
    }
    v.timing_info_present_flag = static_cast<uint8_t>(br.ReadFlag());
    if (v.timing_info_present_flag) {
        v.num_units_in_tick = Read32(br);
        v.time_scale = Read32(br);
        v.fixed_frame_rate_flag = static_cast<uint8_t>(br.ReadFlag());
    }
    v.nal_hrd_parameters_present_flag = static_cast<uint8_t>(br.ReadFlag());
    if (v.nal_hrd_parameters_present_flag) ParseHrd(br, v.nal_hrd);
    v.vcl_hrd_parameters_present_flag = static_cast<uint8_t>(br.ReadFlag());
    if (v.vcl_hrd_parameters_present_flag) ParseHrd(br, v.vcl_hrd);
    // The low-delay flag is shared by the two HRD blocks and is in the stream once if either of
    // them is.
    if (v.nal_hrd_parameters_present_flag || v.vcl_hrd_parameters_present_flag)
        v.low_delay_hrd_flag = static_cast<uint8_t>(br.ReadFlag());
    v.pic_struct_present_flag = static_cast<uint8_t>(br.ReadFlag());
    v.bitstream_restriction_flag = static_cast<uint8_t>(br.ReadFlag());
    if (v.bitstream_restriction_flag) {
        v.motion_vectors_over_pic_boundaries_flag = static_cast<uint8_t>(br.ReadFlag());
        v.max_bytes_per_pic_denom = static_cast<uint8_t>(br.ReadUe(16));
        v.max_bits_per_mb_denom = static_cast<uint8_t>(br.ReadUe(16));
        v.log2_max_mv_length_horizontal = static_cast<uint8_t>(br.ReadUe(16));
        v.log2_max_mv_length_vertical = static_cast<uint8_t>(br.ReadUe(16));
        v.max_num_reorder_frames = static_cast<uint8_t>(br.ReadUe(16));
        v.max_dec_frame_buffering = static_cast<uint8_t>(br.ReadUe(16));
    }
}

// Reads the part that follows the VUI in a subset SPS of profile 83 or 86. It depends on
// ChromaArrayType, which ReadSps must have derived before.
void ParseSvcExtension(BitReader& br, SeqParameterSet& s) {
    s.inter_layer_deblocking_filter_control_present_flag = static_cast<uint8_t>(br.ReadFlag());
    s.extended_spatial_scalability_idc = static_cast<uint8_t>(br.ReadBits(2));
    // The horizontal phase is sent for 4:2:0 and 4:2:2, the vertical phase only for 4:2:0, where
    // chroma is also halved vertically.
    if (s.ChromaArrayType == 1 || s.ChromaArrayType == 2)
        s.chroma_phase_x_plus1_flag = static_cast<uint8_t>(br.ReadFlag());
    if (s.ChromaArrayType == 1) s.chroma_phase_y_plus1 = static_cast<uint8_t>(br.ReadBits(2));
    // Only the value 1 puts the reference layer's offsets in the sequence set; for other values
    // these fields are left as they were.
    if (s.extended_spatial_scalability_idc == 1) {
        if (s.ChromaArrayType > 0) {
            s.seq_ref_layer_chroma_phase_x_plus1_flag = static_cast<uint8_t>(br.ReadFlag());
            s.seq_ref_layer_chroma_phase_y_plus1 = static_cast<uint8_t>(br.ReadBits(2));
        }
        s.seq_scaled_ref_layer_left_offset = static_cast<int16_t>(br.ReadSe());
        s.seq_scaled_ref_layer_top_offset = static_cast<int16_t>(br.ReadSe());
        s.seq_scaled_ref_layer_right_offset = static_cast<int16_t>(br.ReadSe());
        s.seq_scaled_ref_layer_bottom_offset = static_cast<int16_t>(br.ReadSe());
    }
    s.seq_tcoeff_level_prediction_flag = static_cast<uint8_t>(br.ReadFlag());
    if (s.seq_tcoeff_level_prediction_flag)
        s.adaptive_tcoeff_level_prediction_flag = static_cast<uint8_t>(br.ReadFlag());
    s.slice_header_restriction_flag = static_cast<uint8_t>(br.ReadFlag());
}

// Decides whether the chroma format, bit depths and scaling matrix are in the stream. A wrong
// answer for a profile would shift each later field of the set.
bool HasChromaFormat(uint8_t profile) {
    switch (profile) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86:
            return true;
        default:
            return false;
    }
}

// Reads the SPS body; false when a bound is broken (the reader's error flag
// covers reads past the end).
bool ReadSps(BitReader& br, SeqParameterSet& s) {
    s.profile_idc = static_cast<uint8_t>(br.ReadBits(8));
    s.constraint_set0_flag = static_cast<uint8_t>(br.ReadFlag());
    s.constraint_set1_flag = static_cast<uint8_t>(br.ReadFlag());
    s.constraint_set2_flag = static_cast<uint8_t>(br.ReadFlag());
    s.constraint_set3_flag = static_cast<uint8_t>(br.ReadFlag());
    s.constraint_set4_flag = static_cast<uint8_t>(br.ReadFlag());
    s.constraint_set5_flag = static_cast<uint8_t>(br.ReadFlag());
    s.reserved_zero_2bits = static_cast<uint8_t>(br.ReadBits(2));
    s.level_idc = static_cast<uint8_t>(br.ReadBits(8));
    // Level 1b of the profiles that signal it through constraint_set3_flag.
    if (s.level_idc == 11 && s.constraint_set3_flag &&
        (s.profile_idc == 66 || s.profile_idc == 77 || s.profile_idc == 88))
        s.level_idc = 9;
    // The bound keeps the id in 0..31, the range StoreSps and ReadPps use to index the tables.
    s.seq_parameter_set_id = static_cast<uint8_t>(br.ReadUe(31));

    // Flat lists of 16 stand when no matrix is sent. They also remain in lists 8 to 11 when only
    // eight lists are read.
    for (auto& l : s.scaling_list_4x4) std::memset(l, 16, sizeof l);
    for (auto& l : s.scaling_list_8x8) std::memset(l, 16, sizeof l);
    // Profiles that send no chroma format are 4:2:0.
    s.chroma_format_idc = 1;
    // This default holds unless ParseSvcExtension replaces it for profiles 83 and 86.
    s.slice_header_restriction_flag = 1;
    if (HasChromaFormat(s.profile_idc)) {
        s.chroma_format_idc = static_cast<uint8_t>(br.ReadUe(3));
        if (s.chroma_format_idc == 3) s.separate_colour_plane_flag = static_cast<uint8_t>(br.ReadFlag());
        s.bit_depth_luma_minus8 = static_cast<uint8_t>(br.ReadUe(6));
        s.bit_depth_chroma_minus8 = static_cast<uint8_t>(br.ReadUe(6));
        s.qpprime_y_zero_transform_bypass_flag = static_cast<uint8_t>(br.ReadFlag());
        s.seq_scaling_matrix_present_flag = static_cast<uint8_t>(br.ReadFlag());
        if (s.seq_scaling_matrix_present_flag) {
            // Only 4:4:4 sends 8x8 lists for Cb and Cr; other formats stop after the two luma
            // ones.
            const int lists = s.chroma_format_idc == 3 ? 12 : 8;
            // Lists have to be read in ascending order, because an absent one may copy an earlier
            // one that is already resolved.
            for (int i = 0; i < lists && !br.error; ++i) {
                const uint8_t* fallback =
                    FirstOfKind(i) ? DefaultList(i) : PreviousList(s.scaling_list_4x4, s.scaling_list_8x8, i);
                ParseScalingList(br, ListAt(s.scaling_list_4x4, s.scaling_list_8x8, i), i < 6 ? 16 : 64,
                                 fallback, DefaultList(i), &s.seq_scaling_list_present_flag[i]);
            }
        }
    }
    if (br.error) return false;

    s.log2_max_frame_num_minus4 = static_cast<uint8_t>(br.ReadUe(12));
    s.pic_order_cnt_type = static_cast<uint8_t>(br.ReadUe(2));
    // After an error ReadUe returns 0 or 1, which would pass for a real type, so the flag is
    // tested before the type picks a branch.
    if (br.error) return false;
    if (s.pic_order_cnt_type == 0) {
        s.log2_max_pic_order_cnt_lsb_minus4 = static_cast<uint8_t>(br.ReadUe(12));
    } else if (s.pic_order_cnt_type == 1) {
        s.delta_pic_order_always_zero_flag = static_cast<uint8_t>(br.ReadFlag());
        s.offset_for_non_ref_pic = br.ReadSe();
        s.offset_for_top_to_bottom_field = br.ReadSe();
        // The bound limits the loop below to 255 offsets.
        s.num_ref_frames_in_pic_order_cnt_cycle = br.ReadUe(255);
        if (br.error) return false;
        for (uint32_t i = 0; i < s.num_ref_frames_in_pic_order_cnt_cycle; ++i)
            s.offset_for_ref_frame[i] = br.ReadSe();
    }
    s.max_num_ref_frames = static_cast<uint8_t>(br.ReadUe(16));
    s.gaps_in_frame_num_value_allowed_flag = static_cast<uint8_t>(br.ReadFlag());
    s.pic_width_in_mbs_minus1 = br.ReadUe(1023);
    s.pic_height_in_map_units_minus1 = br.ReadUe(1023);
    // The flag must be tested before the sizes are used. Both are then at most 1023, so their
    // product is at most 1024 * 1024 and fits in 32 bits.
    if (br.error) return false;
    s.PicSizeInMapUnits = (s.pic_width_in_mbs_minus1 + 1) * (s.pic_height_in_map_units_minus1 + 1);
    s.frame_mbs_only_flag = static_cast<uint8_t>(br.ReadFlag());
    // Macroblock-adaptive coding is signalled only when field macroblocks are allowed.
    if (!s.frame_mbs_only_flag) s.mb_adaptive_frame_field_flag = static_cast<uint8_t>(br.ReadFlag());
    s.direct_8x8_inference_flag = static_cast<uint8_t>(br.ReadFlag());
    // Both derivations have to come before the crop test, which uses the crop units, and before
    // ParseSvcExtension, which tests ChromaArrayType.
    s.DeriveChromaArrayType();
    s.DeriveCropUnits();

    s.frame_cropping_flag = static_cast<uint8_t>(br.ReadFlag());
    if (s.frame_cropping_flag) {
        s.frame_crop_left_offset = br.ReadUe();
        s.frame_crop_right_offset = br.ReadUe();
        s.frame_crop_top_offset = br.ReadUe();
        s.frame_crop_bottom_offset = br.ReadUe();
        if (br.error) return false;
        // 64-bit, so that large offsets cannot wrap into range; at least one
        // column and row must remain.
        const uint64_t cropX = static_cast<uint64_t>(s.CropUnitX) *
                               (static_cast<uint64_t>(s.frame_crop_left_offset) + s.frame_crop_right_offset);
        const uint64_t cropY = static_cast<uint64_t>(s.CropUnitY) *
                               (static_cast<uint64_t>(s.frame_crop_top_offset) + s.frame_crop_bottom_offset);
        // With 120 macroblocks the width is 1920. At CropUnitX 2, offsets adding up to 959 remove
        // 1918 columns and pass, while 960 would remove all 1920 and is refused.
        if (cropX >= (s.pic_width_in_mbs_minus1 + 1) * 16ull) return false;
        if (cropY >= (s.pic_height_in_map_units_minus1 + 1) * 16ull) return false;
    }
    s.vui_parameters_present_flag = static_cast<uint8_t>(br.ReadFlag());
    if (s.vui_parameters_present_flag) ParseVui(br, s.vui);
    if (s.profile_idc == 83 || s.profile_idc == 86) ParseSvcExtension(br, s);
    // Reads past the end in the VUI or the SVC extension surface here, because those parsers
    // return nothing. Non-zero reserved bits refuse the set too, though only after the whole body
    // is read.
    return !br.error && s.reserved_zero_2bits == 0;
}

}  // namespace

// Fills a new set apart from the tables and stores it only once the whole body has parsed, so a
// refused set leaves the previous one of that id in use. StoreSps takes over ownership.
int ParserImpl::ParseSeqParameterSet(BitReader& br, uint8_t nalType) {
    SeqParameterSet* sps = nullptr;
    SeqParameterSet::Create(&sps);
    if (!sps) return kParseRefused;
    if (!ReadSps(br, *sps)) {
        SeqParameterSet::Destroy(&sps);
        return kParseRefused;
    }
    // Any type other than a plain SPS goes to the subset table, so the same id can exist in both.
    StoreSps(sps, nalType != kNalSps);
    return kParseOk;
}

// Takes ownership of sps and destroys the set it replaces. Picture sets hold plain pointers to
// their sequence set, so these must be moved to the new one before the old one goes.
void ParserImpl::StoreSps(SeqParameterSet* sps, bool subset) {
    SeqParameterSet** table = subset ? subsetSps_ : sps_;
    SeqParameterSet* old = table[sps->seq_parameter_set_id];
    table[sps->seq_parameter_set_id] = sps;
    // ParsePicParameterSet resolves against sps_ alone, so replacing a subset SPS, or filling an
    // empty slot, leaves no picture set to update.
    if (subset || !old) {
        SeqParameterSet::Destroy(&old);
        return;
    }
    // Picture parameter sets follow the new set of their id. Without slice
    // groups the map is resized to the new picture; a slice-group layout that
    // no longer fits drops the set, which must then be sent again.
    for (PicParameterSet*& pps : pps_) {
        // Comparing pointers finds exactly the sets bound to the replaced SPS; old must therefore
        // stay alive until the loop ends.
        if (!pps || pps->sps != old) continue;
        const uint32_t units = sps->PicSizeInMapUnits;
        bool keep = pps->pic_size_in_map_units_minus1 + 1 == units;
        if (!keep && pps->num_slice_groups_minus1 == 0) {
            // The new map is zeroed, which puts every unit in group 0, the right layout for a
            // single group. If the allocation fails, keep stays false and the picture set is
            // dropped.
            auto* map = new (std::nothrow) uint8_t[units]();
            if (map) {
                delete[] pps->slice_group_id;
                pps->slice_group_id = map;
                pps->pic_size_in_map_units_minus1 = units - 1;
                keep = true;
            }
        }
        if (keep) {
            pps->sps = sps;
        } else {
            // The current slice may still point at this set, so its pointer is cleared before the
            // set is destroyed.
            if (slice_.pps == pps) slice_.pps = nullptr;
            PicParameterSet::Destroy(&pps);
        }
    }
    // By now each picture set that used old has been repointed or dropped.
    SeqParameterSet::Destroy(&old);
}

namespace {

// Gives the smallest n with 2^n >= v: 1 gives 0, 3 gives 2, 4 gives 2 and 5 gives 3. The 64-bit
// shift lets n reach 32 for large v without overflow.
uint32_t CeilLog2(uint32_t v) {
    uint32_t n = 0;
    while ((1ull << n) < v) ++n;
    return n;
}

// Fills p from the stream and binds it to its sequence set. On false, p may be partly filled and
// may already own a map, so the caller must destroy it.
bool ReadPps(BitReader& br, PicParameterSet& p, SeqParameterSet* const* spsTable) {
    p.pic_parameter_set_id = static_cast<uint8_t>(br.ReadUe(255));
    p.seq_parameter_set_id = static_cast<uint8_t>(br.ReadUe(31));
    if (br.error) return false;
    SeqParameterSet* sps = spsTable[p.seq_parameter_set_id];
    // The sequence set has to arrive first, because the map size, QP range and scaling lists all
    // depend on it.
    if (!sps) return false;
    p.sps = sps;
    p.entropy_coding_mode_flag = static_cast<uint8_t>(br.ReadFlag());
    p.bottom_field_pic_order_in_frame_present_flag = static_cast<uint8_t>(br.ReadFlag());
    p.num_slice_groups_minus1 = static_cast<uint8_t>(br.ReadUe(7));
    if (br.error) return false;

    const uint32_t mapUnits = sps->PicSizeInMapUnits;
    p.pic_size_in_map_units_minus1 = mapUnits - 1;
    // The map is allocated even for a single slice group, where the zeros already say that all
    // units belong to group 0.
    p.slice_group_id = new (std::nothrow) uint8_t[mapUnits]();
    if (!p.slice_group_id) return false;

    if (p.num_slice_groups_minus1 > 0) {
        // The type decides which fields follow. Type 1 has none and takes the default branch.
        p.slice_group_map_type = static_cast<uint8_t>(br.ReadUe(6));
        if (br.error) return false;
        const uint32_t widthMbs = sps->pic_width_in_mbs_minus1 + 1;
        switch (p.slice_group_map_type) {
            case 0:
                // Type 0 sends a run length for each group, the last one included, hence <= here.
                for (int g = 0; g <= p.num_slice_groups_minus1; ++g)
                    p.run_length_minus1[g] = br.ReadUe(p.pic_size_in_map_units_minus1);
                break;
            case 2:
                // Type 2 sends rectangles for all groups but the last, which takes what they leave
                // uncovered.
                for (int g = 0; g < p.num_slice_groups_minus1; ++g) {
                    p.top_left[g] = br.ReadUe();
                    p.bottom_right[g] = br.ReadUe();
                    if (br.error) return false;
                    // Both corners lie inside the map, top-left above and left
                    // of bottom-right.
                    if (p.bottom_right[g] >= mapUnits || p.top_left[g] > p.bottom_right[g] ||
                        p.top_left[g] % widthMbs > p.bottom_right[g] % widthMbs)
                        return false;
                }
                break;
            case 3:
            case 4:
            case 5:
                p.slice_group_change_direction_flag = static_cast<uint8_t>(br.ReadFlag());
                p.slice_group_change_rate_minus1 = br.ReadUe(p.pic_size_in_map_units_minus1);
                break;
            case 6: {
                const uint32_t units = br.ReadUe();
                // An explicit map must cover the picture exactly, since it is written into the
                // array sized from the sequence set.
                if (br.error || units != p.pic_size_in_map_units_minus1) return false;
                // Three groups need 2 bits per unit and eight need 3. At least two groups exist in
                // this branch, so bits is never 0, which ReadBits would treat as an error.
                const int bits = static_cast<int>(CeilLog2(p.num_slice_groups_minus1 + 1u));
                for (uint32_t i = 0; i < mapUnits && !br.error; ++i)
                    p.slice_group_id[i] = static_cast<uint8_t>(br.ReadBits(bits));
                break;
            }
            default:
                break;
        }
    }
    if (br.error) return false;

    p.num_ref_idx_l0_default_active_minus1 = static_cast<uint8_t>(br.ReadUe(31));
    p.num_ref_idx_l1_default_active_minus1 = static_cast<uint8_t>(br.ReadUe(31));
    p.weighted_pred_flag = static_cast<uint8_t>(br.ReadFlag());
    p.weighted_bipred_idc = static_cast<uint8_t>(br.ReadBits(2));
    const int32_t qp = br.ReadSe();
    const int32_t qs = br.ReadSe();
    const int32_t cqp = br.ReadSe();
    if (br.error || p.weighted_bipred_idc == 3) return false;
    // The lower limit widens by 6 for each extra bit of luma depth: -26 at 8 bits, -38 at 10 bits.
    // At the maximum of 14 bits it is -62, so the value still fits int8_t.
    if (qp < -(26 + 6 * sps->bit_depth_luma_minus8) || qp > 25) return false;
    if (qs < -26 || qs > 25 || cqp < -12 || cqp > 12) return false;
    p.pic_init_qp_minus26 = static_cast<int8_t>(qp);
    p.pic_init_qs_minus26 = static_cast<int8_t>(qs);
    p.chroma_qp_index_offset = static_cast<int8_t>(cqp);
    // Cr uses the same offset as Cb unless the optional tail below sends its own.
    p.second_chroma_qp_index_offset = p.chroma_qp_index_offset;
    p.deblocking_filter_control_present_flag = static_cast<uint8_t>(br.ReadFlag());
    p.constrained_intra_pred_flag = static_cast<uint8_t>(br.ReadFlag());
    p.redundant_pic_cnt_present_flag = static_cast<uint8_t>(br.ReadFlag());
    if (br.error) return false;

    // The sequence's lists apply unless this set sends a matrix. Copying them first also gives the
    // lists that are not read below a defined content.
    std::memcpy(p.scaling_list_4x4, sps->scaling_list_4x4, sizeof p.scaling_list_4x4);
    std::memcpy(p.scaling_list_8x8, sps->scaling_list_8x8, sizeof p.scaling_list_8x8);

    // The tail is optional and no flag announces it; only payload bits before the stop bit show
    // that it is there.
    if (br.MoreRbspData()) {
        p.transform_8x8_mode_flag = static_cast<uint8_t>(br.ReadFlag());
        p.pic_scaling_matrix_present_flag = static_cast<uint8_t>(br.ReadFlag());
        if (p.pic_scaling_matrix_present_flag) {
            // This gives 6 lists without the 8x8 transform, 8 with it, and 12 with it in 4:4:4.
            const int lists = 6 + (p.transform_8x8_mode_flag ? (sps->chroma_format_idc == 3 ? 6 : 2) : 0);
            for (int i = 0; i < lists && !br.error; ++i) {
                // The first list of each kind falls back to the sequence's
                // list when the sequence sent a matrix, else to the default.
                const uint8_t* fallback;
                if (!FirstOfKind(i))
                    fallback = PreviousList(p.scaling_list_4x4, p.scaling_list_8x8, i);
                else if (sps->seq_scaling_matrix_present_flag)
                    fallback = ListAt(sps->scaling_list_4x4, sps->scaling_list_8x8, i);
                else
                    fallback = DefaultList(i);
                ParseScalingList(br, ListAt(p.scaling_list_4x4, p.scaling_list_8x8, i), i < 6 ? 16 : 64,
                                 fallback, DefaultList(i), &p.pic_scaling_list_present_flag[i]);
            }
        }
        // The second offset belongs to the tail itself, so it is read whether or not a scaling
        // matrix was sent.
        const int32_t second = br.ReadSe();
        if (br.error || second < -12 || second > 12) return false;
        p.second_chroma_qp_index_offset = static_cast<int8_t>(second);
    }
    return !br.error;
}

}  // namespace

// Works like ParseSeqParameterSet: a refused set is destroyed and leaves the table as it was,
// while a good one passes to StorePps.
int ParserImpl::ParsePicParameterSet(BitReader& br) {
    PicParameterSet* pps = nullptr;
    PicParameterSet::Create(&pps);
    if (!pps) return kParseRefused;
    if (!ReadPps(br, *pps, sps_)) {
        PicParameterSet::Destroy(&pps);
        return kParseRefused;
    }
    StorePps(pps);
    return kParseOk;
}

// Takes ownership of pps and replaces the set of the same id, even if the content is identical.
void ParserImpl::StorePps(PicParameterSet* pps) {
    PicParameterSet*& slot = pps_[pps->pic_parameter_set_id];
    // This must come before the Destroy, or the current slice would keep a pointer to freed
    // memory.
    if (slice_.pps == slot) slice_.pps = nullptr;
    PicParameterSet::Destroy(&slot);
    slot = pps;
}

}  // namespace VELTO
