/*
 * Codes one raw picture per call and leaves its NAL units and reconstruction for the caller to
 * pull. Encode settles the options, rebuilds parameter sets and buffers when the coded shape
 * changes, and then SubmitPicture puts the picture in a one-entry queue that EncodeQueued drains
 * at once. EncodeFrame prepares the header and reference lists in slice record 0, and FinishFrame
 * runs the slice contexts and either outputs or discards the result. The counters for frame_num,
 * picture order and display number move on after a successful frame, so a discarded one leaves no
 * gap in the stream.
 */
#include "encoder/encoder_impl.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>

#include "encoder/header_writer.h"
#include "encoder/param_set_builder.h"
#include "framework/codec_factory.h"
#include "framework/output_protocol.h"
#include "kernels/chroma_dc.h"
#include "kernels/dsp_table.h"

namespace VELTO {

namespace {

// H.264 slice_type values 5 and 7 say that the whole picture is P or I; SetupSliceHeader subtracts
// 5 to get the plain types 0 and 2.
constexpr int32_t kTypeP = 5;
constexpr int32_t kTypeI = 7;
constexpr int32_t kFixedQpStandIn = 26;  // until rate control picks the frame QP
constexpr uint32_t kBytesPerMacroblock = 768;
// Indexed by SPEED, which ApplyParameters clamps to 0..15 before any header is built.
constexpr int kMaxRefsBySpeed[16] = {6, 5, 4, 3, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// The count comes from the option store, so the second bound keeps the scan inside the array.
bool Contains(const int32_t* values, int32_t count, int32_t v) {
    for (int32_t i = 0; i < count && i < kFeedbackCapacity; ++i)
        if (values[i] == v) return true;
    return false;
}

// Replicates the outer samples of a plane into a border of bx by by.
void PadPlane(uint8_t* plane, int32_t width, int32_t height, int32_t bx, int32_t by, int32_t stride) {
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = plane + ptrdiff_t(y) * stride;
        std::memset(row - bx, row[0], size_t(bx));
        std::memset(row + width, row[width - 1], size_t(bx));
    }
    // The side borders must be filled by now: the widened first and last rows are copied whole,
    // which gives the corners their values as well.
    const size_t span = size_t(width + 2 * bx);
    for (int32_t y = 1; y <= by; ++y) {
        std::memcpy(plane - bx - ptrdiff_t(y) * stride, plane - bx, span);
        std::memcpy(plane - bx + ptrdiff_t(height - 1 + y) * stride, plane - bx + ptrdiff_t(height - 1) * stride,
                    span);
    }
}

}  // namespace

// Returns null when the memory cannot be had, since the nothrow form does not raise an exception.
Encoder* NewEncoder(EncoderCallback* callback, LogFunction log) {
    return new (std::nothrow) EncoderImpl(callback, log);
}

// The option store is handed the addresses of fields in params_, so the object must stay where it
// was built; copying is deleted in the class.
EncoderImpl::EncoderImpl(EncoderCallback* callback, LogFunction log)
    : callback_(callback),
      context_(0, 1, log),
      pictures_(&context_),
      slices_{{&context_, 0}, {&context_, 1}, {&context_, 2}, {&context_, 3}} {
    InitQuantRoundingTables();
    RegisterParameterKeys(options_, params_);
    RegisterResultKeys(results_);
    ResetFeedback(options_, params_);
}

EncoderImpl::~EncoderImpl() { Release(); }

// Can be called again at any time, because it releases the old state first. The verdict on the
// options is ignored here: Encode applies them again and returns the error. displayCounter_ is not
// reset, so display numbers run on across Init.
int EncoderImpl::Init() {
    Release();
    VELTO::ApplyParameters(options_, params_);
    idrPicId_ = frameNum_ = pocCounter_ = 0;
    queue_ = {};
    queued_ = false;
    initialized_ = true;
    fadeLeft_ = params_.fadeIn;
    return 0;
}

// Drops the buffers, then the sets, and clears the context's pointers so that none is left
// dangling. shape_ may keep its old value, since a null sps_ is enough to make the next Encode
// rebuild. Until Init sets initialized_ again, Encode returns kResultNull.
int EncoderImpl::Release() {
    for (SliceEncoder& s : slices_) s.Free();
    pictures_.Release();
    queue_ = {};
    queued_ = false;
    initialized_ = false;
    PicParameterSet::Destroy(&pps_);
    SeqParameterSet::Destroy(&sps_);
    context_.activePps = nullptr;
    context_.activeSps = nullptr;
    context_.currentPicture = nullptr;
    context_.activeSpsId = context_.activePpsId = 255;
    spsNal_ = ppsNal_ = {};
    return 0;
}

// Codes a waiting picture, then announces stored pictures until none is left to mark. The test of
// pictures_.pictures covers a call before the first Encode, when the store has no buffers yet.
int EncoderImpl::Flush() {
    if (!initialized_) return 0;
    EncodeQueued();
    while (pictures_.pictures && pictures_.MarkNextForOutput() == 0) NotifyReconstructed();
    return 0;
}

EncoderImpl::Shape EncoderImpl::CurrentShape() const {
    Shape s{};
    s.width = params_.width;
    s.height = params_.height;
    // The margins are already taken off params_.width and height, so they are kept apart: 1280
    // without margins and 1312 with a margin of 32 give the same coded width but are different
    // shapes.
    if (options_.GetArrayCount(kEncOptStabilization) == 2) {
        s.margins[0] = options_.GetArrayElement(kEncOptStabilization, 0);
        s.margins[1] = options_.GetArrayElement(kEncOptStabilization, 1);
    }
    s.profile = params_.profile;
    s.level = params_.levelIdc;
    s.refCount = params_.refCount;
    // Going from a GOP of 30 to 60 rebuilds nothing; moving to or from 1 does, since that changes
    // how the picture store is allocated.
    s.gopIsOne = params_.gopLength == 1;
    s.constrained = params_.constrainedIntraPred;
    s.preAnalysis = params_.preAnalysis;
    s.contexts = SliceContextsInUse(params_);
    // Compared in whole hundredths: 12.5 gives 1250, and a change within the same hundredth goes
    // unnoticed.
    s.fps = int32_t(100.0f * params_.fps);
    return s;
}

int EncoderImpl::ValidateRecord(const InputPicture& r) const {
    if (!r.luma || !r.chroma1 || r.width < 1 || r.height < 1 || r.stride < r.width) return kResultNull;
    if (r.fourcc == kFourccI420) {
        // Chroma rows round up for odd widths. A width of 5 needs 3 chroma samples, so a stride of
        // 5 (half is 2) is refused and 6 is accepted.
        if (!r.chroma2 || r.stride / 2 < (r.width + 1) / 2) return kResultNull;
    } else if (r.fourcc != kFourccNV12 && r.fourcc != kFourccNV21) {
        return kResultNull;
    }
    return 0;
}

// Flush has to come first, while the old sets and pictures still exist to finish and announce. The
// PPS is destroyed too, so BuildPicture must follow before anything is coded.
int EncoderImpl::BuildSequence() {
    Flush();
    PicParameterSet::Destroy(&pps_);
    SeqParameterSet::Destroy(&sps_);
    context_.activePps = nullptr;
    for (SliceEncoder& s : slices_) s.Free();
    pictures_.Release();
    if (SeqParameterSet::Create(&sps_) != 0 || !sps_) return kResultOutOfMemory;
    BuildSequenceParameterSet(*sps_, params_, ChooseLevel(params_));
    context_.activeSps = sps_;
    if (context_.ActivateSps() != 0) return kResultOutOfMemory;
    // Rounds width + 32 up to a multiple of 64, leaving room for 16 border samples on each side. A
    // width of 1280 gives 1344. It is set after ActivateSps and before the pictures are allocated.
    context_.lumaStride = (context_.width + 95) & ~63;
    if (pictures_.Allocate(false, params_.gopLength != 1, params_.preAnalysis != 0, params_.bFrames, 16, 16) != 0)
        return kResultOutOfMemory;
    // side_ is indexed by a picture's bufferIndex, so a store larger than side_ is refused.
    if (pictures_.pictureCount > int32_t(std::size(side_))) return kResultOutOfMemory;
    return 0;
}

// Needs sps_ and contextsInUse_ to be current. Contexts beyond the number in use are freed and
// stay empty.
int EncoderImpl::BuildPicture() {
    PicParameterSet::Destroy(&pps_);
    if (PicParameterSet::Create(&pps_) != 0 || !pps_) return kResultOutOfMemory;
    BuildPictureParameterSet(*pps_, *sps_, params_);
    context_.activePps = pps_;
    // A 1280x720 picture has 80 * 45 = 3600 macroblocks, so each context gets 3600 * 768 = 2764800
    // bytes. The product is taken in 64 bits.
    const uint64_t bytes = uint64_t{kBytesPerMacroblock} * sps_->PicSizeInMapUnits;
    for (int i = 0; i < kSliceContexts; ++i) {
        slices_[i].Free();
        if (i < contextsInUse_ && slices_[i].Allocate(uint32_t(bytes)) != 0) return kResultOutOfMemory;
    }
    return 0;
}

// A positive result from ApplyParameters means that values were adjusted, and coding goes on; a
// negative one ends the call. An early error return leaves the feedback options as they are for
// the next call.
int EncoderImpl::Encode(InputPicture* picture) {
    if (!picture) return kResultNull;
    if (!initialized_) return kResultNull;
    const int valid = VELTO::ApplyParameters(options_, params_);
    // The feedback arrays are bound to params_ but their lengths are not, so the counts must be
    // fetched before SubmitPicture copies the feedback.
    CopyFeedbackCounts(options_, params_);
    if (valid < 0) return valid;
    if (const int r = ValidateRecord(*picture); r != 0) return r;
    // Set before CurrentShape and BuildPicture, as the number of contexts is part of the shape and
    // decides how many buffers are allocated.
    contextsInUse_ = SliceContextsInUse(params_);
    const Shape shape = CurrentShape();
    int result = 0;
    if (!sps_ || !(shape == shape_)) {
        if (BuildSequence() != 0 || BuildPicture() != 0) {
            // Release clears initialized_ along with the half-built state; setting it again lets
            // the next Encode try the build once more without an Init.
            Release();
            initialized_ = true;
            return kResultOutOfMemory;
        }
        // Stored after both builds succeed. New sets take effect with an IDR picture, hence the
        // forced one.
        shape_ = shape;
        forceIdr_ = true;
    } else if (!pps_) {
        if (BuildPicture() != 0) return kResultOutOfMemory;
    }
    context_.activeSpsId = sps_->seq_parameter_set_id;
    context_.activePpsId = pps_->pic_parameter_set_id;
    if (callback_) AnnounceParameterChanges(callback_, options_, displayCounter_);
    SubmitPicture(*picture);
    // The source planes still belong to the caller, so the picture is coded before Encode returns.
    // With nothing queued this does nothing.
    EncodeQueued();
    // Feedback counts for one picture; SubmitPicture has already put a copy in side_.
    ResetFeedback(options_, params_);
    if (callback_) options_.ClearChanged();
    return result;
}

// Finds a free picture, copies the feedback next to it, works out the window to code and queues
// it. Input samples are not copied unless a fade is running.
int EncoderImpl::SubmitPicture(const InputPicture& r) {
    Picture* pic = pictures_.GetFreePicture();
    // Each round tries to free a picture by announcing the next one, which the callback may pull.
    // If none can be marked, the oldest waiting output is taken and dropped. The bound on tries
    // keeps the loop finite.
    for (int tries = 0; !pic && tries < pictures_.pictureCount + 1; ++tries) {
        if (pictures_.MarkNextForOutput() == 0) {
            NotifyReconstructed();
        } else if (!pictures_.TakeOutputPicture()) {
            break;  // nothing waits: the store holds only references
        }
        pic = pictures_.GetFreePicture();
    }
    if (!pic) return kResultOutOfMemory;
    PictureSide& side = side_[pic->bufferIndex];
    pic->displayNum = displayCounter_;
    std::memcpy(&side.feedback, &params_.feedback, sizeof side.feedback);
    EncoderFeedback& f = side.feedback;
    std::sort(f.refUse, f.refUse + std::clamp(f.refUseCount, 0, kFeedbackCapacity), std::greater<int32_t>());
    side.stale = 0;
    if (f.refUseCount > 0) {
        // Distance to the nearest frame listed in REF_USE. For picture 10 with frames 5 and 3
        // listed, the distances are 5 and 7, so the picture is stale; with frame 6 listed the
        // distance is 4 and it is not.
        int32_t smallest = INT32_MAX;
        for (int32_t i = 0; i < f.refUseCount && i < kFeedbackCapacity; ++i)
            smallest = std::min<int32_t>(smallest, int32_t(int64_t{pic->displayNum} - f.refUse[i]));
        side.stale = smallest > 4;
    }
    // The window of the record that is coded.
    const int32_t dx = r.width - params_.width, dy = r.height - params_.height;
    // Centres the window: a record 16 samples wider than the coded width starts 8 luma samples in.
    // An excess below 2 starts at 0.
    const int32_t cx = dx >= 2 ? dx / 2 : 0, cy = dy >= 2 ? dy / 2 : 0;
    SourcePicture& s = side.source;
    s.fourcc = r.fourcc;
    s.lumaStride = r.stride;
    // A record smaller than the coded size keeps its own dimensions, so no sample outside it is
    // addressed.
    s.width = std::min(params_.width, r.width);
    s.height = std::min(params_.height, r.height);
    s.luma = r.luma + cx + ptrdiff_t(r.stride) * cy;
    if (r.fourcc == kFourccI420) {
        s.chromaStride = r.stride / 2;
        s.chroma1 = r.chroma1 + cx / 2 + ptrdiff_t(s.chromaStride) * (cy / 2);
        s.chroma2 = r.chroma2 + cx / 2 + ptrdiff_t(s.chromaStride) * (cy / 2);
    } else {
        s.chromaStride = r.stride;
        // Halving and doubling keeps the offset even, so an interleaved pair is never split: cx =
        // 3 moves by 2 bytes.
        s.chroma1 = r.chroma1 + (cx / 2) * 2 + ptrdiff_t(r.stride) * (cy / 2);
        s.chroma2 = nullptr;
    }
    if (fadeLeft_ > 0) {
        FadeIn(*pic, side);
        --fadeLeft_;
    }
    queue_ = {};
    queue_.picture = pic;
    queued_ = true;
    results_.SetInt(kStatFramesAdded, results_.GetInt(kStatFramesAdded) + 1);
    return 0;
}

// Frame j of FADE_IN is scaled by j / FADE_IN, chroma around 127, in a copy
// inside the picture's own planes; the caller's buffers stay unchanged.
void EncoderImpl::FadeIn(Picture& pic, PictureSide& side) {
    // f starts at 0 and grows by one per frame. With FADE_IN 4, a luma sample of 200 becomes 0,
    // 50, 100 and 150 in the first four frames, and the fifth is untouched.
    const int32_t n = params_.fadeIn, f = n - fadeLeft_;
    SourcePicture& s = side.source;
    const int32_t stride = context_.lumaStride;
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x)
            pic.luma[ptrdiff_t(y) * stride + x] = uint8_t(s.luma[ptrdiff_t(y) * s.lumaStride + x] * f / n);
    const int32_t cw = (s.width + 1) / 2, ch = (s.height + 1) / 2;
    // A chroma sample of 227 at f = 1, n = 4 becomes 100 / 4 + 127 = 152.
    auto scale = [&](int v) { return uint8_t((v - 127) * f / n + 127); };
    for (int32_t y = 0; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x) {
            const ptrdiff_t at = ptrdiff_t(y) * stride + x;
            if (s.fourcc == kFourccI420) {
                pic.cb[at] = scale(s.chroma1[ptrdiff_t(y) * s.chromaStride + x]);
                pic.cr[at] = scale(s.chroma2[ptrdiff_t(y) * s.chromaStride + x]);
            } else {
                const uint8_t* uv = s.chroma1 + ptrdiff_t(y) * s.chromaStride + 2 * x;
                // NV12 stores Cb first and NV21 stores Cr first, so the pair is swapped for NV21.
                const int first = scale(uv[0]), second = scale(uv[1]);
                pic.cb[at] = uint8_t(s.fourcc == kFourccNV21 ? second : first);
                pic.cr[at] = uint8_t(s.fourcc == kFourccNV21 ? first : second);
            }
        }
    // From here on the source is the faded copy in planar form, whatever layout came in.
    s = {pic.luma, pic.cb, pic.cr, stride, stride, kFourccI420, s.width, s.height};
}

void EncoderImpl::EncodeQueued() {
    if (!queued_) return;
    queued_ = false;
    QueueEntry& e = queue_;
    const PictureSide& side = side_[e.picture->bufferIndex];
    // Counts coded frames, so a discarded one does not shift the GOP. With length 30, frames 0, 30
    // and 60 become IDR, and a forced IDR at 20 does not move the one at 30. Length 0 leaves just
    // the first frame and forced ones.
    const int32_t n = results_.GetInt(kStatFramesCoded);
    const bool idr = side.feedback.forceIdr || forceIdr_ ||
                     (params_.gopLength > 0 ? n % params_.gopLength == 0 : n == 0);
    e.type = idr ? kTypeI : kTypeP;
    e.idr = idr;
    e.nalRefIdc = idr ? 3 : 2;
    // A picture that lists its own display number is coded as a non-reference, and AdvanceCounters
    // then keeps frame_num.
    if (Contains(side.feedback.refRemove, side.feedback.refRemoveCount, e.picture->displayNum)) e.nalRefIdc = 0;
    if (idr) pocCounter_ = 0;
    e.pocLsb = pocCounter_;
    e.idrPicId = idrPicId_;
    e.frameNum = idr ? 0 : frameNum_;
    EncodeFrame(e);
    FinishFrame(e);
}

void EncoderImpl::SetupSliceHeader(SliceHeader& s, const QueueEntry& e) {
    std::memset(&s, 0, sizeof s);
    s.slice_type = uint8_t(e.type - 5);
    s.slice_type_raw = s.slice_type;
    s.pps = pps_;
    s.pic_parameter_set_id = pps_->pic_parameter_set_id;
    s.frame_num = uint32_t(e.frameNum);
    s.IdrPicFlag = int8_t(e.idr);
    s.idr_pic_id = uint32_t(e.idrPicId);
    s.nal_ref_idc = e.nalRefIdc;
    s.nal.nal_ref_idc = e.nalRefIdc;
    s.nal.nal_unit_type = e.idr ? kNalIdrSlice : kNalSlice;
    s.nal.idr_flag = e.idr;
    s.nal.no_inter_layer_pred_flag = s.nal.output_flag = 1;
    s.pic_order_cnt_lsb = uint32_t(e.pocLsb);
    if (s.slice_type == kSliceP) {
        // Limited by both the stored references and the speed: 3 references at speed 2, which
        // allows 4, give 3 and so a field of 2. The floor of 0 covers an empty store.
        const int32_t available = std::min(pictures_.CountReferences(), kMaxRefsBySpeed[params_.speed]);
        s.num_ref_idx_l0_active_minus1 = uint8_t(std::max(available - 1, 0));
    }
}

// Reads frameNumWrap, so UpdateFrameNumWrap must have run for this picture.
void EncoderImpl::FinishSliceHeader(SliceHeader& s, const QueueEntry& e) {
    // The value 3 ends the list of modifications, so the reference lists keep their initial order.
    for (auto& m : s.modification) m.modification_of_pic_nums_idc[0] = 3;
    s.luma_log2_weight_denom = s.chroma_log2_weight_denom = 6;
    if (s.nal_ref_idc != 0) {
        if (e.idr) {
            s.no_output_of_prior_pics_flag = 0;
            s.long_term_reference_flag = 0;
        } else {
            // A reference still holding the next frame_num is dropped so
            // that frame_num can wrap without a gap.
            const uint32_t maxFrameNum = sps_->MaxFrameNum();
            const int32_t next = int32_t((uint32_t(e.frameNum) + 1) % maxFrameNum);
            for (int32_t i = 0; i < pictures_.pictureCount; ++i) {
                const Picture& p = pictures_.pictures[i];
                if (p.refState != kShortTermReference || p.frameNum != next) continue;
                s.adaptive_ref_pic_marking_mode_flag = 1;
                s.mmco.memory_management_control_operation[0] = 1;
                // The syntax codes the distance minus one. With 16 frame numbers, current 4 and a
                // stored frame 5 from the previous cycle (wrapped to -11), this gives 4 - 1 + 11 =
                // 14. Operation 1 marks that frame unused, and the 0 after it ends the list.
                s.mmco.difference_of_pic_nums_minus1[0] = uint32_t(e.frameNum - 1 - p.frameNumWrap);
                s.mmco.memory_management_control_operation[1] = 0;
                break;
            }
        }
    }
    s.cabac_init_idc = 0;
    s.slice_qp_delta = 0;
    s.disable_deblocking_filter_idc = params_.speed > 14 ? 1 : 0;
}

void EncoderImpl::EncodeFrame(QueueEntry& e) {
    refUseMask_ = 0;
    // Cleared up front so that a discarded frame does not show the figures of the one before it.
    results_.SetInt(kOutFrameSize, 0);
    results_.SetBool(kOutIsIdrFrame, 0);
    results_.SetInt(kOutDisplayNum, 0);
    results_.SetInt(kOutRefIdxUsed, 0);
    results_.SetArrayCount(kOutRefFramesUsed, 0);
    for (int id : {kOutQp, kOutProfileIdc, kOutLevelIdc, kOutConstraintSet0}) results_.SetInt(id, 0);
    results_.SetString(kOutRcInfo, "");
    Picture* pic = e.picture;
    context_.currentPicture = pic;
    SliceHeader& s = context_.sliceRecords[0];
    SetupSliceHeader(s, e);
    // The order matters: wrapped frame numbers feed the initial lists and the marking in
    // FinishSliceHeader, and ModifyRefLists reads the commands written there.
    context_.SetFrameNum(s);
    context_.ComputePictureOrderCount(s);
    pictures_.UpdateFrameNumWrap(pic);
    pictures_.InitRefLists(s);
    FinishSliceHeader(s, e);
    pictures_.ModifyRefLists(s);
    // Mode 2 filters inside slices but not across their edges, so no context depends on samples of
    // another. A filter that is off stays off.
    if (contextsInUse_ > 1 && s.disable_deblocking_filter_idc == 0) s.disable_deblocking_filter_idc = 2;
    // Copied last, so that all contexts start from the complete header.
    for (int i = 1; i < contextsInUse_; ++i) context_.sliceRecords[i] = s;
}

void EncoderImpl::FinishFrame(QueueEntry& e) {
    const int32_t qp = params_.qp != 0 ? params_.qp : kFixedQpStandIn;
    const int32_t widthMbs = int32_t(sps_->pic_width_in_mbs_minus1) + 1;
    const int32_t heightMbs = int32_t(sps_->pic_height_in_map_units_minus1) + 1;
    const int32_t mbs = widthMbs * heightMbs;
    // Whole rows are shared out and the last context takes the rest. With 80 x 45 macroblocks and
    // 4 contexts, the first three get 11 rows (880 macroblocks each) and the last gets 2640 to
    // 3599. There are never more contexts than rows, so no share is empty.
    const int32_t per = widthMbs * (heightMbs / contextsInUse_);
    spsNal_ = ppsNal_ = {};
    for (int i = 0; i < kSliceContexts; ++i) {
        SliceEncoder& c = slices_[i];
        if (i < contextsInUse_)
            c.BeginFrame(i * per, i + 1 == contextsInUse_ ? mbs - 1 : (i + 1) * per - 1);
        else
            c.nalCount = 0;
    }
    SliceEncoder& first = slices_[0];
    // Both sets go into the first context's buffer ahead of its slices, so an IDR picture carries
    // what is needed to start decoding.
    if (e.idr) {
        NalWriter nal{};
        HeaderWriter::WriteSeqParameterSet(*sps_, first.bits, &first.outputPos, first.output.end, nal, spsNal_);
        HeaderWriter::WritePicParameterSet(*pps_, first.bits, &first.outputPos, first.output.end, nal, ppsNal_);
    }
    const SliceHeader& s = context_.sliceRecords[0];
    FrameSetup frame{};
    frame.params = &params_;
    frame.source = side_[e.picture->bufferIndex].source;
    frame.reference = s.slice_type == kSliceP && s.refPicListLength[0] > 0 ? s.RefPicList[0][0] : nullptr;
    frame.qp = qp;
    frame.deblock = s.disable_deblocking_filter_idc != 1;
    frame.contexts = contextsInUse_;
    frame.stale = side_[e.picture->bufferIndex].stale != 0;
    if (frame.deblock) context_.SetupDeblockThresholds(s);
    lastFrame_ = {};
    // A P picture whose list 0 is empty has nothing to predict from and is dropped in the same way
    // as an overflow.
    const bool codable = s.slice_type == kSliceI || frame.reference;
    bool overflow = !codable;
    for (int i = 0; i < contextsInUse_ && codable; ++i) {
        slices_[i].EncodeSlice(frame, lastFrame_.stats);
        overflow |= slices_[i].Overflowed();
        for (int k = 0; k < slices_[i].nalCount; ++k)
            lastFrame_.firstMb[lastFrame_.sliceCount++] = slices_[i].nalFirstMb[k];
    }
    for (int i = 0; i < contextsInUse_; ++i)
        refUseMask_ |= slices_[i].refUseMask;
    lastFrame_.overflow = overflow;
    if (!codable) context_.logger.Log(2, 0, "frame not coded: slices of this profile are not written yet");
    // No counter moves, so the next picture reuses this display number and frame_num. A lost IDR
    // is asked for again, as later pictures would depend on it.
    if (overflow) {
        DiscardFrame();
        if (e.idr) forceIdr_ = true;
        results_.SetInt(kOutDisplayNum, displayCounter_ - 1);
        return;
    }
    // Must come before OutputFrame, whose callbacks may read the results and pull the NAL units;
    // GetNal zeroes the sizes summed here.
    PublishFrameResults(qp);
    ++displayCounter_;
    results_.SetInt(kOutDisplayNum, displayCounter_ - 1);
    OutputFrame(e);
    AdvanceCounters(e);
    forceIdr_ = false;
}

void EncoderImpl::PublishFrameResults(int32_t qp) {
    int64_t size = int64_t{spsNal_.size} + ppsNal_.size;
    for (int i = 0; i < contextsInUse_; ++i)
        for (int k = 0; k < slices_[i].nalCount; ++k) size += slices_[i].nals[k].size;
    const SliceHeader& s = context_.sliceRecords[0];
    results_.SetInt(kOutFrameSize, int32_t(std::min<int64_t>(size, INT32_MAX)));
    results_.SetInt(kOutQp, qp);
    results_.SetBool(kOutIsIdrFrame, s.IdrPicFlag != 0);
    results_.SetInt(kOutRefIdxUsed, int32_t(refUseMask_));
    uint32_t count = 0;
    // Bit i of the mask stands for entry i of list 0: a mask of 5 reports the display numbers of
    // entries 0 and 2.
    for (int i = 0; i < sps_->max_num_ref_frames && i < 32; ++i) {
        if (!(refUseMask_ >> i & 1) || i >= s.refPicListLength[0] || !s.RefPicList[0][i]) continue;
        results_.SetArrayCount(kOutRefFramesUsed, count + 1);
        results_.SetArrayElement(kOutRefFramesUsed, count++, s.RefPicList[0][i]->displayNum);
    }
    results_.SetInt(kOutProfileIdc, sps_->profile_idc);
    results_.SetInt(kOutLevelIdc, sps_->level_idc);
    results_.SetInt(kOutConstraintSet0, sps_->constraint_set0_flag);
}

void EncoderImpl::OutputFrame(QueueEntry& e) {
    Picture* pic = e.picture;
    pic->neededForOutput = 1;
    results_.SetInt(kStatFramesCoded, results_.GetInt(kStatFramesCoded) + 1);
    const SliceHeader& s = context_.sliceRecords[0];
    pictures_.MarkDecodedPicture(s);
    NotifyNal();
    NotifyReconstructed();
    // Borders are needed just where a later P picture may predict from this one, which cannot
    // happen with a GOP of 1.
    if (e.nalRefIdc != 0 && params_.gopLength != 1) PadReference(*pic);
    context_.SavePocState(s);
}

// Chroma gets half the luma border, 8 samples, and uses the luma stride because all three planes
// share it.
void EncoderImpl::PadReference(Picture& pic) {
    const int32_t stride = context_.lumaStride;
    PadPlane(pic.luma, context_.width, context_.height, 16, 16, stride);
    PadPlane(pic.cb, context_.width / 2, context_.height / 2, 8, 8, stride);
    PadPlane(pic.cr, context_.width / 2, context_.height / 2, 8, 8, stride);
}

// Zeroed sizes make GetNal return kResultNone, and the picture gives up its reference and output
// state so that it can be reused. The NAL callback still runs, with a frame size of 0.
void EncoderImpl::DiscardFrame() {
    spsNal_.size = ppsNal_.size = 0;
    for (SliceEncoder& c : slices_) {
        for (NalUnit& u : c.nals) u.size = 0;
        c.nalCount = 0;
    }
    results_.SetInt(kOutFrameSize, 0);
    pictures_.ResetPictureState(context_.currentPicture);
    context_.currentPicture->neededForOutput = 0;
    NotifyNal();
}

void EncoderImpl::AdvanceCounters(const QueueEntry& e) {
    // Consecutive IDR pictures must differ in idr_pic_id, a 16-bit value: 65535 is followed by 0.
    if (e.idr) idrPicId_ = (idrPicId_ + 1) & 0xffff;
    // frame_num moves on after a reference picture. If 4 was a reference and 5 is not, the next
    // picture is 5 again.
    frameNum_ = e.nalRefIdc != 0 ? int32_t((uint32_t(e.frameNum) + 1) % sps_->MaxFrameNum()) : e.frameNum;
    pocCounter_ = int32_t((uint32_t(pocCounter_) + 1) % sps_->MaxPicOrderCntLsb());
}

void EncoderImpl::NotifyNal() { AnnounceNal(callback_, *this); }
void EncoderImpl::NotifyReconstructed() { AnnounceReconstructed(callback_, *this); }

// Hands out units in stream order: SPS, PPS, then the slices by context. A size of 0 marks a unit
// as taken, so each one is returned once and repeated calls end with kResultNone.
int EncoderImpl::GetNal(NalUnit* unit) {
    if (!unit) return kResultNull;
    for (NalUnit* r : {&spsNal_, &ppsNal_}) {
        if (r->size == 0) continue;
        *unit = *r;
        r->size = 0;
        return 0;
    }
    for (SliceEncoder& c : slices_)
        for (int k = 0; k < c.nalCount; ++k) {
            if (c.nals[k].size == 0) continue;
            *unit = c.nals[k];
            c.nals[k].size = 0;
            return 0;
        }
    return kResultNone;
}

int EncoderImpl::GetReconstructedPicture(OutputPicture* out) {
    if (!out) return kResultNull;
    if (!pictures_.pictures) return kResultNone;
    Picture* p = pictures_.TakeOutputPicture();
    if (!p) return kResultNone;
    const int32_t stride = context_.lumaStride;
    // The output includes the 16-sample border, so the start moves up and left, both dimensions
    // grow by 32 and the crop values by 16. The pointer leads into the encoder's own picture;
    // nothing is copied.
    out->data = p->luma - 16 - ptrdiff_t{16} * stride;
    out->width = context_.width + 32;
    out->height = context_.height + 32;
    out->stride = stride;
    out->cropLeft = context_.cropLeft + 16;
    out->cropTop = context_.cropTop + 16;
    out->cropRight = context_.cropRight + 16;
    out->cropBottom = context_.cropBottom + 16;
    return 0;
}

}  // namespace VELTO
