/*
 * Keeps a fixed array of pictures that serve as references, wait for output, or both, and hands an
 * entry out again once it is neither referenced nor in use. Allocate sizes the array from the
 * active SPS. For a decoded picture, UpdateFrameNumWrap must run before MarkDecodedPicture,
 * because the sliding window and the memory management operations compare the wrapped numbers it
 * stores. MarkDecodedPicture then updates the reference states and marks surplus pictures for
 * output, and TakeOutputPicture delivers marked ones, smallest poc first. Frame numbers and order
 * counts come from the poc state in the shared codec context.
 */
#include "common/picture_buffer.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <new>

#include "common/codec_context.h"
#include "common/param_sets.h"
#include "common/slice_header.h"
#include "common/std_tables.h"

namespace VELTO {

namespace {

constexpr int32_t kMaxDpbFrames = kMaxDpbEntries - 1;
// Start value of the search in MinShortTermFrameNum, and so its result when no short-term picture
// exists; it lies far above any 16-bit frame_num.
constexpr int32_t kNoShortTermFrameNum = 0x3fffffff;

bool IsShortTerm(const Picture& p) { return p.refState == kShortTermReference; }
bool IsLongTerm(const Picture& p) { return p.refState == kLongTermReference; }
// Waiting and marked exclude each other: outputMarked moves a picture from the first state to the
// second, and clearing inUse ends both.
bool IsWaiting(const Picture& p) { return p.neededForOutput && p.inUse && !p.outputMarked; }
bool IsMarked(const Picture& p) { return p.inUse && p.outputMarked; }

// Touches only the reference side. A picture dropped as a reference keeps its output flags and
// poc, so it can still wait for display, and its entry stays taken until inUse is cleared too.
void MakeUnused(Picture& p) {
    p.refState = kUnusedForReference;
    p.frameNum = -1;
}

// The flag counts only together with the listed profiles. Under others, such as 66,
// constraint_set3_flag has a different meaning, so the answer is false.
bool IntraProfileWithoutReordering(const SeqParameterSet& sps) {
    if (!sps.constraint_set3_flag) return false;
    switch (sps.profile_idc) {
        case 44: case 86: case 100: case 110: case 122: case 244: return true;
        default: return false;
    }
}

}  // namespace

PictureBuffer::PictureBuffer(CodecContext* ctx) : context(ctx) {}

PictureBuffer::~PictureBuffer() { Release(); }

void PictureBuffer::DeriveDpbSize(const SeqParameterSet& sps, bool lowDelay, int32_t* reorderOut,
                                  int32_t* countOut, int32_t* refsOut) {
    int32_t reorder;
    int32_t count;
    if (sps.vui_parameters_present_flag && sps.vui.bitstream_restriction_flag) {
        if (IntraProfileWithoutReordering(sps)) {
            reorder = 0;
            count = 1;
        } else {
            reorder = sps.vui.max_num_reorder_frames;
            // The extra entry holds the picture being decoded, so the count never exceeds 17.
            count = std::min<int32_t>(sps.vui.max_dec_frame_buffering, kMaxDpbFrames) + 1;
        }
    } else {
        const LevelLimits* limits = FindLevelLimits(sps.level_idc);
        int64_t frames = kMaxDpbFrames;
        if (limits) {
            int64_t mbs = (int64_t{sps.pic_width_in_mbs_minus1} + 1) * (int64_t{sps.pic_height_in_map_units_minus1} + 1);
            // The level limits the buffer in macroblocks, so larger pictures get fewer frames.
            // With a limit of 32768 and 120x68 = 8160 macroblocks the division gives 4, hence a
            // reorder depth of 4 and 5 entries.
            frames = std::min<int64_t>(limits->maxDpbMbs / mbs, kMaxDpbFrames);
        }
        reorder = static_cast<int32_t>(frames);
        count = static_cast<int32_t>(frames) + 1;
    }
    // With depth 0 a single waiting picture already exceeds the limit, so MarkDecodedPicture marks
    // it at once. The entry count stays as derived, since references still need their places.
    if (lowDelay) reorder = 0;
    *reorderOut = reorder;
    *countOut = count;
    *refsOut = sps.max_num_ref_frames;
}

int PictureBuffer::Allocate(bool lowDelay, bool extraPlanes, bool auxPlane, int32_t extraPictures, int32_t padX,
                            int32_t padY) {
    // Runs before the arguments are checked, so even a refused call drops the old entries, and
    // Picture pointers obtained earlier become invalid.
    Release();
    if (!context || !context->activeSps || extraPictures < 0) return kMemNullArgument;
    int32_t count = 0;
    DeriveDpbSize(*context->activeSps, lowDelay, &reorderDepth, &count, &numRefFrames);
    count += extraPictures;
    // The trailing parentheses zero the entries. Release depends on that, because it frees a side
    // buffer whenever its pointer is not null.
    pictures = new (std::nothrow) Picture[count]();
    if (!pictures) {
        numRefFrames = reorderDepth = 0;
        return kMemNullArgument;
    }
    // Stored before any planes are allocated, so that after a failure in the loop below Release
    // still visits the entries that already own memory.
    pictureCount = count;
    int result = 0;
    for (int32_t i = 0; i < count; ++i) {
        Picture& p = pictures[i];
        p.bufferIndex = i;
        p.frameNum = -1;
        if (context->allocatePlanes) {
            result = AllocatePlanes(&p, extraPlanes, auxPlane, padX, padY);
            if (result < 0) return result;
        }
    }
    return result;
}

// Carves one block into stacked planes: three extra planes, the auxiliary plane, luma, then
// chroma, where the first two groups are optional. The plane pointers address the first sample
// inside the padding, not the start of the plane. planeBlock is overwritten, so a block it already
// holds must be freed beforehand.
int PictureBuffer::AllocatePlanes(Picture* p, bool extraPlanes, bool auxPlane, int32_t padX, int32_t padY) {
    if (!p || !context) return kMemNullArgument;
    const int64_t stride = context->lumaStride;
    const int64_t area = stride * (int64_t{context->height} + 2 * int64_t{padY});
    // Planes spaced by an exact multiple of 4096 would all start at the same offset within a
    // 4096-byte page; 16 more bytes shift each one. An area of 64 * 64 = 4096 gives a pitch of
    // 4112.
    const int64_t pitch = (area % 4096 == 0) ? area + 16 : area;
    const uint32_t chromaType = context->activeSps ? context->activeSps->ChromaArrayType : 1;
    int64_t lumaAndChroma;  // luma pitch times k of the chroma format
    switch (chromaType) {
        case 0: lumaAndChroma = pitch; break;
        case 1: lumaAndChroma = pitch * 3 / 2; break;
        case 2: lumaAndChroma = pitch * 2; break;
        case 3: lumaAndChroma = pitch * 3; break;
        default: lumaAndChroma = 0; break;
    }
    const int64_t size = lumaAndChroma + (extraPlanes ? 3 * pitch : 0) + (auxPlane ? pitch : 0);
    // The size was computed in 64 bits and is narrowed to 32 for the allocator, so anything that
    // would not fit, with 64 bytes to spare, is refused here.
    if (stride <= 0 || area <= 0 || size > int64_t{UINT32_MAX} - 64) return kMemOutOfMemory;

    uint8_t* block = nullptr;
    int r = context->memoryManager.AllocAligned(&block, static_cast<uint32_t>(size));
    if (r < 0) return r;
    p->planeBlock = block;
    // Skips the top padding rows and the left padding. Every later step is a whole pitch, so each
    // plane inherits this offset.
    uint8_t* next = block + stride * padY + padX;
    for (uint8_t*& plane : p->extraPlanes) {
        plane = nullptr;
        if (extraPlanes) {
            plane = next;
            next += pitch;
        }
    }
    p->auxPlane = nullptr;
    if (auxPlane) {
        p->auxPlane = next;
        next += pitch;
    }
    p->luma = next;
    uint8_t* chroma = p->luma + area;
    switch (chromaType) {
        // Cb and Cr lie side by side in rows of the luma stride, Cr half a stride to the right.
        // chroma still carries the full luma padding, so half of it is taken back. With stride 64,
        // height 48 and both paddings 8, luma without other planes starts at 520 and chroma is
        // 4616; cb becomes 4616 - 4 - 256 = 4356, which is 4096 plus 4 rows and 4 samples.
        case 1: p->cb = chroma - padX / 2 - (stride * padY) / 2; p->cr = p->cb + stride / 2; break;
        // Chroma has full height in this format, so only the horizontal padding is halved.
        case 2: p->cb = chroma - padX / 2; p->cr = p->cb + stride / 2; break;
        case 3: p->cb = chroma; p->cr = p->luma + 2 * area; break;
        default: p->cb = p->cr = nullptr; break;
    }
    return 0;
}

int PictureBuffer::FreePlanes(Picture* p) {
    if (!p || !context) return kMemNullArgument;
    int r = context->memoryManager.FreeAligned(&p->planeBlock);
    // These pointers all lead into the block just given back, so they are cleared along with it.
    p->luma = p->auxPlane = p->cb = p->cr = nullptr;
    std::fill(std::begin(p->extraPlanes), std::end(p->extraPlanes), nullptr);
    return r;
}

// Can run repeatedly: with no entries the loop is skipped and deleting a null array does nothing.
// While entries exist the context must still be alive, and its allocatePlanes flag must be as it
// was in Allocate, or the plane blocks are not returned.
void PictureBuffer::Release() {
    for (int32_t i = 0; i < pictureCount; ++i) {
        Picture& p = pictures[i];
        p.inUse = p.neededForOutput = p.outputMarked = p.concealed = 0;
        MakeUnused(p);
        if (context->allocatePlanes) FreePlanes(&p);
        MemoryManager& mm = context->memoryManager;
        if (p.mbTypes) mm.FreeAligned(&p.mbTypes);
        if (p.motionField) mm.FreeAligned(&p.motionField);
        if (p.refIds) mm.FreeAligned(&p.refIds);
        if (p.blockFlags) mm.FreeAligned(&p.blockFlags);
        if (p.blockData) mm.FreeAligned(&p.blockData);
    }
    delete[] pictures;
    pictures = nullptr;
    pictureCount = numRefFrames = reorderDepth = 0;
}

// An entry is free only when it is neither a reference nor in use: a reference already output and
// a non-reference still waiting are both passed over. Returns null when every entry is taken. The
// planes and side buffers stay attached and keep their old content.
Picture* PictureBuffer::GetFreePicture() {
    for (int32_t i = 0; i < pictureCount; ++i) {
        Picture& p = pictures[i];
        if (p.refState != kUnusedForReference || p.inUse) continue;
        p.inUse = 1;
        // The largest 32-bit value, so a picture without an order count yet sorts behind the
        // others in output order.
        p.poc = kPocUnset;
        p.neededForOutput = p.outputMarked = p.concealed = 0;
        p.qualityIndex = 0;
        p.frameKind = 0;
        p.lostFrameConcealed = p.decoderFlag = 0;
        return &p;
    }
    return nullptr;
}

Picture* PictureBuffer::GetPicture(int32_t index) {
    return (index >= 0 && index < pictureCount) ? &pictures[index] : nullptr;
}

int32_t PictureBuffer::CountReferences() const {
    return static_cast<int32_t>(std::count_if(pictures, pictures + pictureCount,
                                              [](const Picture& p) { return p.refState != 0; }));
}

void PictureBuffer::UnmarkPicture(Picture* p) { MakeUnused(*p); }

void PictureBuffer::ResetPictureState(Picture* p) {
    p->refState = kUnusedForReference;
    p->inUse = 0;
    // Has no effect on output while inUse is 0, since IsWaiting tests both; GetFreePicture clears
    // it again when it hands the entry out.
    p->neededForOutput = 1;
    p->outputMarked = 0;
}

// ---- Reference marking ----

int PictureBuffer::UpdateFrameNumWrap(Picture* current) {
    if (!current) return kMemNullArgument;
    const int32_t frameNum = context->poc.frameNum;
    current->frameNum = frameNum;
    current->frameNumWrap = frameNum;
    current->poc = context->poc.picOrderCnt;
    for (int32_t i = 0; i < pictureCount; ++i) {
        Picture& p = pictures[i];
        // A frame number above the current one must date from before the wrap, so it is moved
        // below zero to keep age order. With maxFrameNum 16 and a current frame 2, a reference
        // numbered 15 becomes -1, older than 0 and 1.
        if (IsShortTerm(p)) p.frameNumWrap = p.frameNum > frameNum ? p.frameNum - context->poc.maxFrameNum : p.frameNum;
    }
    return 0;
}

void PictureBuffer::MarkDecodedPicture(const SliceHeader& slice) {
    // Until this point the flag still describes the previous picture, and ComputePictureOrderCount
    // relies on that. The order count must therefore be computed before marking.
    context->poc.hadMmco5 = 0;
    context->recoveryPointSeen = 0;
    Picture* current = context->currentPicture;
    if (slice.nal_ref_idc != 0) {
        if (slice.IdrPicFlag) {
            UnmarkAllReferences();
        } else if (!slice.adaptive_ref_pic_marking_mode_flag) {
            SlidingWindow();
        } else {
            ApplyMmco(slice);
        }
        // Operation 6 may already have made the current picture long-term, and that state must not
        // be overwritten with short-term.
        if (current && !IsLongTerm(*current)) {
            if (slice.long_term_reference_flag)
                MarkLongTerm(current, 0);
            else
                current->refState = kShortTermReference;
        }
    }
    // Each pass turns one waiting picture into a marked one, so the loop ends. With a reorder
    // depth of 2 and four pictures waiting, the two with the smallest poc are marked.
    while (ReorderDepthExceeded()) {
        if (MarkNextForOutput() < 0) break;
    }
}

// Serves IDR pictures and operation 5. Both restart the order count, so the poc of older pictures
// can no longer be compared with that of later ones; marking the older ones takes them out of the
// set that MarkNextForOutput searches.
void PictureBuffer::UnmarkAllReferences() {
    const Picture* current = context->currentPicture;
    for (int32_t i = 0; i < pictureCount; ++i) {
        Picture& p = pictures[i];
        if (p.refState != kUnusedForReference) MakeUnused(p);
        // Earlier pictures still waiting are all output; the current one is not.
        if (p.neededForOutput && p.inUse && &p != current) p.outputMarked = 1;
    }
}

// Makes room before the current picture becomes a reference, and frees at most one entry. With a
// limit of 4 and wrapped numbers -1, 0, 1 and 2, the picture at -1 goes. Long-term pictures count
// towards the limit but are not removed here, so nothing happens if only they remain.
void PictureBuffer::SlidingWindow() {
    if (CountReferences() < std::max(numRefFrames, 1)) return;
    Picture* oldest = nullptr;
    for (int32_t i = 0; i < pictureCount; ++i) {
        Picture& p = pictures[i];
        if (IsShortTerm(p) && (!oldest || p.frameNumWrap < oldest->frameNumWrap)) oldest = &p;
    }
    if (oldest) MakeUnused(*oldest);
}

// Runs the operations in stream order up to the first 0 or the array's end. An operation whose
// picture is not found is skipped. For frames picNumX counts back from the current frame number:
// frame 5 with a coded difference of 2 names picture 2.
void PictureBuffer::ApplyMmco(const SliceHeader& slice) {
    const MemoryManagementOps& ops = slice.mmco;
    const int32_t currPicNum = context->poc.frameNum;
    for (int i = 0; i < kMaxMmcoOps && ops.memory_management_control_operation[i] != 0; ++i) {
        // difference_of_pic_nums_minus1 is unbounded in the stream: a picNumX
        // outside 32 bits names no picture.
        const int64_t picNumX = int64_t{currPicNum} - (int64_t{ops.difference_of_pic_nums_minus1[i]} + 1);
        auto findShortTerm = [&](Picture** out) {
            return picNumX >= INT32_MIN && FindShortTermByPicNum(out, static_cast<int32_t>(picNumX)) == 0;
        };
        Picture* target = nullptr;
        switch (ops.memory_management_control_operation[i]) {
            case 1:
                if (findShortTerm(&target)) MakeUnused(*target);
                break;
            case 2:
                // For frames LongTermPicNum equals LongTermFrameIdx, so the lookup goes by index.
                if (FindLongTermByIdx(&target, static_cast<int8_t>(ops.long_term_pic_num[i])) == 0)
                    MakeUnused(*target);
                break;
            case 3:
                if (findShortTerm(&target)) MarkLongTerm(target, static_cast<int8_t>(ops.long_term_frame_idx[i]));
                break;
            case 4:
                // The coded value is one more than the highest index kept: 3 keeps indices 0 to 2,
                // and 0 gives -1, which drops them all.
                UnmarkLongTermAbove(static_cast<int8_t>(ops.max_long_term_frame_idx_plus1) - 1);
                break;
            case 5:
                UnmarkAllReferences();
                context->poc.hadMmco5 = 1;
                break;
            case 6:
                if (context->currentPicture)
                    MarkLongTerm(context->currentPicture, static_cast<int8_t>(ops.long_term_frame_idx[i]));
                break;
            default:
                break;
        }
    }
}

int PictureBuffer::MarkLongTerm(Picture* picture, int32_t index) {
    int result = kNotFound;
    Picture* holder = nullptr;
    // An index belongs to one picture at a time. The old holder is looked up before the new
    // picture takes the index, since a later search could return the new picture itself.
    if (FindLongTermByIdx(&holder, index) == 0) {
        MakeUnused(*holder);
        result = kFound;
    }
    picture->longTermFrameIdx = static_cast<int8_t>(index);
    // An earlier picture gives up its frame number when it turns long-term, while the current one
    // keeps its own.
    if (IsShortTerm(*picture) && picture != context->currentPicture) picture->frameNum = -1;
    picture->refState = kLongTermReference;
    return result;
}

void PictureBuffer::UnmarkLongTermAbove(int32_t index) {
    for (int32_t i = 0; i < pictureCount; ++i) {
        Picture& p = pictures[i];
        if (IsLongTerm(p) && p.longTermFrameIdx > index) MakeUnused(p);
    }
}

// Long-term pictures are considered only when no short-term one exists, and at most one picture is
// freed. Age is judged by displayNum, and on a tie the later entry goes.
void PictureBuffer::RemoveOldestReference() {
    for (auto isKind : {IsShortTerm, IsLongTerm}) {
        Picture* oldest = nullptr;
        for (int32_t i = 0; i < pictureCount; ++i) {
            Picture& p = pictures[i];
            if (isKind(p) && (!oldest || p.displayNum <= oldest->displayNum)) oldest = &p;
        }
        if (oldest) {
            MakeUnused(*oldest);
            return;
        }
    }
}

// ---- Output order ----

// Smallest poc among matching pictures; on equal poc the later entry.
Picture* PictureBuffer::SmallestPocWhere(bool (*pred)(const Picture&)) {
    Picture* best = nullptr;
    for (int32_t i = 0; i < pictureCount; ++i) {
        Picture& p = pictures[i];
        if (pred(p) && (!best || p.poc <= best->poc)) best = &p;
    }
    return best;
}

int PictureBuffer::MarkNextForOutput() {
    Picture* next = SmallestPocWhere(IsWaiting);
    if (!next) return kResultNone;
    next->outputMarked = 1;
    return kResultOk;
}

int PictureBuffer::ReorderDepthExceeded() const {
    return std::count_if(pictures, pictures + pictureCount, IsWaiting) > reorderDepth ? 1 : 0;
}

// Clearing inUse lets GetFreePicture reuse the entry as soon as it is no longer a reference, so
// the caller must be done with the samples before then. Returns null when nothing is marked.
Picture* PictureBuffer::TakeOutputPicture() {
    Picture* p = SmallestPocWhere(IsMarked);
    if (p) p->outputMarked = p->inUse = 0;
    return p;
}

// ---- Queries ----

template <typename Pred>
Picture* PictureBuffer::LastWhere(Pred pred) const {
    Picture* found = nullptr;
    for (int32_t i = 0; i < pictureCount; ++i)
        if (pred(pictures[i])) found = &pictures[i];
    return found;
}

// Compares the wrapped number, so picNum may be negative after a frame number wrap. On a miss *out
// is left untouched.
int PictureBuffer::FindShortTermByPicNum(Picture** out, int32_t picNum) const {
    Picture* p = LastWhere([picNum](const Picture& q) { return IsShortTerm(q) && q.frameNumWrap == picNum; });
    if (!p) return kNotFound;
    *out = p;
    return kFound;
}

int PictureBuffer::FindLongTermByIdx(Picture** out, int32_t idx) const {
    Picture* p = LastWhere([idx](const Picture& q) { return IsLongTerm(q) && q.longTermFrameIdx == idx; });
    if (!p) return kNotFound;
    *out = p;
    return kFound;
}

int PictureBuffer::HasShortTermFrameNum(int32_t frameNum) const {
    return LastWhere([frameNum](const Picture& q) { return IsShortTerm(q) && q.frameNum == frameNum; }) ? 1 : 0;
}

int PictureBuffer::HasLongTermIdx(int32_t idx) const {
    return LastWhere([idx](const Picture& q) { return IsLongTerm(q) && q.longTermFrameIdx == idx; }) ? 1 : 0;
}

int PictureBuffer::IsShortTermDisplayNum(int32_t n) const {
    return LastWhere([n](const Picture& q) { return IsShortTerm(q) && q.displayNum == n; }) ? 1 : 0;
}

int PictureBuffer::IsLongTermDisplayNum(int32_t n) const {
    return LastWhere([n](const Picture& q) { return IsLongTerm(q) && q.displayNum == n; }) ? 1 : 0;
}

// Unlike the queries above it ignores the reference state and returns the first match, which may
// be an entry that is currently free.
Picture* PictureBuffer::FindByDisplayNum(int32_t n) const {
    for (int32_t i = 0; i < pictureCount; ++i)
        if (pictures[i].displayNum == n) return &pictures[i];
    return nullptr;
}

int32_t PictureBuffer::GetLongTermIdxByDisplayNum(int32_t n) const {
    Picture* p = LastWhere([n](const Picture& q) { return IsLongTerm(q) && q.displayNum == n; });
    return p ? p->longTermFrameIdx : kNoPictureValue;
}

int32_t PictureBuffer::GetFrameNumByDisplayNum(int32_t n) const {
    Picture* p = LastWhere([n](const Picture& q) { return IsShortTerm(q) && q.displayNum == n; });
    return p ? p->frameNum : kNoPictureValue;
}

int32_t PictureBuffer::MaxLongTermIdx() const {
    int32_t best = -1;
    for (int32_t i = 0; i < pictureCount; ++i)
        if (IsLongTerm(pictures[i])) best = std::max<int32_t>(best, pictures[i].longTermFrameIdx);
    return best;
}

// Uses the plain frame number, not the wrapped one, so just after a wrap the smallest value need
// not belong to the oldest picture.
int32_t PictureBuffer::MinShortTermFrameNum() const {
    int32_t best = kNoShortTermFrameNum;
    for (int32_t i = 0; i < pictureCount; ++i)
        if (IsShortTerm(pictures[i])) best = std::min(best, pictures[i].frameNum);
    return best;
}

}  // namespace VELTO
