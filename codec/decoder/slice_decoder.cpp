// The slice loop and the macroblock machinery both entropy modes share:
// neighbour summaries and the macroblock cache, intra availability, motion
// vector prediction (8.4.1), inter prediction with edge emulation (8.4.2),
// storing a finished macroblock, and deblocking one row behind decoding.
#include "decoder/slice_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/cabac.h"
#include "common/param_sets.h"
#include "common/picture_buffer.h"
#include "decoder/damage_tracker.h"
#include "decoder/decoder_tables.h"
#include "kernels/dsp_table.h"
#include "kernels/kernel_tables.h"
#include "kernels/prediction.h"

namespace VELTO {

// A block number counts in decoding order, quadrant by quadrant, and these tables turn it into a
// column and row in 4x4 units. Block 6 is at column 2, row 1. Block b lies in quadrant b >> 2, and
// quadrant q starts at block 4 * q.
const uint8_t kBlockX[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
const uint8_t kBlockY[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};

namespace {

// Copied byte for byte over a MacroblockSummary, so the order here has to follow that struct's
// layout. kNoSlice stands where a real entry has its slice number.
constexpr uint8_t kUnavailableSummary[8] = {0, 0, 0, kNoSlice, 0, 15, 0, 7};

// Interior intra availability of the 4x4 and 8x8 blocks; row 0 and column 0
// are recomputed per macroblock.
constexpr uint8_t kInterior4x4[16] = {0x63, 0x63, 0x63, 0x63, 0x63, 0x23, 0x63, 0x23,
                                      0x63, 0x63, 0x63, 0x23, 0x63, 0x23, 0x63, 0x23};

// Whether the block above and to the right of a 4x4 block (by raster
// position) is decoded before it.
constexpr uint8_t kUpperRightDecoded[16] = {1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0};

// The cache is a grid with a border: column -1 and row -1 around the origin hold the neighbours.
// Block 6 gives kCacheOrigin + 2 + kCacheStride, and subtracting 1 or kCacheStride from a cell
// steps left or up, across the macroblock edge if need be.
int Cell(int blk) { return kCacheOrigin + kBlockX[blk] + kCacheStride * kBlockY[blk]; }

// Takes the larger of min(a, b) and the smaller of max(a, b) and c. For 3, 9, 5 that is max(3,
// min(9, 5)) = 5.
int16_t Median(int a, int b, int c) {
    return static_cast<int16_t>(std::max(std::min(a, b), std::min(std::max(a, b), c)));
}

// One neighbour-row entry: what the macroblock below needs from a
// macroblock's bottom row of 4x4 blocks. It starts with the deblocking
// code's SavedBottomRow.
struct NeighbourEntry {
    SavedBottomRow bottom;  // luma counts, reference identities, vectors
    int8_t modes[4];
    uint8_t cbCount[4];
    uint8_t crCount[4];
    // An index into the slice's own reference list, used for vector prediction within the slice.
    // bottom.refId holds the identity instead, which deblocking reads across slice edges, where
    // list indices of two slices can't be compared.
    int8_t refIdx[4];
    int16_t mvd[4][2];
};
// Rows are raw bytes with one entry every kNeighbourEntryBytes. A larger struct would run into the
// entry of the next macroblock.
static_assert(sizeof(NeighbourEntry) <= kNeighbourEntryBytes, "entry fits");

}  // namespace

// ---- Bit reader ----

void SliceBitReader::Init(const uint8_t* bytes, uint32_t size, uint32_t bitPosition) {
    data = bytes;
    length = size;
    position = bitPosition;
    // Trailing zero bytes are passed over to find the last byte with a bit set. Its lowest set bit
    // is the stop bit that ends the payload.
    uint32_t last = size;
    while (last > 0 && bytes[last - 1] == 0) --last;
    // Empty or all-zero data has no stop bit. This branch also keeps __builtin_ctz from being
    // called with 0, where its result is undefined.
    if (last == 0) {
        stopBit = 0;
    } else {
        const uint8_t b = bytes[last - 1];
        // Bit positions count from the top bit of each byte. With last = 3 and b = 0x50, ctz is 4,
        // so the stop bit is 2 * 8 + 3 = 19.
        stopBit = (last - 1) * 8 + static_cast<uint32_t>(7 - __builtin_ctz(b));
    }
    Refill();
}

// Exp-Golomb code: z zeros, a 1, then z suffix bits. The call moves position but leaves window as
// it was, so each read has to start with a Refill.
uint32_t SliceBitReader::ReadUe() {
    Refill();
    // The | 1 keeps __builtin_clz defined when the window is all zero, and z then comes out as 31.
    const int z = __builtin_clz(window | 1);
    if (z <= 12) {
        // A code of up to 2 * 12 + 1 = 25 bits is taken from the window in one shift. For 00101, z
        // is 2, the shift by 27 leaves 5, and the value is 4.
        const uint32_t v = (window >> (31 - 2 * z)) - 1;
        position += static_cast<uint32_t>(2 * z + 1);
        return v;
    }
    // Longer codes: the zeros and the 1, then the suffix in two reads.
    position += static_cast<uint32_t>(z + 1);
    uint64_t suffix = 0;
    int left = z;
    while (left > 0) {
        // The suffix can have up to 31 bits, so it is read in pieces of at most 16, high part
        // first. For z = 20 the pieces are 16 and 4 bits.
        const int n = std::min(left, 16);
        suffix = (suffix << n) | ReadBits(n);
        left -= n;
    }
    // The codes with z zeros start at 2^z - 1, so z = 13 with suffix 5 gives 8191 + 5 = 8196. The
    // sum is formed in 64 bits.
    const uint64_t v = (uint64_t{1} << z) - 1 + suffix;
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

int32_t SliceBitReader::ReadSe() {
    const uint32_t k = ReadUe();
    // Odd codes are positive and even ones negative or zero: 1, 2, 3, 4 become 1, -1, 2, -2. The
    // 64-bit arithmetic keeps k + 1 from wrapping for large codes.
    const int64_t v = (k & 1) ? (int64_t{k} + 1) / 2 : -(int64_t{k} / 2);
    return static_cast<int32_t>(v);
}

// With a range of 1 the value is a single inverted bit, so a 1 in the stream means 0. Other ranges
// use the ordinary Exp-Golomb code.
uint32_t SliceBitReader::ReadTe(uint32_t range) { return range == 1 ? (ReadBits(1) ^ 1u) : ReadUe(); }

// ---- Set-up ----

SliceDecoder::SliceDecoder() {
    for (int qp = 0; qp < 52; ++qp) {
        // The scale doubles with each 6 steps of QP, so six base rows are enough. QP 28 uses row 4
        // shifted left by 4. Building the tables here spares the block readers the division and
        // shift.
        for (int i = 0; i < 16; ++i) scale4x4_[qp][i] = int32_t{kLevelScale4x4[qp % 6][i]} << (qp / 6);
        for (int i = 0; i < 64; ++i) scale8x8_[qp][i] = int32_t{kLevelScale8x8[qp % 6][i]} << (qp / 6);
    }
}

SliceDecoder::~SliceDecoder() = default;

int SliceDecoder::StartSlice(SliceHeader& slice, int index, CodecContext& context, PictureBuffer& pictures,
                             bool residualLoss) {
    // Tested before any member is changed, so an unsupported slice leaves the decoder's state as
    // it was.
    if (slice.slice_type != kSliceP && slice.slice_type != kSliceI) return kResultUnsupported;
    slice_ = &slice;
    context_ = &context;
    pictures_ = &pictures;
    current_ = context.currentPicture;
    sliceIsP_ = slice.slice_type == kSliceP;
    widthMbs_ = context.width / 16;
    heightMbs_ = context.height / 16;
    mbCount_ = widthMbs_ * heightMbs_;
    stride_ = context.lumaStride;
    sliceIndex_ = static_cast<uint8_t>(index);

    reader_.Init(slice.nalData, slice.nalLength, slice.sliceDataBitOffset);
    const PicParameterSet& pps = *context.activePps;
    // A bad sum of header values is held to 0..51, the range the scale tables are indexed by.
    qp_ = std::clamp(26 + pps.pic_init_qp_minus26 + slice.slice_qp_delta, 0, 51);
    // A delta of 0 keeps qp_ and derives the two chroma QPs from it. It reads the PPS through
    // context_, which therefore has to be set first.
    UpdateQp(0);
    cabac_ = pps.entropy_coding_mode_flag != 0;
    lastQpDelta_ = 0;
    if (cabac_) {
        InitCabacContexts(slice, contexts_);
        // A bit offset beyond the data is cut to nalLength, so the engine starts no later than its
        // own end.
        const uint32_t start = std::min(slice.sliceDataBitOffset / 8, slice.nalLength);
        sliceData_ = slice.nalData;
        // DecodeSlice measures overrun against this end after each macroblock.
        engine_.end = slice.nalData + slice.nalLength;
        InitCabacEngine(slice.nalData + start);
    }
    context.ClearRefIdxRow(0);
    context.SetupDeblockThresholds(slice);

    mbAddr_ = static_cast<int32_t>(slice.first_mb_in_slice);
    skipRun_ = -1;
    prevSkipped_ = false;
    refCount_ = sliceIsP_ ? std::min<int32_t>(slice.num_ref_idx_l0_active_minus1 + 1, kMaxRefListEntries) : 0;
    for (int i = 0; i < kMaxRefListEntries; ++i) {
        // Entries beyond the count and empty list entries both end up as -1, so nothing of the
        // previous slice's list survives.
        const Picture* p = i < refCount_ ? slice.RefPicList[0][i] : nullptr;
        refBuffer_[i] = p ? p->bufferIndex : -1;
        refDisplay_[i] = p ? p->displayNum : -1;
    }
    // A slice that starts right after the macroblock to its left keeps that
    // macroblock's right column: deblocking across the slice edge reads it.
    const bool leftDecoded = slice.first_mb_in_slice % uint32_t(std::max(widthMbs_, 1)) != 0 &&
                             int64_t{lastDecodedMb_} + 1 == int64_t{slice.first_mb_in_slice};
    // The cache still holds the last decoded macroblock. Its right column is saved here because
    // the memset below clears the whole cache.
    uint8_t keptNz[4];
    int8_t keptRefId[4];
    int16_t keptMv[4][2];
    for (int r = 0; r < 4; ++r) {
        // Column 3 is the one LoadNeighbourCache moves to column -1 for the next macroblock, so
        // the values are saved from it and put back into it.
        const int c = kCacheOrigin + 3 + kCacheStride * r;
        keptNz[r] = cache_.nonZero[c];
        keptRefId[r] = refId_[c];
        keptMv[r][0] = cache_.mv[c][0];
        keptMv[r][1] = cache_.mv[c][1];
    }
    std::memset(&cache_, 0, sizeof cache_);
    std::memset(modes_, 0, sizeof modes_);
    std::memset(refId_, 0, sizeof refId_);
    // Restored only if the left macroblock was the last one decoded. With 10 macroblocks per row
    // and lastDecodedMb_ = 22, a slice starting at 23 gets its column back; one starting at 30 has
    // no left neighbour and starts from zeros.
    for (int r = 0; leftDecoded && r < 4; ++r) {
        const int c = kCacheOrigin + 3 + kCacheStride * r;
        cache_.nonZero[c] = keptNz[r];
        refId_[c] = keptRefId[r];
        cache_.mv[c][0] = keptMv[r][0];
        cache_.mv[c][1] = keptMv[r][1];
    }
    std::memset(cbCount_, 0, sizeof cbCount_);
    std::memset(crCount_, 0, sizeof crCount_);
    std::memset(mvd_, 0, sizeof mvd_);
    residualLoss_ = residualLoss;
    return 0;
}

void SliceDecoder::UpdateQp(int delta) {
    // QP wraps around instead of saturating: 50 + 4 becomes 2, and 2 - 5 becomes 49. Adding 52
    // keeps the remainder from going negative for deltas down to -52.
    qp_ = (qp_ + delta + 52) % 52;
    const PicParameterSet& pps = *context_->activePps;
    // The table starts at -12, hence the + 12. QP 3 with offset -10 gives -7 and reads entry 5; QP
    // 51 with offset 12 is clamped to 51 and reads entry 63.
    qpc_[0] = kChromaQp[std::clamp(qp_ + pps.chroma_qp_index_offset, -12, 51) + 12];
    qpc_[1] = kChromaQp[std::clamp(qp_ + pps.second_chroma_qp_index_offset, -12, 51) + 12];
}

// ---- Slice loop ----

int SliceDecoder::DecodeSlice(SliceHeader& slice, int index, CodecContext& context, PictureBuffer& pictures,
                              bool residualLoss) {
    // StartSlice has to run first, since the checks below use current_, mbAddr_ and mbCount_,
    // which it sets.
    if (int r = StartSlice(slice, index, context, pictures, residualLoss); r != 0) return r;
    // If the picture has no width, mbCount_ is 0 and the slice is refused here or by the next
    // check, before the modulo and division by widthMbs_.
    if (!current_ || mbAddr_ >= mbCount_) return kResultRefused;
    // A slice over macroblocks this picture already has is dropped.
    if (mbAddr_ <= lastDecodedMb_) return kResultRefused;
    const bool deblock = slice.disable_deblocking_filter_idc != 1;
    mbX_ = mbAddr_ % widthMbs_;
    mbY_ = mbAddr_ / widthMbs_;
    // Stays false unless the stream itself signals the end of the slice. That separates a complete
    // slice from one that ran to the last macroblock without its end.
    bool endMarker = false;
    while (mbAddr_ < mbCount_) {
        dstY_ = current_->luma + ptrdiff_t{16} * mbY_ * stride_ + 16 * mbX_;
        // Both chroma planes are addressed with the luma stride. The same holds in prediction and
        // residual code.
        dstCb_ = current_->cb + ptrdiff_t{8} * mbY_ * stride_ + 8 * mbX_;
        dstCr_ = current_->cr + ptrdiff_t{8} * mbY_ * stride_ + 8 * mbX_;
        if ((cabac_ ? DecodeMacroblockCabac() : DecodeMacroblockCavlc()) < 0) return kResultRefused;
        // Moved on only after the macroblock decoded without error, so a failed one doesn't count
        // as present and a later slice may still cover it.
        lastDecodedMb_ = mbAddr_;
        if (size_t(mbAddr_) < mbDecoded_.size()) mbDecoded_[size_t(mbAddr_)] = 1;
        if (motionHistogram && mbClass_ >= kClassP16x16)
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    // An inter macroblock adds 16 vectors, one per 4x4 block. A 16x16 partition
                    // therefore weighs as much as 16 small blocks covering the same area.
                    const int16_t* mv = cache_.mv[kCacheOrigin + c + kCacheStride * r];
                    motionHistogram->AddVector(mv[0], mv[1], 1);
                }
        if (deblock) {
            const MacroblockSummary info[3] = {summary_[0], summary_[1], summary_[2]};
            // Has to happen before the next macroblock, because cache_ and summary_ are reused and
            // the vectors and counts needed for the edge strengths would be gone.
            context.DeriveDeblockParams(0, slice, mbX_, mbY_, &cache_, info);
            if (size_t(mbAddr_) < deblockReady_.size()) deblockReady_[size_t(mbAddr_)] = 1;
        }
        ++mbAddr_;
        if (++mbX_ == widthMbs_) {
            // Row y - 1 is filtered once row y is complete, because intra prediction in row y
            // reads the unfiltered bottom samples of row y - 1. Finishing row 5 filters row 4 and
            // leaves row 5 unfiltered for row 6 to predict from.
            if (deblock && mbY_ > 0) DeblockRow(mbY_ - 1);
            mbX_ = 0;
            ++mbY_;
        }
        if (cabac_) {
            // The arithmetic decoder reads ahead, so a few bytes past the end are tolerated. More
            // than 16 means the slice is consuming data it doesn't have.
            if (engine_.next - engine_.end > 16) return kResultRefused;
            if (Terminate()) {
                endMarker = true;
                break;
            }
            // CABAC signals the slice end through Terminate, so the bit reader tests below apply
            // to CAVLC only.
            continue;
        }
        // The rest of a skip run takes no bits. The data may already be used up while skipped
        // macroblocks are still due, so the end test has to wait until the run is finished.
        if (skipRun_ > 0) continue;
        if (!reader_.MoreRbspData()) {
            endMarker = true;
            break;
        }
    }
    // The last row has no row below to trigger its filtering. It is handled here once the slice
    // has reached the end of the picture.
    if (deblock && mbAddr_ == mbCount_) DeblockRow(heightMbs_ - 1);
    // Reaching mbCount_ without an end marker is still reported as refused, although the
    // macroblocks were decoded and stay marked as such.
    return endMarker ? kResultOk : kResultRefused;
}

void SliceDecoder::BeginPicture(int32_t widthMbs, int32_t heightMbs) {
    // A negative size is taken as 0; converted to size_t it would ask for an enormous allocation.
    widthMbs = std::max(widthMbs, 0);
    heightMbs = std::max(heightMbs, 0);
    deblockReady_.assign(size_t(widthMbs) * size_t(heightMbs), 0);
    rowDeblocked_.assign(size_t(heightMbs), 0);
    mbDecoded_.assign(size_t(widthMbs) * size_t(heightMbs), 0);
    // With -1 a first slice at macroblock 0 passes the order check in DecodeSlice, while a
    // negative address doesn't.
    lastDecodedMb_ = -1;
}

void SliceDecoder::DeblockRow(int row) {
    // Each row once per picture.
    if (row < 0 || size_t(row) >= rowDeblocked_.size() || rowDeblocked_[size_t(row)]) return;
    // The filters work in place, so a second pass over a row would smooth samples that are already
    // filtered.
    rowDeblocked_[size_t(row)] = 1;
    // Macroblocks without a record of this picture (not decoded, or in a
    // slice that filters nothing) are left alone.
    for (int32_t x = 0; x < widthMbs_; ++x) {
        const size_t addr = size_t(row) * size_t(widthMbs_) + size_t(x);
        if (addr >= deblockReady_.size() || !deblockReady_[addr])
            std::memset(context_->RecordOf(0, x, row)->flags, 0, sizeof(DeblockRecord::flags));
    }
    context_->DeblockChromaRow(0, row);
    context_->DeblockLumaRow(0, row);
}

// ---- Neighbours ----

void SliceDecoder::LoadNeighbourSummaries() {
    // Two summary rows alternate by the parity of mbY_, and a macroblock is stored at slot mbX_ +
    // 1. Slot mbX_ of the own row is therefore the left neighbour.
    const uint8_t* own = context_->SummaryRow(0, mbY_ & 1);
    std::memcpy(&summary_[1], own + 8 * mbX_, 8);
    if (mbY_ > 0) {
        const uint8_t* up = context_->SummaryRow(0, (mbY_ & 1) ^ 1);
        // For mbX_ = 5, slot 6 is the macroblock above, slot 7 the upper right and slot 5 the
        // upper left. The shift by one gives column 0 an upper-left slot, and the last column
        // reads slot widthMbs_ + 1, so a row needs two slots more than the picture is wide.
        std::memcpy(&summary_[2], up + 8 * (mbX_ + 1), 8);
        std::memcpy(&summary_[3], up + 8 * (mbX_ + 2), 8);
        std::memcpy(&summary_[4], up + 8 * mbX_, 8);
    } else {
        for (int i = 2; i < 5; ++i) std::memcpy(&summary_[i], kUnavailableSummary, 8);
    }
    // Slot 0 belongs to no macroblock, so at the left edge whatever was copied from it is
    // replaced.
    if (mbX_ == 0) std::memcpy(&summary_[1], kUnavailableSummary, 8);
    MacroblockSummary& cur = summary_[0];
    std::memset(&cur, 0, sizeof cur);
    cur.sliceNum = sliceIndex_;
}

bool SliceDecoder::IntraAvailable(const MacroblockSummary& s) const {
    // Under constrained intra prediction an inter neighbour counts as missing, because its samples
    // could carry errors from other pictures into the intra block.
    return InSlice(s) && (!context_->activePps->constrained_intra_pred_flag || s.mbType <= kClassIPcm);
}

void SliceDecoder::LoadNeighbourCache(bool inter) {
    uint8_t* nz = cache_.nonZero + kCacheOrigin;
    int8_t* ref = cache_.refIdx + kCacheOrigin;
    int16_t(*mv)[2] = cache_.mv + kCacheOrigin;
    const bool leftIn = InSlice(summary_[1]);
    const bool upIn = InSlice(summary_[2]);
    // Left column from the previous macroblock's right column.
    for (int r = 0; r < 4; ++r) {
        const int c = kCacheStride * r;
        // cache_ and the arrays beside it still hold the previous macroblock, so its column 3
        // becomes the left border. This has to come before the current blocks are cleared, and it
        // happens even when the left macroblock is in another slice, since deblocking may need it.
        modes_[kCacheOrigin + c - 1] = modes_[kCacheOrigin + c + 3];
        nz[c - 1] = nz[c + 3];
        cbCount_[kCacheOrigin + c - 1] = cbCount_[kCacheOrigin + c + 3];
        crCount_[kCacheOrigin + c - 1] = crCount_[kCacheOrigin + c + 3];
        ref[c - 1] = ref[c + 3];
        refId_[kCacheOrigin + c - 1] = refId_[kCacheOrigin + c + 3];
        mv[c - 1][0] = mv[c + 3][0];
        mv[c - 1][1] = mv[c + 3][1];
        mvd_[kCacheOrigin + c - 1][0] = mvd_[kCacheOrigin + c + 3][0];
        mvd_[kCacheOrigin + c - 1][1] = mvd_[kCacheOrigin + c + 3][1];
    }
    // Upper row from the neighbour row of y - 1.
    if (upIn) {
        // Four neighbour rows are used in rotation: macroblock row 4 reads row 3 and writes row 0
        // in FinishMacroblock. As with the summaries, slot mbX_ + 1 belongs to column mbX_.
        const auto* e = reinterpret_cast<const NeighbourEntry*>(context_->NeighbourRow(0, (mbY_ - 1) & 3) +
                                                               size_t(mbX_ + 1) * kNeighbourEntryBytes);
        for (int k = 0; k < 4; ++k) {
            modes_[kCacheOrigin + k - kCacheStride] = e->modes[k];
            nz[k - kCacheStride] = e->bottom.nonZero[k];
            cbCount_[kCacheOrigin + k - kCacheStride] = e->cbCount[k];
            crCount_[kCacheOrigin + k - kCacheStride] = e->crCount[k];
            if (inter) {
                ref[k - kCacheStride] = e->refIdx[k];
                refId_[kCacheOrigin + k - kCacheStride] = e->bottom.refId[k];
                mv[k - kCacheStride][0] = e->bottom.mv[k][0];
                mv[k - kCacheStride][1] = e->bottom.mv[k][1];
                mvd_[kCacheOrigin + k - kCacheStride][0] = e->mvd[k][0];
                mvd_[kCacheOrigin + k - kCacheStride][1] = e->mvd[k][1];
            }
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const int i = kCacheOrigin + c + kCacheStride * r;
            // The residual code writes counts just for blocks it reads. Without the clearing, an
            // uncoded block would keep the previous macroblock's count and mislead both entropy
            // contexts and deblocking.
            cache_.nonZero[i] = 0;
            cbCount_[i] = crCount_[i] = 0;
        }
    // Counts of blocks outside the slice: CAVLC's "unavailable"; under CABAC
    // the coded flag such a block stands for.
    const uint8_t unavailableCount = cabac_ ? uint8_t(inter ? 0 : 1) : kCountUnavailable;
    if (!leftIn) {
        // A value of 0 also filters edges between slices. Entropy decoding and vector prediction
        // must see the left side as unavailable, while deblocking needs the real values, so both
        // are kept.
        if (slice_->disable_deblocking_filter_idc == 0) {
            // Spare column: the left neighbour's true edge for deblocking.
            for (int r = 0; r < 4; ++r) {
                const int c = kCacheStride * r;
                // Column 4 is free for this: kUpperRightDecoded is 0 at raster positions 7, 11 and
                // 15, so vector prediction doesn't read column 4 beside the macroblock's own rows.
                // The corner in row -1 is a separate cell.
                nz[c + 4] = nz[c - 1];
                mv[c + 4][0] = mv[c - 1][0];
                mv[c + 4][1] = mv[c - 1][1];
                // The identity goes into the index field here, because list indices of two slices
                // may mean different pictures.
                ref[c + 4] = refId_[kCacheOrigin + c - 1];
            }
        }
        for (int r = 0; r < 4; ++r) {
            const int c = kCacheStride * r;
            modes_[kCacheOrigin + c - 1] = static_cast<int8_t>(kModeUnavailable);
            nz[c - 1] = unavailableCount;
            cbCount_[kCacheOrigin + c - 1] = crCount_[kCacheOrigin + c - 1] = unavailableCount;
            if (inter) {
                // Unavailable and intra are different values. PredictMv and PredictSkipMv treat a
                // missing neighbour specially, while an intra one simply matches no reference.
                ref[c - 1] = kRefUnavailable;
                mv[c - 1][0] = mv[c - 1][1] = 0;
                mvd_[kCacheOrigin + c - 1][0] = mvd_[kCacheOrigin + c - 1][1] = 0;
            }
        }
    }
    if (!upIn) {
        for (int k = 0; k < 4; ++k) {
            modes_[kCacheOrigin + k - kCacheStride] = static_cast<int8_t>(kModeUnavailable);
            nz[k - kCacheStride] = unavailableCount;
            cbCount_[kCacheOrigin + k - kCacheStride] = crCount_[kCacheOrigin + k - kCacheStride] =
                unavailableCount;
            if (inter) {
                ref[k - kCacheStride] = kRefUnavailable;
                mv[k - kCacheStride][0] = mv[k - kCacheStride][1] = 0;
                mvd_[kCacheOrigin + k - kCacheStride][0] = mvd_[kCacheOrigin + k - kCacheStride][1] = 0;
            }
        }
    }
    if (!inter) return;
    // Corners: bottom-left block of the upper-right macroblock, bottom-right
    // block of the upper-left one.
    const int ur = 4 - kCacheStride, ul = -1 - kCacheStride;
    ref[ur] = kRefUnavailable;
    mv[ur][0] = mv[ur][1] = 0;
    ref[ul] = kRefUnavailable;
    mv[ul][0] = mv[ul][1] = 0;
    const uint8_t* row = mbY_ > 0 ? context_->NeighbourRow(0, (mbY_ - 1) & 3) : nullptr;
    // The two corners are tested by their own summaries, since a slice that begins in the middle
    // of the row above can contain the upper-right macroblock but not the upper one.
    if (row && InSlice(summary_[3])) {
        const auto* e = reinterpret_cast<const NeighbourEntry*>(row + size_t(mbX_ + 2) * kNeighbourEntryBytes);
        ref[ur] = e->refIdx[0];
        mv[ur][0] = e->bottom.mv[0][0];
        mv[ur][1] = e->bottom.mv[0][1];
    }
    if (row && InSlice(summary_[4])) {
        const auto* e = reinterpret_cast<const NeighbourEntry*>(row + size_t(mbX_) * kNeighbourEntryBytes);
        ref[ul] = e->refIdx[3];
        mv[ul][0] = e->bottom.mv[3][0];
        mv[ul][1] = e->bottom.mv[3][1];
    }
}

// Builds the masks for the predictors: 1 is above, 2 left, 0x20 upper left and 0x40 upper right,
// so 0x63 means all four. It needs the summaries from LoadNeighbourSummaries.
void SliceDecoder::ComputeIntraAvailability(bool transform8x8) {
    const bool left = IntraAvailable(summary_[1]);
    const bool up = IntraAvailable(summary_[2]);
    const bool upRight = IntraAvailable(summary_[3]);
    const bool upLeft = IntraAvailable(summary_[4]);
    std::memcpy(avail4x4_, kInterior4x4, 16);
    if (left && up && upRight && upLeft) {
        for (int i = 0; i < 4; ++i) avail4x4_[i] = avail4x4_[4 * i] = 0x63;
    } else {
        // The upper-right samples of block 0 belong to the macroblock above, not to the
        // upper-right one. That is why up alone sets both 1 and 0x40.
        avail4x4_[0] = static_cast<uint8_t>((left ? 2 : 0) | (up ? 0x41 : 0) | (upLeft ? 0x20 : 0));
        // Below the first row, the samples above and to the upper right lie inside this
        // macroblock. The left and upper-left samples depend on the left neighbour.
        for (int r = 1; r < 4; ++r) avail4x4_[4 * r] = left ? 0x63 : 0x41;
        avail4x4_[1] = avail4x4_[2] = up ? 0x63 : 2;
        // Block 3 is the one whose upper-right samples come from the upper-right macroblock. With
        // up but no upRight the mask is 0x23.
        avail4x4_[3] = static_cast<uint8_t>((up ? 0x23 : 2) | (upRight ? 0x40 : 0));
    }
    if (!transform8x8) return;
    if (left && up && upRight && upLeft) {
        avail8x8_[0] = avail8x8_[1] = avail8x8_[2] = 0x63;
    } else {
        avail8x8_[0] = static_cast<uint8_t>((left ? 2 : 0) | (up ? 0x41 : 0) | (upLeft ? 0x20 : 0));
        // The left side of quadrant 1 is quadrant 0, already decoded, so bit 2 is set regardless
        // of the neighbours.
        avail8x8_[1] = static_cast<uint8_t>(2 | (up ? 0x21 : 0) | (upRight ? 0x40 : 0));
        avail8x8_[2] = left ? 0x63 : 0x41;
    }
    // Quadrant 3 never has upper-right samples, as those belong to the next macroblock, which
    // isn't decoded yet.
    avail8x8_[3] = 0x23;
}

// ---- Motion vector prediction ----

void SliceDecoder::GetUpperRightNeighbour(int blk, int width, int8_t* ref, const int16_t** mv) const {
    const int x = kBlockX[blk], y = kBlockY[blk];
    // Whether the upper-right block exists depends on the partition's last column, so the width is
    // in 4x4 units and the lookup uses the top right block.
    const int topRight = (x + width - 1) + 4 * y;
    int c = kCacheOrigin + x + width + kCacheStride * (y - 1);
    // Falls back to the upper-left block if the upper-right one comes later in decoding order or
    // is unavailable. Block 12 with width 2 has its top right block at raster 11, whose flag is 0,
    // so the cell at column 1, row 1 is used.
    if (!kUpperRightDecoded[topRight] || cache_.refIdx[c] < kRefIntra) c = kCacheOrigin + x - 1 + kCacheStride * (y - 1);
    *ref = cache_.refIdx[c];
    *mv = cache_.mv[c];
}

// Reads the neighbour cells from the cache, so earlier partitions of the same macroblock must
// already have been stored with SetRef and SetMv.
void SliceDecoder::PredictMv(int blk, int width, int8_t refIdx, int16_t* out) const {
    const int c = Cell(blk);
    int8_t refA = cache_.refIdx[c - 1], refB = cache_.refIdx[c - kCacheStride], refC;
    const int16_t* mvA = cache_.mv[c - 1];
    const int16_t* mvB = cache_.mv[c - kCacheStride];
    const int16_t* mvC;
    GetUpperRightNeighbour(blk, width, &refC, &mvC);
    // If just the left neighbour exists, it takes all three places. The result is then its vector
    // whether or not its reference matches, since the median of three equal values is that value.
    if (refB == kRefUnavailable && refC == kRefUnavailable) {
        refB = refC = refA;
        mvB = mvC = mvA;
    }
    // A single neighbour with the same reference gives its vector directly. With references 0, 1,
    // 0 and refIdx 1 that is the upper one; no match or several lead to the median, where intra
    // and missing neighbours count as zero vectors.
    const int matches = (refA == refIdx) + (refB == refIdx) + (refC == refIdx);
    if (matches == 1) {
        const int16_t* m = refA == refIdx ? mvA : refB == refIdx ? mvB : mvC;
        out[0] = m[0];
        out[1] = m[1];
        return;
    }
    out[0] = Median(mvA[0], mvB[0], mvC[0]);
    out[1] = Median(mvA[1], mvB[1], mvC[1]);
}

void SliceDecoder::PredictMv16x8(int blk, int8_t refIdx, int16_t* out) const {
    const int c = Cell(blk);
    // The upper half prefers the block above and the lower half the block to the left. If that one
    // uses another reference, the general median rule applies.
    const int n = blk == 0 ? c - kCacheStride : c - 1;
    if (cache_.refIdx[n] == refIdx) {
        out[0] = cache_.mv[n][0];
        out[1] = cache_.mv[n][1];
        return;
    }
    PredictMv(blk, 4, refIdx, out);
}

void SliceDecoder::PredictMv8x16(int blk, int8_t refIdx, int16_t* out) const {
    if (blk == 0) {
        const int n = Cell(0) - 1;
        if (cache_.refIdx[n] == refIdx) {
            out[0] = cache_.mv[n][0];
            out[1] = cache_.mv[n][1];
            return;
        }
    } else {
        int8_t refC;
        const int16_t* mvC;
        // The right half prefers the upper-right neighbour, with the same fallback to the upper
        // left as in the median rule.
        GetUpperRightNeighbour(blk, 2, &refC, &mvC);
        if (refC == refIdx) {
            out[0] = mvC[0];
            out[1] = mvC[1];
            return;
        }
    }
    PredictMv(blk, 2, refIdx, out);
}

void SliceDecoder::PredictSkipMv(int16_t* out) const {
    const int c = kCacheOrigin;
    const int8_t refA = cache_.refIdx[c - 1], refB = cache_.refIdx[c - kCacheStride];
    const int16_t* mvA = cache_.mv[c - 1];
    const int16_t* mvB = cache_.mv[c - kCacheStride];
    // A skipped macroblock gets a zero vector at the slice or picture edge, or beside a neighbour
    // that is still on reference 0. An intra neighbour has no such effect, because kRefIntra is
    // neither unavailable nor 0.
    if (refA == kRefUnavailable || refB == kRefUnavailable || (refA == 0 && mvA[0] == 0 && mvA[1] == 0) ||
        (refB == 0 && mvB[0] == 0 && mvB[1] == 0)) {
        out[0] = out[1] = 0;
        return;
    }
    PredictMv(0, 4, 0, out);
}

void SliceDecoder::SetRef(int blk, int w, int h, int8_t refIdx) {
    const int c = Cell(blk);
    // The range check keeps kRefIntra and out-of-range indices from reading refBuffer_; the
    // identity is then formed with buffer -1.
    const int8_t id = ReferenceIdentity(refIdx, refIdx >= 0 && refIdx < kMaxRefListEntries ? refBuffer_[refIdx] : -1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            cache_.refIdx[c + x + kCacheStride * y] = refIdx;
            refId_[c + x + kCacheStride * y] = id;
        }
}

// Width and height are in 4x4 units. Each covered cell gets the vector, so later partitions, the
// next macroblock and deblocking can look it up per block.
void SliceDecoder::SetMv(int blk, int w, int h, const int16_t* mv) {
    const int c = Cell(blk);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            cache_.mv[c + x + kCacheStride * y][0] = mv[0];
            cache_.mv[c + x + kCacheStride * y][1] = mv[1];
        }
}

void SliceDecoder::PredictSkip() {
    int16_t mv[2];
    // The prediction has to be made before SetRef and SetMv overwrite the cells of this
    // macroblock. The null sub-partition list is fine because the 16x16 path doesn't read it.
    PredictSkipMv(mv);
    SetRef(0, 4, 4, 0);
    SetMv(0, 4, 4, mv);
    PredictMacroblock(kPart16x16 | 1, nullptr);
}

// ---- Prediction ----

void SliceDecoder::EmulateEdges(const uint8_t* plane, int32_t stride, int32_t planeWidth, int32_t planeHeight,
                                int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out) {
    const bool inside = x >= 0 && x + w <= planeWidth;  // only rows to repeat
    for (int32_t r = 0; r < h; ++r) {
        // Rows above or below the plane repeat its first or last row. Output rows are 32 bytes
        // apart, enough for the widest request of 16 + 5 = 21 samples.
        const int32_t sy = std::clamp(y + r, 0, planeHeight - 1);
        const uint8_t* src = plane + ptrdiff_t{sy} * stride;
        if (inside) {
            std::memcpy(out + 32 * r, src + x, size_t(w));
            continue;
        }
        // Columns are clamped one by one. With x = -2, output columns 0, 1 and 2 all take the
        // sample of column 0.
        for (int32_t c = 0; c < w; ++c) out[32 * r + c] = src[std::clamp(x + c, 0, planeWidth - 1)];
    }
}

int SliceDecoder::PredictInterPartition(int blk, int width, int height) {
    const int c = Cell(blk);
    const int8_t refIdx = cache_.refIdx[c];
    // Catches intra and unavailable marks as well as an index beyond the slice's list, before
    // refBuffer_ is read.
    if (refIdx < 0 || refIdx >= refCount_) return kResultRefused;
    Picture* ref = pictures_->GetPicture(refBuffer_[refIdx]);
    if (!ref || !ref->luma) return kResultRefused;
    int32_t mvx = cache_.mv[c][0], mvy = cache_.mv[c][1];
    // Prediction from a concealed or damaged picture damages this one.
    if (ref->concealed || ref->decoderFlag) {
        current_->decoderFlag = 1;
        // May change the local vector copies used for the samples below. cache_.mv keeps the coded
        // vector, which later vector prediction in the stream relies on.
        if (damage) TraceReference(*ref, refBuffer_[refIdx], blk, width, height, &mvx, &mvy);
    }
    const int bx = 4 * kBlockX[blk], by = 4 * kBlockY[blk];
    const int32_t picW = context_->width, picH = context_->height;

    // Luma.
    const int32_t x = 16 * mbX_ + bx + (mvx >> 2), y = 16 * mbY_ + by + (mvy >> 2);
    uint8_t* dst = dstY_ + ptrdiff_t{by} * stride_ + bx;
    const uint8_t* src;
    int32_t srcStride;
    // The six-tap luma filter reads two samples before the block and three after it. The margin is
    // checked even when the vector has no fraction.
    if (x - 2 >= 0 && y - 2 >= 0 && x + width + 3 <= picW && y + height + 3 <= picH) {
        src = ref->luma + ptrdiff_t{y} * stride_ + x;
        srcStride = stride_;
    } else {
        EmulateEdges(ref->luma, stride_, picW, picH, x - 2, y - 2, width + 5, height + 5, scratch_);
        // The copied area starts two rows and two columns before the block, so the block itself
        // begins at 2 * 32 + 2 = 66.
        src = scratch_ + 2 * 32 + 2;
        srcStride = 32;
    }
    // Whole-sample vectors take the copy kernels.
    if (((mvx | mvy) & 3) == 0)
        g_DspTable.copyBlock[width >> 3](dst, stride_, src, srcStride, height);
    else
        g_DspTable.mcLuma[width >> 3](src, srcStride, dst, stride_, mvx & 3, mvy & 3, height);

    // Chroma, eighth samples.
    const int cw = width / 2, ch = height / 2;
    // The same vector counts eighths of a chroma sample, as chroma has half the resolution. -5
    // gives -1 plus 3 eighths.
    const int32_t cx = 8 * mbX_ + bx / 2 + (mvx >> 3), cy = 8 * mbY_ + by / 2 + (mvy >> 3);
    const Dsp::ChromaMcWeights& weights = Dsp::kChromaMcWeights[(mvx & 7) + 8 * (mvy & 7)];
    const ptrdiff_t dstOffset = ptrdiff_t{by / 2} * stride_ + bx / 2;
    const int32_t chromaW = picW / 2, chromaH = picH / 2;
    const uint8_t *srcCb, *srcCr;
    // Chroma is interpolated bilinearly, so one extra column and row are enough.
    if (cx >= 0 && cy >= 0 && cx + cw + 1 <= chromaW && cy + ch + 1 <= chromaH) {
        srcCb = ref->cb + ptrdiff_t{cy} * stride_ + cx;
        srcCr = ref->cr + ptrdiff_t{cy} * stride_ + cx;
        srcStride = stride_;
    } else {
        EmulateEdges(ref->cb, stride_, chromaW, chromaH, cx, cy, cw + 1, ch + 1, scratch_);
        // The chroma kernel takes both planes in one call, so Cr needs a buffer of its own.
        // scratch_ can be reused because the luma block is already finished.
        EmulateEdges(ref->cr, stride_, chromaW, chromaH, cx, cy, cw + 1, ch + 1, scratchCr_);
        srcCb = scratch_;
        srcCr = scratchCr_;
        srcStride = 32;
    }
    // The smallest copy kernel is 4 wide, so a 2-wide chroma block goes through the interpolation
    // kernel even without a fraction.
    if (((mvx | mvy) & 7) == 0 && cw >= 4) {
        g_DspTable.copyBlock[cw >> 3](dstCb_ + dstOffset, stride_, srcCb, srcStride, ch);
        g_DspTable.copyBlock[cw >> 3](dstCr_ + dstOffset, stride_, srcCr, srcStride, ch);
    } else {
        // Kernels are picked by width: 2, 4 and 8 give cw >> 2 = 0, 1 and 2.
        g_DspTable.mcChroma[cw >> 2](srcCb, srcCr, srcStride, dstCb_ + dstOffset, dstCr_ + dstOffset, stride_,
                                     weights.w, ch);
    }

    // Explicit weighted prediction.
    if (!concealing_ && context_->activePps->weighted_pred_flag) {
        // slice_ is null while PredictFromMotionField runs, so concealing_ has to be tested before
        // the weights are reached.
        const PredWeight& pw = slice_->weights[0][refIdx];
        if (pw.luma_weight_flag)
            g_DspTable.weightedPred[(width >> 3) + 1](dst, stride_, slice_->luma_log2_weight_denom, pw.luma_weight,
                                                      pw.luma_offset, height);
        if (pw.chroma_weight_flag) {
            // Weighting works in place on the predicted samples. The weighting kernels start at
            // width 2, so chroma widths 2, 4, 8 use entries 0 to 2 and luma widths 4, 8, 16 use
            // entries 1 to 3.
            g_DspTable.weightedPred[cw >> 2](dstCb_ + dstOffset, stride_, slice_->chroma_log2_weight_denom,
                                             pw.chroma_weight[0], pw.chroma_offset[0], ch);
            g_DspTable.weightedPred[cw >> 2](dstCr_ + dstOffset, stride_, slice_->chroma_log2_weight_denom,
                                             pw.chroma_weight[1], pw.chroma_offset[1], ch);
        }
    }
    return 0;
}

int SliceDecoder::PredictMacroblock(uint32_t partFlags, const uint8_t* subFlags) {
    if (mbClass_ <= kClassIPcm) {
        if (mbClass_ == kClassIPcm) return 0;
        if (chromaPredMode_ > 3) return kResultRefused;  // intra_chroma_pred_mode is 0 to 3
        // The mask of block 0 also describes the edges of the whole macroblock, so it serves 16x16
        // and chroma prediction.
        const uint32_t bits = avail4x4_[0];
        if (mbClass_ != kClassINxN) {
            g_DspTable.predIntra16x16(dstY_, stride_, dstY_, stride_, intra16x16Mode_, bits);
        } else if ((cbp_ & 15) == 0) {
            if (flags_ & kMbFlagTransform8x8) {
                for (int q = 0; q < 4; ++q) {
                    uint8_t* d = dstY_ + ptrdiff_t{8 * (q >> 1)} * stride_ + 8 * (q & 1);
                    g_DspTable.predIntra8x8(d, stride_, d, stride_, modes_[Cell(4 * q)], avail8x8_[q]);
                }
            } else {
                for (int b = 0; b < 16; ++b) {
                    uint8_t* d = dstY_ + ptrdiff_t{4 * kBlockY[b]} * stride_ + 4 * kBlockX[b];
                    g_DspTable.predIntra4x4(d, stride_, d, stride_, modes_[Cell(b)],
                                            avail4x4_[kBlockX[b] + 4 * kBlockY[b]]);
                }
            }
        }
        g_DspTable.predIntraChroma(dstCb_, stride_, dstCb_, stride_, chromaPredMode_, bits);
        g_DspTable.predIntraChroma(dstCr_, stride_, dstCr_, stride_, chromaPredMode_, bits);
        return 0;
    }
    // Must come before the partitions are predicted: TraceReference may replace some of these
    // vectors with corrected ones, and storing later would undo that.
    if (damage && current_->mbTypes) StoreMotionFields();
    int failed = 0;
    if (partFlags & kPart16x16) {
        failed |= PredictInterPartition(0, 16, 16);
    } else if (partFlags & kPart16x8) {
        // The bitwise or evaluates both sides, so a failing partition doesn't keep the others from
        // being predicted. Block 8 starts the lower half, and in the next case block 4 starts the
        // right half.
        failed |= PredictInterPartition(0, 16, 8) | PredictInterPartition(8, 16, 8);
    } else if (partFlags & kPart8x16) {
        failed |= PredictInterPartition(0, 8, 16) | PredictInterPartition(4, 8, 16);
    } else {
        for (int q = 0; q < 4; ++q) {
            const int b = 4 * q;
            switch (subFlags[q]) {
                case 0x10: failed |= PredictInterPartition(b, 8, 8); break;
                // Within a quadrant, b + 1 is the block to the right and b + 2 the one below, so
                // 8x4 parts start at b and b + 2, and 4x8 parts at b and b + 1.
                case 0x20: failed |= PredictInterPartition(b, 8, 4) | PredictInterPartition(b + 2, 8, 4); break;
                case 0x40: failed |= PredictInterPartition(b, 4, 8) | PredictInterPartition(b + 1, 4, 8); break;
                default:
                    for (int i = 0; i < 4; ++i) failed |= PredictInterPartition(b + i, 4, 4);
                    break;
            }
        }
    }
    return failed ? kResultRefused : kResultOk;
}

// ---- Steps both macroblock layers share ----

void SliceDecoder::BeginMacroblock() {
    flags_ = 0;
    cbp_ = 0;
    chromaPredMode_ = 0;
    // Mode 2 is DC. FinishMacroblock hands this value to the damage tracker for intra macroblocks
    // of other types too, so it needs a defined default.
    intra16x16Mode_ = 2;
    LoadNeighbourSummaries();
}

void SliceDecoder::FinishSkipped() {
    // The class is set first because PredictMacroblock chooses between intra and inter by it. The
    // cache then has to be loaded before the skip vector is predicted from it.
    mbClass_ = kClassPSkip;
    LoadNeighbourCache(true);
    PredictSkip();
    FinishMacroblock();
}

// I_PCM: every block counts as coded with the given count or flag.
void SliceDecoder::FinishPcm(uint8_t coded) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const int i = kCacheOrigin + c + kCacheStride * r;
            // Has to follow LoadNeighbourCache, which sets these counts to zero.
            cache_.nonZero[i] = cbCount_[i] = crCount_[i] = coded;
        }
    FinishMacroblock();
}

// Intra16x16PredMode and coded_block_pattern of an I_16x16 type; -4 when the
// mode needs a neighbour that is not available.
int SliceDecoder::SetIntra16x16Type() {
    // Needs mbClass_ in 1..24; the table has no entry for class 0.
    const Intra16x16Type& t = kIntra16x16Types[mbClass_ - 1];
    intra16x16Mode_ = t.predMode;
    cbp_ = t.codedBlockPattern;
    // Uses the masks of ComputeIntraAvailability, which must have run for this macroblock. Mode 0
    // predicts from above, mode 1 from the left and mode 3 from both; mode 2 works with whatever
    // is there.
    const bool up = avail4x4_[0] & 1, left = avail4x4_[0] & 2;
    return ((t.predMode == 0 && !up) || (t.predMode == 1 && !left) || (t.predMode == 3 && !(up && left))) ? kResultRefused : kResultOk;
}

// ---- Finishing a macroblock ----

void SliceDecoder::FinishMacroblock() {
    const bool intra = mbClass_ <= kClassIPcm;
    if (mbClass_ != kClassINxN) {
        // Neighbours derive their 4x4 and 8x8 modes from these cells. A macroblock without such
        // modes counts as DC, or as unavailable if it is inter and constrained intra prediction is
        // on.
        const int8_t mode = (!intra && context_->activePps->constrained_intra_pred_flag)
                                ? static_cast<int8_t>(kModeUnavailable)
                                : int8_t{2};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) modes_[kCacheOrigin + c + kCacheStride * r] = mode;
    }
    // These macroblocks carry no vector differences, and the cells still hold those of an earlier
    // macroblock. Other inter macroblocks keep the values set while parsing.
    if ((intra && sliceIsP_) || mbClass_ == kClassPSkip) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) mvd_[kCacheOrigin + c + kCacheStride * r][0] = mvd_[kCacheOrigin + c + kCacheStride * r][1] = 0;
    }
    if (intra && sliceIsP_) {
        static const int16_t zero[2] = {0, 0};
        // Marks the blocks so that later inter macroblocks see an intra neighbour with a zero
        // vector instead of old motion.
        SetRef(0, 4, 4, kRefIntra);
        SetMv(0, 4, 4, zero);
    }
    auto* e = reinterpret_cast<NeighbourEntry*>(context_->NeighbourRow(0, mbY_ & 3) +
                                                size_t(mbX_ + 1) * kNeighbourEntryBytes);
    const int bottom = kCacheOrigin + 3 * kCacheStride;
    for (int k = 0; k < 4; ++k) {
        e->modes[k] = modes_[bottom + k];
        e->bottom.nonZero[k] = cache_.nonZero[bottom + k];
        e->cbCount[k] = cbCount_[bottom + k];
        e->crCount[k] = crCount_[bottom + k];
        e->refIdx[k] = intra ? kRefIntra : cache_.refIdx[bottom + k];
        e->bottom.refId[k] = intra ? kRefIntra : refId_[bottom + k];
        e->bottom.mv[k][0] = intra ? 0 : cache_.mv[bottom + k][0];
        e->bottom.mv[k][1] = intra ? 0 : cache_.mv[bottom + k][1];
        e->mvd[k][0] = mvd_[bottom + k][0];
        e->mvd[k][1] = mvd_[bottom + k][1];
    }
    MacroblockSummary s{};  // built here, then stored whole: no byte stores read back as a word
    // I_PCM filters with QPY 0 and the chroma QPs of QPY 0 (8.7.2.2).
    const bool pcm = mbClass_ == kClassIPcm;
    const PicParameterSet& pps = *context_->activePps;
    // qp_ itself stays as it is, so the QP of the next macroblock is still derived from the last
    // coded value.
    s.lumaQp = pcm ? 0 : static_cast<uint8_t>(qp_);
    s.cbQp = static_cast<uint8_t>(pcm ? kChromaQp[std::clamp<int>(pps.chroma_qp_index_offset, -12, 51) + 12] : qpc_[0]);
    s.crQp =
        static_cast<uint8_t>(pcm ? kChromaQp[std::clamp<int>(pps.second_chroma_qp_index_offset, -12, 51) + 12] : qpc_[1]);
    s.sliceNum = sliceIndex_;
    s.mbType = mbClass_;
    s.codedBlockPattern = cbp_;
    // The chroma prediction mode travels in this field, so it is in use despite its name.
    s.spare = chromaPredMode_;
    s.flags = flags_;
    summary_[0] = s;
    // Written to the same slot scheme LoadNeighbourSummaries reads. summary_[0] is updated as well
    // because DecodeSlice passes it to the deblocking code right afterwards.
    std::memcpy(context_->SummaryRow(0, mbY_ & 1) + 8 * (mbX_ + 1), &s, 8);
    prevSkipped_ = mbClass_ == kClassPSkip;
    if (damage && current_->mbTypes && mbAddr_ < mbCount_) {
        current_->mbTypes[mbAddr_] = mbClass_;
        if (intra) {
            // Intra macroblocks carry no motion for concealment.
            const int32_t fw = 4 * widthMbs_;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    // Index of a 4x4 block in picture raster. With 10 macroblocks per row, block
                    // column 3, row 1 of macroblock (2, 1) is 5 * 40 + 11 = 211.
                    const size_t b = size_t(4 * mbY_ + r) * size_t(fw) + size_t(4 * mbX_ + c);
                    current_->motionField[2 * b] = current_->motionField[2 * b + 1] = 0;
                    current_->refIds[b] = -1;
                }
            // Without the constraint an intra macroblock may predict from damaged inter samples
            // beside it, so it is listed for the tracker.
            if (!pps.constrained_intra_pred_flag) damage->ListIntra(uint32_t(mbAddr_), intra16x16Mode_);
        }
    }
}

// ---- Concealment fields ----

// Motion, reference display numbers and (mode 2) reference indices of the
// current inter macroblock, per 4x4 block in picture raster.
void SliceDecoder::StoreMotionFields() {
    const int32_t fw = 4 * widthMbs_;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const int cell = kCacheOrigin + c + kCacheStride * r;
            const size_t b = size_t(4 * mbY_ + r) * size_t(fw) + size_t(4 * mbX_ + c);
            current_->motionField[2 * b] = cache_.mv[cell][0];
            current_->motionField[2 * b + 1] = cache_.mv[cell][1];
            const int8_t ri = cache_.refIdx[cell];
            // Display numbers are stored instead of list indices, because the list belongs to the
            // slice while the field is read later, when this picture serves as a reference.
            current_->refIds[b] = ri >= 0 && ri < refCount_ ? refDisplay_[ri] : -1;
            if (current_->blockFlags) current_->blockFlags[b] = uint8_t(ri);
        }
}

namespace {

int32_t ScaleVector(int32_t v, int32_t num, int32_t den) {
    // The product is formed in 64 bits and the division truncates towards zero: -7 * 1 / 2 gives
    // -3. Callers make sure that den is positive; the clamp keeps the result within a stored
    // 16-bit vector.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} * num / den, INT16_MIN, INT16_MAX));
}

}  // namespace

// A partition predicted from a concealed or damaged reference (modes 2 and
// 3): from a concealed one its vector is corrected towards the motion the
// concealed area had, and its blocks are listed as damaged unless the
// vector stayed within 8 quarter samples; the reference's distortion follows
// the vector into every block.
void SliceDecoder::TraceReference(const Picture& ref, int refBuffer, int blk, int width, int height, int32_t* mvx,
                                  int32_t* mvy) {
    const int mode = damage->mode();
    if (mode < 2) return;
    const int32_t fw = 4 * widthMbs_, fh = 4 * heightMbs_;
    const int32_t bx0 = 4 * mbX_ + kBlockX[blk], by0 = 4 * mbY_ + kBlockY[blk];
    const int32_t bw = width / 4, bh = height / 4;
    if (ref.concealed && !current_->concealed && !concealing_ && ref.motionField && ref.mbTypes) {
        // The block of the reference the partition's first block points into.
        const int32_t ax = std::clamp((4 * bx0 + (*mvx + 2) / 4) / 4, 0, fw - 1);
        // The vector is rounded to whole samples and the target to a 4x4 block. With by0 = 5 and a
        // vertical vector of 13, (20 + 3) / 4 gives block row 5. Targets outside the picture use
        // its edge block.
        const int32_t ay = std::clamp((4 * by0 + (*mvy + 2) / 4) / 4, 0, fh - 1);
        const size_t area = size_t(ay) * size_t(fw) + size_t(ax);
        const int32_t ex = ref.motionField[2 * area], ey = ref.motionField[2 * area + 1];
        const int32_t dc = current_->displayNum, dr = ref.displayNum;
        // Motion of the concealed area, when it has any.
        const bool usable = ref.mbTypes[size_t(ay / 4) * size_t(widthMbs_) + size_t(ax / 4)] > kClassIPcm;
        int32_t nx = *mvx, ny = *mvy;
        if (mode == 2) {
            // In mode 2 a share of the concealed area's motion is taken off. With dc = 6 and dr =
            // 5 the divisor is 2, so a vector of 20 and area motion of 12 give 20 - 6 = 14.
            const int32_t den = dc + 1 - dr;
            if (usable && den > 0) {
                nx = *mvx - ScaleVector(ex, 1, den);
                ny = *mvy - ScaleVector(ey, 1, den);
            }
        } else {
            // The reference repeats the picture ds; extrapolate the block's
            // own motion to it, and the reference's motion from ds to dr.
            const int32_t ds = ref.sourceDisplayNum >= 0 ? ref.sourceDisplayNum : dr;
            const int32_t drs = ref.refIds ? ref.refIds[area] : -1;
            // The checks keep both divisors below positive and leave out areas whose own reference
            // is unknown.
            if (usable && dc - dr > 0 && ds - drs > 0 && drs >= 0) {
                // Two estimates of the motion from this picture to ds. With dc = 8, dr = 6, ds =
                // 4, drs = 2, a vector of 10 and area motion of 6, the first is 10 * 4 / 2 = 20
                // and the second 10 + 6 * 2 / 2 = 16.
                const int32_t ox = ScaleVector(*mvx, dc - ds, dc - dr), oy = ScaleVector(*mvy, dc - ds, dc - dr);
                const int32_t rx = *mvx + ScaleVector(ex, dr - ds, ds - drs);
                const int32_t ry = *mvy + ScaleVector(ey, dr - ds, ds - drs);
                // Estimates closer than 80 quarter samples, or 20 samples, are averaged; 20 and 16
                // give 18. If they differ more in either direction, neither is trusted and the
                // coded vector stays.
                if (std::abs(ox - rx) < 80 && std::abs(oy - ry) < 80) {
                    nx = (ox + rx) / 2;
                    ny = (oy + ry) / 2;
                }
            }
        }
        // Decides how the blocks are counted, not which vector is used: a small correction is
        // still applied to the prediction below.
        const bool kept = std::abs(nx - *mvx) < 8 && std::abs(ny - *mvy) < 8;
        for (int32_t y = by0; y < by0 + bh && y < fh; ++y)
            for (int32_t x = bx0; x < bx0 + bw && x < fw; ++x) {
                const uint32_t b = uint32_t(y) * uint32_t(fw) + uint32_t(x);
                if (kept) {
                    damage->SetStatus(b, kBlockCountedIntact);
                } else {
                    damage->List(b, refBuffer);
                    if (current_->motionField) {
                        // Replaces the vector StoreMotionFields wrote, so a later trace through
                        // this picture follows the corrected motion.
                        current_->motionField[2 * b] = int16_t(nx);
                        current_->motionField[2 * b + 1] = int16_t(ny);
                    }
                }
            }
        (kept ? damage->intactPredicted : damage->concealedPredicted) += uint32_t(bw * bh);
        *mvx = nx;
        *mvy = ny;
    }
    // Runs for damaged references that aren't concealed too, and uses the corrected vector if
    // there is one, so the distortion is taken from where the samples come from.
    for (int32_t y = by0; y < by0 + bh && y < fh; ++y)
        for (int32_t x = bx0; x < bx0 + bw && x < fw; ++x) {
            const uint64_t d = PropagateInterDistortion(*current_, ref, *damage, *mvx, *mvy, x, y);
            current_->qualitySums[0] += double(d);
        }
}

// Fills the whole current picture by motion compensation from source, using the vectors already in
// its motion field. No slice is involved, so the members PredictInterPartition reads are set up
// here by hand.
void SliceDecoder::PredictFromMotionField(CodecContext& context, PictureBuffer& pictures, Picture& source,
                                          int cellSize) {
    context_ = &context;
    pictures_ = &pictures;
    current_ = context.currentPicture;
    slice_ = nullptr;
    // Returns before concealing_ is set, so an early exit can't leave it on for later slices.
    if (!current_ || !current_->motionField || !current_->luma) return;
    widthMbs_ = context.width / 16;
    heightMbs_ = context.height / 16;
    mbCount_ = widthMbs_ * heightMbs_;
    stride_ = context.lumaStride;
    refCount_ = 1;
    // The picture is fetched again through its buffer index, so source has to be one that pictures
    // can find.
    refBuffer_[0] = source.bufferIndex;
    refDisplay_[0] = source.displayNum;
    // Turns off weighted prediction, which would read the null slice_, and the vector correction
    // in TraceReference. Distortion is still carried over from a damaged source.
    concealing_ = true;
    const int32_t fw = 4 * widthMbs_;
    // The loops run on the members themselves, since PredictInterPartition takes the macroblock
    // position from mbX_ and mbY_.
    for (mbY_ = 0; mbY_ < heightMbs_; ++mbY_)
        for (mbX_ = 0; mbX_ < widthMbs_; ++mbX_) {
            dstY_ = current_->luma + ptrdiff_t{16} * mbY_ * stride_ + 16 * mbX_;
            dstCb_ = current_->cb + ptrdiff_t{8} * mbY_ * stride_ + 8 * mbX_;
            dstCr_ = current_->cr + ptrdiff_t{8} * mbY_ * stride_ + 8 * mbX_;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    const int cell = kCacheOrigin + c + kCacheStride * r;
                    const size_t b = size_t(4 * mbY_ + r) * size_t(fw) + size_t(4 * mbX_ + c);
                    cache_.mv[cell][0] = current_->motionField[2 * b];
                    cache_.mv[cell][1] = current_->motionField[2 * b + 1];
                    // Index 0 is the single list entry set above, and refCount_ = 1 lets it pass
                    // the range check.
                    cache_.refIdx[cell] = 0;
                }
            if (cellSize == 16) {
                // A partition uses the vector of its first block. With cells of 16 the other 15
                // vectors are ignored, and with cells of 8 the first block of each quadrant
                // decides.
                PredictInterPartition(0, 16, 16);
            } else if (cellSize == 8) {
                for (int q = 0; q < 4; ++q) PredictInterPartition(4 * q, 8, 8);
            } else {
                for (int b = 0; b < 16; ++b) PredictInterPartition(b, 4, 4);
            }
        }
    // Has to be reset, because the next slice would otherwise be decoded without its prediction
    // weights.
    concealing_ = false;
}

}  // namespace VELTO
