// Main and High (CABAC) streams through the stream check (ffmpeg
// -err_detect explode and our decoder bit-exact to every reconstruction,
// headers by trace_headers, profile_idc 77 or 100): every SPEED, scrolling,
// zooming and panning content with and without noise, sizes, reference
// counts, QPs, contexts, NAL size limits split at CABAC checkpoints,
// constrained intra prediction, and noise at QP 1 to 3 reaching I_PCM.
#include <gtest/gtest.h>

#include <string>

#include "encode_check.h"

namespace {

using enccheck::Encoded;

using Row = enccheck::PeerRow;
constexpr const char* kPan = enccheck::kPanSource;

class HighPeers : public ::testing::TestWithParam<Row> {};

TEST_P(HighPeers, StreamCheck) {
    const Row& r = GetParam();
    const Encoded e = enccheck::CheckPeerRow(r, 6, "high");
    const bool high = std::string(r.options).find("high") != std::string::npos;
    ASSERT_FALSE(e.sections.empty());
    EXPECT_EQ(e.sections[0].fields.at("profile_idc"), high ? 100 : 77);
    if (std::string(r.filters).find("alls=100") != std::string::npos) {
        EXPECT_GT(e.pcm, 0u);  // by the 3200-bit rule
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HighPeers,
    ::testing::Values(
        Row{176, 144, "testsrc2", "scroll=h=0.02:v=0.01", "H264_PROFILE high SPEED 0 QP 12 REF_COUNT 2"},
        Row{176, 144, "mandelbrot", "", "H264_PROFILE main SPEED 1 QP 28"},
        Row{176, 144, kPan, "crop=w=176:h=144:x='n*9':y='n*3'", "H264_PROFILE high SPEED 2 QP 40 MAX_NUM_THREADS 4"},
        Row{176, 144, "testsrc2", "scroll=h=0.02:v=0.01,noise=alls=12:allf=t",
            "H264_PROFILE main SPEED 3 QP 28 REF_COUNT 4 MAX_NALU_SIZE 300"},
        Row{640, 360, "mandelbrot", "noise=alls=12:allf=t", "H264_PROFILE high SPEED 4 QP 28"},
        Row{177, 99, kPan, "crop=w=178:h=100:x='174-n*11':y='n*5'", "H264_PROFILE main SPEED 5 QP 12"},
        Row{176, 144, "mandelbrot", "noise=alls=12:allf=t", "H264_PROFILE high SPEED 6 QP 40 REF_COUNT 2"},
        Row{176, 144, kPan, "crop=w=176:h=144:x='n*9':y='n*3',noise=alls=12:allf=t",
            "H264_PROFILE main SPEED 7 QP 28 CONSTRAINED_INTRA_PRED 1"},
        Row{177, 99, "testsrc2", "scroll=h=0.03", "H264_PROFILE high SPEED 8 QP 28 MAX_NUM_THREADS 4"},
        Row{640, 360, "testsrc2", "scroll=v=0.02", "H264_PROFILE main SPEED 9 QP 40"},
        Row{176, 144, "testsrc2", "scroll=h=-0.02:v=0.01", "H264_PROFILE high SPEED 10 QP 12 MAX_NALU_SIZE 500"},
        Row{176, 144, kPan, "crop=w=176:h=144:x='176-n*13':y='144-n*9'", "H264_PROFILE main SPEED 11 QP 28 REF_COUNT 4"},
        Row{177, 99, "mandelbrot", "", "H264_PROFILE high SPEED 12 QP 40 CONSTRAINED_INTRA_PRED 1"},
        Row{176, 144, "testsrc2", "noise=alls=12:allf=t", "H264_PROFILE main SPEED 13 QP 12"},
        Row{176, 144, "mandelbrot", "", "H264_PROFILE high SPEED 14 QP 28 MAX_NUM_THREADS 4"},
        Row{176, 144, kPan, "crop=w=176:h=144:x='n*9':y='n*3'", "H264_PROFILE main SPEED 15 QP 28"},
        Row{176, 144, "testsrc2", "noise=alls=100:allf=t", "H264_PROFILE main SPEED 7 QP 3"},
        Row{176, 144, "mandelbrot", "noise=alls=100:allf=t", "H264_PROFILE high SPEED 2 QP 1 MAX_NALU_SIZE 300"}),
    [](const ::testing::TestParamInfo<Row>& i) { return "row" + std::to_string(i.index); });

}  // namespace
