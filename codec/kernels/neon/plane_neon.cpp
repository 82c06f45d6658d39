// Plane transforms, split of interleaved pairs and YUV 4:2:0 to RGB 565,
// NEON forms. Copies, flips, mirrors and half-turns take any width (the
// remainder runs sample by sample); quarter turns, the difference map, the
// 2/3 bilinear scale and the box halving and quartering work on whole
// blocks, as do the 1/5 and 2/5 box downscales (40 columns through a
// five-way table lookup); the 5x and 2.5x upscales take any size and write
// exactly their outputs; the sharp 2/3 downscale and the packed 4:2:2
// mirrors go to the generic forms.
#include <arm_neon.h>

#include <cstring>

#include "kernels/plane.h"

namespace VELTO {

namespace {

// vrev64q reverses the bytes inside each 8-byte half; swapping the halves completes the 16-byte
// reversal.
inline uint8x16_t Reverse16(uint8x16_t v) {
    const uint8x16_t r = vrev64q_u8(v);
    return vcombine_u8(vget_high_u8(r), vget_low_u8(r));
}

void CopyRow(const uint8_t* s, uint8_t* d, int32_t w) {
    int c = 0;
    // Blocks run only while they fit, so no byte at or beyond w is touched; a width below 32 goes
    // entirely through the tail loop.
    for (; c + 32 <= w; c += 32) {
        const uint8x16_t a = vld1q_u8(s + c), b = vld1q_u8(s + c + 16);
        vst1q_u8(d + c, a);
        vst1q_u8(d + c + 16, b);
    }
    for (; c < w; ++c) d[c] = s[c];
}

void MirrorRow(const uint8_t* s, uint8_t* d, int32_t w) {
    int c = 0;
    // The destination fills from the left while the source is taken from its right end. With w =
    // 20 the first step turns s[4..19] into d[0..15], and the tail sets d[16] = s[3] down to d[19]
    // = s[0].
    for (; c + 16 <= w; c += 16) vst1q_u8(d + c, Reverse16(vld1q_u8(s + w - 16 - c)));
    for (; c < w; ++c) d[c] = s[w - 1 - c];
}

// Clip1(((left + up + 1) >> 1) - cur + 128), 16 samples at a time.
void DiffMapNeon(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t ss, int32_t ds) {
    const int16x8_t bias = vdupq_n_s16(128);
    for (int r = 0; r < h; ++r) {
        const uint8_t* s = src + ptrdiff_t(r) * ss;
        uint8_t* d = dst + ptrdiff_t(r) * ds;
        // Steps are whole blocks, so w has to be a multiple of 16 or the last one runs past it.
        // The column left of the plane and the row above it are read too and must exist.
        for (int c = 0; c < w; c += 16) {
            const uint8x16_t cur = vld1q_u8(s + c), avg = vrhaddq_u8(vld1q_u8(s + c - 1), vld1q_u8(s + c - ss));
            // The unsigned subtraction wraps, and reading it as signed restores the difference:
            // avg 10 and cur 20 give 65526, that is -10, and 118 after the bias. Results span -127
            // .. 383 until the narrowing clips them.
            const int16x8_t lo = vaddq_s16(vreinterpretq_s16_u16(vsubl_u8(vget_low_u8(avg), vget_low_u8(cur))), bias);
            const int16x8_t hi =
                vaddq_s16(vreinterpretq_s16_u16(vsubl_u8(vget_high_u8(avg), vget_high_u8(cur))), bias);
            vst1q_u8(d + c, vcombine_u8(vqmovun_s16(lo), vqmovun_s16(hi)));
        }
    }
}

void Scale1of2Neon(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t ss, int32_t ds) {
    // Rows are consumed in pairs, so an odd last row yields no output. Columns go 32 at a time
    // without a tail, so w has to be a multiple of 32.
    for (int r = 0; r + 1 < h; r += 2) {
        const uint8_t* s0 = src + ptrdiff_t(r) * ss;
        const uint8_t* s1 = s0 + ss;
        uint8_t* d = dst + ptrdiff_t(r / 2) * ds;
        for (int c = 0; c < w; c += 32) {
            // Pairwise widening adds horizontal neighbours and the second row completes the 2x2
            // box, at most 1020. Samples 10, 11, 12 and 14 sum to 47 and round to (47 + 2) >> 2 =
            // 12.
            const uint16x8_t a = vaddq_u16(vpaddlq_u8(vld1q_u8(s0 + c)), vpaddlq_u8(vld1q_u8(s1 + c)));
            const uint16x8_t b = vaddq_u16(vpaddlq_u8(vld1q_u8(s0 + c + 16)), vpaddlq_u8(vld1q_u8(s1 + c + 16)));
            vst1_u8(d + c / 2, vrshrn_n_u16(a, 2));
            vst1_u8(d + c / 2 + 8, vrshrn_n_u16(b, 2));
        }
    }
}

void Scale1of4Neon(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t ss, int32_t ds) {
    // Here too w must be a multiple of 32, and rows beyond a multiple of 4 are dropped.
    for (int r = 0; r + 3 < h; r += 4) {
        const uint8_t* s = src + ptrdiff_t(r) * ss;
        uint8_t* d = dst + ptrdiff_t(r / 4) * ds;
        for (int c = 0; c < w; c += 32) {
            uint16x8_t a = vdupq_n_u16(0), b = vdupq_n_u16(0);
            for (int k = 0; k < 4; ++k) {
                // After four rows a lane holds 2 x 4 samples, at most 2040. The pairwise add below
                // joins neighbouring lanes into 4x4 boxes of at most 4080, and the shift by 4
                // rounds their mean.
                a = vpadalq_u8(a, vld1q_u8(s + ptrdiff_t(k) * ss + c));
                b = vpadalq_u8(b, vld1q_u8(s + ptrdiff_t(k) * ss + c + 16));
            }
            const uint16x8_t quads =
                vcombine_u16(vpadd_u16(vget_low_u16(a), vget_high_u16(a)), vpadd_u16(vget_low_u16(b), vget_high_u16(b)));
            vst1_u8(d + c / 4, vrshrn_n_u16(quads, 4));
        }
    }
}

// Quarter turns in blocks of 8 source rows x 4 source columns: the 4 bytes
// of each row go into one lane of four vectors, one per destination row.
void RotateNeon(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t ss, int32_t ds, bool clockwise) {
    // w and h are the source size, so dst is h wide and w high. c0 counts destination columns and
    // r0 destination rows; source rows beyond a multiple of 8 and columns beyond a multiple of 4
    // get no output.
    for (int c0 = 0; c0 + 8 <= h; c0 += 8) {
        for (int r0 = 0; r0 + 4 <= w; r0 += 4) {
            uint8x8x4_t v{};
            // Clockwise, destination row r, column c comes from source row h - 1 - c, column r;
            // the other way it comes from source row c, column w - 1 - r. The second case
            // therefore takes columns from the right end and stores the four vectors in reverse
            // order.
            const int x = clockwise ? r0 : w - 4 - r0;
            for (int k = 0; k < 8; ++k) {
                const uint8_t* row = src + ptrdiff_t(clockwise ? h - 1 - (c0 + k) : c0 + k) * ss + x;
                // A lane load keeps the other seven lanes, so after eight rows v.val[j] holds
                // source column x + j.
                switch (k) {  // lane numbers must be constants
                    case 0: v = vld4_lane_u8(row, v, 0); break;
                    case 1: v = vld4_lane_u8(row, v, 1); break;
                    case 2: v = vld4_lane_u8(row, v, 2); break;
                    case 3: v = vld4_lane_u8(row, v, 3); break;
                    case 4: v = vld4_lane_u8(row, v, 4); break;
                    case 5: v = vld4_lane_u8(row, v, 5); break;
                    case 6: v = vld4_lane_u8(row, v, 6); break;
                    default: v = vld4_lane_u8(row, v, 7); break;
                }
            }
            for (int j = 0; j < 4; ++j) vst1_u8(dst + ptrdiff_t(r0 + j) * ds + c0, v.val[clockwise ? j : 3 - j]);
        }
    }
}

// 2/3 bilinear on one row triple of deinterleaved groups: a, b, c are the
// columns 3k, 3k + 1, 3k + 2 of rows 0..2 of the group.
inline void Bilinear2of3(const uint8x8_t a[3], const uint8x8_t b[3], const uint8x8_t c[3], uint8x8_t out[4]) {
    const uint16x8_t centre = vmovl_u8(b[1]);
    // An output weights its nearest corner sample 9, the two samples next to it 3 each and the
    // shared centre 1, together 16. A corner of 100 with the others at 20 gives 1040, and (1040 +
    // 8) >> 4 = 65.
    auto corner = [&](uint8x8_t k, uint8x8_t towardX, uint8x8_t towardY) {
        uint16x8_t sum = vmlal_u8(centre, k, vdup_n_u8(9));
        sum = vmlal_u8(sum, towardX, vdup_n_u8(3));
        sum = vmlal_u8(sum, towardY, vdup_n_u8(3));
        return vrshrn_n_u16(sum, 4);
    };
    // The order is top left, top right, bottom left, bottom right; both callers depend on it when
    // they interleave out[0] with out[1] and out[2] with out[3].
    out[0] = corner(a[0], b[0], a[1]);
    out[1] = corner(c[0], b[0], c[1]);
    out[2] = corner(a[2], b[2], a[1]);
    out[3] = corner(c[2], b[2], c[1]);
}

void Scale2of3Neon(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t ss, int32_t ds) {
    for (int i = 0; 3 * i + 3 <= h; ++i) {
        const uint8_t* s = src + ptrdiff_t(3 * i) * ss;
        uint8_t* d = dst + ptrdiff_t(2 * i) * ds;
        // 24 columns become 16, as eight groups of three give two outputs each per row. x / 3 * 2
        // is exact because x is a multiple of 24. Columns or rows short of a full block stay
        // unwritten.
        for (int x = 0; x + 24 <= w; x += 24) {
            uint8x8_t a[3], b[3], c[3], out[4];
            for (int r = 0; r < 3; ++r) {
                const uint8x8x3_t v = vld3_u8(s + ptrdiff_t(r) * ss + x);
                a[r] = v.val[0];
                b[r] = v.val[1];
                c[r] = v.val[2];
            }
            Bilinear2of3(a, b, c, out);
            vst2_u8(d + x / 3 * 2, (uint8x8x2_t{{out[0], out[1]}}));
            vst2_u8(d + ds + x / 3 * 2, (uint8x8x2_t{{out[2], out[3]}}));
        }
    }
}

// Writes five bytes and no more: a full vector store would spill three bytes into the next block
// or past the end of the row.
inline void Store5(uint8_t* d, uint8x8_t v) {
    const uint32_t w = vget_lane_u32(vreinterpret_u32_u8(v), 0);
    std::memcpy(d, &w, 4);
    d[4] = vget_lane_u8(v, 4);
}

// 5x upscale, one source sample per step: each output row of its 5x5 block is
// one vector of five lanes.
void Scale5Neon(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t ss, int32_t ds) {
    const auto& T = Dsp::kUpscale5Weights;
    uint8x8_t wa[5], wb[5], wc[5], wd[5];
    for (int i = 0; i < 5; ++i) {
        uint8_t a[8] = {}, b[8] = {}, c[8] = {}, d[8] = {};
        for (int j = 0; j < 5; ++j) {
            // One table serves the four taps by mirroring its indices: 5 - j turns a weight for
            // the left sample into one for the right, and 5 - i one for the upper row into one for
            // the lower. Lanes 5 to 7 stay zero and are not stored.
            a[j] = T[i][j];
            b[j] = T[i][5 - j];
            c[j] = T[5 - i][j];
            d[j] = T[5 - i][5 - j];
        }
        wa[i] = vld1_u8(a);
        wb[i] = vld1_u8(b);
        wc[i] = vld1_u8(c);
        wd[i] = vld1_u8(d);
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* r0 = src + ptrdiff_t(y) * ss;
        // The last row and column act as their own neighbours, so nothing outside the w x h source
        // is read.
        const uint8_t* r1 = src + ptrdiff_t(y + 1 < h ? y + 1 : h - 1) * ss;
        for (int x = 0; x < w; ++x) {
            const int x1 = x + 1 < w ? x + 1 : w - 1;
            const uint8x8_t q00 = vdup_n_u8(r0[x]), q01 = vdup_n_u8(r0[x1]);
            const uint8x8_t q10 = vdup_n_u8(r1[x]), q11 = vdup_n_u8(r1[x1]);
            uint8_t* d = dst + ptrdiff_t(5 * y) * ds + 5 * x;
            for (int i = 0; i < 5; ++i) {
                uint16x8_t sum = vmull_u8(wa[i], q00);
                sum = vmlal_u8(sum, wb[i], q01);
                sum = vmlal_u8(sum, wc[i], q10);
                sum = vmlal_u8(sum, wd[i], q11);
                // The shift divides by 128, so the four weights of a position have to sum to 128
                // for a flat area to keep its value.
                Store5(d + ptrdiff_t(i) * ds, vrshrn_n_u16(sum, 7));
            }
        }
    }
}

// 2.5x upscale, one 2x2 group per step: per output row, the lanes of the
// four taps are gathered from the group's 3x3 neighbourhood (last row and
// column repeated, as in the generic form).
void Scale5of2Neon(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t ss, int32_t ds) {
    uint8x8_t weights[5][4];
    for (int r = 0; r < 5; ++r)
        for (int t = 0; t < 4; ++t) {
            uint8_t lane[8] = {};
            // The table is ordered by output column, then tap. It is turned here so that one
            // vector holds the same tap for the five columns of a row.
            for (int c = 0; c < 5; ++c) lane[c] = Dsp::kUpscale5of2Weights[r][c][t];
            weights[r][t] = vld1_u8(lane);
        }
    for (int y = 0; y < h; y += 2) {
        for (int x = 0; x < w; x += 2) {
            uint8_t q[3][3];
            // Clamping happens while gathering, so the filter below needs no edge case: at x = w -
            // 2 the third column repeats column w - 1.
            for (int m = 0; m < 3; ++m)
                for (int n = 0; n < 3; ++n)
                    q[m][n] = src[ptrdiff_t(y + m < h ? y + m : h - 1) * ss + (x + n < w ? x + n : w - 1)];
            uint8_t* d = dst + ptrdiff_t(5 * y / 2) * ds + 5 * x / 2;
            for (int r = 0; r < 5; ++r) {
                // Output rows 0 to 2 blend group rows 0 and 1, and output rows 3 and 4 blend group
                // rows 1 and 2. The four tap arrays split the columns the same way.
                const int m = r < 3 ? 0 : 1;
                const uint8_t tl[8] = {q[m][0], q[m][0], q[m][0], q[m][1], q[m][1]};
                const uint8_t tr[8] = {q[m][1], q[m][1], q[m][1], q[m][2], q[m][2]};
                const uint8_t bl[8] = {q[m + 1][0], q[m + 1][0], q[m + 1][0], q[m + 1][1], q[m + 1][1]};
                const uint8_t br[8] = {q[m + 1][1], q[m + 1][1], q[m + 1][1], q[m + 1][2], q[m + 1][2]};
                uint16x8_t sum = vmull_u8(weights[r][0], vld1_u8(tl));
                sum = vmlal_u8(sum, weights[r][1], vld1_u8(tr));
                sum = vmlal_u8(sum, weights[r][2], vld1_u8(bl));
                sum = vmlal_u8(sum, weights[r][3], vld1_u8(br));
                // With a shift by 8 the four weights have to sum to 256 to preserve a flat area;
                // the largest sum is then 255 * 256 = 65280, which still fits the 16-bit lanes.
                Store5(d + ptrdiff_t(r) * ds, vrshrn_n_u16(sum, 8));
            }
        }
    }
}

// The five column classes of 40 samples: c[j] lane k = p[5k + j], through
// a table lookup over the first 32 bytes and an extension over the last 8.
inline void Deinterleave5(const uint8_t* p, uint8x8_t c[5]) {
    const uint8x8x4_t lo = {{vld1_u8(p), vld1_u8(p + 8), vld1_u8(p + 16), vld1_u8(p + 24)}};
    const uint8x8_t hi = vld1_u8(p + 32);
    for (int j = 0; j < 5; ++j) {
        uint8_t index[8];
        for (int k = 0; k < 8; ++k) index[k] = uint8_t(5 * k + j);
        const uint8x8_t idx = vld1_u8(index);
        // Indices from 32 up give 0 in vtbl4 and are then filled from hi. For lower ones the
        // subtraction wraps to 224 or more, out of range for vtbx1, which leaves those lanes as
        // they were. With j = 2, the indices 2 .. 27 use lo, while 32 and 37 take hi[0] and hi[5].
        c[j] = vtbx1_u8(vtbl4_u8(lo, idx), hi, vsub_u8(idx, vdup_n_u8(32)));
    }
}

void Scale1of5Neon(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t ss, int32_t ds) {
    for (int r = 0; r + 5 <= h; r += 5) {
        uint8_t* d = dst + ptrdiff_t(r / 5) * ds;
        // One step turns 40 x 5 samples into 8 outputs; columns or rows short of that get none.
        for (int x = 0; x + 40 <= w; x += 40) {
            uint16x8_t sum = vdupq_n_u16(0);
            for (int k = 0; k < 5; ++k) {
                uint8x8_t c[5];
                Deinterleave5(src + ptrdiff_t(r + k) * ss + x, c);
                sum = vaddq_u16(sum, vaddl_u8(c[0], c[1]));
                sum = vaddq_u16(sum, vaddl_u8(c[2], c[3]));
                sum = vaddw_u8(sum, c[4]);
            }
            // A 5x5 box sums to at most 6375, and ten times that, 63750, still fits an unsigned
            // 16-bit lane; a factor of 11 would overflow.
            vst1_u8(d + x / 5, vrshrn_n_u16(vmulq_n_u16(sum, 10), 8));
        }
    }
}

// 2/5 by separable area weights (2, 2, 1) toward each quarter; a remainder
// of 10, 20 or 30 columns goes to the generic form.
void Scale2of5Neon(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t ss, int32_t ds) {
    const int blocked = w / 40 * 40;
    // The weights of an output sum to 25, and 164 / 4096 approximates 1 / 25. A flat 255 gives
    // 6375 * 164 = 1045500, which needs 32 bits and comes out of the rounding shift as 255, so the
    // truncating vmovn loses nothing.
    auto finish = [](uint16x8_t sum) { return vmovn_u16(vcombine_u16(vrshrn_n_u32(vmull_n_u16(vget_low_u16(sum), 164), 12),
                                                                      vrshrn_n_u32(vmull_n_u16(vget_high_u16(sum), 164), 12))); };
    auto quarter = [](const uint16x8_t v[5], bool right) {
        // The two outer columns of a side count double and the middle one once, so column 2
        // contributes to both the left and the right output.
        const uint16x8_t a = right ? v[4] : v[0], b = right ? v[3] : v[1];
        return vaddq_u16(vshlq_n_u16(vaddq_u16(a, b), 1), v[2]);
    };
    for (int r = 0; r + 5 <= h; r += 5) {
        uint8_t* d0 = dst + ptrdiff_t(2 * r / 5) * ds;
        for (int x = 0; x < blocked; x += 40) {
            uint16x8_t top[5], bottom[5];
            uint8x8_t c[5][5];
            for (int k = 0; k < 5; ++k) Deinterleave5(src + ptrdiff_t(r + k) * ss + x, c[k]);
            for (int j = 0; j < 5; ++j) {
                // The same weights run down the rows, with row 2 shared between the upper and the
                // lower output row.
                top[j] = vaddw_u8(vshlq_n_u16(vaddl_u8(c[0][j], c[1][j]), 1), c[2][j]);
                bottom[j] = vaddw_u8(vshlq_n_u16(vaddl_u8(c[4][j], c[3][j]), 1), c[2][j]);
            }
            vst2_u8(d0 + 2 * x / 5, (uint8x8x2_t{{finish(quarter(top, false)), finish(quarter(top, true))}}));
            vst2_u8(d0 + ds + 2 * x / 5,
                    (uint8x8x2_t{{finish(quarter(bottom, false)), finish(quarter(bottom, true))}}));
        }
    }
    // With w = 70 the blocks cover 40 columns, and the remaining 30 start at output column 16. The
    // offset is exact because blocked is a multiple of 40.
    if (blocked < w) Dsp::TransformPlane(src + blocked, dst + 2 * blocked / 5, w - blocked, h, ss, ds, kScale2of5);
}

void TransformPlaneNeon(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcStride,
                        int32_t dstStride, int32_t mode) {
    switch (mode) {
        case kCopy:
        case kFlip:
            // width and height describe the source. A flip reads rows from the bottom while
            // writing from the top, so src and dst must not overlap: in place, the second half
            // would reread rows already overwritten.
            for (int r = 0; r < height; ++r)
                CopyRow(src + ptrdiff_t(mode == kFlip ? height - 1 - r : r) * srcStride,
                        dst + ptrdiff_t(r) * dstStride, width);
            return;
        case kMirror:
        case kRotate180:
            // A half-turn is a mirror applied to the rows in reverse order, which is why both
            // modes share MirrorRow.
            for (int r = 0; r < height; ++r)
                MirrorRow(src + ptrdiff_t(mode == kRotate180 ? height - 1 - r : r) * srcStride,
                          dst + ptrdiff_t(r) * dstStride, width);
            return;
        case kRotate90:
        case kRotate270:
            RotateNeon(src, dst, width, height, srcStride, dstStride, mode == kRotate90);
            return;
        case kDiffMap:
            DiffMapNeon(src, dst, width, height, srcStride, dstStride);
            return;
        case kScale2of3:
            Scale2of3Neon(src, dst, width, height, srcStride, dstStride);
            return;
        case kScale1of5:
            Scale1of5Neon(src, dst, width, height, srcStride, dstStride);
            return;
        case kScale2of5:
            Scale2of5Neon(src, dst, width, height, srcStride, dstStride);
            return;
        case kScale5:
            Scale5Neon(src, dst, width, height, srcStride, dstStride);
            return;
        case kScale5of2:
            Scale5of2Neon(src, dst, width, height, srcStride, dstStride);
            return;
        case kScale1of2:
            Scale1of2Neon(src, dst, width, height, srcStride, dstStride);
            return;
        case kScale1of4:
            Scale1of4Neon(src, dst, width, height, srcStride, dstStride);
            return;
        default:
            Dsp::TransformPlane(src, dst, width, height, srcStride, dstStride, mode);
            return;
    }
}

// Quarter turns of pairs in blocks of 8 rows x 2 pairs.
void SplitRotateNeon(const uint8_t* src, uint8_t* const* dst, int32_t w, int32_t h, int32_t ss, int32_t ds,
                     bool clockwise) {
    // w counts pairs while ss counts bytes, hence the 2 * x below. A 4-byte load brings two
    // neighbouring pairs, with channel 0 in v.val[0] and v.val[2] and channel 1 in v.val[1] and
    // v.val[3].
    for (int c0 = 0; c0 + 8 <= h; c0 += 8) {
        for (int r0 = 0; r0 + 2 <= w; r0 += 2) {
            uint8x8x4_t v{};
            const int x = clockwise ? r0 : w - 2 - r0;
            for (int k = 0; k < 8; ++k) {
                const uint8_t* row = src + ptrdiff_t(clockwise ? h - 1 - (c0 + k) : c0 + k) * ss + 2 * x;
                switch (k) {
                    case 0: v = vld4_lane_u8(row, v, 0); break;
                    case 1: v = vld4_lane_u8(row, v, 1); break;
                    case 2: v = vld4_lane_u8(row, v, 2); break;
                    case 3: v = vld4_lane_u8(row, v, 3); break;
                    case 4: v = vld4_lane_u8(row, v, 4); break;
                    case 5: v = vld4_lane_u8(row, v, 5); break;
                    case 6: v = vld4_lane_u8(row, v, 6); break;
                    default: v = vld4_lane_u8(row, v, 7); break;
                }
            }
            for (int j = 0; j < 2; ++j) {
                // Counter-clockwise, the right pair of the two belongs to the upper destination
                // row.
                const int pair = clockwise ? j : 1 - j;
                vst1_u8(dst[0] + ptrdiff_t(r0 + j) * ds + c0, v.val[2 * pair]);
                vst1_u8(dst[1] + ptrdiff_t(r0 + j) * ds + c0, v.val[2 * pair + 1]);
            }
        }
    }
}

// 2/3 bilinear of both channels: groups of three pairs are deinterleaved as
// 16-bit units, filtered byte by byte, then the channels separated.
void SplitScale2of3Neon(const uint8_t* src, uint8_t* const* dst, int32_t w, int32_t h, int32_t ss, int32_t ds) {
    for (int i = 0; 3 * i + 3 <= h; ++i) {
        const uint8_t* s = src + ptrdiff_t(3 * i) * ss;
        for (int x = 0; x + 12 <= w; x += 12) {
            uint8x8_t a[3], b[3], c[3], out[4];
            for (int r = 0; r < 3; ++r) {
                // Treating a pair as one 16-bit unit keeps its channels together while the columns
                // are split into thirds. Bilinear2of3 works lane by lane, so the two channels do
                // not mix.
                const uint16x4x3_t v = vld3_u16(reinterpret_cast<const uint16_t*>(s + ptrdiff_t(r) * ss + 2 * x));
                a[r] = vreinterpret_u8_u16(v.val[0]);
                b[r] = vreinterpret_u8_u16(v.val[1]);
                c[r] = vreinterpret_u8_u16(v.val[2]);
            }
            Bilinear2of3(a, b, c, out);
            for (int row = 0; row < 2; ++row) {
                // Lanes alternate channel 0 and 1; zip the even and odd outputs of each channel.
                const uint8x8x2_t even = vuzp_u8(out[2 * row], out[2 * row]);
                const uint8x8x2_t odd = vuzp_u8(out[2 * row + 1], out[2 * row + 1]);
                // After the unzip, val[0] holds channel 0 and val[1] channel 1. Zipping left with
                // right outputs restores column order, so twelve pairs yield eight samples per
                // channel and row.
                const uint8x8_t ch0 = vzip_u8(even.val[0], odd.val[0]).val[0];
                const uint8x8_t ch1 = vzip_u8(even.val[1], odd.val[1]).val[0];
                vst1_u8(dst[0] + ptrdiff_t(2 * i + row) * ds + x / 3 * 2, ch0);
                vst1_u8(dst[1] + ptrdiff_t(2 * i + row) * ds + x / 3 * 2, ch1);
            }
        }
    }
}

void SplitTransformPlaneNeon(const uint8_t* src, uint8_t* const* dstPlanes, int32_t width, int32_t height,
                             int32_t srcStride, int32_t dstStride, int32_t mode) {
    const bool reverseRows = mode == kFlip || mode == kRotate180;
    switch (mode) {
        case kCopy:
        case kFlip:
            for (int r = 0; r < height; ++r) {
                const uint8_t* s = src + ptrdiff_t(reverseRows ? height - 1 - r : r) * srcStride;
                uint8_t* d0 = dstPlanes[0] + ptrdiff_t(r) * dstStride;
                uint8_t* d1 = dstPlanes[1] + ptrdiff_t(r) * dstStride;
                int c = 0;
                // width counts pairs: a step reads 32 bytes and writes 16 to each plane.
                for (; c + 16 <= width; c += 16) {
                    const uint8x16x2_t v = vld2q_u8(s + 2 * c);
                    vst1q_u8(d0 + c, v.val[0]);
                    vst1q_u8(d1 + c, v.val[1]);
                }
                for (; c < width; ++c) {
                    d0[c] = s[2 * c];
                    d1[c] = s[2 * c + 1];
                }
            }
            return;
        case kMirror:
        case kRotate180:
            for (int r = 0; r < height; ++r) {
                const uint8_t* s = src + ptrdiff_t(reverseRows ? height - 1 - r : r) * srcStride;
                uint8_t* d0 = dstPlanes[0] + ptrdiff_t(r) * dstStride;
                uint8_t* d1 = dstPlanes[1] + ptrdiff_t(r) * dstStride;
                int c = 0;
                for (; c + 8 <= width; c += 8) {
                    // vld2 parts the channels before the reversal, so the order of the pairs turns
                    // round while channel 0 still goes to plane 0. Reversing the raw bytes instead
                    // would exchange the channels.
                    const uint8x8x2_t v = vld2_u8(s + 2 * (width - 8 - c));
                    vst1_u8(d0 + c, vrev64_u8(v.val[0]));
                    vst1_u8(d1 + c, vrev64_u8(v.val[1]));
                }
                for (; c < width; ++c) {
                    d0[c] = s[2 * (width - 1 - c)];
                    d1[c] = s[2 * (width - 1 - c) + 1];
                }
            }
            return;
        case kRotate90:
        case kRotate270:
            SplitRotateNeon(src, dstPlanes, width, height, srcStride, dstStride, mode == kRotate90);
            return;
        case kScale2of3:
            SplitScale2of3Neon(src, dstPlanes, width, height, srcStride, dstStride);
            return;
        default:
            // Modes not listed above, among them the box scales and the difference map, go to the
            // generic split.
            Dsp::SplitTransformPlane(src, dstPlanes, width, height, srcStride, dstStride, mode);
            return;
    }
}

// The sums without the rounding 16, then a rounding saturating shift by 5
// and the top 5 or 6 bits: the same values as the generic clipping.
inline uint16x8_t Rgb565Row(uint8x8_t y, int16x8_t u, int16x8_t v) {
    // Luma is scaled by 32 to match the chroma factors. With u and v in -128 .. 127 the three sums
    // stay between -7552 and 15653, inside 16 bits.
    const int16x8_t y32 = vreinterpretq_s16_u16(vshll_n_u8(y, 5));
    const int16x8_t rs = vmlaq_n_s16(y32, v, 50);
    const int16x8_t gs = vmlaq_n_s16(vmlaq_n_s16(y32, u, -6), v, -15);
    const int16x8_t bs = vmlaq_n_s16(y32, u, 59);
    const uint8x8_t r = vshr_n_u8(vqrshrun_n_s16(rs, 5), 3);
    const uint8x8_t g = vshr_n_u8(vqrshrun_n_s16(gs, 5), 2);
    const uint8x8_t b = vshr_n_u8(vqrshrun_n_s16(bs, 5), 3);
    // For y = 100, u = 0, v = 40 the clipped values are r = 163, g = 81, b = 100; their top bits,
    // 20, 20 and 12, are packed with red highest.
    return vorrq_u16(vorrq_u16(vshlq_n_u16(vmovl_u8(r), 11), vshlq_n_u16(vmovl_u8(g), 5)), vmovl_u8(b));
}

inline uint8x8_t LoadChroma4(const uint8_t* p) {
    uint32_t w;
    // Copying four bytes keeps the last block from reading past its chroma samples and works at
    // any alignment.
    std::memcpy(&w, p, 4);
    const uint8x8_t v = vreinterpret_u8_u32(vdup_n_u32(w));
    return vzip_u8(v, v).val[0];  // each sample twice
}

void Yuv420ToRgb565Neon(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int32_t width,
                        int32_t height, int32_t yStride, int32_t uvStride, int32_t dstStride) {
    const uint8x8_t bias = vdup_n_u8(128);
    // Rows are handled in pairs because two luma rows share one chroma row. An odd last row and
    // columns beyond a multiple of 8 are not written.
    for (int r = 0; r + 1 < height; r += 2) {
        const uint8_t* y0 = y + ptrdiff_t(r) * yStride;
        const uint8_t* ur = u + ptrdiff_t(r / 2) * uvStride;
        const uint8_t* vr = v + ptrdiff_t(r / 2) * uvStride;
        uint8_t* d0 = dst + ptrdiff_t(r) * dstStride;
        for (int c = 0; c + 8 <= width; c += 8) {
            // The wrapped difference read as signed gives -128 .. 127. Both luma rows then use the
            // same uu and vv, so chroma is prepared once per 8 x 2 block.
            const int16x8_t uu = vreinterpretq_s16_u16(vsubl_u8(LoadChroma4(ur + c / 2), bias));
            const int16x8_t vv = vreinterpretq_s16_u16(vsubl_u8(LoadChroma4(vr + c / 2), bias));
            vst1q_u8(d0 + 2 * c, vreinterpretq_u8_u16(Rgb565Row(vld1_u8(y0 + c), uu, vv)));
            vst1q_u8(d0 + dstStride + 2 * c, vreinterpretq_u8_u16(Rgb565Row(vld1_u8(y0 + yStride + c), uu, vv)));
        }
    }
}

}  // namespace

// Sets three entries of t and leaves the others as they were. The first two entries accept modes
// without a NEON form as well, because their default cases forward to the generic functions.
VELTO_NEON_FILL void InitPlaneKernelsNeon(DspTable& t) {
    t.transformPlane = TransformPlaneNeon;
    t.splitTransformPlane = SplitTransformPlaneNeon;
    t.yuv420ToRgb565 = Yuv420ToRgb565Neon;
}

}  // namespace VELTO
