// "playlpa" end to end: MP3 decoded by the simulated MP3 node, its PCM
// gathered into the four shared buffers of the low-power node.
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <string>
#include <vector>

#include "playback_util.h"

namespace {

using namespace playback;

// Runs the player as a separate program, steers the simulated nodes with a fault script and checks
// what they logged. Input file and script are put in place before the program starts; a playlpa
// command then sets off MP3 writes, PCM reads and queued shared buffers. The work goes on while
// the test runs, so the tests poll output and logs before the next step. The main check is that
// the lengths queued to the low-power node add up to decoded().
constexpr const char* mp3 = "kvx_mp3";
constexpr const char* lp = "kvx_pcm_lp_dec";

// PCM the MP3 node handed out: its reads less their 24-byte headers.
long decoded(const program& p) {
    long total = 0;
    for (const std::string& l : node_lines(p, mp3, "read")) {
        long n = json_number(l, "result");
        // A read of 24 bytes or less, or a failed one, brought no PCM.
        if (n > 24) total += n - 24;
    }
    return total;
}

// Carries one play with id 7: start() writes the input and sends the command, finish() waits for
// the end and shuts the program down. Both return void, as the ASSERT macros require.
struct Lpa : ::testing::Test {
    program p;
    void start(size_t bytes, const std::string& faults = "", const std::string& options = "") {
        write_file(p.root() + "/data/in.mp3", random_bytes(bytes, 9));
        p.faults(faults);
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.command("playlpa /data/in.mp3 -id=7 " + options));
    }
    void finish(const char* line = "lpa_event thread closed") {
        ASSERT_TRUE(p.wait_for(line)) << p.out();
        // The node's close may be logged after the awaited line, so it is polled for up to 10
        // seconds (2000 steps of 5 ms) before quit is sent.
        for (int i = 0; i < 2000 && node_lines(p, lp, "close").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
    }
};

// More than 1,000,000 bytes of PCM at 250,000 a buffer need at least five writes, so one of the
// four registered buffers must be used again.
TEST_F(Lpa, SharedBuffersCarryAllThePcmDecoded) {
    start(1100000);
    finish();
    std::vector<long> lengths = async_write_lengths(p, lp);
    ASSERT_GE(lengths.size(), 5u);  // the ring of four went round
    for (long n : lengths) EXPECT_LE(n, 250000);
    EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), 0L), decoded(p));
    EXPECT_GT(decoded(p), 1000000);
    EXPECT_TRUE(counter_pcm(written(p, lp)));
    EXPECT_EQ(node_lines(p, lp, "AUDIO_REGISTER_BUFFER").size(), 4u);
    // the MP3 node is fed with 14-byte headers and ends with one
    std::vector<long> w = write_lengths(p, mp3);
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.back(), 14);
    EXPECT_EQ(u16(written(p, mp3), 0), 14u);
    EXPECT_EQ(node_lines(p, lp, "fsync").size(), 1u);
    EXPECT_EQ(node_lines(p, lp, "AUDIO_STOP").size(), 1u);
    std::string cfg = node_lines(p, lp, "AUDIO_SET_CONFIG")[0];
    EXPECT_EQ(json_number(cfg, "sample_rate"), 44100);
}

// The PCM from this input stays below the 250,000 bytes of one buffer, so it is queued when the
// input ends, not when a buffer is full.
TEST_F(Lpa, PcmThatFitsOneBufferIsQueuedOnceAtTheEnd) {
    start(30000, "", "-rate=22050");
    finish();
    std::vector<long> lengths = async_write_lengths(p, lp);
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_EQ(lengths[0], decoded(p));
    EXPECT_NE(p.out().find("Last buffer sent to LPA\n"), std::string::npos);
    EXPECT_EQ(json_number(node_lines(p, lp, "AUDIO_SET_CONFIG")[0], "sample_rate"), 22050);
}

// With completions held back no buffer returns: four writes go out, and the gatherer must wait
// before a fifth.
TEST_F(Lpa, GathererWaitsForABufferToComeBack) {
    start(1300000, "done kvx_pcm_lp_dec hold\n");
    for (int i = 0; i < 2000 && async_write_lengths(p, lp).size() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Gives a wrong fifth write time to show up; the count has already reached four.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(async_write_lengths(p, lp).size(), 4u);
    EXPECT_NE(p.out().find("there is no free buffer \n"), std::string::npos);
    // Must come before finish(), as the play cannot end while its buffers are held.
    p.release();
    finish();
    std::vector<long> lengths = async_write_lengths(p, lp);
    EXPECT_GT(lengths.size(), 4u);
    EXPECT_NE(p.out().find("wait for LPA free buffer\n"), std::string::npos);
    EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), 0L), decoded(p));
}

// Five errors are tolerated and the play runs to its end; the sixth stops it. Each side of the
// limit gets a new program, so the fixture's own is not started.
TEST_F(Lpa, SixBitstreamErrorsEndThePlayFiveArePrinted) {
    for (int errors : {6, 5}) {
        SCOPED_TRACE(errors);
        program q;
        write_file(q.root() + "/data/in.mp3", random_bytes(600000, 4));
        // Eight prefill writes bring the events; the start waits, so they are
        // taken while the play runs.
        std::string faults = "reply kvx_mp3 AUDIO_GET_CONFIG 1 8\nioctl kvx_mp3 AUDIO_START hold 1\n"
                             "event kvx_mp3 STREAM_INFO after 1 1 2 44100 0\n";
        // One error per write from the second on: six errors use writes 2 to 7, inside the eight
        // of the prefill.
        for (int i = 0; i < errors; ++i) faults += "event kvx_mp3 BITSTREAM_ERROR after " + std::to_string(2 + i) + " 1 1 2\n";
        q.faults(faults);
        ASSERT_TRUE(q.start());
        ASSERT_TRUE(q.command("playlpa /data/in.mp3 -id=3"));
        if (errors == 6) {
            ASSERT_TRUE(q.wait_for("Too much bit stream error, stop decoding\n"));
            auto t0 = std::chrono::steady_clock::now();
            q.release();
            // A read inside the driver when the flush took its data ends at
            // the node's close, after the shared end's second of waiting.
            for (int i = 0; i < 1000 && node_lines(q, lp, "close").empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
            ASSERT_FALSE(node_lines(q, lp, "close").empty());
            ASSERT_TRUE(q.command("playlpa /data/in.mp3 -id=3"));  // the slot is free again
            ASSERT_TRUE(wait_count(q, "lpa_event thread started", 2));
        } else {
            // All five must be seen before the start is released; after that the play has to
            // finish normally.
            ASSERT_TRUE(wait_count(q, "event_notify: AUDIO_EVENT_BITSTREAM_ERROR_INFO\n", 5));
            q.release();
            ASSERT_TRUE(q.wait_for("lpa_event thread closed"));
            EXPECT_EQ(q.out().find("Too much bit stream error"), std::string::npos);
        }
        ASSERT_TRUE(q.command("quit"));
        EXPECT_EQ(q.wait_exit(), 0);
    }
}

// Two early ends: after a failed read the low-power node must still be closed, and quit during a
// held read must still let the program exit in time.
TEST_F(Lpa, ReadFailureAndQuitEndThePlay) {
    {
        // The block ends this program before the fixture's is started.
        program q;
        write_file(q.root() + "/data/in.mp3", random_bytes(400000, 2));
        q.faults("read kvx_mp3 fail 5 1 after 3\n");
        ASSERT_TRUE(q.start());
        ASSERT_TRUE(q.command("playlpa /data/in.mp3"));
        ASSERT_TRUE(q.wait_for("error reading the PCM samples \n"));
        for (int i = 0; i < 2000 && node_lines(q, lp, "close").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(node_lines(q, lp, "close").empty());
        ASSERT_TRUE(q.command("quit"));
        EXPECT_EQ(q.wait_exit(), 0);
    }
    start(400000, "read kvx_mp3 hold\n");
    // The volume command has to reach a running play, so the MP3 node's start is awaited first.
    for (int i = 0; i < 2000 && node_lines(p, mp3, "AUDIO_START").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(p.command_done("control_cmd -id=7 -cmd=volume -value=55"));
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
    // The held reads are not released, so quit itself has to break them off.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
    // The volume is expected on the session that the low-power node was opened with.
    std::string s = std::to_string(json_number(node_lines(p, lp, "open")[0], "session"));
    std::vector<std::string> c = harness::library_calls(p.log("library.jsonl"));
    EXPECT_NE(std::find(c.begin(), c.end(), "kvx_set_volume(" + s + ",55)"), c.end()) << ::testing::PrintToString(c);
}

TEST(LpaBuffers, PcmBufferSizesAgainstTheSharedBuffer) {
    struct size_case {
        long size;
        bool plays;
    };
    // A size of 250024 leaves 250000 bytes after the 24-byte header, exactly one shared buffer;
    // 250025 is a byte too many, and 24 leaves no room for PCM.
    for (const size_case& c : {size_case{250024, true}, size_case{250025, false}, size_case{24, false}}) {
        SCOPED_TRACE(c.size);
        program p;
        write_file(p.root() + "/data/in.mp3", random_bytes(300000, 5));
        p.faults("reply kvx_mp3 AUDIO_GET_PCM_CONFIG 2 " + std::to_string(c.size) + "\n");
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.command("playlpa /data/in.mp3"));
        for (int i = 0; i < 4000 && node_lines(p, lp, "close").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(node_lines(p, lp, "close").empty());
        ASSERT_TRUE(p.command("quit"));
        EXPECT_EQ(p.wait_exit(), 0);
        std::vector<long> lengths = async_write_lengths(p, lp);
        if (c.plays) {
            EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), 0L), decoded(p));
            for (long n : lengths) EXPECT_LE(n, 250000);
        } else {
            // Refused sizes queue nothing, yet the node must have been closed as after a normal
            // play.
            EXPECT_TRUE(lengths.empty());
        }
    }
}

TEST(LpaFiles, EmptyAndMissingFiles) {
    program p;
    write_file(p.root() + "/data/empty.mp3", "");
    write_file(p.root() + "/data/one.mp3", "x");
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.command("playlpa /data/missing.mp3"));
    ASSERT_TRUE(p.wait_for("playlpa: cannot open '/data/missing.mp3'\n", true));
    for (const char* f : {"/data/empty.mp3", "/data/one.mp3"}) {
        SCOPED_TRACE(f);
        // One program serves both files, so the wait is for one close more than before.
        size_t before = node_lines(p, lp, "close").size();
        ASSERT_TRUE(p.command(std::string("playlpa ") + f));
        for (int i = 0; i < 2000 && node_lines(p, lp, "close").size() <= before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(node_lines(p, lp, "close").size(), before + 1);
    }
    ASSERT_TRUE(p.command("quit"));
    EXPECT_EQ(p.wait_exit(), 0);
}

}  // namespace
