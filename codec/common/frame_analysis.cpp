/*
 * Sets up and tears down the analysis record. Init derives the buffer sizes from the active SPS
 * and the options, then takes most blocks from the context's memory manager through Block. Release
 * returns them through Drop, so the context has to outlive the record. A failed allocation is not
 * reported: the pointer stays null and Init still returns the record, which leaves the null checks
 * to its users.
 */
#include "common/frame_analysis.h"

#include <cstdlib>
#include <new>

#include "common/codec_context.h"
#include "common/param_sets.h"
#include "common/picture_buffer.h"

namespace VELTO {

namespace {

uint8_t* Block(CodecContext& c, uint32_t size) {
    uint8_t* p = nullptr;
    c.memoryManager.AllocAligned(&p, size);
    return p;
}

void Drop(CodecContext& c, uint8_t*& p) {
    if (p) c.memoryManager.FreeAligned(&p);
}

// Q10 as the option path computes it: the product in single precision, the
// rounding half in double precision, truncated toward zero.
int32_t ToQ10(float v) { return int32_t(double(v * 1024.0f) + 0.5); }

}  // namespace

FrameAnalysis* FrameAnalysis::Init(CodecContext* codecContext, const FrameAnalysisOptions* options,
                                   PictureBuffer* buffer) {
    context = codecContext;
    grid = new (std::nothrow) FrameAnalysisGrid{};
    if (grid) grid->Init(codecContext);
    pictureBuffer = buffer;
    state = 0;
    noTemporalIntegration = 0;
    params = options;

    granularity = options->concealmentGranularity;
    // Granularity 4 gives 4 cells per side, 16 per macroblock; granularity 0 gives none, and the
    // cell buffers then have size 0.
    cellsPerMb = granularity > 0 ? 16 / granularity : 0;
    if (grid)
        grid->SetGeometry(options->concealmentMode, options->concealmentGranularity, options->concealmentFilterMv,
                          options->concealmentGranularity);
    granularityLog2 = 0;
    // Counts halvings, so 4 gives 2 and 8 gives 3, while 0 and 1 give 0.
    for (int32_t g = granularity; g > 1; g >>= 1) ++granularityLog2;

    fixedValue = 32;
    rttMax = options->rttMax;
    useRtt = options->rttMax > 0 ? 1 : 0;
    refEntryCount = (useRtt ? options->rttMax : options->refCount) + 1;

    // A loss probability of 0.1 becomes 102.4, plus 0.5, truncated to 102.
    lossProbQ10 = ToQ10(options->lossProb);
    temporalIntegQ10 = ToQ10(options->lardoTempInteg);
    // Tests the float, not the Q10 value: 0.0001 rounds to 0 in Q10 yet does not set this flag.
    noTemporalIntegration = options->lardoTempInteg == 0.0f ? 1 : 0;

    const SeqParameterSet& sps = *codecContext->activeSps;
    // Without frame_mbs_only_flag a map unit spans two macroblock rows, hence the factor 2. With
    // 120 by 68 units and the flag set this is 8160 macroblocks.
    const uint32_t mbs = (sps.pic_width_in_mbs_minus1 + 1) * (sps.pic_height_in_map_units_minus1 + 1) *
                         (2u - sps.frame_mbs_only_flag);
    const uint32_t cellBytes = mbs * uint32_t(cellsPerMb * cellsPerMb) * 4u;

    for (void*& p : concealmentPictures) p = nullptr;
    if (options->concealmentMode == 3) {
        const int count = sps.max_num_ref_frames < kFrameAnalysisConcealmentPictures
                              ? sps.max_num_ref_frames
                              : kFrameAnalysisConcealmentPictures;
        for (int i = 0; i < count; ++i) concealmentPictures[i] = std::malloc(sizeof(Picture));
    }

    CodecContext& c = *codecContext;
    mbCostA = Block(c, mbs * 64);
    mbCostB = Block(c, mbs * 64);
    refEntries = refEntryCount > 0 ? new (std::nothrow) FrameAnalysisRefEntry[size_t(refEntryCount)]() : nullptr;
    // A failed allocation turns a positive count into 0, so the count never promises entries that
    // do not exist.
    if (!refEntries) refEntryCount = refEntryCount > 0 ? 0 : refEntryCount;
    for (int32_t i = 0; refEntries && i < refEntryCount; ++i) {
        FrameAnalysisRefEntry& e = refEntries[i];
        e.id = -1;
        e.mbCostA = Block(c, mbs * 64);
        e.mbCostB = Block(c, mbs * 64);
        e.picture = nullptr;
        e.mbFlags = Block(c, mbs);
        e.cellMotionA = Block(c, cellBytes);
        e.cellMotionB = Block(c, cellBytes);
    }
    scratch256 = Block(c, 256);
    scratchA = Block(c, 64);
    scratchB = Block(c, 64);
    cellMotion = Block(c, cellBytes);
    return this;
}

void FrameAnalysis::Release() {
    // A zeroed record that never went through Init has no context and nothing to free. Since each
    // pointer is nulled below, a second call is harmless as well.
    if (!context) return;
    CodecContext& c = *context;
    for (void*& p : concealmentPictures) {
        std::free(p);
        p = nullptr;
    }
    Drop(c, mbCostA);
    Drop(c, mbCostB);
    for (int32_t i = 0; refEntries && i < refEntryCount; ++i) {
        // The entry's picture pointer is not freed here; the record does not own it.
        FrameAnalysisRefEntry& e = refEntries[i];
        Drop(c, e.mbCostA);
        Drop(c, e.mbCostB);
        Drop(c, e.mbFlags);
        Drop(c, e.cellMotionA);
        Drop(c, e.cellMotionB);
    }
    delete[] refEntries;
    refEntries = nullptr;
    Drop(c, scratch256);
    Drop(c, scratchA);
    Drop(c, scratchB);
    Drop(c, cellMotion);
    delete grid;
    grid = nullptr;
}

}  // namespace VELTO
