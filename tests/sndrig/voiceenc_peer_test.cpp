// The voice recordings read by real peers: ffprobe counts the packets of
// the QCELP and EVRC QCP files and reads the AMR files; an AMR-NB file made
// by sox comes back byte for byte from frames cut out of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"
#include "voice_util.h"

namespace {

using namespace playback;

struct probe {
    std::string codec;
    std::string rate, channels;
    // Stays -1 when ffprobe reports no count, so a comparison with the expected number fails
    // cleanly.
    long packets = -1;
};

probe ffprobe(const std::string& path) {
    // The nw=1 option drops the section wrappers and leaves plain key=value lines, which the
    // lookup below relies on; nb_read_packets is filled in because of -count_packets.
    std::string out = support::Output("ffprobe -v error -count_packets -select_streams a:0 -show_entries "
                                      "stream=codec_name,sample_rate,channels,nb_read_packets -of default=nw=1 " +
                                      path);
    probe p;
    // Takes the text between "key=" and the end of that line, so "sample_rate=8000" gives "8000".
    // A missing key gives an empty string.
    auto value = [&](const std::string& key) {
        size_t at = out.find(key + "=");
        if (at == std::string::npos) return std::string();
        at += key.size() + 1;
        return out.substr(at, out.find('\n', at) - at);
    };
    p.codec = value("codec_name");
    p.rate = value("sample_rate");
    p.channels = value("channels");
    std::string n = value("nb_read_packets");
    if (!n.empty()) p.packets = std::stol(n);
    return p;
}

// A one-second speech-band tone as sox writes it, and its AMR-NB file.
struct amr_file {
    std::string wav, amr;
    // The encoded frames in file order, without the file header.
    std::vector<std::string> frames;
};

amr_file sox_amr(const std::string& dir) {
    amr_file a{dir + "/tone.wav", dir + "/tone.amr", {}};
    // A failed sox run is recorded but does not end the helper, since ASSERT macros cannot be used
    // in a function that returns a value.
    EXPECT_EQ(support::Run("sox -n -r 8000 -c 1 -b 16 " + a.wav + " synth 1 sine 300-900"), 0);
    EXPECT_EQ(support::Run("sox " + a.wav + " -r 8000 -c 1 -t amr-nb " + a.amr), 0);
    fixtures::bytes b = fixtures::read_file(a.amr);
    // Skips the six-byte "#!AMR" line that opens an AMR-NB file. With 32-byte frames the first
    // would span offsets 6 to 38 and the next would start at 38.
    size_t at = 6;
    for (size_t n : fixtures::amrnb_frames(b)) {
        a.frames.emplace_back(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
        at += n;
    }
    return a;
}

TEST(VoiceencPeer, QcpFilesCountTheirPacketsForFfprobe) {
    struct row {
        int target, codec;
        const char* name;
    };
    for (const row& r : {row{7, 1, "qcelp"}, row{7, 2, "evrc"}, row{8, 1, "qcelp"}, row{8, 2, "evrc"}}) {
        SCOPED_TRACE(std::to_string(r.target) + r.name);
        program p;
        bool gen2 = r.target == 8;
        // Forty packets are on offer but 30 are expected, so the input length sets the count, not
        // the supply. Target 7 gets the lead byte, target 8 does not.
        voice::serve(p, r.codec == 1 ? "kvx_qcelp_in" : "kvx_evrc_in", voice::packets(r.codec, 40), !gen2);
        size_t chunk = gen2 ? 4096 - 14 : 4096 - 24;
        // Twenty-nine full buffers and one 16-bit sample make 30 buffers, the last nearly empty:
        // for target 8 that is 4082 * 29 + 2 = 118380 bytes. The expected 30 packets therefore
        // include one for the short buffer.
        write_file(p.root() + "/data/pcm.wav", audio_files::wav_file(random_bytes(chunk * 29 + 2, 3), 8000, 1));
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.command("voiceenc -mode=1 -fmt=1 -out=/data/v.qcp -type=" + std::to_string(r.codec) +
                              " -tgt=" + std::to_string(r.target)));
        // The recording has to end on its own input before quit is sent, because quit stops
        // whatever is still running and could lower the count.
        ASSERT_TRUE(wait_count(p, "Secondary encoder stopped ", 1)) << p.out();
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
        probe f = ffprobe(p.root() + "/data/v.qcp");
        EXPECT_EQ(f.codec, r.name);
        EXPECT_EQ(f.rate, "8000");
        EXPECT_EQ(f.channels, "1");
        EXPECT_EQ(f.packets, 30);
    }
}

TEST(VoiceencPeer, Gen2AmrFileEqualsTheSoxFile) {
    program p;
    amr_file a = sox_amr(p.root());
    // Also keeps size() - 1 below from wrapping around on an empty list.
    ASSERT_GT(a.frames.size(), 10u);
    voice::serve(p, "kvx_amrnb_in", a.frames, false);
    // One input buffer per frame, the last one short.
    std::string pcm = random_bytes(4082 * (a.frames.size() - 1) + 1, 4);
    write_file(p.root() + "/data/pcm.wav", audio_files::wav_file(pcm, 8000, 1));
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("voiceenc -tgt=8 -mode=1 -type=3 -fmt=2 -max=7 -out=/data/v.amr"));
    ASSERT_TRUE(wait_count(p, "Secondary encoder stopped ", 1)) << p.out();
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    // Equality needs each frame written once, in order, behind the same file header; one buffer
    // more or less in the input would change the length.
    EXPECT_EQ(harness::slurp(p.root() + "/data/v.amr"), harness::slurp(a.amr));
    probe f = ffprobe(p.root() + "/data/v.amr");
    EXPECT_EQ(f.codec, "amr_nb");
    EXPECT_EQ(f.rate, "8000");
    EXPECT_EQ(f.channels, "1");
    EXPECT_EQ(f.packets, static_cast<long>(a.frames.size()));
}

// Voice memo files: QCP with the statistics' packet count, AMR-NB from
// the sox frames.
TEST(VoicememoPeer, FilesThatFfprobeReads) {
    struct row {
        int cap, frame;
        const char* codec;
    };
    for (const row& r : {row{4, 3, "qcelp"}, row{8, 3, "evrc"}, row{64, 4, "amr_nb"}}) {
        SCOPED_TRACE(r.codec);
        program p;
        // The AMR-NB row replays real sox frames, while the other two use nine synthetic packets
        // of codec 1 or 2.
        std::vector<std::string> frames =
            r.cap == 64 ? sox_amr(p.root()).frames : voice::packets(r.cap == 4 ? 1 : 2, 9);
        voice::serve(p, "kvx_voicememo", frames, false);
        // Standard input must be set up before the start, as the recording is ended by a typed key
        // further down.
        p.with_stdin();
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.command("voicememo -id=1 -out=/data/m.bin"));
        ASSERT_TRUE(voice::wait_op(p, "kvx_voicememo", "AUDIO_GET_VOICEMEMO_CONFIG"));
        ASSERT_TRUE(voice::memo_config(p, "1", "-rec=1 -cap=" + std::to_string(r.cap) + " -maxr=4 -minr=1 -frame=" +
                                                   std::to_string(r.frame) + " -datams=20"));
        // Lets frames flow before the stop; twelve reads is more than the nine packets prepared
        // for the QCP rows.
        ASSERT_TRUE(voice::wait_op(p, "kvx_voicememo", "read", 12));
        ASSERT_TRUE(p.type("\r"));
        ASSERT_TRUE(wait_count(p, "Voice Memo stopped ", 1)) << p.out();
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
        std::string out = p.out();
        // The last occurrence is the one used, so earlier statistics in the output do not matter.
        // The label is 20 characters long, hence the offset for the number.
        size_t at = out.rfind("read_frame_counts = ");
        ASSERT_NE(at, std::string::npos);
        long reported = std::stol(out.substr(at + 20));
        probe f = ffprobe(p.root() + "/data/m.bin");
        EXPECT_EQ(f.codec, r.codec);
        EXPECT_EQ(f.rate, "8000");
        EXPECT_EQ(f.channels, "1");
        // Reading goes on until the key press takes effect, so the total varies between runs and
        // is compared with the program's own figure instead of a constant.
        EXPECT_EQ(f.packets, reported);
    }
}

}  // namespace
