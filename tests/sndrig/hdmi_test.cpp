// "hdmi_ac3" and "hdmi_dts" end to end: the lead-in, the audio bursts and
// the pause bursts in the low-power interface output's write log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "iec_frames.h"
#include "playback_util.h"

namespace {

using namespace playback;
using iec_frames::burst;

constexpr const char* node = "kvx_lpa_if_out";

std::string str(const iec_frames::bytes& b) { return std::string(b.begin(), b.end()); }

// An AC-3 stream of n 768-byte frames at 48 kHz, each marked by its index.
std::string ac3_stream(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        iec_frames::bytes f = iec_frames::ac3_frame(0, 20, 384, 1);
        // The index is split over two bytes so that frames stay distinct beyond 256: frame 258
        // gets 2 and 1. A payload comparison can then tell a lost, repeated or swapped frame.
        f[100] = static_cast<uint8_t>(i);
        f[101] = static_cast<uint8_t>(i >> 8);
        s += str(f);
    }
    return s;
}

std::string dts_stream(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        iec_frames::bytes f = iec_frames::dts_frame(512, 1000);
        // The mark starts at 1 and fits one byte, so up to 255 frames differ. Byte 500 lies well
        // behind the 11 bytes that the silent bursts copy, which leaves those the same for every
        // frame.
        f[500] = static_cast<uint8_t>(i + 1);
        s += str(f);
    }
    return s;
}

std::vector<std::string> cut_frames(const std::string& s, size_t size) {
    std::vector<std::string> out;
    // A tail shorter than size is dropped: 1836 bytes cut by 768 give two frames, and the last 300
    // bytes are left out.
    for (size_t at = 0; at + size <= s.size(); at += size) out.push_back(s.substr(at, size));
    return out;
}

// The first burst of each write.
std::vector<burst> writes_bursts(const program& p) {
    std::vector<burst> out;
    for (const std::string& w : split(written(p, node), write_lengths(p, node))) {
        // The result of burst_at is not checked, so each write adds one entry whether or not a
        // burst starts it. Entry i therefore always belongs to write i, which the index arithmetic
        // in the tests needs.
        burst b{0xFFFF, "", 0};
        iec_frames::burst_at(w, 0, &b);
        out.push_back(b);
    }
    return out;
}

// Counts the run of type 3 entries that begins at from and stops at the first other type or at the
// end. A from beyond the list gives 0.
size_t leading_pauses(const std::vector<burst>& b, size_t from = 0) {
    size_t n = 0;
    while (from + n < b.size() && b[from + n].data_type == 3) ++n;
    return n;
}

size_t count(const std::vector<std::string>& c, const std::string& x) {
    return static_cast<size_t>(std::count(c.begin(), c.end(), x));
}

// Googletest builds a new fixture for each test, so each one has its own program, root folder and
// logs.
struct Hdmi : ::testing::Test {
    program p;
    // Runs one stream from start to quit. The input is written before the command that opens it,
    // and the logs are read by the tests only after the server has exited, when they are complete.
    // A failed ASSERT in here returns to the test without ending it.
    void play(const std::string& command, const std::string& file, const std::string& data) {
        write_file(p.root() + "/data/" + file, data);
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.command(command));
        ASSERT_TRUE(p.wait_for("End of playback\n", true)) << p.err();
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
    }
};

TEST_F(Hdmi, Ac3LeadInIsFourteenPauseBurstsThenEveryFrame) {
    std::string data = ac3_stream(20);
    play("hdmi_ac3 /data/a.ac3 -id=3", "a.ac3", data);
    std::vector<burst> b = writes_bursts(p);
    ASSERT_EQ(b.size(), 14u + 20u);
    EXPECT_EQ(leading_pauses(b), 14u);
    std::vector<std::string> frames = cut_frames(data, 768);
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(b[14 + i].data_type, 1u);
        // Equal payloads in file order show that the lead-in takes nothing away from the stream.
        EXPECT_EQ(b[14 + i].payload, frames[i]) << i;
    }
    // An AC-3 frame stands for 1536 samples, which as 16-bit stereo take 1536 * 4 = 6144 bytes.
    // Pause bursts are padded to the same length.
    for (long len : write_lengths(p, node)) EXPECT_EQ(len, 6144);
    // START after the first two pause writes; the IEC record {DMA size, 0, 0, rate}
    std::vector<std::string> ops = node_ops(p, node);
    auto start = std::find(ops.begin(), ops.end(), "AUDIO_START");
    ASSERT_NE(start, ops.end());
    EXPECT_EQ(std::count(ops.begin(), start, "write"), 2);
    // The record is four little-endian 32-bit words: 00180000 is 0x1800, or 6144, and 80bb0000 is
    // 0xBB80, or 48000.
    EXPECT_EQ(text_field(node_lines(p, node, "AUDIO_SET_IEC_CODEC_CONFIG")[0], "raw"),
              "00180000000000000000000080bb0000");
    std::vector<std::string> c = calls(p);
    EXPECT_EQ(count(c, "kvx_en_device(9,1)"), 1u);
    EXPECT_EQ(count(c, "kvx_en_device(9,0)"), 1u);
    EXPECT_TRUE(node_lines(p, node, "AUDIO_STOP").empty());
}

TEST_F(Hdmi, DtsLeadInIsTheFirstFrameThenSilentFrames) {
    std::string data = dts_stream(10);
    play("hdmi_dts /data/a.dts", "a.dts", data);
    std::vector<long> lengths = write_lengths(p, node);
    // Two pause bursts, the shortened first frame, 100 silent bursts and the ten frames make 113
    // writes, so the real audio starts at index 103.
    ASSERT_EQ(lengths.size(), 2u + 1u + 100u + 10u);
    EXPECT_EQ(lengths[2], 1536);  // the first frame's write
    std::vector<burst> b = writes_bursts(p);
    EXPECT_EQ(leading_pauses(b), 2u);
    EXPECT_EQ(b[2].data_type, 11u);
    std::vector<std::string> frames = cut_frames(data, 1000);
    // The 1000-byte frame and its 8-byte preamble fit into the 1536 bytes written, so the payload
    // is whole even though the write is short.
    EXPECT_EQ(b[2].payload.size(), 1000u);
    for (size_t i = 3; i < 103; ++i) {
        EXPECT_EQ(b[i].data_type, 11u);
        // A silent burst has a DTS data type but carries only the first 11 bytes of the first
        // frame.
        EXPECT_EQ(b[i].payload, frames[0].substr(0, 11)) << i;
    }
    // Playback proper begins with frame 0 again, so that frame is written twice, at index 2 and at
    // index 103.
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(b[103 + i].payload, frames[i]) << i;
    // The first word is 0x0800, or 2048: a frame of 512 samples at 4 bytes each.
    EXPECT_EQ(text_field(node_lines(p, node, "AUDIO_SET_IEC_CODEC_CONFIG")[0], "raw"),
              "00080000000000000000000080bb0000");
    EXPECT_NE(p.err().find("dts type 11\n"), std::string::npos);
}

TEST_F(Hdmi, PauseSwitchesToPauseBurstsAndBackWithTheNextFrame) {
    std::string data = ac3_stream(300);
    write_file(p.root() + "/data/a.ac3", data);
    // Holding the start request keeps the stream inside its lead-in, so the pause command is
    // certain to arrive before the first audio frame.
    p.faults("ioctl kvx_lpa_if_out AUDIO_START hold 1\n");
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("hdmi_ac3 /data/a.ac3"));
    for (int i = 0; i < 400 && node_lines(p, node, "AUDIO_START").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(p.command_done("hdmi_ac3 -pause=1"));
    p.release();
    // 40 writes are the 14 of the lead-in and 26 more that can only come from the pause.
    for (int i = 0; i < 2000 && write_lengths(p, node).size() < 40; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(p.command_done("hdmi_ac3 -pause=0"));
    ASSERT_TRUE(p.wait_for("End of playback\n", true));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    std::vector<burst> b = writes_bursts(p);
    size_t lead = leading_pauses(b);
    EXPECT_GE(lead, 14u + 26u);  // paused before the first frame
    std::vector<std::string> frames = cut_frames(data, 768), got;
    // Pause bursts after the lead are skipped and only audio is collected. Equality with all 300
    // frames shows that the pause neither drops nor repeats one.
    for (size_t i = lead; i < b.size(); ++i)
        if (b[i].data_type == 1) got.push_back(b[i].payload);
    EXPECT_EQ(got, frames);
}

TEST_F(Hdmi, RepeatCountsAndControlCommands) {
    std::string data = ac3_stream(4);
    write_file(p.root() + "/data/a.ac3", data);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("hdmi_ac3 /data/a.ac3 -repeat=2 -id=8"));
    ASSERT_TRUE(p.command_done("control_cmd -id=8 -cmd=stop"));  // row 0 with no instance: nothing
    ASSERT_TRUE(p.wait_for("End of playback\n", true));
    std::vector<burst> b = writes_bursts(p);
    // The lead-in is played again on every pass: 14 pauses and 4 frames, twice, are 36 writes. The
    // second pass starts at index 18.
    ASSERT_EQ(b.size(), 2 * (14u + 4u));
    EXPECT_EQ(leading_pauses(b, 18), 14u);
    EXPECT_EQ(count_of(p.err(), "Repeat "), 2u);
    // Kept for the end of the test: the two starts that follow have a repeat count of 0 and must
    // not write anything.
    size_t writes = b.size();
    ASSERT_TRUE(p.command("hdmi_ac3 /data/a.ac3 -repeat=0"));
    // wait_for would return at once on the message of the first run, which is still in the output,
    // so the occurrences are counted.
    for (int i = 0; i < 400 && count_of(p.err(), "End of playback\n") < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(count_of(p.err(), "End of playback\n"), 2u);
    ASSERT_TRUE(p.command("hdmi_ac3 /data/a.ac3 -repeat=x"));  // no number: 0
    for (int i = 0; i < 400 && count_of(p.err(), "End of playback\n") < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(write_lengths(p, node).size(), writes);
    EXPECT_EQ(count_of(p.err(), "End of playback\n"), 3u);
}

TEST_F(Hdmi, FailuresUndoTheSetUpAndLeaveTheNextStartFree) {
    struct failure_case {
        std::string command;
        const char* faults;
        const char* file;  // written as /data/f.ac3 when not null
        const char* line;
        bool then_plays = true;  // a start without a path plays the default next
    };
    // With the 6 characters of "/data/" the paths are 200 and 127 bytes long. The first is refused
    // for its length; the second is accepted and fails only because no such file exists.
    const std::string path200 = "/data/" + std::string(194, 'p');
    const std::string path127 = "/data/" + std::string(121, 'q');
    const failure_case cases[] = {
        {"hdmi_ac3 /data/missing.ac3", "", nullptr, "hdmi_ac3 : cannot open '/data/missing.ac3'\n"},
        {"hdmi_ac3 /data/f.ac3", "lib init_audio_parser fail 1\n", "x", "hdmi_ac3_play: the file holds no stream"},
        {"hdmi_ac3 /data/f.ac3", "", "no frames in here", "Failed to get first frame indfo\n"},
        {"hdmi_ac3 /data/f.ac3", "lib get_60958_61937_config fail 1\n", "ac3", "get_60958_61937_config failed\n"},
        {"hdmi_ac3 /data/f.ac3", "lib get_61937_burst fail 1\n", "ac3", "hdmi_ac3_play: could not frame a burst"},
        {"hdmi_ac3 /data/f.ac3", "ioctl kvx_lpa_if_out AUDIO_START fail 5 1\n", "ac3", "hdmi_ac3_play: Unable to start"},
        {"hdmi_ac3 /data/f.ac3", "open kvx_lpa_if_out fail\n", "ac3", "cannot open audio device\n", false},
        {"hdmi_ac3 /data/f.ac3", "lib kvx_en_device fail 1\n", "ac3", "could not enable device hdmi_pass_through\n"},
        {"hdmi_dts " + path200, "", nullptr, "hdmi_dts: path of 200 bytes is too long\n"},
        {"hdmi_dts " + path127, "", nullptr, "cannot open '"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.command);
        program q;
        q.faults(c.faults);
        std::string good = ac3_stream(3);
        // This is the default file that a start without a path plays, used below to show that the
        // failed start left nothing occupied.
        write_file(q.root() + "/data/data.ac3", good);
        // The word "ac3" selects the intact stream; other strings are written as they stand, as
        // input that holds no frames.
        if (c.file) write_file(q.root() + "/data/f.ac3", std::string(c.file) == "ac3" ? good : c.file);
        ASSERT_TRUE(q.start());
        ASSERT_TRUE(q.command(c.command));
        ASSERT_TRUE(q.wait_for(c.line, true)) << q.err();
        if (c.then_plays) {
            // Sent again while the failed stream is still ending (and refuses it).
            for (int i = 0; i < 100 && q.err().find("End of playback\n") == std::string::npos; ++i) {
                // The refusals are counted before sending, so the loop below can tell a new one
                // from those of earlier rounds. It ends on a new refusal, which leads to another
                // try, or on the end of playback.
                size_t refused = count_of(q.err(), "start refused");
                ASSERT_TRUE(q.command("hdmi_ac3"));
                for (int k = 0; k < 400 && count_of(q.err(), "start refused") == refused &&
                                q.err().find("End of playback\n") == std::string::npos;
                     ++k)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ASSERT_NE(q.err().find("End of playback\n"), std::string::npos) << q.err();
        } else {
            // Nothing is played after this failure, so there is no end message to wait for. Two
            // logged library calls are awaited instead, for up to 2 seconds, before quit is sent.
            for (int i = 0; i < 400 && harness::library_calls(q.log("library.jsonl")).size() < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(q.command("quit"));
        EXPECT_EQ(q.wait_exit(), 0);
        std::vector<std::string> c2 = calls(q);
        // every enable undone (a refused enable counts as tried)
        bool refused = std::string(c.faults).find("en_device") != std::string::npos;
        // A refused enable is in the log but has no disable to match, hence the extra one.
        EXPECT_EQ(count(c2, "kvx_en_device(9,1)"), count(c2, "kvx_en_device(9,0)") + (refused ? 1 : 0));
        // The framer has to be released as often as it was set up, also when the failure comes
        // between the two.
        EXPECT_EQ(count(c2, "init_60958_61937_framer()"), count(c2, "deinit_60958_61937_framer()"));
    }
}

TEST_F(Hdmi, DamagedStreamsEndCleanly) {
    std::string frames = ac3_stream(5);
    struct damage_case {
        const char* name;
        std::string data;
        // The number of audio bursts expected in the output, with damaged parts passed over.
        size_t audio;
    };
    // The garbage case includes a false sync word, 0x0B 0x77. In the bad size case 0x3F gives size
    // code 63, beyond the highest valid code of 37; its string needs the explicit length 6 because
    // it contains zero bytes. The reader must find the next real frame each time, and the 300-byte
    // tail of the truncated case is not played.
    const damage_case cases[] = {
        {"truncated", frames + ac3_stream(1).substr(0, 300), 5},
        {"garbage between", frames.substr(0, 768 * 2) + std::string(333, '\x0b') + "\x0b\x77garbage" + frames.substr(768 * 2), 5},
        {"bad size code", frames.substr(0, 768) + std::string("\x0b\x77\0\0\x3f\x40", 6) + frames.substr(768), 5},
        {"one frame", frames.substr(0, 768), 1},
        {"empty", "", 0},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        program q;
        write_file(q.root() + "/data/d.ac3", c.data);
        ASSERT_TRUE(q.start());
        ASSERT_TRUE(q.command("hdmi_ac3 /data/d.ac3"));
        // An input without a single frame fails at the first lookup, while the others run until no
        // further frame is found, so the message to wait for differs.
        ASSERT_TRUE(q.wait_for(c.audio ? "hdmi_ac3_play: no more aduio frames\n" : "Failed to get first frame indfo\n", true));
        ASSERT_TRUE(q.command("quit"));
        EXPECT_EQ(q.wait_exit(), 0);
        std::vector<burst> b = writes_bursts(q);
        size_t audio = 0;
        // The comparison adds 1 for an audio burst and 0 for a pause burst.
        for (const burst& x : b) audio += x.data_type == 1;
        EXPECT_EQ(audio, c.audio);
        std::vector<std::string> cl = calls(q);
        EXPECT_EQ(count(cl, "kvx_en_device(9,1)"), count(cl, "kvx_en_device(9,0)"));
    }
}

TEST_F(Hdmi, OneStreamAtATimeAndQuitEndsAnEndlessOne) {
    write_file(p.root() + "/data/a.ac3", ac3_stream(50));
    write_file(p.root() + "/data/a.dts", dts_stream(5));
    p.sleep_scale("1");
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("hdmi_ac3 /data/a.ac3 -repeat=-1"));
    // Waiting for this line makes sure the first stream is active before the second is requested;
    // only then is a refusal certain.
    ASSERT_TRUE(p.wait_for("Repeat -1\n", true));
    ASSERT_TRUE(p.command("hdmi_dts /data/a.dts"));
    ASSERT_TRUE(p.wait_for("hdmi_dts: a stream is playing, start refused\n", true));
    ASSERT_TRUE(p.command_done("hdmi_dts -pause=1"));  // a pause start still passes
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    // With sleeps at full length, the limit shows that quit interrupts the endless stream and does
    // not wait for a pass to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
    // A single configuration request means that the refused start never got as far as setting up
    // the node.
    EXPECT_TRUE(node_lines(p, "kvx_lpa_if_out", "AUDIO_SET_IEC_CODEC_CONFIG").size() == 1u);
}

TEST(HdmiHelp, FormatTexts) {
    program p;
    harness::result r = p.run({"-format", "hdmi_dts"});
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(r.out.rfind("To Play dts file on hdmi: type \n", 0), 0u);
    EXPECT_NE(r.out.find("\"hdmi_dts -pause=0/1 \""), std::string::npos);
}

}  // namespace
