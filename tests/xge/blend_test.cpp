// The surfaces' pixel arithmetic against an independent Python model over
// every alpha pair (and every 8-bit triple) of each formula.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "surface/blend.h"
#include "support/support.h"

using namespace xge_blend;

namespace {

// gtest builds a new fixture object for every TEST_F, so the directory and the script's outcome
// sit in statics: SetUpTestSuite runs the model once and the tests read its tables from the same
// folder.
class BlendModel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = new support::TempDir("blend_model");
        dir_ = new std::string(tmp_->path());
        const std::string src = std::getenv("PROJECT_SOURCE_DIR") ? std::getenv("PROJECT_SOURCE_DIR") : ".";
        const std::string cmd = "/usr/bin/python3 " + src +
                                "/tests/xge/blend_model.py " + *dir_;
        // A non-zero exit just clears this flag. Each test asserts it first, so a failed script
        // shows up as a failure in every test instead of a comparison with absent tables.
        ok_ = support::Run(cmd) == 0;
    }
    static void TearDownTestSuite() {
        delete tmp_;
        delete dir_;
    }

    // Reads raw elements in the host's byte order. A file that won't open or holds fewer than
    // count elements gives an empty vector, so callers must assert that it isn't empty before they
    // index it.
    template <typename T>
    static std::vector<T> Load(const char* name, size_t count) {
        std::vector<T> v(count);
        FILE* f = std::fopen((*dir_ + "/" + name).c_str(), "rb");
        if (!f) return {};
        const size_t n = std::fread(v.data(), sizeof(T), count, f);
        std::fclose(f);
        if (n != count) return {};
        return v;
    }

    static support::TempDir* tmp_;
    static std::string* dir_;
    static bool ok_;
};
support::TempDir* BlendModel::tmp_ = nullptr;
std::string* BlendModel::dir_ = nullptr;
bool BlendModel::ok_ = false;

// Every Q15 alpha 0..0x7FFF against every byte: 8388608 entries, with a and d at a * 256 + d, so a
// = 2, d = 3 is entry 515.
constexpr size_t kPairs = 32768 * 256;
constexpr size_t kTriples = 256 * 256 * 256;

// Reports the first mismatch of a grid only, with its index.
#define EXPECT_GRID(expected, actual, index)                                            \
    if ((expected) != (actual)) {                                                       \
        ADD_FAILURE() << "index " << (index) << ": model " << int(expected) << ", engine " \
                      << int(actual);                                                   \
        return;                                                                         \
    }

TEST_F(BlendModel, MemorySurfaceQ15ColourOverPixel) {
    ASSERT_TRUE(ok_);
    const auto expected = Load<uint8_t>("raw_q15.bin", kPairs * 2);
    ASSERT_FALSE(expected.empty());
    for (int a = 0; a <= 0x7FFF; ++a) {
        for (int d = 0; d < 256; ++d) {
            const size_t i = size_t(a) * 256 + d;
            // The first channel covers the full grid; the second gets values mixed from a and d,
            // which the model has to derive alike. For a = 1, d = 2 the pixel byte is 33 and the
            // colour 233.
            uint8_t px[2] = {uint8_t(d), uint8_t((a * 7 + d * 13) & 255)};
            const int16_t colour[2] = {int16_t(a), int16_t((a * 31 + d * 101) & 0x7FFF)};
            rawBlendPixel(px, colour, 2);
            EXPECT_GRID(expected[2 * i], px[0], i);
            EXPECT_GRID(expected[2 * i + 1], px[1], i);
        }
    }
}

TEST_F(BlendModel, MemorySurfaceBytePixelOverPixel) {
    ASSERT_TRUE(ok_);
    const auto chan = Load<uint8_t>("raw_bytes.bin", kTriples);
    const auto alpha = Load<uint8_t>("raw_bytes_alpha.bin", 65536);
    ASSERT_FALSE(chan.empty());
    ASSERT_FALSE(alpha.empty());
    for (int a = 0; a < 256; ++a) {
        for (int d = 0; d < 256; ++d) {
            for (int s = 0; s < 256; ++s) {
                const size_t i = (size_t(a) * 256 + d) * 256 + s;
                uint8_t px[2] = {uint8_t(d), uint8_t((a * 3 + d * 5 + s * 7) & 255)};
                const uint8_t src[2] = {uint8_t(a), uint8_t(s)};
                rawBlendBytes(px, src, a, 2);
                EXPECT_GRID(chan[i], px[1], i);
                // The alpha table has one entry per a and d, without s, so it is compared once per
                // 256 sources.
                if (s == 0) EXPECT_GRID(alpha[size_t(a) * 256 + d], px[0], i);
            }
        }
    }
}

TEST_F(BlendModel, AlphaScaleAndCoverage) {
    ASSERT_TRUE(ok_);
    const auto scale = Load<uint8_t>("alpha_scale.bin", kPairs);
    const auto coverage = Load<int16_t>("coverage.bin", kPairs);
    ASSERT_FALSE(scale.empty());
    ASSERT_FALSE(coverage.empty());
    for (int a = 0; a <= 0x7FFF; ++a) {
        for (int d = 0; d < 256; ++d) {
            const size_t i = size_t(a) * 256 + d;
            // The two calls take their arguments in opposite order: byte first here, alpha first
            // in the line below.
            EXPECT_GRID(scale[i], rawAlphaScale(d, a), i);
            EXPECT_GRID(coverage[i], XGE_CoverAlpha(int16_t(a), uint8_t(d)), i);
        }
    }
}

TEST_F(BlendModel, PageSurfaceBlends) {
    ASSERT_TRUE(ok_);
    const auto p8 = Load<uint8_t>("page8.bin", kPairs);
    const auto p16 = Load<uint16_t>("page16.bin", kPairs);
    const auto bytes = Load<uint8_t>("page_bytes.bin", kTriples);
    ASSERT_FALSE(p8.empty());
    ASSERT_FALSE(p16.empty());
    ASSERT_FALSE(bytes.empty());
    for (int a = 0; a <= 0x7FFF; ++a) {
        for (int d = 0; d < 256; ++d) {
            const size_t i = size_t(a) * 256 + d;
            const int v = (a * 17 + d * 29) & 0x7FFF;
            EXPECT_GRID(p8[i], pageBlend8(d, a, v), i);
            // d * 257 repeats the byte in both halves (0x12 gives 0x1212) and the XOR mixes in the
            // low 16 bits of a multiple of a, so p stays within 0..0xFFFF.
            const int p = (d * 257) ^ ((a * 40503) & 0xFFFF);
            EXPECT_GRID(p16[i], pageBlend16(p, a, v), i);
        }
    }
    // Unpacks the index from its high byte down: 0x010203 calls pageBlendBytes(1, 2, 3).
    for (size_t i = 0; i < kTriples; ++i) EXPECT_GRID(bytes[i], pageBlendBytes(int(i >> 16), int(i >> 8) & 255, int(i & 255)), i);
}

}  // namespace
