// "playaac" end to end on the simulated AAC decoder nodes: the bitstream
// that reaches the node, the AAC configuration it gets and the WAV output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "playback_util.h"

namespace {

using namespace playback;

constexpr const char* done = " Free audio instance";

std::vector<uint16_t> aac_config(const program& p, const std::string& node) {
    std::vector<std::string> sets = node_lines(p, node, "AUDIO_SET_AAC_CONFIG");
    std::vector<uint16_t> words;
    if (sets.empty()) return words;
    std::string hex = text_field(sets[0], "raw");
    for (size_t i = 0; i + 3 < hex.size(); i += 4)
        words.push_back(static_cast<uint16_t>(std::stoi(hex.substr(i + 2, 2) + hex.substr(i, 2), nullptr, 16)));
    return words;
}

struct AacPlay : ::testing::Test {
    program p;
    std::string file = random_bytes(12000, 11);
    void SetUp() override { write_file(p.root() + "/data/in.aac", file); }
    void play(const std::string& options, size_t nth = 1) {
        if (nth == 1) {
            ASSERT_TRUE(p.start());
        }
        ASSERT_TRUE(p.command("playaac /data/in.aac " + options));
        ASSERT_TRUE(wait_count(p, done, nth)) << p.out();
    }
    void quit() {
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
    }
};

TEST_F(AacPlay, Gen1TunnelSendsTheFileWithTheStreamsAacConfiguration) {
    play("-type=adts -profile=aac+ -bitstream=ltp -cmode=1 -rate=32000 -id=2");
    quit();
    EXPECT_EQ(written(p, "kvx_aac"), file);
    std::vector<uint16_t> expected = {0xffff, 4, 0, 0, 0, 0, 1, 0, 0, 1};
    EXPECT_EQ(aac_config(p, "kvx_aac"), expected);
    EXPECT_EQ(node_lines(p, "kvx_aac", "AUDIO_GET_AAC_CONFIG").size(), 1u);
    EXPECT_NE(node_lines(p, "kvx_aac", "AUDIO_SET_CONFIG")[0].find("\"channel_count\":1,\"sample_rate\":32000"),
              std::string::npos);
    std::string out = p.out();
    EXPECT_NE(out.find("aac format type adts\naac profile aac+\naac bitstream type ltp\n-->ch 1\n-->SR 32000\n"),
              std::string::npos);
    EXPECT_NE(out.find("tunel mode\n"), std::string::npos);
    EXPECT_NE(out.find(" File reached end or quit issued, exit loop \n"), std::string::npos);
}

TEST_F(AacPlay, Gen1NonTunnelReadsTheLargerPcmBufferIntoTheWav) {
    play("-mode=1 -out=/data/a.wav -rate=48000 -profile=eaac+");
    quit();
    EXPECT_NE(node_lines(p, "kvx_aac", "AUDIO_SET_PCM_CONFIG")[0].find("\"pcm_feedback\":1,\"buffer_count\":2,\"buffer_size\":4120"),
              std::string::npos);
    for (const std::string& l : node_lines(p, "kvx_aac", "read")) EXPECT_EQ(json_number(l, "length"), 4120);
    std::vector<std::string> buffers = split(written(p, "kvx_aac"), write_lengths(p, "kvx_aac"));
    std::string data;
    for (const std::string& b : buffers) data += b.substr(32);
    EXPECT_EQ(data, file);
    std::vector<uint16_t> expected = {0, 2, 0, 0, 0, 0, 1, 1, 0, 2};
    EXPECT_EQ(aac_config(p, "kvx_aac"), expected);
    wav w = read_wav(p.root() + "/data/a.wav");
    EXPECT_TRUE(w.tags);
    EXPECT_EQ(w.rate, 48000u);
    EXPECT_EQ(w.channels, 2u);
    EXPECT_EQ(w.data_size, file.size());
    EXPECT_TRUE(counter_pcm(w.data));
}

TEST_F(AacPlay, Gen2MultichannelUsesTheMultiNodeAndCountsFramesInTheHighWord) {
    play("-tgt=8 -mode=1 -aac_channels=6 -type=adif -rate=44100 -cmode=2 -out=/data/m.wav");
    quit();
    EXPECT_TRUE(node_ops(p, "kvx_aac").empty());
    std::vector<long> lengths = async_write_lengths(p, "kvx_multi_aac");
    ASSERT_EQ(lengths.size(), 3u);  // 8192, the rest, end of stream
    std::vector<std::string> buffers = split(written(p, "kvx_multi_aac"), lengths);
    std::string data;
    for (size_t i = 0; i < buffers.size(); ++i) {
        EXPECT_EQ(u32(buffers[i], 20), 0u);
        EXPECT_EQ(u32(buffers[i], 24), i);
        data += buffers[i].substr(32);
    }
    EXPECT_EQ(data, file);
    std::vector<uint16_t> expected = {3, 2, 0, 0, 0, 0, 0, 0, 0, 6};
    EXPECT_EQ(aac_config(p, "kvx_multi_aac"), expected);
    EXPECT_TRUE(node_lines(p, "kvx_multi_aac", "AUDIO_GET_AAC_CONFIG").empty());
    wav w = read_wav(p.root() + "/data/m.wav");
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.data_size, file.size());
    EXPECT_NE(p.out().find("aac_start_gen2: AUDIO_START success\n"), std::string::npos);
    EXPECT_NE(p.out().find("aac_start_gen2:config sample_rate=44100 channels=2 bitspersample=16 \n"), std::string::npos);
}

TEST_F(AacPlay, RejectedOptionsStartNothing) {
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("playaac /data/in.aac -type=adif"));
    ASSERT_TRUE(p.wait_for("adif contents not supported for gen1 targets\n Free audio instance"));
    ASSERT_TRUE(p.command("playaac /data/in.aac -profile=aac_lc"));
    ASSERT_TRUE(p.command("playaac /data/in.aac -bitstream=he"));
    ASSERT_TRUE(wait_count(p, done, 3));
    play("-tgt=8 -aac_channels=4", 4);
    EXPECT_NE(p.err().find(" Invalid AAC Channels"), std::string::npos);
    play("-tgt=5", 5);  // only 8 selects gen2
    quit();
    std::vector<std::string> ops = node_ops(p, "kvx_aac");
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "open"), 1);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "AUDIO_REGISTER_BUFFER"), 0);
    EXPECT_EQ(written(p, "kvx_aac"), file);
}

TEST_F(AacPlay, Gen2StreamInfoFlushesTheOutputPort) {
    p.faults("event kvx_aac STREAM_INFO after 1 0 2 48000 0\n");
    play("-tgt=8 -mode=1");
    quit();
    EXPECT_EQ(node_lines(p, "kvx_aac", "AUDIO_OUTPORT_FLUSH").size(), 1u);
    std::string out = p.out();
    EXPECT_NE(out.find("aac_dec_event_gen2: STREAM_INFO EVENT FROM DRIVER\n"), std::string::npos);
    EXPECT_NE(out.find("chan_info : 2, sample_rate : 48000\n"), std::string::npos);
    EXPECT_NE(out.find("aac_dec_event_gen2: outport flush complete. trigger async_read\n"), std::string::npos);
    EXPECT_NE(out.find("aac_read_thread_gen2:Received EOS at output port"), std::string::npos);
}

TEST(AacHelp, FormatNamesThePipeSixTimes) {
    program p;
    harness::result r = p.run({"-format", "playaac"});
    EXPECT_EQ(r.out.rfind("Play aac file: type \n", 0), 0u);
    EXPECT_EQ(count_of(r.out, "> /data/sndbench \n"), 6u);
}

}  // namespace
