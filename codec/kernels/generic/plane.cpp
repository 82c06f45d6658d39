// Plane transforms, split of interleaved pairs and YUV 4:2:0 to RGB 565,
// portable forms. Geometric and 2/3 modes are written once over a source
// sample step: 1 for a plane, 2 for one channel of interleaved pairs.
#include <cstring>
#include <utility>

#include "kernels/plane.h"

namespace VELTO {

namespace Dsp {

// Row i, column j holds about 128 * (5 - i) * (5 - j) / 25, adjusted so that the four weights
// Upscale5 picks for one output add up to 128. For i = 1, j = 1 they are 83 + 20 + 20 + 5.
// Changing one entry alone breaks that sum and shifts flat areas. Row and column 5 are zero
// because the 5 - i and 5 - j lookups reach them when i or j is 0.
const uint8_t kUpscale5Weights[6][6] = {
    {128, 103, 77, 51, 25, 0}, {103, 83, 62, 41, 20, 0}, {77, 62, 46, 31, 15, 0},
    {51, 41, 31, 20, 10, 0},   {25, 20, 15, 10, 5, 0},   {0, 0, 0, 0, 0, 0},
};

// Indexed by output row, output column, then source sample in the order top left, top right,
// bottom left, bottom right. The outputs sit at 0.1, 0.5, 0.9, 1.3 and 1.7 source samples, so
// entry [0][0] is 0.9 * 0.9 * 256 = 207 for the nearest sample. Each set adds up to 256. The table
// is not symmetric under swapping rows and columns: [0][3] has 18 and 8 where [3][0] has 19 and 7,
// so one half can't be derived from the other.
const uint8_t kUpscale5of2Weights[5][5][4] = {
    {{207, 23, 23, 3}, {115, 115, 13, 13}, {23, 207, 3, 23}, {161, 69, 18, 8}, {69, 161, 8, 18}},
    {{115, 13, 115, 13}, {64, 64, 64, 64}, {13, 115, 13, 115}, {90, 38, 90, 38}, {38, 90, 38, 90}},
    {{23, 3, 207, 23}, {13, 13, 115, 115}, {3, 23, 23, 207}, {18, 8, 161, 69}, {8, 18, 69, 161}},
    {{161, 19, 69, 7}, {90, 90, 38, 38}, {19, 161, 7, 69}, {125, 55, 54, 22}, {55, 125, 22, 54}},
    {{69, 7, 161, 19}, {38, 38, 90, 90}, {7, 69, 19, 161}, {54, 22, 125, 55}, {22, 54, 55, 125}},
};

}  // namespace Dsp

namespace {

// DiffMap needs this because its result spans -127 to 383 before clipping.
inline uint8_t Clip1(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Source samples of one channel: s(y, x) = p[y * stride + x * Step].
template <int Step>
struct Src {
    const uint8_t* p;
    int32_t stride;
    // Widening before the multiplication lets y and x be negative, which DiffMap relies on for the
    // row above and the column to the left. The stride is in bytes and is not scaled by Step.
    int operator()(int y, int x) const { return p[ptrdiff_t(y) * stride + ptrdiff_t(x) * Step]; }
};

// w and h describe the source, counted in samples of one channel. The two quarter turns therefore
// write w rows of h samples, and ds must be at least h for them. Samples are read after others
// have been written, so source and destination must not overlap.
template <int Step>
void Geometric(Src<Step> s, uint8_t* dst, int32_t w, int32_t h, int32_t ds, int32_t mode) {
    switch (mode) {
        case kCopy:
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c) dst[r * ds + c] = uint8_t(s(r, c));
            break;
        // Clockwise turn: the first output row is the first source column read from the bottom up.
        // With w = 4 and h = 2, output row 0 is s(1, 0), s(0, 0).
        case kRotate90:
            for (int r = 0; r < w; ++r)
                for (int c = 0; c < h; ++c) dst[r * ds + c] = uint8_t(s(h - 1 - c, r));
            break;
        case kRotate180:
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c) dst[r * ds + c] = uint8_t(s(h - 1 - r, w - 1 - c));
            break;
        // Counter-clockwise turn: the first output row is the last source column read from the top
        // down.
        case kRotate270:
            for (int r = 0; r < w; ++r)
                for (int c = 0; c < h; ++c) dst[r * ds + c] = uint8_t(s(c, w - 1 - r));
            break;
        case kMirror:
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c) dst[r * ds + c] = uint8_t(s(r, w - 1 - c));
            break;
        case kFlip:
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c) dst[r * ds + c] = uint8_t(s(h - 1 - r, c));
            break;
    }
}

// Corner (a, b) of the 3x3 group with centre (cy, cx): 9, 3, 3, 1.
template <int Step>
inline uint8_t Bilinear2of3(const Src<Step>& s, int a, int b, int cy, int cx) {
    // The weights add up to 16. A corner of 100 with the other three samples at 20 gives (900 + 60
    // + 60 + 20 + 8) >> 4 = 65.
    return uint8_t((9 * s(a, b) + 3 * s(a, cx) + 3 * s(cy, b) + s(cy, cx) + 8) >> 4);
}

// Four-tap output of group (gy, gx) = (3i, 3k); right/down select the
// mirrored tap order of the second output of a pair.
template <int Step>
inline uint8_t Sharp2of3(const Src<Step>& s, int gy, int gx, bool down, bool right) {
    // Separable filter: four rows are filtered horizontally, then their results vertically.
    // Between them the four outputs of a group read rows gy - 1 to gy + 3 and columns gx - 1 to gx
    // + 3, one sample beyond the group on each side, which is why the caller keeps this form to
    // interior groups.
    int rows[4], v[4];
    for (int t = 0; t < 4; ++t) rows[t] = down ? gy + 3 - t : gy - 1 + t;
    for (int t = 0; t < 4; ++t) {
        const int y = rows[t];
        v[t] = right ? Dsp::Filter4Tap(s(y, gx + 3), s(y, gx + 2), s(y, gx + 1), s(y, gx))
                     : Dsp::Filter4Tap(s(y, gx - 1), s(y, gx), s(y, gx + 1), s(y, gx + 2));
    }
    return Dsp::Filter4Tap(v[0], v[1], v[2], v[3]);
}

// Groups of 3x3 samples to 2x2 outputs while 3i < H and 3k < W. The sharp
// form filters interior groups (not the first or last of a row or column).
template <int Step>
void Scale2of3(Src<Step> s, uint8_t* dst, int32_t w, int32_t h, int32_t ds, bool sharp) {
    // Group counts round up, so a partial last group still yields two full outputs and reads all
    // three of its source samples. For w = 7 there are 3 groups: 6 output columns, with source
    // columns 0 to 8 read. The source must be readable, and the destination writable, to that
    // extent.
    const int groupsY = (h + 2) / 3, groupsX = (w + 2) / 3;
    for (int i = 0; i < groupsY; ++i) {
        uint8_t* d0 = dst + ptrdiff_t(2 * i) * ds;
        uint8_t* d1 = d0 + ds;
        const int gy = 3 * i;
        const bool innerY = sharp && i > 0 && i + 1 < groupsY;
        for (int k = 0; k < groupsX; ++k) {
            const int gx = 3 * k;
            // With fewer than three groups in either direction no group is interior, and the sharp
            // mode gives the same result as the plain one.
            if (innerY && k > 0 && k + 1 < groupsX) {
                d0[2 * k] = Sharp2of3(s, gy, gx, false, false);
                d0[2 * k + 1] = Sharp2of3(s, gy, gx, false, true);
                d1[2 * k] = Sharp2of3(s, gy, gx, true, false);
                d1[2 * k + 1] = Sharp2of3(s, gy, gx, true, true);
            } else {
                d0[2 * k] = Bilinear2of3(s, gy, gx, gy + 1, gx + 1);
                d0[2 * k + 1] = Bilinear2of3(s, gy, gx + 2, gy + 1, gx + 1);
                d1[2 * k] = Bilinear2of3(s, gy + 2, gx, gy + 1, gx + 1);
                d1[2 * k + 1] = Bilinear2of3(s, gy + 2, gx + 2, gy + 1, gx + 1);
            }
        }
    }
}

// Each sample is predicted by the rounded mean of its left and upper neighbours, and the error is
// stored around 128. Left 100, above 103 and current 90 give 102 - 90 + 128 = 140. Row -1 and
// column -1 are read, so the caller must supply a readable border there.
void DiffMap(Src<1> s, uint8_t* dst, int32_t w, int32_t h, int32_t ds) {
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            dst[r * ds + c] = Clip1(((s(r, c - 1) + s(r - 1, c) + 1) >> 1) - s(r, c) + 128);
}

void Upscale5(Src<1> s, uint8_t* dst, int32_t w, int32_t h, int32_t ds) {
    const auto& T = Dsp::kUpscale5Weights;
    for (int y = 0; y < h; ++y) {
        // The last row and column act as their own neighbours, so nothing past the plane is read
        // and the final steps repeat the edge value.
        const int y1 = y + 1 < h ? y + 1 : h - 1;
        for (int x = 0; x < w; ++x) {
            const int x1 = x + 1 < w ? x + 1 : w - 1;
            const int q00 = s(y, x), q01 = s(y, x1), q10 = s(y1, x), q11 = s(y1, x1);
            // Output (0, 0) of a block is the source sample itself; the others move towards the
            // right and lower neighbours. With q00 = 100 and q01 = 200, i = 0 and j = 1 give (103
            // * 100 + 25 * 200 + 64) >> 7 = 120.
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 5; ++j)
                    dst[ptrdiff_t(5 * y + i) * ds + 5 * x + j] = uint8_t(
                        (T[i][j] * q00 + T[i][5 - j] * q01 + T[5 - i][j] * q10 + T[5 - i][5 - j] * q11 + 64) >> 7);
        }
    }
}

// Each 2x2 source block becomes 5x5 outputs. An odd w or h still writes a whole last block: w = 3
// fills output columns 0 to 9, so the destination needs that room.
void Upscale5of2(Src<1> s, uint8_t* dst, int32_t w, int32_t h, int32_t ds) {
    for (int y = 0; y < h; y += 2) {
        for (int x = 0; x < w; x += 2) {
            // The third row and column belong to the next block, since the last two outputs blend
            // towards them; at the plane's edge they are clamped to the last sample.
            int q[3][3];
            for (int m = 0; m < 3; ++m)
                for (int n = 0; n < 3; ++n)
                    q[m][n] = s(y + m < h ? y + m : h - 1, x + n < w ? x + n : w - 1);
            for (int r = 0; r < 5; ++r)
                for (int c = 0; c < 5; ++c) {
                    const uint8_t* wt = Dsp::kUpscale5of2Weights[r][c];
                    // Outputs 0 to 2 lie between source samples 0 and 1, outputs 3 and 4 between 1
                    // and 2. For r = 0, c = 3 and columns of 100, 100, 200, the sum is 179 * 100 +
                    // 77 * 200 = 33300, which rounds to 130.
                    const int m = r < 3 ? 0 : 1, n = c < 3 ? 0 : 1;
                    const int sum = wt[0] * q[m][n] + wt[1] * q[m][n + 1] + wt[2] * q[m + 1][n] +
                                    wt[3] * q[m + 1][n + 1];
                    // x and y are even here, so 5 * y / 2 and 5 * x / 2 are exact and blocks meet
                    // without gaps.
                    dst[ptrdiff_t(5 * y / 2 + r) * ds + 5 * x / 2 + c] = uint8_t((sum + 128) >> 8);
                }
        }
    }
}

// Packed 4:2:2 rows: groups reversed, the two lumas of each group swapped.
// lumaAt is the byte offset of the first luma in a group (0 YUYV, 1 UYVY).
void MirrorPacked(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t ss, int32_t ds, int lumaAt) {
    // w counts pixels, two to a four-byte group; the last pixel of an odd width is not written.
    const int groups = w / 2;
    for (int r = 0; r < h; ++r) {
        const uint8_t* sr = src + ptrdiff_t(r) * ss;
        uint8_t* dr = dst + ptrdiff_t(r) * ds;
        for (int g = 0; g < groups; ++g) {
            const uint8_t* in = sr + 4 * (groups - 1 - g);
            uint8_t* out = dr + 4 * g;
            uint8_t t[4] = {in[0], in[1], in[2], in[3]};
            // Reversing groups alone would leave each luma pair in its old order. Y0 U Y1 V
            // becomes Y1 U Y0 V, with both chroma bytes staying in place.
            std::swap(t[lumaAt], t[lumaAt + 2]);
            std::memcpy(out, t, 4);
        }
    }
}

// Mean of n x n groups: (sum * mul + round) >> shift.
void BoxDown(Src<1> s, uint8_t* dst, int32_t w, int32_t h, int32_t ds, int n, int mul, int round, int shift) {
    // Partial groups at the right and bottom are averaged in full, so the source must be readable
    // up to the next multiple of n.
    for (int i = 0; n * i < h; ++i)
        for (int k = 0; n * k < w; ++k) {
            int sum = 0;
            for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b) sum += s(n * i + a, n * k + b);
            dst[ptrdiff_t(i) * ds + k] = uint8_t((sum * mul + round) >> shift);
        }
}

// Each output of a 5x5 group is the area mean of its 2.5 x 2.5 quarter.
void Scale2of5(Src<1> s, uint8_t* dst, int32_t w, int32_t h, int32_t ds) {
    for (int i = 0; 5 * i < h; ++i)
        for (int k = 0; 5 * k < w; ++k) {
            const int y0 = 5 * i, x0 = 5 * k;
            for (int oy = 0; oy < 2; ++oy)
                for (int ox = 0; ox < 2; ++ox) {
                    // Rows and columns counted from the quarter's outer corner.
                    auto at = [&](int a, int b) { return s(y0 + (oy ? 4 - a : a), x0 + (ox ? 4 - b : b)); };
                    // The middle row and column are shared by neighbouring quarters, so they count
                    // half and the centre sample a quarter. Scaled by 4 the weights are 4, 2 and
                    // 1, adding up to 25.
                    const int sum = 4 * (at(0, 0) + at(0, 1) + at(1, 0) + at(1, 1)) +
                                    2 * (at(0, 2) + at(1, 2) + at(2, 0) + at(2, 1)) + at(2, 2);
                    // 164 / 4096 is close to 1 / 25. The largest sum, 25 * 255 = 6375, still gives
                    // 255, so no clip is needed.
                    dst[ptrdiff_t(2 * i + oy) * ds + 2 * k + ox] = uint8_t((164 * sum + 2048) >> 12);
                }
        }
}

}  // namespace

namespace Dsp {

// Picks the routine for a single plane by mode; an unlisted mode leaves dst untouched. Width and
// height are those of the source, so the caller must size dst for the mode.
void TransformPlane(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcStride,
                    int32_t dstStride, int32_t mode) {
    const Src<1> s{src, srcStride};
    switch (mode) {
        case kCopy:
            for (int r = 0; r < height; ++r)
                std::memcpy(dst + ptrdiff_t(r) * dstStride, src + ptrdiff_t(r) * srcStride, size_t(width));
            break;
        case kRotate90:
        case kRotate180:
        case kRotate270:
        case kMirror:
        case kFlip:
            Geometric(s, dst, width, height, dstStride, mode);
            break;
        case kDiffMap:
            DiffMap(s, dst, width, height, dstStride);
            break;
        case kScale2of3:
        case kScale2of3Sharp:
            Scale2of3(s, dst, width, height, dstStride, mode == kScale2of3Sharp);
            break;
        case kScale5:
            Upscale5(s, dst, width, height, dstStride);
            break;
        case kScale5of2:
            Upscale5of2(s, dst, width, height, dstStride);
            break;
        case kMirrorYuyv:
        case kMirrorUyvy:
            MirrorPacked(src, dst, width, height, srcStride, dstStride, mode == kMirrorYuyv ? 0 : 1);
            break;
        case kScale1of2:
            BoxDown(s, dst, width, height, dstStride, 2, 1, 2, 2);
            break;
        case kScale1of4:
            BoxDown(s, dst, width, height, dstStride, 4, 1, 8, 4);
            break;
        case kScale1of5:
            // 10 / 256 is slightly below 1 / 25: a flat group of 100 gives (25000 + 128) >> 8 =
            // 98.
            BoxDown(s, dst, width, height, dstStride, 5, 10, 128, 8);
            break;
        case kScale2of5:
            Scale2of5(s, dst, width, height, dstStride);
            break;
        default:
            break;
    }
}

// Separates interleaved pairs while transforming them: even bytes go to dstPlanes[0], odd bytes to
// dstPlanes[1]. Width counts pairs, not bytes, and both planes share dstStride.
void SplitTransformPlane(const uint8_t* src, uint8_t* const* dstPlanes, int32_t width, int32_t height,
                         int32_t srcStride, int32_t dstStride, int32_t mode) {
    for (int ch = 0; ch < 2; ++ch) {
        const Src<2> s{src + ch, srcStride};
        switch (mode) {
            case kCopy:
            case kRotate90:
            case kRotate180:
            case kRotate270:
            case kMirror:
            case kFlip:
                Geometric(s, dstPlanes[ch], width, height, dstStride, mode);
                break;
            case kScale2of3:
            case kScale2of3Sharp:
                Scale2of3(s, dstPlanes[ch], width, height, dstStride, mode == kScale2of3Sharp);
                break;
            default:
                // An unsupported mode returns on the first channel, so neither plane is written.
                return;
        }
    }
}

void Yuv420ToRgb565(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int32_t width,
                    int32_t height, int32_t yStride, int32_t uvStride, int32_t dstStride) {
    for (int r = 0; r < height; ++r) {
        const uint8_t* yr = y + ptrdiff_t(r) * yStride;
        // Two rows and two columns of luma share one chroma sample, so odd sizes need chroma
        // planes rounded up.
        const uint8_t* ur = u + ptrdiff_t(r >> 1) * uvStride;
        const uint8_t* vr = v + ptrdiff_t(r >> 1) * uvStride;
        uint8_t* d = dst + ptrdiff_t(r) * dstStride;
        for (int c = 0; c < width; ++c) {
            // Luma is scaled by 32 and the chroma factors below use that scale, so 8192 stands for
            // 256.
            const int Y = 32 * yr[c], U = ur[c >> 1] - 128, V = vr[c >> 1] - 128;
            const int rs = Y + 50 * V + 16, gs = Y - 6 * U - 15 * V + 16, bs = Y + 59 * U + 16;
            // Clamping comes before the shift: 8192 >> 8 would be 32, which overflows five bits
            // into the next field. Green keeps six bits, hence the shift by 7.
            const int R = rs < 0 ? 0 : rs >= 8192 ? 31 : rs >> 8;
            const int G = gs < 0 ? 0 : gs >= 8192 ? 63 : gs >> 7;
            const int B = bs < 0 ? 0 : bs >= 8192 ? 31 : bs >> 8;
            const unsigned pixel = unsigned(R) * 2048 + unsigned(G) * 32 + unsigned(B);
            // The low byte is stored first whatever the host's byte order. Mid grey, with y, u and
            // v all 128, gives R 16, G 32, B 16, pixel 0x8410, stored as 0x10, 0x84.
            d[2 * c] = uint8_t(pixel);
            d[2 * c + 1] = uint8_t(pixel >> 8);
        }
    }
}

}  // namespace Dsp

// Sets these three entries and leaves the rest of the table as it was.
void InitPlaneKernelsC(DspTable& t) {
    t.transformPlane = Dsp::TransformPlane;
    t.splitTransformPlane = Dsp::SplitTransformPlane;
    t.yuv420ToRgb565 = Dsp::Yuv420ToRgb565;
}

}  // namespace VELTO
