// "recaac" on both generations, tunnel and fed, end to end on the simulated
// AAC encoder node; the ADTS header writer on its own.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "aacrec.h"
#include "recording_util.h"

namespace {

using namespace playback;
using recording::adts_frame;
using recording::walk_adts;

constexpr const char* node = "kvx_aac_in";

// put_bits writes the highest bit first from bit position pos and moves pos on by count. Bits
// before pos survive, while those after the field in its last byte become zero, so the fields of a
// header have to be written in ascending order.
TEST(AdtsHeader, PutBitsKeepsWrittenBitsAndReplacesTheRest) {
    struct bits_case {
        int pos, count;
        uint32_t value;
        std::vector<uint8_t> before, after;
        int end;
    };
    // In the second case seven ones start at bit 3: five fill the rest of 0xA0, giving 0xBF, and
    // two open the next byte as 0xC0, so pos ends at 10. The fourth case spans three bytes, 4 + 13
    // = 17, and leaves a single bit in the last.
    const bits_case cases[] = {
        {0, 3, 5, {0x00, 0x00}, {0xA0, 0x00}, 3},
        {3, 7, 0x7F, {0xA0, 0x00}, {0xBF, 0xC0}, 10},
        {4, 2, 0, {0xFF, 0x00}, {0xF0, 0x00}, 6},    // lower bits of the byte replaced
        {4, 13, 0x1FFF, {0x90, 0xAA, 0x55}, {0x9F, 0xFF, 0x80}, 17},
        {8, 1, 1, {0x12, 0x34}, {0x12, 0x80}, 9},
    };
    for (const bits_case& c : cases) {
        std::vector<uint8_t> buf = c.before;
        int pos = c.pos;
        put_bits(buf.data(), c.count, c.value, &pos);
        EXPECT_EQ(buf, c.after) << c.pos << "/" << c.count;
        EXPECT_EQ(pos, c.end);
    }
}

TEST(AdtsHeader, FieldsOfTheHeader) {
    struct header_case {
        uint32_t payload;
        int32_t rate;
        uint32_t channels;
        unsigned index;
    };
    // The payload of 8184 is the longest that fits: with the 7 header bytes it makes 8191, the
    // largest value of the 13-bit length field.
    const header_case cases[] = {
        {500, 44100, 2, 4}, {1, 96000, 1, 0}, {8184, 8000, 2, 11}, {37, 64000, 1, 2}, {100, 22050, 7, 7}, {2, 32000, 2, 5},
    };
    for (const header_case& c : cases) {
        EXPECT_EQ(adts_rate_index(c.rate), c.index) << c.rate;
        uint8_t h[7];
        // The length passed in counts the header as well as the payload, and walk_adts relies on
        // that to find where the frame ends.
        build_adts_header(h, c.payload + 7, adts_rate_index(c.rate), c.channels);
        std::vector<adts_frame> frames;
        std::string file(reinterpret_cast<char*>(h), 7);
        file += std::string(c.payload, 'x');
        ASSERT_TRUE(walk_adts(file, &frames)) << c.payload;
        ASSERT_EQ(frames.size(), 1u);
        const adts_frame& f = frames[0];
        EXPECT_EQ(f.length, c.payload + 7);
        EXPECT_EQ(f.sf_index, c.index);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.id, 1u);
        EXPECT_EQ(f.layer, 0u);
        EXPECT_EQ(f.protection_absent, 1u);
        EXPECT_EQ(f.profile, 1u);
        EXPECT_EQ(f.fullness, 0x660u);
        EXPECT_EQ(f.blocks, 0u);
    }
}

// The node serves these frames in order and then starts over. The sizes differ so that a frame
// written with a neighbour's length shows up; the sums and sizes in the tests below (2176 for the
// first five, 371 for the second) depend on this list.
const std::vector<size_t> sizes = {500, 371, 8, 1200, 97, 640, 33};

// Shared set-up for recordings from the simulated node. frames is cut from data, so data has to
// stay declared before it, as members are initialised in that order. Tests that run several
// programs make their own and take only data and sizes from here.
struct AacRec : ::testing::Test {
    program p;
    std::string data = recording::frames_of(sizes, 7);
    std::vector<std::string> frames = recording::cut(data, sizes);
    std::string out_path() const { return p.root() + "/data/o.aac"; }
    std::string out() const { return harness::slurp(out_path()); }
    void SetUp() override { recording::serve(p, node, data, sizes); }
    // Starts, lets `reads` reads through, stops and quits.
    void record(const std::string& options, size_t reads, const std::string& faults = "") {
        // Faults are one per line, so a caller's text has to end in a newline before the hold is
        // added. The hold blocks the node after the wanted reads, which fixes the number of
        // buffers in the file.
        p.faults(faults + "read kvx_aac_in hold after " + std::to_string(reads) + "\n");
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.command("recaac -id=4 -outfile=/data/o.aac " + options));
        // Polls for at most about ten seconds; the check after the loop turns a timeout into a
        // failure and also catches a read too many.
        for (int i = 0; i < 2000 && node_lines(p, node, "read").size() < reads; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(node_lines(p, node, "read").size(), reads);
        // The prompt comes on stderr, and the stop is sent only once it is there: one that arrives
        // before the read loop runs has no effect.
        ASSERT_TRUE(p.wait_for("HIT ENTER TO STOP", true));
        ASSERT_TRUE(p.command_done("control_cmd -id=4 -cmd=stop"));
        ASSERT_TRUE(p.wait_for("*** RECORDING * STOPPED **"));
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
    }
    // Reads the finished file, so it is called after record or fed, when the program has exited.
    std::vector<adts_frame> walked() {
        std::vector<adts_frame> f;
        EXPECT_TRUE(walk_adts(out(), &f));
        return f;
    }
};

TEST_F(AacRec, Gen1TunnelPutsOurHeaderBeforeEachFrame) {
    record("-rate=22050 -channel=1", 9);
    std::vector<adts_frame> got = walked();
    ASSERT_EQ(got.size(), 9u);
    for (size_t i = 0; i < got.size(); ++i) {
        // Nine reads run over seven frames: the eighth and ninth bring frames 0 and 1 again, which
        // is why the progress line for frame 9 reports 371 bytes.
        EXPECT_EQ(got[i].payload, frames[i % frames.size()]) << i;
        EXPECT_EQ(got[i].sf_index, 7u);
        EXPECT_EQ(got[i].channels, 1u);
    }
    std::vector<std::string> ops = node_ops(p, node);
    EXPECT_EQ(ops[1], "AUDIO_GET_SESSION_ID");
    EXPECT_TRUE(node_lines(p, node, "AUDIO_SET_BUF_CONFIG").empty());
    EXPECT_TRUE(node_lines(p, node, "AUDIO_SET_AAC_CONFIG").empty());
    EXPECT_EQ(node_lines(p, node, "AUDIO_START").size(), 1u);
    EXPECT_NE(p.out().find(" AAC recoded frame num = 9 , size = 371\n"), std::string::npos);
    EXPECT_TRUE(lines_in_order(p.out(), {"aac_rec_control_handler: cmd stop", "Rec stop command"}));
    EXPECT_NE(p.out().find("closed out file fd\n"), std::string::npos);
    std::vector<std::string> lib = harness::library_calls(p.log("library.jsonl"));
    // the session goes to the current transmit device and back
    auto route = std::find(lib.begin(), lib.end(), "kvx_route_stream(2,1,1,1)");
    EXPECT_NE(route, lib.end());
    // The search starts at the call that set the route, so a reset that came before it would not
    // count.
    EXPECT_NE(std::find(route, lib.end(), "kvx_route_stream(2,1,1,0)"), lib.end());
}

TEST_F(AacRec, Gen2AdtsWritesFramesAsTheyCome) {
    record("-tgt=8 -type=adts", 5);
    // In this form the node's bytes go to the file with no header added, so the comparison is with
    // the raw data and not through walk_adts: the made-up frames carry no headers of their own.
    EXPECT_EQ(out(), data.substr(0, 500 + 371 + 8 + 1200 + 97));
    EXPECT_NE(p.out().find(" AAC recoded frame num[5]totalrxed[2176] \n"), std::string::npos);
}

TEST_F(AacRec, Gen2RawWritesEveryFrameOfEachBufferAndSendsTheRecords) {
    record("-tgt=8 -type=raw -frames=3 -bps=96000", 3);
    std::vector<adts_frame> got = walked();
    // Three reads of three frames each. The node's seven frames wrap inside the last buffer, which
    // holds frames 6, 0 and 1.
    ASSERT_EQ(got.size(), 9u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].payload, frames[i % frames.size()]) << i;
        EXPECT_EQ(got[i].sf_index, 4u);
        EXPECT_EQ(got[i].channels, 2u);
    }
    std::vector<std::string> ops = node_ops(p, node);
    // Only the start of the operation list is compared, as reads follow it. Each set comes after
    // its get, and the start comes after all the settings.
    std::vector<std::string> want = {"open",
                                     "AUDIO_GET_SESSION_ID",
                                     "AUDIO_GET_STREAM_CONFIG",
                                     "AUDIO_SET_STREAM_CONFIG",
                                     "AUDIO_GET_AAC_ENC_CONFIG",
                                     "AUDIO_SET_AAC_ENC_CONFIG",
                                     "AUDIO_GET_AAC_CONFIG",
                                     "AUDIO_SET_AAC_CONFIG",
                                     "AUDIO_GET_BUF_CONFIG",
                                     "AUDIO_SET_BUF_CONFIG",
                                     "AUDIO_START"};
    ASSERT_GE(ops.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + want.size()), want);
    // channels 2, 44100 Hz, 96000 bit/s, raw
    EXPECT_EQ(text_field(node_lines(p, node, "AUDIO_SET_AAC_ENC_CONFIG")[0], "raw"), "0200000044ac000000770100" "00000000");
    // format 0, object type 2, ..., channel configuration 2
    EXPECT_EQ(text_field(node_lines(p, node, "AUDIO_SET_AAC_CONFIG")[0], "raw"),
              "0000020000000000000000000000000000000200");
    std::string buf_cfg = node_lines(p, node, "AUDIO_SET_BUF_CONFIG")[0];
    EXPECT_EQ(json_number(buf_cfg, "meta_info_enable"), 1);
    EXPECT_EQ(json_number(buf_cfg, "frames_per_buf"), 3);
    EXPECT_EQ(node_lines(p, node, "AUDIO_SET_STREAM_CONFIG").size(), 1u);
}

// For aac+ and eaac+ the header carries half the requested rate, the rate of the core coder under
// spectral band replication; aac_lc keeps the full rate.
TEST_F(AacRec, Gen2RawRateIndexFollowsTheObjectType) {
    struct type_case {
        const char* options;
        unsigned index, channels;
    };
    // The default 44100 halves to 22050, index 7, and 24000 halves to 12000, index 9. The channel
    // count goes through unhalved, for eaac+ too.
    const type_case cases[] = {
        {"-aac_type=eaac+", 7, 2}, {"-aac_type=aac_lc", 4, 2}, {"-aac_type=aac+ -rate=24000 -channel=1", 9, 1}};
    for (const type_case& c : cases) {
        SCOPED_TRACE(c.options);
        program q;
        recording::serve(q, node, data, sizes);
        q.faults("read kvx_aac_in hold after 1\n");
        ASSERT_TRUE(q.start());
        ASSERT_TRUE(q.command(std::string("recaac -tgt=8 -type=raw -outfile=/data/t.aac ") + c.options));
        ASSERT_TRUE(wait_count(q, " AAC recoded frame num[1]", 1));
        // No stop is sent: quit has to end a recording whose read is held and still leave the
        // first frame complete in the file.
        ASSERT_TRUE(q.command("quit"));
        EXPECT_EQ(q.wait_exit(), 0);
        std::vector<adts_frame> got;
        ASSERT_TRUE(walk_adts(harness::slurp(q.root() + "/data/t.aac"), &got));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].sf_index, c.index);
        EXPECT_EQ(got[0].channels, c.channels);
        EXPECT_EQ(got[0].payload, frames[0]);
    }
}

TEST_F(AacRec, Gen2CountMismatchIsPrintedAndByteZeroCounts) {
    // The fault makes the first buffer announce two frames where three were configured. The
    // mismatch is only reported; the count in the buffer decides, so frames 0 and 1 are written.
    record("-tgt=8 -type=raw -frames=3", 1, "descriptor kvx_aac_in count 2 1\n");
    EXPECT_NE(p.out().find("Num of frames rxed[2] not in sync with configured[3]\n"), std::string::npos);
    std::vector<adts_frame> got = walked();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].payload, frames[1]);
}

// A buffer whose frame table cannot be right ends the recording before anything of it is written,
// and a read of -1 or 0 ends it too. Frames from earlier reads stay in the file, and the node is
// closed once.
TEST_F(AacRec, DamagedBuffersAndFailedReadsEndTheRecordingKeepingItsFrames) {
    struct damage {
        const char* faults;
        size_t frames_kept;
        const char* line;
    };
    // The size 4294967295 is the largest 32-bit value: added to an offset in 32 bits it would wrap
    // to a small number, so this case fails if the bounds check lets the sum overflow. The count
    // 255 is the most that one byte can announce.
    const damage cases[] = {
        {"descriptor kvx_aac_in count 255 1\n", 0, "aac_rec_gen2: 255 frame descriptors do not fit a read of"},
        {"descriptor kvx_aac_in offset 40000 1\n", 0, "aac_rec_gen2: frame 0 lies past the read of"},
        {"descriptor kvx_aac_in size 4294967295 1\n", 0, "aac_rec_gen2: frame 0 lies past the read of"},
        {"read kvx_aac_in fail 5 1 after 3\n", 3, "==>read[-1] num of frames[0] \n"},
        {"read kvx_aac_in zero 1 after 2\n", 2, "==>read[0] num of frames[0] \n"},
    };
    for (const damage& d : cases) {
        SCOPED_TRACE(d.faults);
        program q;
        recording::serve(q, node, data, sizes);
        q.faults(d.faults);
        ASSERT_TRUE(q.start());
        ASSERT_TRUE(q.command("recaac -tgt=8 -type=raw -outfile=/data/d.aac"));
        ASSERT_TRUE(q.wait_for("*** RECORDING * STOPPED **"));  // no stop sent
        ASSERT_TRUE(q.wait_for(d.line));
        ASSERT_TRUE(q.command("quit"));
        EXPECT_EQ(q.wait_exit(), 0);
        std::vector<adts_frame> got;
        ASSERT_TRUE(support::Exists(q.root() + "/data/d.aac"));
        // For the cases that keep nothing the file exists but is empty, and walk_adts has to
        // accept that as zero frames.
        ASSERT_TRUE(walk_adts(harness::slurp(q.root() + "/data/d.aac"), &got));
        EXPECT_EQ(got.size(), d.frames_kept);
        EXPECT_EQ(node_lines(q, node, "close").size(), 1u);
    }
}

TEST_F(AacRec, RawFrameTooLongForTheHeaderIsRefused) {
    program q;
    // The letters do not line up with the frames: the first frame is 8184 of the z, the second is
    // the last z and all the y, 8185 bytes. With the header they come to 8191 and 8192, one on
    // each side of the 13-bit limit.
    recording::serve(q, node, std::string(8185, 'z') + std::string(8184, 'y'), {8184, 8185});
    // Raises the first word of the stream configuration to 9000, above the longer of the two
    // frames.
    q.faults("reply kvx_aac_in AUDIO_GET_STREAM_CONFIG 0 9000\n");
    ASSERT_TRUE(q.start());
    ASSERT_TRUE(q.command("recaac -outfile=/data/long.aac"));
    ASSERT_TRUE(q.wait_for("aac frame of 8185 bytes is too long for an ADTS header\n"));
    ASSERT_TRUE(q.command("quit"));
    EXPECT_EQ(q.wait_exit(), 0);
    std::vector<adts_frame> got;
    ASSERT_TRUE(walk_adts(harness::slurp(q.root() + "/data/long.aac"), &got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].length, 8191u);
}

// Runs many commands in one program and tells a refused one from one that starts by whether the
// node is opened. Some bad values are replaced or only reported and the recording still starts; a
// rate or channel count that cannot be used is refused before the open.
TEST(AacRecOptions, FrameCountsTypesAndRefusedSettings) {
    program p;
    // With no read delivered, the recordings that start stay open while the later commands run.
    p.faults("read kvx_aac_in hold\n");
    ASSERT_TRUE(p.start());
    struct option_case {
        const char* command;
        const char* line;
        bool starts;
    };
    // Frame counts 0, 9 and -1 fall back to 1, while 5 is taken. The text abc reads as rate 0. The
    // product 65536 x 32768 is 2147483648, one more than a signed 32-bit integer holds. Eight
    // channels exceed 7, the most that the 3-bit field of the header can carry.
    const option_case cases[] = {
        {"recaac -tgt=8 -frames=0 -outfile=/data/f0.aac", "format=65535 frames_per_buf=1 ", true},
        {"recaac -tgt=8 -frames=5 -outfile=/data/f5.aac", "format=65535 frames_per_buf=5 ", true},
        {"recaac -tgt=8 -frames=9 -outfile=/data/f9.aac", "format=65535 frames_per_buf=1 ", true},
        {"recaac -tgt=8 -frames=-1 -outfile=/data/fm.aac", "format=65535 frames_per_buf=1 ", true},
        // reading stops at the bad type: the output path stays the default
        {"recaac -type=mp4 -outfile=/data/never.aac", "aac format type mp4\n", true},
        {"recaac -aac_type=aac_plus -outfile=/data/never.aac", "aac object type is aac_plus\n", true},
        {"recaac -tgt=8 -aac_type=aac+ -rate=16000 -outfile=/data/r16.aac",
         "ERROR in setting samplerate = 16000. Supported samplerates for AAC+/EAAC+ are 24000, 32000, 44100, 48000\n",
         true},
        {"recaac -rate=0", "recaac: sample rate 0 with 2 channels is refused\n", false},
        {"recaac -rate=abc", "recaac: sample rate 0 with 2 channels is refused\n", false},
        {"recaac -channel=0", "recaac: sample rate 44100 with 0 channels is refused\n", false},
        {"recaac -rate=65536 -channel=32768", "recaac: sample rate 65536 with 32768 channels is refused\n", false},
        {"recaac -channel=8", "recaac: 8 channels do not fit an ADTS header\n", false},
        {"recaac -tgt=8 -type=raw -channel=8", "recaac: 8 channels do not fit an ADTS header\n", false},
    };
    size_t opens = 0;
    for (const option_case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(p.command_done(c.command));
        EXPECT_NE(p.out().find(c.line), std::string::npos);
        if (c.starts) ++opens;
        // opens is the running total over all cases. A refused command leaves it unchanged, so the
        // loop ends at once and the check below looks for an extra open.
        for (int i = 0; i < 400 && node_lines(p, node, "open").size() < opens; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(node_lines(p, node, "open").size(), opens);
    }
    // gen2 with 8 channels in ADTS form builds no header: the check prints and it records
    ASSERT_TRUE(p.command_done("recaac -tgt=8 -channel=8 -outfile=/data/c8.aac"));
    EXPECT_NE(p.out().find("ERROR in setting channels = 8. Supported number of channels are 1 and 2\n"),
              std::string::npos);
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_TRUE(support::Exists(p.root() + "/data/data.aac"));
    EXPECT_FALSE(support::Exists(p.root() + "/data/never.aac"));
    bool rate16 = false;
    // The rate is the second word of the record, hex digits 8 to 15; 16000 is 0x3E80, or 803e0000
    // in little-endian order. It shows that the rate reported as unsupported was still sent to the
    // node.
    for (const std::string& l : node_lines(p, node, "AUDIO_SET_AAC_ENC_CONFIG"))
        rate16 = rate16 || text_field(l, "raw").substr(8, 8) == "803e0000";
    EXPECT_TRUE(rate16);
}

TEST(AacRecControl, PauseStopsLikeStopAndAnUnpublishedInstanceRefuses) {
    program p;
    // Holds the recording thread in its session query, before its instance can be found by control
    // commands. That makes the early stop repeatable and not a matter of timing.
    p.faults("ioctl kvx_aac_in AUDIO_GET_SESSION_ID hold 1\n");
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("recaac -id=6 -tgt=8 -outfile=/data/p.aac"));
    for (int i = 0; i < 400 && node_lines(p, node, "AUDIO_GET_SESSION_ID").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(p.command_done("control_cmd -id=6 -cmd=stop"));  // nothing published yet
    EXPECT_EQ(p.out().find("aac_rec_control_handler"), std::string::npos);
    p.release();
    ASSERT_TRUE(wait_count(p, " AAC recoded frame num[3]", 1));
    ASSERT_TRUE(p.command_done("control_cmd -id=6 -cmd=pause"));
    ASSERT_TRUE(p.wait_for("*** RECORDING * STOPPED **"));
    EXPECT_NE(p.out().find("aac_rec_control_handler: cmd pause\n"), std::string::npos);
    // Pause ends the recording through the same handler, but the message that belongs to stop must
    // not appear.
    EXPECT_EQ(p.out().find("Rec stop command"), std::string::npos);
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_TRUE(support::Exists(p.root() + "/data/p.aac"));
}

// Fed recordings: PCM from a WAV file behind input headers.
struct AacFed : AacRec {
    std::string pcm(size_t n) { return random_bytes(n, 3); }
    void fed(const std::string& wav, const std::string& options, const std::string& faults = "") {
        write_file(p.root() + "/data/in.wav", wav);
        p.faults(faults);
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.command("recaac -mode=1 -infile=/data/in.wav -outfile=/data/o.aac " + options));
        ASSERT_TRUE(p.wait_for("*** RECORDING * STOPPED **")) << p.out();  // the encoder's end of stream
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
    }
    // Cuts the node's written bytes back into single writes by their logged lengths, so that
    // headers can be checked buffer by buffer.
    std::vector<std::string> buffers() { return split(written(p, node), write_lengths(p, node)); }
};

// The samples fill two buffers exactly, so no short read marks the end of the file. The end of
// stream then needs a third write made of the 24-byte header alone.
TEST_F(AacFed, Gen1WholeBuffersThenAHeaderOnlyEndOfStream) {
    std::string samples = pcm(2 * 8192);
    fed(audio_files::wav_file(samples, 44100, 2), "", "reply kvx_aac_in AUDIO_GET_CONFIG 1 4\n");
    EXPECT_EQ(write_lengths(p, node), (std::vector<long>{8216, 8216, 24}));
    std::vector<std::string> b = buffers();
    ASSERT_EQ(b.size(), 3u);
    for (size_t i = 0; i < b.size(); ++i) {
        EXPECT_EQ(u16(b[i], 0), 24u);
        // The word at offset 10 is the end-of-stream flag, set in the last buffer only. The word
        // at 0 gives the header's own length, with the rate at 16 and the channels at 18.
        EXPECT_EQ(u32(b[i], 10), i == 2 ? 1u : 0u) << i;
        EXPECT_EQ(u16(b[i], 16), 44100u);
        EXPECT_EQ(u16(b[i], 18), 2u);
    }
    EXPECT_EQ(b[0].substr(24) + b[1].substr(24), samples);
    // the encoder starts after the prefill
    std::vector<std::string> ops = node_ops(p, node);
    auto start = std::find(ops.begin(), ops.end(), "AUDIO_START");
    ASSERT_NE(start, ops.end());
    // Both data buffers are written before the start, and the header that ends the stream only
    // after it.
    EXPECT_EQ(std::count(ops.begin(), start, "write"), 2);
    EXPECT_TRUE(node_lines(p, node, "AUDIO_GET_SESSION_ID").empty());
    std::vector<adts_frame> got = walked();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].payload, frames[1]);
    EXPECT_NE(p.out().find("end of file reached\n"), std::string::npos);
    EXPECT_EQ(node_lines(p, node, "AUDIO_FLUSH").size(), 1u);
}

TEST_F(AacFed, Gen1ShortLastBufferCarriesTheEndOfStreamAndTheLoopSendsItsOwn) {
    std::string samples = pcm(8192 + 100);
    fed(audio_files::wav_file(samples, 44100, 2), "", "reply kvx_aac_in AUDIO_GET_CONFIG 1 4\n");
    // 8192 + 24 = 8216 for the full buffer and 100 + 24 = 124 for the rest. The short buffer has
    // the flag set already, and a header-only buffer with the flag follows all the same, so the
    // node sees it twice.
    EXPECT_EQ(write_lengths(p, node), (std::vector<long>{8216, 124, 24}));
    std::vector<std::string> b = buffers();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(u32(b[0], 10), 0u);
    EXPECT_EQ(u32(b[1], 10), 1u);
    EXPECT_EQ(u32(b[2], 10), 1u);
    EXPECT_EQ(b[1].substr(24), samples.substr(8192));
    EXPECT_EQ(walked().size(), 2u);
}

TEST_F(AacFed, Gen2ThirtyTwoByteHeadersThenTheEncoderEndOfStream) {
    std::string samples = pcm(2 * 4064 + 10);
    fed(audio_files::wav_file(samples, 48000, 1), "-tgt=8 -rate=48000 -channel=1");
    // A 4096-byte buffer less its 32-byte header holds 4064 bytes of samples. The 8138 bytes
    // therefore go out as 4064, 4064 and 10, and a 32-byte buffer for the end of stream comes
    // last.
    EXPECT_EQ(write_lengths(p, node), (std::vector<long>{4096, 4096, 42, 32}));
    std::vector<std::string> b = buffers();
    ASSERT_EQ(b.size(), 4u);
    std::string sent;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(u16(b[i], 18), 32u);
        EXPECT_EQ(u32(b[i], 28), 0u);
        sent += b[i].substr(32);
    }
    EXPECT_EQ(sent, samples);
    // timestamps: frame counter (0, 2, 4) x rate x buffer size / (2 x channels)
    EXPECT_EQ(u32(b[1], 20), 2u * (48000u * 4096u / 2u));
    // The closing buffer uses the 24-byte header layout with its flag at offset 10, not the one of
    // the data buffers; eight zero bytes bring it to 32.
    EXPECT_EQ(u16(b[3], 0), 24u);
    EXPECT_EQ(u32(b[3], 10), 1u);
    EXPECT_EQ(b[3].substr(24), std::string(8, '\0'));
    std::string cfg = node_lines(p, node, "AUDIO_SET_CONFIG")[0];
    EXPECT_EQ(json_number(cfg, "channel_count"), 1);
    EXPECT_EQ(json_number(cfg, "sample_rate"), 48000);
    // Three data buffers give three frames, 879 bytes, and the end of stream adds none.
    EXPECT_EQ(out(), data.substr(0, 500 + 371 + 8));
    EXPECT_NE(p.out().find("***************EOS reached on o/p port******************\n"), std::string::npos);
}

TEST_F(AacFed, Gen2DriverBufferWithoutRoomForDataIsRefused) {
    write_file(p.root() + "/data/in.wav", audio_files::wav_file(pcm(1000), 44100, 2));
    // The reply sets the buffer size to 32, just the header's length, which leaves zero bytes for
    // samples. The feeder gives up without a write, but the recording side goes on until it is
    // stopped.
    p.faults("reply kvx_aac_in AUDIO_GET_CONFIG 0 32\n");
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("recaac -id=2 -tgt=8 -mode=1 -infile=/data/in.wav -outfile=/data/o.aac"));
    ASSERT_TRUE(p.wait_for("aac_nt_enc_gen2: buffer size 32 leaves no room for data\n"));
    ASSERT_TRUE(p.wait_for("HIT ENTER TO STOP", true));  // a stop before the read loop is lost
    ASSERT_TRUE(p.command_done("control_cmd -id=2 -cmd=stop"));
    ASSERT_TRUE(p.wait_for("*** RECORDING * STOPPED **"));
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_TRUE(write_lengths(p, node).empty());
}

TEST_F(AacFed, BadWavEndsTheFeederAndStopOrQuitEndsTheRecordingAtOnce) {
    struct bad_wav {
        std::string file;
        const char* line;
    };
    const std::string good = pcm(400);
    // The first file is shorter than a WAV header. The others each change one thing in a good
    // file: the magic, the sample width, the format code, and a data length of 100000 where only
    // 400 bytes follow.
    const bad_wav cases[] = {
        {std::string(20, 'R'), "playwav: cannot read header\n"},
        {"RIFX" + audio_files::wav_file(good, 8000, 1).substr(4), "is not a riff/wave file\n"},
        {audio_files::wav_file(good, 8000, 1, 8), "is not 16bit per sample\n"},
        {audio_files::wav_file(good, 8000, 1, 16, 3), "is not pcm format\n"},
        {audio_files::wav_file(good, 8000, 1, 16, 1, 100000), "could not read 100000 bytes\n"},
    };
    // Each file runs twice, once ended by stop on the default path and once by quit with -tgt=8,
    // each time in a new program.
    for (bool by_quit : {false, true}) {
        for (const bad_wav& c : cases) {
            SCOPED_TRACE(c.line);
            program q;
            q.sleep_scale("1");
            write_file(q.root() + "/data/in.wav", c.file);
            ASSERT_TRUE(q.start());
            ASSERT_TRUE(q.command("recaac -id=3 -mode=1 -infile=/data/in.wav -outfile=/data/o.aac" +
                                  std::string(by_quit ? " -tgt=8" : "")));
            ASSERT_TRUE(q.wait_for(c.line, true));
            ASSERT_TRUE(q.wait_for("HIT ENTER TO STOP", true));
            // The clock starts after the feeder's error and the prompt have both been seen, so
            // only the time to shut down is measured.
            auto t0 = std::chrono::steady_clock::now();
            if (by_quit) {
                ASSERT_TRUE(q.command("quit"));
                EXPECT_EQ(q.wait_exit(), 0);
                EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
            } else {
                ASSERT_TRUE(q.command("control_cmd -id=3 -cmd=stop"));
                ASSERT_TRUE(q.wait_for("*** RECORDING * STOPPED **"));
                EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
                ASSERT_TRUE(q.command("quit"));
                EXPECT_EQ(q.wait_exit(), 0);
            }
            EXPECT_TRUE(support::Exists(q.root() + "/data/o.aac"));
        }
    }
}

TEST_F(AacRec, ASecondShorterRecordingLeavesNoTail) {
    // Each recording's node holds after three reads: five frames a read, then one.
    p.faults("read kvx_aac_in hold after 3\n");
    ASSERT_TRUE(p.start());
    size_t opens = 0;
    // The first recording stores 15 frames and the second 3 in the same file. If the file were not
    // cut to zero on opening, bytes of the first would follow the third frame and the walk would
    // fail or count too many.
    for (const char* options : {"-tgt=8 -frames=5", "-tgt=7"}) {
        ASSERT_TRUE(p.command(std::string("recaac -id=1 -outfile=/data/o.aac ") + options));
        ++opens;
        // Output and node log keep growing over both rounds, so the waits compare with totals:
        // prompt number two and six reads in the second round.
        for (int i = 0; i < 2000 && count_of(p.err(), "HIT ENTER TO STOP") < opens; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int i = 0; i < 2000 && node_lines(p, node, "read").size() < 3 * opens; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(p.command_done("control_cmd -id=1 -cmd=stop"));
        for (int i = 0; i < 2000 && node_lines(p, node, "close").size() < opens; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the thread gives its slot back
    }
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    struct stat st;
    ASSERT_EQ(stat(out_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    std::vector<adts_frame> got = walked();
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(got[i].payload, frames[i]);
}

TEST(AacRecHelp, FormatTextEndsInABlank) {
    program p;
    harness::result r = p.run({"-format", "recaac"});
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with that line.
    EXPECT_EQ(r.out.rfind("Record aac file: type \n", 0), 0u);
    EXPECT_NE(r.out.find("-aac_type=xxxx\" > /data/sndbench \n"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n ");
}

}  // namespace
