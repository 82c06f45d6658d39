// playlpa of an MP3 file from ffmpeg's libmp3lame encoder: the shared
// buffers queued to the low-power node carry all the PCM the MP3 node gave.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "playback_util.h"
#include "support/support.h"

namespace {

using namespace playback;

// Plays 30 seconds of MP3 and balances the bytes around the gathering step. PCM read from the MP3
// node must equal the lengths queued to the low-power node, and the MP3 data written must equal
// the file. The sums are taken after the program exits, when the logs are complete.
TEST(LpaPeer, AsyncWritesAddUpToThePcmDecoded) {
    program p;
    ASSERT_EQ(support::RunQuiet("ffmpeg -y -f lavfi -i sine=f=440:d=30 -c:a libmp3lame -b:a 320k " + p.root() +
                                "/data/in.mp3"),
              0);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("playlpa /data/in.mp3 -id=1"));
    ASSERT_TRUE(p.wait_for("lpa_event thread closed"));
    for (int i = 0; i < 2000 && node_lines(p, "kvx_pcm_lp_dec", "close").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    long pcm = 0;
    // The 24 bytes taken off are the read's header, so a header alone adds nothing.
    for (const std::string& l : node_lines(p, "kvx_mp3", "read"))
        if (json_number(l, "result") > 24) pcm += json_number(l, "result") - 24;
    std::vector<long> lengths = async_write_lengths(p, "kvx_pcm_lp_dec");
    ASSERT_GE(lengths.size(), 5u);
    for (long n : lengths) EXPECT_LE(n, 250000);
    EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), 0L), pcm);
    // Each write starts with a 14-byte header that is not file data.
    EXPECT_EQ(written(p, "kvx_mp3").size() - 14 * write_lengths(p, "kvx_mp3").size(),
              harness::slurp(p.root() + "/data/in.mp3").size());
}

}  // namespace
