#pragma once
// Slice data of I and P slices of 8-bit 4:2:0 frames: the macroblock loop,
// neighbour bookkeeping, intra and inter prediction through the kernel table,
// residual reconstruction and row-wise deblocking. Entropy decoding is CAVLC
// (cavlc_decoder.cpp) or CABAC (cabac_decoder.cpp).
#include <atomic>
#include <cstdint>
#include <vector>

#include "common/codec_context.h"
#include "common/slice_header.h"
#include "framework/codec_records.h"
#include "framework/motion_stats.h"

namespace VELTO {

class DamageTracker;
class PictureBuffer;
struct Picture;

// MSB-first reader over one NAL unit whose emulation-prevention bytes are
// already removed. Bytes past the unit read as 0xFF, so a damaged slice ends
// at its end marker test instead of reading outside the buffer.
struct SliceBitReader {
    const uint8_t* data;
    uint32_t window;    // bits at the position, first bit at bit 31
    uint32_t length;    // bytes
    uint32_t position;  // bits from the unit's first byte
    uint32_t stopBit;   // position of the rbsp_stop_one_bit (length * 8 when none)

    void Init(const uint8_t* bytes, uint32_t size, uint32_t bitPosition);
    // Loads the 32 bits at the position (bytes past the end read as 1s).
    void Refill() {
        const uint32_t byte = position >> 3;
        uint32_t w;
        if (byte + 4 <= length) {
            w = (uint32_t{data[byte]} << 24) | (uint32_t{data[byte + 1]} << 16) | (uint32_t{data[byte + 2]} << 8) |
                data[byte + 3];
        } else {
            w = 0;
            for (uint32_t i = 0; i < 4; ++i) w = (w << 8) | (byte + i < length ? data[byte + i] : 0xFFu);
        }
        window = w << (position & 7);
    }
    uint32_t Peek(int n) const { return window >> (32 - n); }  // n in 1..25 after Refill
    void Skip(uint32_t n) { position += n; }
    uint32_t ReadBits(int n) {  // n in 1..25
        Refill();
        const uint32_t v = window >> (32 - n);
        position += static_cast<uint32_t>(n);
        return v;
    }
    uint32_t ReadUe();
    int32_t ReadSe();
    uint32_t ReadTe(uint32_t range);
    bool MoreRbspData() const { return position < stopBit; }
};

// Residual block kinds.
enum BlockKind : int {
    kBlockLumaDc = 0,  // Intra16x16DCLevel
    kBlockLumaAc = 1,  // Intra16x16ACLevel
    kBlockLuma4x4 = 2,
    kBlockChromaDc = 3,
    kBlockChromaAc = 4,
    kBlockLuma8x8Part = 5,
};

// Macroblock type classes.
constexpr uint8_t kClassINxN = 0;
constexpr uint8_t kClassIPcm = 25;
constexpr uint8_t kClassP16x16 = 26;
constexpr uint8_t kClassP8x8 = 29;
constexpr uint8_t kClassP8x8Ref0 = 30;
constexpr uint8_t kClassPSkip = 31;

// Grids of the macroblock cache share MbNeighbourCache's geometry: block
// (x, y) of the current macroblock at kOrigin + x + 16 y, the left column at
// x = -1, the upper row at y = -1, the upper-right corner at (4, -1).
constexpr int kCacheStride = MbNeighbourCache::kStride;
constexpr int kCacheSize = 5 * kCacheStride;
constexpr int kCacheOrigin = MbNeighbourCache::kOrigin;

constexpr uint8_t kModeUnavailable = 130;  // DC with the sign bit: "not available"
constexpr uint8_t kCountUnavailable = 64;
constexpr int8_t kRefUnavailable = -2;
constexpr int8_t kRefIntra = -1;

class SliceDecoder {
public:
    SliceDecoder();
    ~SliceDecoder();
    SliceDecoder(const SliceDecoder&) = delete;
    SliceDecoder& operator=(const SliceDecoder&) = delete;

    // 0, kResultRefused (slice data in error) or kResultUnsupported (neither P nor I). residualLoss
    // keeps the prediction alone.
    int DecodeSlice(SliceHeader& slice, int index, CodecContext& context, PictureBuffer& pictures,
                    bool residualLoss);

    // Inter prediction of one partition of the current macroblock from list-0
    // entry refIdx with vector mv: 0 or kResultRefused (no such picture).
    int PredictInterPartition(int blk, int width, int height);

    // Called before the first slice of a picture: no macroblock is decoded
    // and none has a deblocking record yet. Slices then come in increasing
    // first_mb_in_slice order.
    void BeginPicture(int32_t widthMbs, int32_t heightMbs);

    // Set up for whole-picture prediction outside slice data (concealment).
    int StartSlice(SliceHeader& slice, int index, CodecContext& context, PictureBuffer& pictures,
                   bool residualLoss);

    // Predicts the context's current picture from source alone with the
    // vectors of the picture's motion field, in square cells of cellSize
    // (16, 8 or 4) luma samples.
    void PredictFromMotionField(CodecContext& context, PictureBuffer& pictures, Picture& source, int cellSize);

    // Whether a slice of this picture decoded the macroblock.
    bool Decoded(int32_t address) const {
        return address >= 0 && size_t(address) < mbDecoded_.size() && mbDecoded_[size_t(address)];
    }

private:
    void LoadNeighbourSummaries();
    bool InSlice(const MacroblockSummary& s) const { return s.sliceNum == sliceIndex_; }
    bool IntraAvailable(const MacroblockSummary& s) const;
    void LoadNeighbourCache(bool inter);
    void ComputeIntraAvailability(bool transform8x8);
    int PredictMacroblock(uint32_t partFlags, const uint8_t* subFlags);
    void GetUpperRightNeighbour(int blk, int width, int8_t* ref, const int16_t** mv) const;
    void PredictMv(int blk, int width, int8_t refIdx, int16_t* out) const;
    void PredictMv16x8(int blk, int8_t refIdx, int16_t* out) const;
    void PredictMv8x16(int blk, int8_t refIdx, int16_t* out) const;
    void PredictSkipMv(int16_t* out) const;
    void PredictSkip();
    void FinishMacroblock();
    void BeginMacroblock();
    void FinishSkipped();
    void FinishPcm(uint8_t coded);
    int SetIntra16x16Type();
    void UpdateQp(int delta);
    void SetRef(int blk, int w, int h, int8_t refIdx);
    void SetMv(int blk, int w, int h, const int16_t* mv);
    int DecodeMacroblockCavlc();
    int DecodeMbPredCavlc(uint32_t partFlags);
    int DecodeSubMbPredCavlc(uint32_t partFlags, uint8_t* subFlags);
    void DecodeIntraPredModesCavlc();
    int DecodeResidual();
    template <class Reader>
    void ReconstructResidual(Reader& read);
    int DecodeResidualBlock(int kind, int blk, int comp, int16_t* out, int maxNumCoeff, const uint8_t* scan,
                            const int32_t* scale);
    int ComputeNc(int kind, int comp, int blk) const;
    int ReadVlc(int row);
    void DecodePcmCavlc();
    int ReadRefIdx(int8_t* out);

    // CABAC (cabac_decoder.cpp).
    void InitCabacEngine(const uint8_t* from);
    int Decision(int ctxIdx);
    int Bypass();
    int Terminate();
    const MacroblockSummary& Neighbour(int i) const;
    int DecodeMacroblockCabac();
    int CabacDecodeMbType();
    int CabacDecodeMbPred(uint32_t partFlags);
    int CabacDecodeSubMbPred(uint32_t partFlags, uint8_t* subFlags);
    int CabacDecodeRefIdx(int blk);
    void CabacDecodeMvd(int blk, int16_t* out);
    void CabacDecodeIntraModes();
    int CabacDecodeCbp();
    int CabacDecodeResidual();
    int CabacCodedBlockFlagInc(int cat, int comp, int blk) const;
    int CabacDecodeBlock8x8(int16_t* out, const int32_t* scale);
    void DecodePcmCabac();
    void EmulateEdges(const uint8_t* plane, int32_t stride, int32_t planeWidth, int32_t planeHeight, int32_t x,
                      int32_t y, int32_t w, int32_t h, uint8_t* out);
    void DeblockRow(int row);
    void StoreMotionFields();
    void TraceReference(const Picture& ref, int refBuffer, int blk, int width, int height, int32_t* mvx,
                        int32_t* mvy);

public:
    // Motion of inter macroblocks is added here when set (stabilisation).
    MotionHistogram* motionHistogram = nullptr;
    // Damage bookkeeping of the current picture while it has concealment
    // side buffers; null otherwise.
    DamageTracker* damage = nullptr;
    bool concealing_ = false;  // predicting a concealed picture, not slice data

    // Tables and state read by the entropy decoder.
    SliceHeader* slice_ = nullptr;
    CodecContext* context_ = nullptr;
    PictureBuffer* pictures_ = nullptr;
    Picture* current_ = nullptr;
    SliceBitReader reader_{};

    int32_t widthMbs_ = 0, heightMbs_ = 0, mbCount_ = 0;
    int32_t mbAddr_ = 0, mbX_ = 0, mbY_ = 0;
    uint8_t sliceIndex_ = 0;
    int32_t skipRun_ = -1;
    bool sliceIsP_ = false;
    bool residualLoss_ = false;
    bool prevSkipped_ = false;
    bool cabac_ = false;
    int32_t lastQpDelta_ = 0;
    CabacDecoder engine_{};
    const uint8_t* sliceData_ = nullptr;
    uint8_t contexts_[460] = {};
    int16_t mvd_[kCacheSize][2] = {};  // CABAC absolute motion vector differences

    // Current macroblock.
    uint8_t mbClass_ = 0;
    uint8_t cbp_ = 0;
    uint8_t flags_ = 0;  // kMbFlagTransform8x8
    uint8_t chromaPredMode_ = 0;
    uint8_t intra16x16Mode_ = 2;
    int32_t qp_ = 0;
    int32_t qpc_[2] = {};
    MacroblockSummary summary_[5] = {};  // current, left, upper, upper-right, upper-left

    // Per macroblock of the picture: its deblocking record was derived; per
    // row: it was filtered.
    std::vector<uint8_t> deblockReady_;
    std::vector<uint8_t> rowDeblocked_;
    int32_t lastDecodedMb_ = -1;  // the picture's last decoded macroblock address
    std::vector<uint8_t> mbDecoded_;

    // Macroblock cache.
    MbNeighbourCache cache_{};      // luma counts, list-0 reference indices, vectors
    int8_t modes_[kCacheSize] = {};  // intra 4x4 / 8x8 prediction modes
    int8_t refId_[kCacheSize] = {};  // reference identities (deblocking)
    uint8_t cbCount_[kCacheSize] = {};
    uint8_t crCount_[kCacheSize] = {};
    uint8_t avail4x4_[16] = {};
    uint8_t avail8x8_[4] = {};

    // Reference list 0 of the slice as picture-buffer indices and display numbers.
    int32_t refBuffer_[kMaxRefListEntries] = {};
    int32_t refDisplay_[kMaxRefListEntries] = {};
    int32_t refCount_ = 0;

    // Destinations of the current macroblock.
    uint8_t* dstY_ = nullptr;
    uint8_t* dstCb_ = nullptr;
    uint8_t* dstCr_ = nullptr;
    int32_t stride_ = 0;

    // Dequantisation rows: LevelScale << (qp / 6) by qp and raster position.
    int32_t scale4x4_[52][16] = {};
    int32_t scale8x8_[52][64] = {};

    alignas(16) int16_t coef_[16][16] = {};  // luma 4x4 blocks by decoding order
    alignas(16) int16_t coef8x8_[64] = {};
    alignas(16) int16_t chromaCoef_[2][4][16] = {};
    alignas(16) uint8_t scratch_[32 * 24] = {};
    alignas(16) uint8_t scratchCr_[32 * 24] = {};
};

// CAVLC levels read with level_prefix 16 or more since the process started
// (a diagnostic the tests read).
extern std::atomic<uint32_t> g_longLevelPrefixes;

// 4x4 block index (6.4.3 order) to its raster column and row.
extern const uint8_t kBlockX[16];
extern const uint8_t kBlockY[16];

}  // namespace VELTO
