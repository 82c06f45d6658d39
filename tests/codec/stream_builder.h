/*
 * Writes H.264 parameter-set and slice-header payloads by passing each struct's fields, in syntax
 * order, through a BitBuilder. Values go out without range checks here, so a test can also set an
 * illegal one. The three structs share no state: a slice fits its SPS and PPS only if the caller
 * keeps the repeated settings equal, such as cabac, deblockControl and the widths of frame_num and
 * lsb. No NAL header is written.
 */
#pragma once
// Hand-made SPS, PPS and slice-header RBSPs with adjustable fields.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bit_builder.h"

namespace testbits {

struct SpsFields {
    int profile = 66, level = 30, cs3 = 0, reservedZero = 0;
    uint64_t id = 0;
    uint64_t chromaFormat = 1, bitDepthLuma = 0, bitDepthChroma = 0;
    uint64_t log2FrameNumMinus4 = 0, pocType = 0, log2LsbMinus4 = 2;
    uint64_t numRefFrames = 1;
    // Sizes are in macroblocks less one: 10 and 8 give 11 x 9 macroblocks, or 176 x 144 luma
    // samples.
    uint64_t widthMbsMinus1 = 10, heightMapUnitsMinus1 = 8;
    int frameMbsOnly = 1;
    int crop = 0;
    uint64_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    int vui = 0;
    int aspectIdc = -1;  // -1: no aspect ratio info
    int sarW = 0, sarH = 0;
    int restriction = 0;
    uint64_t maxDecFrameBuffering = 1;
};

inline std::vector<uint8_t> BuildSps(const SpsFields& f) {
    BitBuilder b;
    b.u(8, f.profile).u(1, 0).u(1, 0).u(1, 0).u(1, f.cs3).u(1, 0).u(1, 0).u(2, f.reservedZero).u(8, f.level);
    b.ue(f.id);
    // For other profiles these fields are left out and the struct's chroma format and bit depths
    // have no effect.
    if (f.profile == 100 || f.profile == 110 || f.profile == 122 || f.profile == 244) {
        b.ue(f.chromaFormat);
        if (f.chromaFormat == 3) b.u(1, 0);
        b.ue(f.bitDepthLuma).ue(f.bitDepthChroma).u(1, 0).u(1, 0);
    }
    b.ue(f.log2FrameNumMinus4).ue(f.pocType);
    if (f.pocType == 0) b.ue(f.log2LsbMinus4);
    b.ue(f.numRefFrames).u(1, 0).ue(f.widthMbsMinus1).ue(f.heightMapUnitsMinus1).u(1, f.frameMbsOnly);
    if (!f.frameMbsOnly) b.u(1, 0);
    b.u(1, 1);  // direct_8x8_inference_flag
    b.u(1, f.crop);
    // Offsets count in chroma units: with 4:2:0 frames, cropRight = 1 removes two luma columns.
    if (f.crop) b.ue(f.cropLeft).ue(f.cropRight).ue(f.cropTop).ue(f.cropBottom);
    b.u(1, f.vui);
    if (f.vui) {
        b.u(1, f.aspectIdc >= 0);
        if (f.aspectIdc >= 0) {
            b.u(8, f.aspectIdc);
            if (f.aspectIdc == 255) b.u(16, f.sarW).u(16, f.sarH);
        }
        // With both HRD flags 0 the syntax has no low_delay_hrd_flag, so none is written before
        // pic_struct_present_flag.
        b.u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0);  // overscan .. pic_struct
        b.u(1, f.restriction);
        if (f.restriction) b.u(1, 1).ue(2).ue(1).ue(16).ue(16).ue(0).ue(f.maxDecFrameBuffering);
    }
    return b.trailing().bytes();
}

struct PpsFields {
    uint64_t id = 0, spsId = 0;
    int cabac = 0;
    uint64_t sliceGroupsMinus1 = 0, mapType = 0;
    std::vector<uint64_t> groupArgs;  // type 2: top_left, bottom_right pairs
    uint64_t refL0Minus1 = 0, refL1Minus1 = 0;
    int weightedPred = 0, weightedBipred = 0;
    int64_t qpMinus26 = 0, qsMinus26 = 0, chromaQpOffset = 0;
    int deblockControl = 1, redundant = 0;
    int extra = 0;  // transform_8x8_mode_flag etc. present
    int transform8x8 = 0;
    int64_t secondChromaQpOffset = 0;
};

inline std::vector<uint8_t> BuildPps(const PpsFields& f) {
    BitBuilder b;
    b.ue(f.id).ue(f.spsId).u(1, f.cabac).u(1, 0).ue(f.sliceGroupsMinus1);
    // The arguments are not counted against the group number. For type 2 with sliceGroupsMinus1 =
    // 2 the caller gives two pairs, as the last group has none.
    if (f.sliceGroupsMinus1 > 0) {
        b.ue(f.mapType);
        for (uint64_t v : f.groupArgs) b.ue(v);
    }
    b.ue(f.refL0Minus1).ue(f.refL1Minus1).u(1, f.weightedPred).u(2, f.weightedBipred);
    b.se(f.qpMinus26).se(f.qsMinus26).se(f.chromaQpOffset).u(1, f.deblockControl).u(1, 0).u(1, f.redundant);
    // Without this tail a parser finds no more data and infers no 8x8 transform and a second
    // chroma offset equal to the first.
    if (f.extra) b.u(1, f.transform8x8).u(1, 0).se(f.secondChromaQpOffset);
    return b.trailing().bytes();
}

// A slice header for the SPS/PPS defaults above (frame_num 4 bits, lsb 6
// bits, frames only), followed by a little slice data.
struct SliceFields {
    uint64_t firstMb = 0, sliceType = 7, ppsId = 0;
    uint64_t frameNum = 0, idrPicId = 0, lsb = 0;
    int idr = 1;
    int refIdc = 3;
    int override = 0;
    uint64_t l0Minus1 = 0;
    int cabac = 0;
    uint64_t cabacInitIdc = 0;
    int64_t qpDelta = 0;
    int deblockControl = 1;
    uint64_t disableDeblock = 0;
    int64_t alpha = 0, beta = 0;
    int log2FrameNum = 4, log2Lsb = 6;
    size_t* headerBits = nullptr;  // out: bits before slice data
};

inline std::vector<uint8_t> BuildSlice(const SliceFields& f) {
    BitBuilder b;
    b.ue(f.firstMb).ue(f.sliceType).ue(f.ppsId).u(f.log2FrameNum, f.frameNum);
    if (f.idr) b.ue(f.idrPicId);
    b.u(f.log2Lsb, f.lsb);
    const uint64_t t = f.sliceType % 5;
    if (t == 1) b.u(1, 1);
    if (t == 0 || t == 1 || t == 3) {
        b.u(1, f.override);
        if (f.override) {
            b.ue(f.l0Minus1);
            if (t == 1) b.ue(0);
        }
        b.u(1, 0);             // ref_pic_list_modification_flag_l0
        if (t == 1) b.u(1, 0);  // l1
    }
    if (f.refIdc) {
        if (f.idr)
            b.u(1, 0).u(1, 0);
        else
            b.u(1, 0);
    }
    if (f.cabac && t != 2 && t != 4) b.ue(f.cabacInitIdc);
    b.se(f.qpDelta);
    if (f.deblockControl) {
        b.ue(f.disableDeblock);
        if (f.disableDeblock != 1) b.se(f.alpha).se(f.beta);
    }
    if (f.cabac) b.align(1);
    // Taken after the CABAC alignment, so that padding counts as header. The defaults give 26
    // bits; with cabac = 1 they are padded to 32.
    if (f.headerBits) *f.headerBits = b.bits();
    b.u(8, 0xA5).u(8, 0x5A);  // some slice data
    return b.trailing().bytes();
}

}  // namespace testbits
