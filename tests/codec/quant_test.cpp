// Forward transforms and quantisation, and the generated tables they use.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel_check.h"
#include "kernels/chroma_dc.h"
#include "kernels/kernel_tables.h"
#include "kernels/transform.h"
#include "residual_reference.h"

using namespace VELTO;
using namespace velto_test;
using kernel_check::Rng;

namespace {

// Room for one 8x8 block, or for four 4x4 blocks of 16 coefficients with block k starting at 16 *
// k. It has no initialiser, so a plain local starts with indeterminate values.
struct alignas(16) Coef {
    int16_t v[64];
};

// The models read g_QuantRound4x4 and g_QuantRound8x8, so SetUp fills the rounding tables before
// each TEST_F body runs. The plain TEST cases in this file do not read them.
class Quant : public ::testing::Test {
  protected:
    void SetUp() override { InitQuantRoundingTables(); }
};

// The multipliers by position class.
constexpr int kMf4[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                            {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};

// Picks the column by parity: both indices even is 0, both odd is 1, mixed is 2. For m = 0,
// position (1, 1) gives 5243 and (0, 1) gives 8066.
int Mf4(int m, int i, int j) { return kMf4[m][(i % 2 == 0 && j % 2 == 0) ? 0 : (i % 2 && j % 2) ? 1 : 2]; }

// Forward core transform as the matrix product C X C^T.
void RefForward4x4(const int* x, int64_t* y) {
    // Rows 1 to 3 each sum to zero, so a constant residual r leaves only y[0], which is 4 * 4 * r
    // = 16r. There are no shifts, so negating x negates y exactly.
    static const int C[4][4] = {{1, 1, 1, 1}, {2, 1, -1, -2}, {1, -1, -1, 1}, {1, -2, 2, -1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            int64_t s = 0;
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b) s += C[i][a] * x[4 * a + b] * C[j][b];
            y[4 * i + j] = s;
        }
}

// One pass of the 8-point forward butterfly, in 64-bit arithmetic.
void RefForward8(const int64_t* x, int step, int64_t* y) {
    // The step is the distance between samples: 1 runs along a row, 8 down a column. The first
    // half of a holds sums of mirrored samples and feeds the even outputs; the second half holds
    // differences and feeds the odd ones.
    int64_t a[8], b[8];
    for (int k = 0; k < 4; ++k) {
        a[k] = x[k * step] + x[(7 - k) * step];
        a[4 + k] = x[k * step] - x[(7 - k) * step];
    }
    b[0] = a[0] + a[3], b[1] = a[1] + a[2], b[2] = a[0] - a[3], b[3] = a[1] - a[2];
    b[4] = a[5] + a[6] + (a[4] + (a[4] >> 1));
    b[5] = a[4] - a[7] - (a[6] + (a[6] >> 1));
    b[6] = a[4] + a[7] - (a[5] + (a[5] >> 1));
    b[7] = a[5] - a[6] + (a[7] + (a[7] >> 1));
    // The right shifts round down, so -3 >> 1 is -2. The result therefore depends on where each
    // shift stands, and the terms can't be regrouped freely.
    const int64_t out[8] = {b[0] + b[1], b[4] + (b[7] >> 2), b[2] + (b[3] >> 1), b[5] + (b[6] >> 2),
                            b[0] - b[1], b[6] - (b[5] >> 2), (b[2] >> 1) - b[3], (b[4] >> 2) - b[7]};
    for (int k = 0; k < 8; ++k) y[k * step] = out[k];
}

// Quantises the magnitude and puts the sign back afterwards, so w and -w give opposite levels;
// shifting a negative product would round the other way. With w = -64, mf = 13107, f = 21845 and
// qbits = 16, 860693 >> 16 is 13, and the result is -13.
int64_t RefQuant(int64_t w, int64_t mf, int64_t f, int qbits) {
    const int64_t level = (std::llabs(w) * mf + f) >> qbits;
    return w < 0 ? -level : level;
}

// Returns an index in scan order, not a raster position, and -1 when all n coefficients are zero.
int RefLast(const int16_t* c, const uint8_t* scan, int n) {
    for (int i = n - 1; i >= 0; --i)
        if (c[scan[i]]) return i;
    return -1;
}

// Mode 0 gives full-range noise, 1 all zeros, 2 all 255, and 3 values from 128 to 136. Choosing
// the modes of cur and pred separately covers residuals of a constant 255 or -255 as well as small
// ones. Modes 1 and 2 draw nothing from rng, so changing a mode shifts the later random cases.
void RandomBlock(Rng& rng, Plane& p, int n, int mode) {
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            p.px(y, x) = static_cast<uint8_t>(mode == 0   ? rng() & 255
                                              : mode == 1 ? 0
                                              : mode == 2 ? 255
                                                          : 128 + rng() % 9);
}

TEST(Tables, MatchTheirDefinitions) {
    for (int qp = 0; qp < 52; ++qp) {
        EXPECT_EQ(kQpDiv6[qp], qp / 6);
        EXPECT_EQ(kQpMod6[qp], qp % 6);
    }
    for (int m = 0; m < 6; ++m) {
        for (int p = 0; p < 16; ++p) {
            // The flat scale is 16 times the norm factor; p / 4 is the row and p % 4 the column of
            // a raster index.
            EXPECT_EQ(kLevelScale4x4[m][p], 16 * NormAdjust4(m, p / 4, p % 4));
            EXPECT_EQ(kQuantMf4x4[m][p], Mf4(m, p / 4, p % 4));
        }
        for (int p = 0; p < 64; ++p) EXPECT_EQ(kLevelScale8x8[m][p], 16 * NormAdjust8(m, p / 8, p % 8));
    }
    EXPECT_EQ(kQuantMf8x8[0][0], 13107);
    EXPECT_EQ(kQuantMf8x8[0][9], 11428);   // both odd
    EXPECT_EQ(kQuantMf8x8[5][18], 11570);  // (2, 2)
    EXPECT_EQ(kQuantMf8x8[2][1], 9675);    // (0, 1)
    EXPECT_EQ(kQuantMf8x8[4][2], 10486);   // (0, 2)
    EXPECT_EQ(kQuantMf8x8[3][10], 11259);  // (1, 2)
    const uint8_t zz4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
    EXPECT_EQ(std::memcmp(kZigZag4x4, zz4, 16), 0);
    // The position table must invert the scan. Since this holds for every i, it also proves that
    // no raster position occurs twice in the scan.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(kZigzagPos4x4[kZigZag4x4[i]], i);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(kZigzagPos8x8[kZigZag8x8[i]], i);
    // Fixes the direction of the scan: entry 2 is raster 8, which is row 1, column 0, so the scan
    // turns down the first column after (0, 1).
    EXPECT_EQ(kZigZag8x8[2], 8);
    EXPECT_EQ(kZigZag8x8[63], 63);
    // Deblocking rows from indexA 15; chroma QP with its offset of 12.
    EXPECT_EQ(kDeblockAlpha[0], 0);
    // Row r belongs to indexA 15 + r, so row 1 is 16 and row 36 is 51, the last one.
    EXPECT_EQ(kDeblockAlpha[1], 4);
    EXPECT_EQ(kDeblockBeta[1], 2);
    EXPECT_EQ(kDeblockAlpha[36], 255);
    EXPECT_EQ(kDeblockBeta[36], 18);
    const uint8_t tcFirst[4] = {255, 0, 0, 0}, tcLast[4] = {255, 13, 17, 25};
    EXPECT_EQ(std::memcmp(kDeblockTc0[0], tcFirst, 4), 0);
    EXPECT_EQ(std::memcmp(kDeblockTc0[1], tcFirst, 4), 0);
    EXPECT_EQ(std::memcmp(kDeblockTc0[36], tcLast, 4), 0);
    EXPECT_EQ(kChromaQp[0], 0);
    EXPECT_EQ(kChromaQp[12 + 29], 29);
    EXPECT_EQ(kChromaQp[12 + 30], 29);
    EXPECT_EQ(kChromaQp[12 + 51], 39);
    // Index 75 stands for a QP of 63 and index 0 for -12. Both lie outside 0 to 51 and take the
    // values of the ends, 39 and 0.
    EXPECT_EQ(kChromaQp[75], 39);
}

TEST_F(Quant, Forward4x4MatchesModel) {
    Rng rng(6601);
    for (int n = 0; n < 20000; ++n) {
        const int qp = rng() % 52, sel = rng() & 1;
        // Strides run from 4, where the rows are packed, to 43, odd ones included, so the kernel
        // can't rely on aligned rows.
        const int stride = 4 + rng() % 40;
        Plane cur(4, stride, 1), pred(4, stride, 1);
        RandomBlock(rng, cur, 4, rng() % 4);
        RandomBlock(rng, pred, 4, rng() % 4);
        int x[16];
        for (int k = 0; k < 16; ++k) x[k] = cur.px(k / 4, k % 4) - pred.px(k / 4, k % 4);
        int64_t y[16];
        RefForward4x4(x, y);
        // Every third case passes a DC destination. The kernel must then store the unquantised DC
        // there and treat coefficient 0 as zero, which is why the model replaces w by 0 at k = 0.
        const bool withDc = n % 3 == 0;
        Coef c;
        int16_t dc = 0;
        const int last = Dsp::ForwardTransformQuant4x4(cur.at(), stride, pred.at(), stride, qp, sel, c.v,
                                                       withDc ? &dc : nullptr);
        const int q = qp / 6, m = qp % 6;
        for (int k = 0; k < 16; ++k) {
            const int64_t w = withDc && k == 0 ? 0 : y[k];
            ASSERT_EQ(c.v[k], RefQuant(w, Mf4(m, k / 4, k % 4), g_QuantRound4x4[q][sel][k], 15 + q)) << n;
        }
        if (withDc) {
            // The raw DC is at most 16 * 255 = 4080 in magnitude, so it fits the 16-bit
            // destination.
            ASSERT_EQ(dc, y[0]);
        }
        // The levels were just matched against the model, so scanning the kernel's own output
        // gives a valid expected index.
        ASSERT_EQ(last, RefLast(c.v, kZigZag4x4, 16));
    }
}

// The quad form equals four single blocks at their offsets.
TEST_F(Quant, QuadEqualsFourBlocks) {
    Rng rng(6602);
    for (int n = 0; n < 5000; ++n) {
        const int qp = rng() % 52, sel = rng() & 1, stride = 8 + rng() % 40;
        Plane cur(8, stride, 1), pred(8, stride, 1);
        RandomBlock(rng, cur, 8, rng() % 4);
        RandomBlock(rng, pred, 8, rng() % 4);
        const bool withDc = rng() & 1;
        Coef quad, one;
        int8_t last[4];
        int16_t dc[4] = {0, 0, 0, 0};  // dcBottom two entries after dcTop
        Dsp::ForwardTransformQuantQuad(cur.at(), stride, pred.at(), stride, qp, quad.v, last, sel,
                                       withDc ? dc : nullptr, withDc ? dc + 2 : nullptr);
        for (int k = 0; k < 4; ++k) {
            // Blocks go left to right, then top to bottom. With stride 20, block 3 starts at 4 + 4
            // * 20 = 84.
            const int off = 4 * (k & 1) + 4 * (k >> 1) * stride;
            int16_t d1 = 0;
            const int l = Dsp::ForwardTransformQuant4x4(cur.at() + off, stride, pred.at() + off, stride, qp,
                                                        sel, one.v, withDc ? &d1 : nullptr);
            ASSERT_EQ(last[k], l);
            ASSERT_EQ(std::memcmp(quad.v + 16 * k, one.v, 32), 0);
            if (withDc) {
                ASSERT_EQ(dc[k], d1);
            }
        }
    }
}

TEST_F(Quant, Forward8x8Levels) {
    // The forward 8x8 transform of a constant residual is its DC alone: 64 x r.
    for (int r : {-255, -1, 1, 7, 255}) {
        Plane cur(8, 8, 1), pred(8, 8, 1);
        for (int k = 0; k < 64; ++k) {
            // Samples are unsigned, so a negative r goes into pred as -r while cur stays 0; the
            // difference is r in either case.
            cur.px(k / 8, k % 8) = static_cast<uint8_t>(r > 0 ? r : 0);
            pred.px(k / 8, k % 8) = static_cast<uint8_t>(r > 0 ? 0 : -r);
        }
        Coef c;
        // qp 0, intra: (64|r| * 13107 + 2^16 / 3) >> 16.
        const int last = Dsp::ForwardTransformQuant8x8(cur.at(), 8, pred.at(), 8, 0, 1, c.v);
        // For |r| = 1 this is 860693 >> 16 = 13, and for 255 it is 3264. The product stays near
        // 214 million, within int.
        const int level = (64 * std::abs(r) * 13107 + 21845) >> 16;
        EXPECT_EQ(c.v[0], r < 0 ? -level : level) << r;
        for (int k = 1; k < 64; ++k) EXPECT_EQ(c.v[k], 0) << r;
        EXPECT_EQ(last, 0);
    }
    // Random blocks against the model of the 8x8 butterfly, multipliers,
    // offsets and qbits 16 + qp / 6.
    Rng rng(6603);
    for (int n = 0; n < 5000; ++n) {
        const int qp = rng() % 52, sel = rng() & 1;
        Plane cur(8, 16, 1), pred(8, 16, 1);
        RandomBlock(rng, cur, 8, rng() % 4);
        RandomBlock(rng, pred, 8, rng() % 4);
        int64_t x[64], t[64], y[64];
        for (int k = 0; k < 64; ++k) x[k] = cur.px(k / 8, k % 8) - pred.px(k / 8, k % 8);
        // Rows go first into t, then columns into y. The shifts in the butterfly round, so
        // swapping the passes could change the results.
        for (int i = 0; i < 8; ++i) RefForward8(x + 8 * i, 1, t + 8 * i);
        for (int j = 0; j < 8; ++j) RefForward8(t + j, 8, y + j);
        Coef c;
        const int last = Dsp::ForwardTransformQuant8x8(cur.at(), 16, pred.at(), 16, qp, sel, c.v);
        const int q = qp / 6;
        for (int k = 0; k < 64; ++k)
            ASSERT_EQ(c.v[k], RefQuant(y[k], kQuantMf8x8[qp % 6][k], g_QuantRound8x8[q][sel][k], 16 + q))
                << n;
        ASSERT_EQ(last, RefLast(c.v, kZigZag8x8, 64));
    }
}

// Negating a 4x4 residual negates every level.
TEST_F(Quant, Forward4x4IsSymmetric) {
    Rng rng(6606);
    for (int n = 0; n < 5000; ++n) {
        const int qp = rng() % 52, sel = rng() & 1;
        Plane cur(4, 16, 1), pred(4, 16, 1);
        RandomBlock(rng, cur, 4, rng() % 4);
        RandomBlock(rng, pred, 4, rng() % 4);
        Coef a, b;
        const int la = Dsp::ForwardTransformQuant4x4(cur.at(), 16, pred.at(), 16, qp, sel, a.v, nullptr);
        // Swapping cur and pred negates the residual. Zero levels then fall at the same positions,
        // so the last index must agree too.
        const int lb = Dsp::ForwardTransformQuant4x4(pred.at(), 16, cur.at(), 16, qp, sel, b.v, nullptr);
        for (int k = 0; k < 16; ++k) ASSERT_EQ(a.v[k], -b.v[k]);
        ASSERT_EQ(la, lb);
    }
}

TEST_F(Quant, EdgeCases) {
    Rng rng(6604);
    Plane cur(8, 16, 1), pred(8, 16, 1);
    RandomBlock(rng, cur, 8, 0);
    Coef c;
    int8_t last[4];
    // With no residual only the rounding offset remains, and it must not reach a level by itself
    // at any QP or for either value of sel.
    for (int qp = 0; qp < 52; ++qp) {
        for (int sel = 0; sel < 2; ++sel) {  // cur equal to pred: nothing
            EXPECT_EQ(Dsp::ForwardTransformQuant4x4(cur.at(), 16, cur.at(), 16, qp, sel, c.v, nullptr), -1);
            EXPECT_EQ(Dsp::ForwardTransformQuant8x8(cur.at(), 16, cur.at(), 16, qp, sel, c.v), -1);
            Dsp::ForwardTransformQuantQuad(cur.at(), 16, cur.at(), 16, qp, c.v, last, sel, nullptr, nullptr);
            for (int k = 0; k < 4; ++k) EXPECT_EQ(last[k], -1);
        }
    }
    // A constant residual with a DC destination: no levels, DC = 16 x residual.
    for (int k = 0; k < 16; ++k) {
        cur.px(k / 4, k % 4) = 100;
        pred.px(k / 4, k % 4) = 93;
    }
    int16_t dc = 0;
    // The residual is 100 - 93 = 7 everywhere, so all the energy is in the DC, 112. As that goes
    // to dc, no level is left and the result is -1 rather than 0.
    EXPECT_EQ(Dsp::ForwardTransformQuant4x4(cur.at(), 16, pred.at(), 16, 0, 1, c.v, &dc), -1);
    EXPECT_EQ(dc, 16 * 7);
    // qp 51 (qbits 23): a residual of 1 in one sample quantises to nothing.
    cur.px(1, 2) = 94;
    // Only k = 6, which is (1, 2), differs: 94 against 91. The largest coefficient is 3 * 2 * 2 =
    // 12 in magnitude, at (3, 3), and 12 * 3647 = 43764 is far below 2^23.
    for (int k = 0; k < 16; ++k) pred.px(k / 4, k % 4) = cur.px(k / 4, k % 4) - (k == 6 ? 3 : 0);
    EXPECT_EQ(Dsp::ForwardTransformQuant4x4(cur.at(), 16, pred.at(), 16, 51, 1, c.v, nullptr), -1);
}

TEST(LastSignificant, ScanPositions) {
    struct Case {
        int raster, scan;
    } cases[] = {{0, 0}, {1, 1}, {4, 2}, {15, 15}, {8, 3}, {3, 6}, {12, 9}};
    for (const Case& c : cases) {
        Coef k{};
        // A negative level must count as significant, so the test is for non-zero and not for
        // greater than zero.
        k.v[c.raster] = -1;
        EXPECT_EQ(Dsp::LastSignificant4x4(k.v), c.scan) << c.raster;
        k.v[0] = 5;  // an earlier level does not change the result
        EXPECT_EQ(Dsp::LastSignificant4x4(k.v), c.scan) << c.raster;
    }
    Coef none{};
    EXPECT_EQ(Dsp::LastSignificant4x4(none.v), -1);
}

TEST_F(Quant, LumaDcMatchesModel) {
    Rng rng(6605);
    for (int n = 0; n < 20000; ++n) {
        const int qp = rng() % 52;
        Coef c;
        // Inputs cover -4080 to 4080, the range of a 4x4 block's raw DC.
        for (int k = 0; k < 16; ++k) c.v[k] = static_cast<int16_t>(int(rng() % 8161) - 4080);
        int64_t t[16], f[16];
        for (int i = 0; i < 4; ++i) {
            // The model has to be computed before the kernel runs, because the kernel overwrites
            // c.v with the levels.
            const int64_t x[4] = {c.v[4 * i], c.v[4 * i + 1], c.v[4 * i + 2], c.v[4 * i + 3]};
            // The halving is done in the row pass and rounds down, so it can't be moved to the
            // column pass. It bounds t by 8160 and f by 32640, which still fits 16 bits.
            t[4 * i] = (x[0] + x[1] + x[2] + x[3]) >> 1;
            t[4 * i + 1] = (x[0] + x[1] - x[2] - x[3]) >> 1;
            t[4 * i + 2] = (x[0] - x[1] - x[2] + x[3]) >> 1;
            t[4 * i + 3] = (x[0] - x[1] + x[2] - x[3]) >> 1;
        }
        for (int j = 0; j < 4; ++j) {
            f[j] = t[j] + t[4 + j] + t[8 + j] + t[12 + j];
            f[4 + j] = t[j] + t[4 + j] - t[8 + j] - t[12 + j];
            f[8 + j] = t[j] - t[4 + j] - t[8 + j] + t[12 + j];
            f[12 + j] = t[j] - t[4 + j] + t[8 + j] - t[12 + j];
        }
        const int last = Dsp::ForwardTransformQuantLumaDc(c.v, qp);
        // One bit more than the 15 + qp / 6 of the 4x4 levels. Every position uses the multiplier
        // of class 0, and the offset is a third of a step, without a selector.
        const int qbits = 16 + qp / 6;
        for (int k = 0; k < 16; ++k)
            ASSERT_EQ(c.v[k], RefQuant(f[k], kMf4[qp % 6][0], (int64_t{1} << qbits) / 3, qbits)) << qp;
        ASSERT_EQ(last, RefLast(c.v, kZigZag4x4, 16));
    }
}

TEST_F(Quant, ForwardEqualsGeneric) {
    kernel_check::ForEachForm<Dsp::ForwardTransformQuant4x4Fn>(
        kSlotForwardTransformQuant4x4,
        [](const kernel_check::Form& form, Dsp::ForwardTransformQuant4x4Fn forward4x4,
           Dsp::ForwardTransformQuant4x4Fn) {
            const auto forwardQuad =
                kernel_check::Kernel<Dsp::ForwardTransformQuantQuadFn>(form, kSlotForwardTransformQuantQuad);
            const auto forward8x8 =
                kernel_check::Kernel<Dsp::ForwardTransformQuant8x8Fn>(form, kSlotForwardTransformQuant8x8);
            Rng rng(7701);
            for (int n = 0; n < 20000; ++n) {
                // The first 104 cases go through all 52 QPs twice, so none depends on the random
                // draw.
                const int qp = n < 104 ? n % 52 : rng() % 52, sel = rng() & 1;
                const int stride = 8 * (1 + rng() % 6) + (rng() & 1 ? 4 : 0);
                Plane cur(8, stride, 8), pred(8, stride, 8);
                RandomBlock(rng, cur, 8, rng() % 4);
                RandomBlock(rng, pred, 8, rng() % 4);
                Coef a, b;
                // Both arrays start with the same non-zero values, so an entry that just one
                // kernel writes shows up as a difference, also when no destination is passed.
                int16_t da[4] = {1, 2, 3, 4}, db[4] = {1, 2, 3, 4};
                const bool withDc = rng() & 1;
                ASSERT_EQ(
                    Dsp::ForwardTransformQuant4x4(cur.at(), stride, pred.at(), stride, qp, sel, a.v,
                                                  withDc ? da : nullptr),
                    forward4x4(cur.at(), stride, pred.at(), stride, qp, sel, b.v, withDc ? db : nullptr))
                    << n;
                // Compares 32 bytes, the 16 coefficients of one 4x4 block; the rest of a and b may
                // still be indeterminate in the first case.
                ASSERT_EQ(std::memcmp(a.v, b.v, 32), 0) << "4x4 case " << n;
                ASSERT_EQ(da[0], db[0]);
                // Strides that are an odd multiple of 4 are used for the 4x4 kernel alone; the
                // quad and 8x8 comparisons run on multiples of 8.
                if (stride % 8) continue;
                int8_t la[4], lb[4];
                Dsp::ForwardTransformQuantQuad(cur.at(), stride, pred.at(), stride, qp, a.v, la, sel,
                                               withDc ? da : nullptr, withDc ? da + 2 : nullptr);
                forwardQuad(cur.at(), stride, pred.at(), stride, qp, b.v, lb, sel, withDc ? db : nullptr,
                            withDc ? db + 2 : nullptr);
                ASSERT_EQ(std::memcmp(a.v, b.v, 128), 0) << "quad case " << n;
                ASSERT_EQ(std::memcmp(la, lb, 4), 0);
                ASSERT_EQ(std::memcmp(da, db, 8), 0);
                ASSERT_EQ(Dsp::ForwardTransformQuant8x8(cur.at(), stride, pred.at(), stride, qp, sel, a.v),
                          forward8x8(cur.at(), stride, pred.at(), stride, qp, sel, b.v));
                ASSERT_EQ(std::memcmp(a.v, b.v, 128), 0) << "8x8 case " << n;
            }
        });
}

TEST_F(Quant, LumaDcEqualsGeneric) {
    kernel_check::ForEachForm<Dsp::ForwardTransformQuantLumaDcFn>(
        kSlotForwardTransformQuantLumaDc,
        [](const kernel_check::Form&, Dsp::ForwardTransformQuantLumaDcFn forwardLumaDc,
           Dsp::ForwardTransformQuantLumaDcFn) {
            Rng rng(7702);
            for (int n = 0; n < 20000; ++n) {
                const int qp = n < 52 ? n : rng() % 52;
                Coef c;
                // Every fourth case is limited to 64 in magnitude, which bounds the transform by
                // 16 * 64 / 2 = 512. At QP 51 all levels then become zero, so the -1 result is
                // covered as well.
                const int range = n % 4 ? 4080 : 64;
                for (int k = 0; k < 16; ++k)
                    c.v[k] = static_cast<int16_t>(int(rng() % (2 * range + 1)) - range);
                // The kernel works in place, so each side needs its own copy of the input.
                Coef a = c, b = c;
                ASSERT_EQ(Dsp::ForwardTransformQuantLumaDc(a.v, qp), forwardLumaDc(b.v, qp));
                ASSERT_EQ(std::memcmp(a.v, b.v, 32), 0) << "case " << n;
            }
        });
}

}  // namespace
