/*
 * Declares the encoder's option and result keys and turns the requested values into a consistent
 * EncoderParams. Keys registered with a field address deliver their value straight into it, while
 * those with a null address are read and converted by ApplyParameters. That function runs again
 * for every picture, correcting what it can and refusing an impossible size. Feedback options last
 * for one picture: CopyFeedbackCounts fetches their lengths and ResetFeedback empties them
 * afterwards.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "encoder/encoder_params.h"

namespace VELTO {

namespace {

constexpr int32_t kMinNaluSize = 16;
constexpr int32_t kMaxNaluSize = 0xfffffff;
constexpr int32_t kMaxRefCount = 15;
constexpr int32_t kMaxSlices = 64;

// Raises result to 1 unless it is already negative.
void Changed(int& result) {
    if (result == 0) result = 1;
}

// A QP of 60 becomes 51 and raises the result. A NaN would pass both comparisons, so the float
// options have checks of their own.
template <typename T>
void Clamp(T& value, T lo, T hi, int& result) {
    if (value < lo || value > hi) {
        Changed(result);
        value = std::clamp(value, lo, hi);
    }
}

}  // namespace

void RegisterParameterKeys(OptionsImpl& o, EncoderParams& p) {
    // Zeroes the fields placed ahead of feedback, so the order of members in EncoderParams
    // matters. It has to precede the registrations, which supply the defaults.
    std::memset(&p, 0, offsetof(EncoderParams, feedback));
    EncoderFeedback& f = p.feedback;
    // Width and height are not bound, since the coded size is the requested one less the
    // stabilization margins.
    o.AddInt(kEncOptWidth, "WIDTH", nullptr, 0);
    o.AddInt(kEncOptHeight, "HEIGHT", nullptr, 0);
    o.AddFloat(kEncOptFps, "FPS", &p.fps, 30.0f);
    o.AddInt(kEncOptSpeed, "SPEED", &p.speed, 7);
    o.AddString(kEncOptProfile, "H264_PROFILE", 32, nullptr, "");
    o.AddInt(kEncOptLevelIdc, "H264_LEVEL_IDC", &p.levelIdc, 0);
    o.AddInt(kEncOptGopMaxLength, "GOP_MAX_LENGTH", &p.gopLength, 700);
    o.AddInt(kEncOptGopMaxBFrames, "GOP_MAX_B_FRAMES", &p.bFrames, 0);
    o.AddInt(kEncOptNumSlices, "NUM_SLICES", &p.numSlices, 1);
    o.AddInt(kEncOptMaxNaluSize, "MAX_NALU_SIZE", &p.maxNaluSize, kMaxNaluSize);
    o.AddInt(kEncOptQp, "QP", &p.qp, 0);
    // The rates stay unbound because ApplyParameters multiplies them by 1000 on every call; a
    // bound field would be scaled again each time.
    o.AddInt(kEncOptBitrate, "BITRATE", nullptr, 0);
    o.AddInt(kEncOptHrdMaxRate, "HRD_MAX_RATE", nullptr, 0);
    o.AddInt(kEncOptHrdBufferSize, "HRD_BUFFER_SIZE", nullptr, 0);
    o.AddBool(kEncOptAllowFrameDrop, "ALLOW_FRAME_DROP", &p.allowFrameDrop, 0);
    o.AddInt(kEncOptMaxQp, "MAX_QP", &p.maxQp, 51);
    o.AddInt(kEncOptMinQp, "MIN_QP", &p.minQp, 12);
    o.AddFloat(kEncOptFrameSizeCompress, "FRAME_SIZE_COMPRESS", &p.frameSizeCompress, -1.0f);
    o.AddInt(kEncOptOvershootWindow, "OVERSHOOT_CORRECTION_WINDOW", &p.overshootWindow, -1);
    o.AddInt(kEncOptUndershootWindow, "UNDERSHOOT_CORRECTION_WINDOW", &p.undershootWindow, -1);
    o.AddBool(kEncOptAllowMbRc, "ALLOW_MB_RC", &p.allowMbRc, 0);
    o.AddInt(kEncOptRefCount, "REF_COUNT", nullptr, 1);
    // This limit has no option key, so its value is set here by hand.
    p.mvRangeLimit = 511;
    o.AddBool(kEncOptConstrainedIntraPred, "CONSTRAINED_INTRA_PRED", &p.constrainedIntraPred, 0);
    o.AddInt(kEncOptRttMax, "RTT_MAX", &p.rttMax, 20);
    o.AddBool(kEncOptLardo, "LARDO", &p.lardo, 0);
    o.AddFloat(kEncOptLardoTempInteg, "LARDO_TEMP_INTEG", &p.lardoTempInteg, 1.0f);
    o.AddBool(kEncOptIdrUpdateLongterm, "IDR_UPDATE_LONGTERM", &p.idrUpdateLongterm, 0);
    o.AddFloat(kEncOptLossProb, "LOSS_PROB", &p.lossProb, 0.0f);
    o.AddInt(kEncOptConcealmentMode, "CONCEALMENT_MODE", &p.concealmentMode, 0);
    o.AddInt(kEncOptConcealmentGranularity, "CONCEALMENT_GRANULARITY", &p.concealmentGranularity, 0);
    o.AddBool(kEncOptConcealmentFilterMv, "CONCEALMENT_FILTER_MV", &p.concealmentFilterMv, 0);
    o.AddIntArray(kEncOptStabilization, "ENC_STABILIZATION", 2, nullptr);
    o.AddInt(kEncOptFadeIn, "FADE_IN", &p.fadeIn, 0);
    // The array contents are bound to the feedback record, but the number of valid entries is not;
    // CopyFeedbackCounts brings that over.
    o.AddIntArray(kEncOptRefUse, "REF_USE", kFeedbackCapacity, f.refUse);
    o.AddIntArray(kEncOptRefRemove, "REF_REMOVE", kFeedbackCapacity, f.refRemove);
    o.AddIntArray(kEncOptFramesRcvd, "FDBK_FRAMES_RCVD", kFeedbackCapacity, f.framesRcvd);
    o.AddIntArray(kEncOptFramesLost, "FDBK_FRAMES_LOST", kFeedbackCapacity, f.framesLost);
    o.AddIntArray(kEncOptFramesNoErr, "FDBK_FRAMES_NO_ERR", kFeedbackCapacity, f.framesNoErr);
    o.AddInt(kEncOptLtrefUpdate, "LTREF_UPDATE", &f.ltrefUpdate, -1);
    o.AddBool(kEncOptForceIdr, "FORCE_IDR", &f.forceIdr, 0);
    o.AddInt(kEncOptMaxNumThreads, "MAX_NUM_THREADS", &p.threads, 1);
    // The starting count for the rule that a REF_COUNT of 0 or less keeps the previous one.
    p.refCount = 1;
}

// Results live in the option store itself. EncodeFrame clears the OUT_ keys for every frame, while
// STAT_FRAMES_ADDED and STAT_FRAMES_CODED keep growing, and the latter also decides where a GOP
// starts.
void RegisterResultKeys(OptionsImpl& r) {
    r.AddInt(kOutFrameSize, "OUT_FRAME_SIZE", nullptr, 0);
    r.AddBool(kOutIsIdrFrame, "OUT_IS_IDR_FRAME", nullptr, 0);
    r.AddInt(kOutRefIdxUsed, "OUT_REF_IDX_USED", nullptr, 0);
    r.AddIntArray(kOutRefFramesUsed, "OUT_REF_FRAMES_USED", kFeedbackCapacity, nullptr);
    r.AddInt(kOutDisplayNum, "OUT_DISPLAY_NUM", nullptr, 0);
    r.AddInt(kOutQp, "OUT_QP", nullptr, 0);
    r.AddInt(kOutProfileIdc, "OUT_H264_PROFILE_IDC", nullptr, 0);
    r.AddInt(kOutLevelIdc, "OUT_H264_LEVEL_IDC", nullptr, 0);
    r.AddInt(kOutConstraintSet0, "OUT_H264_CONSTRAINT_SET0", nullptr, 0);
    r.AddString(kOutRcInfo, "OUT_RC_INFO", 4096, nullptr, "");
    r.AddInt(kStatFramesAdded, "STAT_FRAMES_ADDED", nullptr, 0);
    r.AddInt(kStatFramesCoded, "STAT_FRAMES_CODED", nullptr, 0);
    r.AddFloat(kStatRateMad, "STAT_RATE_MAD", nullptr, 0.0f);
}

void CopyFeedbackCounts(const OptionsImpl& o, EncoderParams& p) {
    EncoderFeedback& f = p.feedback;
    f.refUseCount = int32_t(o.GetArrayCount(kEncOptRefUse));
    f.refRemoveCount = int32_t(o.GetArrayCount(kEncOptRefRemove));
    f.framesRcvdCount = int32_t(o.GetArrayCount(kEncOptFramesRcvd));
    f.framesLostCount = int32_t(o.GetArrayCount(kEncOptFramesLost));
    f.framesNoErrCount = int32_t(o.GetArrayCount(kEncOptFramesNoErr));
}

// The counts are copied after the arrays are emptied, so params and options agree that there is no
// feedback.
void ResetFeedback(OptionsImpl& o, EncoderParams& p) {
    for (int id : {kEncOptRefUse, kEncOptRefRemove, kEncOptFramesRcvd, kEncOptFramesLost, kEncOptFramesNoErr})
        o.SetArrayCount(id, 0);
    o.SetInt(kEncOptLtrefUpdate, -1);
    o.SetBool(kEncOptForceIdr, 0);
    CopyFeedbackCounts(o, p);
}

// Returns 0 when all values stand, 1 when some were corrected and a negative code when the size is
// refused. Repeated calls are harmless, since derived fields are computed anew from the raw
// options and bound ones are merely brought into range.
int ApplyParameters(OptionsImpl& o, EncoderParams& p) {
    int result = 0;
    // Held in 64 bits so that subtracting the margins cannot overflow.
    int64_t width = o.GetInt(kEncOptWidth);
    int64_t height = o.GetInt(kEncOptHeight);
    if (o.GetArrayCount(kEncOptStabilization) == 2) {
        width -= o.GetArrayElement(kEncOptStabilization, 0);
        height -= o.GetArrayElement(kEncOptStabilization, 1);
    }
    const char* profile = o.GetString(kEncOptProfile);
    // The comparison is case-sensitive, and a null or unlisted name selects baseline.
    p.profile = !profile ? kProfileBaseline
                : std::strcmp(profile, "high") == 0 ? kProfileHigh
                : std::strcmp(profile, "main") == 0 ? kProfileMain
                                                    : kProfileBaseline;

    // 0 or less keeps the previous count; above the range is clamped.
    const int32_t refCount = o.GetInt(kEncOptRefCount);
    if (refCount > 0) {
        p.refCount = std::min(refCount, kMaxRefCount);
        if (refCount > kMaxRefCount) Changed(result);
    }

    // A size no level can carry is refused; so is one below a macroblock.
    const int64_t widthMbs = (width + 15) / 16, heightMbs = (height + 15) / 16;
    // Besides the total area, each side is limited to the square root of 8 * kMaxFrameMbs, the
    // H.264 bound on very long or narrow pictures. Comparing squares avoids taking a root.
    if (width < 1 || height < 1 || widthMbs * heightMbs > kMaxFrameMbs || widthMbs * widthMbs > 8 * kMaxFrameMbs ||
        heightMbs * heightMbs > 8 * kMaxFrameMbs) {
        // The remaining options are still brought into range after a refusal; Changed leaves the
        // negative code in place.
        result = kResultInvalidSize;
        p.width = p.height = 0;
    } else {
        p.width = int32_t(width);
        p.height = int32_t(height);
    }
    // Tested before the lower bound, because a NaN would pass the comparison below.
    if (!std::isfinite(p.fps)) {
        Changed(result);
        p.fps = 30.0f;
    }
    if (p.fps < 1.0f) {
        Changed(result);
        p.fps = 1.0f;
    }
    // Length 0 means no periodic IDR pictures.
    if (p.gopLength < 0) {
        Changed(result);
        p.gopLength = 0;
    }
    // Only I and P pictures are coded.
    if (p.bFrames != 0) {
        Changed(result);
        p.bFrames = 0;
    }
    const int64_t mbs = p.width > 0 ? widthMbs * heightMbs : 1;
    // At most one slice fewer than there are macroblocks, up to 64: 10 macroblocks allow 9 slices,
    // and 1 or 2 allow a single one. A refused size counts as one macroblock.
    const int32_t sliceLimit = mbs >= 65 ? kMaxSlices : std::max<int32_t>(int32_t(mbs) - 1, 1);
    Clamp(p.numSlices, 1, sliceLimit, result);
    Clamp(p.maxNaluSize, kMinNaluSize, kMaxNaluSize, result);
    Clamp(p.qp, 0, 51, result);
    // QP 0 hands the choice to rate control. BITRATE 2000 with the other two at 0 gives a bitrate
    // and peak of 2000000 and a buffer of half a second, 1000000.
    if (p.qp == 0) {
        int64_t peak = 1000 * int64_t{o.GetInt(kEncOptHrdMaxRate)};
        int64_t bitrate = 1000 * int64_t{o.GetInt(kEncOptBitrate)};
        if (bitrate < 0) Changed(result);
        bitrate = std::max<int64_t>(bitrate, 0);
        // The peak is never below the bitrate nor below 1000, so the steps that follow work from a
        // positive rate.
        const int64_t m = std::max(bitrate, peak);
        if (m < 1000) Changed(result);
        peak = std::min<int64_t>(std::max<int64_t>(m, 1000), INT32_MAX);
        bitrate = std::min<int64_t>(bitrate, INT32_MAX);
        const int32_t bufferMs = o.GetInt(kEncOptHrdBufferSize);
        int64_t buffer = bufferMs >= 1 ? (peak / 1000) * bufferMs : peak / 2;
        // The buffer holds at least a tenth of a second at the peak rate: 50 ms at 2000000 would
        // be 100000 and is raised to 200000.
        if (buffer < peak / 10) {
            Changed(result);
            buffer = peak / 10;
        }
        buffer = std::min<int64_t>(buffer, INT32_MAX);
        // The bitrate may not exceed one full buffer per frame: a buffer of 200000 at 1 fps cuts
        // 2000000 down to 200000. The product is taken in double so that it cannot overflow.
        const double capValue = double(buffer) * double(p.fps);
        const int64_t cap = capValue >= double(INT32_MAX) ? INT32_MAX : int64_t(capValue);
        if (bitrate > cap) {
            Changed(result);
            bitrate = cap;
        }
        p.hrdMaxRate = int32_t(peak);
        p.bitrate = int32_t(bitrate);
        p.hrdBuffer = int32_t(buffer);
    } else {
        p.hrdMaxRate = p.bitrate = p.hrdBuffer = 0;
    }
    // The upper bound is settled first because the lower one is held to it: MIN_QP 12 with MAX_QP
    // 10 becomes 10.
    Clamp(p.maxQp, 0, 51, result);
    if (p.minQp < 0 || p.minQp > p.maxQp) {
        Changed(result);
        p.minQp = std::min(std::max(p.minQp, 0), p.maxQp);
    }
    Clamp(p.mvRangeLimit, 0, 511, result);
    // The header code uses the speed as an index into a table of 16 entries.
    Clamp(p.speed, 0, 15, result);
    p.one = 1;
    // Off just for a fixed QP in baseline without stabilization. The flag is part of the encoder's
    // shape, so where it changes, for example when QP goes from 0 to 30 in baseline, the buffers
    // are rebuilt and an IDR picture follows.
    p.preAnalysis = (p.qp != 0 && p.profile < kProfileMain && o.GetArrayCount(kEncOptStabilization) != 2) ? 0 : 1;
    // The negated test also catches NaN, which std::clamp would pass through; NaN becomes 0.
    if (!(p.lossProb >= 0.0f && p.lossProb <= 0.99f)) {
        Changed(result);
        p.lossProb = std::isnan(p.lossProb) ? 0.0f : std::clamp(p.lossProb, 0.0f, 0.99f);
    }
    if (!(p.lardoTempInteg >= 0.0f)) {
        Changed(result);
        p.lardoTempInteg = 0.0f;
    }
    return result;
}

// Takes the larger of the thread and slice counts, from 1 to 4, but no more than the macroblock
// rows: a height of 40 has 3 rows, so 8 threads give 3. The result is never 0, which FinishFrame
// relies on when it divides the rows.
int32_t SliceContextsInUse(const EncoderParams& p) {
    const int32_t rows = std::max((p.height + 15) / 16, 1);
    return std::min({4, std::max({1, p.threads, p.numSlices}), rows});
}

}  // namespace VELTO
