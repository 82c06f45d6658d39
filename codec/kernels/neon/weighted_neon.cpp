// Explicit weighted prediction, NEON form: two rows per step (height even).
// Samples widen to 16 bits, multiply by the weight (|255 * 128| fits), take
// a rounding shift by logWD (vrshl by -logWD adds 2^(logWD - 1) first),
// add the offset with saturation and narrow to 0..255.
#include <arm_neon.h>

#include <cstring>
#include <initializer_list>

#include "kernels/dsp_table.h"
#include "kernels/neon/row_pairs_neon.h"

namespace VELTO {

namespace {

struct Weights {
    int16x8_t weight, shift, offset;
};

inline uint8x8_t Apply(uint8x8_t p, const Weights& w) {
    int16x8_t v = vmulq_s16(vreinterpretq_s16_u16(vmovl_u8(p)), w.weight);
    v = vrshlq_s16(v, w.shift);
    return vqmovun_s16(vqaddq_s16(v, w.offset));
}

template <int W>
void WeightedPredNeon(uint8_t* block, int32_t stride, int32_t logWD, int32_t weight, int32_t offset,
                      int32_t height) {
    const Weights w{vdupq_n_s16(int16_t(weight)), vdupq_n_s16(int16_t(-logWD)), vdupq_n_s16(int8_t(offset))};
    for (int32_t y = 0; y < height; y += 2, block += 2 * stride) {
        uint8_t* next = block + stride;
        if constexpr (W <= 4) {
            Neon::StoreRowPair<W>(block, next, Apply(Neon::LoadRowPair<W>(block, next), w));
        } else if constexpr (W == 8) {
            vst1_u8(block, Apply(vld1_u8(block), w));
            vst1_u8(next, Apply(vld1_u8(next), w));
        } else {
            for (uint8_t* row : {block, next}) {
                const uint8x16_t p = vld1q_u8(row);
                vst1q_u8(row, vcombine_u8(Apply(vget_low_u8(p), w), Apply(vget_high_u8(p), w)));
            }
        }
    }
}

}  // namespace

VELTO_NEON_FILL void InitWeightedKernelsNeon(DspTable& t) {
    t.weightedPred[0] = WeightedPredNeon<2>;
    t.weightedPred[1] = WeightedPredNeon<4>;
    t.weightedPred[2] = WeightedPredNeon<8>;
    t.weightedPred[3] = WeightedPredNeon<16>;
}

}  // namespace VELTO
