// "recsbc" end to end on the simulated A2DP encoder node.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recording_util.h"

namespace {

using namespace playback;

// Records frames from the simulated A2DP encoder node with recsbc and checks the file, the node
// requests and the device routing. The fixture sets up the frame source, then start() sets the
// faults, launches the program and sends the command, in that order, because source and faults
// must be in place at launch. Read faults decide where a recording halts or ends, which makes the
// file length predictable. finish() waits for the derouting message before quitting, so the file
// and logs are complete when they are compared.
constexpr const char* node = "kvx_a2dp_in";
// The four frames make 557 bytes and are served in a cycle. Their unequal lengths make a wrongly
// sized read show up in the file.
const std::vector<size_t> sizes = {120, 120, 77, 240};

// Needs an open of the node in the log already; the first one supplies the session number that the
// routing calls are expected to carry.
std::string session_of(const program& p) {
    return std::to_string(json_number(node_lines(p, node, "open")[0], "session"));
}

struct SbcRec : ::testing::Test {
    program p;
    std::string data = recording::frames_of(sizes, 11);
    void SetUp() override { recording::serve(p, node, data, sizes); }
    void start(const std::string& options, const std::string& faults) {
        p.faults(faults);
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.command("recsbc /data/o.sbc -id=9 " + options));
    }
    void finish() {
        ASSERT_TRUE(p.wait_for("Derouting from A2DP\n"));
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
    }
    std::string out() const { return harness::slurp(p.root() + "/data/o.sbc"); }
};

TEST_F(SbcRec, ReadsGoToTheFileUntilStopWithTheRouteAroundThem) {
    // Six reads succeed and the seventh is held, so the recording is still running when stop is
    // sent.
    start("-ba=0 -blocks=2 -bitrate=300000 -cmode=0", "read kvx_a2dp_in hold after 6\n");
    for (int i = 0; i < 2000 && node_lines(p, node, "read").size() < 6; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(p.wait_for("*** RECORDING IN PROGRESS ***", true));
    ASSERT_TRUE(p.command("control_cmd -id=9 -cmd=stop"));
    finish();
    // Reads five and six start the cycle again with the two 120-byte frames, which adds the first
    // 240 bytes a second time.
    EXPECT_EQ(out(), data + data.substr(0, 240));
    std::string s = session_of(p);
    EXPECT_TRUE(calls_in_order(calls(p), {"kvx_en_device(5,1)", "kvx_route_stream(2," + s + ",5,1)",
                                          "kvx_en_device(5,0)", "kvx_route_stream(2," + s + ",5,0)"}))
        << ::testing::PrintToString(calls(p));
    // first word as the driver had it; 48000, ba 0, bands 1, blocks 2, 300000, mode 0
    EXPECT_EQ(text_field(node_lines(p, node, "AUDIO_SET_SBC_ENC_CONFIG")[0], "raw"),
              "0000000080bb0000000000000100000002000000e093040000000000");
    // Both configurations are fetched before they are set, which lets values the command does not
    // choose stay as the driver reported them.
    std::vector<std::string> ops = node_ops(p, node);
    std::vector<std::string> want = {"open", "AUDIO_GET_SESSION_ID", "AUDIO_GET_STREAM_CONFIG", "AUDIO_SET_STREAM_CONFIG",
                                     "AUDIO_GET_SBC_ENC_CONFIG", "AUDIO_SET_SBC_ENC_CONFIG", "AUDIO_START"};
    EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 7), want);
    EXPECT_EQ(ops.back(), "close");
    EXPECT_TRUE(lines_in_order(p.out(), {"sbc_rec_control_handler: cmd ", "sbc_rec_control_handler: cmd stop"}));
}

TEST_F(SbcRec, BitRateIsCappedByChannelMode) {
    struct cap_case {
        const char* options;
        uint32_t sent;
    };
    // Rates above the limit are lowered, to 320000 in mode 0 and 512000 in mode 3. A request of
    // 320000 in mode 1 passes unchanged, and without options 507000 is sent.
    for (const cap_case& c : {cap_case{"-bitrate=600000 -cmode=0", 320000}, cap_case{"-bitrate=600000 -cmode=3", 512000},
                              cap_case{"-bitrate=320000 -cmode=1", 320000}, cap_case{"", 507000}}) {
        SCOPED_TRACE(c.options);
        // Each case runs in a program of its own, so the first configuration line in its log
        // belongs to this case; the fixture's program is not started here.
        program q;
        q.faults("read kvx_a2dp_in zero 1\n");  // ends the recording at once
        ASSERT_TRUE(q.start());
        ASSERT_TRUE(q.command(std::string("recsbc /data/c.sbc ") + c.options));
        ASSERT_TRUE(q.wait_for("Derouting from A2DP\n"));
        ASSERT_TRUE(q.command("quit"));
        EXPECT_EQ(q.wait_exit(), 0);
        std::string raw = text_field(node_lines(q, node, "AUDIO_SET_SBC_ENC_CONFIG")[0], "raw");
        // 56 hex digits are 28 bytes, or seven 32-bit words.
        ASSERT_EQ(raw.size(), 56u);
        uint32_t bit_rate = 0;
        // The bit rate is the sixth word, from digit 40, lowest byte first, so the bytes are taken
        // from the last to the first: e0 93 04 00 becomes 0x000493e0, which is 300000.
        for (int i = 3; i >= 0; --i) bit_rate = bit_rate << 8 | std::stoul(raw.substr(40 + 2 * i, 2), nullptr, 16);
        EXPECT_EQ(bit_rate, c.sent);
    }
}

TEST(SbcRecOptions, OutOfRangeParametersAreRefusedBeforeAnythingOpens) {
    program p;
    ASSERT_TRUE(p.start());
    struct bad_case {
        const char* options;
        const char* line;
    };
    const bad_case cases[] = {
        {"-rate=44100", "invalid sample rate \n"}, {"-rate=x", "invalid sample rate \n"},
        {"-cmode=4", "invalid channel mode \n"},   {"-cmode=-1", "invalid channel mode \n"},
        {"-ba=2", "Invalid bit allocation\n"},     {"-bands=2", "Invalid number of Bands\n"},
        {"-blocks=4", "Invalid number of blocks\n"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.options);
        // Some cases share a message, so its appearance alone proves nothing; the count has to
        // grow after this command.
        size_t before = count_of(p.err(), c.line);
        ASSERT_TRUE(p.command(std::string("recsbc /data/bad.sbc ") + c.options));
        for (int i = 0; i < 400 && count_of(p.err(), c.line) <= before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GT(count_of(p.err(), c.line), before);
    }
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    // Checked after the exit, when none of the refused commands can still open the node or create
    // the file.
    EXPECT_TRUE(node_lines(p, node, "open").empty());
    EXPECT_FALSE(support::Exists(p.root() + "/data/bad.sbc"));
}

TEST_F(SbcRec, LargeDriverBufferEndsTheRunBeforeStart) {
    // The driver answers with a buffer size of 8193, and the run must end on that answer.
    start("", "reply kvx_a2dp_in AUDIO_GET_STREAM_CONFIG 0 8193\n");
    ASSERT_TRUE(p.wait_for("buffer size 8193 too large\n", true));
    finish();
    EXPECT_TRUE(node_lines(p, node, "AUDIO_START").empty());
    EXPECT_TRUE(node_lines(p, node, "read").empty());
    // The device was already enabled when the size was refused, so it has to be disabled again.
    EXPECT_TRUE(calls_in_order(calls(p), {"kvx_en_device(5,1)", "kvx_en_device(5,0)"}));
}

TEST_F(SbcRec, RouteFailureAndFailedReadGiveTheTransmitDeviceBack) {
    {
        program q;
        q.faults("lib kvx_route_stream fail 1\n");
        ASSERT_TRUE(q.start());
        ASSERT_TRUE(q.command("recsbc /data/r.sbc"));
        ASSERT_TRUE(q.wait_for("could not route stream to Device\n", true));
        // The failed run is followed by the close of its node, since the cleanup can go on after
        // the error message.
        for (int i = 0; i < 400 && node_lines(q, node, "close").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(q.command("quit"));
        EXPECT_EQ(q.wait_exit(), 0);
        std::vector<std::string> c = calls(q);
        EXPECT_TRUE(calls_in_order(c, {"kvx_en_device(5,1)", "kvx_en_device(5,0)"})) << ::testing::PrintToString(c);
        // Enabled once and disabled once: a second disable on the error path would be as wrong as
        // a missing one.
        EXPECT_EQ(std::count(c.begin(), c.end(), "kvx_en_device(5,1)"), 1);
        EXPECT_EQ(std::count(c.begin(), c.end(), "kvx_en_device(5,0)"), 1);
        EXPECT_EQ(std::count_if(c.begin(), c.end(), [](const std::string& x) { return x.rfind("kvx_en_device(1,", 0) == 0; }), 0);
        EXPECT_TRUE(node_lines(q, node, "AUDIO_START").empty());
        EXPECT_FALSE(support::Exists(q.root() + "/data/r.sbc"));
    }
    // Three frames are read, then the fourth read fails. The 317 bytes received before it stay in
    // the file.
    start("", "read kvx_a2dp_in fail 5 1 after 3\n");
    finish();
    EXPECT_EQ(out(), data.substr(0, 120 + 120 + 77));
    EXPECT_NE(p.out().find("batch_size = -1\n"), std::string::npos);
    std::vector<std::string> c = calls(p);
    EXPECT_EQ(std::count(c.begin(), c.end(), "kvx_en_device(5,0)"), 1);
    // nothing on the receive side
    EXPECT_EQ(std::count_if(c.begin(), c.end(),
                            [](const std::string& x) {
                                return x.rfind("kvx_en_device(0,", 0) == 0 || x.rfind("kvx_route_stream(1,", 0) == 0;
                            }),
              0);
}

TEST(SbcRecHelp, FormatText) {
    program p;
    harness::result r = p.run({"-format", "recsbc"});
    EXPECT_EQ(r.out.rfind("Record sbc file: type \n", 0), 0u);
    EXPECT_NE(r.out.find("-dev=/dev/kvx_a2dp_in\" > /data/sndbench \n"), std::string::npos);
}

}  // namespace
