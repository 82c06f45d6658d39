#pragma once
// The encoder's validated parameter block and its option registry: the
// input keys (bound rows write straight into EncoderParams, container rows
// are read by ApplyParameters) and the result keys.
#include <cstdint>

#include "framework/options.h"

namespace VELTO {

// Option ids of the input container.
enum EncoderOptionId : int {
    kEncOptWidth = 1,
    kEncOptHeight = 2,
    kEncOptFps = 3,
    kEncOptSpeed = 4,
    kEncOptMaxNumThreads = 5,
    kEncOptProfile = 6,
    kEncOptLevelIdc = 7,
    kEncOptGopMaxLength = 8,
    kEncOptGopMaxBFrames = 9,
    kEncOptNumSlices = 10,
    kEncOptMaxNaluSize = 11,
    kEncOptQp = 12,
    kEncOptBitrate = 13,
    kEncOptHrdMaxRate = 14,
    kEncOptHrdBufferSize = 15,
    kEncOptAllowFrameDrop = 16,
    kEncOptMaxQp = 17,
    kEncOptMinQp = 18,
    kEncOptAllowMbRc = 19,
    kEncOptFrameSizeCompress = 20,
    kEncOptOvershootWindow = 21,
    kEncOptUndershootWindow = 22,
    kEncOptRefCount = 23,
    kEncOptRttMax = 24,
    kEncOptConstrainedIntraPred = 25,
    kEncOptLardo = 26,
    kEncOptLardoTempInteg = 27,
    kEncOptIdrUpdateLongterm = 28,
    kEncOptLossProb = 29,
    kEncOptStabilization = 30,
    kEncOptFadeIn = 31,
    kEncOptRefUse = 33,
    kEncOptRefRemove = 34,
    kEncOptLtrefUpdate = 35,
    kEncOptForceIdr = 36,
    kEncOptFramesRcvd = 37,
    kEncOptFramesLost = 38,
    kEncOptFramesNoErr = 39,
    kEncOptConcealmentMode = 44,
    kEncOptConcealmentGranularity = 45,
    kEncOptConcealmentFilterMv = 46,
};

// Result ids of the output container.
enum EncoderResultId : int {
    kOutFrameSize = 50,
    kOutIsIdrFrame = 51,
    kOutRefIdxUsed = 52,
    kOutRefFramesUsed = 53,
    kOutDisplayNum = 54,
    kOutQp = 55,
    kOutProfileIdc = 56,
    kOutLevelIdc = 57,
    kOutConstraintSet0 = 58,
    kOutRcInfo = 59,
    kStatFramesAdded = 63,
    kStatFramesCoded = 64,
    kStatRateMad = 65,
};

enum ProfileCode : int32_t { kProfileBaseline = 0, kProfileMain = 3, kProfileHigh = 5 };

constexpr int kFeedbackCapacity = 32;

struct EncoderFeedback {
    int32_t refUse[kFeedbackCapacity];
    int32_t refUseCount;
    int32_t refRemove[kFeedbackCapacity];
    int32_t refRemoveCount;
    int32_t ltrefUpdate;
    uint8_t forceIdr;
    int32_t framesRcvd[kFeedbackCapacity];
    int32_t framesRcvdCount;
    int32_t framesLost[kFeedbackCapacity];
    int32_t framesLostCount;
    int32_t framesNoErr[kFeedbackCapacity];
    int32_t framesNoErrCount;
};

struct EncoderParams {
    int32_t profile;
    int32_t levelIdc;
    int32_t width;
    int32_t height;
    float fps;
    int32_t gopLength;
    int32_t bFrames;
    int32_t numSlices;
    int32_t maxNaluSize;
    int32_t qp;
    int32_t bitrate;     // bit/s
    int32_t hrdMaxRate;  // bit/s
    int32_t hrdBuffer;   // bits
    int32_t maxQp;
    int32_t minQp;
    uint8_t allowFrameDrop;
    float frameSizeCompress;
    int32_t overshootWindow;
    int32_t undershootWindow;
    uint8_t allowMbRc;
    int32_t refCount;
    int32_t mvRangeLimit;  // 511
    uint8_t one;
    uint8_t preAnalysis;
    int32_t speed;
    uint8_t constrainedIntraPred;
    int32_t rttMax;
    float lossProb;
    uint8_t lardo;
    float lardoTempInteg;
    int32_t fadeIn;
    int32_t concealmentMode;
    int32_t concealmentGranularity;
    uint8_t concealmentFilterMv;
    uint8_t idrUpdateLongterm;
    int32_t threads;
    EncoderFeedback feedback;
};

// ApplyParameters' result for a size no level carries (the option
// validation's -9).
constexpr int kResultInvalidSize = kResultBadOption;

// Level 5.1 bounds: frame size in macroblocks and 8 * MaxFS against the
// squared width or height in macroblocks.
constexpr int64_t kMaxFrameMbs = 36864;

// Registers the input rows (bound rows write their defaults into params).
void RegisterParameterKeys(OptionsImpl& options, EncoderParams& params);
void RegisterResultKeys(OptionsImpl& results);
// Copies the feedback element counts from the container into params.
void CopyFeedbackCounts(const OptionsImpl& options, EncoderParams& params);
// Validates the container into params: 0, 1 when a value was changed,
// kResultInvalidSize (then nothing may be coded).
int ApplyParameters(OptionsImpl& options, EncoderParams& params);
// Clears the feedback rows and FORCE_IDR.
void ResetFeedback(OptionsImpl& options, EncoderParams& params);
// Slice contexts in use: min(4, max(1, threads, slices), macroblock rows).
int32_t SliceContextsInUse(const EncoderParams& params);

}  // namespace VELTO
