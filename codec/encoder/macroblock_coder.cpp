#include "encoder/macroblock_coder.h"

#include <algorithm>
#include <cstring>

#include "common/param_sets.h"
#include "common/picture_buffer.h"
#include "encoder/slice_encoder.h"
#include "kernels/dsp_table.h"
#include "kernels/kernel_tables.h"

namespace VELTO {

namespace {

constexpr int kStride = MbNeighbourCache::kStride;
constexpr int kOrigin = MbNeighbourCache::kOrigin;
constexpr uint8_t kCountUnavailable = 64;
constexpr int8_t kModeUnavailable = -1;
constexpr int8_t kRefUnavailable = -2;
constexpr int8_t kRefIntra = -1;
constexpr uint8_t kOutsideSummary[8] = {0, 0, 0, 255, 0, 15, 0, 7};

// What the macroblocks below need of a macroblock's bottom row; starts with
// the deblocking code's SavedBottomRow.
struct NeighbourEntry {
    SavedBottomRow bottom;
    int8_t modes[4];
    uint8_t cbCount[4];
    uint8_t crCount[4];
    int8_t refIdx[4];
};
static_assert(sizeof(NeighbourEntry) <= kNeighbourEntryBytes, "entry fits");

}  // namespace

// Copies a w x h block whose valid part is validW x validH (at least 1 x 1),
// replicating the last valid column and row.
void CopyBlockWithPadding(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, int32_t w,
                          int32_t h, int32_t validW, int32_t validH) {
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = src + ptrdiff_t(std::min(y, validH - 1)) * srcStride;
        for (int32_t x = 0; x < w; ++x) dst[ptrdiff_t(y) * dstStride + x] = row[std::min(x, validW - 1)];
    }
}

MacroblockCoder::MacroblockCoder() = default;

void MacroblockCoder::BeginSlice(const FrameSetup& frame, CodecContext* context, int rowSet,
                                 const SliceHeader* slice, BitWriter* bits, uint8_t sliceNum) {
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
    lastQp_ = 26 + context->activePps->pic_init_qp_minus26 + slice->slice_qp_delta;
    const PicParameterSet& pps = *context->activePps;
    qpc_[0] = kChromaQp[std::clamp(qp_ + pps.chroma_qp_index_offset, -12, 51) + 12];
    qpc_[1] = kChromaQp[std::clamp(qp_ + pps.second_chroma_qp_index_offset, -12, 51) + 12];
    skipRun = 0;
}

void MacroblockCoder::LoadSource() {
    const SourcePicture& s = frame_->source;
    const int32_t px = 16 * x_, py = 16 * y_;
    const int32_t vw = std::min(16, s.width - px), vh = std::min(16, s.height - py);
    const int32_t cw = (s.width + 1) / 2, ch = (s.height + 1) / 2;
    const int32_t cvw = std::min(8, cw - px / 2), cvh = std::min(8, ch - py / 2);
    const uint8_t* y = s.luma + ptrdiff_t(py) * s.lumaStride + px;
    if (vw == 16 && vh == 16)
        g_DspTable.copyBlock[2](srcY_, 16, y, s.lumaStride, 16);
    else
        CopyBlockWithPadding(srcY_, 16, y, s.lumaStride, 16, 16, vw, vh);
    const ptrdiff_t crow = ptrdiff_t(py / 2) * s.chromaStride;
    if (s.fourcc == kFourccI420) {
        const uint8_t* u = s.chroma1 + crow + px / 2;
        const uint8_t* v = s.chroma2 + crow + px / 2;
        if (cvw == 8 && cvh == 8) {
            g_DspTable.copyBlock[1](srcCb_, 8, u, s.chromaStride, 8);
            g_DspTable.copyBlock[1](srcCr_, 8, v, s.chromaStride, 8);
        } else {
            CopyBlockWithPadding(srcCb_, 8, u, s.chromaStride, 8, 8, cvw, cvh);
            CopyBlockWithPadding(srcCr_, 8, v, s.chromaStride, 8, 8, cvw, cvh);
        }
        return;
    }
    const uint8_t* uv = s.chroma1 + crow + px;
    uint8_t* first = s.fourcc == kFourccNV21 ? srcCr_ : srcCb_;
    uint8_t* second = s.fourcc == kFourccNV21 ? srcCb_ : srcCr_;
    if (cvw == 8 && cvh == 8) {
        g_DspTable.deinterleaveBlock8x8(first, second, 8, uv, s.chromaStride);
        return;
    }
    for (int32_t r = 0; r < 8; ++r) {
        const uint8_t* row = uv + ptrdiff_t(std::min(r, cvh - 1)) * s.chromaStride;
        for (int32_t c = 0; c < 8; ++c) {
            const int32_t k = std::min(c, cvw - 1);
            first[8 * r + c] = row[2 * k];
            second[8 * r + c] = row[2 * k + 1];
        }
    }
}

void MacroblockCoder::LoadNeighbours() {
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
            modes_[kOrigin + c - 1] = modes_[kOrigin + c + 3];
            nz[c - 1] = nz[c + 3];
            cbCount_[kOrigin + c - 1] = cbCount_[kOrigin + c + 3];
            crCount_[kOrigin + c - 1] = crCount_[kOrigin + c + 3];
            ref[c - 1] = ref[c + 3];
            mv[c - 1][0] = mv[c + 3][0];
            mv[c - 1][1] = mv[c + 3][1];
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
        }
    }
    if (upIn_) {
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
        }
    } else {
        for (int k = 0; k < 4; ++k) {
            modes_[kOrigin + k - kStride] = kModeUnavailable;
            nz[k - kStride] = cbCount_[kOrigin + k - kStride] = crCount_[kOrigin + k - kStride] = kCountUnavailable;
            ref[k - kStride] = kRefUnavailable;
            mv[k - kStride][0] = mv[k - kStride][1] = 0;
        }
    }
    // Corners for motion prediction: bottom-left block of the upper-right
    // macroblock, bottom-right block of the upper-left one.
    const int ur = 4 - kStride, ul = -1 - kStride;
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
            cache_.nonZero[i] = cbCount_[i] = crCount_[i] = 0;
        }
}

uint32_t MacroblockCoder::Code(int32_t x, int32_t y, bool firstInSlice) {
    (void)firstInSlice;
    x_ = x;
    y_ = y;
    dstY_ = current_->luma + ptrdiff_t{16} * y * stride_ + 16 * x;
    dstCb_ = current_->cb + ptrdiff_t{8} * y * stride_ + 8 * x;
    dstCr_ = current_->cr + ptrdiff_t{8} * y * stride_ + 8 * x;
    LoadSource();
    LoadNeighbours();
    flags_ = 0;
    chromaMode_ = 0;
    if (sliceIsP_) {
        PredictSkip();
        ++skipRun;
        return 0;
    }
    ChoosePcm();
    const uint32_t before = bits_->BitCount();
    WritePcm();
    return bits_->BitCount() - before;
}

void MacroblockCoder::ChoosePcm() {
    mbType = kMbIPcm;
    cbp_ = 0x2F;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const int i = kOrigin + c + kStride * r;
            cache_.nonZero[i] = cbCount_[i] = crCount_[i] = 16;
        }
    g_DspTable.copyBlock[2](dstY_, stride_, srcY_, 16, 16);
    g_DspTable.copyBlock[1](dstCb_, stride_, srcCb_, 8, 8);
    g_DspTable.copyBlock[1](dstCr_, stride_, srcCr_, 8, 8);
}

void MacroblockCoder::PredictSkip() {
    mbType = kMbPSkip;
    cbp_ = 0;
    const Picture* ref = frame_->reference;
    const ptrdiff_t lumaOffset = dstY_ - current_->luma;
    const ptrdiff_t chromaOffset = dstCb_ - current_->cb;
    g_DspTable.copyBlock[2](dstY_, stride_, ref->luma + lumaOffset, stride_, 16);
    g_DspTable.copyBlock[1](dstCb_, stride_, ref->cb + chromaOffset, stride_, 8);
    g_DspTable.copyBlock[1](dstCr_, stride_, ref->cr + chromaOffset, stride_, 8);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const int i = kOrigin + c + kStride * r;
            cache_.refIdx[i] = 0;
            cache_.mv[i][0] = cache_.mv[i][1] = 0;
        }
}

void MacroblockCoder::WritePcm() {
    BitWriter& b = *bits_;
    if (sliceIsP_) {
        b.PutUe(skipRun);
        skipRun = 0;
    }
    b.PutUe(sliceIsP_ ? kMbIPcm + 5 : kMbIPcm);
    b.AlignWord();
    auto samples = [&b](const uint8_t* p, int n) {
        for (int i = 0; i < n; i += 4) b.PutBits(uint32_t(p[i]) << 24 | p[i + 1] << 16 | p[i + 2] << 8 | p[i + 3], 32);
    };
    samples(srcY_, 256);
    samples(srcCb_, 64);
    samples(srcCr_, 64);
}

void MacroblockCoder::Store(bool deblock) {
    const bool intra = mbType <= kMbIPcm;
    if (mbType != kMbINxN) {
        const int8_t mode = (!intra && context_->activePps->constrained_intra_pred_flag) ? kModeUnavailable : 2;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) modes_[kOrigin + c + kStride * r] = mode;
    }
    if (intra) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                const int i = kOrigin + c + kStride * r;
                cache_.refIdx[i] = kRefIntra;
                cache_.mv[i][0] = cache_.mv[i][1] = 0;
            }
    }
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
    }
    MacroblockSummary& s = summary_[0];
    const bool pcm = mbType == kMbIPcm;
    // Without mb_qp_delta the macroblock keeps the predictor's QP.
    const bool qpSent = pcm || cbp_ != 0 || (mbType >= kMbI16x16First && mbType < kMbIPcm);
    const int32_t qp = qpSent ? qp_ : lastQp_;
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
    std::memcpy(context_->SummaryRow(rowSet_, y_ & 1) + 8 * (x_ + 1), &s, 8);
    if (deblock) {
        const MacroblockSummary info[3] = {summary_[0], summary_[1], summary_[2]};
        context_->DeriveDeblockParams(uint32_t(rowSet_), *slice_, x_, y_, &cache_, info);
    }
    for (int r = 0; r < 4; ++r) {
        const int i = kOrigin + 3 + kStride * r;
        leftNonZero_[r] = cache_.nonZero[i];
        leftRefId_[r] = identity(cache_.refIdx[i]);
        leftMv_[r][0] = cache_.mv[i][0];
        leftMv_[r][1] = cache_.mv[i][1];
    }
}

void MacroblockCoder::FinishSlice() {
    if (skipRun > 0) bits_->PutUe(skipRun);
    skipRun = 0;
    bits_->FlushWord();
}

}  // namespace VELTO
