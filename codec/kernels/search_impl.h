#pragma once
// Motion-search cost kernels over a form's SAD routines. The generic and
// ARMv6 forms instantiate these with their own 8x8 SAD, SAD and averaged SAD
// of the block width; the NEON forms with inline NEON routines.
//
// Sample planes: planes[0] full samples G, planes[1] the horizontal half
// samples (between G(X, Y) and G(X + 1, Y)), planes[2] the vertical ones
// (between G(X, Y) and G(X, Y + 1)), planes[3] the centre ones; all share
// refStride. Positions are in quarter samples; X = x >> 2, Y = y >> 2
// (floor, also for negative positions). cur is read with a stride of 32.
// Neighbour k of the ring: up-left, up, up-right, right, down-right, down,
// down-left, left.
//
// Everything here has internal linkage: each form's file gets its own copy,
// so no helper compiled for NEON can be the one the linker keeps for the
// generic or ARMv6 forms.
#include <cstddef>
#include <cstdint>

#include "kernels/dsp_table.h"

namespace VELTO::Search {
namespace {

constexpr int32_t kCurStride = 32;

using Sad8x8 = uint32_t (*)(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride);

// Folds one candidate's four 8x8 quarter SADs into the partition bests:
// 16x8 upper, 16x8 lower, 8x16 left, 8x16 right, then the four quarters. A
// cost replaces the best only when strictly lower (compared as signed 16-bit
// values, which all valid costs and bests are).
inline void UpdateBests(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, uint32_t id, uint32_t* bestIds,
                        uint16_t* bestCosts) {
    const int32_t cost[8] = {int32_t(tl + tr), int32_t(bl + br), int32_t(tl + bl), int32_t(tr + br),
                             int32_t(tl),      int32_t(tr),      int32_t(bl),      int32_t(br)};
    for (int i = 0; i < 8; ++i) {
        if (int16_t(bestCosts[i]) > cost[i]) {
            bestCosts[i] = uint16_t(cost[i]);
            bestIds[i] = id;
        }
    }
}

template <Sad8x8 Sad8>
inline uint32_t Partitions(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                           uint32_t id, uint32_t* bestIds, uint16_t* bestCosts) {
    const uint32_t tl = Sad8(cur, curStride, ref, refStride);
    const uint32_t tr = Sad8(cur + 8, curStride, ref + 8, refStride);
    const uint32_t bl = Sad8(cur + 8 * curStride, curStride, ref + 8 * refStride, refStride);
    const uint32_t br = Sad8(cur + 8 * curStride + 8, curStride, ref + 8 * refStride + 8, refStride);
    UpdateBests(tl, tr, bl, br, id, bestIds, bestCosts);
    return tl + tr + bl + br;
}

template <Sad8x8 Sad8>
uint32_t Partitions1(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                     uint32_t candidateId, uint32_t* bestIds, uint16_t* bestCosts) {
    return Partitions<Sad8>(cur, curStride, ref, refStride, candidateId, bestIds, bestCosts);
}

template <Sad8x8 Sad8>
void Partitions3(const uint8_t* cur, int32_t curStride, const uint8_t* ref0, const uint8_t* ref1,
                 const uint8_t* ref2, int32_t refStride, const uint32_t* candidateIds, uint32_t* bestIds,
                 uint16_t* bestCosts, uint32_t* sads) {
    sads[0] = Partitions<Sad8>(cur, curStride, ref0, refStride, candidateIds[0], bestIds, bestCosts);
    sads[1] = Partitions<Sad8>(cur, curStride, ref1, refStride, candidateIds[1], bestIds, bestCosts);
    sads[2] = Partitions<Sad8>(cur, curStride, ref2, refStride, candidateIds[2], bestIds, bestCosts);
}

template <Sad8x8 Sad8>
void Partitions4(const uint8_t* cur, int32_t curStride, const uint8_t* ref0, const uint8_t* ref1,
                 const uint8_t* ref2, const uint8_t* ref3, int32_t refStride, const uint32_t* candidateIds,
                 uint32_t* bestIds, uint16_t* bestCosts, uint32_t* sads) {
    Partitions3<Sad8>(cur, curStride, ref0, ref1, ref2, refStride, candidateIds, bestIds, bestCosts, sads);
    sads[3] = Partitions<Sad8>(cur, curStride, ref3, refStride, candidateIds[3], bestIds, bestCosts);
}

// Plane p at full-sample position (X, Y).
inline const uint8_t* PlaneAt(const uint8_t* const* planes, int p, int32_t X, int32_t Y, int32_t stride) {
    return planes[p] + ptrdiff_t(Y) * stride + X;
}

using BlockSad = uint32_t (*)(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                              int32_t height);
using BlockSadAvg = uint32_t (*)(const uint8_t* cur, int32_t curStride, const uint8_t* a, const uint8_t* b,
                                 int32_t refStride, int32_t height);

// The eight half-sample neighbours of the full sample (X, Y); the two low
// bits of x and y are ignored.
template <BlockSad Sad>
void Halfpel(const uint8_t* cur, const uint8_t* const* planes, int32_t refStride, int32_t height, int32_t x,
             int32_t y, uint16_t* costs) {
    const int32_t X = x >> 2, Y = y >> 2;
    struct At {
        int8_t plane, dx, dy;
    };
    static constexpr At kRing[8] = {{3, -1, -1}, {2, 0, -1}, {3, 0, -1}, {1, 0, 0},
                                    {3, 0, 0},   {2, 0, 0},  {3, -1, 0}, {1, -1, 0}};
    for (int k = 0; k < 8; ++k) {
        const At& a = kRing[k];
        costs[k] = uint16_t(
            Sad(cur, kCurStride, PlaneAt(planes, a.plane, X + a.dx, Y + a.dy, refStride), refStride, height));
    }
}

// The two plane samples each quarter-sample neighbour averages, per centre
// case: F (full sample), B (horizontal half), H (vertical half), J (centre).
struct QpelPair {
    int8_t planeA, dxA, dyA, planeB, dxB, dyB;
};

// clang-format off
inline constexpr QpelPair kQpelPairs[4][8] = {
    {{2, 0, -1, 1, -1, 0}, {2, 0, -1, 0, 0, 0}, {2, 0, -1, 1, 0, 0}, {0, 0, 0, 1, 0, 0},
     {2, 0, 0, 1, 0, 0},   {2, 0, 0, 0, 0, 0},  {2, 0, 0, 1, -1, 0}, {0, 0, 0, 1, -1, 0}},   // F
    {{1, 0, 0, 2, 0, -1},  {1, 0, 0, 3, 0, -1}, {1, 0, 0, 2, 1, -1}, {1, 0, 0, 0, 1, 0},
     {1, 0, 0, 2, 1, 0},   {1, 0, 0, 3, 0, 0},  {1, 0, 0, 2, 0, 0},  {1, 0, 0, 0, 0, 0}},    // B
    {{2, 0, 0, 1, -1, 0},  {2, 0, 0, 0, 0, 0},  {2, 0, 0, 1, 0, 0},  {2, 0, 0, 3, 0, 0},
     {2, 0, 0, 1, 0, 1},   {2, 0, 0, 0, 0, 1},  {2, 0, 0, 1, -1, 1}, {2, 0, 0, 3, -1, 0}},   // H
    {{1, 0, 0, 2, 0, 0},   {1, 0, 0, 3, 0, 0},  {1, 0, 0, 2, 1, 0},  {3, 0, 0, 2, 1, 0},
     {1, 0, 1, 2, 1, 0},   {1, 0, 1, 3, 0, 0},  {1, 0, 1, 2, 0, 0},  {3, 0, 0, 2, 0, 0}},    // J
};
// clang-format on

// Case index from bit 1 of x and of y; bit 0 is ignored.
inline int QpelCase(int32_t x, int32_t y) { return ((x >> 1) & 1) | (((y >> 1) & 1) << 1); }

template <BlockSadAvg SadAvg>
void Qpel(const uint8_t* cur, const uint8_t* const* planes, int32_t refStride, int32_t height, int32_t x,
          int32_t y, uint16_t* costs) {
    const int32_t X = x >> 2, Y = y >> 2;
    const QpelPair* pairs = kQpelPairs[QpelCase(x, y)];
    for (int k = 0; k < 8; ++k) {
        const QpelPair& p = pairs[k];
        costs[k] =
            uint16_t(SadAvg(cur, kCurStride, PlaneAt(planes, p.planeA, X + p.dxA, Y + p.dyA, refStride),
                            PlaneAt(planes, p.planeB, X + p.dxB, Y + p.dyB, refStride), refStride, height));
    }
}

// Fills slots 35-43 from a form's routines: Form::Sad8x8, Form::Sad<W> and
// Form::SadAvg<W> (static members). Runs on any processor (see VELTO_NEON_FILL).
template <class Form>
VELTO_NEON_FILL void FillSearchKernels(DspTable& t) {
    t.sadPartitions1 = Partitions1<Form::Sad8x8>;
    t.sadPartitions3 = Partitions3<Form::Sad8x8>;
    t.sadPartitions4 = Partitions4<Form::Sad8x8>;
    t.halfpelSearch[0] = Halfpel<Form::template Sad<4>>;
    t.halfpelSearch[1] = Halfpel<Form::template Sad<8>>;
    t.halfpelSearch[2] = Halfpel<Form::template Sad<16>>;
    t.qpelSearch[0] = Qpel<Form::template SadAvg<4>>;
    t.qpelSearch[1] = Qpel<Form::template SadAvg<8>>;
    t.qpelSearch[2] = Qpel<Form::template SadAvg<16>>;
}

}  // namespace
}  // namespace VELTO::Search
