#include "framework/stabilizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using VELTO::StabilizerImpl;

namespace {

float HexFloat(const std::string& s) { return float(std::strtod(s.c_str(), nullptr)); }

std::string DataFile(const char* name) { return std::string(CODEC_TEST_DATA_DIR "/") + name; }

}  // namespace

// Replays the scenario table of the float32 model (tests/codec/models) and
// compares every offset and the path, window and offset sum bit for bit.
TEST(Stabilizer, FollowsTheFloatModel) {
    std::ifstream in(DataFile("stabilizer_expected.txt"));
    ASSERT_TRUE(in) << DataFile("stabilizer_expected.txt");
    StabilizerImpl s;
    std::string line, scenario;
    int steps = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string op;
        f >> op;
        if (op == "scenario") {
            f >> scenario;
            s = StabilizerImpl();
        } else if (op == "reset") {
            s.Reset();
        } else if (op == "range") {
            int32_t rx, ry;
            f >> rx >> ry;
            s.SetFrameSize(rx, ry);
        } else {
            ASSERT_EQ(op, "step");
            std::string mx, my;
            int64_t time;
            int out;
            f >> mx >> my >> time >> out;
            int32_t ox = 12345, oy = 12345;
            s.Process(HexFloat(mx), HexFloat(my), time, out ? &ox : nullptr, &oy);
            SCOPED_TRACE(scenario + ": " + line);
            if (out) {
                int32_t ex, ey;
                f >> ex >> ey;
                EXPECT_EQ(ox, ex);
                EXPECT_EQ(oy, ey);
            } else {
                EXPECT_EQ(oy, 12345);  // one null pointer: neither output written
            }
            std::string v[6];
            for (auto& x : v) f >> x;
            EXPECT_EQ(s.path.x, HexFloat(v[0]));
            EXPECT_EQ(s.path.y, HexFloat(v[1]));
            EXPECT_EQ(s.window.x, HexFloat(v[2]));
            EXPECT_EQ(s.window.y, HexFloat(v[3]));
            EXPECT_EQ(s.offsetSum.x, HexFloat(v[4]));
            EXPECT_EQ(s.offsetSum.y, HexFloat(v[5]));
            ++steps;
        }
    }
    EXPECT_GT(steps, 100);
}

TEST(Stabilizer, RangesAndRounding) {
    StabilizerImpl s;
    EXPECT_EQ(s.rangeX, 0);
    EXPECT_EQ(s.lastTime, -1000);
    s.SetFrameSize(5, 7);
    s.SetFrameSize(-2, 4);  // refused as a whole
    EXPECT_EQ(s.rangeX, 5);
    EXPECT_EQ(s.rangeY, 7);
    // h = 2: offsets within -2..2 however far the window lags.
    int32_t ox = 0, oy = 0;
    s.Process(0, 0, 0, &ox, &oy);
    for (int i = 0; i < 10; ++i) {
        s.Process(9, -9, 0, &ox, &oy);
        EXPECT_EQ(ox, -2);
        EXPECT_EQ(oy, 3);
    }
    struct Case {
        float v, rounded;
    } cases[] = {{0.5f, 1}, {-0.5f, -1}, {0.49f, 0}, {-0.49f, 0}, {2.5f, 3}, {-2.5f, -3}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(VELTO::RoundHalfAway(c.v), c.rounded) << c.v;

    // A NaN motion input never turns into an undefined conversion.
    s.Process(NAN, 1, 10, &ox, &oy);
    EXPECT_EQ(ox, 0);
}

TEST(Stabilizer, DecoderCropsAndEncoderMargins) {
    VELTO::OutputPicture p{};
    p.width = 176;
    p.height = 148;  // 144 coded rows and 2 padding rows at each side
    p.cropTop = 2;
    p.cropBottom = 2;
    StabilizerImpl s;
    // Zero motion: the crops grow by the margins on each side.
    EXPECT_TRUE(VELTO::StabilizeOutputCrops(s, 16, 8, 0, 0, 0, &p));
    EXPECT_EQ(p.cropLeft, 16);
    EXPECT_EQ(p.cropRight, 16);
    EXPECT_EQ(p.cropTop, 10);
    EXPECT_EQ(p.cropBottom, 10);
    // Steady motion moves the window; it stays inside the exposed picture.
    VELTO::OutputPicture q{};
    q.width = 64;
    q.height = 64;
    s = StabilizerImpl();
    for (int i = 0; i < 20; ++i) {
        VELTO::OutputPicture r = q;
        ASSERT_TRUE(VELTO::StabilizeOutputCrops(s, 32, 32, 3, -3, 33 * i, &r));
        EXPECT_GE(r.cropLeft, 16);
        EXPECT_GE(r.cropRight, 16);
        EXPECT_EQ(r.cropLeft + r.cropRight, 64);
        EXPECT_EQ(r.cropTop + r.cropBottom, 64);
    }
    // Margins outside 0..visible / 2 are refused and change nothing.
    VELTO::OutputPicture before = p;
    for (auto [m0, m1] : {std::pair{-1, 0}, {0, -1}, {73, 0}, {0, 65}, {INT32_MAX, INT32_MAX}}) {
        EXPECT_FALSE(VELTO::StabilizeOutputCrops(s, m0, m1, 0, 0, 0, &p)) << m0 << "," << m1;
        EXPECT_EQ(std::memcmp(&p, &before, sizeof(p)), 0);
    }
    EXPECT_TRUE(VELTO::StabilizeOutputCrops(s, 72, 0, 0, 0, 0, &p));  // 176 - 32 = 144 visible
    EXPECT_FALSE(VELTO::StabilizeOutputCrops(s, 0, 0, 0, 0, 0, nullptr));

    EXPECT_EQ(VELTO::StabilizationMargin(200, 176), 12);
    EXPECT_EQ(VELTO::StabilizationMargin(177, 176), 0);
    EXPECT_EQ(VELTO::StabilizationMargin(178, 176), 1);
    EXPECT_EQ(VELTO::StabilizationMargin(100, 176), 0);
}
