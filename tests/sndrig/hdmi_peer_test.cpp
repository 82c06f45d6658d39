// hdmi_ac3 and hdmi_dts on streams of ffmpeg's AC-3 and DTS encoders: the
// audio bursts of the output, lead-in and pause bursts removed, are read
// back by ffmpeg's IEC 61937 demuxer into the input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iec_frames.h"
#include "playback_util.h"
#include "support/support.h"

namespace {

using namespace playback;

constexpr const char* node = "kvx_lpa_if_out";

std::vector<std::string> outputs(const program& p) { return split(written(p, node), write_lengths(p, node)); }

uint16_t first_type(const std::string& w) {
    iec_frames::burst b;
    return iec_frames::burst_at(w, 0, &b) ? b.data_type : 0xFFFF;
}

void play(program& p, const std::string& command) {
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command(command));
    ASSERT_TRUE(p.wait_for("End of playback\n", true)) << p.err();
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
}

std::string read_back(const program& p, const std::string& rest, const std::string& kind) {
    std::string raw = p.root() + "/rest.raw", back = p.root() + "/back." + kind;
    write_file(raw, rest);
    EXPECT_EQ(support::RunQuiet("ffmpeg -y -f spdif -i " + raw + " -c copy -f " + kind + " " + back), 0);
    return harness::slurp(back);
}

TEST(HdmiPeer, Ac3AudioBurstsGiveBackTheInput) {
    program p;
    std::string in = p.root() + "/data/in.ac3";
    ASSERT_EQ(support::RunQuiet("ffmpeg -y -f lavfi -i sine=f=440:sample_rate=48000:d=1 -ac 2 -c:a ac3 " + in), 0);
    play(p, "hdmi_ac3 /data/in.ac3");
    std::vector<std::string> w = outputs(p);
    ASSERT_GT(w.size(), 20u);
    std::string rest;
    size_t pauses = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        uint16_t t = first_type(w[i]);
        if (i < 14) {
            EXPECT_EQ(t, 3u) << i;
        }
        if (t == 3)
            ++pauses;
        else
            rest += w[i];
    }
    EXPECT_EQ(pauses, 14u);
    EXPECT_EQ(read_back(p, rest, "ac3"), harness::slurp(in));
}

TEST(HdmiPeer, DtsLeadInThenAudioBurstsGiveBackTheInput) {
    program p;
    std::string in = p.root() + "/data/in.dts";
    ASSERT_EQ(support::RunQuiet("ffmpeg -y -f lavfi -i sine=f=440:sample_rate=48000:d=1 -ac 2 -ar 48000 -c:a dca "
                                "-strict -2 -f dts " + in),
              0);
    play(p, "hdmi_dts /data/in.dts");
    std::vector<std::string> w = outputs(p);
    ASSERT_GT(w.size(), 103u + 10u);
    EXPECT_EQ(first_type(w[0]), 3u);
    EXPECT_EQ(first_type(w[1]), 3u);
    // the first frame's write is the first 1536 bytes of its 2048-byte IEC frame
    ASSERT_EQ(w[2].size(), 1536u);
    ASSERT_EQ(w[103].size(), 2048u);
    EXPECT_EQ(w[2], w[103].substr(0, 1536));
    // cut inside its payload: the preamble alone is read
    EXPECT_EQ(iec_frames::le16(w[2], 0), 0xF872u);
    EXPECT_EQ(iec_frames::le16(w[2], 2), 0x4E1Fu);
    EXPECT_EQ(iec_frames::le16(w[2], 4) & 0x1F, 11);
    EXPECT_GT(iec_frames::le16(w[2], 6) / 8u, 1536u - 8u);
    // the reader resyncs on Pa/Pb after it: 100 silent bursts
    std::string lead_in;
    for (size_t i = 3; i < 103; ++i) lead_in += w[i];
    std::vector<iec_frames::burst> silent = iec_frames::walk(lead_in);
    ASSERT_EQ(silent.size(), 100u);
    for (const iec_frames::burst& b : silent) EXPECT_EQ(b.payload.size(), 11u);
    std::string rest;
    for (size_t i = 103; i < w.size(); ++i) rest += w[i];
    EXPECT_EQ(read_back(p, rest, "dts"), harness::slurp(in));
}

}  // namespace
