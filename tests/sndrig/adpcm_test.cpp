// "playadpcm" end to end: IMA ADPCM WAV files made by the test (and, on the
// host, by sox) reach the simulated ADPCM node as their data chunk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "playback_util.h"

namespace {

using namespace playback;

using audio_files::adpcm_file;
using audio_files::le;

// Every test reads its own node's writes and logged calls back under this name.
constexpr const char* node = "kvx_adpcm";
constexpr const char* done = " Free audio instance";

// The -rate=8000 and -channels=1 options contradict the file, which is 22050 Hz stereo. The
// configuration expected below carries the file's values, so the header wins over the command
// line.
TEST(AdpcmPlay, TunnelSendsTheDataChunkConfiguredFromTheHeader) {
    program p;
    std::string data = random_bytes(9000, 51);
    write_file(p.root() + "/data/in.wav", adpcm_file(data, 22050, 2, false));
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("playadpcm /data/in.wav -rate=8000 -channels=1 -block=9 -repeat=2"));
    ASSERT_TRUE(wait_count(p, done, 1));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    // With -repeat=2 the 9000-byte data chunk arrives twice, and no byte of the WAV header goes
    // with it.
    EXPECT_EQ(written(p, node), data + data);
    // The 505 is the last field adpcm_file puts in its format chunk, so it shows that the extra
    // format bytes are read too.
    EXPECT_NE(node_lines(p, node, "AUDIO_SET_CONFIG")[0].find(
                  "\"channel_count\":2,\"sample_rate\":22050,\"type\":0,\"meta_field\":0,\"bits\":505"),
              std::string::npos);
    EXPECT_NE(p.out().find("Data size is 9000\n"), std::string::npos);
}

TEST(AdpcmPlay, NonTunnelWithFactChunkWritesShortHeadersAndTheWav) {
    program p;
    std::string data = random_bytes(5000, 52);
    write_file(p.root() + "/data/in.wav", adpcm_file(data, 16000, 1, true));
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("playadpcm /data/in.wav -mode=1 -out=/data/o.wav"));
    ASSERT_TRUE(wait_count(p, done, 1));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    std::vector<long> lengths = write_lengths(p, node);
    // A 4096-byte buffer holds a 14-byte header and 4082 data bytes. Of 5000 bytes, 918 are left
    // for the second buffer, which is 932 long, and a bare header ends the stream.
    std::vector<long> expected = {4096, 5000 - 4082 + 14, 14};
    ASSERT_EQ(lengths, expected);
    std::vector<std::string> buffers = split(written(p, node), lengths);
    std::string sent;
    for (size_t i = 0; i < buffers.size(); ++i) {
        EXPECT_EQ(u32(buffers[i], 2), i * 20000u);
        // Only the final, empty buffer has the value 1 at offset 10.
        EXPECT_EQ(u32(buffers[i], 10), i == 2 ? 1u : 0u);
        sent += buffers[i].substr(14);
    }
    EXPECT_EQ(sent, data);
    wav w = read_wav(p.root() + "/data/o.wav");
    EXPECT_EQ(w.rate, 16000u);
    EXPECT_EQ(w.channels, 1u);
    EXPECT_EQ(w.data_size, data.size());
    EXPECT_TRUE(counter_pcm(w.data));
    // 1952670054 is 0x74636166, the letters "fact" read as a little-endian number.
    EXPECT_NE(p.out().find("Fact chunk id is 1952670054 and size is 4\n"), std::string::npos);
    EXPECT_NE(p.out().find("Done writing output file\n"), std::string::npos);
}

TEST(AdpcmPlay, RefusesOtherFiles) {
    program p;
    std::string data = random_bytes(100, 53);
    write_file(p.root() + "/data/pcm.wav", adpcm_file(data, 8000, 1, false, 1));
    write_file(p.root() + "/data/list.wav", adpcm_file(data, 8000, 1, false, 0x11, "LIST"));
    // Forty bytes end right after the format chunk, so the data chunk's own header is missing.
    write_file(p.root() + "/data/short.wav", adpcm_file("", 8000, 1, false).substr(0, 40));
    // Offset 44 is the data size field when there is no fact chunk. 0x7ffffff0 is the 2147483632
    // in the expected message.
    write_file(p.root() + "/data/long.wav", adpcm_file(data, 8000, 1, false).replace(44, 4, le(0x7ffffff0, 4)));
    ASSERT_TRUE(p.start());
    struct {
        std::string file, message;
    } const cases[] = {
        {"pcm.wav", "playwav: '/data/pcm.wav' is not adpcm format 1 and fmt size is 20\n"},
        {"list.wav", "Unable to parse header data id_data is 1414744396\n"},
        {"short.wav", "playwav: cannot read header\n"},
        {"long.wav", "could not read 2147483632 bytes\n"},
    };
    size_t n = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(p.command("playadpcm /data/" + c.file));
        // A refused file still frees its instance, so the count rises by one per case and one
        // program can serve all four.
        ASSERT_TRUE(wait_count(p, done, ++n));
        EXPECT_NE((p.out() + p.err()).find(c.message), std::string::npos) << c.file;
    }
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_TRUE(node_ops(p, node).empty());
}

}  // namespace
