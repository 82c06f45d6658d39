// Replays the headers of x264 streams, as ffmpeg's trace_headers filter prints
// them, through the order-count state and the picture buffer, and checks that
// pictures come out in the order ffprobe reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bit_builder.h"
#include "dpb_fixture.h"
#include "long_term_stream.h"
#include "support/support.h"
#include "trace_headers.h"

namespace {

namespace fs = std::filesystem;

// A peer's standard output; the command must succeed.
std::string RunCommand(const std::string& command) {
    int status = 0;
    std::string out = support::Output(command, &status);
    EXPECT_EQ(status, 0) << command;
    return out;
}

struct Field {
    std::string name;
    long value;
};

// A traced syntax structure: its title ("Slice Header", ...) and fields in order.
struct Section {
    std::string title;
    std::vector<Field> fields;
};

// An entry with a title opens a section and the entries after it become its fields; anything
// before the first title is dropped. Repeated names stay separate fields in stream order, which
// ToSlice depends on.
std::vector<Section> TraceSections(const std::string& file) {
    std::vector<Section> sections;
    for (const peer::TraceEntry& e : peer::TraceHeaders(file)) {
        if (!e.title.empty())
            sections.push_back({e.title, {}});
        else if (!sections.empty())
            sections.back().fields.push_back({e.name, static_cast<long>(e.value)});
    }
    return sections;
}

// Returns the first field of that name, or the fallback when the structure has none. Later repeats
// are out of reach here, so ToSlice walks the repeated fields itself.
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
    // Unit type 5 is an IDR slice. dpbtest::Slice also puts a 3 in the first command of both
    // lists, which stands for no modification unless the trace overwrites it below.
    auto slice = dpbtest::Slice(static_cast<int>(Get(s, "nal_ref_idc")), Get(s, "nal_unit_type") == 5);
    slice->first_mb_in_slice = static_cast<uint32_t>(Get(s, "first_mb_in_slice"));
    slice->slice_type_raw = static_cast<uint8_t>(Get(s, "slice_type"));
    slice->slice_type = slice->slice_type_raw % 5;
    slice->frame_num = static_cast<uint32_t>(Get(s, "frame_num"));
    slice->pic_order_cnt_lsb = static_cast<uint32_t>(Get(s, "pic_order_cnt_lsb"));
    slice->long_term_reference_flag = static_cast<uint8_t>(Get(s, "long_term_reference_flag"));
    slice->adaptive_ref_pic_marking_mode_flag =
        static_cast<uint8_t>(Get(s, "adaptive_ref_pic_marking_mode_flag"));
    // A slice that does not override the count has no such field, and the default of the picture
    // parameter set applies.
    slice->num_ref_idx_l0_active_minus1 = static_cast<uint8_t>(
        Get(s, "num_ref_idx_l0_active_minus1", Get(pps, "num_ref_idx_l0_default_active_minus1")));
    slice->num_ref_idx_l1_active_minus1 = static_cast<uint8_t>(
        Get(s, "num_ref_idx_l1_active_minus1", Get(pps, "num_ref_idx_l1_default_active_minus1")));

    // Repeated fields, in stream order.
    int list = 0, mod = 0, op = -1;
    // mod indexes the commands of the current list and op the marking operations. Both step before
    // storing, so mod goes back to -1 at each list flag, and operands land on the index of the
    // command before them. For example flag_l0, idc 0, abs_diff 1, idc 3 gives idc[0] = 0,
    // abs_diff[0] = 1 and idc[1] = 3.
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
            // The name long_term_pic_num occurs in both syntaxes. List modifications come before
            // marking in a slice header, so op < 0 means that no marking operation has been seen
            // yet and the value belongs to a list.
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
    int removedReferences = 0;             // live references dropped for want of a free entry
    // The index equals the picture's displayNum, since both count in decode order.
    std::vector<std::vector<int>> lists0;  // per decoded picture, displayNums of RefPicList0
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
            // Rebuilding the buffer for a repeated set would lose the references that following
            // pictures may still need.
            if (dpb && std::memcmp(&next, &sps, sizeof sps) == 0) continue;
            if (dpb) {
                while (dpb->buffer.MarkNextForOutput() == 0) take();
            }
            sps = next;
            // The 2 sizes only the fixture's own parameter set, which is overwritten before
            // Allocate() runs.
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
            // A reference is dropped only when no picture waits for output. Each drop is counted
            // because the test streams should fit their buffer: the tests expect 0.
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
        // The order matters: the initial P lists sort short-term references by picture number,
        // which depends on the wrapped frame number, and modification commands then rearrange the
        // initial lists.
        buffer.UpdateFrameNumWrap(pic);
        buffer.InitRefLists(*slice);
        buffer.ModifyRefLists(*slice);
        r.lists0.emplace_back();
        // Numbers are stored rather than pointers because an entry is reused for a later picture
        // and then gets a new displayNum.
        for (int i = 0; i < slice->refPicListLength[0]; ++i)
            r.lists0.back().push_back(slice->RefPicList[0][i]->displayNum);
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
        // Marking operation 5 resets the order count, so this has to come before SavePocState
        // keeps the values from which the next picture's count is derived.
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
    // Serves as both file stem and test name suffix, so it must be unique and made of letters,
    // digits and underscores.
    const char* name;
    const char* x264Options;
};

// SetUpTestSuite makes the raw clip once for all cases, and each case encodes it to a stream file
// of its own. The process id in the directory name keeps parallel runs apart.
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
    const std::string frames =
        RunCommand("ffprobe -v error -show_frames -show_entries frame=coded_picture_number -of csv=p=0 " +
                   stream.string());

    std::vector<int> expected;
    std::istringstream lines(frames);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) expected.push_back(std::stoi(line));

    const Replay r = ReplayHeaders(TraceSections(stream.string()));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.removedReferences, 0) << "the buffer is too small for the stream's references";
    ASSERT_EQ(expected.size(), 60u);
    EXPECT_EQ(r.outputOrder, expected);
    // Holds for the pyramid and open_gop cases. The match is on the option text, so rewording
    // those options would switch these checks off.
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

using testbits::kLtMbs;
using testbits::LtPicture;

TEST(DpbPeerLongTerm, PredictionFromEveryListEntryMatchesFfmpeg) {
    // MaxFrameNum 16, four references.
    const std::vector<LtPicture> pics = testbits::LongTermPictures();
    const fs::path dir = fs::temp_directory_path() / ("dpb_lt_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path stream = dir / "long_term.264";
    {
        const std::vector<uint8_t> bytes = testbits::LongTermStream(pics);
        FILE* f = std::fopen(stream.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // Passthrough keeps ffmpeg from duplicating or dropping frames, so the byte count below can
    // match the number of pictures. Standard error is not merged in, as it would corrupt the raw
    // samples.
    const std::string frames = RunCommand("ffmpeg -hide_banner -loglevel error -i " + stream.string() +
                                          " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -");
    const Replay r = ReplayHeaders(TraceSections(stream.string()));
    fs::remove_all(dir);

    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.removedReferences, 0);
    // Tied to the pictures LongTermPictures() returns; changing which of them carry marking
    // operations changes this count.
    EXPECT_EQ(r.mmcoPictures, 5);
    ASSERT_EQ(r.lists0.size(), pics.size());
    // content[d][k] is the sample value expected throughout macroblock k of picture d, with d in
    // decode order.
    std::vector<std::array<int, kLtMbs>> content(pics.size());
    for (size_t d = 0; d < pics.size(); ++d) {
        const LtPicture& p = pics[d];
        if (!p.pcm) {
            // Guards the indexing below, which reads list entries 0 to activeMinus1.
            ASSERT_EQ(r.lists0[d].size(), size_t(p.activeMinus1) + 1) << "picture " << d;
        }
        // A PCM picture has one value everywhere. In the others macroblock k takes the value of
        // macroblock k in list entry min(k, activeMinus1): with activeMinus1 = 1 the four use
        // entries 0, 1, 1, 1. References are decoded earlier, so their content is already filled
        // in.
        for (int k = 0; k < kLtMbs; ++k)
            content[d][k] = p.pcm ? p.pcm : content[r.lists0[d][std::min(k, p.activeMinus1)]][k];
    }
    // 4:2:0 frames of 64x16: the luma rows, then 32x8 Cb and Cr.
    constexpr size_t kLumaBytes = 16 * 16 * kLtMbs, kFrameBytes = kLumaBytes * 3 / 2;
    ASSERT_EQ(frames.size(), pics.size() * kFrameBytes);
    ASSERT_EQ(r.outputOrder.size(), pics.size());
    for (size_t f = 0; f < pics.size(); ++f) {
        const int d = r.outputOrder[f];
        for (size_t i = 0; i < kFrameBytes; ++i) {
            // Turns a byte offset into its macroblock. Luma byte 100 is at x = 36, column 2; byte
            // 1044 is 20 into Cb, column 2 as well. A chroma plane is 256 bytes, a multiple of the
            // 32-byte row, so Cr needs no case of its own.
            const size_t column = i < kLumaBytes ? (i % 64) / 16 : ((i - kLumaBytes) % 32) / 8;
            // The cast matters where char is signed: a sample of 200 would otherwise compare as
            // -56.
            ASSERT_EQ(static_cast<uint8_t>(frames[f * kFrameBytes + i]), content[d][column])
                << "output frame " << f << " (picture " << d << "), byte " << i;
        }
    }
}

}  // namespace
