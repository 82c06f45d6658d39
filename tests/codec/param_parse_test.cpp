/*
 * Feeds parameter sets to a parser and checks which ones are refused with -4 and what is stored
 * from the others. The tables start from valid default fields, change a few, and let the builders
 * turn them into units, so a refusal points to the change alone. A PPS depends on the SPS it
 * names: it is accepted only after that SPS and is adjusted or dropped when a new SPS with the
 * same id arrives. Each stored row has to survive a bad unit unchanged.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bit_builder.h"
#include "common/std_tables.h"
#include "parser/parser_impl.h"
#include "stream_builder.h"

using namespace testbits;
using VELTO::ParserImpl;

namespace {

// Passes one complete unit, header byte included, and returns only the result. The three header
// outputs are required by the call but not looked at here.
int Feed(ParserImpl& p, const std::vector<uint8_t>& nal) {
    uint8_t ref, type, payload;
    return p.ParseNalUnitConst(nal.data(), static_cast<uint32_t>(nal.size()), &ref, &type, &payload);
}

}  // namespace

TEST(SpsParse, EdgeTable) {
    // Most limits are tested from both sides, such as 16 and 17 reference frames. Cropping counts
    // in units of 2 samples: 87 units at the right leave 176 - 174 = 2 columns, 88 leave none, and
    // 44 + 45 units would take 178.
    struct Case {
        const char* name;
        std::function<void(SpsFields&)> edit;
        int result;
    } cases[] = {
        {"baseline defaults", [](SpsFields&) {}, 0},
        {"reserved_zero_2bits 1", [](SpsFields& f) { f.reservedZero = 1; }, -4},
        {"width 1023", [](SpsFields& f) { f.widthMbsMinus1 = 1023; }, 0},
        {"width 1024", [](SpsFields& f) { f.widthMbsMinus1 = 1024; }, -4},
        {"height 1024", [](SpsFields& f) { f.heightMapUnitsMinus1 = 1024; }, -4},
        {"log2_max_frame_num 12", [](SpsFields& f) { f.log2FrameNumMinus4 = 12; }, 0},
        {"log2_max_frame_num 13", [](SpsFields& f) { f.log2FrameNumMinus4 = 13; }, -4},
        {"log2_max_poc_lsb 13", [](SpsFields& f) { f.log2LsbMinus4 = 13; }, -4},
        {"poc type 3", [](SpsFields& f) { f.pocType = 3; }, -4},
        {"num_ref_frames 16", [](SpsFields& f) { f.numRefFrames = 16; }, 0},
        {"num_ref_frames 17", [](SpsFields& f) { f.numRefFrames = 17; }, -4},
        {"huge num_ref_frames", [](SpsFields& f) { f.numRefFrames = 0xFFFFFFF0u; }, -4},
        {"sps id 32", [](SpsFields& f) { f.id = 32; }, -4},
        {"high chroma 4", [](SpsFields& f) { f.profile = 100; f.chromaFormat = 4; }, -4},
        {"high bit depth 7", [](SpsFields& f) { f.profile = 100; f.bitDepthLuma = 7; }, -4},
        {"high 10", [](SpsFields& f) { f.profile = 110; f.bitDepthLuma = 2; f.bitDepthChroma = 2; }, 0},
        {"crop fits", [](SpsFields& f) { f.crop = 1; f.cropRight = 87; f.cropBottom = 71; }, 0},
        {"crop leaves no column", [](SpsFields& f) { f.crop = 1; f.cropRight = 88; }, -4},
        {"crop leaves no row", [](SpsFields& f) { f.crop = 1; f.cropBottom = 72; }, -4},
        {"crop too wide", [](SpsFields& f) { f.crop = 1; f.cropLeft = 44; f.cropRight = 45; }, -4},
        // 2 x (0x80000000 + 0x80000000) wraps to 0 in 32 bits.
        {"crop wraps in 32 bits", [](SpsFields& f) { f.crop = 1; f.cropLeft = 0x80000000u; f.cropRight = 0x80000000u; }, -4},
        {"max_dec_frame_buffering 16", [](SpsFields& f) { f.vui = 1; f.restriction = 1; f.maxDecFrameBuffering = 16; }, 0},
        {"max_dec_frame_buffering 17", [](SpsFields& f) { f.vui = 1; f.restriction = 1; f.maxDecFrameBuffering = 17; }, -4},
    };
    for (const Case& c : cases) {
        // Fresh fields and a fresh parser for each row keep one edit, or a set stored earlier,
        // from hiding the result of the next.
        SpsFields f;
        c.edit(f);
        ParserImpl p;
        EXPECT_EQ(Feed(p, Nal(3, 7, BuildSps(f))), c.result) << c.name;
        // A refused SPS must also leave no entry behind; a result of -4 alone would not show that.
        EXPECT_EQ(p.Sps(0) != nullptr, c.result == 0) << c.name;
    }
}

TEST(SpsParse, StoredFields) {
    ParserImpl p;
    SpsFields f;
    f.level = 11;
    f.cs3 = 1;
    ASSERT_EQ(Feed(p, Nal(3, 7, BuildSps(f))), 0);
    EXPECT_EQ(p.Sps(0)->level_idc, 9);  // level 1b
    // The baseline profile does not send the chroma format or bit depths, so the parser has to
    // fill in 4:2:0 and 8 bits itself.
    EXPECT_EQ(p.Sps(0)->chroma_format_idc, 1);
    EXPECT_EQ(p.Sps(0)->bit_depth_luma_minus8, 0);
    // 11 macroblocks across times 9 down.
    EXPECT_EQ(p.Sps(0)->PicSizeInMapUnits, 99u);
    EXPECT_EQ(p.Sps(0)->CropUnitX, 2u);
    EXPECT_EQ(p.Sps(0)->slice_header_restriction_flag, 1);
    f.cs3 = 0;
    // The same id again: the new set replaces the old one, and without the constraint flag level
    // 11 is kept as it is.
    ASSERT_EQ(Feed(p, Nal(3, 7, BuildSps(f))), 0);
    EXPECT_EQ(p.Sps(0)->level_idc, 11);
    // High profiles keep level 11 with constraint_set3_flag (no level 1b there).
    f.profile = 100;
    f.cs3 = 1;
    ASSERT_EQ(Feed(p, Nal(3, 7, BuildSps(f))), 0);
    EXPECT_EQ(p.Sps(0)->level_idc, 11);
    // A subset SPS goes to its own table.
    f.id = 3;
    ASSERT_EQ(Feed(p, Nal(3, 15, BuildSps(f))), 0);
    // Both tables are indexed by id, so a subset SPS with id 3 must not appear as, or overwrite,
    // an ordinary SPS 3.
    EXPECT_EQ(p.Sps(3), nullptr);
    EXPECT_NE(p.SubsetSps(3), nullptr);
}

TEST(SpsParse, AspectRatios) {
    // Codes 1 to 16 select a fixed ratio, for example 2 for 12:11, and only 255 carries its own
    // width and height. Code 0 is stored as 0:0, while the reserved codes 17 and 254 fall back to
    // 1:1.
    struct Case {
        int idc, w, h;
        int ew, eh;
    } cases[] = {
        {-1, 0, 0, 1, 1}, {0, 0, 0, 0, 0}, {1, 0, 0, 1, 1}, {2, 0, 0, 12, 11}, {13, 0, 0, 160, 99},
        {14, 0, 0, 4, 3}, {16, 0, 0, 2, 1}, {17, 0, 0, 1, 1}, {254, 0, 0, 1, 1}, {255, 40, 33, 40, 33},
    };
    for (const Case& c : cases) {
        SpsFields f;
        f.vui = 1;
        f.aspectIdc = c.idc;
        f.sarW = c.w;
        f.sarH = c.h;
        ParserImpl p;
        ASSERT_EQ(Feed(p, Nal(3, 7, BuildSps(f))), 0) << c.idc;
        EXPECT_EQ(p.Sps(0)->vui.sar_width, c.ew) << c.idc;
        EXPECT_EQ(p.Sps(0)->vui.sar_height, c.eh) << c.idc;
    }
}

TEST(SpsParse, ScalingLists) {
    // High profile SPS with a matrix: list 0 sent (all 20 after the first
    // delta), list 1 absent (copies list 0), list 3 "use default", the rest
    // absent; the 8x8 intra list absent (default).
    BitBuilder b;
    // In order: profile, constraint flags, level, id, chroma format, the two bit depths, the
    // transform bypass flag and the flag that announces the matrix.
    b.u(8, 100).u(8, 0).u(8, 40).ue(0).ue(1).ue(0).ue(0).u(1, 0).u(1, 1);
    // The deltas start from 8, so 12 gives 20, and fifteen zero deltas repeat it over the rest of
    // the list.
    b.u(1, 1).se(12);
    for (int j = 1; j < 16; ++j) b.se(0);
    b.u(1, 0).u(1, 0);      // lists 1, 2
    // 8 - 8 = 0 at the first position ends the list at once. No further deltas may be written
    // here, or the bits behind them would be read at the wrong place.
    b.u(1, 1).se(-8);       // list 3: delta to 0 at the first position: default
    b.u(1, 0).u(1, 0);      // lists 4, 5
    b.u(1, 0).u(1, 0);      // lists 6, 7
    // The rest of the SPS; 10 and 8 are again a picture of 11 by 9 macroblocks, without cropping
    // or VUI.
    b.ue(0).ue(0).ue(2).ue(1).u(1, 0).ue(10).ue(8).u(1, 1).u(1, 1).u(1, 0).u(1, 0);
    ParserImpl p;
    ASSERT_EQ(Feed(p, Nal(3, 7, b.trailing().bytes())), 0);
    const auto* s = p.Sps(0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(s->scaling_list_4x4[0][i], 20);
        EXPECT_EQ(s->scaling_list_4x4[1][i], 20);
        EXPECT_EQ(s->scaling_list_4x4[3][i], VELTO::kDefaultScaling4x4[1][i]);
        // List 5 is absent and copies list 4, which copies list 3, so the default chosen there
        // passes through both.
        EXPECT_EQ(s->scaling_list_4x4[5][i], VELTO::kDefaultScaling4x4[1][i]);
    }
    for (int i = 0; i < 64; ++i) EXPECT_EQ(s->scaling_list_8x8[0][i], VELTO::kDefaultScaling8x8[0][i]);
    EXPECT_EQ(s->seq_scaling_list_present_flag[0], 1);
    // The flag records what was sent, not whether the list has values: list 1 was filled from list
    // 0 and still reads 0.
    EXPECT_EQ(s->seq_scaling_list_present_flag[1], 0);
}

TEST(PpsParse, EdgeTable) {
    // The initial QP is 26 plus the sent value, so 26 gives 52 and -27 gives -1, both outside 0 to
    // 51. For map type 2 the arguments are corners in map units: with 11 per row, 5 is column 5
    // and 23 is column 1 of a lower row, so the right edge would lie left of the left one.
    struct Case {
        const char* name;
        std::function<void(PpsFields&)> edit;
        int result;
    } cases[] = {
        {"defaults", [](PpsFields&) {}, 0},
        {"chroma_qp_index_offset 13", [](PpsFields& f) { f.chromaQpOffset = 13; }, -4},
        {"chroma_qp_index_offset -12", [](PpsFields& f) { f.chromaQpOffset = -12; }, 0},
        {"pic_init_qp 26", [](PpsFields& f) { f.qpMinus26 = 26; }, -4},
        {"pic_init_qp -26", [](PpsFields& f) { f.qpMinus26 = -26; }, 0},
        {"pic_init_qp -27", [](PpsFields& f) { f.qpMinus26 = -27; }, -4},
        {"pic_init_qs 26", [](PpsFields& f) { f.qsMinus26 = 26; }, -4},
        {"num_ref_idx 32", [](PpsFields& f) { f.refL0Minus1 = 32; }, -4},
        {"weighted_bipred_idc 3", [](PpsFields& f) { f.weightedBipred = 3; }, -4},
        {"slice groups 8", [](PpsFields& f) { f.sliceGroupsMinus1 = 8; }, -4},
        {"map type 7", [](PpsFields& f) { f.sliceGroupsMinus1 = 1; f.mapType = 7; }, -4},
        {"no SPS 5", [](PpsFields& f) { f.spsId = 5; }, -4},
        {"pps id 256", [](PpsFields& f) { f.id = 256; }, -4},
        {"pps id 255", [](PpsFields& f) { f.id = 255; }, 0},
        // 99 map units, 11 wide.
        {"type 2 inside", [](PpsFields& f) { f.sliceGroupsMinus1 = 1; f.mapType = 2; f.groupArgs = {12, 34}; }, 0},
        {"type 2 bottom_right 98", [](PpsFields& f) { f.sliceGroupsMinus1 = 1; f.mapType = 2; f.groupArgs = {0, 98}; }, 0},
        {"type 2 bottom_right 99", [](PpsFields& f) { f.sliceGroupsMinus1 = 1; f.mapType = 2; f.groupArgs = {0, 99}; }, -4},
        {"type 2 left of top_left", [](PpsFields& f) { f.sliceGroupsMinus1 = 1; f.mapType = 2; f.groupArgs = {5, 23}; }, -4},
        {"type 0 run too long", [](PpsFields& f) { f.sliceGroupsMinus1 = 1; f.mapType = 0; f.groupArgs = {99, 3}; }, -4},
        {"extra fields", [](PpsFields& f) { f.extra = 1; f.transform8x8 = 1; f.secondChromaQpOffset = -3; }, 0},
        {"second offset 13", [](PpsFields& f) { f.extra = 1; f.secondChromaQpOffset = 13; }, -4},
    };
    for (const Case& c : cases) {
        PpsFields f;
        c.edit(f);
        ParserImpl p;
        // The SPS has to be in place first, since without it every PPS here would be refused and
        // the -4 rows would prove nothing.
        ASSERT_EQ(Feed(p, Nal(3, 7, BuildSps({}))), 0);
        EXPECT_EQ(Feed(p, Nal(3, 8, BuildPps(f))), c.result) << c.name;
    }
}

TEST(PpsParse, StoredFieldsAndReplacement) {
    ParserImpl p;
    PpsFields f;
    f.chromaQpOffset = -12;
    // A PPS that arrives too early is not kept for later, which is why the same bytes must be sent
    // again after the SPS.
    EXPECT_EQ(Feed(p, Nal(3, 8, BuildPps(f))), -4);  // before its SPS
    EXPECT_EQ(p.Pps(0), nullptr);
    ASSERT_EQ(Feed(p, Nal(3, 7, BuildSps({}))), 0);
    ASSERT_EQ(Feed(p, Nal(3, 8, BuildPps(f))), 0);  // sent again after it
    auto* pps = p.Pps(0);
    ASSERT_NE(pps, nullptr);
    EXPECT_EQ(pps->chroma_qp_index_offset, -12);
    // The second offset was not sent, so it takes the value of the first.
    EXPECT_EQ(pps->second_chroma_qp_index_offset, -12);
    EXPECT_EQ(pps->pic_size_in_map_units_minus1, 98u);
    EXPECT_EQ(pps->sps, p.Sps(0));
    // The map is there even though this PPS has only one slice group.
    ASSERT_NE(pps->slice_group_id, nullptr);

    // A new SPS of the same size: the PPS follows it. Of another size: a PPS
    // without slice groups follows it with a resized map; one whose slice
    // groups no longer fit is dropped.
    ASSERT_EQ(Feed(p, Nal(3, 7, BuildSps({}))), 0);
    // The PPS points to the SPS entry, so the link has to be valid again after each replacement.
    EXPECT_EQ(p.Pps(0)->sps, p.Sps(0));
    SpsFields bigger;
    bigger.widthMbsMinus1 = 21;
    ASSERT_EQ(Feed(p, Nal(3, 7, BuildSps(bigger))), 0);
    ASSERT_NE(p.Pps(0), nullptr);
    EXPECT_EQ(p.Pps(0)->sps, p.Sps(0));
    // 22 * 9 = 198 map units, stored as 197.
    EXPECT_EQ(p.Pps(0)->pic_size_in_map_units_minus1, 22u * 9 - 1);
    PpsFields grouped;
    grouped.sliceGroupsMinus1 = 1;
    grouped.mapType = 2;
    grouped.groupArgs = {12, 34};
    ASSERT_EQ(Feed(p, Nal(3, 8, BuildPps(grouped))), 0);
    // Going from 198 map units back to 99 removes the PPS with slice groups, so the next step has
    // to send one again before it can test a refusal.
    ASSERT_EQ(Feed(p, Nal(3, 7, BuildSps({}))), 0);
    EXPECT_EQ(p.Pps(0), nullptr);

    // A refused set leaves the old one in place.
    ASSERT_EQ(Feed(p, Nal(3, 8, BuildPps(f))), 0);
    PpsFields bad = f;
    bad.chromaQpOffset = 13;
    EXPECT_EQ(Feed(p, Nal(3, 8, BuildPps(bad))), -4);
    // The value is still that of the accepted set: a PPS must be checked in full before it touches
    // the stored entry.
    EXPECT_EQ(p.Pps(0)->chroma_qp_index_offset, -12);
}
