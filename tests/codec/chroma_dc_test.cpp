/*
 * Exercises the 2x2 chroma DC quantiser and dequantiser, first on hand-worked cases and then on
 * random blocks against 64-bit models of the same arithmetic. Both kernels overwrite the four
 * coefficients they are given, so the transform that a model needs is taken from the input before
 * the call. The last test checks the rounding tables, which are globals that
 * InitQuantRoundingTables fills.
 */
#include "kernels/chroma_dc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "residual_reference.h"

using namespace VELTO;

namespace {

struct QuantCase {
    int16_t dc[4];
    uint32_t qp, intra;
    int16_t levels[4];
    // Index of the last nonzero level, or -1 when all four are zero; levels {0, 1, 0, 1} give 3.
    int32_t last;
};

TEST(ChromaDc, QuantCases) {
    const QuantCase cases[] = {
        {{1, 0, 0, 0}, 0, 1, {0, 0, 0, 0}, -1},  // (13107 + 21845) >> 16 = 0
        {{4, 0, 0, 0}, 0, 1, {1, 1, 1, 1}, 3},
        {{-4, 0, 0, 0}, 0, 1, {-1, -1, -1, -1}, 3},  // negative values mirror positive ones
        {{1, 1, -1, -1}, 0, 1, {0, 0, 1, 0}, 2},     // f = {0, 0, 4, 0}
        {{3, -3, 0, 0}, 0, 1, {0, 1, 0, 1}, 3},      // f = {0, 6, 0, 6}: (6 * 13107 + 21845) >> 16 = 1
        {{0, 0, 0, 0}, 39, 0, {0, 0, 0, 0}, -1},
        {{32767, 32767, 32767, 32767}, 0, 1, {26213, 0, 0, 0}, 0},  // largest |f| within 32 bits
    };
    for (const QuantCase& c : cases) {
        // The kernel works in place, so it gets a copy and the case keeps its input for the
        // failure message.
        int16_t dc[4] = {c.dc[0], c.dc[1], c.dc[2], c.dc[3]};
        EXPECT_EQ(QuantChromaDc2x2(dc, c.qp, c.intra), c.last) << c.dc[0] << " " << c.qp;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(dc[i], c.levels[i]) << i;
    }
}

// Rounding at qp 0: inter adds 10922 (2^16 / 6), intra 21845 (2^16 / 3).
TEST(ChromaDc, InterAndIntraRounding) {
    // f = x in every position for dc {x, 0, 0, 0}; level = (13107 * f + r) >> 16.
    for (int x = 0; x < 64; ++x) {
        for (uint32_t intra = 0; intra < 2; ++intra) {
            int16_t dc[4] = {static_cast<int16_t>(x), 0, 0, 0};
            QuantChromaDc2x2(dc, 0, intra);
            const int64_t r = intra ? 21845 : 10922;
            // The two offsets first part at x = 4: 52428 + 10922 = 63350 shifts to 0 for inter,
            // 52428 + 21845 = 74273 shifts to 1 for intra.
            EXPECT_EQ(dc[0], (13107 * x + r) >> 16) << x << " intra " << intra;
        }
    }
}

// Quantisation against its formula over random blocks and every qp.
TEST(ChromaDc, QuantMatchesModel) {
    const int mf[6] = {13107, 11916, 10082, 9362, 8192, 7282};
    std::mt19937 rng(1209);
    for (int n = 0; n < 20000; ++n) {
        const uint32_t qp = rng() % 52, intra = rng() & 1;
        int16_t dc[4], in[4];
        for (int i = 0; i < 4; ++i) in[i] = dc[i] = static_cast<int16_t>(int(rng() % 8161) - 4080);
        // 2x2 Hadamard transform: the sum, then the horizontal, vertical and diagonal differences.
        const int64_t f[4] = {in[0] + in[1] + in[2] + in[3], in[0] - in[1] + in[2] - in[3],
                              in[0] + in[1] - in[2] - in[3], in[0] - in[1] - in[2] + in[3]};
        // One more bit for every six steps of qp: qp 39 gives 16 + 6 = 22 and uses mf[3].
        const int shift = 16 + qp / 6;
        const int64_t r = (int64_t{1} << shift) / (intra ? 3 : 6);
        int32_t last = -1;
        const int32_t got = QuantChromaDc2x2(dc, qp, intra);
        for (int i = 0; i < 4; ++i) {
            // The magnitude is rounded and the sign put back afterwards, because shifting a
            // negative sum rounds down. At qp 0, intra, |f| = 7 gives 113594 >> 16 = 1, but the
            // signed sum -69904 would shift to -2.
            const int64_t level = (mf[qp % 6] * std::llabs(f[i]) + r) >> shift;
            ASSERT_EQ(dc[i], f[i] < 0 ? -level : level) << "qp " << qp;
            if (level) last = i;
        }
        ASSERT_EQ(got, last);
    }
}

TEST(ChromaDc, DequantCases) {
    struct Case {
        int16_t in[4];
        uint32_t qp;
        int16_t out[4];
    } cases[] = {
        {{1, 0, 0, 0}, 0, {5, 5, 5, 5}},  // (1 * 160) >> 5
        {{1, 0, 0, 0}, 6, {10, 10, 10, 10}},  {{0, 1, 0, 0}, 0, {5, -5, 5, -5}},
        {{-1, 0, 0, 0}, 0, {-5, -5, -5, -5}}, {{0, 0, 0, 0}, 51, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        int16_t dc[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        DequantChromaDc2x2(dc, c.qp);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(dc[i], c.out[i]) << "qp " << c.qp << " i " << i;
    }
}

// The inverse against clause 8.5.11.2 over random levels, including hostile
// ones whose full product leaves 32 bits: the stored value is the low 16 bits.
TEST(ChromaDc, DequantMatchesStandard) {
    std::mt19937 rng(77);
    for (int n = 0; n < 20000; ++n) {
        const uint32_t qp = rng() % 52;
        int16_t dc[4];
        // Odd rounds draw from the whole int16_t range, even rounds from -128 to 127.
        const int range = n % 2 ? 65536 : 256;
        for (int i = 0; i < 4; ++i) dc[i] = static_cast<int16_t>(int(rng() % range) - range / 2);
        const int64_t f[4] = {dc[0] + dc[1] + dc[2] + dc[3], dc[0] - dc[1] + dc[2] - dc[3],
                              dc[0] + dc[1] - dc[2] - dc[3], dc[0] - dc[1] - dc[2] + dc[3]};
        DequantChromaDc2x2(dc, qp);
        // At qp 0 this is 16 * 10 = 160, the factor in the cases above; it doubles every six qp
        // steps.
        const int64_t scale = int64_t{16 * velto_test::kV4[qp % 6][0]} << (qp / 6);
        // Only bits 5 to 20 of the product reach the stored value, so wrapping at 32 bits does not
        // change it.
        for (int i = 0; i < 4; ++i) ASSERT_EQ(dc[i], static_cast<int16_t>((f[i] * scale) >> 5)) << qp;
    }
}

// Tables are indexed by qp / 6, then 0 for inter or 1 for intra, then coefficient position. For
// 4x4 inter blocks position 0 rounds by a third, 32768 / 3 = 10922, and the rest by a sixth, 5461.
TEST(ChromaDc, RoundingTables) {
    InitQuantRoundingTables();
    for (int p = 0; p < 16; ++p) {
        EXPECT_EQ(g_QuantRound4x4[0][0][p], p == 0 ? 10922u : 5461u) << p;
        EXPECT_EQ(g_QuantRound4x4[0][1][p], 10922u) << p;
    }
    for (int p = 0; p < 64; ++p) {
        const uint32_t inter = p == 0 ? 21845u : (p == 1 || p == 8 || p == 9) ? 16384u : 10922u;
        EXPECT_EQ(g_QuantRound8x8[0][0][p], inter) << p;
        EXPECT_EQ(g_QuantRound8x8[0][1][p], 21845u) << p;
    }
    // Every row is the same fractions of 2^qbits.
    for (int d = 0; d < 9; ++d) {
        EXPECT_EQ(g_QuantRound4x4[d][1][5], (1u << (15 + d)) / 3) << d;
        EXPECT_EQ(g_QuantRound4x4[d][0][5], static_cast<uint32_t>(std::floor((1u << (15 + d)) / 6.0))) << d;
        // Position 9 is one of the 8x8 inter positions that round by a quarter: 2^(16 + d) / 4 =
        // 2^(14 + d).
        EXPECT_EQ(g_QuantRound8x8[d][0][9], 1u << (14 + d)) << d;
        EXPECT_EQ(g_QuantRound8x8[d][1][63], (1u << (16 + d)) / 3) << d;
    }
    // A second build leaves the values in place.
    const uint32_t before = g_QuantRound8x8[8][1][0];
    InitQuantRoundingTables();
    EXPECT_EQ(g_QuantRound8x8[8][1][0], before);
}

}  // namespace
