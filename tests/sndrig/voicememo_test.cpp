// "voicememo" end to end on the simulated voice memo node: the recording
// waits for "config", writes the node's packets and ends on a line end on
// standard input or the server's quit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "voice_util.h"

namespace {

using namespace playback;
using voice::packets;

constexpr const char* node = "kvx_voicememo";
constexpr const char* stopped = "Voice Memo stopped ";

struct Voicememo : ::testing::Test {
    program p;
    std::vector<std::string> pk;
    void start(int codec = 1) {
        pk = packets(codec, 7);
        voice::serve(p, node, pk, false);
        p.with_stdin();
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.command("voicememo -id=5 -out=/data/m.qcp"));
        ASSERT_TRUE(voice::wait_op(p, node, "AUDIO_GET_VOICEMEMO_CONFIG"));
    }
    void config(const std::string& words) { ASSERT_TRUE(voice::memo_config(p, "5", words)); }
    // Lets the recording read n more buffers, then stops it from the keyboard.
    void record(size_t n) {
        ASSERT_TRUE(voice::wait_op(p, node, "read", n));
        ASSERT_TRUE(p.type("\n"));
        ASSERT_TRUE(wait_count(p, stopped, 1)) << p.out();
    }
    void quit() {
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
    }
    std::string file() { return harness::slurp(p.root() + "/data/m.qcp"); }
    // The statistics' packet count the recording printed at its end.
    uint32_t reported_packets() {
        std::string out = p.out();
        size_t at = out.rfind("read_frame_counts = ");
        return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(out.substr(at + 20)));
    }
};

TEST_F(Voicememo, ConfigStartsAQcpRecordingThatStatisticsDescribe) {
    start(2);
    config("-rec=1 -cap=8 -maxr=4 -minr=1 -frame=3 -datams=20");
    record(4);
    quit();
    std::string f = file();
    std::vector<std::string> got = voice::parse_packets(2, f.substr(194));
    ASSERT_GE(got.size(), 4u);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], pk[i % pk.size()]) << i;
    EXPECT_EQ(reported_packets(), got.size());
    voice::expect_qcp_header(f, 2, static_cast<uint32_t>(got.size()));
    std::string rec = text_field(node_lines(p, node, "AUDIO_SET_VOICEMEMO_CONFIG")[0], "raw");
    EXPECT_EQ(rec, "010000000000000000000000080000000400000001000000030000000000000014000000");
    EXPECT_TRUE(lines_in_order(p.out(), {"voicememo_control_handler: cmd config", "Voice Memo started ",
                                         "*** RECORDING -  HIT ENTER TO STOP ***", "EVRC header", stopped}));
}

// Letters and the end of standard input are no key; pause and resume reach
// the node; out-of-order config words keep their values.
TEST_F(Voicememo, OnlyALineEndStops) {
    start();
    // Out of order: "-cap=" and "-rec=" meet the other's key and stay 0.
    config("-cap=4 -rec=9 -maxr=4 -minr=4 -frame=4 -datams=40");
    ASSERT_TRUE(p.command_done("control_cmd -id=5 -cmd=pause"));
    ASSERT_TRUE(p.command_done("control_cmd -id=5 -cmd=resume"));
    ASSERT_TRUE(p.type("ab"));
    size_t before = node_lines(p, node, "read").size();
    ASSERT_TRUE(voice::wait_op(p, node, "read", before + 5));
    p.close_stdin();
    ASSERT_TRUE(voice::wait_op(p, node, "read", before + 10));
    EXPECT_EQ(count_of(p.out(), stopped), 0u);
    quit();  // the quit ends it as a stop
    EXPECT_EQ(count_of(p.out(), stopped), 1u);
    std::string f = file();
    EXPECT_EQ(f.substr(0, 6), "#!AMR\n");
    EXPECT_EQ(f.substr(6, pk[0].size()), pk[0]);
    std::vector<std::string> pause = node_lines(p, node, "AUDIO_PAUSE");
    ASSERT_EQ(pause.size(), 2u);
    EXPECT_EQ(json_number(pause[0], "value"), 1);
    EXPECT_EQ(json_number(pause[1], "value"), 0);
    std::string rec = text_field(node_lines(p, node, "AUDIO_SET_VOICEMEMO_CONFIG")[0], "raw");
    EXPECT_EQ(rec, "000000000000000000000000000000000400000004000000040000000000000028000000");
}

TEST_F(Voicememo, OtherFrameFormatsWritePacketsOnly) {
    start();
    config("-rec=1 -cap=4 -maxr=4 -minr=4 -frame=5 -datams=20");
    record(3);
    quit();
    std::string f = file();
    std::vector<std::string> got = voice::parse_packets(1, f);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(voice::join(got), f);
}

// A config before the node is open reaches no handler; the body waits on,
// and the quit ends it there.
TEST(VoicememoWait, EarlyConfigIsRefusedAndQuitEndsTheWait) {
    program p;
    p.faults("ioctl kvx_voicememo AUDIO_GET_CONFIG hold 1\n");
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("voicememo -id=5 -out=/data/w.raw"));
    ASSERT_TRUE(voice::wait_op(p, node, "AUDIO_GET_CONFIG"));
    ASSERT_TRUE(p.command_done("control_cmd -id=5 -cmd=config -rec=1 -cap=4 -maxr=4 -minr=4 -frame=3 -datams=20"));
    p.release();
    ASSERT_TRUE(voice::wait_op(p, node, "AUDIO_GET_VOICEMEMO_CONFIG"));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(p.out().find("voicememo_control_handler"), std::string::npos);
    EXPECT_TRUE(node_lines(p, node, "AUDIO_SET_VOICEMEMO_CONFIG").empty());
    EXPECT_EQ(node_lines(p, node, "close").size(), 1u);
}

TEST(VoicememoWait, AMissingNodeGivesTheSlotBack) {
    program p;
    p.faults("open kvx_voicememo fail\n");
    ASSERT_TRUE(p.start());
    for (size_t i = 0; i < 12; ++i) {
        ASSERT_TRUE(p.command("voicememo -out=/data/w.raw"));
        ASSERT_TRUE(wait_count(p, "Unable to open audio device = /dev/kvx_voicememo\n", i + 1));
    }
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(count_of(p.out(), "Unable to open audio device = /dev/kvx_voicememo\n"), 12u);
    EXPECT_EQ(p.err().find("no free context"), std::string::npos);
}

}  // namespace
