// Motion-search cost kernels, NEON forms. The partition kernel sums the four
// 8x8 quarters in one pass over the rows and folds all eight partition costs
// into the bests with one vector comparison (unsigned; equal to the signed
// comparison of the other forms for costs and bests up to 32767).
#include "kernels/neon/sad_neon.h"
#include "kernels/search_impl.h"

namespace VELTO {

namespace {

// Accumulates the four quarters over 16 rows, then lowers the entries of bestCosts and bestIds
// where this candidate is cheaper. The eight entries are top, bottom, left and right halves, then
// the 8x8 quarters in raster order. Both arrays must be initialised, since they are read before
// they are written. Returns the SAD of the whole 16x16 block.
uint32_t NeonPartitions(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                        uint32_t id, uint32_t* bestIds, uint16_t* bestCosts) {
    uint16x8_t q[4] = {vdupq_n_u16(0), vdupq_n_u16(0), vdupq_n_u16(0), vdupq_n_u16(0)};
    for (int y = 0; y < 16; ++y, cur += curStride, ref += refStride) {
        uint8x16_t c = vld1q_u8(cur), r = vld1q_u8(ref);
        // Rows 0 to 7 give 0 and rows 8 to 15 give 2, so q[half] takes the left eight pixels and
        // q[half + 1] the right eight. Each 16-bit lane adds eight differences of at most 255, so
        // it stays within 2040.
        const int half = (y >> 3) << 1;
        q[half] = vabal_u8(q[half], vget_low_u8(c), vget_low_u8(r));
        q[half + 1] = vabal_u8(q[half + 1], vget_high_u8(c), vget_high_u8(r));
    }
    const uint32_t tl = Neon::HorizontalSum(q[0]), tr = Neon::HorizontalSum(q[1]);
    const uint32_t bl = Neon::HorizontalSum(q[2]), br = Neon::HorizontalSum(q[3]);
    // A quarter is at most 64 * 255 = 16320 and a half 32640, so the casts lose nothing.
    const uint16_t cost[8] = {uint16_t(tl + tr), uint16_t(bl + br), uint16_t(tl + bl), uint16_t(tr + br),
                              uint16_t(tl),      uint16_t(tr),      uint16_t(bl),      uint16_t(br)};
    const uint16x8_t costs = vld1q_u16(cost), best = vld1q_u16(bestCosts);
    // Strictly lower, so a tie keeps the id already stored.
    const uint16x8_t lower = vcltq_u16(costs, best);
    vst1q_u16(bestCosts, vbslq_u16(lower, costs, best));
    // Mask lanes are 0 or -1; sign extension widens them to 32 equal bits, so that the select
    // below takes or leaves a whole id.
    const int16x8_t m = vreinterpretq_s16_u16(lower);
    const uint32x4_t mLo = vreinterpretq_u32_s32(vmovl_s16(vget_low_s16(m)));
    const uint32x4_t mHi = vreinterpretq_u32_s32(vmovl_s16(vget_high_s16(m)));
    const uint32x4_t ids = vdupq_n_u32(id);
    vst1q_u32(bestIds, vbslq_u32(mLo, ids, vld1q_u32(bestIds)));
    vst1q_u32(bestIds + 4, vbslq_u32(mHi, ids, vld1q_u32(bestIds + 4)));
    return tl + tr + bl + br;
}

uint32_t Partitions1Neon(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                         uint32_t candidateId, uint32_t* bestIds, uint16_t* bestCosts) {
    return NeonPartitions(cur, curStride, ref, refStride, candidateId, bestIds, bestCosts);
}

// Candidates run in order against the same bests, so each competes with the winners left by those
// before it, and on equal cost the earlier one stays. sads receives each 16x16 total whether or
// not the candidate won a partition.
void Partitions3Neon(const uint8_t* cur, int32_t curStride, const uint8_t* ref0, const uint8_t* ref1,
                     const uint8_t* ref2, int32_t refStride, const uint32_t* candidateIds, uint32_t* bestIds,
                     uint16_t* bestCosts, uint32_t* sads) {
    sads[0] = NeonPartitions(cur, curStride, ref0, refStride, candidateIds[0], bestIds, bestCosts);
    sads[1] = NeonPartitions(cur, curStride, ref1, refStride, candidateIds[1], bestIds, bestCosts);
    sads[2] = NeonPartitions(cur, curStride, ref2, refStride, candidateIds[2], bestIds, bestCosts);
}

void Partitions4Neon(const uint8_t* cur, int32_t curStride, const uint8_t* ref0, const uint8_t* ref1,
                     const uint8_t* ref2, const uint8_t* ref3, int32_t refStride,
                     const uint32_t* candidateIds, uint32_t* bestIds, uint16_t* bestCosts, uint32_t* sads) {
    Partitions3Neon(cur, curStride, ref0, ref1, ref2, refStride, candidateIds, bestIds, bestCosts, sads);
    sads[3] = NeonPartitions(cur, curStride, ref3, refStride, candidateIds[3], bestIds, bestCosts);
}

struct NeonSad {
    static uint32_t Sad8x8(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride) {
        return Neon::Sad<8>(cur, curStride, ref, refStride, 8);
    }
    template <int W>
    static uint32_t Sad(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                        int32_t height) {
        return Neon::Sad<W>(cur, curStride, ref, refStride, height);
    }
    template <int W>
    static uint32_t SadAvg(const uint8_t* cur, int32_t curStride, const uint8_t* a, const uint8_t* b,
                           int32_t refStride, int32_t height) {
        return Neon::SadAvg<W>(cur, curStride, a, b, refStride, height);
    }
};

}  // namespace

VELTO_NEON_FILL void InitSearchKernelsNeon(DspTable& t) {
    // The fill comes first, so the partition slots assigned after it keep the kernels of this
    // namespace.
    Search::FillSearchKernels<NeonSad>(t);
    t.sadPartitions1 = Partitions1Neon;
    t.sadPartitions3 = Partitions3Neon;
    t.sadPartitions4 = Partitions4Neon;
}

}  // namespace VELTO
