// IPPP streams with motion through the stream check (ffmpeg -err_detect
// explode and our decoder bit-exact to every reconstruction, headers by
// trace_headers): every SPEED, scrolling, zooming and panning content with
// and without noise, content leaving the picture, several reference counts,
// QPs, contexts and a NAL size limit; and a stale-reference picture.
#include <gtest/gtest.h>

#include <string>

#include "encode_check.h"

namespace {

using enccheck::Clip;
using enccheck::EncodeClip;
using enccheck::Encoded;

using Row = enccheck::PeerRow;
constexpr const char* kPan = enccheck::kPanSource;

class InterPeers : public ::testing::TestWithParam<Row> {};

TEST_P(InterPeers, StreamCheck) { enccheck::CheckPeerRow(GetParam(), 8, "inter"); }

INSTANTIATE_TEST_SUITE_P(
    Rows, InterPeers,
    ::testing::Values(
        Row{176, 144, "testsrc2", "scroll=h=0.02:v=0.01", "SPEED 0 QP 12 REF_COUNT 2"},
        Row{176, 144, "mandelbrot", "", "SPEED 1 QP 28"},
        Row{176, 144, kPan, "crop=w=176:h=144:x='n*9':y='n*3'", "SPEED 2 QP 40 MAX_NUM_THREADS 4"},
        Row{176, 144, "testsrc2", "scroll=h=0.02:v=0.01,noise=alls=12:allf=t", "SPEED 3 QP 28 REF_COUNT 4 MAX_NALU_SIZE 500"},
        Row{640, 360, "mandelbrot", "noise=alls=12:allf=t", "SPEED 4 QP 28"},
        Row{177, 99, kPan, "crop=w=178:h=100:x='174-n*11':y='n*5'", "SPEED 5 QP 12"},
        Row{176, 144, "mandelbrot", "noise=alls=12:allf=t", "SPEED 6 QP 40 REF_COUNT 2"},
        Row{176, 144, kPan, "crop=w=176:h=144:x='n*9':y='n*3',noise=alls=12:allf=t", "SPEED 7 QP 28"},
        Row{177, 99, "testsrc2", "scroll=h=0.03", "SPEED 8 QP 28 MAX_NUM_THREADS 4"},
        Row{640, 360, "testsrc2", "scroll=v=0.02", "SPEED 9 QP 40"},
        Row{176, 144, "testsrc2", "scroll=h=-0.02:v=0.01", "SPEED 10 QP 12 MAX_NALU_SIZE 500"},
        Row{176, 144, kPan, "crop=w=176:h=144:x='176-n*13':y='144-n*9'", "SPEED 11 QP 28 REF_COUNT 4"},
        Row{177, 99, "mandelbrot", "", "SPEED 12 QP 40"},
        Row{176, 144, "testsrc2", "noise=alls=12:allf=t", "SPEED 13 QP 12"},
        Row{176, 144, "mandelbrot", "", "SPEED 14 QP 28 MAX_NUM_THREADS 4"},
        Row{176, 144, kPan, "crop=w=176:h=144:x='n*9':y='n*3'", "SPEED 15 QP 28"}),
    [](const ::testing::TestParamInfo<Row>& i) { return "speed" + std::to_string(i.index); });

// Content panning out of the picture, at every SPEED and in pictures smaller
// than the search window: no reference read beyond a plane's padding (the
// stream check counts them).
TEST(InterPeersPan, ReadsStayInThePadding) {
    for (const auto& size : {std::pair{176, 144}, std::pair{40, 24}}) {
        const int w = size.first, h = size.second;
        const Clip clip = enccheck::MakeClip(kPan, w, h, 6,
                                             "crop=w=" + std::to_string(w) + ":h=" + std::to_string(h) +
                                                 ":x='n*17':y='60-n*9'");
        for (int speed = 0; speed <= 15; ++speed) {
            const Encoded e = EncodeClip(clip, "GOP_MAX_LENGTH 300 QP 30 REF_COUNT 4 SPEED " + std::to_string(speed));
            EXPECT_EQ(e.outsideReads, 0u) << w << "x" << h << " SPEED " << speed;
            if (speed % 5 == 0) enccheck::CheckStream(e, "pan" + std::to_string(w));
        }
    }
}

// A picture whose REF_USE lies more than 4 frames back is coded with SPEED - 2
// and intra 4x4, after SPEED 15 pictures.
TEST(InterPeersStale, StaleReferenceFrame) {
    const Clip clip = enccheck::MakeClip("testsrc2", 176, 144, 8, "scroll=h=0.02");
    const Encoded e = EncodeClip(clip, "GOP_MAX_LENGTH 300 SPEED 15 QP 28 REF_COUNT 2", VELTO::kFourccI420, 8,
                                 [](VELTO::EncoderImpl& enc, int i) {
                                     if (i == 7) {
                                         enc.GetParameters()->SetArrayCount(VELTO::kEncOptRefUse, 1);
                                         enc.GetParameters()->SetArrayElement(VELTO::kEncOptRefUse, 0, 1);
                                     }
                                 });
    enccheck::CheckStream(e, "stale");
}

}  // namespace
