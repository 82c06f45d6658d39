// The CAVLC macroblock layer: mb_skip_run, mb_type, prediction syntax,
// coded_block_pattern, mb_qp_delta and the residual blocks (9.2), decoded and
// reconstructed in one pass.
#include <algorithm>
#include <cstring>

#include "common/param_sets.h"
#include "common/std_tables.h"
#include "decoder/decoder_tables.h"
#include "decoder/residual.h"
#include "decoder/slice_decoder.h"

namespace VELTO {

std::atomic<uint32_t> g_longLevelPrefixes{0};

namespace {

constexpr uint8_t kCoeffTokenRowByNc[17] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3};
constexpr int32_t kSuffixThreshold[7] = {0, 3, 6, 12, 24, 48, 0x7fffffff};

int CellOf(int x, int y) { return kCacheOrigin + x + kCacheStride * y; }
int BlockCell(int blk) { return CellOf(kBlockX[blk], kBlockY[blk]); }

// The 8x8 zig-zag positions of the four interleaved 4x4 parts.
struct InterleavedScans {
    uint8_t scan[4][16];
    InterleavedScans() {
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 16; ++k) scan[i][k] = kZigZag8x8[4 * k + i];
    }
};
const InterleavedScans kInterleaved;

}  // namespace

int SliceDecoder::ReadVlc(int row) {
    const VlcRow& r = kVlcRows[row];
    reader_.Refill();
    const uint32_t w = reader_.window;
    if (r.kind == kVlcDirect) {
        const VlcEntry& e = r.entries[w >> (32 - r.bits)];
        reader_.Skip(e.length);
        return e.value;
    }
    const uint32_t z = std::min<uint32_t>(w ? static_cast<uint32_t>(__builtin_clz(w)) : 31u, r.bound);
    const VlcEntry& e = r.entries[(z << r.bits) + ((w << z) >> (32 - r.bits))];
    reader_.Skip(z + e.length);
    return e.value;
}

int SliceDecoder::ComputeNc(int kind, int comp, int blk) const {
    int nA, nB;
    if (kind == kBlockChromaAc) {
        const uint8_t* grid = comp ? crCount_ : cbCount_;
        const int c = CellOf(2 * (blk & 1), 2 * (blk >> 1));
        nA = grid[c - 1];
        nB = grid[c - kCacheStride];
    } else {
        const int c = BlockCell(blk);
        nA = cache_.nonZero[c - 1];
        nB = cache_.nonZero[c - kCacheStride];
    }
    const int sum = nA + nB;
    return sum > 63 ? (sum & 31) : (sum + 1) >> 1;
}

int SliceDecoder::DecodeResidualBlock(int kind, int blk, int comp, int16_t* out, int maxNumCoeff,
                                      const uint8_t* scan, const int32_t* scale) {
    const int row = kind == kBlockChromaDc ? kVlcRowChromaDc + context_->chromaFormatIdc
                                           : kCoeffTokenRowByNc[std::min(ComputeNc(kind, comp, blk), 16)];
    const int token = ReadVlc(row);
    const int total = token & 31, trailing = token >> 5;
    if (total == 0) return 0;
    if (total > maxNumCoeff) return kResultRefused;
    int levels[16];
    reader_.Refill();
    for (int i = 0; i < trailing; ++i) levels[i] = ((reader_.window >> (31 - i)) & 1) ? -1 : 1;
    reader_.Skip(static_cast<uint32_t>(trailing));
    int suffixLength = (total > 10 && trailing < 3) ? 1 : 0;
    for (int i = trailing; i < total; ++i) {
        reader_.Refill();
        const VlcEntry& e = kLevelTables[suffixLength][reader_.window >> 24];
        int level;
        if (e.value < kLevelPrefixOnly) {
            reader_.Skip(e.length);
            level = e.value;
        } else {
            int prefix;
            if (e.value < kLevelLongPrefix) {
                prefix = e.value - kLevelPrefixOnly;
                reader_.Skip(e.length);
            } else {
                const uint32_t w = reader_.window;
                prefix = w ? __builtin_clz(w) : 31;
                reader_.Skip(static_cast<uint32_t>(prefix) + 1);
            }
            int32_t levelCode;
            if (prefix > 19) return kResultRefused;
            if (prefix >= 15) {
                // levelSuffixSize = level_prefix - 3 (9.2.2.1).
                levelCode = (15 << suffixLength) + static_cast<int32_t>(reader_.ReadBits(prefix - 3));
                if (suffixLength == 0) levelCode += 15;
                if (prefix >= 16) {
                    levelCode += (1 << (prefix - 3)) - 4096;
                    g_longLevelPrefixes.fetch_add(1, std::memory_order_relaxed);
                }
            } else if (prefix == 14 && suffixLength == 0) {
                levelCode = 14 + static_cast<int32_t>(reader_.ReadBits(4));
            } else {
                levelCode = (prefix << suffixLength) +
                            (suffixLength ? static_cast<int32_t>(reader_.ReadBits(suffixLength)) : 0);
            }
            level = (levelCode & 1) ? -((levelCode + 1) >> 1) : (levelCode + 2) >> 1;
        }
        if (i == trailing && trailing < 3) level += level > 0 ? 1 : -1;
        if (i == trailing && suffixLength == 0) suffixLength = 1;
        const int magnitude = level < 0 ? -level : level;
        if (magnitude > 32767) return kResultRefused;  // beyond a 16-bit level
        if (magnitude > kSuffixThreshold[suffixLength] && suffixLength < 6) ++suffixLength;
        levels[i] = level;
    }
    int totalZeros = 0;
    if (total < maxNumCoeff) {
        const int tzRow = kind == kBlockChromaDc
                              ? (context_->chromaFormatIdc == 2 ? kVlcRowTotalZerosChromaDc422
                                                                : kVlcRowTotalZerosChromaDc420) +
                                    total - 1
                              : kVlcRowTotalZeros + total - 1;
        totalZeros = ReadVlc(tzRow);
    }
    int position = total - 1 + totalZeros;
    if (position >= maxNumCoeff) return kResultRefused;
    const int round = kind == kBlockLuma8x8Part ? 32 : 8;
    const int shift = kind == kBlockLuma8x8Part ? 6 : 4;
    auto place = [&](int pos, int level) {
        const int r = scan[pos];
        out[r] = static_cast<int16_t>((level * scale[r] + round) >> shift);
    };
    place(position, levels[0]);
    int zerosLeft = totalZeros;
    int i = 1;
    for (; zerosLeft > 0 && i < total; ++i) {
        const int run = ReadVlc(kVlcRowRunBefore + std::min(zerosLeft, 7) - 1);
        zerosLeft -= run;
        position -= 1 + run;
        if (position < 0) return kResultRefused;
        place(position, levels[i]);
    }
    for (; i < total; ++i) {
        --position;
        if (position < 0) return kResultRefused;
        place(position, levels[i]);
    }
    return total;
}

void SliceDecoder::DecodePcmCavlc() {
    reader_.position = (reader_.position + 7) & ~7u;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) dstY_[ptrdiff_t{r} * stride_ + c] = static_cast<uint8_t>(reader_.ReadBits(8));
    for (uint8_t* plane : {dstCb_, dstCr_})
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) plane[ptrdiff_t{r} * stride_ + c] = static_cast<uint8_t>(reader_.ReadBits(8));
}

void SliceDecoder::DecodeIntraPredModesCavlc() {
    if (mbClass_ == kClassINxN) {
        const bool t8 = flags_ & kMbFlagTransform8x8;
        for (int b = 0; b < 16; b += t8 ? 4 : 1) {
            const int c = BlockCell(b);
            const int predicted = std::min(modes_[c - 1], modes_[c - kCacheStride]) & 0x7F;
            reader_.Refill();
            const VlcEntry& e = kIntraPredModeTable[std::min(predicted, 8)][reader_.window >> 28];
            reader_.Skip(e.length);
            if (t8) {
                modes_[c] = modes_[c + 1] = modes_[c + kCacheStride] = modes_[c + kCacheStride + 1] = e.value;
            } else {
                modes_[c] = e.value;
            }
        }
    }
    reader_.Refill();
    const VlcEntry& e = kShortExpGolomb[reader_.window >> 24];
    if (e.length) {
        reader_.Skip(e.length);
        chromaPredMode_ = static_cast<uint8_t>(e.value);
    } else {
        chromaPredMode_ = static_cast<uint8_t>(std::min<uint32_t>(reader_.ReadUe(), 255));
    }
}

int SliceDecoder::ReadRefIdx(int8_t* out) {
    const uint32_t range = slice_->num_ref_idx_l0_active_minus1;
    if (range == 0) {
        *out = 0;
        return 0;
    }
    const uint32_t v = reader_.ReadTe(range);
    if (v > range) return kResultRefused;
    *out = static_cast<int8_t>(v);
    return 0;
}

int SliceDecoder::DecodeMbPredCavlc(uint32_t partFlags) {
    if (mbClass_ <= kClassIPcm) {
        ComputeIntraAvailability(flags_ & kMbFlagTransform8x8);
        DecodeIntraPredModesCavlc();
        return 0;
    }
    auto readMvd = [&](int16_t* mv) {
        mv[0] = static_cast<int16_t>(mv[0] + reader_.ReadSe());
        mv[1] = static_cast<int16_t>(mv[1] + reader_.ReadSe());
    };
    if (partFlags & kPart16x16) {
        int8_t ref;
        if (ReadRefIdx(&ref) < 0) return kResultRefused;
        SetRef(0, 4, 4, ref);
        int16_t mv[2];
        PredictMv(0, 4, ref, mv);
        readMvd(mv);
        SetMv(0, 4, 4, mv);
        return 0;
    }
    if (!(partFlags & (kPart16x8 | kPart8x16))) return kResultRefused;
    const bool horizontal = partFlags & kPart16x8;
    const int second = horizontal ? 8 : 4;
    const int w = horizontal ? 4 : 2, h = horizontal ? 2 : 4;
    int8_t ref[2];
    if (ReadRefIdx(&ref[0]) < 0 || ReadRefIdx(&ref[1]) < 0) return kResultRefused;
    SetRef(0, w, h, ref[0]);
    SetRef(second, w, h, ref[1]);
    for (int p = 0; p < 2; ++p) {
        const int blk = p ? second : 0;
        int16_t mv[2];
        if (horizontal)
            PredictMv16x8(blk, ref[p], mv);
        else
            PredictMv8x16(blk, ref[p], mv);
        readMvd(mv);
        SetMv(blk, w, h, mv);
    }
    return 0;
}

int SliceDecoder::DecodeSubMbPredCavlc(uint32_t partFlags, uint8_t* subFlags) {
    uint8_t types[4];
    for (int q = 0; q < 4; ++q) {
        const uint32_t t = reader_.ReadUe();
        if (t > 3) return kResultRefused;
        types[q] = static_cast<uint8_t>(t);
        subFlags[q] = kPSubMbTypes[t].flags;
    }
    for (int q = 0; q < 4; ++q) {
        int8_t ref = 0;
        if (!(partFlags & kPartRef0) && ReadRefIdx(&ref) < 0) return kResultRefused;
        SetRef(4 * q, 2, 2, ref);
    }
    for (int q = 0; q < 4; ++q) {
        const SubMbType& t = kPSubMbTypes[types[q]];
        const int8_t ref = cache_.refIdx[BlockCell(4 * q)];
        for (int part = 0; part < t.parts; ++part) {
            const int blk = 4 * q + part * t.step;
            int16_t mv[2];
            PredictMv(blk, t.width, ref, mv);
            mv[0] = static_cast<int16_t>(mv[0] + reader_.ReadSe());
            mv[1] = static_cast<int16_t>(mv[1] + reader_.ReadSe());
            SetMv(blk, t.width, t.height, mv);
        }
    }
    return 0;
}

int SliceDecoder::DecodeResidual() {
    const bool i16 = mbClass_ >= 1 && mbClass_ <= 24;
    if (!i16 && cbp_ == 0) return 0;
    const int32_t delta = reader_.ReadSe();
    if (delta < -26 || delta > 25) return kResultRefused;
    if (delta) UpdateQp(delta);
    // A refused block fails the macroblock; the blocks after it read as empty.
    struct Reader {
        SliceDecoder& d;
        bool failed = false;
        int Block(int kind, int blk, int comp, int16_t* out, int maxNumCoeff, const uint8_t* scan,
                  const int32_t* scale) {
            if (failed) return 0;
            const int n = d.DecodeResidualBlock(kind, blk, comp, out, maxNumCoeff, scan, scale);
            if (n >= 0) return n;
            failed = true;
            const int size = kind == kBlockLuma8x8Part ? 64 : kind == kBlockChromaDc ? 4 : 16;
            std::memset(out, 0, sizeof(int16_t) * size);
            return 0;
        }
        int LumaDc(int16_t* dc) { return Block(kBlockLumaDc, 0, 0, dc, 16, kZigZag4x4, kRawScale); }
        int Luma4x4(int blk, bool ac, int16_t* coef) {
            return ac ? Block(kBlockLumaAc, blk, 0, coef, 15, kZigZag4x4 + 1, d.scale4x4_[d.qp_])
                      : Block(kBlockLuma4x4, blk, 0, coef, 16, kZigZag4x4, d.scale4x4_[d.qp_]);
        }
        int Luma8x8(int q, int16_t* coef) {
            int total = 0;
            for (int i = 0; i < 4; ++i) {
                const int count =
                    Block(kBlockLuma8x8Part, 4 * q + i, 0, coef, 16, kInterleaved.scan[i], d.scale8x8_[d.qp_]);
                d.cache_.nonZero[BlockCell(4 * q + i)] = static_cast<uint8_t>(count);
                total += count;
            }
            return total;
        }
        int ChromaDc(int c, int16_t* dc) { return Block(kBlockChromaDc, 0, c, dc, 4, kRasterScan, kRawScale); }
        int ChromaAc(int c, int blk, int16_t* coef) {
            return Block(kBlockChromaAc, blk, c, coef, 15, kZigZag4x4 + 1, d.scale4x4_[d.qpc_[c]]);
        }
    } reader{*this};
    ReconstructResidual(reader);
    return reader.failed ? kResultRefused : kResultOk;
}

int SliceDecoder::DecodeMacroblockCavlc() {
    BeginMacroblock();
    if (sliceIsP_) {
        if (skipRun_ < 0) skipRun_ = static_cast<int32_t>(std::min<uint32_t>(reader_.ReadUe(), 0x7fffffff));
        if (skipRun_ > 0) {
            --skipRun_;
            FinishSkipped();
            return 0;
        }
        skipRun_ = -1;
    }
    const uint32_t mbType = reader_.ReadUe();
    if (mbType > 30) return kResultRefused;
    uint32_t partFlags = 0;
    if (!sliceIsP_) {
        mbClass_ = static_cast<uint8_t>(mbType);
    } else if (mbType >= 5) {
        mbClass_ = static_cast<uint8_t>(mbType - 5);
    } else {
        mbClass_ = static_cast<uint8_t>(mbType + kClassP16x16);
        partFlags = kPMbTypes[mbType].flags;
    }
    const bool intra = mbClass_ <= kClassIPcm;
    if (!intra && !sliceIsP_) return kResultRefused;
    LoadNeighbourCache(!intra);
    if (mbClass_ == kClassIPcm) {
        DecodePcmCavlc();
        FinishPcm(16);
        return 0;
    }
    const PicParameterSet& pps = *context_->activePps;
    if (pps.transform_8x8_mode_flag && mbClass_ == kClassINxN && reader_.ReadBits(1)) flags_ |= kMbFlagTransform8x8;
    uint8_t subFlags[4] = {0x10, 0x10, 0x10, 0x10};
    const int r = (mbClass_ == kClassP8x8 || mbClass_ == kClassP8x8Ref0) ? DecodeSubMbPredCavlc(partFlags, subFlags)
                                                                        : DecodeMbPredCavlc(partFlags);
    if (r < 0) return kResultRefused;
    if (mbClass_ >= 1 && mbClass_ <= 24) {
        if (SetIntra16x16Type() < 0) return kResultRefused;
    } else {
        const uint32_t code = reader_.ReadUe();
        if (code > 47) return kResultRefused;
        if (context_->chromaFormatIdc == 0 || context_->chromaFormatIdc == 3) {
            if (code > 15) return kResultRefused;
            cbp_ = intra ? kCbpIntraMono[code] : kCbpInterMono[code];
        } else {
            cbp_ = intra ? kCbpIntra[code] : kCbpInter[code];
        }
        if (pps.transform_8x8_mode_flag && !intra && (cbp_ & 15)) {
            bool small = false;
            if (mbClass_ == kClassP8x8 || mbClass_ == kClassP8x8Ref0)
                for (uint8_t f : subFlags) small |= f != 0x10;
            if (!small && reader_.ReadBits(1)) flags_ |= kMbFlagTransform8x8;
        }
    }
    if (PredictMacroblock(partFlags, subFlags) < 0) return kResultRefused;
    if (DecodeResidual() < 0) return kResultRefused;
    FinishMacroblock();
    return 0;
}

}  // namespace VELTO
