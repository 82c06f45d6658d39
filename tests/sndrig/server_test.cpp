// End to end: the sndrig program serving its pipe on the simulated drivers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using harness::json_number;
using harness::lines;
using harness::program;

// Drives the sndbench program through its command line and its pipe, then compares output, exit
// status and the logs of the simulated drivers. Server tests set faults first, start the program,
// send commands and quit; the exit is awaited before final logs are judged. Commands that run in
// threads of their own need extra waiting, by polling the request log or with command_done.
// Sequence numbers in the logs put driver requests and library calls in order. The names below are
// in the order in which -help must list them.
const std::vector<std::string> all_test_cases = {
    "playmp3",   "playpcm",  "playadpcm", "playlpa",     "recpcm",   "playaac",    "recaac",    "playamrnb",
    "playamrwb", "recamrnb", "playqcp",   "control_cmd", "playwma",  "playwmapro", "voicememo", "profile",
    "sndsetdev", "voiceenc", "devctl",    "mvstest",     "hdmi_ac3", "hdmi_dts",   "playfm",    "recsbc",
};

// Gives the library calls logged after sequence number after_seq; the default of 0 takes the log
// from its start.
std::vector<std::string> library_calls(const program& p, long after_seq = 0) {
    return harness::library_calls(p.log("library.jsonl"), after_seq);
}

using harness::last_seq;

TEST(CommandLine, HelpPrintsUsageAndEveryTestCase) {
    program p;
    harness::result r = p.run({"-help", "ignored"});
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(
        r.out.rfind("After running sndbench without arguments, one can find sndbench file in /tmp\n", 0), 0u);
    std::string list =
        "to see the format of command string for the desired test case. \nlist of test cases:\n";
    for (const std::string& name : all_test_cases) list += name + "\n";
    // Guards the subtraction below, which would wrap around if the output were shorter than the
    // list.
    ASSERT_GE(r.out.size(), list.size());
    EXPECT_EQ(r.out.substr(r.out.size() - list.size()), list);
}

TEST(CommandLine, FormatOfEveryTestCase) {
    program p;
    for (const std::string& name : all_test_cases) {
        harness::result r = p.run({"-format", name});
        ASSERT_TRUE(WIFEXITED(r.status)) << name;
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << name;
        // control_cmd is listed as a test case but has no format text, so asking for it gives the
        // same error as an unknown name.
        if (name == "control_cmd")
            EXPECT_EQ(r.err, "sndbench: test case does not exist\n");
        else
            EXPECT_FALSE(r.out.empty()) << name;
    }
    harness::result profile = p.run({"-format", "profile"});
    EXPECT_NE(profile.out.find("echo \"profile set -value=<0 - 6>\" > /data/sndbench \n"), std::string::npos);
    harness::result devctl = p.run({"-format", "devctl"});
    EXPECT_NE(devctl.out.find("device name handset_rx:dev_id: 0\n"), std::string::npos);
    // With no name after -format the program prints nothing and still exits with 0.
    harness::result none = p.run({"-format"});
    EXPECT_EQ(none.out + none.err, "");
    EXPECT_EQ(WEXITSTATUS(none.status), 0);
    harness::result unknown = p.run({"-format", "nosuch"});
    EXPECT_EQ(unknown.err, "sndbench: test case does not exist\n");
}

TEST(Server, PipeIsOwnerAndGroupOnlyAndSecondStartFails) {
    program p;
    ASSERT_TRUE(p.start());
    struct stat st;
    ASSERT_EQ(stat(p.pipe().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    // Run while the first instance is serving the same pipe; it must fail with status 1 and leave
    // the first one able to take the quit below.
    harness::result second = p.run({});
    EXPECT_EQ(second.err, "sndbench: Failed to create server\n");
    EXPECT_EQ(WEXITSTATUS(second.status), 1);

    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_NE(stat(p.pipe().c_str(), &st), 0);  // removed at shutdown
    EXPECT_NE(p.out().find("sndbench: exit server mode\n"), std::string::npos);
}

TEST(Server, MalformedCommandsGetAMessageAndServingGoesOn) {
    program p;
    ASSERT_TRUE(p.start());
    // Without its line feed "quit" loses its last character.
    ASSERT_TRUE(p.send("quit"));
    // The server drops the last character it read and echoes the rest with a space added, so
    // "quit" comes back as "qui ".
    ASSERT_TRUE(p.wait_for("qui \n"));
    ASSERT_TRUE(p.wait_for("sndbench: cmd not found\n", true));
    ASSERT_TRUE(p.command("bogus -id=3"));
    // The explicit length keeps the zero byte in the string, where a plain literal would end. The
    // echo also ends at that byte, so neither the z characters nor the added space appear.
    ASSERT_TRUE(p.raw_command(std::string("\x01\xff\x7f\x00zz\n", 6), "\x01\xff\x7f\n"));
    // 255 bytes are read at most: a longer line is discarded up to its line
    // feed, so no tail of it runs as a command of its own.
    const std::string too_long = "sndbench: command line longer than 255 bytes, discarded\n";
    ASSERT_TRUE(p.send(std::string(300, 'x') + "\n"));
    ASSERT_TRUE(p.wait_for(too_long, true));
    // The first 255 bytes fill one read and leave "quit" for the next. If that tail ran as a
    // command the server would exit, and the devctl that follows would get no answer.
    ASSERT_TRUE(p.send(std::string(255, 'x') + "quit\n"));
    ASSERT_TRUE(p.raw_command("devctl\n", "devctl \n"));
    // Discarding stops at the line feed, so the devctl behind it in the same write still runs,
    // while the recpcm tail of the long line must not.
    ASSERT_TRUE(p.raw_command(std::string(250, 'x') + " -id=3 recpcm /data/r.wav\ndevctl\n", "devctl \n"));
    EXPECT_EQ(p.out().find("recpcm"), std::string::npos);
    // Blank lines are echoed but raise no error, which the count of three "cmd not found" messages
    // below confirms.
    ASSERT_TRUE(p.raw_command("   \n", "    \n"));
    ASSERT_TRUE(p.raw_command("\n", " \n"));
    // A valid command after all the bad ones; its library call is looked up once the program has
    // exited.
    ASSERT_TRUE(p.command("devctl -cmd=start_voice"));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    std::vector<std::string> calls = library_calls(p);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "kvx_start_voice()"), calls.end());
    std::string err = p.err();
    size_t count = 0;
    for (size_t at = 0; (at = err.find("sndbench: cmd not found\n", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 3u);  // "qui", "bogus" and the binary line
    count = 0;
    for (size_t at = 0; (at = err.find(too_long, at)) != std::string::npos; ++at) ++count;
    // One each for the lines of 300 x, of 255 x with quit, and of 250 x with the recpcm tail.
    EXPECT_EQ(count, 3u);
}

TEST(Server, TwoCommandsInOneWriteRunOnlyTheFirst) {
    program p;
    ASSERT_TRUE(p.start());
    // Both lines arrive in one read, and below the length limit a line feed does not separate
    // commands, so quit becomes part of the argument.
    ASSERT_TRUE(p.send("devctl -cmd=start_voice\nquit\n"));
    // devctl sees "start_voice\nquit" as its sub-command.
    ASSERT_TRUE(p.wait_for("devctl_read_params() Invalid Command\n"));
    EXPECT_NE(p.out().find("devmgr_devctl_handler: Invalid command\nDevice Control Help"), std::string::npos);
    // No exit within the short wait shows that the embedded quit was not carried out.
    EXPECT_EQ(p.wait_exit(100), -1);  // still serving
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST(Server, ControlCommandAnswers) {
    program p;
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("control_cmd -id=7 -cmd=pause"));
    ASSERT_TRUE(p.command("control_cmd -cmd=pause"));
    ASSERT_TRUE(p.command("control_cmd"));
    ASSERT_TRUE(p.command("nosuch /data/a.wav"));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    std::string out = p.out();
    // Matched as one unbroken text: the context line follows the command with -id=7, and none
    // stands after the two commands without an id.
    EXPECT_NE(
        out.find(
            "control_cmd -id=7 -cmd=pause \nContext id =7\ncontrol_cmd -cmd=pause \ncontrol_cmd \nnosuch"),
        std::string::npos);
    EXPECT_NE(p.err().find("sndbench: cmd not found\n"), std::string::npos);
}

// Ten sndsetdev threads held in the driver fill the pool; quit waits for
// them and closes the device manager last.
TEST(Server, PoolFillsAndQuitJoinsBeforeClosingTheMixer) {
    program p;
    // No count is given, so each of the ten requests stays held until release().
    p.faults("ioctl kvx_snd SND_SET_DEVICE hold\n");
    ASSERT_TRUE(p.start());
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(p.command("sndsetdev -dev=" + std::to_string(i)));
    // Waits up to two seconds until ten requests are held. Only then are ten contexts known to be
    // occupied when the eleventh command is sent.
    for (int i = 0; i < 200; ++i) {
        size_t held = 0;
        for (const std::string& l : lines(p.log("requests.jsonl")))
            held += l.find("\"note\":\"held\"") != std::string::npos;
        if (held == 10) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // With ten contexts in use the eleventh command finds none and is refused.
    ASSERT_TRUE(p.command("sndsetdev -dev=11"));
    ASSERT_TRUE(p.wait_for("get_free_context : no free context struct\n", true));
    // Control commands are still answered while the pool is full.
    ASSERT_TRUE(p.command("control_cmd -id=7"));
    ASSERT_TRUE(p.wait_for("control_cmd -id=7 \nContext id =7\n"));
    ASSERT_TRUE(p.send("quit\n"));
    ASSERT_TRUE(p.wait_for("sndbench: exit server mode\n"));
    EXPECT_EQ(p.wait_exit(200), -1);  // threads still held
    auto released = std::chrono::steady_clock::now();
    p.release();
    EXPECT_EQ(p.wait_exit(), 0);
    // The exit has to follow the release promptly, which a long fixed delay in the shutdown would
    // not allow.
    EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(1));

    // The last close seen has the highest number, as the log is read in order. Comparing it with
    // the mixer close relies on both logs sharing one numbering.
    long last_close = 0;
    int closes = 0;
    for (const std::string& l : lines(p.log("requests.jsonl"))) {
        if (l.find("\"op\":\"close\",\"node\":\"kvx_snd\"") == std::string::npos) continue;
        last_close = json_number(l, "seq");
        ++closes;
    }
    EXPECT_EQ(closes, 10);
    // Stays at -1 if the mixer is not closed, and then the comparison below fails.
    long mixer_close = -1;
    for (const std::string& l : lines(p.log("library.jsonl")))
        if (l.find("\"call\":\"kvx_mixer_close\"") != std::string::npos) mixer_close = json_number(l, "seq");
    EXPECT_GT(mixer_close, last_close);
}

TEST(Server, ProfileGetAndSetUseTheDecoderEntries) {
    program p;
    std::string dir = p.root() + "/sys/devices/platform/kvx_adspdec";
    std::system(("mkdir -p " + dir).c_str());
    for (int i = 0; i < 5; ++i) std::ofstream(dir + "/decoder" + std::to_string(i)) << "state" << i;
    std::ofstream(dir + "/concurrency") << "4x";
    // A decoder text that fills the whole buffer is printed terminated.
    std::ofstream(dir + "/decoder4") << std::string(150, 'L');
    ASSERT_TRUE(p.start());
    // Waits for the command to complete, as the concurrency entry is read straight after the ones
    // that set it.
    ASSERT_TRUE(p.command_done("profile get"));
    // Both words are given, and the set takes effect: 12 ends up in the entry.
    ASSERT_TRUE(p.command_done("profile get set -value=12"));
    std::string after_12 = harness::slurp(dir + "/concurrency");
    ASSERT_TRUE(p.command_done("profile set -value=3"));
    std::string after_3 = harness::slurp(dir + "/concurrency");
    ASSERT_TRUE(p.command_done("profile set"));
    std::string after_none = harness::slurp(dir + "/concurrency");
    // With one entry gone the next get has to report the decoder it cannot open.
    std::remove((dir + "/decoder2").c_str());
    ASSERT_TRUE(p.command("profile get"));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    std::string out = p.out();
    // The text of 150 characters for decoder 4 is cut to 99, which leaves room for the terminator
    // in a buffer of 100.
    EXPECT_NE(
        out.find(
            "profile get \nCurrent profile 4x\nDEC0:state0\nDEC1:state1\nDEC2:state2\nDEC3:state3\nDEC4:" +
            std::string(99, 'L') + "\n"),
        std::string::npos);
    // Two bytes are written each time: "12" fills them, "3" is followed by a zero byte, and a set
    // without a value writes two zeros. The explicit lengths keep those zeros in the expected
    // strings.
    EXPECT_EQ(after_12, "12");
    EXPECT_EQ(after_3, std::string("3\0", 2));
    EXPECT_EQ(after_none, std::string("\0\0", 2));
    EXPECT_NE(out.find("error opening decoder node: /sys/devices/platform/kvx_adspdec/decoder2\n"),
              std::string::npos);
}

TEST(Server, SndsetdevSendsItsRecordsWithStickyMutes) {
    program p;
    // Fails the first volume request alone, so the later commands run through.
    p.faults("ioctl kvx_snd SND_SET_VOLUME fail 5 1\n");
    ASSERT_TRUE(p.start());
    // Waits up to two seconds for n closes in the request log. Each sndsetdev must be over before
    // the next is sent, or their requests could mix and the carried-over mutes would depend on
    // timing.
    auto finished = [&](int n) {
        for (int i = 0; i < 400; ++i) {
            int closes = 0;
            for (const std::string& l : lines(p.log("requests.jsonl")))
                closes += l.find("\"op\":\"close\"") != std::string::npos;
            if (closes >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    ASSERT_TRUE(p.command("sndsetdev -dev=2 -vol=5"));  // its volume request fails
    ASSERT_TRUE(finished(1));
    // Device -1 falls back to 0 and ring becomes method 3. The volume is the default 3, so the 5
    // of the first command is not carried over.
    ASSERT_TRUE(p.command("sndsetdev -dev=-1 -meth=ring -mic=1 -speaker=1 -agc=1 -avc=1"));
    ASSERT_TRUE(finished(2));
    // An unknown method becomes 0. The mutes, AVC and AGC are not given here and keep the values
    // of the command before.
    ASSERT_TRUE(p.command("sndsetdev -meth=whistle"));
    ASSERT_TRUE(finished(3));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);

    std::vector<std::string> got;
    for (const std::string& l : lines(p.log("requests.jsonl"))) {
        if (l.find("\"op\":\"ioctl\"") == std::string::npos) continue;
        // The offsets 8 and 10 are the lengths of the searched keys with their opening quote or
        // brace, so both positions point at the value itself.
        size_t n = l.find("\"name\":\"") + 8;
        size_t f = l.find("\"fields\":{") + 10;
        got.push_back(l.substr(n, l.find('"', n) - n) + " " + l.substr(f, l.find('}', f) - f) + " " +
                      std::to_string(json_number(l, "result")));
    }
    // The first command ends at its failed volume request, so no AVC or AGC request follows it;
    // the other two send all four.
    std::vector<std::string> expected = {
        "SND_SET_DEVICE \"device\":2,\"ear_mute\":0,\"mic_mute\":0 0",
        "SND_SET_VOLUME \"device\":2,\"method\":0,\"volume\":5 -1",
        "SND_SET_DEVICE \"device\":0,\"ear_mute\":1,\"mic_mute\":1 0",
        "SND_SET_VOLUME \"device\":0,\"method\":3,\"volume\":3 0",
        "SND_AVC_CTL \"value\":1 0",
        "SND_AGC_CTL \"value\":1 0",
        "SND_SET_DEVICE \"device\":0,\"ear_mute\":1,\"mic_mute\":1 0",
        "SND_SET_VOLUME \"device\":0,\"method\":0,\"volume\":3 0",
        "SND_AVC_CTL \"value\":1 0",
        "SND_AGC_CTL \"value\":1 0",
    };
    EXPECT_EQ(got, expected);
    std::string out = p.out();
    EXPECT_NE(out.find(" Error setting SND_SET_VOLUME \n"), std::string::npos);
    EXPECT_NE(out.find("using default RBRD device (0)\n"), std::string::npos);
    EXPECT_NE(out.find("unknown method \n"), std::string::npos);
    EXPECT_NE(out.find("\tmethod: whistle\n\tvolume: 3\n\tmute mic: yes\n\tmute speaker: yes\n"),
              std::string::npos);
}

TEST(Server, DevctlSwitchesThroughThePipe) {
    program p;
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command_done("devctl -cmd=rx_route -dev_id=0 -sid=21"));
    // Remembers the last call made by the routing, so the list below starts with the switch.
    long seq = last_seq(p.log("library.jsonl"));
    ASSERT_TRUE(p.command("devctl -cmd=dev_switch_rx -dev_id=2"));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    std::vector<std::string> calls = library_calls(p, seq);
    // The new device is enabled, calibrated and routed before the old one is disabled and its
    // route removed. Session 21 is carried over from the first command, and the last two calls
    // belong to the shutdown.
    std::vector<std::string> expected = {
        "kvx_en_device(2,1)",           "acdb_mapper_get_acdb_id_from_dev_id(2)",
        "kvx_get_device_capability(2)", "acdb_loader_send_audio_cal(1002,258)",
        "kvx_route_stream(1,21,2,1)",   "kvx_en_device(0,0)",
        "kvx_route_stream(1,21,0,0)",   "kvx_mixer_close()",
        "acdb_loader_deallocate_ACDB()"};
    EXPECT_EQ(calls, expected);
    EXPECT_NE(p.out().find("devmgr_dev_switch_rx: Device Switch from = 0 to = 2\n"
                           "devmgr_dev_switch_rx: Device Switch Success\n"),
              std::string::npos);
}

}  // namespace
