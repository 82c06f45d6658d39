#pragma once
// Set-up of the encoder's loss-aware analysis record: the concealment grid,
// per-macroblock cost rows, one entry per reference the receiver may still
// hold, and the loss probability and temporal-integration factor in Q10.
#include <cstdint>

#include "common/concealment.h"

namespace VELTO {

class CodecContext;
class PictureBuffer;

// The encoder's option values the analysis is set up from.
struct FrameAnalysisOptions {
    int32_t refCount;                // "REF_COUNT"
    int32_t rttMax;                  // "RTT_MAX"
    float lossProb;                  // "LOSS_PROB"
    float lardoTempInteg;            // "LARDO_TEMP_INTEG"
    int32_t concealmentMode;         // "CONCEALMENT_MODE"
    int32_t concealmentGranularity;  // "CONCEALMENT_GRANULARITY", a divisor of 16
    uint8_t concealmentFilterMv;     // "CONCEALMENT_FILTER_MV"
};

struct FrameAnalysisRefEntry {
    int32_t id;  // -1: empty
    uint8_t* mbCostA;     // W x 64 bytes
    uint8_t* mbCostB;     // W x 64 bytes
    void* picture;        // left null at set-up
    uint8_t* mbFlags;     // W bytes
    uint8_t* cellMotionA; // W x k x k x 4 bytes
    uint8_t* cellMotionB;
};

constexpr int kFrameAnalysisConcealmentPictures = 16;

// W = PicSizeInMbs of the active SPS, k = 16 / granularity. Buffers are
// zero-filled 64-byte aligned blocks of the context's memory manager; one
// that cannot be allocated stays null.
struct FrameAnalysis {
    CodecContext* context;
    FrameAnalysisGrid* grid;  // owned
    PictureBuffer* pictureBuffer;
    int32_t state;
    uint8_t* scratch256;
    uint8_t* scratchA;  // 64 bytes
    uint8_t* scratchB;  // 64 bytes
    uint8_t* mbCostA;   // W x 64 bytes
    uint8_t noTemporalIntegration;
    uint8_t* mbCostB;   // W x 64 bytes
    // "CONCEALMENT_MODE" 3: max_num_ref_frames heap blocks of a picture record's size, not cleared.
    void* concealmentPictures[kFrameAnalysisConcealmentPictures];
    FrameAnalysisRefEntry* refEntries;  // owned, refEntryCount entries
    int32_t refEntryCount;              // ("RTT_MAX" > 0 ? "RTT_MAX" : "REF_COUNT") + 1
    uint8_t* cellMotion;                // W x k x k x 4 bytes
    int32_t granularity;
    int32_t granularityLog2;
    int32_t cellsPerMb;
    uint8_t useRtt;
    const FrameAnalysisOptions* params;
    int32_t rttMax;
    int32_t lossProbQ10;
    int32_t temporalIntegQ10;
    int32_t fixedValue;

    // Sets the record up from the options and the context's active SPS;
    // returns the record. The record must be zero-initialised before.
    FrameAnalysis* Init(CodecContext* codecContext, const FrameAnalysisOptions* options, PictureBuffer* buffer);
    // Frees every buffer, the grid and the reference entries.
    void Release();
};

}  // namespace VELTO
