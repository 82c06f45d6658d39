// "playmp3" end to end: the program plays files through the simulated MP3
// decoder node; the bytes that reach the node, the requests it gets and the
// WAV files the program writes are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "playback_util.h"

namespace {

using namespace playback;

constexpr const char* node = "kvx_mp3";
constexpr const char* done = " Free audio instance";

struct Mp3Play : ::testing::Test {
    program p;
    std::string file = random_bytes(10000, 7);

    void SetUp() override { write_file(p.root() + "/data/in.mp3", file); }
    void play(const std::string& options, size_t nth = 1) {
        if (nth == 1) {
            ASSERT_TRUE(p.start());
        }
        ASSERT_TRUE(p.command("playmp3 /data/in.mp3 " + options));
        ASSERT_TRUE(wait_count(p, done, nth)) << p.out();
    }
    void quit() {
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
    }
};

TEST_F(Mp3Play, Gen1TunnelSendsTheFileRepeatedAndRoutesTheSession) {
    play("-id=4 -rate=22050 -repeat=3");
    quit();
    EXPECT_EQ(written(p, node), file + file + file);
    // 4096-byte buffers: two prefilled before the start request.
    std::vector<std::string> ops = node_ops(p, node);
    ASSERT_GE(ops.size(), 8u);
    std::vector<std::string> head(ops.begin(), ops.begin() + 7);
    std::vector<std::string> expected = {"open",  "AUDIO_GET_SESSION_ID", "AUDIO_GET_CONFIG", "AUDIO_SET_CONFIG",
                                         "write", "write",                "AUDIO_START"};
    EXPECT_EQ(head, expected);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "fsync"), 1);
    EXPECT_EQ(ops.back(), "close");
    std::vector<long> lengths = write_lengths(p, node);
    EXPECT_EQ(lengths.size(), 9u);  // 4096 + 4096 + 1808, three times
    EXPECT_NE(node_lines(p, node, "AUDIO_SET_CONFIG")[0].find("\"sample_rate\":22050"), std::string::npos);
    long session = json_number(node_lines(p, node, "open")[0], "session");
    std::vector<std::string> calls = harness::library_calls(p.log("library.jsonl"));
    auto has = [&](const std::string& c) { return std::find(calls.begin(), calls.end(), c) != calls.end(); };
    EXPECT_TRUE(has("kvx_route_stream(1," + std::to_string(session) + ",0,1)"));
    EXPECT_TRUE(has("kvx_route_stream(1," + std::to_string(session) + ",0,0)"));
    EXPECT_EQ(count_of(p.out(), "\nRepeat playback\n"), 2u);
    EXPECT_NE(p.out().find("mp3play_read_params : sample_rate=22050 id=4\nreading parameters tgt 7\n"),
              std::string::npos);
}

TEST_F(Mp3Play, Gen1NonTunnelFramesEveryBufferAndWritesTheDecodedWav) {
    play("-mode=1 -out=/data/out.wav -cmode=1 -rate=16000 -err_thr=9");
    quit();
    std::vector<std::string> buffers = split(written(p, node), write_lengths(p, node));
    ASSERT_EQ(buffers.size(), 4u);  // 4064-byte chunks behind 32-byte headers, then end of stream
    std::string data;
    for (size_t i = 0; i < buffers.size(); ++i) {
        const std::string& b = buffers[i];
        ASSERT_GE(b.size(), 32u);
        EXPECT_EQ(b.substr(0, 18), std::string(18, '\0'));
        EXPECT_EQ(u16(b, 18), 32u);
        bool eos = i + 1 == buffers.size();
        EXPECT_EQ(u32(b, 20), eos ? 3u * 20000 : i * 20000u) << i;
        EXPECT_EQ(u32(b, 24), 0u);
        EXPECT_EQ(u32(b, 28), eos ? 1u : 0u);
        data += b.substr(32);
        EXPECT_LE(b.size(), 4096u);
    }
    EXPECT_EQ(data, file);
    EXPECT_NE(node_lines(p, node, "AUDIO_SET_ERR_THRESHOLD")[0].find("\"raw\":\"0900\""), std::string::npos);
    EXPECT_NE(node_lines(p, node, "AUDIO_SET_CONFIG")[0].find("\"meta_field\":1"), std::string::npos);
    EXPECT_NE(node_lines(p, node, "AUDIO_SET_PCM_CONFIG")[0].find("\"pcm_feedback\":1"), std::string::npos);

    wav w = read_wav(p.root() + "/data/out.wav");
    EXPECT_TRUE(w.tags);
    EXPECT_EQ(w.rate, 16000u);
    EXPECT_EQ(w.channels, 1u);
    EXPECT_EQ(w.byte_rate, 32000u);
    EXPECT_EQ(w.align, 2u);
    EXPECT_EQ(w.bits, 16u);
    EXPECT_EQ(w.format, 1u);
    EXPECT_EQ(w.fmt_size, 16u);
    EXPECT_EQ(w.data_size, file.size());
    EXPECT_EQ(w.riff_size, file.size() + 36);
    EXPECT_EQ(w.data.size(), file.size());
    EXPECT_TRUE(counter_pcm(w.data));
    EXPECT_NE(p.out().find("Reached end of file\n"), std::string::npos);
    EXPECT_NE(p.out().find(" end of recording PCM samples\n"), std::string::npos);
}

TEST_F(Mp3Play, Gen1NonTunnelEmptyFileWritesOnlyTheEndOfStream) {
    write_file(p.root() + "/data/in.mp3", "");
    play("-mode=1");
    quit();
    std::vector<long> lengths = write_lengths(p, node);
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_EQ(lengths[0], 32);
    EXPECT_EQ(u32(written(p, node), 28), 1u);
    wav w = read_wav(p.root() + "/data/pcm.wav");  // the default output
    EXPECT_TRUE(w.tags);
    EXPECT_EQ(w.data_size, 0u);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.channels, 2u);
}

TEST_F(Mp3Play, Gen2NonTunnelStreamsSharedBuffersAndWritesTheWav) {
    play("-tgt=8 -mode=1 -insize=1000 -outsize=3000 -out=/data/g2.wav");
    quit();
    std::vector<long> lengths = async_write_lengths(p, node);
    ASSERT_EQ(lengths.size(), 11u);  // ten chunks of 1000 and the end of stream
    std::vector<std::string> buffers = split(written(p, node), lengths);
    std::string data;
    for (size_t i = 0; i < buffers.size(); ++i) {
        const std::string& b = buffers[i];
        EXPECT_EQ(u16(b, 18), 32u);
        EXPECT_EQ(u32(b, 20), static_cast<uint32_t>(i) << 16);
        EXPECT_EQ(u32(b, 28), i == 10 ? 1u : 0u);
        data += b.substr(32);
    }
    EXPECT_EQ(data, file);
    EXPECT_EQ(node_lines(p, node, "AUDIO_REGISTER_BUFFER").size(), 4u);
    EXPECT_NE(node_lines(p, node, "AUDIO_SET_BUF_CONFIG")[0].find("\"meta_info_enable\":1"), std::string::npos);
    for (const std::string& l : node_lines(p, node, "AUDIO_ASYNC_READ")) EXPECT_EQ(json_number(l, "buf_len"), 3064);
    std::vector<std::string> ops = node_ops(p, node);
    EXPECT_EQ(ops[ops.size() - 2], "AUDIO_STOP");
    // Without "-rate=" and "-cmode=" the stream is configured with 0 and 0.
    EXPECT_NE(node_lines(p, node, "AUDIO_SET_CONFIG")[0].find("\"channel_count\":0,\"sample_rate\":0"),
              std::string::npos);
    wav w = read_wav(p.root() + "/data/g2.wav");
    EXPECT_TRUE(w.tags);
    EXPECT_EQ(w.rate, 0u);
    EXPECT_EQ(w.channels, 0u);
    EXPECT_EQ(w.data_size, file.size());
    EXPECT_TRUE(counter_pcm(w.data));
    EXPECT_NE(p.out().find("mp3_read_thread_gen2:Received EOS at output port"), std::string::npos);
}

TEST_F(Mp3Play, Gen2TunnelSendsTheFileAndDrains) {
    play("-tgt=8");
    quit();
    std::vector<long> lengths = async_write_lengths(p, node);
    std::vector<long> expected = {8192, 1808};
    EXPECT_EQ(lengths, expected);
    EXPECT_EQ(written(p, node), file);
    std::vector<std::string> ops = node_ops(p, node);
    EXPECT_NE(std::find(ops.begin(), ops.end(), "fsync"), ops.end());
    EXPECT_NE(std::find(ops.begin(), ops.end(), "AUDIO_ABORT_GET_EVENT"), ops.end());
    EXPECT_NE(p.out().find("mp3_write_thread_gen2:Wait for data to drain out\n"), std::string::npos);
    std::vector<std::string> calls = harness::library_calls(p.log("library.jsonl"));
    long session = json_number(node_lines(p, node, "open")[0], "session");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "kvx_route_stream(1," + std::to_string(session) + ",0,0)"),
              calls.end());
}

// Stops before the node is fed, with their message; the slot is given back
// every time, so the pool never runs out.
TEST_F(Mp3Play, FailuresPrintTheirMessageAndGiveTheSlotBack) {
    p.faults("open kvx_mp3 fail 19\n");
    ASSERT_TRUE(p.start());
    struct {
        std::string command, message;
    } const cases[] = {
        {"playmp3 /data/none.mp3", "playmp3: cannot open '/data/none.mp3'\n"},
        {"playmp3 /data/in.mp3", "mp3_play: cannot open MP3 device: No such device\n"},
        {"playmp3 /data/in.mp3 -tgt=8 -insize=32737", "configured input / output size morethan pmem allocation"},
        {"playmp3 /data/in.mp3 -tgt=8 -outsize=32705", "configured input / output size morethan pmem allocation"},
        {"playmp3 /data/in.mp3 -tgt=8 -insize=32736", "Cannot open MP3 device: No such device\n"},
    };
    size_t n = 0;
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : cases) {
            ASSERT_TRUE(p.command(c.command));
            ASSERT_TRUE(wait_count(p, done, ++n)) << c.command;
            EXPECT_NE(p.err().find(c.message), std::string::npos) << c.command;
        }
    }
    quit();
    EXPECT_EQ(p.err().find("no free context"), std::string::npos);
}

// A short "-rat" token still sets the rate; the read stays inside the token.
TEST_F(Mp3Play, RateKeyIsMatchedOnFourCharacters) {
    play("-rat");
    play("-ratX=32000", 2);
    quit();
    std::vector<std::string> configs = node_lines(p, node, "AUDIO_SET_CONFIG");
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_NE(configs[0].find("\"sample_rate\":0"), std::string::npos);
    EXPECT_NE(configs[1].find("\"sample_rate\":32000"), std::string::npos);
}

// Control commands reach a play held at its start request.
TEST_F(Mp3Play, ControlCommandsPauseSetVolumeAndQuitAnEndlessPlay) {
    p.faults("ioctl kvx_mp3 AUDIO_START hold 1\n");
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("playmp3 /data/in.mp3 -id=12 -repeat=0"));
    ASSERT_TRUE(p.wait_for("reading parameters tgt 7\n"));
    for (int i = 0; i < 400 && node_lines(p, node, "AUDIO_START").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(p.command_done("control_cmd -id=12 -cmd=pause"));
    ASSERT_TRUE(p.command_done("control_cmd -id=12 -cmd=resume"));
    ASSERT_TRUE(p.command_done("control_cmd -id=12 -cmd=volume -value=40"));
    ASSERT_TRUE(p.command_done("control_cmd -id=12 -cmd=volume"));
    ASSERT_TRUE(p.command_done("control_cmd -id=12 pause"));
    ASSERT_TRUE(p.command_done("control_cmd -id=12 -cmd=quit"));
    p.release();
    ASSERT_TRUE(wait_count(p, done, 1));
    quit();
    // The buffer built after the quit is not written.
    EXPECT_EQ(written(p, node), file.substr(0, 8192));
    std::vector<std::string> pauses = node_lines(p, node, "AUDIO_PAUSE");
    ASSERT_EQ(pauses.size(), 2u);
    EXPECT_EQ(json_number(pauses[0], "value"), 1);
    EXPECT_EQ(json_number(pauses[1], "value"), 0);
    long session = json_number(node_lines(p, node, "open")[0], "session");
    std::vector<std::string> calls = harness::library_calls(p.log("library.jsonl"));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "kvx_set_volume(" + std::to_string(session) + ",40)"), 1);
    std::string out = p.out();
    EXPECT_TRUE(lines_in_order(out, {"mp3_play_control_handler: cmd volume",
                                     "session " + std::to_string(session) + " - volume 40 ",
                                     "session volume result 0"}));
    EXPECT_TRUE(lines_in_order(out, {"mp3_play_control_handler: cmd quit", "quit session"}));
    EXPECT_NE(out.find(" File reached end or quit cmd issued, exit loop \n"), std::string::npos);
}

// A flush while the driver answers EBUSY restarts the file from its start.
TEST_F(Mp3Play, FlushWhileTheDriverIsBusyRestartsTheFile) {
    p.faults("ioctl kvx_mp3 AUDIO_START hold 1\nwrite kvx_mp3 ebusy 2 after 2\n");
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("playmp3 /data/in.mp3 -id=3"));
    for (int i = 0; i < 400 && node_lines(p, node, "AUDIO_START").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(p.command_done("control_cmd -id=3 -cmd=flush"));
    p.release();
    ASSERT_TRUE(wait_count(p, done, 1));
    quit();
    EXPECT_EQ(written(p, node), file + file);  // the retried third buffer ends the first pass
    EXPECT_EQ(node_lines(p, node, "AUDIO_FLUSH").size(), 1u);
    EXPECT_NE(p.out().find("Flush in progress\n"), std::string::npos);
    EXPECT_NE(p.out().find("Flush done\n"), std::string::npos);
}

// Driver events: stream info flushes the output port, a bitstream error
// ends the play; the WAV file still gets its header.
TEST_F(Mp3Play, BitstreamErrorEndsTheNonTunnelPlay) {
    p.faults(
        "ioctl kvx_mp3 AUDIO_START hold 1\n"
        "event kvx_mp3 STREAM_INFO after 1 2 1 44100 3\n"
        "event kvx_mp3 BITSTREAM_ERROR after 2 2 5 1\n");
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("playmp3 /data/in.mp3 -mode=1"));
    ASSERT_TRUE(p.wait_for("error_type : 1\n"));
    p.release();
    ASSERT_TRUE(wait_count(p, done, 1));
    quit();
    EXPECT_EQ(write_lengths(p, node).size(), 2u);  // the prefill only, no end of stream
    EXPECT_EQ(node_lines(p, node, "AUDIO_OUTPORT_FLUSH").size(), 1u);
    std::string out = p.out();
    EXPECT_NE(out.find("codec_type : 2\nchan_info : 1\n\t\t\t\t\tsample_rate : 44100\nstream_info: 3\n"),
              std::string::npos);
    EXPECT_NE(out.find("BITSTREAM ERROR:\n codec_type : 2\n \t\t\t\t\terror_count : 5\n error_type : 1\n"),
              std::string::npos);
    EXPECT_NE(out.find("Bitstream error notified, exit read thread\n"), std::string::npos);
    wav w = read_wav(p.root() + "/data/pcm.wav");
    EXPECT_TRUE(w.tags);
    EXPECT_EQ(w.data_size, w.data.size());
}

// The server's quit ends an endless play and waits for it.
TEST_F(Mp3Play, ServerQuitEndsAnEndlessPlay) {
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("playmp3 /data/in.mp3 -repeat=0 -mode=1"));
    ASSERT_TRUE(p.wait_for("\nRepeat playback\n"));
    quit();
    EXPECT_EQ(count_of(p.out(), done), 1u);
    wav w = read_wav(p.root() + "/data/pcm.wav");
    EXPECT_TRUE(w.tags);
    EXPECT_EQ(w.data_size, w.data.size());
}

TEST(Mp3Help, FormatPrintsTheCommandWithThePipePath) {
    program p;
    harness::result r = p.run({"-format", "playmp3"});
    EXPECT_EQ(r.out.rfind("Play mp3 file: type \n echo \"playmp3 path_of_file -rate=sample_rate", 0), 0u);
    EXPECT_NE(r.out.find("-wr=filewrite on/off\" > /data/sndbench \n"), std::string::npos);
    EXPECT_NE(r.out.find(" Supported control command : pause, resume, flush, volume, quit\n \n"), std::string::npos);
}

}  // namespace
