// The CABAC macroblock layer (9.3): the arithmetic decoding engine, the
// context-coded syntax elements of I and P macroblocks and the residual
// blocks, decoded and reconstructed in one pass.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/cabac.h"
#include "common/param_sets.h"
#include "common/std_tables.h"
#include "decoder/decoder_tables.h"
#include "decoder/residual.h"
#include "decoder/slice_decoder.h"

namespace VELTO {

namespace {

constexpr MacroblockSummary kUnavailable = {0, 0, 0, kNoSlice, 0, 15, 0, 7};
constexpr uint8_t kMbFlagLumaDc = 1;
constexpr uint8_t kMbFlagCbDc = 2;
constexpr uint8_t kMbFlagCrDc = 4;

int CellOf(int x, int y) { return kCacheOrigin + x + kCacheStride * y; }
int BlockCell(int blk) { return CellOf(kBlockX[blk], kBlockY[blk]); }
bool IsI16x16(uint8_t c) { return c >= 1 && c <= 24; }

// Levels beyond an escape prefix of this length are not valid 8-bit data.
constexpr int kMaxEscapePrefix = 16;

}  // namespace

// ---- Engine ----

void SliceDecoder::InitCabacEngine(const uint8_t* from) {
    engine_.range = 510;
    uint32_t v = 0;
    for (int i = 0; i < 3; ++i) v = (v << 8) | (from + i < engine_.end ? from[i] : 0u);
    engine_.value = v;
    engine_.bits = 15;
    engine_.next = from + 3;
}

namespace {

// Past the end of the slice data the engine reads zero bytes.
inline void Refill(CabacDecoder& e) {
    if (e.bits < 15) {
        e.value = (e.value << 8) | (e.next < e.end ? *e.next : 0u);
        ++e.next;
        e.bits += 8;
    }
}

inline void Renormalise(CabacDecoder& e) {
    const int shift = __builtin_clz(e.range) - 23;
    e.range <<= shift;
    e.bits -= shift;
}

}  // namespace

int SliceDecoder::Decision(int ctxIdx) {
    CabacDecoder& e = engine_;
    Refill(e);
    uint8_t& ctx = contexts_[ctxIdx];
    const uint32_t s = ctx;
    const uint32_t lps = kCabacRangeLps[s][(e.range >> 6) & 3];
    const uint32_t t = (e.range - lps) << e.bits;
    int bin;
    if (e.value >= t) {
        e.value -= t;
        e.range = lps;
        bin = int(~s & 1);
    } else {
        e.range -= lps;
        bin = int(s & 1);
    }
    ctx = kCabacNextState[s][bin];
    Renormalise(e);
    return bin;
}

int SliceDecoder::Bypass() {
    CabacDecoder& e = engine_;
    Refill(e);
    --e.bits;
    const uint32_t t = e.range << e.bits;
    if (e.value >= t) {
        e.value -= t;
        return 1;
    }
    return 0;
}

int SliceDecoder::Terminate() {
    CabacDecoder& e = engine_;
    Refill(e);
    e.range -= 2;
    if (e.value >= e.range << e.bits) return 1;
    Renormalise(e);
    return 0;
}

// ---- Macroblock layer ----

const MacroblockSummary& SliceDecoder::Neighbour(int i) const {
    return InSlice(summary_[i]) ? summary_[i] : kUnavailable;
}

void SliceDecoder::DecodePcmCabac() {
    // The samples start at the byte after the last bit the engine consumed.
    const ptrdiff_t consumed = (engine_.next - sliceData_) * 8 - engine_.bits;
    const uint8_t* p = sliceData_ + (consumed + 7) / 8;
    auto sample = [&]() -> uint8_t {
        const uint8_t v = p < engine_.end ? *p : 0;
        ++p;
        return v;
    };
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) dstY_[ptrdiff_t{r} * stride_ + c] = sample();
    for (uint8_t* plane : {dstCb_, dstCr_})
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) plane[ptrdiff_t{r} * stride_ + c] = sample();
    InitCabacEngine(p);
}

// mb_type: the class (0..30), or -4.
int SliceDecoder::CabacDecodeMbType() {
    int base;
    if (!sliceIsP_) {
        const MacroblockSummary& a = Neighbour(1);
        const MacroblockSummary& b = Neighbour(2);
        const int inc = (InSlice(summary_[1]) && a.mbType != kClassINxN) + (InSlice(summary_[2]) && b.mbType != kClassINxN);
        if (!Decision(3 + inc)) return kClassINxN;
        base = 3;
    } else {
        if (!Decision(14)) {
            if (!Decision(15)) return Decision(16) ? kClassP8x8 : kClassP16x16;
            return Decision(17) ? kClassP16x16 + 1 : kClassP16x16 + 2;
        }
        if (!Decision(17)) return kClassINxN;
        base = 17;
    }
    if (Terminate()) return kClassIPcm;
    // I_16x16: luma cbp, chroma cbp, prediction mode.
    const bool pi = base == 17;
    const int luma = Decision(base + (pi ? 1 : 3));
    int chroma = Decision(base + (pi ? 2 : 4));
    if (chroma) chroma += Decision(base + (pi ? 2 : 5));
    const int m1 = Decision(base + (pi ? 3 : 6));
    const int m0 = Decision(base + (pi ? 3 : 7));
    return 1 + (m1 * 2 + m0) + 4 * chroma + 12 * luma;
}

void SliceDecoder::CabacDecodeIntraModes() {
    if (mbClass_ == kClassINxN) {
        const bool t8 = flags_ & kMbFlagTransform8x8;
        for (int b = 0; b < 16; b += t8 ? 4 : 1) {
            const int c = BlockCell(b);
            const int predicted = std::min(modes_[c - 1], modes_[c - kCacheStride]) & 0x7F;
            int mode = predicted;
            if (!Decision(68)) {
                const int rem = Decision(69) | (Decision(69) << 1) | (Decision(69) << 2);
                mode = rem < predicted ? rem : rem + 1;
            }
            if (t8)
                modes_[c] = modes_[c + 1] = modes_[c + kCacheStride] = modes_[c + kCacheStride + 1] = int8_t(mode);
            else
                modes_[c] = int8_t(mode);
        }
    }
    const MacroblockSummary& a = Neighbour(1);
    const MacroblockSummary& b = Neighbour(2);
    auto cond = [&](int i, const MacroblockSummary& s) {
        return InSlice(summary_[i]) && s.mbType < kClassIPcm && s.spare != 0;
    };
    int mode = 0;
    if (Decision(64 + cond(1, a) + cond(2, b))) {
        mode = 1;
        if (Decision(67)) mode += 1 + Decision(67);
    }
    chromaPredMode_ = static_cast<uint8_t>(mode);
}

int SliceDecoder::CabacDecodeRefIdx(int blk) {
    const int c = BlockCell(blk);
    const int inc = (cache_.refIdx[c - 1] > 0) + 2 * (cache_.refIdx[c - kCacheStride] > 0);
    const uint32_t range = slice_->num_ref_idx_l0_active_minus1;
    if (!Decision(54 + inc)) return 0;
    uint32_t v = 1;
    int ctx = 58;
    while (Decision(ctx)) {
        ctx = 59;
        if (++v > range) return kResultRefused;  // no accepted value can follow
    }
    return static_cast<int>(v);
}

void SliceDecoder::CabacDecodeMvd(int blk, int16_t* out) {
    const int c = BlockCell(blk);
    for (int comp = 0; comp < 2; ++comp) {
        const int base = comp ? 47 : 40;
        const int sum = std::abs(mvd_[c - 1][comp]) + std::abs(mvd_[c - kCacheStride][comp]);
        const int inc = sum < 3 ? 0 : sum <= 32 ? 1 : 2;
        int v = 0;
        if (Decision(base + inc)) {
            static const uint8_t kInc[8] = {3, 4, 5, 6, 6, 6, 6, 6};
            v = 1;
            while (v < 9 && Decision(base + kInc[v - 1])) ++v;
            if (v == 9) {
                int k = 3;
                int prefix = 0;
                while (prefix < 24 && Bypass()) {
                    v += 1 << k;
                    ++k;
                    ++prefix;
                }
                int suffix = 0;
                while (k-- > 0) suffix = (suffix << 1) | Bypass();
                v += suffix;
            }
            if (Bypass()) v = -v;
        }
        out[comp] = static_cast<int16_t>(v);
    }
}

int SliceDecoder::CabacDecodeMbPred(uint32_t partFlags) {
    if (mbClass_ <= kClassIPcm) {
        ComputeIntraAvailability(flags_ & kMbFlagTransform8x8);
        CabacDecodeIntraModes();
        return 0;
    }
    int count, blk[2], w, h;
    if (partFlags & kPart16x16) {
        count = 1, blk[0] = 0, w = 4, h = 4;
    } else if (partFlags & kPart16x8) {
        count = 2, blk[0] = 0, blk[1] = 8, w = 4, h = 2;
    } else if (partFlags & kPart8x16) {
        count = 2, blk[0] = 0, blk[1] = 4, w = 2, h = 4;
    } else {
        return kResultRefused;
    }
    int8_t ref[2] = {0, 0};
    for (int p = 0; p < count; ++p) {
        if (slice_->num_ref_idx_l0_active_minus1) {
            const int r = CabacDecodeRefIdx(blk[p]);
            if (r < 0 || uint32_t(r) > slice_->num_ref_idx_l0_active_minus1) return kResultRefused;
            ref[p] = static_cast<int8_t>(r);
        }
        SetRef(blk[p], w, h, ref[p]);
    }
    for (int p = 0; p < count; ++p) {
        int16_t mv[2], d[2];
        if (count == 1)
            PredictMv(0, 4, ref[0], mv);
        else if (partFlags & kPart16x8)
            PredictMv16x8(blk[p], ref[p], mv);
        else
            PredictMv8x16(blk[p], ref[p], mv);
        CabacDecodeMvd(blk[p], d);
        mv[0] = static_cast<int16_t>(mv[0] + d[0]);
        mv[1] = static_cast<int16_t>(mv[1] + d[1]);
        SetMv(blk[p], w, h, mv);
        const int16_t ad[2] = {static_cast<int16_t>(std::min(std::abs(int(d[0])), 32767)),
                               static_cast<int16_t>(std::min(std::abs(int(d[1])), 32767))};
        const int c = BlockCell(blk[p]);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                mvd_[c + x + kCacheStride * y][0] = ad[0];
                mvd_[c + x + kCacheStride * y][1] = ad[1];
            }
    }
    return 0;
}

int SliceDecoder::CabacDecodeSubMbPred(uint32_t partFlags, uint8_t* subFlags) {
    uint8_t types[4];
    for (int q = 0; q < 4; ++q) {
        int t;
        if (Decision(21))
            t = 0;
        else if (!Decision(22))
            t = 1;
        else
            t = Decision(23) ? 2 : 3;
        types[q] = static_cast<uint8_t>(t);
        subFlags[q] = kPSubMbTypes[t].flags;
    }
    for (int q = 0; q < 4; ++q) {
        int r = 0;
        if (!(partFlags & kPartRef0) && slice_->num_ref_idx_l0_active_minus1) {
            r = CabacDecodeRefIdx(4 * q);
            if (r < 0 || uint32_t(r) > slice_->num_ref_idx_l0_active_minus1) return kResultRefused;
        }
        SetRef(4 * q, 2, 2, static_cast<int8_t>(r));
    }
    for (int q = 0; q < 4; ++q) {
        const SubMbType& t = kPSubMbTypes[types[q]];
        const int8_t ref = cache_.refIdx[BlockCell(4 * q)];
        for (int part = 0; part < t.parts; ++part) {
            const int b = 4 * q + part * t.step;
            int16_t mv[2], d[2];
            PredictMv(b, t.width, ref, mv);
            CabacDecodeMvd(b, d);
            mv[0] = static_cast<int16_t>(mv[0] + d[0]);
            mv[1] = static_cast<int16_t>(mv[1] + d[1]);
            SetMv(b, t.width, t.height, mv);
            const int c = BlockCell(b);
            for (int y = 0; y < t.height; ++y)
                for (int x = 0; x < t.width; ++x) {
                    mvd_[c + x + kCacheStride * y][0] = static_cast<int16_t>(std::min(std::abs(int(d[0])), 32767));
                    mvd_[c + x + kCacheStride * y][1] = static_cast<int16_t>(std::min(std::abs(int(d[1])), 32767));
                }
        }
    }
    return 0;
}

int SliceDecoder::CabacDecodeCbp() {
    const MacroblockSummary& a = Neighbour(1);
    const MacroblockSummary& b = Neighbour(2);
    const bool aIn = InSlice(summary_[1]), bIn = InSlice(summary_[2]);
    int luma = 0;
    for (int b8 = 0; b8 < 4; ++b8) {
        const int x = b8 & 1, y = b8 >> 1;
        // Left and upper 8x8 blocks: inside the macroblock or in the neighbour.
        int condA, condB;
        if (x) {
            condA = !((luma >> (b8 - 1)) & 1);
        } else {
            condA = aIn && a.mbType != kClassIPcm && !((a.mbType == kClassPSkip ? 0 : a.codedBlockPattern) >> (b8 + 1) & 1);
        }
        if (y) {
            condB = !((luma >> (b8 - 2)) & 1);
        } else {
            condB = bIn && b.mbType != kClassIPcm && !((b.mbType == kClassPSkip ? 0 : b.codedBlockPattern) >> (b8 + 2) & 1);
        }
        luma |= Decision(73 + condA + 2 * condB) << b8;
    }
    auto chromaOf = [](const MacroblockSummary& s) {
        return s.mbType == kClassIPcm ? 2 : s.mbType == kClassPSkip ? 0 : s.codedBlockPattern >> 4;
    };
    const int ca = aIn ? chromaOf(a) : 0, cb = bIn ? chromaOf(b) : 0;
    int chroma = 0;
    if (Decision(77 + (ca != 0) + 2 * (cb != 0))) chroma = 1 + Decision(77 + 4 + (ca == 2) + 2 * (cb == 2));
    return luma | (chroma << 4);
}

int SliceDecoder::CabacCodedBlockFlagInc(int cat, int comp, int blk) const {
    const bool intra = mbClass_ <= kClassIPcm;
    if (cat == 1 || cat == 2) {
        const int c = BlockCell(blk);
        return (cache_.nonZero[c - 1] != 0) + 2 * (cache_.nonZero[c - kCacheStride] != 0);
    }
    if (cat == 4) {
        const uint8_t* grid = comp ? crCount_ : cbCount_;
        const int c = CellOf(2 * (blk & 1), 2 * (blk >> 1));
        return (grid[c - 1] != 0) + 2 * (grid[c - kCacheStride] != 0);
    }
    // DC blocks: the neighbour macroblocks' DC flags.
    auto cond = [&](int i) -> int {
        if (!InSlice(summary_[i])) return intra ? 1 : 0;
        const MacroblockSummary& s = summary_[i];
        if (s.mbType == kClassIPcm) return 1;
        if (cat == 0) return IsI16x16(s.mbType) ? (s.flags & kMbFlagLumaDc ? 1 : 0) : 0;
        if (s.mbType == kClassPSkip || (s.codedBlockPattern >> 4) == 0) return 0;
        return (s.flags & (comp ? kMbFlagCrDc : kMbFlagCbDc)) ? 1 : 0;
    };
    return cond(1) + 2 * cond(2);
}

int SliceDecoder::CabacDecodeBlock8x8(int16_t* out, const int32_t* scale) {
    uint8_t positions[64];
    int count = 0;
    int i = 0;
    for (; i < 63; ++i) {
        if (Decision(kCabacSignificantBase[5] + kCabacSignificant8x8Inc[i])) {
            positions[count++] = kZigZag8x8[i];
            if (Decision(kCabacLastSignificantBase[5] + kCabacLast8x8Inc[i])) break;
        }
    }
    if (i == 63) positions[count++] = kZigZag8x8[63];
    int gt1 = 0, eq1 = 0;
    for (int k = count - 1; k >= 0; --k) {
        const int first = kCabacLevelBase[5] + (gt1 ? 0 : std::min(4, 1 + eq1));
        int level = 1;
        if (Decision(first)) {
            const int later = kCabacLevelBase[5] + 5 + std::min(4, gt1);
            level = 2;
            while (level < 15 && Decision(later)) ++level;
            if (level == 15) {
                int prefix = 0;
                while (prefix < kMaxEscapePrefix && Bypass()) ++prefix;
                int suffix = 0;
                for (int b = 0; b < prefix; ++b) suffix = (suffix << 1) | Bypass();
                level = 14 + (1 << prefix) + suffix;
            }
            ++gt1;
        } else {
            ++eq1;
        }
        if (Bypass()) level = -level;
        const int pos = positions[k];
        out[pos] = static_cast<int16_t>((int64_t{scale[pos]} * level + 32) >> 6);
    }
    return count;
}

int SliceDecoder::CabacDecodeResidual() {
    struct Reader {
        SliceDecoder& d;
        int Block(int cat, int comp, int blk, int16_t* out, int codedCount, const uint8_t* scan, const int32_t* scale) {
            uint8_t* ctx = d.contexts_;
            uint8_t* cbf = ctx + kCabacCodedBlockFlagBase[cat] + d.CabacCodedBlockFlagInc(cat, comp, blk);
            return d.engine_.DecodeResidualCoeffs(cbf, ctx + kCabacSignificantBase[cat], ctx + kCabacLastSignificantBase[cat],
                                                  ctx + kCabacLevelBase[cat], out, codedCount, scan, scale);
        }
        int LumaDc(int16_t* dc) {
            const int n = Block(0, 0, 0, dc, 15, kZigZag4x4, kRawScale);
            if (n) d.flags_ |= kMbFlagLumaDc;
            return n;
        }
        int Luma4x4(int blk, bool ac, int16_t* coef) {
            return ac ? Block(1, 0, blk, coef, 14, kZigZag4x4 + 1, d.scale4x4_[d.qp_])
                      : Block(2, 0, blk, coef, 15, kZigZag4x4, d.scale4x4_[d.qp_]);
        }
        int Luma8x8(int q, int16_t* coef) {
            const int n = d.CabacDecodeBlock8x8(coef, d.scale8x8_[d.qp_]);
            for (int i = 0; i < 4; ++i) d.cache_.nonZero[BlockCell(4 * q + i)] = static_cast<uint8_t>(n ? 1 : 0);
            return n;
        }
        int ChromaDc(int c, int16_t* dc) {
            const int n = Block(3, c, 0, dc, 3, kRasterScan, kRawScale);
            if (n) d.flags_ |= c ? kMbFlagCrDc : kMbFlagCbDc;
            return n;
        }
        int ChromaAc(int c, int blk, int16_t* coef) {
            return Block(4, c, blk, coef, 14, kZigZag4x4 + 1, d.scale4x4_[d.qpc_[c]]);
        }
    } reader{*this};
    ReconstructResidual(reader);
    return 0;
}

int SliceDecoder::DecodeMacroblockCabac() {
    BeginMacroblock();
    if (sliceIsP_) {
        const MacroblockSummary& a = Neighbour(1);
        const MacroblockSummary& b = Neighbour(2);
        const int inc = (InSlice(summary_[1]) && a.mbType != kClassPSkip) + (InSlice(summary_[2]) && b.mbType != kClassPSkip);
        if (Decision(11 + inc)) {
            lastQpDelta_ = 0;
            FinishSkipped();
            return 0;
        }
    }
    const int type = CabacDecodeMbType();
    mbClass_ = static_cast<uint8_t>(type);
    const bool intra = mbClass_ <= kClassIPcm;
    const uint32_t partFlags = intra ? 0 : kPMbTypes[mbClass_ - kClassP16x16].flags;
    LoadNeighbourCache(!intra);
    if (mbClass_ == kClassIPcm) {
        DecodePcmCabac();
        cbp_ = 47;
        flags_ = 7;
        lastQpDelta_ = 0;
        FinishPcm(1);
        return 0;
    }
    const PicParameterSet& pps = *context_->activePps;
    auto transformFlag = [&] {
        const int inc = (InSlice(summary_[1]) && (summary_[1].flags & kMbFlagTransform8x8)) +
                        (InSlice(summary_[2]) && (summary_[2].flags & kMbFlagTransform8x8));
        if (Decision(399 + inc)) flags_ |= kMbFlagTransform8x8;
    };
    if (pps.transform_8x8_mode_flag && mbClass_ == kClassINxN) transformFlag();
    uint8_t subFlags[4] = {0x10, 0x10, 0x10, 0x10};
    const int r = (mbClass_ == kClassP8x8 || mbClass_ == kClassP8x8Ref0) ? CabacDecodeSubMbPred(partFlags, subFlags)
                                                                        : CabacDecodeMbPred(partFlags);
    if (r < 0) return kResultRefused;
    if (IsI16x16(mbClass_)) {
        if (SetIntra16x16Type() < 0) return kResultRefused;
    } else {
        cbp_ = static_cast<uint8_t>(CabacDecodeCbp());
        if (pps.transform_8x8_mode_flag && !intra && (cbp_ & 15)) {
            bool small = false;
            for (uint8_t f : subFlags) small |= f != 0x10;
            if (!small) transformFlag();
        }
    }
    if (PredictMacroblock(partFlags, subFlags) < 0) return kResultRefused;
    if (cbp_ || IsI16x16(mbClass_)) {
        // mb_qp_delta: unary, mapped as se(v).
        int k = 0;
        if (Decision(60 + (lastQpDelta_ != 0))) {
            k = 1;
            int ctx = 62;
            while (k < 53 && Decision(ctx)) {
                ctx = 63;
                ++k;
            }
        }
        const int delta = (k & 1) ? (k + 1) / 2 : -(k / 2);
        if (delta < -26 || delta > 25) return kResultRefused;
        lastQpDelta_ = delta;
        if (delta) UpdateQp(delta);
        if (CabacDecodeResidual() < 0) return kResultRefused;
    } else {
        lastQpDelta_ = 0;
    }
    FinishMacroblock();
    return 0;
}

}  // namespace VELTO
