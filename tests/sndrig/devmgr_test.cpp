// Device manager on the simulated mixer and calibration libraries: the
// call sequences it makes, read back from the library log.
#include "devmgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "logs.h"
#include "server.h"
#include "sim_env.h"

namespace {

using calls = std::vector<std::string>;

// Holds one simulated environment per test and a position in the library log. A test calls
// start(), acts, and compares since_mark() with the calls it expects; mark() moves the position
// forward so that preparations stay out of the comparison.
class Devmgr : public ::testing::Test {
  protected:
    // The faults go into the environment before the device manager starts, so they can also hit
    // the initialisation itself. The closing mark() hides the calls made by the initialisation
    // from since_mark().
    void start(const std::string& faults = std::string()) {
        env_ = std::make_unique<sim_env>(faults);
        testing::internal::CaptureStdout();
        sndbench_init_devmgr();
        init_out_ = testing::internal::GetCapturedStdout();
        mark();
    }
    // Remembers the last sequence number in the log. Calls logged later are the ones since_mark()
    // returns.
    void mark() { seq_ = harness::last_seq(log()); }
    std::string log() const { return sim::log_dir() + "/library.jsonl"; }
    calls since_mark() const { return harness::library_calls(log(), seq_); }
    // Runs "devctl" with the given tokens as the server would.
    int devctl(const std::string& tokens, std::string* out = nullptr) {
        // devctl_read_params() takes no arguments, so the command has to be put in the shared
        // buffer and given to command_start() first.
        std::snprintf(command_buffer, sizeof command_buffer, "devctl %s", tokens.c_str());
        command_start(command_buffer);
        // googletest allows one capture of standard output at a time, so a test must end its own
        // capture before it calls devctl().
        testing::internal::CaptureStdout();
        int r = devctl_read_params();
        std::string text = testing::internal::GetCapturedStdout();
        if (out) *out = text;
        return r;
    }
    std::unique_ptr<sim_env> env_;
    std::string init_out_;
    long seq_ = 0;
};

TEST_F(Devmgr, InitListsDevicesAndSetsHandsetDefaults) {
    start();
    EXPECT_EQ(
        init_out_.rfind("Device Manager: List of Devices supported: \ndevice name handset_rx:dev_id: 0\n", 0),
        0u);
    EXPECT_NE(init_out_.find("Setting default RX =  0\nSetting default TX =  1\n"), std::string::npos);
    devmgr_snapshot s = devmgr_state();
    EXPECT_EQ(s.initialised, 1);
    // 0xFFF3 marks an entry of the session list that is not in use.
    EXPECT_EQ(s.rx_sessions[0], 0xFFF3);
    testing::internal::CaptureStdout();
    sndbench_deinit_devmgr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "sndbench_deinit_devmgr: Closed ALSA MIXER\n");
    // The mixer is closed before the calibration data is released.
    EXPECT_EQ(since_mark(), (calls{"kvx_mixer_close()", "acdb_loader_deallocate_ACDB()"}));
}

TEST_F(Devmgr, FailingLibrariesStopTheInitialisation) {
    start("lib acdb_loader_init_ACDB fail\n");
    // The whole output is compared, so the list of devices must not be printed once the
    // calibration library has failed.
    EXPECT_EQ(init_out_, "ACDB init failed!\n");
    EXPECT_EQ(devmgr_state().initialised, 0);
}

TEST_F(Devmgr, FailingMixerOpenLeavesItClosed) {
    // Only standard error is captured here, because start() captures standard output itself.
    testing::internal::CaptureStderr();
    start("lib kvx_mixer_open fail\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Fail to open ALSA MIXER\n", 0), 0u);
    EXPECT_EQ(devmgr_state().initialised, 0);
    std::string out;
    devctl("-cmd=dev_switch_rx -dev_id=2", &out);
    EXPECT_EQ(devmgr_state().current_rx, 0);  // switching needs the mixer
}

// Both registrations enable the device and send its calibration, though it is already on for the
// second one. The use count decides when it goes off: unregistering 11 takes it from 2 to 1 and
// only removes the route, and unregistering 12 takes it to 0 and adds kvx_en_device(0,0).
TEST_F(Devmgr, TwoPlaybacksEnableTwiceAndSwitchOffAfterTheLast) {
    start();
    testing::internal::CaptureStdout();
    EXPECT_EQ(devmgr_register_session(11, devmgr_rx), 0);
    EXPECT_EQ(devmgr_register_session(12, devmgr_rx), 0);
    EXPECT_EQ(devmgr_state().rx_use_count, 2);
    EXPECT_EQ(devmgr_unregister_session(11, devmgr_rx), 0);
    EXPECT_EQ(devmgr_unregister_session(12, devmgr_rx), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(
        since_mark(),
        (calls{"kvx_en_device(0,1)", "acdb_mapper_get_acdb_id_from_dev_id(0)", "kvx_get_device_capability(0)",
               "acdb_loader_send_audio_cal(1000,256)", "kvx_route_stream(1,11,0,1)", "kvx_en_device(0,1)",
               "acdb_mapper_get_acdb_id_from_dev_id(0)", "kvx_get_device_capability(0)",
               "acdb_loader_send_audio_cal(1000,256)", "kvx_route_stream(1,12,0,1)",
               "kvx_route_stream(1,11,0,0)", "kvx_route_stream(1,12,0,0)", "kvx_en_device(0,0)"}));
    devmgr_snapshot s = devmgr_state();
    EXPECT_EQ(s.rx_use_count, 0);
    EXPECT_EQ(s.rx_session_count, 0);
}

// Device switching with 0, 1 and 2 registered sessions: the old device goes
// off once and the new one on once.
class DevmgrSwitch : public Devmgr, public ::testing::WithParamInterface<int> {};

TEST_P(DevmgrSwitch, MovesEverySessionWithOneOffAndOneOn) {
    int sessions = GetParam();
    start();
    testing::internal::CaptureStdout();
    for (int i = 0; i < sessions; ++i) devmgr_register_session(static_cast<uint16_t>(30 + i), devmgr_rx);
    testing::internal::GetCapturedStdout();
    // Leaves the registrations out, so that only the calls made by the switch are compared.
    mark();
    std::string out;
    EXPECT_EQ(devctl("-cmd=dev_switch_rx -dev_id=3", &out), 0);
    EXPECT_EQ(
        out,
        "devmgr_dev_switch_rx: Device Switch from = 0 to = 3\ndevmgr_dev_switch_rx: Device Switch Success\n");
    // Enable calls and route calls are gathered in two lists. The order within each list is
    // checked, but not how the two kinds interleave or which other calls come between.
    calls enables, routes, expected_enables, expected_routes;
    for (const std::string& call : since_mark()) {
        if (call.rfind("kvx_en_device", 0) == 0) enables.push_back(call);
        if (call.rfind("kvx_route_stream", 0) == 0) routes.push_back(call);
    }
    // The new device goes on before the old one goes off. Without sessions neither call is made,
    // and the switch only changes the current device.
    if (sessions > 0) expected_enables = {"kvx_en_device(3,1)", "kvx_en_device(0,0)"};
    for (int i = 0; i < sessions; ++i)
        expected_routes.push_back("kvx_route_stream(1," + std::to_string(30 + i) + ",3,1)");
    // All sessions get their route to the new device before any loses the old one. With two
    // sessions the order is 30 and 31 on device 3, then 30 and 31 off device 0.
    for (int i = 0; i < sessions; ++i)
        expected_routes.push_back("kvx_route_stream(1," + std::to_string(30 + i) + ",0,0)");
    EXPECT_EQ(enables, expected_enables);
    EXPECT_EQ(routes, expected_routes);
    devmgr_snapshot s = devmgr_state();
    EXPECT_EQ(s.current_rx, 3);
    // The use count moves to the new device unchanged, so later unregistrations still balance.
    EXPECT_EQ(s.rx_use_count, sessions);
    // Switching to the current device changes nothing; the next registration uses it.
    mark();
    EXPECT_EQ(devctl("-cmd=dev_switch_rx -dev_id=3", &out), 0);
    EXPECT_EQ(out, "devmgr_dev_switch_rx(): Device has not changed as current device is:3\n");
    EXPECT_TRUE(since_mark().empty());
    testing::internal::CaptureStdout();
    devmgr_register_session(99, devmgr_rx);
    testing::internal::GetCapturedStdout();
    // A later session goes straight to device 3, which shows that the switch also holds for
    // sessions that did not exist yet.
    EXPECT_EQ(since_mark().back(), "kvx_route_stream(1,99,3,1)");
}

INSTANTIATE_TEST_SUITE_P(Sessions, DevmgrSwitch, ::testing::Values(0, 1, 2));

// The list has room for four playback sessions and two recording sessions. One more of either kind
// still registers with result 0, and the playback use count reaches 5 while the list stays at 4.
TEST_F(Devmgr, FifthSessionIsRoutedButNotListed) {
    start();
    testing::internal::CaptureStdout();
    for (uint16_t s = 1; s <= 5; ++s) EXPECT_EQ(devmgr_register_session(s, devmgr_rx), 0);
    EXPECT_EQ(devmgr_register_session(7, devmgr_tx), 0);
    EXPECT_EQ(devmgr_register_session(8, devmgr_tx), 0);
    EXPECT_EQ(devmgr_register_session(9, devmgr_tx), 0);
    testing::internal::GetCapturedStdout();
    devmgr_snapshot s = devmgr_state();
    EXPECT_EQ(s.rx_session_count, 4);
    EXPECT_EQ(s.rx_use_count, 5);
    EXPECT_EQ(s.tx_session_count, 2);
    // A registration logs five calls and its route comes last, so index 4 * 5 - 1 = 19 is the
    // route of session 4.
    EXPECT_EQ(since_mark()[4 * 5 - 1 + 0], "kvx_route_stream(1,4,0,1)");
    mark();
    devctl("-cmd=dev_switch_rx -dev_id=2");
    int moved = 0;
    // Counts the route calls that turn a stream on for device 2. The prefix test keeps out other
    // calls whose arguments end the same way.
    for (const std::string& c : since_mark())
        moved += c.find(",2,1)") != std::string::npos && c.rfind("kvx_route", 0) == 0;
    // The switch walks the list, so the fifth session, which is not in it, stays behind on the old
    // device.
    EXPECT_EQ(moved, 4);
}

TEST_F(Devmgr, FailedRegistrationLeavesNoSession) {
    // Each fault works once. The first registration stops at the failed enable and never reaches
    // routing, so the route fault is still there for the second one.
    start("lib kvx_route_stream fail 1\nlib kvx_en_device fail 1\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(devmgr_register_session(40, devmgr_rx), -1);  // enable fails
    EXPECT_EQ(devmgr_register_session(41, devmgr_rx), -1);  // route fails
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("could not enable RX device\n"), std::string::npos);
    EXPECT_NE(err.find("could not route stream to Device\n"), std::string::npos);
    devmgr_snapshot s = devmgr_state();
    EXPECT_EQ(s.rx_session_count, 0);
    EXPECT_EQ(s.rx_sessions[0], 0xFFF3);
    EXPECT_EQ(s.rx_use_count, 0);
    // When routing fails, the device that was just enabled is switched off again, which brings the
    // use count back to 0.
    EXPECT_EQ(since_mark().back(), "kvx_en_device(0,0)");
}

TEST_F(Devmgr, UnregisterOfAnUnlistedSessionStillDeroutesAndDisables) {
    start();
    testing::internal::CaptureStdout();
    devmgr_register_session(50, devmgr_tx);
    // Set after the registration, so only the calls for session 51 are compared.
    mark();
    EXPECT_EQ(devmgr_unregister_session(51, devmgr_tx), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(since_mark(), (calls{"kvx_route_stream(2,51,1,0)", "kvx_en_device(1,0)"}));
    // Session 50 stays in the list although its device has been switched off, because the number
    // 51 matches no entry.
    EXPECT_EQ(devmgr_state().tx_session_count, 1);
}

TEST_F(Devmgr, DevctlSubCommands) {
    start();
    // The order of the options matters: "-dev_id=2 -mute=1" mutes the device, while the same two
    // reversed make no call and still return 0. For voice routes the command names the transmit
    // device first, but the library call has the receive device first.
    struct {
        const char* tokens;
        int result;
        calls expected;
    } const cases[] = {
        {"-cmd=enable_dev -dev_id=4", 0, {"kvx_en_device(4,1)"}},
        {"-cmd=disable_dev -dev_id=4", 0, {"kvx_en_device(4,0)"}},
        {"-cmd=mute_dev -dev_id=2 -mute=1", 0, {"kvx_device_mute(2,1)"}},
        {"-cmd=rx_deroute -dev_id=2 -sid=9", 0, {"kvx_route_stream(1,9,2,0)"}},
        {"-cmd=tx_deroute -dev_id=4 -sid=9", 0, {"kvx_route_stream(2,9,4,0)"}},
        {"-cmd=voice_route -txdev_id=1 -rxdev_id=0", 0, {"kvx_route_voice(0,1,1)"}},
        {"-cmd=voice_deroute -txdev_id=1 -rxdev_id=0", 0, {"kvx_route_voice(0,1,0)"}},
        {"-cmd=voice_rx_vol -volume=5", 0, {"kvx_set_voice_rx_vol(5)"}},
        {"-cmd=start_voice", 0, {"kvx_start_voice()"}},
        {"-cmd=voice_tx_mute -mute=1", 0, {"kvx_set_voice_tx_mute(1)"}},
        {"-cmd=end_voice", 0, {"kvx_end_voice()"}},
        {"-cmd=enable_anc", 0, {"acdb_loader_send_anc_cal(26)", "kvx_get_device()", "kvx_enable_anc(8,1)"}},
        {"-cmd=disable_anc", 0, {"kvx_get_device()", "kvx_enable_anc(8,0)"}},
        {"-cmd=load_voice_acdb -txdev_id=1 -rxdev_id=0",
         0,
         {"acdb_mapper_get_acdb_id_from_dev_id(1)", "acdb_mapper_get_acdb_id_from_dev_id(0)",
          "acdb_loader_send_voice_cal(1000,1001)"}},
        {"-cmd=load_voice_acdb -txdev_id=77 -rxdev_id=0", 0, {"acdb_mapper_get_acdb_id_from_dev_id(77)"}},
        {"-cmd=loopback_set -txdev_id=1 -rxdev_id=3", 0, {"kvx_snd_dev_loopback(3,1,1)"}},
        {"-cmd=loopback_reset -txdev_id=1 -rxdev_id=3", 0, {"kvx_snd_dev_loopback(3,1,0)"}},
        // Missing or different options end the command without effect.
        {"-cmd=enable_dev", 0, {}},
        {"-cmd=mute_dev -mute=1 -dev_id=2", 0, {}},
        {"", 0, {}},
        {"-cmd=mvs_dev_switch -rxdev_id=3 -txdev_id=4", -1, {}},
        {"-cmd=nosuch", -1, {}},
        {"cmd=start_voice", -1, {}},
    };
    for (const auto& c : cases) {
        // All rows share one device manager, so the mark is moved before each row to keep out the
        // calls of the rows before it.
        mark();
        std::string out;
        EXPECT_EQ(devctl(c.tokens, &out), c.result) << c.tokens;
        EXPECT_EQ(since_mark(), c.expected) << c.tokens;
        // Rows with a negative result must also report the invalid command. Rows that only lack an
        // option return 0 and are not checked for a message.
        if (c.result < 0) {
            EXPECT_NE(out.find("devctl_read_params() Invalid Command\n"), std::string::npos);
        }
    }
    std::string out;
    devctl("-cmd=enable_anc", &out);
    EXPECT_EQ(out, "Returned from enabling anc 0\n");
    // Device 77 has no calibration id. The lookup of the receive device and the calibration call
    // are both skipped, and the error is only printed, since the result in the table is 0.
    devctl("-cmd=load_voice_acdb -txdev_id=77 -rxdev_id=0", &out);
    EXPECT_EQ(out, "Error 22: Get ACDB id failed.\n");
    devctl("-cmd=nosuch", &out);
    // The help text follows the error message, so only the beginning is compared.
    EXPECT_EQ(out.rfind("devmgr_devctl_handler: Invalid command\nDevice Control Help", 0), 0u);
}

TEST_F(Devmgr, VoiceDevicesAndTheirSwitch) {
    start();
    // The receive device comes first here: 3 receives and 4 transmits, as the "disable current
    // device" line below confirms.
    EXPECT_EQ(enable_voice_devices(3, 4), 0);
    mark();
    std::string out;
    EXPECT_EQ(devctl("-cmd=mvs_dev_switch -rxdev_id=0 -txdev_id=1", &out), 0);
    // The order is fixed: route to the new pair, switch off the old devices, load the calibration,
    // and only then switch on the new ones.
    EXPECT_EQ(since_mark(),
              (calls{"kvx_route_voice(0,1,1)", "kvx_en_device(3,0)", "kvx_en_device(4,0)",
                     "acdb_mapper_get_acdb_id_from_dev_id(0)", "acdb_mapper_get_acdb_id_from_dev_id(1)",
                     "acdb_loader_send_voice_cal(1000,1001)", "kvx_en_device(0,1)", "kvx_en_device(1,1)"}));
    EXPECT_EQ(out,
              " route to new device: rxid=0, txid=1 \n disable current device: rx=3, tx=4\n load new acdb \n"
              " enable new devices \n");
    mark();
    EXPECT_EQ(disable_voice_devices(), 0);
    // The switch also replaced the stored pair, so disabling acts on 0 and 1 and not on the 3 and
    // 4 enabled at the start.
    EXPECT_EQ(since_mark(), (calls{"kvx_en_device(0,0)", "kvx_en_device(1,0)"}));
}

}  // namespace
