// CABAC context initialisation and residual block decoding (H.264 9.3.1.1,
// 9.3.2.3, 9.3.3.1.3 and the decoding engine of 9.3.3.2). The block decoder
// keeps the engine state in locals and inlines every decision and bypass bin.
#include "common/cabac.h"

#include <algorithm>

#include "common/param_sets.h"
#include "common/slice_header.h"
#include "framework/codec_records.h"

namespace VELTO {

void InitCabacContexts(const SliceHeader& slice, uint8_t contexts[kCabacContextCount]) {
    const bool intra = slice.slice_type == 2 || slice.slice_type == 4;
    // Inter slices use sets 1 to 3; the cap at 2 keeps a larger cabac_init_idc inside the table.
    const int set = intra ? 0 : 1 + std::min<int>(slice.cabac_init_idc, 2);
    const int pinit = slice.pps ? slice.pps->pic_init_qp_minus26 : 0;
    const int qp = std::max(0, 26 + pinit + slice.slice_qp_delta);
    for (int i = 0; i < kCabacContextCount; ++i) {
        const int m = kCabacInitMn[set][i][0], n = kCabacInitMn[set][i][1];
        // pre is split at 64 into valMPS and a distance: 70 gives state 6 with valMPS 1 (byte 13),
        // 60 gives state 3 with valMPS 0 (byte 6). The cap keeps derived states at 62 or below.
        const int pre = ((m * qp) >> 4) + n;
        contexts[i] = pre >= 64 ? uint8_t((std::min(pre - 64, 62) << 1) | 1) : uint8_t(std::min(63 - pre, 62) << 1);
    }
    // Has to follow the loop, which also writes this index; state 63 is reserved for the
    // end-of-slice decision.
    contexts[kCabacEndOfSliceContext] = 63 << 1;
}

namespace {

// (first-bin ctxIdxInc, later-bins ctxIdxInc) of coeff_abs_level_minus1 at
// row numDecodAbsLevelGt1, column (in row 0) numDecodAbsLevelEq1.
struct LevelCtx {
    uint8_t first, later;
};
constexpr auto kLevelCtx = [] {
    struct {
        LevelCtx e[17][16];
    } t{};
    for (int r = 0; r < 17; ++r)
        for (int c = 0; c < 16; ++c)
            t.e[r][c] = r == 0 ? LevelCtx{uint8_t(std::min(4, 1 + c)), 5} : LevelCtx{0, uint8_t(5 + std::min(4, r))};
    return t;
}();

// Exp-Golomb escape prefixes beyond this are not valid 8-bit levels; the
// cap keeps damaged data from looping or overflowing.
constexpr int kMaxEscapePrefix = 16;

}  // namespace

int CabacDecoder::DecodeResidualCoeffs(uint8_t* codedBlockFlagCtx, uint8_t* significantCtx, uint8_t* lastCtx,
                                       uint8_t* levelCtx, int16_t* coeffs, int32_t codedCount,
                                       const uint8_t* scan, const int32_t* scale) {
    // The engine fields are stale from here until the locals are written back at the end.
    uint32_t rng = range, val = value;
    int32_t nbits = bits;
    const uint8_t* p = next;
    const uint8_t* const stop = end;

    auto refill = [&] {
        // nbits counts the bits of val below the 9-bit range. A refill leaves 15 to 22 of them, so
        // the shifted range still fits 32 bits. Past the end of the data zeros are fed in.
        if (nbits < 15) {
            val = (val << 8) | (p < stop ? *p : 0u);
            ++p;
            nbits += 8;
        }
    };
    auto decide = [&](uint8_t& ctx) -> int {
        refill();
        const uint32_t s = ctx;
        const uint32_t lps = kCabacRangeLps[s][(rng >> 6) & 3];
        const uint32_t t = (rng - lps) << nbits;
        int bin;
        // An offset at or above the MPS part of the range selects the LPS, whose bin is the
        // inverse of valMPS.
        if (val >= t) {
            val -= t;
            rng = lps;
            bin = int(~s & 1);
        } else {
            rng -= lps;
            bin = int(s & 1);
        }
        ctx = kCabacNextState[s][bin];
        // Brings the range back to 9 bits: a range of 128 has 24 leading zeros and shifts by 1.
        const int shift = __builtin_clz(rng) - 23;
        rng <<= shift;
        nbits -= shift;
        return bin;
    };
    auto bypass = [&]() -> int {
        refill();
        // One bit fewer below the range has the effect of doubling the offset, while the range
        // itself stays unchanged.
        --nbits;
        const uint32_t t = rng << nbits;
        if (val >= t) {
            val -= t;
            return 1;
        }
        return 0;
    };

    int count = 0;
    if (decide(*codedBlockFlagCtx)) {
        uint8_t positions[16];
        // codedCount is the index of the last scan position, so 15 means 16 coefficients and fills
        // positions exactly.
        codedCount = std::min(codedCount, 15);
        int i = 0;
        for (; i < codedCount; ++i) {
            if (decide(significantCtx[i])) {
                positions[count++] = scan[i];
                if (decide(lastCtx[i])) break;
            }
        }
        // Without a last flag the final position must be nonzero, so it is added without reading a
        // bin.
        if (i == codedCount) positions[count++] = scan[codedCount];

        int row = 0, col = 0;
        // Levels arrive in reverse scan order, the highest-frequency coefficient first.
        for (int k = count - 1; k >= 0; --k) {
            const LevelCtx lc = kLevelCtx.e[row][col];
            int level = 1;
            if (decide(levelCtx[lc.first])) {
                ++row;
                level = 2;
                while (level < 15 && decide(levelCtx[lc.later])) ++level;
                if (level == 15) {
                    int prefix = 0;
                    while (prefix < kMaxEscapePrefix && bypass()) ++prefix;
                    if (prefix) {
                        int suffix = 0;
                        for (int b = 0; b < prefix; ++b) suffix = (suffix << 1) | bypass();
                        // Prefix 2 with suffix bits 01 gives 14 + 4 + 1 = 19; an empty prefix
                        // leaves the level at 15.
                        level = 14 + (1 << prefix) + suffix;
                    }
                }
            }
            if (bypass()) level = -level;
            ++col;
            const int pos = positions[k];
            // scale is in sixteenths, rounded here: scale 20 and level 3 give 68 >> 4 = 4. Only
            // decoded positions are written, so the other entries keep the caller's values.
            coeffs[pos] = int16_t((int64_t{scale[pos]} * level + 8) >> 4);
        }
    }
    range = rng;
    value = val;
    bits = nbits;
    next = p;
    return count;
}

}  // namespace VELTO
