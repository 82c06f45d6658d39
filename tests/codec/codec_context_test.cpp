/*
 * Drives CodecContext through construction, logging, activation of a sequence parameter set and
 * the picture order reset, then tests MemoryManager on its own. The activation tests point
 * activeSps at a local parameter set and call ActivateSps, which derives the sample size, the
 * cropping and the row buffers that the later calls read and clear. Status codes are 0 for
 * success, -6 for a null pointer or nothing to free, and -8 for a refused size.
 */
#include "common/codec_context.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/memory_manager.h"
#include "common/param_sets.h"
#include "common/picture_buffer.h"
#include "kernels/dsp_table.h"

using VELTO::CodecContext;
using VELTO::SeqParameterSet;

namespace {

// Eight-byte summary entry expected on both sides of a row, where there is no macroblock.
constexpr uint8_t kUnavailable[8] = {0, 0, 0, 0xFF, 0, 0x0F, 0, 0x07};

// Builds a progressive 4:2:0 parameter set. Sizes are stored minus one, and the crop units are
// derived last, once the chroma format and frame flag are set.
SeqParameterSet Sps(int widthMbs, int heightMbs) {
    SeqParameterSet sps{};
    sps.chroma_format_idc = 1;
    sps.ChromaArrayType = 1;
    sps.frame_mbs_only_flag = 1;
    sps.pic_width_in_mbs_minus1 = static_cast<uint32_t>(widthMbs - 1);
    sps.pic_height_in_map_units_minus1 = static_cast<uint32_t>(heightMbs - 1);
    sps.DeriveCropUnits();
    return sps;
}

}  // namespace

TEST(CodecContext, ConstructionBuildsKernelTable) {
    CodecContext ctx(0, 1);
    EXPECT_EQ(VELTO::g_DspTable.built, 1u);
    EXPECT_EQ(ctx.activeSpsId, 255);
    EXPECT_EQ(ctx.activePpsId, 255);
    EXPECT_EQ(ctx.FreeRowBuffers(), -6);  // nothing allocated
}

// The sink is a plain function without a user pointer, so what it receives has to go into a
// global.
int g_loggedLevel = 0;
void RecordLevel(int level, int, const char*, va_list) { g_loggedLevel = level; }

TEST(CodecContext, LoggerCarriesOwnerAndCallerSink) {
    CodecContext ctx(7, 1, RecordLevel);
    EXPECT_EQ(ctx.logger.owner, 7u);
    EXPECT_EQ(ctx.logger.reserved, 0u);
    // The memory manager refers to the context's own logger, not to a copy of it.
    EXPECT_EQ(ctx.memoryManager.logger(), &ctx.logger);
    ctx.logger.Log(2, 0, "line");
    EXPECT_EQ(g_loggedLevel, 2);
    CodecContext plain(0, 1);
    EXPECT_EQ(plain.logger.function, &VELTO::Logger::DefaultSink);
}

TEST(CodecContext, RowsOfOneMacroblockWidePicture) {
    SeqParameterSet sps = Sps(1, 1);
    CodecContext ctx(0, 1);
    // The context borrows the parameter set; sps is declared first and so outlives ctx.
    ctx.activeSps = &sps;
    ASSERT_EQ(ctx.ActivateSps(), 0);
    EXPECT_EQ(ctx.width, 16);
    EXPECT_EQ(ctx.height, 16);
    // A row for one macroblock has three entries of 8 bytes: entry 0 to the left of the picture,
    // entry 1 for the macroblock, entry 2 to the right. The outer two hold the unavailable pattern
    // and the inner one starts at zero.
    for (int set = 0; set < VELTO::kRowSets; ++set) {
        for (int parity = 0; parity < 2; ++parity) {
            const uint8_t* row = ctx.SummaryRow(set, parity);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(row) % 64, 0u);
            EXPECT_EQ(std::memcmp(row, kUnavailable, 8), 0);
            EXPECT_EQ(std::memcmp(row + 16, kUnavailable, 8), 0);
            for (int i = 8; i < 16; ++i) EXPECT_EQ(row[i], 0);
        }
    }
    ctx.SummaryRow(2, 1)[8 + 0] = 30;  // a QP inside the picture
    // Sets byte 3 of every entry to 255 in both parities of the set. The outer entries hold 255
    // there already, so only the inner entry changes.
    ctx.ClearRefIdxRow(2);
    for (int parity = 0; parity < 2; ++parity) {
        const uint8_t* row = ctx.SummaryRow(2, parity);
        for (int e = 0; e < 3; ++e) EXPECT_EQ(row[e * 8 + 3], 255) << e;
        EXPECT_EQ(row[0 * 8 + 5], 0x0F);  // other bytes keep the unavailable pattern
        EXPECT_EQ(row[1 * 8 + 5], 0);
    }
    EXPECT_EQ(ctx.SummaryRow(2, 1)[8], 30);
    EXPECT_EQ(ctx.SummaryRow(1, 0)[8 + 3], 0);  // other sets untouched

    ctx.NeighbourRow(0, 3)[64] = 9;
    ctx.ClearNeighbourRows(0);
    EXPECT_EQ(ctx.NeighbourRow(0, 3)[64], 0);

    // Activating a wider set without freeing first is allowed. The right-hand entry moves to index
    // 3 + 1 = 4, at byte 32.
    SeqParameterSet wider = Sps(3, 1);
    ctx.activeSps = &wider;
    ASSERT_EQ(ctx.ActivateSps(), 0);
    EXPECT_EQ(std::memcmp(ctx.SummaryRow(0, 0) + 4 * 8, kUnavailable, 8), 0);
    EXPECT_EQ(ctx.FreeRowBuffers(), 0);
    EXPECT_EQ(ctx.FreeRowBuffers(), -6);
}

// Offsets count units of two samples here, so left 2 becomes 4. Each axis is judged alone: 5 + 4 =
// 9 units are 18 samples, more than the 16 available, so both crops on that axis become 0 and
// activation still succeeds.
TEST(CodecContext, Cropping) {
    struct Case {
        uint32_t left, right, top, bottom;
        int cl, cr, ct, cb;
    } cases[] = {
        {2, 2, 0, 0, 4, 4, 0, 0},
        {5, 4, 1, 2, 0, 0, 2, 4},  // horizontal offsets exceed the width; vertical ones apply
        {0, 0, 5, 4, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SeqParameterSet sps = Sps(1, 1);
        sps.frame_cropping_flag = 1;
        sps.frame_crop_left_offset = c.left;
        sps.frame_crop_right_offset = c.right;
        sps.frame_crop_top_offset = c.top;
        sps.frame_crop_bottom_offset = c.bottom;
        CodecContext ctx(0, 1);
        ctx.activeSps = &sps;
        ASSERT_EQ(ctx.ActivateSps(), 0);
        EXPECT_EQ(ctx.cropLeft, c.cl);
        EXPECT_EQ(ctx.cropRight, c.cr);
        EXPECT_EQ(ctx.cropTop, c.ct);
        EXPECT_EQ(ctx.cropBottom, c.cb);
    }
}

// The limit is 1024 macroblocks per side, stored as 1023. For 0xffffffff, adding the 1 back in 32
// bits would wrap to a size of 0.
TEST(CodecContext, DimensionsBeyondTheSpsRangeAreRefused) {
    struct Case {
        uint32_t widthMinus1, heightMinus1;
        int result;
    } cases[] = {
        {1023, 1023, 0},
        {1024, 0, -8},
        {0, 1024, -8},
        {0, 0x10000000u, -8},  // 16 x rows would wrap to a 16-sample height
        {0xffffffffu, 0, -8},
    };
    for (const Case& c : cases) {
        SeqParameterSet sps = Sps(1, 1);
        sps.pic_width_in_mbs_minus1 = c.widthMinus1;
        sps.pic_height_in_map_units_minus1 = c.heightMinus1;
        CodecContext ctx(0, 1);
        ctx.activeSps = &sps;
        EXPECT_EQ(ctx.ActivateSps(), c.result) << c.widthMinus1 << " x " << c.heightMinus1;
    }
}

TEST(CodecContext, ResetPocAfterMmco5ClearsTheCurrentPicture) {
    CodecContext ctx(0, 1);
    VELTO::Picture pic{};
    pic.frameNum = pic.frameNumWrap = 5;
    pic.poc = 10;
    ctx.poc.frameNum = ctx.poc.prevFrameNum = 5;
    ctx.poc.prevFrameNumOffset = 32;
    ctx.poc.picOrderCnt = 10;
    EXPECT_FALSE(ctx.ResetPocAfterMmco5());  // no operation 5
    ctx.poc.hadMmco5 = 1;
    EXPECT_FALSE(ctx.ResetPocAfterMmco5());  // no current picture: nothing changes
    // Still 5 after two refused calls: the reset needs both hadMmco5 and a current picture.
    EXPECT_EQ(ctx.poc.frameNum, 5);
    ctx.currentPicture = &pic;
    EXPECT_TRUE(ctx.ResetPocAfterMmco5());
    EXPECT_EQ(pic.frameNum, 0);
    EXPECT_EQ(pic.frameNumWrap, 0);
    EXPECT_EQ(pic.poc, 0);
    EXPECT_EQ(ctx.poc.frameNum, 0);
    EXPECT_EQ(ctx.poc.prevFrameNum, 0);
    EXPECT_EQ(ctx.poc.prevFrameNumOffset, 0);
}

TEST(MemoryManager, AlignedBlocks) {
    VELTO::MemoryManager mm;
    mm.Init(nullptr);
    // The sizes lie on both sides of the 64-byte alignment; size 0 must still give a real block
    // that can be freed.
    for (uint32_t size : {0u, 1u, 63u, 64u, 4097u}) {
        uint8_t* block = nullptr;
        ASSERT_EQ(mm.AllocAligned(&block, size), 0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
        // The byte in front of the block belongs to the allocation and holds a value from 1 to 64.
        EXPECT_GE(block[-1], 1);
        EXPECT_LE(block[-1], 64);
        for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0);
        EXPECT_EQ(mm.FreeAligned(&block), 0);
        EXPECT_EQ(block, nullptr);
        // Freeing set the pointer to null, so a repeated call reports -6 instead of freeing twice.
        EXPECT_EQ(mm.FreeAligned(&block), -6);
    }
    void* plain = nullptr;
    ASSERT_EQ(mm.Alloc(&plain, 10), 0);
    EXPECT_EQ(mm.Free(&plain), 0);
    EXPECT_EQ(mm.Free(&plain), -6);
    EXPECT_EQ(mm.Free(nullptr), -6);
    EXPECT_EQ(mm.AllocAligned(static_cast<void**>(nullptr), 4), -6);
    if (sizeof(size_t) == 4) {
        // The 64 bytes of alignment room must not wrap a size near 4 GiB into a small block.
        void* huge = &plain;
        // In 32 bits 0xffffffe0 + 64 wraps to 32. huge starts out non-null, so the next check
        // proves that a failed call clears it.
        EXPECT_EQ(mm.AllocAligned(&huge, 0xffffffe0u), -8);
        EXPECT_EQ(huge, nullptr);
    }
}
