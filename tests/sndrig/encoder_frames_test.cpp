// Recording nodes of the simulated drivers hand out encoder frames made by
// real encoders (ffmpeg, sox) or synthetic voice packets, one frame per read.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "encoded_frames.h"
#include "frame_fixtures.h"
#include "kvx_driver.h"
#include "sim_env.h"
#include "support/support.h"

namespace {

using fixtures::bytes;

using support::RunQuiet;

// Reads every frame and then the first one again from a node.
void expect_frames(const std::string& node, const bytes& data, const std::vector<size_t>& sizes,
                   size_t skip = 0) {
    // An empty list would make the modulo in the loop divide by zero. It is also what the frame
    // cutters return for a stream with a damaged header, so a bad fixture stops here.
    ASSERT_FALSE(sizes.empty()) << node;
    int fd = audio_open(("/dev/" + node).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> buf(8192);
    size_t at = skip;
    // The bound is inclusive on purpose: with 15 sizes the loop makes 16 reads, and the last one
    // has k == 0 again. The node must then start over with its first frame, so the offset is set
    // back to skip as well.
    for (size_t i = 0; i <= sizes.size(); ++i) {
        size_t k = i % sizes.size();
        if (k == 0) at = skip;
        ssize_t n = audio_read(fd, buf.data(), buf.size());
        // A read must give exactly one frame although the buffer has room for several. Stopping at
        // a wrong length also keeps the comparison below within the expected data.
        ASSERT_EQ(n, static_cast<ssize_t>(sizes[k])) << node << " frame " << i;
        EXPECT_EQ(bytes(buf.begin(), buf.begin() + n), bytes(data.begin() + at, data.begin() + at + n)) << i;
        at += sizes[k];
    }
    audio_close(fd);
}

TEST(EncoderFrames, CodecFilesCutIntoFrames) {
    sim_env env;
    std::string dir = env.root();
    std::string tone = "-f lavfi -i sine=frequency=440:duration=0.3";
    ASSERT_EQ(RunQuiet("ffmpeg -y " + tone + ":sample_rate=48000 -ac 1 -c:a aac -f adts " + dir + "/a.aac"), 0);
    ASSERT_EQ(RunQuiet("ffmpeg -y " + tone + ":sample_rate=16000 -ac 1 -c:a sbc -f sbc " + dir + "/a.sbc"), 0);
    ASSERT_EQ(RunQuiet("sox -n -r 8000 -c 1 -t amr-nb " + dir + "/a.amr synth 0.3 sine 440"), 0);

    bytes aac = fixtures::read_file(dir + "/a.aac");
    std::vector<size_t> aac_sizes = fixtures::adts_frames(aac);
    fixtures::serve("kvx_aac_in", dir + "/aac.src", aac, aac_sizes);
    expect_frames("kvx_aac_in", aac, aac_sizes);

    bytes amr = fixtures::read_file(dir + "/a.amr");
    std::vector<size_t> amr_sizes = fixtures::amrnb_frames(amr);
    EXPECT_EQ(amr_sizes.size(), 15u);  // 20 ms frames
    // The sizes from amrnb_frames start behind the 6-byte file header, so the same 6 bytes are
    // left out of the served data. Without that, each frame boundary would be 6 bytes off.
    fixtures::serve("kvx_amrnb_in", dir + "/amr.src", amr, amr_sizes, 6);
    expect_frames("kvx_amrnb_in", bytes(amr.begin() + 6, amr.end()), amr_sizes);

    bytes sbc = fixtures::read_file(dir + "/a.sbc");
    std::vector<size_t> sbc_sizes = fixtures::sbc_frames(sbc);
    fixtures::serve("kvx_a2dp_in", dir + "/sbc.src", sbc, sbc_sizes);
    expect_frames("kvx_a2dp_in", sbc, sbc_sizes);
}

TEST(EncoderFrames, SyntheticVoicePackets) {
    sim_env env;
    for (bool evrc : {false, true}) {
        std::vector<size_t> sizes;
        // Nine packets run through the four-entry rate cycle twice and then start it a third time.
        bytes packets = fixtures::voice_packets(evrc, 9, &sizes);
        // The rates cycle 4, 3, 1, 4 and each packet has one rate byte in front. QCELP payloads of
        // 34, 16, 3 and 34 bytes give 35, 17, 4 and 35; EVRC payloads of 22, 10, 2 and 22 give 23,
        // 11, 3 and 23.
        std::vector<size_t> expected =
            evrc ? std::vector<size_t>{23, 11, 3, 23} : std::vector<size_t>{35, 17, 4, 35};
        EXPECT_EQ(std::vector<size_t>(sizes.begin(), sizes.begin() + 4), expected);
        std::string node = evrc ? "kvx_evrc_in" : "kvx_qcelp_in";
        fixtures::serve(node, env.root() + "/" + node + ".src", packets, sizes);
        expect_frames(node, packets, sizes);
    }
}

// Real encoder frames for the fed-encoder cases: ffmpeg AAC, sox AMR-NB.
struct codec_frames {
    std::string node;
    bytes data;  // the frames back to back
    std::vector<size_t> sizes;
};

// Makes the streams, registers them as the sources of both nodes and returns what the nodes should
// deliver. Call it before opening a node, while the sim_env that owns dir is alive. Failures are
// reported with EXPECT because ASSERT cannot be used in a function that returns a value.
std::vector<codec_frames> real_frames(const std::string& dir) {
    std::string tone = "-f lavfi -i sine=frequency=440:duration=0.3";
    EXPECT_EQ(RunQuiet("ffmpeg -y " + tone + ":sample_rate=48000 -ac 1 -c:a aac -f adts " + dir + "/a.aac"), 0);
    EXPECT_EQ(RunQuiet("sox -n -r 8000 -c 1 -t amr-nb " + dir + "/a.amr synth 0.3 sine 440"), 0);
    bytes aac = fixtures::read_file(dir + "/a.aac");
    bytes amr = fixtures::read_file(dir + "/a.amr");
    std::vector<codec_frames> out = {{"kvx_aac_in", aac, fixtures::adts_frames(aac)},
                                     {"kvx_amrnb_in", bytes(amr.begin() + 6, amr.end()), fixtures::amrnb_frames(amr)}};
    fixtures::serve("kvx_aac_in", dir + "/aac.src", aac, out[0].sizes);
    // The whole file is served with a skip of 6, while the data in out[1] has those 6 bytes
    // already cut off. Both therefore begin at the first frame, which frame_at relies on.
    fixtures::serve("kvx_amrnb_in", dir + "/amr.src", amr, out[1].sizes, 6);
    return out;
}

// The frame's offset is the sum of the sizes before it: with sizes 10, 12 and 9, frame 2 starts at
// byte 22 and is 9 bytes long. The index must be below sizes.size(), as nothing here checks it.
bytes frame_at(const codec_frames& c, size_t i) {
    size_t at = 0;
    for (size_t k = 0; k < i; ++k) at += c.sizes[k];
    return bytes(c.data.begin() + at, c.data.begin() + at + c.sizes[i]);
}

// An input buffer: PCM behind the 24-byte encoder header, the 32-byte meta
// header or the 14-byte header.
bytes input_buffer(size_t header, bool eos, size_t pcm = 640) {
    bytes b(header + pcm, 0x11);
    // The header is cleared so that only the fields set below differ from zero; the PCM keeps its
    // 0x11 filling.
    std::fill(b.begin(), b.begin() + header, 0);
    // There are two layouts: the 32-byte header holds its own length at byte 18 and the
    // end-of-stream flag at byte 28, while the 24-byte and 14-byte headers hold them at bytes 0
    // and 10.
    if (header == 32) {
        b[18] = 32;
        b[28] = eos;
    } else {
        b[0] = static_cast<uint8_t>(header);
        b[10] = eos;
    }
    return b;
}

// A short write counts as a failure, since the tests rely on one write being one input buffer.
bool write_all(int fd, const bytes& b) { return audio_write(fd, b.data(), b.size()) == static_cast<ssize_t>(b.size()); }

TEST(EncoderFrames, NonTunnelReleasesOneFramePerInputBufferThenEndOfStream) {
    sim_env env;
    for (const codec_frames& c : real_frames(env.root())) {
        SCOPED_TRACE(c.node);
        ASSERT_GE(c.sizes.size(), 3u);
        int fd = audio_open(("/dev/" + c.node).c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(audio_wait_ready(fd, false, 20), 0);  // nothing released yet
        size_t headers[] = {24, 32, 14};
        // One buffer of each header kind is queued before the first read, so the loop below shows
        // that all three kinds release a frame.
        for (size_t h : headers) ASSERT_TRUE(write_all(fd, input_buffer(h, false)));
        bytes buf(8192);
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_EQ(audio_wait_ready(fd, false, 20), 1);
            ssize_t n = audio_read(fd, buf.data(), buf.size());
            // What is read back starts with a 14-byte header whichever header the input had, and
            // the frame follows it.
            ASSERT_EQ(n, static_cast<ssize_t>(14 + c.sizes[i])) << i;
            EXPECT_EQ(buf[10], 0);
            EXPECT_EQ(bytes(buf.begin() + 14, buf.begin() + n), frame_at(c, i)) << i;
        }
        EXPECT_EQ(audio_wait_ready(fd, false, 20), 0);
        // With no PCM this is a bare 24-byte header carrying the end-of-stream flag. The answer is
        // equally bare: 14 header bytes, no frame, and the flag at byte 10.
        ASSERT_TRUE(write_all(fd, input_buffer(24, true, 0)));
        ASSERT_EQ(audio_read(fd, buf.data(), buf.size()), 14);
        EXPECT_EQ(buf[10], 1);
        audio_close(fd);
    }
}

TEST(EncoderFrames, HeldReadsAreNotReady) {
    sim_env env("read kvx_amrnb_in hold\n");
    int fd = audio_open("/dev/kvx_amrnb_in", O_RDWR);
    ASSERT_GE(fd, 0);
    // This input would normally make a frame ready, so the poll that follows shows the hold and
    // not a lack of input.
    ASSERT_TRUE(write_all(fd, input_buffer(14, false)));
    EXPECT_EQ(audio_wait_ready(fd, false, 20), 0);
    // Creating an empty file of this name in the simulation root lifts the hold.
    std::ofstream(env.root() + "/release") << "";
    EXPECT_EQ(audio_wait_ready(fd, false, 20), 1);
    audio_close(fd);
}

// Reads one gen2 buffer of a node and walks it.
std::vector<bytes> gen2_frames(int fd, bool* eos) {
    bytes buf(8192);
    ssize_t n = audio_read(fd, buf.data(), buf.size());
    enc_buffer b;
    std::vector<bytes> out;
    // The sign is tested before the cast, because a negative result would turn into a huge size_t.
    // On this path eos keeps the caller's value and the result is empty.
    if (n <= 0 || !enc_buffer_open(buf.data(), static_cast<size_t>(n), &b)) {
        ADD_FAILURE() << "buffer refused, read " << n;
        return out;
    }
    *eos = enc_buffer_eos(b);
    for (uint32_t i = 0; i < b.count; ++i) {
        enc_frame f;
        EXPECT_TRUE(enc_buffer_frame(b, i, &f));
        // The bytes are copied because buf ends with this call.
        out.emplace_back(f.data, f.data + f.size);
    }
    return out;
}

void set_frames_per_buffer(int fd, uint32_t frames) {
    kvx_audio_buf_cfg cfg{};
    // The current settings are read first so that only the frame count changes in the write back.
    // A failed ASSERT leaves this helper alone; the calling test runs on.
    ASSERT_EQ(audio_ioctl(fd, AUDIO_GET_BUF_CONFIG, &cfg), 0);
    EXPECT_EQ(cfg.meta_info_enable, 1u);
    cfg.frames_per_buf = frames;
    ASSERT_EQ(audio_ioctl(fd, AUDIO_SET_BUF_CONFIG, &cfg), 0);
}

TEST(EncoderFrames, Gen2BuffersCarryNFramesBehindTheirDescriptors) {
    sim_env env;
    for (const codec_frames& c : real_frames(env.root())) {
        SCOPED_TRACE(c.node);
        ASSERT_GE(c.sizes.size(), 6u);
        // Fed: three input buffers make one buffer of three frames.
        int fd = audio_open(("/dev/" + c.node).c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        set_frames_per_buffer(fd, 3);
        // Five inputs at three frames per buffer fill one buffer and leave two frames waiting.
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(write_all(fd, input_buffer(32, false)));
        // Starts as true so that the check for false proves the flag was really read from the
        // buffer.
        bool eos = true;
        std::vector<bytes> got = gen2_frames(fd, &eos);
        EXPECT_FALSE(eos);
        EXPECT_EQ(got, (std::vector<bytes>{frame_at(c, 0), frame_at(c, 1), frame_at(c, 2)}));
        EXPECT_EQ(audio_wait_ready(fd, false, 20), 0);  // two of three released
        // End of stream flushes the incomplete buffer: frames 3 and 4 come out with the flag set,
        // and the 8 bytes of PCM sent along add no third frame.
        ASSERT_TRUE(write_all(fd, input_buffer(24, true, 8)));  // end of stream: no frame
        got = gen2_frames(fd, &eos);
        EXPECT_TRUE(eos);
        EXPECT_EQ(got, (std::vector<bytes>{frame_at(c, 3), frame_at(c, 4)}));
        audio_close(fd);
        // Tunnel: always three.
        fd = audio_open(("/dev/" + c.node).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        set_frames_per_buffer(fd, 3);
        // No input is written on this read-only descriptor, yet a full buffer arrives, and it
        // begins at frame 0 again after the reopening.
        got = gen2_frames(fd, &eos);
        EXPECT_EQ(got, (std::vector<bytes>{frame_at(c, 0), frame_at(c, 1), frame_at(c, 2)}));
        audio_close(fd);
    }
}

TEST(EncoderFrames, WalkerRefusesScriptedDamagedDescriptors) {
    struct damage {
        const char* script;
        bool opens;  // the head fits
    };
    // The count case must already fail on opening, while the others open and fail on the frame.
    // 4294967295 is the largest 32-bit value, so an offset plus size worked out in 32 bits would
    // wrap to a small number and seem to fit.
    const damage cases[] = {
        {"descriptor kvx_qcelp_in count 255\n", false},
        {"descriptor kvx_qcelp_in offset 40000\n", true},
        {"descriptor kvx_qcelp_in size 9999\n", true},
        {"descriptor kvx_qcelp_in offset 4294967295\n", true},
    };
    for (const damage& d : cases) {
        SCOPED_TRACE(d.script);
        sim_env env(d.script);
        std::vector<size_t> sizes;
        bytes packets = fixtures::voice_packets(false, 4, &sizes);
        fixtures::serve("kvx_qcelp_in", env.root() + "/q.src", packets, sizes);
        int fd = audio_open("/dev/kvx_qcelp_in", O_RDONLY);
        ASSERT_GE(fd, 0);
        set_frames_per_buffer(fd, 2);
        bytes buf(1024);
        ssize_t n = audio_read(fd, buf.data(), buf.size());
        ASSERT_GT(n, 0);
        enc_buffer b;
        ASSERT_EQ(enc_buffer_open(buf.data(), static_cast<size_t>(n), &b), d.opens);
        if (!d.opens) continue;
        enc_frame f;
        // Only the first descriptor is damaged. The second must still be found, so one bad entry
        // does not cost the rest of the buffer. Its packet is the 17 bytes from offset 35.
        EXPECT_FALSE(enc_buffer_frame(b, 0, &f));
        EXPECT_TRUE(enc_buffer_frame(b, 1, &f));
        EXPECT_EQ(bytes(f.data, f.data + f.size), bytes(packets.begin() + sizes[0], packets.begin() + sizes[0] + sizes[1]));
        audio_close(fd);
    }
}

}  // namespace
