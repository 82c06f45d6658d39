/*
 * Encodes a picture one 16x16 macroblock at a time: chooses a prediction, codes the residual,
 * writes the CAVLC syntax and leaves behind what later macroblocks need. Calls run BeginSlice,
 * then Code and Store per macroblock from left to right, then FinishSlice. Inside Code, Decide
 * lets the luma evaluators fill the trial record luma_[best_ ^ 1], and Finalise flips best_ when
 * the trial is cheaper. CodeResidual then completes the winner, WriteMacroblock emits it and
 * Commit copies it to the picture and the cache. Costs are 16 * distortion + lambda * bits, with
 * lambda scaled to match.
 */
#include "encoder/macroblock_coder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/param_sets.h"
#include "common/picture_buffer.h"
#include "common/std_tables.h"
#include "encoder/cabac_encoder.h"
#include "encoder/cavlc_tables.h"
#include "encoder/slice_encoder.h"
#include "kernels/chroma_dc.h"
#include "kernels/dsp_table.h"
#include "kernels/kernel_tables.h"

namespace VELTO {

// nearest integer to 14.4 * 2^((qp - 12) / 6) and to 13.6 * 2^((qp - 12) / 3).
const int32_t kLambdaSad[52] = {4,   4,   5,   5,   6,   6,   7,   8,   9,   10,  11,   13,   14,
                                16,  18,  20,  23,  26,  29,  32,  36,  41,  46,   51,   58,   65,
                                73,  81,  91,  103, 115, 129, 145, 163, 183, 205,  230,  259,  290,
                                326, 366, 411, 461, 517, 581, 652, 731, 821, 922,  1034, 1161, 1303};
// Indexed by luma QP, 0 to 51. It doubles every 3 steps where the SAD table doubles every 6,
// because squared error grows with the square of the quantiser step. At QP 26 one bit weighs 345
// here and 73 in the SAD table, both against 16 * D.
const int32_t kLambdaRd[52] = {1,     1,     1,     2,     2,     3,     3,      4,     5,     7,    9,
                               11,    14,    17,    22,    27,    34,    43,     54,    69,    86,   109,
                               137,   173,   218,   274,   345,   435,   548,    691,   870,   1097, 1382,
                               1741,  2193,  2763,  3482,  4387,  5527,  6963,   8773,  11053, 13926, 17546,
                               22107, 27853, 35092, 44214, 55706, 70185, 88427, 111411};

namespace {

constexpr int kStride = MbNeighbourCache::kStride;
constexpr int kOrigin = MbNeighbourCache::kOrigin;
// Chosen so that the sum of two neighbour counts shows whether one was missing: real counts reach
// 16, so two present neighbours give at most 32, and any sum above 63 has a missing one.
// WriteResidualBlockCavlc undoes the offset with & 31.
constexpr uint8_t kCountUnavailable = 64;
// Any negative neighbour mode makes the predicted intra mode 2 (DC), so this must stay below the
// real modes 0 to 8.
constexpr int8_t kModeUnavailable = -1;
// Kept apart from kRefIntra: an unavailable upper-right neighbour is replaced by the upper-left
// one, whereas an intra neighbour stays in the prediction as one that matches no reference.
constexpr int8_t kRefUnavailable = -2;
constexpr int8_t kRefIntra = -1;
// Loaded for the three upper neighbours in the first macroblock row, where no summary row exists
// above.
constexpr uint8_t kOutsideSummary[8] = {0, 0, 0, 255, 0, 15, 0, 7};

// 4x4 block index (decoding order) to its column and row.
constexpr uint8_t kBlkX[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
constexpr uint8_t kBlkY[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};
// Raster position (x + 4 y) to intra availability: 'c' all four, '#' no
// above-right.
constexpr uint8_t kInterior4x4[16] = {0x63, 0x63, 0x63, 0x63, 0x63, 0x23, 0x63, 0x23,
                                      0x63, 0x63, 0x63, 0x23, 0x63, 0x23, 0x63, 0x23};
// Mode flags by SPEED (columns P and I) and cost stage metrics (stage 1,
// stage 2, stage 2 includes chroma).
constexpr uint8_t kFlagsP[16] = {0xF7, 0xF7, 0xB7, 0xB7, 0xB7, 0xB7, 0xB1, 0x31,
                                 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x10};
constexpr uint8_t kFlagsI = 0x07;
// Stage 1 ranks the modes or vectors within one evaluator; stage 2 lets Finalise compare the
// finished candidate with the best so far. When both metrics are equal, Finalise reuses the stage
// 1 cost instead of measuring again.
struct Stages {
    uint8_t metric1, metric2, chroma2;
};
// Indexed by the speed BeginSlice settles on. The numbers are compared with the kMetric constants,
// so they must follow any change to those.
constexpr Stages kStages[16] = {{1, 2, 1}, {1, 2, 1}, {1, 2, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1},
                                {0, 0, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
// Requirements (availability bits) of the prediction modes.
constexpr uint8_t kNeed4x4[9] = {1, 2, 0, 1, 35, 35, 35, 1, 2};
// The availability bits are 1 above, 2 left, 32 above-left and 64 above-right, so 35 asks for
// above, left and the corner. A mode is tried when (mask & need) == need; DC needs nothing and is
// therefore usable in every position.
constexpr uint8_t kNeed16x16[4] = {1, 2, 0, 35};
// Chroma numbers its modes differently from 16x16 luma: DC is 0, horizontal 1, vertical 2 and
// plane 3, hence the other order of the same requirements.
constexpr uint8_t kNeedChroma[4] = {0, 2, 1, 35};
// Exp-Golomb lengths of the codes 1 to 4, used as the rate in stage 1; the chroma table below
// holds those of codes 0 to 3.
constexpr int kBits16x16[4] = {3, 3, 5, 5};
constexpr int kBitsChroma[4] = {1, 3, 3, 5};
// Decimation weight of a +-1 level by its run.
constexpr uint8_t kW4[16] = {3, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Length of ue(v): floor(log2(v + 1)) zeros, a one and as many bits again. For v = 4, v + 1 = 5
// has its top bit at position 2, giving 2 * 2 + 1 = 5 bits. v must not be 0xFFFFFFFF, as the count
// of leading zeros is undefined for 0.
int UeBits(uint32_t v) { return 2 * (31 - __builtin_clz(v + 1)) + 1; }
// Signed values map to ue(v) codes as 1 to 1, -1 to 2, 2 to 3, -2 to 4. So 3 becomes code 5 and -3
// becomes code 6, both 5 bits long.
int SeBits(int32_t v) { return UeBits(v > 0 ? 2 * uint32_t(v) - 1 : uint32_t(-2 * int64_t{v})); }

// Clamps c between the smaller and the larger of a and b: for (1, 9, 5) the inner minimum is 5 and
// the outer maximum keeps 5.
int16_t Median(int a, int b, int c) { return int16_t(std::max(std::min(a, b), std::min(std::max(a, b), c))); }

// Levels clamped to what CAVLC can write, then scanned into a block record.
void Scan(int16_t* raster, BlockLevels& out, int first) {
    // The count covers the positions from first on, which is what the coefficient token and the
    // neighbour contexts are based on. With first = 1 the DC level is left out because it is coded
    // in a block of its own.
    out.count = 0;
    for (int i = 0; i < 16; ++i) {
        int16_t& v = raster[kZigZag4x4[i]];
        // v is a reference, so the clamp also changes the raster array. The dequantiser reads that
        // array later, and it must see exactly the levels that are written or the reconstruction
        // would drift from the decoder's.
        v = int16_t(std::clamp<int>(v, -kMaxCavlcLevel, kMaxCavlcLevel));
        if (i < first) {
            out.coef[i] = 0;
            continue;
        }
        out.coef[i] = v;
        out.count += v != 0;
    }
}

// The same limit as in Scan, for the chroma DC levels, which need no reordering.
void ClampLevels(int16_t* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = int16_t(std::clamp<int>(v[i], -kMaxCavlcLevel, kMaxCavlcLevel));
}

// Copies row by row, so the two blocks must not overlap.
void CopyBlock(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, int w, int h) {
    for (int y = 0; y < h; ++y) std::memcpy(dst + ptrdiff_t(y) * dstStride, src + ptrdiff_t(y) * srcStride, size_t(w));
}

// Levels of a block from the highest scan position down, with their runs.
struct Reversed {
    // Entry 0 is the level at the highest scan position; total entries are valid.
    int16_t level[16];
    // Zeros directly below the level of the same index, down to the next nonzero level or to the
    // first position.
    uint8_t run[16];
    // trailing counts the +-1 levels at the start of the list, at most 3; totalZeros counts the
    // zeros below the highest level.
    int total, trailing, totalZeros;
};

// Lists the levels of positions first to last. For 5, 0, -1, 1, 0, ... from position 0 the levels
// are 1, -1, 5, the runs 0, 1, 0, trailing is 2 and totalZeros is (3 - 0 + 1) - 3 = 1. An empty
// block gives zero in each field.
Reversed Reverse(const BlockLevels& b, int first, int last) {
    Reversed r{};
    // Stays -1 until the first level is met, so the zeros above the highest level are not counted
    // in a run.
    int pending = -1;
    for (int i = last; i >= first; --i) {
        if (b.coef[i] != 0) {
            r.level[r.total] = b.coef[i];
            r.run[r.total] = 0;
            pending = r.total++;
        } else if (pending >= 0) {
            ++r.run[pending];
        }
    }
    int high = -1;
    for (int i = last; i >= first; --i)
        if (b.coef[i] != 0) {
            high = i;
            break;
        }
    // Positions from first up to the highest level, less the levels themselves.
    r.totalZeros = high < 0 ? 0 : (high - first + 1) - r.total;
    while (r.trailing < r.total && r.trailing < 3 && std::abs(r.level[r.trailing]) == 1) ++r.trailing;
    return r;
}

// Writes what follows the coefficient token: signs of the trailing ones, the other levels, the
// total of zeros, then the runs. Needs at least one level, since the tables are indexed with total
// - 1; both callers check this first.
void WriteLevels(BitWriter& bits, const Reversed& r, int maxNumCoeff, bool chromaDc) {
    for (int i = 0; i < r.trailing; ++i) bits.PutBits(r.level[i] < 0 ? 1 : 0, 1);
    // A block with many levels and few trailing ones is expected to hold larger values, so it
    // starts with one suffix bit.
    int suffixLength = (r.total > 10 && r.trailing < 3) ? 1 : 0;
    for (int i = r.trailing; i < r.total; ++i) {
        const int v = r.level[i];
        // Interleaves the signs: 1, -1, 2, -2 become 0, 1, 2, 3.
        int levelCode = v > 0 ? 2 * v - 2 : -2 * v - 1;
        // With fewer than three trailing ones, the next level cannot be +-1, or it would have been
        // counted as one. The two codes that would stand for +-1 are therefore reclaimed: a level
        // of 2 is sent as code 0.
        if (i == r.trailing && r.trailing < 3) levelCode -= 2;
        if (suffixLength == 0) {
            // Without suffix bits a code below 14 is written in unary, codes 14 to 29 use 14
            // zeros, a one and 4 bits, and larger ones the escape of 15 zeros, a one and 12 bits.
            // The escape ends at 30 + 4095, which is why levels are clamped before they get here.
            if (levelCode < 14)
                bits.PutBits(1, levelCode + 1);
            else if (levelCode < 30)
                bits.PutBits((1u << 4) | uint32_t(levelCode - 14), 15 + 4);
            else
                bits.PutBits((1u << 12) | uint32_t(levelCode - 30), 16 + 12);
        } else if (levelCode < (15 << suffixLength)) {
            // The high part goes in unary and the low suffixLength bits follow as they are. With
            // suffixLength 2, code 9 has prefix 2 and suffix 1, written in 5 bits as 00101.
            const int prefix = levelCode >> suffixLength;
            bits.PutBits((1u << suffixLength) | uint32_t(levelCode & ((1 << suffixLength) - 1)),
                         prefix + 1 + suffixLength);
        } else {
            // Escape with 12 suffix bits, counted from the first code that the unary prefix cannot
            // express.
            bits.PutBits((1u << 12) | uint32_t(levelCode - (15 << suffixLength)), 16 + 12);
        }
        // Both steps can apply after one level: a first level of 4 raises the length from 0 to 1
        // and then, being above 3, to 2. The thresholds double with the length (3, 6, 12, 24, 48)
        // and the length stops at 6. The decoder adapts in the same way from the levels it reads.
        if (suffixLength == 0) suffixLength = 1;
        if (std::abs(v) > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
    }
    // A block with a level in each position has no zeros, and the count is not sent.
    if (r.total < maxNumCoeff) {
        const VlcCode& tz = chromaDc ? kTotalZerosChromaDc[r.total - 1][r.totalZeros]
                                     : kTotalZeros4x4[r.total - 1][r.totalZeros];
        bits.PutBits(tz.value, tz.length);
    }
    int zerosLeft = r.totalZeros;
    // The run of the last level is not written, as it equals the zeros still left; writing also
    // ends once none are left. The table has one row for 7 or more zeros left, hence the minimum.
    for (int i = 0; i + 1 < r.total && zerosLeft > 0; ++i) {
        const VlcCode& rb = kRunBefore[std::min(zerosLeft, 7) - 1][r.run[i]];
        bits.PutBits(rb.value, rb.length);
        zerosLeft -= r.run[i];
    }
}

}  // namespace

// nCArgument is the plain sum of the left and upper neighbours' counts, each 64 if unavailable.
// first is 1 with maxNumCoeff 15 for blocks whose DC is coded apart, otherwise 0 with 16.
void WriteResidualBlockCavlc(BitWriter& bits, const BlockLevels& block, int first, int maxNumCoeff,
                             int nCArgument) {
    // Two present neighbours are averaged with rounding: 3 + 4 = 7 gives 4. With one missing the
    // other counts alone: 64 + 5 = 69, and 69 & 31 = 5. With both missing, 128 & 31 is 0.
    const int nC = nCArgument > 63 ? (nCArgument & 31) : (nCArgument + 1) >> 1;
    const int cls = nC < 2 ? 0 : nC < 4 ? 1 : nC < 8 ? 2 : 3;
    const Reversed r = Reverse(block, first, first + maxNumCoeff - 1);
    const VlcCode& token = kCoeffToken[cls][r.trailing][r.total];
    bits.PutBits(token.value, token.length);
    if (r.total) WriteLevels(bits, r, maxNumCoeff, false);
}

void WriteChromaDcCavlc(BitWriter& bits, const BlockLevels& block) {
    // The four chroma DC levels use a token table of their own and need no neighbour counts.
    const Reversed r = Reverse(block, 0, 3);
    const VlcCode& token = kCoeffTokenChromaDc[r.trailing][r.total];
    bits.PutBits(token.value, token.length);
    if (r.total) WriteLevels(bits, r, 4, true);
}

int ChooseIntra4x4Mode(const int32_t J[9]) {
    // Starts from DC, which needs no neighbour and so has a real cost whatever the availability;
    // callers give unusable modes kNoCandidate. A later mode wins when strictly cheaper, so ties
    // keep the earlier choice in the order 2, 0, 1, 3 to 8.
    int mode = 2;
    if (J[0] < J[2]) mode = 0;
    for (int m : {1, 3, 4, 5, 6, 7, 8})
        if (J[m] < J[mode]) mode = m;
    return mode;
}

// Tells how little a block would lose by being dropped. Nine means keep: a level beyond +-1 or
// more than three levels. Otherwise the runs are weighed: +-1 at positions 0 and 3 have runs 0 and
// 2, so they score 3 + 2 = 5. A lone +-1 at position 6 or beyond scores 0.
int DecimationScore(const BlockLevels& block, int first) {
    const Reversed r = Reverse(block, first, 15);
    if (r.total > 3 || r.trailing < r.total) return 9;
    int score = 0;
    for (int i = 0; i < r.total; ++i) score += kW4[r.run[i]];
    return score;
}

// Copies a w x h block whose valid part is validW x validH (at least 1 x 1),
// replicating the last valid column and row.
void CopyBlockWithPadding(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, int32_t w,
                          int32_t h, int32_t validW, int32_t validH) {
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = src + ptrdiff_t(std::min(y, validH - 1)) * srcStride;
        for (int32_t x = 0; x < w; ++x) dst[ptrdiff_t(y) * dstStride + x] = row[std::min(x, validW - 1)];
    }
}

namespace {

// What the macroblocks below need of a macroblock's bottom row; starts with
// the deblocking code's SavedBottomRow.
struct NeighbourEntry {
    // Written by Store and read back by LoadNeighbours one macroblock row later. Column x owns
    // entry x + 1, so the upper-left neighbour of column 0 still falls on a valid index.
    SavedBottomRow bottom;
    int8_t modes[4];
    uint8_t cbCount[4];
    uint8_t crCount[4];
    int8_t refIdx[4];
    int16_t mvd[4][2];
};
// Rows are addressed in steps of kNeighbourEntryBytes, so a larger entry would overwrite the start
// of the next one.
static_assert(sizeof(NeighbourEntry) <= kNeighbourEntryBytes, "entry fits");

}  // namespace

// Points the counting writer at a private buffer, so that Measure can run the real syntax writer
// without touching the output stream.
MacroblockCoder::MacroblockCoder() {
    counter_.start = countBuffer_;
    counter_.end = countBuffer_ + sizeof countBuffer_;
    counter_.Reset();
}

// Keeps pointers to all its arguments except the numbers, so the frame, the slice header and the
// writers must outlive the slice. A null cabac selects CAVLC.
void MacroblockCoder::BeginSlice(const FrameSetup& frame, CodecContext* context, int rowSet,
                                 const SliceHeader* slice, BitWriter* bits, CabacEncoder* cabac, uint8_t sliceNum) {
    cabac_ = cabac;
    prevQpDelta_ = false;
    frame_ = &frame;
    context_ = context;
    rowSet_ = rowSet;
    slice_ = slice;
    bits_ = bits;
    sliceNum_ = sliceNum;
    current_ = context->currentPicture;
    sliceIsP_ = slice->slice_type == kSliceP;
    widthMbs_ = context->width / 16;
    stride_ = context->lumaStride;
    qp_ = frame.qp;
    const PicParameterSet& pps = *context->activePps;
    // The QP that the first mb_qp_delta is relative to, as the decoder derives it from the
    // headers. Store moves it on as macroblocks send their QP.
    lastQp_ = 26 + pps.pic_init_qp_minus26 + slice->slice_qp_delta;
    // The index may fall to -12 once the offset is added, so the table is shifted by 12: QP 20
    // with offset 0 reads entry 32.
    qpc_[0] = kChromaQp[std::clamp(qp_ + pps.chroma_qp_index_offset, -12, 51) + 12];
    qpc_[1] = kChromaQp[std::clamp(qp_ + pps.second_chroma_qp_index_offset, -12, 51) + 12];
    constrainedIntra_ = pps.constrained_intra_pred_flag != 0;
    search_.Configure(context->width, context->height, stride_, 1 << pps.sps->vui.log2_max_mv_length_horizontal,
                      1 << pps.sps->vui.log2_max_mv_length_vertical);
    skipRun = 0;
    // Configuration by SPEED and slice type; a picture predicting from a
    // stale reference decides with SPEED - 2 and intra 4x4.
    speed_ = frame.params->speed;
    int speed = speed_;
    // A requested speed of 5 decides as 3, and 0 or 1 decide as 0. Only the mode flags and stage
    // metrics follow this value; the search method, the refinement and the early exits keep using
    // speed_.
    if (frame.stale) speed = speed_ <= 1 ? 0 : speed_ - 2;
    modeFlags_ = sliceIsP_ ? kFlagsP[speed] : kFlagsI;
    if (frame.stale) modeFlags_ |= 2;
    // Intra 8x8 and the 8x8 transform only from the High profile on.
    if (pps.sps->profile_idc <= 77) modeFlags_ &= ~0x84u;
    metric1_ = kStages[speed].metric1;
    metric2_ = kStages[speed].metric2;
    stage2Chroma_ = kStages[speed].chroma2 != 0;
    // Each stage needs the lambda that fits its metric, as squared error and absolute differences
    // grow at different rates with QP.
    lambda1_ = metric1_ == kMetricRd ? kLambdaRd[qp_] : kLambdaSad[qp_];
    lambda2_ = metric2_ == kMetricRd ? kLambdaRd[qp_] : kLambdaSad[qp_];
}

// Brings the source macroblock into fixed-stride buffers, padding what lies beyond the picture and
// splitting interleaved chroma, so the rest of the code need not know the source format or size.
void MacroblockCoder::LoadSource() {
    const SourcePicture& s = frame_->source;
    const int32_t px = 16 * x_, py = 16 * y_;
    // Valid columns and rows, less than 16 at the right and bottom edges. With height 1080,
    // macroblock row 67 starts at 1072 and has 8 valid rows; the other 8 repeat the last one.
    const int32_t vw = std::min(16, s.width - px), vh = std::min(16, s.height - py);
    // Odd sizes round up: a width of 35 has 18 chroma columns, so the macroblock at 32 has 3 valid
    // luma and 2 valid chroma columns.
    const int32_t cw = (s.width + 1) / 2, ch = (s.height + 1) / 2;
    const int32_t cvw = std::min(8, cw - px / 2), cvh = std::min(8, ch - py / 2);
    const uint8_t* y = s.luma + ptrdiff_t(py) * s.lumaStride + px;
    if (vw == 16 && vh == 16)
        g_DspTable.copyBlock[2](srcY_, 16, y, s.lumaStride, 16);
    else
        CopyBlockWithPadding(srcY_, 16, y, s.lumaStride, 16, 16, vw, vh);
    // The 16x16 motion search reads its block with stride 32. Intra slices do no search and skip
    // the copy.
    if (sliceIsP_) g_DspTable.copyBlock[2](src32_, 32, srcY_, 16, 16);
    const ptrdiff_t crow = ptrdiff_t(py / 2) * s.chromaStride;
    if (s.fourcc == kFourccI420) {
        const uint8_t* u = s.chroma1 + crow + px / 2;
        const uint8_t* v = s.chroma2 + crow + px / 2;
        if (cvw == 8 && cvh == 8) {
            g_DspTable.copyBlock[1](srcC_[0], 8, u, s.chromaStride, 8);
            g_DspTable.copyBlock[1](srcC_[1], 8, v, s.chromaStride, 8);
        } else {
            CopyBlockWithPadding(srcC_[0], 8, u, s.chromaStride, 8, 8, cvw, cvh);
            CopyBlockWithPadding(srcC_[1], 8, v, s.chromaStride, 8, 8, cvw, cvh);
        }
        return;
    }
    // In an interleaved plane a chroma pair takes two bytes, so the byte offset is px and not px /
    // 2.
    const uint8_t* uv = s.chroma1 + crow + px;
    // NV21 stores the second chroma component first. A format that is neither I420 nor NV21 is
    // read in NV12 order.
    uint8_t* first = s.fourcc == kFourccNV21 ? srcC_[1] : srcC_[0];
    uint8_t* second = s.fourcc == kFourccNV21 ? srcC_[0] : srcC_[1];
    if (cvw == 8 && cvh == 8) {
        g_DspTable.deinterleaveBlock8x8(first, second, 8, uv, s.chromaStride);
        return;
    }
    for (int32_t r = 0; r < 8; ++r) {
        const uint8_t* row = uv + ptrdiff_t(std::min(r, cvh - 1)) * s.chromaStride;
        for (int32_t c = 0; c < 8; ++c) {
            // The minimum picks a whole pair, so padding repeats both components from the same
            // column.
            const int32_t k = std::min(c, cvw - 1);
            first[8 * r + c] = row[2 * k];
            second[8 * r + c] = row[2 * k + 1];
        }
    }
}

// Fills the border of the caches with what the current slice may use for prediction and contexts.
// It relies on the caches still holding the previous macroblock, whose right column becomes the
// left border, so Store must have run for it and macroblocks must come from left to right.
void MacroblockCoder::LoadNeighbours() {
    // Two summary rows are kept and alternate with the parity of y. Store writes column x at entry
    // x + 1, so entry x is the left neighbour, and in the other row x, x + 1 and x + 2 are
    // upper-left, upper and upper-right.
    const uint8_t* own = context_->SummaryRow(rowSet_, y_ & 1);
    std::memcpy(&summary_[1], own + 8 * x_, 8);
    if (y_ > 0) {
        const uint8_t* up = context_->SummaryRow(rowSet_, (y_ & 1) ^ 1);
        std::memcpy(&summary_[2], up + 8 * (x_ + 1), 8);
        std::memcpy(&summary_[3], up + 8 * (x_ + 2), 8);
        std::memcpy(&summary_[4], up + 8 * x_, 8);
    } else {
        for (int i = 2; i < 5; ++i) std::memcpy(&summary_[i], kOutsideSummary, 8);
    }
    // Prediction must not cross slices, so a neighbour counts as present only when it carries this
    // slice's number. The position tests come first because summaries at the picture edge belong
    // to no real neighbour.
    leftIn_ = x_ > 0 && summary_[1].sliceNum == sliceNum_;
    upIn_ = y_ > 0 && summary_[2].sliceNum == sliceNum_;
    upRightIn_ = y_ > 0 && x_ + 1 < widthMbs_ && summary_[3].sliceNum == sliceNum_;
    upLeftIn_ = y_ > 0 && x_ > 0 && summary_[4].sliceNum == sliceNum_;

    uint8_t* nz = cache_.NonZero();
    int8_t* ref = cache_.RefIdx();
    int16_t(*mv)[2] = cache_.Mv();
    // Left column: the previous macroblock's right column.
    for (int r = 0; r < 4; ++r) {
        const int c = kStride * r;
        if (leftIn_) {
            // Column 3 of the old macroblock moves to column -1. This has to happen before the own
            // counts are cleared at the end of the method and before Commit overwrites the rest.
            modes_[kOrigin + c - 1] = modes_[kOrigin + c + 3];
            nz[c - 1] = nz[c + 3];
            cbCount_[kOrigin + c - 1] = cbCount_[kOrigin + c + 3];
            crCount_[kOrigin + c - 1] = crCount_[kOrigin + c + 3];
            ref[c - 1] = ref[c + 3];
            mv[c - 1][0] = mv[c + 3][0];
            mv[c - 1][1] = mv[c + 3][1];
            mvd_[kOrigin + c - 1][0] = mvd_[kOrigin + c + 3][0];
            mvd_[kOrigin + c - 1][1] = mvd_[kOrigin + c + 3][1];
        } else {
            // Spare column: the left neighbour's true edge for deblocking.
            nz[c + 4] = leftNonZero_[r];
            ref[c + 4] = leftRefId_[r];
            mv[c + 4][0] = leftMv_[r][0];
            mv[c + 4][1] = leftMv_[r][1];
            modes_[kOrigin + c - 1] = kModeUnavailable;
            nz[c - 1] = cbCount_[kOrigin + c - 1] = crCount_[kOrigin + c - 1] = kCountUnavailable;
            ref[c - 1] = kRefUnavailable;
            mv[c - 1][0] = mv[c - 1][1] = 0;
            mvd_[kOrigin + c - 1][0] = mvd_[kOrigin + c - 1][1] = 0;
        }
    }
    if (upIn_) {
        // Four neighbour rows are used as a ring: row y = 5 reads entry row 4 & 3 = 0 here, and
        // its Store writes row 5 & 3 = 1.
        const auto* e = reinterpret_cast<const NeighbourEntry*>(context_->NeighbourRow(rowSet_, (y_ - 1) & 3) +
                                                               size_t(x_ + 1) * kNeighbourEntryBytes);
        for (int k = 0; k < 4; ++k) {
            modes_[kOrigin + k - kStride] = e->modes[k];
            nz[k - kStride] = e->bottom.nonZero[k];
            cbCount_[kOrigin + k - kStride] = e->cbCount[k];
            crCount_[kOrigin + k - kStride] = e->crCount[k];
            ref[k - kStride] = e->refIdx[k];
            mv[k - kStride][0] = e->bottom.mv[k][0];
            mv[k - kStride][1] = e->bottom.mv[k][1];
            mvd_[kOrigin + k - kStride][0] = e->mvd[k][0];
            mvd_[kOrigin + k - kStride][1] = e->mvd[k][1];
        }
    } else {
        for (int k = 0; k < 4; ++k) {
            modes_[kOrigin + k - kStride] = kModeUnavailable;
            nz[k - kStride] = cbCount_[kOrigin + k - kStride] = crCount_[kOrigin + k - kStride] = kCountUnavailable;
            ref[k - kStride] = kRefUnavailable;
            mv[k - kStride][0] = mv[k - kStride][1] = 0;
            mvd_[kOrigin + k - kStride][0] = mvd_[kOrigin + k - kStride][1] = 0;
        }
    }
    // Corners for motion prediction: bottom-left block of the upper-right
    // macroblock, bottom-right block of the upper-left one.
    const int ur = 4 - kStride, ul = -1 - kStride;
    // Set first and overwritten when the corner macroblock is in the slice. Intra neighbours there
    // bring their own negative reference.
    ref[ur] = ref[ul] = kRefUnavailable;
    mv[ur][0] = mv[ur][1] = mv[ul][0] = mv[ul][1] = 0;
    const uint8_t* row = y_ > 0 ? context_->NeighbourRow(rowSet_, (y_ - 1) & 3) : nullptr;
    if (row && upRightIn_) {
        const auto* e = reinterpret_cast<const NeighbourEntry*>(row + size_t(x_ + 2) * kNeighbourEntryBytes);
        ref[ur] = e->refIdx[0];
        mv[ur][0] = e->bottom.mv[0][0];
        mv[ur][1] = e->bottom.mv[0][1];
    }
    if (row && upLeftIn_) {
        const auto* e = reinterpret_cast<const NeighbourEntry*>(row + size_t(x_) * kNeighbourEntryBytes);
        ref[ul] = e->refIdx[3];
        mv[ul][0] = e->bottom.mv[3][0];
        mv[ul][1] = e->bottom.mv[3][1];
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const int i = kOrigin + c + kStride * r;
            // Blocks without coded levels must read as 0 for the contexts, and the left border has
            // already been taken from these cells.
            cache_.nonZero[i] = cbCount_[i] = crCount_[i] = 0;
        }
}

void MacroblockCoder::SetupIntraAvailability() {
    // With constrained intra prediction an inter neighbour may not be used, as its samples depend
    // on other pictures. Types up to kMbIPcm are the intra ones.
    auto usable = [&](bool in, const MacroblockSummary& s) { return in && (!constrainedIntra_ || s.mbType <= kMbIPcm); };
    const bool left = usable(leftIn_, summary_[1]), up = usable(upIn_, summary_[2]);
    const bool upRight = usable(upRightIn_, summary_[3]), upLeft = usable(upLeftIn_, summary_[4]);
    // The table describes a macroblock with all neighbours present; only the top row and the left
    // column depend on the surroundings and are patched below.
    std::memcpy(avail4x4_, kInterior4x4, 16);
    if (left && up && upRight && upLeft) return;
    // 65 sets above and above-right together, because the samples above-right of block 0 belong to
    // the same upper macroblock. For a macroblock with no neighbours the result is 0, which leaves
    // DC.
    avail4x4_[0] = uint8_t((left ? 2 : 0) | (up ? 65 : 0) | (upLeft ? 32 : 0));
    // Below the top row the corner samples of column 0 lie in the left macroblock, so above-left
    // goes with left; 0x41 keeps above and above-right, which are inside this macroblock.
    for (int r = 1; r < 4; ++r) avail4x4_[4 * r] = left ? 0x63 : 0x41;
    avail4x4_[1] = avail4x4_[2] = up ? 0x63 : 2;
    // The top-right block is the one whose above-right samples come from the upper-right
    // macroblock.
    avail4x4_[3] = uint8_t((up ? 0x23 : 2) | (upRight ? 64 : 0));
}

int32_t MacroblockCoder::Distortion(int metric, const uint8_t* a, int32_t strideA, const uint8_t* b, int32_t strideB,
                                    int width) const {
    // The kernel tables are indexed 0, 1, 2 for widths 4, 8 and 16. The width is passed as the
    // height too, so this measures square blocks.
    const int k = width >> 3;
    if (metric == kMetricSatd) return int32_t(g_DspTable.satd[k](a, strideA, b, strideB, width));
    return int32_t(g_DspTable.sad[k](a, strideA, b, strideB, width));
}

// ---- Motion prediction (zero-motion candidates) ----

void MacroblockCoder::PredictMvs() {
    // Derives the predictor for a 16x16 block in reference 0 and the P_Skip vector from it. Needs
    // the borders set by LoadNeighbours.
    const int8_t* ref = cache_.RefIdx();
    const int16_t(*mv)[2] = cache_.Mv();
    int8_t refA = ref[-1], refB = ref[-kStride], refC = ref[4 - kStride];
    const int16_t *mvA = mv[-1], *mvB = mv[-kStride], *mvC = mv[4 - kStride];
    // The upper-right neighbour is replaced by the upper-left one when it is not available.
    if (refC == kRefUnavailable) {
        refC = ref[-1 - kStride];
        mvC = mv[-1 - kStride];
    }
    // With nothing available above, the left neighbour stands for all three, and the median below
    // returns its vector.
    if (refB == kRefUnavailable && refC == kRefUnavailable && refA != kRefUnavailable) {
        refB = refC = refA;
        mvB = mvC = mvA;
    }
    const int matches = (refA == 0) + (refB == 0) + (refC == 0);
    // If exactly one neighbour uses the same reference, its vector is taken unchanged; for none,
    // two or three matches the component-wise median is used, where intra and missing neighbours
    // enter as zero.
    if (matches == 1) {
        const int16_t* m = refA == 0 ? mvA : refB == 0 ? mvB : mvC;
        predMv_[0] = m[0];
        predMv_[1] = m[1];
    } else {
        predMv_[0] = Median(mvA[0], mvB[0], mvC[0]);
        predMv_[1] = Median(mvA[1], mvB[1], mvC[1]);
    }
    // The skip vector is zero when the left or upper neighbour is missing or is still in reference
    // 0. The cache is read again here because refB may have been replaced by refA above.
    const bool zero = ref[-1] == kRefUnavailable || ref[-kStride] == kRefUnavailable ||
                      (ref[-1] == 0 && mv[-1][0] == 0 && mv[-1][1] == 0) ||
                      (ref[-kStride] == 0 && mv[-kStride][0] == 0 && mv[-kStride][1] == 0);
    skipMv_[0] = zero ? 0 : predMv_[0];
    skipMv_[1] = zero ? 0 : predMv_[1];
}

// ---- Decision ----

void MacroblockCoder::PredictLuma(const Picture* ref, const int16_t* mv, uint8_t* dst) {
    PredictBlock(ref, mv, dst, 0, 0, 16, 16);
}

// Block (ox, oy, w x h) of the macroblock into dst (stride 16) at the same place.
void MacroblockCoder::PredictBlock(const Picture* ref, const int16_t* mv, uint8_t* dst, int ox, int oy, int w,
                                   int h) {
    const int32_t mx = mv[0], my = mv[1];
    // The shift rounds down and the mask gives the matching positive fraction: -3 becomes whole -1
    // and fraction 1, that is -1 + 1/4 = -3/4.
    const int32_t x0 = 16 * x_ + ox + (mx >> 2), y0 = 16 * y_ + oy + (my >> 2);
    CheckLumaRead(x0, y0, w, h, (mx & 3) != 0, (my & 3) != 0);
    const ptrdiff_t offset = ptrdiff_t(y0) * stride_ + x0;
    // The prediction lands at the block's own place in a 16-wide macroblock buffer, so partitions
    // written one after another build up the whole prediction.
    g_DspTable.mcLuma[w >> 3](ref->luma + offset, stride_, dst + oy * 16 + ox, 16, mx & 3, my & 3, h);
}

void MacroblockCoder::PredictChromaBlock(const Picture* ref, const int16_t* mv, Chroma& c, int ox, int oy, int w,
                                         int h) {
    // A luma vector in quarter samples is a chroma vector in eighths, since chroma has half the
    // resolution: -3 gives whole -1 and fraction 5, that is -3/8.
    const int32_t mx = mv[0], my = mv[1];
    const int fx = mx & 7, fy = my & 7;
    {
        // Chroma planes carry 8 samples of padding.
        const int32_t x0 = 8 * x_ + ox + (mx >> 3), y0 = 8 * y_ + oy + (my >> 3);
        // Only counts a read beyond the padding; the prediction goes ahead in either case.
        if (x0 < -8 || y0 < -8 || x0 + w - 1 + (fx ? 1 : 0) > context_->width / 2 + 7 ||
            y0 + h - 1 + (fy ? 1 : 0) > context_->height / 2 + 7)
            ++outsideReads;
    }
    // Bilinear weights for the four surrounding samples; they add up to 64. Fractions 3 and 4 give
    // 20, 12, 20 and 12.
    const uint8_t weights[4] = {uint8_t((8 - fx) * (8 - fy)), uint8_t(fx * (8 - fy)), uint8_t((8 - fx) * fy),
                                uint8_t(fx * fy)};
    // The chroma planes of a picture are addressed with the same stride as luma.
    const ptrdiff_t coff = ptrdiff_t(8 * y_ + oy + (my >> 3)) * stride_ + 8 * x_ + ox + (mx >> 3);
    g_DspTable.mcChroma[w >> 2](ref->cb + coff, ref->cr + coff, stride_, c.pred[0] + oy * 8 + ox,
                                c.pred[1] + oy * 8 + ox, 8, weights, h);
}

// Number of list 0 references the slice's macroblocks may use.
int MacroblockCoder::ActiveRefs() const {
    const int n = std::min<int>(slice_->num_ref_idx_l0_active_minus1 + 1, slice_->refPicListLength[0]);
    // Stops at the first empty entry, so each index below the result has a picture and RefPicture
    // can be used on it without a test.
    for (int k = 0; k < n; ++k)
        if (!slice_->RefPicList[0][k]) return k;
    return n;
}

// Bits of ref_idx k: none with one reference, te(v) with two, else ue(v).
int MacroblockCoder::RefBits(int k) const {
    // Based on the count in the slice header and not on ActiveRefs, because the header decides how
    // the decoder reads ref_idx.
    const int n = slice_->num_ref_idx_l0_active_minus1;
    return n == 0 ? 0 : n == 1 ? 1 : UeBits(uint32_t(k));
}

void MacroblockCoder::PutRef(BitWriter& b, int k) const {
    // With two references the single bit is inverted: index 0 is sent as 1. With one reference
    // nothing is written.
    const int n = slice_->num_ref_idx_l0_active_minus1;
    if (n == 1)
        b.PutBits(k == 0 ? 1 : 0, 1);
    else if (n > 1)
        b.PutUe(uint32_t(k));
}

const Picture* MacroblockCoder::RefPicture(int k) const { return slice_->RefPicList[0][k]; }

// One vector, difference and reference for the whole macroblock.
void MacroblockCoder::SetUniformMotion(Luma& l, int k, const int16_t* mv, const int16_t* mvd) {
    l.mv[0] = mv[0];
    l.mv[1] = mv[1];
    l.mvd[0] = mvd[0];
    l.mvd[1] = mvd[1];
    for (int b = 0; b < 4; ++b) {
        l.ref[b] = int8_t(k);
        l.subType[b] = 0;
    }
    for (int i = 0; i < 16; ++i) {
        l.mv4[i][0] = mv[0];
        l.mv4[i][1] = mv[1];
        l.mvd4[i][0] = mvd[0];
        l.mvd4[i][1] = mvd[1];
    }
}

void MacroblockCoder::SetPartMotion(Luma& l, const Part& p, const int16_t* mv, const int16_t* mvd) {
    // Partition positions and sizes are in 4x4 blocks and the arrays are in raster order.
    // References are kept per 8x8 block and are left for the caller to set.
    for (int y = p.y; y < p.y + p.h; ++y)
        for (int x = p.x; x < p.x + p.w; ++x) {
            const int i = x + 4 * y;
            l.mv4[i][0] = mv[0];
            l.mv4[i][1] = mv[1];
            l.mvd4[i][0] = mvd[0];
            l.mvd4[i][1] = mvd[1];
        }
}

namespace {

constexpr int16_t kZeroMv[2] = {0, 0};

// The sub-partitions of 8x8 block b in decoding order.
int SubPartitions(int subType, int block, MacroblockCoder::Part* out) {
    // Width and height in 4x4 blocks for sub-types 8x8, 8x4, 4x8 and 4x4. Sub-type 1 of block 3
    // gives {2, 2, 2, 1} and {2, 3, 2, 1}.
    static constexpr int8_t kShape[4][2] = {{2, 2}, {2, 1}, {1, 2}, {1, 1}};
    const int w = kShape[subType][0], h = kShape[subType][1];
    const int bx = 2 * (block & 1), by = 2 * (block >> 1);
    int n = 0;
    for (int y = 0; y < 2; y += h)
        for (int x = 0; x < 2; x += w) out[n++] = {int8_t(bx + x), int8_t(by + y), int8_t(w), int8_t(h)};
    return n;
}

}  // namespace

int MacroblockCoder::Partitions(const Luma& l, Part* out) {
    // Returns the partitions in the order their vectors are coded. The output needs room for 16
    // entries when sub-types are in use, and for 4 while they are zero. P_Skip falls to the
    // default and counts as one 16x16 block.
    switch (l.type) {
        case kMbP16x8:
            out[0] = {0, 0, 4, 2};
            out[1] = {0, 2, 4, 2};
            return 2;
        case kMbP8x16:
            out[0] = {0, 0, 2, 4};
            out[1] = {2, 0, 2, 4};
            return 2;
        case kMbP8x8:
        case kMbP8x8Ref0: {
            int n = 0;
            for (int b = 0; b < 4; ++b) n += SubPartitions(l.subType[b], b, out + n);
            return n;
        }
        default:
            out[0] = {0, 0, 4, 4};
            return 1;
    }
}

void MacroblockCoder::EvaluateSkip() {
    // Stays so when the vector lies outside the window, which makes Decide go on to the 16x16
    // search.
    skipCost_ = kNoCandidate;
    // The skip vector must lie in the search window.
    if (skipMv_[0] < search_.minX || skipMv_[0] > search_.maxX || skipMv_[1] < search_.minY || skipMv_[1] > search_.maxY)
        return;
    // The trial record is the one that does not hold the best candidate, so it may be overwritten
    // freely. This holds in each evaluator, as Finalise is what swaps the two.
    Luma& l = luma_[best_ ^ 1];
    l.type = kMbPSkip;
    l.lumaDone = 0;
    l.cbp = 0;
    // Not zero when the skip rule forced a zero vector while the 16x16 predictor is something
    // else.
    const int16_t mvd[2] = {int16_t(skipMv_[0] - predMv_[0]), int16_t(skipMv_[1] - predMv_[1])};
    SetUniformMotion(l, 0, skipMv_, mvd);
    PredictLuma(RefPicture(0), l.mv, l.pred);
    const int32_t D = Distortion(metric1_, srcY_, 16, l.pred, 16, 16);
    // A close match is credited with 8 bits, a poor one is charged for its vector less 5 bits. At
    // QP 26, where lambda is 73, the line lies at 82 * 73 = 5986, so an SAD of 374 still gets the
    // credit and 375 does not.
    const int R = 16 * D > 82 * lambda1_ ? SeBits(l.mvd[0]) + SeBits(l.mvd[1]) - 5 + RefBits(0) : -8;
    l.headerBits = 0;
    l.cost = 16 * D + lambda1_ * R;
    skipCost_ = l.cost;
    Finalise(PredictInterChroma(l));
}

// ---- Motion search ----

// The inter chroma of a luma candidate into the trial chroma record, with
// its stage cost when stage 2 includes chroma; returns the record's index.
int MacroblockCoder::PredictInterChroma(const Luma& l) {
    // The inter candidates alternate between records 0 and 1, and the index is chosen to differ
    // from bestChroma_, so the best candidate's chroma is not overwritten.
    const int trial = bestChroma_ == 0 ? 1 : 0;
    Chroma& c = chroma_[trial];
    c.done = 0;
    c.cbp = 0;
    c.mode = 0;
    c.headerBits = 0;
    Part parts[16];
    const int n = Partitions(l, parts);
    for (int k = 0; k < n; ++k) {
        const Part& p = parts[k];
        // The first 4x4 block of a partition supplies its vector, and its 8x8 block the reference.
        // Doubling the 4x4 units gives chroma samples, so a 4x4 luma partition predicts 2x2
        // chroma.
        const int i = p.x + 4 * p.y;
        PredictChromaBlock(RefPicture(l.ref[(p.x >> 1) + 2 * (p.y >> 1)]), l.mv4[i], c, 2 * p.x, 2 * p.y, 2 * p.w,
                           2 * p.h);
    }
    // The value -1 marks a cost that was not measured; Finalise and CodeChroma test for it.
    c.cost = stage2Chroma_ ? 16 * (Distortion(metric1_, srcC_[0], 8, c.pred[0], 8, 8) +
                                   Distortion(metric1_, srcC_[1], 8, c.pred[1], 8, 8))
                           : -1;
    return trial;
}

// Reads of reference planes beyond their padding (16 luma samples) are
// counted; the window is meant to keep every one inside.
void MacroblockCoder::CheckLumaRead(int32_t x0, int32_t y0, int w, int h, bool fracX, bool fracY) {
    // The six-tap interpolation reads 2 samples before and 3 after the block in a direction with a
    // fraction. A 16-wide block at x0 = -14 with a fraction reaches -16, the last column of the
    // padding.
    const int32_t left = x0 - (fracX ? 2 : 0), right = x0 + w - 1 + (fracX ? 3 : 0);
    const int32_t top = y0 - (fracY ? 2 : 0), bottom = y0 + h - 1 + (fracY ? 3 : 0);
    if (left < -16 || top < -16 || right > context_->width + 15 || bottom > context_->height + 15) ++outsideReads;
}

// J of the current block at quarter-sample vector v, measured with a
// stage metric (SAD or SATD) on its interpolated prediction.
int32_t MacroblockCoder::RefineCost(const Picture* refPic, int metric, int32_t vx, int32_t vy, int32_t lambda) {
    alignas(16) uint8_t pred[256];
    const int16_t mv[2] = {int16_t(vx), int16_t(vy)};
    // PredictBlock writes at the block's place within the macroblock, so the comparison reads from
    // that same offset.
    PredictBlock(refPic, mv, pred, box_, boy_, bw_, bh_);
    const uint8_t* src = srcY_ + boy_ * 16 + box_;
    const uint8_t* at = pred + boy_ * 16 + box_;
    const int k = bw_ >> 3;
    const int64_t D = metric == kMetricSatd ? g_DspTable.satd[k](src, 16, at, 16, bh_) : g_DspTable.sad[k](src, 16, at, 16, bh_);
    // Computed in 64 bits and capped at kNoCandidate, so a huge cost cannot wrap round into a
    // small one.
    return int32_t(std::min<int64_t>(16 * D + int64_t{lambda} * (SeBits(vx - pmv_[0]) + SeBits(vy - pmv_[1])),
                                     kNoCandidate));
}

// Half-sample steps around the whole-sample result by SAD, each neighbour
// replacing the best only when strictly cheaper; then quarter-sample steps
// by SAD, or with a SATD first stage the half-sample result measured again
// by SATD and, when within 9/8 of the best cost so far, its four direct
// quarter-sample neighbours and the two diagonals beside the winner.
void MacroblockCoder::Refine(const Picture* refPic, int32_t lambda, int32_t bestSoFar) {
    // At speed 15 the whole-sample vector is final, and without a valid start there is nothing to
    // refine.
    if (speed_ >= 15 || bestJ_ >= kNoCandidate) return;
    // Listed clockwise from the upper left, so odd indices are the direct neighbours and even ones
    // the diagonals, and index +-1 modulo 8 is the adjacent neighbour.
    static constexpr int8_t kN[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    // The neighbours n of (cx, cy) at a distance, in order; the index of
    // the last that became the best, or -1.
    auto step = [&](int32_t cx, int32_t cy, int size, int metric, std::initializer_list<int> order) {
        int won = -1;
        for (int n : order) {
            const int32_t vx = cx + size * kN[n][0], vy = cy + size * kN[n][1];
            const int32_t J = RefineCost(refPic, metric, vx, vy, lambda);
            if (J < bestJ_) {
                bestJ_ = J;
                bestX_ = vx;
                bestY_ = vy;
                won = n;
            }
        }
        return won;
    };
    // The centre is passed by value, so the ring stays around the starting point even while bestX_
    // and bestY_ move.
    step(bestX_, bestY_, 2, kMetricSad, {0, 1, 2, 3, 4, 5, 6, 7});
    if (metric1_ != kMetricSatd) {
        step(bestX_, bestY_, 1, kMetricSad, {0, 1, 2, 3, 4, 5, 6, 7});
        return;
    }
    // The cost so far is an SAD and cannot be compared with the SATD values that follow, so the
    // same vector is measured again.
    bestJ_ = RefineCost(refPic, kMetricSatd, bestX_, bestY_, lambda);
    // Gives up on a reference that is already clearly worse than an earlier one; with a best of
    // 8000 the limit is 9000. A bestSoFar of kNoCandidate in effect turns this off.
    if (int64_t{bestJ_} >= 9 * int64_t{bestSoFar} / 8) return;
    const int32_t cx = bestX_, cy = bestY_;
    const int won = step(cx, cy, 1, kMetricSatd, {1, 3, 5, 7});
    // The diagonals on both sides of the winning direct neighbour: for 3, the right one, these are
    // 2 and 4, upper right and lower right.
    if (won >= 0) step(cx, cy, 1, kMetricSatd, {(won + 7) & 7, (won + 1) & 7});
}

// Whole-sample search of the current block (box_, boy_, bw_ x bh_ with
// predictor pmv_ and the listed start points) in reference k, then its
// refinement; the result in bestX_, bestY_, bestJ_ (stage-1 units, mvd
// bits included, ref_idx bits not).
void MacroblockCoder::SearchBlock(int k, int32_t bestSoFar) {
    // Method by requested speed, for reference 0; the other references use method 0 at each speed.
    static constexpr uint8_t kMethod[16] = {2, 2, 2, 2, 2, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    const Picture* refPic = RefPicture(k);
    // Points at the block's own position in the reference, which is the zero vector for the
    // search.
    const uint8_t* ref = refPic->luma + ptrdiff_t(16 * y_ + boy_) * stride_ + 16 * x_ + box_;
    const int method = k == 0 ? kMethod[speed_] : 0;
    // The search prices vector differences from this predictor, so pmv_ must be set before the
    // call, as must the start points.
    search_.predX = pmv_[0];
    search_.predY = pmv_[1];
    if (trackParts_)
        search_.Search16x16(ref, src32_, kLambdaSad[qp_], method);
    else
        search_.Search(ref, srcY_ + boy_ * 16 + box_, 16, kLambdaSad[qp_], method, bw_, bh_);
    // The tracking request holds for one search; SearchPartition sets it again for each reference
    // of a 16x16 block.
    trackParts_ = false;
    // The range read is reported in quarter samples. An empty range, with the minimum above the
    // maximum, means no block was read.
    if (search_.readMinX <= search_.readMaxX)
        CheckLumaRead(16 * x_ + box_ + (search_.readMinX >> 2), 16 * y_ + boy_ + (search_.readMinY >> 2),
                      bw_ + ((search_.readMaxX - search_.readMinX) >> 2), bh_ + ((search_.readMaxY - search_.readMinY) >> 2),
                      false, false);
    bestX_ = search_.bestX;
    bestY_ = search_.bestY;
    bestJ_ = search_.bestCost;
    if (bestJ_ >= kNoCandidate) {
        // No point was inside: the zero vector always is readable.
        bestX_ = bestY_ = 0;
        bestJ_ = RefineCost(refPic, kMetricSad, 0, 0, lambda1_);
        // Returns before Refine, so the fallback stays at the zero vector.
        return;
    }
    Refine(refPic, lambda1_, bestSoFar);
}

// Start points of a block searched in reference k: its predictor, zero when
// that is far, the best vector so far, the neighbours' vectors of k.
void MacroblockCoder::ListStarts(int bx, int by, int bw, int k, int32_t soFarX, int32_t soFarY) {
    search_.ClearStarts();
    search_.AddStart(pmv_[0], pmv_[1]);
    // Zero is added when the predictor is more than 7 quarter samples away in either direction;
    // nearer than that the two starts almost coincide.
    if (std::abs(pmv_[0]) > 7 || std::abs(pmv_[1]) > 7) search_.AddStart(0, 0);
    search_.AddStart(soFarX, soFarY);
    // Left, upper and upper-right cells of the grid, which is shifted by one because row 0 and
    // column 0 are the surroundings. A vector of another reference points into a different picture
    // and is passed over.
    for (const auto& n : {std::pair{by + 1, bx}, std::pair{by, bx + 1}, std::pair{by, bx + bw + 1}})
        if (gridRef_[n.first][n.second] == k)
            search_.AddStart(gridMv_[n.first][n.second][0], gridMv_[n.first][n.second][1]);
}

void MacroblockCoder::EvaluateInter16x16() {
    InitGrid();
    // The sub-block minima belong to one macroblock; Decide reads them after this method to judge
    // the partitioned modes.
    search_.ResetPartitions();
    Luma& l = luma_[best_ ^ 1];
    l.type = kMbP16x16;
    l.lumaDone = 0;
    l.cbp = 0;
    for (uint8_t& s : l.subType) s = 0;
    int bits = 0;
    const int32_t J = SearchPartition(l, {0, 0, 4, 4}, kMbP16x16, 0, kZeroMv, &bits);
    // Kept apart from the record, since EvaluatePartitions starts from this vector after the
    // record may have been overwritten.
    l.mv[0] = inter16Mv_[0] = l.mv4[0][0];
    l.mv[1] = inter16Mv_[1] = l.mv4[0][1];
    l.mvd[0] = l.mvd4[0][0];
    l.mvd[1] = l.mvd4[0][1];
    // One bit for the macroblock type, whose code is 0. The cost below adds the same bit as
    // lambda1_.
    l.headerBits = 1 + bits;
    l.cost = lambda1_ + J;
    Finalise(PredictInterChroma(l));
}

// The grid of 4x4 blocks around the macroblock from the cache, its own
// blocks undecided.
void MacroblockCoder::InitGrid() {
    const int8_t* cref = cache_.RefIdx();
    const int16_t(*cmv)[2] = cache_.Mv();
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 6; ++c) {
            const int cell = (r - 1) * kStride + (c - 1);
            // Row 0 is the row above and column 0 the column to the left; column 5 of row 0 is the
            // upper-right corner. The rest of column 5 stays unavailable, as the macroblock to the
            // right is not coded yet.
            const bool outside = r == 0 || c == 0;
            gridRef_[r][c] = outside ? cref[cell] : kRefUnavailable;
            gridMv_[r][c][0] = outside ? cmv[cell][0] : 0;
            gridMv_[r][c][1] = outside ? cmv[cell][1] : 0;
        }
}

void MacroblockCoder::SetGrid(const Part& p, int k, const int16_t* mv) {
    // Later partitions of the same macroblock predict from these cells, so each result must be
    // entered before the next predictor is asked for.
    for (int r = p.y; r < p.y + p.h; ++r)
        for (int c = p.x; c < p.x + p.w; ++c) {
            gridRef_[r + 1][c + 1] = int8_t(k);
            gridMv_[r + 1][c + 1][0] = mv[0];
            gridMv_[r + 1][c + 1][1] = mv[1];
        }
}

// Predicted vector of a partition for reference k (8.4.1.3 with the 16x8
// and 8x16 directional rules) from the grid of decided blocks.
void MacroblockCoder::PartitionPredictor(int bx, int by, int bw, int type, int part, int k, int16_t* out) const {
    // Blocks not yet decided read as unavailable in the grid, just as they would to a decoder that
    // has not reached them, and then the upper-left neighbour takes over.
    int8_t refA = gridRef_[by + 1][bx], refB = gridRef_[by][bx + 1], refC = gridRef_[by][bx + bw + 1];
    const int16_t *mvA = gridMv_[by + 1][bx], *mvB = gridMv_[by][bx + 1], *mvC = gridMv_[by][bx + bw + 1];
    if (refC == kRefUnavailable) {
        refC = gridRef_[by][bx];
        mvC = gridMv_[by][bx];
    }
    const int16_t* pick = nullptr;
    // A 16x8 top half takes the upper vector and the bottom half the left one; an 8x16 left half
    // takes the left vector and the right half the upper-right one. This applies when that
    // neighbour uses reference k; otherwise the general rule below decides.
    if (type == kMbP16x8) pick = part == 0 ? (refB == k ? mvB : nullptr) : (refA == k ? mvA : nullptr);
    if (type == kMbP8x16) pick = part == 0 ? (refA == k ? mvA : nullptr) : (refC == k ? mvC : nullptr);
    if (pick) {
        out[0] = pick[0];
        out[1] = pick[1];
        return;
    }
    if (refB == kRefUnavailable && refC == kRefUnavailable && refA != kRefUnavailable) {
        refB = refC = refA;
        mvB = mvC = mvA;
    }
    const int matches = (refA == k) + (refB == k) + (refC == k);
    // One single match gives its vector directly, as in PredictMvs but for reference k instead of
    // 0.
    if (matches == 1) {
        const int16_t* m = refA == k ? mvA : refB == k ? mvB : mvC;
        out[0] = m[0];
        out[1] = m[1];
        return;
    }
    out[0] = Median(mvA[0], mvB[0], mvC[0]);
    out[1] = Median(mvA[1], mvB[1], mvC[1]);
}

// One partition searched in every reference: the winner's reference,
// vector and predictor go to the record and the grid, its prediction to
// the record's buffer; returns its J (ref_idx bits included).
int32_t MacroblockCoder::SearchPartition(Luma& l, const Part& p, int type, int part, const int16_t* soFar,
                                         int* bits) {
    // Index 0 must hold a picture, because the result falls back on it when no reference gives a
    // cost below kNoCandidate.
    const int refs = ActiveRefs();
    box_ = 4 * p.x;
    boy_ = 4 * p.y;
    bw_ = 4 * p.w;
    bh_ = 4 * p.h;
    int32_t bestJ = kNoCandidate;
    int bestK = 0;
    int16_t mv[2] = {}, pred[2] = {};
    for (int k = 0; k < refs; ++k) {
        PartitionPredictor(p.x, p.y, p.w, type, part, k, pmv_);
        // Beyond the first reference the best vector so far starts too.
        ListStarts(p.x, p.y, p.w, k, k == 0 ? soFar[0] : mv[0], k == 0 ? soFar[1] : mv[1]);
        // The 16x16 search keeps the sub-block minima for the partition gate.
        trackParts_ = type == kMbP16x16 && (modeFlags_ & 0x20) != 0;
        SearchBlock(k, bestJ);
        // The strict comparison keeps the lower index when two references cost the same.
        const int32_t J = bestJ_ + lambda1_ * RefBits(k);
        if (J < bestJ) {
            bestJ = J;
            bestK = k;
            mv[0] = int16_t(bestX_);
            mv[1] = int16_t(bestY_);
            pred[0] = pmv_[0];
            pred[1] = pmv_[1];
        }
    }
    // The predictor depends on the reference, so the difference uses the one saved with the winner
    // and not pmv_, which belongs to the last reference tried.
    const int16_t mvd[2] = {int16_t(mv[0] - pred[0]), int16_t(mv[1] - pred[1])};
    SetPartMotion(l, p, mv, mvd);
    for (int y = p.y; y < p.y + p.h; y += 2)
        for (int x = p.x; x < p.x + p.w; x += 2) l.ref[(x >> 1) + 2 * (y >> 1)] = int8_t(bestK);
    SetGrid(p, bestK, mv);
    PredictBlock(RefPicture(bestK), mv, l.pred, box_, boy_, bw_, bh_);
    *bits += RefBits(bestK) + SeBits(mvd[0]) + SeBits(mvd[1]);
    return bestJ;
}

// P_L0_L0_16x8, P_L0_L0_8x16 or P_8x8 with 8x8 sub-blocks, every partition
// searched in every reference.
void MacroblockCoder::EvaluatePartitions(int type) {
    InitGrid();
    Luma& l = luma_[best_ ^ 1];
    l.type = type;
    l.lumaDone = 0;
    l.cbp = 0;
    // With zero sub-types Partitions returns at most four entries, which is the size of parts.
    // Finalise also reads the sub-types when it chooses the transform size.
    for (uint8_t& s : l.subType) s = 0;
    Part parts[4];
    const int n = Partitions(l, parts);
    int64_t cost = 0;
    int bits = 0;
    for (int k = 0; k < n; ++k) cost += SearchPartition(l, parts[k], type, k, inter16Mv_, &bits);
    // The type codes 1, 2 and 3 take 3, 3 and 5 bits.
    int typeBits = UeBits(uint32_t(type - kMbP16x16));
    if (type == kMbP8x8) {
        for (int b = 0; b < 4; ++b) {
            // Saves the vector of each 8x8 block as a start point for EvaluateSub8x8, which
            // therefore has to run after this method with type kMbP8x8. Block 3 reads raster index
            // 2 + 8 = 10.
            kept8x8_[b][0] = l.mv4[2 * (b & 1) + 8 * (b >> 1)][0];
            kept8x8_[b][1] = l.mv4[2 * (b & 1) + 8 * (b >> 1)][1];
        }
        typeBits += 4;  // four sub_mb_type codes of one bit
        // May change the type, yet typeBits stays right, since the codes 3 and 4 both take 5 bits.
        ToRef0(l, bits, cost);
    }
    l.mv[0] = l.mv4[0][0];
    l.mv[1] = l.mv4[0][1];
    l.headerBits = bits + typeBits;
    l.cost = int32_t(std::min<int64_t>(cost + int64_t{lambda1_} * typeBits, kNoCandidate));
    Finalise(PredictInterChroma(l));
}

// With CAVLC a P_8x8 candidate whose four references are index 0 becomes
// P_8x8ref0, which sends no ref_idx.
void MacroblockCoder::ToRef0(Luma& l, int& bits, int64_t& cost) const {
    // The type without ref_idx exists for CAVLC; with CABAC the candidate keeps its indices.
    if (context_->activePps->entropy_coding_mode_flag) return;
    for (int b = 0; b < 4; ++b)
        if (l.ref[b] != 0) return;
    l.type = kMbP8x8Ref0;
    const int refBits = 4 * RefBits(0);
    // The four partition searches have each charged for an index, so that share is taken out of
    // both the bits and the cost.
    bits -= refBits;
    cost -= int64_t{lambda1_} * refBits;
}

// P_8x8 with the cheapest sub-partitioning and reference of every 8x8 block.
void MacroblockCoder::EvaluateSub8x8() {
    InitGrid();
    Luma& l = luma_[best_ ^ 1];
    l.type = kMbP8x8;
    l.lumaDone = 0;
    l.cbp = 0;
    int64_t cost = 0;
    int bits = 0;
    for (int b = 0; b < 4; ++b) cost += SearchSubMacroblock(l, b, &bits);
    ToRef0(l, bits, cost);
    l.mv[0] = l.mv4[0][0];
    l.mv[1] = l.mv4[0][1];
    // Five bits for the macroblock type. The sub-type codes are already counted inside
    // SearchSubMacroblock.
    l.headerBits = bits + 5;
    l.cost = int32_t(std::min<int64_t>(cost + int64_t{lambda1_} * UeBits(uint32_t(kMbP8x8 - kMbP16x16)), kNoCandidate));
    Finalise(PredictInterChroma(l));
}

// Every sub-partitioning of 8x8 block b against every reference; the
// cheapest goes to the record, the grid and the prediction.
int64_t MacroblockCoder::SearchSubMacroblock(Luma& l, int b, int* bits) {
    const int refs = ActiveRefs();
    int64_t bestCost = INT64_MAX;
    int bestType = 0, bestK = 0, bestBits = 0;
    int16_t bestMv[4][2] = {}, bestMvd[4][2] = {};
    const Part whole = {int8_t(2 * (b & 1)), int8_t(2 * (b >> 1)), 2, 2};
    for (int s = 0; s < 4; ++s) {
        Part parts[4];
        const int n = SubPartitions(s, b, parts);
        for (int k = 0; k < refs; ++k) {
            // The sub-type code costs 1, 3, 3 or 5 bits, and the reference is sent once for the
            // whole 8x8 block, however many vectors it has.
            int64_t cost = int64_t{lambda1_} * (UeBits(uint32_t(s)) + RefBits(k));
            int partBits = UeBits(uint32_t(s)) + RefBits(k);
            int16_t mv[4][2] = {}, mvd[4][2] = {};
            for (int j = 0; j < n; ++j) {
                const Part& p = parts[j];
                box_ = 4 * p.x;
                boy_ = 4 * p.y;
                bw_ = 4 * p.w;
                bh_ = 4 * p.h;
                PartitionPredictor(p.x, p.y, p.w, kMbP8x8, j, k, pmv_);
                ListStarts(p.x, p.y, p.w, k, kept8x8_[b][0], kept8x8_[b][1]);
                // No earlier cost is passed, so the refinement is not cut short; the sum over the
                // sub-partitions is what gets compared.
                SearchBlock(k, kNoCandidate);
                cost += bestJ_;
                mv[j][0] = int16_t(bestX_);
                mv[j][1] = int16_t(bestY_);
                mvd[j][0] = int16_t(bestX_ - pmv_[0]);
                mvd[j][1] = int16_t(bestY_ - pmv_[1]);
                partBits += SeBits(mvd[j][0]) + SeBits(mvd[j][1]);
                SetGrid(p, k, mv[j]);  // later sub-partitions predict from it
            }
            // Clears the trial from the grid, otherwise the next shape would take predictors from
            // vectors that were not chosen.
            SetGrid(whole, kRefUnavailable, kZeroMv);
            if (cost < bestCost) {
                bestCost = cost;
                bestType = s;
                bestK = k;
                bestBits = partBits;
                std::memcpy(bestMv, mv, sizeof mv);
                std::memcpy(bestMvd, mvd, sizeof mvd);
            }
        }
    }
    // The loops end on the last trial and not on the best, so the winner's vectors, grid cells and
    // prediction are put in place again. The next 8x8 block predicts from them.
    Part parts[4];
    const int n = SubPartitions(bestType, b, parts);
    l.subType[b] = uint8_t(bestType);
    l.ref[b] = int8_t(bestK);
    for (int j = 0; j < n; ++j) {
        SetPartMotion(l, parts[j], bestMv[j], bestMvd[j]);
        SetGrid(parts[j], bestK, bestMv[j]);
        PredictBlock(RefPicture(bestK), bestMv[j], l.pred, 4 * parts[j].x, 4 * parts[j].y, 4 * parts[j].w,
                     4 * parts[j].h);
    }
    *bits += bestBits;
    return bestCost;
}

void MacroblockCoder::EvaluateIntra16x16() {
    Luma& l = luma_[best_ ^ 1];
    int32_t bestJ = kNoCandidate;
    int mode = 2;
    // The top-left 4x4 block's bits for left, above and above-left hold for the whole macroblock
    // as well.
    const uint8_t mask = avail4x4_[0];
    for (int m = 0; m < 4; ++m) {
        // For an unusable mode. It is 16 times the largest possible SAD of the block, 256 * 255 =
        // 65280, so DC, which can always be predicted, costs less.
        int32_t D = 0xFF000;
        if ((mask & kNeed16x16[m]) == kNeed16x16[m]) {
            g_DspTable.predIntra16x16(i16Pred_[m], 16, dstY_, stride_, m, mask);
            D = Distortion(metric1_, srcY_, 16, i16Pred_[m], 16, 16);
        }
        const int32_t J = 16 * D + lambda1_ * kBits16x16[m];
        if (J < bestJ) {
            bestJ = J;
            mode = m;
        }
    }
    // Provisional: CodeResidual adds the coded block pattern to the type once the residual is
    // known, starting from i16Mode.
    l.type = kMbI16x16First + mode;
    l.t8x8 = 0;
    l.i16Mode = mode;
    l.lumaDone = 0;
    l.headerBits = kBits16x16[mode];
    l.cost = bestJ;
    std::memcpy(l.pred, i16Pred_[mode], 256);
    Finalise(kIntraChroma);
}

uint32_t MacroblockCoder::CodeIntra4x4Block(Luma& l, int blk, const uint8_t* pred, int32_t cost) {
    const int bx = 4 * kBlkX[blk], by = 4 * kBlkY[blk];
    // The work area has stride 32, with the row above in row 0 and the left column in column 3;
    // the macroblock starts at row 1, column 4. Reconstructing here lets the next block predict
    // from this one.
    uint8_t* recon = work_ + (1 + by) * 32 + 4 + bx;
    BlockLevels& b = l.blocks[blk];
    b.count = 0;
    // At high speeds a block whose distortion is below four SAD lambdas is taken as having no
    // residual, which saves the transform.
    const bool fastSkip = speed_ >= 9 && metric2_ == kMetricSad && cost < 4 * kLambdaSad[qp_];
    alignas(16) int16_t coef[16];
    const int last = fastSkip ? -1
                              : g_DspTable.forwardTransformQuant4x4(srcY_ + by * 16 + bx, 16, pred, 16, qp_, 1,
                                                                    coef, nullptr);
    if (last < 0) {
        CopyBlock(recon, 32, pred, 16, 4, 4);
        std::memset(b.coef, 0, sizeof b.coef);
        return 0;
    }
    // Comes before the dequantiser, because Scan clamps the levels in coef.
    Scan(coef, b, 0);
    g_DspTable.dequant4x4(coef, nullptr, qp_, pred, 16, recon, 32, last > 0);
    // The coded block pattern has one bit per 8x8 block: block 5 lies in quarter 1 and returns 2.
    return 1u << (blk >> 2);
}

// An intra 4x4 or 8x8 candidate before its blocks: header bits 76 or 28,
// the neighbourhood from the picture into the work area (row above with
// above-left and eight above-right samples, column to the left); returns
// the cost it may reach before it is abandoned.
int32_t MacroblockCoder::StartIntraNxN(Luma& l, bool t8x8) {
    l.type = kMbINxN;
    l.t8x8 = t8x8 ? 1 : 0;
    l.cbp = 0;
    // Starts as if each mode were sent in full with 4 bits. The evaluators take off 3 for a mode
    // equal to its prediction, which needs 1 bit.
    l.headerBits = t8x8 ? 28 : 76;
    l.cost = l.headerBits * lambda1_;
    const uint8_t* above = dstY_ - stride_;
    // Copied whatever the availability; the kNeed4x4 test keeps modes away from samples they may
    // not use, and the predictors are given the mask.
    std::memcpy(work_ + 3, above - 1, 1 + 16 + 8);
    for (int r = 0; r < 16; ++r) work_[(1 + r) * 32 + 3] = dstY_[ptrdiff_t(r) * stride_ - 1];
    const int32_t bestRecord = luma_[best_].cost;
    // When the final metric differs, the stage 1 cost is just an estimate, so a candidate may
    // exceed the best by 39/32 before it is given up: a best of 3200 allows 3900.
    return metric2_ != metric1_ && bestRecord < kNoCandidate ? int32_t(int64_t{39} * bestRecord / 32) : bestRecord;
}

// Intra 8x8: the 4x4 scheme on 8x8 blocks with reference filtering, each
// block's residual coded with the 8x8 transform before the next predicts.
void MacroblockCoder::EvaluateIntra8x8() {
    Luma& l = luma_[best_ ^ 1];
    const int32_t limit = StartIntraNxN(l, true);
    for (int b8 = 0; b8 < 4; ++b8) {
        const int bx = 8 * (b8 & 1), by = 8 * (b8 >> 1);
        // Modes are stored in decoding order, four equal entries per 8x8 block, so entry 4 * b8
        // speaks for the block. At the edge the value comes from the neighbouring macroblock's 4x4
        // cells.
        const int left = bx > 0 ? l.modes[4 * (b8 - 1)] : modes_[kOrigin - 1 + kStride * (by / 4)];
        const int up = by > 0 ? l.modes[4 * (b8 - 2)] : modes_[kOrigin + bx / 4 - kStride];
        const int predicted = (left < 0 || up < 0) ? 2 : std::min(left, up);
        // Above, left and above-left as for the top-left 4x4 block, above-right as for the top-right one.
        const int r = bx / 4 + by;
        const uint8_t mask = uint8_t((avail4x4_[r] & 0x23) | (avail4x4_[r + 1] & 0x40));
        uint8_t* at = work_ + (1 + by) * 32 + 4 + bx;
        alignas(16) uint8_t cand[9][64];
        int32_t J[9];
        for (int m = 0; m < 9; ++m) {
            J[m] = kNoCandidate;
            if ((mask & kNeed4x4[m]) != kNeed4x4[m]) continue;
            g_DspTable.predIntra8x8(cand[m], 8, at, 32, m, mask);
            // The predicted mode is credited with the 3 bits it saves, matching the correction of
            // headerBits below.
            J[m] = 16 * Distortion(metric1_, srcY_ + by * 16 + bx, 16, cand[m], 8, 8) -
                   (m == predicted ? 3 * lambda1_ : 0);
        }
        const int mode = ChooseIntra4x4Mode(J);
        for (int k = 0; k < 4; ++k) l.modes[4 * b8 + k] = int8_t(mode);
        if (mode == predicted) l.headerBits -= 3;
        l.cost += J[mode];
        // Leaves without Finalise, so best_ still points at the old winner and the next evaluator
        // reuses this half-filled record.
        if (l.cost > limit) return;  // abandoned
        uint8_t* pred = l.pred + by * 16 + bx;
        CopyBlock(pred, 16, cand[mode], 8, 8, 8);
        alignas(16) int16_t coef[64];
        const int last = g_DspTable.forwardTransformQuant8x8(srcY_ + by * 16 + bx, 16, pred, 16, qp_, 1, coef);
        int count = 0;
        for (int i = 0; i < 64; ++i) {
            l.levels8[b8][i] = coef[kZigZag8x8[i]];
            // Counts in raster order while the line above stores in scan order; the total is the
            // same either way.
            count += coef[i] != 0;
        }
        for (int k = 0; k < 4; ++k) l.blocks[4 * b8 + k].count = uint8_t(count);
        if (last < 0) {
            // Even without a residual the work area needs the block, because the next one is
            // predicted from it.
            CopyBlock(at, 32, pred, 16, 8, 8);
            continue;
        }
        l.cbp |= uint8_t(1 << b8);
        g_DspTable.dequant8x8(coef, qp_, pred, 16, at, 32, last > 0);
    }
    CopyBlock(l.recon, 16, work_ + 32 + 4, 32, 16, 16);
    // The residual was coded along the way, so CodeResidual must not code the luma again.
    l.lumaDone = 1;
    Finalise(kIntraChroma);
}

void MacroblockCoder::EvaluateIntra4x4() {
    Luma& l = luma_[best_ ^ 1];
    const int32_t limit = StartIntraNxN(l, false);
    int8_t modes[16];  // raster
    for (int blk = 0; blk < 16; ++blk) {
        const int bx = kBlkX[blk], by = kBlkY[blk];
        // The local modes array is in raster order, where neighbours are easy to find; l.modes
        // keeps the decoding order that the writer uses.
        const int left = bx > 0 ? modes[bx - 1 + 4 * by] : modes_[kOrigin - 1 + kStride * by];
        const int up = by > 0 ? modes[bx + 4 * (by - 1)] : modes_[kOrigin + bx - kStride];
        const int predicted = (left < 0 || up < 0) ? 2 : std::min(left, up);
        const uint8_t mask = avail4x4_[bx + 4 * by];
        uint8_t* at = work_ + (1 + 4 * by) * 32 + 4 + 4 * bx;
        alignas(16) uint8_t cand[9][16];
        int32_t J[9];
        for (int m = 0; m < 9; ++m) {
            J[m] = kNoCandidate;
            if ((mask & kNeed4x4[m]) != kNeed4x4[m]) continue;
            g_DspTable.predIntra4x4(cand[m], 4, at, 32, m, mask);
            J[m] = 16 * Distortion(metric1_, srcY_ + 4 * by * 16 + 4 * bx, 16, cand[m], 4, 4) -
                   (m == predicted ? 3 * lambda1_ : 0);
        }
        const int mode = ChooseIntra4x4Mode(J);
        modes[bx + 4 * by] = int8_t(mode);
        l.modes[blk] = int8_t(mode);
        if (mode == predicted) l.headerBits -= 3;
        l.cost += J[mode];
        if (l.cost > limit) return;  // abandoned
        uint8_t* pred = l.pred + 4 * by * 16 + 4 * bx;
        CopyBlock(pred, 16, cand[mode], 4, 4, 4);
        // Adding back the 3-bit credit leaves 16 * D, the pure distortion that the shortcut in
        // CodeIntra4x4Block compares.
        l.cbp |= uint8_t(CodeIntra4x4Block(l, blk, pred, J[mode] + (mode == predicted ? 3 * lambda1_ : 0)));
    }
    CopyBlock(l.recon, 16, work_ + 32 + 4, 32, 16, 16);
    l.lumaDone = 1;
    Finalise(kIntraChroma);
}

void MacroblockCoder::EvaluateChromaIntra(Chroma& c) {
    const uint8_t mask = avail4x4_[0];
    alignas(16) uint8_t pred[4][2][64];
    int32_t bestJ = kNoCandidate;
    int mode = 0;
    for (int m = 0; m < 4; ++m) {
        // For an unusable mode: 16 * 64 * 255 for each of the two planes, above any real SAD, so
        // DC is preferred to it.
        int32_t D = 2 * 0x3FC00;
        if ((mask & kNeedChroma[m]) == kNeedChroma[m]) {
            g_DspTable.predIntraChroma(pred[m][0], 8, dstCb_, stride_, m, mask);
            g_DspTable.predIntraChroma(pred[m][1], 8, dstCr_, stride_, m, mask);
            D = Distortion(metric1_, srcC_[0], 8, pred[m][0], 8, 8) + Distortion(metric1_, srcC_[1], 8, pred[m][1], 8, 8);
        }
        const int32_t J = 16 * D + lambda1_ * kBitsChroma[m];
        if (J < bestJ) {
            bestJ = J;
            mode = m;
        }
    }
    c.mode = mode;
    // Cleared once per macroblock here, so the first intra candidate that needs the residual codes
    // it and the others reuse the result.
    c.done = 0;
    c.cbp = 0;
    c.headerBits = kBitsChroma[mode];
    c.cost = bestJ;
    std::memcpy(c.pred, pred[mode], sizeof c.pred);
}

// Final comparison of the trial candidate; the winner's index swaps in.
void MacroblockCoder::Finalise(int chroma) {
    Luma& l = luma_[best_ ^ 1];
    Chroma& c = chroma_[chroma];
    const bool intra = chroma == kIntraChroma;
    // Transform size of an inter candidate without sub-partitions: 8x8 when
    // the 8x8 Hadamard cost of its prediction error is not above the 4x4 one.
    if (!intra) l.t8x8 = 0;
    // The 8x8 transform is ruled out when a sub-type is set, as it would then span several
    // vectors.
    if (!intra && (modeFlags_ & 0x80) && (l.subType[0] | l.subType[1] | l.subType[2] | l.subType[3]) == 0)
        l.t8x8 = g_DspTable.sa8d[2](srcY_, 16, l.pred, 16, 16) <= g_DspTable.satd[2](srcY_, 16, l.pred, 16, 16);
    int32_t J;
    const int32_t chromaCost = stage2Chroma_ && c.cost >= 0 ? c.cost : 0;
    if (metric2_ == kMetricRd) {
        const Luma& b = luma_[best_];
        const Chroma& bc = chroma_[bestChroma_];
        // The fallback is an eighth of the range so that the factor 5 below cannot overflow.
        const int64_t bestStage =
            bestCost_ < kNoCandidate ? int64_t{b.cost} + (stage2Chroma_ && bc.cost >= 0 ? bc.cost : 0) : INT64_MAX / 8;
        // Full coding is costly, so a candidate whose stage 1 cost is at least 5/4 of the best
        // one's is not measured: against 4000, a cost of 5000 gives 20000 <= 20000 and is passed
        // over.
        if (5 * bestStage <= 4 * (int64_t{l.cost} + chromaCost))
            J = 16 * 8388607;
        else
            J = Measure(l, c);
    } else if (metric2_ != metric1_) {
        // The stage 1 cost used another metric, so the finished prediction is measured afresh and
        // only the header bits are carried over.
        int64_t D = Distortion(metric2_, srcY_, 16, l.pred, 16, 16);
        int64_t R = l.headerBits;
        if (stage2Chroma_) {
            R += c.headerBits;
            D += Distortion(metric2_, srcC_[0], 8, c.pred[0], 8, 8) + Distortion(metric2_, srcC_[1], 8, c.pred[1], 8, 8);
        }
        J = int32_t(std::min<int64_t>(16 * D + lambda2_ * R, kNoCandidate));
    } else {
        J = int32_t(std::min<int64_t>(int64_t{l.cost} + chromaCost, kNoCandidate));
    }
    if (intra && metric2_ != kMetricRd) J += lambda2_ * UeBits(sliceIsP_ ? 5 : 0);
    // Ties keep the earlier candidate. Flipping best_ turns the trial into the winner and frees
    // the old winner's record for the next trial, without copying either.
    if (J < bestCost_) {
        bestCost_ = J;
        best_ ^= 1;
        bestChroma_ = chroma;
    }
}

// Rate-distortion measure of a candidate: coded, its bits counted as the
// writer would write them, squared error of luma and chroma.
int32_t MacroblockCoder::Measure(Luma& l, Chroma& c) {
    // Comes before the count because it sets the levels and may change the type, as when a skip
    // candidate turns out to have a residual.
    CodeResidual(l, c);
    int64_t R;
    if (cabac_) {
        R = CountBitsCabac(l, c);
    } else {
        // Both calls are needed: the buffer is used again for each candidate, and an overflow left
        // from an earlier one must not carry over.
        counter_.Reset();
        counter_.ClearOverflow();
        WriteMacroblock(counter_, l, c, true, skipRun);
        R = counter_.BitCount();
    }
    const int64_t D = int64_t{g_DspTable.ssd[2](srcY_, 16, l.recon, 16, 16)} +
                      g_DspTable.ssd[1](srcC_[0], 8, c.recon[0], 8, 8) + g_DspTable.ssd[1](srcC_[1], 8, c.recon[1], 8, 8);
    return int32_t(std::min<int64_t>(16 * D + int64_t{lambda2_} * R, kNoCandidate));
}

// ---- Residual coding ----

void MacroblockCoder::CodeChroma(Chroma& c, bool intra) {
    // The record may be shared by several intra candidates or have been coded by Measure, so the
    // work is done once.
    if (c.done) return;
    c.done = 1;
    c.cbp = 0;
    const int sel = intra ? 1 : 0;
    bool drop = false;
    if (!intra && speed_ >= 9 && metric2_ == kMetricSad) {
        // Taking the header rate off the stored cost leaves the distortion term; if chroma was not
        // measured, it is computed now on the same scale.
        const int32_t D = c.cost >= 0 ? c.cost - c.headerBits * lambda2_
                                      : 16 * (int32_t(g_DspTable.sad[1](srcC_[0], 8, c.pred[0], 8, 8)) +
                                              int32_t(g_DspTable.sad[1](srcC_[1], 8, c.pred[1], 8, 8)));
        drop = D < 15 * (kLambdaSad[qpc_[0]] + kLambdaSad[qpc_[1]]);
    }
    alignas(16) int16_t coef[2][64];
    int16_t dc[2][4];
    int score = 0;
    bool anyDc = false, anyAc = false;
    if (!drop) {
        for (int p = 0; p < 2; ++p) {
            int8_t last[4];
            // Transforms the four 4x4 blocks and hands out their DC values two by two, upper pair
            // to dc[p] and lower pair behind it, for the second transform.
            g_DspTable.forwardTransformQuantQuad(srcC_[p], 8, c.pred[p], 8, qpc_[p], coef[p], last, sel, dc[p],
                                                 dc[p] + 2);
            QuantChromaDc2x2(dc[p], uint32_t(qpc_[p]), uint32_t(sel));
            // As in Scan, the clamp precedes the reconstruction so that both sides use the same
            // levels.
            ClampLevels(dc[p], 4);
            c.dc[p].count = 0;
            for (int k = 0; k < 4; ++k) {
                c.dc[p].coef[k] = dc[p][k];
                c.dc[p].count += dc[p][k] != 0;
            }
            if (c.dc[p].count) anyDc = true;
            for (int b = 0; b < 4; ++b) {
                Scan(coef[p] + 16 * b, c.ac[p][b], 1);
                if (c.ac[p][b].count) {
                    anyAc = true;
                    score += DecimationScore(c.ac[p][b], 1);
                }
            }
        }
        // Seven lifts the score above the limit of 6, so intra chroma and inter chroma with a DC
        // level are kept; only a few isolated AC levels of an inter block can be dropped.
        if (intra || anyDc) score += 7;
        drop = score <= 6;
    }
    // Also reached when the early test set drop before any transform, so the records are cleared
    // in full instead of relying on values from above.
    if (drop || (!anyDc && !anyAc)) {
        for (int p = 0; p < 2; ++p) {
            std::memcpy(c.recon[p], c.pred[p], 64);
            c.dc[p].count = 0;
            std::memset(c.dc[p].coef, 0, sizeof c.dc[p].coef);
            for (auto& b : c.ac[p]) {
                b.count = 0;
                std::memset(b.coef, 0, sizeof b.coef);
            }
        }
        return;
    }
    // 2 says that AC blocks follow the DC levels, 1 that only the DC levels are sent.
    c.cbp = anyAc ? 2 : 1;
    for (int p = 0; p < 2; ++p) {
        int16_t scaled[4] = {dc[p][0], dc[p][1], dc[p][2], dc[p][3]};
        DequantChromaDc2x2(scaled, uint32_t(qpc_[p]));
        for (int b = 0; b < 4; ++b) {
            const int ox = 4 * (b & 1), oy = 4 * (b >> 1);
            int16_t* blockCoef = coef[p] + 16 * b;
            if (c.cbp != 2) {
                std::memset(blockCoef, 0, 32);
                c.ac[p][b].count = 0;
            }
            // The DC value comes separately from the second transform; the last argument tells
            // whether the block has AC levels.
            g_DspTable.dequant4x4(blockCoef, &scaled[b], qpc_[p], c.pred[p] + oy * 8 + ox, 8,
                                  c.recon[p] + oy * 8 + ox, 8, c.ac[p][b].count != 0);
        }
    }
}

void MacroblockCoder::CodeI16Luma(Luma& l) {
    alignas(16) int16_t coef[4][64];
    alignas(16) int16_t dc[16];
    bool anyAc = false;
    for (int q = 0; q < 4; ++q) {
        const int ox = 8 * (q & 1), oy = 8 * (q >> 1);
        int8_t last[4];
        // The DC values form a 4x4 raster. For quarter 3, at (8, 8), the upper pair goes to index
        // 4 * 2 + 2 = 10 and the lower pair to 14.
        int16_t* top = dc + 4 * (oy / 4) + ox / 4;
        g_DspTable.forwardTransformQuantQuad(srcY_ + oy * 16 + ox, 16, l.pred + oy * 16 + ox, 16, qp_, coef[q], last, 1,
                                             top, top + 4);
        for (int k = 0; k < 4; ++k) {
            Scan(coef[q] + 16 * k, l.blocks[4 * q + k], 1);
            anyAc |= l.blocks[4 * q + k].count != 0;
        }
    }
    g_DspTable.forwardTransformQuantLumaDc(dc, qp_);
    Scan(dc, l.dc, 0);
    // The 16x16 intra type can only say that all AC blocks are sent or none, so one nonzero level
    // switches on all 15 bits' worth of quarters.
    l.cbp = anyAc ? 15 : 0;
    alignas(16) int16_t scaled[16];
    std::memcpy(scaled, dc, sizeof scaled);
    g_DspTable.dequantLumaDc(scaled, qp_);
    for (int blk = 0; blk < 16; ++blk) {
        // Levels are in decoding order but the DC values in raster order: block 4 is at column 2,
        // row 0, and takes scaled[2].
        const int bx = kBlkX[blk], by = kBlkY[blk];
        int16_t* c = coef[blk >> 2] + 16 * (blk & 3);
        if (!anyAc) {
            std::memset(c, 0, 32);
            l.blocks[blk].count = 0;
        }
        g_DspTable.dequant4x4(c, &scaled[bx + 4 * by], qp_, l.pred + 4 * by * 16 + 4 * bx, 16,
                              l.recon + 4 * by * 16 + 4 * bx, 16, l.blocks[blk].count != 0);
    }
}

// The inter luma residual with the 8x8 transform: an 8x8 block scores 9
// with a level beyond +-1, else the W8 weights of its levels' runs; the
// macroblock's luma is dropped at 6 or less, an 8x8 block at 4 or less. Each
// block's count goes to its four 4x4 slots.
void MacroblockCoder::CodeInterLuma8x8(Luma& l) {
    static constexpr auto kW8 = [](int run) { return run < 4 ? 3 : run < 12 ? 2 : run < 24 ? 1 : 0; };
    alignas(16) int16_t coef[4][64];
    int scores[4] = {}, counts[4] = {};
    for (int q = 0; q < 4; ++q) {
        const int off = 8 * (q >> 1) * 16 + 8 * (q & 1);
        g_DspTable.forwardTransformQuant8x8(srcY_ + off, 16, l.pred + off, 16, qp_, 0, coef[q]);
        int previous = -1;
        for (int i = 0; i < 64; ++i) {
            const int16_t v = coef[q][kZigZag8x8[i]];
            l.levels8[q][i] = v;
            if (!v) continue;
            ++counts[q];
            // The run is the distance to the previous level. Levels of +-1 at scan positions 0 and
            // 5 have runs 0 and 4 and score 3 + 2 = 5. Once 9 is reached the minimum holds it
            // there.
            scores[q] = std::abs(v) > 1 ? 9 : std::min(9, scores[q] + kW8(i - previous - 1));
            previous = i;
        }
        if (scores[q] >= 9) scores[q] = 9;
    }
    const bool dropAll = scores[0] + scores[1] + scores[2] + scores[3] <= 6;
    for (int q = 0; q < 4; ++q) {
        const int off = 8 * (q >> 1) * 16 + 8 * (q & 1);
        const bool keep = !dropAll && scores[q] > 4 && counts[q] > 0;
        for (int k = 0; k < 4; ++k) l.blocks[4 * q + k].count = uint8_t(keep ? counts[q] : 0);
        if (!keep) {
            // The stored levels must agree with the reconstruction, which is the bare prediction
            // from here on.
            std::memset(l.levels8[q], 0, sizeof l.levels8[q]);
            CopyBlock(l.recon + off, 16, l.pred + off, 16, 8, 8);
            continue;
        }
        l.cbp |= uint8_t(1 << q);
        bool dcOnly = true;
        // Lets the dequantiser take its DC-only path; position 0 is the same in raster and scan
        // order.
        for (int i = 1; i < 64 && dcOnly; ++i) dcOnly = coef[q][i] == 0;
        g_DspTable.dequant8x8(coef[q], qp_, l.pred + off, 16, l.recon + off, 16, !dcOnly);
    }
    // With no luma levels there is no transform to signal.
    if (l.cbp == 0) l.t8x8 = 0;
}

void MacroblockCoder::CodeInterLuma(Luma& l) {
    // Measure or an earlier macroblock may have left levels in this record; blocks that are not
    // coded must read as empty.
    l.cbp = 0;
    for (auto& b : l.blocks) {
        b.count = 0;
        std::memset(b.coef, 0, sizeof b.coef);
    }
    // At high speeds a small stage cost, without the header bits, is taken to mean that nothing
    // would survive quantisation: at QP 26 the limit is 7300.
    const bool fastSkip = speed_ >= 9 && metric2_ == kMetricSad && l.cost - l.headerBits * lambda2_ < 100 * kLambdaSad[qp_];
    if (fastSkip) {
        l.t8x8 = 0;
        std::memcpy(l.recon, l.pred, 256);
        return;
    }
    if (l.t8x8) {
        CodeInterLuma8x8(l);
        return;
    }
    alignas(16) int16_t coef[4][64];
    int scores[4] = {};
    for (int q = 0; q < 4; ++q) {
        const int ox = 8 * (q & 1), oy = 8 * (q >> 1);
        int8_t last[4];
        g_DspTable.forwardTransformQuantQuad(srcY_ + oy * 16 + ox, 16, l.pred + oy * 16 + ox, 16, qp_, coef[q], last, 0,
                                             nullptr, nullptr);
        for (int k = 0; k < 4; ++k) {
            BlockLevels& b = l.blocks[4 * q + k];
            Scan(coef[q] + 16 * k, b, 0);
            if (b.count) scores[q] += DecimationScore(b, 0);
        }
    }
    // Two limits apply: the whole macroblock is dropped at a sum of 6 or less, and a single
    // quarter at 4 or less. Quarters scoring 5 and 2 pass the first test and keep only the 5; with
    // 4 and 3 neither is kept.
    const bool dropAll = scores[0] + scores[1] + scores[2] + scores[3] <= 6;
    for (int q = 0; q < 4; ++q) {
        const int ox = 8 * (q & 1), oy = 8 * (q >> 1);
        const bool keep = !dropAll && scores[q] > 4;
        if (keep) l.cbp |= uint8_t(1 << q);
        for (int k = 0; k < 4; ++k) {
            const int blk = 4 * q + k;
            const int bx = ox + 4 * (k & 1), by = oy + 4 * (k >> 1);
            BlockLevels& b = l.blocks[blk];
            if (!keep || b.count == 0) {
                b.count = 0;
                std::memset(b.coef, 0, sizeof b.coef);
                // A block without levels is reconstructed as its prediction, in a kept quarter as
                // well.
                CopyBlock(l.recon + by * 16 + bx, 16, l.pred + by * 16 + bx, 16, 4, 4);
                continue;
            }
            int16_t* c = coef[q] + 16 * k;
            bool dcOnly = true;
            for (int i = 1; i < 16 && dcOnly; ++i) dcOnly = c[i] == 0;
            g_DspTable.dequant4x4(c, nullptr, qp_, l.pred + by * 16 + bx, 16, l.recon + by * 16 + bx, 16, !dcOnly);
        }
    }
}

void MacroblockCoder::CodeResidual(Luma& l, Chroma& c) {
    const bool intra = l.type <= kMbIPcm;
    CodeChroma(c, intra);
    // True for intra 4x4 and 8x8, coded during their evaluation, and for candidates that Measure
    // has already coded.
    if (l.lumaDone) return;
    l.lumaDone = 1;
    if (l.type >= kMbI16x16First && l.type < kMbIPcm) {
        CodeI16Luma(l);
        // The type number carries mode, chroma pattern and luma flag: mode 2 with chroma DC and
        // coded luma is kMbI16x16First + 2 + 4 + 12.
        l.type = kMbI16x16First + l.i16Mode + 4 * c.cbp + (l.cbp ? 12 : 0);
        return;
    }
    CodeInterLuma(l);
    // P_Skip cannot carry a residual, so the candidate becomes a 16x16 macroblock with the same
    // vector in reference 0, and its difference from the regular predictor is sent. Skip remains
    // only if luma and chroma are both empty.
    if (l.type == kMbPSkip && (l.cbp != 0 || c.cbp != 0)) {
        l.type = kMbP16x16;
        const int16_t mv[2] = {l.mv[0], l.mv[1]};
        const int16_t mvd[2] = {int16_t(mv[0] - predMv_[0]), int16_t(mv[1] - predMv_[1])};
        SetUniformMotion(l, 0, mv, mvd);
    }
}

void MacroblockCoder::Decide() {
    // Nothing may remain from the previous macroblock: the cost limits and the lumaDone and done
    // flags all steer what the evaluators do.
    bestCost_ = kNoCandidate;
    luma_[0].cost = luma_[1].cost = kNoCandidate;
    for (Chroma& c : chroma_) {
        c.cost = -1;
        c.done = 0;
    }
    luma_[0].lumaDone = luma_[1].lumaDone = 0;
    bestChroma_ = 0;
    if (sliceIsP_) {
        // The predictors and the window come first, as EvaluateSkip tests its vector against the
        // window.
        PredictMvs();
        search_.SetWindow(16 * x_, 16 * y_);
        EvaluateSkip();
        // A cheap skip ends the inter search early, unless the final metric is rate-distortion.
        if ((modeFlags_ & 0x10) && (skipCost_ >= 3201 || metric2_ == kMetricRd || bestCost_ >= kNoCandidate)) {
            EvaluateInter16x16();
            if (modeFlags_ & 0x20) {
                // The partitioned modes from the 16x16 search's sub-block minima.
                const uint16_t* p = search_.partSad;
                // Estimates the two halves, upper with lower and left with right, and the four
                // quarters from the minima of the 16x16 search, charging about 3 bits per vector.
                const int64_t c = 3, m16 = 16 * int64_t{search_.minSad};
                const int64_t e[3] = {16 * int64_t{p[0] + p[1]} + 2 * c * lambda1_,
                                      16 * int64_t{p[2] + p[3]} + 2 * c * lambda1_,
                                      16 * int64_t{p[4] + p[5] + p[6] + p[7]} + 4 * c * lambda1_};
                const int64_t emin = std::min({e[0], e[1], e[2]}), emax = std::max({e[0], e[1], e[2]});
                // Goes on when the cheapest estimate beats 16x16 by more than 4 lambda.
                if (emin + 4 * lambda1_ < m16)
                    for (int k = 0; k < 3; ++k)
                        if (e[k] < emax || m16 > 12800) {
                            // The dearest estimate is left out unless the 16x16 SAD is above 800.
                            // With estimates 5000, 5200 and 5600, a 16x16 value of 5700 and lambda
                            // 73, 5292 < 5700 opens the gate and the 16x8 and 8x16 modes are
                            // tried, the 8x8 mode not.
                            EvaluatePartitions(kMbP16x8 + k);
                            // bestJ_: the last search, of the lower-right 8x8 block.
                            if (k == 2 && (modeFlags_ & 0x40) && bestJ_ > 16000) EvaluateSub8x8();
                        }
            }
        }
    }
    if (modeFlags_ & 7) {
        // The intra evaluators read these masks, so this must precede them.
        SetupIntraAvailability();
        // Intra chroma is decided once; every intra candidate shares it.
        EvaluateChromaIntra(chroma_[kIntraChroma]);
        if ((modeFlags_ & 1) && (qp_ >= 11 || cabac_)) EvaluateIntra16x16();
        // In a P slice the full mode bits alone must cost less than the best candidate, otherwise
        // the loop would be abandoned soon anyway. Intra 4x4 is gated in the same way with its 76
        // bits.
        if ((modeFlags_ & 4) && (!sliceIsP_ || 28 * lambda1_ < luma_[best_].cost)) EvaluateIntra8x8();
        if ((modeFlags_ & 2) && (!sliceIsP_ || 76 * lambda1_ < luma_[best_].cost)) EvaluateIntra4x4();
    }
}

// ---- Macroblock ----

uint32_t MacroblockCoder::Code(int32_t x, int32_t y, bool firstInSlice) {
    // Returns the bits of this macroblock without the skip run before it, or 0 for a CAVLC skip.
    // Store must follow before the next call.
    firstInSlice_ = firstInSlice;
    x_ = x;
    y_ = y;
    dstY_ = current_->luma + ptrdiff_t{16} * y * stride_ + 16 * x;
    dstCb_ = current_->cb + ptrdiff_t{8} * y * stride_ + 8 * x;
    dstCr_ = current_->cr + ptrdiff_t{8} * y * stride_ + 8 * x;
    LoadSource();
    LoadNeighbours();
    flags_ = 0;
    pcm_ = false;
    Decide();
    Luma& l = luma_[best_];
    Chroma& c = chroma_[bestChroma_];
    // Does nothing where Measure has coded the winner already.
    CodeResidual(l, c);
    if (cabac_) return CodeCabac(l, c);
    if (l.type == kMbPSkip) {
        Commit(l, c);
        // Nothing is written yet: the run goes out before the next coded macroblock or in
        // FinishSlice.
        ++skipRun;
        return 0;
    }
    // A macroblock above the level's bit limit is sent as I_PCM.
    const BitWriter saved = *bits_;
    // Saved because the counter is reset after writing, while both the cross-check and a second
    // attempt as I_PCM still need the value.
    const uint32_t run = skipRun;
    if (sliceIsP_) bits_->PutUe(skipRun);
    // Taken after the skip run, so the run does not count against the macroblock's limit.
    const uint32_t before = bits_->BitCount();
    WriteMacroblock(*bits_, l, c, false, 0);
    const uint32_t written = bits_->BitCount() - before;
    skipRun = 0;
    if (written <= kMaxMacroblockBits) {
        if (metric2_ == kMetricRd) {
            // The rate-distortion count of the winner against what was written.
            counter_.Reset();
            WriteMacroblock(counter_, l, c, true, run);
            // The counting pass includes the skip run, so its length is added to what was written.
            // A difference is only recorded and does not change the output.
            countMismatches += counter_.BitCount() != written + (sliceIsP_ ? uint32_t(UeBits(run)) : 0);
        }
        Commit(l, c);
        return written;
    }
    const uint8_t overflow = bits_->overflow;
    *bits_ = saved;
    // Going back to the saved state would also forget an overflow that happened in the attempt, so
    // the flag is carried over.
    bits_->overflow |= overflow;
    skipRun = run;
    ChoosePcm();
    const uint32_t start = bits_->BitCount();
    WritePcm(*bits_, skipRun);
    skipRun = 0;
    // WritePcm writes the run again, and its bits are taken off to match the other return path.
    return bits_->BitCount() - start - (sliceIsP_ ? uint32_t(UeBits(run)) : 0);
}

// Makes a candidate the macroblock: reconstruction into the picture and the
// cache entries the writer and the neighbours read.
void MacroblockCoder::Commit(const Luma& l, const Chroma& c) {
    mbType = l.type;
    chromaMode_ = uint8_t(l.type <= kMbIPcm ? c.mode : 0);
    // Luma quarters in bits 0 to 3 and chroma from bit 4: all luma with chroma AC is 15 | 32 = 47.
    cbp_ = uint8_t(l.cbp | c.cbp << 4);
    // The transform size has meaning for I_NxN, and for other inter types only when luma is coded.
    mbTransform8x8 = l.t8x8 && (l.type == kMbINxN || (l.type > kMbIPcm && l.type != kMbPSkip && l.cbp));
    // Bit 1 marks luma DC levels, 2 and 4 those of the two chroma planes, 8 the 8x8 transform.
    flags_ = uint8_t((l.type >= kMbI16x16First && l.type < kMbIPcm && l.dc.count ? 1 : 0) | (c.dc[0].count ? 2 : 0) |
                     (c.dc[1].count ? 4 : 0) | (mbTransform8x8 ? 8 : 0));
    CopyBlock(dstY_, stride_, l.recon, 16, 16, 16);
    CopyBlock(dstCb_, stride_, c.recon[0], 8, 8, 8);
    CopyBlock(dstCr_, stride_, c.recon[1], 8, 8, 8);
    for (int blk = 0; blk < 16; ++blk) {
        const int i = kOrigin + kBlkX[blk] + kStride * kBlkY[blk];
        cache_.nonZero[i] = l.blocks[blk].count;
        // Neighbours treat a macroblock without 4x4 modes as DC.
        modes_[i] = l.type == kMbINxN ? l.modes[blk] : int8_t(2);
    }
    for (int p = 0; p < 2; ++p) {
        uint8_t* grid = p ? crCount_ : cbCount_;
        for (int b = 0; b < 4; ++b) {
            const int i = kOrigin + 2 * (b & 1) + kStride * 2 * (b >> 1);
            const uint8_t n = c.cbp == 2 ? c.ac[p][b].count : 0;
            // Each chroma block fills 2x2 cells of a luma-sized grid, so the chroma counts can use
            // the same edge rows and columns as the luma counts.
            grid[i] = grid[i + 1] = grid[i + kStride] = grid[i + kStride + 1] = n;
        }
    }
    const bool inter = l.type > kMbIPcm;
    fractionalMv = false;
    mbRefMask = 0;
    for (int b = 0; b < 4; ++b) {
        mbRef[b] = inter ? l.ref[b] : kRefIntra;
        mbSub[b] = inter ? l.subType[b] : 0;
    }
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) {
            const int i = kOrigin + k + kStride * r;
            const int8_t ref = l.ref[k / 2 + 2 * (r / 2)];
            cache_.refIdx[i] = inter ? ref : kRefIntra;
            cache_.mv[i][0] = inter ? l.mv4[k + 4 * r][0] : 0;
            cache_.mv[i][1] = inter ? l.mv4[k + 4 * r][1] : 0;
            const bool coded = inter && l.type != kMbPSkip;  // P_Skip sends no difference
            mvd_[kOrigin + k + kStride * r][0] = coded ? l.mvd4[k + 4 * r][0] : 0;
            mvd_[kOrigin + k + kStride * r][1] = coded ? l.mvd4[k + 4 * r][1] : 0;
            if (inter) {
                // The shift is valid because an inter macroblock has references of 0 or more.
                mbRefMask |= 1u << ref;
                fractionalMv |= ((l.mv4[k + 4 * r][0] | l.mv4[k + 4 * r][1]) & 3) != 0;
            }
        }
}

void MacroblockCoder::ChoosePcm() {
    Luma& l = luma_[best_];
    Chroma& c = chroma_[bestChroma_];
    l.type = kMbIPcm;
    l.cbp = 15;
    l.t8x8 = 0;
    // A count of 16 in each block is what neighbours must see next to an I_PCM macroblock when
    // they choose their tables.
    for (auto& b : l.blocks) b.count = 16;
    std::memcpy(l.recon, srcY_, 256);
    c.cbp = 2;
    c.mode = 0;
    for (int p = 0; p < 2; ++p) {
        std::memcpy(c.recon[p], srcC_[p], 64);
        c.dc[p].count = 0;
        for (auto& b : c.ac[p]) b.count = 16;
    }
    Commit(l, c);
    // Set after Commit, which derives the flags from the DC counts and would leave them at 0 here.
    flags_ = 7;
    pcm_ = true;
}

void MacroblockCoder::WritePcm(BitWriter& b, uint32_t run) {
    if (sliceIsP_) b.PutUe(run);
    // In a P slice the intra type codes follow five inter codes. The samples then start at an
    // aligned position.
    b.PutUe(sliceIsP_ ? kMbIPcm + 5 : kMbIPcm);
    b.AlignWord();
    auto samples = [&b](const uint8_t* p, int n) {
        // Packs four samples into a word, first sample on top, so the sample count must be a
        // multiple of 4.
        for (int i = 0; i < n; i += 4) b.PutBits(uint32_t(p[i]) << 24 | p[i + 1] << 16 | p[i + 2] << 8 | p[i + 3], 32);
    };
    samples(srcY_, 256);
    samples(srcC_[0], 64);
    samples(srcC_[1], 64);
}

// The predicted intra 4x4 mode of every block of an I_NxN candidate.
void MacroblockCoder::PredictedIntraModes(const Luma& l, int8_t* predicted) const {
    for (int blk = 0; blk < 16; ++blk) {
        const int bx = kBlkX[blk], by = kBlkY[blk];
        // Turns a raster position into the decoding order of l.modes: (3, 1) is 4 + 2 + 1 = 7.
        auto at = [&](int x, int y) { return l.modes[(y >> 1) * 8 + (x >> 1) * 4 + (y & 1) * 2 + (x & 1)]; };
        const int left = bx > 0 ? at(bx - 1, by) : modes_[kOrigin - 1 + kStride * by];
        const int up = by > 0 ? at(bx, by - 1) : modes_[kOrigin + bx - kStride];
        // A missing neighbour makes the prediction DC, whatever the other one holds.
        predicted[blk] = int8_t((left < 0 || up < 0) ? 2 : std::min(left, up));
    }
}

// Serves both the stream and the counting writer, so it must not change the coder's state: rate
// estimate and output then follow the same path.
void MacroblockCoder::WriteMacroblock(BitWriter& b, const Luma& l, const Chroma& c, bool withRun, uint32_t run) {
    if (withRun && sliceIsP_) b.PutUe(run);
    const bool intra = l.type <= kMbIPcm;
    const bool i16 = l.type >= kMbI16x16First && l.type < kMbIPcm;
    const int typeCode = intra ? l.type + (sliceIsP_ ? 5 : 0) : l.type - kMbP16x16;
    b.PutUe(uint32_t(typeCode));
    if (l.type == kMbINxN) {
        int8_t predictedModes[16];
        PredictedIntraModes(l, predictedModes);
        for (int blk = 0; blk < 16; ++blk) {
            const int predicted = predictedModes[blk];
            const int m = l.modes[blk];
            // A correct prediction is a single 1. Otherwise a 0 and three bits follow, where the
            // predicted mode is left out of the numbering: with prediction 2, mode 1 is sent as 1
            // and mode 5 as 4.
            if (m == predicted)
                b.PutBits(1, 1);
            else
                b.PutBits(uint32_t(m < predicted ? m : m - 1), 4);
        }
    }
    if (intra) b.PutUe(uint32_t(c.mode));
    if (!intra) {
        // ref_idx of every partition, then the vector differences.
        if (l.type == kMbP8x8 || l.type == kMbP8x8Ref0) {
            for (int k = 0; k < 4; ++k) b.PutUe(l.subType[k]);
            if (l.type == kMbP8x8)
                for (int k = 0; k < 4; ++k) PutRef(b, l.ref[k]);
        } else if (l.type == kMbP16x8) {
            // References are held per 8x8 block: the two 16x8 halves start at blocks 0 and 2, the
            // 8x16 halves below at 0 and 1.
            PutRef(b, l.ref[0]);
            PutRef(b, l.ref[2]);
        } else if (l.type == kMbP8x16) {
            PutRef(b, l.ref[0]);
            PutRef(b, l.ref[1]);
        } else {
            PutRef(b, l.ref[0]);
        }
        Part parts[16];
        const int n = Partitions(l, parts);
        for (int k = 0; k < n; ++k) {
            // The first 4x4 block of each partition holds its vector difference.
            const int i = parts[k].x + 4 * parts[k].y;
            b.PutSe(l.mvd4[i][0]);
            b.PutSe(l.mvd4[i][1]);
        }
    }
    const int cbp = l.cbp | c.cbp << 4;
    // Intra 16x16 carries the pattern in its type, so it is not sent again. Such a macroblock also
    // goes on to the QP and DC levels when the pattern is 0.
    if (!i16) b.PutUe(kCbpCodeNum[intra ? 0 : 1][cbp]);
    if (cbp == 0 && !i16) return;
    // mb_qp_delta: the frame QP throughout, so 0 once the predictor holds it.
    int delta = qp_ - lastQp_;
    // QP is coded modulo 52, which keeps the difference between -26 and 25: from 10 to 50 the 40
    // becomes -12.
    if (delta < -26) delta += 52;
    if (delta > 25) delta -= 52;
    b.PutSe(delta);
    // Neighbour counts: the cache holds the neighbours; this macroblock's
    // own counts are the candidate's.
    auto countAt = [&](int x, int y) -> int {
        // Commit has not run for this candidate, so the cache does not hold its counts yet and
        // they are looked up in the record by position.
        if (x >= 0 && y >= 0) {
            for (int blk = 0; blk < 16; ++blk)
                if (kBlkX[blk] == x && kBlkY[blk] == y) return l.blocks[blk].count;
        }
        return cache_.nonZero[kOrigin + x + kStride * y];
    };
    // A plain sum, with 64 for a missing neighbour; the block writer turns it into the context.
    auto nC = [&](int blk) { return countAt(kBlkX[blk] - 1, kBlkY[blk]) + countAt(kBlkX[blk], kBlkY[blk] - 1); };
    if (i16) {
        // The DC block uses the context of block 0 and does not become a neighbour count itself.
        WriteResidualBlockCavlc(b, l.dc, 0, 16, nC(0));
        if (l.cbp)
            for (int blk = 0; blk < 16; ++blk) WriteResidualBlockCavlc(b, l.blocks[blk], 1, 15, nC(blk));
    } else {
        for (int blk = 0; blk < 16; ++blk)
            if (l.cbp & (1 << (blk >> 2))) WriteResidualBlockCavlc(b, l.blocks[blk], 0, 16, nC(blk));
    }
    if (c.cbp == 0) return;
    // Both DC blocks come before the AC blocks of either plane.
    WriteChromaDcCavlc(b, c.dc[0]);
    WriteChromaDcCavlc(b, c.dc[1]);
    if (c.cbp != 2) return;
    for (int p = 0; p < 2; ++p) {
        const uint8_t* grid = p ? crCount_ : cbCount_;
        auto chromaCount = [&](int cx, int cy) -> int {
            if (cx >= 0 && cy >= 0) return c.ac[p][cx + 2 * cy].count;
            // Cells outside the macroblock lie at twice the chroma block position: the block above
            // column 1 is read at column 2, row -1.
            return grid[kOrigin + (cx < 0 ? -1 : 2 * cx) + kStride * (cy < 0 ? -1 : 2 * cy)];
        };
        for (int blk = 0; blk < 4; ++blk) {
            const int cx = blk & 1, cy = blk >> 1;
            WriteResidualBlockCavlc(b, c.ac[p][blk], 1, 15, chromaCount(cx - 1, cy) + chromaCount(cx, cy - 1));
        }
    }
}

// Passes the finished macroblock on: bottom row to the neighbour row, summary to the summary row,
// right column to the saved left edge. Must run after Code and before the next macroblock's Code,
// which reads them.
void MacroblockCoder::Store(bool deblock) {
    const bool intra = mbType <= kMbIPcm;
    if (mbType != kMbINxN) {
        // With constrained intra prediction an inter neighbour forces DC as the predicted mode,
        // like a missing one; without it the value 2 merely takes part in the minimum.
        const int8_t mode = (!intra && constrainedIntra_) ? kModeUnavailable : 2;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) modes_[kOrigin + c + kStride * r] = mode;
    }
    // Deblocking compares pictures and not indices, since an index may mean another picture in
    // another slice.
    auto identity = [&](int8_t r) {
        const Picture* p = (r >= 0 && r < kMaxRefListEntries) ? slice_->RefPicList[0][r] : nullptr;
        return ReferenceIdentity(r, p ? p->bufferIndex : -1);
    };
    auto* e = reinterpret_cast<NeighbourEntry*>(context_->NeighbourRow(rowSet_, y_ & 3) +
                                                size_t(x_ + 1) * kNeighbourEntryBytes);
    const int bottom = kOrigin + 3 * kStride;
    for (int k = 0; k < 4; ++k) {
        e->modes[k] = modes_[bottom + k];
        e->bottom.nonZero[k] = cache_.nonZero[bottom + k];
        e->cbCount[k] = cbCount_[bottom + k];
        e->crCount[k] = crCount_[bottom + k];
        e->refIdx[k] = cache_.refIdx[bottom + k];
        e->bottom.refId[k] = identity(cache_.refIdx[bottom + k]);
        e->bottom.mv[k][0] = cache_.mv[bottom + k][0];
        e->bottom.mv[k][1] = cache_.mv[bottom + k][1];
        e->mvd[k][0] = mvd_[kOrigin + 3 * kStride + k][0];
        e->mvd[k][1] = mvd_[kOrigin + 3 * kStride + k][1];
    }
    MacroblockSummary& s = summary_[0];
    const bool pcm = mbType == kMbIPcm;
    // Without mb_qp_delta the macroblock keeps the predictor's QP.
    const bool qpSent = pcm || cbp_ != 0 || (mbType >= kMbI16x16First && mbType < kMbIPcm);
    const int32_t qp = qpSent ? qp_ : lastQp_;
    prevQpDelta_ = qpSent && !pcm && qp_ != lastQp_;
    // I_PCM sends no difference and so leaves the predictor as it was, although its stored QP is
    // 0.
    if (qpSent && !pcm) lastQp_ = qp_;
    const PicParameterSet& pps = *context_->activePps;
    s.lumaQp = pcm ? 0 : uint8_t(qp);
    s.cbQp = pcm ? 0 : kChromaQp[std::clamp(qp + pps.chroma_qp_index_offset, -12, 51) + 12];
    s.crQp = pcm ? 0 : kChromaQp[std::clamp(qp + pps.second_chroma_qp_index_offset, -12, 51) + 12];
    s.sliceNum = sliceNum_;
    s.mbType = uint8_t(mbType);
    s.codedBlockPattern = cbp_;
    s.spare = chromaMode_;
    s.flags = flags_;
    // Placed at entry x + 1 of the row with this parity, where the next macroblock finds its left
    // and the next row its upper neighbour.
    std::memcpy(context_->SummaryRow(rowSet_, y_ & 1) + 8 * (x_ + 1), &s, 8);
    if (deblock) {
        // Own, left and upper summaries. The call comes while the cache still holds this
        // macroblock and its borders.
        const MacroblockSummary info[3] = {summary_[0], summary_[1], summary_[2]};
        context_->DeriveDeblockParams(uint32_t(rowSet_), *slice_, x_, y_, &cache_, info);
    }
    // Kept for the next macroblock in case it starts a new slice: LoadNeighbours then puts this
    // edge into the spare column for deblocking, while prediction sees no left neighbour.
    for (int r = 0; r < 4; ++r) {
        const int i = kOrigin + 3 + kStride * r;
        leftNonZero_[r] = cache_.nonZero[i];
        leftRefId_[r] = identity(cache_.refIdx[i]);
        leftMv_[r][0] = cache_.mv[i][0];
        leftMv_[r][1] = cache_.mv[i][1];
    }
}

void MacroblockCoder::FinishSlice() {
    if (cabac_) {
        cabac_->Flush();
        // The arithmetic coder wrote the bytes itself, so the bit writer's position and overflow
        // flag are brought up to date from it.
        bits_->current = cabac_->End();
        bits_->overflow |= cabac_->Overflowed() ? 1 : 0;
        return;
    }
    // Skipped macroblocks at the end of a slice have no coded one after them to carry their run.
    if (skipRun > 0) bits_->PutUe(skipRun);
    skipRun = 0;
    bits_->FlushWord();
}

}  // namespace VELTO
