#include "framework/motion_stats.h"

#include <gtest/gtest.h>

#include <vector>

using VELTO::MotionHistogram;
using VELTO::MovingAverage;

TEST(MovingAverage, ArithmeticMeanThenExponential) {
    MovingAverage avg{};
    avg.Init(10);
    avg.Update(4.0f, 1);
    EXPECT_EQ(avg.GetMean(), 4.0f);
    EXPECT_EQ(avg.meanSquare, 16.0f);
    EXPECT_EQ(avg.lastValue, 4.0f);
    // Update n of weight 1 moves the mean by 1/n of the difference up to n = 10.
    float mean = 4.0f;
    for (int n = 2; n <= 14; ++n) {
        float v = float(n * 3 % 7);
        float f = 1.0f / float(n < 10 ? n : 10);
        mean += f * (v - mean);
        avg.Update(v, 1);
        EXPECT_FLOAT_EQ(avg.GetMean(), mean) << n;
        EXPECT_EQ(avg.count, n < 10 ? n : 10);
    }
    // A weight beyond the window replaces the mean.
    avg.Update(-2.0f, 50);
    EXPECT_FLOAT_EQ(avg.GetMean(), -2.0f);
    avg.SetWindow(300);
    EXPECT_EQ(avg.window, 300);
    EXPECT_EQ(avg.count, 10);
    // Weight 0 on a fresh average leaves it at 0 with count 1.
    avg.Init(10);
    avg.Update(5.0f, 0);
    EXPECT_EQ(avg.count, 1);
    EXPECT_EQ(avg.GetMean(), 0.0f);
}

TEST(MotionHistogram, MediansAndMeans) {
    struct Case {
        std::vector<int> x;  // whole-sample components, weight 1 each
        int median;
        int meanAbs;
    } cases[] = {
        {{}, 0, 0},
        {{5}, 5, 2},  // divided by count + 1
        {{-1, 0, 0, 1}, 0, 0},
        {{-3, -3, 2}, -3, 2},
        {{40, 33, 33}, 32, 24},      // 33 and more land in the +32 bin
        {{-40, -33, 7}, -32, 17},    // -33 and less in the -32 bin
    };
    for (const Case& c : cases) {
        MotionHistogram h{};
        h.medianSumX = 10;
        h.Reset(1);
        for (int v : c.x) h.AddVector(v * 4, 0, 1);
        h.Evaluate();
        EXPECT_EQ(h.medianX, c.median) << c.x.size();
        EXPECT_EQ(h.meanAbsX, c.meanAbs) << c.x.size();
        EXPECT_EQ(h.medianY, 0);
        EXPECT_EQ(h.medianSumX, 10 + c.median);
    }
}

TEST(MotionHistogram, QuarterSamplesTruncateAndResetKeepsSums) {
    MotionHistogram h{};
    h.Reset(1);
    h.AddVector(7, -7, 16);  // 1.75 and -1.75 samples: 1 and -1
    EXPECT_EQ(h.count, 16);
    EXPECT_EQ(h.histX[33], 16);
    EXPECT_EQ(h.histY[31], 16);
    h.AddVector(3, -3, 16);  // below one sample: 0
    EXPECT_EQ(h.histX[32], 16);
    h.AddVector(-1, 1, 1);
    h.Evaluate();
    EXPECT_EQ(h.medianX, 0);  // 33 samples, half 16: 17 at or below 0
    h.Evaluate();
    EXPECT_EQ(h.medianSumX, 0);
    h.AddVector(16, 16, 100);
    h.Evaluate();
    EXPECT_EQ(h.medianSumX, 4);
    EXPECT_EQ(h.medianSumY, 4);

    h.Reset(0);  // disables only
    EXPECT_EQ(h.enabled, 0);
    EXPECT_EQ(h.count, 133);
    h.Reset(1);
    EXPECT_EQ(h.enabled, 1);
    EXPECT_EQ(h.count, 0);
    EXPECT_EQ(h.histX[36], 0);
    EXPECT_EQ(h.medianX, 4);
    EXPECT_EQ(h.medianSumX, 4);
}
