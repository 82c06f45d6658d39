// AC-3 and DTS files made by ffmpeg, cut into frames by our parser, framed
// into IEC 61937 bursts and packed into 16-bit stereo words, read back by
// ffmpeg's IEC 61937 demuxer into the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kvx_libs.h"
#include "sim_env.h"
#include "support/support.h"

namespace {

using bytes = std::vector<uint8_t>;

using support::RunQuiet;

// Checks the framer against an independent reader: ffmpeg encodes half a second of sine,
// frame_file turns the file into one stream, and ffmpeg must copy the same bytes back out of it.
// The library calls take no handle, so parser and framer keep state between calls: the parser is
// loaded first, and the framer is initialised before its configuration is asked for. The test runs
// once for AC-3 and once for DTS.
bytes slurp(const std::string& path) { return support::ReadFile(path); }

// Frames a whole file as a pass-through test would; the IEC 60958 stream.
bytes frame_file(const bytes& data, int format, int* frames) {
    int frame_size = init_audio_parser(data.data(), static_cast<uint32_t>(data.size()), format);
    EXPECT_GT(frame_size, 0);
    audio_frame_info info{};
    info.format = static_cast<uint32_t>(format);
    // Describes the first frame without taking it, so the loop below still starts with that frame.
    EXPECT_EQ(get_first_frame_info(&info), 0);
    EXPECT_EQ(init_60958_61937_framer(), 0);
    iec_framer_config cfg{static_cast<uint32_t>(format), 0, 0, 0};
    EXPECT_EQ(get_60958_61937_config(&cfg), 0);
    bytes frame(static_cast<size_t>(frame_size)), burst(cfg.burst_length), out(cfg.rep_per_60958), stream;
    *frames = 0;
    // Zero or a negative length ends the loop, at the end of the data or on an error; the byte
    // comparison in the test shows up an early stop.
    for (int len; (len = get_audio_frame(frame.data(), &info)) > 0; ++*frames) {
        // frame_length counts 16-bit words for AC-3 and bytes for DTS: 384 words are 768 bytes.
        uint32_t length = format == 1 ? 2 * info.frame_length : info.frame_length;
        EXPECT_EQ(length, static_cast<uint32_t>(len));
        iec_burst_params p{info.format, length, info.samples_per_frame, info.stream_type, info.type_info};
        EXPECT_GT(get_61937_burst(burst.data(), cfg.burst_length, frame.data(), &p), 0);
        int n =
            get_60958_frame(out.data(), static_cast<uint32_t>(out.size()), burst.data(), cfg.burst_length);
        EXPECT_GT(n, 0);
        stream.insert(stream.end(), out.begin(), out.begin() + n);
    }
    deinit_60958_61937_framer();
    return stream;
}

class IecPeer : public ::testing::TestWithParam<const char*> {
  protected:
    sim_env env_;
};

TEST_P(IecPeer, FfmpegReadsBackTheFrames) {
    std::string kind = GetParam();
    std::string dir = env_.root();
    std::string in = dir + "/in." + kind, raw = dir + "/out.spdif", back = dir + "/back." + kind;
    std::string codec = kind == "ac3" ? "ac3 -b:a 192k" : "dca -strict -2";
    ASSERT_EQ(RunQuiet("ffmpeg -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 -ac 2 -c:a " +
                  codec + " -f " + kind + " " + in),
              0);
    bytes data = slurp(in);
    ASSERT_FALSE(data.empty());
    int frames = 0;
    bytes stream = frame_file(data, kind == "ac3" ? 1 : 2, &frames);
    EXPECT_GT(frames, 10);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // ffmpeg opens it.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    ASSERT_EQ(RunQuiet("ffmpeg -y -f spdif -i " + raw + " -c copy -f " + kind + " " + back), 0);
    EXPECT_EQ(slurp(back), data);
}

INSTANTIATE_TEST_SUITE_P(Formats, IecPeer, ::testing::Values("ac3", "dts"));

}  // namespace
