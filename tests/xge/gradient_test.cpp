// Gradient brushes: the stop table, the spread functions, the sRGB table,
// and whole areas painted by linear and radial brushes against a numpy model
// of the same arithmetic.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "brush/XGE_Brush.h"
#include "render/XGE_RenderGradient.h"
#include "surface/RAW_Surface.h"
#include "support/support.h"

namespace {

// Channels are integers where 0x7fff stands for 1.0, with alpha first.
struct Stop {
    float offset;
    int16_t a, r, g, b;
};

// A failed ASSERT in a helper returns only from the helper, so the calling test carries on with
// the stops added so far.
template <typename B>
void AddStops(B& brush, const std::vector<Stop>& stops) {
    for (const Stop& s : stops) {
        const int16_t v[4] = {s.a, s.r, s.g, s.b};
        ASSERT_EQ(brush.AddGradientStop(s.offset, 4, v), 0);
    }
}

// Full scale for a channel, 32767.
constexpr int16_t F = 0x7fff;

// Flattens the records into rows of fixed offset, A, R, G, B, so a whole table can be compared and
// printed at once.
std::vector<std::vector<int>> Table(const XGE_RenderGradientBrush& b) {
    std::vector<std::vector<int>> t;
    for (unsigned i = 0; i < b.RecordCount(); ++i) {
        const _GradientStopInfo2* r = b.Record(i);
        t.push_back({r->fixedOffset, r->colour.v[0], r->colour.v[1], r->colour.v[2], r->colour.v[3]});
    }
    return t;
}

TEST(GradientStops, TableNormalisedToZeroAndOne) {
    struct Case {
        const char* name;
        std::vector<Stop> stops;
        float opacity;
        std::vector<std::vector<int>> table;  // fixed offset, A, R, G, B
    };
    // Offsets are 16.16 fixed point, so 0.25 becomes 0x4000 and 1.0 becomes 0x10000. Stops outside
    // 0 to 1 are replaced by interpolated end records: from 0 at -1 to 4000 at 3 the slope is
    // 1000, giving 1000 at 0 and 2000 at 1. With stops at -1 and 1, the value at 0 is 32767/2, cut
    // to 16383. An opacity of 0.5 turns alpha 0x2000 into 0x1000.
    const Case cases[] = {
        {"inner stops extend",
         {{0.25f, F, F, 0, 0}, {0.75f, F, 0, 0, F}},
         1.0f,
         {{0, F, F, 0, 0}, {0x4000, F, F, 0, 0}, {0xc000, F, 0, 0, F}, {0x10000, F, 0, 0, F}}},
        {"below meets the stop at one",
         {{-1.0f, F, 0, 0, 0}, {1.0f, F, F, F, F}},
         1.0f,
         {{0, F, 16383, 16383, 16383}, {0x10000, F, F, F, F}}},
        {"all above one",
         {{2.0f, F, 100, 200, 300}, {3.0f, F, 0, 0, 0}},
         1.0f,
         {{0, F, 100, 200, 300}, {0x10000, F, 100, 200, 300}}},
        {"below and above only",
         {{-1.0f, F, 0, 0, 0}, {3.0f, F, 4000, 0, 0}},
         1.0f,
         {{0, F, 1000, 0, 0}, {0x10000, F, 2000, 0, 0}}},
        {"one stop",
         {{0.5f, F, 10, 20, 30}},
         1.0f,
         {{0, F, 10, 20, 30}, {0x8000, F, 10, 20, 30}, {0x10000, F, 10, 20, 30}}},
        {"hard edge keeps both records",
         {{0.0f, F, F, 0, 0}, {0.5f, F, F, 0, 0}, {0.5f, F, 0, F, 0}, {1.0f, F, 0, F, 0}},
         1.0f,
         {{0, F, F, 0, 0}, {0x8000, F, F, 0, 0}, {0x8000, F, 0, F, 0}, {0x10000, F, 0, F, 0}}},
        {"opacity folds into alpha",
         {{0.0f, F, F, 0, 0}, {1.0f, 0x2000, 0, 0, F}},
         0.5f,
         {{0, 0x4000, F, 0, 0}, {0x10000, 0x1000, 0, 0, F}}},
    };
    for (const Case& c : cases) {
        XGE_LinearGradientBrush m;
        m.opacity = c.opacity;
        AddStops(m, c.stops);
        XGE_RenderLinearGradientBrush b(&m, {});
        EXPECT_EQ(Table(b), c.table) << c.name;
        // A step is the difference to the next record, so the last record has nothing to compare
        // with. At the hard edge the two records at 0x8000 give a red step of -32767 over no
        // distance.
        for (unsigned i = 0; i + 1 < b.RecordCount(); ++i)
            EXPECT_EQ(b.Record(i)->step[1], b.Record(i + 1)->colour.v[1] - b.Record(i)->colour.v[1]) << c.name;
    }
    // A brush without stops must give an empty table rather than invented end records.
    XGE_LinearGradientBrush empty;
    EXPECT_EQ(XGE_RenderLinearGradientBrush(&empty, {}).RecordCount(), 0u);
}

TEST(GradientStops, ComposeOpacityKeepsAlphaSteps) {
    XGE_LinearGradientBrush m;
    AddStops(m, {{0.0f, F, 0, 0, 0}, {1.0f, 0x4000, 0, 0, 0}});
    XGE_RenderLinearGradientBrush b(&m, {});
    // Opacity multiplies into the stored table, so successive calls add up. Full opacity must
    // leave the alphas exactly as they were, or the values expected after the second call would be
    // off.
    b.ComposeOpacity(0x7fff);
    EXPECT_EQ(b.Record(0)->colour.v[0], F);
    b.ComposeOpacity(0x4000);
    EXPECT_EQ(b.Record(0)->colour.v[0], 0x4000);
    // 0x4000 · 0x4000 / 0x7fff is 8192 after truncation. The step then has to be 8192 - 16384 =
    // -8192; a step left over from before the call would no longer lead to the next record.
    EXPECT_EQ(b.Record(1)->colour.v[0], 0x4000 * 0x4000 / 0x7fff);
    EXPECT_EQ(b.Record(0)->step[0], b.Record(1)->colour.v[0] - 0x4000);
}

TEST(GradientSpread, FunctionsAndSrgbTable) {
    EXPECT_EQ(BoundPad(-0x4ccd), 0);
    EXPECT_EQ(BoundPad(0x1b333), 0x10000);
    // 0x14000 is 1.25. Reflect runs back from 1 to 0.75, or 0xc000, while repeat keeps the
    // fraction 0.25, or 0x4000. Negative input has to wrap as well: -0.25 reflects to 0.25 and
    // repeats to 0.75.
    EXPECT_EQ(BoundReflect(0x14000), 0xc000);
    EXPECT_EQ(BoundReflect(-0x4000), 0x4000);
    EXPECT_EQ(BoundRepeat(0x14000), 0x4000);
    EXPECT_EQ(BoundRepeat(-0x4000), 0xc000);
    EXPECT_EQ(BoundNop(-5), -5);
    EXPECT_EQ(sc2r[0], 0);
    // The table takes linear values in 1/1024 steps to sRGB-encoded ones. Linear 0.5 encodes to
    // about 0.7354, and 0.7354 · 32767 gives 24095.
    EXPECT_EQ(sc2r[512], 24095);
    EXPECT_EQ(sc2r[1024], 32767);
}

// One painted area against the model: kind 1 linear, 2 radial.
struct AreaCase {
    const char* name;
    int kind;
    XGE_GRADIENT_BOUND spread;
    XGE_GRADIENT_INTERPOLATION interp;
    _XGE_MATRIX_REAL m;
    float g[6];  // linear: sx sy ex ey; radial: cx cy rx ry ox oy
    std::vector<Stop> stops;
    float opacity;
};

constexpr int W = 96, H = 64;

// Returns a new surface that the caller must delete.
RAW_Surface* Paint(const AreaCase& c) {
    auto* s = new RAW_Surface(W, H, 8, 4, 0);
    XGE_RenderGradientBrush* b;
    // The brush m ends with this branch, before FillArea runs, so the render brush must take what
    // it needs from it during construction.
    if (c.kind == 1) {
        XGE_LinearGradientBrush m;
        m.spread = c.spread, m.interpolation = c.interp, m.transform = c.m, m.opacity = c.opacity;
        m.startPoint = {c.g[0], c.g[1]}, m.endPoint = {c.g[2], c.g[3]};
        AddStops(m, c.stops);
        b = new XGE_RenderLinearGradientBrush(&m, {});
    } else {
        XGE_RadialGradientBrush m;
        m.spread = c.spread, m.interpolation = c.interp, m.transform = c.m, m.opacity = c.opacity;
        m.center = {c.g[0], c.g[1]}, m.radiusX = c.g[2], m.radiusY = c.g[3], m.gradientOrigin = {c.g[4], c.g[5]};
        AddStops(m, c.stops);
        b = new XGE_RenderRadialGradientBrush(&m, {});
    }
    b->FillArea(0, 0, W, H, s);
    delete b;
    return s;
}

// Pixels more than one 8-bit step off, the largest difference and the PSNR.
bool Model(const AreaCase& c, const RAW_Surface& s, int* off, int* maxDiff, double* psnr) {
    const support::TempDir dir("gradient_model");
    const std::string file = dir / "case.bin";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    const float opacity = c.opacity;
    // Nine significant digits carry a float through text without loss. Opacity is sent already
    // converted to its integer form, so the model starts from the same value as the brush.
    std::fprintf(f, "%d %d %d %d %d %.9g %.9g %.9g %.9g %.9g %.9g %d %zu\n", c.kind, int(c.spread), int(c.interp), W,
                 H, c.m.m11, c.m.m12, c.m.m21, c.m.m22, c.m.dx, c.m.dy, int(XGE_Q15FromFloat(opacity)),
                 c.stops.size());
    std::fprintf(f, "%.9g %.9g %.9g %.9g %.9g %.9g\n", c.g[0], c.g[1], c.g[2], c.g[3], c.g[4], c.g[5]);
    for (const Stop& st : c.stops) std::fprintf(f, "%.9g %d %d %d %d\n", st.offset, st.a, st.r, st.g, st.b);
    // The raw pixels follow the text lines directly. The stop count in the first line tells the
    // reader how many lines to take before they begin.
    std::fwrite(s.m_pixels, 1, s.m_totalBytes, f);
    // Closing flushes the buffered data, which has to be on disk before the script opens the file.
    std::fclose(f);
    const char* src = std::getenv("PROJECT_SOURCE_DIR");
    const std::string cmd = std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/xge/gradient_model.py " + file;
    return std::sscanf(support::Output(cmd).c_str(), "%d %d %lf", off, maxDiff, psnr) == 3;
}

TEST(GradientModel, AreasMatchTheModel) {
    const _XGE_MATRIX_REAL id = XGE_IDENTITY_MATRIX;
    // A rotation by 30 degrees with a shift; skew below has axes that are neither perpendicular
    // nor equally long.
    const _XGE_MATRIX_REAL rot = {0.8660254f, 0.5f, -0.5f, 0.8660254f, 30, -10};
    const _XGE_MATRIX_REAL skew = {1.5f, 0.3f, 0.4f, 0.7f, 5, 3};
    const std::vector<Stop> rgb = {{0.0f, F, F, 0, 0}, {0.4f, F, 0, F, 0}, {1.0f, 0x4000, 0, 0, F}};
    // Both ends lie outside 0 to 1, so the colours at 0 and 1 have to be interpolated. The next
    // list puts two stops at 0.5 for a hard edge, and the last has a single stop, which paints one
    // colour everywhere.
    const std::vector<Stop> wide = {{-0.5f, F, 0, 0, 0}, {0.3f, F, F, F, 0}, {1.5f, F, 0, F, F}};
    const std::vector<Stop> hard = {{0.0f, F, F, 0, 0}, {0.5f, F, F, 0, 0}, {0.5f, F, 0, 0, F}, {1.0f, F, 0, F, 0}};
    const std::vector<Stop> one = {{0.6f, F, 9000, 20000, 30000}};
    const XGE_GRADIENT_INTERPOLATION S = XGE_INTERPOLATION_SRGB_LINEAR, L = XGE_INTERPOLATION_SCRGB_LINEAR;
    const XGE_GRADIENT_BOUND P = XGE_GRADIENT_PAD, R = XGE_GRADIENT_REFLECT, T = XGE_GRADIENT_REPEAT;
    // Besides each spread mode, the cases include degenerate shapes: a linear gradient with equal
    // end points, a radial one with a zero radius, and an origin 22 pixels from the centre of a
    // circle of radius 10.
    const AreaCase cases[] = {
        {"linear pad", 1, P, S, id, {20, 10, 70, 40, 0, 0}, rgb, 1.0f},
        {"linear reflect", 1, R, S, id, {10, 0, 30, 0, 0, 0}, rgb, 1.0f},
        {"linear repeat", 1, T, S, id, {10.2f, 5, 25.3f, 20.7f, 0, 0}, rgb, 1.0f},
        {"linear repeat rotated", 1, T, S, rot, {0, 0, 20, 0, 0, 0}, wide, 1.0f},
        {"linear reflect skewed", 1, R, S, skew, {0, 0, 15, 10, 0, 0}, hard, 1.0f},
        {"linear pad scRGB half opacity", 1, P, L, id, {0, 0, 96, 0, 0, 0}, rgb, 0.5f},
        {"linear one stop", 1, R, S, id, {0, 0, 40, 0, 0, 0}, one, 1.0f},
        {"linear coincident points", 1, P, S, id, {30, 30, 30, 30, 0, 0}, rgb, 1.0f},
        {"radial centred pad", 2, P, S, id, {48, 32, 30, 20, 48, 32}, rgb, 1.0f},
        {"radial centred repeat", 2, T, S, id, {48, 32, 12, 12, 48, 32}, wide, 1.0f},
        {"radial focal reflect", 2, R, S, id, {48, 32, 20, 14, 40, 28}, rgb, 1.0f},
        {"radial focal repeat rotated", 2, T, S, rot, {10, 10, 25, 12, 4, 12}, hard, 1.0f},
        {"radial focal pad skewed scRGB", 2, P, L, skew, {20, 15, 18, 12, 24, 12}, rgb, 1.0f},
        {"radial origin outside", 2, P, S, id, {48, 32, 10, 10, 70, 32}, rgb, 1.0f},
        {"radial zero radius", 2, R, S, id, {48, 32, 0, 10, 48, 32}, rgb, 1.0f},
    };
    for (const AreaCase& c : cases) {
        RAW_Surface* s = Paint(c);
        // Up to 96 · 64 / 200 = 30 pixels may be off; maxDiff and psnr are only printed when that
        // limit is exceeded.
        int off = 0, maxDiff = 0;
        double psnr = 0;
        ASSERT_TRUE(Model(c, *s, &off, &maxDiff, &psnr)) << c.name;
        // Only pixels whose parameter falls within rounding of a hard
        // colour edge (a wrap or coincident stops) may differ.
        EXPECT_LE(off, W * H / 200) << c.name << " max difference " << maxDiff << " psnr " << psnr;
        delete s;
    }
}

TEST(GradientModel, SpotValues) {
    // Radius 10 around the centre: five pixels out paints the colour at 0.5.
    XGE_RadialGradientBrush m;
    m.center = m.gradientOrigin = {20, 20};
    m.radiusX = m.radiusY = 10;
    AddStops(m, {{0.0f, F, 0, 0, 0}, {1.0f, F, F, 0, 0}});
    XGE_RenderRadialGradientBrush b(&m, {});
    RAW_Surface s(40, 40, 8, 4, 0);
    b.FillArea(0, 0, 40, 40, &s);
    // Shifting right by 7 takes a channel to 8 bits: 0x7fff becomes 255 and 0x4000 becomes 128.
    // The pixel is 5 of 10 units from the centre, hence half red.
    EXPECT_NEAR(s.GetSurfacePointer(20, 25)[1], 0x4000 >> 7, 1);
    EXPECT_EQ(s.GetSurfacePointer(20, 20)[1], 0);  // the centre is the colour at 0.0
    // Pad below 0 and above 1; reflect and repeat of 1.25.
    struct Case {
        XGE_GRADIENT_BOUND spread;
        int x;
        int red;
    };
    // The position is (x - 10) / 20, so x = 35 gives 1.25, which reflects to 0.75 (red 192) and
    // repeats to 0.25 (red 64). Pad holds 0 at x = 7, where the position is -0.15, and 255 at x =
    // 37, where it is 1.35. Sampling is expected at whole x: half a pixel would shift red by about
    // 6, beyond the tolerance of 1.
    const Case cases[] = {{XGE_GRADIENT_PAD, 7, 0}, {XGE_GRADIENT_PAD, 37, 255},
                          {XGE_GRADIENT_REFLECT, 35, 0x6000 >> 7}, {XGE_GRADIENT_REPEAT, 35, 0x2000 >> 7}};
    for (const Case& c : cases) {
        XGE_LinearGradientBrush l;
        l.spread = c.spread;
        l.startPoint = {10, 0}, l.endPoint = {30, 0};
        AddStops(l, {{0.0f, F, 0, 0, 0}, {1.0f, F, F, 0, 0}});
        XGE_RenderLinearGradientBrush lb(&l, {});
        // One row is enough, because the gradient runs along x and does not change with y.
        RAW_Surface t(40, 1, 8, 4, 0);
        lb.FillArea(0, 0, 40, 1, &t);
        EXPECT_NEAR(t.GetSurfacePointer(c.x, 0)[1], c.red, 1) << c.spread << " at " << c.x;
    }
}

}  // namespace
