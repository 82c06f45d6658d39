/*
 * Checks how 8-bit, 16-bit and floating-point channel values become Q15, the signed 16-bit form in
 * which 0x7fff stands for 1.0, and then the brushes that hold such values. The solid and gradient
 * brush tests expect the same results, for instance byte 128 as 0x4000, so a changed conversion
 * rule breaks them too. The gradient tests also cover the order and replacement of stops, and the
 * last test the strings and defaults of image and surface brushes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "brush/XGE_Brush.h"
#include "color/XGE_Color.h"

TEST(Q15, From8AllValues) {
    for (int v = 0; v < 256; ++v) {
        // The shift leaves the low seven bits clear and the upper part of the range fills them, so
        // that 255 reaches the full 0x7fff: 32640 | 127 = 32767. The switch falls between 128,
        // which stays 0x4000, and 129, which gives 0x4080 | 0x7f = 0x40ff.
        int expect = (v << 7) | (v >= 129 ? 127 : 0);
        EXPECT_EQ(XGE_Q15From8(static_cast<uint8_t>(v)), expect) << v;
    }
    EXPECT_EQ(XGE_Q15From8(0), 0);
    EXPECT_EQ(XGE_Q15From8(128), 0x4000);
    EXPECT_EQ(XGE_Q15From8(129), 0x40ff);
    EXPECT_EQ(XGE_Q15From8(255), 0x7fff);
}

TEST(Q15, From16) {
    // Halving drops the lowest bit, so 1 gives 0, and 0xfffe and 0xffff share 0x7fff.
    const struct {
        uint16_t in;
        int16_t out;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {0x8000, 0x4000}, {0xfffe, 0x7fff}, {0xffff, 0x7fff}};
    for (auto c : cases) EXPECT_EQ(XGE_Q15From16(c.in), c.out) << c.in;
}

// The rule behind the table is x * 32767 + 0.5, cut toward zero. It rounds positive input to the
// nearest value but shifts negative input upward: -1.0 becomes -32766.5 and so -32766.
TEST(Q15, FromFloatTable) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double in;
        int16_t out;
    } cases[] = {
        {0.0, 0},
        {1.0, 0x7fff},
        {0.5, 0x4000},  // 16383.5 + 0.5 truncated
        {0.25, 8192},
        {1.0 / 32767.0, 1},
        {0.49 / 32767.0, 0},
        {-0.5, -16383},  // truncation toward zero
        {-1.0, -32766},
        // Beyond the range every input is defined: saturate, NaN gives 0.
        {1.5, 0x7fff},
        {2.0, 0x7fff},
        {-2.0, -32768},
        {1e30, 0x7fff},
        {-1e30, -32768},
        {inf, 0x7fff},
        {-inf, -32768},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (auto c : cases) EXPECT_EQ(XGE_Q15FromFloat(c.in), c.out) << c.in;
    // Every float in 0..1 maps to the nearest Q15 value.
    for (int i = 0; i <= 1000; ++i) {
        float f = static_cast<float>(i) / 1000.0f;
        EXPECT_EQ(XGE_Q15FromFloat(f), static_cast<int>(std::floor(static_cast<double>(f) * 32767.0 + 0.5)))
            << f;
    }
}

TEST(Q15, ColourArraysAndPacked) {
    XGE_NCH_COLOR c{};
    const uint8_t b[3] = {255, 128, 1};
    XGE_ColorFrom8(&c, b, 3);
    EXPECT_EQ(c.v[0], 0x7fff);
    EXPECT_EQ(c.v[1], 0x4000);
    EXPECT_EQ(c.v[2], 0x80);
    EXPECT_EQ(c.v[3], 0);
    // The packed form carries alpha in its top byte: 0x80 lands in v[0] and the 0xff after it in
    // v[1].
    XGE_ColorFromPacked(&c, 0x80ff0000u);
    EXPECT_EQ(c.v[0], 0x4000);
    EXPECT_EQ(c.v[1], 0x7fff);
    EXPECT_EQ(c.v[2], 0);
    EXPECT_EQ(c.v[3], 0);
}

namespace {

std::vector<int16_t> Values(const XGE_NCH_COLOR& c, unsigned n) { return std::vector<int16_t>(c.v, c.v + n); }

}  // namespace

// Two orders meet here. Separate values and the RGBA structs put alpha last and it is moved to the
// front, so bytes 255, 128, 0, 129 are stored as 0x40ff, 0x7fff, 0x4000, 0. Arrays keep their
// order and must already start with alpha.
TEST(SolidBrush, EveryConstructor) {
    using V = std::vector<int16_t>;
    const uint8_t bytes[4] = {0x80, 0xff, 0, 129};
    const uint16_t shorts[4] = {0xffff, 0, 2, 0x8000};
    const float floats[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    // Q15 input is stored without conversion or clamping, which the negative value shows.
    const int16_t q15[4] = {-5, 0x7fff, 123, 0};
    struct Case {
        const char* name;
        XGE_SolidBrush brush;
        uint32_t count;
        V expect;
    };
    // Expected values are alpha first.
    const Case cases[] = {
        {"bytes", XGE_SolidBrush(uint8_t{255}, uint8_t{128}, uint8_t{0}, uint8_t{129}), 4,
         V{0x40ff, 0x7fff, 0x4000, 0}},
        {"shorts", XGE_SolidBrush(uint16_t{0xffff}, uint16_t{2}, uint16_t{0}, uint16_t{0x8000}), 4,
         V{0x4000, 0x7fff, 1, 0}},
        {"floats", XGE_SolidBrush(1.0f, 0.5f, 0.0f, 0.25f), 4, V{8192, 0x7fff, 0x4000, 0}},
        {"packed", XGE_SolidBrush(uint32_t{0x80ff0000u}), 4, V{0x4000, 0x7fff, 0, 0}},
        {"rgba real", XGE_SolidBrush(_XGE_RGBA_REAL{0.0f, 1.0f, 0.5f, 1.0f}), 4,
         V{0x7fff, 0, 0x7fff, 0x4000}},
        {"rgba 8bpp", XGE_SolidBrush(_XGE_RGBA_8BPP{1, 2, 3, 255}), 4, V{0x7fff, 0x80, 0x100, 0x180}},
        {"byte array", XGE_SolidBrush(4u, bytes), 4, V{0x4000, 0x7fff, 0, 0x40ff}},
        {"short array", XGE_SolidBrush(4u, shorts), 4, V{0x7fff, 0, 1, 0x4000}},
        {"float array", XGE_SolidBrush(4u, floats), 4, V{0x7fff, 0x4000, 0, 8192}},
        {"q15 array", XGE_SolidBrush(4u, q15), 4, V{-5, 0x7fff, 123, 0}},
        {"short array of 2", XGE_SolidBrush(2u, shorts), 2, V{0x7fff, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.brush.type, XGE_BRUSH_SOLID);
        EXPECT_EQ(c.brush.opacity, 1.0f);
        EXPECT_EQ(c.brush.transform.m11, 1.0f);
        EXPECT_EQ(c.brush.transform.m12, 0.0f);
        EXPECT_EQ(c.brush.transform.m22, 1.0f);
        EXPECT_EQ(c.brush.transform.dx, 0.0f);
        EXPECT_EQ(c.brush.channelCount, c.count);
        // Compares four slots even for the brush of two channels, so its unused slots have to be
        // zero.
        EXPECT_EQ(Values(c.brush.color, 4), c.expect);
    }
}

// A colour holds at most 16 channels. v[i] is i + 1, so the last one kept, v[15], reads 16, and
// the values 17 to 20 are dropped.
TEST(SolidBrush, ArrayOfTwentyKeepsSixteen) {
    int16_t v[20];
    for (int i = 0; i < 20; ++i) v[i] = static_cast<int16_t>(i + 1);
    XGE_SolidBrush b(20u, v);
    EXPECT_EQ(b.channelCount, 16u);
    EXPECT_EQ(b.color.v[15], 16);
    // The cast selects the float overload, as a bare nullptr would fit several pointer types. A
    // null array yields no channels even though three were asked for.
    XGE_SolidBrush none(3u, static_cast<const float*>(nullptr));
    EXPECT_EQ(none.channelCount, 0u);
}

namespace {

std::vector<float> Offsets(const XGE_GradientBrush& g) {
    std::vector<float> v;
    for (unsigned i = 0; i < g.GetGradientCount(); ++i) v.push_back(g.GetGradientStopOffset(i));
    return v;
}

}  // namespace

TEST(GradientBrush, Construction) {
    XGE_LinearGradientBrush l;
    EXPECT_EQ(l.type, XGE_BRUSH_LINEAR_GRADIENT);
    EXPECT_EQ(l.spread, XGE_GRADIENT_PAD);
    EXPECT_EQ(l.interpolation, XGE_INTERPOLATION_NONE);
    EXPECT_EQ(l.GetGradientCount(), 0u);
    EXPECT_EQ(l.stops.ElementSize(), sizeof(XGE_GradientStop));
    EXPECT_EQ(l.stops.GrowStep(), 8u);
    EXPECT_EQ(l.endPoint.x, 0.0f);
    XGE_RadialGradientBrush r;
    EXPECT_EQ(r.type, XGE_BRUSH_RADIAL_GRADIENT);
    EXPECT_EQ(r.radiusX, 0.0f);
    EXPECT_EQ(r.gradientOrigin.y, 0.0f);
    // An index past the last stop is answered with 0.0 and a null colour, so callers of
    // GetGradientStopColor have to test the pointer.
    EXPECT_EQ(r.GetGradientStopOffset(0), 0.0f);
    EXPECT_EQ(r.GetGradientStopColor(0), nullptr);
}

TEST(GradientBrush, StopPlacement) {
    XGE_LinearGradientBrush g;
    const int16_t red[4] = {0x7fff, 0x7fff, 0, 0};
    const int16_t blue[4] = {0x7fff, 0, 0, 0x7fff};
    for (float x : {0.5f, 0.2f, 0.8f}) ASSERT_EQ(g.AddGradientStop(x, 4u, red), 0);
    EXPECT_EQ(Offsets(g), (std::vector<float>{0.2f, 0.5f, 0.8f}));
    // An offset may occur twice, which gives a gradient a sharp colour change: the first stop ends
    // one blend and the second starts the next. A third stop at that offset replaces the second,
    // so the count stays at four.
    ASSERT_EQ(g.AddGradientStop(0.5f, 4u, blue), 0);
    EXPECT_EQ(Offsets(g), (std::vector<float>{0.2f, 0.5f, 0.5f, 0.8f}));
    EXPECT_EQ(g.GetGradientStopColor(1)->v[3], 0);       // first 0.5 keeps red
    EXPECT_EQ(g.GetGradientStopColor(2)->v[3], 0x7fff);  // second 0.5 is blue
    const int16_t green[4] = {0x7fff, 0, 0x7fff, 0};
    ASSERT_EQ(g.AddGradientStop(0.5f, 4u, green), 0);  // overwrites the second 0.5
    EXPECT_EQ(Offsets(g), (std::vector<float>{0.2f, 0.5f, 0.5f, 0.8f}));
    EXPECT_EQ(g.GetGradientStopColor(1)->v[1], 0x7fff);
    EXPECT_EQ(g.GetGradientStopColor(2)->v[2], 0x7fff);
    ASSERT_EQ(g.AddGradientStop(0.0f, 4u, red), 0);
    // Unlike 0.5, offset 0.0 holds a single stop here, so this second call leaves the count at
    // five.
    ASSERT_EQ(g.AddGradientStop(0.0f, 4u, blue), 0);  // replaces the stop at 0.0
    EXPECT_EQ(Offsets(g), (std::vector<float>{0.0f, 0.2f, 0.5f, 0.5f, 0.8f}));
    EXPECT_EQ(g.GetGradientStopColor(0)->v[3], 0x7fff);
    // Offsets outside 0..1 and a NaN offset are kept without harm.
    ASSERT_EQ(g.AddGradientStop(-1.0f, 4u, red), 0);
    ASSERT_EQ(g.AddGradientStop(2.0f, 4u, red), 0);
    ASSERT_EQ(g.AddGradientStop(std::nanf(""), 4u, red), 0);
    // Five stops plus three: -1 comes first, 2.0 follows 0.8 at index 6, and the NaN takes the
    // remaining index 7.
    EXPECT_EQ(g.GetGradientCount(), 8u);
    EXPECT_EQ(g.GetGradientStopOffset(0), -1.0f);
    EXPECT_EQ(g.GetGradientStopOffset(6), 2.0f);
}

TEST(GradientBrush, AddGradientStopForms) {
    XGE_RadialGradientBrush g;
    const uint8_t b8[2] = {255, 128};
    const uint16_t b16[2] = {0xffff, 2};
    const float bf[2] = {0.5f, 1.0f};
    int16_t q17[17] = {};
    using V = std::vector<int16_t>;
    struct Case {
        float offset;
        // Lambdas without captures convert to plain function pointers, so one table can drive
        // overloads with different parameter lists.
        XGE_STATUS (*add)(XGE_GradientBrush&, float);
        unsigned n;
        V expect;  // alpha first
    };
    const Case cases[] = {
        {0.1f, [](XGE_GradientBrush& g, float o) { return g.AddGradientStop(o, 1.0f, 0.5f, 0.0f, 0.25f); }, 4,
         V{8192, 0x7fff, 0x4000, 0}},
        {0.2f,
         [](XGE_GradientBrush& g, float o) {
             // This overload takes the colour first and the offset last, unlike the others in the
             // table.
             return g.AddGradientStop(_XGE_RGBA_REAL{0, 0, 1, 1}, o);
         },
         4, V{0x7fff, 0, 0, 0x7fff}},
        {0.3f,
         [](XGE_GradientBrush& g, float o) {
             return g.AddGradientStop(o, uint16_t{0xffff}, uint16_t{0}, uint16_t{4}, uint16_t{0x8000});
         },
         4, V{0x4000, 0x7fff, 0, 2}},
        {0.4f,
         [](XGE_GradientBrush& g, float o) {
             return g.AddGradientStop(o, uint8_t{129}, uint8_t{0}, uint8_t{255}, uint8_t{128});
         },
         4, V{0x4000, 0x40ff, 0, 0x7fff}},
        {0.5f, [](XGE_GradientBrush& g, float o) { return g.AddGradientStop(o, uint32_t{0x80ff0000u}); }, 4,
         V{0x4000, 0x7fff, 0, 0}},
        {0.6f,
         [](XGE_GradientBrush& g, float o) {
             return g.AddGradientStop(o, _XGE_RGBA_8BPP{1, 2, 3, 255});
         },
         4, V{0x7fff, 0x80, 0x100, 0x180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // The offsets rise from case to case, so each stop goes to the end and its index equals
        // the count before the call; a case added out of order would read another stop's colour.
        unsigned before = g.GetGradientCount();
        ASSERT_EQ(c.add(g, c.offset), 0);
        ASSERT_EQ(g.GetGradientCount(), before + 1);
        EXPECT_EQ(Values(*g.GetGradientStopColor(before), c.n), c.expect);
    }
    ASSERT_EQ(g.AddGradientStop(0.7f, 2u, b8), 0);
    EXPECT_EQ(Values(*g.GetGradientStopColor(6), 2), (V{0x7fff, 0x4000}));
    ASSERT_EQ(g.AddGradientStop(0.8f, 2u, b16), 0);
    EXPECT_EQ(Values(*g.GetGradientStopColor(7), 2), (V{0x7fff, 1}));
    ASSERT_EQ(g.AddGradientStop(0.9f, 2u, bf), 0);
    EXPECT_EQ(Values(*g.GetGradientStopColor(8), 2), (V{0x4000, 0x7fff}));
    // More than 16 values is refused and adds nothing.
    EXPECT_EQ(g.AddGradientStop(1.0f, 17u, q17), 1);
    // bf holds two floats, so the count of 17 must be refused before the array is read.
    EXPECT_EQ(g.AddGradientStop(1.0f, 17u, bf), 1);
    EXPECT_EQ(g.AddGradientStop(1.0f, 3u, static_cast<const uint8_t*>(nullptr)), 1);
    EXPECT_EQ(g.GetGradientCount(), 9u);
    EXPECT_EQ(g.AddGradientStop(1.0f, 16u, q17), 0);
}

TEST(ImageAndSurfaceBrush, Fields) {
    XGE_ImageBrush img(nullptr);
    EXPECT_EQ(img.type, XGE_BRUSH_IMAGE);
    EXPECT_EQ(img.GetUriSource(), nullptr);
    EXPECT_EQ(img.colorProfile, nullptr);
    EXPECT_EQ(img.tileMode, XGE_TILE_NONE);
    EXPECT_EQ(img.viewbox.width, 0.0f);
    char name[] = "/Resources/a.png";
    EXPECT_EQ(img.SetUriSource(name), 0);
    name[1] = 'X';
    EXPECT_STREQ(img.GetUriSource(), "/Resources/a.png");  // a private copy
    EXPECT_EQ(img.SetUriSource("b.jpg"), 0);
    EXPECT_STREQ(img.GetUriSource(), "b.jpg");
    XGE_ImageBrush named("c.tif");
    EXPECT_STREQ(named.GetUriSource(), "c.tif");

    XGE_SurfaceBrush s(nullptr, nullptr, nullptr);
    EXPECT_EQ(s.type, XGE_BRUSH_SURFACE);
    EXPECT_EQ(s.content, nullptr);
    EXPECT_EQ(s.smallVisual, 0);
    EXPECT_EQ(s.tileOrigin.x, 0.0f);
    EXPECT_EQ(s.viewport.height, 0.0f);
    EXPECT_EQ(s.SetVisualSource("{StaticResource v}"), 0);
    EXPECT_STREQ(s.visualSource, "{StaticResource v}");
    // A null string clears the source rather than being refused.
    EXPECT_EQ(s.SetVisualSource(nullptr), 0);
    EXPECT_EQ(s.visualSource, nullptr);
}
