// Parameter sets and a slice header written through the bit writer and the
// NAL writer, read back by ffmpeg's trace_headers filter: every element it
// prints equals the value written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/bit_writer.h"
#include "common/codec_context.h"
#include "trace_headers.h"

namespace {

using Fields = std::multimap<std::string, int64_t>;

// Syntax elements over a BitWriter, remembering each value by name.
struct Syntax {
    // Both references are borrowed, so the writer and the map must outlive this object.
    VELTO::BitWriter& bw;
    Fields& written;
    void u(const char* name, int n, uint32_t v) {
        bw.PutBits(v, n);
        written.emplace(name, v);
    }
    void ue(const char* name, uint32_t v) {
        // Widened to 64 bits so that adding 1 to 0xFFFFFFFF does not wrap. For v = 79, x is 80 and
        // len is 6: six zeros, then 80 in seven bits.
        const uint64_t x = uint64_t{v} + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        if (len) bw.PutBits(0, len);
        // Only v = 0xFFFFFFFF gets here, with a 33-bit suffix; its top bit goes out first because
        // one call writes at most 32 bits.
        if (len + 1 > 32) {
            bw.PutBits(uint32_t(x >> 32), len + 1 - 32);
            bw.PutBits(uint32_t(x), 32);
        } else {
            bw.PutBits(uint32_t(x), len + 1);
        }
        written.emplace(name, v);
    }
    void se(const char* name, int32_t v) {
        // Positive values take odd codes and the others even ones: 25 becomes 49 and -26 becomes
        // 52. Negating in 64 bits keeps the lowest int32_t from overflowing.
        const uint32_t code = v > 0 ? 2 * uint32_t(v) - 1 : uint32_t(-2 * int64_t{v});
        ue(name, code);
        // ue has just stored the unsigned code, so it is replaced with the signed value that the
        // trace is compared with.
        written.find(name)->second = v;  // multimap: the only entry of these names
    }
};

// Every element ffmpeg reads from the stream's packets.
Fields Trace(const std::string& file) {
    Fields f;
    bool inPackets = false;
    for (const peer::TraceEntry& e : peer::TraceHeaders(file)) {
        // Titled entries are headings and untitled ones are elements. Elements before the first
        // packet heading are skipped, so headers printed ahead of the packets do not add to the
        // counts.
        if (e.title.rfind("Packet:", 0) == 0) inPackets = true;
        if (inPackets && e.title.empty()) f.emplace(e.name, e.value);
    }
    return f;
}

}  // namespace

TEST(BitWriterPeer, FfmpegReadsWrittenHeaders) {
    VELTO::CodecContext context(0, 0);
    VELTO::BitWriter bw{};
    bw.Allocate(4096, context);
    ASSERT_NE(bw.start, nullptr);
    std::vector<uint8_t> out(16384);
    uint8_t* pos = out.data();
    std::vector<VELTO::NalUnit> units(3);
    Fields written;
    Syntax s{bw, written};

    // Each unit reuses the bit buffer from its start, while pos moves on through out, so the units
    // lie back to back. FlushWord must come before AppendEscaped: it adds the stop bit and moves
    // the cached bits into the buffer, up to bw.current.
    auto unit = [&](int index, uint32_t header, auto&& body) {
        VELTO::NalWriter nw{};
        nw.Begin(bw.start, &pos, &units[index], out.data() + out.size());
        bw.Reset();
        bw.PutBits(header, 8);
        body();
        bw.FlushWord();
        nw.AppendEscaped(bw.current);
    };

    unit(0, 0x67, [&] {
        s.u("profile_idc", 8, 100);
        s.u("constraint_set0_flag", 1, 0);
        s.u("constraint_set1_flag", 1, 1);
        s.u("constraint_set2_flag", 1, 0);
        s.u("constraint_set3_flag", 1, 0);
        s.u("constraint_set4_flag", 1, 0);
        s.u("constraint_set5_flag", 1, 0);
        s.u("reserved_zero_2bits", 2, 0);
        s.u("level_idc", 8, 31);
        s.ue("seq_parameter_set_id", 0);
        s.ue("chroma_format_idc", 1);
        s.ue("bit_depth_luma_minus8", 0);
        s.ue("bit_depth_chroma_minus8", 0);
        s.u("qpprime_y_zero_transform_bypass_flag", 1, 0);
        s.u("seq_scaling_matrix_present_flag", 1, 0);
        // 12 + 4 gives a 16-bit frame_num, and the same sum gives a 16-bit pic_order_cnt_lsb. The
        // widths used in the slice header below must match these.
        s.ue("log2_max_frame_num_minus4", 12);
        s.ue("pic_order_cnt_type", 0);
        s.ue("log2_max_pic_order_cnt_lsb_minus4", 12);
        s.ue("max_num_ref_frames", 4);
        s.u("gaps_in_frame_num_allowed_flag", 1, 0);
        s.ue("pic_width_in_mbs_minus1", 79);
        s.ue("pic_height_in_map_units_minus1", 44);
        s.u("frame_mbs_only_flag", 1, 1);
        s.u("direct_8x8_inference_flag", 1, 1);
        s.u("frame_cropping_flag", 1, 1);
        s.ue("frame_crop_left_offset", 0);
        s.ue("frame_crop_right_offset", 0);
        s.ue("frame_crop_top_offset", 0);
        // Crop offsets count two luma rows each here, so 45 * 16 = 720 rows are cropped to 712.
        s.ue("frame_crop_bottom_offset", 4);
        s.u("vui_parameters_present_flag", 1, 0);
    });
    unit(1, 0x68, [&] {
        s.ue("pic_parameter_set_id", 0);
        s.ue("seq_parameter_set_id", 0);
        s.u("entropy_coding_mode_flag", 1, 1);
        s.u("bottom_field_pic_order_in_frame_present_flag", 1, 0);
        s.ue("num_slice_groups_minus1", 0);
        s.ue("num_ref_idx_l0_default_active_minus1", 2);
        s.ue("num_ref_idx_l1_default_active_minus1", 0);
        s.u("weighted_pred_flag", 1, 0);
        s.u("weighted_bipred_idc", 2, 0);
        s.se("pic_init_qp_minus26", -26);
        s.se("pic_init_qs_minus26", 25);
        s.se("chroma_qp_index_offset", -12);
        // This flag makes the slice header carry the deblocking elements, so they must be written
        // there.
        s.u("deblocking_filter_control_present_flag", 1, 1);
        s.u("constrained_intra_pred_flag", 1, 0);
        s.u("redundant_pic_cnt_present_flag", 1, 0);
        s.u("transform_8x8_mode_flag", 1, 1);
        s.u("pic_scaling_matrix_present_flag", 1, 0);
        s.se("second_chroma_qp_index_offset", 12);
    });
    unit(2, 0x65, [&] {
        s.ue("first_mb_in_slice", 0);
        s.ue("slice_type", 7);
        s.ue("pic_parameter_set_id", 0);
        s.u("frame_num", 16, 0);
        s.ue("idr_pic_id", 65535);  // 15 zero bits: the payload holds a 00 00 run
        s.u("pic_order_cnt_lsb", 16, 0);
        s.u("no_output_of_prior_pics_flag", 1, 0);
        s.u("long_term_reference_flag", 1, 0);
        // The slice QP is 26 - 26 + 51 = 51, the top of the 8-bit range.
        s.se("slice_qp_delta", 51);
        s.ue("disable_deblocking_filter_idc", 0);
        s.se("slice_alpha_c0_offset_div2", -6);
        s.se("slice_beta_offset_div2", 6);
        // cabac_alignment_one_bit, then slice data holding start-code patterns.
        while (bw.freeBits % 8) bw.PutBits(1, 1);
        // These words alone need four escapes: 00 00 03 00 01 00 00 03 03 00 00 03 00 00 03 00.
        for (uint32_t word : {0x00000001u, 0x00000300u, 0x00000000u}) bw.PutBits(word, 32);
    });
    bw.Free(context);

    // The third unit needed escapes: its record holds more than its payload.
    int escapes = 0;
    // Starts at 5 to pass the 4-byte start code and the header byte.
    for (uint32_t i = 5; i + 2 < units[2].size; ++i)
        escapes += units[2].data[i] == 0 && units[2].data[i + 1] == 0 && units[2].data[i + 2] == 3;
    EXPECT_GE(escapes, 4);
    EXPECT_EQ(pos, units[2].data + units[2].size);

    char path[] = "/tmp/bit_writer_peer_XXXXXX.264";
    const int fd = mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    {
        // The inner scope closes the stream, so the data is flushed to the file before ffmpeg
        // reads it.
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(out.data()), pos - out.data());
    }
    close(fd);
    const Fields traced = Trace(path);
    // Removed before the assertions, so that a failed one leaves no file behind.
    unlink(path);

    ASSERT_FALSE(traced.empty()) << "ffmpeg printed no syntax elements";
    // Some names occur in more than one unit, such as seq_parameter_set_id, so a value passes if
    // it equals any traced entry of that name.
    for (const auto& [name, value] : written) {
        auto [lo, hi] = traced.equal_range(name);
        bool found = false;
        for (auto it = lo; it != hi; ++it) found |= it->second == value;
        EXPECT_TRUE(found) << name << " = " << value;
    }
    // The stop bits ffmpeg checks after each parameter set.
    EXPECT_EQ(traced.count("rbsp_stop_one_bit"), 2u);
}
