/*
 * Checks the parameter-set records and the standard lookup tables directly, without parsing a
 * stream. Records come from Create and go back through Destroy, or stand on the stack where just
 * the derivations are under test. Expected values follow the H.264 tables and crop formulas.
 */
#include "common/param_sets.h"

#include <gtest/gtest.h>

#include "common/std_tables.h"

using VELTO::PicParameterSet;
using VELTO::SeqParameterSet;

TEST(ParamSetRecords, CreateZeroedAndDestroyNulls) {
    SeqParameterSet* sps = nullptr;
    ASSERT_EQ(SeqParameterSet::Create(&sps), 0);
    ASSERT_NE(sps, nullptr);
    EXPECT_EQ(sps->level_idc, 0);
    EXPECT_EQ(sps->vui.sar_width, 0);
    EXPECT_EQ(SeqParameterSet::Destroy(&sps), 0);
    EXPECT_EQ(sps, nullptr);
    EXPECT_EQ(SeqParameterSet::Destroy(&sps), 0);  // null accepted

    PicParameterSet* pps = nullptr;
    ASSERT_EQ(PicParameterSet::Create(&pps), 0);
    EXPECT_EQ(PicParameterSet::Destroy(&pps), 0);  // no map
    ASSERT_EQ(PicParameterSet::Create(&pps), 0);
    // Destroy owns this array once it is attached, so it must come from new[].
    pps->slice_group_id = new uint8_t[99]();
    EXPECT_EQ(PicParameterSet::Destroy(&pps), 0);  // frees the map (ASan checks)
    EXPECT_EQ(pps, nullptr);
}

TEST(ParamSetRecords, ChromaArrayTypeAndCropUnits) {
    struct Case {
        uint8_t chroma_format_idc, separate, frame_mbs_only;
        uint32_t arrayType, unitX, unitY;
    } cases[] = {
        {1, 0, 1, 1, 2, 2}, {1, 0, 0, 1, 2, 4}, {2, 0, 1, 2, 2, 1}, {3, 0, 1, 3, 1, 1},
        {3, 1, 0, 0, 1, 2}, {0, 0, 0, 0, 1, 2}, {0, 0, 1, 0, 1, 1}, {7, 0, 1, 7, 2, 2},
    };
    // CropUnitY doubles when frame_mbs_only is 0: 4:2:0 gives 2 * (2 - 0) = 4. Separate planes
    // make 4:4:4 count as type 0, with units 1 and 2. The undefined idc 7 passes through and gets
    // the 4:2:0 units.
    for (const Case& c : cases) {
        SeqParameterSet sps{};
        sps.chroma_format_idc = c.chroma_format_idc;
        sps.separate_colour_plane_flag = c.separate;
        sps.frame_mbs_only_flag = c.frame_mbs_only;
        // The crop formulas depend on ChromaArrayType, so it is derived first.
        sps.DeriveChromaArrayType();
        sps.DeriveCropUnits();
        EXPECT_EQ(sps.ChromaArrayType, c.arrayType);
        EXPECT_EQ(sps.CropUnitX, c.unitX) << int(c.chroma_format_idc) << int(c.frame_mbs_only);
        EXPECT_EQ(sps.CropUnitY, c.unitY) << int(c.chroma_format_idc) << int(c.frame_mbs_only);
    }
}

TEST(StdTables, LevelsAndAspectRatios) {
    ASSERT_NE(VELTO::FindLevelLimits(9), nullptr);
    EXPECT_EQ(VELTO::FindLevelLimits(9)->maxBr, 128u);   // level 1b
    EXPECT_EQ(VELTO::FindLevelLimits(11)->maxBr, 192u);  // level 1.1, not 1b
    EXPECT_EQ(VELTO::FindLevelLimits(40)->maxDpbMbs, 32768u);
    EXPECT_EQ(VELTO::FindLevelLimits(52)->maxDpbMbs, 184320u);
    // No level 14 exists, and the lookup returns null instead of a neighbouring level.
    EXPECT_EQ(VELTO::FindLevelLimits(14), nullptr);
    EXPECT_EQ(VELTO::kSampleAspectRatios[0].width, 0);
    EXPECT_EQ(VELTO::kSampleAspectRatios[2].width, 12);
    EXPECT_EQ(VELTO::kSampleAspectRatios[2].height, 11);
    EXPECT_EQ(VELTO::kSampleAspectRatios[14].width, 4);
    EXPECT_EQ(VELTO::kSampleAspectRatios[16].height, 1);
    // The third zig-zag position is the start of row 1, so its raster index equals the row width.
    EXPECT_EQ(VELTO::kZigZag4x4[2], 4);
    EXPECT_EQ(VELTO::kZigZag8x8[2], 8);
    EXPECT_EQ(VELTO::kDefaultScaling4x4[0][0], 6);
    EXPECT_EQ(VELTO::kDefaultScaling4x4[1][15], 34);
    EXPECT_EQ(VELTO::kDefaultScaling8x8[0][63], 42);
}
