// Decoder interface, input buffering and access-unit decoding.
#include "decoder/decoder_impl.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/param_sets.h"
#include "decoder/slice_decoder.h"
#include "framework/codec_factory.h"
#include "framework/output_protocol.h"
#include "kernels/dsp_table.h"

namespace VELTO {

namespace {

// Starting point of the metric in ComputeQuality. An average squared error of one per sample
// yields exactly this value, and larger errors lower it.
constexpr double kNoErrorMetric = 48.1308036086791;

}  // namespace

DecoderImpl::DecoderImpl(DecoderCallback* callback, LogFunction log) : log_(log), callback_(callback) {
    // Decode already drops emulation prevention bytes while it gathers input, so the parser is
    // told not to strip them a second time.
    parser_.SetStripEmulation(false);
    parameters_.AddBool(kOptLowDelay, "DEC_LOW_DELAY", nullptr, 1);
    parameters_.AddInt(kOptConcealmentMode, "CONCEALMENT_MODE", nullptr, 0);
    parameters_.AddInt(kOptConcealmentGranularity, "CONCEALMENT_GRANULARITY", nullptr, 16);
    parameters_.AddBool(kOptConcealmentFilterMv, "CONCEALMENT_FILTER_MV", nullptr, 0);
    parameters_.AddIntArray(kOptStabilization, "DEC_STABILIZATION", 2, nullptr);
    parameters_.AddBool(kOptResidualLoss, "RESIDUAL_LOSS", nullptr, 0);
    parameters_.AddIntArray(kOptRefUse, "REF_USE", 16, nullptr);
    parameters_.AddInt(kOptDisplayNum, "DISPLAY_NUM", nullptr, 0);
    results_.AddString(kOptFrameInfo, "OUT_DEC_FRAME_INFO", sizeof frameInfo_, nullptr, "");
    results_.AddFloat(kOptQuality, "OUT_DEC_QUALITY", nullptr, 0.0f);
    results_.AddInt(kOptProfileIdc, "OUT_H264_PROFILE_IDC", nullptr, 0);
    results_.AddInt(kOptLevelIdc, "OUT_H264_LEVEL_IDC", nullptr, 0);

    // Allocations here do not throw. A failure leaves a null member behind, and NewDecoder checks
    // Valid() before it hands the object out.
    pending_.reset(new (std::nothrow) SliceHeader[kMaxPendingSlices]());
    layers_[0] = new (std::nothrow) CodecContext(0, 1, log);
    if (layers_[0]) buffers_[0] = new (std::nothrow) PictureBuffer(layers_[0]);
    context_ = layers_[0];
    buffer_ = buffers_[0];
    // The buffer is kInputGuard bytes longer than capacity_. The guard is filled with 0xFF, so a
    // read slightly past the gathered data meets ones rather than a run of zeros, and GrowInput
    // has to renew it whenever the end moves.
    input_ = static_cast<uint8_t*>(std::calloc(capacity_ + kInputGuard, 1));
    if (input_) std::memset(input_ + capacity_, 0xFF, kInputGuard);
    // Without the slice queue the input buffer is of no use, so it is released and input_ is left
    // null; the destructor can free a null pointer.
    if (!pending_) {
        std::free(input_);
        input_ = nullptr;
    }
}

DecoderImpl::~DecoderImpl() {
    std::free(input_);
    // The slice decoder goes before the buffers and contexts it worked on, and below each
    // PictureBuffer goes before the CodecContext it was constructed with.
    sliceDecoder_.reset();
    for (int i = 0; i < kDecoderLayers; ++i) {
        delete buffers_[i];
        delete layers_[i];
    }
}

// ---- Input ----

bool DecoderImpl::GrowInput(uint32_t chunk) {
    // Finds the first byte still needed. Queued slices point into this buffer and were added in
    // arrival order, so the first one marks the limit; otherwise it is the open unit, or nothing
    // at all when no unit is open.
    uint32_t oldest = nalOpen_ ? nalStart_ : writePos_;
    if (pendingCount_ > 0) oldest = static_cast<uint32_t>(pending_[0].nalData - input_);
    // Moving the data down frees exactly oldest bytes, so that is enough only when oldest is at
    // least chunk. Otherwise the buffer grows by kInputGrowth and nothing is moved down.
    if (oldest < chunk) {
        if (capacity_ > 0x7fffffffu - kInputGrowth - kInputGuard) return false;
        const uint32_t grown = capacity_ + kInputGrowth;
        auto* block = static_cast<uint8_t*>(std::realloc(input_, size_t{grown} + kInputGuard));
        if (!block) return false;
        for (int i = 0; i < pendingCount_; ++i) pending_[i].nalData = block + (pending_[i].nalData - input_);
        input_ = block;
        capacity_ = grown;
        // The old guard now lies inside the usable area, so a new one is written behind the new
        // end.
        std::memset(input_ + capacity_, 0xFF, kInputGuard);
        return true;
    }
    std::memmove(input_, input_ + oldest, writePos_ - oldest);
    // Queue entries hold raw pointers into the buffer and have to follow the move, as do the two
    // positions below.
    for (int i = 0; i < pendingCount_; ++i) pending_[i].nalData -= oldest;
    writePos_ -= oldest;
    // When no unit is open, nalStart_ can lie before the discarded range, and it is then set to
    // the start of the buffer instead of wrapping below zero.
    nalStart_ = nalStart_ >= oldest ? nalStart_ - oldest : 0;
    return true;
}

// Gathers bytes into units and processes each unit when the next start code arrives. Failures of
// single units go to lastResult, not to the return value, which is nonzero only when the buffer
// cannot grow. Null data counts as empty, so a call can carry just the end-of-stream signal.
int DecoderImpl::Decode(const uint8_t* data, uint32_t length, int endOfStream) {
    if (!Valid()) return 0;
    if (!data) length = 0;
    for (uint32_t done = 0; done < length;) {
        // Room is checked once per chunk, so the byte loop below can write without testing the
        // capacity.
        const uint32_t chunk = std::min(length - done, kInputChunk);
        if (writePos_ + chunk > capacity_ && !GrowInput(chunk)) {
            // The buffer cannot grow: drop what is gathered and start afresh.
            pendingCount_ = 0;
            writePos_ = nalStart_ = 0;
            nalOpen_ = false;
            startCodeState_ = 0xFFFFFF00u;
            return kMemOutOfMemory;
        }
        for (uint32_t i = 0; i < chunk; ++i) {
            const uint8_t b = data[done + i];
            // The upper three bytes of the state hold the last three input bytes and the low byte
            // is zero. From 0xFFFFFF00, the bytes 00 00 01 give 0xFFFF0000, 0xFF000000 and then
            // 0x100, the start code. The state survives between calls, so a start code may be
            // split across them.
            startCodeState_ = (startCodeState_ | b) << 8;
            // 0x300 means 00 00 03: the 03 is not stored, so units are kept unescaped. It stays in
            // the state, so a 01 that follows it is not taken for a start code.
            if (startCodeState_ == 0x300) continue;
            if (!nalDropping_) input_[writePos_++] = b;
            if (startCodeState_ != 0x100) {
                // An oversized unit is abandoned: its bytes are given back and the rest is skipped
                // until the next start code. Without this limit, input with no start codes would
                // make the buffer grow on and on.
                if (nalOpen_ && !nalDropping_ && writePos_ - nalStart_ > kMaxNalUnitBytes) {
                    nalDropping_ = true;
                    writePos_ = nalStart_;
                }
                continue;
            }
            if (nalDropping_) {
                nalDropping_ = false;
            } else if (nalOpen_) {
                // The 01 of the new start code was stored already. It is removed here, and the
                // loop then takes off its zeros together with any trailing zeros of the finished
                // unit.
                --writePos_;
                while (writePos_ > nalStart_ && input_[writePos_ - 1] == 0) --writePos_;
                lastResult = ProcessNalUnits(false);
            }
            nalStart_ = writePos_;
            nalOpen_ = true;
        }
        done += chunk;
    }
    // If the input ends right after a start code, no unit has begun and there is nothing to
    // process. Pictures still waiting for output are left to Flush.
    if (endOfStream && startCodeState_ != 0x100 && nalOpen_) {
        lastResult = ProcessNalUnits(true);
        nalOpen_ = false;
        nalDropping_ = false;
    }
    return 0;
}

// Returns true when the two slices belong to different pictures. The parameter set is looked up
// through b, the newer slice; if it is not found the slices count as the same picture.
bool DecoderImpl::CompareSliceHeaders(const SliceHeader& a, const SliceHeader& b) const {
    const SeqParameterSet* sps = parser_.GetSps(&b);
    if (!sps) return false;
    // Reference importance matters only as zero against nonzero: values 1 and 3 may occur in one
    // picture, 0 and 1 may not.
    if (a.frame_num != b.frame_num || a.pic_parameter_set_id != b.pic_parameter_set_id ||
        a.field_pic_flag != b.field_pic_flag || a.bottom_field_flag != b.bottom_field_flag ||
        a.IdrPicFlag != b.IdrPicFlag || a.idr_pic_id != b.idr_pic_id || (a.nal_ref_idc == 0) != (b.nal_ref_idc == 0))
        return true;
    // Which order-count fields are meaningful depends on the type. For type 2 none are sent, and
    // the fields compared above decide alone.
    if (sps->pic_order_cnt_type == 0)
        return a.pic_order_cnt_lsb != b.pic_order_cnt_lsb || a.delta_pic_order_cnt_bottom != b.delta_pic_order_cnt_bottom;
    if (sps->pic_order_cnt_type == 1)
        return a.delta_pic_order_cnt[0] != b.delta_pic_order_cnt[0] || a.delta_pic_order_cnt[1] != b.delta_pic_order_cnt[1];
    return false;
}

int DecoderImpl::ProcessNalUnits(bool final) {
    int result = 0;
    // The first round handles the gathered unit and moves nalStart_ past it. In the second the
    // length is zero, so the function returns, unless final is set: then the last branch closes
    // the open access unit.
    for (int round = 0; round < 2; ++round) {
        uint8_t* nal = input_ + nalStart_;
        const uint32_t length = writePos_ - nalStart_;
        if (length == 0 && !final) return result;
        uint8_t refIdc = 0, nalType = 0, payload = 0;
        bool bad = false;
        // Looks at the unit header before anything is parsed. A unit that fails here is dropped
        // without ending the access unit being gathered.
        if (length && parser_.InspectNalUnit(nal, length, &refIdc, &nalType, &payload) != 0) bad = true;
        if (bad) {
            result = kResultRefused;
        } else if (length && IsCodedSlice(payload)) {
            const bool parsed = parser_.ParseNalUnit(nal, length, &refIdc, &nalType, &payload) == 0;
            if (!parsed) {
                // A slice whose header fails ends the gathered access unit.
                result = kResultRefused;
                if (pendingCount_ > 0 || pictureOpen_) HandleAccessUnit();
            } else if (parser_.Slice().redundant_pic_cnt > 0) {
                // Redundant slices repeat a primary slice; they are not used.
            } else {
                const SliceHeader& slice = parser_.Slice();
                // A new picture is detected against the latest slice. When the queue was just
                // emptied into an open picture, openLast_ stands in for it.
                const SliceHeader* previous =
                    pendingCount_ > 0 ? &pending_[pendingCount_ - 1] : pictureOpen_ ? &openLast_ : nullptr;
                if (previous && CompareSliceHeaders(*previous, slice)) result = HandleAccessUnit();
                // A full queue of the same picture is decoded into it, and
                // gathering goes on.
                if (pendingCount_ == kMaxPendingSlices) result = DecodePendingSlices();
                // The header is copied because the parser reuses its record, but the payload is
                // not: nalData points into input_, and those bytes must stay until the slice is
                // decoded.
                SliceHeader& s = pending_[pendingCount_++];
                s = slice;
                s.nalData = nal;
                s.nalLength = length;
            }
        } else if (length && (payload == kNalPartitionB || payload == kNalPartitionC || payload == kNalPrefix)) {
            // Data partitions B and C and prefix units are not used.
        } else if (length && payload == kNalSei) {
            parser_.ParseNalUnit(nal, length, &refIdc, &nalType, &payload);
            for (uint32_t i = 0; i < parser_.SeiCount(); ++i) {
                const uint32_t type = *parser_.GetSeiMessage(static_cast<int>(i));
                // Refuses reads this flag and then lets a profile outside its list pass.
                if (type == 4) context_->userDataSeen = 1;
                // DecodeAccessUnit reads this flag and then does not treat a jump in frame_num as
                // lost pictures.
                if (type == 6) context_->recoveryPointSeen = 1;
            }
        } else {
            // Parameter sets, delimiters and the like end the access unit. It is decoded before
            // the unit is parsed, because a new parameter set could otherwise replace the one that
            // the gathered slices refer to.
            if (pendingCount_ > 0 || pictureOpen_) result = HandleAccessUnit();
            if (length) {
                result = parser_.ParseNalUnit(nal, length, &refIdc, &nalType, &payload);
                // A new sequence parameter set has to earn the profile exception again with its
                // own message.
                if (nalType == kNalSps) context_->userDataSeen = 0;
            }
        }
        nalStart_ = writePos_;
        if (result == kResultNone || length == 0) break;
    }
    return result;
}

int DecoderImpl::Flush() {
    if (!Valid()) return 0;
    nalStart_ = writePos_ < nalStart_ ? writePos_ : nalStart_;
    // Bytes stored while no unit is open are not a unit. Moving the start to the write position
    // gives length zero, so the call below just finishes the access unit.
    if (!nalOpen_) nalStart_ = writePos_;
    lastResult = ProcessNalUnits(true);
    nalOpen_ = false;
    while (buffer_->MarkNextForOutput() == 0) NotifyPicture();
    return 0;
}

void DecoderImpl::NotifyPicture() { AnnouncePicture(callback_, *this); }

// ---- Output ----

int DecoderImpl::GetPicture(OutputPicture* picture, int64_t timestamp) {
    if (!picture) return kResultNull;
    Picture* p = buffer_ ? buffer_->TakeOutputPicture() : nullptr;
    // An empty queue is a normal answer, and picture is left untouched then.
    if (!p) return kResultNone;
    FillPictureInfo(*p, picture);
    // Stabilization works when exactly two values are set. AllocateCurrentPicture applies the same
    // test to enable the histogram, whose medians are passed on here.
    if (parameters_.GetArrayCount(kOptStabilization) == 2) {
        const int32_t mx = parameters_.GetArrayElement(kOptStabilization, 0);
        const int32_t my = parameters_.GetArrayElement(kOptStabilization, 1);
        StabilizeOutputCrops(stabilizer_, mx, my, static_cast<float>(p->motionStats.medianX),
                             static_cast<float>(p->motionStats.medianY), timestamp, picture);
    }
    return kResultOk;
}

void DecoderImpl::FillPictureInfo(const Picture& p, OutputPicture* r) {
    const CodecContext& c = *context_;
    // Words 0 to 10; the spare word is not written.
    std::memset(r, 0, offsetof(OutputPicture, spare));
    // The output starts two rows above the picture and ends two rows below it, so height grows by
    // 4 and both vertical crops by 2. With 1088 rows and a bottom crop of 8, the caller sees 1092
    // rows with crops 2 and 10, which still leaves 1080 visible.
    r->data = p.luma - 2 * ptrdiff_t{c.lumaStride};
    r->qualityIndex = p.qualityIndex;
    r->width = c.width;
    r->height = c.height + 4;
    r->stride = c.lumaStride;
    r->cropLeft = c.cropLeft;
    r->cropTop = c.cropTop + 2;
    r->cropRight = c.cropRight;
    r->cropBottom = c.cropBottom + 2;
    r->layer = static_cast<uint32_t>(p.layerId);
    // Takes layerId apart as DecodeAccessUnit packed it, 8 * (16 * D + Q) + T. For D 1, Q 2 and T
    // 3 it is 147: 147 >> 7 is 1, and (147 >> 3) & 15 is 2.
    std::snprintf(frameInfo_, sizeof frameInfo_, "DId %d QId %d qualitymetric %.2f qualityindex %d pixelsnonlm %.0f",
                  p.layerId >> 7, (p.layerId >> 3) & 15, static_cast<double>(p.qualityMetric), p.qualityIndex,
                  static_cast<double>(p.qualityPixels));
    results_.SetString(kOptFrameInfo, frameInfo_);
    results_.SetFloat(kOptQuality, p.qualityMetric);
    // These come from the parameter set active now, at the time the picture is fetched.
    if (c.activeSps) {
        results_.SetInt(kOptProfileIdc, c.activeSps->profile_idc);
        results_.SetInt(kOptLevelIdc, c.activeSps->level_idc);
    }
}

// ---- Access units ----

int DecoderImpl::SelectLayer(SeqParameterSet** sps, PicParameterSet** pps) {
    // The first queued slice speaks for the whole access unit, so the queue must not be empty
    // here.
    const SliceHeader& first = pending_[0];
    *pps = parser_.GetPps(&first);
    *sps = parser_.GetSps(&first);
    if (!*sps || !*pps) return kResultRefused;
    const int layer = (16 * first.nal.dependency_id + first.nal.quality_id) & (kDecoderLayers - 1);
    // Contexts, buffers and parameter-set copies are made when a layer first appears and are kept.
    // If one allocation fails, those already made are reused on the next attempt.
    if (!layers_[layer]) {
        layers_[layer] = new (std::nothrow) CodecContext(0, 1, log_);
        if (!layers_[layer]) return kMemOutOfMemory;
    }
    if (!buffers_[layer]) {
        buffers_[layer] = new (std::nothrow) PictureBuffer(layers_[layer]);
        if (!buffers_[layer]) return kMemOutOfMemory;
    }
    if (!activeSps_[layer]) activeSps_[layer].reset(new (std::nothrow) SeqParameterSet());
    if (!activePps_[layer]) activePps_[layer].reset(new (std::nothrow) PicParameterSet());
    if (!activeSps_[layer] || !activePps_[layer]) return kMemOutOfMemory;
    // The switch happens once everything exists, so a failure above leaves the previous layer
    // selected.
    context_ = layers_[layer];
    buffer_ = buffers_[layer];
    layer_ = layer;
    return 0;
}

// Does not return null: it keeps freeing pictures until one is available. The only way out of the
// loop is a free picture, so the buffer must already hold allocated pictures.
Picture* DecoderImpl::AllocateCurrentPicture() {
    Picture* p = buffer_->GetFreePicture();
    while (!p) {
        // Gentlest step first: a waiting picture is announced for output. When none waits, the
        // oldest reference is given up, and when no reference is left either, all pictures are
        // reset.
        if (buffer_->MarkNextForOutput() == 0) {
            NotifyPicture();
        } else {
            if (buffer_->CountReferences() == 0) {
                // Nothing left to free: pictures the host keeps are taken back.
                for (int32_t i = 0; i < buffer_->pictureCount; ++i) buffer_->ResetPictureState(buffer_->GetPicture(i));
            } else {
                buffer_->RemoveOldestReference();
            }
        }
        p = buffer_->GetFreePicture();
    }
    context_->currentPicture = p;
    buffer_->UpdateFrameNumWrap(p);
    // Picture records are recycled, so the statistics and damage marks of the previous use have to
    // be cleared before slices or concealment add to them.
    p->motionStats = PictureMotionStats{};
    histogram_.Reset(parameters_.GetArrayCount(kOptStabilization) == 2 ? 1 : 0);
    p->qualitySums[0] = p->qualitySums[1] = 0;
    p->qualityMetric = 0;
    p->qualityPixels = 0;
    p->qualityIndex = 0;
    p->decoderFlag = 0;
    p->sourceDisplayNum = -1;
    const int32_t mode = ConcealmentMode();
    const bool side = PrepareSideBuffers(*p, mode);
    // Without complete side buffers the tracker gets mode 0 and stays inactive, although the
    // concealment mode itself is still in force for plain copying.
    damage_.Reset(context_->width / 16, context_->height / 16, side ? mode : 0);
    return p;
}

int32_t DecoderImpl::ConcealmentMode() const {
    const int32_t mode = parameters_.GetInt(kOptConcealmentMode);
    // An option value such as 5 or -1 acts as 0, that is, no concealment.
    return mode >= 0 && mode <= 3 ? mode : 0;
}

int32_t DecoderImpl::ConcealmentGranularity() const {
    const int32_t g = parameters_.GetInt(kOptConcealmentGranularity);
    return g == 16 || g == 8 || g == 4 ? g : 16;
}

// The concealment side buffers of a picture, made once and kept: status map,
// motion and reference fields, the distortion field and, under mode 2, the
// reference indices. Status and distortion start cleared for every picture
// (also while concealment is off, so stale motion is never taken as usable).
bool DecoderImpl::PrepareSideBuffers(Picture& p, int32_t mode) {
    MemoryManager& mm = context_->memoryManager;
    const int64_t mbs = int64_t{context_->width / 16} * (context_->height / 16);
    // The limit keeps 64 * n within 32 bits. If the size is out of range, n is 0 and nothing is
    // allocated or cleared.
    const bool sized = mbs > 0 && mbs <= int64_t{UINT32_MAX / 64};
    const uint32_t n = sized ? uint32_t(mbs) : 0;
    if (mode != 0 && sized) {
        // Sizes per macroblock: one status byte, and 64 bytes in each of the other fields, which
        // is 4 bytes for each of its 16 blocks. A motion entry is a pair of 16-bit components.
        // Buffers already present are kept.
        bool ok = (p.mbTypes || mm.AllocAligned(&p.mbTypes, n) == kMemOk) &&
                  (p.motionField || mm.AllocAligned(&p.motionField, 64 * n) == kMemOk) &&
                  (p.refIds || mm.AllocAligned(&p.refIds, 64 * n) == kMemOk) &&
                  (p.blockData || mm.AllocAligned(&p.blockData, 64 * n) == kMemOk);
        if (ok && mode == 2 && !p.blockFlags) ok = mm.AllocAligned(&p.blockFlags, 16 * n) == kMemOk;
        // All or nothing: if one allocation fails the whole set is released, so later code does
        // not meet a partly equipped picture.
        if (!ok) {
            if (p.mbTypes) mm.FreeAligned(&p.mbTypes);
            if (p.motionField) mm.FreeAligned(&p.motionField);
            if (p.refIds) mm.FreeAligned(&p.refIds);
            if (p.blockData) mm.FreeAligned(&p.blockData);
            if (p.blockFlags) mm.FreeAligned(&p.blockFlags);
        }
    }
    if (p.mbTypes) std::memset(p.mbTypes, 0, n);
    if (p.blockData) std::memset(p.blockData, 0, 64 * size_t(n));
    return mode != 0 && p.mbTypes && p.motionField && p.refIds && p.blockData;
}

namespace {

bool IsFlat(const uint8_t* list, int n) {
    for (int i = 0; i < n; ++i)
        if (list[i] != 16) return false;
    return true;
}

}  // namespace

// Decides from the headers alone whether the access unit needs something this decoder does not
// support. It changes no state, which lets DecodeAccessUnit call it before activating anything.
bool DecoderImpl::Refuses(const SeqParameterSet& sps, const PicParameterSet& pps) const {
    static const uint8_t kProfiles[] = {66, 77, 100, 110, 122, 244, 83, 86};
    const bool knownProfile = std::find(std::begin(kProfiles), std::end(kProfiles), sps.profile_idc) != std::end(kProfiles);
    // A profile outside the list is still accepted if the stream declares Baseline compatibility
    // or user data was seen before.
    bool refuse = (!knownProfile && !sps.constraint_set0_flag && !context_->userDataSeen) ||
                  pps.num_slice_groups_minus1 > 0 || sps.chroma_format_idc != 1 || sps.bit_depth_luma_minus8 != 0 ||
                  sps.bit_depth_chroma_minus8 != 0 || !sps.frame_mbs_only_flag ||
                  sps.qpprime_y_zero_transform_bypass_flag || sps.separate_colour_plane_flag;
    // The scaling lists in effect (Table 7-2 fall-back rules applied when the
    // sets were parsed) must all be Flat_16; the 8x8 lists count where the
    // 8x8 transform may be used.
    const auto& l4 = pps.pic_scaling_matrix_present_flag ? pps.scaling_list_4x4 : sps.scaling_list_4x4;
    const auto& l8 = pps.pic_scaling_matrix_present_flag ? pps.scaling_list_8x8 : sps.scaling_list_8x8;
    for (int i = 0; i < 6; ++i) refuse |= !IsFlat(l4[i], 16);
    // Two 8x8 lists are enough because only 4:2:0 passes the test above; they are ignored when the
    // picture cannot use the 8x8 transform.
    for (int i = 0; i < 2 && pps.transform_8x8_mode_flag; ++i) refuse |= !IsFlat(l8[i], 64);
    for (int i = 0; i < pendingCount_; ++i) {
        const SliceHeader& s = pending_[i];
        refuse |= s.slice_type != kSliceP && s.slice_type != kSliceI;
        refuse |= s.nal.no_inter_layer_pred_flag == 0;
        refuse |= s.nal.nal_unit_type == kNalPartitionA;  // data partitioning is not decoded
    }
    return refuse;
}

bool DecoderImpl::StorageFits(const SeqParameterSet& sps, int32_t pictures) const {
    // Widened to 64 bits before multiplying, so extreme header values cannot wrap and slip under
    // the limit. 120 x 68 macroblocks with 5 pictures count as 40800.
    const int64_t mbs = (int64_t{sps.pic_width_in_mbs_minus1} + 1) * (int64_t{sps.pic_height_in_map_units_minus1} + 1) *
                        (2 - sps.frame_mbs_only_flag);
    const int64_t layer = mbs * std::max<int32_t>(pictures, 1);
    if (layer > kMaxLayerStorageMbs) return false;
    int64_t others = 0;
    for (int i = 0; i < kDecoderLayers; ++i) {
        // The selected layer is left out because its present storage would be replaced by the size
        // being tested, not added to it.
        if (i == layer_ || !buffers_[i] || !layers_[i]) continue;
        others += int64_t{buffers_[i]->pictureCount} * (layers_[i]->width / 16) * (layers_[i]->height / 16);
    }
    return others + layer <= kMaxTotalStorageMbs;
}

// Prepares the picture and decodes no slice: it selects the layer, checks support and storage,
// activates the parameter sets, fills frame_num gaps, computes the order count and allocates.
// DecodePendingSlices does the rest if this succeeds.
int DecoderImpl::DecodeAccessUnit() {
    SeqParameterSet* sps = nullptr;
    PicParameterSet* pps = nullptr;
    if (int r = SelectLayer(&sps, &pps); r != 0) return r == kMemOutOfMemory ? r : kResultRefused;
    CodecContext& c = *context_;
    c.currentPicture = nullptr;
    if (pps->pic_size_in_map_units_minus1 + 1 != sps->PicSizeInMapUnits) return kResultRefused;
    // A refused access unit changes nothing: no activation, no picture, no
    // marking, order-count and frame_num state as they were.
    if (Refuses(*sps, *pps)) return kResultUnsupported;
    const SliceHeader& first = pending_[0];
    // Has to be read before the activation below sets both pointers. The first picture has no
    // predecessor to measure a gap against.
    const bool firstPicture = !c.activeSps || !c.activePps;
    const bool idrOrRecovery = first.IdrPicFlag || c.recoveryPointSeen;

    // Without a callback low delay is forced, whatever the option says.
    const bool lowDelay = callback_ ? parameters_.GetBool(kOptLowDelay) != 0 : true;
    int32_t reorder = 0, count = 0, refs = 0;
    PictureBuffer::DeriveDpbSize(*sps, lowDelay, &reorder, &count, &refs);
    const int32_t width = 16 * (int32_t(sps->pic_width_in_mbs_minus1) + 1);
    const int32_t height = 16 * (2 - sps->frame_mbs_only_flag) * (int32_t(sps->pic_height_in_map_units_minus1) + 1);
    if (!StorageFits(*sps, count)) return kResultRefused;
    // A parameter set can change its content and keep its id. Comparing the derived values catches
    // that, and 255, which is outside the valid ids 0 to 31, forces a new activation.
    if (width != c.width || height != c.height || sps->chroma_format_idc != c.chromaFormatIdc ||
        reorder != buffer_->reorderDepth || count != buffer_->pictureCount || refs != buffer_->numRefFrames)
        c.activeSpsId = 255;

    *activeSps_[layer_] = *sps;
    *activePps_[layer_] = *pps;
    activePps_[layer_]->slice_group_id = nullptr;  // owned by the parser's record
    activePps_[layer_]->sps = activeSps_[layer_].get();
    c.activeSps = activeSps_[layer_].get();
    c.activePps = activePps_[layer_].get();
    // Reallocation discards the old pictures, so those still waiting are announced first.
    if (c.activeSpsId != sps->seq_parameter_set_id) {
        while (buffer_->MarkNextForOutput() == 0) NotifyPicture();
        if (int r = c.ActivateSps(); r != 0) {
            c.activeSps = nullptr;
            return r;
        }
        // Rounds the width up to a multiple of 64: 720 becomes 768 and 1280 stays.
        c.lumaStride = (c.width + 63) & ~63;
        if (int r = buffer_->Allocate(lowDelay, false, false, 0, 0, 2); r != 0) {
            c.activeSps = nullptr;
            c.activeSpsId = 255;
            return r;
        }
        // The index referred to a picture of the old storage and must not serve as a concealment
        // source.
        lastPicture_ = -1;
    }

    c.SetFrameNum(first);
    // A frame_num equal to the previous reference or one above it is normal; anything else means
    // missing pictures. With 5 before and 8 now, placeholders are made for 6 and 7. The modulo
    // accepts the wrap from 15 to 0 when the maximum is 16.
    if (!firstPicture && !idrOrRecovery && c.poc.frameNum != prevRefFrameNum_ &&
        c.poc.frameNum != (prevRefFrameNum_ + 1) % std::max(c.poc.maxFrameNum, 1)) {
        ConcealFrameGap();
        // The placeholders put their own frame_num into the context, so that of the real picture
        // is set again. The order count follows after this because they advance its state as well.
        c.SetFrameNum(first);
    }
    c.ComputePictureOrderCount(first);
    Picture* p = AllocateCurrentPicture();
    p->displayNum = parameters_.GetInt(kOptDisplayNum);
    p->layerId = 8 * (16 * first.nal.dependency_id + first.nal.quality_id) + first.nal.temporal_id;
    c.ClearNeighbourRows(0);
    // Recorded after everything succeeded, so the next access unit with this id can skip the
    // activation.
    c.activeSpsId = sps->seq_parameter_set_id;
    c.activePpsId = pps->pic_parameter_set_id;

    return kResultOk;
}

// Decodes the queue into the open picture and empties it, but does not close the picture. It runs
// when the queue is full and when the access unit ends, so one picture may take several calls.
// openResult_ carries the outcome of the set-up across them.
int DecoderImpl::DecodePendingSlices() {
    if (pendingCount_ == 0) return openResult_;
    if (!pictureOpen_) {
        // The first slices of a picture: set-up (or refusal) and allocation.
        pictureOpen_ = true;
        // Kept apart because the queue is reused for later slices, while FinishAccessUnit still
        // needs the first header for marking.
        openFirst_ = pending_[0];
        slicesInPicture_ = 0;
        openResult_ = DecodeAccessUnit();
        if (openResult_ == 0) {
            if (!sliceDecoder_) sliceDecoder_.reset(new (std::nothrow) SliceDecoder());
            if (sliceDecoder_) {
                sliceDecoder_->motionHistogram = histogram_.enabled ? &histogram_ : nullptr;
                sliceDecoder_->damage = damage_.Active() ? &damage_ : nullptr;
                sliceDecoder_->BeginPicture(context_->width / 16, context_->height / 16);
            }
        }
    }
    openLast_ = pending_[pendingCount_ - 1];
    Picture* cur = context_->currentPicture;
    // After a failed set-up the slices are dropped, and so are later batches of the same picture,
    // since openResult_ stays set until FinishAccessUnit.
    if (openResult_ == 0 && cur) {
        // Slices are taken by rising first macroblock, whatever order they arrived in. Among equal
        // starts the latest arrival wins and the others are skipped: for starts 40, 0, 20, 0 the
        // queue entries 3, 2 and 0 are decoded, and entry 1 is not.
        int64_t last = -1;
        for (int n = 0; n < pendingCount_ && sliceDecoder_; ++n) {
            int pick = -1;
            for (int i = 0; i < pendingCount_; ++i) {
                const int64_t f = pending_[i].first_mb_in_slice;
                if (f > last && (pick < 0 || f <= int64_t{pending_[pick].first_mb_in_slice})) pick = i;
            }
            if (pick < 0) break;
            SliceHeader& s = pending_[pick];
            last = s.first_mb_in_slice;
            // The order matters: the default list comes first, the commands of the slice reorder
            // it, and the host's choice replaces entries in the result.
            buffer_->InitRefLists(s);
            buffer_->ModifyRefLists(s);
            ApplyRefUse(s);
            // Slice numbers tell neighbours apart; kNoSlice marks none.
            const int number = static_cast<int>(slicesInPicture_++ % kNoSlice);
            const int sr = sliceDecoder_->DecodeSlice(s, number, *context_, *buffer_,
                                                      parameters_.GetBool(kOptResidualLoss) != 0);
            // A failed slice marks the picture as damaged but does not stop the remaining ones.
            // FillUndecodedMacroblocks later covers what was not decoded.
            if (sr != kResultOk) {
                cur->qualityIndex = 2;
                cur->decoderFlag = 1;
            }
        }
        if (!sliceDecoder_) {
            cur->qualityIndex = 2;
            cur->decoderFlag = 1;
        }
    }
    pendingCount_ = 0;
    return openResult_;
}

// "REF_USE" names, by display number, the picture to use at each list-0
// index; entries naming the current picture, a picture that is not a
// reference, or an index the slice does not use are ignored.
void DecoderImpl::ApplyRefUse(SliceHeader& s) {
    const uint32_t uses = parameters_.GetArrayCount(kOptRefUse);
    const uint32_t active = uint32_t{s.num_ref_idx_l0_active_minus1} + 1;
    // Bounded by the number of values set, by the active list length and by the array itself. With
    // two active references, a third value has no effect.
    for (uint32_t i = 0; i < uses && i < active && i < kMaxRefListEntries; ++i) {
        Picture* ref = buffer_->FindByDisplayNum(parameters_.GetArrayElement(kOptRefUse, i));
        if (!ref || ref == context_->currentPicture || ref->refState == kUnusedForReference) continue;
        s.RefPicList[0][i] = ref;
    }
}

int DecoderImpl::HandleAccessUnit() {
    // The result is saved here because FinishAccessUnit resets openResult_.
    const int r = DecodePendingSlices();
    if (Picture* cur = context_->currentPicture; cur && histogram_.enabled) {
        // The medians are taken once all slices have added their vectors; GetPicture later hands
        // them to the stabilizer.
        histogram_.Evaluate();
        cur->motionStats.medianX = histogram_.medianX;
        cur->motionStats.medianY = histogram_.medianY;
    }
    if (Picture* cur = context_->currentPicture) {
        cur->neededForOutput = 1;
        if (r != 0) cur->inUse = 0;
    }
    FinishAccessUnit();
    return r;
}

// Removes an older short-term reference with the same frame_num as the current picture, ahead of
// the regular marking. Non-reference, IDR and explicitly marked pictures are left alone.
void DecoderImpl::MarkingPrelude(const SliceHeader& first) {
    CodecContext& c = *context_;
    if (first.nal_ref_idc == 0 || first.IdrPicFlag || first.adaptive_ref_pic_marking_mode_flag) return;
    Picture* same = nullptr;
    int32_t smallestWrap = INT32_MAX;
    for (int32_t i = 0; i < buffer_->pictureCount; ++i) {
        Picture* p = buffer_->GetPicture(i);
        if (p == c.currentPicture || p->refState != kShortTermReference) continue;
        smallestWrap = std::min(smallestWrap, p->frameNumWrap);
        if (p->frameNum == c.poc.frameNum) same = p;
    }
    if (!same) return;
    const int32_t maxRefs = std::max<int32_t>(c.activeSps->max_num_ref_frames, 1);
    // When the references are full, the sliding window drops the one with the smallest
    // frameNumWrap. If that is the duplicate, it goes anyway, and unmarking it here as well would
    // cost a second reference.
    if (same->frameNumWrap == smallestWrap && buffer_->CountReferences() >= maxRefs) return;
    buffer_->UnmarkPicture(same);
}

// Closes the picture. Missing macroblocks are filled before the quality is computed, because the
// estimate needs their samples and list entries, and both come before marking and the
// announcement, so the host gets final values.
int DecoderImpl::FinishAccessUnit() {
    CodecContext& c = *context_;
    if (Picture* cur = c.currentPicture) {
        const SliceHeader& first = openFirst_;
        FillUndecodedMacroblocks(*cur);
        ComputeQuality(*cur);
        MarkingPrelude(first);
        buffer_->MarkDecodedPicture(first);
        NotifyPicture();
        // After memory_management_control_operation 5 the picture counts as
        // frame_num 0 (prevRefFrameNum of the next picture).
        const bool mmco5 = c.ResetPocAfterMmco5();
        c.SavePocState(first);
        lastPicture_ = cur->bufferIndex;
        displayCounter_ = cur->displayNum;
        // Non-reference pictures do not move the point from which DecodeAccessUnit measures gaps.
        if (first.nal_ref_idc) prevRefFrameNum_ = mmco5 ? 0 : static_cast<int32_t>(first.frame_num);
    }
    // From here on the reset also runs when no picture was allocated, so a refused access unit
    // leaves no queued slices behind.
    c.currentPicture = nullptr;
    pendingCount_ = 0;
    pictureOpen_ = false;
    openResult_ = 0;
    parser_.Reset();
    // RESIDUAL_LOSS and REF_USE apply to one access unit and must be set again for the next.
    parameters_.SetBool(kOptResidualLoss, 0);
    parameters_.SetArrayCount(kOptRefUse, 0);
    return 0;
}

// ---- Concealment ----

// Macroblocks no slice decoded: the picture is badly damaged; under modes 1
// to 3 they repeat the last decoded picture and their blocks are listed.
void DecoderImpl::FillUndecodedMacroblocks(Picture& p) {
    if (!sliceDecoder_) return;
    const CodecContext& c = *context_;
    const int32_t widthMbs = c.width / 16, heightMbs = c.height / 16;
    Picture* source = buffer_->GetPicture(lastPicture_);
    // The last picture cannot serve if its storage was recycled for the current one. Without a
    // source the macroblocks are still flagged as damaged, but not filled.
    if (source && (source == &p || !source->luma || !p.luma)) source = nullptr;
    const int32_t mode = ConcealmentMode();
    const bool track = damage_.Active() && p.mbTypes;
    const int32_t fw = 4 * widthMbs;
    for (int32_t addr = 0; addr < widthMbs * heightMbs; ++addr) {
        if (sliceDecoder_->Decoded(addr)) continue;
        p.qualityIndex = 2;
        p.decoderFlag = 1;
        if (mode == 0 || !source) continue;
        const int32_t mx = addr % widthMbs, my = addr / widthMbs;
        const ptrdiff_t luma = ptrdiff_t{16} * my * c.lumaStride + 16 * mx;
        // The chroma planes use the luma stride as well, so a row step is the same there, with
        // half as many rows and columns per macroblock.
        const ptrdiff_t chroma = ptrdiff_t{8} * my * c.lumaStride + 8 * mx;
        g_DspTable.copyBlock[2](p.luma + luma, c.lumaStride, source->luma + luma, c.lumaStride, 16);
        g_DspTable.copyBlock[1](p.cb + chroma, c.lumaStride, source->cb + chroma, c.lumaStride, 8);
        g_DspTable.copyBlock[1](p.cr + chroma, c.lumaStride, source->cr + chroma, c.lumaStride, 8);
        if (!track) continue;
        // The copy is recorded as what it amounts to, a skipped macroblock with zero motion from
        // the source, so later pictures can estimate from it.
        p.mbTypes[addr] = kClassPSkip;
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t k = 0; k < 4; ++k) {
                const int32_t bx = 4 * mx + k, by = 4 * my + r;
                const uint32_t b = uint32_t(by) * uint32_t(fw) + uint32_t(bx);
                p.motionField[2 * b] = p.motionField[2 * b + 1] = 0;
                p.refIds[b] = source->displayNum;
                if (p.blockFlags) p.blockFlags[b] = 0;
                damage_.List(b, source->bufferIndex);
                // From mode 2 on the copy also takes over the distortion of the source, read with
                // a zero vector. This stores into the field, so it has to precede the additions in
                // ComputeQuality.
                if (damage_.mode() >= 2) p.qualitySums[0] += double(PropagateInterDistortion(p, *source, damage_, 0, 0, bx, by));
            }
    }
}

void DecoderImpl::ComputeQuality(Picture& p) {
    const CodecContext& c = *context_;
    // Intact pictures skip the estimate and keep only what was propagated during decoding. Fully
    // concealed pictures are measured under mode 2, where their motion was extrapolated.
    if (damage_.Active() && (p.decoderFlag || (p.concealed && damage_.mode() == 2))) {
        const PlaneGeometry g{c.width, c.height, c.lumaStride};
        // Listed blocks against the intact samples around them.
        for (uint32_t b : damage_.Damaged()) {
            const uint64_t d = BlockSsd(damage_, p, *buffer_, g, b, false);
            AddDistortion(p, b, d);
            p.qualitySums[0] += double(d);
        }
        // Intra macroblocks inherit from what they predict from.
        if (!c.activePps || !c.activePps->constrained_intra_pred_flag)
            for (const IntraEntry& e : damage_.Intra()) p.qualitySums[1] += double(PropagateIntraDistortion(p, damage_, e));
        // Edges between listed blocks that move apart.
        if (damage_.concealedPredicted > 0 || p.concealed)
            for (uint32_t b : damage_.Damaged()) {
                const uint64_t d = BlockSsd(damage_, p, *buffer_, g, b, true);
                AddDistortion(p, b, d);
                p.qualitySums[0] += double(d);
            }
    }
    const double area = std::max(1.0, double(c.width) * c.height);
    // Adding 1 keeps the logarithm finite for an error of zero. An average error of 100 per sample
    // gives about 48.13 - 20 = 28.13, which is below 30 and therefore index 2.
    const double metric = kNoErrorMetric - 10.0 * std::log10((p.qualitySums[0] + p.qualitySums[1] + 1.0) / area);
    // A copied picture keeps the metric that ConcealPicture took from its source; its own sums say
    // nothing about the copy.
    if (!p.concealed || p.sourceDisplayNum < 0) p.qualityMetric = static_cast<float>(metric);
    if (p.qualityMetric < 30.0f)
        p.qualityIndex = 2;
    else if (p.qualityIndex <= 0 && p.decoderFlag)
        p.qualityIndex = 1;
}

// Vectors of a lost picture from the motion of the last decoded one, per
// concealment cell, scaled by the display-number distances when they allow
// it, optionally median-filtered; every macroblock is marked concealed.
void DecoderImpl::ExtrapolateMotion(Picture& p, const Picture& source) {
    const CodecContext& c = *context_;
    // A cell covers s x s blocks: 16 samples make 4, 8 make 2 and 4 make 1.
    const int32_t cell = grid_.granularity, s = cell / 4;
    const int32_t widthMbs = c.width / 16, heightMbs = c.height / 16;
    const int32_t fw = 4 * widthMbs, fh = 4 * heightMbs;
    const int32_t cellsX = fw / s, cellsY = fh / s;
    bool found = false;
    int32_t newest = 0;
    // Looks for the highest display number that the source predicts from, sampling the top left
    // block of every cell. Cells with a type up to kClassIPcm or a negative reference number are
    // skipped.
    for (int32_t cy = 0; cy < cellsY; ++cy)
        for (int32_t cx = 0; cx < cellsX; ++cx) {
            const int32_t bx = s * cx, by = s * cy;
            if (source.mbTypes[(by / 4) * widthMbs + bx / 4] <= kClassIPcm) continue;
            const int32_t id = source.refIds[size_t(by) * size_t(fw) + size_t(bx)];
            if (id < 0) continue;
            newest = found ? std::max(newest, id) : id;
            found = true;
        }
    const int32_t dt = p.displayNum - source.displayNum;
    const int32_t ds = source.displayNum - newest;
    // Scaling assumes steady motion and needs both distances positive. If picture 10 predicts from
    // 8 and picture 11 is lost, dt is 1 and ds is 2, so a component of 6 becomes 3. Otherwise the
    // vector is used as it is.
    const bool scale = found && ds > 0 && dt > 0;
    const int32_t wanted = found ? newest : ANY_REFERENCE;
    for (int32_t cy = 0; cy < cellsY; ++cy)
        for (int32_t cx = 0; cx < cellsX; ++cx) {
            PackedMv mv = 0;
            PredictConcealmentMotion(grid_, &mv, cx, cy, source, wanted);
            int64_t x = MvX(mv), y = MvY(mv);
            if (scale) {
                // The product is formed in 64 bits and clamped, as the motion field holds 16-bit
                // components.
                x = std::clamp<int64_t>(x * dt / ds, INT16_MIN, INT16_MAX);
                y = std::clamp<int64_t>(y * dt / ds, INT16_MIN, INT16_MAX);
            }
            for (int32_t by = s * cy; by < s * cy + s; ++by)
                for (int32_t bx = s * cx; bx < s * cx + s; ++bx) {
                    const size_t b = size_t(by) * size_t(fw) + size_t(bx);
                    p.motionField[2 * b] = int16_t(x);
                    p.motionField[2 * b + 1] = int16_t(y);
                    // The lost picture predicts from the source itself, not from the picture the
                    // source used.
                    p.refIds[b] = source.displayNum;
                    if (p.blockFlags) p.blockFlags[b] = 0;
                }
        }
    std::memset(p.mbTypes, kClassPSkip, size_t(widthMbs) * size_t(heightMbs));
    if (!grid_.filterMotion) return;
    // The filter works on packed vectors, so the field is converted to a temporary copy and
    // written back. The last argument grows as cells shrink: 3 for 16, 5 for 8 and 7 for 4.
    std::vector<PackedMv> field(size_t(fw) * size_t(fh));
    for (size_t b = 0; b < field.size(); ++b) field[b] = PackMv(p.motionField[2 * b], p.motionField[2 * b + 1]);
    FilterConcealmentMotion(grid_, field.data(), fw, fh, cell == 16 ? 3 : cell == 8 ? 5 : 7);
    for (size_t b = 0; b < field.size(); ++b) {
        p.motionField[2 * b] = MvX(field[b]);
        p.motionField[2 * b + 1] = MvY(field[b]);
    }
}

// Fills a lost picture from the last decoded one, by motion extrapolation when that is possible
// and otherwise by copying. It returns kResultNone before changing anything if there is no usable
// source.
int DecoderImpl::ConcealPicture(Picture* picture, bool extrapolate) {
    Picture* source = buffer_->GetPicture(lastPicture_);
    if (!source || !picture || source == picture) return kResultNone;
    if (!source->luma || !picture->luma || !source->cb || !source->cr || !picture->cb || !picture->cr)
        return kResultNone;
    const int32_t mode = ConcealmentMode();
    grid_.Init(context_);
    grid_.SetGeometry(mode, ConcealmentGranularity(), parameters_.GetBool(kOptConcealmentFilterMv) ? 1 : 0, 4);
    const bool sourceFields = source->mbTypes && source->motionField && source->refIds;
    const bool ownFields = picture->mbTypes && picture->motionField && picture->refIds && damage_.Active();
    // Extrapolation needs the motion fields of both pictures and a slice decoder to predict with.
    // If one is missing, control falls through to the copy.
    if (extrapolate && mode == 2 && sourceFields && ownFields && sliceDecoder_) {
        ExtrapolateMotion(*picture, *source);
        // The slice decoder may still hold a null tracker from an earlier picture, since
        // DecodePendingSlices sets it just when a coded picture begins.
        sliceDecoder_->damage = &damage_;
        sliceDecoder_->PredictFromMotionField(*context_, *buffer_, *source, grid_.granularity);
        // With all blocks listed, no neighbour counts as intact, so ComputeQuality gets its
        // boundary errors here from blocks that move differently from their neighbours.
        for (uint32_t b = 0; b < damage_.BlockCount(); ++b) damage_.List(b, source->bufferIndex);
        picture->qualityIndex = std::max(source->qualityIndex, 1);  // concealed: never intact
        return 0;
    }
    CopyPicture(grid_, picture, source);
    // Mode 3 copies the motion and distortion along with the samples, so a later picture sees the
    // copy as if it were the source.
    if (mode == 3 && sourceFields && ownFields && source->blockData && picture->blockData) {
        const size_t mbs = size_t(context_->width / 16) * size_t(context_->height / 16);
        std::memcpy(picture->mbTypes, source->mbTypes, mbs);
        std::memcpy(picture->motionField, source->motionField, 64 * mbs);
        std::memcpy(picture->refIds, source->refIds, 64 * mbs);
        std::memcpy(picture->blockData, source->blockData, 64 * mbs);
    }
    picture->qualityIndex = std::max(source->qualityIndex, 1);  // concealed: never intact
    picture->qualityMetric = source->qualityMetric;
    // A copy of a copy names the original: if 8 repeats 7 and 9 repeats 8, both carry 7.
    picture->sourceDisplayNum = source->concealed ? source->sourceDisplayNum : source->displayNum;
    return 0;
}

// Creates a picture for a frame that was not received and takes it through order count, marking
// and output like a decoded one. Needs an active parameter set and allocated pictures; conceal
// allows extrapolation instead of a copy.
int DecoderImpl::ConcealFrame(uint32_t frameNum, bool conceal) {
    CodecContext& c = *context_;
    if (!c.activeSps || !buffer_->pictures) return kResultNone;
    std::unique_ptr<SliceHeader> record(new (std::nothrow) SliceHeader());
    if (!record) return kResultOutOfMemory;
    // The header is synthetic: a zeroed record describing a reference frame with sliding-window
    // marking, since the adaptive flag stays zero.
    std::memset(record.get(), 0, sizeof *record);
    record->frame_num = frameNum;
    record->nal_ref_idc = 1;
    record->nal.nal_ref_idc = 1;
    // No order count was received, so the previous low part plus one places the frame just after
    // its predecessor.
    if (c.activeSps->pic_order_cnt_type == 0)
        record->pic_order_cnt_lsb = static_cast<uint32_t>(c.poc.prevPicOrderCntLsb + 1);
    c.SetFrameNum(*record);
    c.ComputePictureOrderCount(*record);
    Picture* p = AllocateCurrentPicture();
    p->inUse = 0;
    p->neededForOutput = 1;
    p->concealed = 1;
    p->displayNum = ++displayCounter_;
    // Modes 1 to 3 copy the last decoded picture into lost frames and gap
    // placeholders alike; mode 0 (and a failed copy) leaves the planes as
    // allocated, a damaged picture. Values outside 0..3 act as 0.
    const bool copy = ConcealmentMode() != 0;
    const int r = copy ? ConcealPicture(p, conceal) : kResultOk;
    p->inUse = 1;
    // A picture that could not be filled still goes through marking and output, flagged as
    // damaged, so that reference counts and numbering stay in step.
    if (!copy || r != 0) {
        p->qualityIndex = 2;
        p->decoderFlag = 1;
    }
    ComputeQuality(*p);
    MarkingPrelude(*record);
    buffer_->MarkDecodedPicture(*record);
    // The concealed picture becomes the source for the next one, and its frame_num the new
    // reference point, so consecutive losses build on each other.
    lastPicture_ = p->bufferIndex;
    prevRefFrameNum_ = static_cast<int32_t>(frameNum);
    NotifyPicture();
    c.SavePocState(*record);
    return r;
}

void DecoderImpl::ConcealFrameGap() {
    CodecContext& c = *context_;
    const int32_t maxFrameNum = std::max(c.poc.maxFrameNum, 1);
    const int32_t target = c.poc.frameNum;
    // At most max_num_ref_frames placeholders, the last frame_nums before the
    // current one: older ones would leave the sliding window unused.
    const int32_t gap = ((target - prevRefFrameNum_ - 1) % maxFrameNum + maxFrameNum) % maxFrameNum;
    const int32_t count = std::min<int32_t>(gap, std::max<int32_t>(c.activeSps->max_num_ref_frames, 1));
    int32_t f = ((target - count) % maxFrameNum + maxFrameNum) % maxFrameNum;
    for (int32_t i = 0; i < count; ++i) {
        // Gap placeholders pass false, so they are copied and never extrapolated.
        ConcealFrame(static_cast<uint32_t>(f), false);
        f = (f + 1) % maxFrameNum;
    }
}

// Called by the host when it knows that a frame is missing. The lost frame takes the frame_num
// after the last reference, which wraps from 15 to 0 for a maximum of 16.
int DecoderImpl::ConcealLostFrame() {
    if (!Valid()) return kResultNone;
    // The gathered access unit comes first: the lost frame follows it.
    if (pendingCount_ > 0 || pictureOpen_) HandleAccessUnit();
    if (!context_->activeSps) return kResultNone;
    const int32_t maxFrameNum = context_->poc.maxFrameNum;
    const uint32_t f = maxFrameNum > 0 ? static_cast<uint32_t>((prevRefFrameNum_ + 1) % maxFrameNum) : 0;
    return ConcealFrame(f, true);
}

Decoder* NewDecoder(DecoderCallback* callback, LogFunction log) {
    auto* d = new (std::nothrow) DecoderImpl(callback, log);
    // A decoder whose set-up failed is destroyed here, so the caller gets either a usable object
    // or null.
    if (d && !d->Valid()) {
        delete d;
        return nullptr;
    }
    return d;
}

}  // namespace VELTO
