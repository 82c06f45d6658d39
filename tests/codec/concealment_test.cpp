#include "common/concealment.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/codec_context.h"
#include "common/param_sets.h"
#include "common/picture_buffer.h"
#include "kernel_check.h"

using namespace VELTO;

KC_USE_RUNNABLE_TABLE()

namespace {

constexpr uint8_t kIntra = 1, kInter = 30;

// A reference picture of w x h macroblocks with 4x4 motion blocks.
struct Reference {
    CodecContext context{0, 0};
    SeqParameterSet sps{};
    FrameAnalysisGrid grid{};
    Picture picture{};
    std::vector<uint8_t> mbTypes;
    std::vector<int16_t> mv;
    std::vector<int32_t> refIds;
    int w, h;

    Reference(int mbW, int mbH, int granularity = 16) : w(mbW), h(mbH) {
        sps.pic_width_in_mbs_minus1 = uint32_t(mbW - 1);
        sps.pic_height_in_map_units_minus1 = uint32_t(mbH - 1);
        context.activeSps = &sps;
        grid.Init(&context);
        grid.SetGeometry(2, granularity, 0, 4);
        mbTypes.assign(size_t(mbW * mbH), kIntra);
        mv.assign(size_t(mbW * mbH * 16 * 2), 0);
        refIds.assign(size_t(mbW * mbH * 16), 7);
        picture.mbTypes = mbTypes.data();
        picture.motionField = mv.data();
        picture.refIds = refIds.data();
    }
    // Makes macroblock (x, y) inter with one vector and reference id on all its blocks.
    void Inter(int x, int y, int mvx, int mvy, int32_t id = 7) {
        mbTypes[size_t(y * w + x)] = kInter;
        for (int by = 0; by < 4; ++by)
            for (int bx = 0; bx < 4; ++bx) {
                const size_t b = size_t((4 * y + by) * 4 * w + 4 * x + bx);
                mv[2 * b] = int16_t(mvx);
                mv[2 * b + 1] = int16_t(mvy);
                refIds[b] = id;
            }
    }
    PackedMv Predict(int cx, int cy, int32_t wanted = ANY_REFERENCE) {
        PackedMv out = 0xDEADBEEF;
        EXPECT_EQ(PredictConcealmentMotion(grid, &out, cx, cy, picture, wanted), 0);
        return out;
    }
};

}  // namespace

// Granularities other than 16, 8 and 4, or a motion block size that does
// not divide the cell, become 16 over 16.
TEST(Concealment, GeometryTakesOnlyCellsOf16To4) {
    FrameAnalysisGrid grid{};
    for (auto [cell, block, wantCell, wantBlock] : std::vector<std::array<int32_t, 4>>{
             {16, 4, 16, 4}, {8, 8, 8, 8}, {4, 4, 4, 4}, {0, 4, 16, 16}, {1, 1, 16, 16}, {3, 4, 16, 16},
             {32, 4, 16, 16}, {4, 8, 16, 16}, {8, 0, 16, 16}, {-16, 4, 16, 16}}) {
        grid.SetGeometry(2, cell, 0, block);
        EXPECT_EQ(grid.granularity, wantCell) << cell << " " << block;
        EXPECT_EQ(grid.motionBlockSize, wantBlock) << cell << " " << block;
    }
}

TEST(Concealment, OwnInterMacroblockNeedsNoSearch) {
    Reference r(3, 3);
    r.Inter(1, 1, -5, 9);
    r.Inter(0, 1, 100, 100);
    EXPECT_EQ(r.Predict(1, 1), PackMv(-5, 9));
    EXPECT_EQ(r.Predict(1, 1, 7), PackMv(-5, 9));
    // Another wanted id: the own block does not count, the neighbours blend.
    r.Inter(1, 1, -5, 9, 3);
    EXPECT_NE(r.Predict(1, 1, 7), PackMv(-5, 9));
}

TEST(Concealment, DistanceWeightedBlend) {
    // Left (8, 0) at 4 blocks, right (0, 0) at 12, up and down (4, 4) at 4:
    // x = (8 * 6 + 16 * 4) / 24 = 4, y = (8 * 0 + 16 * 4) / 24 = 2.
    Reference r(5, 3);
    r.Inter(0, 1, 8, 0);
    r.Inter(4, 1, 0, 0);
    r.Inter(1, 0, 4, 4);
    r.Inter(1, 2, 4, 4);
    EXPECT_EQ(r.Predict(1, 1), PackMv(4, 2));

    // Negative components truncate toward zero: left (-7, 0) at 4, right (0, 0) at 4, no vertical.
    Reference n(3, 1);
    n.Inter(0, 0, -7, -3);
    n.Inter(2, 0, 0, 0);
    // Up and down find nothing and both take the left vector: x: Hz = -28 / 8 = -3, V = -7,
    // (8 * -3 + 8 * -7) / 16 = -5; y: Hz = -12 / 8 = -1, V = -3, -32 / 16 = -2.
    EXPECT_EQ(n.Predict(1, 0), PackMv(-5, -2));
}

TEST(Concealment, SubstitutionsAtEdgesAndForOtherReferences) {
    // Left edge: left takes the right neighbour; up and down take the right one too.
    Reference r(3, 1);
    r.Inter(2, 0, 12, -8);
    EXPECT_EQ(r.Predict(0, 0), PackMv(12, -8));

    // Only intra macroblocks: every distance becomes 1, the result (0, 0).
    Reference intra(4, 4);
    EXPECT_EQ(intra.Predict(2, 1), PackMv(0, 0));

    // The first inter macroblock to the left predicts from another picture:
    // the left direction counts as not found although a match lies further on.
    Reference w(4, 1);
    w.Inter(0, 0, 40, 40, 7);
    w.Inter(1, 0, 20, 20, 9);
    w.Inter(3, 0, -4, 8, 7);
    EXPECT_EQ(w.Predict(2, 0, 7), PackMv(-4, 8));
    // Any reference: left (20, 20) and right (-4, 8) at 4; up and down take the left one.
    // x: Hz = 8, V = 20, (8 * 8 + 8 * 20) / 16 = 14; y: Hz = 14, V = 20: 17.
    EXPECT_EQ(w.Predict(2, 0, ANY_REFERENCE), PackMv(14, 17));

    PackedMv mv = 1;
    int32_t dist = -1;
    EXPECT_EQ(SearchConcealmentNeighbour(&mv, &dist, 8, 0, w.picture, 7, 16, 4, -4, 0, 4), 1);
    EXPECT_EQ(mv, 0u);
    EXPECT_EQ(dist, 0);
    EXPECT_EQ(SearchConcealmentNeighbour(&mv, &dist, 8, 0, w.picture, 9, 16, 4, -4, 0, 4), 1);
    EXPECT_EQ(mv, PackMv(20, 20));
    EXPECT_EQ(dist, 4);
    EXPECT_EQ(SearchConcealmentNeighbour(&mv, &dist, 8, 0, w.picture, 7, 16, 4, 0, 4, 4),
              0);  // leaves the field
}

TEST(Concealment, SmallCellsSearchInBlocks) {
    // Cells of 8 samples: two cells per macroblock, each two blocks wide.
    Reference r(2, 1, 8);
    r.Inter(1, 0, 6, 2);
    EXPECT_EQ(r.Predict(2, 0), PackMv(6, 2));  // own macroblock
    // Cell (1, 0): right neighbour at 2 blocks, left finds nothing and takes it.
    EXPECT_EQ(r.Predict(1, 0), PackMv(6, 2));
}

TEST(Concealment, MedianPerComponent) {
    // Horizontal and vertical medians come from different vectors.
    const PackedMv v[9] = {PackMv(1, 90), PackMv(2, 80), PackMv(3, 70), PackMv(4, 60),  PackMv(50, 5),
                           PackMv(60, 4), PackMv(70, 3), PackMv(80, 2), PackMv(-90, -1)};
    EXPECT_EQ(MedianMotionVector(v, 9), PackMv(4, 5));
    const PackedMv e[4] = {PackMv(4, -4), PackMv(1, -1), PackMv(3, -3), PackMv(2, -2)};
    EXPECT_EQ(MedianMotionVector(e, 4), PackMv(2, -3));  // lower middle of each
}

TEST(Concealment, FilterMirrorsAtTheEdges) {
    // Cells of one block: a 4 x 3 field with distinct vectors.
    Reference r(1, 1, 4);
    std::vector<PackedMv> field(12);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) field[size_t(y * 4 + x)] = PackMv(10 * y + x, -(10 * x + y));
    const std::vector<PackedMv> original = field;
    FilterConcealmentMotion(r.grid, field.data(), 4, 3, 3);
    auto median = [&](std::vector<int> rows, std::vector<int> cols) {
        std::vector<PackedMv> w;
        for (int y : rows)
            for (int x : cols) w.push_back(original[size_t(y * 4 + x)]);
        return MedianMotionVector(w.data(), int32_t(w.size()));
    };
    EXPECT_EQ(field[0], median({1, 0, 1}, {1, 0, 1}));   // index -1 mirrored to 1
    EXPECT_EQ(field[11], median({1, 2, 2}, {2, 3, 3}));  // one past the edge reads the last again
    EXPECT_EQ(field[5], median({0, 1, 2}, {0, 1, 2}));   // all windows read the unfiltered field

    // Cells of 4 blocks: the median goes to all 16 blocks of each cell.
    Reference big(2, 2, 16);
    std::vector<PackedMv> f(64);
    for (size_t i = 0; i < f.size(); ++i) f[i] = PackMv(int(i % 8) / 4 * 10, int(i / 8) / 4 * 10);
    FilterConcealmentMotion(big.grid, f.data(), 8, 8, 3);
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(f[i], f[(i / 8 / 4) * 32 + (i % 8) / 4 * 4]) << i;

    // A window wider than the field stays inside it.
    std::vector<PackedMv> one{PackMv(3, 4)};
    FilterConcealmentMotion(r.grid, one.data(), 1, 1, 7);
    EXPECT_EQ(one[0], PackMv(3, 4));
}

TEST(Concealment, CopyPictureCopiesVisibleSamples) {
    CodecContext context(0, 0);
    context.width = 32;
    context.height = 16;
    context.lumaStride = 64;
    FrameAnalysisGrid grid{};
    grid.Init(&context);
    std::vector<uint8_t> src(64 * 40), dst(64 * 40, 0xEE);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + 1);
    Picture s{}, d{};
    s.luma = src.data() + 64 * 2 + 8;
    s.cb = src.data() + 64 * 24 + 8;
    s.cr = s.cb + 24;
    d.luma = dst.data() + 64 * 2 + 8;
    d.cb = dst.data() + 64 * 24 + 8;
    d.cr = d.cb + 24;
    CopyPicture(grid, &d, &s);
    for (size_t i = 0; i < dst.size(); ++i) {
        const int row = int(i / 64), col = int(i % 64);
        const bool luma = row >= 2 && row < 18 && col >= 8 && col < 40;
        const bool chroma = row >= 24 && row < 32 && ((col >= 8 && col < 24) || (col >= 32 && col < 48));
        ASSERT_EQ(dst[i], luma || chroma ? src[i] : 0xEE) << row << "," << col;
    }
}
