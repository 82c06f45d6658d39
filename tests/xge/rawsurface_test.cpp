// The memory surface: pre-fill, bands, writers and their bounds, read-back.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/XGE_ImageDecoder.h"
#include "surface/RAW_Surface.h"
#include "surface/blend.h"
#include "surface_test_util.h"

namespace {

// Copies the bytes of one pixel so it can be compared with a literal. Outside the surface the
// result is empty, so a comparison fails, but indexing it needs a valid pixel.
std::vector<uint8_t> Pixel(RAW_Surface& s, int x, int y) {
    const uint8_t* p = s.GetSurfacePointer(x, y);
    return p ? std::vector<uint8_t>(p, p + s.m_bytesPerPixel) : std::vector<uint8_t>{};
}

using Bytes = std::vector<uint8_t>;

// One channel takes the fill value as it is. With four or five channels it goes to the first byte
// and the rest become 255. With two or three it is ignored and all bytes are 255.
TEST(RawSurfaceFill, FillRulesByChannelCount) {
    struct Case {
        int channels, fill;
        Bytes pixel;
    };
    const Case cases[] = {
        {1, 0, {0}},
        {1, 77, {77}},
        {2, 0, {255, 255}},
        {3, 9, {255, 255, 255}},
        {4, 0, {0, 255, 255, 255}},
        {4, 200, {200, 255, 255, 255}},
        {5, 3, {3, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        // A negative height asks for banded storage with that many rows; both layouts must
        // pre-fill alike.
        for (int height : {5, -5}) {
            RAW_Surface s(3, height, 8, c.channels, c.fill);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 3; ++x)
                    ASSERT_EQ(Pixel(s, x, y), c.pixel) << c.channels << " channels, height " << height;
        }
    }
}

TEST(RawSurfaceFill, ContiguousGeometry) {
    RAW_Surface s(10, 7, 8, 4, -1);
    EXPECT_FALSE(s.IsBanded());
    EXPECT_EQ(s.m_stride, 40u);
    EXPECT_EQ(s.m_totalBytes, 280u);
    EXPECT_EQ(s.m_bytesPerPixel, 4u);
    EXPECT_FLOAT_EQ(s.m_extentX, 10.f);
    EXPECT_FLOAT_EQ(s.m_extentY, 7.f);
    EXPECT_EQ(s.HaveData(3), 1);
    EXPECT_EQ(s.GetSurfacePointer(0, 7), nullptr);
    EXPECT_EQ(s.GetSurfacePointer(10, 0), nullptr);
    EXPECT_EQ(s.GetSurfacePointer(-1, 0), nullptr);
    RAW_Surface deep(3, 2, 16, 3, 0);
    EXPECT_EQ(deep.m_bytesPerPixel, 6u);
    EXPECT_EQ(deep.m_decoder.m_bytesPerChannel, 2);
}

TEST(RawSurfaceFill, ImpossibleSizesLeaveAnEmptySurface) {
    // A row of 2^30 pixels of 4 bytes needs 2^32 bytes, which wraps to 0 in 32-bit arithmetic.
    // Both storage kinds must refuse the size, keep the extents at 0 and make writers return 1.
    for (int height : {1 << 30, -(1 << 30)}) {
        RAW_Surface s(1 << 30, height, 8, 4, 0);
        EXPECT_EQ(s.GetSurfacePointer(0, 0), nullptr);
        EXPECT_EQ(s.m_extentX, 0.f);
        EXPECT_EQ(s.m_extentY, 0.f);
        EXPECT_EQ(s.SetScanline(0, 0, 4, TestColour{0x7FFF, 1, 2, 3}.get(), 1), 1);
    }
}

TEST(RawSurfaceBands, BandsAreAllocatedOnFirstUse) {
    RAW_Surface s(50, -300, 8, 4, 0);
    ASSERT_TRUE(s.IsBanded());
    EXPECT_EQ(s.m_rawBandHeight, 128u);
    // 300 / 128 + 1 = 3. The same formula gives 20 / 20 + 1 = 2 in the next test, so the table can
    // cover more rows than the surface has.
    EXPECT_EQ(s.m_rawBandCount, 3u);
    EXPECT_EQ(s.AllocatedBands(), 0u);
    EXPECT_EQ(s.HaveData(200), 0);
    // Row 200 lies in band 200 / 128 = 1, which holds rows 128 to 255. Only that band is
    // allocated, so row 127 still has no data.
    ASSERT_EQ(s.SetScanline(0, 200, 50, TestColour{0x7FFF, 100, 50, 25}.get(), 1), 0);
    EXPECT_EQ(s.AllocatedBands(), 1u);
    EXPECT_NE(s.m_bands[1], nullptr);
    EXPECT_EQ(s.HaveData(200), 1);
    EXPECT_EQ(s.HaveData(128), 1);
    EXPECT_EQ(s.HaveData(127), 0);
    // Colour values lose 7 bits on the way to a byte: 0x7FFF gives 255, while 100, 50 and 25 all
    // give 0. The pixel is opaque black.
    EXPECT_EQ(Pixel(s, 49, 200), (Bytes{255, 100 >> 7, 50 >> 7, 25 >> 7}));
    EXPECT_EQ(Pixel(s, 0, 201), (Bytes{0, 255, 255, 255}));
    // Rows past the height are refused even though the band table has room.
    EXPECT_EQ(s.SetScanline(0, 300, 5, TestColour{0x7FFF, 1, 2, 3}.get(), 1), 1);
    // Row 383 is the last that three bands of 128 could hold. Refusing it must not allocate band 2
    // either.
    EXPECT_EQ(s.GetSurfacePointer(0, 383), nullptr);
    EXPECT_EQ(s.AllocatedBands(), 1u);
}

TEST(RawSurfaceBands, SmallBandedSurfaceUsesItsHeight) {
    RAW_Surface s(4, -20, 8, 1, 5);
    EXPECT_EQ(s.m_rawBandHeight, 20u);
    EXPECT_EQ(s.m_rawBandCount, 2u);
    EXPECT_EQ(Pixel(s, 3, 19), (Bytes{5}));
}

TEST(RawSurfaceWriters, BoundsOriginAndClamping) {
    RAW_Surface s(8, 4, 8, 4, 0);
    const TestColour red{0x7FFF, 0x7FFF, 0, 0};
    EXPECT_EQ(s.SetScanline(8, 0, 4, red.get(), 1), 0);  // x = width: nothing
    EXPECT_EQ(s.SetScanline(-1, 0, 4, red.get(), 1), 1);
    EXPECT_EQ(s.SetScanline(0, -1, 4, red.get(), 1), 1);
    EXPECT_EQ(s.SetScanline(0, 4, 4, red.get(), 1), 1);
    // The span is cut to the 8 - 6 = 2 pixels left in the row; uncut, it would run on into row 1.
    EXPECT_EQ(s.SetScanline(6, 0, 1000, red.get(), 1), 0);
    EXPECT_EQ(Pixel(s, 5, 0), (Bytes{0, 255, 255, 255}));
    EXPECT_EQ(Pixel(s, 7, 0), (Bytes{255, 255, 0, 0}));
    EXPECT_EQ(Pixel(s, 0, 1), (Bytes{0, 255, 255, 255}));  // the next row is untouched
    // The origin is added before the bounds check: (0, 2) lands on (2, 3), x = -3 becomes -1, and
    // y = 3 becomes 4, which is past the last row.
    s.m_originX = 2;
    s.m_originY = 1;
    EXPECT_EQ(s.SetScanline(0, 2, 1, red.get(), 1), 0);
    EXPECT_EQ(Pixel(s, 2, 3), (Bytes{255, 255, 0, 0}));
    EXPECT_EQ(s.SetScanline(-3, 0, 1, red.get(), 1), 1);
    EXPECT_EQ(s.SetScanline(0, 3, 1, red.get(), 1), 1);

    const uint8_t cov[4] = {255, 255, 255, 255};
    s.m_originX = s.m_originY = 0;
    EXPECT_EQ(s.SetScanline(8, 0, 4, red.get(), cov), 0);
    EXPECT_EQ(s.SetScanline(0, 9, 4, red.get(), cov), 1);
}

TEST(RawSurfaceWriters, ColourArrayPerPixelAndSolid) {
    RAW_Surface s(4, 1, 8, 4, 0);
    // One colour per pixel, four values each; a transparent destination takes it as is.
    const int16_t colours[16] = {0, 1 << 7, 2 << 7, 3 << 7,  0x7FFF, 0x7FFF, 0, 0,
                                 0x4000, 0, 0x7FFF, 0, 0x7FFF, 10 << 7, 20 << 7, 30 << 7};
    // The final argument counts the colours, here one for each pixel. Pixel 0 has alpha 0 and is
    // stored all the same, because the destination alpha is 0 too.
    ASSERT_EQ(s.SetScanline(0, 0, 4, reinterpret_cast<const XGE_NCH_COLOR*>(colours), 4), 0);
    EXPECT_EQ(Pixel(s, 0, 0), (Bytes{0, 1, 2, 3}));
    EXPECT_EQ(Pixel(s, 1, 0), (Bytes{255, 255, 0, 0}));
    EXPECT_EQ(Pixel(s, 2, 0), (Bytes{128, 0, 255, 0}));
    EXPECT_EQ(Pixel(s, 3, 0), (Bytes{255, 10, 20, 30}));
    // A single colour over all pixels: half-transparent green over the row.
    ASSERT_EQ(s.SetScanline(0, 0, 4, TestColour{0x4000, 0, 0x7FFF, 0}.get(), 1), 0);
    uint8_t expect[4] = {255, 255, 0, 0};
    // The expected pixel comes from rawBlendPixel itself, so this ties the row writer to the pixel
    // blend and does not check the blend formula.
    xge_blend::rawBlendPixel(expect, TestColour{0x4000, 0, 0x7FFF, 0}.v, 4);
    EXPECT_EQ(Pixel(s, 1, 0), Bytes(expect, expect + 4));
    // Over a painted pixel, a colour with alpha 0 changes nothing, unlike the store into a
    // transparent one above.
    EXPECT_EQ(s.SetScanline(0, 0, 4, TestColour{0, 1, 1, 1}.get(), 1), 0);
    EXPECT_EQ(Pixel(s, 1, 0), Bytes(expect, expect + 4));
}

TEST(RawSurfaceWriters, AlphaWriters) {
    RAW_Surface s(4, 1, 8, 4, 200);
    // One colour on four channels: alpha = g * alpha >> 8.
    ASSERT_EQ(s.SetScanlineAlpha(0, 0, 2, TestColour{0x4000}.get(), 1), 0);
    // 0x4000 >> 7 = 128, then 129 * 200 = 25800, and 25800 >> 8 = 100. The added 1 turns 255 into
    // 256, so full alpha keeps the old value exactly.
    EXPECT_EQ(Pixel(s, 0, 0)[0], (((0x4000 >> 7) + 1) * 200) >> 8);
    EXPECT_EQ(Pixel(s, 2, 0)[0], 200);
    RAW_Surface mask(4, 1, 8, 1, 255);
    const int16_t alphas[2] = {0x2000, 0x7FFF};
    ASSERT_EQ(mask.SetScanlineAlpha(0, 0, 4, reinterpret_cast<const XGE_NCH_COLOR*>(alphas), 2), 0);
    EXPECT_EQ(Pixel(mask, 0, 0)[0], 0x2000 >> 7);
    EXPECT_EQ(Pixel(mask, 1, 0)[0], 255);
    EXPECT_EQ(Pixel(mask, 2, 0)[0], 0x2000 >> 7);
    ASSERT_EQ(mask.SetScanlineAlpha(0, 0, 1, TestColour{0x4000}.get(), 3), 0);
    // Pixel 0 holds 64 by now: 64 * 16384 / 255 = 4112, and 4112 >> 7 = 32.
    EXPECT_EQ(Pixel(mask, 0, 0)[0], (64 * 0x4000 / 255) >> 7);

    uint8_t p[4] = {100, 1, 2, 3};
    EXPECT_EQ(s.SetPixelAlpha(p, TestColour{0x7FFF}.get()), p + 4);
    EXPECT_EQ(p[0], (100 * 0x7FFF / 255) >> 7);

    // Byte rows: multiply or copy the alpha, forwards and backwards.
    const uint8_t src[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    RAW_Surface t(4, 1, 8, 4, 255);
    // Going backwards, the pointer names the first byte to read, not the start of the buffer: src
    // + 7 gives 80, 70, 60.
    ASSERT_EQ(t.CopyScanlineAlpha(0, 0, 3, src + 7, nullptr, true), 0);
    EXPECT_EQ(Pixel(t, 0, 0)[0], 80);
    EXPECT_EQ(Pixel(t, 2, 0)[0], 60);
    // A step of 2 reads 10 and 30. They multiply the 80 and 70 left by the copy above, so the
    // order of the two calls matters.
    ASSERT_EQ(t.SetScanlineAlpha(0, 0, 2, src, nullptr, false, 2), 0);
    EXPECT_EQ(Pixel(t, 0, 0)[0], xge_blend::mul255(80, 10));
    EXPECT_EQ(Pixel(t, 1, 0)[0], xge_blend::mul255(70, 30));
}

TEST(RawSurfaceWriters, BytePixelRowsBlendAndCopy) {
    RAW_Surface s(3, 1, 8, 4, 0);
    const uint8_t src[12] = {255, 1, 2, 3, 0, 9, 9, 9, 128, 200, 100, 50};
    const uint8_t cov[3] = {255, 255, 64};
    // Source alpha 0 leaves the pre-fill of pixel 1 alone. For pixel 2, coverage 64 scales the
    // alpha to about 128 * 64 / 255 = 32, while the colour bytes are stored unblended because the
    // destination is transparent.
    ASSERT_EQ(s.SetScanline(0, 0, 3, src, cov, false), 0);
    EXPECT_EQ(Pixel(s, 0, 0), (Bytes{255, 1, 2, 3}));
    EXPECT_EQ(Pixel(s, 1, 0), (Bytes{0, 255, 255, 255}));
    EXPECT_EQ(Pixel(s, 2, 0), (Bytes{uint8_t(xge_blend::mul255(128, 64)), 200, 100, 50}));
    // Reverse: the source steps backwards from the given pixel.
    RAW_Surface r(3, 1, 8, 4, 0);
    ASSERT_EQ(r.SetScanline(0, 0, 3, src + 8, nullptr, true), 0);
    EXPECT_EQ(Pixel(r, 0, 0), (Bytes{128, 200, 100, 50}));
    EXPECT_EQ(Pixel(r, 2, 0), (Bytes{255, 1, 2, 3}));
    // Copies take the step byte when given.
    RAW_Surface c(2, 1, 8, 4, 0);
    ASSERT_EQ(c.CopyScanline(0, 0, 2, src, nullptr, false, 8), 0);
    EXPECT_EQ(Pixel(c, 1, 0), (Bytes{128, 200, 100, 50}));
    // A step of 0 stands for the pixel size of 4, so going backwards from src + 4 reaches src.
    ASSERT_EQ(c.CopyScanline(0, 0, 2, src + 4, nullptr, true, 0), 0);
    EXPECT_EQ(Pixel(c, 1, 0), (Bytes{255, 1, 2, 3}));
}

TEST(RawSurfaceWriters, CoverageAndBitWriters) {
    RAW_Surface s(10, 1, 8, 4, 0);
    const TestColour c{0x7FFF, 0x7FFF, 0x7FFF, 0};
    const uint8_t bits[2] = {0x0A, 0xC0};  // from bit offset 4: 1 0 1 0 1 1
    // Bits are taken from the highest down, and the span crosses into the second byte after four
    // pixels. Pixel 6 lies past the count and stays transparent.
    ASSERT_EQ(s.SetScanline1bpp(0, 0, 6, c.get(), bits, 4), 0);
    EXPECT_EQ(Pixel(s, 0, 0)[0], 255);
    EXPECT_EQ(Pixel(s, 1, 0)[0], 0);
    EXPECT_EQ(Pixel(s, 2, 0)[0], 255);
    EXPECT_EQ(Pixel(s, 3, 0)[0], 0);
    EXPECT_EQ(Pixel(s, 5, 0)[0], 255);
    EXPECT_EQ(Pixel(s, 6, 0)[0], 0);

    RAW_Surface g(4, 1, 8, 4, 0);
    const uint8_t cov[4] = {0, 255, 51, 51};
    g.GetSurfacePointer(3, 0)[0] = 1;  // non-zero destination alpha: full colour alpha
    // Pixels 2 and 3 have equal coverage and differ only in destination alpha. Over alpha 0 the
    // colour alpha is scaled: 16384 * 51 / 255 = 3276, and 3276 >> 7 = 25. Over alpha 1 it is
    // stored whole, as 128.
    ASSERT_EQ(g.SetScanlineGlyphOpacity(0, 0, 4, TestColour{0x4000, 0x7FFF, 0, 0}.get(), cov), 0);
    EXPECT_EQ(Pixel(g, 0, 0), (Bytes{0, 255, 255, 255}));
    EXPECT_EQ(Pixel(g, 1, 0), (Bytes{0x4000 >> 7, 255, 0, 0}));
    EXPECT_EQ(Pixel(g, 2, 0), (Bytes{uint8_t((0x4000 * 51 / 255) >> 7), 255, 0, 0}));
    EXPECT_EQ(Pixel(g, 3, 0), (Bytes{0x4000 >> 7, 255, 0, 0}));
    const uint8_t one[1] = {0x40};
    // The bits of 0x40 start 0, 1, so only pixel 1 is written. Its alpha drops from 128 to 64: the
    // glyph writer replaces the pixel and does not blend.
    ASSERT_EQ(g.SetScanlineGlyphOpacity1bpp(0, 0, 2, TestColour{0x2000, 0, 0x7FFF, 0}.get(), one, 0), 0);
    EXPECT_EQ(Pixel(g, 0, 0), (Bytes{0, 255, 255, 255}));
    EXPECT_EQ(Pixel(g, 1, 0), (Bytes{0x2000 >> 7, 0, 255, 0}));
}

TEST(RawSurfaceRead, DecoderReadsBackAndAnswersTransparentOutside) {
    RAW_Surface s(3, 2, 8, 4, 0);
    ASSERT_EQ(s.SetPixel(1, 1, TestColour{0x7FFF, 0x7FFF, 0, 0}.get()), 0);
    RAW_ImageDecoder& d = s.m_decoder;
    EXPECT_EQ(d.m_width, 3u);
    EXPECT_EQ(d.m_height, 2u);
    EXPECT_EQ(d.IsAlphaChannel(), 1);
    EXPECT_EQ(d.GetAlphaChannel(), 0);
    EXPECT_EQ(d.AlphaChannelOpaq(), 0);
    EXPECT_EQ(d.GetScanlineSize(), 12u);
    uint8_t px[4];
    ASSERT_EQ(d.GetPixel(1, 1, px), 0);
    EXPECT_EQ(Bytes(px, px + 4), (Bytes{255, 255, 0, 0}));
    // Reading outside succeeds and answers alpha 0 with white, or plain white where there is no
    // alpha channel.
    ASSERT_EQ(d.GetPixel(3, 0, px), 0);
    EXPECT_EQ(Bytes(px, px + 4), (Bytes{0, 255, 255, 255}));
    RAW_Surface rgb(2, 2, 8, 3, 0);
    EXPECT_EQ(rgb.m_decoder.GetAlphaChannel(), -1);
    ASSERT_EQ(rgb.m_decoder.GetPixel(0, 5, px), 0);
    EXPECT_EQ(Bytes(px, px + 3), (Bytes{255, 255, 255}));
}

TEST(RawSurfaceRead, AverageAndSave) {
    RAW_Surface s(2, 1, 8, 4, 0);
    ASSERT_EQ(s.SetPixel(0, 0, TestColour{0x7FFF, 0, 100 << 7, 0}.get()), 0);
    // Pixel 1 is still the white pre-fill. The means are 255 / 2 = 127 for red and blue and 355 /
    // 2 = 177 for green, so a transparent pixel counts in full.
    EXPECT_EQ(s.AverageSurfaceColor(), 0xFF000000u | (127u << 16) | (177u << 8) | 127u);
    const std::string prefix = ::testing::TempDir() + "rawsave";
    ASSERT_EQ(s.SaveSurface(prefix.c_str(), 3), 0);
    ASSERT_EQ(s.SaveSurface(prefix.c_str(), 4), 0);
    // The counter is process-wide: find the two files written.
    std::vector<std::string> found;
    // Counter values of one digit are tried in rising order, which puts the 3-channel file in
    // found[0]. The buffer is larger than either file, so surplus bytes would show in the
    // comparison.
    for (char n = '0'; n <= '9'; ++n) {
        const std::string name = prefix + n + "(2x1).raw";
        if (FILE* f = std::fopen(name.c_str(), "rb")) {
            uint8_t buf[16];
            found.push_back(std::string(reinterpret_cast<char*>(buf), std::fread(buf, 1, sizeof buf, f)));
            std::fclose(f);
            std::remove(name.c_str());
        }
    }
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], std::string("\x00\x64\x00\xff\xff\xff", 6));
    EXPECT_EQ(found[1], std::string("\xff\x00\x64\x00\x00\xff\xff\xff", 8));
    EXPECT_EQ(s.SaveSurface("/nonexistent-dir/x", 4), 1);
}

// A decoder over a 3-channel memory surface, as the file decoders build them.
class HeldImage : public XGE_ImageDecoder {
public:
    // m_pixels points at the member held, so nothing is freed by hand. Each pixel stores its own x
    // and y, and at the 10 x 4 size used below no byte equals the 0xEE marker.
    HeldImage(int w, int h) : XGE_ImageDecoder(nullptr, nullptr, 96, 96, nullptr), held(w, h, 8, 3, 0) {
        m_pixels = &held;
        m_channels = 3;
        m_bytesPerChannel = 1;
        m_width = uint32_t(w);
        m_height = uint32_t(h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = held.GetSurfacePointer(x, y);
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                p[2] = 7;
            }
    }
    RAW_Surface held;
};

TEST(ImageDecoderBase, GetScanlineClipsTheSpan) {
    HeldImage img(10, 4);
    struct Case {
        int x, y;
        unsigned count;
        int result;
        int firstByte;  // where the copy starts in dst, -1 for none
        int pixels;
    };
    const Case cases[] = {
        {-3, 0, 10, 0, 9, 7},     {0, 0, 10, 0, 0, 10},   {4, 1, 100, 0, 0, 6}, {-3, 0, 3, 0, -1, 0},
        {-5, 0, 2, 0, -1, 0},     {10, 0, 5, 0, -1, 0},   {25, 0, 5, 0, -1, 0}, {0, -1, 5, 1, -1, 0},
        {0, 4, 5, 1, -1, 0},
    };
    // For x = -3 and count 10, three pixels fall left of the image: the copy starts at dst[9] and
    // writes 7 pixels, keeping dst aligned with the requested span. Spans beside the image return
    // 0, rows outside it return 1.
    for (const Case& c : cases) {
        uint8_t dst[64];
        std::memset(dst, 0xEE, sizeof dst);
        const unsigned room = c.firstByte < 0 ? 0 : unsigned(c.firstByte + 3 * c.pixels);
        ASSERT_LE(room, sizeof dst);
        EXPECT_EQ(img.GetScanline(c.x, c.y, c.count, dst), c.result) << c.x << "," << c.y;
        int written = 0;
        for (uint8_t b : dst) written += b != 0xEE;
        EXPECT_EQ(written, 3 * c.pixels) << c.x << "," << c.y;
        if (c.pixels) {
            const int x0 = c.x < 0 ? 0 : c.x;
            EXPECT_EQ(dst[c.firstByte], x0);
            EXPECT_EQ(dst[c.firstByte + 1], c.y);
        }
    }
    EXPECT_EQ(img.SetScanPtr(0, 4), nullptr);
    EXPECT_EQ(img.SetScanPtr(-1, 0), nullptr);
    EXPECT_EQ(img.SetScanPtr(2, 3), img.held.GetSurfacePointer(2, 3));
    uint8_t px[3];
    EXPECT_EQ(img.GetPixel(9, 3, px), 0);
    EXPECT_EQ(px[0], 9);
    EXPECT_EQ(img.IsAlphaChannel(), 0);
    EXPECT_EQ(img.GetAlphaChannel(), -1);
    HeldImage empty(1, 1);
    empty.m_pixels = nullptr;
    EXPECT_EQ(empty.GetScanline(0, 0, 1, px), 1);
    EXPECT_EQ(empty.GetPixel(0, 0, px), 1);
    EXPECT_EQ(empty.SetScanPtr(0, 0), nullptr);
}

// Random spans at random origins into contiguous and banded surfaces; any
// write outside a block is caught by the sanitizer build.
TEST(RawSurfaceStress, RandomSpansStayInside) {
    std::mt19937 rng(20261231);
    std::uniform_int_distribution<int> coord(-300, 300), len(-5, 400), byte(0, 255), q(0, 0x7FFF);
    for (int round = 0; round < 24; ++round) {
        const int w = 1 + byte(rng), h = 1 + byte(rng);
        const int channels = round % 3 == 0 ? 1 : 4;
        RAW_Surface s(w, round % 2 ? -h : h, 8, channels, 0);
        // 500 entries exceed the longest span of 400, so an access out of range comes from a
        // writer and not from short test data.
        std::vector<uint8_t> src(4 * 500), cov(500);
        for (auto& b : src) b = uint8_t(byte(rng));
        for (auto& b : cov) b = uint8_t(byte(rng));
        int16_t colours[4 * 500];
        for (auto& v : colours) v = int16_t(q(rng));
        const auto* cs = reinterpret_cast<const XGE_NCH_COLOR*>(colours);
        for (int i = 0; i < 400; ++i) {
            s.m_originX = coord(rng) / 4;
            s.m_originY = coord(rng) / 4;
            const int x = coord(rng), y = coord(rng), n = len(rng);
            const uint8_t* row = src.data() + 4 * 499;
            // Return values are ignored, since many spans are meant to be refused. 400 passes over
            // 11 writers run each at least 36 times.
            switch (i % 11) {
                case 0: s.SetScanline(x, y, n, cs, n); break;
                case 1: s.SetScanline(x, y, n, cs, 1); break;
                case 2: s.SetScanline(x, y, n, src.data(), cov.data(), false); break;
                case 3: s.SetScanline(x, y, n, row, nullptr, true); break;
                case 4: s.CopyScanline(x, y, n, src.data(), nullptr, false, 4); break;
                case 5: s.SetScanline(x, y, n, cs, cov.data()); break;
                case 6: s.SetScanline1bpp(x, y, n, cs, cov.data(), 3); break;
                case 7: s.SetScanlineGlyphOpacity(x, y, n, cs, cov.data()); break;
                case 8: s.SetScanlineAlpha(x, y, n, cs, 7); break;
                case 9: s.CopyScanlineAlpha(x, y, n, src.data() + 499, nullptr, true); break;
                case 10: s.SetScanlineAlpha(x, y, n, src.data(), nullptr, false, 1); break;
            }
        }
        // Holds 400 pixels of 4 bytes, the longest read. Negative lengths are raised to 0, because
        // as unsigned they would become huge counts.
        uint8_t out[4 * 400];
        for (int i = 0; i < 50; ++i)
            s.m_decoder.GetScanline(coord(rng), coord(rng), unsigned(std::max(0, len(rng))), out);
    }
}

}  // namespace
