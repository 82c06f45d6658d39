/*
 * Tests the block copy, average and deinterleave kernels in two stages. The generic versions are
 * checked against results worked out here, and then the other forms that can run are compared with
 * the generic ones on random strides, offsets and fills. Most results are compared as planes, so
 * that samples around the block count too. An index i from 0 to 2 selects both the kernel slot and
 * its block width, kWidths[i].
 */
#include <gtest/gtest.h>

#include "kernel_check.h"

using namespace VELTO;
using kernel_check::Fill;
using kernel_check::kWidths;
using kernel_check::Plane;
using kernel_check::Rng;

namespace {

const int kHeights[] = {4, 8, 16};

// Reference: the block written into a copy of dst, everything else kept.
void ExpectCopy(Plane& dst, int dx, int dy, const uint8_t* src, int srcStride, int w, int h, Plane& before) {
    // before must hold what dst held ahead of the kernel call; it is turned into the expected
    // plane in place.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) *before.At(dx + x, dy + y) = src[y * srcStride + x];
    KC_EXPECT_SAME_PLANE(dst, before);
}

}  // namespace

TEST(CopyKernels, GenericCopyWritesExactlyTheBlock) {
    Rng rng(1);
    for (int i = 0; i < 3; ++i) {
        for (int h : kHeights) {
            const int w = kWidths[i];
            // expect has the same size and stride as dst, so both start with equal contents. The
            // source stride of 37 and the odd start columns show that the generic copy needs no
            // alignment.
            Plane src(32, 32, 37), dst(32, 32, 48), expect(32, 32, 48);
            src.Fill(Fill::kRandom, rng);
            kernel_check::GenericTable().copyBlock[i](dst.At(3, 1), dst.stride(), src.At(1, 2), src.stride(),
                                                      h);
            ExpectCopy(dst, 3, 1, src.At(1, 2), src.stride(), w, h, expect);
        }
    }
}

TEST(CopyKernels, AverageRoundsUpWithoutOverflow) {
    // The average is (a + b + 1) >> 1 and its sum needs nine bits: 0 and 255 give 256 >> 1 = 128,
    // 254 and 255 give 510 >> 1 = 255.
    const struct {
        uint8_t a, b, avg;
    } cases[] = {{0, 1, 1}, {254, 255, 255}, {255, 255, 255}, {0, 0, 0}, {1, 2, 2}, {7, 7, 7}, {0, 255, 128}};
    for (int i = 0; i < 3; ++i) {
        for (const auto& c : cases) {
            uint8_t a[16 * 4], b[16 * 4], d[16 * 4] = {};
            std::memset(a, c.a, sizeof a);
            std::memset(b, c.b, sizeof b);
            kernel_check::GenericTable().averageBlock[i](d, 16, a, b, 16, 4);
            // d starts at zero, so columns past the block width must still be zero.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 16; ++x) EXPECT_EQ(d[y * 16 + x], x < kWidths[i] ? c.avg : 0) << int(c.a);
        }
    }
    // Mixed lanes: no carry between the bytes of a word.
    Rng rng(2);
    Plane a(16, 16, 16), b(16, 16, 16), d(16, 16, 16);
    a.Fill(Fill::kRandom, rng);
    b.Fill(Fill::kExtremes, rng);
    kernel_check::GenericTable().averageBlock[2](d.At(0, 0), 16, a.At(0, 0), b.At(0, 0), 16, 16);
    // The samples promote to int here, so a sum of up to 511 cannot wrap in the expected value.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(*d.At(x, y), (*a.At(x, y) + *b.At(x, y) + 1) >> 1);
}

TEST(CopyKernels, Deinterleave) {
    uint8_t src[8 * 16], even[8 * 8], odd[8 * 8];
    // Each source byte equals its own index: row 1, column 3 expects 16 + 6 = 22 in even and 23 in
    // odd.
    for (int i = 0; i < 8 * 16; ++i) src[i] = uint8_t(i);
    for (const auto& form : kernel_check::Forms()) {
        SCOPED_TRACE(form.name);
        // Cleared for each form, or one that writes nothing would pass on the previous form's
        // output.
        std::memset(even, 0, sizeof even);
        std::memset(odd, 0, sizeof odd);
        form.table.deinterleaveBlock8x8(even, odd, 8, src, 16);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                EXPECT_EQ(even[y * 8 + x], y * 16 + 2 * x);
                EXPECT_EQ(odd[y * 8 + x], y * 16 + 2 * x + 1);
            }
    }
}

// Every form against the generic one: dst aligned to the block width with a
// stride that keeps it aligned, sources at any address and stride.
TEST(CopyKernels, FormsMatchGeneric) {
    Rng rng(3);
    // Adds up the comparisons that ForEachForm reports, for the check at the end.
    int checked = 0;
    for (int i = 0; i < 3; ++i) {
        const int w = kWidths[i];
        checked += kernel_check::ForEachForm<Dsp::CopyBlockFn>(
            kSlotCopyBlock + i, [&](const kernel_check::Form&, Dsp::CopyBlockFn fn, Dsp::CopyBlockFn ref) {
                // n picks the height modulo 3 and the fill modulo 4, so 12 rounds in a row cover
                // every pairing.
                for (int n = 0; n < 200; ++n) {
                    const int h = kHeights[n % 3];
                    // Always a multiple of w, so aligning the first row aligns all rows; for w =
                    // 8, 8 * 3 + 16 = 40.
                    const int dstStride = w * rng.Range(1, 4) + (w == 4 ? 0 : 16 * rng.Range(0, 1));
                    const int srcStride = rng.Range(w, 70);
                    Plane src(32, 32, srcStride), d1(32, 32, dstStride), d2(32, 32, dstStride);
                    src.Fill(kernel_check::kAllFills[n % 4], rng);
                    // The destination column is a multiple of w, while the source may start at any
                    // column, even left of or above the plane's origin.
                    const int dx = w * rng.Range(0, 1), sx = rng.Range(-3, 9), sy = rng.Range(-2, 9);
                    ref(d1.At(dx, 1), dstStride, src.At(sx, sy), srcStride, h);
                    fn(d2.At(dx, 1), dstStride, src.At(sx, sy), srcStride, h);
                    KC_EXPECT_SAME_PLANE(d1, d2) << kernel_check::SeedTrace() << " n=" << n;
                }
            });
        checked += kernel_check::ForEachForm<Dsp::AverageBlockFn>(
            kSlotAverageBlock + i,
            [&](const kernel_check::Form&, Dsp::AverageBlockFn fn, Dsp::AverageBlockFn ref) {
                for (int n = 0; n < 200; ++n) {
                    const int h = kHeights[n % 3];
                    const int dstStride = w * rng.Range(1, 4);
                    const int srcStride = rng.Range(w, 70);
                    Plane a(32, 32, srcStride), b(32, 32, srcStride), d1(32, 32, dstStride),
                        d2(32, 32, dstStride);
                    a.Fill(kernel_check::kAllFills[n % 4], rng);
                    // n / 4 changes once per cycle of a's fill, so 16 rounds pair every fill of a
                    // with every fill of b.
                    b.Fill(kernel_check::kAllFills[(n / 4) % 4], rng);
                    const int sx = rng.Range(-3, 9), sy = rng.Range(-2, 9);
                    // b takes the two offsets swapped, which usually gives the sources different
                    // alignments although they share one stride.
                    ref(d1.At(0, 2), dstStride, a.At(sx, sy), b.At(sy, sx), srcStride, h);
                    fn(d2.At(0, 2), dstStride, a.At(sx, sy), b.At(sy, sx), srcStride, h);
                    KC_EXPECT_SAME_PLANE(d1, d2) << kernel_check::SeedTrace() << " n=" << n;
                }
            });
    }
    checked += kernel_check::ForEachForm<Dsp::DeinterleaveBlockFn>(
        kSlotDeinterleaveBlock8x8,
        [&](const kernel_check::Form&, Dsp::DeinterleaveBlockFn fn, Dsp::DeinterleaveBlockFn ref) {
            for (int n = 0; n < 100; ++n) {
                const int dstStride = 8 * rng.Range(1, 4), srcStride = rng.Range(16, 50);
                Plane src(32, 16, srcStride), e1(16, 16, dstStride), o1(16, 16, dstStride),
                    e2(16, 16, dstStride), o2(16, 16, dstStride);
                src.Fill(kernel_check::kAllFills[n % 4], rng);
                const int sx = rng.Range(-5, 5);
                // The even samples go to column 0 and the odd ones to column 8, so both
                // destinations start on a multiple of 8.
                ref(e1.At(0, 0), o1.At(8, 0), dstStride, src.At(sx, 1), srcStride);
                fn(e2.At(0, 0), o2.At(8, 0), dstStride, src.At(sx, 1), srcStride);
                KC_EXPECT_SAME_PLANE(e1, e2) << kernel_check::SeedTrace();
                KC_EXPECT_SAME_PLANE(o1, o2) << kernel_check::SeedTrace();
            }
        });
#if defined(VELTO_ARM_KERNELS)
    if (kernel_check::RunnableFeatures() & kCpuFeatureNeon) {
        // Three copy widths, three average widths and one deinterleave. Without this count the
        // test would also pass if no form had been compared.
        EXPECT_EQ(checked, 7);
    }
#endif
}
