// "playpcm" and "recpcm" end to end on the simulated PCM nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "playback_util.h"

namespace {

using namespace playback;

using audio_files::le;
using audio_files::wav_file;

std::vector<uint8_t> unhex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}


bool has(const std::vector<std::string>& v, const std::string& x) { return std::find(v.begin(), v.end(), x) != v.end(); }

bool wait_ops(const program& p, const std::string& node, const std::string& what, size_t n) {
    for (int i = 0; i < 2000; ++i) {
        if (node_lines(p, node, what).size() >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(PcmPlay, PlaysTheSamplesRepeatedThroughTheRoutedNode) {
    program p;
    std::string data = random_bytes(9000, 3);
    write_file(p.root() + "/data/in.wav", wav_file(data, 22050, 2));
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("playpcm /data/in.wav -id=2 -repeat=2"));
    ASSERT_TRUE(p.wait_for("end of pcm play\n"));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(written(p, "kvx_pcm_out"), data + data);
    std::vector<long> lengths = write_lengths(p, "kvx_pcm_out");
    std::vector<long> expected = {4096, 4096, 808, 4096, 4096, 808};
    EXPECT_EQ(lengths, expected);
    std::vector<std::string> ops = node_ops(p, "kvx_pcm_out");
    std::vector<std::string> head(ops.begin(), ops.begin() + 7);
    std::vector<std::string> order = {"open",  "AUDIO_GET_SESSION_ID", "AUDIO_GET_CONFIG", "AUDIO_SET_CONFIG",
                                      "write", "write",                "AUDIO_START"};
    EXPECT_EQ(head, order);
    EXPECT_NE(node_lines(p, "kvx_pcm_out", "AUDIO_SET_CONFIG")[0].find("\"channel_count\":2,\"sample_rate\":22050"),
              std::string::npos);
    std::string session = std::to_string(json_number(node_lines(p, "kvx_pcm_out", "open")[0], "session"));
    EXPECT_TRUE(has(calls(p), "kvx_route_stream(1," + session + ",0,1)"));
    EXPECT_TRUE(has(calls(p), "kvx_route_stream(1," + session + ",0,0)"));
    EXPECT_NE(p.err().find("playwav: 2 ch, 22050 hz, 16 bit, PCM\n"), std::string::npos);
    EXPECT_EQ(count_of(p.out(), "\nRepeat playback\n"), 1u);
}

TEST(PcmPlay, RefusesFilesItCannotPlay) {
    program p;
    std::string data = random_bytes(100, 1);
    struct {
        std::string name, bytes, message;
    } const cases[] = {
        {"bits8.wav", wav_file(data, 8000, 1, 8), "playwav: '/data/bits8.wav' is not 16bit per sample\n"},
        {"float.wav", wav_file(data, 8000, 1, 16, 3), "playwav: '/data/float.wav' is not pcm format\n"},
        {"riff.wav", "RIFX" + wav_file(data, 8000, 1).substr(4), "playwav: '/data/riff.wav' is not a riff/wave file\n"},
        {"short.wav", wav_file("", 8000, 1).substr(0, 30), "playwav: cannot read header\n"},
        {"long.wav", wav_file(data, 8000, 1, 16, 1, 0x7ffffff0), "could not read 2147483632 bytes\n"},
    };
    for (const auto& c : cases) write_file(p.root() + "/data/" + c.name, c.bytes);
    ASSERT_TRUE(p.start());
    for (const auto& c : cases) {
        ASSERT_TRUE(p.command("playpcm /data/" + c.name));
        EXPECT_TRUE(p.wait_for(c.message, true)) << c.name;
    }
    ASSERT_TRUE(p.command("playpcm /data/none.wav"));
    EXPECT_TRUE(p.wait_for("playwav: cannot open '/data/none.wav'\n", true));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_TRUE(node_ops(p, "kvx_pcm_out").empty());
}

TEST(PcmPlay, VolumeEqualizerAndStopReachThePlay) {
    program p;
    p.faults("ioctl kvx_pcm_out AUDIO_START hold 1\n");
    std::string data = random_bytes(20000, 5);
    write_file(p.root() + "/data/in.wav", wav_file(data, 48000, 2));
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("playpcm /data/in.wav -id=6 -repeat=0"));
    ASSERT_TRUE(wait_ops(p, "kvx_pcm_out", "AUDIO_START", 1));
    for (const char* c : {"-cmd=volume -value=101", "-cmd=volume -value=55", "-cmd=eq -preset=17", "-cmd=eq -preset=0",
                          "-cmd=eq -preset=16", "-cmd=stop"})
        ASSERT_TRUE(p.command_done(std::string("control_cmd -id=6 ") + c));
    p.release();
    ASSERT_TRUE(p.wait_for("end of pcm play\n"));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(written(p, "kvx_pcm_out"), data.substr(0, 8192));  // the prefill only
    std::string session = std::to_string(json_number(node_lines(p, "kvx_pcm_out", "open")[0], "session"));
    std::vector<std::string> c = calls(p);
    EXPECT_EQ(std::count_if(c.begin(), c.end(), [](const std::string& s) { return s.rfind("kvx_set_volume", 0) == 0; }),
              1);
    EXPECT_TRUE(has(c, "kvx_set_volume(" + session + ",55)"));
    std::string out = p.out();
    EXPECT_NE(out.find("session " + session + " - volume 101 \nsession volume out of range\n"), std::string::npos);
    EXPECT_NE(out.find("Wrong preset:17 Check command:"), std::string::npos);
    EXPECT_NE(out.find("sndrig -format playpcm\n"), std::string::npos);
    EXPECT_NE(out.find("EQUALIZER PRESET: 16\nEQUALIZER: NUM_BANDS=8\n"), std::string::npos);

    std::vector<std::string> eq = node_lines(p, "kvx_pcm_out", "AUDIO_SET_EQ");
    ASSERT_EQ(eq.size(), 2u);
    std::vector<uint8_t> blank = unhex(text_field(eq[0], "raw"));
    std::vector<uint8_t> techno = unhex(text_field(eq[1], "raw"));
    ASSERT_EQ(blank.size(), 224u);
    ASSERT_EQ(techno.size(), 224u);
    auto word = [](const std::vector<uint8_t>& b, size_t i) { return static_cast<uint16_t>(b[2 * i] | b[2 * i + 1] << 8); };
    EXPECT_EQ(word(blank, 0), 1);
    EXPECT_EQ(std::count(blank.begin() + 4, blank.end(), 0), 220);
    EXPECT_EQ(word(techno, 0), 1);
    EXPECT_EQ(word(techno, 2), 8);
    // Band 3 of TECHNO: 600 Hz, type 6, gain -3, Q 1; band 8 and beyond zero.
    std::vector<uint16_t> band3(9), expected3 = {3, 6, 0, 600, 0, 0xfffd, 0xffff, 1, 0};
    for (size_t i = 0; i < 9; ++i) band3[i] = word(techno, 4 + 3 * 9 + i);
    EXPECT_EQ(band3, expected3);
    std::vector<uint16_t> band0(9), expected0 = {0, 1, 0, 60, 0, 5, 0, 1, 0};
    for (size_t i = 0; i < 9; ++i) band0[i] = word(techno, 4 + i);
    EXPECT_EQ(band0, expected0);
    EXPECT_EQ(std::count(techno.begin() + 8 + 8 * 18, techno.end(), 0), 224 - 8 - 8 * 18);
}

TEST(PcmRec, RecordsUntilStopIntoAValidWav) {
    program p;
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("recpcm /data/rec.wav -id=9 -rate=16000 -cmode=2 -recbufsize=1024"));
    ASSERT_TRUE(wait_ops(p, "kvx_pcm_in", "read", 20));
    ASSERT_TRUE(p.command("control_cmd -id=9 -cmd=stop"));
    ASSERT_TRUE(p.wait_for("Derouting from non A2DP\n"));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    size_t reads = node_lines(p, "kvx_pcm_in", "read").size();
    wav w = read_wav(p.root() + "/data/rec.wav");
    EXPECT_TRUE(w.tags);
    EXPECT_EQ(w.rate, 16000u);
    EXPECT_EQ(w.channels, 2u);
    EXPECT_EQ(w.byte_rate, 64000u);
    EXPECT_EQ(w.data_size, reads * 1024);  // every buffer read reaches the file
    EXPECT_EQ(w.data.size(), w.data_size);
    EXPECT_EQ(w.riff_size, w.data_size + 36);
    EXPECT_TRUE(counter_pcm(w.data));
    EXPECT_NE(node_lines(p, "kvx_pcm_in", "AUDIO_SET_CONFIG")[0].find(
                  "\"buffer_size\":1024,\"buffer_count\":2,\"channel_count\":2,\"sample_rate\":16000"),
              std::string::npos);
    EXPECT_TRUE(node_lines(p, "kvx_pcm_in", "AUDIO_SET_INCALL").empty());  // source 3, the microphone
    std::string session = std::to_string(json_number(node_lines(p, "kvx_pcm_in", "open")[0], "session"));
    EXPECT_TRUE(has(calls(p), "kvx_route_stream(2," + session + ",1,1)"));
    EXPECT_TRUE(has(calls(p), "kvx_route_stream(2," + session + ",1,0)"));
    EXPECT_NE(p.out().find("pcm_rec_control_handler: cmd stop\n"), std::string::npos);
    EXPECT_NE(p.err().find("\n*** RECORDING IN PROGRESS ***\n"), std::string::npos);
}

TEST(PcmRec, A2dpCaptureIsRoutedToTheA2dpDeviceAndSourceGoesToTheDriver) {
    program p;
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("recpcm /data/bt.wav -id=4 -dev=/dev/kvx_a2dp_in -src=1"));
    ASSERT_TRUE(wait_ops(p, "kvx_a2dp_in", "read", 5));
    ASSERT_TRUE(p.command("control_cmd -id=4 -cmd=stop"));
    ASSERT_TRUE(p.wait_for("Derouting from A2DP\n"));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    std::string session = std::to_string(json_number(node_lines(p, "kvx_a2dp_in", "open")[0], "session"));
    std::vector<std::string> c = calls(p);
    for (const std::string& x : std::vector<std::string>{"kvx_en_device(5,1)", "kvx_route_stream(2," + session + ",5,1)", "kvx_en_device(5,0)",
                                 "kvx_route_stream(2," + session + ",5,0)"})
        EXPECT_TRUE(has(c, x)) << x;
    EXPECT_NE(node_lines(p, "kvx_a2dp_in", "AUDIO_SET_INCALL")[0].find("\"raw\":\"01000000\""), std::string::npos);
    wav w = read_wav(p.root() + "/data/bt.wav");
    EXPECT_EQ(w.rate, 8000u);
    EXPECT_EQ(w.channels, 1u);
    EXPECT_EQ(w.data_size, w.data.size());
    EXPECT_GT(w.data_size, 0u);
}

TEST(PcmRec, RefusedSettingsLeaveNoFile) {
    program p;
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("recpcm /data/small.wav -recbufsize=159"));
    ASSERT_TRUE(p.wait_for("buffer size 159 is small\n"));
    ASSERT_TRUE(p.wait_for("Derouting from non A2DP\n"));
    ASSERT_TRUE(p.command("recpcm /data/mode.wav -cmode=3"));
    ASSERT_TRUE(p.wait_for("invalid channel mode \n"));
    ASSERT_TRUE(p.command("recpcm /data/rate.wav -rate=7000"));
    ASSERT_TRUE(p.wait_for("invalid sample rate \n"));
    ASSERT_TRUE(p.command("recpcm /data/ok.wav -recbufsize=160 -id=1"));
    ASSERT_TRUE(wait_ops(p, "kvx_pcm_in", "read", 3));
    ASSERT_TRUE(p.command("control_cmd -id=1 -cmd=stop"));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    struct stat st;
    for (const char* f : {"small.wav", "mode.wav", "rate.wav"})
        EXPECT_NE(stat((p.root() + "/data/" + f).c_str(), &st), 0) << f;
    wav w = read_wav(p.root() + "/data/ok.wav");
    EXPECT_TRUE(w.tags);
    EXPECT_EQ(w.data_size % 160, 0u);
    EXPECT_EQ(w.data_size, w.data.size());
}

TEST(PcmHelp, FormatTexts) {
    program p;
    harness::result play = p.run({"-format", "playpcm"});
    EXPECT_NE(play.out.find("echo \"control_cmd -id=xxx -cmd=eq -preset=yyyy\" > /data/sndbench \n"), std::string::npos);
    EXPECT_NE(play.out.find("                                  16 - TECHNO \n"), std::string::npos);
    harness::result rec = p.run({"-format", "recpcm"});
    EXPECT_EQ(rec.out.rfind("Record pcm file: type \n", 0), 0u);
    EXPECT_NE(rec.out.find("Supported control command: stop\n \n"), std::string::npos);
}

}  // namespace
