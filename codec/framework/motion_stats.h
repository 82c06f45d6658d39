#pragma once
// Statistics kept from picture to picture: a running mean that turns into an
// exponentially weighted one, and per-picture histograms of integer motion
// components whose medians are the picture's global motion.
#include <cstdint>

namespace VELTO {

struct MovingAverage {
    float lastValue;
    float mean;
    float meanSquare;
    int32_t count;   // accumulated weight, 1..window after the first update
    int32_t window;  // weight at which the memory stops growing

    void Init(int32_t window);
    void SetWindow(int32_t newWindow) { window = newWindow; }
    // Weighted arithmetic mean until count reaches window; afterwards each
    // update of weight w moves the mean by w / window of the difference.
    void Update(float value, int32_t weight);
    float GetMean() const { return mean; }
};

struct MotionHistogram {
    static constexpr int kBins = 65;  // bin b counts samples of value b - 32
    static constexpr int kMaxComponent = 32;

    uint8_t enabled;
    int32_t medianX;
    int32_t medianY;
    int32_t medianSumX;  // running sums of the medians: the accumulated motion
    int32_t medianSumY;
    int32_t meanAbsX;
    int32_t meanAbsY;
    int32_t count;
    int32_t histX[kBins];
    int32_t histY[kBins];

    // 0 clears enabled only; otherwise enables and empties the histograms
    // (medians, sums and means keep their values).
    void Reset(uint8_t enable);
    // Adds one motion vector (quarter samples) with the given weight: each
    // component divided by 4 toward zero and clamped to -32..32.
    void AddVector(int32_t mvX, int32_t mvY, int32_t weight);
    // Medians, mean absolute values, and the medians added to the sums.
    void Evaluate();
};

}  // namespace VELTO
