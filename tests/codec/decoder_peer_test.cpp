// The decoder against ffmpeg: CAVLC and CABAC streams made by x264 at test
// time are decoded by us and by ffmpeg, and every output picture must match
// sample for sample.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode_harness.h"

namespace {

using harness::Collector;
using harness::DecodeStream;
using harness::ReadFile;
using harness::Shell;
using harness::Source;
using harness::WorkDir;

// One x264 encode to compare. A new row needs no other code, since the test builds its file names
// and commands from these fields.
struct PeerCase {
    // Forms both the file names and the gtest case name, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    // Width x height text handed to both Source and --input-res, so the generated input and the
    // encoder agree on the dimensions.
    const char* size;
    // Also the expected picture count and the divisor in the failure message, so it must not be
    // zero.
    int frames;
    // Pasted unquoted into the shell command, so one string can carry several options.
    const char* x264;
};

class DecoderPeers : public ::testing::TestWithParam<PeerCase> {};

TEST_P(DecoderPeers, MatchesFfmpeg) {
    const PeerCase& pc = GetParam();
    const std::string src = Source(pc.size, pc.frames);
    const std::string stream = WorkDir() + "/" + pc.name + ".264";
    const std::string ref = WorkDir() + "/" + pc.name + ".yuv";
    ASSERT_TRUE(Shell(std::string("x264 --quiet --input-res ") + pc.size + " --fps 25 " + pc.x264 + " -o " +
                    stream + " " + src));
    // -y overwrites a reference left by an earlier run instead of asking. yuv420p stores each
    // picture as Y, U, then V, the layout the collected frames must share.
    ASSERT_TRUE(Shell("ffmpeg -v error -i " + stream + " -f rawvideo -pix_fmt yuv420p -y " + ref));
    const std::vector<uint8_t> bytes = ReadFile(stream);
    const std::vector<uint8_t> expected = ReadFile(ref);
    // With an empty reference, the size and byte comparisons would pass for a decoder that output
    // nothing.
    ASSERT_FALSE(expected.empty());
    // The odd size 997 makes input pieces end at varied places within the NAL units.
    for (size_t chunk : {size_t(1) << 20, size_t(997)}) {
        Collector c = DecodeStream(bytes, chunk);
        EXPECT_EQ(c.pictures, pc.frames) << "chunk " << chunk;
        // Must stop the test on a mismatch: the loop below indexes c.frames by the reference's
        // length.
        ASSERT_EQ(c.frames.size(), expected.size()) << "chunk " << chunk;
        // Dividing by the frame size locates a fault: at 176x144 a frame is 38016 bytes, so byte
        // 40000 is in picture 1, luma row 11, column 48.
        size_t first = 0;
        while (first < expected.size() && c.frames[first] == expected[first]) ++first;
        EXPECT_EQ(first, expected.size()) << "first difference at byte " << first << " (frame size "
                                          << expected.size() / pc.frames << ")";
        for (int q : c.quality) EXPECT_EQ(q, 0);
    }
}

// Every row sets --keyint 1 or --bframes 0, so no stream has B slices. Rows without --no-cabac use
// CABAC, x264's default. 90x58 is no multiple of 16, so it is coded as 96x64 and tests cropping.
INSTANTIATE_TEST_SUITE_P(
    X264, DecoderPeers,
    ::testing::Values(
        PeerCase{"intra_nodeblock", "176x144", 3, "--no-cabac --keyint 1 --no-deblock --qp 26"},
        PeerCase{"intra_qp_low", "176x144", 2, "--no-cabac --keyint 1 --no-deblock --qp 4"},
        PeerCase{"intra_qp_high", "176x144", 2, "--no-cabac --keyint 1 --no-deblock --qp 48"},
        PeerCase{"intra_deblock", "176x144", 3, "--no-cabac --keyint 1 --qp 30"},
        PeerCase{"intra_deblock_offsets", "176x144", 2, "--no-cabac --keyint 1 --qp 34 --deblock -2:3"},
        PeerCase{"intra_slices", "176x144", 2, "--no-cabac --keyint 1 --qp 28 --slices 3"},
        PeerCase{"intra_8x8", "176x144", 3, "--no-cabac --keyint 1 --profile high --qp 24"},
        PeerCase{"intra_odd_crop", "90x58", 2, "--no-cabac --keyint 1 --qp 30"},
        PeerCase{"p_nodeblock", "176x144", 8, "--no-cabac --bframes 0 --no-deblock --qp 28"},
        PeerCase{"p_deblock", "176x144", 8, "--no-cabac --bframes 0 --qp 30 --ref 3"},
        PeerCase{"p_crf_slices", "176x144", 8, "--no-cabac --bframes 0 --crf 24 --slices 3 --ref 2"},
        PeerCase{"p_high_8x8", "176x144", 8, "--no-cabac --profile high --bframes 0 --crf 22 --ref 4"},
        PeerCase{"p_weighted", "176x144", 8, "--no-cabac --bframes 0 --weightp 2 --crf 26"},
        PeerCase{"p_partitions", "176x144", 8, "--no-cabac --bframes 0 --partitions all --subme 7 --qp 20"},
        PeerCase{"p_odd_crop", "90x58", 6, "--no-cabac --bframes 0 --qp 26"},
        PeerCase{"cabac_intra", "176x144", 3, "--keyint 1 --qp 26"},
        PeerCase{"cabac_intra_8x8", "176x144", 3, "--keyint 1 --profile high --qp 20"},
        PeerCase{"cabac_p", "176x144", 8, "--bframes 0 --qp 28 --ref 3"},
        PeerCase{"cabac_p_slices", "176x144", 8, "--bframes 0 --crf 24 --slices 3 --ref 2"},
        PeerCase{"cabac_p_high", "176x144", 8, "--profile high --bframes 0 --crf 20 --partitions all --subme 7"},
        PeerCase{"cabac_weighted", "176x144", 8, "--bframes 0 --weightp 2 --crf 26 --no-deblock"},
        PeerCase{"cabac_qp_extremes", "90x58", 6, "--bframes 0 --qp 3 --ipratio 1 --pbratio 1"},
        PeerCase{"cabac_qp_high", "176x144", 6, "--bframes 0 --qp 50"}),
    [](const ::testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.name); });

}  // namespace
