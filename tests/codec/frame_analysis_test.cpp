/*
 * Checks how FrameAnalysis::Init turns its options into fixed-point factors, reference entries, a
 * motion grid and zeroed buffers, and how Release clears them. Each case starts from a new
 * AnalysisSetup, which describes a small picture in macroblocks through a sequence parameter set
 * and makes it the active one of a codec context. Init then receives that context, the options and
 * the picture buffer, and the tests read the resulting fields directly.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "common/codec_context.h"
#include "common/frame_analysis.h"
#include "common/param_sets.h"
#include "common/picture_buffer.h"

using namespace VELTO;

namespace {

// The context holds a pointer to sps and the picture buffer one to the context, so all of them
// live together here, with context declared before pictures.
struct AnalysisSetup {
    CodecContext context{0, 0};
    SeqParameterSet sps{};
    PictureBuffer pictures{&context};
    FrameAnalysis analysis{};
    AnalysisSetup(int mbW, int mbH, int maxRefs = 3) {
        sps.pic_width_in_mbs_minus1 = uint32_t(mbW - 1);
        sps.pic_height_in_map_units_minus1 = uint32_t(mbH - 1);
        // With frame macroblocks only, a map unit is one macroblock high, so mbH is the real
        // number of rows.
        sps.frame_mbs_only_flag = 1;
        sps.max_num_ref_frames = uint8_t(maxRefs);
        context.activeSps = &sps;
    }
    // Runs before the members are destroyed, while the context and picture buffer still exist.
    // After a test that released the analysis itself this is a second Release, which must be
    // harmless.
    ~AnalysisSetup() { analysis.Release(); }
};

// True only for a non-null buffer that starts on a 64-byte boundary and whose first size bytes are
// zero.
bool ZeroAligned(const uint8_t* p, uint32_t size) {
    if (!p || reinterpret_cast<uintptr_t>(p) % 64) return false;
    for (uint32_t i = 0; i < size; ++i)
        if (p[i]) return false;
    return true;
}

}  // namespace

// Factors are scaled by 1024 and rounded to nearest: 0.1 gives 102.4 and so 102, 0.0005 gives
// 0.512 and so 1. Only a positive rttMax turns useRtt on; 0 and -1 leave it off.
TEST(FrameAnalysis, FixedPointFactorsAndCounts) {
    const struct {
        float lossProb, tempInteg;
        int32_t rttMax, refCount;
        int32_t lossQ10, integQ10, entries;
        uint8_t noInteg, useRtt;
    } cases[] = {
        {0.1f, 1.0f, 0, 4, 102, 1024, 5, 0, 0},
        {0.0f, 0.0f, 3, 4, 0, 0, 4, 1, 1},
        {0.5f, 0.25f, -1, 1, 512, 256, 2, 0, 0},
        {0.0005f, 0.9999f, 0, 0, 1, 1024, 1, 0, 0},
    };
    for (const auto& c : cases) {
        AnalysisSetup s(4, 3);
        const FrameAnalysisOptions o{c.refCount, c.rttMax, c.lossProb, c.tempInteg, 2, 8, 1};
        EXPECT_EQ(s.analysis.Init(&s.context, &o, &s.pictures), &s.analysis);
        EXPECT_EQ(s.analysis.lossProbQ10, c.lossQ10) << c.lossProb;
        EXPECT_EQ(s.analysis.temporalIntegQ10, c.integQ10) << c.tempInteg;
        EXPECT_EQ(s.analysis.noTemporalIntegration, c.noInteg);
        EXPECT_EQ(s.analysis.useRtt, c.useRtt);
        EXPECT_EQ(s.analysis.rttMax, c.rttMax);
        EXPECT_EQ(s.analysis.refEntryCount, c.entries);
        EXPECT_EQ(s.analysis.fixedValue, 32);
        EXPECT_EQ(s.analysis.state, 0);
        // Init keeps the pointer, not a copy, so the options must stay alive as long as the
        // analysis reads them.
        EXPECT_EQ(s.analysis.params, &o);
    }
}

TEST(FrameAnalysis, GridAndBuffers) {
    for (int granularity : {16, 8, 4}) {
        AnalysisSetup s(5, 2, 4);
        const FrameAnalysisOptions o{2, 0, 0.1f, 1.0f, 2, granularity, 1};
        s.analysis.Init(&s.context, &o, &s.pictures);
        const FrameAnalysis& a = s.analysis;
        const int k = 16 / granularity;
        // A 5x2 picture has 10 macroblocks, each with k * k cells of 4 bytes. Granularity 4 gives
        // k = 4 and 10 * 16 * 4 = 640 bytes.
        const uint32_t w = 10, cell = w * uint32_t(k * k) * 4;
        EXPECT_EQ(a.granularity, granularity);
        EXPECT_EQ(a.cellsPerMb, k);
        EXPECT_EQ(a.granularityLog2, granularity == 16 ? 4 : granularity == 8 ? 3 : 2);
        ASSERT_NE(a.grid, nullptr);
        EXPECT_EQ(a.grid->owner, &s.context);
        EXPECT_EQ(a.grid->mode, 2);
        EXPECT_EQ(a.grid->granularity, granularity);
        EXPECT_EQ(a.grid->filterMotion, 1);
        EXPECT_EQ(a.grid->motionBlockSize, granularity);
        EXPECT_EQ(a.context, &s.context);
        EXPECT_EQ(a.pictureBuffer, &s.pictures);
        EXPECT_TRUE(ZeroAligned(a.mbCostA, w * 64));
        EXPECT_TRUE(ZeroAligned(a.mbCostB, w * 64));
        EXPECT_TRUE(ZeroAligned(a.scratch256, 256));
        EXPECT_TRUE(ZeroAligned(a.scratchA, 64));
        EXPECT_TRUE(ZeroAligned(a.scratchB, 64));
        EXPECT_TRUE(ZeroAligned(a.cellMotion, cell));
        // One more than the refCount of 2; the limit of 4 in the parameter set plays no part.
        ASSERT_EQ(a.refEntryCount, 3);
        for (int i = 0; i < a.refEntryCount; ++i) {
            const FrameAnalysisRefEntry& e = a.refEntries[i];
            // An entry starts without a picture, marked by id -1, but its buffers are already
            // allocated.
            EXPECT_EQ(e.id, -1);
            EXPECT_EQ(e.picture, nullptr);
            EXPECT_TRUE(ZeroAligned(e.mbCostA, w * 64));
            EXPECT_TRUE(ZeroAligned(e.mbCostB, w * 64));
            EXPECT_TRUE(ZeroAligned(e.mbFlags, w));
            EXPECT_TRUE(ZeroAligned(e.cellMotionA, cell));
            EXPECT_TRUE(ZeroAligned(e.cellMotionB, cell));
        }
        for (void* p : a.concealmentPictures) EXPECT_EQ(p, nullptr);  // mode 2
    }
}

TEST(FrameAnalysis, ConcealmentPicturesInModeThreeAndRelease) {
    // The limit of 5 references decides how many concealment pictures appear, not the refCount of
    // 1 in the options; the remaining slots stay null.
    AnalysisSetup s(2, 2, 5);
    const FrameAnalysisOptions o{1, 0, 0.1f, 1.0f, 3, 16, 0};
    s.analysis.Init(&s.context, &o, &s.pictures);
    for (int i = 0; i < kFrameAnalysisConcealmentPictures; ++i)
        EXPECT_EQ(s.analysis.concealmentPictures[i] != nullptr, i < 5) << i;
    s.analysis.Release();  // the sanitizer build reports anything left behind
    EXPECT_EQ(s.analysis.grid, nullptr);
    EXPECT_EQ(s.analysis.refEntries, nullptr);
    EXPECT_EQ(s.analysis.mbCostA, nullptr);
    EXPECT_EQ(s.analysis.cellMotion, nullptr);
    for (void* p : s.analysis.concealmentPictures) EXPECT_EQ(p, nullptr);
}
