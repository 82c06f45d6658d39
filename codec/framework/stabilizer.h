#pragma once
// Video stabiliser: accumulates each frame's global motion into the camera
// path, low-pass filters the path with a cut-off that follows the time between
// frames, and returns the integer offset of the smoothed window from the path,
// limited to half the travel range.
#include <cstdint>

#include "vyxvelto.h"

namespace VELTO {

struct Vec2f {
    float x;
    float y;

    Vec2f& operator+=(Vec2f o) { return x += o.x, y += o.y, *this; }
    Vec2f& operator-=(Vec2f o) { return x -= o.x, y -= o.y, *this; }
    friend Vec2f operator+(Vec2f a, Vec2f b) { return a += b; }
    friend Vec2f operator-(Vec2f a, Vec2f b) { return a -= b; }
    friend Vec2f operator*(float s, Vec2f v) { return {s * v.x, s * v.y}; }
};

// Nearest integer, halves away from zero, in f32.
float RoundHalfAway(float v);

class StabilizerImpl : public Stabilizer {
public:
    StabilizerImpl() { Reset(); }

    void Reset() override;
    // Negative ranges are refused (the range stays as it was).
    void SetFrameSize(int32_t rangeX, int32_t rangeY) override;
    void Process(float motionX, float motionY, int64_t timeMs, int32_t* offsetX, int32_t* offsetY) override;

    int32_t rangeX = 0;
    int32_t rangeY = 0;
    int64_t lastTime = -1000;
    Vec2f path{};            // sum of the rounded motion inputs
    Vec2f previousWindow{};  // window at the end of the previous frame
    Vec2f window{};          // smoothed window position
    Vec2f offsetSum{};       // sum of the offsets returned
};

// Decoder output: with margins (m0, m1), runs the stabiliser on the picture's
// motion and widens the crops: left += m0 + ox, right += m0 - ox, top += m1 +
// oy, bottom += m1 - oy. Refused (false, nothing run or changed) unless
// 0 <= m0 <= visible width / 2 and 0 <= m1 <= visible height / 2, so the crops
// stay inside the exposed picture.
bool StabilizeOutputCrops(StabilizerImpl& stabilizer, int32_t m0, int32_t m1, float motionX, float motionY,
                          int64_t timeMs, OutputPicture* picture);

// Encoder input: margin of one axis, half of what the input picture exceeds
// the coded size by, 0 when that is 1 or less.
int32_t StabilizationMargin(int32_t inputSize, int32_t codedSize);

}  // namespace VELTO
