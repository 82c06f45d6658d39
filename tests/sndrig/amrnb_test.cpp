// "playamrnb" and "recamrnb" end to end on the simulated AMR-NB nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "playback_util.h"

namespace {

using namespace playback;

constexpr const char* node = "kvx_amrnb";
constexpr const char* done = "Free audio instance";

// Polls the node's log every 5 ms for up to 2000 rounds, about ten seconds. More operations than
// asked for also count as success, because a recording keeps adding reads while the test looks.
bool wait_ops(const program& p, const std::string& n, const std::string& what, size_t count) {
    for (int i = 0; i < 2000; ++i) {
        if (node_lines(p, n, what).size() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// googletest builds a new fixture for each test, so every test has its own program and input file.
// Faults have to be set before play(), which starts the program and takes it through to its exit.
struct AmrnbPlay : ::testing::Test {
    program p;
    // 16772 bytes: four full 4068-byte chunks and a rest of 500, which is not a whole number of
    // 36-byte frames.
    std::string file = random_bytes(4068 * 4 + 500, 21);
    void SetUp() override { write_file(p.root() + "/data/in.amr", file); }
    void play(const std::string& options) {
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.command("playamrnb /data/in.amr " + options));
        // A failed ASSERT in this helper returns from play() only, and the test body still goes on
        // to its own checks.
        ASSERT_TRUE(wait_count(p, done, 1)) << p.out();
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
    }
};

TEST_F(AmrnbPlay, Gen1TunnelSendsWholeFramesUnconfigured) {
    play("-id=1");
    std::vector<long> lengths = write_lengths(p, node);
    std::vector<long> expected = {4068, 4068, 4068, 4068, 500};  // 113 frames of 36 bytes
    EXPECT_EQ(lengths, expected);
    EXPECT_EQ(written(p, node), file);
    EXPECT_TRUE(node_lines(p, node, "AUDIO_SET_CONFIG").empty());
    EXPECT_EQ(node_lines(p, node, "fsync").size(), 1u);
    EXPECT_NE(p.out().find("tunnel mode\n"), std::string::npos);
}

TEST_F(AmrnbPlay, Gen1NonTunnelHeadersCountFramesAndTheWavIsEightKilohertzMono) {
    play("-mode=1 -out=/data/nb.wav");
    std::vector<long> lengths = write_lengths(p, node);
    // Each tunnel-mode length grows by the 14-byte header, 4068 to 4082 and 500 to 514, and a
    // header without data closes the stream.
    std::vector<long> expected = {4082, 4082, 4082, 4082, 514, 14};
    ASSERT_EQ(lengths, expected);
    std::vector<std::string> buffers = split(written(p, node), lengths);
    std::string data;
    for (size_t i = 0; i < buffers.size(); ++i) {
        EXPECT_EQ(u16(buffers[i], 0), 14u);
        // The field at offset 2 counts the frames sent before this buffer, at 20000 a frame.
        // Buffer 1 has 113 * 20000 = 2260000. The last one follows the 500-byte rest, where
        // integer division gives 13 frames, so it has (452 + 13) * 20000 = 9300000.
        uint32_t frames = i < 5 ? static_cast<uint32_t>(i) * 113 : 4 * 113 + 500 / 36;
        EXPECT_EQ(u32(buffers[i], 2), frames * 20000) << i;
        EXPECT_EQ(u32(buffers[i], 10), i == 5 ? 1u : 0u);
        data += buffers[i].substr(14);
    }
    EXPECT_EQ(data, file);
    wav w = read_wav(p.root() + "/data/nb.wav");
    EXPECT_TRUE(w.tags);
    EXPECT_EQ(w.rate, 8000u);
    EXPECT_EQ(w.channels, 1u);
    EXPECT_EQ(w.byte_rate, 16000u);
    EXPECT_EQ(w.data_size, file.size());
    EXPECT_TRUE(counter_pcm(w.data));
}

TEST_F(AmrnbPlay, PartialWritesContinueAndFailedWritesAreDropped) {
    // The first two writes pass and the third takes only 1000 bytes. The fourth write sends the
    // other 3068 bytes of that chunk, so the busy error hits the fifth write, which carries the
    // fourth chunk.
    p.faults("write kvx_amrnb short 1000 1 after 2\nwrite kvx_amrnb ebusy 1 after 4\n");
    play("");
    std::vector<long> lengths = write_lengths(p, node);
    std::vector<long> expected = {4068, 4068, 1000, 3068, 500};  // the fourth chunk failed and is gone
    EXPECT_EQ(lengths, expected);
    // The expected stream skips bytes 12204 to 16271, the chunk whose write failed. It is not sent
    // again, and the 500-byte rest follows directly.
    EXPECT_EQ(written(p, node), file.substr(0, 3 * 4068) + file.substr(4 * 4068));
    EXPECT_NE(p.out().find("amrnb_play: continue with unconsumed data\n"), std::string::npos);
    EXPECT_NE(p.out().find("amrnb_play: IO busy err#16 wait 5 ms\n"), std::string::npos);
}

TEST_F(AmrnbPlay, FlushRewindsTheFile) {
    // Holding AUDIO_START stops playback at a known point, so the flush always arrives after the
    // same number of writes.
    p.faults("ioctl kvx_amrnb AUDIO_START hold 1\n");
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("playamrnb /data/in.amr -id=5"));
    ASSERT_TRUE(wait_count(p, " play_file: count=", 1));
    // Waits at most two seconds for the start call to be logged. Running out of time is no failure
    // here; the byte comparison at the end would show it.
    for (int i = 0; i < 400 && node_lines(p, node, "AUDIO_START").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(p.command_done("control_cmd -id=5 -cmd=flush"));
    // The hold is lifted only once the control command is done, otherwise playback could run on
    // before the flush.
    p.release();
    ASSERT_TRUE(wait_count(p, done, 1));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    // Two chunks went out before the hold. After the flush the file is sent again from its first
    // byte, so those two chunks appear twice.
    EXPECT_EQ(written(p, node), file.substr(0, 2 * 4068) + file);
    EXPECT_TRUE(lines_in_order(p.out(), {"amrnb_play_control_handler: cmd flush", "flush"}));
}

TEST_F(AmrnbPlay, Gen2NonTunnelDecodesEightKilohertzMono) {
    play("-tgt=8 -mode=1 -insize=4000 -out=/data/g2.wav");
    std::vector<long> lengths = async_write_lengths(p, node);
    ASSERT_EQ(lengths.size(), 6u);
    std::string data;
    // Each buffer on this path starts with 32 bytes that are not file data, against 14 on the
    // older path. They are cut off before the comparison.
    for (const std::string& b : split(written(p, node), lengths)) data += b.substr(32);
    EXPECT_EQ(data, file);
    EXPECT_NE(node_lines(p, node, "AUDIO_SET_CONFIG")[0].find("\"channel_count\":1,\"sample_rate\":8000,\"type\":0,"
                                                             "\"meta_field\":0,\"bits\":16"),
              std::string::npos);
    wav w = read_wav(p.root() + "/data/g2.wav");
    EXPECT_EQ(w.rate, 8000u);
    EXPECT_EQ(w.channels, 1u);
    EXPECT_EQ(w.data_size, file.size());
    EXPECT_NE(p.out().find("initiate_play_gen2: ipmem_fd"), std::string::npos);
}

// The recording runs until a line end is typed, so the test first shows that neither the stop
// command nor a plain character ends it.
TEST(AmrnbRec, RecordsPacketsUntilALineEndOnStandardInput) {
    program p;
    p.with_stdin();
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("recamrnb /data/r.raw -id=3 -dtx=65535 -rate=4"));
    ASSERT_TRUE(wait_ops(p, "kvx_amrnb_in", "read", 5));
    ASSERT_TRUE(p.command_done("control_cmd -id=3 -cmd=stop"));  // printed, nothing more
    ASSERT_TRUE(p.type("x"));
    size_t before = node_lines(p, "kvx_amrnb_in", "read").size();
    // Five more reads after the "x" prove that recording goes on. The count is taken after typing,
    // so earlier reads cannot satisfy the wait.
    ASSERT_TRUE(wait_ops(p, "kvx_amrnb_in", "read", before + 5));
    ASSERT_TRUE(p.type("\n"));
    // The node has to be closed before "quit" is sent, so that the file and the read count below
    // are final.
    ASSERT_TRUE(wait_ops(p, "kvx_amrnb_in", "close", 1));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    size_t reads = node_lines(p, "kvx_amrnb_in", "read").size();
    std::string raw = harness::slurp(p.root() + "/data/r.raw");
    // Each read adds 4096 bytes to the file and nothing else is written, so the raw file has no
    // header.
    EXPECT_EQ(raw.size(), reads * 4096);
    EXPECT_TRUE(counter_pcm(raw));
    std::string enc = text_field(node_lines(p, "kvx_amrnb_in", "AUDIO_SET_AMRNB_ENC_CONFIG")[0], "raw");
    // The options appear little-endian after eight zero bytes: ffff0000 is -dtx=65535 in four
    // bytes and 0400 is -rate=4 in two.
    EXPECT_EQ(enc, "0000000000000000ffff00000400");
    EXPECT_EQ(node_lines(p, "kvx_amrnb_in", "AUDIO_STOP").size(), 1u);
    EXPECT_NE(p.out().find("amrnb_rec_control_handler: cmd stop\n"), std::string::npos);
    EXPECT_NE(p.err().find("dtx_mode_enable=0xffff\n"), std::string::npos);
}

TEST(AmrnbRec, FailureLeavesNoFile) {
    program p;
    p.faults("ioctl kvx_amrnb_in AUDIO_START fail\n");
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("recamrnb /data/bad.raw"));
    ASSERT_TRUE(p.wait_for("cannot start audio: Input/output error\n", true));
    ASSERT_TRUE(wait_ops(p, "kvx_amrnb_in", "close", 1));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    // A stat() that fails means that no file was left at the path.
    struct stat st;
    EXPECT_NE(stat((p.root() + "/data/bad.raw").c_str(), &st), 0);
}

TEST(AmrnbHelp, FormatTextsEndInABlank) {
    program p;
    harness::result play = p.run({"-format", "playamrnb"});
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(play.out.rfind("Play amrnb file: type \n", 0), 0u);
    EXPECT_EQ(play.out.substr(play.out.size() - 2), "\n ");
    harness::result rec = p.run({"-format", "recamrnb"});
    EXPECT_NE(rec.out.find("echo \"recamrnb path_of_file -rate=yyyy -dtx=zz -id=xxx\" > /data/sndbench \n"),
              std::string::npos);
}

}  // namespace
