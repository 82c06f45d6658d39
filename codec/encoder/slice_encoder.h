#pragma once
// One slice encoding context: codes a range of macroblock rows of a picture
// into slice NAL units (split before MAX_NALU_SIZE), reconstructs them into
// the current picture and deblocks one row behind.
#include <cstdint>

#include "common/bit_writer.h"
#include "common/codec_context.h"
#include "common/slice_header.h"
#include "encoder/cabac_encoder.h"
#include "encoder/encoder_params.h"
#include "encoder/macroblock_coder.h"
#include "framework/codec_records.h"

namespace VELTO {

struct Picture;

// Where the source picture of a frame lies (the caller's planes or the
// picture's own), with its visible size.
struct SourcePicture {
    const uint8_t* luma;
    const uint8_t* chroma1;  // Cb, or the interleaved plane
    const uint8_t* chroma2;  // Cr (I420)
    int32_t lumaStride;
    int32_t chromaStride;
    uint32_t fourcc;
    int32_t width;   // visible
    int32_t height;
};

// What every context of a frame shares.
struct FrameSetup {
    const EncoderParams* params;
    SourcePicture source;
    Picture* reference;  // list 0 entry 0 of P slices
    int32_t qp;
    bool deblock;
    bool stale;        // predicts from a reference the receiver may lack
    int32_t contexts;  // in use
};

struct SliceStats {
    uint32_t maxMbBits;  // largest macroblock_layer() of the frame
    uint32_t pcmMacroblocks;
    uint32_t totalBits;
    uint32_t countMismatches;  // bit counts of decisions unequal to the bits written
    // CABAC rate-distortion estimates of the coded macroblocks beside their bits.
    uint64_t estimatedBits, writtenBits;
    uint32_t estimatedMacroblocks, worstEstimateError;
    uint32_t mbTypes[56];      // macroblocks by internal type
    uint32_t fractionalMvs;    // inter macroblocks with a vector off whole samples
    uint32_t refIndices[16];   // 8x8 blocks of inter macroblocks by reference index
    uint32_t subTypes[4];      // 8x8 blocks of P_8x8 macroblocks by sub_mb_type
    uint32_t outsideReads;     // reference reads formed beyond a plane's padding (none expected)
    uint32_t transform8x8;     // inter macroblocks with the 8x8 transform
    uint32_t intra8x8;         // intra 8x8 macroblocks
};

constexpr int kMaxSliceNals = 64;
// Bits a coded macroblock may take (128 + RawMbBits for 8-bit 4:2:0).
constexpr uint32_t kMaxMacroblockBits = 3200;

class SliceEncoder {
public:
    SliceEncoder(CodecContext* context, int index);
    ~SliceEncoder();
    SliceEncoder(const SliceEncoder&) = delete;
    SliceEncoder& operator=(const SliceEncoder&) = delete;

    // Both bit writers with size bytes each; 0 or -8.
    int Allocate(uint32_t size);
    void Free();
    // Starts a frame: range, writers reset, records cleared.
    void BeginFrame(int32_t firstMb, int32_t lastMb);
    void EncodeSlice(const FrameSetup& frame, SliceStats& stats);
    bool Overflowed() const { return bits.overflow || output.overflow; }

    BitWriter bits{};    // RBSP of the slice being written
    BitWriter output{};  // escaped NAL units
    NalUnit nals[kMaxSliceNals] = {};
    uint32_t nalFirstMb[kMaxSliceNals] = {};
    int32_t nalCount = 0;
    int32_t firstMb = 0, lastMb = -1;
    uint8_t* outputPos = nullptr;  // output cursor
    uint32_t refUseMask = 0;       // list 0 reference indices the frame's macroblocks used
    MacroblockCoder coder;
    CabacEncoder cabac;  // the coder of CABAC slices

private:
    struct Checkpoint {
        uint8_t* current;
        uint32_t cache;
        int32_t freeBits;
        uint32_t skipRun;
        uint8_t* nalOutput;
        const uint8_t* nalSource;
        uint32_t nalZeroRun;
        uint32_t nalSize;
        CabacEncoder::Checkpoint cabac;
    };
    void StartSlice(const FrameSetup& frame, int32_t mb, int32_t sliceNum);
    void FinishSlice();
    void Save(Checkpoint& c) const;
    void Restore(const Checkpoint& c);
    void DeblockRow(int32_t row);

    CodecContext* context_;
    int index_;
    NalWriter nal_{};
};

}  // namespace VELTO
