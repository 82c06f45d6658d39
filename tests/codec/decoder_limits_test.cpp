// The decoder on hand-made streams of rare or refused syntax: redundant
// slices, data partitioning, residual blocks and prediction modes the
// standard does not allow, "REF_USE" entries that name no usable reference,
// the spare word of OutputPicture, and a sequence too large to store.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "decoder/decoder_impl.h"
#include "kernel_check.h"
#include "stream_builder.h"
#include "vyxvelto.h"

KC_USE_RUNNABLE_TABLE()

namespace {

using testbits::BitBuilder;

constexpr int kWidthMbs = 2;

// Annex B units of a 32x16 sequence (2x1 macroblocks, frame_num 4 bits,
// order-count lsb 6 bits, two reference frames), CAVLC, deblocking off in
// every slice header below.
struct Stream {
    std::vector<uint8_t> bytes;
    bool redundant = false;

    void Put(int refIdc, int type, BitBuilder& b) {
        bytes.insert(bytes.end(), {0, 0, 0, 1});
        const auto nal = testbits::Nal(refIdc, type, b.trailing().bytes());
        bytes.insert(bytes.end(), nal.begin(), nal.end());
    }
    void ParameterSets(uint64_t widthMbsMinus1 = kWidthMbs - 1, uint64_t heightMbsMinus1 = 0) {
        testbits::SpsFields sps;
        sps.widthMbsMinus1 = widthMbsMinus1;
        sps.heightMapUnitsMinus1 = heightMbsMinus1;
        sps.numRefFrames = 2;
        bytes.insert(bytes.end(), {0, 0, 0, 1});
        const auto spsNal = testbits::Nal(3, 7, testbits::BuildSps(sps));
        bytes.insert(bytes.end(), spsNal.begin(), spsNal.end());
        testbits::PpsFields pps;
        pps.redundant = redundant;
        bytes.insert(bytes.end(), {0, 0, 0, 1});
        const auto ppsNal = testbits::Nal(3, 8, testbits::BuildPps(pps));
        bytes.insert(bytes.end(), ppsNal.begin(), ppsNal.end());
    }
    // Slice header up to and including the deblocking fields.
    BitBuilder Header(bool intra, bool idr, int frameNum, int lsb, int refIdc, int redundantCnt = 0) const {
        BitBuilder b;
        b.ue(0).ue(intra ? 7 : 5).ue(0).u(4, static_cast<uint64_t>(frameNum));
        if (idr) b.ue(0);
        b.u(6, static_cast<uint64_t>(lsb));
        if (redundant) b.ue(static_cast<uint64_t>(redundantCnt));
        if (!intra) b.u(1, 0).u(1, 0);  // no override, no list modification
        if (refIdc) {
            if (idr)
                b.u(1, 0).u(1, 0);
            else
                b.u(1, 0);
        }
        b.se(0).ue(1);  // slice_qp_delta, deblocking off
        return b;
    }
};

void Pcm(BitBuilder& b, int mbType, int value) {
    b.ue(static_cast<uint64_t>(mbType)).align(0);
    for (int i = 0; i < 384; ++i) b.u(8, static_cast<uint64_t>(value));
}

// An IDR picture of two PCM macroblocks of one value.
void PcmIdr(Stream& s, int value) {
    BitBuilder b = s.Header(true, true, 0, 0, 3);
    for (int k = 0; k < kWidthMbs; ++k) Pcm(b, 25, value);
    s.Put(3, 5, b);
}

struct Picture {
    std::vector<uint8_t> luma;
    int quality;
};

class Collect : public VELTO::DecoderCallback {
  public:
    VELTO::Decoder* decoder = nullptr;
    std::vector<Picture> pictures;
    int PictureReady() override {
        VELTO::OutputPicture p{};
        while (decoder->GetPicture(&p, 0) == VELTO::kResultOk) {
            Picture pic{{}, p.qualityIndex};
            for (int y = p.cropTop; y < p.height - p.cropBottom; ++y) {
                const uint8_t* row = p.data + ptrdiff_t(y) * p.stride;
                pic.luma.insert(pic.luma.end(), row + p.cropLeft, row + p.width - p.cropRight);
            }
            pictures.push_back(pic);
        }
        return 0;
    }
};

struct Decoder {
    Collect collect;
    VELTO::DecoderImpl impl{&collect, nullptr};
    Decoder() { collect.decoder = &impl; }
    // One access unit (or several) closed at the end of the call.
    void Feed(const std::vector<uint8_t>& bytes) {
        impl.Decode(bytes.data(), static_cast<uint32_t>(bytes.size()), 1);
    }
};

bool AllEqual(const std::vector<uint8_t>& v, int value) {
    for (uint8_t b : v)
        if (b != value) return false;
    return !v.empty();
}

TEST(DecoderLimits, RedundantSliceIsIgnored) {
    Stream s;
    s.redundant = true;
    s.ParameterSets();
    BitBuilder primary = s.Header(true, true, 0, 0, 3, 0);
    for (int k = 0; k < kWidthMbs; ++k) Pcm(primary, 25, 50);
    s.Put(3, 5, primary);
    BitBuilder repeat = s.Header(true, true, 0, 0, 3, 1);
    for (int k = 0; k < kWidthMbs; ++k) Pcm(repeat, 25, 200);
    s.Put(3, 5, repeat);
    Decoder d;
    d.Feed(s.bytes);
    d.impl.Flush();
    ASSERT_EQ(d.collect.pictures.size(), 1u);
    EXPECT_TRUE(AllEqual(d.collect.pictures[0].luma, 50));
    EXPECT_EQ(d.collect.pictures[0].quality, 0);
}

TEST(DecoderLimits, PartitionARefusesItsAccessUnit) {
    Stream s;
    s.ParameterSets();
    PcmIdr(s, 50);
    Decoder d;
    d.Feed(s.bytes);
    EXPECT_EQ(d.impl.lastResult, VELTO::kResultOk);
    Stream a = s;
    a.bytes.clear();
    BitBuilder part = s.Header(false, false, 1, 2, 1);
    part.ue(0);  // slice_id
    a.Put(1, 2, part);
    d.Feed(a.bytes);
    EXPECT_EQ(d.impl.lastResult, VELTO::kResultUnsupported);
    d.impl.Flush();
    EXPECT_EQ(d.collect.pictures.size(), 1u);
}

// Macroblocks whose syntax the standard forbids fail with the picture
// marked damaged (index 2).
struct BadMacroblock {
    const char* name;
    void (*write)(BitBuilder&);
};

class FailingMacroblock : public ::testing::TestWithParam<BadMacroblock> {};

TEST_P(FailingMacroblock, MarksThePictureDamaged) {
    Stream s;
    s.ParameterSets();
    BitBuilder b = s.Header(true, true, 0, 0, 3);
    GetParam().write(b);
    for (int i = 0; i < 64; ++i) b.u(8, 0x55);
    s.Put(3, 5, b);
    Decoder d;
    d.Feed(s.bytes);
    d.impl.Flush();
    ASSERT_EQ(d.collect.pictures.size(), 1u);
    EXPECT_EQ(d.collect.pictures[0].quality, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cavlc, FailingMacroblock,
    ::testing::Values(
        // I_16x16 (DC prediction, luma AC coded), chroma DC, QP delta 0, no
        // DC coefficients, then an AC block (at most 15 coefficients) whose
        // coeff_token says 16.
        BadMacroblock{"ac_total_coeff_16",
                      [](BitBuilder& b) { b.ue(15).ue(0).se(0).u(1, 1).u(16, 0b0000000000000100); }},
        // The same AC block with one trailing one and total_zeros 15: the
        // coefficient lands past the block's last position.
        BadMacroblock{
            "ac_coefficient_outside",
            [](BitBuilder& b) { b.ue(15).ue(0).se(0).u(1, 1).u(2, 0b01).u(1, 0).u(9, 0b000000001); }},
        // I_16x16 without coded blocks and intra_chroma_pred_mode 4.
        BadMacroblock{"chroma_mode_4", [](BitBuilder& b) { b.ue(3).ue(4).se(0).u(1, 1); }}),
    [](const ::testing::TestParamInfo<BadMacroblock>& i) { return std::string(i.param.name); });

// "REF_USE" picks list-0 pictures by display number; it is ignored for the
// picture being decoded, a picture that is no reference, and indices beyond
// the slice's list.
TEST(DecoderLimits, RefUseTakesOnlyReferences) {
    Stream s;
    s.ParameterSets();
    Decoder d;
    VELTO::Options* o = d.impl.GetParameters();
    auto picture = [&](int display, const std::vector<int32_t>& refUse, auto&& write) {
        Stream au = s;
        au.bytes.clear();
        write(au);
        o->SetInt(VELTO::kOptDisplayNum, display);
        o->SetArrayCount(VELTO::kOptRefUse, static_cast<uint32_t>(refUse.size()));
        for (size_t i = 0; i < refUse.size(); ++i)
            o->SetArrayElement(VELTO::kOptRefUse, uint32_t(i), refUse[i]);
        d.Feed(au.bytes);
    };
    // Every macroblock P_Skip, or I_PCM (mb_type 30 of a P slice).
    auto skipped = [&](int frameNum, int lsb, int refIdc) {
        return [=, &s](Stream& au) {
            BitBuilder b = s.Header(false, false, frameNum, lsb, refIdc);
            b.ue(kWidthMbs);
            au.Put(refIdc, 1, b);
        };
    };
    picture(10, {}, [&](Stream& au) {
        au.bytes = s.bytes;
        PcmIdr(au, 50);
    });
    picture(11, {}, [&](Stream& au) {
        BitBuilder b = s.Header(false, false, 1, 2, 1);
        for (int k = 0; k < kWidthMbs; ++k) {
            b.ue(0);
            Pcm(b, 30, 90);
        }
        au.Put(1, 1, b);
    });
    picture(12, {10}, skipped(2, 4, 0));      // a reference by display number: from 10
    picture(13, {12}, skipped(2, 6, 1));      // 12 is no reference: from 11
    picture(14, {14, 10}, skipped(3, 8, 1));  // itself, and an index past the list: from 13
    d.impl.Flush();
    const int expected[] = {50, 90, 50, 90, 90};
    ASSERT_EQ(d.collect.pictures.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(AllEqual(d.collect.pictures[size_t(i)].luma, expected[i]))
            << "picture " << i << " starts with " << int(d.collect.pictures[size_t(i)].luma[0]);
        EXPECT_EQ(d.collect.pictures[size_t(i)].quality, 0) << "picture " << i;
    }
}

// Codecs write words 0 to 10 of the record; the spare word and what follows
// stay as the host left them.
TEST(DecoderLimits, OutputPictureSpareWordIsNotWritten) {
    Stream s;
    s.ParameterSets();
    PcmIdr(s, 50);
    struct {
        VELTO::OutputPicture picture;
        uint32_t guard;
    } record;
    std::memset(&record, 0xA5, sizeof record);
    class Keep : public VELTO::DecoderCallback {
        int PictureReady() override { return 1; }  // leaves the picture queued
    } keep;
    VELTO::DecoderImpl held(&keep, nullptr);
    held.Decode(s.bytes.data(), static_cast<uint32_t>(s.bytes.size()), 1);
    ASSERT_EQ(held.GetPicture(&record.picture, 0), VELTO::kResultOk);
    EXPECT_EQ(record.picture.spare, 0xA5A5A5A5u);
    EXPECT_EQ(record.guard, 0xA5A5A5A5u);
    EXPECT_EQ(record.picture.reserved, 0u);
    EXPECT_EQ(record.picture.width, 32);
}

// A sequence of 1024x1024 macroblocks would need gigabytes of pictures: its
// access units are refused before anything is allocated.
TEST(DecoderLimits, OversizedSequenceIsRefusedWithoutAllocating) {
    Stream s;
    s.ParameterSets(1023, 1023);
    BitBuilder b = s.Header(true, true, 0, 0, 3);
    Pcm(b, 25, 50);
    s.Put(3, 5, b);
    const size_t before = mallinfo2().hblkhd + mallinfo2().uordblks;
    Decoder d;
    for (int i = 0; i < 3; ++i) d.Feed(s.bytes);
    EXPECT_EQ(d.impl.lastResult, VELTO::kResultRefused);
    d.impl.Flush();
    const size_t after = mallinfo2().hblkhd + mallinfo2().uordblks;
    EXPECT_EQ(d.collect.pictures.size(), 0u);
    EXPECT_LT(after, before + (size_t(64) << 20)) << "bytes allocated: " << (after - before);
}

// Three layers, each its own access unit: the base layer and two of slices
// with dependency_id 1 and 2 over a subset SPS. At 2x1 macroblocks every
// layer outputs its picture; at 1024x1024 macroblocks every layer is refused
// before anything is allocated.
TEST(DecoderLimits, OversizedSequenceInThreeLayersIsRefused) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big);
        const uint64_t w = big ? 1023 : kWidthMbs - 1, h = big ? 1023 : 0;
        Stream s;
        s.ParameterSets(w, h);
        testbits::SpsFields subset;
        subset.widthMbsMinus1 = w;
        subset.heightMapUnitsMinus1 = h;
        subset.numRefFrames = 2;
        s.bytes.insert(s.bytes.end(), {0, 0, 0, 1});
        const auto subsetNal = testbits::Nal(3, 15, testbits::BuildSps(subset));
        s.bytes.insert(s.bytes.end(), subsetNal.begin(), subsetNal.end());
        for (int layer = 0; layer < 3; ++layer) {
            BitBuilder b;
            // Extension: IDR, no inter-layer prediction, dependency_id, output.
            if (layer) b.u(8, 0xC0).u(8, 0x80u | uint64_t(layer) << 4).u(8, 0x07);
            b.ue(0).ue(7).ue(0).u(4, 0).ue(uint64_t(layer)).u(6, 0);  // idr_pic_id apart: one unit each
            b.u(1, 0).u(1, 0).se(0).ue(1);  // (a subset SPS of profile 66 restricts the extension's header)
            for (int k = 0; k < kWidthMbs; ++k) Pcm(b, 25, 40 + 10 * layer);
            s.Put(3, layer ? 20 : 5, b);
        }
        const size_t before = mallinfo2().hblkhd + mallinfo2().uordblks;
        Decoder d;
        d.Feed(s.bytes);
        d.impl.Flush();
        const size_t after = mallinfo2().hblkhd + mallinfo2().uordblks;
        if (big) {
            EXPECT_EQ(d.collect.pictures.size(), 0u);
            EXPECT_LT(after, before + (size_t(64) << 20)) << "bytes allocated: " << (after - before);
        } else {
            ASSERT_EQ(d.collect.pictures.size(), 3u);
            for (int layer = 0; layer < 3; ++layer)
                EXPECT_TRUE(AllEqual(d.collect.pictures[size_t(layer)].luma, 40 + 10 * layer)) << layer;
        }
    }
}

// A frame_num jump of 10 with two reference frames: two placeholders (the
// last frame_nums before the picture), copies of the last picture under
// mode 1 (index 1), planes as allocated under mode 0 (index 2); a lost frame
// concealed the same way.
TEST(DecoderLimits, GapFillsAtMostTheReferenceFrames) {
    for (int mode : {0, 1, 7}) {
        SCOPED_TRACE(mode);
        Stream s;
        s.ParameterSets();
        PcmIdr(s, 50);
        BitBuilder b = s.Header(false, false, 10, 20, 1);
        b.ue(kWidthMbs);
        s.Put(1, 1, b);
        Decoder d;
        d.impl.GetParameters()->SetInt(VELTO::kOptConcealmentMode, mode);
        d.Feed(s.bytes);
        EXPECT_EQ(d.impl.ConcealLostFrame(), VELTO::kResultOk);
        d.impl.Flush();
        const auto& pics = d.collect.pictures;
        ASSERT_EQ(pics.size(), 5u);
        const bool copies = mode == 1;  // 7 acts as 0
        for (size_t i : {size_t(1), size_t(2), size_t(4)}) {
            EXPECT_EQ(pics[i].quality, copies ? 1 : 2) << "picture " << i;
            if (copies) {
                EXPECT_TRUE(AllEqual(pics[i].luma, 50)) << "picture " << i;
            }
        }
        EXPECT_EQ(pics[0].quality, 0);
    }
}

// A unit longer than 64 MiB is dropped while it arrives (the input buffer
// stops growing), and the stream after it decodes.
TEST(DecoderLimits, OverlongNalUnitIsDropped) {
    Decoder d;
    std::vector<uint8_t> junk(size_t(1) << 20, 0x5A);
    const uint8_t start[] = {0, 0, 0, 1, 0x65};
    d.impl.Decode(start, sizeof start, 0);
    const size_t before = mallinfo2().hblkhd + mallinfo2().uordblks;
    for (int i = 0; i < 80; ++i) d.impl.Decode(junk.data(), static_cast<uint32_t>(junk.size()), 0);
    const size_t grown = mallinfo2().hblkhd + mallinfo2().uordblks - before;
    EXPECT_LT(grown, size_t(72) << 20);
    Stream s;
    s.ParameterSets();
    PcmIdr(s, 50);
    d.Feed(s.bytes);
    d.impl.Flush();
    ASSERT_EQ(d.collect.pictures.size(), 1u);
    EXPECT_TRUE(AllEqual(d.collect.pictures[0].luma, 50));
}

}  // namespace
