// recaac files read by ffmpeg: raw frames of ffmpeg's AAC encoder recorded
// behind our ADTS headers decode cleanly, with the rate and channels of the
// source, and hold the encoder's payloads in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_fixtures.h"
#include "recording_util.h"
#include "support/support.h"

namespace {

using namespace playback;
using recording::adts_frame;
using recording::walk_adts;

// The simulated encoder node whose reads hand out the ffmpeg payloads; the fault line below spells
// the same name out, so the two have to change together.
constexpr const char* node = "kvx_aac_in";

struct aac_source {
    std::vector<std::string> payloads;  // ADTS headers stripped
    std::string raw;
    std::vector<size_t> sizes;
};

// Encodes two seconds of a sine to ADTS and takes the headers off, so that the recorder has to
// supply its own. Only EXPECT fits here, because a failed ASSERT returns void and this function
// returns a value; a failed ffmpeg run therefore goes on to the count check.
aac_source make_source(const std::string& dir, int rate, int channels) {
    std::string path = dir + "/src.aac";
    EXPECT_EQ(support::RunQuiet("ffmpeg -y -f lavfi -i sine=f=440:d=2 -ar " + std::to_string(rate) + " -ac " +
                                std::to_string(channels) + " -c:a aac -f adts " + path),
              0);
    fixtures::bytes b = fixtures::read_file(path);
    aac_source s;
    size_t at = 0;
    for (size_t len : fixtures::adts_frames(b)) {
        // The length from adts_frames covers the header: a 300-byte frame gives the bytes from at
        // + 7 up to at + 300, 293 in all, and at then moves on by 300. Seven bytes is the size of
        // an ADTS header without a checksum.
        std::string p(b.begin() + static_cast<long>(at) + 7, b.begin() + static_cast<long>(at + len));
        s.payloads.push_back(p);
        s.raw += p;
        s.sizes.push_back(p.size());
        at += len;
    }
    EXPECT_GT(s.payloads.size(), 10u);
    return s;
}

std::string probe(const std::string& path) {
    return support::Output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " + path);
}

// The counts are asserted equal before the loop, which keeps s.payloads[i] in range. A failed
// ASSERT leaves only this function, and the calling test carries on.
void expect_payloads(const std::string& file, const aac_source& s, unsigned index, unsigned channels) {
    std::vector<adts_frame> got;
    ASSERT_TRUE(walk_adts(harness::slurp(file), &got));
    ASSERT_EQ(got.size(), s.payloads.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].payload, s.payloads[i]) << i;
        EXPECT_EQ(got[i].sf_index, index);
        EXPECT_EQ(got[i].channels, channels);
    }
}

TEST(AacRecPeer, Gen1TunnelFilesDecodeWithTheSourceRateAndChannels) {
    struct peer_case {
        int rate, channels;
        unsigned index;
    };
    for (const peer_case& c : {peer_case{44100, 2, 4}, peer_case{22050, 1, 7}, peer_case{8000, 1, 11}}) {
        SCOPED_TRACE(c.rate);
        program p;
        aac_source s = make_source(p.root(), c.rate, c.channels);
        recording::serve(p, node, s.raw, s.sizes);
        // The node starts over with its first frame when it is read further, so it is held once
        // each frame has been delivered; the file then has exactly as many frames as the source.
        p.faults("read kvx_aac_in hold after " + std::to_string(s.sizes.size()) + "\n");
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.command("recaac -id=1 -outfile=/data/out.aac -rate=" + std::to_string(c.rate) +
                              " -channel=" + std::to_string(c.channels)));
        // The space after the number keeps a count of 8 from matching 87.
        ASSERT_TRUE(wait_count(p, " AAC recoded frame num = " + std::to_string(s.sizes.size()) + " ", 1));
        ASSERT_TRUE(p.command("control_cmd -id=1 -cmd=stop"));
        ASSERT_TRUE(p.wait_for("closed out file fd"));
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
        std::string out = p.root() + "/data/out.aac";
        expect_payloads(out, s, c.index, static_cast<unsigned>(c.channels));
        int code = -1;
        // With stderr merged into the output, an empty string means that the decoder had nothing
        // to report; the exit code is checked on its own.
        EXPECT_EQ(support::Output("ffmpeg -v error -i " + out + " -f null - 2>&1", &code), "");
        EXPECT_EQ(code, 0);
        EXPECT_EQ(probe(out), "aac," + std::to_string(c.rate) + "," + std::to_string(c.channels) + "\n");
    }
}

TEST(AacRecPeer, FedRecordingsFromASoxWavDecode) {
    for (const char* target : {"-tgt=7", "-tgt=8 -type=raw"}) {
        SCOPED_TRACE(target);
        program p;
        aac_source s = make_source(p.root(), 48000, 1);
        recording::serve(p, node, s.raw, s.sizes);
        ASSERT_EQ(support::RunQuiet("sox -n -r 48000 -c 1 -b 16 " + p.root() + "/data/in.wav synth 0.5 sine 440"), 0);
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.command(std::string("recaac -mode=1 -rate=48000 -channel=1 -infile=/data/in.wav "
                                          "-outfile=/data/out.aac ") +
                              target));
        ASSERT_TRUE(p.wait_for("*** RECORDING * STOPPED **"));
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
        std::string out = p.root() + "/data/out.aac";
        std::vector<adts_frame> got;
        ASSERT_TRUE(walk_adts(harness::slurp(out), &got));
        // The length of the feed decides how many frames come, so the test asks for at least three
        // and compares them with the start of the source.
        EXPECT_GT(got.size(), 2u);
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].payload, s.payloads[i]) << i;
        EXPECT_EQ(support::Output("ffmpeg -v error -i " + out + " -f null - 2>&1"), "");
        EXPECT_EQ(probe(out), "aac,48000,1\n");
    }
}

}  // namespace
