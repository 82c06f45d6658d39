#pragma once
// A stream of four-macroblock pictures that exercises long-term references:
// I pictures carry PCM macroblocks of one flat value; in P pictures
// macroblock k is predicted without residual or motion from RefPicList0[k]
// (the last entry when the list is shorter). A decoder's output therefore
// shows which picture its lists put at each reference index.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "bit_builder.h"

namespace testbits {

struct LtPicture {
    int pcm;  // the I picture's sample value; 0 for a P picture
    bool idr;
    int frameNum;
    bool longTermFlag;  // IDR: long_term_reference_flag
    int activeMinus1;   // P: num_ref_idx_l0_active_minus1, one less than the references held
    std::vector<std::array<int, 2>> mod;   // list 0: {idc, abs_diff_pic_num_minus1 or long_term_pic_num}
    std::vector<std::array<int, 3>> mmco;  // {operation, first argument, long_term_frame_idx}
};
constexpr int kLtMbs = 4;

inline std::vector<uint8_t> LongTermStream(const std::vector<LtPicture>& pics) {
    using testbits::BitBuilder;
    std::vector<uint8_t> out;
    auto put = [&](int refIdc, int type, BitBuilder& b) {
        out.insert(out.end(), {0, 0, 0, 1});
        const auto nal = testbits::Nal(refIdc, type, b.trailing().bytes());
        out.insert(out.end(), nal.begin(), nal.end());
    };
    BitBuilder sps;  // baseline, MaxFrameNum 16, order count type 2, 4 references, 64x16
    sps.u(8, 66)
        .u(8, 0)
        .u(8, 30)
        .ue(0)
        .ue(0)
        .ue(2)
        .ue(4)
        .u(1, 0)
        .ue(kLtMbs - 1)
        .ue(0)
        .u(1, 1)
        .u(1, 1)
        .u(1, 0)
        .u(1, 0);
    put(3, 7, sps);
    BitBuilder pps;  // CAVLC, deblocking control present
    pps.ue(0).ue(0).u(1, 0).u(1, 0).ue(0).ue(3).ue(0).u(1, 0).u(2, 0).se(0).se(0).se(0).u(1, 1).u(1, 0).u(1,
                                                                                                          0);
    put(3, 8, pps);
    int idrId = 0;
    for (const LtPicture& p : pics) {
        BitBuilder b;
        b.ue(0).ue(p.pcm ? 7 : 5).ue(0).u(4, static_cast<uint64_t>(p.frameNum));
        if (p.idr) b.ue(static_cast<uint64_t>(idrId++));
        if (!p.pcm) {
            b.u(1, 1).ue(static_cast<uint64_t>(p.activeMinus1));  // num_ref_idx_active_override_flag
            b.u(1, !p.mod.empty());
            if (!p.mod.empty()) {
                for (auto [idc, arg] : p.mod) b.ue(static_cast<uint64_t>(idc)).ue(static_cast<uint64_t>(arg));
                b.ue(3);
            }
        }
        if (p.idr) {
            b.u(1, 0).u(1, p.longTermFlag);
        } else {
            b.u(1, !p.mmco.empty());
            for (auto [op, arg, idx] : p.mmco) {
                b.ue(static_cast<uint64_t>(op));
                if (op >= 1 && op <= 4) b.ue(static_cast<uint64_t>(arg));
                if (op == 3 || op == 6) b.ue(static_cast<uint64_t>(idx));
            }
            if (!p.mmco.empty()) b.ue(0);
        }
        b.se(0).ue(1);  // slice_qp_delta; deblocking off, so copies stay exact
        for (int k = 0; k < kLtMbs; ++k) {
            if (p.pcm) {
                b.ue(25).align(0);  // I_PCM
                for (int i = 0; i < 384; ++i) b.u(8, static_cast<uint64_t>(p.pcm));
                continue;
            }
            const int refIdx = std::min(k, p.activeMinus1);
            b.ue(0).ue(0);  // mb_skip_run 0, P_L0_16x16
            if (p.activeMinus1 == 1) b.u(1, refIdx == 0);
            if (p.activeMinus1 > 1) b.ue(static_cast<uint64_t>(refIdx));
            b.se(0).se(0).ue(0);  // no motion difference, coded_block_pattern 0
        }
        put(1, p.idr ? 5 : 1, b);
    }
    return out;
}

// Long-term marking through every operation: the comments give the
// references held after each picture (L = long-term index, S = short-term).
inline std::vector<LtPicture> LongTermPictures() {
    return {
        {10, true, 0, true, 0, {}, {}},                                        // L0 p0
        {20, false, 1, false, 0, {}, {}},                                      // + S p1
        {0, false, 2, false, 1, {{2, 0}}, {{4, 3, 0}, {6, 0, 1}}},             // + L1 p2
        {30, false, 3, false, 0, {}, {{3, 1, 2}}},                             // p1 to L2, + S p3
        {0, false, 4, false, 3, {{2, 2}}, {}},                                 // sliding window drops p3
        {0, false, 5, false, 3, {{2, 1}}, {{2, 2, 0}}},                        // MMCO 2 drops L2 p1
        {0, false, 6, false, 3, {{0, 1}}, {{4, 1, 0}}},                        // MMCO 4 drops L1 p2
        {40, false, 7, false, 0, {}, {}},                                      // sliding window drops p4
        {0, false, 8, false, 3, {{0, 2}}, {{4, 2, 0}, {3, 0, 0}, {6, 0, 1}}},  // p7 takes L0 from p0
        {0, false, 9, false, 3, {{2, 1}}, {}},                                 // sliding window drops p5
        {50, true, 0, false, 0, {}, {}},
        {0, false, 1, false, 0, {}, {}},
    };
}

}  // namespace testbits
