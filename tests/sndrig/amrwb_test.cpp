// "playamrwb" end to end on the simulated AMR-WB decoder node.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playback_util.h"

namespace {

using namespace playback;

// Node whose writes and configuration calls these tests read back.
constexpr const char* node = "kvx_amrwb";

struct AmrwbPlay : ::testing::Test {
    program p;
    // 8464 bytes: two full 4082-byte payloads and a rest of 300.
    std::string file = random_bytes(4082 * 2 + 300, 31);
    void SetUp() override { write_file(p.root() + "/data/in.amr", file); }
    // Runs one whole playback, from start to exit, with the options placed after the file name.
    // The log and the output file are complete when it returns.
    void play(const std::string& options) {
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.command("playamrwb /data/in.amr " + options));
        ASSERT_TRUE(wait_count(p, "Free audio instance", 1)) << p.out();
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
    }
};

// Neither -rate nor -cmode is given, so the configuration and the WAV header both show 44100 Hz
// and two channels.
TEST_F(AmrwbPlay, Gen1NonTunnelDefaultsToTheSlotsStereoAndCountsBuffers) {
    play("-mode=1 -out=/data/wb.wav");
    std::vector<long> lengths = write_lengths(p, node);
    std::vector<long> expected = {4096, 4096, 314, 14};  // 4082 bytes behind each 14-byte header
    ASSERT_EQ(lengths, expected);
    std::vector<std::string> buffers = split(written(p, node), lengths);
    std::string data;
    for (size_t i = 0; i < buffers.size(); ++i) {
        // The value at offset 2 rises by 20000 per buffer whatever the buffer holds. The closing
        // header has 3 * 20000 = 60000, although the buffer before it carried only 300 bytes.
        EXPECT_EQ(u32(buffers[i], 2), i * 20000u);
        EXPECT_EQ(u32(buffers[i], 10), i == 3 ? 1u : 0u);
        data += buffers[i].substr(14);
    }
    EXPECT_EQ(data, file);
    EXPECT_NE(node_lines(p, node, "AUDIO_SET_CONFIG")[0].find("\"channel_count\":2,\"sample_rate\":44100,\"type\":0,"
                                                             "\"meta_field\":1"),
              std::string::npos);
    wav w = read_wav(p.root() + "/data/wb.wav");
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.channels, 2u);
    EXPECT_EQ(w.data_size, file.size());
    // The run of tabs is part of the printed message and has to match exactly.
    EXPECT_NE(p.out().find("fill return NON NULL, \t\t\t\t\t\t\t\texit loop \n"), std::string::npos);
    EXPECT_NE(p.out().find("end of amrwb play, stop audio\n"), std::string::npos);
}

TEST_F(AmrwbPlay, Gen1TunnelIsConfiguredFromTheCommand) {
    play("-rate=16000 -cmode=1 -id=4");
    std::vector<long> lengths = write_lengths(p, node);
    // Tunnel buffers have no header, so all 4096 bytes are file data and 8464 - 8192 = 272 remain
    // for the last write.
    std::vector<long> expected = {4096, 4096, 272};
    EXPECT_EQ(lengths, expected);
    EXPECT_EQ(written(p, node), file);
    EXPECT_NE(node_lines(p, node, "AUDIO_SET_CONFIG")[0].find("\"channel_count\":1,\"sample_rate\":16000"),
              std::string::npos);
    EXPECT_NE(p.out().find("amrwbplay_read_params : sample_rate=16000 id=4\n"), std::string::npos);
}

TEST_F(AmrwbPlay, Gen2AlwaysDecodesSixteenKilohertzMono) {
    // The command asks for 8000 Hz and channel mode 2, and both are ignored: the node and the WAV
    // header get 16000 Hz and one channel.
    play("-tgt=8 -mode=1 -rate=8000 -cmode=2 -out=/data/g2.wav");
    EXPECT_NE(node_lines(p, node, "AUDIO_SET_CONFIG")[0].find("\"channel_count\":1,\"sample_rate\":16000"),
              std::string::npos);
    std::string data;
    // The first 32 bytes of each buffer are not file data and are dropped before comparing.
    for (const std::string& b : split(written(p, node), async_write_lengths(p, node))) data += b.substr(32);
    EXPECT_EQ(data, file);
    wav w = read_wav(p.root() + "/data/g2.wav");
    EXPECT_EQ(w.rate, 16000u);
    EXPECT_EQ(w.channels, 1u);
    EXPECT_EQ(w.data_size, file.size());
}

}  // namespace
