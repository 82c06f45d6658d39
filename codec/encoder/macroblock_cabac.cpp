// The CABAC macroblock layer of a slice context: one writer over two
// engines, the arithmetic coder itself and a counter that prices every bin
// from its context state (in 1/256 bit) on a copy of the contexts.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/cabac.h"
#include "common/param_sets.h"
#include "common/picture_buffer.h"
#include "encoder/cabac_bins.h"
#include "encoder/cabac_encoder.h"
#include "encoder/macroblock_coder.h"
#include "encoder/slice_encoder.h"

namespace VELTO {

namespace {

// The neighbour grids are addressed from kOrigin, the first 4x4 block of the current macroblock:
// -1 is the column to its left, -kStride the row above.
constexpr int kStride = MbNeighbourCache::kStride;
constexpr int kOrigin = MbNeighbourCache::kOrigin;
// Column and row of each 4x4 block in coding order, which finishes one 8x8 quarter before the
// next: block 6 lies at column 2, row 1.
constexpr uint8_t kBlkX[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
constexpr uint8_t kBlkY[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};

// -log2 of the probability of the LPS and of the MPS by pStateIdx, in 1/256
// bit (pLPS = 0.5 a^s with a = (0.01875 / 0.5)^(1/63)).
constexpr uint16_t kLpsCost[64] = {
    256,  275,  294,  314,  333,  352,  371,  391,  410,  429,  448,  468,  487,  506,  525,  545,
    564,  583,  602,  622,  641,  660,  679,  699,  718,  737,  756,  776,  795,  814,  833,  853,
    872,  891,  910,  930,  949,  968,  987,  1007, 1026, 1045, 1064, 1084, 1103, 1122, 1141, 1161,
    1180, 1199, 1218, 1238, 1257, 1276, 1295, 1315, 1334, 1353, 1372, 1392, 1411, 1430, 1449, 1469};
// The two tables must stay paired by index. At index 10 an LPS costs 448/256 = 1.75 bits and an
// MPS 130/256, about half a bit.
constexpr uint16_t kMpsCost[64] = {256, 238, 221, 206, 192, 180, 168, 157, 148, 139, 130, 122, 115, 108, 102, 96,
                                   90,  85,  80,  76,  72,  68,  64,  60,  57,  54,  51,  48,  46,  43,  41,  39,
                                   37,  35,  33,  31,  29,  28,  26,  25,  24,  22,  21,  20,  19,  18,  17,  16,
                                   15,  15,  14,  13,  12,  12,  11,  11,  10,  10,  9,   9,   8,   8,   7,   7};

}  // namespace

// The counting engine: the writer's bins priced and the context copy
// advanced as the coder would.
struct CabacCounter {
    // Has no initial value, so the live contexts must be copied in before the first bin. Each byte
    // holds pStateIdx above bit 0 and the MPS in bit 0.
    uint8_t contexts[kCabacContextCount];
    uint32_t cost = 0;  // 1/256 bit
    void EncodeBin(uint8_t& state, int bin) {
        const uint32_t s = state;
        cost += uint32_t(bin) == (s & 1) ? kMpsCost[s >> 1] : kLpsCost[s >> 1];
        state = kCabacNextState[s][bin];
    }
    void EncodeBypass(int) { cost += 256; }
    void EncodeBypassBits(uint32_t, int n) { cost += 256 * uint32_t(n); }
    void EncodeTerminate(int bin) { cost += bin ? 7 * 256 : 2; }
};

// Writes one macroblock to either engine. CabacCounter offers the coder's call names, so the
// priced bins and the coded bins come from the same code and cannot drift apart. A is the left
// neighbour and B the upper one; they count only if leftIn_ or upIn_ is set. The leading terminate
// bin is the previous macroblock's end-of-slice flag, sent as 0 because another macroblock
// follows.
template <class E>
void MacroblockCoder::WriteCabac(E& e, uint8_t* ctx, const Luma& l, const Chroma& c, bool first) {
    const MacroblockSummary& A = summary_[1];
    const MacroblockSummary& B = summary_[2];
    if (!first) e.EncodeTerminate(0);
    if (sliceIsP_) {
        const int inc = (leftIn_ && A.mbType != kMbPSkip) + (upIn_ && B.mbType != kMbPSkip);
        e.EncodeBin(ctx[11 + inc], l.type == kMbPSkip);
        if (l.type == kMbPSkip) return;
    }
    const bool intra = l.type <= kMbIPcm;
    const bool i16 = l.type >= kMbI16x16First && l.type < kMbIPcm;
    // mb_type
    if (sliceIsP_ && !intra) {
        // Bin strings for 16x16, 16x8, 8x16 and 8x8. The third bin takes context 16 or 17
        // depending on the second, and types above kMbP8x8 share its string.
        static constexpr uint8_t kBins[4][3] = {{0, 0, 0}, {0, 1, 1}, {0, 1, 0}, {0, 0, 1}};
        const uint8_t* b = kBins[std::min(l.type, int(kMbP8x8)) - kMbP16x16];
        e.EncodeBin(ctx[14], b[0]);
        e.EncodeBin(ctx[15], b[1]);
        e.EncodeBin(ctx[16 + b[1]], b[2]);
    } else {
        // I bins: offset 3 in I slices, 17 after the intra prefix in P.
        int c1, c2, c3, c4Chroma, cMode0, cMode1;
        if (sliceIsP_) {
            e.EncodeBin(ctx[14], 1);
            c1 = 17;
            c2 = 18;
            c3 = 19;
            c4Chroma = 19;
            cMode0 = cMode1 = 20;
        } else {
            // The first bin's context is 3 to 5, one step up for each available neighbour that is
            // not I_NxN. In P slices it is fixed at 17.
            c1 = 3 + (leftIn_ && A.mbType != kMbINxN) + (upIn_ && B.mbType != kMbINxN);
            c2 = 6;
            c3 = 7;
            c4Chroma = 8;
            cMode0 = 9;
            cMode1 = 10;
        }
        e.EncodeBin(ctx[c1], l.type != kMbINxN);
        // I_PCM's bin of context 276 is the terminate bin the caller's flush codes.
        if (l.type == kMbIPcm) return;
        if (l.type != kMbINxN) {
            e.EncodeTerminate(0);
            if (i16) {
                const int t = l.type - kMbI16x16First;
                // Unpacks t = mode + 4 * chroma + 12 * luma. For t = 17 that gives mode 1, chroma
                // 1 and luma 1. The coded block pattern thus travels inside mb_type, and the
                // separate pattern is skipped further down.
                const int mode = t & 3, chroma = (t >> 2) % 3, luma = t >= 12;
                e.EncodeBin(ctx[c2], luma);
                e.EncodeBin(ctx[c3], chroma != 0);
                if (chroma) e.EncodeBin(ctx[c4Chroma], chroma == 2);
                e.EncodeBin(ctx[cMode0], mode >> 1);
                e.EncodeBin(ctx[cMode1], mode & 1);
            }
        }
    }
    const PicParameterSet& pps = *context_->activePps;
    // Bit 3 of a neighbour's flags selects the context of the 8x8 transform flag; bits 0 to 2 are
    // read by dcFlag.
    const int flag8x8Inc = (leftIn_ && (A.flags & 8)) + (upIn_ && (B.flags & 8));
    if (l.type == kMbP8x8) {
        for (int k = 0; k < 4; ++k) {
            const int s = l.subType[k];
            // The bins for subtypes 0 to 3 are 1, 00, 011 and 010.
            e.EncodeBin(ctx[21], s == 0);
            if (s == 0) continue;
            e.EncodeBin(ctx[22], s != 1);
            if (s != 1) e.EncodeBin(ctx[23], s == 2);
        }
    }
    if (l.type == kMbINxN) {
        if (pps.transform_8x8_mode_flag) e.EncodeBin(ctx[399 + flag8x8Inc], l.t8x8);
        int8_t predicted[16];
        PredictedIntraModes(l, predicted);
        // With the 8x8 transform one mode serves four blocks, so only blocks 0, 4, 8 and 12 are
        // visited.
        for (int blk = 0; blk < 16; blk += l.t8x8 ? 4 : 1) {
            const int m = l.modes[blk], p = predicted[blk];
            e.EncodeBin(ctx[68], m == p);
            if (m == p) continue;
            // The predicted mode is already ruled out, so modes above it move down by one and fit
            // in 3 bits. With p = 2 and m = 5, rem is 4 and goes out lowest bit first as 0, 0, 1.
            const int rem = m < p ? m : m - 1;
            for (int k = 0; k < 3; ++k) e.EncodeBin(ctx[69], rem >> k & 1);
        }
    }
    if (intra) {
        // A neighbour's non-zero spare raises the context here. The mode is unary and cut off at
        // 3: 2 gives 110, 3 gives 111.
        const int inc = (leftIn_ && A.spare != 0) + (upIn_ && B.spare != 0);
        e.EncodeBin(ctx[64 + inc], c.mode > 0);
        if (c.mode > 0) {
            e.EncodeBin(ctx[67], c.mode > 1);
            if (c.mode > 1) e.EncodeBin(ctx[67], c.mode > 2);
        }
    } else {
        Part parts[16];
        const int n = Partitions(l, parts);
        const int8_t* cref = cache_.RefIdx();
        // Positions inside the macroblock read the candidate's own references, one per 8x8 block;
        // those to the left or above read the cache.
        auto refAt = [&](int x, int y) -> int {
            if (x >= 0 && y >= 0) return l.ref[(x >> 1) + 2 * (y >> 1)];
            return cref[x + kStride * y];
        };
        // All references come before the first motion vector difference, as the syntax requires.
        // With a single active reference they are left out and the decoder infers 0.
        if (slice_->num_ref_idx_l0_active_minus1 > 0) {
            // One ref_idx per partition of 16x16, 16x8, 8x16; per 8x8 block of P_8x8.
            const int refs = l.type == kMbP16x16 ? 1 : l.type == kMbP8x8 ? 4 : 2;
            for (int k = 0; k < refs; ++k) {
                const int x = l.type == kMbP8x16 ? 2 * k : l.type == kMbP8x8 ? 2 * (k & 1) : 0;
                const int y = l.type == kMbP16x8 ? 2 * k : l.type == kMbP8x8 ? 2 * (k >> 1) : 0;
                const int r = l.ref[(x >> 1) + 2 * (y >> 1)];
                const int inc = (refAt(x - 1, y) > 0) + 2 * (refAt(x, y - 1) > 0);
                // Unary code with a closing 0: r = 2 gives 1, 1, 0 on contexts 54 + inc, 58 and
                // 59.
                for (int b = 0; b < r; ++b) e.EncodeBin(ctx[b == 0 ? 54 + inc : b == 1 ? 58 : 59], 1);
                e.EncodeBin(ctx[r == 0 ? 54 + inc : r == 1 ? 58 : 59], 0);
            }
        }
        auto mvdAt = [&](int x, int y, int comp) -> int {
            if (x >= 0 && y >= 0) return std::abs(l.mvd4[x + 4 * y][comp]);
            return std::abs(mvd_[kOrigin + x + kStride * y][comp]);
        };
        for (int k = 0; k < n; ++k) {
            const Part& p = parts[k];
            for (int comp = 0; comp < 2; ++comp) {
                const int sum = mvdAt(p.x - 1, p.y, comp) + mvdAt(p.x, p.y - 1, comp);
                // The context follows the size of the neighbouring differences: a sum of 2 gives
                // 0, 3 to 32 gives 1 and 33 gives 2.
                const int inc = sum < 3 ? 0 : sum <= 32 ? 1 : 2;
                WriteMvdBins(e, ctx, comp ? 47 : 40, inc, l.mvd4[p.x + 4 * p.y][comp]);
            }
        }
    }
    const int lumaCbp = l.cbp, chromaCbp = c.cbp;
    if (!i16) {
        for (int b8 = 0; b8 < 4; ++b8) {
            // A context rises when a neighbouring 8x8 block is uncoded. Unavailable and I_PCM
            // macroblocks do not raise it.
            auto bitClear = [&](bool in, const MacroblockSummary& s, int bit) {
                return in && s.mbType != kMbIPcm && !((s.codedBlockPattern >> bit) & 1);
            };
            // Quarters 1 and 3 look left inside this macroblock. Quarter 0 uses bit 1 of the left
            // macroblock and bit 2 of the upper one, the quarters that touch it.
            const bool a = (b8 & 1) ? !((lumaCbp >> (b8 - 1)) & 1) : bitClear(leftIn_, A, b8 + 1);
            const bool b = (b8 & 2) ? !((lumaCbp >> (b8 - 2)) & 1) : bitClear(upIn_, B, b8 + 2);
            e.EncodeBin(ctx[73 + a + 2 * b], lumaCbp >> b8 & 1);
        }
        // I_PCM counts as having both chroma DC and AC, whatever its stored pattern says.
        auto chromaOf = [](const MacroblockSummary& s) { return s.mbType == kMbIPcm ? 2 : s.codedBlockPattern >> 4; };
        const int a0 = leftIn_ && chromaOf(A) != 0, b0 = upIn_ && chromaOf(B) != 0;
        e.EncodeBin(ctx[77 + a0 + 2 * b0], chromaCbp != 0);
        if (chromaCbp) {
            const int a1 = leftIn_ && chromaOf(A) == 2, b1 = upIn_ && chromaOf(B) == 2;
            e.EncodeBin(ctx[81 + a1 + 2 * b1], chromaCbp == 2);
        }
    }
    // An inter macroblock may use the 8x8 transform only if no partition is smaller than 8x8, so a
    // non-zero subtype suppresses the flag. It comes after the pattern because it is also absent
    // when no luma is coded.
    if (!intra && pps.transform_8x8_mode_flag && lumaCbp && l.subType[0] + l.subType[1] + l.subType[2] + l.subType[3] == 0)
        e.EncodeBin(ctx[399 + flag8x8Inc], l.t8x8);
    // With nothing coded there is no QP delta either. Intra 16x16 goes on regardless, since its DC
    // block is always sent.
    if (lumaCbp == 0 && chromaCbp == 0 && !i16) return;
    WriteQpDeltaBins(e, ctx, qp_ - lastQp_, prevQpDelta_);
    // Residual blocks; an unavailable neighbour block counts as coded for
    // an intra macroblock, as not coded for an inter one.
    const uint8_t* nz = cache_.nonZero + kOrigin;
    const int outside = intra ? 1 : 0;
    // Tells whether the 4x4 block at (x, y) has coefficients, from the candidate inside the
    // macroblock and from the cache outside it. Blocks in a quarter whose pattern bit is clear
    // must have a count of 0, or the contexts differ from the decoder's.
    auto lumaFlag = [&](int x, int y) -> int {
        if (x >= 0 && y >= 0) {
            for (int blk = 0; blk < 16; ++blk)
                if (kBlkX[blk] == x && kBlkY[blk] == y) return l.blocks[blk].count != 0;
        }
        if (x < 0 && !leftIn_) return outside;
        if (y < 0 && !upIn_) return outside;
        return nz[x + kStride * y] != 0;
    };
    // Combines left and upper flag into 0 to 3. An intra macroblock with neither neighbour
    // available gets 3, an inter one 0.
    auto dcFlag = [&](int bit) {
        return (leftIn_ ? (A.flags >> bit & 1) : outside) + 2 * (upIn_ ? (B.flags >> bit & 1) : outside);
    };
    if (i16) {
        WriteResidualBins(e, ctx, l.dc.coef, 16, 0, dcFlag(0));
        if (lumaCbp)
            for (int blk = 0; blk < 16; ++blk) {
                const int x = kBlkX[blk], y = kBlkY[blk];
                // The DC coefficient has gone out in its own block, so the AC block starts at coef
                // + 1 with 15 coefficients.
                WriteResidualBins(e, ctx, l.blocks[blk].coef + 1, 15, 1, lumaFlag(x - 1, y) + 2 * lumaFlag(x, y - 1));
            }
    } else if (l.t8x8) {
        // These blocks have no coded flag of their own in 4:2:0, so no neighbour context is
        // passed; the pattern bit alone says that one is present.
        for (int q = 0; q < 4; ++q)
            if (lumaCbp & (1 << q)) WriteResidual8x8Bins(e, ctx, l.levels8[q]);
    } else {
        for (int blk = 0; blk < 16; ++blk) {
            if (!(lumaCbp & (1 << (blk >> 2)))) continue;
            const int x = kBlkX[blk], y = kBlkY[blk];
            WriteResidualBins(e, ctx, l.blocks[blk].coef, 16, 2, lumaFlag(x - 1, y) + 2 * lumaFlag(x, y - 1));
        }
    }
    if (chromaCbp == 0) return;
    // Both DC blocks come before any AC block. A chroma pattern of 1 ends after them, 2 goes on to
    // the AC blocks.
    for (int p = 0; p < 2; ++p) WriteResidualBins(e, ctx, c.dc[p].coef, 4, 3, dcFlag(1 + p));
    if (chromaCbp != 2) return;
    for (int p = 0; p < 2; ++p) {
        const uint8_t* grid = (p ? crCount_ : cbCount_) + kOrigin;
        auto flag = [&](int cx, int cy) -> int {
            if (cx >= 0 && cy >= 0) return c.ac[p][cx + 2 * cy].count != 0;
            if (cx < 0 && !leftIn_) return outside;
            if (cy < 0 && !upIn_) return outside;
            // The count grids have the spacing of 4x4 luma blocks, so chroma coordinates are
            // doubled: block 2, at (0, 1), finds its left neighbour at column -1, row 2.
            return grid[(cx < 0 ? -1 : 2 * cx) + kStride * (cy < 0 ? -1 : 2 * cy)] != 0;
        };
        for (int blk = 0; blk < 4; ++blk) {
            const int cx = blk & 1, cy = blk >> 1;
            WriteResidualBins(e, ctx, c.ac[p][blk].coef + 1, 15, 4, flag(cx - 1, cy) + 2 * flag(cx, cy - 1));
        }
    }
}

// Bits of a candidate by the counting engine, contexts and coder untouched.
uint32_t MacroblockCoder::CountBitsCabac(const Luma& l, const Chroma& c) {
    CabacCounter counter;
    std::memcpy(counter.contexts, cabac_->contexts, sizeof counter.contexts);
    WriteCabac(counter, counter.contexts, l, c, firstInSlice_);
    // WriteCabac stops after the mb_type bins of an I_PCM macroblock, so the 384 sample bytes and
    // the flush are added by hand.
    if (l.type == kMbIPcm) counter.cost += 7 * 256 + 256 * 384 * 8;  // terminate bin, flush, samples
    // Rounds to the nearest whole bit: a cost of 640, or 2.5 bits, returns 3.
    return (counter.cost + 128) >> 8;
}

// Writes the chosen candidate; one above the macroblock bit limit, counted
// from the coder's position, goes again as I_PCM. Returns its bits.
uint32_t MacroblockCoder::CodeCabac(const Luma& l, const Chroma& c) {
    const uint32_t before = cabac_->BitCount();
    if (l.type == kMbPSkip) {
        WriteCabac(*cabac_, cabac_->contexts, l, c, firstInSlice_);
        Commit(l, c);
        return 0;
    }
    // Taken before the first bin, together with a copy of the contexts, so that an oversized
    // attempt can be undone completely.
    const CabacEncoder::Checkpoint saved = cabac_->Save();
    uint8_t contexts[kCabacContextCount];
    std::memcpy(contexts, cabac_->contexts, sizeof contexts);
    // Has to run before the real write, which advances the contexts that the count starts from.
    const uint32_t estimate = metric2_ == kMetricRd ? CountBitsCabac(l, c) : 0;
    WriteCabac(*cabac_, cabac_->contexts, l, c, firstInSlice_);
    const uint32_t written = cabac_->BitCount() - before;
    if (written <= kMaxMacroblockBits) {
        if (metric2_ == kMetricRd) {
            estimatedBits += estimate;
            writtenBits += written;
            ++estimatedMacroblocks;
            // The subtraction is done in signed 64 bits, since an estimate below the written size
            // would wrap in unsigned arithmetic: 90 against 100 gives 10.
            worstEstimateError = std::max(worstEstimateError, uint32_t(std::abs(int64_t{estimate} - written)));
        }
        Commit(l, c);
        return written;
    }
    // Coder position and contexts both go back to their state before the attempt, so the count
    // returned at the end covers the I_PCM version alone. ChoosePcm has to precede WritePcmCabac,
    // which takes its candidate from best_ and bestChroma_ and not from l and c.
    cabac_->Restore(saved);
    std::memcpy(cabac_->contexts, contexts, sizeof contexts);
    ChoosePcm();
    WritePcmCabac();
    return cabac_->BitCount() - before;
}

// I_PCM after its mb_type bins: the coder flushed, the samples as bytes,
// the coder started again behind them.
void MacroblockCoder::WritePcmCabac() {
    WriteCabac(*cabac_, cabac_->contexts, luma_[best_], chroma_[bestChroma_], firstInSlice_);
    cabac_->Flush();
    // 256 luma bytes and then 64 for each chroma plane, the same 384 that CountBitsCabac charges.
    // Each source block is read as one contiguous run.
    cabac_->WriteRaw(srcY_, 256);
    cabac_->WriteRaw(srcC_[0], 64);
    cabac_->WriteRaw(srcC_[1], 64);
    cabac_->Restart();
}

}  // namespace VELTO
