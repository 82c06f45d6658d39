/*
 * Codes a range of macroblocks into escaped slice NAL units and deblocks the reconstruction behind
 * the coding position. BeginFrame sets the range and rewinds both writers, and must run before
 * EncodeSlice. For each macroblock the coder writes into bits, and nal_ moves finished bytes
 * through escaping into output. Where splitting is allowed, a checkpoint taken after each accepted
 * macroblock lets the one that makes a slice too large be withdrawn and coded again at the start
 * of the next slice.
 */
#include "encoder/slice_encoder.h"

#include <algorithm>
#include <cstring>

#include "common/cabac.h"
#include "common/param_sets.h"
#include "encoder/header_writer.h"

namespace VELTO {

SliceEncoder::SliceEncoder(CodecContext* context, int index) : context_(context), index_(index) {}

SliceEncoder::~SliceEncoder() { Free(); }

int SliceEncoder::Allocate(uint32_t size) {
    bits.Allocate(size, *context_);
    output.Allocate(size, *context_);
    // If just one of the two allocations succeeds, its buffer stays held until Free, which the
    // destructor also calls.
    return bits.start && output.start ? 0 : kResultOutOfMemory;
}

void SliceEncoder::Free() {
    bits.Free(*context_);
    output.Free(*context_);
}

void SliceEncoder::BeginFrame(int32_t first, int32_t last) {
    firstMb = first;
    lastMb = last;
    bits.Reset();
    bits.ClearOverflow();
    output.Reset();
    output.ClearOverflow();
    outputPos = output.start;
    nalCount = 0;
    std::memset(nals, 0, sizeof nals);
}

void SliceEncoder::StartSlice(const FrameSetup& frame, int32_t mb, int32_t sliceNum) {
    SliceHeader& slice = context_->sliceRecords[index_];
    nalFirstMb[nalCount] = uint32_t(mb);
    nal_.Begin(bits.start, &outputPos, &nals[nalCount], output.end);
    if (nal_.overflow) output.overflow = 1;
    ++nalCount;
    slice.first_mb_in_slice = uint32_t(mb);
    // The header carries the QP as an offset from 26 plus the PPS's initial value: QP 30 with
    // pic_init_qp_minus26 of 0 gives 4. It must be set before the header is written and the CABAC
    // contexts are initialised from the slice.
    slice.slice_qp_delta = int8_t(frame.qp - 26 - context_->activePps->pic_init_qp_minus26);
    HeaderWriter::WriteSliceHeader(slice, bits);
    context_->ClearRefIdxRow(uint32_t(index_));
    const bool cabacSlice = context_->activePps->entropy_coding_mode_flag != 0;
    if (cabacSlice) {
        InitCabacContexts(slice, cabac.contexts);
        // The arithmetic coder takes over at the current byte position, so the slice header has to
        // be written first.
        cabac.Start(bits.current, bits.end);
    }
    coder.BeginSlice(frame, context_, index_, &slice, &bits, cabacSlice ? &cabac : nullptr, uint8_t(sliceNum));
}

void SliceEncoder::FinishSlice() {
    // The coder closes the slice first, so that what it still adds to bits is included when the
    // remainder is escaped.
    coder.FinishSlice();
    nal_.AppendEscaped(bits.current);
    if (nal_.overflow) output.overflow = 1;
}

// Records cursors and coder state but not buffer contents; after a Restore, later writes simply
// overwrite the abandoned bytes. It must follow the escaping of the accepted macroblock, so that
// source, output cursor, zero run and NAL size agree.
void SliceEncoder::Save(Checkpoint& c) const {
    c = {bits.current, bits.cache,  bits.freeBits,       coder.skipRun, *nal_.output,
         nal_.source,  nal_.zeroRun, nal_.record->size, cabac.Save()};
}

void SliceEncoder::Restore(const Checkpoint& c) {
    bits.current = c.current;
    bits.cache = c.cache;
    bits.freeBits = c.freeBits;
    coder.skipRun = c.skipRun;
    *nal_.output = c.nalOutput;
    nal_.source = c.nalSource;
    nal_.zeroRun = c.nalZeroRun;
    nal_.record->size = c.nalSize;
    if (context_->activePps->entropy_coding_mode_flag) cabac.Restore(c.cabac);
}

void SliceEncoder::DeblockRow(int32_t row) {
    context_->DeblockChromaRow(uint32_t(index_), row);
    context_->DeblockLumaRow(uint32_t(index_), row);
}

void SliceEncoder::EncodeSlice(const FrameSetup& frame, SliceStats& stats) {
    if (lastMb < firstMb) return;
    const EncoderParams& p = *frame.params;
    const int32_t widthMbs = context_->width / 16;
    // Every picture fits 64 slice NAL units in all.
    const int32_t splitLimit =
        int64_t(output.end - output.start) >= int64_t{p.maxNaluSize} ? kMaxSliceNals / frame.contexts : 1;
    // Starting numbers fall as the context index rises, and splits only raise them. With 4
    // contexts, index 1 starts at 2 while index 0 uses 3 and above, so the first slice of a
    // context never shares a number with a slice of a lower index.
    int32_t sliceNum = frame.contexts - 1 - index_;
    int32_t current = -1;
    const int32_t firstRow = firstMb / widthMbs;
    int32_t mbX = firstMb % widthMbs, mbY = firstRow;
    Checkpoint checkpoint{};
    const bool cabacSlices = context_->activePps->entropy_coding_mode_flag != 0;
    refUseMask = 0;
    for (int32_t mb = firstMb; mb <= lastMb && !Overflowed();) {
        const bool starts = sliceNum != current;
        if (starts) {
            StartSlice(frame, mb, sliceNum);
            current = sliceNum;
        }
        const uint32_t mbBits = coder.Code(mbX, mbY, starts);
        // Once the last permitted number is reached, size checks stop and the rest of the range
        // goes into that slice.
        if (sliceNum + 1 < splitLimit) {
            int64_t estimate;
            if (cabacSlices) {
                // Bytes before the coder's last one are final; a carry may still change that one.
                nal_.AppendEscaped(cabac.Stable());
                estimate = 8 * (int64_t{nal_.record->size} + cabac.Outstanding() + 4);
            } else {
                nal_.AppendEscaped(bits.current);
                // Skipped macroblocks not yet written will cost one Exp-Golomb code: a run of 5
                // gives lengthBits 2, hence 2 * 2 + 1 = 5 bits.
                const uint32_t pending = coder.skipRun;
                int lengthBits = 0;
                while ((uint64_t{pending} + 1) >> (lengthBits + 1)) ++lengthBits;
                estimate = 8 * int64_t{nal_.record->size} + 2 * lengthBits + 1 + 32;
            }
            // A slice keeps its first macroblock even when that alone exceeds the limit; otherwise
            // the same macroblock would be withdrawn without end. This also ensures that the
            // checkpoint belongs to the current slice.
            if (estimate >= 8 * int64_t{p.maxNaluSize} && nalFirstMb[nalCount - 1] < uint32_t(mb)) {
                // Rewinding comes before finishing, so the closed NAL ends with the previous
                // macroblock. Statistics and Store lie further down, so the withdrawn attempt
                // leaves no mark in either.
                Restore(checkpoint);
                FinishSlice();
                ++sliceNum;
                continue;  // the same macroblock starts the next slice
            }
            Save(checkpoint);
        }
        stats.maxMbBits = std::max(stats.maxMbBits, mbBits);
        if (coder.mbType == kMbIPcm) ++stats.pcmMacroblocks;
        ++stats.mbTypes[coder.mbType];
        stats.fractionalMvs += coder.fractionalMv ? 1 : 0;
        refUseMask |= coder.mbRefMask;
        if (coder.mbTransform8x8) ++(coder.mbType == kMbINxN ? stats.intra8x8 : stats.transform8x8);
        for (int b = 0; b < 4 && coder.mbType > kMbIPcm; ++b) {
            ++stats.refIndices[coder.mbRef[b] & 15];
            if (coder.mbType == kMbP8x8 || coder.mbType == kMbP8x8Ref0) ++stats.subTypes[coder.mbSub[b] & 3];
        }
        coder.Store(frame.deblock);
        if (++mbX == widthMbs) {
            // Intra prediction of the row below needs unfiltered samples, so a row is filtered
            // only after the next one is coded. For rows 4 to 6, row 4 follows the coding of row
            // 5, row 5 that of row 6, and row 6 is left for the call after the loop.
            if (frame.deblock && mbY > firstRow) DeblockRow(mbY - 1);
            mbX = 0;
            ++mbY;
        }
        ++mb;
    }
    if (frame.deblock) DeblockRow(lastMb / widthMbs);
    FinishSlice();
    stats.countMismatches += coder.countMismatches;
    // The coder outlives the frame, so each counter is cleared once added to the statistics, or
    // the next frame would count it again.
    coder.countMismatches = 0;
    stats.estimatedBits += coder.estimatedBits;
    stats.writtenBits += coder.writtenBits;
    stats.estimatedMacroblocks += coder.estimatedMacroblocks;
    stats.worstEstimateError = std::max(stats.worstEstimateError, coder.worstEstimateError);
    coder.estimatedBits = coder.writtenBits = 0;
    coder.estimatedMacroblocks = coder.worstEstimateError = 0;
    stats.outsideReads += coder.outsideReads;
    coder.outsideReads = 0;
    stats.totalBits += uint32_t(std::min<int64_t>(int64_t(outputPos - output.start) * 8, UINT32_MAX));
}

}  // namespace VELTO
