/*
 * Drives PictureBuffer through the Dpb fixture and checks its size, memory layout, reference
 * marking and output order. A picture's life is Begin, which takes an entry and sets its numbers,
 * then End, which applies the marking of the given slice and may mark waiting pictures for output;
 * TakeOutputPicture then hands out the marked ones. Being a reference and waiting for output are
 * separate states, and the tests check them separately. The last test runs random sequences
 * through a driver that reports a broken rule as text.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "dpb_fixture.h"

using dpbtest::Dpb;
using dpbtest::Slice;
using VELTO::Picture;
using VELTO::PictureBuffer;
using VELTO::SeqParameterSet;

namespace {

SeqParameterSet LevelSps(int level, int widthMbs, int heightMbs) {
    // Sizes come in macroblocks and are stored minus one, as the SPS has them. No buffering
    // restriction is set, so DeriveDpbSize has to work from the level.
    SeqParameterSet sps{};
    sps.level_idc = static_cast<uint8_t>(level);
    sps.profile_idc = 100;
    sps.pic_width_in_mbs_minus1 = static_cast<uint32_t>(widthMbs - 1);
    sps.pic_height_in_map_units_minus1 = static_cast<uint32_t>(heightMbs - 1);
    sps.max_num_ref_frames = 4;
    return sps;
}

}  // namespace

// With a restriction of N the count is min(N, 16) plus one for the current picture, so 40 gives
// 17. Without one, the level's macroblock budget is divided by the frame size: level 4 gives 32768
// / (80 * 45) = 9 references and 10 entries at 720p, but 32768 / (120 * 68) = 4 and 5 at 1080p.
// This quotient is capped at 16 too, as the CIF row shows. Low delay sets the reorder depth to 0
// and leaves the count alone.
TEST(DpbSize, Table) {
    struct Case {
        const char* what;
        SeqParameterSet sps;
        bool lowDelay;
        int reorder, count;
    };
    SeqParameterSet intra = dpbtest::RestrictedSps(4, 3, 4);
    intra.profile_idc = 110;
    intra.constraint_set3_flag = 1;
    SeqParameterSet intraNoVui = LevelSps(40, 80, 45);
    intraNoVui.profile_idc = 110;
    intraNoVui.constraint_set3_flag = 1;
    const Case cases[] = {
        {"restriction 16 keeps 16 references plus the current", dpbtest::RestrictedSps(16, 2, 16), false, 2, 17},
        {"restriction 15", dpbtest::RestrictedSps(15, 0, 4), false, 0, 16},
        {"restriction above 16 is capped", dpbtest::RestrictedSps(40, 1, 4), false, 1, 17},
        {"high 10 intra with restriction values", intra, false, 0, 1},
        {"high 10 intra without them takes the level", intraNoVui, false, 9, 10},
        {"level 4 at 720p", LevelSps(40, 80, 45), false, 9, 10},
        {"level 4 at 720p, low delay", LevelSps(40, 80, 45), true, 0, 10},
        {"level 4 at 1080p", LevelSps(40, 120, 68), false, 4, 5},
        {"level 3 at CIF allows 16 references", LevelSps(30, 22, 18), false, 16, 17},
        {"level 5.2 at 1080p", LevelSps(52, 120, 68), false, 16, 17},
        {"level 5.2 at 4096x2304", LevelSps(52, 256, 144), false, 5, 6},
        {"unknown level counts as 16 frames", LevelSps(14, 22, 18), false, 16, 17},
        {"level 1b stored as 9", LevelSps(9, 11, 9), false, 4, 5},
    };
    for (const Case& c : cases) {
        // Starting at -1 reveals an output that the call leaves unwritten.
        int32_t reorder = -1, count = -1, refs = -1;
        PictureBuffer::DeriveDpbSize(c.sps, c.lowDelay, &reorder, &count, &refs);
        EXPECT_EQ(reorder, c.reorder) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
        EXPECT_EQ(refs, c.sps.max_num_ref_frames) << c.what;
    }
}

TEST(PictureBuffer, AllocateAndFreeEntries) {
    Dpb d(3);
    ASSERT_EQ(d.Allocate(), 0);
    EXPECT_EQ(d.buffer.pictureCount, 3);
    for (int i = 0; i < 3; ++i) {
        Picture* p = d.buffer.GetPicture(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->bufferIndex, i);
        EXPECT_EQ(p->frameNum, -1);
    }
    EXPECT_EQ(d.buffer.GetPicture(3), nullptr);
    EXPECT_EQ(d.buffer.GetPicture(-1), nullptr);

    Picture* a = d.buffer.GetFreePicture();
    Picture* b = d.buffer.GetFreePicture();
    Picture* c = d.buffer.GetFreePicture();
    EXPECT_EQ(a->poc, VELTO::kPocUnset);
    // GetFreePicture reserves the entry it returns, even before a picture is begun in it. After
    // three calls nothing is left until ResetPictureState gives an entry back.
    EXPECT_EQ(d.buffer.GetFreePicture(), nullptr);
    EXPECT_EQ(b->bufferIndex, 1);
    d.buffer.ResetPictureState(b);
    EXPECT_EQ(d.buffer.GetFreePicture(), b);
    (void)c;

    d.ctx.activeSps = nullptr;
    // A failed Allocate leaves an empty buffer, not the old entries, and a later call with an SPS
    // starts over from there.
    EXPECT_EQ(d.buffer.Allocate(false, false, false, 0, 0, 2), -6);
    EXPECT_EQ(d.buffer.pictureCount, 0);
    d.ctx.activeSps = &d.sps;
    EXPECT_EQ(d.Allocate(), 0);
    EXPECT_EQ(d.buffer.pictureCount, 3);
}

TEST(PictureBuffer, PlaneLayout) {
    struct Case {
        int stride, height, padX, padY;
        bool extra, aux;
        uint32_t chroma;
    } cases[] = {
        {64, 32, 0, 2, false, false, 1},   // decoder layout
        {64, 60, 0, 2, false, false, 1},   // luma area 4096: pitch grows by 16
        {96, 32, 16, 16, true, true, 1},   // encoder layout with extra planes
        {64, 62, 16, 16, true, false, 2},  // area 64 * 94
        {64, 32, 0, 0, false, true, 3},
        {64, 32, 0, 2, false, false, 0},
    };
    for (const Case& c : cases) {
        Dpb d(2, 0, 1, true);
        d.sps.ChromaArrayType = c.chroma;
        d.ctx.lumaStride = c.stride;
        d.ctx.height = c.height;
        ASSERT_EQ(d.buffer.Allocate(false, c.extra, c.aux, 0, c.padX, c.padY), 0);
        const Picture& p = d.buffer.pictures[1];
        const intptr_t area = intptr_t{c.stride} * (c.height + 2 * c.padY);
        // Planes in front of the luma are spaced by the pitch, which is raised when the area is a
        // multiple of 4096. In the second row 64 * (60 + 4) = 4096, so the pitch is 4112. The
        // chroma offsets below use the plain area.
        const intptr_t pitch = area % 4096 == 0 ? area + 16 : area;
        ASSERT_NE(p.planeBlock, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p.planeBlock) % 64, 0u);
        const uint8_t* first = p.planeBlock + c.stride * c.padY + c.padX;
        const intptr_t before = (c.extra ? 3 : 0) + (c.aux ? 1 : 0);
        EXPECT_EQ(p.luma - first, before * pitch);
        if (c.extra) {
            EXPECT_EQ(p.extraPlanes[2] - p.extraPlanes[1], pitch);
        }
        if (c.aux) {
            EXPECT_EQ(p.auxPlane, p.luma - pitch);
        }
        switch (c.chroma) {
            case 0: EXPECT_EQ(p.cb, nullptr); EXPECT_EQ(p.cr, nullptr); break;
            // luma + area would be the same padded position one plane further on. In 4:2:0 the
            // chroma padding is half as wide and half as high, so both halves are taken off: in
            // the third row 6144 - 8 - 768 = 5368. In 4:2:2 the rows are not halved, and just padX
            // / 2 comes off.
            case 1: EXPECT_EQ(p.cb, p.luma + area - c.padX / 2 - (c.stride * c.padY) / 2); break;
            case 2: EXPECT_EQ(p.cb, p.luma + area - c.padX / 2); break;
            case 3: EXPECT_EQ(p.cb, p.luma + area); EXPECT_EQ(p.cr, p.luma + 2 * area); break;
        }
        if (c.chroma == 1 || c.chroma == 2) {
            // Cb and Cr share each row of the stride, with Cr in the second half.
            EXPECT_EQ(p.cr - p.cb, c.stride / 2);
        }
        // The last chroma sample lies inside the block of this entry.
        if (c.chroma) {
            const intptr_t chromaRows = c.chroma == 1 ? c.height / 2 : c.height;
            // The write itself is the check: a block that is too small shows up under a memory
            // checker.
            p.cr[(chromaRows - 1) * c.stride + c.stride / 2 - 1 - c.padX] = 1;
        }
    }
}

TEST(Marking, IdrOutputsWaitingPicturesInPocOrder) {
    Dpb d(5, 4);
    ASSERT_EQ(d.Allocate(), 0);
    const int pocs[] = {4, 0, 2};
    for (int i = 0; i < 3; ++i) {
        // Three waiting pictures stay within the reorder depth of 4, so none is marked before the
        // IDR arrives.
        d.Begin(i, pocs[i]);
        d.End(*Slice(1));
    }
    EXPECT_EQ(d.buffer.TakeOutputPicture(), nullptr);
    Picture* idr = d.Begin(0, 0);
    d.ctx.recoveryPointSeen = 1;
    d.End(*Slice(1, true));
    EXPECT_EQ(d.ctx.recoveryPointSeen, 0);  // cleared with every picture
    std::vector<int> order;
    while (Picture* p = d.buffer.TakeOutputPicture()) order.push_back(p->poc);
    // The IDR picture has POC 0 as well but is missing from this list: it flushes the earlier
    // pictures and then waits itself.
    EXPECT_EQ(order, (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(idr->refState, VELTO::kShortTermReference);
    EXPECT_FALSE(idr->outputMarked);
    EXPECT_EQ(d.buffer.CountReferences(), 1);
}

TEST(Marking, SlidingWindow) {
    {
        SCOPED_TRACE("num_ref_frames 0 keeps one reference");
        Dpb d(3, 2, 0);
        ASSERT_EQ(d.Allocate(), 0);
        Picture* a = d.Begin(0, 0);
        d.End(*Slice(1));
        Picture* b = d.Begin(1, 2);
        d.End(*Slice(1));
        // A limit of 0 is treated as 1, so the second reference pushes out the first. Losing the
        // reference also resets frameNum to -1.
        EXPECT_EQ(a->refState, 0);
        EXPECT_EQ(a->frameNum, -1);
        EXPECT_EQ(b->refState, 1);
    }
    {
        SCOPED_TRACE("only long-term references at the limit");
        Dpb d(4, 3, 1);
        ASSERT_EQ(d.Allocate(), 0);
        Picture* lt = d.Begin(0, 0);
        auto s = Slice(1, true);
        s->long_term_reference_flag = 1;
        d.End(*s);
        EXPECT_EQ(lt->refState, VELTO::kLongTermReference);
        d.Begin(1, 2);
        d.End(*Slice(1));
        EXPECT_EQ(lt->refState, VELTO::kLongTermReference);
        // The sliding window removes short-term references alone. With a long-term picture filling
        // the limit of 1, it finds nothing to drop and the new picture is added.
        EXPECT_EQ(d.buffer.CountReferences(), 2);  // one above the limit
    }
    {
        SCOPED_TRACE("oldest by FrameNumWrap across a frame_num wrap");
        Dpb d(4, 3, 2);
        ASSERT_EQ(d.Allocate(), 0);
        Picture* p14 = d.Begin(14, 0);
        d.End(*Slice(1));
        Picture* p15 = d.Begin(15, 2);
        d.End(*Slice(1));
        d.Begin(0, 4);  // wraps: 14 and 15 become -2 and -1
        // Frame numbers here wrap at 16, so those above the current 0 belong to the previous
        // cycle: 14 - 16 = -2. Begin has already updated them, before any marking.
        EXPECT_EQ(p14->frameNumWrap, -2);
        d.End(*Slice(1));
        EXPECT_EQ(p14->refState, 0);
        EXPECT_EQ(p15->refState, 1);
    }
}

namespace {

// Three short-term references with frame_num 0, 1, 2 and a current picture
// with frame_num 3.
struct MmcoDpb : Dpb {
    // Limit 4 leaves room for the three references and the current picture, so no sliding window
    // interferes, and depth 5 keeps all of them waiting. EXPECT is used because ASSERT returns
    // from the function, which a constructor does not allow.
    MmcoDpb() : Dpb(6, 5, 4) {
        EXPECT_EQ(Allocate(), 0);
        for (int i = 0; i < 3; ++i) {
            refs[i] = Begin(i, 2 * i, i);
            End(*Slice(1));
        }
        current = Begin(3, 6, 3);
    }
    void Run(std::initializer_list<std::array<int, 3>> ops) {  // {op, diff-1 or index, lt idx}
        auto s = Slice(1);
        s->adaptive_ref_pic_marking_mode_flag = 1;
        int i = 0;
        for (auto& op : ops) {
            s->mmco.memory_management_control_operation[i] = static_cast<uint8_t>(op[0]);
            // op[1] is copied to every field that could be its operand, and the buffer reads the
            // one its command needs. The maximum index is a single value for the whole list, so
            // the last entry decides it.
            s->mmco.difference_of_pic_nums_minus1[i] = static_cast<uint32_t>(op[1]);
            s->mmco.long_term_pic_num[i] = static_cast<uint8_t>(op[1]);
            s->mmco.max_long_term_frame_idx_plus1 = static_cast<uint8_t>(op[1]);
            s->mmco.long_term_frame_idx[i] = static_cast<uint8_t>(op[2]);
            ++i;
        }
        End(*s);
    }
    Picture* refs[3];
    Picture* current;
};

}  // namespace

TEST(Marking, MemoryManagementOperations) {
    {
        MmcoDpb d;
        d.Run({{1, 1, 0}});  // picNumX = 3 - 2 = 1
        EXPECT_EQ(d.refs[1]->refState, 0);
        EXPECT_EQ(d.refs[0]->refState, 1);
        EXPECT_EQ(d.current->refState, 1);
    }
    {
        SCOPED_TRACE("op 3 onto an index held by another long-term picture");
        MmcoDpb d;
        d.buffer.MarkLongTerm(d.refs[0], 5);
        // picNumX is 3 - (0 + 1) = 2, which is refs[2]. Index 5 can belong to one picture, so its
        // former holder refs[0] stops being a reference. After the change the picture is found by
        // index and its frame number reads -1.
        d.Run({{3, 0, 5}});  // picNumX 2 takes index 5
        EXPECT_EQ(d.refs[0]->refState, 0);
        EXPECT_EQ(d.refs[2]->refState, VELTO::kLongTermReference);
        EXPECT_EQ(d.refs[2]->longTermFrameIdx, 5);
        EXPECT_EQ(d.refs[2]->frameNum, -1);
        EXPECT_EQ(d.buffer.GetLongTermIdxByDisplayNum(2), 5);
        EXPECT_EQ(d.buffer.GetFrameNumByDisplayNum(2), -1);
    }
    {
        SCOPED_TRACE("op 4 with max_long_term_frame_idx_plus1 1, then op 2");
        MmcoDpb d;
        d.buffer.MarkLongTerm(d.refs[0], 0);
        d.buffer.MarkLongTerm(d.refs[1], 1);
        d.buffer.MarkLongTerm(d.refs[2], 2);
        EXPECT_EQ(d.buffer.MaxLongTermIdx(), 2);
        // A maximum plus one of 1 allows index 0 alone, so the pictures at 1 and 2 are released.
        d.Run({{4, 1, 0}});
        EXPECT_EQ(d.refs[0]->refState, VELTO::kLongTermReference);
        EXPECT_EQ(d.refs[1]->refState, 0);
        EXPECT_EQ(d.refs[2]->refState, 0);
        EXPECT_EQ(d.buffer.MaxLongTermIdx(), 0);
    }
    {
        SCOPED_TRACE("op 6 survives long_term_reference_flag");
        MmcoDpb d;
        auto s = Slice(1);
        s->adaptive_ref_pic_marking_mode_flag = 1;
        s->mmco.memory_management_control_operation[0] = 6;
        s->mmco.long_term_frame_idx[0] = 3;
        s->long_term_reference_flag = 1;
        d.End(*s);
        EXPECT_EQ(d.current->refState, VELTO::kLongTermReference);
        EXPECT_EQ(d.current->longTermFrameIdx, 3);
        // Unlike op 3 on an older picture, op 6 leaves the current picture its frame number.
        EXPECT_EQ(d.current->frameNum, 3);
    }
    {
        SCOPED_TRACE("op 5 clears every reference and outputs waiting pictures");
        MmcoDpb d;
        d.Run({{5, 0, 0}});
        EXPECT_TRUE(d.ctx.poc.hadMmco5);
        EXPECT_EQ(d.buffer.CountReferences(), 1);
        EXPECT_EQ(d.current->refState, 1);
        EXPECT_FALSE(d.current->outputMarked);
        for (Picture* r : d.refs) EXPECT_TRUE(r->outputMarked);
    }
    {
        // A non-reference picture shares its frame_num with the reference
        // picture that follows it: only the current picture stays unmarked.
        SCOPED_TRACE("op 5 outputs a waiting picture with the current frame_num");
        Dpb d(6, 5, 4);
        ASSERT_EQ(d.Allocate(), 0);
        d.Begin(0, 0);
        d.End(*Slice(1, true));
        d.Begin(1, 4);
        d.End(*Slice(1));
        Picture* b = d.Begin(2, 2);
        d.End(*Slice(0));
        Picture* current = d.Begin(2, 6);
        auto s = Slice(1);
        s->adaptive_ref_pic_marking_mode_flag = 1;
        s->mmco.memory_management_control_operation[0] = 5;
        d.End(*s);
        EXPECT_TRUE(b->outputMarked);
        EXPECT_FALSE(current->outputMarked);
    }
    {
        SCOPED_TRACE("32 operations all run");
        MmcoDpb d;
        auto s = Slice(1);
        s->adaptive_ref_pic_marking_mode_flag = 1;
        // Filling all 32 slots leaves no closing 0, so the loop must end at the size of the array.
        // The working command is in the last slot, where stopping one too early would miss it.
        for (int i = 0; i < 32; ++i) s->mmco.memory_management_control_operation[i] = 7;  // ignored value
        s->mmco.memory_management_control_operation[31] = 1;
        s->mmco.difference_of_pic_nums_minus1[31] = 2;  // picNumX 0
        d.End(*s);
        EXPECT_EQ(d.refs[0]->refState, 0);
        EXPECT_EQ(d.refs[1]->refState, 1);
    }
    {
        SCOPED_TRACE("operations naming nothing are skipped");
        // With current frame_num 3, a difference of 9 asks for 3 - 10 = -7, which no picture has.
        // The value 0x7fffffff is chosen because adding 1 to it overflows a signed int, and -2
        // becomes 0xfffffffe when stored. The final {1, 0, 0} names picture 2 and proves that the
        // list was not abandoned.
        MmcoDpb d;
        // Differences far beyond any picture number, as a damaged stream may send.
        d.Run({{1, 9, 0}, {2, 4, 0}, {3, 12, 1}, {1, 0x7fffffff, 0}, {3, -2, 1}, {1, 0, 0}});
        EXPECT_EQ(d.refs[2]->refState, 0);  // the last operation still ran
        EXPECT_EQ(d.buffer.CountReferences(), 3);
    }
}

TEST(Output, BumpingByReorderDepth) {
    Dpb d(6, 2);
    ASSERT_EQ(d.Allocate(), 0);
    const int pocs[] = {0, 8, 4, 2, 6};
    std::vector<int> marked;
    for (int i = 0; i < 5; ++i) {
        d.Begin(i, pocs[i]);
        d.End(*Slice(0));
        while (Picture* p = d.buffer.TakeOutputPicture()) marked.push_back(p->poc);
        // A picture is marked once more than two are waiting. After 0, 8, 4 the lowest, 0, goes
        // out; adding 2 leaves 8, 4, 2 and sends 2; adding 6 leaves 8, 4, 6 and sends 4. The last
        // two need the explicit flush below.
        const std::vector<std::vector<int>> expected = {{}, {}, {0}, {0, 2}, {0, 2, 4}};
        EXPECT_EQ(marked, expected[i]) << "after picture " << i;
    }
    while (d.buffer.MarkNextForOutput() == 0) marked.push_back(d.buffer.TakeOutputPicture()->poc);
    EXPECT_EQ(marked, (std::vector<int>{0, 2, 4, 6, 8}));
    EXPECT_EQ(d.buffer.MarkNextForOutput(), -2);
}

TEST(Output, EqualPocTakesLaterEntryFirst) {
    Dpb d(3, 2);
    ASSERT_EQ(d.Allocate(), 0);
    Picture* a = d.Begin(0, 4);
    d.End(*Slice(0));
    Picture* b = d.Begin(1, 4);
    d.End(*Slice(0));
    ASSERT_EQ(d.buffer.MarkNextForOutput(), 0);
    // The tie goes to the entry with the higher index, so the picture that was begun last comes
    // first.
    EXPECT_TRUE(b->outputMarked);
    EXPECT_FALSE(a->outputMarked);
}

TEST(Marking, RemoveOldestReferenceAndQueries) {
    Dpb d(4, 3);
    ASSERT_EQ(d.Allocate(), 0);
    Picture* a = d.Begin(0, 0, 10);
    d.End(*Slice(1));
    Picture* b = d.Begin(1, 2, 11);
    d.End(*Slice(1));
    d.buffer.MarkLongTerm(a, 0);
    // Long-term pictures give no frame number, though the same display number still finds them in
    // the long-term query.
    EXPECT_EQ(d.buffer.GetFrameNumByDisplayNum(10), -1);
    EXPECT_EQ(d.buffer.IsLongTermDisplayNum(10), 1);
    EXPECT_EQ(d.buffer.IsShortTermDisplayNum(11), 1);
    EXPECT_EQ(d.buffer.HasShortTermFrameNum(1), 1);
    EXPECT_EQ(d.buffer.HasLongTermIdx(0), 1);
    EXPECT_EQ(d.buffer.MinShortTermFrameNum(), 1);
    EXPECT_EQ(d.buffer.FindByDisplayNum(11), b);
    d.buffer.RemoveOldestReference();  // short-term first
    EXPECT_EQ(b->refState, 0);
    // With no short-term reference left, the minimum is this large value, so a caller can compare
    // against it without a special case.
    EXPECT_EQ(d.buffer.MinShortTermFrameNum(), 0x3fffffff);
    d.buffer.RemoveOldestReference();
    EXPECT_EQ(a->refState, 0);
    EXPECT_EQ(d.buffer.MaxLongTermIdx(), -1);
    EXPECT_EQ(d.buffer.UpdateFrameNumWrap(nullptr), -6);
}

#include <random>

#include "dpb_driver.h"

TEST(PictureBuffer, RandomSequencesKeepInvariants) {
    // The seed is fixed and mt19937 gives the same numbers on every platform, so the run number in
    // a failure message is enough to repeat it.
    std::mt19937 rng(20261231);
    for (int run = 0; run < 300; ++run) {
        std::vector<uint8_t> bytes(2000);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        std::string error;
        ASSERT_TRUE(dpbtest::RunDpbSequence(bytes.data(), bytes.size(), &error)) << "run " << run << ": " << error;
    }
}
