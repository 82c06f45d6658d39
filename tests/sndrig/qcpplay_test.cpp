// "playqcp" end to end: QCP files made by the test are played through the
// simulated QCELP and EVRC decoder nodes; the repacked buffers that reach
// the node are read back slot by slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "playback_util.h"

namespace {

using namespace playback;

// Plays generated QCP files through playqcp and checks what the decoder nodes received. The
// fixture writes the file, sends the command and counts this line in the output, since it also
// ends a failed play. Most tests then quit the program, cut the logged writes into buffers by
// their logged lengths, and unpack the slots into packets to compare with the source. Commands
// with -tgt=8 instead stream the file data without repacking. Node faults, where used, are set
// before the program starts.
constexpr const char* done = "Free audio instance";

using audio_files::le;
using audio_files::packet;
using audio_files::qcp;

qcp variable(size_t count, uint32_t seed, const std::string& name = "Qcelp 13K") {
    return audio_files::variable_qcp(count, seed, name);
}

// The packets of repacked buffers: slot byte 1 the rate, the payload behind.
std::vector<packet> unpack(const std::vector<std::string>& buffers, size_t header, size_t slot, const qcp& q) {
    // The payload length is not stored in the slot, so it is looked up by rate in q.rates, whose
    // pairs are payload size and rate. A rate missing there gives an empty payload, which then
    // differs from the source packet. Bytes at the end that do not fill a slot are ignored.
    std::vector<packet> out;
    for (const std::string& b : buffers) {
        for (size_t at = header; at + slot <= b.size(); at += slot) {
            uint8_t rate = static_cast<uint8_t>(b[at + 1]);
            size_t size = 0;
            for (const auto& r : q.rates)
                if (r.second == rate) size = r.first;
            out.push_back({rate, b.substr(at + 2, size)});
            // Byte 0 of a slot stays zero; a wrong one is reported but the unpacking goes on.
            EXPECT_EQ(b[at], '\0');
        }
    }
    return out;
}

bool same(const std::vector<packet>& a, const std::vector<packet>& b) {
    // The sizes are compared first because the loop indexes both vectors by the length of a.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].rate != b[i].rate || a[i].payload != b[i].payload) return false;
    return true;
}

struct QcpPlay : ::testing::Test {
    program p;
    // nth is the number of plays finished since the program started, this one included. The
    // program is started for the first play only; a later one must pass 2 or more, or the wait
    // would be met by the line of an earlier play.
    void play(const qcp& q, const std::string& options, size_t nth = 1) {
        write_file(p.root() + "/data/in.qcp", q.file());
        if (nth == 1) {
            ASSERT_TRUE(p.start());
        }
        ASSERT_TRUE(p.command("playqcp /data/in.qcp " + options));
        ASSERT_TRUE(wait_count(p, done, nth)) << p.out();
    }
    // Tests call this before reading node logs and output files, so that the program has finished
    // writing them.
    void quit() {
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
    }
};

TEST_F(QcpPlay, Gen1TunnelQcelpRepacksWholePacketsAndStartsAfterTheSecondBuffer) {
    qcp q = variable(300, 1);
    play(q, "-id=3");
    quit();
    // 4096-byte buffers hold 113 slots of 36 bytes.
    std::vector<long> lengths = write_lengths(p, "kvx_qcelp");
    // 300 packets less two full buffers of 113 leave 74, so the last write is a short one of 2664
    // bytes.
    std::vector<long> expected = {113 * 36, 113 * 36, 74 * 36};
    ASSERT_EQ(lengths, expected);
    EXPECT_TRUE(same(unpack(split(written(p, "kvx_qcelp"), lengths), 0, 36, q), q.packets));
    std::vector<std::string> ops = node_ops(p, "kvx_qcelp");
    auto start = std::find(ops.begin(), ops.end(), "AUDIO_START");
    ASSERT_NE(start, ops.end());
    // The range stops at AUDIO_START, so this counts the writes before it: playback begins with
    // exactly two buffers queued.
    EXPECT_EQ(std::count(ops.begin(), start, "write"), 2);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "fsync"), 1);
    EXPECT_TRUE(node_lines(p, "kvx_qcelp", "AUDIO_SET_CONFIG").empty());  // tunnel mode sends no configuration
    EXPECT_NE(p.out().find("Name of the codec = Qcelp 13K\n"), std::string::npos);
    EXPECT_NE(p.out().find("count = 300\n"), std::string::npos);
}

TEST_F(QcpPlay, Gen1NonTunnelEvrcFramesBuffersAndWritesAnEightKilohertzWav) {
    qcp q = variable(200, 2, "TIA IS-127 Enhanced Variable Rate Codec");
    // Pairs of payload size and rate byte. The largest payload, 22 bytes, plus the two leading
    // slot bytes gives the 24-byte slot used below.
    q.rates = {{22, 4}, {10, 3}, {2, 1}};
    // The packets made by variable() do not fit the new rate table, so they are drawn again from
    // it; the copy keeps the name and the table. The fixed seed repeats the same packets on each
    // run.
    q = [&] {
        qcp e = q;
        e.packets.clear();
        std::mt19937 gen(9);
        for (int i = 0; i < 200; ++i) {
            const auto& r = e.rates[gen() % e.rates.size()];
            e.packets.push_back({r.second, random_bytes(r.first, gen())});
        }
        return e;
    }();
    play(q, "-mode=1 -out=/data/evrc.wav");
    quit();
    EXPECT_TRUE(written(p, "kvx_qcelp").empty());
    // 170 slots of 24 bytes behind a 14-byte header, then a header-only end of stream.
    std::vector<long> lengths = write_lengths(p, "kvx_evrc");
    // 170 slots and the header make 4094 bytes, and one more slot would pass 4096. The other 30
    // packets go into the second buffer.
    std::vector<long> expected = {170 * 24 + 14, 30 * 24 + 14, 14};
    ASSERT_EQ(lengths, expected);
    std::vector<std::string> buffers = split(written(p, "kvx_evrc"), lengths);
    // Each packet advances the stamp by 20000. The second buffer starts after 170 packets, at
    // 3400000, and the end of stream carries the total of 200 packets, 4000000.
    uint32_t stamps[] = {0, 170 * 20000, 200 * 20000};
    for (size_t i = 0; i < buffers.size(); ++i) {
        // Header layout as checked here: its own length at byte 0, the stamp at 2, a zero word at
        // 6 and the end-of-stream flag at 10, set on the last buffer alone.
        EXPECT_EQ(u16(buffers[i], 0), 14u);
        EXPECT_EQ(u32(buffers[i], 2), stamps[i]) << i;
        EXPECT_EQ(u32(buffers[i], 6), 0u);
        EXPECT_EQ(u32(buffers[i], 10), i == 2 ? 1u : 0u);
    }
    buffers.pop_back();
    EXPECT_TRUE(same(unpack(buffers, 14, 24, q), q.packets));
    EXPECT_NE(node_lines(p, "kvx_evrc", "AUDIO_SET_CONFIG")[0].find("\"meta_field\":1"), std::string::npos);
    wav w = read_wav(p.root() + "/data/evrc.wav");
    EXPECT_TRUE(w.tags);
    EXPECT_EQ(w.rate, 8000u);
    EXPECT_EQ(w.channels, 1u);
    // The 28 bytes are the two 14-byte headers; what remains is 200 slots of 24 bytes, so 4800
    // bytes of sound are expected.
    EXPECT_EQ(w.data_size, static_cast<uint32_t>(lengths[0] + lengths[1] - 28));
    EXPECT_EQ(w.data.size(), w.data_size);
    EXPECT_TRUE(counter_pcm(w.data));
}

TEST_F(QcpPlay, FixedRateFileStartsItsPacketsAtByte178) {
    qcp q;
    // An empty rate table makes this a fixed rate file, and its packets carry no rate byte of
    // their own.
    q.rates.clear();
    for (int i = 0; i < 5; ++i) q.packets.push_back({0, random_bytes(35, 40 + i)});
    play(q, "");
    quit();
    std::string out = written(p, "kvx_qcelp");
    ASSERT_EQ(out.size(), 5u * 36);
    // The payload follows directly after byte 0 of the slot: packet 2 has its slot at 72 and its
    // payload at 73 to 107. The differing seeds make swapped packets show.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out.substr(i * 36 + 1, 35), q.packets[i].payload) << i;
    std::vector<std::string> ops = node_ops(p, "kvx_qcelp");
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "AUDIO_START"), 0);  // fewer than two buffers
    EXPECT_NE(p.out().find("I am reading Fixed rate encoded data\n"), std::string::npos);
}

TEST_F(QcpPlay, UnknownRateEndsThePlayAfterTheFilledSlots) {
    qcp q = variable(10, 3);
    // The seventh packet gets the unknown rate. The six before it are still sent, 6 * 36 + 14 =
    // 230 bytes, and an end of stream follows as after a normal play.
    q.packets[6].rate = 9;
    play(q, "-mode=1");
    quit();
    std::vector<long> lengths = write_lengths(p, "kvx_qcelp");
    std::vector<long> expected = {6 * 36 + 14, 14};
    ASSERT_EQ(lengths, expected);
    std::vector<std::string> buffers = split(written(p, "kvx_qcelp"), lengths);
    EXPECT_EQ(u32(buffers[1], 10), 1u);
    buffers.pop_back();
    EXPECT_TRUE(same(unpack(buffers, 14, 36, q), std::vector<packet>(q.packets.begin(), q.packets.begin() + 6)));
    EXPECT_NE(p.out().find("Unknown Rate\n"), std::string::npos);
}

TEST_F(QcpPlay, RepeatDropsTheUnfinishedBufferOfAllButTheLastPlay) {
    qcp q = variable(200, 4);
    play(q, "-repeat=2");
    quit();
    std::vector<long> lengths = write_lengths(p, "kvx_qcelp");
    // Each play has 200 packets, 113 in a full buffer and 87 left over. The first play's 87 are
    // dropped, the last play's are written, so 313 packets arrive instead of 400.
    std::vector<long> expected = {113 * 36, 113 * 36, 87 * 36};
    ASSERT_EQ(lengths, expected);
    std::vector<packet> sent = unpack(split(written(p, "kvx_qcelp"), lengths), 0, 36, q);
    std::vector<packet> want(q.packets.begin(), q.packets.begin() + 113);
    want.insert(want.end(), q.packets.begin(), q.packets.end());
    EXPECT_TRUE(same(sent, want));
}

// Payload sizes from the file that a slot cannot hold are refused.
TEST_F(QcpPlay, OversizedPacketsAreRefused) {
    qcp q = variable(4, 5);
    // A 40-byte payload cannot fit a 36-byte slot. The four packets ahead of it are accepted and
    // still reach the node.
    q.rates.push_back({40, 5});
    q.packets.push_back({5, random_bytes(40, 1)});
    play(q, "");
    qcp fixed;
    fixed.rates.clear();
    // One byte over the 35 that fit behind the first byte of a 36-byte slot.
    fixed.packet_size = 36;
    fixed.packets.push_back({0, random_bytes(36, 2)});
    play(fixed, "", 2);
    quit();
    // The log covers both plays, so 144 bytes also show that the fixed rate file sent nothing.
    EXPECT_EQ(written(p, "kvx_qcelp").size(), 4u * 36);
    EXPECT_NE(p.out().find("Packet larger than its slot\n"), std::string::npos);
    EXPECT_NE(p.out().find("unsupported packet size\n"), std::string::npos);
}

TEST_F(QcpPlay, Gen2StreamsTheDataBehindTheHeaderInChunks) {
    qcp q = variable(120, 6, "evrc");
    play(q, "-tgt=8");
    std::string data = q.file().substr(194);
    write_file(p.root() + "/data/in.qcp", q.file());
    ASSERT_TRUE(p.command("playqcp /data/in.qcp -tgt=8 -mode=1 -insize=500 -out=/data/g2.wav"));
    ASSERT_TRUE(wait_count(p, done, 2));
    quit();
    std::vector<long> lengths = async_write_lengths(p, "kvx_evrc");
    std::string out = written(p, "kvx_evrc");
    // Rounded up, as a last partial chunk takes a write of its own: 1000 bytes need (1000 + 319) /
    // 320 = 4 writes.
    size_t tunnel = (data.size() + 319) / 320;
    // The second play must have written too, or the split of the log at this index would leave it
    // no buffers.
    ASSERT_GT(lengths.size(), tunnel);
    std::vector<long> first(lengths.begin(), lengths.begin() + static_cast<long>(tunnel));
    for (size_t i = 0; i + 1 < first.size(); ++i) EXPECT_EQ(first[i], 320);
    std::string sent_tunnel = out.substr(0, data.size());
    EXPECT_EQ(sent_tunnel, data);
    std::vector<long> rest(lengths.begin() + static_cast<long>(tunnel), lengths.end());
    std::vector<std::string> buffers = split(out.substr(data.size()), rest);
    std::string again;
    // In this mode a 32-byte header precedes the data of each buffer; without the headers the file
    // data must come back unchanged.
    for (const std::string& b : buffers) again += b.substr(32);
    EXPECT_EQ(again, data);
    EXPECT_EQ(u32(buffers.back(), 28), 1u);
    EXPECT_NE(node_lines(p, "kvx_evrc", "AUDIO_SET_CONFIG")[0].find("\"channel_count\":1,\"sample_rate\":8000,"),
              std::string::npos);
    wav w = read_wav(p.root() + "/data/g2.wav");
    EXPECT_EQ(w.rate, 8000u);
    EXPECT_EQ(w.channels, 1u);
    // The size is rounded down to an even number, so 1001 bytes of input would give 1000.
    EXPECT_EQ(w.data_size, data.size() & ~1u);
    EXPECT_NE(p.out().find("evrc open\n"), std::string::npos);
}

TEST_F(QcpPlay, FailuresAndTheFlushNote) {
    // Holds the first AUDIO_START until release(), which gives the control commands below a play
    // that is certain to be still running.
    p.faults("ioctl kvx_qcelp AUDIO_START hold 1\n");
    write_file(p.root() + "/data/short.qcp", variable(3, 1).file().substr(0, 100));
    write_file(p.root() + "/data/in.qcp", variable(400, 7).file());
    ASSERT_TRUE(p.start());
    struct {
        std::string command, message;
    } const cases[] = {
        {"playqcp /data/none.qcp", "unable to open qcp  file =/data/none.qcp\n"},
        {"playqcp /data/short.qcp", "qcp file /data/short.qcp is shorter than its header\n"},
        {"playqcp /data/short.qcp -tgt=8", "qcp file /data/short.qcp is shorter than its header\n"},
        {"playqcp /data/in.qcp -tgt=8 -insize=32737", "configured input / output size morethan pmem allocation"},
    };
    size_t n = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(p.command(c.command));
        // Failed plays print the line too, so n keeps rising over the cases and the later flush
        // play waits for the next number.
        ASSERT_TRUE(wait_count(p, done, ++n)) << c.command;
        EXPECT_NE((p.out() + p.err()).find(c.message), std::string::npos) << c.command;
    }
    ASSERT_TRUE(p.command("playqcp /data/in.qcp -id=8"));
    // Waits up to two seconds for the play to reach the held AUDIO_START.
    for (int i = 0; i < 400 && node_lines(p, "kvx_qcelp", "AUDIO_START").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(p.command_done("control_cmd -id=8 -cmd=flush"));
    ASSERT_TRUE(p.command_done("control_cmd -id=8 -cmd=quit"));
    // Flush and quit have both been handed over by now, so the play finds them when AUDIO_START
    // returns.
    p.release();
    ASSERT_TRUE(wait_count(p, done, ++n));
    quit();
    EXPECT_TRUE(lines_in_order(p.out(), {"qcp_play_control_handler: cmd flush", "flush"}));
    EXPECT_EQ(node_lines(p, "kvx_qcelp", "AUDIO_FLUSH").size(), 1u);
    // 400 packets would need four buffers; the two written before AUDIO_START are the only ones
    // sent.
    EXPECT_EQ(write_lengths(p, "kvx_qcelp").size(), 2u);  // quit before the third buffer
}

TEST(QcpHelp, FormatNamesThePipeSixTimes) {
    program p;
    harness::result r = p.run({"-format", "playqcp"});
    EXPECT_EQ(count_of(r.out, "> /data/sndbench \n"), 6u);
    EXPECT_EQ(r.out.rfind("Play QCP file: type \n", 0), 0u);
}

}  // namespace
