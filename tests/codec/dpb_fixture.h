#pragma once
// A codec context and picture buffer sized by a hand-made sequence parameter set.
#include <memory>

#include "common/codec_context.h"
#include "common/param_sets.h"
#include "common/picture_buffer.h"
#include "common/slice_header.h"

namespace dpbtest {

inline VELTO::SeqParameterSet RestrictedSps(int decFrameBuffering, int reorder, int numRefFrames) {
    VELTO::SeqParameterSet sps{};
    sps.profile_idc = 66;
    sps.level_idc = 30;
    sps.chroma_format_idc = 1;
    sps.ChromaArrayType = 1;
    sps.frame_mbs_only_flag = 1;
    sps.pic_width_in_mbs_minus1 = 1;
    sps.pic_height_in_map_units_minus1 = 1;
    sps.max_num_ref_frames = static_cast<uint8_t>(numRefFrames);
    sps.log2_max_frame_num_minus4 = 0;  // MaxFrameNum 16
    sps.vui_parameters_present_flag = 1;
    sps.vui.bitstream_restriction_flag = 1;
    sps.vui.max_dec_frame_buffering = static_cast<uint8_t>(decFrameBuffering);
    sps.vui.max_num_reorder_frames = static_cast<uint8_t>(reorder);
    return sps;
}

// Context and buffer without sample planes; pictureCount = entries.
struct Dpb {
    explicit Dpb(int entries, int reorder = 0, int numRefFrames = 4, bool planes = false)
        : sps(RestrictedSps(entries - 1, reorder, numRefFrames)), ctx(0, planes), buffer(&ctx) {
        ctx.activeSps = &sps;
        ctx.poc.maxFrameNum = 16;
        ctx.lumaStride = 64;
        ctx.height = 32;
    }
    int Allocate() { return buffer.Allocate(false, false, false, 0, 0, 2); }

    // Starts a picture with the given frame_num and POC, as a codec does.
    VELTO::Picture* Begin(int frameNum, int poc, int displayNum = 0) {
        VELTO::Picture* p = buffer.GetFreePicture();
        if (!p) return nullptr;
        ctx.currentPicture = p;
        ctx.poc.frameNum = frameNum;
        ctx.poc.picOrderCnt = poc;
        p->displayNum = displayNum;
        buffer.UpdateFrameNumWrap(p);
        return p;
    }
    // Completes the current picture: waiting for output, then marked.
    void End(const VELTO::SliceHeader& slice) {
        ctx.currentPicture->neededForOutput = 1;
        buffer.MarkDecodedPicture(slice);
    }

    VELTO::SeqParameterSet sps;
    VELTO::CodecContext ctx;
    VELTO::PictureBuffer buffer;
};

inline std::unique_ptr<VELTO::SliceHeader> Slice(int nalRefIdc, bool idr = false) {
    auto s = std::make_unique<VELTO::SliceHeader>();
    s->nal_ref_idc = static_cast<uint8_t>(nalRefIdc);
    s->IdrPicFlag = idr ? 1 : 0;
    s->modification[0].modification_of_pic_nums_idc[0] = 3;
    s->modification[1].modification_of_pic_nums_idc[0] = 3;
    return s;
}

}  // namespace dpbtest
