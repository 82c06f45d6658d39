// recsbc on frames of ffmpeg's SBC encoder: the file is the encoder's stream
// byte for byte, and ffprobe reads it back.
#include <gtest/gtest.h>

#include <string>

#include "frame_fixtures.h"
#include "recording_util.h"
#include "support/support.h"

namespace {

using namespace playback;

// Records a stream made by ffmpeg through the simulated encoder node and compares the output file
// with it. The stream is cut into frames, as the node serves one per read, and recording is
// stopped once a batch_size line has been printed for each frame.
TEST(SbcRecPeer, FileIsTheEncoderStream) {
    program p;
    std::string src = p.root() + "/x.sbc";
    ASSERT_EQ(support::RunQuiet("ffmpeg -y -f lavfi -i sine=f=440:d=2:r=48000 -ac 2 -c:a sbc " + src), 0);
    fixtures::bytes b = fixtures::read_file(src);
    std::vector<size_t> sizes = fixtures::sbc_frames(b);
    ASSERT_GT(sizes.size(), 10u);
    std::string stream(b.begin(), b.end());
    recording::serve(p, "kvx_a2dp_in", stream, sizes);
    // The node would start over after the last frame. Holding the reads there keeps a repeated
    // frame out of the file until the stop command arrives.
    p.faults("read kvx_a2dp_in hold after " + std::to_string(sizes.size()) + "\n");
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("recsbc /data/out.sbc -id=2"));
    ASSERT_TRUE(wait_count(p, "batch_size = ", sizes.size()));
    ASSERT_TRUE(p.command("control_cmd -id=2 -cmd=stop"));
    ASSERT_TRUE(p.wait_for("Derouting from A2DP\n"));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    std::string out = p.root() + "/data/out.sbc";
    EXPECT_EQ(harness::slurp(out), stream);
    EXPECT_EQ(support::Output("ffprobe -v error -show_entries stream=codec_name,sample_rate -of csv=p=0 " + out),
              "sbc,48000\n");
}

}  // namespace
