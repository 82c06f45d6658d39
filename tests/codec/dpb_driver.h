/*
 * Turns input bytes into one run of up to 400 pictures against a Dpb. The leading bytes size the
 * buffer; each loop pass then builds a slice header, claims a free entry, builds and verifies the
 * reference lists, and marks the picture. Two sets of display numbers carry the output rule across
 * the run: a picture joins the completed set before it is marked, and may be taken for output once
 * after that. At the end the buffer is flushed and the two sets must be equal.
 */
#pragma once
// Drives a picture buffer with an arbitrary sequence of pictures decoded from
// bytes (slice types, marking operations, list modifications, POCs) and checks
// the buffer's invariants after every step. Returns false at the first
// violation, with a message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "dpb_fixture.h"

namespace dpbtest {

class ByteSource {
public:
    ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    // Past the end this yields 0 without advancing, so a picture begun on the last byte is still
    // built in full from zeros; the main loop tests empty() only between pictures.
    uint8_t Next() { return pos_ < size_ ? data_[pos_++] : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Mostly small picture-number differences, now and then one around 2^31 or
// near 2^32, as a damaged stream may carry.
inline uint32_t PicNumDifference(ByteSource& in) {
    const uint8_t b = in.Next();
    if (b < 240) return b % 20u;
    // b is 240 to 255 here. Odd values give 0x7ffffff9 (b = 241) up to 0x80000007 (b = 255), on
    // both sides of 2^31; even ones give 0xffffffff (b = 240) down to 0xfffffff1 (b = 254).
    return (b & 1) ? 0x7ffffff8u + (b & 15u) : 0xffffffffu - (b & 15u);
}

inline bool RunDpbSequence(const uint8_t* data, size_t size, std::string* error) {
    ByteSource in(data, size);
    const int entries = 2 + in.Next() % 16;
    Dpb d(entries, in.Next() % entries, in.Next() % 17);
    if (d.Allocate() != 0) {
        *error = "allocate";
        return false;
    }
    std::set<int> completed, output;
    int frameNum = 0, display = 0;
    auto take = [&]() -> bool {
        while (VELTO::Picture* p = d.buffer.TakeOutputPicture()) {
            // insert() runs only for a completed picture and reports false when the number is
            // already in the set, so one condition covers both violations.
            if (!completed.count(p->displayNum) || !output.insert(p->displayNum).second) {
                *error = "picture " + std::to_string(p->displayNum) + " output twice or before completion";
                return false;
            }
        }
        return true;
    };
    // While every reference picture since the last IDR used the sliding
    // window, the references stay within max(num_ref_frames, 1), one more
    // only when the window found nothing but long-term pictures to remove.
    bool slidingOnly = true;
    auto check = [&](const char* where) -> bool {
        const int refs = d.buffer.CountReferences();
        int longTerm = 0;
        for (int i = 0; i < d.buffer.pictureCount; ++i)
            longTerm += d.buffer.pictures[i].refState == VELTO::kLongTermReference;
        const int limit = std::max(d.buffer.numRefFrames, 1) + (longTerm ? 1 : 0);
        if (slidingOnly && refs > limit) {
            *error = std::string(where) + ": " + std::to_string(refs) + " references, limit " + std::to_string(limit);
            return false;
        }
        for (int i = 0; i < d.buffer.pictureCount; ++i) {
            const VELTO::Picture& p = d.buffer.pictures[i];
            if (p.refState < 0 || p.refState > 2 || (p.outputMarked && !p.inUse)) {
                *error = std::string(where) + ": bad entry state";
                return false;
            }
        }
        return true;
    };

    for (int n = 0; n < 400 && !in.empty(); ++n) {
        const uint8_t kind = in.Next();
        const bool idr = n == 0 || (kind & 0x0f) == 0;
        const bool ref = idr || (kind & 0x10);
        // Wraps at the fixture's MaxFrameNum of 16: a reference picture after frame number 15 gets
        // 0, while a non-reference picture keeps the current number.
        frameNum = idr ? 0 : (frameNum + (ref ? 1 : 0)) % 16;
        auto slice = Slice(ref ? 1 : 0, idr);
        slice->slice_type = static_cast<uint8_t>(idr ? VELTO::kSliceI : (kind >> 5) % 3);
        slice->num_ref_idx_l0_active_minus1 = in.Next() % 32;
        slice->num_ref_idx_l1_active_minus1 = in.Next() % 32;
        slice->long_term_reference_flag = idr && (kind & 0x20);
        if (idr) slidingOnly = true;
        if (!idr && ref && (kind & 0x40)) {
            slice->adaptive_ref_pic_marking_mode_flag = 1;
            // Cleared even when ops comes out as 0, so check() skips the reference limit from here
            // until the next IDR picture.
            slidingOnly = false;
            const int ops = in.Next() % 33;
            for (int i = 0; i < ops; ++i) {
                slice->mmco.memory_management_control_operation[i] = static_cast<uint8_t>(1 + in.Next() % 6);
                slice->mmco.difference_of_pic_nums_minus1[i] = PicNumDifference(in);
                slice->mmco.long_term_pic_num[i] = in.Next() % 8;
                slice->mmco.long_term_frame_idx[i] = in.Next() % 8;
            }
            slice->mmco.max_long_term_frame_idx_plus1 = in.Next() % 9;
        }
        for (auto& mod : slice->modification) {
            const int cmds = in.Next() % 5;
            for (int i = 0; i < cmds; ++i) {
                mod.modification_of_pic_nums_idc[i] = in.Next() % 3;
                mod.abs_diff_pic_num_minus1[i] = PicNumDifference(in);
                mod.long_term_pic_num[i] = in.Next() % 8;
            }
            // Ends the list behind the last command: with cmds = 2, entries 0 and 1 hold commands
            // and entry 2 holds 3. With cmds = 0 the list stays unmodified.
            mod.modification_of_pic_nums_idc[cmds] = 3;
        }

        VELTO::Picture* pic = nullptr;
        // A failed try first sends a waiting picture to output and, when none waits, drops the
        // oldest reference; entries + 1 tries must be enough to free one.
        for (int tries = 0; tries <= entries && !(pic = d.buffer.GetFreePicture()); ++tries) {
            if (d.buffer.MarkNextForOutput() < 0) d.buffer.RemoveOldestReference();
            if (!take()) return false;
        }
        if (!pic) {
            *error = "no free entry after draining";
            return false;
        }
        pic->displayNum = display++;
        d.ctx.currentPicture = pic;
        d.ctx.poc.frameNum = frameNum;
        d.ctx.poc.picOrderCnt = static_cast<int8_t>(in.Next()) * 2;
        d.buffer.UpdateFrameNumWrap(pic);
        d.buffer.InitRefLists(*slice);
        d.buffer.ModifyRefLists(*slice);
        for (int x = 0; x < 2; ++x) {
            for (int i = 0; i < slice->refPicListLength[x]; ++i) {
                const VELTO::Picture* r = slice->RefPicList[x][i];
                if (!r || r->refState == 0 || r == pic) {
                    *error = "list entry is not a reference";
                    return false;
                }
            }
        }
        pic->neededForOutput = 1;
        // Has to happen before take() below, which may hand back this very picture.
        completed.insert(pic->displayNum);
        d.buffer.MarkDecodedPicture(*slice);
        if (!check("after marking") || !take()) return false;
    }
    while (d.buffer.MarkNextForOutput() == 0)
        if (!take()) return false;
    // take() admits only completed pictures, so a difference here means that one is missing from
    // the output.
    if (output != completed) {
        *error = "a completed picture was never output";
        return false;
    }
    return true;
}

}  // namespace dpbtest
