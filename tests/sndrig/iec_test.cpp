// Frame parser and IEC 61937 framer of the simulated audio libraries: frame
// tables, burst layout, pause bursts and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "iec_frames.h"
#include "kvx_libs.h"
#include "sim_env.h"

namespace {

using bytes = iec_frames::bytes;

using iec_frames::ac3_frame;
using iec_frames::be16;
using iec_frames::dts_frame;

// Runs hand-made frames through the parser and framer and checks bytes, sizes and return codes. A
// typical test loads a buffer with init_audio_parser, reads a frame and its description, copies
// the description into iec_burst_params and has the framer build the burst. The calls take no
// handle, so the loaded stream, the position in it and the framer's initialised state carry over
// from call to call. The fixture gives each of its tests a new sim_env.
class Iec : public ::testing::Test {
  protected:
    sim_env env_;
};

// An AC-3 frame holds 1536 samples, so its size follows from bit rate and sample rate: at 48 kHz
// it lasts 32 ms, which at 192 kbit/s is 6144 bits or 384 words. At 44.1 kHz and 32 kbit/s the
// result is about 69.7 words, hence the pair of 69 and 70.
TEST_F(Iec, Ac3FrameSizesFollowTheRateTables) {
    struct {
        uint32_t fscod, frmsizecod, words, rate;
    } const cases[] = {
        {0, 20, 384, 48000},   // 192 kbit/s
        {1, 0, 69, 44100},     // 32 kbit/s, the short 44.1 kHz frame
        {1, 1, 70, 44100},     // and the long one
        {2, 36, 1920, 32000},  // 640 kbit/s, the largest frame
    };
    for (const auto& c : cases) {
        bytes data = ac3_frame(c.fscod, c.frmsizecod, c.words, 5);
        // The return value is the buffer size for the largest frame of the format, 1920 words
        // here, not the size of the loaded frame.
        ASSERT_EQ(init_audio_parser(data.data(), static_cast<uint32_t>(data.size()), 1), 3840);
        audio_frame_info info{};
        info.format = 1;
        ASSERT_EQ(get_first_frame_info(&info), 0);
        EXPECT_EQ(info.frame_length, c.words);
        EXPECT_EQ(info.codec.ac3.sample_rate, c.rate);
        EXPECT_EQ(info.stream_type, 1);
        EXPECT_EQ(info.type_info, 5u);
        bytes frame(3840);
        EXPECT_EQ(get_audio_frame(frame.data(), &info), static_cast<int>(c.words * 2));
        EXPECT_LT(get_audio_frame(frame.data(), &info), 0);
    }
}

// A burst lasts as long as the samples in its frame, at four bytes per 16-bit stereo sample: 512
// samples make 2048 bytes.
TEST_F(Iec, DtsBurstTypesByFrameSamples) {
    struct {
        uint32_t samples;
        uint8_t type;
        uint32_t burst;
    } const cases[] = {{512, 11, 2048}, {1024, 12, 4096}, {2048, 13, 8192}};
    for (const auto& c : cases) {
        bytes data = dts_frame(c.samples, 1000);
        ASSERT_EQ(init_audio_parser(data.data(), static_cast<uint32_t>(data.size()), 2), 16384);
        audio_frame_info info{};
        info.format = 2;
        ASSERT_EQ(get_first_frame_info(&info), 0);
        EXPECT_EQ(info.stream_type, c.type);
        EXPECT_EQ(info.frame_length, 1000u);
        EXPECT_EQ(info.codec.dts.sample_rate, 48000u);
        ASSERT_EQ(init_60958_61937_framer(), 0);
        iec_framer_config cfg{2, 0, 0, 0};
        ASSERT_EQ(get_60958_61937_config(&cfg), 0);
        EXPECT_EQ(cfg.burst_length, c.burst);
        EXPECT_EQ(cfg.rep_per_60958, c.burst);

        bytes frame(16384);
        ASSERT_EQ(get_audio_frame(frame.data(), &info), 1000);
        iec_burst_params p{2, info.frame_length, info.samples_per_frame, info.stream_type, info.type_info};
        // The fill value shows that the framer itself writes the zero padding checked below.
        bytes burst(cfg.burst_length, 0xAA);
        ASSERT_EQ(get_61937_burst(burst.data(), cfg.burst_length, frame.data(), &p),
                  static_cast<int>(c.burst));
        EXPECT_EQ(be16(&burst[0]), 0xF872);
        EXPECT_EQ(be16(&burst[2]), 0x4E1F);
        EXPECT_EQ(be16(&burst[4]), c.type);
        EXPECT_EQ(be16(&burst[6]), 8000);  // payload bits
        EXPECT_EQ(0, std::memcmp(&burst[8], data.data(), 1000));
        // The padding starts at 1008, after 8 preamble bytes and 1000 of payload.
        EXPECT_EQ(bytes(burst.begin() + 1008, burst.end()), bytes(c.burst - 1008, 0));

        // IEC 60958 frames carry the burst as little-endian 16-bit words.
        bytes out(cfg.rep_per_60958);
        ASSERT_EQ(
            get_60958_frame(out.data(), static_cast<uint32_t>(out.size()), burst.data(), cfg.burst_length),
            static_cast<int>(c.burst));
        EXPECT_EQ(out[0], 0x72);
        EXPECT_EQ(out[1], 0xF8);
        EXPECT_EQ(out[8], 0xFE);
        EXPECT_EQ(out[9], 0x7F);
        deinit_60958_61937_framer();
    }
}

TEST_F(Iec, Ac3BurstCarriesTheBitstreamMode) {
    bytes data = ac3_frame(0, 20, 384, 3);
    init_audio_parser(data.data(), static_cast<uint32_t>(data.size()), 1);
    init_60958_61937_framer();
    iec_framer_config cfg{1, 0, 0, 0};
    ASSERT_EQ(get_60958_61937_config(&cfg), 0);
    EXPECT_EQ(cfg.burst_length, 6144u);
    audio_frame_info info{};
    info.format = 1;
    bytes frame(3840), burst(cfg.burst_length);
    // get_audio_frame fills info by itself, with no get_first_frame_info call before it.
    ASSERT_EQ(get_audio_frame(frame.data(), &info), 768);
    iec_burst_params p{1, 2 * info.frame_length, info.samples_per_frame, info.stream_type, info.type_info};
    ASSERT_EQ(get_61937_burst(burst.data(), cfg.burst_length, frame.data(), &p), 6144);
    // Bitstream mode 3 sits above data type 1: 3 << 8 | 1.
    EXPECT_EQ(be16(&burst[4]), 0x0301);
    EXPECT_EQ(be16(&burst[6]), 768 * 8);
    deinit_60958_61937_framer();
}

TEST_F(Iec, PauseBurstsFillTheOutput) {
    bytes out(256, 0xAA);
    ASSERT_EQ(get_60958_61937_pause_burst(out.data(), 256), 256);
    // Each 128-byte period starts with data type 3 and a length of 32 bits, so 8 preamble and 4
    // payload bytes come before the zeros.
    for (size_t at : {size_t{0}, size_t{128}}) {
        const uint8_t expected[12] = {0x72, 0xF8, 0x1F, 0x4E, 0x03, 0x00, 0x20, 0x00, 0x20, 0x00, 0x00, 0x00};
        EXPECT_EQ(0, std::memcmp(&out[at], expected, sizeof expected)) << at;
        EXPECT_EQ(bytes(out.begin() + at + 12, out.begin() + at + 128), bytes(116, 0));
    }
    EXPECT_EQ(get_60958_61937_pause_burst(out.data(), 64), -1);  // shorter than one pause period
}

TEST_F(Iec, DamagedStreamsAndRefusals) {
    // Garbage before a frame is skipped; a frame cut by the end ends the stream.
    bytes good = dts_frame(512, 200);
    // The garbage ends in the first half of a DTS sync word, which the parser must not take for
    // the start of a frame.
    bytes data = {1, 2, 3, 0x7F, 0xFE};
    data.insert(data.end(), good.begin(), good.end());
    bytes cut = dts_frame(512, 300);
    data.insert(data.end(), cut.begin(), cut.begin() + 100);
    init_audio_parser(data.data(), static_cast<uint32_t>(data.size()), 2);
    audio_frame_info info{};
    info.format = 2;
    bytes frame(16384);
    EXPECT_EQ(get_audio_frame(frame.data(), &info), 200);
    EXPECT_LT(get_audio_frame(frame.data(), &info), 0);
    EXPECT_EQ(get_silent_frame(frame.data(), &info), -1);  // no first frame described yet
    // Still describes the first frame, although the stream has been read to its end.
    ASSERT_EQ(get_first_frame_info(&info), 0);
    EXPECT_EQ(get_silent_frame(frame.data(), &info), 11);
    EXPECT_EQ(0, std::memcmp(frame.data(), good.data(), 11));

    // E-AC-3 (bsid 16), an unknown format, and an oversized payload are refused.
    bytes eac3 = ac3_frame(0, 20, 384);
    // bsid is the upper five bits of this byte; ac3_frame puts 8 there.
    eac3[5] = 16 << 3;
    init_audio_parser(eac3.data(), static_cast<uint32_t>(eac3.size()), 1);
    info.format = 1;
    EXPECT_LT(get_first_frame_info(&info), 0);
    EXPECT_EQ(init_audio_parser(eac3.data(), 10, 3), -1);
    bytes burst(2048);
    // With the 8 preamble bytes, a payload of 2041 needs 2049 bytes and the burst has 2048; 2040
    // fits exactly.
    iec_burst_params p{2, 2041, 512, 11, 0};
    EXPECT_EQ(get_61937_burst(burst.data(), 2048, frame.data(), &p), -1);
    p.frame_length = 2040;
    EXPECT_EQ(get_61937_burst(burst.data(), 2048, frame.data(), &p), 2048);
    iec_framer_config cfg{2, 0, 0, 0};
    EXPECT_EQ(get_60958_61937_config(&cfg), -1);  // framer not initialised
}

// The script fails the first call of each named function; the second call of each must then work
// as usual.
TEST(IecFaults, EveryCallCanFailFromTheScript) {
    sim_env env("lib get_61937_burst fail 1\nlib init_60958_61937_framer fail 1\n");
    EXPECT_EQ(init_60958_61937_framer(), -1);
    EXPECT_EQ(init_60958_61937_framer(), 0);
    // These bytes hold no sync word; the framer accepts them by the parameters it is given.
    bytes frame(64, 1), burst(2048);
    iec_burst_params p{2, 64, 512, 11, 0};
    EXPECT_EQ(get_61937_burst(burst.data(), 2048, frame.data(), &p), -1);
    EXPECT_EQ(get_61937_burst(burst.data(), 2048, frame.data(), &p), 2048);
    deinit_60958_61937_framer();
}

}  // namespace
