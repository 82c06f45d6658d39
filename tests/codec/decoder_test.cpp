// The decoder interface: input buffering across any split of the stream,
// output through the notify-and-pull protocol, options, damaged streams and
// lost-frame concealment, over small CAVLC and CABAC streams kept as fuzz
// seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "decoder/decoder_impl.h"
#include "kernel_check.h"
#include "support/support.h"
#include "vyxvelto.h"

KC_USE_RUNNABLE_TABLE()

namespace {

// Seeds 0 to 3 are CAVLC streams, 4 and 5 CABAC ones.
constexpr int kSeeds = 6;

// A seed of the decoder fuzz target by file name, without its control bytes.
std::vector<uint8_t> SeedFile(const std::string& file) {
    const std::string name = "/fuzz/corpus/codec.decoder/" + file;
    // The tests folder: from the environment, else from this file's path.
    const char* root = std::getenv("PROJECT_SOURCE_DIR");
    bool found = false;
    std::vector<uint8_t> v = support::ReadFile(std::string(root ? root : "") + "/tests" + name, &found);
    if (!found) {
        const std::string self = __FILE__;
        v = support::ReadFile(self.substr(0, self.rfind("/codec/")) + name);
    }
    if (v.size() >= 2) v.erase(v.begin(), v.begin() + 2);  // the fuzz target's control bytes
    return v;
}

std::vector<uint8_t> Seed(int i) {
    return SeedFile((i < 4 ? "cavlc_" + std::to_string(i) : "cabac_" + std::to_string(i - 4)) + ".bin");
}

// NAL units (start offsets of their start codes) of an Annex B stream.
std::vector<size_t> StartCodes(const std::vector<uint8_t>& s) {
    std::vector<size_t> out;
    for (size_t i = 0; i + 3 <= s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) out.push_back(i);
    return out;
}

class Collector : public VELTO::DecoderCallback {
  public:
    VELTO::Decoder* decoder = nullptr;
    int answer = 0;  // what PictureReady returns; 0 pulls here
    int notifications = 0;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int> quality;
    std::vector<std::string> info;

    int PictureReady() override {
        ++notifications;
        if (answer != 0) return answer;
        VELTO::OutputPicture p{};
        while (decoder->GetPicture(&p, 0) == 0) {
            std::vector<uint8_t> f;
            for (int y = p.cropTop; y < p.height - p.cropBottom; ++y) {
                const uint8_t* row = p.data + ptrdiff_t(y) * p.stride;
                f.insert(f.end(), row + p.cropLeft, row + p.width - p.cropRight);
            }
            frames.push_back(f);
            quality.push_back(p.qualityIndex);
            info.push_back(decoder->GetResults()->GetString(VELTO::kOptFrameInfo));
        }
        return 0;
    }
};

Collector Decode(const std::vector<uint8_t>& s, const std::vector<size_t>& cuts, int mode = 0) {
    Collector c;
    VELTO::DecoderImpl d(&c, nullptr);
    c.decoder = &d;
    d.GetParameters()->SetInt(VELTO::kOptConcealmentMode, mode);
    size_t pos = 0;
    for (size_t cut : cuts) {
        d.Decode(s.data() + pos, static_cast<uint32_t>(cut - pos), 0);
        pos = cut;
    }
    d.Decode(s.data() + pos, static_cast<uint32_t>(s.size() - pos), 0);
    d.Flush();
    return c;
}

TEST(Decoder, AnySplitOfTheStreamGivesTheSamePictures) {
    for (int seed = 0; seed < kSeeds; ++seed) {
        const std::vector<uint8_t> s = Seed(seed);
        ASSERT_FALSE(s.empty());
        const Collector whole = Decode(s, {});
        EXPECT_EQ(whole.frames.size(), 4u) << seed;
        // Every byte alone, and cuts inside each start code (00 | 00 01, 00 00 | 01).
        std::vector<size_t> bytes, inside;
        for (size_t i = 1; i < s.size(); ++i) bytes.push_back(i);
        for (size_t sc : StartCodes(s)) {
            if (sc + 1 > (inside.empty() ? 0 : inside.back())) inside.push_back(sc + 1);
            inside.push_back(sc + 2);
        }
        EXPECT_EQ(Decode(s, bytes).frames, whole.frames) << seed;
        EXPECT_EQ(Decode(s, inside).frames, whole.frames) << seed;
        for (int q : whole.quality) EXPECT_EQ(q, 0);
    }
}

TEST(Decoder, LastUnitWaitsForTheEndOfStream) {
    const std::vector<uint8_t> s = Seed(1);
    ASSERT_FALSE(s.empty());
    Collector c;
    VELTO::DecoderImpl d(&c, nullptr);
    c.decoder = &d;
    d.GetParameters()->SetBool(VELTO::kOptLowDelay, 1);
    d.Decode(s.data(), static_cast<uint32_t>(s.size()), 0);
    // The third picture is decoded when the fourth one's slice is read; that
    // last unit has no start code after it.
    EXPECT_EQ(c.frames.size(), 2u);
    d.Decode(nullptr, 0, 1);
    EXPECT_EQ(c.frames.size(), 4u);
    EXPECT_EQ(c.info.back().rfind("DId 0 QId 0 qualitymetric ", 0), 0u) << c.info.back();
    EXPECT_EQ(d.GetResults()->GetInt(VELTO::kOptProfileIdc), 100);
}

TEST(Decoder, InputWithoutStartCodeGivesNothing) {
    std::vector<uint8_t> s = Seed(0);
    ASSERT_FALSE(s.empty());
    for (uint8_t& b : s)
        if (b == 1) b = 2;
    const Collector c = Decode(s, {});
    EXPECT_TRUE(c.frames.empty());
    EXPECT_EQ(c.notifications, 0);
}

TEST(Decoder, WithoutCallbackOrWhenNotTakenPicturesAreDrained) {
    const std::vector<uint8_t> s = Seed(1);
    ASSERT_FALSE(s.empty());
    VELTO::Decoder* d = VyxVelto::VyxCreateDecoder(nullptr, VELTO::kTagDecoder, nullptr);
    ASSERT_NE(d, nullptr);
    d->Decode(s.data(), static_cast<uint32_t>(s.size()), 1);
    d->Flush();
    VELTO::OutputPicture p{};
    EXPECT_EQ(d->GetPicture(&p, 0), VELTO::kResultNone);
    EXPECT_EQ(d->GetPicture(nullptr, 0), VELTO::kResultNull);
    VyxVelto::VyxReleaseDecoder(d);

    Collector c;
    c.answer = VELTO::kResultNotTaken;
    VELTO::DecoderImpl impl(&c, nullptr);
    c.decoder = &impl;
    impl.Decode(s.data(), static_cast<uint32_t>(s.size()), 1);
    impl.Flush();
    EXPECT_GE(c.notifications, 4);
    EXPECT_EQ(impl.GetPicture(&p, 0), VELTO::kResultNone);
}

TEST(Decoder, OptionKeysAndDefaults) {
    VELTO::DecoderImpl d(nullptr, nullptr);
    VELTO::Options* o = d.GetParameters();
    EXPECT_EQ(o->GetBool(VELTO::kOptLowDelay), 1);
    EXPECT_EQ(o->GetInt(VELTO::kOptConcealmentMode), 0);
    EXPECT_EQ(o->GetInt(VELTO::kOptConcealmentGranularity), 16);
    EXPECT_EQ(o->GetBool(VELTO::kOptConcealmentFilterMv), 0);
    EXPECT_EQ(o->GetArrayCount(VELTO::kOptStabilization), 0u);
    EXPECT_EQ(o->GetInt(VELTO::kOptDisplayNum), 0);
    EXPECT_EQ(o->ParseString("CONCEALMENT_MODE 2 residual-loss 1", nullptr, 0), 0);
    EXPECT_EQ(o->GetInt(VELTO::kOptConcealmentMode), 2);
    EXPECT_STREQ(d.GetResults()->GetString(VELTO::kOptFrameInfo), "");
    EXPECT_EQ(d.GetResults()->GetFloat(VELTO::kOptQuality), 0.0f);
}

// "RESIDUAL_LOSS" keeps the prediction alone for one access unit; the next
// ones decode as usual. Seed 0 codes every picture as intra.
TEST(Decoder, ResidualLossAppliesToOneAccessUnit) {
    const std::vector<uint8_t> s = Seed(0);
    ASSERT_FALSE(s.empty());
    const Collector whole = Decode(s, {});
    Collector c;
    VELTO::DecoderImpl d(&c, nullptr);
    c.decoder = &d;
    d.GetParameters()->SetBool(VELTO::kOptResidualLoss, 1);
    d.Decode(s.data(), static_cast<uint32_t>(s.size()), 1);
    d.Flush();
    ASSERT_EQ(c.frames.size(), whole.frames.size());
    EXPECT_NE(c.frames[0], whole.frames[0]);
    for (size_t i = 1; i < c.frames.size(); ++i) EXPECT_EQ(c.frames[i], whole.frames[i]) << i;
    EXPECT_EQ(d.GetParameters()->GetBool(VELTO::kOptResidualLoss), 0);
}

// Stabilisation margins widen the crops by the margins (and the offset the
// stabiliser picks); a single value leaves them.
TEST(Decoder, StabilisationCrops) {
    const std::vector<uint8_t> s = Seed(1);
    ASSERT_FALSE(s.empty());
    for (int values : {1, 2}) {
        Collector c;
        VELTO::DecoderImpl d(&c, nullptr);
        c.decoder = &d;
        VELTO::Options* o = d.GetParameters();
        o->SetArrayCount(VELTO::kOptStabilization, static_cast<uint32_t>(values));
        o->SetArrayElement(VELTO::kOptStabilization, 0, 4);
        if (values == 2) o->SetArrayElement(VELTO::kOptStabilization, 1, 2);
        d.Decode(s.data(), static_cast<uint32_t>(s.size()), 1);
        d.Flush();
        ASSERT_EQ(c.frames.size(), 4u);
        for (const auto& f : c.frames)
            EXPECT_EQ(f.size(), values == 1 ? size_t(64) * 48 : size_t(64 - 8) * (48 - 4));
    }
}

// A stream without its second picture: the frame_num gap is filled with a
// placeholder, and with concealment the lost frame repeats the last one.
TEST(Decoder, FrameGapAndLostFrameConcealment) {
    const std::vector<uint8_t> s = Seed(1);
    ASSERT_FALSE(s.empty());
    const std::vector<size_t> sc = StartCodes(s);
    // Units: SPS, PPS, SEI, then one slice per picture.
    ASSERT_GE(sc.size(), 7u);
    std::vector<uint8_t> cut(s.begin(), s.begin() + static_cast<ptrdiff_t>(sc[4]));
    cut.insert(cut.end(), s.begin() + static_cast<ptrdiff_t>(sc[5]), s.end());
    const Collector whole = Decode(s, {});
    const Collector gap = Decode(cut, {});
    ASSERT_EQ(gap.frames.size(), 4u);
    EXPECT_EQ(gap.frames[0], whole.frames[0]);

    Collector c;
    VELTO::DecoderImpl d(&c, nullptr);
    c.decoder = &d;
    d.GetParameters()->SetInt(VELTO::kOptConcealmentMode, 1);
    EXPECT_EQ(d.ConcealLostFrame(), VELTO::kResultNone);  // nothing decoded yet
    d.Decode(s.data(), static_cast<uint32_t>(sc[5]), 1);
    ASSERT_EQ(c.frames.size(), 2u);
    EXPECT_EQ(d.ConcealLostFrame(), 0);
    ASSERT_EQ(c.frames.size(), 3u);
    EXPECT_EQ(c.frames[2], c.frames[1]);
    EXPECT_LE(c.quality[2], 1);
}

// Truncated and bit-flipped streams decode without faults; every picture is
// still handed out once.
TEST(Decoder, DamagedStreams) {
    std::mt19937 rng(7);
    for (int seed = 0; seed < kSeeds; ++seed) {
        const std::vector<uint8_t> s = Seed(seed);
        ASSERT_GT(s.size(), 100u);
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<uint8_t> d = s;
            if (trial % 2) {
                d.resize(rng() % d.size());
            } else {
                for (int k = 0; k < 1 + trial % 5; ++k)
                    d[40 + rng() % (d.size() - 40)] ^= uint8_t(1u << (rng() % 8));
            }
            const Collector c = Decode(d, {}, trial % 4);
            EXPECT_LE(c.frames.size(), 8u);
            for (int q : c.quality) EXPECT_TRUE(q >= 0 && q <= 2);
        }
    }
}

// Two 4-slice streams whose damaged slices run over the next slices'
// macroblocks: the overlapping slices are dropped, the pictures marked
// damaged, and deblocking reads nothing outside its records (the sanitizer
// build runs this).
TEST(Decoder, OverlappingDamagedSlices) {
    for (const char* name : {"damaged_slices_luma.bin", "damaged_slices_chroma.bin"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> s = SeedFile(name);
        ASSERT_GT(s.size(), 1000u);
        const Collector c = Decode(s, {});
        EXPECT_EQ(c.frames.size(), 8u);
        int damaged = 0;
        for (int q : c.quality) damaged += q == 2;
        EXPECT_GT(damaged, 0);
    }
}

}  // namespace
