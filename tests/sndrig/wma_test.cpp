// "playwma" and "playwmapro" end to end: raw streams described by the
// command reach the simulated WMA nodes with their configuration records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playback_util.h"

namespace {

using namespace playback;

// Decodes the raw bytes of the first such request the node logged, two hex digits per byte, so
// "44ac" becomes 0x44, 0xac. The result is empty when there was no request, so callers check the
// size before they index into it.
std::vector<uint8_t> record(const program& p, const std::string& node, const std::string& request) {
    std::vector<std::string> sets = node_lines(p, node, request);
    std::vector<uint8_t> out;
    if (sets.empty()) return out;
    std::string hex = text_field(sets[0], "raw");
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Reads a little-endian number by starting at its highest byte: 0x44, 0xac gives 0xac44 = 44100.
// At most 4 bytes fit, and at + bytes must lie within the record, which is not checked here.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}

// The stream is 9000 random bytes from a fixed seed. Its length is no multiple of a buffer's
// payload, so each pass ends in a short buffer.
struct WmaPlay : ::testing::Test {
    program p;
    std::string file = random_bytes(9000, 41);
    void SetUp() override { write_file(p.root() + "/data/in.strm", file); }
    // Waits for the line that ends playback before it sends the quit, so the node's log and the
    // output file are complete when it returns.
    void play(const std::string& command, const std::string& done) {
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.command(command));
        ASSERT_TRUE(wait_count(p, done, 1)) << p.out();
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
    }
};

TEST_F(WmaPlay, Gen1NonTunnelWmaRepeatsBehindMetaHeadersIntoAMonoWav) {
    play("playwma /data/in.strm -mode=1 -channels=1 -freq=44100 -bps=128000 -ftag=353 -encopt=31 -datareqthr=1000 "
         "-repeat=2 -out=/data/w.wav -id=6",
         " Free audio instance");
    std::vector<long> lengths = write_lengths(p, "kvx_wma");
    // Each pass is cut on its own: 4064 + 4064 + 872 bytes, the last with its header making 904.
    // The second pass begins a new buffer instead of filling up the short one, and one bare header
    // ends the stream after both.
    std::vector<long> expected = {4096, 4096, 904, 4096, 4096, 904, 32};  // 4064 bytes behind each header
    ASSERT_EQ(lengths, expected);
    std::vector<std::string> buffers = split(written(p, "kvx_wma"), lengths);
    std::string data;
    for (size_t i = 0; i < buffers.size(); ++i) {
        // The time runs on across the repeat and the final header, from 0 to 120000.
        EXPECT_EQ(u32(buffers[i], 20), i * 20000u) << i;
        EXPECT_EQ(u32(buffers[i], 28), i == 6 ? 1u : 0u);
        data += buffers[i].substr(32);
    }
    EXPECT_EQ(data, file + file);
    std::vector<std::string> ops = node_ops(p, "kvx_wma");
    size_t writes = 0;
    for (const std::string& o : ops) {
        if (o == "write") ++writes;
        if (o == "AUDIO_START") {
            // Two buffers must be with the node before playback starts, so the start has to come
            // between the second and the third write.
            EXPECT_EQ(writes, 2u);
        }
    }
    std::vector<uint8_t> r = record(p, "kvx_wma", "AUDIO_SET_WMA_CONFIG");
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(le(r, 0, 2), 1000u);
    EXPECT_EQ(le(r, 2, 2), 1u);
    // 128000 - 65536 = 62464 is what remains.
    EXPECT_EQ(le(r, 4, 2), 128000u & 0xffff);  // the bit rate cut to 16 bits
    EXPECT_EQ(le(r, 6, 2), 44100u);
    EXPECT_EQ(le(r, 8, 2), 31u);
    wav w = read_wav(p.root() + "/data/w.wav");
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.channels, 1u);
    EXPECT_EQ(w.align, 2u);
    // 44100 frames of one 16-bit channel: 44100 * 2 = 88200.
    EXPECT_EQ(w.byte_rate, 88200u);
    EXPECT_EQ(w.data_size, 2 * file.size());
    EXPECT_TRUE(counter_pcm(w.data));
    EXPECT_NE(p.out().find("Context id =6\n"), std::string::npos);
}

TEST_F(WmaPlay, Gen1WmaProTunnelAndNonTunnelRecordAndShortHeaders) {
    ASSERT_TRUE(p.start());
    const std::string stream =
        " -formattag=354 -bitspersample=24 -channels=2 -freq=48000 -bps=128000 -asfpacketlength=2048"
        " -channelmask=3 -advancedencodeopt=5 -advancedencodeopt2=70000 -datareqthr=7";
    ASSERT_TRUE(p.command("playwmapro /data/in.strm" + stream));
    ASSERT_TRUE(wait_count(p, "Free audio instance", 1));
    // Without -mode=1 the stream goes out as it is, with no headers and no end of stream buffer.
    EXPECT_EQ(written(p, "kvx_wmapro"), file);
    ASSERT_TRUE(p.command("playwmapro /data/in.strm -mode=1 -out=/data/pro.wav" + stream));
    ASSERT_TRUE(wait_count(p, "Free audio instance", 2));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    // Both runs send this request and record() takes the first, so the bytes checked are those of
    // the tunnel run.
    std::vector<uint8_t> r = record(p, "kvx_wmapro", "AUDIO_SET_WMAPRO_CONFIG");
    ASSERT_EQ(r.size(), 24u);
    EXPECT_EQ(le(r, 0, 2), 7u);
    // These two fields are single bytes, side by side, unlike their 16-bit neighbours.
    EXPECT_EQ(r[2], 24u);
    EXPECT_EQ(r[3], 2u);
    EXPECT_EQ(le(r, 4, 2), 354u);
    EXPECT_EQ(le(r, 6, 2), 48000u);
    EXPECT_EQ(le(r, 8, 2), 128000u & 0xffff);
    EXPECT_EQ(le(r, 10, 2), 2048u);
    EXPECT_EQ(le(r, 12, 2), 3u);
    EXPECT_EQ(le(r, 16, 2), 5u);
    EXPECT_EQ(le(r, 18, 2), 0u);
    // 70000 does not fit 16 bits, so this check fails if the field is narrowed. It starts at 20, a
    // multiple of 4, behind two bytes that stay 0.
    EXPECT_EQ(le(r, 20, 4), 70000u);
    std::vector<long> lengths = write_lengths(p, "kvx_wmapro");
    // The log holds both runs. The first three writes are the tunnel run's 9000 bytes and are
    // skipped here, as are its bytes in the split below.
    std::vector<long> non_tunnel(lengths.begin() + 3, lengths.end());
    // Behind a 14-byte header 4082 bytes fit, so the third buffer is 9000 - 8164 + 14 = 850 bytes
    // long.
    std::vector<long> expected = {4096, 4096, 9000 - 2 * 4082 + 14, 14};
    ASSERT_EQ(non_tunnel, expected);
    std::vector<std::string> buffers = split(written(p, "kvx_wmapro").substr(file.size()), non_tunnel);
    for (size_t i = 0; i < buffers.size(); ++i) {
        EXPECT_EQ(u16(buffers[i], 0), 14u);
        EXPECT_EQ(u32(buffers[i], 2), i * 20000u);
        EXPECT_EQ(u32(buffers[i], 10), i == 3 ? 1u : 0u);
    }
    wav w = read_wav(p.root() + "/data/pro.wav");
    EXPECT_EQ(w.rate, 48000u);
    EXPECT_EQ(w.channels, 2u);
    EXPECT_EQ(w.data_size, file.size());
}

TEST_F(WmaPlay, Gen2ChoosesTheNodeAndRecordByFormatTag) {
    ASSERT_TRUE(p.start());
    const std::string stream = " -channels=2 -freq=32000 -bps=128000 -balign=1485 -bsample=16 -cmask=3 -encopt=15";
    ASSERT_TRUE(p.command("playwma /data/in.strm -tgt=8 -mode=1 -ftag=353 -out=/data/v2.wav" + stream));
    ASSERT_TRUE(wait_count(p, " Free audio instance", 1));
    ASSERT_TRUE(p.command("playwma /data/in.strm -tgt=8 -ftag=354 -datareqthr=9" + stream));
    ASSERT_TRUE(wait_count(p, " Free audio instance", 2));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    std::vector<uint8_t> v2 = record(p, "kvx_wma", "AUDIO_SET_WMA_CONFIG_V2");
    ASSERT_EQ(v2.size(), 24u);
    EXPECT_EQ(le(v2, 0, 2), 353u);
    EXPECT_EQ(le(v2, 2, 2), 2u);
    EXPECT_EQ(le(v2, 4, 4), 32000u);
    // Gen2 takes the rate in bytes per second: 128000 / 8 = 16000. Gen1 passes the bits on.
    EXPECT_EQ(le(v2, 8, 4), 16000u);
    EXPECT_EQ(le(v2, 12, 2), 1485u);
    EXPECT_EQ(le(v2, 14, 2), 16u);
    EXPECT_EQ(le(v2, 16, 4), 3u);
    EXPECT_EQ(le(v2, 20, 2), 15u);
    std::string data;
    // These writes are logged as asynchronous ones, hence the other length helper. Each buffer
    // loses its 32-byte header; one that is only a header adds nothing.
    for (const std::string& b : split(written(p, "kvx_wma"), async_write_lengths(p, "kvx_wma"))) data += b.substr(32);
    EXPECT_EQ(data, file);
    wav w = read_wav(p.root() + "/data/v2.wav");
    EXPECT_EQ(w.rate, 32000u);
    EXPECT_EQ(w.channels, 2u);
    EXPECT_EQ(w.data_size, file.size());
    std::vector<uint8_t> pro = record(p, "kvx_wmapro", "AUDIO_SET_WMAPRO_CONFIG");
    ASSERT_EQ(pro.size(), 24u);
    // The command does give -datareqthr=9, so the 0 shows that the value is dropped.
    EXPECT_EQ(le(pro, 0, 2), 0u);  // no threshold on gen2
    EXPECT_EQ(le(pro, 8, 2), 16000u);
    EXPECT_EQ(written(p, "kvx_wmapro"), file);
}

TEST_F(WmaPlay, QuitAndFlushThroughTheControlHandler) {
    // Holding the start request stops playback at a known point, so flush and quit both arrive
    // before it can go on.
    p.faults("ioctl kvx_wma AUDIO_START hold 1\n");
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("playwma /data/in.strm -id=4 -repeat=0"));
    // Polls for at most 400 * 5 ms = 2 s and then goes on in either case.
    for (int i = 0; i < 400 && node_lines(p, "kvx_wma", "AUDIO_START").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(p.command_done("control_cmd -id=4 -cmd=flush"));
    // Both commands are waited for, so they have been handled before release() lets the start
    // return.
    ASSERT_TRUE(p.command_done("control_cmd -id=4 -cmd=quit"));
    p.release();
    ASSERT_TRUE(wait_count(p, " Free audio instance", 1));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    // The two buffers written ahead of the start, 2 * 4096 bytes, are all the node may get; a
    // write after the quit would make this longer.
    EXPECT_EQ(written(p, "kvx_wma"), file.substr(0, 8192));
    EXPECT_EQ(node_lines(p, "kvx_wma", "AUDIO_FLUSH").size(), 1u);
    EXPECT_TRUE(lines_in_order(p.out(), {"reached here", "wma_play_control_handler: cmd flush", "flush"}));
}

}  // namespace
