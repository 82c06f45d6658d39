// Recording nodes of the simulated drivers hand out encoder frames made by
// real encoders (ffmpeg, sox) or synthetic voice packets, one frame per read.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame_fixtures.h"
#include "kvx_driver.h"
#include "sim_env.h"

namespace {

using fixtures::bytes;

int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Reads every frame and then the first one again from a node.
void expect_frames(const std::string& node, const bytes& data, const std::vector<size_t>& sizes,
                   size_t skip = 0) {
    ASSERT_FALSE(sizes.empty()) << node;
    int fd = audio_open(("/dev/" + node).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> buf(8192);
    size_t at = skip;
    for (size_t i = 0; i <= sizes.size(); ++i) {
        size_t k = i % sizes.size();
        if (k == 0) at = skip;
        ssize_t n = audio_read(fd, buf.data(), buf.size());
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
    ASSERT_EQ(run("ffmpeg -y " + tone + ":sample_rate=48000 -ac 1 -c:a aac -f adts " + dir + "/a.aac"), 0);
    ASSERT_EQ(run("ffmpeg -y " + tone + ":sample_rate=16000 -ac 1 -c:a sbc -f sbc " + dir + "/a.sbc"), 0);
    ASSERT_EQ(run("sox -n -r 8000 -c 1 -t amr-nb " + dir + "/a.amr synth 0.3 sine 440"), 0);

    bytes aac = fixtures::read_file(dir + "/a.aac");
    std::vector<size_t> aac_sizes = fixtures::adts_frames(aac);
    fixtures::serve("kvx_aac_in", dir + "/aac.src", aac, aac_sizes);
    expect_frames("kvx_aac_in", aac, aac_sizes);

    bytes amr = fixtures::read_file(dir + "/a.amr");
    std::vector<size_t> amr_sizes = fixtures::amrnb_frames(amr);
    EXPECT_EQ(amr_sizes.size(), 15u);  // 20 ms frames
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
        bytes packets = fixtures::voice_packets(evrc, 9, &sizes);
        std::vector<size_t> expected =
            evrc ? std::vector<size_t>{23, 11, 3, 23} : std::vector<size_t>{35, 17, 4, 35};
        EXPECT_EQ(std::vector<size_t>(sizes.begin(), sizes.begin() + 4), expected);
        std::string node = evrc ? "kvx_evrc_in" : "kvx_qcelp_in";
        fixtures::serve(node, env.root() + "/" + node + ".src", packets, sizes);
        expect_frames(node, packets, sizes);
    }
}

}  // namespace
