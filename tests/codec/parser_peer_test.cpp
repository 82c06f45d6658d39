// The parser against streams made by x264 and ffmpeg: every SPS, PPS and
// slice-header field equals what ffmpeg's trace_headers filter prints, and
// ParseFile / ParseBuffer agree with ffprobe.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bit_builder.h"
#include "common/std_tables.h"
#include "parser/nal.h"
#include "parser/parser_impl.h"
#include "stream_builder.h"
#include "support/support.h"
#include "trace_headers.h"

using VELTO::ParserImpl;

namespace {

using Fields = std::map<std::string, std::vector<int64_t>>;

// One NAL unit as a type plus, for each syntax element name, its values in the order they were
// met. A list is needed because a name can occur several times in one unit. The type stays -1
// until a nal_unit_type is seen.
struct Unit {
    int type = -1;
    Fields fields;
};

using support::ReadFile;

// The folder of this process's fixtures, removed at exit.
const std::string& WorkDir() {
    // Created on the first call and shared by the tests of the process, which lets Source find raw
    // pictures made for an earlier case.
    static const support::TempDir dir("parser_peers");
    return dir.path();
}

// Units as ffmpeg's trace prints them, after the extradata copy.
std::vector<Unit> TraceUnits(const std::string& file) {
    std::vector<Unit> units;
    bool inPackets = false;
    for (const peer::TraceEntry& e : peer::TraceHeaders(file)) {
        // rfind with position 0 is a prefix test. ffmpeg traces the extradata before the first
        // packet, and units from there would have no partner in the file's own sequence.
        if (e.title.rfind("Packet:", 0) == 0) inPackets = true;
        if (!inPackets || !e.title.empty()) continue;
        // The header's first bit opens a new unit; fields that come before any such bit are
        // dropped on the next line.
        if (e.name == "forbidden_zero_bit" && e.position == 0) units.emplace_back();
        if (units.empty()) continue;
        // Just the first nal_unit_type in a unit sets its type, while the value is also kept as an
        // ordinary field.
        if (e.name == "nal_unit_type" && units.back().type < 0) units.back().type = static_cast<int>(e.value);
        units.back().fields[e.name].push_back(e.value);
    }
    return units;
}

// Collects the parser's records under the names the trace uses, so that both sides become the same
// kind of map. The indexed overload appends the index to the name: Put("cbr_flag", 0, 1) stores 1
// under "cbr_flag[0]".
struct Dump {
    Fields f;
    void Put(const std::string& name, int64_t v) { f[name].push_back(v); }
    void Put(const std::string& name, int i, int64_t v) { Put(name + "[" + std::to_string(i) + "]", v); }
};

void DumpHrd(Dump& d, const VELTO::HrdParameters& h) {
    d.Put("cpb_cnt_minus1", h.cpb_cnt_minus1);
    d.Put("bit_rate_scale", h.bit_rate_scale);
    d.Put("cpb_size_scale", h.cpb_size_scale);
    // The coded count is one less than the real one, hence <=: cpb_cnt_minus1 of 0 still means one
    // entry.
    for (int i = 0; i <= h.cpb_cnt_minus1; ++i) {
        d.Put("bit_rate_value_minus1", i, h.bit_rate_value_minus1[i]);
        d.Put("cpb_size_value_minus1", i, h.cpb_size_value_minus1[i]);
        d.Put("cbr_flag", i, h.cbr_flag[i]);
    }
    d.Put("initial_cpb_removal_delay_length_minus1", h.initial_cpb_removal_delay_length_minus1);
    d.Put("cpb_removal_delay_length_minus1", h.cpb_removal_delay_length_minus1);
    d.Put("dpb_output_delay_length_minus1", h.dpb_output_delay_length_minus1);
    d.Put("time_offset_length", h.time_offset_length);
}

// Puts fields without asking whether the stream coded them. That does no harm, because
// CompareWithTrace walks the names in the trace and passes over extra ones here. A name the trace
// prints must be spelled exactly as ffmpeg spells it.
void DumpSps(Dump& d, const VELTO::SeqParameterSet& s) {
    d.Put("profile_idc", s.profile_idc);
    d.Put("constraint_set0_flag", s.constraint_set0_flag);
    d.Put("constraint_set1_flag", s.constraint_set1_flag);
    d.Put("constraint_set2_flag", s.constraint_set2_flag);
    d.Put("constraint_set3_flag", s.constraint_set3_flag);
    d.Put("constraint_set4_flag", s.constraint_set4_flag);
    d.Put("constraint_set5_flag", s.constraint_set5_flag);
    d.Put("reserved_zero_2bits", s.reserved_zero_2bits);
    // Level 1b can be coded as level_idc 11 with constraint_set3_flag set, and the record then
    // holds 9. The trace shows the coded number, so 9 with the flag is turned back into 11; 9
    // without the flag was coded as 9 and stays.
    d.Put("level_idc", s.level_idc == 9 && s.constraint_set3_flag ? 11 : s.level_idc);
    d.Put("seq_parameter_set_id", s.seq_parameter_set_id);
    d.Put("chroma_format_idc", s.chroma_format_idc);
    d.Put("separate_colour_plane_flag", s.separate_colour_plane_flag);
    d.Put("bit_depth_luma_minus8", s.bit_depth_luma_minus8);
    d.Put("bit_depth_chroma_minus8", s.bit_depth_chroma_minus8);
    d.Put("qpprime_y_zero_transform_bypass_flag", s.qpprime_y_zero_transform_bypass_flag);
    d.Put("seq_scaling_matrix_present_flag", s.seq_scaling_matrix_present_flag);
    for (int i = 0; i < 12; ++i)
        d.Put("seq_scaling_list_present_flag", i, s.seq_scaling_list_present_flag[i]);
    d.Put("log2_max_frame_num_minus4", s.log2_max_frame_num_minus4);
    d.Put("pic_order_cnt_type", s.pic_order_cnt_type);
    d.Put("log2_max_pic_order_cnt_lsb_minus4", s.log2_max_pic_order_cnt_lsb_minus4);
    d.Put("delta_pic_order_always_zero_flag", s.delta_pic_order_always_zero_flag);
    d.Put("offset_for_non_ref_pic", s.offset_for_non_ref_pic);
    d.Put("offset_for_top_to_bottom_field", s.offset_for_top_to_bottom_field);
    d.Put("num_ref_frames_in_pic_order_cnt_cycle", s.num_ref_frames_in_pic_order_cnt_cycle);
    for (uint32_t i = 0; i < s.num_ref_frames_in_pic_order_cnt_cycle; ++i)
        d.Put("offset_for_ref_frame", static_cast<int>(i), s.offset_for_ref_frame[i]);
    d.Put("max_num_ref_frames", s.max_num_ref_frames);
    // The trace name lacks the "value" that the record's field name has.
    d.Put("gaps_in_frame_num_allowed_flag", s.gaps_in_frame_num_value_allowed_flag);
    d.Put("pic_width_in_mbs_minus1", s.pic_width_in_mbs_minus1);
    d.Put("pic_height_in_map_units_minus1", s.pic_height_in_map_units_minus1);
    d.Put("frame_mbs_only_flag", s.frame_mbs_only_flag);
    d.Put("mb_adaptive_frame_field_flag", s.mb_adaptive_frame_field_flag);
    d.Put("direct_8x8_inference_flag", s.direct_8x8_inference_flag);
    d.Put("frame_cropping_flag", s.frame_cropping_flag);
    d.Put("frame_crop_left_offset", s.frame_crop_left_offset);
    d.Put("frame_crop_right_offset", s.frame_crop_right_offset);
    d.Put("frame_crop_top_offset", s.frame_crop_top_offset);
    d.Put("frame_crop_bottom_offset", s.frame_crop_bottom_offset);
    d.Put("vui_parameters_present_flag", s.vui_parameters_present_flag);
    const auto& v = s.vui;
    d.Put("aspect_ratio_info_present_flag", v.aspect_ratio_info_present_flag);
    d.Put("aspect_ratio_idc", v.aspect_ratio_idc);
    d.Put("sar_width", v.sar_width);
    d.Put("sar_height", v.sar_height);
    d.Put("overscan_info_present_flag", v.overscan_info_present_flag);
    d.Put("overscan_appropriate_flag", v.overscan_appropriate_flag);
    d.Put("video_signal_type_present_flag", v.video_signal_type_present_flag);
    d.Put("video_format", v.video_format);
    d.Put("video_full_range_flag", v.video_full_range_flag);
    d.Put("colour_description_present_flag", v.colour_description_present_flag);
    d.Put("colour_primaries", v.colour_primaries);
    d.Put("transfer_characteristics", v.transfer_characteristics);
    d.Put("matrix_coefficients", v.matrix_coefficients);
    d.Put("chroma_loc_info_present_flag", v.chroma_loc_info_present_flag);
    d.Put("chroma_sample_loc_type_top_field", v.chroma_sample_loc_type_top_field);
    d.Put("chroma_sample_loc_type_bottom_field", v.chroma_sample_loc_type_bottom_field);
    d.Put("timing_info_present_flag", v.timing_info_present_flag);
    d.Put("num_units_in_tick", v.num_units_in_tick);
    d.Put("time_scale", v.time_scale);
    d.Put("fixed_frame_rate_flag", v.fixed_frame_rate_flag);
    d.Put("nal_hrd_parameters_present_flag", v.nal_hrd_parameters_present_flag);
    // NAL and VCL parameters share their names, so with both present cpb_cnt_minus1 holds two
    // values. They must be dumped in stream order, NAL first, and an absent set must add nothing,
    // or the lists would no longer equal the trace's.
    if (v.nal_hrd_parameters_present_flag) DumpHrd(d, v.nal_hrd);
    d.Put("vcl_hrd_parameters_present_flag", v.vcl_hrd_parameters_present_flag);
    if (v.vcl_hrd_parameters_present_flag) DumpHrd(d, v.vcl_hrd);
    d.Put("low_delay_hrd_flag", v.low_delay_hrd_flag);
    d.Put("pic_struct_present_flag", v.pic_struct_present_flag);
    d.Put("bitstream_restriction_flag", v.bitstream_restriction_flag);
    d.Put("motion_vectors_over_pic_boundaries_flag", v.motion_vectors_over_pic_boundaries_flag);
    d.Put("max_bytes_per_pic_denom", v.max_bytes_per_pic_denom);
    d.Put("max_bits_per_mb_denom", v.max_bits_per_mb_denom);
    d.Put("log2_max_mv_length_horizontal", v.log2_max_mv_length_horizontal);
    d.Put("log2_max_mv_length_vertical", v.log2_max_mv_length_vertical);
    d.Put("max_num_reorder_frames", v.max_num_reorder_frames);
    d.Put("max_dec_frame_buffering", v.max_dec_frame_buffering);
}

// Slice-group details beyond the count and the map type are not put here. A stream that uses slice
// groups would make the trace print further names, and the comparison would report each of those
// as not found.
void DumpPps(Dump& d, const VELTO::PicParameterSet& p) {
    d.Put("pic_parameter_set_id", p.pic_parameter_set_id);
    d.Put("seq_parameter_set_id", p.seq_parameter_set_id);
    d.Put("entropy_coding_mode_flag", p.entropy_coding_mode_flag);
    d.Put("bottom_field_pic_order_in_frame_present_flag", p.bottom_field_pic_order_in_frame_present_flag);
    d.Put("num_slice_groups_minus1", p.num_slice_groups_minus1);
    d.Put("slice_group_map_type", p.slice_group_map_type);
    d.Put("num_ref_idx_l0_default_active_minus1", p.num_ref_idx_l0_default_active_minus1);
    d.Put("num_ref_idx_l1_default_active_minus1", p.num_ref_idx_l1_default_active_minus1);
    d.Put("weighted_pred_flag", p.weighted_pred_flag);
    d.Put("weighted_bipred_idc", p.weighted_bipred_idc);
    d.Put("pic_init_qp_minus26", p.pic_init_qp_minus26);
    d.Put("pic_init_qs_minus26", p.pic_init_qs_minus26);
    d.Put("chroma_qp_index_offset", p.chroma_qp_index_offset);
    d.Put("deblocking_filter_control_present_flag", p.deblocking_filter_control_present_flag);
    d.Put("constrained_intra_pred_flag", p.constrained_intra_pred_flag);
    d.Put("redundant_pic_cnt_present_flag", p.redundant_pic_cnt_present_flag);
    d.Put("transform_8x8_mode_flag", p.transform_8x8_mode_flag);
    d.Put("pic_scaling_matrix_present_flag", p.pic_scaling_matrix_present_flag);
    for (int i = 0; i < 12; ++i)
        d.Put("pic_scaling_list_present_flag", i, p.pic_scaling_list_present_flag[i]);
    d.Put("second_chroma_qp_index_offset", p.second_chroma_qp_index_offset);
}

// Replays the operations in coded order, each followed by its own operands. Names carry no index,
// so values pile up in one list: a slice with operations 4, 6 and the end mark gives {4, 6, 0}.
void DumpMmco(Dump& d, const VELTO::MemoryManagementOps& m) {
    for (int i = 0; i < VELTO::kMaxMmcoOps; ++i) {
        const int op = m.memory_management_control_operation[i];
        d.Put("memory_management_control_operation", op);
        // The terminating 0 is itself coded and traced, so it is put before the loop ends.
        if (op == 0) break;
        // Operation 3 takes two operands, the picture difference and then the long-term index,
        // which is why it appears in two of these conditions.
        if (op == 1 || op == 3) d.Put("difference_of_pic_nums_minus1", m.difference_of_pic_nums_minus1[i]);
        if (op == 2) d.Put("long_term_pic_num", m.long_term_pic_num[i]);
        if (op == 3 || op == 6) d.Put("long_term_frame_idx", m.long_term_frame_idx[i]);
        if (op == 4) d.Put("max_long_term_frame_idx_plus1", m.max_long_term_frame_idx_plus1);
    }
}

// Order matters where a name is used twice. long_term_pic_num comes from list modification and
// from marking, and the modification part is earlier in the header, so it has to be dumped first.
void DumpSlice(Dump& d, const VELTO::SliceHeader& s) {
    d.Put("first_mb_in_slice", s.first_mb_in_slice);
    d.Put("slice_type", s.slice_type_raw);
    d.Put("pic_parameter_set_id", s.pic_parameter_set_id);
    d.Put("colour_plane_id", s.colour_plane_id);
    d.Put("frame_num", s.frame_num);
    d.Put("field_pic_flag", s.field_pic_flag);
    d.Put("bottom_field_flag", s.bottom_field_flag);
    d.Put("idr_pic_id", s.idr_pic_id);
    d.Put("pic_order_cnt_lsb", s.pic_order_cnt_lsb);
    d.Put("delta_pic_order_cnt_bottom", s.delta_pic_order_cnt_bottom);
    d.Put("delta_pic_order_cnt[0]", s.delta_pic_order_cnt[0]);
    d.Put("delta_pic_order_cnt[1]", s.delta_pic_order_cnt[1]);
    d.Put("redundant_pic_cnt", s.redundant_pic_cnt);
    d.Put("direct_spatial_mv_pred_flag", s.direct_spatial_mv_pred_flag);
    d.Put("num_ref_idx_l0_active_minus1", s.num_ref_idx_l0_active_minus1);
    d.Put("num_ref_idx_l1_active_minus1", s.num_ref_idx_l1_active_minus1);
    for (const auto& m : s.modification) {
        // A leading 3 stands for a list without modifications. The trace prints no idc for such a
        // list, so putting the 3 would add a value that the other side lacks.
        if (m.modification_of_pic_nums_idc[0] == 3) continue;
        for (int i = 0; i < VELTO::kMaxListModifications; ++i) {
            const int idc = m.modification_of_pic_nums_idc[i];
            d.Put("modification_of_pic_nums_idc", idc);
            if (idc == 3) break;
            // Values 0 and 1 subtract or add a short-term difference and share one operand name; 2
            // names a long-term picture instead.
            if (idc == 2)
                d.Put("long_term_pic_num", m.long_term_pic_num[i]);
            else
                d.Put("abs_diff_pic_num_minus1", m.abs_diff_pic_num_minus1[i]);
        }
    }
    d.Put("luma_log2_weight_denom", s.luma_log2_weight_denom);
    d.Put("chroma_log2_weight_denom", s.chroma_log2_weight_denom);
    for (int l = 0; l < 2; ++l) {
        // Entries are put for both lists even when the slice codes no weights; without a traced
        // name they are not compared.
        const int count = (l == 0 ? s.num_ref_idx_l0_active_minus1 : s.num_ref_idx_l1_active_minus1) + 1;
        const std::string sfx = l == 0 ? "_l0" : "_l1";
        for (int i = 0; i < count; ++i) {
            const auto& w = s.weights[l][i];
            d.Put("luma_weight" + sfx + "_flag", i, w.luma_weight_flag);
            d.Put("luma_weight" + sfx, i, w.luma_weight);
            d.Put("luma_offset" + sfx, i, w.luma_offset);
            d.Put("chroma_weight" + sfx + "_flag", i, w.chroma_weight_flag);
            for (int j = 0; j < 2; ++j) {
                // Chroma names have two indices, reference and then component, as in
                // chroma_weight_l0[1][0]. Put can append just one, so the suffix is built here.
                const std::string idx = "[" + std::to_string(i) + "][" + std::to_string(j) + "]";
                d.Put("chroma_weight" + sfx + idx, w.chroma_weight[j]);
                d.Put("chroma_offset" + sfx + idx, w.chroma_offset[j]);
            }
        }
    }
    d.Put("no_output_of_prior_pics_flag", s.no_output_of_prior_pics_flag);
    d.Put("long_term_reference_flag", s.long_term_reference_flag);
    d.Put("adaptive_ref_pic_marking_mode_flag", s.adaptive_ref_pic_marking_mode_flag);
    if (s.adaptive_ref_pic_marking_mode_flag) DumpMmco(d, s.mmco);
    d.Put("cabac_init_idc", s.cabac_init_idc);
    d.Put("slice_qp_delta", s.slice_qp_delta);
    d.Put("sp_for_switch_flag", s.sp_for_switch_flag);
    d.Put("slice_qs_delta", s.slice_qs_delta);
    d.Put("disable_deblocking_filter_idc", s.disable_deblocking_filter_idc);
    // The record keeps the offsets doubled, while the trace shows the coded half. A coded -1 is
    // held as -2, and -2 / 2 gives -1 again; doubled values are even, so the division loses
    // nothing.
    d.Put("slice_alpha_c0_offset_div2", s.FilterOffsetA / 2);
    d.Put("slice_beta_offset_div2", s.FilterOffsetB / 2);
    d.Put("slice_group_change_cycle", s.slice_group_change_cycle);
}

// Names the trace prints that the records do not keep.
bool Ignored(const std::string& n) {
    static const std::set<std::string> names = {"forbidden_zero_bit",
                                                "rbsp_stop_one_bit",
                                                "rbsp_alignment_zero_bit",
                                                "cabac_alignment_one_bit",
                                                "num_ref_idx_active_override_flag",
                                                "ref_pic_list_modification_flag_l0",
                                                "ref_pic_list_modification_flag_l1"};
    // The prefix test also catches indexed forms such as delta_scale[3].
    return names.count(n) || n.rfind("delta_scale", 0) == 0;
}

// Reads the id from the raw unit, because the caller needs it to look the record up. nal + 1 steps
// over the one-byte NAL header. In an SPS the id follows 24 bits of profile, constraint flags and
// level; a PPS starts with it, so its skip is 0.
uint32_t ReadId(const uint8_t* nal, uint32_t size, int skipBits) {
    VELTO::BitReader br;
    br.Init(nal + 1, size - 1, true);
    if (skipBits) br.ReadBits(skipBits);
    return br.ReadUe();
}

// The command may also hold %SIZE, which Make fills from the leading digits and x of the source
// key.
struct StreamCase {
    const char* name;
    const char* source;   // raw picture file key
    std::string command;  // %IN and %OUT replaced
};

std::string Source(const std::string& key) {
    // key: "<w>x<h>[f]" (f: fading in)
    const std::string path = WorkDir() + "/" + key + ".yuv";
    struct stat st;
    // Several cases share a picture size, so an existing file is used again and ffmpeg runs once
    // per key.
    if (stat(path.c_str(), &st) == 0) return path;
    // For "176x144f" the size becomes "176x144", while the file name keeps the f, so faded and
    // plain pictures do not overwrite each other.
    const bool fade = key.back() == 'f';
    const std::string size = fade ? key.substr(0, key.size() - 1) : key;
    std::string filter = "testsrc=size=" + size + ":rate=25";
    if (fade) filter += ",fade=in:0:12";
    // The output is headerless 8-bit 4:2:0, 20 frames long. Nothing in the file tells its
    // dimensions, so the encoder commands have to state them through %SIZE.
    support::Run("ffmpeg -hide_banner -loglevel error -f lavfi -i '" + filter +
                 "' -frames:v 20 -f rawvideo -pix_fmt yuv420p " + path + " -y");
    return path;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// StreamCase. It makes failure messages show the case name.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class PeerStreams : public ::testing::TestWithParam<StreamCase> {};

// Encodes the case anew on each call and returns the output path, or an empty string without a
// work folder. The encoder's outcome is not examined here; callers find a failed run by the size
// or content of the file.
std::string Make(const StreamCase& c) {
    if (WorkDir().empty()) return "";
    std::string src = Source(c.source);
    const std::string out = WorkDir() + "/" + c.name + ".264";
    std::string cmd = c.command;
    // "176x144f" is cut at the f. For "176x144" the search returns npos, and substr then keeps the
    // whole key.
    const std::string size =
        std::string(c.source).substr(0, std::string(c.source).find_first_not_of("0123456789x"));
    // Each loop runs until its placeholder is gone, so the text put in must not contain that
    // placeholder itself.
    for (size_t p; (p = cmd.find("%IN")) != std::string::npos;) cmd.replace(p, 3, src);
    for (size_t p; (p = cmd.find("%OUT")) != std::string::npos;) cmd.replace(p, 4, out);
    for (size_t p; (p = cmd.find("%SIZE")) != std::string::npos;) cmd.replace(p, 5, size);
    support::RunQuiet(cmd);
    return out;
}

}  // namespace

// Parses every unit of the file and compares each SPS, PPS and slice-header
// field that ffmpeg's trace prints; returns the number of fields compared.
static int CompareWithTrace(const std::string& file) {
    // Works in two passes: first the parser's view of each unit is dumped, then both lists are
    // compared index by index. An early return of 0 makes the callers' minimum-count check fail as
    // well.
    const std::vector<uint8_t> bytes = ReadFile(file);
    const std::vector<Unit> trace = TraceUnits(file);

    ParserImpl p;
    std::vector<Unit> ours;
    uint32_t pos = 0, start, end;
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    while (VELTO::FindNalUnit(bytes.data(), n, pos, true, &start, &end) == 0) {
        // The next search starts where this unit ended, which moves the loop forward through the
        // file.
        pos = end;
        const uint8_t* nal = bytes.data() + start;
        const uint32_t size = end - start;
        uint8_t ref, type, payload;
        EXPECT_EQ(p.ParseNalUnitConst(nal, size, &ref, &type, &payload), 0) << "unit " << ours.size();
        // HasFailure covers the whole test so far. Leaving here keeps the lookups below from
        // running on a unit the parser rejected.
        if (::testing::Test::HasFailure()) return 0;
        Unit u;
        u.type = type;
        Dump d;
        d.Put("nal_ref_idc", p.Nal().nal_ref_idc);
        d.Put("nal_unit_type", type);
        // The dump must be taken before the next unit is parsed, since a later set with the same
        // id or a later slice would change what the parser returns. Sets are fetched by id because
        // a stream can hold several, as the hand-made one does.
        if (type == 7) DumpSps(d, *p.Sps(static_cast<int>(ReadId(nal, size, 24))));
        if (type == 8) DumpPps(d, *p.Pps(static_cast<int>(ReadId(nal, size, 0))));
        if (type == 1 || type == 5) DumpSlice(d, p.Slice());
        u.fields = d.f;
        ours.push_back(u);
    }
    // Comparison by index makes sense only if both sides split the file into the same units.
    EXPECT_EQ(ours.size(), trace.size());
    if (ours.size() != trace.size()) return 0;
    int compared = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].type, trace[i].type) << "unit " << i;
        if (ours[i].type != trace[i].type) return 0;
        // Other unit types, such as SEI, are checked for type and position alone.
        if (ours[i].type != 1 && ours[i].type != 5 && ours[i].type != 7 && ours[i].type != 8) continue;
        // The trace leads: each name it prints has to exist in our dump, whereas names found only
        // in our dump are not looked at.
        for (const auto& [name, values] : trace[i].fields) {
            if (Ignored(name)) continue;
            auto it = ours[i].fields.find(name);
            EXPECT_NE(it, ours[i].fields.end())
                << "unit " << i << " type " << ours[i].type << ": no " << name;
            if (it == ours[i].fields.end()) continue;
            // Compares whole lists, so a missing, extra or reordered repetition fails just like a
            // wrong value.
            EXPECT_EQ(it->second, values) << "unit " << i << " type " << ours[i].type << " field " << name;
            ++compared;
        }
    }
    return compared;
}

// The two lower bounds keep the test from passing on nothing: the first catches an encoder that
// wrote no usable file, the second a trace that yielded few or no fields.
TEST_P(PeerStreams, HeadersMatchTrace) {
    const StreamCase& c = GetParam();
    const std::string file = Make(c);
    ASSERT_GT(ReadFile(file).size(), 100u) << "peer did not produce " << file;
    EXPECT_GT(CompareWithTrace(file), 100);
}

TEST_P(PeerStreams, AccessUnitsAndStreamInfoMatchProbe) {
    const StreamCase& c = GetParam();
    const std::string file = Make(c);
    // With -count_frames ffprobe reads the whole stream to count its frames, and this output
    // format gives plain key=value lines.
    const std::string probe = support::Output(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames,width,height -of default=nw=1 " +
        file);
    std::map<std::string, int> info;
    std::istringstream in(probe);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) info[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    }
    // operator[] yields 0 for a missing key, so a failed probe stops here.
    ASSERT_GT(info["nb_read_frames"], 0) << probe;

    ParserImpl p;
    FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int count = 0;
    const uint8_t* data;
    uint32_t size;
    while (p.ParseFile(f, &data, &size) == 0) ++count;
    std::fclose(f);
    // ParseFile hands out one access unit per successful call, so a picture cut into four slices
    // still has to count once.
    EXPECT_EQ(count, info["nb_read_frames"]);

    const std::vector<uint8_t> bytes = ReadFile(file);
    VELTO::StreamInfo si{};
    // A fresh parser, so the result cannot rest on parameter sets that p has already read.
    ParserImpl q;
    ASSERT_EQ(q.ParseBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), &si), 0);
    // Sizes are compared after cropping. In the 90x58 case the coded picture is 6 by 4
    // macroblocks, 96x64, and cropping takes off 6 samples each way.
    EXPECT_EQ(si.width, info["width"]);
    EXPECT_EQ(si.height, info["height"]);
    const std::vector<Unit> trace = TraceUnits(file);
    for (const Unit& u : trace) {
        // StreamInfo is expected to describe the first slice of the buffer, so the loop breaks
        // after the first slice unit.
        if (u.type != 1 && u.type != 5) continue;
        EXPECT_EQ(si.sliceQpDelta, u.fields.at("slice_qp_delta")[0]);
        EXPECT_EQ(si.frameNum, u.fields.at("frame_num")[0]);
        break;
    }
    int initQp = 0;
    for (const Unit& u : trace)
        if (u.type == 8) {
            initQp = static_cast<int>(u.fields.at("pic_init_qp_minus26")[0]);
            break;
        }
    // A slice's QP is 26 plus the PPS base plus the slice's own delta: a base of -3 and a delta of
    // 2 would give 25. The base is taken from the first PPS in the trace.
    EXPECT_EQ(si.sliceQp, 26 + initQp + si.sliceQpDelta);
}

// Both macros end in a space and are joined to the case's options as adjacent string literals.
// X264 already names its output; LIBX264 leaves %OUT to the case, because ffmpeg's output options
// must come before the output file.
#define X264 "x264 --quiet --input-res %SIZE --fps 25 -o %OUT %IN "
#define LIBX264 \
    "ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt yuv420p -s %SIZE -r 25 -i %IN -c:v libx264 "

// Each case runs through both PeerStreams tests. Its name becomes part of the test name and the
// output file name, so it must be unique and use only letters, digits and underscores. Cases aim
// at particular header parts: baseline_1b at the level mapping, nal_hrd at the HRD fields, and
// weightp_fade needs the fading source to give the encoder a reason for weights.
INSTANTIATE_TEST_SUITE_P(
    Corpus, PeerStreams,
    ::testing::Values(StreamCase{"baseline", "176x144", X264 "--profile baseline"},
                      StreamCase{"baseline_1b", "176x144", X264 "--profile baseline --level 1b"},
                      StreamCase{"main", "176x144", X264 "--profile main --bframes 2"},
                      StreamCase{"high", "176x144", X264 "--profile high --bframes 3 --b-pyramid normal"},
                      StreamCase{"high10", "176x144", X264 "--output-depth 10 --profile high10"},
                      StreamCase{"nal_hrd", "176x144",
                                 X264 "--nal-hrd cbr --bitrate 300 --vbv-maxrate 300 --vbv-bufsize 300"},
                      StreamCase{"sar_4_3", "176x144", X264 "--sar 4:3"},
                      StreamCase{"sar_extended", "176x144", X264 "--sar 7:5"},
                      StreamCase{"odd_crop", "90x58", X264 ""},
                      StreamCase{"intra_refresh", "176x144", X264 "--intra-refresh --keyint 10"},
                      StreamCase{"weightp_fade", "176x144f", X264 "--weightp 2 --bframes 2 --weightb"},
                      StreamCase{"ref16", "352x288", X264 "--ref 16 --bframes 0"},
                      StreamCase{"slices4", "176x144", X264 "--slices 4"},
                      StreamCase{"keyint12", "176x144", X264 "--keyint 12 --ref 4"},
                      StreamCase{"cqm_jvt", "176x144", X264 "--cqm jvt"},
                      StreamCase{"cavlc_interlaced", "176x144", X264 "--no-cabac --interlaced"},
                      StreamCase{"colour_vui", "176x144",
                                 X264 "--colorprim bt709 --transfer bt709 --colormatrix bt709 --range pc "
                                      "--chromaloc 2 --overscan show"},
                      StreamCase{"lib_baseline", "176x144", LIBX264 "-profile:v baseline -g 8 -y %OUT"},
                      StreamCase{"lib_crf", "176x144f", LIBX264 "-crf 35 -bf 2 -refs 3 -y %OUT"},
                      StreamCase{"lib_deblock", "176x144",
                                 LIBX264 "-x264-params deblock=-2,3:slices=2:ref=2 -y %OUT"},
                      StreamCase{"lib_444", "176x144", LIBX264 "-pix_fmt yuv444p -y %OUT"}),
    [](const ::testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

// x264's --cqm jvt sends a picture scaling matrix with every list absent: the
// lists fall back to the default matrices, not to the sequence's flat lists.
TEST(PeerScaling, AbsentPictureListsTakeDefaults) {
    const std::string file = Make(StreamCase{"cqm_jvt", "176x144", X264 "--cqm jvt"});
    const std::vector<uint8_t> bytes = ReadFile(file);
    ParserImpl p;
    VELTO::StreamInfo si{};
    ASSERT_EQ(p.ParseBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), &si), 0);
    const VELTO::PicParameterSet* pps = p.Pps(0);
    ASSERT_NE(pps, nullptr);
    ASSERT_EQ(pps->pic_scaling_matrix_present_flag, 1);
    // 4x4 lists 0 to 2 are intra and 3 to 5 inter. An absent list 0 or 3 takes its default, and an
    // absent list 4 copies list 3, so it has to end up as the inter default, table 1.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(pps->scaling_list_4x4[0][i], VELTO::kDefaultScaling4x4[0][i]);
        EXPECT_EQ(pps->scaling_list_4x4[4][i], VELTO::kDefaultScaling4x4[1][i]);
    }
    // 8x8 list 1 is the inter luma list, hence default table 1 again.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(pps->scaling_list_8x8[1][i], VELTO::kDefaultScaling8x8[1][i]);
}

// Syntax no peer encoder here writes: long-term marking of an IDR, every
// memory-management operation, long-term list modification, and picture
// order count type 1. The units are made by hand; the slice data is filler,
// which the trace does not read.
TEST(PeerHandMade, LongTermAndPocType1HeadersMatchTrace) {
    using testbits::BitBuilder;
    using testbits::Nal;
    testbits::SpsFields sf;
    sf.numRefFrames = 4;
    std::vector<std::vector<uint8_t>> units{Nal(3, 7, testbits::BuildSps(sf)),
                                            Nal(3, 8, testbits::BuildPps({}))};
    // Adds the filler and the trailing bits to the builder it is given, wraps the result as a NAL
    // unit and appends it. This changes the builder, so each one serves for a single slice.
    auto slice = [&](int refIdc, int type, BitBuilder& b) {
        b.u(8, 0xA5).u(8, 0x5A);
        units.push_back(Nal(refIdc, type, b.trailing().bytes()));
    };
    BitBuilder idr;  // IDR kept as long-term picture
    // The calls follow slice-header order: first macroblock, type, PPS id, 4-bit frame_num,
    // idr_pic_id, 6-bit order count. Then come the two IDR marking flags, the second being the
    // long-term one, followed by QP delta and deblocking. The bit widths must agree with the SPS
    // built above.
    idr.ue(0).ue(7).ue(0).u(4, 0).ue(0).u(6, 0).u(1, 0).u(1, 1).se(0).ue(0).se(0).se(0);
    slice(3, 5, idr);
    BitBuilder p1;  // one reference: long-term 0; then mmco 4 and 6
    p1.ue(0).ue(5).ue(0).u(4, 1).u(6, 2).u(1, 1).ue(0).u(1, 1).ue(2).ue(0).ue(3);
    // Operation 4 carries 2, allowing long-term indices 0 and 1; operation 6 then gives the
    // current picture index 1, and 0 ends the list. After the QP delta of -2, deblocking idc 1
    // means that no offsets follow.
    p1.u(1, 1).ue(4).ue(2).ue(6).ue(1).ue(0).se(-2).ue(1);
    slice(2, 1, p1);
    BitBuilder p2;  // two references reordered; mmco 1, 2 and 3
    // long_term_pic_num occurs twice in this slice, as 1 in the list modification and as 0 in
    // marking operation 2, so the expected list is {1, 0}.
    p2.ue(0).ue(5).ue(0).u(4, 2).u(6, 4).u(1, 1).ue(1).u(1, 1).ue(0).ue(0).ue(2).ue(1).ue(3);
    p2.u(1, 1).ue(1).ue(0).ue(2).ue(0).ue(3).ue(1).ue(0).ue(0).se(3).ue(2).se(-1).se(2);
    slice(2, 1, p2);
    BitBuilder p3;  // not a reference: no marking
    // With nal_ref_idc 0 the header has no marking part, so the QP delta comes straight after the
    // list modification. That modification uses idc 1, the adding form.
    p3.ue(0).ue(0).ue(0).u(4, 3).u(6, 6).u(1, 0).u(1, 1).ue(1).ue(0).ue(3).se(1).ue(0).se(0).se(0);
    slice(0, 1, p3);
    BitBuilder p4;  // mmco 5
    // frame_num stays at 3 because the picture before it was not a reference. Operation 5 has no
    // operand, so the terminating 0 follows at once.
    p4.ue(0).ue(5).ue(0).u(4, 3).u(6, 8).u(1, 0).u(1, 0).u(1, 1).ue(5).ue(0).se(0).ue(0).se(0).se(0);
    slice(2, 1, p4);

    // SPS 1 with picture order count type 1 and PPS 1 on it.
    BitBuilder sps1;
    // Profile 77 codes no chroma format or bit depth, so the id is followed directly by the
    // frame_num length. Order count type 1 then brings the non-reference offset -2, the
    // top-to-bottom offset 1 and a cycle of three offsets: 2, 4 and -6.
    sps1.u(8, 77).u(8, 0).u(8, 30).ue(1).ue(0).ue(1).u(1, 0).se(-2).se(1).ue(3).se(2).se(4).se(-6);
    sps1.ue(2).u(1, 0).ue(10).ue(8).u(1, 1).u(1, 1).u(1, 0).u(1, 0);
    units.push_back(Nal(3, 7, sps1.trailing().bytes()));
    testbits::PpsFields pf;
    pf.id = 1;
    pf.spsId = 1;
    units.push_back(Nal(3, 8, testbits::BuildPps(pf)));
    BitBuilder idr1;
    // Under order count type 1 a signed delta_pic_order_cnt[0], here 0, takes the place of the
    // fixed-width lsb of the earlier slices.
    idr1.ue(0).ue(7).ue(1).u(4, 0).ue(1).se(0).u(1, 0).u(1, 0).se(1).ue(0).se(0).se(0);
    slice(3, 5, idr1);
    BitBuilder b1;  // non-reference B slice, spatial direct, one reference each way
    // After the order count delta of -3 come the spatial direct flag, no reference count override
    // and one modification flag per list, since a B slice has two lists.
    b1.ue(0).ue(6).ue(1).u(4, 1).se(-3).u(1, 1).u(1, 0).u(1, 0).u(1, 0).se(2).ue(1);
    slice(0, 1, b1);

    ASSERT_FALSE(WorkDir().empty());
    const std::string file = WorkDir() + "/hand_made.264";
    {
        // The inner scope closes the stream and so flushes the file before ffmpeg and the parser
        // open it.
        std::ofstream out(file, std::ios::binary);
        for (const auto& u : units) {
            const uint8_t code[] = {0, 0, 0, 1};
            out.write(reinterpret_cast<const char*>(code), 4);
            out.write(reinterpret_cast<const char*>(u.data()), static_cast<std::streamsize>(u.size()));
        }
    }
    EXPECT_GT(CompareWithTrace(file), 150);
    // The comparison follows the trace, so syntax that the trace never reached would go unnoticed.
    // These names prove that the rare parts were really read; offset_for_ref_frame[2], for
    // instance, needs the full cycle of three.
    std::set<std::string> traced;
    for (const peer::TraceEntry& e : peer::TraceHeaders(file)) traced.insert(e.name);
    for (const char* name : {"long_term_reference_flag", "memory_management_control_operation",
                             "long_term_pic_num", "max_long_term_frame_idx_plus1", "offset_for_ref_frame[2]",
                             "delta_pic_order_cnt[0]", "direct_spatial_mv_pred_flag"})
        EXPECT_TRUE(traced.count(name)) << name;
}
