#pragma once
// Whole-sample motion search of one block: diamond, hexagon with square
// refinement, or an unsymmetrical cross and a multi-hexagon grid before the
// hexagon, from the caller's start points, inside a window that keeps every
// read (with the one step beyond it the patterns may take, and sub-sample
// interpolation around the result) in the reference's 16-sample padding.
#include <cstdint>

namespace VELTO {

class MotionSearch {
public:
    static constexpr int32_t kNoCost = 134217727;  // 2^27 - 1

    // Picture size in luma samples, the reference planes' row stride and
    // the vector ranges (quarter samples).
    void Configure(int32_t width, int32_t height, int32_t stride, int32_t rangeX, int32_t rangeY);
    // The window of the macroblock whose upper-left luma sample is (x, y).
    void SetWindow(int32_t x, int32_t y);
    // On or inside the window's border, and not a window collapsed to the point.
    bool Inside(int32_t vx, int32_t vy) const;
    // Start points on whole samples: at most 7, none within 7 quarter samples
    // of an earlier one on both axes.
    void ClearStarts() { startCount = 0; }
    void AddStart(int32_t vx, int32_t vy);
    // Before the first reference of a macroblock: no sub-block minimum yet.
    void ResetPartitions();

    // ref: the reference sample co-located with the block's upper-left
    // corner; src: the source block. Method 0 diamond, 1 hexagon, 2 hexagon
    // with cross and grid. Result in bestX, bestY, bestCost, bestBits.
    void Search(const uint8_t* ref, const uint8_t* src, int32_t srcStride, int32_t lambda, int method, int width,
                int height);
    // The 16x16 search over a source of row stride 32 that also keeps each
    // 16x8, 8x16 and 8x8 sub-block's smallest SAD and its vector.
    void Search16x16(const uint8_t* ref, const uint8_t* src32, int32_t lambda, int method);

    // Bits of the vector differences of v against the predictor.
    int32_t Bits(int32_t vx, int32_t vy) const;

    int16_t predX = 0, predY = 0;
    int32_t startX[8] = {}, startY[8] = {};
    int32_t startCount = 0;
    int16_t bestX = 0, bestY = 0;
    int32_t bestCost = kNoCost, bestBits = 0;
    int32_t minSad = 65280;                  // 16x16 search: smallest plain SAD met
    alignas(64) uint16_t partSad[8] = {};    // upper, lower 16x8; left, right 8x16; four 8x8
    alignas(64) uint32_t partMv[8] = {};     // their vectors, x in the low half
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    // The extreme vectors the last search evaluated (min above max: none).
    int32_t readMinX = 0, readMinY = 0, readMaxX = -1, readMaxY = -1;

private:
    int32_t Cost(int32_t vx, int32_t vy);
    // Evaluates a point: true when it became the best.
    bool Try(int32_t vx, int32_t vy);
    void Diamond(int limit);
    void Run(int method);

    const uint8_t* ref_ = nullptr;
    const uint8_t* src_ = nullptr;
    int32_t srcStride_ = 16, lambda_ = 0;
    int width_ = 16, height_ = 16;
    bool parts_ = false;
    int32_t picWidth_ = 0, picHeight_ = 0, stride_ = 0, rangeX_ = 0, rangeY_ = 0;
    int32_t best_ = kNoCost, bx_ = 0, by_ = 0;
    int dir_ = 0;
};

}  // namespace VELTO
