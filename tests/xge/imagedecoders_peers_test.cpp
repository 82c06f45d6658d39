// The JPEG, PNG and TIFF decoders against independent decoders of fixtures
// made by cjpeg, ImageMagick, libtiff-tools and a PNG writer of the test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "image/XGE_ImageRegistry.h"
#include "surface_test_util.h"
#include "support/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The fixtures are generated once for the whole suite and shared through static members, so the
// tests must only read them.
class DecoderPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = new support::TempDir("decoder_peers");
        dir_ = new std::string(tmp_->path() + "/");
        const char* src = std::getenv("PROJECT_SOURCE_DIR");
        // Without the environment variable the paths are relative, so the tests then have to run
        // from the source root.
        const std::string root = src ? src : ".";
        const std::string cmd = "/usr/bin/python3 " + root +
                                "/tests/xge/image_fixtures.py " + *dir_ + " " + root + "/tools/gen/icc";
        // Only the result is kept here; SetUp turns it into a failure.
        ok_ = support::Run(cmd) == 0;
    }
    static void TearDownTestSuite() {
        delete tmp_;
        delete dir_;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test opens a fixture that
    // is missing.
    void SetUp() override { ASSERT_TRUE(ok_) << "fixtures were not made"; }

    static std::unique_ptr<XGE_ImageDecoder> Open(const std::string& name) {
        return std::unique_ptr<XGE_ImageDecoder>(CreateImageDecoder2((*dir_ + name).c_str(), nullptr, 96, 96, nullptr));
    }

    // Decodes every row and compares with the reference: exactly, within the
    // tolerance per sample (tolerance below 10), or by PSNR in dB.
    static void ExpectMatches(const std::string& name) {
        // Each fixture has two companions: `.info` holds the channel count and the tolerance as
        // text, `.ref` the expected samples, one byte each, without a header. A failed ASSERT
        // leaves only this function, so the caller's loop still goes on to the next name.
        SCOPED_TRACE(name);
        int channels = 0;
        double tolerance = 0;
        FILE* f = std::fopen((*dir_ + name + ".info").c_str(), "r");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fscanf(f, "%d %lf", &channels, &tolerance), 2);
        std::fclose(f);
        const Bytes ref = support::ReadFile(*dir_ + name + ".ref");
        auto d = Open(name);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->m_channels, channels);
        ASSERT_EQ(d->m_bytesPerChannel, 1);
        // Both buffers are indexed by the decoder's own width and height below, so this check also
        // keeps those accesses in range.
        ASSERT_EQ(size_t(d->m_width) * d->m_height * size_t(channels), ref.size());
        Bytes got(ref.size());
        const size_t row = size_t(d->m_width) * size_t(channels);
        for (uint32_t y = 0; y < d->m_height; ++y)
            ASSERT_EQ(d->GetScanline(0, int(y), d->m_width, &got[y * row]), 0) << y;
        // One number selects the comparison: 0 asks for equal bytes, 2 allows each sample to be
        // off by 2, and 35 asks for a PSNR of at least 35 dB.
        if (tolerance == 0) {
            for (size_t i = 0; i < ref.size(); ++i)
                ASSERT_EQ(int(got[i]), int(ref[i])) << "sample " << i;
            return;
        }
        if (tolerance < 10) {
            for (size_t i = 0; i < ref.size(); ++i)
                ASSERT_LE(std::abs(int(got[i]) - int(ref[i])), tolerance) << "sample " << i;
            return;
        }
        double se = 0;
        for (size_t i = 0; i < ref.size(); ++i) se += (double(got[i]) - ref[i]) * (double(got[i]) - ref[i]);
        // Identical images would divide by zero, so they count as 99 dB. A mean squared error of 1
        // gives 10 * log10(65025), about 48.1 dB.
        const double psnr = se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(ref.size()) / se);
        EXPECT_GE(psnr, tolerance);
    }

    static support::TempDir* tmp_;
    static std::string* dir_;
    static bool ok_;
};
support::TempDir* DecoderPeers::tmp_ = nullptr;
std::string* DecoderPeers::dir_ = nullptr;
bool DecoderPeers::ok_ = false;

TEST_F(DecoderPeers, JpegMatchesDjpeg) {
    for (const char* name : {"base.jpg", "prog.jpg", "rst.jpg", "grey.jpg", "cmyk.jpg", "adobe.jpg"})
        ExpectMatches(name);
    // 96 is the value Open passes in.
    auto d = Open("base.jpg");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_dpiX, 96);
}

TEST_F(DecoderPeers, PngMatchesReferenceDecodes) {
    for (const char* name : {"g1.png", "g2.png", "g4.png", "g8.png", "g16.png", "p1.png", "p2.png", "p4.png",
                             "p8.png", "p8t.png", "g8t.png", "rgb8t.png", "rgb8.png", "rgb16.png", "ga8.png",
                             "ga16.png", "rgba8.png", "rgba16.png", "adam7.png", "rgb8icc.png", "g8icc.png"})
        ExpectMatches(name);
}

TEST_F(DecoderPeers, PngAlphaResolutionAndSource) {
    struct Case {
        const char* name;
        int alpha, alphaIndex, dpi;
    };
    // The files that expect 96 get it from Open, while the two phys files must override it. An
    // alphaIndex of -1 goes with no alpha channel.
    for (const Case& c : {Case{"p8t.png", 1, 3, 96}, Case{"rgb8t.png", 0, -1, 96}, Case{"rgba8.png", 1, 3, 96},
                          Case{"ga16.png", 1, 3, 96}, Case{"rgb8.png", 0, -1, 96}, Case{"phys300.png", 0, -1, 300},
                          Case{"phys72.png", 0, -1, 72}}) {
        auto d = Open(c.name);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->IsAlphaChannel(), c.alpha) << c.name;
        EXPECT_EQ(d->GetAlphaChannel(), c.alphaIndex) << c.name;
        EXPECT_EQ(d->m_dpiX, c.dpi) << c.name;
        EXPECT_EQ(d->m_dpiY, c.dpi) << c.name;
        // The decoder must no longer refer to a source once it has been returned.
        EXPECT_EQ(d->m_source, nullptr) << c.name;
    }
}

TEST_F(DecoderPeers, TiffMatchesReferenceDecodes) {
    for (const char* name : {"rgb.tif", "lzw.tif", "zip.tif", "tiled.tif", "jpeg.tif", "botleft.tif", "rgba.tif",
                             "g4.tif", "multi.tif", "cmyk.tif"})
        ExpectMatches(name);
    struct Case {
        const char* name;
        int alpha, alphaIndex, opaque;
    };
    // Opacity is separate from having alpha: rgb.tif reports a channel at index 3 that is fully
    // opaque, rgba.tif one that is not, and cmyk.tif has none yet still counts as opaque.
    for (const Case& c : {Case{"rgb.tif", 1, 3, 1}, Case{"rgba.tif", 1, 3, 0}, Case{"cmyk.tif", 0, -1, 1}}) {
        auto d = Open(c.name);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->IsAlphaChannel(), c.alpha) << c.name;
        EXPECT_EQ(d->GetAlphaChannel(), c.alphaIndex) << c.name;
        EXPECT_EQ(d->AlphaChannelOpaq(), c.opaque) << c.name;
        EXPECT_EQ(d->m_source, nullptr) << c.name;
    }
}

}  // namespace
