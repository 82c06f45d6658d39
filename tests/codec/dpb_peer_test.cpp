// Replays the headers of x264 streams, as ffmpeg's trace_headers filter prints
// them, through the order-count state and the picture buffer, and checks that
// pictures come out in the order ffprobe reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dpb_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return out;
}

// One traced field: "<bit position> <name> <bits> = <value>".
struct Field {
    std::string name;
    long value;
};

// A traced syntax structure: its title ("Slice Header", ...) and fields in order.
struct Section {
    std::string title;
    std::vector<Field> fields;
};

std::vector<Section> ParseTrace(const std::string& text) {
    std::vector<Section> sections;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t tag = line.find("[trace_headers @");
        if (tag == std::string::npos) continue;
        line = line.substr(line.find(']', tag) + 1);
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) continue;
        if (!std::isdigit(static_cast<unsigned char>(first[0]))) {
            sections.push_back({line.substr(line.find_first_not_of(' ')), {}});
            continue;
        }
        const size_t eq = line.rfind('=');
        if (sections.empty() || eq == std::string::npos) continue;
        Field f;
        words >> f.name;
        f.value = std::strtol(line.c_str() + eq + 1, nullptr, 10);
        sections.back().fields.push_back(f);
    }
    return sections;
}

long Get(const Section& s, const std::string& name, long fallback = 0) {
    for (const Field& f : s.fields)
        if (f.name == name) return f.value;
    return fallback;
}

VELTO::SeqParameterSet ToSps(const Section& s) {
    VELTO::SeqParameterSet sps{};
    sps.profile_idc = static_cast<uint8_t>(Get(s, "profile_idc"));
    sps.level_idc = static_cast<uint8_t>(Get(s, "level_idc"));
    sps.chroma_format_idc = 1;
    sps.ChromaArrayType = 1;
    sps.frame_mbs_only_flag = static_cast<uint8_t>(Get(s, "frame_mbs_only_flag"));
    sps.pic_width_in_mbs_minus1 = static_cast<uint32_t>(Get(s, "pic_width_in_mbs_minus1"));
    sps.pic_height_in_map_units_minus1 = static_cast<uint32_t>(Get(s, "pic_height_in_map_units_minus1"));
    sps.max_num_ref_frames = static_cast<uint8_t>(Get(s, "max_num_ref_frames"));
    sps.log2_max_frame_num_minus4 = static_cast<uint8_t>(Get(s, "log2_max_frame_num_minus4"));
    sps.pic_order_cnt_type = static_cast<uint8_t>(Get(s, "pic_order_cnt_type"));
    sps.log2_max_pic_order_cnt_lsb_minus4 = static_cast<uint8_t>(Get(s, "log2_max_pic_order_cnt_lsb_minus4"));
    sps.vui_parameters_present_flag = static_cast<uint8_t>(Get(s, "vui_parameters_present_flag"));
    sps.vui.bitstream_restriction_flag = static_cast<uint8_t>(Get(s, "bitstream_restriction_flag"));
    sps.vui.max_num_reorder_frames = static_cast<uint8_t>(Get(s, "max_num_reorder_frames"));
    sps.vui.max_dec_frame_buffering = static_cast<uint8_t>(Get(s, "max_dec_frame_buffering"));
    return sps;
}

// The slice header fields that order counts, marking and lists read.
std::unique_ptr<VELTO::SliceHeader> ToSlice(const Section& s, const Section& pps) {
    auto slice = dpbtest::Slice(static_cast<int>(Get(s, "nal_ref_idc")), Get(s, "nal_unit_type") == 5);
    slice->first_mb_in_slice = static_cast<uint32_t>(Get(s, "first_mb_in_slice"));
    slice->slice_type_raw = static_cast<uint8_t>(Get(s, "slice_type"));
    slice->slice_type = slice->slice_type_raw % 5;
    slice->frame_num = static_cast<uint32_t>(Get(s, "frame_num"));
    slice->pic_order_cnt_lsb = static_cast<uint32_t>(Get(s, "pic_order_cnt_lsb"));
    slice->long_term_reference_flag = static_cast<uint8_t>(Get(s, "long_term_reference_flag"));
    slice->adaptive_ref_pic_marking_mode_flag =
        static_cast<uint8_t>(Get(s, "adaptive_ref_pic_marking_mode_flag"));
    slice->num_ref_idx_l0_active_minus1 = static_cast<uint8_t>(
        Get(s, "num_ref_idx_l0_active_minus1", Get(pps, "num_ref_idx_l0_default_active_minus1")));
    slice->num_ref_idx_l1_active_minus1 = static_cast<uint8_t>(
        Get(s, "num_ref_idx_l1_active_minus1", Get(pps, "num_ref_idx_l1_default_active_minus1")));

    // Repeated fields, in stream order.
    int list = 0, mod = 0, op = -1;
    for (const Field& f : s.fields) {
        VELTO::RefPicListModification& m = slice->modification[list];
        VELTO::MemoryManagementOps& ops = slice->mmco;
        if (f.name == "ref_pic_list_modification_flag_l0" || f.name == "ref_pic_list_modification_flag_l1") {
            list = f.name.back() - '0';
            mod = -1;
        } else if (f.name == "modification_of_pic_nums_idc") {
            m.modification_of_pic_nums_idc[++mod] = static_cast<uint8_t>(f.value);
        } else if (f.name == "abs_diff_pic_num_minus1") {
            m.abs_diff_pic_num_minus1[mod] = static_cast<uint32_t>(f.value);
        } else if (f.name == "long_term_pic_num" && op < 0) {
            m.long_term_pic_num[mod] = static_cast<uint8_t>(f.value);
        } else if (f.name == "memory_management_control_operation") {
            ops.memory_management_control_operation[++op] = static_cast<uint8_t>(f.value);
        } else if (f.name == "difference_of_pic_nums_minus1") {
            ops.difference_of_pic_nums_minus1[op] = static_cast<uint32_t>(f.value);
        } else if (f.name == "long_term_pic_num") {
            ops.long_term_pic_num[op] = static_cast<uint8_t>(f.value);
        } else if (f.name == "long_term_frame_idx") {
            ops.long_term_frame_idx[op] = static_cast<uint8_t>(f.value);
        } else if (f.name == "max_long_term_frame_idx_plus1") {
            ops.max_long_term_frame_idx_plus1 = static_cast<uint8_t>(f.value);
        }
    }
    return slice;
}

struct Replay {
    std::vector<int> outputOrder;  // decode-order numbers, in output order
    int mmcoPictures = 0;
    int modifiedLists = 0;
    int removedReferences = 0;  // live references dropped for want of a free entry
    std::string error;
};

// Decodes pictures as a decoder's picture management does: a free entry
// (forcing output when none is free), order count, lists, marking, output.
Replay ReplayHeaders(const std::vector<Section>& sections) {
    Replay r;
    VELTO::SeqParameterSet sps{};
    const Section* pps = nullptr;
    std::unique_ptr<dpbtest::Dpb> dpb;
    int decoded = 0;
    auto take = [&] {
        while (VELTO::Picture* p = dpb->buffer.TakeOutputPicture()) r.outputOrder.push_back(p->displayNum);
    };
    for (const Section& s : sections) {
        if (s.title == "Sequence Parameter Set") {
            // A repeated set changes nothing; a new one drains the buffer first.
            const VELTO::SeqParameterSet next = ToSps(s);
            if (dpb && std::memcmp(&next, &sps, sizeof sps) == 0) continue;
            if (dpb) {
                while (dpb->buffer.MarkNextForOutput() == 0) take();
            }
            sps = next;
            dpb = std::make_unique<dpbtest::Dpb>(2);
            dpb->sps = sps;
            dpb->ctx.activeSps = &dpb->sps;
            if (dpb->Allocate() != 0) r.error = "allocate";
            continue;
        }
        if (s.title == "Picture Parameter Set") pps = &s;
        if (s.title != "Slice Header" || !dpb || !pps || !r.error.empty()) continue;
        auto slice = ToSlice(s, *pps);
        if (slice->first_mb_in_slice != 0) continue;  // one picture per first slice

        VELTO::CodecContext& ctx = dpb->ctx;
        VELTO::PictureBuffer& buffer = dpb->buffer;
        ctx.SetFrameNum(*slice);
        ctx.ComputePictureOrderCount(*slice);
        VELTO::Picture* pic = nullptr;
        for (int tries = 0; tries <= buffer.pictureCount && !(pic = buffer.GetFreePicture()); ++tries) {
            if (buffer.MarkNextForOutput() < 0) {
                buffer.RemoveOldestReference();
                ++r.removedReferences;
            }
            take();
        }
        if (!pic) {
            r.error = "no free entry at picture " + std::to_string(decoded);
            break;
        }
        pic->displayNum = decoded++;
        ctx.currentPicture = pic;
        buffer.UpdateFrameNumWrap(pic);
        buffer.InitRefLists(*slice);
        buffer.ModifyRefLists(*slice);
        for (int x = 0; x < 2; ++x) {
            if (slice->modification[x].modification_of_pic_nums_idc[0] != 3) ++r.modifiedLists;
            for (int i = 0; i < slice->refPicListLength[x]; ++i) {
                const VELTO::Picture* ref = slice->RefPicList[x][i];
                if (!ref || ref->refState == VELTO::kUnusedForReference || ref == pic)
                    r.error =
                        "picture " + std::to_string(pic->displayNum) + ": list entry is not a reference";
            }
        }
        if (slice->adaptive_ref_pic_marking_mode_flag) ++r.mmcoPictures;
        pic->neededForOutput = 1;
        buffer.MarkDecodedPicture(*slice);
        ctx.ResetPocAfterMmco5();
        ctx.SavePocState(*slice);
        take();
    }
    if (dpb) {
        while (dpb->buffer.MarkNextForOutput() == 0) take();
    }
    return r;
}

struct StreamCase {
    const char* name;
    const char* x264Options;
};

class DpbPeer : public ::testing::TestWithParam<StreamCase> {
  protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("dpb_peer_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        RunCommand(
            "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=176x144:rate=25 -frames:v 60 -pix_fmt "
            "yuv420p " +
            (dir_ / "src.yuv").string());
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    static fs::path dir_;
};
fs::path DpbPeer::dir_;

TEST_P(DpbPeer, OutputOrderMatchesFfprobe) {
    const fs::path stream = dir_ / (std::string(GetParam().name) + ".264");
    RunCommand(std::string("x264 --quiet --input-res 176x144 --fps 25 ") + GetParam().x264Options + " -o " +
               stream.string() + " " + (dir_ / "src.yuv").string() + " 2>&1");
    const std::string trace = RunCommand("ffmpeg -hide_banner -loglevel info -i " + stream.string() +
                                         " -c copy -bsf:v trace_headers -f null - 2>&1");
    const std::string frames =
        RunCommand("ffprobe -v error -show_frames -show_entries frame=coded_picture_number -of csv=p=0 " +
                   stream.string());

    std::vector<int> expected;
    std::istringstream lines(frames);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) expected.push_back(std::stoi(line));

    const Replay r = ReplayHeaders(ParseTrace(trace));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.removedReferences, 0) << "the buffer is too small for the stream's references";
    ASSERT_EQ(expected.size(), 60u);
    EXPECT_EQ(r.outputOrder, expected);
    if (std::string(GetParam().x264Options).find("pyramid normal") != std::string::npos) {
        EXPECT_GT(r.mmcoPictures, 0) << "stream exercises no marking operations";
        EXPECT_GT(r.modifiedLists, 0) << "stream exercises no list modifications";
    }
}

INSTANTIATE_TEST_SUITE_P(
    X264, DpbPeer,
    ::testing::Values(StreamCase{"pyramid", "--ref 4 --keyint 12 --bframes 3 --b-adapt 0 --b-pyramid normal"},
                      StreamCase{"open_gop",
                                 "--ref 4 --keyint 12 --bframes 3 --b-adapt 0 --b-pyramid normal --open-gop"},
                      StreamCase{"low_delay", "--ref 4 --keyint 12 --bframes 0"},
                      StreamCase{"ref16", "--ref 16 --keyint 60 --bframes 0"}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

}  // namespace
