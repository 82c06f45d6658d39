// "mvstest" end to end on the simulated vocoder node and libraries: the
// configuration, the voice call set up and taken down around the loopback,
// every packet written back, device switches during and after the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "voice_util.h"

namespace {

using namespace playback;

constexpr const char* node = "kvx_mvs";
constexpr const char* ended = "MVS close returned ";

std::vector<std::string> calls_between(const std::vector<std::string>& calls, const std::string& first,
                                       const std::string& last) {
    auto a = std::find(calls.begin(), calls.end(), first);
    auto b = std::find(a, calls.end(), last);
    return b == calls.end() ? std::vector<std::string>{} : std::vector<std::string>(a, b + 1);
}

// The simulated node's packets: 16-bit samples counting on from read to read.
std::string counter_bytes(uint64_t first_sample, size_t bytes) {
    std::string s;
    for (uint64_t i = 0; s.size() < bytes; ++i) {
        uint16_t v = static_cast<uint16_t>(first_sample + i);
        s += static_cast<char>(v & 0xff);
        s += static_cast<char>(v >> 8);
    }
    return s.substr(0, bytes);
}

TEST(Mvs, LoopbackWritesBackEveryPacketInsideTheVoiceCall) {
    program p;
    p.faults("read kvx_mvs short 100 1 after 3\n");
    p.sleep_scale("0.05");
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("mvstest -id=7 -mvs_mode=5 -rate_type=7 -min_rate=1 -max_rate=4 -dtx_mode=1 -rx_devid=2 "
                          "-tx_devid=4"));
    ASSERT_TRUE(voice::wait_op(p, node, "write", 6));
    ASSERT_TRUE(p.command_done("devctl -cmd=mvs_dev_switch -rxdev_id=3 -txdev_id=1"));
    ASSERT_TRUE(p.command("control_cmd -id=7 -cmd=stop"));
    ASSERT_TRUE(wait_count(p, ended, 1)) << p.out();
    // After the run: no voice devices to switch, the mixer still routes plays.
    ASSERT_TRUE(p.command_done("devctl -cmd=mvs_dev_switch -rxdev_id=0 -txdev_id=1"));
    write_file(p.root() + "/data/in.wav", audio_files::wav_file(random_bytes(400000, 1), 8000, 1));
    ASSERT_TRUE(p.command("playpcm /data/in.wav -id=9"));
    ASSERT_TRUE(voice::wait_op(p, "kvx_pcm_out", "write", 1));
    ASSERT_TRUE(p.command_done("devctl -cmd=dev_switch_rx -dev_id=2"));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);

    std::string config = text_field(node_lines(p, node, "AUDIO_SET_MVS_CONFIG")[0], "raw");
    EXPECT_EQ(config, "0500000007000000010000000400000001000000");
    std::vector<std::string> calls = harness::library_calls(p.log("library.jsonl"));
    std::vector<std::string> up = calls_between(calls, "kvx_route_voice(2,4,1)", "kvx_set_voice_tx_mute(0)");
    EXPECT_EQ(up, (std::vector<std::string>{"kvx_route_voice(2,4,1)", "kvx_en_device(2,1)", "kvx_en_device(4,1)",
                                            "acdb_mapper_get_acdb_id_from_dev_id(4)",
                                            "acdb_mapper_get_acdb_id_from_dev_id(2)",
                                            "acdb_loader_send_voice_cal(1002,1004)", "kvx_start_voice()",
                                            "kvx_set_voice_rx_vol(4)", "kvx_set_voice_tx_mute(0)"}));
    // The switch moved the call; the end takes down the devices it moved to.
    std::vector<std::string> down = calls_between(calls, "kvx_set_voice_rx_vol(0)", "kvx_en_device(1,0)");
    EXPECT_EQ(down, (std::vector<std::string>{"kvx_set_voice_rx_vol(0)", "kvx_set_voice_tx_mute(1)",
                                              "kvx_end_voice()", "kvx_en_device(3,0)", "kvx_en_device(1,0)"}));
    EXPECT_NE(std::find(calls.begin(), calls.end(), "acdb_loader_send_voice_cal(1003,1001)"), calls.end());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "kvx_mixer_open(0)"), 1);  // the device manager's
    EXPECT_EQ(count_of(p.out(), "devmgr_devctl_handler: Invalid command"), 1u);
    EXPECT_NE(p.out().find("devmgr_dev_switch_rx: Device Switch Success"), std::string::npos);
    for (const std::string& l : harness::lines(p.log("library.jsonl"))) {
        if (l.find("\"kvx_route_stream\"") != std::string::npos) {
            EXPECT_EQ(json_number(l, "result"), 0) << l;
        }
    }

    // Each write is the 648-byte buffer as the read before it left it.
    std::vector<long> reads;
    for (const std::string& l : node_lines(p, node, "read")) reads.push_back(json_number(l, "result"));
    std::string w = written(p, node);
    ASSERT_EQ(w.size() % 648, 0u);
    size_t writes = w.size() / 648;
    ASSERT_GE(writes, 6u);
    ASSERT_EQ(reads[3], 100);
    std::string buffer(648, '\0');
    uint64_t sample = 0;
    for (size_t k = 0; k < writes; ++k) {
        std::string fresh = counter_bytes(sample, static_cast<size_t>(reads[k]));
        sample += static_cast<uint64_t>(reads[k]) / 2;
        buffer.replace(0, fresh.size(), fresh);
        ASSERT_EQ(w.substr(k * 648, 648), buffer) << k;
    }
    EXPECT_TRUE(lines_in_order(p.out(), {" start to read and write data ", "mvs_lp_test_control_handler: cmd stop",
                                         " end to read and write data ", "MVS stop returned 0 ",
                                         "MVS close returned 0 "}));
}

// A node that is missing or answers 0 is read once a packet period, until
// the stop.
TEST(Mvs, FailedReadsArePaced) {
    for (const char* fault : {"open kvx_mvs fail\n", "read kvx_mvs zero\n"}) {
        SCOPED_TRACE(fault);
        program p;
        p.faults(fault);
        p.sleep_scale("1");
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.command("mvstest -id=2"));
        ASSERT_TRUE(p.wait_for(" start to read and write data "));
        auto begun = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(p.command("control_cmd -id=2 -cmd=stop"));
        ASSERT_TRUE(wait_count(p, ended, 1)) << p.out();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
        size_t failed = count_of(p.out(), "MVS read returned ");
        EXPECT_GE(failed, 1u);
        EXPECT_LE(failed, static_cast<size_t>(ms.count() / 20 + 2));
    }
}

TEST(MvsHelp, HelpEndsInTheBlankLine) {
    program p;
    harness::result r = p.run({"-format", "mvstest"});
    EXPECT_EQ(r.out.rfind("MVS Loopback Test: \npush acdb file first:\n", 0), 0u);
    EXPECT_NE(r.out.find("\t16:\tMVS_AMR_MODE_2385\t\n\t\t\t\t\t\ndtx mode:\n"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 43), "\n" + std::string(41, ' ') + "\n");
}

}  // namespace
