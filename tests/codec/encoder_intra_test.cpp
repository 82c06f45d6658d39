// Intra coding of the encoder without peers: the λ tables, the intra 4x4
// tie rules, the CAVLC block writer, decimation weights, the macroblock bit
// limit, the rate-distortion bit count, and the stream of a fixed clip,
// which every kernel form (generic, ARMv6, NEON under qemu) must write byte
// for byte. Streams are decoded by our decoder (and ffmpeg on the host).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "encode_check.h"
#include "encoder/macroblock_coder.h"
#include "kernels/cpu_features.h"
#include "kernels/dsp_table.h"

namespace {

using enccheck::Clip;
using enccheck::EncodeClip;
using enccheck::Encoded;

uint64_t Fnv(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

TEST(EncoderIntra, LambdaTablesFollowTheirFormulas) {
    for (int qp = 0; qp < 52; ++qp) {
        EXPECT_EQ(VELTO::kLambdaSad[qp], std::lround(14.4 * std::pow(2.0, (qp - 12) / 6.0))) << qp;
        EXPECT_EQ(VELTO::kLambdaRd[qp], std::lround(13.6 * std::pow(2.0, (qp - 12) / 3.0))) << qp;
    }
    const int qps[] = {0, 6, 12, 18, 24, 26, 28, 30, 32, 36, 42, 48, 51};
    const int sad[] = {4, 7, 14, 29, 58, 73, 91, 115, 145, 230, 461, 922, 1303};
    const int rd[] = {1, 3, 14, 54, 218, 345, 548, 870, 1382, 3482, 13926, 55706, 111411};
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(VELTO::kLambdaSad[qps[i]], sad[i]);
        EXPECT_EQ(VELTO::kLambdaRd[qps[i]], rd[i]);
    }
}

TEST(EncoderIntra, Intra4x4TieRules) {
    struct Case {
        int32_t J[9];
        int mode;
    } cases[] = {
        {{5, 5, 5, 5, 5, 5, 5, 5, 5}, 2},  // DC over vertical and everything else
        {{4, 4, 5, 9, 9, 9, 9, 9, 9}, 0},  // vertical over horizontal
        {{4, 3, 5, 9, 9, 9, 9, 9, 9}, 1},
        {{9, 9, 9, 9, 9, 9, 9, 9, 2}, 8},
        {{9, 9, 9, 2, 2, 9, 9, 9, 9}, 3},  // the earlier of equal diagonal costs
        {{7, 9, 7, 9, 9, 9, 9, 9, 9}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(VELTO::ChooseIntra4x4Mode(c.J), c.mode);
}

// Bits of a block as text, written into a fresh writer.
std::string Bits(const VELTO::BlockLevels& b, int first, int maxNum, int nCArgument, bool chromaDc = false) {
    uint8_t buffer[64] = {};
    VELTO::BitWriter w{};
    w.start = w.current = buffer;
    w.end = buffer + sizeof buffer;
    w.Reset();
    if (chromaDc)
        VELTO::WriteChromaDcCavlc(w, b);
    else
        VELTO::WriteResidualBlockCavlc(w, b, first, maxNum, nCArgument);
    const uint32_t n = w.BitCount();
    w.AlignWord();
    std::string s;
    for (uint32_t i = 0; i < n; ++i) s += char('0' + ((buffer[i / 8] >> (7 - i % 8)) & 1));
    return s;
}

VELTO::BlockLevels Levels(std::initializer_list<int> scan) {
    VELTO::BlockLevels b{};
    int i = 0;
    for (int v : scan) {
        b.coef[i++] = int16_t(v);
        b.count += v != 0;
    }
    return b;
}

TEST(EncoderCavlc, BlockWriterCases) {
    // TotalCoeff 3, TrailingOnes 3, nC 0: 00011, the signs (highest
    // frequency first), total_zeros 0 of TotalCoeff 3 (0101).
    EXPECT_EQ(Bits(Levels({1, -1, 1}), 0, 16, 0), "00011" "010" "0101");
    // Magnitude 2 after two trailing ones is coded as 1 with suffixLength 0:
    // levelCode 0 ("1") or 1 ("01").
    EXPECT_EQ(Bits(Levels({2, 1, 1}), 0, 16, 0), "0000101" "00" "1" "0101");
    EXPECT_EQ(Bits(Levels({-2, 1, 1}), 0, 16, 0), "0000101" "00" "01" "0101");
    // With total_zeros and run_before: levels at 0 and 3 (runs 2, then 0).
    EXPECT_EQ(Bits(Levels({1, 0, 0, -1}), 0, 16, 0), "001" "10" "101" "00");
    // No coefficient: the TotalCoeff-0 code of each nC class; chroma DC 01.
    const VELTO::BlockLevels none{};
    EXPECT_EQ(Bits(none, 0, 16, 0), "1");
    EXPECT_EQ(Bits(none, 0, 16, 4), "11");        // nC 2
    EXPECT_EQ(Bits(none, 0, 16, 9), "1111");      // nC 5
    EXPECT_EQ(Bits(none, 0, 16, 16), "000011");   // nC 8
    EXPECT_EQ(Bits(none, 0, 16, 64 + 7), "1111"); // one neighbour with 7: nC 7
    EXPECT_EQ(Bits(none, 0, 16, 128), "1");       // neither neighbour: nC 0
    EXPECT_EQ(Bits(none, 0, 4, 0, true), "01");
    // Eleven coefficients without trailing ones: suffixLength starts at 1.
    std::string eleven = "000000000001111" "10";
    for (int i = 0; i < 10; ++i) eleven += "010";
    EXPECT_EQ(Bits(Levels({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}), 0, 16, 0), eleven + "0000");
    // All sixteen coefficients: no total_zeros and no run_before, so the
    // bits end with the last level's code.
    VELTO::BlockLevels full = Levels({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    const std::string all = Bits(full, 0, 16, 0);
    EXPECT_EQ(all.substr(0, 16), "0000000000001000");  // TotalCoeff 16, TrailingOnes 3
    EXPECT_EQ(all.size(), 16u + 3u + 1u + 12u * 2u);  // signs, "1", then "10" with suffixLength 1
    // The largest magnitude CAVLC takes, with suffixLength 0: token 000101,
    // level_prefix 15 and a 12-bit suffix, total_zeros 0.
    EXPECT_EQ(Bits(Levels({VELTO::kMaxCavlcLevel}), 0, 16, 0), "000101" "0000000000000001" "111111111100" "1");
}

TEST(EncoderCavlc, DecimationWeights) {
    struct Case {
        std::initializer_list<int> scan;
        int first;
        int score;
    } cases[] = {
        {{1}, 0, 3},                                  // run 0
        {{0, 0, 0, 1}, 0, 1},                         // run 3
        {{0, 0, 0, 0, 0, 0, 1}, 0, 0},                // run 6
        {{1, 0, 1}, 0, 5},                            // runs 0 and 1
        {{2}, 0, 9},                                  // beyond +-1
        {{1, 1, 1, 1}, 0, 9},                         // four levels
        {{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1, 2},  // AC from index 1: runs 8 and 1
    };
    for (const Case& c : cases) {
        const VELTO::BlockLevels b = Levels(c.scan);
        EXPECT_EQ(VELTO::DecimationScore(b, c.first), c.score);
    }
}

// Full-range noise at QP 1 to 3: no macroblock above 3200 bits (too big ones
// go out as I_PCM), nothing overflows, the streams decode.
TEST(EncoderIntra, BitLimitSendsPcm) {
    const Clip noise = enccheck::Noise(64, 48, 2, 7);
    for (int qp = 1; qp <= 3; ++qp) {
        const Encoded e = EncodeClip(noise, "GOP_MAX_LENGTH 1 QP " + std::to_string(qp));
        EXPECT_LE(e.maxMbBits, VELTO::kMaxMacroblockBits) << qp;
        EXPECT_GT(e.pcm, 0u) << qp;
        EXPECT_FALSE(e.overflow) << qp;
        enccheck::CheckStream(e, "noise_qp" + std::to_string(qp));
    }
}

// Limited-range colour bars, blue beside yellow, at QP 2: the chroma DC
// levels are clamped to what CAVLC can write and the stream still decodes to
// the reconstruction.
TEST(EncoderIntra, ColourBarsAtQp2) {
    Clip bars;
    bars.width = 64;
    bars.height = 32;
    bars.frames = 1;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) bars.data.push_back(x < 32 ? 41 : 210);
    for (int p = 0; p < 2; ++p)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) bars.data.push_back(uint8_t(p == 0 ? (x < 16 ? 240 : 16) : (x < 16 ? 110 : 146)));
    for (const char* speed : {"0", "7"}) {
        const Encoded e = EncodeClip(bars, std::string("GOP_MAX_LENGTH 1 QP 2 SPEED ") + speed);
        EXPECT_FALSE(e.overflow);
        enccheck::CheckStream(e, std::string("bars") + speed);
    }
}

// The rate-distortion decisions count exactly the bits the writer writes.
TEST(EncoderIntra, RateDistortionCountEqualsWrittenBits) {
    const Clip clip = enccheck::Synthetic(64, 48, 4, 3, 20);
    for (const char* options : {"GOP_MAX_LENGTH 1 SPEED 0 QP 20", "GOP_MAX_LENGTH 4 SPEED 1 QP 33",
                                "GOP_MAX_LENGTH 2 SPEED 2 QP 8 MAX_NUM_THREADS 2"}) {
        uint32_t mismatches = 0;
        enccheck::Session s(std::string("WIDTH 64 HEIGHT 48 ") + options);
        for (int i = 0; i < clip.frames; ++i) {
            ASSERT_EQ(s.Encode(clip, i), 0);
            mismatches += s.enc.LastFrame().stats.countMismatches;
        }
        EXPECT_EQ(mismatches, 0u) << options;
        enccheck::CheckStream(s.e, "rdcount");
    }
}

// The kernel forms this process may run (VELTO_TEST_CPU_FEATURES under qemu)
// write the same stream as the host's generic kernels.
TEST(EncoderIntra, EveryKernelFormWritesTheHostStream) {
    uint32_t features = 0;
    if (const char* env = std::getenv("VELTO_TEST_CPU_FEATURES")) features = uint32_t(std::strtoul(env, nullptr, 0));
    VELTO::InitDspTableFor(VELTO::g_DspTable, features);
    if (features & VELTO::kCpuFeatureNeon) {
        VELTO::DspTable generic{};
        VELTO::BuildDspTable(generic, 0);
        EXPECT_NE(VELTO::DspSlotValue(VELTO::g_DspTable, VELTO::kSlotSad + 2),
                  VELTO::DspSlotValue(generic, VELTO::kSlotSad + 2))
            << "NEON forms in use";
    }
    const Clip clip = enccheck::Synthetic(176, 144, 4, 11, 6);
    const struct {
        const char* options;
        uint64_t hash;
    } cases[] = {
        {"GOP_MAX_LENGTH 1 QP 28 SPEED 7", 0x5131a5258e42e36full},
        {"GOP_MAX_LENGTH 1 QP 16 SPEED 0", 0x44e7596a7d3d2d7ull},
        {"GOP_MAX_LENGTH 30 QP 26 SPEED 7", 0xa0dd0513b2848775ull},
        {"GOP_MAX_LENGTH 30 QP 30 SPEED 2", 0xadf28c68ee35155ull},
        {"GOP_MAX_LENGTH 30 QP 24 SPEED 0 REF_COUNT 3", 0x131b53dec079d09bull},  // sub-8x8 partitions, three references
        {"GOP_MAX_LENGTH 30 QP 26 SPEED 7 H264_PROFILE main", 0x2247438ccb42c877ull},  // CABAC
        {"GOP_MAX_LENGTH 30 QP 30 SPEED 1 H264_PROFILE high REF_COUNT 2", 0xac3aa3a8e35ac71aull},
        {"GOP_MAX_LENGTH 30 QP 22 SPEED 11", 0x44f94be367d865c3ull},
    };
    for (const auto& c : cases) {
        const Encoded e = EncodeClip(clip, c.options);
        const uint64_t h = Fnv(e.stream);
        EXPECT_EQ(h, c.hash) << c.options << ": 0x" << std::hex << h;
        enccheck::CheckStream(e, "forms");
    }
}

}  // namespace
