// The CABAC coder against a bit-serial model of the standard's encoder
// (PutBit with outstanding bits), with carries through runs of 0xFF bytes,
// checkpoints taken back and I_PCM restarts; binarizations as recorded
// bins; Main and High streams through the stream check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/cabac.h"
#include "encode_check.h"
#include "encoder/cabac_bins.h"
#include "encoder/cabac_encoder.h"

namespace {

using VELTO::CabacEncoder;

// Clause 9.3.4.2 to 9.3.4.5 bit by bit.
struct Model {
    uint32_t low = 0, range = 510;
    int outstanding = 0;
    bool first = true;
    std::vector<uint8_t> bits;
    int carriesThroughFF = 0, plainFF = 0;  // runs of eight and more held-back bits
    void PutBit(int b) {
        if (first)
            first = false;
        else
            bits.push_back(uint8_t(b));
        if (outstanding >= 8) ++(b ? carriesThroughFF : plainFF);
        for (; outstanding > 0; --outstanding) bits.push_back(uint8_t(1 - b));
    }
    void Renorm() {
        while (range < 256) {
            if (low < 256) {
                PutBit(0);
            } else if (low >= 512) {
                low -= 512;
                PutBit(1);
            } else {
                low -= 256;
                ++outstanding;
            }
            range <<= 1;
            low <<= 1;
        }
    }
    void Decision(uint8_t& st, int bin) {
        const uint32_t lps = VELTO::kCabacRangeLps[st][(range >> 6) & 3];
        range -= lps;
        if (uint32_t(bin) != (st & 1u)) {
            low += range;
            range = lps;
        }
        st = VELTO::kCabacNextState[st][bin];
        Renorm();
    }
    void Bypass(int bin) {
        low <<= 1;
        if (bin) low += range;
        if (low >= 1024) {
            PutBit(1);
            low -= 1024;
        } else if (low < 512) {
            PutBit(0);
        } else {
            low -= 512;
            ++outstanding;
        }
    }
    void Terminate(int bin) {
        range -= 2;
        if (!bin) {
            Renorm();
            return;
        }
        low += range;
        range = 2;
        Renorm();
        PutBit(int(low >> 9) & 1);
        bits.push_back(uint8_t(low >> 8 & 1));
        bits.push_back(1);
        while (bits.size() % 8) bits.push_back(0);
    }
    void Restart() {
        low = 0;
        range = 510;
        outstanding = 0;
        first = true;
    }
    void Raw(const std::vector<uint8_t>& bytes) {
        for (uint8_t v : bytes)
            for (int k = 7; k >= 0; --k) bits.push_back(uint8_t(v >> k & 1));
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out(bits.size() / 8);
        for (size_t i = 0; i < bits.size(); ++i) out[i / 8] = uint8_t(out[i / 8] | bits[i] << (7 - i % 8));
        return out;
    }
};

// Random bins over a few contexts, some of them near-certain, some bypass.
struct Script {
    struct Op {
        int kind, ctx, bin;  // kind 0 decision, 1 bypass, 2 terminate 0
    };
    std::vector<Op> ops;
    Script(std::mt19937& rng, int n) {
        for (int i = 0; i < n; ++i) {
            const int r = int(rng() % 100);
            const int ctx = int(rng() % 8);
            const int bias = ctx < 4 ? 97 : 60;
            const int bin = int(rng() % 100) < bias ? 1 : 0;
            ops.push_back({r < 80 ? 0 : r < 97 ? 1 : 2, ctx, r < 97 ? bin : 0});
        }
    }
};

template <class F>
void Play(const Script& s, uint8_t* states, F&& f) {
    for (const auto& op : s.ops) f(op, states[op.ctx]);
}

void Feed(const Script& s, uint8_t* states, CabacEncoder& e) {
    Play(s, states, [&](const Script::Op& op, uint8_t& st) {
        if (op.kind == 0) e.EncodeBin(st, op.bin);
        if (op.kind == 1) e.EncodeBypass(op.bin);
        if (op.kind == 2) e.EncodeTerminate(0);
    });
}

void Feed(const Script& s, uint8_t* states, Model& m) {
    Play(s, states, [&](const Script::Op& op, uint8_t& st) {
        if (op.kind == 0) m.Decision(st, op.bin);
        if (op.kind == 1) m.Bypass(op.bin);
        if (op.kind == 2) m.Terminate(0);
    });
}

constexpr uint8_t kStart[8] = {2 * 62 + 1, 2 * 60, 2 * 50 + 1, 2 * 40, 2 * 3, 2 * 0 + 1, 2 * 20, 2 * 10 + 1};

// The coder and the model fed the same script, each with its own states.
struct Pair {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 16);
    uint8_t a[8], b[8];
    CabacEncoder e;
    Model m;
    Pair() {
        std::memcpy(a, kStart, 8);
        std::memcpy(b, kStart, 8);
        e.Start(buffer.data(), buffer.data() + buffer.size());
    }
    void Feed(const Script& s) {
        ::Feed(s, a, e);
        ::Feed(s, b, m);
    }
    // Both finish their slice; the bytes must agree.
    void Finish(int trial) {
        e.Flush();
        m.Terminate(1);
        const std::vector<uint8_t> want = m.Bytes();
        ASSERT_EQ(size_t(e.End() - buffer.data()), want.size()) << trial;
        ASSERT_EQ(std::memcmp(buffer.data(), want.data(), want.size()), 0) << trial;
        EXPECT_EQ(std::memcmp(a, b, 8), 0) << trial;
    }
};

TEST(CabacEncoder, MatchesTheBitSerialModel) {
    std::mt19937 rng(5);
    int carries = 0, plain = 0;
    for (int trial = 0; trial < 400; ++trial) {
        Pair p;
        p.Feed(Script(rng, 1 + int(rng() % 4000)));
        // Bits so far: the model's plus the ones it holds back.
        EXPECT_EQ(p.e.BitCount(), p.m.bits.size() + (p.m.first ? 0 : 1) + size_t(p.m.outstanding)) << trial;
        p.Finish(trial);
        carries += p.m.carriesThroughFF;
        plain += p.m.plainFF;
    }
    // The scripts reached held-back 0xFF bytes with and without a carry.
    EXPECT_GT(carries, 0);
    EXPECT_GT(plain, 0);
}

TEST(CabacEncoder, CheckpointsAndPcmRestarts) {
    std::mt19937 rng(9);
    for (int trial = 0; trial < 100; ++trial) {
        const Script head(rng, 1 + int(rng() % 2000)), dropped(rng, 1 + int(rng() % 500)), tail(rng, int(rng() % 500));
        Pair p;
        p.Feed(head);
        // A checkpoint taken back, as a slice split does: what followed it is gone.
        const CabacEncoder::Checkpoint c = p.e.Save();
        uint8_t scratch[8];
        std::memcpy(scratch, p.a, 8);
        Feed(dropped, scratch, p.e);
        p.e.Restore(c);
        // I_PCM: flush, raw samples, the engine again behind them.
        const std::vector<uint8_t> samples = {0xFF, 0x00, 0x12, 0xFF, 0xFF};
        p.e.Flush();
        p.e.WriteRaw(samples.data(), int(samples.size()));
        p.e.Restart();
        p.m.Terminate(1);
        p.m.Raw(samples);
        p.m.Restart();
        p.Feed(tail);
        p.Finish(trial);
    }
}

TEST(CabacEncoder, StopsAtItsBufferEnd) {
    std::vector<uint8_t> buffer(40, 0xAA);
    CabacEncoder e;
    e.Start(buffer.data(), buffer.data() + 32);
    for (int i = 0; i < 2000; ++i) e.EncodeBypass(i & 1);
    e.Flush();
    EXPECT_TRUE(e.Overflowed());
    for (size_t i = 32; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xAA);
}

// Bins as (context index or -1 for bypass, value).
struct Recorder {
    uint8_t* base;
    std::string bins;  // "c<ctx>:<bin> " and "b<bin> "
    void EncodeBin(uint8_t& state, int bin) { bins += "c" + std::to_string(&state - base) + ":" + std::to_string(bin) + " "; }
    void EncodeBypass(int bin) { bins += "b" + std::to_string(bin) + " "; }
    void EncodeBypassBits(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) EncodeBypass(int(v >> i & 1));
    }
};

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(CabacBins, Binarizations) {
    uint8_t ctx[VELTO::kCabacContextCount] = {};
    auto rec = [&] { return Recorder{ctx, ""}; };
    {
        // mvd 8: eight 1 prefix bins and a 0; 9: nine 1 bins, suffix 0 000;
        // the sign last.
        Recorder r = rec();
        VELTO::WriteMvdBins(r, ctx, 40, 1, 8);
        EXPECT_EQ(r.bins, "c41:1 c43:1 c44:1 c45:1 c46:1 c46:1 c46:1 c46:1 c46:0 b0 ");
        r = rec();
        VELTO::WriteMvdBins(r, ctx, 47, 2, -9);
        EXPECT_EQ(r.bins, "c49:1 c50:1 c51:1 c52:1 c53:1 c53:1 c53:1 c53:1 c53:1 b0 b0 b0 b0 b1 ");
        r = rec();
        VELTO::WriteMvdBins(r, ctx, 40, 0, 0);
        EXPECT_EQ(r.bins, "c40:0 ");
    }
    {
        // mb_qp_delta: +26 goes as -26 (mapped 52), -27 as +25 (mapped 49).
        Recorder r = rec();
        VELTO::WriteQpDeltaBins(r, ctx, 26, false);
        EXPECT_EQ(r.bins, "c60:1 c62:1 " + Repeat("c63:1 ", 50) + "c63:0 ");
        r = rec();
        VELTO::WriteQpDeltaBins(r, ctx, -27, true);
        EXPECT_EQ(r.bins, "c61:1 c62:1 " + Repeat("c63:1 ", 47) + "c63:0 ");
        r = rec();
        VELTO::WriteQpDeltaBins(r, ctx, 0, true);
        EXPECT_EQ(r.bins, "c61:0 ");
    }
    {
        // Levels 14 and 15 of a luma 4x4 block (category 2) at position 15,
        // the last position: significance bins for the earlier positions
        // only; 15 has fourteen 1 prefix bins and the suffix 0.
        int16_t coef[16] = {};
        coef[15] = -15;
        Recorder r = rec();
        VELTO::WriteResidualBins(r, ctx, coef, 16, 2, 3);
        std::string sig;
        for (int i = 0; i < 15; ++i) sig += "c" + std::to_string(134 + i) + ":0 ";
        EXPECT_EQ(r.bins, "c96:1 " + sig + "c248:1 " + Repeat("c252:1 ", 13) + "b0 b1 ");
        coef[15] = 0;
        coef[3] = 14;
        coef[0] = 1;
        r = rec();
        VELTO::WriteResidualBins(r, ctx, coef, 16, 2, 0);
        EXPECT_EQ(r.bins, "c93:1 c134:1 c195:0 c135:0 c136:0 c137:1 c198:1 c248:1 " + Repeat("c252:1 ", 12) +
                              "c252:0 b0 c247:0 b0 ");
    }
}

using enccheck::Encoded;

TEST(EncoderCabac, MainAndHighStreams) {
    const enccheck::Clip clip = enccheck::Synthetic(96, 80, 6, 21, 6);
    const enccheck::Clip noise = enccheck::Noise(48, 32, 3, 4);
    const struct {
        const enccheck::Clip& clip;
        const char* options;
    } cases[] = {
        {clip, "H264_PROFILE main SPEED 7 QP 28"},
        {clip, "H264_PROFILE main SPEED 0 QP 24 REF_COUNT 2"},
        {clip, "H264_PROFILE high SPEED 3 QP 36 REF_COUNT 4 MAX_NUM_THREADS 4"},
        {clip, "H264_PROFILE high SPEED 15 QP 12 MAX_NALU_SIZE 300"},
        {clip, "H264_PROFILE main SPEED 11 QP 40 CONSTRAINED_INTRA_PRED 1 MAX_NALU_SIZE 500"},
        {noise, "H264_PROFILE main SPEED 2 QP 1"},  // macroblocks above 3200 bits go as I_PCM
    };
    for (const auto& c : cases) {
        const Encoded e = enccheck::EncodeClip(c.clip, std::string("GOP_MAX_LENGTH 100 ") + c.options);
        EXPECT_FALSE(e.overflow) << c.options;
        EXPECT_LE(e.maxMbBits, 3200u) << c.options;
        if (c.clip.width == 48) {
            EXPECT_GT(e.pcm, 0u) << c.options;
        }
        enccheck::CheckStream(e, "cabac");
    }
}

// High's tools where the SPEED tables allow them: the 8x8 transform for
// inter macroblocks up to SPEED 6, intra 8x8 in I pictures at every SPEED;
// neither in Main.
TEST(EncoderCabac, HighToolsBySpeedAndProfile) {
    const enccheck::Clip clip = enccheck::Synthetic(96, 80, 5, 17, 12);
    const struct {
        const char* options;
        bool inter8x8, intra8x8;
    } cases[] = {
        {"H264_PROFILE high SPEED 3 QP 26", true, true},
        {"H264_PROFILE high SPEED 0 QP 30 REF_COUNT 2", true, true},
        {"H264_PROFILE high SPEED 6 QP 26", true, true},
        {"H264_PROFILE high SPEED 7 QP 26", false, true},
        {"H264_PROFILE main SPEED 3 QP 26", false, false},
    };
    for (const auto& c : cases) {
        const Encoded e = enccheck::EncodeClip(clip, std::string("GOP_MAX_LENGTH 100 ") + c.options);
        std::printf("%s: %u inter macroblocks with the 8x8 transform, %u intra 8x8\n", c.options, e.transform8x8,
                    e.intra8x8);
        EXPECT_EQ(e.transform8x8 > 0, c.inter8x8) << c.options;
        EXPECT_EQ(e.intra8x8 > 0, c.intra8x8) << c.options;
        enccheck::CheckStream(e, "t8x8");
    }
}

// The counter's estimates of the coded macroblocks beside the bits the coder
// wrote for them, at the rate-distortion SPEEDs.
TEST(EncoderCabac, BitEstimates) {
    const enccheck::Clip clip = enccheck::Synthetic(176, 144, 6, 13, 10);
    for (const char* options : {"H264_PROFILE main SPEED 0 QP 22", "H264_PROFILE high SPEED 2 QP 34"}) {
        enccheck::Session s(std::string("WIDTH 176 HEIGHT 144 GOP_MAX_LENGTH 100 ") + options);
        uint64_t estimated = 0, written = 0;
        uint32_t n = 0, worst = 0;
        for (int i = 0; i < clip.frames; ++i) {
            ASSERT_EQ(s.Encode(clip, i), 0);
            const VELTO::SliceStats& st = s.enc.LastFrame().stats;
            estimated += st.estimatedBits;
            written += st.writtenBits;
            n += st.estimatedMacroblocks;
            worst = std::max(worst, st.worstEstimateError);
        }
        ASSERT_GT(n, 0u);
        const double mean = (double(estimated) - double(written)) / n;
        std::printf("%s: %u macroblocks, %.1f bits written each, estimate error mean %+.2f, worst %u bits\n", options,
                    n, double(written) / n, mean, worst);
        EXPECT_LT(std::abs(mean), 0.05 * double(written) / n) << options;
    }
}

}  // namespace
