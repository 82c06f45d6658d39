// "playmp3" on a real MP3 file made by ffmpeg: the file reaches the decoder
// node unchanged and sox reads the decoded WAV files the program writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "playback_util.h"
#include "support/support.h"

namespace {

using namespace playback;

std::string run(const std::string& command) { return support::Output(command); }

TEST(Mp3PlayPeer, RealMp3InAndWavFilesThatSoxReads) {
    program p;
    std::string mp3 = p.root() + "/data/tone.mp3";
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=1 -ac 2 -ar 32000 "
                           "-b:a 64k " + mp3).c_str()),
              0);
    std::string file = harness::slurp(mp3);
    ASSERT_GT(file.size(), 1000u);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("playmp3 /data/tone.mp3 -mode=1 -rate=32000 -out=/data/gen1.wav"));
    ASSERT_TRUE(wait_count(p, " Free audio instance", 1));
    ASSERT_TRUE(p.command("playmp3 /data/tone.mp3 -mode=1 -rate=32000 -cmode=2 -tgt=8 -out=/data/gen2.wav"));
    ASSERT_TRUE(wait_count(p, " Free audio instance", 2));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);

    // Both plays carried the file whole: gen1 in 4064-byte chunks, gen2 in 8192.
    std::string data;
    std::vector<std::string> buffers = split(written(p, "kvx_mp3"), write_lengths(p, "kvx_mp3"));
    for (const std::string& b : buffers) data += b.substr(32);
    EXPECT_EQ(data, file);
    for (const char* name : {"gen1", "gen2"}) {
        std::string wav = p.root() + "/data/" + name + ".wav";
        EXPECT_EQ(run("sox --i -r " + wav), "32000\n") << name;
        EXPECT_EQ(run("sox --i -c " + wav), "2\n") << name;
        EXPECT_EQ(run("sox --i -b " + wav), "16\n") << name;
        EXPECT_EQ(run("sox --i -s " + wav), std::to_string(file.size() / 4) + "\n") << name;
    }
}

}  // namespace
