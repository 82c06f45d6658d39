// "playfm" end to end: routing, start and teardown on the simulated FM node.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "playback_util.h"

namespace {

using namespace playback;

constexpr const char* node = "kvx_fm";

// Polls the node's log for up to 2000 times 5 ms, about 10 seconds. The line can show up while the
// request is still held in the driver, so true means that the start was asked for, not that it
// returned.
bool wait_started(const program& p) {
    for (int i = 0; i < 2000; ++i) {
        if (!node_lines(p, node, "AUDIO_START").empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(FmPlay, RoutedStartedAndTornDownWithoutStop) {
    program p;
    // Simulated sleeps run at full length here instead of a thousandth, which gives the 1200 ms
    // limit on the stop its meaning.
    p.sleep_scale("1");
    ASSERT_TRUE(p.start());
    // The unknown option and the stray word must not disturb the parsing: the id still arrives as
    // 5.
    ASSERT_TRUE(p.command("playfm -id=5 -other=1 stray"));
    ASSERT_TRUE(p.wait_for("context->cxt_id = 5\n"));
    ASSERT_TRUE(wait_started(p));
    // Waiting for the handler to return puts the volume call in the log before the stop is sent.
    ASSERT_TRUE(p.command_done("control_cmd -id=5 -cmd=volume -value=40"));
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(p.command("control_cmd -id=5 -cmd=stop"));
    ASSERT_TRUE(p.wait_for("end of fm play\n"));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1200));
    // The closing message can be printed before the close is logged, so this waits up to 2 seconds
    // more. Otherwise quit could be what closes the node.
    for (int i = 0; i < 400 && node_lines(p, node, "close").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    // The session number is taken from the node's own open record, so the expected calls hold for
    // whatever number the simulation gave out.
    std::string s = std::to_string(json_number(node_lines(p, node, "open")[0], "session"));
    std::vector<std::string> c = calls(p);
    // registration routes the session to the current receive device (0)
    EXPECT_TRUE(calls_in_order(c, {"kvx_route_stream(1," + s + ",0,1)", "kvx_en_device(7,1)",
                                   "kvx_route_stream(1," + s + ",7,1)", "kvx_set_volume(" + s + ",40)",
                                   "kvx_en_device(7,0)", "kvx_route_stream(1," + s + ",7,0)",
                                   "kvx_route_stream(1," + s + ",0,0)"}))
        << ::testing::PrintToString(c);
    std::vector<std::string> ops = node_ops(p, node);
    // The whole list is compared, so an AUDIO_STOP or a second start would fail the test; closing
    // the node is what ends the session.
    EXPECT_EQ(ops, (std::vector<std::string>{"open", "AUDIO_GET_SESSION_ID", "AUDIO_START", "AUDIO_GET_SESSION_ID",
                                             "close"}));
    EXPECT_TRUE(lines_in_order(p.out(), {"fm_play_control_handler: cmd stop", "playback_stop = 1"}));
}

TEST(FmPlay, StartFailureTearsDownAndEnableFailureUnregisters) {
    struct fault_case {
        const char* faults;
        const char* line;
        bool on_stderr;
        // True when device 7 was enabled before the fault struck, in which case exactly one
        // disable must follow.
        bool fm_enabled;
    };
    // The device manager's own enable of the receive device passes first.
    const fault_case cases[] = {
        {"ioctl kvx_fm AUDIO_START fail\n", "fm_play: Unable to start driver\n", false, true},
        {"lib kvx_en_device fail 1 after 1\n", "could not enable device\n", true, false},
        {"lib kvx_route_stream fail 1 after 1\n", "could not route stream to Device\n", true, true},
    };
    for (const fault_case& f : cases) {
        SCOPED_TRACE(f.faults);
        program p;
        p.faults(f.faults);
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.command("playfm -id=2"));
        ASSERT_TRUE(p.wait_for(f.line, f.on_stderr));
        for (int i = 0; i < 400 && node_lines(p, node, "close").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
        std::vector<std::string> c = calls(p);
        std::string s = std::to_string(json_number(node_lines(p, node, "open")[0], "session"));
        EXPECT_NE(std::find(c.begin(), c.end(), "kvx_route_stream(1," + s + ",0,0)"), c.end());  // unregistered
        // A refused enable must not be followed by a disable, so the count is 0 there and 1 in the
        // other two cases.
        EXPECT_EQ(std::count(c.begin(), c.end(), "kvx_en_device(7,0)"), f.fm_enabled ? 1 : 0);
        EXPECT_EQ(p.out().find("end of fm play"), std::string::npos);
        EXPECT_EQ(json_number(node_lines(p, node, "close")[0], "result"), 0);
    }
}

TEST(FmPlay, StopBeforeStartIsLostQuitStillEndsAndHdmiLeavesTheNodeAlone) {
    program p;
    // The start request blocks in the driver until release(), which leaves a window with the node
    // open but playback not yet running.
    p.faults("ioctl kvx_fm AUDIO_START hold 1\n");
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("playfm -id=6"));
    ASSERT_TRUE(wait_started(p));  // held inside the request
    ASSERT_TRUE(p.command_done("control_cmd -id=6 -cmd=volume -value=3"));  // node open: reaches it
    ASSERT_TRUE(p.command_done("control_cmd -id=6 -cmd=stop"));
    ASSERT_TRUE(p.command_done("hdmi_ac3 /data/none.ac3 -dev=/dev/kvx_pcm_out"));
    p.release();
    // That something does not happen cannot be waited for, so the stop gets 200 ms to take effect
    // wrongly before the output is checked.
    for (int i = 0; i < 40; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(p.out().find("end of fm play"), std::string::npos);
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    // The message appears only after quit, so it was quit and not the earlier stop that ended
    // playback.
    EXPECT_NE(p.out().find("end of fm play\n"), std::string::npos);
    EXPECT_EQ(node_lines(p, node, "open").size(), 1u);
    EXPECT_TRUE(node_lines(p, "kvx_pcm_out", "open").empty());
}

TEST(FmPlay, VolumeBeforeTheNodeIsOpenGivesNothing) {
    program p;
    p.faults("open kvx_fm fail\n");
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("playfm -id=4"));
    ASSERT_TRUE(p.wait_for("fm_play: cannot open audio device", true));
    ASSERT_TRUE(p.command_done("control_cmd -id=4 -cmd=volume -value=9"));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    // The handler prints its name for commands it acts on, as the stop in the first test shows;
    // with no open node it must print nothing.
    EXPECT_EQ(p.out().find("fm_play_control_handler"), std::string::npos);
}

TEST(FmPlayHelp, FormatText) {
    program p;
    harness::result r = p.run({"-format", "playfm"});
    // The text is compared as a whole, down to the blanks and line breaks at its end.
    EXPECT_EQ(r.out, "Play FM file: type \necho \"playfm -id=xxx\" > /data/sndbench \nSupported control command: "
                     "stop, volume\n \n");
}

}  // namespace
