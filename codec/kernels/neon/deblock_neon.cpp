// NEON forms of the deblocking kernels. The edge filters work on eight lines
// at a time, one line per lane: vertical edges are transposed into lanes with
// interleaved lane loads (vld4) and back with vst4, horizontal edges read
// whole rows.
#include <arm_neon.h>

#include <cstring>
#include <utility>

#include "kernels/deblock.h"
#include "kernels/dsp_table.h"

namespace VELTO::Dsp {

namespace {

// Derives edge strengths and clipping limits for a macroblock, then filters its luma and chroma
// edges. The strength functions use a 32-byte layout, four bytes per edge, vertical edges in bytes
// 0 to 15 and horizontal ones from 16; the tc0 functions map strengths to limits, and the
// macroblock functions consume both. For filtering, samples on both sides of an edge are loaded
// into a Lines value, changed in place under lane masks, and stored back. Vertical edges go before
// horizontal ones, which therefore work on samples already filtered.
struct Lines {
    uint8x8_t p3, p2, p1, p0, q0, q1, q2, q3;
};

inline uint32_t Word(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Spreads the four per-segment bytes at p over eight lanes by index table.
inline uint8x8_t Spread(const uint8_t* p, uint64_t index) {
    // The word is repeated in both halves of the table, and each index byte picks the source byte
    // for its lane.
    return vtbl1_u8(vreinterpret_u8_u32(vdup_n_u32(Word(p))), vcreate_u8(index));
}

inline uint8x8_t ActiveMask(const Lines& l, uint8x8_t alpha, uint8x8_t beta) {
    // The comparisons are strict, so an alpha or beta of 0 switches the line off. Lanes come out
    // as 0xFF or 0, ready for vbsl.
    return vand_u8(vclt_u8(vabd_u8(l.p0, l.q0), alpha),
                   vand_u8(vclt_u8(vabd_u8(l.p1, l.p0), beta), vclt_u8(vabd_u8(l.q1, l.q0), beta)));
}

// Widening unsigned subtraction wraps modulo 2^16, and reading the result as signed restores the
// difference: 3 - 5 gives 0xFFFE, that is -2.
inline int16x8_t S16(uint16x8_t v) { return vreinterpretq_s16_u16(v); }

// p0 / q0 moved by delta = Clip3(-tc, tc, ((q0 - p0) * 4 + p1 - q1 + 4) >> 3).
inline void MoveP0Q0(Lines& l, uint8x8_t tc, uint8x8_t mask) {
    // For p1 = p0 = 10 and q0 = q1 = 20 delta is (40 - 10 + 4) >> 3 = 4; with tc = 2 it is clipped
    // to 2, giving p0 = 12 and q0 = 18.
    int16x8_t delta =
        vshrq_n_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(S16(vsubl_u8(l.q0, l.p0)), 2), S16(vsubl_u8(l.p1, l.q1))),
                              vdupq_n_s16(4)),
                    3);
    const int16x8_t t = S16(vmovl_u8(tc));
    delta = vminq_s16(vmaxq_s16(delta, vnegq_s16(t)), t);
    // The narrowing saturates to 0..255, so the moved samples need no separate clip.
    const uint8x8_t p0 = vqmovun_s16(vaddq_s16(S16(vmovl_u8(l.p0)), delta));
    const uint8x8_t q0 = vqmovun_s16(vsubq_s16(S16(vmovl_u8(l.q0)), delta));
    l.p0 = vbsl_u8(mask, p0, l.p0);
    l.q0 = vbsl_u8(mask, q0, l.q0);
}

// x1 + Clip3(-tc0, tc0, (x2 + ((p0 + q0 + 1) >> 1) - 2 x1) >> 1).
inline uint8x8_t MoveSecond(uint8x8_t x2, uint8x8_t x1, uint8x8_t avg, int16x8_t tc0) {
    // avg must be the rounded mean of p0 and q0 from before the edge samples move; the caller
    // computes it up front.
    int16x8_t d = vshrq_n_s16(vsubq_s16(S16(vaddl_u8(x2, avg)), S16(vshll_n_u8(x1, 1))), 1);
    d = vminq_s16(vmaxq_s16(d, vnegq_s16(tc0)), tc0);
    return vqmovun_s16(vaddq_s16(S16(vmovl_u8(x1)), d));
}

void LumaNormal(Lines& l, uint8x8_t alpha, uint8x8_t beta, uint8x8_t tc0, uint8x8_t bsMask) {
    const uint8x8_t mask = vand_u8(ActiveMask(l, alpha, beta), bsMask);
    // ap and aq mark lanes where the third sample is close to the edge sample. They already
    // include mask, so they can select p1 and q1 on their own.
    const uint8x8_t ap = vand_u8(vclt_u8(vabd_u8(l.p2, l.p0), beta), mask);
    const uint8x8_t aq = vand_u8(vclt_u8(vabd_u8(l.q2, l.q0), beta), mask);
    const uint8x8_t avg = vrhadd_u8(l.p0, l.q0);
    const int16x8_t t0 = S16(vmovl_u8(tc0));
    const uint8x8_t p1 = MoveSecond(l.p2, l.p1, avg, t0), q1 = MoveSecond(l.q2, l.q1, avg, t0);
    // Subtracting 0xFF modulo 256 adds 1, so each flagged side raises the limit: tc0 = 1 with both
    // flags set gives 3. The call reads l.p1 and l.q1, which is why their new values are stored
    // after it.
    MoveP0Q0(l, vsub_u8(vsub_u8(tc0, ap), aq), mask);  // ap and aq are 0 or -1
    l.p1 = vbsl_u8(ap, p1, l.p1);
    l.q1 = vbsl_u8(aq, q1, l.q1);
}

// Strong filter of one side: x0..x3 the side's samples, y0, y1 the other's.
inline void StrongSide(uint8x8_t& x0, uint8x8_t& x1, uint8x8_t& x2, uint8x8_t x3, uint8x8_t y0, uint8x8_t y1,
                       uint8x8_t strong, uint8x8_t mask) {
    // All sums are taken from the original samples before x0, x1 and x2 are assigned at the end.
    // The largest, 8 * 255 plus rounding, fits easily in 16 bits.
    const uint16x8_t s = vaddl_u8(x1, x0);  // x1 + x0
    const uint16x8_t s3 = vaddw_u8(s, y0);  // x1 + x0 + y0
    const uint16x8_t a0 = vaddq_u16(vaddq_u16(vshlq_n_u16(s3, 1), vaddl_u8(x2, y1)), vdupq_n_u16(4));
    const uint8x8_t n0 = vshrn_n_u16(a0, 3);                 // (x2 + 2x1 + 2x0 + 2y0 + y1 + 4) >> 3
    const uint8x8_t n1 = vrshrn_n_u16(vaddw_u8(s3, x2), 2);  // (x2 + x1 + x0 + y0 + 2) >> 2
    const uint16x8_t a2 = vaddq_u16(vaddq_u16(vshll_n_u8(x3, 1), vmull_u8(x2, vdup_n_u8(3))), s3);
    const uint8x8_t n2 = vrshrn_n_u16(a2, 3);  // (2x3 + 3x2 + x1 + x0 + y0 + 4) >> 3
    const uint8x8_t weak =
        vrshrn_n_u16(vaddq_u16(vshll_n_u8(x1, 1), vaddl_u8(x0, y1)), 2);  // (2x1 + x0 + y1 + 2) >> 2
    // x0 changes on every active lane, by the long or the short filter. strong is a subset of
    // mask, so x1 and x2 need no second test.
    x0 = vbsl_u8(mask, vbsl_u8(strong, n0, weak), x0);
    x1 = vbsl_u8(strong, n1, x1);
    x2 = vbsl_u8(strong, n2, x2);
}

void LumaStrong(Lines& l, uint8x8_t alpha, uint8x8_t beta, uint8x8_t smallLimit) {
    const uint8x8_t mask = ActiveMask(l, alpha, beta);
    // The long filter needs a small step across the edge on top of the normal activity test, and
    // each side then qualifies separately through sp and sq.
    const uint8x8_t small = vand_u8(vclt_u8(vabd_u8(l.p0, l.q0), smallLimit), mask);
    const uint8x8_t sp = vand_u8(vclt_u8(vabd_u8(l.p2, l.p0), beta), small);
    const uint8x8_t sq = vand_u8(vclt_u8(vabd_u8(l.q2, l.q0), beta), small);
    // The first StrongSide call overwrites the p samples, but the q side must still see the
    // unfiltered p0 and p1, so both calls read the far side from this copy.
    const Lines in = l;
    StrongSide(l.p0, l.p1, l.p2, in.p3, in.q0, in.q1, sp, mask);
    StrongSide(l.q0, l.q1, l.q2, in.q3, in.p0, in.p1, sq, mask);
}

void ChromaNormal(Lines& l, uint8x8_t alpha, uint8x8_t beta, uint8x8_t tc0, uint8x8_t bsMask) {
    // The limit is tc0 + 1, which is non-zero even for tc0 = 0, so bsMask is what keeps lines of
    // strength 0 unchanged. p1 and q1 are read but not moved.
    MoveP0Q0(l, vadd_u8(tc0, vdup_n_u8(1)), vand_u8(ActiveMask(l, alpha, beta), bsMask));
}

void ChromaStrong(Lines& l, uint8x8_t alpha, uint8x8_t beta) {
    const uint8x8_t mask = ActiveMask(l, alpha, beta);
    // For p1, p0, q0, q1 = 10, 12, 20, 22 the new p0 is (20 + 12 + 22 + 2) >> 2 = 14 and the new
    // q0 is (44 + 20 + 10 + 2) >> 2 = 19.
    const uint8x8_t p0 = vrshrn_n_u16(vaddq_u16(vshll_n_u8(l.p1, 1), vaddl_u8(l.p0, l.q1)), 2);
    const uint8x8_t q0 = vrshrn_n_u16(vaddq_u16(vshll_n_u8(l.q1, 1), vaddl_u8(l.q0, l.p1)), 2);
    l.p0 = vbsl_u8(mask, p0, l.p0);
    l.q0 = vbsl_u8(mask, q0, l.q0);
}

enum class Kind { kNone, kNormal, kStrong };

// Filter choice from the edge's four strengths: bit 2 of the first entry of a
// macroblock edge selects the strong filter, else any entry non-zero modulo 4
// the normal one.
inline Kind Choose(const uint8_t* bS, bool mbEdge) {
    const uint32_t w = Word(bS);
    if (w == 0) return Kind::kNone;
    // The first entry decides for the whole edge, so the four strengths of a macroblock edge must
    // be either all 4 or all below 4.
    if (mbEdge && (bS[0] & 4)) return Kind::kStrong;
    return (w & 0x03030303u) ? Kind::kNormal : Kind::kNone;
}

// The lowest byte is lane 0. Luma group 0 takes segments 0,0,0,0,1,1,1,1 and group 1 takes
// 2,2,2,2,3,3,3,3; chroma has two lines per segment, 0,0,1,1,2,2,3,3.
constexpr uint64_t kLumaIndex[2] = {0x0101010100000000ull, 0x0303030302020202ull};  // line / 4
constexpr uint64_t kChromaIndex = 0x0303020201010000ull;                            // line / 2

// The lane number of vld4_lane must be a compile-time constant, so the loop over eight lines is a
// fold over an integer sequence. Each step fills lane L and keeps the lanes loaded before.
template <int... L>
inline void LoadLanes(const uint8_t* p, int32_t stride, uint8x8x4_t& v, std::integer_sequence<int, L...>) {
    ((v = vld4_lane_u8(p + L * stride, v, L)), ...);
}

template <int... L>
inline void StoreLanes(uint8_t* p, int32_t stride, const uint8x8x4_t& v, std::integer_sequence<int, L...>) {
    (vst4_lane_u8(p + L * stride, v, L), ...);
}

constexpr auto kEight = std::make_integer_sequence<int, 8>();

// Eight lines across a vertical edge: p3..p0 and q0..q3 transposed into lanes.
template <typename Filter>
void Vertical8(uint8_t* q0, int32_t stride, Filter filter) {
    // Zeroed because a lane load merges into an existing register value. After loading, line L
    // holds its four bytes in lane L of val[0] to val[3].
    uint8x8x4_t p = {}, q = {};
    LoadLanes(q0 - 4, stride, p, kEight);
    LoadLanes(q0, stride, q, kEight);
    Lines l = {p.val[0], p.val[1], p.val[2], p.val[3], q.val[0], q.val[1], q.val[2], q.val[3]};
    filter(l);
    // p3 and q3 are not taken from the filter but are written back as loaded, so each line stores
    // all eight bytes around the edge.
    p.val[1] = l.p2, p.val[2] = l.p1, p.val[3] = l.p0;
    q.val[0] = l.q0, q.val[1] = l.q1, q.val[2] = l.q2;
    StoreLanes(q0 - 4, stride, p, kEight);
    StoreLanes(q0, stride, q, kEight);
}

// Chroma vertical edge: p1, p0, q0, q1 of eight lines.
template <typename Filter>
void VerticalChroma8(uint8_t* q0, int32_t stride, Filter filter) {
    uint8x8x4_t v = {};
    LoadLanes(q0 - 2, stride, v, kEight);
    Lines l = {};
    l.p1 = v.val[0], l.p0 = v.val[1], l.q0 = v.val[2], l.q1 = v.val[3];
    filter(l);
    // Chroma filters move just p0 and q0; p1 and q1 return to memory with their loaded values.
    v.val[1] = l.p0, v.val[2] = l.q0;
    StoreLanes(q0 - 2, stride, v, kEight);
}

// Eight columns across a horizontal edge: `depth` rows read and `written`
// rows stored on each side.
template <typename Filter>
void Horizontal8(uint8_t* q0, int32_t stride, int depth, int written, Filter filter) {
    // Rows beyond depth stay zero, so depth must cover what the filter reads: 4 for strong luma, 3
    // for normal luma, 2 for chroma.
    Lines l = {};
    // Indexed by distance from the edge, so entry i on the p side is the row i + 1 above q0.
    uint8x8_t* p[4] = {&l.p0, &l.p1, &l.p2, &l.p3};
    uint8x8_t* q[4] = {&l.q0, &l.q1, &l.q2, &l.q3};
    for (int i = 0; i < depth; ++i) {
        *p[i] = vld1_u8(q0 - (i + 1) * stride);
        *q[i] = vld1_u8(q0 + i * stride);
    }
    filter(l);
    // written is the number of rows the filter can change, one less than depth in each of the
    // calls here.
    for (int i = 0; i < written; ++i) {
        vst1_u8(q0 - (i + 1) * stride, *p[i]);
        vst1_u8(q0 + i * stride, *q[i]);
    }
}

// One luma edge of 16 lines: two groups of eight (rows for a vertical edge,
// columns for a horizontal one).
void LumaEdge(uint8_t* q0, int32_t stride, bool vertical, int alpha, int beta, const uint8_t* tc0,
              const uint8_t* bS, bool mbEdge) {
    const Kind kind = Choose(bS, mbEdge);
    // Returns before any sample is read, so an edge at the picture border is skipped by giving it
    // four zero strengths.
    if (kind == Kind::kNone) return;
    const uint8x8_t a = vdup_n_u8(static_cast<uint8_t>(alpha)), b = vdup_n_u8(static_cast<uint8_t>(beta));
    for (int g = 0; g < 2; ++g) {
        uint8_t* at = vertical ? q0 + 8 * g * stride : q0 + 8 * g;
        if (kind == Kind::kStrong) {
            // Threshold for the long filter: alpha = 40 gives 12.
            const uint8x8_t limit = vdup_n_u8(static_cast<uint8_t>((alpha >> 2) + 2));
            auto f = [&](Lines& l) { LumaStrong(l, a, b, limit); };
            vertical ? Vertical8(at, stride, f) : Horizontal8(at, stride, 4, 3, f);
        } else {
            const uint8x8_t t = Spread(tc0, kLumaIndex[g]);
            // Any non-zero strength turns its four lines on.
            const uint8x8_t m = vtst_u8(Spread(bS, kLumaIndex[g]), vdup_n_u8(0xFF));
            auto f = [&](Lines& l) { LumaNormal(l, a, b, t, m); };
            vertical ? Vertical8(at, stride, f) : Horizontal8(at, stride, 3, 2, f);
        }
    }
}

void ChromaEdge(uint8_t* q0, int32_t stride, bool vertical, int alpha, int beta, const uint8_t* tc0,
                const uint8_t* bS, bool mbEdge) {
    const Kind kind = Choose(bS, mbEdge);
    if (kind == Kind::kNone) return;
    const uint8x8_t a = vdup_n_u8(static_cast<uint8_t>(alpha)), b = vdup_n_u8(static_cast<uint8_t>(beta));
    // A chroma edge is eight lines long, so one pass covers it, with each strength governing two
    // lines.
    if (kind == Kind::kStrong) {
        auto f = [&](Lines& l) { ChromaStrong(l, a, b); };
        vertical ? VerticalChroma8(q0, stride, f) : Horizontal8(q0, stride, 2, 1, f);
    } else {
        const uint8x8_t t = Spread(tc0, kChromaIndex);
        const uint8x8_t m = vtst_u8(Spread(bS, kChromaIndex), vdup_n_u8(0xFF));
        auto f = [&](Lines& l) { ChromaNormal(l, a, b, t, m); };
        vertical ? VerticalChroma8(q0, stride, f) : Horizontal8(q0, stride, 2, 1, f);
    }
}

// With the four bytes repeated, a table lookup with index 4 to 7 returns entry 0 to 3 again.
inline uint8x8_t Row4(const uint8_t* p) { return vreinterpret_u8_u32(vdup_n_u32(Word(p))); }

// Per-row strengths against the left neighbour (vertical edges) and the
// upper neighbour (horizontal edges), lanes 4..7 of each row vector for
// columns 0..3. Grid rows are read from column -4.
struct RowStrengths {
    uint8x8_t left[4], top[4];
};

inline uint8x8_t StrengthOf(uint8x8_t nzA, uint8x8_t nzB, int8x8_t refA, int8x8_t refB, int16x8x2_t mvA,
                            int16x8x2_t mvB) {
    // Strength is 2 where either block has coefficients, else 1 where the reference differs or a
    // vector component differs by 4 or more, else 0.
    const uint8x8_t coded = vtst_u8(vorr_u8(nzA, nzB), vdup_n_u8(0xFF));
    // The absolute difference is compared as unsigned, so a gap too large for int16 still counts:
    // 20000 against -20000 is 40000, not a negative number.
    const uint16x8_t far =
        vorrq_u16(vcgeq_u16(vreinterpretq_u16_s16(vabdq_s16(mvA.val[0], mvB.val[0])), vdupq_n_u16(4)),
                  vcgeq_u16(vreinterpretq_u16_s16(vabdq_s16(mvA.val[1], mvB.val[1])), vdupq_n_u16(4)));
    const uint8x8_t moved = vorr_u8(vmvn_u8(vceq_s8(refA, refB)), vmovn_u16(far));
    return vmax_u8(vand_u8(coded, vdup_n_u8(2)), vand_u8(moved, vdup_n_u8(1)));
}

RowStrengths ComputeRows(const uint8_t* nonZero, const int8_t* refIdx, const int16_t* mv) {
    RowStrengths s;
    // The pointers address row 0, column 0 of a grid 16 entries wide, with two int16 per vector.
    // Rows -1 to 3 are read from column -4, so the row above and the columns to the left must be
    // readable.
    uint8x8_t nzUp = vld1_u8(nonZero - 16 - 4);
    int8x8_t refUp = vld1_s8(refIdx - 16 - 4);
    int16x8x2_t mvUp = vld2q_s16(mv + 2 * (-16 - 4));
    for (int y = 0; y < 4; ++y) {
        const uint8x8_t nz = vld1_u8(nonZero + 16 * y - 4);
        const int8x8_t ref = vld1_s8(refIdx + 16 * y - 4);
        const int16x8x2_t v = vld2q_s16(mv + 2 * (16 * y - 4));
        // Left neighbours: each lane shifted by one column.
        const int16x8x2_t vl = {{vextq_s16(v.val[0], v.val[0], 7), vextq_s16(v.val[1], v.val[1], 7)}};
        // Rotating by 7 moves each lane up by one, so lane 4 (column 0) meets column -1. Lane 0
        // receives an unrelated wrapped value, which does no harm as lanes 0..3 are dropped by
        // High2.
        s.left[y] = StrengthOf(nz, vext_u8(nz, nz, 7), ref, vext_s8(ref, ref, 7), v, vl);
        s.top[y] = StrengthOf(nz, nzUp, ref, refUp, v, mvUp);
        // The current row becomes the upper neighbour of the next, so each grid row is loaded
        // once.
        nzUp = nz, refUp = ref, mvUp = v;
    }
    return s;
}

// The upper halves (columns 0..3) of two row vectors.
inline uint8x8_t High2(uint8x8_t a, uint8x8_t b) {
    // The result holds columns 0..3 of a in the low half and those of b in the high half.
    return vreinterpret_u8_u32(vtrn_u32(vreinterpret_u32_u8(a), vreinterpret_u32_u8(b)).val[1]);
}

}  // namespace

void DeblockLumaMbNeon(uint8_t* pix, int32_t stride, const uint8_t* alpha, const uint8_t* beta,
                       const uint8_t* tc0, const uint8_t* bS) {
    for (int e = 0; e < 4; ++e) {
        // Thresholds are indexed 0 for the left macroblock edge, 1 for the top one and 2 for the
        // inner edges.
        const int t = e == 0 ? 0 : 2;
        LumaEdge(pix + 4 * e, stride, true, alpha[t], beta[t], tc0 + 4 * e, bS + 4 * e, e == 0);
    }
    for (int e = 0; e < 4; ++e) {
        const int t = e == 0 ? 1 : 2;
        LumaEdge(pix + 4 * e * stride, stride, false, alpha[t], beta[t], tc0 + 16 + 4 * e, bS + 16 + 4 * e,
                 e == 0);
    }
}

void DeblockChromaMbNeon(uint8_t* pix, int32_t stride, const uint8_t* alpha, const uint8_t* beta,
                         const uint8_t* tc0, const uint8_t* bS) {
    ChromaEdge(pix, stride, true, alpha[0], beta[0], tc0, bS, true);
    // Chroma has two edges per direction, and its inner edge takes the strengths of luma edge 2,
    // hence bS + 8 and bS + 24. tc0 is packed with four bytes per chroma edge, 16 in all.
    ChromaEdge(pix + 4, stride, true, alpha[2], beta[2], tc0 + 4, bS + 8, false);
    ChromaEdge(pix, stride, false, alpha[1], beta[1], tc0 + 8, bS + 16, true);
    ChromaEdge(pix + 4 * stride, stride, false, alpha[2], beta[2], tc0 + 12, bS + 24, false);
}

void DeblockLumaTc0Neon(uint8_t* tc0, const uint8_t* bS, const uint8_t* rowCur, const uint8_t* rowLeft,
                        const uint8_t* rowTop) {
    const uint8x8_t cur = Row4(rowCur), left = Row4(rowLeft), top = Row4(rowTop);
    const uint8x8_t three = vdup_n_u8(3), firstFour = vcreate_u8(0x00000000FFFFFFFFull);
    const uint8x8_t b0 = vld1_u8(bS), b1 = vld1_u8(bS + 8), b2 = vld1_u8(bS + 16), b3 = vld1_u8(bS + 24);
    // Each limit is row[strength]. The first four entries belong to the macroblock edge and use
    // the neighbour's row, the remaining ones the current row: strengths 1, 2, 0, 3 fetch left[1],
    // left[2], left[0], left[3].
    vst1_u8(tc0, vbsl_u8(firstFour, vtbl1_u8(left, vand_u8(b0, three)), vtbl1_u8(cur, b0)));
    vst1_u8(tc0 + 8, vtbl1_u8(cur, b1));
    vst1_u8(tc0 + 16, vbsl_u8(firstFour, vtbl1_u8(top, vand_u8(b2, three)), vtbl1_u8(cur, b2)));
    vst1_u8(tc0 + 24, vtbl1_u8(cur, b3));
}

void DeblockChromaTc0Neon(uint8_t* tc0, const uint8_t* bS, const uint8_t* rowCur, const uint8_t* rowLeft,
                          const uint8_t* rowTop) {
    const uint8x8_t cur = Row4(rowCur), left = Row4(rowLeft), top = Row4(rowTop);
    const uint8x8_t three = vdup_n_u8(3), firstFour = vcreate_u8(0x00000000FFFFFFFFull);
    auto lows = [](const uint8_t* a, const uint8_t* b) {  // a[0..3], b[0..3]
        return vreinterpret_u8_u32(
            vtrn_u32(vreinterpret_u32_u8(vld1_u8(a)), vreinterpret_u32_u8(vld1_u8(b))).val[0]);
    };
    // Joins the strengths of edges 0 and 2 in each direction, which matches the packed tc0 order
    // that DeblockChromaMbNeon reads.
    const uint8x8_t v = lows(bS, bS + 8), h = lows(bS + 16, bS + 24);
    vst1_u8(tc0, vbsl_u8(firstFour, vtbl1_u8(left, vand_u8(v, three)), vtbl1_u8(cur, v)));
    vst1_u8(tc0 + 8, vbsl_u8(firstFour, vtbl1_u8(top, vand_u8(h, three)), vtbl1_u8(cur, h)));
}

int32_t DeblockStrengthsNeon(uint8_t* bS, const uint8_t* nonZero, const int8_t* refIdx, const int16_t* mv) {
    const RowStrengths s = ComputeRows(nonZero, refIdx, mv);
    // Vertical strengths are stored edge (column) major: transpose 4x4.
    const uint8x8x2_t m = {{High2(s.left[0], s.left[1]), High2(s.left[2], s.left[3])}};
    // m holds the left strengths in raster order. Indices 0, 4, 8, 12 collect column 0 and 1, 5,
    // 9, 13 column 1, so each edge gets its four rows side by side.
    const uint8x8_t v0 = vtbl2_u8(m, vcreate_u8(0x0D0905010C080400ull));
    const uint8x8_t v1 = vtbl2_u8(m, vcreate_u8(0x0F0B07030E0A0602ull));
    // Horizontal edges are already stored row by row and need no transpose.
    const uint8x8_t h0 = High2(s.top[0], s.top[1]), h1 = High2(s.top[2], s.top[3]);
    vst1_u8(bS, v0);
    vst1_u8(bS + 8, v1);
    vst1_u8(bS + 16, h0);
    vst1_u8(bS + 24, h1);
    // A zero return means no edge has any strength; otherwise the value is just the OR of all
    // entries and has no further meaning. Entries written here are 0, 1 or 2.
    const uint32x2_t any = vreinterpret_u32_u8(vorr_u8(vorr_u8(v0, v1), vorr_u8(h0, h1)));
    return static_cast<int32_t>(vget_lane_u32(any, 0) | vget_lane_u32(any, 1));
}

void DeblockEdgeStrengthsNeon(uint8_t* bS, const uint8_t* nonZero, const int8_t* refIdx, const int16_t* mv,
                              uint32_t* orOut) {
    // Computes the whole grid but stores just the left and top macroblock edges, bytes 0..3 and
    // 16..19; the other bytes of bS keep their contents.
    const RowStrengths s = ComputeRows(nonZero, refIdx, mv);
    const uint8x8x2_t m = {{High2(s.left[0], s.left[1]), High2(s.left[2], s.left[3])}};
    const uint32_t left =
        vget_lane_u32(vreinterpret_u32_u8(vtbl2_u8(m, vcreate_u8(0x0D0905010C080400ull))), 0);
    // Lane 0 is the top row; the second row passed to High2 lands in lane 1 and is ignored.
    const uint32_t top = vget_lane_u32(vreinterpret_u32_u8(High2(s.top[0], s.top[1])), 0);
    std::memcpy(bS, &left, 4);
    std::memcpy(bS + 16, &top, 4);
    *orOut = left | top;
}

}  // namespace VELTO::Dsp

namespace VELTO {

// These kernels exchange data through the strength and tc0 layouts, so a replacement for one entry
// must keep the same byte order as the others.
VELTO_NEON_FILL void InitDeblockKernelsNeon(DspTable& t) {
    t.deblockLumaMb = Dsp::DeblockLumaMbNeon;
    t.deblockChromaMb = Dsp::DeblockChromaMbNeon;
    t.deblockLumaTc0 = Dsp::DeblockLumaTc0Neon;
    t.deblockChromaTc0 = Dsp::DeblockChromaTc0Neon;
    t.deblockStrengths = Dsp::DeblockStrengthsNeon;
    t.deblockEdgeStrengths = Dsp::DeblockEdgeStrengthsNeon;
}

}  // namespace VELTO
