// The page output surface: defaults, pixel layouts, ownership, encoder
// selection and halftoning.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/XGE_DataOutput.h"
#include "surface/GenericRGB_Surface.h"
#include "surface/blend.h"
#include "surface/halftone.h"
#include "surface_test_util.h"
#include "support/support.h"

namespace {

// Runs a test inside its own temporary folder (encoders open default names).
class InTempDir : public ::testing::Test {
protected:
    // Default output names are relative, so encoder files land in the current folder; the old one
    // is kept for TearDown.
    void SetUp() override {
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        old_ = buf;
        dir_ = tmp_.path();
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        // The working directory belongs to the whole process, so a changed one would carry over
        // into later tests.
        ASSERT_EQ(chdir(old_.c_str()), 0);
    }
    const support::TempDir tmp_{"pagesurface"};
    std::string old_, dir_;
};

using PageSurface = InTempDir;

// The sizes follow from 8.5 x 11 inches at 300 dpi: 2550 x 3300 pixels, and 2550 x 3 bytes give
// the stride of 7650. GetOutputName hands back a string the caller must free.
TEST_F(PageSurface, DefaultsGiveALetterPageAt300DpiAndBmpOutput) {
    GenericRGB_Surface s;
    EXPECT_EQ(s.m_width, 2550u);
    EXPECT_EQ(s.m_rows, 3300u);
    EXPECT_EQ(s.m_dpiX, 300u);
    EXPECT_FLOAT_EQ(s.m_scaleX, 300.f / 96.f);
    EXPECT_EQ(s.m_channels, 3u);
    EXPECT_EQ(s.m_bytesPerPixel, 3u);
    EXPECT_EQ(s.m_stride, 7650u);
    EXPECT_EQ(s.m_outputKind, XGE_OUTPUT_BMP);
    EXPECT_EQ(s.m_pixelFormat, XGE_PIXEL_BGR);
    EXPECT_EQ(s.StartPage(), 0);
    char* name = s.GetOutputName();
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "out.bmp");
    std::free(name);
    EXPECT_NE(s.m_encoder, nullptr);
}

// Follows the encoder's lifetime: a name equal but for case keeps the encoder and the stored
// spelling, a different name drops the encoder, and a null name changes nothing.
TEST_F(PageSurface, PngKindTakesItsDefaultNameAndNamesCompareWithoutCase) {
    GenericRGB_Surface s;
    s.SetOutputFormat(XGE_OUTPUT_PNG, nullptr);
    EXPECT_EQ(s.StartPage(), 0);
    EXPECT_STREQ(s.m_outputName, "out.png");
    EXPECT_EQ(s.m_pixelFormat, XGE_PIXEL_RGB);
    SurfaceEncoder* e = s.m_encoder;
    ASSERT_NE(e, nullptr);
    s.SetOutputName("OUT.PNG");
    EXPECT_EQ(s.m_encoder, e);
    EXPECT_STREQ(s.m_outputName, "out.png");
    s.SetOutputName("other.png");
    EXPECT_EQ(s.m_encoder, nullptr);
    EXPECT_STREQ(s.m_outputName, "other.png");
    s.SetOutputName(nullptr);
    EXPECT_STREQ(s.m_outputName, "other.png");
    EXPECT_EQ(s.StartPage(), 0);
    s.SetOutputFormat(XGE_OUTPUT_PNG, nullptr);
    EXPECT_NE(s.m_encoder, nullptr);  // same kind keeps it
    s.SetOutputFormat(XGE_OUTPUT_JPEG, nullptr);
    EXPECT_EQ(s.m_encoder, nullptr);
}

// Two cases differ here: kind 4 makes StartPage fail with 1, while the bitmap kind runs through
// its pages with a null m_encoder and needs just a pixel block.
TEST_F(PageSurface, KindsWithoutEncoders) {
    GenericRGB_Surface s;
    s.SetOutputFormat(4, nullptr);
    EXPECT_EQ(s.StartPage(), 1);
    s.SetOutputFormat(XGE_OUTPUT_BITMAP, nullptr);
    EXPECT_EQ(s.OutputSurface(), 1);  // no pixel block
    ASSERT_EQ(s.SetDimensions(10, 10), 0);
    ASSERT_EQ(s.AllocateSurface(), 0);
    EXPECT_EQ(s.StartPage(), 0);
    EXPECT_EQ(s.m_encoder, nullptr);
    EXPECT_EQ(s.OutputSurface(), 0);
    EXPECT_EQ(s.EndPage(), 0);
    EXPECT_EQ(s.EndDocument(), 0);
    EXPECT_EQ(GenericRGB_Surface::GetEncoderInfo(0), &GenericRGB_Surface::m_surfaceEncoders[0]);
    EXPECT_EQ(GenericRGB_Surface::GetEncoderInfo(5), nullptr);
    EXPECT_EQ(GenericRGB_Surface::GetEncoderInfo(7), nullptr);
}

// SetColorDepth answers 1 for accepted and 0 for refused, the reverse of SetDimensions and
// AllocateSurface, where 0 is success.
TEST(PageSurfaceDepth, ColourDepthIsEightOrSixteen) {
    GenericRGB_Surface s;
    ASSERT_EQ(s.SetDimensions(10, 10), 0);
    ASSERT_EQ(s.AllocateSurface(), 0);
    EXPECT_EQ(s.SetColorDepth(12), 0);
    EXPECT_EQ(s.m_bitsPerChannel, 8u);
    EXPECT_TRUE(s.IsAllocated());
    EXPECT_EQ(s.SetColorDepth(8), 1);
    EXPECT_TRUE(s.IsAllocated());
    // Three channels of 2 bytes make 6 bytes a pixel. The block was laid out for 3-byte pixels, so
    // it is dropped and must be allocated again.
    EXPECT_EQ(s.SetColorDepth(16), 1);
    EXPECT_EQ(s.m_bytesPerPixel, 6u);
    EXPECT_EQ(s.m_bitsPerPixel, 48u);
    EXPECT_FALSE(s.IsAllocated());
}

// Every layout at both depths: where channels 1, 2, 3 and the filler sit.
TEST(PageSurfaceLayout, PixelFormatsAtEightAndSixteenBits) {
    struct Case {
        int format;
        int channels;
        int offsets[3];  // sample index of channel 1, 2, 3 within the pixel
        int filler;      // sample index of the filler, -1 for none
    };
    // Indices count samples, not bytes: in format 2 channel 1 is sample 1, so at 16 bits it starts
    // at byte 2.
    const Case cases[] = {
        {0, 3, {2, 1, 0}, -1}, {1, 3, {0, 1, 2}, -1}, {2, 4, {1, 2, 3}, 0},
        {3, 4, {2, 1, 0}, 3},  {5, 4, {0, 1, 2}, 3},
    };
    // Colours are 15-bit values with 0x7FFF as full. They differ so that swapped channels show:
    // 0x1234 becomes 0x24 at 8 bits (>> 7) and 0x2468 at 16 bits (<< 1).
    const int q[3] = {0x1234, 0x4321, 0x7F00};
    for (int bits : {8, 16}) {
        for (const Case& c : cases) {
            GenericRGB_Surface s;
            s.SetResolution(96, 96);
            ASSERT_EQ(s.SetColorDepth(uint32_t(bits)), 1);
            s.SetPixelFormat(c.format);
            ASSERT_EQ(s.SetDimensions(4, 2), 0);
            ASSERT_EQ(s.AllocateSurface(), 0);
            const int sample = bits / 8;
            ASSERT_EQ(s.m_channels, uint32_t(c.channels));
            ASSERT_EQ(s.m_bytesPerPixel, uint32_t(c.channels * sample));
            ASSERT_EQ(s.m_stride, uint32_t(4 * c.channels * sample));
            // An opaque colour at (1, 1), a half-transparent one over white at (2, 1).
            ASSERT_EQ(s.SetPixel(1, 1, TestColour{0x7FFF, q[0], q[1], q[2]}.get()), 0);
            ASSERT_EQ(s.SetPixel(2, 1, TestColour{0x4000, q[0], q[1], q[2]}.get()), 0);
            for (int px = 1; px <= 2; ++px) {
                const uint8_t* p = s.GetSurfacePointer(px, 1);
                // With 8-bit samples the copy fills just the first byte of the zeroed v, which
                // gives the right number on a little-endian host.
                auto at = [&](int i) {
                    uint16_t v = 0;
                    std::memcpy(&v, p + i * sample, size_t(sample));
                    return int(v);
                };
                for (int j = 0; j < 3; ++j) {
                    // Pixel 1 is opaque, so its colour is merely converted. Pixel 2 has alpha
                    // 0x4000, about half of 0x7FFF, and is mixed with the white page.
                    int expect;
                    if (px == 1)
                        expect = bits == 8 ? q[j] >> 7 : q[j] << 1;
                    else
                        expect = bits == 8 ? xge_blend::pageBlend8(255, 0x4000, q[j])
                                           : xge_blend::pageBlend16(0xFFFF, 0x4000, q[j]);
                    EXPECT_EQ(at(c.offsets[j]), expect) << "format " << c.format << " bits " << bits;
                }
                if (c.filler >= 0) {
                    EXPECT_EQ(at(c.filler), bits == 8 ? 0xFF : 0xFFFF);
                }
            }
            // Neighbours stay white.
            const uint8_t* n = s.GetSurfacePointer(0, 1);
            for (uint32_t i = 0; i < s.m_bytesPerPixel; ++i) EXPECT_EQ(n[i], 255);
        }
    }
}

// In the planar layout m_bytesPerPixel and m_stride describe one plane, as does the raster image
// info.
TEST(PageSurfaceLayout, PlanarFormatHoldsThreePlanes) {
    for (int bits : {8, 16}) {
        GenericRGB_Surface s;
        s.SetResolution(96, 96);
        ASSERT_EQ(s.SetColorDepth(uint32_t(bits)), 1);
        s.SetPixelFormat(XGE_PIXEL_PLANAR);
        ASSERT_EQ(s.SetDimensions(5, 3), 0);
        ASSERT_EQ(s.AllocateSurface(), 0);
        const uint32_t sample = uint32_t(bits / 8);
        EXPECT_EQ(s.m_bytesPerPixel, sample);
        EXPECT_EQ(s.m_stride, 5 * sample);
        // Three planes of 3 rows of 5 samples: 45 bytes at 8 bits, 90 at 16.
        EXPECT_EQ(s.m_allocatedBytes, 3 * 3 * 5 * sample);
        RasterImageInfo info;
        s.GetRasterImageInfo(&info);
        EXPECT_EQ(info.pixels, s.m_pixels);
        EXPECT_EQ(info.width, 5u);
        EXPECT_EQ(info.height, 3u);
        EXPECT_EQ(info.stride, 5 * sample);
        EXPECT_EQ(info.bytesPerPixel, sample);
        // The last pixel of the page: its three channels are rows x stride bytes apart.
        const int16_t v[3] = {0x0100, 0x0200, 0x0300};
        ASSERT_EQ(s.SetScanline(4, 2, 1, TestColour{0x7FFF, v[0], v[1], v[2]}.get(), 1), 0);
        const uint8_t* p = s.GetSurfacePointer(4, 2);
        const size_t plane = size_t(s.m_rows) * s.m_stride;
        for (int j = 0; j < 3; ++j) {
            uint16_t got = 0;
            std::memcpy(&got, p + j * plane, sample);
            EXPECT_EQ(got, bits == 8 ? v[j] >> 7 : v[j] << 1);
        }
        // At 8 bits the last pixel is at offset 14 and its third channel at 14 + 2 x 15 = 44, the
        // last byte of the block.
        EXPECT_EQ(p + 2 * plane + sample, s.m_pixels + s.m_allocatedBytes);
    }
}

TEST(PageSurfaceWriters, ColourRowsRepeatAndSourceRowsBlend) {
    GenericRGB_Surface s;
    s.SetResolution(96, 96);
    s.SetPixelFormat(XGE_PIXEL_RGB);
    ASSERT_EQ(s.SetDimensions(6, 2), 0);
    ASSERT_EQ(s.AllocateSurface(), 0);
    // The cast treats the array as two packed colours of four 16-bit values, alpha first. Five
    // pixels alternate between them: 0, 2 and 4 turn red, 1 and 3 stay white, and pixel 5 is
    // outside the run.
    const int16_t two[8] = {0x7FFF, 0x7FFF, 0, 0, 0, 0, 0x7FFF, 0};
    ASSERT_EQ(s.SetScanline(0, 0, 5, reinterpret_cast<const XGE_NCH_COLOR*>(two), 2), 0);
    const uint8_t* r = s.GetSurfacePointer(0, 0);
    // The second colour has alpha 0: its pixels keep the white page.
    const uint8_t expect[18] = {255, 0, 0, 255, 255, 255, 255, 0, 0, 255, 255, 255, 255, 0, 0, 255, 255, 255};
    EXPECT_EQ(std::memcmp(r, expect, 18), 0);
    // Row 2 of a two-row page and a negative x are refused, but x equal to the width returns 0.
    EXPECT_EQ(s.SetScanline(0, 2, 1, TestColour{0x7FFF}.get(), 1), 1);
    EXPECT_EQ(s.SetScanline(-1, 0, 1, TestColour{0x7FFF}.get(), 1), 1);
    EXPECT_EQ(s.SetScanline(6, 0, 1, TestColour{0x7FFF}.get(), 1), 0);

    // Source pixels hold alpha first, then three channels. Alpha 255 copies the colour, 0 keeps
    // the page, 128 blends.
    const uint8_t src[12] = {255, 10, 20, 30, 0, 1, 1, 1, 128, 200, 100, 0};
    ASSERT_EQ(s.SetScanline(0, 1, 3, src, nullptr, false), 0);
    const uint8_t* q = s.GetSurfacePointer(0, 1);
    EXPECT_EQ(std::memcmp(q, "\x0a\x14\x1e\xff\xff\xff", 6), 0);
    EXPECT_EQ(q[6], xge_blend::pageBlendBytes(255, 128, 200));
    EXPECT_EQ(q[8], xge_blend::pageBlendBytes(255, 128, 0));
    // With the last argument true the source is read backwards, so the pointer must name the last
    // source pixel: src + 8 goes to x = 3, and 10, 20, 30 ends up at x = 5.
    ASSERT_EQ(s.SetScanline(3, 1, 3, src + 8, nullptr, true), 0);
    EXPECT_EQ(std::memcmp(s.GetSurfacePointer(5, 1), "\x0a\x14\x1e", 3), 0);

    // In 16-bit sources 0x7FFF is a full channel and becomes 0xFF, 0x4000 becomes 0x80, and an
    // alpha of 0xFFFF counts as opaque.
    const uint16_t wide[8] = {0xFFFF, 0x7FFF, 0, 0x4000, 0x4000, 0, 0, 0};
    ASSERT_EQ(s.SetScanline(0, 0, 2, wide, nullptr), 0);
    EXPECT_EQ(std::memcmp(s.GetSurfacePointer(0, 0), "\xff\x00\x80", 3), 0);
    const uint8_t* h = s.GetSurfacePointer(1, 0);
    // This pixel is still white from the first write, hence the backdrop of 255; alpha 0x4000 acts
    // as byte alpha 0x80.
    EXPECT_EQ(h[0], xge_blend::pageBlendBytes(255, 0x80, 0));
    EXPECT_EQ(s.SetScanlineAlpha(0, 0, 1, TestColour{0}.get(), 1), 3);
    uint8_t px[3];
    EXPECT_EQ(s.SetPixelAlpha(px, TestColour{0}.get()), nullptr);
}

TEST_F(PageSurface, HandedOutBlockIsNotFreedAndNewBlocksAreOwnedAgain) {
    GenericRGB_Surface s;
    s.SetOutputFormat(XGE_OUTPUT_BITMAP, nullptr);
    ASSERT_EQ(s.SetDimensions(8, 8), 0);
    ASSERT_EQ(s.AllocateSurface(), 0);
    RasterImageInfo info;
    // The address has to be fetched before ownership is given up: GetSurfacePointer returns null
    // afterwards, and the caller could not free the block.
    s.GetRasterImageInfo(&info);
    s.ReleaseSurfaceOwnership();
    EXPECT_FALSE(s.IsAllocated());
    EXPECT_EQ(s.GetSurfacePointer(), nullptr);
    s.ReleaseSurface();  // must not free the handed-out block
    info.pixels[0] = 1;
    std::free(info.pixels);
    // The next page's block belongs to the surface again and is freed with it
    // (the sanitizer build reports a leak otherwise).
    ASSERT_EQ(s.AllocateSurface(), 0);
    EXPECT_TRUE(s.IsAllocated());
    EXPECT_TRUE(s.m_ownsPixels);
}

TEST_F(PageSurface, EncoderLayoutChangeKeepsThePageBlock) {
    RegisterFileOutput();
    GenericRGB_Surface s;
    s.SetResolution(96, 96);
    s.SetPixelFormat(XGE_PIXEL_XRGB);
    ASSERT_EQ(s.SetDimensions(4, 4), 0);
    ASSERT_EQ(s.AllocateSurface(), 0);
    s.SetOutputName("page.bmp");
    ASSERT_EQ(s.StartPage(), 0);
    // StartPage switches the surface from XRGB to the BGR layout used for BMP, so a row of 4
    // pixels shrinks from 16 to 12 bytes.
    EXPECT_EQ(s.m_pixelFormat, XGE_PIXEL_BGR);
    ASSERT_TRUE(s.IsAllocated());
    EXPECT_EQ(s.m_stride, 12u);
    EXPECT_EQ(s.OutputSurface(), 0);
    EXPECT_EQ(s.EndDocument(), 0);
    ClearDataOutputList();
    EXPECT_EQ(access("page.bmp", F_OK), 0);
}

TEST(Halftone, ExtremesIgnoreTheThresholdAndLevelsAreBalanced) {
    std::vector<uint8_t> black(3 * 256, 0), white(3 * 256, 255);
    uint8_t bits[32];
    // A step of 17 visits 16 rows, with 0 and 255 among them. The fifth argument flips the
    // polarity: black gives clear bits with 0 and set bits with 1.
    for (int y = 0; y < 256; y += 17) {
        halftone_row(black.data(), bits, y, 256, 0, nullptr);
        for (uint8_t b : bits) ASSERT_EQ(b, 0x00);
        halftone_row(black.data(), bits, y, 256, 1, nullptr);
        for (uint8_t b : bits) ASSERT_EQ(b, 0xFF);
        halftone_row(white.data(), bits, y, 256, 0, nullptr);
        for (uint8_t b : bits) ASSERT_EQ(b, 0xFF);
        halftone_row(white.data(), bits, y, 256, 1, nullptr);
        for (uint8_t b : bits) ASSERT_EQ(b, 0x00);
    }
    // Padding bits after the last pixel are clear.
    halftone_row(white.data(), bits, 0, 10, 0, nullptr);
    // The leftmost pixel takes the highest bit: ten white pixels fill one byte and the top two
    // bits of the next, 0xC0.
    EXPECT_EQ(bits[0], 0xFF);
    EXPECT_EQ(bits[1], 0xC0);
    // With 65536 cells, a balanced matrix holds each of the 256 thresholds 256 times; otherwise
    // some grey levels would get too many light pixels.
    int histogram[256] = {};
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) ++histogram[dither_matrix[y][x]];
    for (int v = 0; v < 256; ++v) EXPECT_EQ(histogram[v], 256) << v;
    EXPECT_EQ(gamma22[0], 0);
    EXPECT_EQ(gamma22[255], 255);
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(gamma22[i], 255.0 * std::pow(i / 255.0, 1 / 2.2), 1.0) << i;
    // Mid grey comes out near the gamma-corrected share of light pixels.
    std::vector<uint8_t> grey(3 * 256, 128);
    // Level 128 maps to about 186 in the gamma table, so roughly 186 / 256 = 0.73 of the 65536
    // pixels should be light.
    int light = 0;
    for (int y = 0; y < 256; ++y) {
        halftone_row(grey.data(), bits, y, 256, 0, nullptr);
        for (uint8_t b : bits) light += __builtin_popcount(b);
    }
    EXPECT_NEAR(light / 65536.0, gamma22[128] / 256.0, 0.01);
}

}  // namespace
