// Base behaviour of the surface interface: geometry, bands, generic writers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "surface/GenericRGB_Surface.h"
#include "surface/RAW_Surface.h"
#include "surface/XGE_Surface.h"
#include "surface_test_util.h"

namespace {

// Records the alpha each pixel write receives; pixels are 4 bytes.
class RecordingSurface : public XGE_Surface {
public:
    // Both colour-array writers are stubbed to report success, so the only alphas recorded come
    // from SetPixel.
    XGE_STATUS SetScanline(int, int, int, const XGE_NCH_COLOR*, int) override { return 0; }
    XGE_STATUS SetScanlineAlpha(int, int, int, const XGE_NCH_COLOR*, int) override { return 0; }
    // Logs channel 0, the alpha, and leaves the memory alone. Returning the address one pixel
    // further on keeps a caller that walks a row by the returned pointer in step.
    uint8_t* SetPixel(uint8_t* p, const XGE_NCH_COLOR* c) override {
        alphas.push_back(XGE_ColorValues(c)[0]);
        return p + m_bytesPerPixel;
    }
    uint8_t* SetPixelAlpha(uint8_t* p, const XGE_NCH_COLOR*) override { return p + m_bytesPerPixel; }
    using XGE_Surface::SetPixel;
    using XGE_Surface::SetScanline;
    std::vector<int> alphas;
};

TEST(SurfaceGeometry, SetDimensionsWithAndWithoutBands) {
    struct Case {
        uint32_t dpi, bandHeight;
        float w, h;
        uint32_t width, pageHeight, rows, bands;
    };
    // Sizes are given in 1/96 inch and scaled by dpi / 96, so 816 at 300 dpi gives 816 * 300 / 96
    // = 2550 pixels. With bands, the rows held are the smaller of band height and page height, and
    // the band count rounds up: 250 rows in bands of 100 make 3, while a band of 300 shrinks to
    // the page's 250 and makes 1. A band height of 0 means no banding, with a count of 0.
    const Case cases[] = {
        {96, 0, 250.f, 250.f, 250, 250, 250, 0},
        {96, 100, 250.f, 250.f, 250, 250, 100, 3},
        {96, 300, 10.f, 250.f, 10, 250, 250, 1},
        {300, 0, 816.f, 1056.f, 2550, 3300, 3300, 0},
        {150, 0, 1.9f, 1.9f, 2, 2, 2, 0},  // 2.96875 truncates to 2
    };
    for (const Case& c : cases) {
        RecordingSurface s;
        s.SetResolution(c.dpi, c.dpi);
        s.m_bandHeight = c.bandHeight;
        ASSERT_EQ(s.SetDimensions(c.w, c.h), 0);
        EXPECT_EQ(s.m_width, c.width);
        EXPECT_EQ(s.m_pageHeight, c.pageHeight);
        EXPECT_EQ(s.m_rows, c.rows);
        EXPECT_EQ(s.m_bandCount, c.bands);
        EXPECT_EQ(s.m_stride, c.width * 4);
        EXPECT_FLOAT_EQ(s.m_extentX, float(c.width) / float(c.dpi));
        // The vertical extent follows the rows held, not the page: bands of 100 rows at 96 dpi
        // give 100 / 96 inch although the page has 250 rows.
        EXPECT_FLOAT_EQ(s.m_extentY, float(c.rows) / float(c.dpi));
    }
}

TEST(SurfaceGeometry, SetDimensionsRefusesBadSizes) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // At the default 96 dpi one unit is one pixel, so the last entry shows that the side limit
    // itself is already refused. The -0.5 entry shows that a negative size fails even where
    // truncation would have made it 0.
    const float bad[][2] = {{nan, 10}, {10, nan}, {inf, 10}, {10, -inf}, {-1, 10}, {10, -0.5f},
                            {1e9f, 10}, {10, 3.4e38f}, {float(XGE_MAX_SURFACE_SIDE), 1}};
    for (const auto& b : bad) {
        RecordingSurface s;
        // A good size goes in first, so that the checks below can tell that a refused call leaves
        // the earlier dimensions in place.
        ASSERT_EQ(s.SetDimensions(20, 30), 0);
        EXPECT_EQ(s.SetDimensions(b[0], b[1]), 1) << b[0] << " x " << b[1];
        EXPECT_EQ(s.m_width, 20u);
        EXPECT_EQ(s.m_rows, 30u);
    }
}

TEST(SurfaceGeometry, ResolutionIgnoresZero) {
    RecordingSurface s;
    // Each axis is handled separately: the zero leaves the vertical resolution at its default of
    // 96, while the horizontal one changes together with its scale of dpi / 96.
    s.SetResolution(300, 0);
    EXPECT_EQ(s.m_dpiX, 300u);
    EXPECT_EQ(s.m_dpiY, 96u);
    EXPECT_FLOAT_EQ(s.m_scaleX, 300.f / 96.f);
    EXPECT_FLOAT_EQ(s.m_scaleY, 1.f);
}

TEST(SurfaceBands, EndOutputBandMovesDeviceMatrixAndStartPageResets) {
    RecordingSurface s;
    s.SetResolution(200, 200);
    s.m_bandHeight = 64;
    ASSERT_EQ(s.SetDimensions(500, 500), 0);
    s.StartPage();
    s.EndOutputBand();
    s.EndOutputBand();
    EXPECT_EQ(s.m_bandIndex, 2u);
    // The matrix offset is in 1/96 inch, not in pixels: two bands of 64 rows at 200 dpi move the
    // page up by 2 * 64 * 96 / 200 = 61.44.
    EXPECT_FLOAT_EQ(s.m_deviceMatrix.dy, -2.f * 96.f * 64.f / 200.f);
    s.StartPage();
    EXPECT_EQ(s.m_bandIndex, 0u);
    EXPECT_EQ(s.m_deviceMatrix.dy, 0.f);
    EXPECT_EQ(s.IsLastBand(), 1);
}

TEST(SurfaceAllocation, StrideDefaultsAndBlockIsReset) {
    RecordingSurface s;
    // Width and rows are set directly, without SetDimensions, so AllocateSurface has to work out
    // the stride itself: 7 pixels of 4 bytes make 28, and 3 rows make 84 bytes.
    s.m_width = 7;
    s.m_rows = 3;
    ASSERT_EQ(s.AllocateSurface(), 0);
    EXPECT_EQ(s.m_stride, 28u);
    EXPECT_EQ(s.m_allocatedBytes, 84u);
    ASSERT_TRUE(s.IsAllocated());
    // A fresh block has every byte at 255.
    for (uint32_t i = 0; i < 84; ++i) ASSERT_EQ(s.m_pixels[i], 255);
    // The arguments are column, then row: one stride of 28 plus two pixels of 4 bytes.
    EXPECT_EQ(s.GetSurfacePointer(2, 1), s.m_pixels + 28 + 8);
    EXPECT_EQ(s.GetNextRowPointer(s.m_pixels, 2), s.m_pixels + 56);
    s.ReleaseSurface();
    EXPECT_FALSE(s.IsAllocated());
    EXPECT_EQ(s.m_allocatedBytes, 0u);
}

TEST(SurfaceAllocation, OversizeBlockFailsCleanly) {
    RecordingSurface s;
    // At 4 bytes a pixel this asks for 2^42 bytes, a product that would wrap to 0 in 32 bits, so
    // the size has to be checked in wider arithmetic. Failure is status 2 with no block held.
    s.m_width = 1u << 20;
    s.m_rows = 1u << 20;
    EXPECT_EQ(s.AllocateSurface(), 2);
    EXPECT_FALSE(s.IsAllocated());
}

TEST(SurfaceWriters, GenericCoverageWriterAlphas) {
    RecordingSurface s;
    ASSERT_EQ(s.SetDimensions(16, 2), 0);
    ASSERT_EQ(s.AllocateSurface(), 0);
    const uint8_t cov[] = {0, 255, 128, 129, 1};
    ASSERT_EQ(s.SetScanline(0, 0, 5, TestColour{0x7FFF, 1, 2, 3}.get(), cov), 0);
    // An opaque colour takes its alpha straight from the coverage: shifted left by 7, with the low
    // seven bits filled once coverage exceeds 128, so that 255 reaches exactly 0x7FFF. Coverage
    // 129 gives 16512 + 127 = 16639. Zero coverage still writes a pixel, with alpha 0.
    EXPECT_EQ(s.alphas, (std::vector<int>{0, 0x7FFF, 128 << 7, (129 << 7) | 127, 1 << 7}));
    s.alphas.clear();
    ASSERT_EQ(s.SetScanline(0, 0, 5, TestColour{0x4000, 1, 2, 3}.get(), cov), 0);
    // Other alphas are scaled by coverage / 255 and truncated: 16384 * 128 / 255 gives 8224.
    EXPECT_EQ(s.alphas, (std::vector<int>{0, 0x4000, 0x4000 * 128 / 255, 0x4000 * 129 / 255, 0x4000 / 255}));
    // Transparent colours write nothing.
    s.alphas.clear();
    EXPECT_EQ(s.SetScanline(0, 0, 5, TestColour{0, 1, 2, 3}.get(), cov), 0);
    const uint8_t bits[] = {0xA5};
    EXPECT_EQ(s.SetScanline1bpp(0, 0, 8, TestColour{0, 1, 2, 3}.get(), bits, 0), 0);
    EXPECT_TRUE(s.alphas.empty());
}

TEST(SurfaceWriters, Generic1bppWriterReadsMostSignificantBitFirst) {
    RecordingSurface s;
    ASSERT_EQ(s.SetDimensions(16, 1), 0);
    ASSERT_EQ(s.AllocateSurface(), 0);
    const uint8_t bits[] = {0xA0, 0x80};
    ASSERT_EQ(s.SetScanline1bpp(0, 0, 10, TestColour{100}.get(), bits, 5), 0);
    // 0xA0 is 10100000, so pixels 0 and 2 are set, and the top bit of the second byte sets pixel
    // 8. Clear bits are written with alpha 0 rather than skipped, and the last argument, 5, does
    // not shift the first bit read.
    EXPECT_EQ(s.alphas, (std::vector<int>{100, 0, 100, 0, 0, 0, 0, 0, 100, 0}));
}

TEST(SurfaceWriters, GenericWritersStayInsideTheBlock) {
    RecordingSurface s;
    ASSERT_EQ(s.SetDimensions(4, 2), 0);
    ASSERT_EQ(s.AllocateSurface(), 0);
    const uint8_t cov[8] = {255, 255, 255, 255, 255, 255, 255, 255};
    const TestColour c{0x7FFF};
    // A row past the end or a negative column is an error, but a start at or beyond the right edge
    // is an empty success. A run that starts inside is cut at the edge: from column 2 of 4, a
    // count of 8 writes 2 pixels.
    EXPECT_EQ(s.SetScanline(0, 2, 4, c.get(), cov), 1);
    EXPECT_EQ(s.SetScanline(-1, 0, 4, c.get(), cov), 1);
    EXPECT_EQ(s.SetScanline(4, 0, 4, c.get(), cov), 0);
    EXPECT_TRUE(s.alphas.empty());
    EXPECT_EQ(s.SetScanline(2, 1, 8, c.get(), cov), 0);
    EXPECT_EQ(s.alphas.size(), 2u);
}

TEST(SurfaceDefaults, BaseOperationsAnswerTheirDefaults) {
    RecordingSurface s;
    EXPECT_EQ(s.OutputSurface(), 0);
    // The casts on the null pointers select the overload, as a bare nullptr would fit several. The
    // refusal value depends on the call: 3 for these row writers, -1 or 1 for some font and form
    // calls, 0 for others.
    EXPECT_EQ(s.SetScanline(0, 0, 1, static_cast<const uint8_t*>(nullptr), nullptr, false), 3);
    EXPECT_EQ(s.CopyScanline(0, 0, 1, nullptr, nullptr, false, 0), 3);
    EXPECT_EQ(s.SetScanline(0, 0, 1, static_cast<const uint16_t*>(nullptr), nullptr), 3);
    EXPECT_EQ(s.SetScanlineGlyphOpacity(0, 0, 1, nullptr, nullptr), 3);
    EXPECT_EQ(s.CopyScanlineAlpha(0, 0, 1, nullptr, nullptr, false), 3);
    EXPECT_EQ(s.GetOutputName(), nullptr);
    EXPECT_EQ(s.HaveData(0), 0);
    EXPECT_EQ(s.VectorSupport(), 0);
    EXPECT_EQ(s.AddFontFromFile("x", false, false, false, 0), -1);
    EXPECT_EQ(s.UseFont(0, 1.f), 1);
    EXPECT_EQ(s.SetLinearGradientFill(nullptr, 0), -1);
    EXPECT_EQ(s.SetFormStroke(nullptr), -1);
    EXPECT_EQ(s.SetForm(nullptr, nullptr, nullptr, 0), 0);
}

// The row writers chosen per span give the bytes of the per-pixel fallback on
// every layout, alpha and coverage, over a destination of varied pixels.
TEST(SurfaceWriters, RowWritersMatchThePerPixelPath) {
    constexpr int kW = 300;  // past the blend table's span
    std::vector<uint8_t> coverage(kW);
    // Every seventh entry is full coverage and the rest wrap modulo 256, so entry 1 is 37 and
    // entry 256 is 0. Full, partial and zero coverage therefore all occur.
    for (int i = 0; i < kW; ++i) coverage[size_t(i)] = uint8_t(i % 7 == 0 ? 255 : i * 37);
    // Both runs must start from identical bytes, or the comparison would mean nothing. Every third
    // group of 8 bytes is a flat 200, the others vary from byte to byte.
    auto seed = [](XGE_Surface& s, int row, unsigned bytes) {
        uint8_t* p = s.GetSurfacePointer(0, row);
        for (unsigned i = 0; i < bytes; ++i) p[i] = uint8_t((i / 8) % 3 == 0 ? 200 : i * 91 + 17);
    };
    // Opaque, about half, nearly transparent, zero and negative alpha.
    for (int alpha : {0x7fff, 0x4000, 0x0123, 0, -5}) {
        const int16_t colour[16] = {int16_t(alpha), 0x6000, 0x2000, 0x7fff};
        const auto* c = reinterpret_cast<const XGE_NCH_COLOR*>(colour);
        for (int covered = 0; covered < 2; ++covered) {
            // Switches between the row writers and the per-pixel path, then picks the overload
            // with a coverage array or the one with a single flag.
            auto fill = [&](XGE_Surface& s, bool writers, int x, int count) {
                s.m_rowWriters = writers;
                return covered ? s.SetScanline(x, 0, count, c, coverage.data())
                               : s.SetScanline(x, 0, count, c, 1);
            };
            for (int format = XGE_PIXEL_BGR; format <= XGE_PIXEL_RGBX; ++format) {
                for (uint32_t bits : {8u, 16u}) {
                    std::vector<uint8_t> out[2];
                    for (int writers = 0; writers < 2; ++writers) {
                        GenericRGB_Surface s;
                        s.SetResolution(96, 96);
                        // Format and depth come before SetDimensions, which already fixes the
                        // stride from the pixel size.
                        s.SetPixelFormat(format);
                        s.SetColorDepth(bits);
                        s.SetDimensions(kW, 1);
                        ASSERT_EQ(s.AllocateSurface(), XGE_STATUS_SUCCESS);
                        const unsigned bytes = s.m_allocatedBytes;
                        seed(s, 0, bytes);
                        EXPECT_EQ(fill(s, writers, 3, kW), XGE_STATUS_SUCCESS);  // clamped at the row's end
                        // A short run at the row's start; pixel 2 lies between the two runs and
                        // must keep its seeded bytes.
                        EXPECT_EQ(fill(s, writers, 0, 2), XGE_STATUS_SUCCESS);
                        out[writers].assign(s.m_pixels, s.m_pixels + bytes);
                    }
                    // The whole block is compared, so a write outside the intended pixels shows up
                    // as well as a wrong colour.
                    EXPECT_EQ(out[0], out[1]) << "page format " << format << " bits " << bits << " alpha "
                                              << alpha << " coverage " << covered;
                }
            }
            for (int channels : {1, 4}) {
                std::vector<uint8_t> out[2];
                for (int writers = 0; writers < 2; ++writers) {
                    // This surface is usable straight from its constructor, with no
                    // AllocateSurface call.
                    RAW_Surface s(kW, 1, 8, channels, 0);
                    seed(s, 0, unsigned(kW * channels));
                    EXPECT_EQ(fill(s, writers, 3, kW), XGE_STATUS_SUCCESS);
                    const uint8_t* p = s.GetSurfacePointer(0, 0);
                    out[writers].assign(p, p + kW * channels);
                }
                EXPECT_EQ(out[0], out[1]) << "memory surface channels " << channels << " alpha " << alpha
                                          << " coverage " << covered;
            }
        }
    }
}

}  // namespace
