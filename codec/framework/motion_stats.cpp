/*
 * Condenses samples into running and per-picture statistics. MovingAverage folds weighted values
 * into a mean and a mean square without storing them. MotionHistogram is emptied by Reset, filled
 * by AddVector and summarised by Evaluate, whose medians also accumulate across pictures.
 */
#include "framework/motion_stats.h"

#include <algorithm>
#include <cstring>

namespace VELTO {

void MovingAverage::Init(int32_t newWindow) {
    window = newWindow;
    count = 0;
    mean = 0;
    meanSquare = 0;
}

void MovingAverage::Update(float value, int32_t weight) {
    // The sum is taken in 64 bits so that it cannot overflow before being capped at window.
    int64_t grown = std::min<int64_t>(int64_t(count) + weight, window);
    // The lower bound of 1 keeps the division below defined for a zero weight.
    count = int32_t(std::max<int64_t>(1, grown));
    lastValue = value;
    // With window 4 and weight 1, the values 2 and 4 give f = 1 then 0.5, so the mean goes 2, then
    // 3; from the fourth update on f stays 0.25.
    float f = std::min(float(weight) / float(count), 1.0f);
    meanSquare += f * (value * value - meanSquare);
    mean += f * (value - mean);
}

void MotionHistogram::Reset(uint8_t enable) {
    if (!enable) {
        enabled = 0;
        return;
    }
    enabled = 1;
    count = 0;
    std::memset(histX, 0, sizeof(histX));
    std::memset(histY, 0, sizeof(histY));
}

namespace {

// For example, -7 becomes -1, 3 becomes 0 and 200 is clamped from 50 to 32.
int Bin(int32_t mv) { return std::clamp(mv / 4, -MotionHistogram::kMaxComponent, MotionHistogram::kMaxComponent); }

// First value whose running count exceeds half, 0 when none does.
int32_t Median(const int32_t* hist, int64_t half) {
    int64_t sum = 0;
    for (int b = 0; b < MotionHistogram::kBins; ++b) {
        sum += hist[b];
        // The comparison is strict, so an even count selects the upper middle sample: 1, 2, 3, 4
        // have half 2 and give 3.
        if (sum > half) return b - MotionHistogram::kMaxComponent;
    }
    return 0;
}

int32_t MeanAbs(const int32_t* hist, int64_t divisor) {
    if (divisor <= 0) return 0;
    int64_t sum = 0;
    for (int b = 0; b < MotionHistogram::kBins; ++b)
        sum += int64_t(b > MotionHistogram::kMaxComponent ? b - 32 : 32 - b) * hist[b];
    return int32_t(sum / divisor);
}

}  // namespace

void MotionHistogram::AddVector(int32_t mvX, int32_t mvY, int32_t weight) {
    histX[Bin(mvX) + kMaxComponent] += weight;
    histY[Bin(mvY) + kMaxComponent] += weight;
    count += weight;
}

// Run once per picture, since another call adds the same medians to the sums again.
void MotionHistogram::Evaluate() {
    int64_t half = count / 2;
    medianX = Median(histX, half);
    medianY = Median(histY, half);
    // The extra 1 keeps the divisor positive for an empty histogram; samples 4 and -4 give 8 / 3,
    // truncated to 2.
    meanAbsX = MeanAbs(histX, int64_t(count) + 1);
    meanAbsY = MeanAbs(histY, int64_t(count) + 1);
    medianSumX += medianX;
    medianSumY += medianY;
}

}  // namespace VELTO
