#pragma once
// The encoder behind VyxCreateEncoder: options, the frame queue, parameter
// sets, the frame skeleton (slice headers, references, marking) and the
// notify-and-pull outputs. Slices are coded by four SliceEncoder contexts.
#include <cstdint>

#include "common/codec_context.h"
#include "common/param_sets.h"
#include "common/picture_buffer.h"
#include "encoder/encoder_params.h"
#include "encoder/slice_encoder.h"
#include "framework/options.h"
#include "framework/stabilizer.h"
#include "vyxvelto.h"

namespace VELTO {

constexpr int kSliceContexts = 4;

// Per frame: where each slice NAL unit starts (test and bench view).
struct CodedFrameInfo {
    int32_t sliceCount;
    uint32_t firstMb[kSliceContexts * kMaxSliceNals];
    SliceStats stats;
    uint8_t overflow;
};

class EncoderImpl final : public Encoder {
public:
    EncoderImpl(EncoderCallback* callback, LogFunction log);
    ~EncoderImpl() override;
    EncoderImpl(const EncoderImpl&) = delete;
    EncoderImpl& operator=(const EncoderImpl&) = delete;

    Options* GetParameters() override { return &options_; }
    int Init() override;
    int Release() override;
    int Flush() override;
    int Encode(InputPicture* picture) override;
    int GetReconstructedPicture(OutputPicture* picture) override;
    int GetNal(NalUnit* unit) override;
    Options* GetResults() override { return &results_; }

    int ApplyParameters() { return VELTO::ApplyParameters(options_, params_); }
    const EncoderParams& Params() const { return params_; }
    const SeqParameterSet* Sps() const { return sps_; }
    const PicParameterSet* Pps() const { return pps_; }
    // The slice header of the last coded frame (first_mb_in_slice of its
    // first slice) and where its slices start.
    const SliceHeader& LastSliceHeader() const { return context_.sliceRecords[0]; }
    const CodedFrameInfo& LastFrame() const { return lastFrame_; }
    int32_t ContextsInUse() const { return contextsInUse_; }
    CodecContext& Context() { return context_; }

private:
    struct QueueEntry {
        Picture* picture;
        int32_t type;  // 5 P, 7 I
        uint8_t nalRefIdc;
        uint8_t idr;
        int32_t idrPicId;
        int32_t frameNum;
        int32_t pocLsb;
    };
    // What each stored picture keeps from its Encode call.
    struct PictureSide {
        EncoderFeedback feedback;
        SourcePicture source;
        uint8_t stale;
    };
    // Options whose change rebuilds the sets, buffers and contexts.
    struct Shape {
        int32_t width, height, margins[2], profile, level, refCount, gopIsOne, constrained, preAnalysis, contexts,
            fps;
        bool operator==(const Shape&) const = default;
    };

    Shape CurrentShape() const;
    int BuildSequence();
    int BuildPicture();
    int SubmitPicture(const InputPicture& record);
    void EncodeQueued();
    void EncodeFrame(QueueEntry& entry);
    void FinishFrame(QueueEntry& entry);
    void OutputFrame(QueueEntry& entry);
    void DiscardFrame();
    void AdvanceCounters(const QueueEntry& entry);
    void SetupSliceHeader(SliceHeader& slice, const QueueEntry& entry);
    void FinishSliceHeader(SliceHeader& slice, const QueueEntry& entry);
    void PublishFrameResults(int32_t qp);
    void NotifyNal();
    void NotifyReconstructed();
    void PadReference(Picture& picture);
    void FadeIn(Picture& picture, PictureSide& side);
    int ValidateRecord(const InputPicture& record) const;

    EncoderCallback* callback_;
    EncoderParams params_{};
    OptionsImpl options_;
    CodecContext context_;
    PictureBuffer pictures_;
    NalUnit spsNal_{}, ppsNal_{};
    SeqParameterSet* sps_ = nullptr;
    PicParameterSet* pps_ = nullptr;
    QueueEntry queue_{};
    bool initialized_ = false;
    bool queued_ = false;
    bool forceIdr_ = false;  // after new sets or a dropped IDR
    StabilizerImpl stabilizer_;
    int32_t fadeLeft_ = 0;
    int32_t idrPicId_ = 0, frameNum_ = 0, pocCounter_ = 0, displayCounter_ = 0;
    uint32_t refUseMask_ = 0;
    OptionsImpl results_;
    int32_t contextsInUse_ = 1;
    Shape shape_{};
    PictureSide side_[kMaxDpbEntries + 2] = {};
    SliceEncoder slices_[kSliceContexts];
    CodedFrameInfo lastFrame_{};
};

}  // namespace VELTO
