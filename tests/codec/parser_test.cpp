/*
 * Checks an H.264 parser at three entry points: single NAL units, whole buffers with start codes,
 * and files read one access unit at a time. Test streams are written through the builders, wrapped
 * by Nal and, for buffers and files, by AnnexB. A parser needs the parameter sets before the
 * slices that name them and keeps them between calls, so the slice tests begin with Sets. The
 * codes expected here are 0 for success, -2 when there is no slice or access unit to report, -4
 * for refused data and -6 for a null argument.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "bit_builder.h"
#include "parser/parser_impl.h"
#include "stream_builder.h"

using namespace testbits;
using VELTO::ParserImpl;
using VELTO::StreamInfo;

namespace {

int Feed(ParserImpl& p, const std::vector<uint8_t>& nal) {
    uint8_t ref, type, payload;
    return p.ParseNalUnitConst(nal.data(), static_cast<uint32_t>(nal.size()), &ref, &type, &payload);
}

// The SPS goes first because the PPS refers to it. ASSERT_EQ in a void helper returns from the
// helper alone: after a failure here the calling test still runs on, without its parameter sets.
void Sets(ParserImpl& p, const PpsFields& pps = {}) {
    ASSERT_EQ(Feed(p, Nal(3, 7, BuildSps({}))), 0);
    ASSERT_EQ(Feed(p, Nal(3, 8, BuildPps(pps))), 0);
}

}  // namespace

// Several rows sit on both sides of a limit. The 176x144 picture has 11 * 9 = 99 macroblocks, so
// first_mb may be 0 to 98. The QP starts from 26: a delta of 25 gives 51 and passes, while 26
// gives 52 and -27 gives -1. PPS id 256 wraps to 0 and finds the PPS that was sent; id 1 finds
// nothing.
TEST(SliceHeader, EdgeTable) {
    struct Case {
        const char* name;
        // Edits the default fields before anything is built. CABAC rows must set both structs: the
        // PPS flag tells the parser how to read the slice, s.cabac tells the builder how to write
        // it. Rows with P slices clear idr, since an IDR picture holds no P slices.
        std::function<void(SliceFields&, PpsFields&)> edit;
        int result;
    } cases[] = {
        {"idr I", [](SliceFields&, PpsFields&) {}, 0},
        {"pps id 256 indexes pps 0", [](SliceFields& s, PpsFields&) { s.ppsId = 256; }, 0},
        {"missing pps", [](SliceFields& s, PpsFields&) { s.ppsId = 1; }, -4},
        {"slice_type 10", [](SliceFields& s, PpsFields&) { s.sliceType = 10; }, -4},
        {"first_mb 98", [](SliceFields& s, PpsFields&) { s.firstMb = 98; }, 0},
        {"first_mb 99", [](SliceFields& s, PpsFields&) { s.firstMb = 99; }, -4},
        {"qp 51", [](SliceFields& s, PpsFields&) { s.qpDelta = 25; }, 0},
        {"qp 52", [](SliceFields& s, PpsFields&) { s.qpDelta = 26; }, -4},
        {"qp -1", [](SliceFields& s, PpsFields&) { s.qpDelta = -27; }, -4},
        {"cabac P init 2", [](SliceFields& s, PpsFields& p) { p.cabac = 1; s.cabac = 1; s.sliceType = 5; s.idr = 0; s.cabacInitIdc = 2; }, 0},
        {"cabac P init 3", [](SliceFields& s, PpsFields& p) { p.cabac = 1; s.cabac = 1; s.sliceType = 5; s.idr = 0; s.cabacInitIdc = 3; }, -4},
        {"cabac I has no init idc", [](SliceFields& s, PpsFields& p) { p.cabac = 1; s.cabac = 1; }, 0},
        {"deblock idc 3", [](SliceFields& s, PpsFields&) { s.disableDeblock = 3; }, -4},
        {"alpha 6", [](SliceFields& s, PpsFields&) { s.alpha = 6; }, 0},
        {"alpha 7", [](SliceFields& s, PpsFields&) { s.alpha = 7; }, -4},
        {"beta -7", [](SliceFields& s, PpsFields&) { s.beta = -7; }, -4},
        {"override 31", [](SliceFields& s, PpsFields&) { s.sliceType = 0; s.idr = 0; s.override = 1; s.l0Minus1 = 31; }, 0},
        {"override 32", [](SliceFields& s, PpsFields&) { s.sliceType = 0; s.idr = 0; s.override = 1; s.l0Minus1 = 32; }, -4},
        {"idr_pic_id 65536", [](SliceFields& s, PpsFields&) { s.idrPicId = 65536; }, -4},
    };
    for (const Case& c : cases) {
        SliceFields s;
        PpsFields pf;
        c.edit(s, pf);
        ParserImpl p;
        Sets(p, pf);
        EXPECT_EQ(Feed(p, Nal(3, s.idr ? 5 : 1, BuildSlice(s))), c.result) << c.name;
    }
}

TEST(SliceHeader, Fields) {
    ParserImpl p;
    PpsFields pf;
    pf.refL0Minus1 = 2;
    Sets(p, pf);
    SliceFields s;
    s.sliceType = 5;
    s.idr = 0;
    // With nal_ref_idc 0 the header carries no reference marking syntax. This must match the 0
    // given to Nal below, or builder and parser would disagree about the bits that follow.
    s.refIdc = 0;
    s.frameNum = 7;
    s.lsb = 33;
    s.qpDelta = -4;
    s.alpha = -3;
    s.beta = 2;
    ASSERT_EQ(Feed(p, Nal(0, 1, BuildSlice(s))), 0);
    const auto& h = p.Slice();
    EXPECT_EQ(h.slice_type, VELTO::kSliceP);
    // Types 5 to 9 mean the same as 0 to 4 but hold for the whole picture, so 5 is reported as P
    // and kept raw as 5.
    EXPECT_EQ(h.slice_type_raw, 5);
    EXPECT_EQ(h.frame_num, 7u);
    EXPECT_EQ(h.pic_order_cnt_lsb, 33u);
    EXPECT_EQ(h.num_ref_idx_l0_active_minus1, 2);  // the PPS default
    // 3 is the command that ends a modification list, so an unmodified list reads as an end in
    // slot 0.
    EXPECT_EQ(h.modification[0].modification_of_pic_nums_idc[0], 3);
    EXPECT_EQ(h.adaptive_ref_pic_marking_mode_flag, 0);
    EXPECT_EQ(h.slice_qp_delta, -4);
    // The stream carries the offsets halved: -3 becomes -6, and 2 becomes 4 for the other one.
    EXPECT_EQ(h.FilterOffsetA, -6);
    EXPECT_EQ(h.FilterOffsetB, 4);
    EXPECT_EQ(h.IdrPicFlag, 0);
    EXPECT_EQ(p.GetPps(&h), p.Pps(0));
    EXPECT_EQ(p.GetSps(&h), p.Sps(0));
}

TEST(SliceHeader, CabacAlignmentAndDataOffset) {
    for (int cabac : {0, 1}) {
        ParserImpl p;
        PpsFields pf;
        pf.cabac = cabac;
        Sets(p, pf);
        size_t bits = 0;
        SliceFields s;
        s.cabac = cabac;
        s.headerBits = &bits;
        ASSERT_EQ(Feed(p, Nal(3, 5, BuildSlice(s))), 0);
        // The offset counts from the start of the NAL unit, headerBits from the first payload bit;
        // the 8 is the header byte between them. With CABAC the count includes the alignment bits,
        // hence the byte boundary checked below.
        EXPECT_EQ(p.Slice().sliceDataBitOffset, 8 + bits) << cabac;
        if (cabac) {
            EXPECT_EQ(p.Slice().sliceDataBitOffset % 8, 0u);
        }
    }
    // A zero alignment bit refuses the slice.
    ParserImpl p;
    PpsFields pf;
    pf.cabac = 1;
    Sets(p, pf);
    BitBuilder b;
    b.ue(0).ue(7).ue(0).u(4, 0).ue(0).u(6, 0).u(1, 0).u(1, 0).se(0).ue(1);  // 26 bits of header
    // 26 bits leave 2 in the last byte, so six alignment bits are due: these three and the first
    // three of 0xFF, read as 1 0 1 1 1 1.
    b.u(1, 1).u(1, 0).u(1, 1);  // alignment bits with a 0 among them
    b.u(8, 0xFF);
    auto bytes = b.trailing().bytes();
    EXPECT_EQ(Feed(p, Nal(3, 5, bytes)), -4);
}

TEST(SliceHeader, TruncatedIsRefused) {
    ParserImpl p;
    Sets(p);
    auto full = Nal(3, 5, BuildSlice({}));
    // Keeps the NAL header byte and at most two payload bytes, which end before the slice header
    // does.
    for (size_t n = 1; n < 4; ++n) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + n);
        EXPECT_EQ(Feed(p, cut), -4) << n;
    }
}

TEST(SliceHeader, MemoryManagementAndModification) {
    ParserImpl p;
    Sets(p);
    // P slice, frame_num 3, lsb 6, override to 2 refs, modification {0: 4, 2: 1, 3},
    // marking {1: 0, 6: 2, 4: 3, 3: (5, 1), 0}.
    BitBuilder b;
    b.ue(0).ue(0).ue(0).u(4, 3).u(6, 6).u(1, 1).ue(1);
    b.u(1, 1).ue(0).ue(4).ue(2).ue(1).ue(3);
    b.u(1, 1).ue(1).ue(0).ue(6).ue(2).ue(4).ue(3).ue(3).ue(5).ue(1).ue(0);
    b.se(0).ue(1);
    b.u(8, 0x80);
    ASSERT_EQ(Feed(p, Nal(2, 1, b.trailing().bytes())), 0);
    const auto& h = p.Slice();
    EXPECT_EQ(h.num_ref_idx_l0_active_minus1, 1);
    EXPECT_EQ(h.modification[0].modification_of_pic_nums_idc[0], 0);
    EXPECT_EQ(h.modification[0].abs_diff_pic_num_minus1[0], 4u);
    EXPECT_EQ(h.modification[0].modification_of_pic_nums_idc[1], 2);
    EXPECT_EQ(h.modification[0].long_term_pic_num[1], 1);
    EXPECT_EQ(h.modification[0].modification_of_pic_nums_idc[2], 3);
    EXPECT_EQ(h.adaptive_ref_pic_marking_mode_flag, 1);
    // The operand arrays run parallel to the command array: command 3 sits in slot 3, so both its
    // operands are in slot 3 too. The operand of command 4 is a single value without an index.
    const auto& m = h.mmco;
    EXPECT_EQ(m.memory_management_control_operation[0], 1);
    EXPECT_EQ(m.difference_of_pic_nums_minus1[0], 0u);
    EXPECT_EQ(m.memory_management_control_operation[1], 6);
    EXPECT_EQ(m.long_term_frame_idx[1], 2);
    EXPECT_EQ(m.memory_management_control_operation[2], 4);
    EXPECT_EQ(m.max_long_term_frame_idx_plus1, 3);
    EXPECT_EQ(m.memory_management_control_operation[3], 3);
    EXPECT_EQ(m.difference_of_pic_nums_minus1[3], 5u);
    EXPECT_EQ(m.long_term_frame_idx[3], 1);
    EXPECT_EQ(m.memory_management_control_operation[4], 0);

    // Modification commands that never end within the list's room.
    BitBuilder c;
    // The override sets one active reference, then three commands 0 follow without the closing 3.
    // The parser has to give up at the limit of the list.
    c.ue(0).ue(0).ue(0).u(4, 3).u(6, 6).u(1, 1).ue(0).u(1, 1).ue(0).ue(1).ue(0).ue(1).ue(0).ue(1);
    c.u(1, 0).se(0).ue(1).u(8, 0x80);
    EXPECT_EQ(Feed(p, Nal(2, 1, c.trailing().bytes())), -4);
}

TEST(ParseBuffer, ResultsAndCrop) {
    SpsFields sf;
    sf.crop = 1;
    sf.cropRight = 4;
    sf.cropBottom = 3;
    auto sps = Nal(3, 7, BuildSps(sf));
    auto pps = Nal(3, 8, BuildPps({}));
    SliceFields s;
    s.qpDelta = 5;
    auto slice = Nal(3, 5, BuildSlice(s));
    StreamInfo info{};
    ParserImpl p;
    auto setsOnly = AnnexB({sps, pps});
    // No slice means -2, yet the parameter sets stay in the parser: the next buffer holds a slice
    // alone and depends on them.
    EXPECT_EQ(p.ParseBuffer(setsOnly.data(), static_cast<uint32_t>(setsOnly.size()), &info), -2);
    auto sliceOnly = AnnexB({slice});
    ASSERT_EQ(p.ParseBuffer(sliceOnly.data(), static_cast<uint32_t>(sliceOnly.size()), &info), 0);
    // A crop unit is two luma samples here: 4 units on the right take 8 columns, leaving 168, and
    // 3 at the bottom take 6 rows, leaving 138.
    EXPECT_EQ(info.width, 176 - 8);
    EXPECT_EQ(info.height, 144 - 6);
    EXPECT_EQ(info.sliceQpDelta, 5);
    EXPECT_EQ(info.sliceQp, 31);

    const uint8_t noStart[] = {0x67, 0x42, 0x00};
    EXPECT_EQ(p.ParseBuffer(noStart, 3, &info), -4);
    ParserImpl fresh;
    EXPECT_EQ(fresh.ParseBuffer(sliceOnly.data(), static_cast<uint32_t>(sliceOnly.size()), &info), -4);
    EXPECT_EQ(fresh.ParseBuffer(sliceOnly.data(), 0, &info), -4);
    EXPECT_EQ(fresh.ParseBuffer(nullptr, 4, &info), -6);
    // Trailing zero bytes after the last unit are not an error.
    auto padded = AnnexB({sps, pps});
    padded.insert(padded.end(), {0, 0, 0});
    EXPECT_EQ(fresh.ParseBuffer(padded.data(), static_cast<uint32_t>(padded.size()), &info), -2);
}

namespace {

// Writes bytes to a temporary file opened for reading.
FILE* TempFile(const std::vector<uint8_t>& bytes) {
    // The file is deleted when it is closed, so each caller has to fclose the handle it gets.
    FILE* f = std::tmpfile();
    if (!f) return nullptr;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Besides going back to the start, C requires a repositioning call between writing and reading
    // the same stream.
    std::rewind(f);
    return f;
}

std::vector<uint8_t> SliceNal(uint64_t frameNum, uint64_t lsb, bool idr, int firstMb = 0) {
    SliceFields s;
    s.frameNum = frameNum;
    s.lsb = lsb;
    s.idr = idr;
    s.sliceType = idr ? 7 : 5;
    s.firstMb = static_cast<uint64_t>(firstMb);
    return Nal(3, idr ? 5 : 1, BuildSlice(s));
}

std::vector<std::vector<uint8_t>> AllAccessUnits(ParserImpl& p, FILE* f) {
    // Each unit is copied before the next call, so the results don't depend on the parser's own
    // memory. The loop ends at any nonzero code, so an error shows up as missing units.
    std::vector<std::vector<uint8_t>> out;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    while (p.ParseFile(f, &data, &size) == 0) out.emplace_back(data, data + size);
    return out;
}

}  // namespace

TEST(ParseFile, SplitsAccessUnits) {
    auto sps = Nal(3, 7, BuildSps({}));
    auto pps = Nal(3, 8, BuildPps({}));
    const std::vector<uint8_t> aud{0x09, 0xF0};
    // AU 0: SPS PPS IDR(2 slices); AU 1: P; AU 2: AUD P; AU 3: SPS PPS IDR.
    auto au0 = AnnexB({sps, pps, SliceNal(0, 0, true), SliceNal(0, 0, true, 50)});
    auto au1 = AnnexB({SliceNal(1, 2, false)});
    auto au2 = AnnexB({aud, SliceNal(2, 4, false)});
    auto au3 = AnnexB({sps, pps, SliceNal(0, 0, true)});
    std::vector<uint8_t> stream;
    for (auto* au : {&au0, &au1, &au2, &au3}) stream.insert(stream.end(), au->begin(), au->end());
    stream.insert(stream.begin(), {0x11, 0x22});  // junk before the first start code

    FILE* f = TempFile(stream);
    ASSERT_NE(f, nullptr);
    ParserImpl p;
    auto aus = AllAccessUnits(p, f);
    ASSERT_EQ(aus.size(), 4u);
    EXPECT_EQ(aus[0], au0);
    EXPECT_EQ(aus[1], au1);
    EXPECT_EQ(aus[2], au2);
    EXPECT_EQ(aus[3], au3);
    const uint8_t* data;
    uint32_t size;
    EXPECT_EQ(p.ParseFile(f, &data, &size), -2);
    std::fclose(f);
    EXPECT_EQ(p.ParseFile(nullptr, &data, &size), -6);
}

// Two files read one after the other, by one parser and by two, give all
// their access units.
TEST(ParseFile, ConsecutiveFiles) {
    auto sps = Nal(3, 7, BuildSps({}));
    auto pps = Nal(3, 8, BuildPps({}));
    std::vector<uint8_t> a = AnnexB({sps, pps, SliceNal(0, 0, true), SliceNal(1, 2, false), SliceNal(2, 4, false)});
    std::vector<uint8_t> b = AnnexB({sps, pps, SliceNal(0, 0, true), SliceNal(1, 2, false)});
    ParserImpl one;
    // The second round starts with the state left by the first. The C library may reuse the
    // address of a closed FILE, so an equal pointer does not prove that it is the same file.
    for (int round = 0; round < 2; ++round) {
        FILE* fa = TempFile(a);
        EXPECT_EQ(AllAccessUnits(one, fa).size(), 3u);
        std::fclose(fa);
        FILE* fb = TempFile(b);
        EXPECT_EQ(AllAccessUnits(one, fb).size(), 2u);
        std::fclose(fb);
    }
    ParserImpl p1, p2;
    FILE* fa = TempFile(a);
    FILE* fb = TempFile(b);
    const uint8_t* d;
    uint32_t n;
    ASSERT_EQ(p1.ParseFile(fa, &d, &n), 0);  // interleaved use of two parsers
    ASSERT_EQ(p2.ParseFile(fb, &d, &n), 0);
    EXPECT_EQ(AllAccessUnits(p1, fa).size(), 2u);
    EXPECT_EQ(AllAccessUnits(p2, fb).size(), 1u);
    // A stream moved since the last read (here rewound part-way) is read
    // afresh from where it stands.
    std::rewind(fa);
    ASSERT_EQ(p1.ParseFile(fa, &d, &n), 0);
    std::rewind(fa);
    EXPECT_EQ(AllAccessUnits(p1, fa).size(), 3u);
    std::fclose(fa);
    std::fclose(fb);
}

// Access units larger than one read block make the buffer grow.
TEST(ParseFile, LargeUnitsAcrossReadBlocks) {
    auto sps = Nal(3, 7, BuildSps({}));
    auto pps = Nal(3, 8, BuildPps({}));
    std::vector<uint8_t> stream = AnnexB({sps, pps});
    std::vector<size_t> sizes;
    for (int i = 0; i < 3; ++i) {
        auto slice = SliceNal(static_cast<uint64_t>(i), static_cast<uint64_t>(2 * i), i == 0);
        // The filler goes in before the last byte, so the unit keeps its ending. 0x5A is nonzero
        // and can form no start code, and the length alone exceeds one read block.
        slice.insert(slice.end() - 1, VELTO::kFileReadBlock + 1000, 0x5A);
        auto au = AnnexB({slice});
        // At i == 0 stream holds just the SPS and PPS, which belong to the first access unit.
        sizes.push_back(au.size() + (i == 0 ? stream.size() : 0));
        stream.insert(stream.end(), au.begin(), au.end());
    }
    FILE* f = TempFile(stream);
    ParserImpl p;
    auto aus = AllAccessUnits(p, f);
    ASSERT_EQ(aus.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(aus[i].size(), sizes[i]);
    std::fclose(f);
}
