// Deblocking kernels: the generic forms against a line model of the
// standard's edge filters, the NEON forms against the generic ones.
#include "kernels/deblock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel_check.h"
#include "kernels/kernel_tables.h"
#include "residual_reference.h"

using namespace VELTO;
using namespace velto_test;
using kernel_check::Rng;

namespace {

int Clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

// One line across an edge: p[i] and q[i] as the standard names them.
void ModelLine(int* p, int* q, int bS, int alpha, int beta, int tc0, bool chroma) {
    if (bS == 0) return;
    // All three comparisons are strict, so an alpha or beta of 0 turns the line off whatever its
    // samples are.
    if (!(std::abs(p[0] - q[0]) < alpha && std::abs(p[1] - p[0]) < beta && std::abs(q[1] - q[0]) < beta))
        return;
    // Every formula below works on the unfiltered samples. Without the copies, p[1] would be
    // computed from a p[0] that has already changed.
    const int P[4] = {p[0], p[1], p[2], p[3]}, Q[4] = {q[0], q[1], q[2], q[3]};
    const int ap = std::abs(P[2] - P[0]), aq = std::abs(Q[2] - Q[0]);
    if (bS < 4) {
        // Luma widens the limit by one for each smooth side: tc0 = 2 with ap and aq both below
        // beta gives 4. Chroma adds exactly 1 and ignores ap and aq.
        const int tc = chroma ? tc0 + 1 : tc0 + (ap < beta) + (aq < beta);
        // With P0 = P1 = 100 and Q0 = Q1 = 110 the raw delta is (40 - 10 + 4) >> 3 = 4, which tc
        // may then cut down.
        const int delta = Clip3(-tc, tc, ((((Q[0] - P[0]) << 2) + (P[1] - Q[1]) + 4) >> 3));
        p[0] = Clip3(0, 255, P[0] + delta);
        q[0] = Clip3(0, 255, Q[0] - delta);
        // The second sample is limited by tc0, not tc, so with tc0 = 0 it stays put even when p0
        // moves. It needs no clip to 0..255, because it only moves towards a mean of samples in
        // that range.
        if (!chroma && ap < beta)
            p[1] = P[1] + Clip3(-tc0, tc0, (P[2] + ((P[0] + Q[0] + 1) >> 1) - (P[1] << 1)) >> 1);
        if (!chroma && aq < beta)
            q[1] = Q[1] + Clip3(-tc0, tc0, (Q[2] + ((P[0] + Q[0] + 1) >> 1) - (Q[1] << 1)) >> 1);
        return;
    }
    // For alpha = 16 the step must be below 6. A larger one is taken for real picture content and
    // gets the short filter even at strength 4.
    const bool small = std::abs(P[0] - Q[0]) < ((alpha >> 2) + 2);
    // Each side decides for itself: a smooth one changes three samples, the other only the sample
    // next to the edge. Chroma always takes the short form.
    if (!chroma && ap < beta && small) {
        p[0] = (P[2] + 2 * P[1] + 2 * P[0] + 2 * Q[0] + Q[1] + 4) >> 3;
        p[1] = (P[2] + P[1] + P[0] + Q[0] + 2) >> 2;
        // p[3] is read here but never written, so a luma edge reads four samples on each side and
        // changes at most three.
        p[2] = (2 * P[3] + 3 * P[2] + P[1] + P[0] + Q[0] + 4) >> 3;
    } else {
        p[0] = (2 * P[1] + P[0] + Q[1] + 2) >> 2;
    }
    if (!chroma && aq < beta && small) {
        q[0] = (P[1] + 2 * P[0] + 2 * Q[0] + 2 * Q[1] + Q[2] + 4) >> 3;
        q[1] = (P[0] + Q[0] + Q[1] + Q[2] + 2) >> 2;
        q[2] = (2 * Q[3] + 3 * Q[2] + Q[1] + Q[0] + P[0] + 4) >> 3;
    } else {
        q[0] = (2 * Q[1] + Q[0] + P[1] + 2) >> 2;
    }
}

// One edge of `lines` lines; `per` lines share a bS / tc0 entry.
void ModelEdge(uint8_t* q0, int step, int d, int lines, int per, const uint8_t* bS, const uint8_t* tc0,
               int alpha, int beta, bool chroma) {
    for (int l = 0; l < lines; ++l) {
        // step walks along the edge and d crosses it: a vertical edge has step = stride and d = 1,
        // a horizontal one the reverse.
        uint8_t* s = q0 + l * step;
        // Chroma loads two samples per side. The other entries stay 0, which is harmless because
        // ap and aq do not affect the chroma result.
        const int depth = chroma ? 2 : 4;
        int p[4] = {0, 0, 0, 0}, q[4] = {0, 0, 0, 0};
        for (int i = 0; i < depth; ++i) p[i] = s[-(i + 1) * d], q[i] = s[i * d];
        ModelLine(p, q, bS[l / per], alpha, beta, tc0[l / per], chroma);
        for (int i = 0; i < depth; ++i) s[-(i + 1) * d] = uint8_t(p[i]), s[i * d] = uint8_t(q[i]);
    }
}

// Macroblock order: vertical edges left to right, then horizontal ones.
void ModelLumaMb(uint8_t* pix, int stride, const uint8_t* alpha, const uint8_t* beta, const uint8_t* tc0,
                 const uint8_t* bS) {
    // Thresholds are indexed 0 for the left edge, 1 for the top edge and 2 for internal ones.
    // Strengths 0 to 15 belong to the vertical edges, four to an edge, and 16 to 31 to the
    // horizontal ones.
    for (int e = 0; e < 4; ++e)
        ModelEdge(pix + 4 * e, stride, 1, 16, 4, bS + 4 * e, tc0 + 4 * e, alpha[e ? 2 : 0], beta[e ? 2 : 0],
                  false);
    // These edges read samples that the vertical pass has already changed, so swapping the two
    // loops would give different pictures.
    for (int e = 0; e < 4; ++e)
        ModelEdge(pix + 4 * e * stride, 1, stride, 16, 4, bS + 16 + 4 * e, tc0 + 16 + 4 * e, alpha[e ? 2 : 1],
                  beta[e ? 2 : 1], false);
}

// Chroma has edges at samples 0 and 4, which match luma edges 0 and 2, so strengths are read at 0,
// 8, 16 and 24. The tc0 values are packed without gaps, at 0, 4, 8 and 12.
void ModelChromaMb(uint8_t* pix, int stride, const uint8_t* alpha, const uint8_t* beta, const uint8_t* tc0,
                   const uint8_t* bS) {
    ModelEdge(pix, stride, 1, 8, 2, bS, tc0, alpha[0], beta[0], true);
    ModelEdge(pix + 4, stride, 1, 8, 2, bS + 8, tc0 + 4, alpha[2], beta[2], true);
    ModelEdge(pix, 1, stride, 8, 2, bS + 16, tc0 + 8, alpha[1], beta[1], true);
    ModelEdge(pix + 4 * stride, 1, stride, 8, 2, bS + 24, tc0 + 12, alpha[2], beta[2], true);
}

struct alignas(16) Bytes32 {
    uint8_t v[32];
};

// A picture area around one macroblock (n x n) with a 16-sample margin.
struct Area {
    int stride;
    Bytes bytes;
    // n + 32 rows leave 16 above and 16 below the block. The tests compare the whole buffer, so a
    // write into the margins shows up as well.
    Area(int n, int strideIn) : stride(strideIn), bytes((n + 32) * strideIn + 64) {}
    uint8_t* mb() { return bytes.data() + 16 * stride + 16; }
};

// Smooth content with steps at the block edges, so most lines pass the
// thresholds; sometimes noise or the clip edges.
void FillArea(Rng& rng, Area& a) {
    // Mode 1 is pure noise, modes 2 and 3 sit near 255 and 0 to provoke clipping, and mode 0 is
    // mid-range.
    const int mode = rng() % 4;
    const int base = mode == 2 ? 250 : mode == 3 ? 4 : 40 + rng() % 160;
    for (size_t i = 0; i < a.bytes.size(); ++i) {
        const int x = int(i % a.stride), y = int(i / a.stride);
        // Cells of 4x4 samples alternate between a spread of 2 and one of 8 around the base, so
        // each edge of the 4-sample grid has a calm cell on one side and a rougher one on the
        // other.
        int v = base + ((x / 4 + y / 4) % 2 ? int(rng() % 13) - 6 : 0) + int(rng() % 5) - 2;
        if (mode == 1) v = rng() & 255;
        a.bytes[i] = uint8_t(Clip3(0, 255, v));
    }
}

// Valid strengths: macroblock edges all 4 or all below 4, internal below 4.
void RandomStrengths(Rng& rng, uint8_t* bS) {
    // Starts with 0 to 3 everywhere, then raises the whole left or top edge to 4, so a 4 never
    // stands beside a lower strength on one edge. The last loop may clear any edge again,
    // including one just raised.
    for (int i = 0; i < 32; ++i) bS[i] = rng() % 4;
    for (int g : {0, 16})
        if (rng() % 3 == 0) std::memset(bS + g, 4, 4);
    for (int g = 0; g < 8; ++g)
        if (rng() % 4 == 0) std::memset(bS + 4 * g, 0, 4);
}

void RandomThresholds(Rng& rng, uint8_t* alpha, uint8_t* beta, const uint8_t* rows[3]) {
    for (int t = 0; t < 3; ++t) {
        // One index picks both alpha and the tc0 row, as the standard's indexA does, while beta
        // has its own. Slots are 0 left, 1 top, 2 internal.
        const int ia = rng() % 37, ib = rng() % 37;
        alpha[t] = kDeblockAlpha[ia];
        beta[t] = kDeblockBeta[ib];
        rows[t] = kDeblockTc0[ia];
    }
}

TEST(Deblock, LumaAndChromaMatchModel) {
    Rng rng(8801);
    for (int n = 0; n < 4000; ++n) {
        const int stride = 48 + 16 * (rng() % 3);
        Area a(16, stride);
        FillArea(rng, a);
        Area b = a;
        alignas(16) uint8_t alpha[4], beta[4], tc0[32], ctc0[16];
        const uint8_t* rows[3];
        RandomThresholds(rng, alpha, beta, rows);
        Bytes32 bS;
        RandomStrengths(rng, bS.v);
        // The table rows are passed as internal, left, top, which is why rows[2] comes first.
        Dsp::DeblockLumaTc0(tc0, bS.v, rows[2], rows[0], rows[1]);
        Dsp::DeblockLumaMb(a.mb(), stride, alpha, beta, tc0, bS.v);
        // The model takes the tc0 values the kernel has just made, so this comparison checks the
        // filters; the values themselves are checked in ClippingValues.
        ModelLumaMb(b.mb(), stride, alpha, beta, tc0, bS.v);
        ASSERT_EQ(a.bytes, b.bytes) << "luma case " << n;
        Dsp::DeblockChromaTc0(ctc0, bS.v, rows[2], rows[0], rows[1]);
        // Chroma runs on the same area, on top of the luma result. Both copies are equal at this
        // point, so a later difference comes from the chroma step.
        Dsp::DeblockChromaMb(a.mb(), stride, alpha, beta, ctc0, bS.v);
        ModelChromaMb(b.mb(), stride, alpha, beta, ctc0, bS.v);
        ASSERT_EQ(a.bytes, b.bytes) << "chroma case " << n;
    }
}

// One vertical luma edge of 16 lines, all with the same samples.
struct EdgeLines {
    // Each line holds p3, p2, p1, p0, q0, q1, q2, q3, so the stride is 8 and q0 is column 4.
    uint8_t s[16][8];
    void Set(const int (&v)[8]) {
        for (auto& line : s)
            for (int i = 0; i < 8; ++i) line[i] = uint8_t(v[i]);
    }
    uint8_t* q0() { return &s[0][4]; }
};

TEST(Deblock, EdgeCases) {
    const uint8_t tc0[4] = {0, 0, 0, 0}, bS2[4] = {2, 2, 2, 2};
    EdgeLines e;
    // Strict comparisons: |p0 - q0| == alpha and |p1 - p0| == beta change nothing.
    e.Set({100, 100, 100, 100, 110, 110, 110, 110});
    Dsp::FilterLumaEdge(e.q0(), 8, 1, 10, 20, tc0, bS2);
    EXPECT_EQ(e.s[0][3], 100);
    Dsp::FilterLumaEdgeStrong(e.q0(), 8, 1, 10, 20);
    EXPECT_EQ(e.s[0][3], 100);
    // Here p1 is 95 and p0 is 100, a difference of exactly beta, while the step of 2 across the
    // edge is well below alpha.
    e.Set({100, 100, 95, 100, 102, 102, 102, 102});
    Dsp::FilterLumaEdge(e.q0(), 8, 1, 10, 5, tc0, bS2);
    EXPECT_EQ(e.s[0][3], 100);
    // tc0 0 without ap / aq: unchanged; the chroma filter still moves p0 and q0 by 1.
    e.Set({0, 200, 100, 100, 104, 104, 0, 0});
    const uint8_t one[4] = {1, 1, 1, 1};
    // ap is 100 and aq is 104, both far above beta, so tc stays 0 and the delta is clipped to
    // nothing.
    Dsp::FilterLumaEdge(e.q0(), 8, 1, 10, 5, tc0, one);
    EXPECT_EQ(e.s[0][3], 100);
    EXPECT_EQ(e.s[0][4], 104);
    // The raw delta is (16 - 4 + 4) >> 3 = 2, and the chroma limit of 0 + 1 cuts it to 1, giving
    // 101 and 103.
    Dsp::FilterChromaEdge(e.q0(), 8, 1, 10, 5, tc0, one);
    EXPECT_EQ(e.s[0][3], 101);
    EXPECT_EQ(e.s[0][4], 103);
    // Clip1: delta 3 would take p0 to 257.
    e.Set({255, 255, 255, 254, 255, 238, 255, 255});
    const uint8_t tc3[4] = {3, 3, 3, 3};
    // The delta is (4 + 17 + 4) >> 3 = 3 within a tc of 5. p0 would become 254 + 3 = 257 and is
    // clipped, while q0 becomes 255 - 3 = 252. Beta is 18 because q1 and q0 differ by 17.
    Dsp::FilterLumaEdge(e.q0(), 8, 1, 40, 18, tc3, bS2);
    EXPECT_EQ(e.s[0][3], 255);
    EXPECT_EQ(e.s[0][4], 252);
    // Strong filter with |p0 - q0| == (alpha >> 2) + 2: three-tap form on both sides.
    e.Set({90, 90, 90, 90, 96, 96, 96, 96});
    Dsp::FilterLumaEdgeStrong(e.q0(), 8, 1, 16, 4);
    EXPECT_EQ(e.s[0][3], (2 * 90 + 90 + 96 + 2) >> 2);
    EXPECT_EQ(e.s[0][4], (2 * 96 + 96 + 90 + 2) >> 2);
    // These two checks tell the forms apart: the long filter would also give 92 for p0, but it
    // would move p1 to 92 as well.
    EXPECT_EQ(e.s[0][2], 90);
    EXPECT_EQ(e.s[0][5], 96);
}

TEST(Deblock, MacroblockEdgeChoice) {
    Rng rng(8802);
    alignas(16) uint8_t alpha[4] = {40, 40, 40, 0}, beta[4] = {10, 10, 10, 0}, tc0[32];
    std::memset(tc0, 2, sizeof tc0);
    struct Case {
        uint8_t bS[4];
        // One strength covers four rows, so strengths at entries 1 and 3 allow rows 4 to 7 and 12
        // to 15, which is 0xF0F0.
        uint16_t rowsChanged;  // bit r: row r may change
    } cases[] = {{{4, 4, 4, 4}, 0xFFFF}, {{0, 0, 0, 0}, 0}, {{0, 1, 0, 2}, 0xF0F0}};
    for (const Case& c : cases) {
        Area a(16, 64);
        for (int y = -16; y < 32; ++y)
            for (int x = -16; x < 32; ++x) a.mb()[y * 64 + x] = uint8_t(x < 0 ? 90 : 100);
        Area before = a;
        // All other strengths are zero, so only the left edge can act, and the flat area has its
        // single step of 10 exactly there.
        Bytes32 bS{};
        std::memcpy(bS.v, c.bS, 4);
        Dsp::DeblockLumaMb(a.mb(), 64, alpha, beta, tc0, bS.v);
        Area strong = before;
        // Strength 4 must send the left edge through the strong filter, so calling that filter
        // directly has to give the same bytes.
        if (c.bS[0] == 4) Dsp::FilterLumaEdgeStrong(strong.mb(), 64, 1, 40, 10);
        for (int y = 0; y < 16; ++y) {
            // Compares the eight samples p3 to q3 around the left edge.
            const bool changed = std::memcmp(&a.mb()[y * 64 - 4], &before.mb()[y * 64 - 4], 8) != 0;
            EXPECT_EQ(changed, ((c.rowsChanged >> y) & 1) != 0) << "row " << y << " bS " << int(c.bS[0]);
        }
        if (c.bS[0] == 4) {
            EXPECT_EQ(a.bytes, strong.bytes);
        }
    }
    // alpha 0 or beta 0 leaves every sample alone.
    Area a(16, 64);
    FillArea(rng, a);
    Area before = a;
    const uint8_t zeroA[4] = {0, 0, 0, 0}, someB[4] = {18, 18, 18, 18};
    Bytes32 bS;
    RandomStrengths(rng, bS.v);
    // Strength 4 on the left edge brings in the strong filter too, which must obey the same
    // thresholds.
    bS.v[0] = bS.v[1] = bS.v[2] = bS.v[3] = 4;
    Dsp::DeblockLumaMb(a.mb(), 64, zeroA, someB, tc0, bS.v);
    // The arrays swap roles here: alpha is 18 and beta is 0.
    Dsp::DeblockLumaMb(a.mb(), 64, someB, zeroA, tc0, bS.v);
    Dsp::DeblockChromaMb(a.mb(), 64, zeroA, someB, tc0, bS.v);
    EXPECT_EQ(a.bytes, before.bytes);
}

TEST(Deblock, ClippingValues) {
    const uint8_t* cur = kDeblockTc0[30];
    const uint8_t* left = kDeblockTc0[20];
    const uint8_t* top = kDeblockTc0[36];
    Bytes32 bS;
    // Strengths repeat 0, 1, 2, 3 along every edge, so the expected value at position i is entry i
    // % 4 of that edge's table row. The left edge is then overwritten with 4.
    for (int i = 0; i < 32; ++i) bS.v[i] = uint8_t(i % 4);
    std::memset(bS.v, 4, 4);
    alignas(16) uint8_t tc0[32], ctc0[16];
    Dsp::DeblockLumaTc0(tc0, bS.v, cur, left, top);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tc0[i], 255);  // bS 4 on the left edge
        EXPECT_EQ(tc0[16 + i], top[i]);
    }
    for (int i = 4; i < 16; ++i) EXPECT_EQ(tc0[i], cur[i % 4]);
    EXPECT_EQ(tc0[6], cur[2]);  // bS 2 on an internal edge
    Dsp::DeblockChromaTc0(ctc0, bS.v, cur, left, top);
    for (int i = 0; i < 4; ++i) {
        // For strength 4 chroma yields entry 0 of the row, where luma yields 255. Neither is used
        // for filtering, as the strong filter takes no tc0.
        EXPECT_EQ(ctc0[i], left[0]);
        EXPECT_EQ(ctc0[4 + i], cur[i]);
        EXPECT_EQ(ctc0[8 + i], top[i]);
        EXPECT_EQ(ctc0[12 + i], cur[i]);
    }
}

// Neighbour grids with rows -1..3 and columns -4..15 (stride 16), aligned as
// the decoder's cache: mv (0,0) on 16 bytes, the byte grids 4 past 8.
struct Grids {
    alignas(16) int16_t mv[2 * 16 * 6];
    alignas(16) uint8_t nzBytes[16 * 6 + 16];
    alignas(16) int8_t refBytes[16 * 6 + 16];
    // Skips one row of 16 and four columns, so block (x, y) is at x + 16 * y, its left neighbour
    // at -1 and its top one at -16.
    int16_t* mv0() { return mv + 2 * (16 + 4); }
    uint8_t* nz0() { return nzBytes + 16 + 4; }
    int8_t* ref0() { return refBytes + 16 + 4; }
};

// Coefficients on either side win over everything else. Otherwise the result is 1 for different
// references or a vector component that differs by 4 or more, else 0. Intra strengths are outside
// this model.
uint8_t ModelStrength(Grids& g, int q, int p) {
    if (g.nz0()[q] || g.nz0()[p]) return 2;
    const int16_t* a = g.mv0() + 2 * q;
    const int16_t* b = g.mv0() + 2 * p;
    return g.ref0()[q] != g.ref0()[p] || std::abs(a[0] - b[0]) >= 4 || std::abs(a[1] - b[1]) >= 4;
}

void RandomGrids(Rng& rng, Grids& g) {
    // A range of 1 keeps all differences at 2 or less, and a single reference makes all indices
    // equal, so zero strengths turn up as well as ones.
    const int mvRange = 1 + rng() % 12;
    for (auto& v : g.mv) v = int16_t(int(rng() % (2 * mvRange + 1)) - mvRange);
    for (auto& v : g.nzBytes) v = rng() % 8 == 0 ? uint8_t(1 + rng() % 16) : 0;
    const int refs = 1 + rng() % 3;
    for (auto& v : g.refBytes) v = int8_t(rng() % refs);
}

TEST(Deblock, StrengthsMatchModel) {
    Rng rng(8803);
    for (int n = 0; n < 20000; ++n) {
        Grids g;
        RandomGrids(rng, g);
        Bytes32 bS;
        // The filler is no valid strength, so a byte the kernel fails to write is caught.
        std::memset(bS.v, 0xEE, 32);
        const uint32_t any = Dsp::DeblockStrengths(bS.v, g.nz0(), g.ref0(), g.mv0());
        bool nonZero = false;
        for (int e = 0; e < 4; ++e)
            for (int k = 0; k < 4; ++k) {
                // For vertical edges e is the column and k the row; the horizontal check below
                // swaps them.
                ASSERT_EQ(bS.v[4 * e + k], ModelStrength(g, e + 16 * k, e - 1 + 16 * k)) << n;
                ASSERT_EQ(bS.v[16 + 4 * e + k], ModelStrength(g, k + 16 * e, k + 16 * (e - 1))) << n;
                nonZero = nonZero || bS.v[4 * e + k] || bS.v[16 + 4 * e + k];
            }
        ASSERT_EQ(any != 0, nonZero);
        Bytes32 edge;
        std::memset(edge.v, 0xEE, 32);
        uint32_t orOut = 0;
        Dsp::DeblockEdgeStrengths(edge.v, g.nz0(), g.ref0(), g.mv0(), &orOut);
        // The edge version writes only the left and top edges, bytes 0 to 3 and 16 to 19, and must
        // leave the filler everywhere else.
        for (int i = 0; i < 32; ++i) ASSERT_EQ(edge.v[i], (i & 15) < 4 ? bS.v[i] : 0xEE) << i;
        uint32_t w0, w1;
        std::memcpy(&w0, bS.v, 4);
        std::memcpy(&w1, bS.v + 16, 4);
        // The OR output has to match exactly, whereas the return value of DeblockStrengths is only
        // tested for zero or not.
        ASSERT_EQ(orOut, w0 | w1);
    }
}

TEST(Deblock, StrengthCases) {
    Grids g{};
    Bytes32 bS;
    EXPECT_EQ(Dsp::DeblockStrengths(bS.v, g.nz0(), g.ref0(), g.mv0()), 0u);
    for (uint8_t v : bS.v) EXPECT_EQ(v, 0);
    g.mv0()[2 * (1 + 16 * 2) + 1] = 4;  // block (1, 2): a y difference of exactly 4
    Dsp::DeblockStrengths(bS.v, g.nz0(), g.ref0(), g.mv0());
    EXPECT_EQ(bS.v[4 * 1 + 2], 1);       // its left edge
    EXPECT_EQ(bS.v[4 * 2 + 2], 1);       // its right neighbour's left edge
    EXPECT_EQ(bS.v[16 + 4 * 2 + 1], 1);  // its top edge
    EXPECT_EQ(bS.v[16 + 4 * 3 + 1], 1);  // the block below
    EXPECT_EQ(bS.v[4 * 1 + 1], 0);
    // 3 is below the limit, so the ones from the vector disappear and only the coefficients count
    // from here on.
    g.mv0()[2 * (1 + 16 * 2) + 1] = 3;
    g.nz0()[2 + 16 * 1] = 1;  // block (2, 1) has coefficients
    Dsp::DeblockStrengths(bS.v, g.nz0(), g.ref0(), g.mv0());
    const int around[4] = {4 * 2 + 1, 4 * 3 + 1, 16 + 4 * 1 + 2, 16 + 4 * 2 + 2};
    int twos = 0;
    for (int i = 0; i < 32; ++i) twos += bS.v[i] == 2;
    // The exact count shows that one coded block affects its own left and top edges and those of
    // its right and lower neighbours, and nothing more.
    EXPECT_EQ(twos, 4);
    for (int i : around) EXPECT_EQ(bS.v[i], 2) << i;
}

TEST(DeblockForms, FiltersEqualGeneric) {
    kernel_check::ForEachForm<Dsp::DeblockMbFn>(
        kSlotDeblockLumaMb, [](const kernel_check::Form& form, Dsp::DeblockMbFn lumaMb, Dsp::DeblockMbFn) {
            // The companion kernels are fetched for the same form, so each form's tc0 values feed
            // its own filters.
            const auto lumaTc0 = kernel_check::Kernel<Dsp::DeblockTc0Fn>(form, kSlotDeblockLumaTc0);
            const auto chromaTc0 = kernel_check::Kernel<Dsp::DeblockTc0Fn>(form, kSlotDeblockChromaTc0);
            const auto chromaMb = kernel_check::Kernel<Dsp::DeblockMbFn>(form, kSlotDeblockChromaMb);
            Rng rng(9901);
            for (int n = 0; n < 20000; ++n) {
                const int stride = 32 + 16 * (rng() % 4);
                Area a(16, stride);
                FillArea(rng, a);
                Area b = a;
                alignas(16) uint8_t alpha[4], beta[4], tc0a[32], tc0b[32];
                const uint8_t* rows[3];
                RandomThresholds(rng, alpha, beta, rows);
                if (n % 50 == 0) alpha[rng() % 3] = 0;
                Bytes32 bS;
                RandomStrengths(rng, bS.v);
                Dsp::DeblockLumaTc0(tc0a, bS.v, rows[2], rows[0], rows[1]);
                lumaTc0(tc0b, bS.v, rows[2], rows[0], rows[1]);
                // Luma tc0 values may differ where the strength is 4, because the strong filter
                // does not read them. The chroma values must match in all 16 bytes.
                for (int i = 0; i < 32; ++i)
                    if (bS.v[i] != 4) {
                        ASSERT_EQ(tc0a[i], tc0b[i]) << i;
                    }
                Dsp::DeblockLumaMb(a.mb(), stride, alpha, beta, tc0a, bS.v);
                lumaMb(b.mb(), stride, alpha, beta, tc0b, bS.v);
                ASSERT_EQ(a.bytes, b.bytes) << "luma case " << n;
                Dsp::DeblockChromaTc0(tc0a, bS.v, rows[2], rows[0], rows[1]);
                chromaTc0(tc0b, bS.v, rows[2], rows[0], rows[1]);
                ASSERT_EQ(std::memcmp(tc0a, tc0b, 16), 0);
                uint8_t* chroma = a.mb() + (n % 2 ? 8 : 0);  // chroma blocks on 8-byte boundaries
                Dsp::DeblockChromaMb(chroma, stride, alpha, beta, tc0a, bS.v);
                // The same offset is applied to b, so both filters work at the same place in their
                // copies.
                chromaMb(b.mb() + (chroma - a.mb()), stride, alpha, beta, tc0b, bS.v);
                ASSERT_EQ(a.bytes, b.bytes) << "chroma case " << n;
            }
        });
}

TEST(DeblockForms, StrengthsEqualGeneric) {
    kernel_check::ForEachForm<Dsp::DeblockStrengthsFn>(
        kSlotDeblockStrengths,
        [](const kernel_check::Form& form, Dsp::DeblockStrengthsFn strengths, Dsp::DeblockStrengthsFn) {
            const auto edgeStrengths =
                kernel_check::Kernel<Dsp::DeblockEdgeStrengthsFn>(form, kSlotDeblockEdgeStrengths);
            Rng rng(9902);
            for (int n = 0; n < 20000; ++n) {
                Grids g;
                RandomGrids(rng, g);
                // Without coefficients the references and vectors alone decide, which is the path
                // a nonzero count would otherwise hide.
                if (n % 3 == 0) std::memset(g.nzBytes, 0, sizeof g.nzBytes);
                Bytes32 a, b;
                std::memset(a.v, 0xEE, 32);
                std::memset(b.v, 0xEE, 32);
                const uint32_t ra = Dsp::DeblockStrengths(a.v, g.nz0(), g.ref0(), g.mv0());
                const uint32_t rb = strengths(b.v, g.nz0(), g.ref0(), g.mv0());
                ASSERT_EQ(std::memcmp(a.v, b.v, 32), 0) << "case " << n;
                ASSERT_EQ(ra != 0, rb != 0);
                // Different start values make the comparison fail if either function leaves its
                // output unwritten.
                uint32_t oa = 1, ob = 2;
                std::memset(a.v, 0xEE, 32);
                std::memset(b.v, 0xEE, 32);
                Dsp::DeblockEdgeStrengths(a.v, g.nz0(), g.ref0(), g.mv0(), &oa);
                edgeStrengths(b.v, g.nz0(), g.ref0(), g.mv0(), &ob);
                ASSERT_EQ(std::memcmp(a.v, b.v, 32), 0) << "edge case " << n;
                ASSERT_EQ(oa, ob);
            }
        });
}

}  // namespace
