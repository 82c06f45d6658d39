#pragma once
// Per-macroblock work of a slice context: the source copy with edge
// padding, the neighbour caches, the mode decision, residual coding and
// reconstruction, the CAVLC macroblock layer, and what the macroblocks
// below and to the right need (summary, neighbour entry, deblocking record).
#include <cstdint>

#include "common/bit_writer.h"
#include "common/codec_context.h"
#include "common/slice_header.h"
#include "framework/codec_records.h"

namespace VELTO {

struct FrameSetup;
struct Picture;

// Internal macroblock types.
constexpr int kMbINxN = 0;
constexpr int kMbI16x16First = 1;  // 1 + mode + 4 * chroma cbp + 12 * (luma cbp != 0)
constexpr int kMbIPcm = 25;
constexpr int kMbP16x16 = 26;
constexpr int kMbPSkip = 31;

class MacroblockCoder {
public:
    MacroblockCoder();

    void BeginSlice(const FrameSetup& frame, CodecContext* context, int rowSet, const SliceHeader* slice,
                    BitWriter* bits, uint8_t sliceNum);
    // Decides, reconstructs and writes macroblock (x, y); returns the bits of
    // its macroblock_layer() (0 for a skipped one).
    uint32_t Code(int32_t x, int32_t y, bool firstInSlice);
    // After the slice loop keeps the macroblock: neighbour entry, summary,
    // deblocking record.
    void Store(bool deblock);
    // Pending mb_skip_run and rbsp_slice_trailing_bits.
    void FinishSlice();

    uint32_t skipRun = 0;
    int32_t mbType = 0;

private:
    void LoadSource();
    void LoadNeighbours();
    void ChoosePcm();
    void PredictSkip();
    void WritePcm();

    // Frame and slice.
    const FrameSetup* frame_ = nullptr;
    CodecContext* context_ = nullptr;
    const SliceHeader* slice_ = nullptr;
    BitWriter* bits_ = nullptr;
    Picture* current_ = nullptr;
    int rowSet_ = 0;
    uint8_t sliceNum_ = 0;
    bool sliceIsP_ = false;
    int32_t widthMbs_ = 0;
    int32_t stride_ = 0;
    int32_t qp_ = 26;        // of the frame
    int32_t lastQp_ = 26;    // QP predictor of mb_qp_delta
    int32_t qpc_[2] = {};

    // Macroblock.
    int32_t x_ = 0, y_ = 0;
    uint8_t cbp_ = 0;
    uint8_t chromaMode_ = 0;
    uint8_t flags_ = 0;
    MacroblockSummary summary_[5] = {};  // current, left, upper, upper-right, upper-left
    bool leftIn_ = false, upIn_ = false, upRightIn_ = false, upLeftIn_ = false;
    uint8_t* dstY_ = nullptr;
    uint8_t* dstCb_ = nullptr;
    uint8_t* dstCr_ = nullptr;

    MbNeighbourCache cache_{};  // luma counts, reference indices, vectors
    int8_t modes_[5 * MbNeighbourCache::kStride] = {};
    uint8_t cbCount_[5 * MbNeighbourCache::kStride] = {};
    uint8_t crCount_[5 * MbNeighbourCache::kStride] = {};
    // The left macroblock's right column as it was coded (deblocking across a
    // slice edge).
    uint8_t leftNonZero_[4] = {};
    int8_t leftRefId_[4] = {};
    int16_t leftMv_[4][2] = {};

    alignas(16) uint8_t srcY_[16 * 16] = {};
    alignas(16) uint8_t srcCb_[8 * 8] = {};
    alignas(16) uint8_t srcCr_[8 * 8] = {};
};

}  // namespace VELTO
