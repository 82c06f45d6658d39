/*
 * Tests the plane functions of the DSP table: copies, turns, scalings, the difference map,
 * splitting of interleaved chroma and conversion to RGB565. The generic form is checked first,
 * against small pictures and formulas worked out by hand. It then serves as the reference in
 * FormsMatchGeneric, which runs the other forms on random input and compares whole planes with the
 * marker bytes around them. A wrong generic result would therefore pass that comparison, which is
 * why the hand-made cases matter.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kernel_check.h"
#include "kernels/plane.h"

using namespace VELTO;
using kernel_check::Fill;
using kernel_check::Plane;
using kernel_check::Rng;

namespace {

const DspTable& G() { return kernel_check::GenericTable(); }

// A dense W x H plane as a vector, row-major.
struct Img {
    int w, h;
    std::vector<uint8_t> px;
    Img(int w_, int h_, int v = 0) : w(w_), h(h_), px(size_t(w_) * h_, uint8_t(v)) {}
    // Takes the row first, whereas Plane::At takes the column first.
    uint8_t& at(int r, int c) { return px[size_t(r) * w + c]; }
    uint8_t* data() { return px.data(); }
    bool operator==(const Img& o) const { return w == o.w && h == o.h && px == o.px; }
};

Img RandomImg(int w, int h, Rng& rng) {
    Img m(w, h);
    for (auto& p : m.px) p = uint8_t(rng.Next());
    return m;
}

Img Transform(const Img& in, int mode, int outW, int outH) {
    // outW and outH must be the size that the mode produces, since the function is told the source
    // size and the strides alone. The fill of 0xEE makes a pixel that was never written stand out.
    Img out(outW, outH, 0xEE);
    G().transformPlane(in.px.data(), out.data(), in.w, in.h, in.w, outW, mode);
    return out;
}

}  // namespace

TEST(PlaneKernels, Geometry) {
    Rng rng(1);
    const Img a = RandomImg(12, 7, rng);
    // The sides are unequal so that a mix-up of width and height can't pass. A quarter turn makes
    // 7 x 12 out of 12 x 7.
    EXPECT_EQ(Transform(Transform(a, kRotate90, 7, 12), kRotate270, 12, 7), a);
    Img r = a;
    for (int i = 0; i < 4; ++i) r = Transform(r, kRotate90, r.h, r.w);
    EXPECT_EQ(r, a);
    EXPECT_EQ(Transform(Transform(a, kMirror, 12, 7), kFlip, 12, 7), Transform(a, kRotate180, 12, 7));

    // 3 wide, 2 tall: [1 2 3 / 4 5 6].
    Img s(3, 2);
    s.px = {1, 2, 3, 4, 5, 6};
    // A clockwise turn: the left column read from bottom to top, 4 1, becomes the first row.
    EXPECT_EQ(Transform(s, kRotate90, 2, 3).px, (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));
    EXPECT_EQ(Transform(s, kRotate270, 2, 3).px, (std::vector<uint8_t>{3, 6, 2, 5, 1, 4}));
    EXPECT_EQ(Transform(s, kMirror, 3, 2).px, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(Transform(s, kFlip, 3, 2).px, (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));

    // Packed 4:2:2: two groups per row, lumas swapped within each group.
    std::vector<uint8_t> yuyv{10, 20, 11, 30, 12, 40, 13, 50}, out(8, 0);
    G().transformPlane(yuyv.data(), out.data(), 4, 1, 8, 8, kMirrorYuyv);
    // The width is 4 pixels, while the strides are 8 bytes. Groups change places and the lumas 10
    // and 11 swap, but U 20 stays ahead of V 30. In the second call the same bytes are read as U Y
    // V Y, so the odd positions swap instead.
    EXPECT_EQ(out, (std::vector<uint8_t>{13, 40, 12, 50, 11, 20, 10, 30}));
    G().transformPlane(yuyv.data(), out.data(), 4, 1, 8, 8, kMirrorUyvy);
    EXPECT_EQ(out, (std::vector<uint8_t>{12, 50, 13, 40, 10, 30, 11, 20}));
}

TEST(PlaneKernels, CopyWithZeroStrideRepeatsTheRowInEveryForm) {
    const std::vector<uint8_t> row{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                                   24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};
    for (const auto& form : kernel_check::Forms()) {
        SCOPED_TRACE(form.name);
        Plane dst(35, 6, 48);
        // With a source stride of 0 each output row reads the same 35 bytes. The odd width leaves
        // a rest after any vector-sized steps, and the marker in column 35 shows whether that rest
        // was written too wide.
        form.table.transformPlane(row.data(), dst.At(0, 0), 35, 6, 0, dst.stride(), kCopy);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 35; ++c) ASSERT_EQ(*dst.At(c, r), row[c]);
        EXPECT_EQ(*dst.At(35, 0), kernel_check::kMarker);
    }
}

TEST(PlaneKernels, DiffMapCentresOnTheMeanOfLeftAndUp) {
    Img flat(18, 18, 77);
    Img d(16, 16, 0);
    // Starts one row and one column inside the picture because each pixel reads its left and upper
    // neighbours. In a flat area the mean equals the pixel, which leaves the centre value 128.
    G().transformPlane(&flat.at(1, 1), d.data(), 16, 16, 18, 16, kDiffMap);
    for (uint8_t v : d.px) ASSERT_EQ(v, 128);

    Img m(3, 3, 220);
    m.at(1, 1) = 20;  // 200 below the mean of its neighbours: clipped to 255
    uint8_t out = 0;
    // (220 + 220 + 1) >> 1 = 220, and 220 - 20 + 128 = 328 is clipped to 255. The next case gives
    // 10 - 250 + 128 = -112, clipped to 0.
    G().transformPlane(&m.at(1, 1), &out, 1, 1, 3, 1, kDiffMap);
    EXPECT_EQ(out, 255);
    m = Img(3, 3, 10);
    m.at(1, 1) = 250;
    G().transformPlane(&m.at(1, 1), &out, 1, 1, 3, 1, kDiffMap);
    EXPECT_EQ(out, 0);
    m.at(1, 0) = 11;  // (11 + 10 + 1) >> 1 = 11; 11 - 5 + 128
    m.at(1, 1) = 5;
    G().transformPlane(&m.at(1, 1), &out, 1, 1, 3, 1, kDiffMap);
    EXPECT_EQ(out, 134);
}

TEST(PlaneKernels, FlatAreasThroughTheScales) {
    // Flat input shows the total gain of each filter. The 1/5 scale loses a little, 255 becoming
    // 249. The weights of the 2/5 scale add up to 164 * 25 = 4100 out of 4096, yet 255 still gives
    // (4100 * 255 + 2048) >> 12 = 255 and does not wrap.
    const struct {
        int mode, outW, outH, in, out;
    } cases[] = {
        {kScale1of5, 2, 2, 255, 249}, {kScale2of5, 4, 4, 255, 255}, {kScale2of5, 4, 4, 1, 1},
        {kScale1of2, 5, 5, 200, 200}, {kScale1of4, 3, 3, 33, 33},   {kScale5, 50, 50, 99, 99},
        {kScale5of2, 25, 25, 250, 250}, {kScale2of3, 8, 8, 17, 17}, {kScale2of3Sharp, 8, 8, 255, 255},
    };
    for (const auto& c : cases) {
        // 10 x 10 source inside a 20 x 20 flat area (partial groups read past the region).
        Img src(20, 20, c.in);
        Img out(c.outW, c.outH, 0xEE);
        G().transformPlane(src.data(), out.data(), 10, 10, 20, c.outW, c.mode);
        for (uint8_t v : out.px) ASSERT_EQ(v, c.out) << "mode " << c.mode;
    }
}

TEST(PlaneKernels, ScaleWeights) {
    // 2/3 bilinear, group (0, 0): 9 * corner + 3 * two neighbours + centre.
    Img s(3, 3);
    s.px = {100, 40, 0, 60, 20, 0, 0, 0, 250};
    Img o = Transform(s, kScale2of3, 2, 2);
    // The corner is now the top right sample, 0, with 40 and 0 beside it: (120 + 20 + 8) >> 4 = 9.
    // The weights 9, 3, 3 and 1 add up to 16.
    EXPECT_EQ(o.at(0, 0), (9 * 100 + 3 * 40 + 3 * 60 + 20 + 8) >> 4);
    EXPECT_EQ(o.at(0, 1), (9 * 0 + 3 * 40 + 3 * 0 + 20 + 8) >> 4);
    EXPECT_EQ(o.at(1, 1), (9 * 250 + 0 + 0 + 20 + 8) >> 4);

    // 2/3 sharp on a 9 x 9 plane: only group (1, 1) is interior.
    Rng rng(4);
    Img a = RandomImg(9, 9, rng);
    Img sharp = Transform(a, kScale2of3Sharp, 6, 6), bil = Transform(a, kScale2of3, 6, 6);
    auto F = [](int p, int q, int r, int t) { return Dsp::Filter4Tap(p, q, r, t); };
    // Filters four samples of one row. The right output reads them in reverse, from 6 down to 3,
    // so the same tap order serves both sides. The group covers columns 3 to 5 but needs 2 to 6,
    // which groups at the edge don't have; those must equal the bilinear result.
    auto rowF = [&](int y, bool right) {
        return right ? F(a.at(y, 6), a.at(y, 5), a.at(y, 4), a.at(y, 3)) : F(a.at(y, 2), a.at(y, 3), a.at(y, 4), a.at(y, 5));
    };
    EXPECT_EQ(sharp.at(2, 2), F(rowF(2, false), rowF(3, false), rowF(4, false), rowF(5, false)));
    EXPECT_EQ(sharp.at(2, 3), F(rowF(2, true), rowF(3, true), rowF(4, true), rowF(5, true)));
    EXPECT_EQ(sharp.at(3, 2), F(rowF(6, false), rowF(5, false), rowF(4, false), rowF(3, false)));
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            if (r / 2 != 1 || c / 2 != 1) {
                EXPECT_EQ(sharp.at(r, c), bil.at(r, c)) << r << "," << c;
            }

    // 5x: the corner of each block is the sample, the last row and column repeat.
    Img two(2, 1);
    two.px = {0, 128};
    Img up = Transform(two, kScale5, 10, 5);
    EXPECT_EQ(up.at(0, 0), 0);
    // One step of five towards the right neighbour: 3264 >> 7 = 25.
    EXPECT_EQ(up.at(0, 1), (25 * 128 + 64) >> 7);
    EXPECT_EQ(up.at(0, 5), 128);
    EXPECT_EQ(up.at(4, 9), 128);

    // 2/5: the top-left output of a 5 x 5 group by area weights.
    Img g = RandomImg(5, 5, rng);
    Img q = Transform(g, kScale2of5, 2, 2);
    // Each output covers 2.5 x 2.5 samples. Whole samples count 4, those halved by the middle row
    // or column 2, and the centre, shared by four outputs, 1. The sum is 25, and 164 / 4096 stands
    // in for the division by 25.
    const int sum = 4 * (g.at(0, 0) + g.at(0, 1) + g.at(1, 0) + g.at(1, 1)) +
                    2 * (g.at(0, 2) + g.at(1, 2) + g.at(2, 0) + g.at(2, 1)) + g.at(2, 2);
    EXPECT_EQ(q.at(0, 0), (164 * sum + 2048) >> 12);
    const int sumBR = 4 * (g.at(4, 4) + g.at(4, 3) + g.at(3, 4) + g.at(3, 3)) +
                      2 * (g.at(4, 2) + g.at(3, 2) + g.at(2, 4) + g.at(2, 3)) + g.at(2, 2);
    EXPECT_EQ(q.at(1, 1), (164 * sumBR + 2048) >> 12);
}

TEST(PlaneKernels, SplitAndUnknownModes) {
    // NV21 chroma: V U pairs. Split, then swap the plane pointers: U and V.
    std::vector<uint8_t> vu{1, 101, 2, 102, 3, 103, 4, 104, 5, 105, 6, 106};
    std::vector<uint8_t> p0(6, 0), p1(6, 0);
    uint8_t* planes[2] = {p0.data(), p1.data()};
    // The width of 3 counts pairs, so the source stride is 6 bytes. The first byte of each pair
    // goes to planes[0], which makes p0 the V plane; swapping the pointers afterwards gives the
    // order U, V without moving data.
    G().splitTransformPlane(vu.data(), planes, 3, 2, 6, 3, kCopy);
    std::swap(planes[0], planes[1]);
    EXPECT_EQ(std::vector<uint8_t>(planes[0], planes[0] + 6), (std::vector<uint8_t>{101, 102, 103, 104, 105, 106}));
    EXPECT_EQ(std::vector<uint8_t>(planes[1], planes[1] + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    uint8_t* straight[2] = {p0.data(), p1.data()};
    G().splitTransformPlane(vu.data(), straight, 3, 2, 6, 2, kRotate90);
    EXPECT_EQ(p0, (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));

    for (const auto& form : kernel_check::Forms()) {
        SCOPED_TRACE(form.name);
        std::vector<uint8_t> a(64, 0x5A), d(64 * 25, 0xEE);
        uint8_t* two[2] = {d.data(), d.data() + 64 * 12};
        // The split function has to ignore all five modes. The single-plane function does support
        // the three named ones, so it is called for 17 and -1 alone; otherwise its valid output
        // would disturb the check.
        for (int mode : {int(kDiffMap), int(kScale5), int(kScale1of2), 17, -1}) {
            form.table.splitTransformPlane(a.data() + 16, two, 8, 2, 16, 8, mode);
            if (mode >= 17 || mode < 0) form.table.transformPlane(a.data() + 16, d.data(), 8, 2, 16, 8, mode);
        }
        for (uint8_t v : d) ASSERT_EQ(v, 0xEE);
    }
}

TEST(PlaneKernels, Rgb565) {
    const struct {
        uint8_t y, u, v;
        uint16_t pixel;
    } cases[] = {
        {255, 128, 128, 0xFFFF}, {0, 128, 128, 0x0000}, {128, 128, 255, 0xFA30},  // R clipped to 31
        {128, 128, 128, 0x8410}, {0, 255, 0, 0x013D},     {255, 0, 255, 0xFEC2},
    };
    for (const auto& form : kernel_check::Forms()) {
        SCOPED_TRACE(form.name);
        for (const auto& c : cases) {
            std::vector<uint8_t> y(8 * 2, c.y), u(4, c.u), v(4, c.v), out(16 * 2, 0);
            form.table.yuv420ToRgb565(y.data(), u.data(), v.data(), out.data(), 8, 2, 8, 4, 16);
            // Pixels are stored low byte first. Grey 128 becomes 16, 32 and 16 in fields of 5, 6
            // and 5 bits, which is 0x8410.
            for (int i = 0; i < 16; ++i) ASSERT_EQ(out[2 * i] | out[2 * i + 1] << 8, c.pixel) << int(c.y);
        }
    }
    // Each chroma sample serves its 2 x 2 luma samples; odd sizes in the generic form.
    std::vector<uint8_t> y(3 * 3, 255), u{128, 0, 128, 0}, v{128, 255, 255, 128}, out(6 * 3, 0);
    // Three luma columns need two chroma columns, so the last chroma sample of a row or column
    // serves a single luma line.
    G().yuv420ToRgb565(y.data(), u.data(), v.data(), out.data(), 3, 3, 3, 2, 6);
    auto px = [&](int r, int c) { return out[r * 6 + 2 * c] | out[r * 6 + 2 * c + 1] << 8; };
    EXPECT_EQ(px(0, 0), 0xFFFF);
    EXPECT_EQ(px(1, 1), 0xFFFF);
    EXPECT_EQ(px(0, 2), 0xFEC2);  // u 0, v 255
    EXPECT_EQ(px(2, 0), 0xFE1F);  // u 128, v 255
    EXPECT_EQ(px(2, 2), 0xFFE2);  // u 0, v 128: G clipped to 63
}

namespace {

// Destination size of slot 93 for a W x H source.
void OutSize(int mode, int w, int h, int* ow, int* oh) {
    switch (mode) {
        case kRotate90:
        case kRotate270: *ow = h; *oh = w; return;
        case kScale2of3:
        // Partial groups count as whole ones: a width of 10 gives 2 * (12 / 3) = 8. The packed
        // modes above them in the mode list's switch differ in unit, as their width is in bytes,
        // two for each pixel.
        case kScale2of3Sharp: *ow = 2 * ((w + 2) / 3); *oh = 2 * ((h + 2) / 3); return;
        case kScale5: *ow = 5 * w; *oh = 5 * h; return;
        case kScale5of2: *ow = 5 * ((w + 1) / 2); *oh = 5 * ((h + 1) / 2); return;
        case kMirrorYuyv:
        case kMirrorUyvy: *ow = 2 * w; *oh = h; return;
        case kScale1of2: *ow = (w + 1) / 2; *oh = (h + 1) / 2; return;
        case kScale1of4: *ow = (w + 3) / 4; *oh = (h + 3) / 4; return;
        case kScale1of5: *ow = (w + 4) / 5; *oh = (h + 4) / 5; return;
        case kScale2of5: *ow = 2 * ((w + 4) / 5); *oh = 2 * ((h + 4) / 5); return;
        default: *ow = w; *oh = h; return;
    }
}

int Up16(int v) { return (v + 15) & ~15; }

// The block sizes the fast forms of slot 93 require.
bool MeetsBlockSize(int mode, int w, int h) {
    // Both sides have to be whole multiples of the block; a size that fails is skipped by the
    // caller instead of being handed to a fast form.
    auto fits = [&](int bw, int bh) { return w % bw == 0 && h % bh == 0; };
    switch (mode) {
        case kRotate90:
        case kRotate270: return fits(4, 8);
        case kDiffMap: return fits(16, 2);
        case kScale2of3: return fits(24, 3);
        case kScale5of2: return fits(2, 2);
        case kScale1of2: return fits(32, 2);
        case kScale1of4: return fits(32, 4);
        case kScale1of5: return fits(40, 5);
        case kScale2of5: return fits(10, 5);
        default: return true;
    }
}

}  // namespace

// Every form against the generic one, every mode, at sizes that meet the
// fast forms' requirements (and odd sizes where any size is allowed), with
// an unaligned source and marker bytes around the destination.
TEST(PlaneKernels, FormsMatchGeneric) {
    struct Size {
        int w, h;
    };
    const std::vector<Size> blockSizes{{480, 60}, {96, 12}, {80, 20}, {40, 6}, {96, 24}, {120, 48}, {44, 16}, {50, 10}, {70, 5}};
    const std::vector<Size> anySizes{{37, 5}, {1, 1}, {15, 3}, {120, 60}};
    Rng rng(9);
    int checked = 0;
    checked += kernel_check::ForEachForm<Dsp::TransformPlaneFn>(kSlotTransformPlane, [&](const auto&, auto fn, auto gen) {
        // 17 is a mode that the functions ignore, so that pass expects both planes to keep their
        // markers untouched.
        for (int mode = 0; mode <= 17; ++mode) {
            const bool anySize = mode == kCopy || mode == kFlip || mode == kMirror || mode == kRotate180 ||
                                 mode == kScale5 || mode == kScale5of2;
            for (const Size& s : anySize ? anySizes : blockSizes) {
                if (!MeetsBlockSize(mode, s.w, s.h)) continue;
                // The comparison yields 0 or 1, so kCopy runs a second time with a source stride
                // of 0 and the other modes run once.
                for (int zeroStride = 0; zeroStride <= (mode == kCopy); ++zeroStride) {
                    SCOPED_TRACE("mode " + std::to_string(mode) + " " + std::to_string(s.w) + "x" +
                                 std::to_string(s.h) + (zeroStride ? " stride 0" : "") + " " +
                                 kernel_check::SeedTrace());
                    int ow, oh;
                    OutSize(mode, s.w, s.h, &ow, &oh);
                    Plane src(2 * s.w + 8, s.h + 8, Up16(2 * s.w + 8) + 16);
                    src.Fill(Fill::kRandom, rng);
                    Plane a(ow, oh, Up16(ow) + 32), b(ow, oh, Up16(ow) + 32);
                    // Column 3 makes the source unaligned, and row 1 leaves the upper and left
                    // neighbours that the difference map reads. The plane is twice the width for
                    // the packed modes and has spare rows below.
                    const uint8_t* from = src.At(3, 1);
                    const int ss = zeroStride ? 0 : src.stride();
                    fn(from, a.At(0, 0), s.w, s.h, ss, a.stride(), mode);
                    gen(from, b.At(0, 0), s.w, s.h, ss, b.stride(), mode);
                    KC_EXPECT_SAME_PLANE(a, b);
                }
            }
        }
    });
    checked += kernel_check::ForEachForm<Dsp::SplitTransformPlaneFn>(
        kSlotSplitTransformPlane, [&](const auto&, auto fn, auto gen) {
            for (int mode : {0, 1, 2, 3, 4, 5, 7, 8}) {
                const bool anySize = mode == kCopy || mode == kFlip || mode == kMirror || mode == kRotate180;
                // Quarter turns: H a multiple of 8, W even; 2/3: W of 12, H of 3.
                for (const Size& s : anySize ? anySizes : std::vector<Size>{{24, 24}, {48, 48}, {36, 72}}) {
                    SCOPED_TRACE("split mode " + std::to_string(mode) + " " + std::to_string(s.w) + "x" +
                                 std::to_string(s.h) + " " + kernel_check::SeedTrace());
                    int ow, oh;
                    OutSize(mode, s.w, s.h, &ow, &oh);
                    Plane src(2 * s.w + 8, s.h + 8, Up16(2 * s.w + 8) + 16);
                    src.Fill(Fill::kRandom, rng);
                    Plane a0(ow, oh, Up16(ow) + 16), a1(ow, oh, Up16(ow) + 16);
                    Plane b0(ow, oh, Up16(ow) + 16), b1(ow, oh, Up16(ow) + 16);
                    // The two outputs share one stride argument, so both planes of a pair are made
                    // with the same size and stride.
                    uint8_t* pa[2] = {a0.At(0, 0), a1.At(0, 0)};
                    uint8_t* pb[2] = {b0.At(0, 0), b1.At(0, 0)};
                    fn(src.At(5, 2), pa, s.w, s.h, src.stride(), a0.stride(), mode);
                    gen(src.At(5, 2), pb, s.w, s.h, src.stride(), b0.stride(), mode);
                    KC_EXPECT_SAME_PLANE(a0, b0);
                    KC_EXPECT_SAME_PLANE(a1, b1);
                }
            }
        });
    checked += kernel_check::ForEachForm<Dsp::Yuv420ToRgb565Fn>(
        kSlotYuv420ToRgb565, [&](const auto&, auto fn, auto gen) {
            for (Size s : {Size{8, 2}, Size{64, 16}, Size{120, 30}}) {
                for (Fill fill : kernel_check::kAllFills) {
                    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " " + kernel_check::SeedTrace());
                    Plane y(s.w, s.h, Up16(s.w) + 8), u(s.w / 2, s.h / 2, Up16(s.w)), v(s.w / 2, s.h / 2, Up16(s.w));
                    y.Fill(fill, rng);
                    u.Fill(fill, rng);
                    v.Fill(fill, rng);
                    Plane a(2 * s.w, s.h, Up16(2 * s.w) + 16), b(2 * s.w, s.h, Up16(2 * s.w) + 16);
                    fn(y.At(0, 0), u.At(4, 0), v.At(0, 0), a.At(0, 0), s.w, s.h, y.stride(), u.stride(), a.stride());
                    gen(y.At(0, 0), u.At(4, 0), v.At(0, 0), b.At(0, 0), s.w, s.h, y.stride(), u.stride(), b.stride());
                    KC_EXPECT_SAME_PLANE(a, b);
                }
            }
        });
#if defined(VELTO_ARM_KERNELS)
    if (kernel_check::RunnableFeatures() & kCpuFeatureNeon) {
        // ForEachForm returns how many forms it compared. One fast form in each of the three slots
        // must have been found, or the comparisons above could pass without having run.
        EXPECT_EQ(checked, 3);
    }
#endif
    (void)checked;
}
