// Reference picture lists for frames (H.264 8.2.4.2 and 8.2.4.3). Where the
// modification commands name a missing picture the lists degrade as the
// decoder expects: a short-term command takes the short-term picture with the
// smallest POC, a long-term command leaves the list shifted by one place.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/codec_context.h"
#include "common/picture_buffer.h"
#include "common/slice_header.h"

namespace VELTO {

namespace {

constexpr int kListEnd = 3;
constexpr int kMaxActive = 32;

// Compares instead of subtracting, because the difference of two distant 32-bit values could
// overflow.
int ThreeWay(int32_t a, int32_t b) { return (a > b) - (a < b); }

const Picture* At(const void* p) { return *static_cast<const Picture* const*>(p); }

}  // namespace

// Swapping the operands gives the descending order.
int CompareFrameNumWrapDesc(const void* a, const void* b) { return ThreeWay(At(b)->frameNumWrap, At(a)->frameNumWrap); }
int ComparePocDesc(const void* a, const void* b) { return ThreeWay(At(b)->poc, At(a)->poc); }
int ComparePocAsc(const void* a, const void* b) { return ThreeWay(At(a)->poc, At(b)->poc); }
int CompareLongTermIdx(const void* a, const void* b) {
    return ThreeWay(At(a)->longTermFrameIdx, At(b)->longTermFrameIdx);
}

namespace {

// Appends the pictures that match to list[count..], sorted; returns the new count.
template <typename Pred>
int AppendSorted(Picture** list, int count, Picture* pictures, int32_t n, Pred pred,
                 int (*compare)(const void*, const void*)) {
    const int start = count;
    // Only the newly added part is sorted, so groups appended earlier keep their place ahead of
    // it.
    for (int32_t i = 0; i < n && count < kMaxActive; ++i)
        if (pred(pictures[i])) list[count++] = &pictures[i];
    std::qsort(list + start, count - start, sizeof(Picture*), compare);
    return count;
}

// Null entries mark the end of a list, which ModifyRefList relies on when it counts the length.
void ClearLists(SliceHeader& slice) {
    std::fill(&slice.RefPicList[0][0], &slice.RefPicList[0][0] + 2 * kMaxRefListEntries, nullptr);
}

bool IsLongTermRef(const Picture& p) { return p.refState == kLongTermReference; }

}  // namespace

void PictureBuffer::InitRefLists(SliceHeader& slice) {
    slice.refPicListLength[0] = slice.refPicListLength[1] = 0;
    if (slice.slice_type == kSliceP || slice.slice_type == kSliceSP)
        InitRefListsP(slice);
    else if (slice.slice_type == kSliceB)
        InitRefListsB(slice);
}

// Short-term pictures come first, the most recent leading, then long-term ones by rising index.
// Wrapped numbers 1, 0 and -1 stay in that order.
void PictureBuffer::InitRefListsP(SliceHeader& slice) {
    ClearLists(slice);
    Picture** list = slice.RefPicList[0];
    int n = AppendSorted(list, 0, pictures, pictureCount,
                         [](const Picture& p) { return p.refState == kShortTermReference; }, CompareFrameNumWrapDesc);
    AppendSorted(list, n, pictures, pictureCount, IsLongTermRef, CompareLongTermIdx);
}

// List 0 starts with the nearest past picture, list 1 with the nearest future one. With current
// poc 8 and references at 0, 4, 12 and 16, list 0 is 4, 0, 12, 16 and list 1 is 12, 16, 4, 0. If
// only 0 and 4 exist, both lists would be 4, 0, and the final swap makes list 1 0, 4.
void PictureBuffer::InitRefListsB(SliceHeader& slice) {
    ClearLists(slice);
    const int32_t cur = context->poc.picOrderCnt;
    auto before = [cur](const Picture& p) { return p.refState == kShortTermReference && p.poc < cur; };
    auto after = [cur](const Picture& p) { return p.refState == kShortTermReference && p.poc > cur; };
    Picture** l0 = slice.RefPicList[0];
    Picture** l1 = slice.RefPicList[1];
    int n0 = AppendSorted(l0, 0, pictures, pictureCount, before, ComparePocDesc);
    n0 = AppendSorted(l0, n0, pictures, pictureCount, after, ComparePocAsc);
    int n1 = AppendSorted(l1, 0, pictures, pictureCount, after, ComparePocAsc);
    n1 = AppendSorted(l1, n1, pictures, pictureCount, before, ComparePocDesc);
    n0 = AppendSorted(l0, n0, pictures, pictureCount, IsLongTermRef, CompareLongTermIdx);
    AppendSorted(l1, n1, pictures, pictureCount, IsLongTermRef, CompareLongTermIdx);
    // The two initial lists, compared whole before any truncation to the active
    // sizes: when they agree and hold more than one entry, list 1 starts with
    // its second picture.
    if (n0 > 1 && std::equal(l0, l0 + n0, l1)) std::swap(l1[0], l1[1]);
}

void PictureBuffer::ModifyRefLists(SliceHeader& slice) {
    if (slice.slice_type == kSliceP || slice.slice_type == kSliceSP) {
        ModifyRefList(slice, 0);
    } else if (slice.slice_type == kSliceB) {
        ModifyRefList(slice, 0);
        ModifyRefList(slice, 1);
    }
}

// Each command inserts its picture at refIdx and removes the later duplicate. For A, B, C and a
// command naming C, the shift gives A, A, B, C, the insertion C, A, B, C, and compacting leaves C,
// A, B in the active places. Position n + 1 is scratch space, so with n at most 31 a list needs 33
// places.
void PictureBuffer::ModifyRefList(SliceHeader& slice, int x) {
    const RefPicListModification& mod = slice.modification[x];
    Picture** list = slice.RefPicList[x];
    const int n = std::min<int>(x == 0 ? slice.num_ref_idx_l0_active_minus1 : slice.num_ref_idx_l1_active_minus1,
                                kMaxActive - 1);
    const int32_t currPicNum = context->poc.frameNum;
    const int32_t maxFrameNum = context->poc.maxFrameNum;
    auto shiftDown = [&](int from) {
        // Runs from the end so that no entry is overwritten before it has been copied.
        for (int c = n; c >= from; --c) list[c + 1] = list[c];
    };
    // Keeps, from position from on, the entries that keep(entry) accepts.
    auto compact = [&](int from, auto keep) {
        int next = from;
        for (int c = from; c <= n + 1; ++c)
            if (!list[c] || keep(*list[c])) list[next++] = list[c];
    };

    int refIdx = 0;
    // The prediction carries over from command to command in unwrapped form, starting at the
    // current picture number.
    int64_t picNumPred = currPicNum;
    for (int i = 0; i < kMaxActive && mod.modification_of_pic_nums_idc[i] < kListEnd && refIdx < kMaxActive; ++i) {
        const int idc = mod.modification_of_pic_nums_idc[i];
        if (idc == 0 || idc == 1) {
            const int64_t absDiff = int64_t{mod.abs_diff_pic_num_minus1[i]} + 1;
            int64_t noWrap;
            if (idc == 0) {
                noWrap = picNumPred - absDiff;
                if (noWrap < 0) noWrap += maxFrameNum;
            } else {
                noWrap = picNumPred + absDiff;
                if (noWrap >= maxFrameNum) noWrap -= maxFrameNum;
            }
            picNumPred = noWrap;
            // With current frame 2, maxFrameNum 16 and a difference of 4, noWrap is -2 + 16 = 14.
            // That exceeds 2, so picNum is -2, matching the form UpdateFrameNumWrap stores.
            int64_t picNum = noWrap > currPicNum ? noWrap - maxFrameNum : noWrap;
            Picture* target = nullptr;
            if (picNum < INT32_MIN || picNum > INT32_MAX ||
                FindShortTermByPicNum(&target, static_cast<int32_t>(picNum)) != 0) {
                target = nullptr;
                for (int32_t k = 0; k < pictureCount; ++k) {
                    Picture& p = pictures[k];
                    if (p.refState == kShortTermReference && (!target || p.poc < target->poc)) target = &p;
                }
                // With no short-term picture at all the command is dropped before the list is
                // touched.
                if (!target) continue;
                // Without this the compaction would look for the missing number and leave the
                // substitute in the list twice.
                picNum = target->frameNumWrap;
            }
            shiftDown(refIdx);
            list[refIdx++] = target;
            compact(refIdx, [&](const Picture& p) {
                // A long-term picture may still carry an old frameNumWrap equal to picNum, so its
                // state is tested first.
                return p.refState == kLongTermReference || p.frameNumWrap != picNum;
            });
        } else {
            const int32_t ltIdx = static_cast<int8_t>(mod.long_term_pic_num[i]);
            shiftDown(refIdx);
            Picture* target = nullptr;
            // The shift has already happened and refIdx does not advance, so A, B, C at position 0
            // becomes A, A, B and the next command works on the same position.
            if (FindLongTermByIdx(&target, ltIdx) != 0) continue;
            list[refIdx++] = target;
            compact(refIdx, [&](const Picture& p) {
                return p.refState != kLongTermReference || p.longTermFrameIdx != ltIdx;
            });
        }
    }
    // Counts up to the first empty place, at most n + 1. This also cuts the longer initial list to
    // the active size, so it matters for slices without commands too: four active entries with two
    // pictures give 2.
    int length = 0;
    while (length <= n && list[length]) ++length;
    slice.refPicListLength[x] = length;
}

}  // namespace VELTO
