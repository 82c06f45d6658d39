// Distortion measures, NEON forms. SAD sums stay in 16-bit lanes until the
// end; the Hadamard costs transform 16-bit differences (a 4x4 coefficient is
// at most 16 * 255, an 8x8 one 64 * 255) and add magnitudes in 32-bit lanes.
// The transforms run down the columns first, then across the rows after a
// transpose; the set of coefficients is the same either way.
#include "kernels/neon/sad_neon.h"

#include "kernels/dsp_table.h"

namespace VELTO {

namespace {

using Neon::LoadRows4;

// Thin wrapper that gives the shared Neon::Sad the signature of a table entry. The result is exact
// only while its 16-bit lanes hold, which covers heights up to 64.
template <int W>
uint32_t SadNeon(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                 int32_t height) {
    return Neon::Sad<W>(cur, curStride, ref, refStride, height);
}

// Compares cur with the rounded average (a + b + 1) >> 1 of the two references, computed sample by
// sample without a temporary block. Both references are stepped by the same refStride.
template <int W>
uint32_t SadAvgNeon(const uint8_t* cur, int32_t curStride, const uint8_t* refA, const uint8_t* refB,
                    int32_t refStride, int32_t height) {
    return Neon::SadAvg<W>(cur, curStride, refA, refB, refStride, height);
}

// SADs against N references; each row of cur is loaded once.
template <int W, int N>
void SadMultiNeon(const uint8_t* cur, int32_t curStride, const uint8_t* const* refs, int32_t refStride,
                  int32_t height, uint32_t* sads) {
    // One 16-bit accumulator per reference. At 16 wide a lane gains up to 2 * 255 = 510 per row,
    // so 64 rows reach 32640; a sum past 65535 would wrap silently.
    uint16x8_t acc[N];
    for (int i = 0; i < N; ++i) acc[i] = vdupq_n_u16(0);
    // The row pointers advance as the loop runs, so they are copied and the caller's refs array
    // stays unchanged.
    const uint8_t* r[N];
    for (int i = 0; i < N; ++i) r[i] = refs[i];
    int32_t y = 0;
    if constexpr (W == 4) {
        for (; y + 2 <= height; y += 2, cur += 2 * curStride) {
            uint8x8_t c = LoadRows4(cur, cur + curStride);
            for (int i = 0; i < N; ++i) acc[i] = vabal_u8(acc[i], c, LoadRows4(r[i], r[i] + refStride));
            for (int i = 0; i < N; ++i) r[i] += 2 * refStride;
        }
        // An odd last row is loaded alone. The upper lanes hold the cur row on both sides and add
        // zero, so no row past the block is read.
        if (y < height) {
            uint8x8_t c = LoadRows4(cur, cur);
            for (int i = 0; i < N; ++i) acc[i] = vabal_u8(acc[i], c, LoadRows4(r[i], cur));
        }
    } else if constexpr (W == 8) {
        for (; y < height; ++y, cur += curStride) {
            uint8x8_t c = vld1_u8(cur);
            for (int i = 0; i < N; ++i) acc[i] = vabal_u8(acc[i], c, vld1_u8(r[i]));
            for (int i = 0; i < N; ++i) r[i] += refStride;
        }
    } else {
        for (; y < height; ++y, cur += curStride) {
            uint8x16_t c = vld1q_u8(cur);
            for (int i = 0; i < N; ++i) {
                uint8x16_t v = vld1q_u8(r[i]);
                // Both halves of the row go into the same eight lanes, which is why a lane gains
                // two differences per row.
                acc[i] = vabal_u8(acc[i], vget_low_u8(c), vget_low_u8(v));
                acc[i] = vabal_u8(acc[i], vget_high_u8(c), vget_high_u8(v));
            }
            for (int i = 0; i < N; ++i) r[i] += refStride;
        }
    }
    for (int i = 0; i < N; ++i) sads[i] = Neon::HorizontalSum(acc[i]);
}

// The results keep the argument order: sads[0] belongs to ref0, sads[2] to ref2.
template <int W>
void SadX3Neon(const uint8_t* cur, int32_t curStride, const uint8_t* ref0, const uint8_t* ref1,
               const uint8_t* ref2, int32_t refStride, int32_t height, uint32_t* sads) {
    const uint8_t* refs[3] = {ref0, ref1, ref2};
    SadMultiNeon<W, 3>(cur, curStride, refs, refStride, height, sads);
}

template <int W>
void SadX4Neon(const uint8_t* cur, int32_t curStride, const uint8_t* ref0, const uint8_t* ref1,
               const uint8_t* ref2, const uint8_t* ref3, int32_t refStride, int32_t height, uint32_t* sads) {
    const uint8_t* refs[4] = {ref0, ref1, ref2, ref3};
    SadMultiNeon<W, 4>(cur, curStride, refs, refStride, height, sads);
}

// --- Hadamard costs ---

inline void Butterfly(int16x8_t& a, int16x8_t& b) {
    // The sum waits in s because the subtraction still needs the old a.
    int16x8_t s = vaddq_s16(a, b);
    b = vsubq_s16(a, b);
    a = s;
}

// 4-point transform lane by lane across four vectors.
inline void Hadamard4(int16x8_t* v) {
    // Neighbours are combined first, then vectors two apart. A lane holding 1, 2, 3, 4 becomes 3,
    // -1, 7, -1 and then 10, -2, -4, 0.
    Butterfly(v[0], v[1]);
    Butterfly(v[2], v[3]);
    Butterfly(v[0], v[2]);
    Butterfly(v[1], v[3]);
}

// Transposes the two 4x4 blocks held in lanes 0-3 and 4-7 of four vectors.
inline void Transpose4x4Pair(int16x8_t* v) {
    // The 16-bit step pairs up lanes of adjacent rows, and the 32-bit step joins those pairs into
    // columns. Both work within each 64-bit half, so the two blocks never mix. Columns 0 and 2
    // come out of u0, columns 1 and 3 out of u1, hence the crossed assignments below.
    int16x8x2_t t01 = vtrnq_s16(v[0], v[1]), t23 = vtrnq_s16(v[2], v[3]);
    int32x4x2_t u0 = vtrnq_s32(vreinterpretq_s32_s16(t01.val[0]), vreinterpretq_s32_s16(t23.val[0]));
    int32x4x2_t u1 = vtrnq_s32(vreinterpretq_s32_s16(t01.val[1]), vreinterpretq_s32_s16(t23.val[1]));
    v[0] = vreinterpretq_s16_s32(u0.val[0]);
    v[1] = vreinterpretq_s16_s32(u1.val[0]);
    v[2] = vreinterpretq_s16_s32(u0.val[1]);
    v[3] = vreinterpretq_s16_s32(u1.val[1]);
}

// Adds the coefficient magnitudes of the two 4x4 difference blocks in v.
inline uint32x4_t AddSatd4x4Pair(uint32x4_t acc, int16x8_t* v) {
    // The transform is done in place, so v no longer holds the differences afterwards and must be
    // refilled for the next pair.
    Hadamard4(v);
    Transpose4x4Pair(v);
    Hadamard4(v);
    // Four magnitudes of at most 4080 add up to 16320, so they can be summed in 16 bits before the
    // one widening add.
    uint16x8_t s = vaddq_u16(vreinterpretq_u16_s16(vabsq_s16(v[0])), vreinterpretq_u16_s16(vabsq_s16(v[1])));
    s = vaddq_u16(s, vreinterpretq_u16_s16(vabsq_s16(v[2])));
    s = vaddq_u16(s, vreinterpretq_u16_s16(vabsq_s16(v[3])));
    return vpadalq_u16(acc, s);
}

// The widening subtraction wraps modulo 65536, and reading the lanes as signed restores the true
// difference: 10 - 20 gives 65526, which is -10.
inline int16x8_t Diff8(uint8x8_t c, uint8x8_t r) { return vreinterpretq_s16_u16(vsubl_u8(c, r)); }

// Loads eight prediction samples. With kAvg they are averaged rounding up at the half, so 10 and
// 13 give 12; without it b is never dereferenced and may be null.
template <bool kAvg>
inline uint8x8_t Ref8(const uint8_t* a, const uint8_t* b) {
    if constexpr (kAvg)
        return vrhadd_u8(vld1_u8(a), vld1_u8(b));
    else
        return vld1_u8(a);
}

// Row pair form of Ref8: a0 and b0 feed lanes 0-3, a1 and b1 lanes 4-7. Averaging a row with
// itself returns it unchanged, which the single-block case of the SATD relies on.
template <bool kAvg>
inline uint8x8_t Ref4Pair(const uint8_t* a0, const uint8_t* a1, const uint8_t* b0, const uint8_t* b1) {
    if constexpr (kAvg)
        return vrhadd_u8(LoadRows4(a0, a1), LoadRows4(b0, b1));
    else
        return LoadRows4(a0, a1);
}

// SATD of a W-wide block (height a multiple of 4); refB is read only when
// kAvg is set.
template <int W, bool kAvg>
uint32_t SatdRoutineNeon(const uint8_t* cur, int32_t curStride, const uint8_t* refA, const uint8_t* refB,
                         int32_t refStride, int32_t height) {
    uint32x4_t acc = vdupq_n_u32(0);
    int16x8_t v[4];
    if constexpr (W == 4) {
        // Two 4x4 blocks side by side in the lanes: rows y..y+3 and y+4..y+7.
        int32_t y = 0;
        // Takes eight rows at a time. A height of 12 makes one pass here and leaves y at 8 for the
        // single block below.
        for (; y + 8 <= height; y += 8) {
            for (int i = 0; i < 4; ++i) {
                const int32_t r0 = y + i, r1 = y + i + 4;
                uint8x8_t c = LoadRows4(cur + r0 * curStride, cur + r1 * curStride);
                // The refB offsets are formed only when kAvg is set, since SatdNeon passes a null
                // refB and arithmetic on it would be undefined.
                uint8x8_t r = Ref4Pair<kAvg>(refA + r0 * refStride, refA + r1 * refStride,
                                             kAvg ? refB + r0 * refStride : nullptr,
                                             kAvg ? refB + r1 * refStride : nullptr);
                v[i] = Diff8(c, r);
            }
            acc = AddSatd4x4Pair(acc, v);
        }
        if (y < height) {
            // One block left: the upper lanes compare cur with itself.
            for (int i = 0; i < 4; ++i) {
                const uint8_t* c0 = cur + (y + i) * curStride;
                uint8x8_t c = LoadRows4(c0, c0);
                // c0 stands in for the second row of both references, so the upper differences are
                // zero and so are all coefficients of that half.
                uint8x8_t r = Ref4Pair<kAvg>(refA + (y + i) * refStride, c0,
                                             kAvg ? refB + (y + i) * refStride : nullptr, c0);
                v[i] = Diff8(c, r);
            }
            acc = AddSatd4x4Pair(acc, v);
        }
    } else {
        // Walks the block in strips eight samples wide; each step covers two horizontally adjacent
        // 4x4 blocks.
        for (int32_t x = 0; x < W; x += 8) {
            for (int32_t y = 0; y < height; y += 4) {
                for (int i = 0; i < 4; ++i) {
                    const int32_t row = y + i;
                    v[i] = Diff8(
                        vld1_u8(cur + row * curStride + x),
                        Ref8<kAvg>(refA + row * refStride + x, kAvg ? refB + row * refStride + x : nullptr));
                }
                acc = AddSatd4x4Pair(acc, v);
            }
        }
    }
    // The halving is exact: the 16 coefficients of a block are signed sums of the same
    // differences, so they share one parity and their sum is even. A 4x4 block that differs by 1
    // everywhere has a single coefficient of 16 and costs 8.
    return Neon::HorizontalSum(acc) >> 1;
}

template <int W>
uint32_t SatdNeon(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                  int32_t height) {
    return SatdRoutineNeon<W, false>(cur, curStride, ref, nullptr, refStride, height);
}

template <int W>
uint32_t SatdAvgNeon(const uint8_t* cur, int32_t curStride, const uint8_t* refA, const uint8_t* refB,
                     int32_t refStride, int32_t height) {
    return SatdRoutineNeon<W, true>(cur, curStride, refA, refB, refStride, height);
}

inline void Hadamard8(int16x8_t* v) {
    // Runs three passes with partners 1, 2 and 4 apart. The test on i skips the second member of
    // each pair; for half = 2 the pairs are (0,2), (1,3), (4,6) and (5,7).
    for (int half = 1; half < 8; half <<= 1)
        for (int i = 0; i < 8; ++i)
            if (!(i & half)) Butterfly(v[i], v[i + half]);
}

inline void Transpose8x8(int16x8_t* v) {
    // The two interleaving steps transpose each 4x4 quadrant on its own: the low half of u0.val[0]
    // is column 0 of rows 0-3 and its high half is column 4, while u2 and u3 hold the same for
    // rows 4-7. All inputs are read before v is overwritten.
    int16x8x2_t t0 = vtrnq_s16(v[0], v[1]), t1 = vtrnq_s16(v[2], v[3]);
    int16x8x2_t t2 = vtrnq_s16(v[4], v[5]), t3 = vtrnq_s16(v[6], v[7]);
    int32x4x2_t u0 = vtrnq_s32(vreinterpretq_s32_s16(t0.val[0]), vreinterpretq_s32_s16(t1.val[0]));
    int32x4x2_t u1 = vtrnq_s32(vreinterpretq_s32_s16(t0.val[1]), vreinterpretq_s32_s16(t1.val[1]));
    int32x4x2_t u2 = vtrnq_s32(vreinterpretq_s32_s16(t2.val[0]), vreinterpretq_s32_s16(t3.val[0]));
    int32x4x2_t u3 = vtrnq_s32(vreinterpretq_s32_s16(t2.val[1]), vreinterpretq_s32_s16(t3.val[1]));
    auto lo = [](int32x4_t a, int32x4_t b) {
        return vreinterpretq_s16_s32(vcombine_s32(vget_low_s32(a), vget_low_s32(b)));
    };
    auto hi = [](int32x4_t a, int32x4_t b) {
        return vreinterpretq_s16_s32(vcombine_s32(vget_high_s32(a), vget_high_s32(b)));
    };
    // lo joins the low halves into columns 0-3, and hi joins the high halves into columns 4-7.
    v[0] = lo(u0.val[0], u2.val[0]);
    v[4] = hi(u0.val[0], u2.val[0]);
    v[2] = lo(u0.val[1], u2.val[1]);
    v[6] = hi(u0.val[1], u2.val[1]);
    v[1] = lo(u1.val[0], u3.val[0]);
    v[5] = hi(u1.val[0], u3.val[0]);
    v[3] = lo(u1.val[1], u3.val[1]);
    v[7] = hi(u1.val[1], u3.val[1]);
}

// Entry for 4-wide blocks, which cannot hold an 8x8 transform. It reads no samples, and its
// constant 0 says nothing about how well the blocks match.
uint32_t Sa8d4Neon(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t) { return 0; }

template <int W>
uint32_t Sa8dNeon(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                  int32_t height) {
    uint32x4_t acc = vdupq_n_u32(0);
    int16x8_t v[8];
    for (int32_t x = 0; x < W; x += 8) {
        // The height must be a multiple of 8, because each step reads eight full rows even if
        // fewer remain.
        for (int32_t y = 0; y < height; y += 8) {
            for (int i = 0; i < 8; ++i)
                v[i] = Diff8(vld1_u8(cur + (y + i) * curStride + x), vld1_u8(ref + (y + i) * refStride + x));
            Hadamard8(v);
            Transpose8x8(v);
            Hadamard8(v);
            // Each vector is widened on its own: eight magnitudes of up to 16320 could reach
            // 130560, too much for the 16-bit sum that the 4x4 cost uses.
            for (int i = 0; i < 8; ++i) acc = vpadalq_u16(acc, vreinterpretq_u16_s16(vabsq_s16(v[i])));
        }
    }
    // The scaling is applied once to the total of all blocks. An 8x8 block that differs by 1
    // everywhere has one coefficient of 64 and costs 16.
    return Neon::HorizontalSum(acc) >> 2;
}

// Squares of |d| <= 255 fit unsigned 16-bit lanes; they are added in 32 bits.
template <int W>
uint32_t SsdNeon(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                 int32_t height) {
    uint32x4_t acc = vdupq_n_u32(0);
    int32_t y = 0;
    if constexpr (W == 4) {
        for (; y + 2 <= height; y += 2, cur += 2 * curStride, ref += 2 * refStride) {
            // The absolute difference keeps the samples in 8 bits, and the lost sign does not
            // matter once they are squared.
            uint8x8_t d = vabd_u8(LoadRows4(cur, cur + curStride), LoadRows4(ref, ref + refStride));
            acc = vpadalq_u16(acc, vmull_u8(d, d));
        }
        if (y < height) {
            // For an odd last row the upper lanes hold cur on both sides, so their squares are
            // zero.
            uint8x8_t d = vabd_u8(LoadRows4(cur, cur), LoadRows4(ref, cur));
            acc = vpadalq_u16(acc, vmull_u8(d, d));
        }
    } else {
        for (; y < height; ++y, cur += curStride, ref += refStride) {
            if constexpr (W == 16) {
                uint8x16_t d = vabdq_u8(vld1q_u8(cur), vld1q_u8(ref));
                // Each half is accumulated right after its multiply, since two squares of 65025
                // would already overflow a 16-bit lane.
                acc = vpadalq_u16(acc, vmull_u8(vget_low_u8(d), vget_low_u8(d)));
                acc = vpadalq_u16(acc, vmull_u8(vget_high_u8(d), vget_high_u8(d)));
            } else {
                uint8x8_t d = vabd_u8(vld1_u8(cur), vld1_u8(ref));
                acc = vpadalq_u16(acc, vmull_u8(d, d));
            }
        }
    }
    return Neon::HorizontalSum(acc);
}

}  // namespace

VELTO_NEON_FILL void InitSadKernelsNeon(DspTable& t) {
    VELTO_FILL_WIDTHS(t.sad, SadNeon);
    VELTO_FILL_WIDTHS(t.sadX3, SadX3Neon);
    VELTO_FILL_WIDTHS(t.sadX4, SadX4Neon);
    VELTO_FILL_WIDTHS(t.sadAvg, SadAvgNeon);
    VELTO_FILL_WIDTHS(t.satd, SatdNeon);
    VELTO_FILL_WIDTHS(t.satdAvg, SatdAvgNeon);
    // The sa8d entries are set one by one because the 4-wide one is a separate function, not an
    // instance of the template; indices 0, 1 and 2 stand for widths 4, 8 and 16.
    t.sa8d[0] = Sa8d4Neon;
    t.sa8d[1] = Sa8dNeon<8>;
    t.sa8d[2] = Sa8dNeon<16>;
    VELTO_FILL_WIDTHS(t.ssd, SsdNeon);
}

}  // namespace VELTO
