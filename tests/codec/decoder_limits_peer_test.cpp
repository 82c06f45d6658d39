// The decoder at its limits against ffmpeg: slice counts and slice starts
// that the plain peer streams never reach, streams the decoder refuses, and
// hand-made streams of rare syntax, made at test time and compared sample
// for sample with ffmpeg's decode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decode_harness.h"
#include "decoder/slice_decoder.h"
#include "long_term_stream.h"
#include "stream_builder.h"

namespace {

using harness::Collector;
using harness::DecodeStream;
using harness::ReadFile;
using harness::Shell;
using harness::Source;
using harness::WorkDir;

// Our pictures against ffmpeg's decode of the same file: same count, same
// samples, every quality index 0.
void ExpectSameAsFfmpeg(const std::string& stream, int pictures, size_t chunk = size_t(1) << 20) {
    const std::string ref = stream + ".yuv";
    ASSERT_TRUE(Shell("ffmpeg -v error -i " + stream +
                      " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -y " + ref));
    const std::vector<uint8_t> expected = ReadFile(ref);
    ASSERT_FALSE(expected.empty());
    const Collector c = DecodeStream(ReadFile(stream), chunk);
    EXPECT_EQ(c.pictures, pictures);
    ASSERT_EQ(c.frames.size(), expected.size());
    size_t first = 0;
    while (first < expected.size() && c.frames[first] == expected[first]) ++first;
    EXPECT_EQ(first, expected.size()) << "first difference at byte " << first << " of picture "
                                      << (c.frameEnds.empty() ? 0 : first / c.frameEnds[0]);
    for (size_t i = 0; i < c.quality.size(); ++i) EXPECT_EQ(c.quality[i], 0) << "picture " << i;
}

struct X264Case {
    const char* name;
    const char* size;
    int frames;
    const char* options;
};

std::string MakeX264(const X264Case& x, const std::string& pattern = "testsrc2") {
    const std::string src = Source(x.size, x.frames, pattern);
    const std::string stream = WorkDir() + "/" + x.name + ".264";
    EXPECT_TRUE(Shell(std::string("x264 --quiet --threads 1 --input-res ") + x.size + " --fps 25 " +
                      x.options + " -o " + stream + " " + src));
    return stream;
}

class SliceStarts : public ::testing::TestWithParam<X264Case> {};

// Slices that start inside a macroblock row, filtered across their edges.
TEST_P(SliceStarts, MatchFfmpeg) {
    const X264Case& x = GetParam();
    ExpectSameAsFfmpeg(MakeX264(x), x.frames);
}

INSTANTIATE_TEST_SUITE_P(
    MidRow, SliceStarts,
    ::testing::Values(
        X264Case{"cif_cavlc_slices3", "352x288", 8, "--no-cabac --bframes 0 --slices 3 --crf 26"},
        X264Case{"cif_cabac_slices3", "352x288", 8, "--bframes 0 --slices 3 --crf 26"},
        X264Case{"cif_cavlc_max50", "352x288", 8, "--no-cabac --bframes 0 --slice-max-mbs 50 --crf 26"},
        X264Case{"cif_cabac_max50", "352x288", 8, "--bframes 0 --slice-max-mbs 50 --crf 26"},
        X264Case{"w300_cavlc_max50", "300x168", 8, "--no-cabac --bframes 0 --slice-max-mbs 50 --crf 26"},
        X264Case{"w300_cabac_slices3", "300x168", 8, "--bframes 0 --slices 3 --crf 26"}),
    [](const ::testing::TestParamInfo<X264Case>& i) { return std::string(i.param.name); });

// Pictures ffprobe counts in a stream.
int FfprobeCount(const std::string& stream) {
    return std::atoi(peer::Shell("ffprobe -v error -count_frames -select_streams v -show_entries "
                                 "stream=nb_read_frames -of csv=p=0 " +
                                 stream)
                         .c_str());
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// memory_management_control_operation 5, after which frame_num starts again
// at 1: no gap, as many pictures as ffprobe counts, ffmpeg's samples.
TEST(Mmco5, FrameNumRestartIsNoGap) {
    using testbits::LtPicture;
    const std::vector<LtPicture> pics = {
        {10, true, 0, false, 0, {}, {}},
        {0, false, 1, false, 0, {}, {}},
        {20, false, 2, false, 0, {}, {{5, 0, 0}}},  // I picture with operation 5
        {0, false, 1, false, 0, {}, {}},
        {0, false, 2, false, 0, {}, {}},
        {30, false, 3, false, 0, {}, {}},
        {0, false, 4, false, 0, {}, {{5, 0, 0}}},  // P with operation 5
        {0, false, 1, false, 0, {}, {}},
        {40, false, 2, false, 0, {}, {}},
        {0, false, 3, false, 0, {}, {}},
    };
    const std::string stream = WorkDir() + "/mmco5.264";
    WriteFile(stream, testbits::LongTermStream(pics));
    EXPECT_EQ(FfprobeCount(stream), int(pics.size()));
    ExpectSameAsFfmpeg(stream, int(pics.size()));
}

// Slice counts at and beyond the 64 slices the decoder gathers at once: one
// picture per access unit, every picture intact.
INSTANTIATE_TEST_SUITE_P(
    Many, SliceStarts,
    ::testing::Values(X264Case{"hd_slices64", "1280x720", 4, "--bframes 0 --slice-max-mbs 57 --crf 30"},
                      X264Case{"hd_slices80", "1280x720", 4, "--bframes 0 --slice-max-mbs 45 --crf 30"},
                      X264Case{"fhd_slice_per_mb", "1920x1080", 3, "--bframes 0 --slice-max-mbs 1 --crf 32"}),
    [](const ::testing::TestParamInfo<X264Case>& i) { return std::string(i.param.name); });

// Streams the decoder refuses: nothing is output.
class Refused : public ::testing::TestWithParam<X264Case> {};

TEST_P(Refused, OutputsNothing) {
    const X264Case& x = GetParam();
    const Collector c = DecodeStream(ReadFile(MakeX264(x)), size_t(1) << 20);
    EXPECT_EQ(c.pictures, 0);
}

INSTANTIATE_TEST_SUITE_P(
    X264, Refused,
    ::testing::Values(
        X264Case{"cqm_jvt", "176x144", 4, "--bframes 0 --cqm jvt --qp 26"},
        X264Case{"i422", "176x144", 4, "--bframes 0 --output-csp i422 --profile high422 --qp 26"},
        X264Case{"depth10", "176x144", 4, "--bframes 0 --output-depth 10 --profile high10 --qp 26"},
        X264Case{"fake_interlaced", "176x144", 4, "--bframes 0 --fake-interlaced --qp 26"}),
    [](const ::testing::TestParamInfo<X264Case>& i) { return std::string(i.param.name); });

// A refused B reference (x264 --bframes 2 with a pyramid) is neither output
// nor marked: the P pictures after it decode as ffmpeg's (with one
// reference they predict from I and P pictures only), and each B
// reference's frame_num that a later reference skips is filled as a gap.
TEST(RefusedReference, LeavesThePictureStateAlone) {
    const X264Case x{"bframes2", "176x144", 13, "--bframes 2 --b-pyramid strict --b-adapt 0 --ref 1 --qp 26"};
    const std::string stream = MakeX264(x);
    const std::string ref = stream + ".yuv";
    ASSERT_TRUE(Shell("ffmpeg -v error -i " + stream + " -f rawvideo -pix_fmt yuv420p -y " + ref));
    const std::vector<uint8_t> expected = ReadFile(ref);
    const Collector c = DecodeStream(ReadFile(stream), size_t(1) << 20);
    ASSERT_FALSE(c.frameEnds.empty());
    const size_t frame = c.frameEnds[0];
    // ffmpeg's pictures of the I and P frames: display positions 0, 3, 6, 9, 12.
    std::vector<std::vector<uint8_t>> anchors;
    for (size_t f = 0; (f + 1) * frame <= expected.size(); f += 3)
        anchors.emplace_back(expected.begin() + f * frame, expected.begin() + (f + 1) * frame);
    ASSERT_EQ(anchors.size(), 5u);
    // Ours in output order: the anchors, and a placeholder for each of the
    // three B references a P picture follows.
    size_t matched = 0, placeholders = 0, start = 0;
    for (size_t i = 0; i < c.frameEnds.size(); ++i) {
        const std::vector<uint8_t> pic(c.frames.begin() + start, c.frames.begin() + c.frameEnds[i]);
        start = c.frameEnds[i];
        if (matched < anchors.size() && pic == anchors[matched]) {
            EXPECT_EQ(c.quality[i], 0);
            ++matched;
        } else {
            ++placeholders;
        }
    }
    EXPECT_EQ(matched, anchors.size());
    EXPECT_EQ(placeholders, 3u);
}

// High-profile CAVLC at QP 1 to 4: levels whose level_prefix is 16 or more.
TEST(HighCavlc, LongLevelPrefixes) {
    const uint32_t before = VELTO::g_longLevelPrefixes.load();
    for (int qp = 1; qp <= 4; ++qp) {
        SCOPED_TRACE(qp);
        const std::string name = "smpte_qp" + std::to_string(qp);
        const std::string options =
            "--profile high --no-cabac --bframes 0 --tune psnr --qp " + std::to_string(qp) + " --ipratio 1";
        ExpectSameAsFfmpeg(MakeX264({name.c_str(), "352x288", 2, options.c_str()}, "smptebars"), 2);
    }
    EXPECT_GT(VELTO::g_longLevelPrefixes.load(), before);
}

// I_PCM macroblocks beside P_Skip ones at slice QP 40, filtered with the
// chroma QPs of QP 0 plus each component's offset (12 and -4).
TEST(PcmBesideSkip, DeblocksWithPcmChromaQps) {
    using testbits::BitBuilder;
    constexpr int kWidthMbs = 4, kHeightMbs = 2;
    std::vector<uint8_t> out;
    auto put = [&](int refIdc, int type, const std::vector<uint8_t>& rbsp) {
        out.insert(out.end(), {0, 0, 0, 1});
        const auto nal = testbits::Nal(refIdc, type, rbsp);
        out.insert(out.end(), nal.begin(), nal.end());
    };
    testbits::SpsFields sps;
    sps.profile = 100;
    sps.level = 30;
    sps.widthMbsMinus1 = kWidthMbs - 1;
    sps.heightMapUnitsMinus1 = kHeightMbs - 1;
    put(3, 7, testbits::BuildSps(sps));
    testbits::PpsFields pps;
    pps.chromaQpOffset = 12;
    pps.extra = 1;
    pps.secondChromaQpOffset = -4;
    put(3, 8, testbits::BuildPps(pps));
    // Flat PCM blocks: 100 in the IDR, 110 in the P picture. Across the
    // PCM / skip edges chroma averages QPc(12) and QPc(52 -> 51) to 26
    // (alpha 15: the step of 10 is filtered); with PCM chroma QP 0 it would be
    // 20 (alpha 7: left alone).
    auto pcm = [](BitBuilder& b, int value) {
        b.align(0);
        for (int i = 0; i < 384; ++i) b.u(8, static_cast<uint64_t>(value));
    };
    // IDR: every macroblock I_PCM (mb_type 25 of an I slice).
    BitBuilder idr;
    idr.ue(0).ue(7).ue(0).u(4, 0).ue(0).u(6, 0).u(1, 0).u(1, 0).se(0).ue(0).se(0).se(0);
    for (int k = 0; k < kWidthMbs * kHeightMbs; ++k) {
        idr.ue(25);
        pcm(idr, 100);
    }
    put(3, 5, idr.trailing().bytes());
    // P at QP 40: skips with I_PCM (mb_type 30 of a P slice) between them.
    const bool isPcm[kWidthMbs * kHeightMbs] = {false, true, false, false, true, false, true, false};
    BitBuilder p;
    p.ue(0).ue(5).ue(0).u(4, 1).u(6, 2).u(1, 0).u(1, 0).u(1, 0).se(14).ue(0).se(0).se(0);
    int run = 0;
    for (int k = 0; k < kWidthMbs * kHeightMbs; ++k) {
        if (!isPcm[k]) {
            ++run;
            continue;
        }
        p.ue(static_cast<uint64_t>(run)).ue(30);
        pcm(p, 110);
        run = 0;
    }
    if (run) p.ue(static_cast<uint64_t>(run));
    put(1, 1, p.trailing().bytes());
    const std::string stream = WorkDir() + "/pcm_skip.264";
    WriteFile(stream, out);
    ExpectSameAsFfmpeg(stream, 2);
}

}  // namespace
