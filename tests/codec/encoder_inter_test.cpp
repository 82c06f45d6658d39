// Inter decisions by SPEED on clips made here, through our decoder (and
// ffmpeg on the host): which macroblock types each SPEED may choose, whole
// samples only without sub-sample refinement, no intra 16x16 below QP 11,
// sub-8x8 partitions and references other than the newest.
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
        EXPECT_GT(e.fractionalMvs, 0u);
        // One reference: every P_8x8 is P_8x8ref0, all of 8x8 sub-blocks.
        EXPECT_EQ(e.typesP[29], 0u);
        EXPECT_GT(e.typesP[30], 0u);
        EXPECT_EQ(e.subTypes[1] + e.subTypes[2] + e.subTypes[3], 0u);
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

// Two fixed textures interleaved, each moving by 2 samples a frame of its
// own: the picture two back matches, the one before does not.
enccheck::Clip Interleaved(int w, int h, int frames) {
    enccheck::Clip c;
    c.width = w;
    c.height = h;
    c.frames = frames;
    for (int f = 0; f < frames; ++f) {
        const uint32_t texture = f & 1 ? 0x9e3779b9u : 0x85ebca6bu;
        const int shift = f;  // each texture moves 2 samples between its pictures
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t v = uint32_t((x + shift) / 3) * 73856093u ^ uint32_t(y / 3) * 19349663u ^ texture;
                v = (v ^ (v >> 13)) * 0x5bd1e995u;
                c.data.push_back(uint8_t(64 + ((v >> 24) & 127)));
            }
        for (int p = 0; p < 2; ++p)
            for (int i = 0; i < ((w + 1) / 2) * ((h + 1) / 2); ++i) c.data.push_back(uint8_t(f & 1 ? 100 : 150));
    }
    return c;
}

// A fixed texture whose 4x4 blocks each move their own whole-sample way:
// partitions below 8x8 pay off.
enccheck::Clip Blocky(int w, int h, int frames) {
    enccheck::Clip c;
    c.width = w;
    c.height = h;
    c.frames = frames;
    auto texel = [](int x, int y) {
        uint32_t v = uint32_t(x / 2 + 1000) * 73856093u ^ uint32_t(y / 2 + 1000) * 19349663u;
        v = (v ^ (v >> 13)) * 0x5bd1e995u;
        return uint8_t(40 + ((v >> 24) % 176));
    };
    for (int f = 0; f < frames; ++f) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t b = uint32_t(x / 4) * 2654435761u ^ uint32_t(y / 4) * 40503u;
                const int dx = int(b >> 7) % 5 - 2, dy = int(b >> 17) % 5 - 2;
                c.data.push_back(texel(x + dx * f, y + dy * f));
            }
        for (int p = 0; p < 2; ++p)
            for (int i = 0; i < ((w + 1) / 2) * ((h + 1) / 2); ++i) c.data.push_back(128);
    }
    return c;
}

TEST(EncoderInter, ReferencesAndSubPartitions) {
    const enccheck::Clip interleaved = Interleaved(96, 80, 8), blocky = Blocky(96, 80, 5);
    const struct {
        const enccheck::Clip& clip;
        const char* options;
        bool farRefs, sub8x8;
    } cases[] = {
        {interleaved, "SPEED 3 QP 28 REF_COUNT 2", true, false},  // two references: ref_idx as te(v)
        {interleaved, "SPEED 0 QP 24 REF_COUNT 4", true, false},  // three and more: ue(v)
        {interleaved, "SPEED 7 QP 28 REF_COUNT 4", false, false},  // SPEED 7 searches one reference
        {blocky, "SPEED 0 QP 30 REF_COUNT 3", false, true},  // sub-8x8 at SPEED 0 and 1 only
        {blocky, "SPEED 1 QP 36 REF_COUNT 1", false, true},
        {blocky, "SPEED 2 QP 30 REF_COUNT 1", false, false},
    };
    for (const auto& c : cases) {
        const Encoded e = enccheck::EncodeClip(c.clip, std::string("GOP_MAX_LENGTH 100 ") + c.options);
        const uint32_t far = Count(e.refIndices, 1, 15), sub = Count(e.subTypes, 1, 3);
        EXPECT_EQ(far > e.refIndices[0], c.farRefs) << c.options << ": " << far << " of " << far + e.refIndices[0];
        EXPECT_EQ(sub > 0, c.sub8x8) << c.options;
        enccheck::CheckStream(e, "refs");
    }
}

}  // namespace
