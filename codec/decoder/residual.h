#pragma once
// Residual reconstruction shared by both entropy modes: the blocks of a
// macroblock in decoding order, each predicted (intra 4x4 and 8x8), decoded
// by the entropy mode's block reader and added to the prediction.
//
// A block reader provides, each returning the block's coefficient count and
// leaving scaled coefficients in the buffer (raw levels for DC blocks):
//   int LumaDc(int16_t dc[16]);
//   int Luma4x4(int blk, bool ac, int16_t coef[16]);  // ac: Intra16x16ACLevel
//   int Luma8x8(int quadrant, int16_t coef[64]);       // stores the 4x4 counts
//   int ChromaDc(int comp, int16_t dc[4]);
//   int ChromaAc(int comp, int blk, int16_t coef[16]);
#include <cstring>

#include "decoder/slice_decoder.h"
#include "kernels/chroma_dc.h"
#include "kernels/dsp_table.h"

namespace VELTO {

// DC blocks: raster scan and the scale that stores raw levels.
inline constexpr uint8_t kRasterScan[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
inline constexpr int32_t kRawScale[16] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

template <class Reader>
void SliceDecoder::ReconstructResidual(Reader& read) {
    const bool i16 = mbClass_ >= 1 && mbClass_ <= 24;
    const bool add = !residualLoss_;
    const int lumaCbp = cbp_ & 15, chromaCbp = cbp_ >> 4;
    auto cell = [](int x, int y) { return kCacheOrigin + x + kCacheStride * y; };
    // Adds a 4x4 block, or drops its coefficients under residual loss.
    auto add4x4 = [&](int16_t* coef, uint8_t* d, bool ac) {
        if (!add)
            std::memset(coef, 0, 32);
        else if (ac)
            g_DspTable.inverseTransformAdd4x4(coef, d, stride_);
        else
            g_DspTable.inverseTransformAddDc4x4(coef, d, stride_);
    };

    if (i16) {
        alignas(16) int16_t dc[16] = {};
        if (read.LumaDc(dc) > 0) g_DspTable.dequantLumaDc(dc, qp_);
        for (int b = 0; b < 16; ++b) {
            const int x = kBlockX[b], y = kBlockY[b];
            int16_t* coef = coef_[b];
            int count = 0;
            if (lumaCbp) {
                count = read.Luma4x4(b, true, coef);
                if (count == 0) std::memset(coef, 0, 32);
                cache_.nonZero[cell(x, y)] = static_cast<uint8_t>(count);
            }
            coef[0] = dc[x + 4 * y];
            add4x4(coef, dstY_ + ptrdiff_t{4 * y} * stride_ + 4 * x, count != 0);
        }
    } else if (lumaCbp) {
        const bool intra = mbClass_ == kClassINxN;
        if (!(flags_ & kMbFlagTransform8x8)) {
            for (int b = 0; b < 16; ++b) {
                const int x = kBlockX[b], y = kBlockY[b];
                uint8_t* d = dstY_ + ptrdiff_t{4 * y} * stride_ + 4 * x;
                if (intra) g_DspTable.predIntra4x4(d, stride_, d, stride_, modes_[cell(x, y)], avail4x4_[x + 4 * y]);
                if (!(lumaCbp & (1 << (b >> 2)))) continue;
                int16_t* coef = coef_[b];
                const int count = read.Luma4x4(b, false, coef);
                cache_.nonZero[cell(x, y)] = static_cast<uint8_t>(count);
                if (count == 0) {
                    std::memset(coef, 0, 32);
                    continue;
                }
                bool dcOnly = true;
                for (int k = 1; k < 16 && dcOnly; ++k) dcOnly = coef[k] == 0;
                add4x4(coef, d, !dcOnly);
            }
        } else {
            for (int q = 0; q < 4; ++q) {
                uint8_t* d = dstY_ + ptrdiff_t{8 * (q >> 1)} * stride_ + 8 * (q & 1);
                if (intra)
                    g_DspTable.predIntra8x8(d, stride_, d, stride_, modes_[cell(2 * (q & 1), 2 * (q >> 1))], avail8x8_[q]);
                if (!(lumaCbp & (1 << q))) continue;
                if (read.Luma8x8(q, coef8x8_) && add)
                    g_DspTable.inverseTransformAdd8x8(coef8x8_, d, stride_);
                else
                    std::memset(coef8x8_, 0, sizeof coef8x8_);
            }
        }
    }

    if (!chromaCbp) return;
    int16_t dc[2][4] = {};
    for (int c = 0; c < 2; ++c)
        if (read.ChromaDc(c, dc[c]) > 0) DequantChromaDc2x2(dc[c], static_cast<uint32_t>(qpc_[c]));
    for (int c = 0; c < 2; ++c) {
        uint8_t* plane = c ? dstCr_ : dstCb_;
        uint8_t* grid = c ? crCount_ : cbCount_;
        for (int b = 0; b < 4; ++b) {
            int16_t* coef = chromaCoef_[c][b];
            int count = 0;
            if (chromaCbp == 2) {
                count = read.ChromaAc(c, b, coef);
                if (count == 0) std::memset(coef, 0, 32);
                const int i = cell(2 * (b & 1), 2 * (b >> 1));
                grid[i] = grid[i + 1] = grid[i + kCacheStride] = grid[i + kCacheStride + 1] =
                    static_cast<uint8_t>(count);
            }
            coef[0] = dc[c][b];
            add4x4(coef, plane + ptrdiff_t{4 * (b >> 1)} * stride_ + 4 * (b & 1), count != 0);
        }
    }
}

}  // namespace VELTO
