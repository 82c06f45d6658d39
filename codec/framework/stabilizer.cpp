/*
 * Turns per-frame motion into a bounded integer shift of the crop window. Process carries path,
 * previousWindow, offsetSum and lastTime from one frame to the next, so frames must arrive in
 * display order and Reset starts a new sequence. StabilizeOutputCrops checks the margins, passes
 * them on as the travel range, and applies the offsets to the picture's crops.
 */
#include "framework/stabilizer.h"

#include <cmath>

namespace VELTO {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kPull = 0.001f;  // slow pull of the window back toward the path

Vec2f Round(Vec2f v) { return {RoundHalfAway(v.x), RoundHalfAway(v.y)}; }

float Limit(float v, float lo, float hi) {
    // The negated test also catches NaN, which becomes lo.
    if (!(v > lo)) v = lo;
    if (v >= hi) v = hi;
    return v;
}

// o limited to -h..h; NaN (from a NaN motion input) gives 0.
int32_t ToOffset(float o, int32_t h) {
    if (std::isnan(o)) return 0;
    // Limits are tested before the cast, since converting an out-of-range float to int32_t is
    // undefined.
    if (o <= float(-h)) return -h;
    if (o >= float(h)) return h;
    return int32_t(o);
}

}  // namespace

float RoundHalfAway(float v) { return v < 0 ? std::ceil(v - 0.5f) : std::floor(v + 0.5f); }

void StabilizerImpl::Reset() {
    // With -1000, a first frame at time 0 has dt = 1, so alpha is 1 and the window starts on the
    // path.
    lastTime = -1000;
    path = previousWindow = window = offsetSum = Vec2f{};
}

void StabilizerImpl::SetFrameSize(int32_t newRangeX, int32_t newRangeY) {
    if (newRangeX < 0 || newRangeY < 0) return;
    rangeX = newRangeX;
    rangeY = newRangeY;
}

void StabilizerImpl::Process(float motionX, float motionY, int64_t timeMs, int32_t* offsetX, int32_t* offsetY) {
    int64_t elapsed;
    // Saturates the difference when the subtraction overflows.
    if (__builtin_sub_overflow(timeMs, lastTime, &elapsed)) elapsed = timeMs < lastTime ? INT64_MIN : INT64_MAX;
    float dt = float(elapsed) / 1000.0f;
    path += Vec2f{RoundHalfAway(motionX), RoundHalfAway(motionY)};
    float k = dt > 1.0f ? 1.0f : dt;
    double c = std::cos(double(k * kPi));
    // Longer gaps follow the path faster: 33 ms gives alpha of about 0.1, 500 ms about 0.73.
    float alpha = k > 0.999 ? 1.0f : float(std::sqrt(c * c - 4 * c + 3) + c - 1);

    window = (1.0f - alpha) * previousWindow + alpha * path;
    window -= kPull * offsetSum;
    window = Round(window);
    int32_t hx = rangeX / 2, hy = rangeY / 2;
    // With rangeX 16 and path.x 100, a window at 85 is limited to 92, giving offset -8.
    window.x = Limit(window.x, path.x - float(hx), path.x + float(hx));
    window.y = Limit(window.y, path.y - float(hy), path.y + float(hy));
    Vec2f o = Round(window - path);
    if (offsetX && offsetY) {
        *offsetX = ToOffset(o.x, hx);
        *offsetY = ToOffset(o.y, hy);
    }
    // Added after use, so the pull above sees earlier frames' offsets only.
    offsetSum += o;
    previousWindow = window;
    lastTime = timeMs;
}

bool StabilizeOutputCrops(StabilizerImpl& stabilizer, int32_t m0, int32_t m1, float motionX, float motionY,
                          int64_t timeMs, OutputPicture* picture) {
    if (!picture) return false;
    int64_t visibleW = int64_t(picture->width) - picture->cropLeft - picture->cropRight;
    int64_t visibleH = int64_t(picture->height) - picture->cropTop - picture->cropBottom;
    if (m0 < 0 || m1 < 0 || 2 * int64_t(m0) > visibleW || 2 * int64_t(m1) > visibleH) return false;
    int32_t ox = 0, oy = 0;
    stabilizer.SetFrameSize(m0, m1);
    stabilizer.Process(motionX, motionY, timeMs, &ox, &oy);
    // The two sides always grow by 2 * m0 together: m0 = 16 and ox = 8 add 24 and 8.
    picture->cropLeft += m0 + ox;
    picture->cropRight += m0 - ox;
    picture->cropTop += m1 + oy;
    picture->cropBottom += m1 - oy;
    return true;
}

int32_t StabilizationMargin(int32_t inputSize, int32_t codedSize) {
    int64_t excess = int64_t(inputSize) - codedSize;
    return excess <= 1 ? 0 : int32_t(excess / 2);
}

}  // namespace VELTO
