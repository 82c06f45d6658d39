#pragma once
// Binarizations of the CABAC writer over any engine E with EncodeBin(state
// byte, bin), EncodeBypass(bin) and EncodeBypassBits(value, n): the coder,
// the bit counter, or a test's recorder. ctx is the engine's 460 context
// states.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "common/cabac.h"
#include "decoder/decoder_tables.h"

namespace VELTO {

// k-th order Exp-Golomb suffix in bypass bins.
template <class E>
void WriteExpGolombBypass(E& e, uint32_t value, int k) {
    while (value >= (1u << k)) {
        e.EncodeBypass(1);
        value -= 1u << k;
        ++k;
    }
    e.EncodeBypass(0);
    e.EncodeBypassBits(value, k);
}

// mvd component: UEG3 with uCoff 9, prefix bin 0 with ctx[base + inc],
// later prefix bins with increments 3, 4, 5, 6, 6..., suffix and sign in
// bypass bins.
template <class E>
void WriteMvdBins(E& e, uint8_t* ctx, int base, int inc, int value) {
    const int a = std::abs(value);
    const int prefix = std::min(a, 9);
    for (int i = 0; i <= prefix && i < 9; ++i) e.EncodeBin(ctx[base + (i == 0 ? inc : std::min(i + 2, 6))], i < prefix);
    if (a >= 9) WriteExpGolombBypass(e, uint32_t(a - 9), 3);
    if (a) e.EncodeBypass(value < 0 ? 1 : 0);
}

// mb_qp_delta of a QP difference, brought into -26..25: Table 9-3 mapping
// in unary, bin 0 with ctx 60 + (the previous macroblock's delta was not 0),
// bin 1 ctx 62, then 63.
template <class E>
void WriteQpDeltaBins(E& e, uint8_t* ctx, int delta, bool previousNonZero) {
    if (delta < -26) delta += 52;
    if (delta > 25) delta -= 52;
    const uint32_t mapped = delta > 0 ? 2 * uint32_t(delta) - 1 : uint32_t(-2 * delta);
    for (uint32_t k = 0; k <= mapped; ++k) e.EncodeBin(ctx[k == 0 ? 60 + (previousNonZero ? 1 : 0) : k == 1 ? 62 : 63], k < mapped);
}

// coeff_abs_level_minus1 and the signs of levels last .. 0 in reverse scan
// order: bin 0 with increment 1 at the start, 0 once a level above 1 has
// gone, else 1 + the levels equal to 1 so far (at most 4); later bins 5 +
// the levels above 1 so far (at most maxGt1); truncated unary to 14, then
// Exp-Golomb 0 in bypass bins.
template <class E>
void WriteLevelBins(E& e, uint8_t* ctx, const int16_t* coef, int last, int level, int maxGt1) {
    int eq1 = 0, gt1 = 0;
    for (int i = last; i >= 0; --i) {
        const int v = coef[i];
        if (!v) continue;
        const int a = std::abs(v) - 1;
        e.EncodeBin(ctx[level + (gt1 ? 0 : std::min(4, 1 + eq1))], a > 0);
        if (a > 0) {
            const int incN = 5 + std::min(maxGt1, gt1);
            const int prefix = std::min(a, 14);
            for (int k = 1; k <= prefix && k < 14; ++k) e.EncodeBin(ctx[level + incN], k < prefix);
            if (a >= 14) WriteExpGolombBypass(e, uint32_t(a - 14), 0);
            ++gt1;
        } else {
            ++eq1;
        }
        e.EncodeBypass(v < 0 ? 1 : 0);
    }
}

// residual_block_cabac() of a 4x4-transform block category (0 to 4): the
// levels of positions 0 .. maxNum - 1 in scan order, the coded_block_flag
// increment of its neighbours.
template <class E>
void WriteResidualBins(E& e, uint8_t* ctx, const int16_t* coef, int maxNum, int cat, int cbfInc) {
    int last = -1;
    for (int i = 0; i < maxNum; ++i)
        if (coef[i]) last = i;
    e.EncodeBin(ctx[kCabacCodedBlockFlagBase[cat] + cbfInc], last >= 0);
    if (last < 0) return;
    const int sig = kCabacSignificantBase[cat], lastBase = kCabacLastSignificantBase[cat];
    for (int i = 0; i < maxNum - 1; ++i) {
        const int inc = cat == 3 ? std::min(i, 2) : i;
        e.EncodeBin(ctx[sig + inc], coef[i] != 0);
        if (!coef[i]) continue;
        e.EncodeBin(ctx[lastBase + inc], i == last);
        if (i == last) break;
    }
    WriteLevelBins(e, ctx, coef, last, kCabacLevelBase[cat], cat == 3 ? 3 : 4);
}

// residual_block_cabac() of an 8x8 block (category 5, no coded_block_flag):
// 64 levels in scan order, at least one of them not 0.
template <class E>
void WriteResidual8x8Bins(E& e, uint8_t* ctx, const int16_t* coef) {
    int last = -1;
    for (int i = 0; i < 64; ++i)
        if (coef[i]) last = i;
    for (int i = 0; i < 63 && last >= 0; ++i) {
        e.EncodeBin(ctx[kCabacSignificantBase[5] + kCabacSignificant8x8Inc[i]], coef[i] != 0);
        if (!coef[i]) continue;
        e.EncodeBin(ctx[kCabacLastSignificantBase[5] + kCabacLast8x8Inc[i]], i == last);
        if (i == last) break;
    }
    if (last >= 0) WriteLevelBins(e, ctx, coef, last, kCabacLevelBase[5], 4);
}

}  // namespace VELTO
