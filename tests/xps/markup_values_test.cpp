/*
 * Runs the scanners for numbers, lists, booleans and colours over tables of texts, comparing
 * return codes and stored values, and checks the two sRGB tables at known points and for rising
 * order. The number scanner also meets a million random texts: Text makes one, strtof gives the
 * reference, and Ordered turns both floats into integers whose difference counts the steps between
 * them. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "markup/XpsValues.h"

namespace {

// Neighbouring floats get integers that differ by 1. Patterns with the sign bit set run backwards
// and are mirrored: -0.0 is 0x80000000 and becomes 0, the same as +0.0, and 0x80000001 becomes -1.
int32_t Ordered(float f) {
    int32_t i;
    std::memcpy(&i, &f, sizeof i);
    return i < 0 ? int32_t(0x80000000u - uint32_t(i)) : i;
}

// A decimal text of the given digits, with the point after `point` digits and
// a decimal exponent.
std::string Text(std::mt19937& rng, int e10) {
    std::uniform_int_distribution<int> ndig(1, 14), dig(0, 9), coin(0, 3);
    const int n = ndig(rng);
    std::string digits;
    for (int i = 0; i < n; ++i) digits += char('0' + (i == 0 ? 1 + dig(rng) % 9 : dig(rng)));
    const int point = std::uniform_int_distribution<int>(0, n)(rng);
    std::string s = coin(rng) == 0 ? "-" : coin(rng) == 0 ? "+" : "";
    s += digits.substr(0, point);
    if (point < n) s += "." + digits.substr(point);
    // Makes up for the place of the point, so that e10 is the exponent of the leading digit: 123
    // with point 2 and e10 5 gives 12.3e4, with point 0 it gives .123e6.
    const int exp = e10 - point + 1;
    s += (coin(rng) ? "e" : "E") + std::to_string(exp);
    return s;
}

TEST(MarkupValues, FloatScanAgreesWithStrtofWithinOneUlp) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> exps(-28, 38);
    int compared = 0, refused = 0;
    while (compared < 1000000) {
        const std::string s = Text(rng, exps(rng));
        const float want = std::strtof(s.c_str(), nullptr);
        if (std::fabs(want) < 1e-28f) continue;
        float got = 0;
        const int ok = float_scan(s.c_str(), &got);
        if (std::isinf(want)) {
            // At and beyond 2^128 nothing is read.
            EXPECT_EQ(ok, 0) << s;
            ++refused;
            continue;
        }
        ASSERT_EQ(ok, 1) << s;
        // Widened before subtracting: two large floats of opposite sign lie further apart than 32
        // bits can hold.
        ASSERT_LE(std::abs(int64_t(Ordered(got)) - Ordered(want)), 1) << s << " " << got << " " << want;
        ++compared;
    }
    EXPECT_GT(refused, 0);
}

TEST(MarkupValues, FloatScanCases) {
    // 3.40282357e38 lies just past the midpoint between the largest float and 2^128, so it would
    // round up and is refused, while 1e-50 is accepted as 0. An exponent mark without digits is
    // ignored, and 10-5 stops at the minus. The long row of zeros with e40 must still give 0.01,
    // so its digits may not vanish before the exponent is applied.
    const struct {
        const char* text;
        int ok;
        float value;
    } cases[] = {
        {"1.5E3", 1, 1500},           {"  7", 1, 7},       {"-0", 1, -0.0f},        {".", 0, 0},
        {"", 0, 0},                   {"-", 0, 0},         {"+inf", 0, 0},          {"nan", 0, 0},
        {"1e-50", 1, 0},              {"1e400", 0, 0},     {"3.5e38", 0, 0},        {"3.40282357e38", 0, 0},
        {"3.4028234e38", 1, 3.4028234e38f},                {"1e", 1, 1},            {"2.5e-", 1, 2.5f},
        {"1234567890123456789012345678901234567890", 0, 0}, {"12345678901234567890", 1, 1.2345679e19f},
        {"0.000000000000000000000000000000000000000001e40", 1, 1e-2f},
        {"1e99999999999", 0, 0},      {"10-5", 1, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        float v = 42;
        ASSERT_EQ(float_scan(c.text, &v), c.ok);
        if (c.ok) {
            EXPECT_FLOAT_EQ(v, c.value);
            // EXPECT_FLOAT_EQ takes 0 and -0 as equal, so the sign needs its own check.
            EXPECT_EQ(std::signbit(v), std::signbit(c.value));
        }
    }
}

TEST(MarkupValues, NumberAndBooleanLists) {
    // Here n is how many numbers are asked for, result is 1 only when all of them were read, and
    // count tells how many came before a failure. A lone point reads as 0 although float_scan
    // refuses it, and in "10-5 3" the rest of the first token is skipped.
    const struct {
        const char* text;
        int n;
        int result, count;
        float values[4];
    } cases[] = {
        {"10,20 30,40", 4, 1, 4, {10, 20, 30, 40}},
        {"10 20\t30\r\n40", 4, 1, 4, {10, 20, 30, 40}},
        {"10,,20", 2, 0, 1, {10}},
        {".", 1, 1, 1, {0}},
        {"1e400 5", 2, 0, 0, {}},
        {"1e39", 1, 0, 0, {}},
        {"10-5 3", 2, 1, 2, {10, 3}},
        {"nan", 1, 0, 0, {}},
        {"", 1, 0, 0, {}},
        {"1 2", 3, 0, 2, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const char* p = c.text;
        float v[4] = {};
        int count = -1;
        EXPECT_EQ(xpsScanReals(p, v, c.n, &count), c.result);
        EXPECT_EQ(count, c.count);
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(v[i], c.values[i]);
    }
    const struct {
        const char* text;
        int result;
        bool a, b;
    } bools[] = {{"1,0", 1, true, false}, {"true false", 1, true, false}, {"Yes,n", 1, true, false},
                 {"0", 0, false, false},  {"", 0, false, false},          {"t ", 0, true, false}};
    for (const auto& c : bools) {
        SCOPED_TRACE(c.text);
        const char* p = c.text;
        bool v[2] = {};
        EXPECT_EQ(xpsScanBools(p, v, 2), c.result);
        EXPECT_EQ(v[0], c.a);
        // The second value is compared only on success; the first is compared even after a
        // failure, so "t " must still store true.
        if (c.result) {
            EXPECT_EQ(v[1], c.b);
        }
        EXPECT_LE(p, c.text + std::strlen(c.text));
    }
}

TEST(MarkupValues, Colours) {
    // Components are Q15 with alpha first, 32767 standing for 1. Hex colours are made linear for
    // scRGB (0x80 gives 7073), and sc# numbers are encoded for sRGB (0.5 gives 24095). Alpha is
    // clamped but not gamma coded. A negative colour is kept for scRGB, -0.5 giving -16383, and
    // becomes 0 for sRGB.
    const struct {
        const char* text;
        XGE_COLORSPACE space;
        int result;
        int16_t q15[4];
    } cases[] = {
        {"#80FF0000", XGE_COLORSPACE_SRGB, 4, {0x4000, 32767, 0, 0}},
        {"#FF0000", XGE_COLORSPACE_SRGB, 4, {32767, 32767, 0, 0}},
        {"#81000000", XGE_COLORSPACE_SRGB, 4, {0x40ff, 0, 0, 0}},
        {"#FFFFFF", XGE_COLORSPACE_SCRGB, 4, {32767, 32767, 32767, 32767}},
        {"#808080", XGE_COLORSPACE_SCRGB, 4, {32767, 7073, 7073, 7073}},
        {"#FFF", XGE_COLORSPACE_SRGB, 0, {}},
        {"#", XGE_COLORSPACE_SRGB, 0, {}},
        {"#12345Z", XGE_COLORSPACE_SRGB, 0, {}},
        {"#-12345", XGE_COLORSPACE_SRGB, 0, {}},
        {"sc#1,0,0", XGE_COLORSPACE_SRGB, 3, {32767, 32767, 0, 0}},
        {"sc#0.5,1,0,0", XGE_COLORSPACE_SRGB, 4, {16384, 32767, 0, 0}},
        {"sc#0.5,0.5,0.5", XGE_COLORSPACE_SRGB, 3, {32767, 24095, 24095, 24095}},
        {"sc#2,-1,7,0.5", XGE_COLORSPACE_SRGB, 4, {32767, 0, 32767, 24095}},
        {"sc#-2,-0.5,2,0", XGE_COLORSPACE_SCRGB, 4, {0, -16383, 32767, 0}},
        {"sc#1,0", XGE_COLORSPACE_SRGB, 0, {}},
        {"sc#1,0,0,0,0", XGE_COLORSPACE_SRGB, 0, {}},
        {"sc#1,nan,0", XGE_COLORSPACE_SRGB, 0, {}},
        {"sc#1,1e400,0", XGE_COLORSPACE_SRGB, 0, {}},
        {"red", XGE_COLORSPACE_SRGB, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ColorInfo info = {};
        ASSERT_EQ(xpsScanColor(c.text, &info, c.space, nullptr, nullptr), c.result);
        if (c.result) {
            EXPECT_EQ(info.space, c.space);
            EXPECT_EQ(info.count, 4);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(info.values.q15[i], c.q15[i]) << i;
        }
        xpsClearColorInfo(&info);
    }
    ColorInfo info = {};
    // A profile colour sets its own space whatever was asked for, keeps reals clamped to 0..1 and
    // returns how many were given.
    EXPECT_EQ(xpsScanColor("ContextColor /p.icc 0.5,2,-1", &info, XGE_COLORSPACE_SRGB, nullptr, nullptr), 3);
    EXPECT_EQ(info.space, XGE_COLORSPACE_PROFILE);
    EXPECT_STREQ(info.profilePath, "/p.icc");
    EXPECT_EQ(info.values.real[0], 0.5f);
    EXPECT_EQ(info.values.real[1], 1.0f);
    EXPECT_EQ(info.values.real[2], 0.0f);
    xpsClearColorInfo(&info);
    EXPECT_EQ(xpsScanColor("ContextColor /p.icc", &info, XGE_COLORSPACE_SRGB, nullptr, nullptr), 0);
}

TEST(MarkupValues, SrgbTables) {
    // The first table is indexed by linear value in steps of 1/1024, both ends included, the
    // second by an 8-bit sRGB value.
    const uint16_t* enc = xpsSrgbEncodeTable();
    const uint16_t* dec = xpsSrgbDecodeTable();
    EXPECT_EQ(enc[0], 0);
    EXPECT_EQ(enc[1024], 32767);
    EXPECT_EQ(enc[512], 24095);  // 32767 x E(0.5)
    EXPECT_EQ(dec[0], 0);
    EXPECT_EQ(dec[255], 32767);
    EXPECT_EQ(dec[1], 10);  // 32767 / 255 / 12.92
    for (int i = 1; i <= 1024; ++i) ASSERT_GE(enc[i], enc[i - 1]);
    for (int i = 1; i < 256; ++i) ASSERT_GT(dec[i], dec[i - 1]);
}

}  // namespace
