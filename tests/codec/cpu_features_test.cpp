#include <gtest/gtest.h>

#include <string>

#include "kernels/cpu_features.h"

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
    std::string split = "Features" + std::string(1022 - 8, ' ') + "neon\n";
    EXPECT_EQ(ParseCpuFeatures(split), kCpuFeatureArmV6);
    std::string same = std::string(1022, ' ') + "Features neon\n";
    EXPECT_EQ(ParseCpuFeatures(same), kCpuFeatureArmV6 | kCpuFeatureNeon);
}

TEST(CpuFeatures, DetectReportsArmV6) {
    EXPECT_TRUE(VELTO::DetectCpuFeatures() & kCpuFeatureArmV6);
}
