#pragma once
// Per-macroblock work of a slice context: the source copy with edge
// padding, the neighbour caches, the mode decision (P_Skip and zero-motion
// P_L0_16x16, intra 16x16, intra 4x4, chroma), residual coding with
// decimation and reconstruction, the CAVLC macroblock layer and its exact
// bit count, and what the macroblocks below and to the right need (summary,
// neighbour entry, deblocking record).
#include <cstdint>

#include "common/bit_writer.h"
#include "common/codec_context.h"
#include "common/slice_header.h"
#include "encoder/motion_search.h"
#include "framework/codec_records.h"

namespace VELTO {

class CabacEncoder;
struct FrameSetup;
struct Picture;

// Internal macroblock types.
constexpr int kMbINxN = 0;
constexpr int kMbI16x16First = 1;  // 1 + mode + 4 * chroma cbp + 12 * (luma cbp != 0)
constexpr int kMbIPcm = 25;
constexpr int kMbP16x16 = 26;
constexpr int kMbP16x8 = 27;
constexpr int kMbP8x16 = 28;
constexpr int kMbP8x8 = 29;
constexpr int kMbP8x8Ref0 = 30;
constexpr int kMbPSkip = 31;

constexpr int32_t kNoCandidate = 134217727;  // 2^27 - 1

// Cost stage metrics.
constexpr int kMetricSad = 0, kMetricSatd = 1, kMetricRd = 2;

// λ of the SAD and SATD stages and of the rate-distortion stage by QP.
extern const int32_t kLambdaSad[52];
extern const int32_t kLambdaRd[52];

// Largest level magnitude CAVLC writes with level_prefix at most 15.
constexpr int kMaxCavlcLevel = 2063;

// One 4x4 residual block: levels in scan order (AC blocks from index 1).
struct BlockLevels {
    int16_t coef[16];
    uint8_t count;  // TotalCoeff
};

// The CAVLC writer of one residual block, nC >= 0 (nCArgument as nA + nB,
// 64 standing for an unavailable neighbour) or chroma DC (nC -1).
void WriteResidualBlockCavlc(BitWriter& bits, const BlockLevels& block, int first, int maxNumCoeff,
                             int nCArgument);
void WriteChromaDcCavlc(BitWriter& bits, const BlockLevels& block);

// Intra 4x4 choice from the nine costs: DC first, then vertical when
// strictly cheaper, then the others in order, each only when strictly cheaper.
int ChooseIntra4x4Mode(const int32_t J[9]);

// Decimation weight of one block's levels (9 when it has a level beyond
// +-1 or more than three levels).
int DecimationScore(const BlockLevels& block, int first);

class MacroblockCoder {
public:
    MacroblockCoder();

    // cabac: the slice's arithmetic coder, null for CAVLC slices.
    void BeginSlice(const FrameSetup& frame, CodecContext* context, int rowSet, const SliceHeader* slice,
                    BitWriter* bits, CabacEncoder* cabac, uint8_t sliceNum);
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
    uint32_t mbRefMask = 0;        // list 0 reference indices the last macroblock used
    int8_t mbRef[4] = {};          // its reference index and sub_mb_type by 8x8 block (inter)
    uint8_t mbSub[4] = {};
    bool mbTransform8x8 = false;  // the last macroblock uses the 8x8 transform
    uint32_t countMismatches = 0;  // rate-distortion counts unequal to the bits written
    // CABAC with rate-distortion decisions: the estimate of every coded
    // macroblock beside the bits it took.
    uint64_t estimatedBits = 0, writtenBits = 0;
    uint32_t estimatedMacroblocks = 0, worstEstimateError = 0;
    bool fractionalMv = false;     // the last macroblock has a vector off whole samples
    uint32_t outsideReads = 0;     // reference reads the search, refinement or prediction formed beyond the padding

    // Candidates of one macroblock.
    struct Luma {
        int32_t type;
        int32_t i16Mode;
        int8_t modes[16];  // intra 4x4 modes by block index
        uint8_t cbp;       // luma bits 0..3
        uint8_t lumaDone;
        uint8_t t8x8;      // transform_size_8x8_flag (inter, or intra 8x8)
        int32_t headerBits;
        int32_t cost;      // stage-1 units
        int16_t mv[2];     // P_L0_16x16 and P_Skip
        int16_t mvd[2];
        int8_t ref[4];          // reference index of each 8x8 block
        uint8_t subType[4];     // sub_mb_type of each 8x8 block (P_8x8)
        int16_t mv4[16][2];     // vector and difference of each 4x4 block, raster order
        int16_t mvd4[16][2];
        BlockLevels blocks[16];  // by block index; with the 8x8 transform only their counts
        int16_t levels8[4][64];  // 8x8 transform: levels of each 8x8 block in scan order
        BlockLevels dc;
        alignas(16) uint8_t pred[256];   // stride 16
        alignas(16) uint8_t recon[256];  // stride 16
    };
    struct Chroma {
        int32_t mode;
        uint8_t cbp;  // 0, 1, 2
        uint8_t done;
        int32_t headerBits;
        int32_t cost;  // stage-1 units, -1 when not computed
        BlockLevels dc[2];
        BlockLevels ac[2][4];
        alignas(16) uint8_t pred[2][64];   // stride 8
        alignas(16) uint8_t recon[2][64];  // stride 8
    };

    // A partition or sub-partition in 4x4 block units.
    struct Part {
        int8_t x, y, w, h;
    };
    // The partitions and sub-partitions of a candidate in decoding order.
    static int Partitions(const Luma& l, Part* out);

private:
    void LoadSource();
    void LoadNeighbours();
    void SetupIntraAvailability();
    void Decide();
    void EvaluateSkip();
    void EvaluateIntra16x16();
    void EvaluateIntra4x4();
    void EvaluateIntra8x8();
    int32_t StartIntraNxN(Luma& l, bool t8x8);
    void EvaluateChromaIntra(Chroma& c);
    void Finalise(int chroma);
    int32_t Measure(Luma& l, Chroma& c);
    void CodeResidual(Luma& l, Chroma& c);
    void CodeChroma(Chroma& c, bool intra);
    void CodeI16Luma(Luma& l);
    void CodeInterLuma(Luma& l);
    void CodeInterLuma8x8(Luma& l);
    uint32_t CodeIntra4x4Block(Luma& l, int blk, const uint8_t* pred, int32_t cost);
    void ChoosePcm();
    void Commit(const Luma& l, const Chroma& c);
    void WriteMacroblock(BitWriter& b, const Luma& l, const Chroma& c, bool withRun, uint32_t run);
    void WritePcm(BitWriter& b, uint32_t run);
    void PredictedIntraModes(const Luma& l, int8_t* predicted) const;
    // CABAC: the macroblock layer over the coder or the bit counter.
    template <class E>
    void WriteCabac(E& e, uint8_t* ctx, const Luma& l, const Chroma& c, bool first);
    uint32_t CountBitsCabac(const Luma& l, const Chroma& c);
    uint32_t CodeCabac(const Luma& l, const Chroma& c);
    void WritePcmCabac();
    void PredictMvs();
    // Whole-sample motion search of the 16x16 block and its sub-sample
    // refinement (Part of the inter decision).
    int ActiveRefs() const;
    int RefBits(int k) const;
    void PutRef(BitWriter& b, int k) const;
    const Picture* RefPicture(int k) const;
    static void SetUniformMotion(Luma& l, int k, const int16_t* mv, const int16_t* mvd);
    static void SetPartMotion(Luma& l, const Part& p, const int16_t* mv, const int16_t* mvd);
    void SearchBlock(int k, int32_t bestSoFar);
    void ListStarts(int bx, int by, int bw, int k, int32_t soFarX, int32_t soFarY);
    void InitGrid();
    void SetGrid(const Part& p, int k, const int16_t* mv);
    int32_t SearchPartition(Luma& l, const Part& p, int type, int part, const int16_t* soFar, int* bits);
    void ToRef0(Luma& l, int& bits, int64_t& cost) const;
    void EvaluateSub8x8();
    int64_t SearchSubMacroblock(Luma& l, int b, int* bits);
    void Refine(const Picture* refPic, int32_t lambda, int32_t bestSoFar);
    int32_t RefineCost(const Picture* refPic, int metric, int32_t vx, int32_t vy, int32_t lambda);
    void CheckLumaRead(int32_t x0, int32_t y0, int w, int h, bool fracX, bool fracY);
    void EvaluateInter16x16();
    void PredictLuma(const Picture* ref, const int16_t* mv, uint8_t* dst);
    int PredictInterChroma(const Luma& l);
    void PredictBlock(const Picture* ref, const int16_t* mv, uint8_t* dst, int ox, int oy, int w, int h);
    void PredictChromaBlock(const Picture* ref, const int16_t* mv, Chroma& c, int ox, int oy, int w, int h);
    void EvaluatePartitions(int type);
    void PartitionPredictor(int bx, int by, int bw, int type, int part, int k, int16_t* out) const;
    int32_t Distortion(int metric, const uint8_t* a, int32_t strideA, const uint8_t* b, int32_t strideB,
                       int width) const;

    // Frame and slice.
    const FrameSetup* frame_ = nullptr;
    CodecContext* context_ = nullptr;
    const SliceHeader* slice_ = nullptr;
    BitWriter* bits_ = nullptr;
    CabacEncoder* cabac_ = nullptr;
    bool firstInSlice_ = false;
    bool prevQpDelta_ = false;  // the last macroblock carried a non-zero mb_qp_delta
    Picture* current_ = nullptr;
    int rowSet_ = 0;
    uint8_t sliceNum_ = 0;
    bool sliceIsP_ = false;
    int32_t widthMbs_ = 0;
    int32_t stride_ = 0;
    int32_t qp_ = 26;      // of the frame
    int32_t lastQp_ = 26;  // QP predictor of mb_qp_delta
    int32_t qpc_[2] = {};
    int32_t speed_ = 7;
    uint32_t modeFlags_ = 0;
    int32_t metric1_ = 0, metric2_ = 0;  // stage 1 and final
    bool stage2Chroma_ = false;
    int32_t lambda1_ = 0, lambda2_ = 0;
    bool constrainedIntra_ = false;

    // Macroblock.
    int32_t x_ = 0, y_ = 0;
    uint8_t cbp_ = 0;
    uint8_t chromaMode_ = 0;
    uint8_t flags_ = 0;
    MacroblockSummary summary_[5] = {};  // current, left, upper, upper-right, upper-left
    bool leftIn_ = false, upIn_ = false, upRightIn_ = false, upLeftIn_ = false;
    uint8_t avail4x4_[16] = {};  // raster order
    uint8_t* dstY_ = nullptr;
    uint8_t* dstCb_ = nullptr;
    uint8_t* dstCr_ = nullptr;
    int16_t skipMv_[2] = {};
    bool skipInside_ = false;
    // Motion search and refinement state of the macroblock.
    MotionSearch search_{};
    int32_t bestX_ = 0, bestY_ = 0, bestJ_ = kNoCandidate;
    int32_t skipCost_ = kNoCandidate;
    int bw_ = 16, bh_ = 16, box_ = 0, boy_ = 0;  // block of the current search
    int16_t pmv_[2] = {};                         // its predictor
    int16_t inter16Mv_[2] = {};
    bool trackParts_ = false;
    // Reference indices and vectors of 4x4 blocks around and inside the
    // macroblock while partitions are decided: [row + 1][column + 1].
    int8_t gridRef_[5][6] = {};
    int16_t gridMv_[5][6][2] = {};
    int16_t predMv_[2] = {};  // 16x16 median predictor of reference 0
    int16_t kept8x8_[4][2] = {};  // the 8x8 partitions' vectors, start points of the sub-8x8 search

    static constexpr int kIntraChroma = 2;
    Luma luma_[2];
    Chroma chroma_[3];  // inter best and trial, intra
    int best_ = 0, bestChroma_ = 0;
    int32_t bestCost_ = kNoCandidate;
    bool pcm_ = false;

    MbNeighbourCache cache_{};  // luma counts, reference indices, vectors
    int8_t modes_[5 * MbNeighbourCache::kStride] = {};
    int16_t mvd_[5 * MbNeighbourCache::kStride][2] = {};  // vector differences (CABAC contexts)
    uint8_t cbCount_[5 * MbNeighbourCache::kStride] = {};
    uint8_t crCount_[5 * MbNeighbourCache::kStride] = {};
    // The left macroblock's right column as it was coded (deblocking across a
    // slice edge).
    uint8_t leftNonZero_[4] = {};
    int8_t leftRefId_[4] = {};
    int16_t leftMv_[4][2] = {};

    alignas(16) uint8_t srcY_[16 * 16] = {};
    alignas(16) uint8_t src32_[16 * 32] = {};  // the luma source with the search kernels' stride
    alignas(16) uint8_t srcC_[2][8 * 8] = {};
    alignas(16) uint8_t i16Pred_[4][256] = {};
    // Intra 4x4 work area: the reconstruction with the row above (and the
    // above-right samples) and the column to the left, stride 32, block (0, 0)
    // at row 1, column 4.
    alignas(16) uint8_t work_[17 * 32] = {};
    // Bit counting of candidates.
    uint8_t countBuffer_[8192] = {};
    BitWriter counter_{};
};

}  // namespace VELTO
