// "voiceenc" end to end on the simulated voice encoder nodes: packets from
// fixture frames, the QCP header per codec, the feeders' input headers and
// the refused driver replies.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "voice_util.h"

namespace {

using namespace playback;
using voice::join;
using voice::packets;

// The trailing space is part of the text looked for. Tests await this line because the recording
// has ended by then, and its file is read after that.
constexpr const char* stopped = "Secondary encoder stopped ";

// The index is the number given to the command as -type, so only 0 to 4 may be passed; nothing
// checks the range. Entry 0 is a filler that keeps QCELP at 1.
const char* node_of(int codec) {
    static const char* const names[] = {"", "kvx_qcelp_in", "kvx_evrc_in", "kvx_amrnb_in", "kvx_amrwb_in"};
    return names[codec];
}

// PCM for n full feeder buffers and a short one: n + 1 frames are released.
std::string feeder_wav(bool gen2, int n) {
    // Every fed buffer is 4096 bytes with its input header in front, so the PCM share is 4082
    // bytes behind the 14-byte header and 4072 behind the 24-byte one. With n = 3 on gen1 the WAV
    // holds 3 * 4072 + 100 = 12316 bytes, which makes three full buffers and one of 100 bytes.
    // With n = 0 only the short one is left.
    size_t chunk = gen2 ? 4096 - 14 : 4096 - 24;
    return audio_files::wav_file(random_bytes(chunk * n + 100, 7), 8000, 1);
}

// True for whatever stat can reach, an empty file or a folder included, so it tells presence and
// not content.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Tunnel encoders deliver a packet per 20 ms of the scaled time.
constexpr const char* tunnel_scale = "0.05";

// Each test gets its own program and thus its own data folder and logs. Input files and node
// behaviour are set up before start(), and the time scale must be given before the program runs.
struct Voiceenc : ::testing::Test {
    program p;
    void start() {
        p.sleep_scale(tunnel_scale);
        ASSERT_TRUE(p.start());
    }
    // The commands that use this file pass no -infile, so the path has to stay the one voiceenc
    // reads by default.
    void wav(const std::string& bytes) { write_file(p.root() + "/data/pcm.wav", bytes); }
    std::string file(const std::string& name) { return harness::slurp(p.root() + "/data/" + name); }
    // Besides ending the program this checks its exit code, so a crash during shutdown fails the
    // test as well.
    void quit() {
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
    }
};

// The target is the value of -tgt, 7 for gen1 and 8 for gen2; the codec is the value of -type and
// the index for node_of.
struct qcp_case {
    int target, codec;
};

struct VoiceencQcp : Voiceenc, ::testing::WithParamInterface<qcp_case> {};

// Non-tunnel recordings end on the encoder's end of stream: four buffers of
// PCM release four packets, and the QCP file holds exactly those.
TEST_P(VoiceencQcp, NonTunnelFileHoldsThePacketsBehindTheCodecsHeader) {
    const qcp_case c = GetParam();
    bool gen2 = c.target == 8;
    // Six packets are on offer but only four get released, so a recorder that reads past the end
    // of stream would show up as extra bytes in the file.
    std::vector<std::string> pk = packets(c.codec, 6);
    voice::serve(p, node_of(c.codec), pk, !gen2);
    wav(feeder_wav(gen2, 3));
    start();
    ASSERT_TRUE(p.command("voiceenc -mode=1 -fmt=1 -src=3 -out=/data/rec.qcp -type=" + std::to_string(c.codec) +
                          " -tgt=" + std::to_string(c.target)));
    // The file is read while the program still runs, so this wait is what makes sure that the
    // header already carries the final count.
    ASSERT_TRUE(wait_count(p, stopped, 1)) << p.out();
    std::string f = file("rec.qcp");
    voice::expect_qcp_header(f, c.codec, 4);
    // The QCP header takes the first 194 bytes and packets follow without a gap. Comparing the
    // whole rest also catches surplus bytes at the end.
    EXPECT_EQ(f.substr(194), join(pk, 0, 4));
    // A source is given with -src=3, yet without the tunnel it must not reach the node; the tunnel
    // test below expects exactly one such request.
    EXPECT_TRUE(node_lines(p, node_of(c.codec), "AUDIO_SET_INCALL").empty());
    EXPECT_NE(p.out().find("QCP format\n"), std::string::npos);
    // The feeder's input headers, then one header-only end of stream.
    std::vector<long> lengths = write_lengths(p, node_of(c.codec));
    // The node logs one run of bytes, and the write lengths cut it back into the single buffers.
    // Four carry PCM and the fifth is the end of stream.
    std::vector<std::string> buffers = split(written(p, node_of(c.codec)), lengths);
    ASSERT_EQ(buffers.size(), 5u);
    for (size_t i = 0; i < buffers.size(); ++i) {
        const std::string& b = buffers[i];
        bool eos = i == 4;
        if (gen2) {
            EXPECT_EQ(u16(b, 0), 14u);
            // The time advances by a fixed 20000 per buffer, whatever amount of PCM it holds, and
            // the end of stream goes on counting: 0, 20000, 40000, 60000, 80000.
            EXPECT_EQ(u32(b, 2), i * 20000) << i;
            EXPECT_EQ(u32(b, 6), 0u);
            EXPECT_EQ(u32(b, 10), eos ? 1u : 0u);
            // The short buffer is the 14-byte header and the 100 bytes feeder_wav adds, hence 114;
            // the end of stream is the header alone.
            EXPECT_EQ(b.size(), eos ? 14u : i < 3 ? 4096u : 114u);
        } else {
            // Whole milliseconds of 4072 bytes at 8 kHz mono; the end at 0.
            EXPECT_EQ(u16(b, 0), 24u);
            EXPECT_EQ(u32(b, 2), 0u);
            // 4072 bytes at 16000 bytes per second last 254.5 ms, which is cut to 254 before it is
            // multiplied. The fourth buffer therefore carries 762000 and not 763500.
            EXPECT_EQ(u32(b, 6), eos ? 0u : i * 254000) << i;
            EXPECT_EQ(u32(b, 10), eos ? 1u : 0u);
            EXPECT_EQ(u16(b, 16), 8000u);
            EXPECT_EQ(u16(b, 18), 1u);
            // This field numbers the buffers from 0 and includes the end of stream, which has
            // number 4 although its time is 0.
            EXPECT_EQ(u32(b, 20), i);
            EXPECT_EQ(b.size(), eos ? 24u : i < 3 ? 4096u : 124u);
        }
    }
    // The playback check below knows only the QCELP and EVRC nodes, so an AMR-NB recording ends
    // here, still with a checked exit.
    if (c.codec == 3) {
        quit();
        return;
    }
    // playqcp sends the recorded packets again, one per slot.
    ASSERT_TRUE(p.command("playqcp /data/rec.qcp"));
    ASSERT_TRUE(wait_count(p, "Free audio instance", 1)) << p.out();
    quit();
    std::string sent = written(p, c.codec == 1 ? "kvx_qcelp" : "kvx_evrc");
    // Playback writes slots of a fixed size, 36 bytes for QCELP and 24 for EVRC, so four packets
    // make 144 or 96 bytes. The packet starts at the slot's second byte; the byte before it and
    // the filling behind it are not compared.
    size_t slot = c.codec == 1 ? 36 : 24;
    ASSERT_EQ(sent.size(), 4 * slot);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(sent.substr(i * slot + 1, pk[i].size()), pk[i]) << i;
}

// Gen2 AMR-NB is not among the pairs, and AMR-WB has tests of its own further down.
INSTANTIATE_TEST_SUITE_P(Codecs, VoiceencQcp,
                         ::testing::Values(qcp_case{7, 1}, qcp_case{7, 2}, qcp_case{7, 3}, qcp_case{8, 1},
                                           qcp_case{8, 2}),
                         [](const auto& info) {
                             // Test names must be unique and may hold only letters, digits and
                             // underscores. Generation and node together give that, as in
                             // Gen1kvx_qcelp_in.
                             return std::string(info.param.target == 8 ? "Gen2" : "Gen1") +
                                    node_of(info.param.codec);
                         });

TEST_F(Voiceenc, Gen1TunnelRecordsUntilStopWithTheCallSourceAndARoutedSession) {
    std::vector<std::string> pk = packets(1, 5);
    voice::serve(p, "kvx_qcelp_in", pk, true);
    start();
    ASSERT_TRUE(p.command("voiceenc -id=4 -fmt=1 -out=/data/t.qcp"));
    // Twelve reads are more than the five packets served, so the node has started over at least
    // twice before the stop arrives.
    ASSERT_TRUE(voice::wait_op(p, "kvx_qcelp_in", "read", 12));
    ASSERT_TRUE(p.command("control_cmd -id=4 -cmd=stop"));
    ASSERT_TRUE(wait_count(p, stopped, 1)) << p.out();
    quit();
    std::string f = file("t.qcp");
    std::vector<std::string> got = voice::parse_packets(1, f.substr(194));
    // The recording runs on until the stop is handled, so the exact number of packets is open. The
    // test asks for at least twelve, compares them modulo five (packet 7 equals pk[2]) and then
    // holds the header to the number found.
    ASSERT_GE(got.size(), 12u);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], pk[i % pk.size()]) << i;
    voice::expect_qcp_header(f, 1, static_cast<uint32_t>(got.size()));
    std::vector<std::string> incall = node_lines(p, "kvx_qcelp_in", "AUDIO_SET_INCALL");
    ASSERT_EQ(incall.size(), 1u);
    EXPECT_EQ(text_field(incall[0], "raw"), "00000000");
    std::string enc = text_field(node_lines(p, "kvx_qcelp_in", "AUDIO_SET_QCELP_ENC_CONFIG")[0], "raw");
    // Three little-endian 32-bit words: 4, 4 and 0. No rate options are on the command line, so
    // these are the defaults.
    EXPECT_EQ(enc, "040000000400000004000000");
    std::vector<std::string> calls = harness::library_calls(p.log("library.jsonl"));
    // The two calls differ in the last argument, 1 and then 0. Each search covers the whole list,
    // so it proves that both calls were made but not their order.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "kvx_route_stream(2,1,1,1)"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "kvx_route_stream(2,1,1,0)"), calls.end());
    EXPECT_TRUE(lines_in_order(p.out(), {"voiceenc_control_handler: cmd stop", "QCELP 13K header", stopped}));
}

TEST_F(Voiceenc, StoppedBeforeItsFirstPacketTheHeaderCountsNothing) {
    // The held read keeps every packet back, so the stop is sure to come before the first one.
    p.faults("read kvx_evrc_in hold\n");
    start();
    ASSERT_TRUE(p.command("voiceenc -id=2 -type=2 -fmt=1 -out=/data/e.qcp"));
    // Waiting for this line makes sure that the recording is under way before it is told to stop.
    ASSERT_TRUE(wait_count(p, "QCP format", 1));
    ASSERT_TRUE(p.command("control_cmd -id=2 -cmd=stop"));
    ASSERT_TRUE(wait_count(p, stopped, 1)) << p.out();
    quit();
    std::string f = file("e.qcp");
    ASSERT_EQ(f.size(), 194u);
    voice::expect_qcp_header(f, 2, 0);
    // A RIFF size leaves out the first 8 bytes of the file: 194 - 8 = 186.
    EXPECT_EQ(u32(f, 4), 186u);
}

// Transcoded AMR-NB packets: rate byte 5 gives 21 bytes, rate byte 9 is no
// packet and the buffer goes out as read.
TEST_F(Voiceenc, UnexpectedRateBytesWriteTheBufferAsRead) {
    std::string good = std::string(1, 5) + random_bytes(20, 1);
    std::string bad = std::string(1, 9) + random_bytes(10, 2);
    voice::serve(p, "kvx_amrnb_in", {good, bad}, true);
    // One full and one short buffer release two frames, one for each packet served.
    wav(feeder_wav(false, 1));
    start();
    ASSERT_TRUE(p.command("voiceenc -mode=1 -fmt=1 -type=3 -out=/data/a.qcp"));
    ASSERT_TRUE(wait_count(p, stopped, 1)) << p.out();
    quit();
    std::string f = file("a.qcp");
    // Behind the header lie 21 + 1 + 11 = 33 bytes. The good packet stands there without anything
    // in front, while the refused one keeps the zero byte ahead of it. Both count as packets in
    // the header.
    EXPECT_EQ(f.substr(194), good + std::string(1, '\0') + bad);
    voice::expect_qcp_header(f, 3, 2);
    EXPECT_TRUE(lines_in_order(p.out(), {"0x 5, 21", "Unexpected frame"}));
}

TEST_F(Voiceenc, RecordingsKeepTheirOwnSettingsAndTemplate) {
    voice::serve(p, "kvx_qcelp_in", packets(1, 5), true);
    voice::serve(p, "kvx_evrc_in", packets(2, 4), true);
    p.faults("read kvx_amrwb_in hold\n");
    start();
    // Targets other than 7 and 8 end at once; gen1 knows no AMR-WB.
    ASSERT_TRUE(p.command_done("voiceenc -tgt=5 -out=/data/t5.qcp"));
    ASSERT_TRUE(p.command("voiceenc -type=4 -out=/data/wb1.qcp"));
    // The line tells that the file was created, yet the check after the quit finds none, so the
    // failed recording has to remove it again.
    ASSERT_TRUE(wait_count(p, "file created =/data/wb1.qcp", 1));
    // Two at once: the second start leaves the first its codec.
    ASSERT_TRUE(p.command("voiceenc -id=1 -fmt=1 -out=/data/q.qcp"));
    ASSERT_TRUE(voice::wait_op(p, "kvx_qcelp_in", "read", 3));
    ASSERT_TRUE(p.command("voiceenc -id=2 -type=2 -fmt=1 -out=/data/e.qcp"));
    ASSERT_TRUE(voice::wait_op(p, "kvx_evrc_in", "read", 3));
    ASSERT_TRUE(p.command("control_cmd -id=1 -cmd=stop"));
    ASSERT_TRUE(wait_count(p, stopped, 2)) << p.out();
    // AMR-WB after QCELP: a fresh template, only the sizes.
    ASSERT_TRUE(p.command("voiceenc -id=3 -tgt=8 -type=4 -fmt=1 -out=/data/wb2.qcp"));
    ASSERT_TRUE(wait_count(p, "QCP format", 3));
    ASSERT_TRUE(p.command("control_cmd -id=3 -cmd=stop"));
    // The count runs over the program's whole output, so the third line is awaited here, after the
    // two seen above.
    ASSERT_TRUE(wait_count(p, stopped, 3)) << p.out();
    quit();
    EXPECT_FALSE(exists(p.root() + "/data/t5.qcp"));
    EXPECT_FALSE(exists(p.root() + "/data/wb1.qcp"));
    EXPECT_TRUE(node_lines(p, "kvx_amrwb_in", "open").size() == 1u);  // the gen2 one only
    std::string q = file("q.qcp"), e = file("e.qcp");
    // Each file is parsed with its own codec and its header is compared with the packets found in
    // it. Settings leaking from one recording to the other would break one of the two.
    voice::expect_qcp_header(q, 1, static_cast<uint32_t>(voice::parse_packets(1, q.substr(194)).size()));
    voice::expect_qcp_header(e, 2, static_cast<uint32_t>(voice::parse_packets(2, e.substr(194)).size()));
    // The expected codec is 0 and not 4, since the header must carry no fields left from the QCELP
    // or EVRC recordings before it. The held read explains the count of 0.
    voice::expect_qcp_header(file("wb2.qcp"), 0, 0);
}

TEST_F(Voiceenc, Gen2AmrWbWithoutTranscodingWritesTheFramesOnly) {
    std::vector<std::string> frames = {random_bytes(33, 1), random_bytes(24, 2), random_bytes(61, 3)};
    voice::serve(p, "kvx_amrwb_in", frames, false);
    // Two full buffers and a short one release three frames, as many as are served.
    wav(feeder_wav(true, 2));
    start();
    ASSERT_TRUE(p.command("voiceenc -tgt=8 -mode=1 -type=4 -fmt=2 -dtx=1 -max=8 -out=/data/wb.raw"));
    ASSERT_TRUE(wait_count(p, stopped, 1)) << p.out();
    quit();
    // With -fmt=2 the file has no header at all: 33 + 24 + 61 = 118 bytes, beginning with the
    // first frame.
    EXPECT_EQ(file("wb.raw"), join(frames));
    EXPECT_NE(p.out().find("DSP format\n"), std::string::npos);
    std::string enc = text_field(node_lines(p, "kvx_amrwb_in", "AUDIO_SET_AMRWB_ENC_CONFIG")[0], "raw");
    // The words are 8, 1 and 0; the first two are the values of -max and -dtx.
    EXPECT_EQ(enc, "080000000100000000000000");
}

// A second recording into the same path leaves nothing of the first.
TEST_F(Voiceenc, AShorterRecordingReplacesTheFileWhole) {
    std::vector<std::string> pk = packets(1, 6);
    voice::serve(p, "kvx_qcelp_in", pk, true);
    wav(feeder_wav(false, 3));
    start();
    ASSERT_TRUE(p.command("voiceenc -mode=1 -fmt=1 -out=/data/r.qcp"));
    ASSERT_TRUE(wait_count(p, stopped, 1));
    // The second input is 100 bytes of PCM, a single short buffer, so one packet follows where the
    // first run wrote four.
    wav(feeder_wav(false, 0));
    ASSERT_TRUE(p.command("voiceenc -mode=1 -fmt=1 -out=/data/r.qcp"));
    ASSERT_TRUE(wait_count(p, stopped, 2));
    quit();
    std::string f = file("r.qcp");
    voice::expect_qcp_header(f, 1, 1);
    // Only the first packet may stand behind the header; bytes left from the longer recording
    // would make the rest differ.
    EXPECT_EQ(f.substr(194), pk[0]);
}

// The faults are set before the program starts and the options go to the end of the command. The
// flag kept also decides how the test waits for the end of the recording.
struct fault_case {
    const char* name;
    const char* faults;
    const char* options;
    const char* message;  // expected on standard output
    bool kept;            // the output file stays
};

// Damaged driver replies end the recording cleanly: refused buffers and
// failed reads take the error end (no file), oversized buffers are read in
// the read buffer's size, feeder buffers without room for PCM are refused.
TEST(VoiceencFaults, DriverRepliesEndTheRecordingCleanly) {
    // The names matter: "big" and those containing "feed" get further checks at the end of the
    // loop. The feeder rows answer with a buffer size equal to the input header, 24 on gen1 and 14
    // on gen2, so that exactly no byte is left for PCM.
    const fault_case cases[] = {
        {"count255", "descriptor kvx_qcelp_in count 255 1\n", "-tgt=8",
         "encoder buffer refused: 255 frame descriptors do not fit", false},
        {"offset", "descriptor kvx_qcelp_in offset 5000 1\n", "-tgt=8", "encoder buffer refused: frame 0 lies past",
         false},
        {"size", "descriptor kvx_qcelp_in size 1000 1\n", "-tgt=8", "encoder buffer refused: frame 0 lies past", false},
        {"readfail", "read kvx_qcelp_in fail 5 1\n", "", "cannot read buffer error code =0xffffffff", false},
        {"readzero", "read kvx_qcelp_in zero 1 after 2\n", "-fmt=1", "cannot read buffer error code =0x       0",
         false},
        {"big", "reply kvx_qcelp_in AUDIO_GET_STREAM_CONFIG 0 2048\n", "-tgt=8 -frames=40", "Read cnt = 1024", true},
        {"gen1feed24", "reply kvx_qcelp_in AUDIO_GET_CONFIG 0 24\n", "-mode=1",
         "buffer size 24 leaves no room for PCM", true},
        {"gen2feed14", "reply kvx_qcelp_in AUDIO_GET_CONFIG 0 14\n", "-mode=1 -tgt=8",
         "buffer size 14 leaves no room for PCM", true},
        {"badwav", "", "-mode=1 -infile=/data/bad.wav", "is not a 16-bit PCM WAV file", true},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new program for each row keeps faults, files and logs of one case out of the next.
        program p;
        p.sleep_scale(tunnel_scale);
        p.faults(c.faults);
        write_file(p.root() + "/data/pcm.wav", feeder_wav(false, 2));
        // The samples are 8 bits wide, so the file is a proper WAV but not one the feeder takes.
        write_file(p.root() + "/data/bad.wav", audio_files::wav_file(random_bytes(9000, 1), 8000, 1, 8));
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.command("voiceenc -id=6 -out=/data/f.qcp " + std::string(c.options)));
        ASSERT_TRUE(p.wait_for(c.message)) << p.out();
        // Recordings that keep their file are still running after the message and need a stop. The
        // others end by themselves, which shows as the node's close.
        if (c.kept) {
            auto asked = std::chrono::steady_clock::now();
            ASSERT_TRUE(p.command("control_cmd -id=6 -cmd=stop"));
            ASSERT_TRUE(wait_count(p, stopped, 1)) << p.out();
            // The recorder may be waiting for frames that will not come, so the stop has to wake
            // it rather than be noticed after some long wait.
            EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
        } else {
            ASSERT_TRUE(voice::wait_op(p, "kvx_qcelp_in", "close"));
        }
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
        EXPECT_EQ(exists(p.root() + "/data/f.qcp"), c.kept);
        if (std::string(c.name) == "big") {
            for (const std::string& l : node_lines(p, "kvx_qcelp_in", "read")) {
                // The node claims buffers of 2048 bytes, but every read must stay at 1024.
                EXPECT_EQ(json_number(l, "length"), 1024);
            }
        }
        if (std::string(c.name).find("feed") != std::string::npos) {
            // Not even a header-only end of stream may go out when the feeder refuses its buffer
            // size.
            EXPECT_TRUE(write_lengths(p, "kvx_qcelp_in").empty());
        }
    }
}

// The server's quit ends a fed recording whose feeder gave up: the file
// and its header stay.
TEST(VoiceencFaults, QuitEndsARecordingWaitingForFrames) {
    program p;
    // Four bytes are too short for a WAV header, so the feeder gives up before it writes a buffer
    // and the recording has nothing to wait for.
    write_file(p.root() + "/data/bad.wav", "RIFF");
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("voiceenc -mode=1 -fmt=1 -tgt=8 -infile=/data/bad.wav -out=/data/q.qcp"));
    ASSERT_TRUE(p.wait_for("Cannot read file header"));
    auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(p.send("quit\n"));
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    // Without -type the codec is QCELP, and the header is completed with a count of 0 on this way
    // out too.
    voice::expect_qcp_header(harness::slurp(p.root() + "/data/q.qcp"), 1, 0);
}

TEST(VoiceencHelp, FormatTextNamesThePipe) {
    program p;
    harness::result r = p.run({"-format", "voiceenc"});
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(r.out.rfind("Voice encoder \n echo \"voiceenc -id=xxx -infile=", 0), 0u);
    EXPECT_NE(r.out.find("-mode=zz -tgt=zz\" > /data/sndbench \n"), std::string::npos);
    const std::string end = "Supported control command: stop \n \n";
    // Without this check a shorter output would make the subtraction below wrap around and substr
    // throw.
    ASSERT_GE(r.out.size(), end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
}

}  // namespace
