// Inter decisions by SPEED on a clip made here, through our decoder (and
// ffmpeg on the host): which macroblock types each SPEED may choose, whole
// samples only without sub-sample refinement, no intra 16x16 below QP 11.
#include <gtest/gtest.h>

#include <string>

#include "encode_check.h"

namespace {

using enccheck::Encoded;

uint32_t Count(const uint32_t* types, int first, int last) {
    uint32_t n = 0;
    for (int t = first; t <= last; ++t) n += types[t];
    return n;
}

TEST(EncoderInter, ModesBySpeed) {
    const enccheck::Clip clip = enccheck::Synthetic(96, 80, 6, 5, 8);
    {
        // SPEED 15: skip and 16x16 only, on whole samples, no intra.
        const Encoded e = enccheck::EncodeClip(clip, "GOP_MAX_LENGTH 100 QP 28 SPEED 15");
        EXPECT_EQ(Count(e.typesP, 0, 25) + Count(e.typesP, 27, 30), 0u);
        EXPECT_GT(e.typesP[26] + e.typesP[31], 0u);
        EXPECT_EQ(e.fractionalMvs, 0u);
        enccheck::CheckStream(e, "speed15");
    }
    {
        // SPEED 7: skip, 16x16, the 16x8, 8x16 and 8x8 partitions and intra
        // 16x16; never intra 4x4 in P pictures.
        const Encoded e = enccheck::EncodeClip(clip, "GOP_MAX_LENGTH 100 QP 24 SPEED 7");
        EXPECT_EQ(e.typesP[0], 0u);
        EXPECT_EQ(e.typesP[30], 0u);
        EXPECT_GT(e.fractionalMvs, 0u);
        enccheck::CheckStream(e, "speed7");
    }
    {
        // SPEED 0 may take every P and intra type; intra 4x4 wins somewhere in I.
        const Encoded e = enccheck::EncodeClip(clip, "GOP_MAX_LENGTH 100 QP 24 SPEED 0");
        EXPECT_GT(e.typesI[0], 0u);
        enccheck::CheckStream(e, "speed0");
    }
    {
        // Below QP 11 CAVLC intra is 4x4 (or I_PCM) only.
        const Encoded e = enccheck::EncodeClip(clip, "GOP_MAX_LENGTH 3 QP 10 SPEED 3");
        EXPECT_EQ(Count(e.typesI, 1, 24) + Count(e.typesP, 1, 24), 0u);
        enccheck::CheckStream(e, "qp10");
    }
}

}  // namespace
