// Deblocking filter of 8-bit frame macroblocks, 4:2:0 chroma: the bS < 4 and
// bS 4 edge filters, clipping values per edge segment and the boundary
// strengths that motion and coefficients give.
#include "kernels/deblock.h"

#include <cstdlib>
#include <cstring>

#include "kernels/dsp_table.h"

namespace VELTO::Dsp {

namespace {

inline int Clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }
inline uint8_t Clip1(int v) { return static_cast<uint8_t>(Clip3(0, 255, v)); }

// Going through memcpy lets p have any alignment. The callers only OR the result or compare it
// with 0, so byte order has no effect.
inline uint32_t Word(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// s points at q0, the first sample past the edge, and d is the distance between samples across it,
// so s[-d] is p0. The comparisons are strict, so an alpha or beta of 0 switches the line off.
inline bool EdgeActive(const uint8_t* s, int d, int alpha, int beta) {
    return std::abs(s[-d] - s[0]) < alpha && std::abs(s[-2 * d] - s[-d]) < beta &&
           std::abs(s[d] - s[0]) < beta;
}

// Normal filter of one line; chroma lines change p0 and q0 only.
inline void FilterLine(uint8_t* s, int d, int alpha, int beta, int tc0, bool chroma) {
    if (!EdgeActive(s, d, alpha, beta)) return;
    // All samples are loaded before the first write because the p1 and q1 updates below need the
    // unfiltered p0 and q0. Three samples on each side must be readable, for chroma too.
    const int p2 = s[-3 * d], p1 = s[-2 * d], p0 = s[-d], q0 = s[0], q1 = s[d], q2 = s[2 * d];
    int tc;
    bool ap = false, aq = false;
    if (chroma) {
        tc = tc0 + 1;
    } else {
        ap = std::abs(p2 - p0) < beta;
        aq = std::abs(q2 - q0) < beta;
        // Each smooth side widens the clipping range by one, so tc runs from tc0 to tc0 + 2.
        tc = tc0 + ap + aq;
    }
    // With p2 = p1 = p0 = 60, q0 = q1 = q2 = 70, tc0 = 1 and both sides smooth, tc is 3. The raw
    // delta (40 - 10 + 4) >> 3 = 4 is clipped to 3, giving p0 = 63 and q0 = 67; p1 and q1 then
    // move by tc0 to 61 and 69.
    const int delta = Clip3(-tc, tc, (((q0 - p0) << 2) + (p1 - q1) + 4) >> 3);
    s[-d] = Clip1(p0 + delta);
    s[0] = Clip1(q0 - delta);
    // The bound here is tc0, not the widened tc, so p1 stays put when tc0 is 0. No Clip1 is
    // needed: the result lies between p1 and a mean of samples.
    if (ap)
        s[-2 * d] = static_cast<uint8_t>(p1 + Clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1));
    if (aq) s[d] = static_cast<uint8_t>(q1 + Clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1));
}

inline void StrongLine(uint8_t* s, int d, int alpha, int beta, bool chroma) {
    if (!EdgeActive(s, d, alpha, beta)) return;
    const int p1 = s[-2 * d], p0 = s[-d], q0 = s[0], q1 = s[d];
    if (chroma) {
        s[-d] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
        s[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
        return;
    }
    const int p3 = s[-4 * d], p2 = s[-3 * d], q2 = s[2 * d], q3 = s[3 * d];
    // The long filters need a small step across the edge: with alpha = 40 it must be below 12.
    // Each side then also has to be smooth by itself, so one side may get the long filter and the
    // other the short one.
    const bool small = std::abs(p0 - q0) < (alpha >> 2) + 2;
    if (small && std::abs(p2 - p0) < beta) {
        // Flat sides of 60 and 70 become 60 61 63 64 | 66 68 69 70 when both take the long filter.
        s[-d] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        s[-2 * d] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
        s[-3 * d] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
        s[-d] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (small && std::abs(q2 - q0) < beta) {
        s[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        s[d] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
        s[2 * d] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
        s[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
}

// One edge of a macroblock: strong filter on a macroblock edge of bS 4,
// otherwise the normal filter unless all four strengths are 0.
void FilterEdge(uint8_t* q0, int step, int d, int alpha, int beta, const uint8_t* tc0, const uint8_t* bS,
                bool mbEdge, bool chroma) {
    if (Word(bS) == 0) return;
    // bS[0] speaks for the whole edge, so a strength of 4 has to fill all four entries. The strong
    // filter takes no tc0.
    if (mbEdge && bS[0] == 4) {
        chroma ? FilterChromaEdgeStrong(q0, step, d, alpha, beta)
               : FilterLumaEdgeStrong(q0, step, d, alpha, beta);
    } else {
        chroma ? FilterChromaEdge(q0, step, d, alpha, beta, tc0, bS)
               : FilterLumaEdge(q0, step, d, alpha, beta, tc0, bS);
    }
}

// A difference of 3 in either component still counts as equal, 4 does not.
inline bool MvDiffers(const int16_t* a, const int16_t* b) {
    return std::abs(a[0] - b[0]) >= 4 || std::abs(a[1] - b[1]) >= 4;
}

// Strength between block q (grid offset) and its neighbour p.
inline uint8_t Strength(const uint8_t* nz, const int8_t* ref, const int16_t* mv, int q, int p) {
    // Coefficients in either block outrank motion. The result is 0, 1 or 2, never the 4 that
    // selects the strong filter.
    if (nz[q] | nz[p]) return 2;
    return ref[q] != ref[p] || MvDiffers(mv + 2 * q, mv + 2 * p) ? 1 : 0;
}

// Strengths of edge e of both directions into bS (entries 4e.. and 16+4e..).
void EdgePair(uint8_t* bS, const uint8_t* nz, const int8_t* ref, const int16_t* mv, int e) {
    // The block grid has a pitch of 16, with the left neighbour at -1 and the one above at -16.
    // For e = 2, k = 1, bS[9] compares blocks 18 and 17, and bS[25] blocks 33 and 17. Edge 0 reads
    // before the pointers passed in, so those entries must exist.
    for (int k = 0; k < 4; ++k) {
        bS[4 * e + k] = Strength(nz, ref, mv, e + 16 * k, e - 1 + 16 * k);
        bS[16 + 4 * e + k] = Strength(nz, ref, mv, k + 16 * e, k + 16 * (e - 1));
    }
}

}  // namespace

// step walks along the edge and d across it. Each strength and its tc0 cover four lines.
void FilterLumaEdge(uint8_t* q0, int step, int d, int alpha, int beta, const uint8_t* tc0,
                    const uint8_t* bS) {
    for (int line = 0; line < 16; ++line)
        if (bS[line >> 2]) FilterLine(q0 + line * step, d, alpha, beta, tc0[line >> 2], false);
}

void FilterLumaEdgeStrong(uint8_t* q0, int step, int d, int alpha, int beta) {
    for (int line = 0; line < 16; ++line) StrongLine(q0 + line * step, d, alpha, beta, false);
}

// A chroma edge has half the lines, so each strength covers two.
void FilterChromaEdge(uint8_t* q0, int step, int d, int alpha, int beta, const uint8_t* tc0,
                      const uint8_t* bS) {
    for (int line = 0; line < 8; ++line)
        if (bS[line >> 1]) FilterLine(q0 + line * step, d, alpha, beta, tc0[line >> 1], true);
}

void FilterChromaEdgeStrong(uint8_t* q0, int step, int d, int alpha, int beta) {
    for (int line = 0; line < 8; ++line) StrongLine(q0 + line * step, d, alpha, beta, true);
}

// alpha and beta hold three entries: 0 for the left edge, 1 for the top edge, 2 for the inner
// edges. Vertical edges must all be done before the horizontal ones, which filter their output;
// swapping the loops changes the picture.
void DeblockLumaMb(uint8_t* pix, int32_t stride, const uint8_t* alpha, const uint8_t* beta,
                   const uint8_t* tc0, const uint8_t* bS) {
    for (int e = 0; e < 4; ++e) {
        const int t = e == 0 ? 0 : 2;
        FilterEdge(pix + 4 * e, stride, 1, alpha[t], beta[t], tc0 + 4 * e, bS + 4 * e, e == 0, false);
    }
    for (int e = 0; e < 4; ++e) {
        const int t = e == 0 ? 1 : 2;
        FilterEdge(pix + 4 * e * stride, 1, stride, alpha[t], beta[t], tc0 + 16 + 4 * e, bS + 16 + 4 * e,
                   e == 0, false);
    }
}

// Chroma edges 0 and 4 lie on luma edges 0 and 8, hence the strengths at 0, 8, 16 and 24. tc0 is
// packed into 16 bytes, unlike the 32 of luma.
void DeblockChromaMb(uint8_t* pix, int32_t stride, const uint8_t* alpha, const uint8_t* beta,
                     const uint8_t* tc0, const uint8_t* bS) {
    FilterEdge(pix, stride, 1, alpha[0], beta[0], tc0, bS, true, true);
    FilterEdge(pix + 4, stride, 1, alpha[2], beta[2], tc0 + 4, bS + 8, false, true);
    FilterEdge(pix, 1, stride, alpha[1], beta[1], tc0 + 8, bS + 16, true, true);
    FilterEdge(pix + 4 * stride, 1, stride, alpha[2], beta[2], tc0 + 12, bS + 24, false, true);
}

void DeblockLumaTc0(uint8_t* tc0, const uint8_t* bS, const uint8_t* rowCur, const uint8_t* rowLeft,
                    const uint8_t* rowTop) {
    for (int i = 0; i < 4; ++i) {
        // The mask keeps the index within the four-entry row. Strength 4 maps to entry 0, which
        // goes unused when the edge takes the strong filter.
        tc0[i] = rowLeft[bS[i] & 3];
        tc0[16 + i] = rowTop[bS[16 + i] & 3];
    }
    for (int i = 4; i < 16; ++i) {
        tc0[i] = rowCur[bS[i] & 3];
        tc0[16 + i] = rowCur[bS[16 + i] & 3];
    }
}

void DeblockChromaTc0(uint8_t* tc0, const uint8_t* bS, const uint8_t* rowCur, const uint8_t* rowLeft,
                      const uint8_t* rowTop) {
    // The output order is left, inner vertical, top, inner horizontal, as DeblockChromaMb reads
    // it.
    for (int i = 0; i < 4; ++i) {
        tc0[i] = rowLeft[bS[i] & 3];
        tc0[4 + i] = rowCur[bS[8 + i] & 3];
        tc0[8 + i] = rowTop[bS[16 + i] & 3];
        tc0[12 + i] = rowCur[bS[24 + i] & 3];
    }
}

// The result is 0 exactly when all 32 strengths are 0.
int32_t DeblockStrengths(uint8_t* bS, const uint8_t* nonZero, const int8_t* refIdx, const int16_t* mv) {
    for (int e = 0; e < 4; ++e) EdgePair(bS, nonZero, refIdx, mv, e);
    uint32_t any = 0;
    for (int g = 0; g < 8; ++g) any |= Word(bS + 4 * g);
    return static_cast<int32_t>(any);
}

void DeblockEdgeStrengths(uint8_t* bS, const uint8_t* nonZero, const int8_t* refIdx, const int16_t* mv,
                          uint32_t* orOut) {
    // Only bS[0..3] and bS[16..19] are written; the inner entries keep their old contents.
    EdgePair(bS, nonZero, refIdx, mv, 0);
    *orOut = Word(bS) | Word(bS + 16);
}

}  // namespace VELTO::Dsp

namespace VELTO {

void InitDeblockKernelsC(DspTable& t) {
    t.deblockLumaMb = Dsp::DeblockLumaMb;
    t.deblockChromaMb = Dsp::DeblockChromaMb;
    t.deblockLumaTc0 = Dsp::DeblockLumaTc0;
    t.deblockChromaTc0 = Dsp::DeblockChromaTc0;
    t.deblockStrengths = Dsp::DeblockStrengths;
    t.deblockEdgeStrengths = Dsp::DeblockEdgeStrengths;
}

}  // namespace VELTO
