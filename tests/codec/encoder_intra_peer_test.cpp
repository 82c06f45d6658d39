// All-intra streams through the stream check (ffmpeg -err_detect explode
// and our decoder bit-exact to the reconstruction, headers by
// trace_headers), over rows in which every size, QP, SPEED, slice setting
// and format appears at least once; plus I_PCM macroblocks as ffmpeg's
// macroblock-type debug output shows them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "encode_check.h"

namespace {

using enccheck::Clip;
using enccheck::EncodeClip;
using enccheck::Encoded;

struct Row {
    int w, h, frames;
    const char* source;
    const char* filters;
    const char* options;
};

class IntraPeers : public ::testing::TestWithParam<Row> {};

TEST_P(IntraPeers, StreamCheck) {
    const Row& r = GetParam();
    const Clip clip = enccheck::MakeClip(r.source, r.w, r.h, r.frames, r.filters);
    ASSERT_EQ(clip.frames, r.frames);
    const Encoded e = EncodeClip(clip, std::string("GOP_MAX_LENGTH 1 ") + r.options);
    EXPECT_FALSE(e.overflow);
    EXPECT_LE(e.maxMbBits, 3200u);
    int slices = 0, perPicture = 0;
    for (const enccheck::Section& s : e.sections) {
        if (s.kind != "slice") continue;
        ++slices;
        perPicture = s.fields.at("first_mb_in_slice") == 0 ? 1 : perPicture + 1;
        EXPECT_LE(perPicture, 64);
    }
    EXPECT_GE(slices, r.frames);
    enccheck::CheckStream(e, "intra_" + std::to_string(r.w) + "x" + std::to_string(r.h));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IntraPeers,
    ::testing::Values(Row{16, 16, 3, "testsrc2", "", "QP 1 SPEED 0"},
                      Row{48, 32, 3, "testsrc2", "noise=alls=20:allf=t", "QP 4 SPEED 3 MAX_NALU_SIZE 300 MAX_NUM_THREADS 2 CONSTRAINED_INTRA_PRED 1"},
                      Row{177, 99, 3, "mandelbrot", "", "QP 12 SPEED 7 MAX_NALU_SIZE 100 MAX_NUM_THREADS 3"},
                      Row{176, 144, 3, "testsrc2", "", "QP 22 SPEED 9 MAX_NUM_THREADS 4 CONSTRAINED_INTRA_PRED 1"},
                      Row{176, 144, 2, "testsrc2", "", "QP 28 SPEED 15 MAX_NALU_SIZE 300"},
                      Row{640, 360, 2, "mandelbrot", "", "QP 37 SPEED 0"},
                      Row{1920, 1080, 1, "testsrc2", "", "QP 51 SPEED 7 MAX_NUM_THREADS 2"},
                      Row{176, 144, 2, "testsrc2", "noise=alls=40:allf=t", "QP 2 SPEED 7"}),
    [](const ::testing::TestParamInfo<Row>& i) { return "row" + std::to_string(i.index); });

// I420, NV12 and NV21 with the same samples give one stream.
TEST(IntraPeersFormats, SameStream) {
    const Clip clip = enccheck::MakeClip("mandelbrot", 177, 99, 2);
    const Encoded i420 = EncodeClip(clip, "GOP_MAX_LENGTH 1 QP 22 SPEED 3");
    for (uint32_t fourcc : {VELTO::kFourccNV12, VELTO::kFourccNV21})
        EXPECT_EQ(EncodeClip(clip, "GOP_MAX_LENGTH 1 QP 22 SPEED 3", fourcc).stream, i420.stream);
    enccheck::CheckStream(i420, "formats_intra");
}

// Full-range noise at QP 1: the macroblocks above the bit limit are I_PCM,
// which ffmpeg's macroblock-type map shows as "P".
TEST(IntraPeersPcm, FfmpegSeesPcmMacroblocks) {
    const Clip noise = enccheck::Noise(64, 32, 1, 99);
    const Encoded e = EncodeClip(noise, "GOP_MAX_LENGTH 1 QP 1");
    ASSERT_GT(e.pcm, 0u);
    enccheck::CheckStream(e, "pcm");
    const std::string file = harness::WorkDir() + "/pcm_debug.264";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(e.stream.data()),
                                               std::streamsize(e.stream.size()));
    const std::string text =
        peer::Shell("ffmpeg -hide_banner -threads 1 -debug mb_type -i " + file + " -f null - 2>&1");
    // The map of the last decoding: after its "New frame" line, rows of one
    // short token per macroblock.
    size_t pcm = 0;
    std::istringstream lines(text.substr(text.rfind("New frame")));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        const size_t bracket = line.find("] ");
        if (bracket == std::string::npos) break;
        std::istringstream tokens(line.substr(bracket + 2));
        std::string token;
        size_t count = 0, letters = 0;
        bool map = true;
        while (tokens >> token) {
            ++count;
            map &= token.size() <= 3 && token.find_first_of(":(=,") == std::string::npos;
            letters += token == "P";
        }
        if (!map || count != 4) break;
        pcm += letters;
    }
    EXPECT_EQ(pcm, e.pcm) << text;
}

}  // namespace
