#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dpb_fixture.h"

using dpbtest::Dpb;
using dpbtest::Slice;
using VELTO::Picture;
using VELTO::SliceHeader;

namespace {

// A buffer with short-term references of the given frame_nums and POCs, long-term
// ones with the given indices, and a current picture.
struct ListDpb : Dpb {
    // The extra picture in the capacity is the current one, begun last and never ended.
    ListDpb(std::vector<std::pair<int, int>> shortTerm, std::vector<int> longTermIdx, int curFrameNum, int curPoc)
        : Dpb(static_cast<int>(shortTerm.size() + longTermIdx.size()) + 1, 16, 16) {
        EXPECT_EQ(Allocate(), 0);
        for (auto [frameNum, poc] : shortTerm) {
            Begin(frameNum, poc);
            End(*Slice(1));
        }
        // Long-term pictures are decoded with frame_num and POC from 100 up, away from the
        // short-term values used beside them, and are marked long-term only after they have ended.
        int n = 100;
        for (int idx : longTermIdx) {
            Picture* p = Begin(n, n);
            End(*Slice(1));
            buffer.MarkLongTerm(p, idx);
            ++n;
        }
        Begin(curFrameNum, curPoc);
    }
    // Lists of a slice: short-term entries by POC, long-term as 1000 + index.
    std::vector<int> List(const SliceHeader& s, int x) {
        std::vector<int> out;
        for (int i = 0; i < s.refPicListLength[x]; ++i) {
            const Picture* p = s.RefPicList[x][i];
            out.push_back(p->refState == VELTO::kLongTermReference ? 1000 + p->longTermFrameIdx : p->poc);
        }
        return out;
    }
    // One call builds both lists and returns list x. Tests therefore read list 1 with List
    // afterwards; a second Build would run both steps again on the same slice.
    std::vector<int> Build(SliceHeader& s, int x) {
        buffer.InitRefLists(s);
        buffer.ModifyRefLists(s);
        return List(s, x);
    }
};

std::unique_ptr<SliceHeader> TypedSlice(int type, int active0, int active1 = 0) {
    auto s = Slice(1);
    s->slice_type = static_cast<uint8_t>(type);
    s->num_ref_idx_l0_active_minus1 = static_cast<uint8_t>(active0 - 1);
    // The field holds the count minus one, so a count of 0 is stored as 0; subtracting would wrap
    // to 255 in eight bits.
    s->num_ref_idx_l1_active_minus1 = static_cast<uint8_t>(active1 > 0 ? active1 - 1 : 0);
    return s;
}

}  // namespace

TEST(RefLists, InitialP) {
    // frame_nums 5, 7, 6 (POC = 10 * frame_num), long-term 1 and 0.
    ListDpb d({{5, 50}, {7, 70}, {6, 60}}, {1, 0}, 8, 80);
    auto s = TypedSlice(VELTO::kSliceP, 5);
    // Short-term references come first by falling frame_num, 7, 6, 5, then long-term ones by
    // rising index, whatever order they were stored in. The SP slice with two active entries gets
    // the same list cut to two.
    EXPECT_EQ(d.Build(*s, 0), (std::vector<int>{70, 60, 50, 1000, 1001}));
    auto sp = TypedSlice(VELTO::kSliceSP, 2);
    EXPECT_EQ(d.Build(*sp, 0), (std::vector<int>{70, 60}));
}

TEST(RefLists, InitialB) {
    struct Case {
        const char* what;
        std::vector<int> pocs;
        int cur, active0, active1;
        std::vector<int> l0, l1;
    } cases[] = {
        {"before and after", {0, 4, 12, 16}, 8, 4, 4, {4, 0, 12, 16}, {12, 16, 4, 0}},
        {"all before: list 1 exchanges its first two", {0, 2, 4}, 6, 3, 3, {4, 2, 0}, {2, 4, 0}},
        // The whole initial lists agree, so the exchange happens whatever the active sizes.
        {"all before, different active sizes", {0, 2, 4}, 6, 1, 2, {4}, {2, 4}},
        {"a picture with the current POC is in neither", {2, 6, 10}, 6, 2, 2, {2, 10}, {10, 2}},
        {"single reference: no exchange", {2}, 6, 1, 1, {2}, {2}},
    };
    // List 0 takes earlier POCs falling, then later ones rising; list 1 takes the later ones
    // first. With POC 8 current, 4 and 0 precede 12 and 16 in list 0.
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> st;
        for (size_t i = 0; i < c.pocs.size(); ++i) st.push_back({static_cast<int>(i), c.pocs[i]});
        ListDpb d(st, {}, static_cast<int>(c.pocs.size()), c.cur);
        auto s = TypedSlice(VELTO::kSliceB, c.active0, c.active1);
        EXPECT_EQ(d.Build(*s, 0), c.l0) << c.what;
        EXPECT_EQ(d.List(*s, 1), c.l1) << c.what;
    }
}

TEST(RefLists, LengthsAndIntraSlices) {
    ListDpb d({{0, 0}, {1, 2}}, {}, 2, 4);
    auto p = TypedSlice(VELTO::kSliceP, 4);
    // Four entries are active but only two references exist, so the length is 2 and the remaining
    // entries are null.
    EXPECT_EQ(d.Build(*p, 0).size(), 2u);
    EXPECT_EQ(p->RefPicList[0][2], nullptr);
    EXPECT_EQ(p->RefPicList[0][3], nullptr);
    auto i = TypedSlice(VELTO::kSliceI, 1);
    i->RefPicList[0][0] = d.buffer.GetPicture(0);
    d.buffer.InitRefLists(*i);
    d.buffer.ModifyRefLists(*i);
    EXPECT_EQ(i->refPicListLength[0], 0);
    EXPECT_EQ(i->refPicListLength[1], 0);
    EXPECT_EQ(i->RefPicList[0][0], d.buffer.GetPicture(0));  // untouched
}

TEST(RefLists, Modification) {
    {
        SCOPED_TRACE("command 0 wraps below zero");
        ListDpb d({{15, 150}, {14, 140}}, {}, 0, 160);
        auto s = TypedSlice(VELTO::kSliceP, 2);
        s->modification[0].modification_of_pic_nums_idc[0] = 0;
        // The current frame_num is 0, so 15 and 14 count as earlier pictures, with picNum -1 and
        // -2. The command subtracts 1 + 1 from 0.
        s->modification[0].abs_diff_pic_num_minus1[0] = 1;  // picNum -2: frame_num 14
        s->modification[0].modification_of_pic_nums_idc[1] = 3;
        EXPECT_EQ(d.Build(*s, 0), (std::vector<int>{140, 150}));
    }
    {
        SCOPED_TRACE("command 1 and a long-term command");
        ListDpb d({{1, 10}, {2, 20}, {3, 30}}, {0}, 4, 40);
        auto s = TypedSlice(VELTO::kSliceP, 4);
        auto& m = s->modification[0];
        m.modification_of_pic_nums_idc[0] = 2;  // long-term 0 first
        m.long_term_pic_num[0] = 0;
        // The long-term command does not move the picNum prediction, so this one still starts from
        // the current 4. The next starts from the 1 found here.
        m.modification_of_pic_nums_idc[1] = 0;  // picNum 4 - 3 = 1
        m.abs_diff_pic_num_minus1[1] = 2;
        m.modification_of_pic_nums_idc[2] = 1;  // picNum 1 + 1 = 2
        m.abs_diff_pic_num_minus1[2] = 0;
        m.modification_of_pic_nums_idc[3] = 3;
        EXPECT_EQ(d.Build(*s, 0), (std::vector<int>{1000, 10, 20, 30}));
    }
    {
        SCOPED_TRACE("a removed picture is replaced by the smallest POC");
        ListDpb d({{1, 10}, {2, 20}, {3, 30}}, {}, 4, 40);
        auto s = TypedSlice(VELTO::kSliceP, 3);
        s->modification[0].modification_of_pic_nums_idc[0] = 0;
        s->modification[0].abs_diff_pic_num_minus1[0] = 9;  // names nothing
        s->modification[0].modification_of_pic_nums_idc[1] = 3;
        // The command asks for 4 - 10 = -6. POC 10 is put in front instead, and its old place at
        // the end drops out.
        EXPECT_EQ(d.Build(*s, 0), (std::vector<int>{10, 30, 20}));
    }
    {
        SCOPED_TRACE("a long-term command naming nothing shifts the list");
        ListDpb d({{1, 10}, {2, 20}}, {}, 3, 30);
        auto s = TypedSlice(VELTO::kSliceP, 3);
        s->modification[0].modification_of_pic_nums_idc[0] = 2;
        s->modification[0].long_term_pic_num[0] = 5;
        s->modification[0].modification_of_pic_nums_idc[1] = 3;
        // The initial list is 20, 10. Everything moves back one place and nothing fills the gap,
        // so the first entry keeps 20 and appears twice.
        EXPECT_EQ(d.Build(*s, 0), (std::vector<int>{20, 20, 10}));
    }
    {
        SCOPED_TRACE("list 1 of a B slice");
        ListDpb d({{0, 0}, {1, 4}, {2, 12}}, {}, 3, 8);
        auto s = TypedSlice(VELTO::kSliceB, 3, 3);
        s->modification[1].modification_of_pic_nums_idc[0] = 0;
        s->modification[1].abs_diff_pic_num_minus1[0] = 2;  // picNum 0: POC 0
        s->modification[1].modification_of_pic_nums_idc[1] = 3;
        EXPECT_EQ(d.Build(*s, 0), (std::vector<int>{4, 0, 12}));
        // List 1 starts as 12, 4, 0, and the command moves POC 0 to the front. List 0 keeps its
        // initial order because its own commands are separate.
        EXPECT_EQ(d.List(*s, 1), (std::vector<int>{0, 12, 4}));
    }
}

TEST(RefLists, ComparatorsHoldAtTheEndsOfTheRange) {
    Picture lo{}, hi{};
    // The gap between these two values does not fit 32 bits, so a comparator that returned a plain
    // difference would overflow and could give the wrong sign.
    lo.poc = lo.frameNumWrap = INT32_MIN;
    hi.poc = hi.frameNumWrap = INT32_MAX;
    lo.longTermFrameIdx = -128;
    hi.longTermFrameIdx = 127;
    const Picture* a = &lo;
    const Picture* b = &hi;
    EXPECT_LT(VELTO::ComparePocAsc(&a, &b), 0);
    EXPECT_GT(VELTO::ComparePocDesc(&a, &b), 0);
    EXPECT_GT(VELTO::CompareFrameNumWrapDesc(&a, &b), 0);
    EXPECT_LT(VELTO::CompareLongTermIdx(&a, &b), 0);
    EXPECT_EQ(VELTO::ComparePocAsc(&a, &a), 0);
}
