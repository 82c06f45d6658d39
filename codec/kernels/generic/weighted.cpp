// Explicit weighted sample prediction (one reference list), portable form,
// in place: Clip1(((p * w + 2^(logWD - 1)) >> logWD) + o), computed as one
// shift of p * w + rounding + o * 2^logWD. Every intermediate stays within
// 255 * 128 + 64 + 128 * 128 in magnitude.
#include "kernels/dsp_table.h"

namespace VELTO {

namespace {

template <int W>
void WeightedPred(uint8_t* block, int32_t stride, int32_t logWD, int32_t weight, int32_t offset, int32_t height) {
    const int32_t round = (1 << logWD) >> 1;
    const int32_t bias = round + offset * (1 << logWD);
    for (int32_t y = 0; y < height; ++y, block += stride) {
        for (int x = 0; x < W; ++x) {
            const int32_t t = (block[x] * weight + bias) >> logWD;
            block[x] = uint32_t(t) < 256 ? uint8_t(t) : (t > 0 ? 255 : 0);
        }
    }
}

}  // namespace

void InitWeightedKernelsC(DspTable& t) {
    t.weightedPred[0] = WeightedPred<2>;
    t.weightedPred[1] = WeightedPred<4>;
    t.weightedPred[2] = WeightedPred<8>;
    t.weightedPred[3] = WeightedPred<16>;
}

}  // namespace VELTO
