#pragma once
// The H.264 decoder: byte-stream input buffering with emulation-prevention
// removal, NAL units gathered into access units, per-layer contexts and
// picture buffers, slice decoding, concealment and output.
#include <cstdint>
#include <memory>

#include "common/codec_context.h"
#include "common/concealment.h"
#include "common/picture_buffer.h"
#include "common/slice_header.h"
#include "decoder/damage_tracker.h"
#include "framework/motion_stats.h"
#include "framework/options.h"
#include "framework/stabilizer.h"
#include "parser/parser_impl.h"
#include "vyxvelto.h"

namespace VELTO {

class SliceDecoder;

// Option ids.
enum DecoderOptionId : int {
    kOptRefUse = 33,
    kOptDisplayNum = 42,
    kOptLowDelay = 41,
    kOptStabilization = 43,
    kOptConcealmentMode = 44,
    kOptConcealmentGranularity = 45,
    kOptConcealmentFilterMv = 46,
    kOptResidualLoss = 47,
    kOptProfileIdc = 56,
    kOptLevelIdc = 57,
    kOptFrameInfo = 60,
    kOptQuality = 61,
};

constexpr int kMaxPendingSlices = 64;
constexpr int kDecoderLayers = 128;
constexpr uint32_t kInputCapacity = 0x100000;
constexpr uint32_t kInputGrowth = 0x80000;
constexpr uint32_t kInputGuard = 1024;
constexpr uint32_t kInputChunk = 0x10000;
// A NAL unit longer than this is dropped.
constexpr uint32_t kMaxNalUnitBytes = 64u << 20;
// Picture storage, in macroblocks: per layer what level 6.2 allows (MaxDpbMbs
// plus one picture of MaxFS), and over all layers about 1 GiB.
constexpr int64_t kMaxLayerStorageMbs = 696320 + 139264;
constexpr int64_t kMaxTotalStorageMbs = (int64_t{1} << 30) / 384;

class DecoderImpl final : public Decoder {
public:
    DecoderImpl(DecoderCallback* callback, LogFunction log);
    ~DecoderImpl() override;
    DecoderImpl(const DecoderImpl&) = delete;
    DecoderImpl& operator=(const DecoderImpl&) = delete;
    bool Valid() const { return input_ != nullptr && layers_[0] && buffers_[0]; }

    Options* GetParameters() override { return &parameters_; }
    int Decode(const uint8_t* data, uint32_t length, int endOfStream) override;
    int Flush() override;
    int GetPicture(OutputPicture* picture, int64_t timestamp) override;
    void Identity() override {}
    int ConcealLostFrame() override;
    Options* GetResults() override { return &results_; }

    // Whether the pending access unit is one this decoder does not decode.
    bool Refuses(const SeqParameterSet& sps, const PicParameterSet& pps) const;
    int DecodeAccessUnit();
    // Whether pictures of the sequence, that many, stay within the storage
    // budget of this layer and of all layers.
    bool StorageFits(const SeqParameterSet& sps, int32_t pictures) const;
    // Decodes the gathered slices into the picture, setting it up first when
    // they are its first; the set-up's result.
    int DecodePendingSlices();
    void ApplyRefUse(SliceHeader& slice);
    int FinishAccessUnit();
    // Fills a concealed picture from the last decoded one: by motion
    // extrapolation under mode 2 when extrapolate is set, else by copy.
    int ConcealPicture(Picture* picture, bool extrapolate = false);
    int HandleAccessUnit();
    void FillPictureInfo(const Picture& picture, OutputPicture* record);

    // The result of the last NAL unit processed (tests).
    int lastResult = 0;
    // Damage bookkeeping of the latest picture (tests read its counters).
    const DamageTracker& Damage() const { return damage_; }
    // The picture decoded or concealed last (tests read its side fields).
    const Picture* LastPicture() const { return buffer_ ? buffer_->GetPicture(lastPicture_) : nullptr; }

    // "CONCEALMENT_MODE" and "CONCEALMENT_GRANULARITY" as validated: 0 for a
    // mode outside 0..3, 16 for a granularity other than 16, 8 or 4.
    int32_t ConcealmentMode() const;
    int32_t ConcealmentGranularity() const;

private:
    int ProcessNalUnits(bool final);
    int ProcessOneNalUnit(bool final, bool* repeat);
    bool CompareSliceHeaders(const SliceHeader& previous, const SliceHeader& next) const;
    int SelectLayer(SeqParameterSet** sps, PicParameterSet** pps);
    Picture* AllocateCurrentPicture();
    void NotifyPicture();
    void MarkingPrelude(const SliceHeader& first);
    int ConcealFrame(uint32_t frameNum, bool conceal);
    bool PrepareSideBuffers(Picture& picture, int32_t mode);
    void FillUndecodedMacroblocks(Picture& picture);
    void ExtrapolateMotion(Picture& picture, const Picture& source);
    void ConcealFrameGap();
    void ComputeQuality(Picture& picture);
    bool GrowInput(uint32_t needed);

    LogFunction log_;
    DecoderCallback* callback_;
    CodecContext* context_ = nullptr;
    PictureBuffer* buffer_ = nullptr;
    CodecContext* layers_[kDecoderLayers] = {};
    PictureBuffer* buffers_[kDecoderLayers] = {};
    // Each layer's active parameter sets, copied at activation: the parser
    // replaces its own records when a set is sent again.
    std::unique_ptr<SeqParameterSet> activeSps_[kDecoderLayers];
    std::unique_ptr<PicParameterSet> activePps_[kDecoderLayers];
    int layer_ = 0;
    ParserImpl parser_;
    OptionsImpl parameters_;

    std::unique_ptr<SliceHeader[]> pending_;
    int pendingCount_ = 0;
    // The picture being gathered: its slices are decoded in batches of at
    // most kMaxPendingSlices; the first and the last slice header, the
    // set-up's result and the slices decoded so far.
    bool pictureOpen_ = false;
    SliceHeader openFirst_{};
    SliceHeader openLast_{};
    int openResult_ = 0;
    uint32_t slicesInPicture_ = 0;

    uint8_t* input_ = nullptr;
    uint32_t nalStart_ = 0;
    uint32_t writePos_ = 0;
    uint32_t capacity_ = kInputCapacity;
    uint32_t startCodeState_ = 0xFFFFFF00u;
    bool nalOpen_ = false;
    bool nalDropping_ = false;  // the open unit outgrew kMaxNalUnitBytes

    int32_t lastPicture_ = -1;
    int32_t displayCounter_ = -1;
    int32_t prevRefFrameNum_ = 0;
    std::unique_ptr<SliceDecoder> sliceDecoder_;
    DamageTracker damage_;
    FrameAnalysisGrid grid_{};
    StabilizerImpl stabilizer_;
    MotionHistogram histogram_{};  // of the picture being decoded
    OptionsImpl results_;
    char frameInfo_[4096] = {};
};

}  // namespace VELTO
