// Scaling kernels and the rotation-and-scale resampler: folding rules, pixel
// modes, exact permutations, the small-destination average and degenerate
// inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "image/XGE_ImageDecoder.h"
#include "image/rotscale.h"
#include "image/scale_kernels.h"
#include "surface/RAW_Surface.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An image held in a memory surface, read through the decoder interface.
class TestImage : public XGE_ImageDecoder {
public:
    // The bytes follow a formula modulo 256: pixel (1, 1) starts with 37 + 11 + 1 = 49. The x * y
    // term makes the step between neighbours change from row to row. alphaIndex is only reported
    // and does not alter the pixels.
    TestImage(uint32_t w, uint32_t h, int channels, int alphaIndex = -1)
        : XGE_ImageDecoder(nullptr, nullptr, 96, 96, nullptr), alphaIndex_(alphaIndex) {
        m_pixels = new RAW_Surface(int(w), int(h), 8, channels, -1);
        m_width = w, m_height = h, m_channels = channels, m_bytesPerChannel = 1;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c)
                    Pixel(x, y)[c] = uint8_t((x * 37 + y * 11 + uint32_t(c) * 70 + x * y) & 0xFF);
    }
    ~TestImage() override { delete m_pixels; }
    int IsAlphaChannel() override { return alphaIndex_ >= 0; }
    int GetAlphaChannel() override { return alphaIndex_; }
    uint8_t* Pixel(uint32_t x, uint32_t y) { return m_pixels->GetSurfacePointer(int(x), int(y)); }

private:
    int alphaIndex_;
};

// Runs nothing by itself: it fills a descriptor that the caller hands to a kernel. start and step
// are 16.16 fixed point, so 0x10000 is one source pixel. coef stays null, and table-driven kernels
// need it set afterwards.
ScaleData Run1D(const uint8_t* src, uint8_t* dst, int n, int count, int32_t start, int32_t step, int mode,
                int16_t opacity = 0x7FFF) {
    ScaleData d = {};
    d.source = src, d.destination = dst, d.sourceLength = n, d.count = count;
    d.start = start, d.step = step, d.mode = mode, d.opacity = opacity;
    return d;
}

TEST(ScaleKernels, FoldingRules) {
    struct Case {
        int i, n, periodic, mirror;
    };
    // Mirroring repeats the edge pixel, so its period is 2 * n: with n = 5, index 5 gives 4 and
    // index 7 gives 9 - 7 = 2. Periodic folding brings negatives back into range, -6 to 4. A
    // length of 1 leaves only index 0.
    for (const Case& c : {Case{-1, 5, 4, 0}, Case{5, 5, 0, 4}, Case{10, 5, 0, 0}, Case{-6, 5, 4, 5 - 1},
                          Case{7, 5, 2, 2}, Case{3, 1, 0, 0}, Case{-3, 1, 0, 0}, Case{2, 5, 2, 2}}) {
        EXPECT_EQ(XGE_FoldPeriodic(c.i, c.n), c.periodic) << c.i << " in " << c.n;
        EXPECT_EQ(XGE_FoldMirror(c.i, c.n), c.mirror) << c.i << " in " << c.n;
    }
    ScaleData d = {};
    d.sourceLength = 5;
    // Reversal applies after folding: offset -1 wraps to 4 and then becomes 5 - 1 - 4 = 0. Offset
    // 5 mirrors to 4 and ends at 0 as well.
    d.reverse = 1;
    int32_t out = -1;
    OfsToIndexPeriodic(&d, -1 * 65536, &out);
    EXPECT_EQ(out, 0);  // 4, reversed
    OfsToIndexMirror(&d, 5 * 65536, &out);
    EXPECT_EQ(out, 0);
    // The reduction factor picks the kernel. The limits tested are 3.5, which already takes 5 x 5,
    // and 5, which still does.
    EXPECT_EQ(GetSmoothTable(1.5f), &s3x3);
    EXPECT_EQ(GetSmoothTable(3.4f), &s3x3);
    EXPECT_EQ(GetSmoothTable(3.5f), &s5x5);
    EXPECT_EQ(GetSmoothTable(5.0f), &s5x5);
    EXPECT_EQ(GetSmoothTable(5.01f), &s7x7);
    // The weights must add up to the divisor, or smoothing would brighten or darken a flat area.
    for (const XGE_SmoothTable* t : {&s3x3, &s5x5lowpass, &s5x5, &s7x7}) {
        int sum = 0, sum1 = 0;
        for (int i = 0; i < t->size * t->size; ++i) sum += t->kernel2d[i];
        for (int i = 0; i < t->size; ++i) sum1 += t->kernel1d[i];
        EXPECT_EQ(sum, t->divisor);
        EXPECT_EQ(sum1, t->sum1d == 64 ? 64 : t->sum1d);
    }
}

TEST(ScaleKernels, UnitStepCopiesAndModesConvert) {
    Bytes rgb(20 * 3), argb(20 * 4);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < argb.size(); ++i) argb[i] = uint8_t(i * 5 + 3);
    Bytes out(20 * 4, 0xEE);
    std::vector<BilinearIdxCoef> coef(20);
    // Table-driven, mode 0: A = 255 and the source colour exactly, all 20 pixels.
    ScaleData d = Run1D(rgb.data(), out.data(), 20, 20, 0, 0x10000, XGE_SCALE_RGB);
    d.coef = coef.data();
    // Fills one entry for each destination pixel and must run before the table kernel reads them.
    // The first weight of 32768 stands for a whole pixel, so source bytes come through unchanged.
    CalcBiLinearMirrorCoef(&d, 0);
    EXPECT_EQ(coef[0].w0, 32768);
    ScaleBiLinearRow(&d);
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(out[size_t(k) * 4], 255);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[size_t(k) * 4 + 1 + size_t(c)], rgb[size_t(k) * 3 + size_t(c)]);
    }
    // Half opacity: A = 127.
    d = Run1D(rgb.data(), out.data(), 20, 20, 0, 0x10000, XGE_SCALE_RGB, 0x4000);
    StretchBiLinearPeriodicRow(&d);
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[1], rgb[0]);
    // Mode 4: R, G, B, A source becomes A, R, G, B; a half step interpolates.
    d = Run1D(argb.data(), out.data(), 20, 10, 0x8000, 0x20000, XGE_SCALE_RGBA);
    StretchBiLinearMirrorRow(&d);
    EXPECT_EQ(out[0], (argb[3] + argb[7]) / 2);
    EXPECT_EQ(out[1], (argb[0] + argb[4]) / 2);
    // Mode 144 scales the alpha in both alpha row kernels.
    Bytes alpha(10, 0);
    for (auto kernel : {StretchBiLinearPeriodicAlphaRow, StretchBiLinearMirrorAlphaRow}) {
        d = Run1D(argb.data(), alpha.data(), 20, 10, 0, 0x10000, XGE_SCALE_ARGB_A, 0x4000);
        kernel(&d);
        for (int k = 0; k < 10; ++k) EXPECT_EQ(alpha[size_t(k)], argb[size_t(k) * 4] * 0x4000 / 32767);
    }
    // One destination pixel: the first source pixel, no interpolation.
    d = Run1D(argb.data(), alpha.data(), 20, 1, 0x38000, 0x10000, XGE_SCALE_RGBA_A);
    StretchBiLinearMirrorAlphaRow(&d);
    EXPECT_EQ(alpha[0], argb[3]);
    // Unknown modes write nothing.
    std::fill(out.begin(), out.end(), 0xEE);
    d = Run1D(argb.data(), out.data(), 20, 20, 0, 0x10000, 5);
    StretchBiLinearMirrorRow(&d);
    EXPECT_EQ(out[0], 0xEE);
}

// Table-driven rows (groups of 16, then single pixels) give what the
// per-pixel kernels give for every mode, and write exactly `count` pixels.
TEST(ScaleKernels, TableRowsMatchPerPixelRows) {
    Bytes src(64 * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 29 + 7);
    std::vector<BilinearIdxCoef> coef(40);
    for (int mode : {XGE_SCALE_RGB, XGE_SCALE_ARGB, XGE_SCALE_RGBA, XGE_SCALE_RGB_A, XGE_SCALE_ARGB_A,
                     XGE_SCALE_RGBA_A})
        for (int16_t opacity : {int16_t(0x7FFF), int16_t(0x2345)})
            for (int count : {1, 5, 16, 20, 37}) {
                // Relies on the numeric order of the modes: the three that write only alpha come
                // after the three that write four bytes.
                const bool alphaOut = mode >= XGE_SCALE_RGB_A;
                const size_t px = alphaOut ? 1 : 4;
                // 41 pixels leave room past the largest count of 37. The tail must keep 0xEE, and
                // comparing whole buffers covers it too.
                Bytes table(41 * px, 0xEE), stretch(41 * px, 0xEE);
                // Half-pixel steps: f is 0 or 0x8000, where both rounding forms agree.
                ScaleData d = Run1D(src.data(), table.data(), 30, count, -0x8000, 0x8000, mode, opacity);
                d.coef = coef.data();
                CalcBiLinearMirrorCoef(&d, 0);
                if (alphaOut) ScaleBiLinearAlphaRow(&d);
                else ScaleBiLinearRow(&d);
                d.destination = stretch.data();
                if (alphaOut) StretchBiLinearMirrorAlphaRow(&d);
                else StretchBiLinearMirrorRow(&d);
                EXPECT_EQ(table, stretch) << mode << " " << opacity << " " << count;
                EXPECT_EQ(table[size_t(count) * px], 0xEE) << mode << " " << count;
                EXPECT_NE(table[size_t(count - 1) * px], 0xEE) << mode << " " << count;
            }
}

TEST(ScaleKernels, SmoothingSubsamplerKeepsAFlatImageFlat) {
    TestImage img(40, 30, 3);
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 40; ++x) std::memcpy(img.Pixel(x, y), "\x50\x90\xC0", 3);
    RAW_Surface dest(10, 8, 8, 4, 0);
    // At scale 0.25 the 40 x 30 image gives 10 columns and 7.5 rows, rounded up to 8. opacity
    // stays 0 here while alpha 255 is expected, so the subsampler must not scale alpha by it. Its
    // success value is 0, whereas the resampler answers 1.
    ScaleData d = {};
    d.hScale = d.vScale = 0.25f;  // factor 4: the 5 x 5 kernel
    d.mode = XGE_SCALE_RGB;
    EXPECT_EQ(SubsampleShortcut(&img, &dest, &d, 0, 10, 0, 8, XGE_TILE_NONE), 0);
    const uint8_t* p = dest.GetSurfacePointer(5, 4);
    EXPECT_EQ(Bytes(p, p + 4), (Bytes{255, 0x50, 0x90, 0xC0}));
    EXPECT_EQ(SubsampleShortcutSkew(&img, &dest, &d, 0, 10, 0, 8, XGE_TILE_TILE), 0);
    p = dest.GetSurfacePointer(5, 4);
    EXPECT_EQ(Bytes(p, p + 4), (Bytes{255, 0x50, 0x90, 0xC0}));
}

// Keeps a destination together with what the resampler reported. The starting origin and answer
// are values no test expects, so a result that was never set shows up.
struct Result {
    RAW_Surface dest;
    _XGE_POINT_REAL origin = {-99, -99};
    int answer = -1;
    Result(int w, int h, int channels) : dest(w, h, 8, channels, -1) {
        // The 0xCD fill makes unwritten pixels stand out. The check is for destinations without
        // storage, as a width of 0 may give.
        if (dest.m_pixels) std::memset(dest.m_pixels, 0xCD, dest.m_totalBytes);
    }
};

// Draws the whole image into a fresh destination. The alpha flag selects one channel instead of
// four, and the same flag goes to the resampler, so the two cannot disagree.
std::unique_ptr<Result> Resample(TestImage& img, _XGE_MATRIX_REAL m, int w, int h, _XGE_IMAGE_TILE tile,
                                 bool alpha = false, int16_t opacity = 0x7FFF, unsigned char mx = 0,
                                 unsigned char my = 0) {
    auto r = std::make_unique<Result>(w, h, alpha ? 1 : 4);
    r->answer = rotscale_sep_inter(&img, &r->dest, &m, &r->origin, mx, my, {0, 0},
                                   {float(img.m_width), float(img.m_height)}, opacity, tile, alpha);
    return r;
}

TEST(Resampler, IdentityAndRightAnglesArePermutations) {
    TestImage img(13, 9, 3);
    const int W = 13, H = 9;
    struct Case {
        const char* name;
        _XGE_MATRIX_REAL m;
        int w, h;
        // Source pixel shown at surface pixel (x, y).
        int (*sx)(int x, int y);
        int (*sy)(int x, int y);
        _XGE_POINT_REAL origin;
    };
    // origin is the top left corner of the transformed image. At 90 degrees (x, y) goes to (-y,
    // x), so x spans -9 to 0, the origin is (-9, 0) and the sides swap. Surface column x then
    // shows source row 8 - x.
    const Case cases[] = {
        {"identity", {1, 0, 0, 1, 0, 0}, W, H, [](int x, int) { return x; }, [](int, int y) { return y; }, {0, 0}},
        {"mirror x", {-1, 0, 0, 1, 0, 0}, W, H, [](int x, int) { return 12 - x; }, [](int, int y) { return y; },
         {-13, 0}},
        {"mirror y", {1, 0, 0, -1, 0, 0}, W, H, [](int x, int) { return x; }, [](int, int y) { return 8 - y; },
         {0, -9}},
        {"180", {-1, 0, 0, -1, 0, 0}, W, H, [](int x, int) { return 12 - x; }, [](int, int y) { return 8 - y; },
         {-13, -9}},
        {"90", {0, 1, -1, 0, 0, 0}, H, W, [](int, int y) { return y; }, [](int x, int) { return 8 - x; }, {-9, 0}},
        {"270", {0, -1, 1, 0, 0, 0}, H, W, [](int, int y) { return 12 - y; }, [](int x, int) { return x; },
         {0, -13}},
    };
    for (const Case& c : cases) {
        auto r = Resample(img, c.m, c.w, c.h, XGE_TILE_NONE);
        ASSERT_EQ(r->answer, 1) << c.name;
        EXPECT_FLOAT_EQ(r->origin.x, c.origin.x) << c.name;
        EXPECT_FLOAT_EQ(r->origin.y, c.origin.y) << c.name;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const uint8_t* p = r->dest.GetSurfacePointer(x, y);
                const uint8_t* s = img.Pixel(uint32_t(c.sx(x, y)), uint32_t(c.sy(x, y)));
                // The source has no alpha, so 255 is supplied. The colours can be compared exactly
                // because unit steps land on whole pixels and need no interpolation.
                ASSERT_EQ(p[0], 255) << c.name;
                ASSERT_EQ(Bytes(p + 1, p + 4), Bytes(s, s + 3)) << c.name << " at " << x << "," << y;
            }
    }
    // The mirror flags reverse the same way the matrix does.
    auto r = Resample(img, {1, 0, 0, 1, 0, 0}, W, H, XGE_TILE_NONE, false, 0x7FFF, 1, 1);
    ASSERT_EQ(r->answer, 1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t* s = img.Pixel(uint32_t(12 - x), uint32_t(8 - y));
            ASSERT_EQ(Bytes(r->dest.GetSurfacePointer(x, y) + 1, r->dest.GetSurfacePointer(x, y) + 4), Bytes(s, s + 3));
        }
}

TEST(Resampler, EdgesFollowTheTileMode) {
    TestImage img(8, 4, 3);
    // A destination twice as wide as the image at scale 1: the right half folds back.
    for (const auto tile : {XGE_TILE_FLIPX, XGE_TILE_TILE}) {
        auto r = Resample(img, {1, 0, 0, 1, 0, 0}, 16, 4, tile);
        ASSERT_EQ(r->answer, 1);
        // Column 8 is the first past the image: flipping shows 15 - 8 = 7, the edge pixel again,
        // while tiling starts over at 0.
        for (int x = 8; x < 16; ++x) {
            const int src = tile == XGE_TILE_FLIPX ? 15 - x : x - 8;
            const uint8_t* s = img.Pixel(uint32_t(src), 2);
            EXPECT_EQ(Bytes(r->dest.GetSurfacePointer(x, 2) + 1, r->dest.GetSurfacePointer(x, 2) + 4), Bytes(s, s + 3))
                << tile << " " << x;
        }
    }
}

TEST(Resampler, AlphaTwinAndFourChannelImages) {
    TestImage rgba(6, 5, 4, 3);
    // The one-channel destination receives the alpha scaled by the opacity. Pixel (0, 0) has alpha
    // 3 * 70 = 210, and 210 * 16384 / 32767 = 105.
    auto r = Resample(rgba, {1, 0, 0, 1, 0, 0}, 6, 5, XGE_TILE_NONE, true, 0x4000);
    ASSERT_EQ(r->answer, 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(*r->dest.GetSurfacePointer(x, y), rgba.Pixel(uint32_t(x), uint32_t(y))[3] * 0x4000 / 32767);
    // Alpha first (a memory surface read back) keeps A, R, G, B.
    TestImage argb(6, 5, 4, 0);
    r = Resample(argb, {1, 0, 0, 1, 0, 0}, 6, 5, XGE_TILE_NONE);
    ASSERT_EQ(r->answer, 1);
    EXPECT_EQ(Bytes(r->dest.GetSurfacePointer(3, 2), r->dest.GetSurfacePointer(3, 2) + 4),
              Bytes(argb.Pixel(3, 2), argb.Pixel(3, 2) + 4));
}

TEST(Resampler, SmallDestinationsAverage) {
    TestImage img(4, 2, 4, 3);  // RGBA: only R, G, B of each pixel count
    uint64_t sum[3] = {};
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += img.Pixel(x, y)[c];
    // At scale 1 a single pixel would normally show one source pixel. The value expected here is
    // the mean of all 8, truncated by integer division.
    auto r = Resample(img, {1, 0, 0, 1, 0, 0}, 1, 1, XGE_TILE_NONE);
    ASSERT_EQ(r->answer, 1);
    const uint8_t* p = r->dest.GetSurfacePointer(0, 0);
    EXPECT_EQ(p[0], 255);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p[1 + c], sum[c] / 8);
    // 2 x 1: left and right halves, each divided by half the pixel count.
    r = Resample(img, {1, 0, 0, 1, 0, 0}, 2, 1, XGE_TILE_NONE);
    uint64_t left = 0;
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x) left += img.Pixel(x, y)[0];
    // The red values 0, 37, 11 and 49 add up to 97, and 97 / 4 = 24.
    EXPECT_EQ(r->dest.GetSurfacePointer(0, 0)[1], left / 4);
    // A destination of width 0 draws nothing.
    r = Resample(img, {1, 0, 0, 1, 0, 0}, 0, 3, XGE_TILE_NONE);
    EXPECT_EQ(r->answer, 1);
}

TEST(Resampler, DegenerateInputsDrawNothing) {
    TestImage img(8, 8, 3);
    RAW_Surface dest(8, 8, 8, 4, -1);
    std::memset(dest.m_pixels, 0xCD, dest.m_totalBytes);
    _XGE_POINT_REAL origin;
    // singular and flat have determinant 0. huge has a determinant near 1, so a test of the
    // determinant alone would accept it. nan makes every ordered comparison false, so a check that
    // rejects on x < limit lets it through.
    const _XGE_MATRIX_REAL singular = {0, 0, 0, 0, 0, 0}, flat = {1, 0, 1, 0, 0, 0},
                           huge = {1e30f, 0, 0, 1e-30f, 0, 0}, nan = {NAN, 0, 0, 1, 0, 0};
    for (const _XGE_MATRIX_REAL& m : {singular, flat, huge, nan})
        EXPECT_EQ(rotscale_sep_inter(&img, &dest, &m, &origin, 0, 0, {0, 0}, {8, 8}, 0x7FFF, XGE_TILE_NONE, false), 1);
    const _XGE_MATRIX_REAL id = {1, 0, 0, 1, 0, 0};
    // Source rectangles under one pixel, outside the image, or not finite.
    for (const _XGE_POINT_REAL pos : {_XGE_POINT_REAL{8, 0}, _XGE_POINT_REAL{20, 20}, _XGE_POINT_REAL{0, 9},
                                      _XGE_POINT_REAL{NAN, 0}})
        for (bool alpha : {false, true}) {
            RAW_Surface a(8, 8, 8, alpha ? 1 : 4, 0);
            EXPECT_EQ(rotscale_sep_inter(&img, &a, &id, &origin, 0, 0, pos, {0.2f, 0.2f}, 0x7FFF, XGE_TILE_NONE,
                                         alpha),
                      1);
        }
    // No matrix above may have touched dest, although each call answered 1: that answer also
    // covers input that draws nothing.
    EXPECT_EQ(dest.m_pixels[0], 0xCD);
    // A decoder without pixels is no image.
    XGE_ImageDecoder empty(nullptr, nullptr, 96, 96, nullptr);
    EXPECT_EQ(rotscale_sep_inter(&empty, &dest, &id, &origin, 0, 0, {0, 0}, {8, 8}, 0x7FFF, XGE_TILE_NONE, false), 1);
    TestImage none(8, 8, 3);
    delete none.m_pixels;
    // Width and height stay 8, so only the null pointer shows that the pixels are gone. It also
    // keeps the destructor from freeing them twice.
    none.m_pixels = nullptr;
    RAW_Surface mask(8, 8, 8, 1, 7);
    // In the alpha variant, drawing nothing still clears the mask, which goes from its fill of 7
    // to 0.
    EXPECT_EQ(rotscale_sep_inter(&none, &mask, &id, &origin, 0, 0, {0, 0}, {8, 8}, 0x7FFF, XGE_TILE_NONE, true), 1);
    EXPECT_EQ(mask.m_pixels[0], 0);  // transparent
    EXPECT_EQ(rotscale_sep_inter(&none, &dest, &id, &origin, 0, 0, {0, 0}, {8, 8}, 0x7FFF, XGE_TILE_NONE, false), 1);
}

// Random transforms, rectangles and destinations, including extreme ones,
// for the sanitizers: every call answers and stays inside its buffers.
TEST(Resampler, RandomTransformsStayInside) {
    TestImage rgb(23, 17, 3), rgba(9, 31, 4, 3);
    uint32_t r = 12345;
    // The generator relies on unsigned overflow wrapping. The shift drops the low 8 bits, which
    // repeat with short periods in a generator modulo 2^32.
    auto next = [&r]() { return (r = r * 1103515245u + 12345u) >> 8; };
    // Mixes zeros, small whole numbers, ordinary fractions and magnitudes around 1e-7 and 1e7, so
    // matrices run from singular to extreme, and rectangles may have negative sizes or lie far
    // outside the image.
    auto value = [&]() {
        switch (next() % 6) {
            case 0: return 0.0f;
            case 1: return float(int(next() % 9) - 4);
            case 2: return (float(next() % 2000) - 1000.0f) / 100.0f;
            case 3: return 1e-7f * float(next() % 3);
            case 4: return 1e7f * (float(next() % 3) - 1.0f);
            default: return (float(next() % 200) - 100.0f) / 37.0f;
        }
    };
    for (int i = 0; i < 400; ++i) {
        TestImage& img = i % 2 ? rgb : rgba;
        const _XGE_MATRIX_REAL m = {value(), value(), value(), value(), value(), value()};
        const bool alpha = next() % 3 == 0;
        // Sides run from 0 to 39, so empty destinations occur as well.
        RAW_Surface dest(int(next() % 40), int(next() % 40), 8, alpha ? 1 : 4, 0);
        _XGE_POINT_REAL origin;
        const _XGE_POINT_REAL pos = {value(), value()}, size = {value() * 3, value() * 3};
        const int answer = rotscale_sep_inter(&img, &dest, &m, &origin, uint8_t(next() % 2), uint8_t(next() % 2),
                                              pos, size, int16_t(next() % 0x8000), _XGE_IMAGE_TILE(next() % 5),
                                              alpha);
        // Both answers are allowed, since random input may be refused. The real check is that no
        // call reaches outside its buffers.
        EXPECT_TRUE(answer == 0 || answer == 1);
    }
}

}  // namespace
