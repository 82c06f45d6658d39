// Concealment and the quality report on streams our encoder makes here from
// a panning clip: lost frames and frame_num gaps under each mode, motion
// extrapolation by granularity and filter, the side fields of mode 3, lost
// slices, damage carried by prediction up to the next IDR, and options or
// calls a host may get wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "common/picture_buffer.h"
#include "encode_check.h"
#include "kernel_check.h"
#include "loss_harness.h"

KC_USE_RUNNABLE_TABLE()

namespace {

constexpr int kW = 96, kH = 64, kFrames = 12, kGop = 8;
constexpr size_t kLuma = size_t(kW) * kH;

// A smooth texture moving 3 samples right and 1 down per frame.
enccheck::Clip Pan() {
    enccheck::Clip c;
    c.width = kW;
    c.height = kH;
    c.frames = kFrames;
    auto tex = [](int x, int y) {
        return 128 + 60 * std::sin(x * 0.21) * std::cos(y * 0.17) + 40 * std::sin((x + 2 * y) * 0.07);
    };
    for (int f = 0; f < kFrames; ++f) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) c.data.push_back(uint8_t(std::lround(tex(x - 3 * f, y - f))));
        for (int p = 0; p < 2; ++p)
            for (int y = 0; y < kH / 2; ++y)
                for (int x = 0; x < kW / 2; ++x)
                    c.data.push_back(uint8_t(std::lround(128 + (p ? -1 : 1) * 0.3 * (tex(2 * x - 3 * f, 2 * y - f) - 128))));
    }
    return c;
}

// IDR every kGop pictures, two slices per picture.
const std::vector<uint8_t>& Stream() {
    static const std::vector<uint8_t> s =
        enccheck::EncodeClip(Pan(), "GOP_MAX_LENGTH " + std::to_string(kGop) + " QP 26 SPEED 7 NUM_SLICES 2").stream;
    return s;
}

loss::DropFn DropUnits(std::vector<int> units) {
    return [units](int au, int slice) {
        return slice < 0 && std::find(units.begin(), units.end(), au) != units.end();
    };
}

const std::vector<loss::Picture>& Intact() {
    static const std::vector<loss::Picture> p = loss::Decode(Stream(), {}, nullptr);
    return p;
}

double NoErrorMetric() { return 48.1308036086791 + 10 * std::log10(double(kW) * kH); }

TEST(DecoderConceal, StreamIsWhatTheTestsAssume) {
    const auto units = loss::AccessUnits(Stream());
    ASSERT_EQ(units.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(units[size_t(i)].idr, i % kGop == 0) << i;
        EXPECT_EQ(units[size_t(i)].slices, 2) << i;
    }
    ASSERT_EQ(Intact().size(), size_t(kFrames));
}

// A lost frame concealed by ConcealLostFrame: mode 1 repeats the previous
// output with index 1, mode 0 outputs its planes as they were with index 2;
// values outside 0..3 act as 0.
TEST(DecoderConceal, LostFrameUnderModes0And1) {
    struct Case {
        int mode, index;
        bool copy;
    };
    for (const Case& k : {Case{0, 2, false}, Case{1, 1, true}, Case{-1, 2, false}, Case{4, 2, false}, Case{1000, 2, false}}) {
        SCOPED_TRACE(k.mode);
        loss::Settings s;
        s.mode = k.mode;
        const auto pics = loss::Decode(Stream(), s, DropUnits({3}));
        ASSERT_EQ(pics.size(), size_t(kFrames));
        EXPECT_EQ(pics[3].index, k.index);
        if (k.copy) {
            EXPECT_EQ(pics[3].i420, pics[2].i420);
        }
        EXPECT_EQ(pics[2].i420, Intact()[2].i420);
        EXPECT_EQ(pics[8].i420, Intact()[8].i420);  // the next IDR
    }
}

// Two access units lost without a host call: the frame_num gap gets one
// placeholder before the next picture (the stream keeps one reference
// frame, so no more), a copy of the last picture under modes 1 to 3
// (index 1), as allocated under mode 0 (index 2).
TEST(DecoderConceal, FrameGapPlaceholders) {
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        loss::Settings s;
        s.mode = mode;
        s.concealLost = false;
        const auto pics = loss::Decode(Stream(), s, DropUnits({3, 4}));
        ASSERT_EQ(pics.size(), size_t(kFrames - 1));
        EXPECT_EQ(pics[3].index, mode ? 1 : 2);
        if (mode) {
            EXPECT_EQ(pics[3].i420, pics[2].i420);
        }
        EXPECT_GE(pics[4].index, 1);  // predicted from the placeholder
        EXPECT_EQ(pics[7].index, 0);
        EXPECT_EQ(pics[7].i420, Intact()[8].i420);
    }
}

// Mode 2 extrapolates the last picture's motion into a lost one: closer to
// the intact picture than mode 1's copy at every granularity, filtered or
// not; at granularity 16 all sixteen blocks of a macroblock share a vector.
TEST(DecoderConceal, MotionExtrapolationBeatsTheCopy) {
    loss::Settings copy;
    copy.mode = 1;
    const double copyPsnr = loss::LumaPsnr(loss::Decode(Stream(), copy, DropUnits({5}))[5].i420, Intact()[5].i420, kLuma);
    for (int g : {16, 8, 4})
        for (bool filter : {false, true}) {
            SCOPED_TRACE(testing::Message() << "granularity " << g << " filter " << filter);
            loss::Settings s;
            s.mode = 2;
            s.granularity = g;
            s.filter = filter;
            bool uniform = true, moving = false;
            const auto pics = loss::Decode(Stream(), s, DropUnits({5}), [&](VELTO::DecoderImpl& d, int au) {
                if (au != 5) return;
                const VELTO::Picture* p = d.LastPicture();
                ASSERT_TRUE(p && p->concealed && p->motionField);
                for (int b = 0; b < int(kLuma / 16); ++b) {
                    const int bx = b % (kW / 4), by = b / (kW / 4);
                    const int first = (by & ~3) * (kW / 4) + (bx & ~3);
                    moving |= p->motionField[2 * b] != 0;
                    if (g == 16)
                        uniform &= p->motionField[2 * b] == p->motionField[2 * first] &&
                                   p->motionField[2 * b + 1] == p->motionField[2 * first + 1];
                }
            });
            ASSERT_EQ(pics.size(), size_t(kFrames));
            EXPECT_TRUE(moving);
            EXPECT_TRUE(uniform);
            const double psnr = loss::LumaPsnr(pics[5].i420, Intact()[5].i420, kLuma);
            std::printf("granularity %2d filter %d: extrapolated %.2f dB, copy %.2f dB, margin %.2f dB\n", g, filter,
                        psnr, copyPsnr, psnr - copyPsnr);
            EXPECT_GT(psnr, copyPsnr + 1.0);
            EXPECT_GE(pics[5].index, 1);
            for (int i = kGop; i < kFrames; ++i) EXPECT_EQ(pics[size_t(i)].i420, Intact()[size_t(i)].i420) << i;
        }
}

// Mode 3 copies the side fields with the planes, and a chain of concealed
// pictures names the decoded picture their content comes from.
TEST(DecoderConceal, Mode3CopiesTheSideFields) {
    loss::Settings s;
    s.mode = 3;
    std::vector<int16_t> motion;
    std::vector<uint8_t> types;
    int32_t source = -1;
    const size_t blocks = kLuma / 16, mbs = blocks / 16;
    const auto pics = loss::Decode(Stream(), s, DropUnits({4, 5}), [&](VELTO::DecoderImpl& d, int au) {
        const VELTO::Picture* p = d.LastPicture();
        ASSERT_TRUE(p && p->motionField && p->mbTypes);
        if (au == 3) {
            motion.assign(p->motionField, p->motionField + 2 * blocks);
            types.assign(p->mbTypes, p->mbTypes + mbs);
            source = p->displayNum;
        } else if (au == 4 || au == 5) {
            EXPECT_TRUE(p->concealed);
            EXPECT_EQ(std::vector<int16_t>(p->motionField, p->motionField + 2 * blocks), motion);
            EXPECT_EQ(std::vector<uint8_t>(p->mbTypes, p->mbTypes + mbs), types);
            EXPECT_EQ(p->sourceDisplayNum, source);
        }
    });
    ASSERT_EQ(source, 3);
    ASSERT_EQ(pics.size(), size_t(kFrames));
    EXPECT_EQ(pics[5].i420, pics[3].i420);
    EXPECT_GE(pics[6].index, 1);
}

// The quality report: intact pictures report the no-error metric and index
// 0 under every mode (and decode the same); a lost slice gives index 2 and,
// under modes 1 to 3, repeats the previous picture's macroblocks; pictures
// predicted from it are damaged under every mode until the next IDR, where
// the metric recovers; a metric below 30 dB always gives index 2.
TEST(DecoderConceal, QualityReport) {
    const auto units = loss::AccessUnits(Stream());
    const uint32_t lostFirst = units[4].units.back().firstMb;  // the second slice of picture 4
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        loss::Settings s;
        s.mode = mode;
        const auto intact = loss::Decode(Stream(), s, nullptr);
        ASSERT_EQ(intact.size(), size_t(kFrames));
        for (size_t i = 0; i < intact.size(); ++i) {
            EXPECT_EQ(intact[i].index, 0) << i;
            EXPECT_NEAR(intact[i].metric, NoErrorMetric(), 0.01) << i;
            EXPECT_EQ(intact[i].i420, Intact()[i].i420) << i;
        }
        const auto pics = loss::Decode(Stream(), s, [](int au, int slice) { return au == 4 && slice == 1; });
        ASSERT_EQ(pics.size(), size_t(kFrames));
        EXPECT_EQ(pics[4].index, 2);
        EXPECT_EQ(std::vector<uint8_t>(pics[4].i420.begin(), pics[4].i420.begin() + 16 * kW),
                  std::vector<uint8_t>(Intact()[4].i420.begin(), Intact()[4].i420.begin() + 16 * kW));
        if (mode) {
            const size_t from = size_t(lostFirst / (kW / 16)) * 16 * kW;
            EXPECT_EQ(std::vector<uint8_t>(pics[4].i420.begin() + ptrdiff_t(from), pics[4].i420.begin() + kLuma),
                      std::vector<uint8_t>(pics[3].i420.begin() + ptrdiff_t(from), pics[3].i420.begin() + kLuma));
        }
        if (mode >= 2) {
            EXPECT_LT(pics[4].metric, NoErrorMetric() - 1);
        }
        for (int i = 5; i < kGop; ++i) EXPECT_GE(pics[size_t(i)].index, 1) << i;
        for (int i = kGop; i < kFrames; ++i) {
            EXPECT_EQ(pics[size_t(i)].index, 0) << i;
            EXPECT_NEAR(pics[size_t(i)].metric, NoErrorMetric(), 0.01) << i;
        }
        for (const auto& p : pics)
            if (p.metric < 30.0f) {
                EXPECT_EQ(p.index, 2);
            }
    }
}

// Options and calls a host may get wrong: granularities outside 16, 8 and
// 4 act as 16; display numbers left at 0, repeated or going backwards;
// ConcealLostFrame before any data and twice in a row; residual loss; every
// slice lost. Nothing faults and every index stays in 0..2.
TEST(DecoderConceal, HostMistakes) {
    loss::Settings g16;
    g16.mode = 2;
    const auto reference = loss::Decode(Stream(), g16, DropUnits({5}));
    for (int g : {0, 1, 3, 32, -16}) {
        SCOPED_TRACE(g);
        loss::Settings s = g16;
        s.granularity = g;
        const auto pics = loss::Decode(Stream(), s, DropUnits({5}));
        ASSERT_EQ(pics.size(), size_t(kFrames));
        EXPECT_EQ(pics[5].i420, reference[5].i420);
    }
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        // Display numbers never set (every picture 0), then going backwards.
        loss::Settings s;
        s.mode = mode;
        s.displayNumbers = false;
        EXPECT_EQ(loss::Decode(Stream(), s, DropUnits({2, 5, 6})).size(), size_t(kFrames));
        const auto back = loss::Decode(Stream(), s, DropUnits({5}), [](VELTO::DecoderImpl& d, int au) {
            d.GetParameters()->SetInt(VELTO::kOptDisplayNum, 100 - 7 * au);
            if (au == 6) d.GetParameters()->SetBool(VELTO::kOptResidualLoss, 1);
        });
        EXPECT_EQ(back.size(), size_t(kFrames));
        // Every slice lost: only concealment, from the first picture on.
        const auto none = loss::Decode(Stream(), s, [](int, int slice) { return slice >= 0; });
        EXPECT_TRUE(none.empty());

        harness::Collector c;
        VELTO::DecoderImpl d(&c, nullptr);
        c.decoder = &d;
        d.GetParameters()->SetInt(VELTO::kOptConcealmentMode, mode);
        EXPECT_EQ(d.ConcealLostFrame(), VELTO::kResultNone);
        const auto& st = Stream();
        d.Decode(st.data(), uint32_t(st.size() / 3), 0);
        d.ConcealLostFrame();
        d.ConcealLostFrame();
        d.Decode(st.data() + st.size() / 3, uint32_t(st.size() - st.size() / 3), 1);
        d.Flush();
        EXPECT_GT(c.pictures, 2);
        for (int q : c.quality) EXPECT_TRUE(q >= 0 && q <= 2);
    }
}

}  // namespace
