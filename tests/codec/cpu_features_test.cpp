/*
 * Checks how CPU feature bits are read from text in the layout of the Linux cpuinfo file, given as
 * a string or as a file path. The ARMv6 bit is expected in every result; the NEON bit needs
 * "Features" and lowercase "neon" in the same line, or in the same piece of a long line.
 */
#include "kernels/cpu_features.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using VELTO::kCpuFeatureArmV6;
using VELTO::kCpuFeatureNeon;
using VELTO::ParseCpuFeatures;

TEST(CpuFeatures, Table) {
    struct Case {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"", kCpuFeatureArmV6},
        {"Features\t: half thumb fastmult vfp edsp neon vfpv3 tls\n", kCpuFeatureArmV6 | kCpuFeatureNeon},
        {"Features\t: half thumb fastmult vfp edsp vfpv3 tls\n", kCpuFeatureArmV6},
        {"model name\t: neon\nFeatures\t: vfp\n", kCpuFeatureArmV6},
        {"Features\t: NEON\n", kCpuFeatureArmV6},
        {"Features\t: vfp\nFeatures\t: vfp neon\n", kCpuFeatureArmV6 | kCpuFeatureNeon},
        {"Features: neon", kCpuFeatureArmV6 | kCpuFeatureNeon},  // no final newline
    };
    for (const Case& c : cases) EXPECT_EQ(ParseCpuFeatures(c.text), c.expected) << c.text;
}

// A line longer than the 1022-character read is tested piece by piece, so the
// two words must fall in the same piece.
TEST(CpuFeatures, LongLinesSplitIntoPieces) {
    // "Features" and 1014 spaces fill the first 1022 characters exactly, which pushes "neon" into
    // the next piece.
    std::string split = "Features" + std::string(1022 - 8, ' ') + "neon\n";
    EXPECT_EQ(ParseCpuFeatures(split), kCpuFeatureArmV6);
    // Here the spaces alone fill the first piece and both words land in the second.
    std::string same = std::string(1022, ' ') + "Features neon\n";
    EXPECT_EQ(ParseCpuFeatures(same), kCpuFeatureArmV6 | kCpuFeatureNeon);
}

TEST(CpuFeatures, DetectReportsArmV6) { EXPECT_TRUE(VELTO::DetectCpuFeatures() & kCpuFeatureArmV6); }

// The file-reading path, over fixture files written here.
TEST(CpuFeatures, DetectFromFiles) {
    // In long_line the words are some 3000 characters apart and fall in different pieces; in
    // long_tail both follow the 3000 characters and share the third piece, which starts at 2044.
    std::string dir = ::testing::TempDir();
    struct Case {
        const char* name;
        std::string text;
        uint32_t expected;
    } cases[] = {
        {"neon", "processor\t: 0\nFeatures\t: half thumb vfp edsp neon vfpv3 tls\n",
         kCpuFeatureArmV6 | kCpuFeatureNeon},
        {"caps", "Features\t: half thumb vfp NEON\n", kCpuFeatureArmV6},
        {"other_line", "Features\t: half thumb vfp\nflags\t: neon\n", kCpuFeatureArmV6},
        {"two_lines", "Features\t: vfp\nprocessor\t: 1\nFeatures\t: vfp neon\n",
         kCpuFeatureArmV6 | kCpuFeatureNeon},
        {"long_line", "Features\t:" + std::string(3000, 'x') + " neon\n", kCpuFeatureArmV6},
        {"long_tail", std::string(3000, 'x') + "Features neon\n", kCpuFeatureArmV6 | kCpuFeatureNeon},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/cpuinfo_" + c.name;
        // Binary mode keeps the newlines as written.
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.text.data(), 1, c.text.size(), f);
        // Closing flushes the text to disk before the detector opens the file.
        std::fclose(f);
        EXPECT_EQ(VELTO::DetectCpuFeaturesFrom(path.c_str()), c.expected) << c.name;
        std::remove(path.c_str());
    }
    // A missing file and a null path both fall back to ARMv6 alone.
    EXPECT_EQ(VELTO::DetectCpuFeaturesFrom((dir + "/cpuinfo_missing").c_str()), kCpuFeatureArmV6);
    EXPECT_EQ(VELTO::DetectCpuFeaturesFrom(nullptr), kCpuFeatureArmV6);
}
