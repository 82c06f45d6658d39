// Plane transforms, split of interleaved pairs and YUV 4:2:0 to RGB 565,
// NEON forms. Copies, flips, mirrors and half-turns take any width (the
// remainder runs sample by sample); the difference map and the box
// downscales work on whole column blocks; other modes go to the generic
// forms, which give the same samples.
#include <arm_neon.h>

#include <cstring>

#include "kernels/plane.h"

namespace VELTO {

namespace {

inline uint8x16_t Reverse16(uint8x16_t v) {
    const uint8x16_t r = vrev64q_u8(v);
    return vcombine_u8(vget_high_u8(r), vget_low_u8(r));
}

void CopyRow(const uint8_t* s, uint8_t* d, int32_t w) {
    int c = 0;
    for (; c + 32 <= w; c += 32) {
        const uint8x16_t a = vld1q_u8(s + c), b = vld1q_u8(s + c + 16);
        vst1q_u8(d + c, a);
        vst1q_u8(d + c + 16, b);
    }
    for (; c < w; ++c) d[c] = s[c];
}

void MirrorRow(const uint8_t* s, uint8_t* d, int32_t w) {
    int c = 0;
    for (; c + 16 <= w; c += 16) vst1q_u8(d + c, Reverse16(vld1q_u8(s + w - 16 - c)));
    for (; c < w; ++c) d[c] = s[w - 1 - c];
}

// Clip1(((left + up + 1) >> 1) - cur + 128), 16 samples at a time.
void DiffMapNeon(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t ss, int32_t ds) {
    const int16x8_t bias = vdupq_n_s16(128);
    for (int r = 0; r < h; ++r) {
        const uint8_t* s = src + ptrdiff_t(r) * ss;
        uint8_t* d = dst + ptrdiff_t(r) * ds;
        for (int c = 0; c < w; c += 16) {
            const uint8x16_t cur = vld1q_u8(s + c), avg = vrhaddq_u8(vld1q_u8(s + c - 1), vld1q_u8(s + c - ss));
            const int16x8_t lo = vaddq_s16(vreinterpretq_s16_u16(vsubl_u8(vget_low_u8(avg), vget_low_u8(cur))), bias);
            const int16x8_t hi =
                vaddq_s16(vreinterpretq_s16_u16(vsubl_u8(vget_high_u8(avg), vget_high_u8(cur))), bias);
            vst1q_u8(d + c, vcombine_u8(vqmovun_s16(lo), vqmovun_s16(hi)));
        }
    }
}

void Scale1of2Neon(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t ss, int32_t ds) {
    for (int r = 0; r + 1 < h; r += 2) {
        const uint8_t* s0 = src + ptrdiff_t(r) * ss;
        const uint8_t* s1 = s0 + ss;
        uint8_t* d = dst + ptrdiff_t(r / 2) * ds;
        for (int c = 0; c < w; c += 32) {
            const uint16x8_t a = vaddq_u16(vpaddlq_u8(vld1q_u8(s0 + c)), vpaddlq_u8(vld1q_u8(s1 + c)));
            const uint16x8_t b = vaddq_u16(vpaddlq_u8(vld1q_u8(s0 + c + 16)), vpaddlq_u8(vld1q_u8(s1 + c + 16)));
            vst1_u8(d + c / 2, vrshrn_n_u16(a, 2));
            vst1_u8(d + c / 2 + 8, vrshrn_n_u16(b, 2));
        }
    }
}

void Scale1of4Neon(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t ss, int32_t ds) {
    for (int r = 0; r + 3 < h; r += 4) {
        const uint8_t* s = src + ptrdiff_t(r) * ss;
        uint8_t* d = dst + ptrdiff_t(r / 4) * ds;
        for (int c = 0; c < w; c += 32) {
            uint16x8_t a = vdupq_n_u16(0), b = vdupq_n_u16(0);
            for (int k = 0; k < 4; ++k) {
                a = vpadalq_u8(a, vld1q_u8(s + ptrdiff_t(k) * ss + c));
                b = vpadalq_u8(b, vld1q_u8(s + ptrdiff_t(k) * ss + c + 16));
            }
            const uint16x8_t quads =
                vcombine_u16(vpadd_u16(vget_low_u16(a), vget_high_u16(a)), vpadd_u16(vget_low_u16(b), vget_high_u16(b)));
            vst1_u8(d + c / 4, vrshrn_n_u16(quads, 4));
        }
    }
}

void TransformPlaneNeon(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcStride,
                        int32_t dstStride, int32_t mode) {
    switch (mode) {
        case kCopy:
        case kFlip:
            for (int r = 0; r < height; ++r)
                CopyRow(src + ptrdiff_t(mode == kFlip ? height - 1 - r : r) * srcStride,
                        dst + ptrdiff_t(r) * dstStride, width);
            return;
        case kMirror:
        case kRotate180:
            for (int r = 0; r < height; ++r)
                MirrorRow(src + ptrdiff_t(mode == kRotate180 ? height - 1 - r : r) * srcStride,
                          dst + ptrdiff_t(r) * dstStride, width);
            return;
        case kDiffMap:
            DiffMapNeon(src, dst, width, height, srcStride, dstStride);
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
        default:
            Dsp::SplitTransformPlane(src, dstPlanes, width, height, srcStride, dstStride, mode);
            return;
    }
}

// The sums without the rounding 16, then a rounding saturating shift by 5
// and the top 5 or 6 bits: the same values as the generic clipping.
inline uint16x8_t Rgb565Row(uint8x8_t y, int16x8_t u, int16x8_t v) {
    const int16x8_t y32 = vreinterpretq_s16_u16(vshll_n_u8(y, 5));
    const int16x8_t rs = vmlaq_n_s16(y32, v, 50);
    const int16x8_t gs = vmlaq_n_s16(vmlaq_n_s16(y32, u, -6), v, -15);
    const int16x8_t bs = vmlaq_n_s16(y32, u, 59);
    const uint8x8_t r = vshr_n_u8(vqrshrun_n_s16(rs, 5), 3);
    const uint8x8_t g = vshr_n_u8(vqrshrun_n_s16(gs, 5), 2);
    const uint8x8_t b = vshr_n_u8(vqrshrun_n_s16(bs, 5), 3);
    return vorrq_u16(vorrq_u16(vshlq_n_u16(vmovl_u8(r), 11), vshlq_n_u16(vmovl_u8(g), 5)), vmovl_u8(b));
}

inline uint8x8_t LoadChroma4(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    const uint8x8_t v = vreinterpret_u8_u32(vdup_n_u32(w));
    return vzip_u8(v, v).val[0];  // each sample twice
}

void Yuv420ToRgb565Neon(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int32_t width,
                        int32_t height, int32_t yStride, int32_t uvStride, int32_t dstStride) {
    const uint8x8_t bias = vdup_n_u8(128);
    for (int r = 0; r + 1 < height; r += 2) {
        const uint8_t* y0 = y + ptrdiff_t(r) * yStride;
        const uint8_t* ur = u + ptrdiff_t(r / 2) * uvStride;
        const uint8_t* vr = v + ptrdiff_t(r / 2) * uvStride;
        uint8_t* d0 = dst + ptrdiff_t(r) * dstStride;
        for (int c = 0; c + 8 <= width; c += 8) {
            const int16x8_t uu = vreinterpretq_s16_u16(vsubl_u8(LoadChroma4(ur + c / 2), bias));
            const int16x8_t vv = vreinterpretq_s16_u16(vsubl_u8(LoadChroma4(vr + c / 2), bias));
            vst1q_u8(d0 + 2 * c, vreinterpretq_u8_u16(Rgb565Row(vld1_u8(y0 + c), uu, vv)));
            vst1q_u8(d0 + dstStride + 2 * c, vreinterpretq_u8_u16(Rgb565Row(vld1_u8(y0 + yStride + c), uu, vv)));
        }
    }
}

}  // namespace

VELTO_NEON_FILL void InitPlaneKernelsNeon(DspTable& t) {
    t.transformPlane = TransformPlaneNeon;
    t.splitTransformPlane = SplitTransformPlaneNeon;
    t.yuv420ToRgb565 = Yuv420ToRgb565Neon;
}

}  // namespace VELTO
