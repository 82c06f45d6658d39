// The deblocking row drivers, run as a decoder runs them (macroblock by
// macroblock, one row behind), against a picture-level model of the
// standard's filter written in Python.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/codec_context.h"
#include "common/param_sets.h"
#include "common/picture_buffer.h"
#include "common/slice_header.h"
#include "kernels/kernel_tables.h"
#include "support/support.h"

using namespace VELTO;

namespace {

// Block facts are kept in raster order, block b at column b % 4 and row b / 4. nz and nzModel
// differ only where the 8x8 transform meets CAVLC, since a zero count there does not mean that the
// 8x8 block around it is uncoded.
struct Mb {
    bool intra;
    bool t8;
    int mbType;
    int cbp;
    int qp, cbQp, crQp;
    int slice;
    uint8_t nz[16];       // what the decoder holds per 4x4 block
    uint8_t nzModel[16];  // what the standard tests (8x8 blocks for the 8x8 transform)
    int8_t refIdx[16];
    int16_t mv[16][2];
};

struct SliceDesc {
    int firstMb;
    int offsetA, offsetB;
    // Entries point into the scene's refs, so an index means something only together with its
    // slice.
    Picture* list[4];
};

struct Scene {
    int W, H, idc;
    bool cabac;
    std::vector<Mb> mbs;
    std::vector<SliceDesc> slices;
    Picture refs[4];
};

// The bytes go out in the host's order, and the model has to read them the same way.
void Put32(std::string& out, int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

// Turns a slice's own reference index into the picture behind it, so that blocks of different
// slices can be compared. With a list of pictures 2, 0, 2, 1, indices 0 and 2 both give 2. Intra
// is tested first because its refIdx of -1 must not index the list.
int RefIdentity(const Scene& s, const Mb& mb, int block) {
    return mb.intra ? -1 : s.slices[mb.slice].list[mb.refIdx[block]]->bufferIndex;
}

Scene MakeScene(std::mt19937& rng, int W, int H) {
    Scene s;
    s.W = W;
    s.H = H;
    // 2 keeps the filter off slice edges, 0 filters across them. 1 is never drawn, so the idc != 1
    // tests further down hold for every seed.
    s.idc = rng() % 3 == 0 ? 2 : 0;
    s.cabac = rng() & 1;
    for (int i = 0; i < 4; ++i) s.refs[i] = Picture{}, s.refs[i].bufferIndex = i;
    const int sliceCount = 1 + rng() % 3;
    for (int i = 0; i < sliceCount; ++i) {
        SliceDesc d{};
        // The first slice is pinned to macroblock 0 so that every macroblock belongs to one.
        d.firstMb = i == 0 ? 0 : static_cast<int>(rng() % (W * H));
        // Gives the even values from -12 to 12: a draw of 0 becomes 2 * (0 - 6) = -12.
        d.offsetA = 2 * (static_cast<int>(rng() % 13) - 6);
        d.offsetB = 2 * (static_cast<int>(rng() % 13) - 6);
        // Lists may hold one picture at two indices.
        for (Picture*& p : d.list) p = &s.refs[rng() % 4];
        s.slices.push_back(d);
    }
    // The lookup below takes the last slice that starts at or before macroblock i, which needs
    // ascending starts. Of two slices with the same start, the earlier one stays empty.
    std::sort(s.slices.begin(), s.slices.end(), [](auto& a, auto& b) { return a.firstMb < b.firstMb; });
    int qp = 20 + rng() % 32;
    for (int i = 0; i < W * H; ++i) {
        Mb mb{};
        mb.slice = 0;
        for (size_t k = 0; k < s.slices.size(); ++k)
            if (s.slices[k].firstMb <= i) mb.slice = static_cast<int>(k);
        // The QP carries over until it is redrawn, so edges with equal and with different QPs on
        // their two sides both occur.
        if (rng() % 4 == 0) qp = 10 + rng() % 42;
        mb.qp = qp;
        mb.cbQp = kChromaQp[qp + 12];
        mb.crQp = kChromaQp[qp + 12];
        mb.intra = rng() % 4 == 0;
        mb.t8 = rng() % 3 == 0;
        static const int kInterTypes[] = {26, 27, 28, 29, 31, 36, 37, 54, 55};
        mb.mbType = mb.intra ? static_cast<int>(rng() % 26) : kInterTypes[rng() % 9];
        // Types 26, 31 and 55 are one 16x16 partition, 27 and 36 are 16x8, 28 and 37 are 8x16, the
        // other inter types 8x8. Intra types fall through to 8x8 too, but their partition data is
        // never used.
        const int pw = mb.mbType == 26 || mb.mbType == 31 || mb.mbType == 55 ? 16
                       : (mb.mbType == 27 || mb.mbType == 36)                ? 16
                                                                             : 8;
        const int ph = mb.mbType == 26 || mb.mbType == 31 || mb.mbType == 55 ? 16
                       : (mb.mbType == 28 || mb.mbType == 37)                ? 16
                                                                             : 8;
        int8_t partRef[4];
        int16_t partMv[4][2];
        for (int p = 0; p < 4; ++p) {
            partRef[p] = static_cast<int8_t>(rng() % 4);
            // Components run from -5 to 5, so differences between partitions land on both sides of
            // the limit of 4 that decides strength 1.
            for (int c = 0; c < 2; ++c) partMv[p][c] = static_cast<int16_t>(static_cast<int>(rng() % 11) - 5);
        }
        const bool skipLike = rng() % 3 == 0;
        for (int b = 0; b < 16; ++b) {
            const int bx = b % 4, by = b / 4;
            // Numbers partitions in raster order. For 8x8, block 14 (bx 2, by 3) gives (12 / 8) *
            // 2 + 8 / 8 = 3; for 16x8 the column term is 0 and rows 2 and 3 give partition 1.
            const int part = (by * 4 / ph) * (16 / pw) + bx * 4 / pw;
            mb.refIdx[b] = mb.intra ? -1 : partRef[part];
            mb.mv[b][0] = mb.intra ? 0 : partMv[part][0];
            mb.mv[b][1] = mb.intra ? 0 : partMv[part][1];
            if (!mb.t8) mb.nz[b] = !skipLike && rng() % 3 == 0;
        }
        for (int q = 0; q < 4; ++q) {
            // The top left 4x4 block of quadrant q: q = 3 gives 8 + 2 = 10, hence blocks 10, 11,
            // 14 and 15.
            const int b0 = (q >> 1) * 8 + (q & 1) * 2;
            const int blocks[4] = {b0, b0 + 1, b0 + 4, b0 + 5};
            bool coded = false;
            if (mb.t8) {
                coded = !skipLike && rng() % 2 == 0;
                for (int b : blocks) {
                    // Under CAVLC a coded quadrant may leave some or all of its four counts at
                    // zero. The model still sees all four as coded, so the decoder's side has to
                    // get there through the pattern bit and the transform flag, not through nz
                    // alone.
                    mb.nz[b] = s.cabac ? coded : (coded && rng() % 2);  // CAVLC spreads the 8x8 count
                    mb.nzModel[b] = coded;
                }
            } else {
                for (int b : blocks) coded |= mb.nz[b] != 0, mb.nzModel[b] = mb.nz[b];
            }
            if (coded) mb.cbp |= 1 << q;
        }
        s.mbs.push_back(mb);
    }
    return s;
}

MbDeblockInfo Summary(const Mb& mb) {
    MbDeblockInfo i{};
    i.lumaQp = static_cast<uint8_t>(mb.qp);
    i.cbQp = static_cast<uint8_t>(mb.cbQp);
    i.crQp = static_cast<uint8_t>(mb.crQp);
    i.sliceNum = static_cast<uint8_t>(mb.slice);
    i.mbType = static_cast<uint8_t>(mb.mbType);
    i.codedBlockPattern = static_cast<uint8_t>(mb.cbp);
    i.flags = mb.t8 ? kMbFlagTransform8x8 : 0;
    return i;
}

class DeblockRows : public ::testing::TestWithParam<int> {};

TEST_P(DeblockRows, MatchPictureLevelModel) {
    const char* root = std::getenv("PROJECT_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    std::mt19937 rng(static_cast<uint32_t>(GetParam()));
    // 3 to 6 macroblocks wide and 2 to 4 high, so there is always a row below another one and a
    // macroblock with neighbours on both sides.
    const int W = 3 + rng() % 4, H = 2 + rng() % 3;
    Scene s = MakeScene(rng, W, H);
    SCOPED_TRACE("seed " + std::to_string(GetParam()) + " idc " + std::to_string(s.idc));

    SeqParameterSet sps{};
    sps.chroma_format_idc = 1;
    sps.ChromaArrayType = 1;
    sps.frame_mbs_only_flag = 1;
    sps.pic_width_in_mbs_minus1 = static_cast<uint32_t>(W - 1);
    sps.pic_height_in_map_units_minus1 = static_cast<uint32_t>(H - 1);
    sps.level_idc = 30;
    PicParameterSet pps{};
    pps.entropy_coding_mode_flag = s.cabac;
    CodecContext ctx(0, 1);
    ctx.activeSps = &sps;
    ctx.activePps = &pps;
    ASSERT_EQ(ctx.ActivateSps(), 0);
    // Rounds the width up to a multiple of 64: W = 3 gives 111 / 64 * 64 = 64, W = 5 gives 143 /
    // 64 * 64 = 128.
    ctx.lumaStride = (16 * W + 63) / 64 * 64;
    PictureBuffer dpb(&ctx);
    ASSERT_EQ(dpb.Allocate(true, false, false, 0, 0, 2), 0);
    Picture* pic = dpb.GetFreePicture();
    ctx.currentPicture = pic;
    // One stride serves all three planes; chroma rows are stepped by the luma stride as well.
    const int S = ctx.lumaStride;

    // Smooth content with steps at some block edges, so every filter runs.
    auto fill = [&](uint8_t* plane, int w, int h) {
        int level = 128;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The level moves by at most 10 and only at columns that are multiples of 4, where
                // the vertical edges lie; elsewhere only the small noise below separates
                // neighbours.
                if (x % 4 == 0 && rng() % 3 == 0)
                    level = std::clamp(level + static_cast<int>(rng() % 21) - 10, 0, 255);
                plane[y * S + x] =
                    static_cast<uint8_t>(std::clamp(level + static_cast<int>(rng() % 5) - 2, 0, 255));
            }
    };
    fill(pic->luma, 16 * W, 16 * H);
    fill(pic->cb, 8 * W, 8 * H);
    fill(pic->cr, 8 * W, 8 * H);

    std::string in;
    Put32(in, W);
    Put32(in, H);
    // The kernel tables start at index 15, so the model's full range of 52 gets zeros for 0 to 14.
    for (int q = 0; q < 52; ++q) in.push_back(static_cast<char>(q >= 15 ? kDeblockAlpha[q - 15] : 0));
    for (int q = 0; q < 52; ++q) in.push_back(static_cast<char>(q >= 15 ? kDeblockBeta[q - 15] : 0));
    for (int q = 0; q < 52; ++q)
        for (int b = 1; b <= 3; ++b) in.push_back(static_cast<char>(q >= 15 ? kDeblockTc0[q - 15][b] : 0));
    for (const Mb& mb : s.mbs) {
        const SliceDesc& d = s.slices[mb.slice];
        for (int v :
             {int(mb.intra), int(mb.t8), mb.qp, mb.cbQp, mb.crQp, mb.slice, s.idc, d.offsetA, d.offsetB})
            Put32(in, v);
        // The model gets nzModel and picture identities instead of nz and list indices, so it
        // needs neither the entropy mode nor the reference lists. One record takes 36 + 16 + 64 +
        // 64 = 180 bytes.
        in.append(reinterpret_cast<const char*>(mb.nzModel), 16);
        for (int b = 0; b < 16; ++b) Put32(in, RefIdentity(s, mb, b));
        in.append(reinterpret_cast<const char*>(mb.mv), sizeof mb.mv);
    }
    auto dump = [&](std::string& out, const uint8_t* plane, int w, int h) {
        for (int y = 0; y < h; ++y) out.append(reinterpret_cast<const char*>(plane + y * S), w);
    };
    // The samples must be copied out before any row is filtered, because the drivers work in place
    // on the same picture.
    dump(in, pic->luma, 16 * W, 16 * H);
    dump(in, pic->cb, 8 * W, 8 * H);
    dump(in, pic->cr, 8 * W, 8 * H);

    // Decode order.
    const MbDeblockInfo unavailable = {0, 0, 0, 0xFF, 0, 0x0F, 0, 0x07};
    auto sh = std::make_unique<SliceHeader>();
    for (int i = 0; i < W * H; ++i) {
        const int x = i % W, y = i / W;
        const Mb& mb = s.mbs[i];
        const SliceDesc& d = s.slices[mb.slice];
        // A new slice brings its own offsets and list, so the thresholds are set up again before
        // its first macroblock is derived.
        if (i == 0 || s.mbs[i - 1].slice != mb.slice) {
            *sh = SliceHeader{};
            sh->disable_deblocking_filter_idc = static_cast<uint8_t>(s.idc);
            sh->FilterOffsetA = static_cast<int8_t>(d.offsetA);
            sh->FilterOffsetB = static_cast<int8_t>(d.offsetB);
            for (int r = 0; r < 4; ++r) sh->RefPicList[0][r] = d.list[r];
            ctx.SetupDeblockThresholds(*sh);
        }
        MbDeblockInfo info[3] = {Summary(mb), x > 0 ? Summary(s.mbs[i - 1]) : unavailable,
                                 y > 0 ? Summary(s.mbs[i - W]) : unavailable};
        MbNeighbourCache cache{};
        for (int b = 0; b < 16; ++b) {
            // Block (0, 0) sits at index 0 of each grid, which puts the left neighbours at -1 and
            // the top ones at -kStride.
            const int at = b % 4 + MbNeighbourCache::kStride * (b / 4);
            cache.NonZero()[at] = mb.nz[b];
            cache.RefIdx()[at] = mb.refIdx[b];
            cache.Mv()[at][0] = mb.mv[b][0];
            cache.Mv()[at][1] = mb.mv[b][1];
        }
        for (int k = 0; k < 4; ++k) {
            const int g = MbNeighbourCache::kStride * k;
            // Both borders are marked first; the branches below overwrite the marker only where a
            // usable neighbour exists.
            cache.RefIdx()[g - 1] = -2;  // unavailable marker
            cache.RefIdx()[k - MbNeighbourCache::kStride] = -2;
            if (x > 0) {
                const Mb& l = s.mbs[i - 1];
                const int b = 4 * k + 3;
                const bool same = l.slice == mb.slice;
                // A left neighbour from another slice goes to column 4 and carries picture
                // identities, because its indices refer to a different list. Column -1 then keeps
                // the marker.
                const int col = same ? -1 : 4;
                cache.NonZero()[g + col] = l.nz[b];
                cache.RefIdx()[g + col] = static_cast<int8_t>(same ? l.refIdx[b] : RefIdentity(s, l, b));
                cache.Mv()[g + col][0] = l.mv[b][0];
                cache.Mv()[g + col][1] = l.mv[b][1];
            }
            // A top neighbour from another slice is left out of the cache; its vectors and
            // identities are in the bottom row saved when it was decoded.
            if (y > 0 && s.mbs[i - W].slice == mb.slice) {
                const Mb& t = s.mbs[i - W];
                const int b = 12 + k;
                cache.NonZero()[k - MbNeighbourCache::kStride] = t.nz[b];
                cache.RefIdx()[k - MbNeighbourCache::kStride] = t.refIdx[b];
                cache.Mv()[k - MbNeighbourCache::kStride][0] = t.mv[b][0];
                cache.Mv()[k - MbNeighbourCache::kStride][1] = t.mv[b][1];
            }
        }
        if (s.idc != 1) ctx.DeriveDeblockParams(0, *sh, x, y, &cache, info);
        // Four row buffers are used in turn, so saving row y leaves that of row y - 1 intact.
        // Column x uses entry x + 1.
        auto* saved =
            reinterpret_cast<SavedBottomRow*>(ctx.NeighbourRow(0, y & 3) + (x + 1) * kNeighbourEntryBytes);
        for (int k = 0; k < 4; ++k) {
            saved->nonZero[k] = mb.nz[12 + k];
            saved->refId[k] = static_cast<int8_t>(RefIdentity(s, mb, 12 + k));
            saved->mv[k][0] = mb.mv[12 + k][0];
            saved->mv[k][1] = mb.mv[12 + k][1];
        }
        // Row y - 1 is filtered once the last macroblock of row y has been derived. The final row
        // has no successor to trigger it and is done after the loop.
        if (x == W - 1 && y > 0 && s.idc != 1) {
            ctx.DeblockChromaRow(0, y - 1);
            ctx.DeblockLumaRow(0, y - 1);
        }
    }
    if (s.idc != 1) {
        ctx.DeblockChromaRow(0, H - 1);
        ctx.DeblockLumaRow(0, H - 1);
    }

    const support::TempDir dir("deblock_rows");
    ASSERT_TRUE(support::WriteFile(dir / "in", in));
    const std::string cmd =
        "/usr/bin/python3 " + std::string(root) + "/tests/codec/deblock_model.py " + (dir / "in") + " " + (dir / "out");
    ASSERT_EQ(support::Run(cmd), 0) << cmd;
    const std::string model = support::ReadText(dir / "out");
    std::string ours;
    dump(ours, pic->luma, 16 * W, 16 * H);
    dump(ours, pic->cb, 8 * W, 8 * H);
    dump(ours, pic->cr, 8 * W, 8 * H);
    // Equal sizes are required first, since the loop indexes both strings with the same k.
    ASSERT_EQ(model.size(), ours.size());
    for (size_t k = 0; k < ours.size(); ++k) {
        const size_t lumaSize = size_t(256) * W * H;
        if (ours[k] != model[k]) {
            const bool luma = k < lumaSize;
            // Cb and Cr fold onto one plane offset. For W = 3, H = 2, k = 2000 gives (2000 - 1536)
            // % 384 = 80, reported as (8, 3).
            const size_t off = luma ? k : (k - lumaSize) % (64 * W * H);
            const int w = luma ? 16 * W : 8 * W;
            FAIL() << (luma ? "luma" : "chroma") << " differs at (" << off % w << ", " << off / w
                   << "): " << int(uint8_t(ours[k])) << " vs model " << int(uint8_t(model[k]));
        }
    }
}

// The end of the range is excluded, so the seeds are 1 to 40.
INSTANTIATE_TEST_SUITE_P(Seeds, DeblockRows, ::testing::Range(1, 41));

}  // namespace
