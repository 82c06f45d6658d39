// "playadpcm" on an IMA ADPCM file written by sox: its data chunk reaches
// the decoder node unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "playback_util.h"

namespace {

using namespace playback;

// The expected bytes are taken from the file itself, as sox decides their number, and then
// compared with what the node received.
TEST(AdpcmPeer, SoxImaAdpcmFilePlays) {
    program p;
    std::string path = p.root() + "/data/sox.wav";
    ASSERT_EQ(std::system(("sox -n -r 16000 -c 1 -e ima-adpcm " + path + " synth 0.5 sine 440").c_str()), 0);
    std::string file = harness::slurp(path);
    // The search starts at 36, where a plain PCM file has this chunk; an ADPCM format chunk is
    // longer and pushes it further back. The size follows the tag at at + 4 and the samples start
    // at at + 8.
    size_t at = file.find("data", 36);
    ASSERT_NE(at, std::string::npos);
    std::string data = file.substr(at + 8, u32(file, at + 4));
    ASSERT_GT(data.size(), 1000u);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("playadpcm /data/sox.wav"));
    ASSERT_TRUE(wait_count(p, " Free audio instance", 1));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(written(p, "kvx_adpcm"), data);
    EXPECT_NE(node_lines(p, "kvx_adpcm", "AUDIO_SET_CONFIG")[0].find("\"channel_count\":1,\"sample_rate\":16000"),
              std::string::npos);
}

}  // namespace
