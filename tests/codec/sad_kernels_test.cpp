#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>

#include "kernel_check.h"

using namespace VELTO;
using kernel_check::Fill;
using kernel_check::Plane;
using kernel_check::Rng;

namespace {

const int kWidths[3] = {4, 8, 16};

// Heights the callers pass, per member (index 0, 1, 2 = 4, 8, 16 wide).
const std::vector<int> kCallerHeights[3] = {{4, 8}, {4, 8, 16}, {8, 16}};
const std::vector<int> kSa8dHeights = {8, 16};

// --- References written from the definitions ---

int RefSample(const uint8_t* a, const uint8_t* b, int off) { return b ? (a[off] + b[off] + 1) >> 1 : a[off]; }

uint32_t RefSad(const uint8_t* c, int cs, const uint8_t* a, const uint8_t* b, int rs, int w, int h) {
    uint32_t s = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s += std::abs(c[y * cs + x] - RefSample(a, b, y * rs + x));
    return s;
}

uint32_t RefSsd(const uint8_t* c, int cs, const uint8_t* a, int rs, int w, int h) {
    uint32_t s = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int d = c[y * cs + x] - a[y * rs + x];
            s += d * d;
        }
    return s;
}

// Sum over n x n sub-blocks of |S D S^T|, S(k, j) = (-1)^popcount(k & j).
uint32_t RefHadamard(const uint8_t* c, int cs, const uint8_t* a, const uint8_t* b, int rs, int w, int h,
                     int n) {
    uint32_t total = 0;
    for (int by = 0; by < h; by += n)
        for (int bx = 0; bx < w; bx += n)
            for (int k = 0; k < n; ++k)
                for (int l = 0; l < n; ++l) {
                    int v = 0;
                    for (int i = 0; i < n; ++i)
                        for (int j = 0; j < n; ++j) {
                            int d = c[(by + i) * cs + bx + j] - RefSample(a, b, (by + i) * rs + bx + j);
                            int sign = (std::popcount(unsigned(k & i)) + std::popcount(unsigned(l & j))) & 1;
                            v += sign ? -d : d;
                        }
                    total += std::abs(v);
                }
    return total;
}

struct Block {
    Plane cur{16, 16, 32}, a{24, 24, 40}, b{24, 24, 40};
};

const DspTable& G() { return kernel_check::GenericTable(); }

}  // namespace

// Difference 3 everywhere over 8x8, and one sample off by 1, in every form.
TEST(SadKernels, KnownValues) {
    for (const auto& form : kernel_check::Forms()) {
        SCOPED_TRACE(form.name);
        const DspTable& t = form.table;
        alignas(16) uint8_t cur[16 * 16], ref[16 * 16];
        std::memset(cur, 103, sizeof cur);
        std::memset(ref, 100, sizeof ref);
        EXPECT_EQ(t.sad[1](cur, 16, ref, 16, 8), 192u);
        EXPECT_EQ(t.ssd[1](cur, 16, ref, 16, 8), 576u);
        EXPECT_EQ(t.satd[1](cur, 16, ref, 16, 8), 96u);
        EXPECT_EQ(t.sa8d[1](cur, 16, ref, 16, 8), 48u);
        EXPECT_EQ(t.sa8d[0](cur, 16, ref, 16, 8), 0u);
        EXPECT_EQ(t.sa8d[0](nullptr, 0, nullptr, 0, 8), 0u);  // reads nothing

        std::memset(cur, 100, sizeof cur);
        cur[16 + 2] = 101;
        EXPECT_EQ(t.satd[0](cur, 16, ref, 16, 4), 8u);
        EXPECT_EQ(t.sa8d[1](cur, 16, ref, 16, 8), 16u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(t.sad[i](ref, 16, ref, 16, 8), 0u);
            EXPECT_EQ(t.satd[i](ref, 16, ref, 16, 8), 0u);
            EXPECT_EQ(t.ssd[i](ref, 16, ref, 16, 8), 0u);
            EXPECT_EQ(t.sadAvg[i](ref, 16, ref, ref, 16, 8), 0u);
            EXPECT_EQ(t.satdAvg[i](ref, 16, ref, ref, 16, 8), 0u);
        }
    }
}

TEST(SadKernels, AveragedReferenceRoundsUp) {
    alignas(16) uint8_t one[16 * 16], two[16 * 16], top[16 * 16], zero[16 * 16];
    std::memset(one, 1, sizeof one);
    std::memset(two, 2, sizeof two);
    std::memset(top, 255, sizeof top);
    std::memset(zero, 0, sizeof zero);
    for (const auto& form : kernel_check::Forms()) {
        SCOPED_TRACE(form.name);
        for (int i = 0; i < 3; ++i) {
            const int w = kWidths[i];
            EXPECT_EQ(form.table.sadAvg[i](two, 16, one, two, 16, 8), 0u);
            EXPECT_EQ(form.table.sadAvg[i](one, 16, one, two, 16, 8), uint32_t(w * 8));
            EXPECT_EQ(form.table.sadAvg[i](zero, 16, top, top, 16, 8), uint32_t(255 * w * 8));
        }
    }
}

TEST(SadKernels, MultiReferenceOverwritesArray) {
    Rng rng(11);
    Block blk;
    blk.cur.Fill(Fill::kRandom, rng);
    blk.a.Fill(Fill::kRandom, rng);
    for (const auto& form : kernel_check::Forms()) {
        SCOPED_TRACE(form.name);
        for (int i = 0; i < 3; ++i) {
            uint32_t sads[4] = {0xdeadbeef, 0xdeadbeef, 0xdeadbeef, 0xdeadbeef};
            const uint8_t* r[4] = {blk.a.At(0, 0), blk.a.At(1, 0), blk.a.At(0, 1), blk.a.At(3, 3)};
            form.table.sadX3[i](blk.cur.At(0, 0), 32, r[0], r[1], r[2], 40, 8, sads);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(sads[k], RefSad(blk.cur.At(0, 0), 32, r[k], nullptr, 40, kWidths[i], 8));
            EXPECT_EQ(sads[3], 0xdeadbeefu);
            form.table.sadX4[i](blk.cur.At(0, 0), 32, r[0], r[1], r[2], r[3], 40, 8, sads);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(sads[k], RefSad(blk.cur.At(0, 0), 32, r[k], nullptr, 40, kWidths[i], 8));
        }
    }
}

// The generic forms against the definitions, including heights no caller
// passes (the generic SAD and SSD take any height).
TEST(SadKernels, GenericMatchesDefinitions) {
    Rng rng(12);
    Block blk;
    for (int n = 0; n < 60; ++n) {
        blk.cur.Fill(kernel_check::kAllFills[n % 4], rng);
        blk.a.Fill(kernel_check::kAllFills[(n / 4) % 4], rng);
        blk.b.Fill(Fill::kRandom, rng);
        const uint8_t* c = blk.cur.At(0, 0);
        const uint8_t* a = blk.a.At(rng.Range(-3, 5), rng.Range(-3, 5));
        const uint8_t* b = blk.b.At(rng.Range(-3, 5), rng.Range(-3, 5));
        for (int i = 0; i < 3; ++i) {
            const int w = kWidths[i];
            const int any = rng.Range(1, 16), h4 = 4 * rng.Range(1, 4), h8 = 8 * rng.Range(1, 2);
            EXPECT_EQ(G().sad[i](c, 32, a, 40, any), RefSad(c, 32, a, nullptr, 40, w, any));
            EXPECT_EQ(G().sadAvg[i](c, 32, a, b, 40, any), RefSad(c, 32, a, b, 40, w, any));
            EXPECT_EQ(G().ssd[i](c, 32, a, 40, any), RefSsd(c, 32, a, 40, w, any));
            EXPECT_EQ(G().satd[i](c, 32, a, 40, h4), RefHadamard(c, 32, a, nullptr, 40, w, h4, 4) >> 1);
            EXPECT_EQ(G().satdAvg[i](c, 32, a, b, 40, h4), RefHadamard(c, 32, a, b, 40, w, h4, 4) >> 1);
            if (w >= 8) {
                EXPECT_EQ(G().sa8d[i](c, 32, a, 40, h8), RefHadamard(c, 32, a, nullptr, 40, w, h8, 8) >> 2);
            }
        }
    }
}

// Every ARMv6 and NEON member against the generic one at the callers' sizes:
// cur aligned to the width with a stride that keeps it aligned, references
// at any address and stride, every fill.
TEST(SadKernels, FormsMatchGeneric) {
    Rng rng(13);
    int checked = 0;
    auto draw = [&](Block& blk, int n) {
        blk.cur.Fill(kernel_check::kAllFills[n % 4], rng);
        blk.a.Fill(kernel_check::kAllFills[(n / 4) % 4], rng);
        blk.b.Fill(kernel_check::kAllFills[(n / 16) % 4], rng);
    };
    for (int i = 0; i < 3; ++i) {
        const int w = kWidths[i];
        const int curStride = 32;
        for (int family : {kSlotSad, kSlotSatd, kSlotSsd, kSlotSa8d}) {
            const auto& heights = family == kSlotSa8d ? kSa8dHeights : kCallerHeights[i];
            checked += kernel_check::ForEachForm<Dsp::SadFn>(
                family + i, [&](const kernel_check::Form&, Dsp::SadFn fn, Dsp::SadFn ref) {
                    Block blk;
                    for (int n = 0; n < 256; ++n) {
                        draw(blk, n);
                        const int h = rng.Pick(heights), rs = 40;
                        const uint8_t* c = blk.cur.At(w * rng.Range(0, 16 / w - 1) % 16, 0);
                        const uint8_t* a = blk.a.At(rng.Range(-5, 7), rng.Range(-5, 5));
                        ASSERT_EQ(fn(c, curStride, a, rs, h), ref(c, curStride, a, rs, h))
                            << kernel_check::SeedTrace() << " n=" << n << " h=" << h;
                    }
                });
        }
        for (int family : {kSlotSadAvg, kSlotSatdAvg}) {
            checked += kernel_check::ForEachForm<Dsp::SadAvgFn>(
                family + i, [&](const kernel_check::Form&, Dsp::SadAvgFn fn, Dsp::SadAvgFn ref) {
                    Block blk;
                    for (int n = 0; n < 256; ++n) {
                        draw(blk, n);
                        const int h = rng.Pick(kCallerHeights[i]);
                        const uint8_t* a = blk.a.At(rng.Range(-5, 7), rng.Range(-5, 5));
                        const uint8_t* b = blk.b.At(rng.Range(-5, 7), rng.Range(-5, 5));
                        ASSERT_EQ(fn(blk.cur.At(0, 0), curStride, a, b, 40, h),
                                  ref(blk.cur.At(0, 0), curStride, a, b, 40, h))
                            << kernel_check::SeedTrace() << " n=" << n << " h=" << h;
                    }
                });
        }
        checked += kernel_check::ForEachForm<Dsp::SadX4Fn>(
            kSlotSadX4 + i, [&](const kernel_check::Form&, Dsp::SadX4Fn fn, Dsp::SadX4Fn ref) {
                Block blk;
                for (int n = 0; n < 128; ++n) {
                    draw(blk, n);
                    const int h = rng.Pick(kCallerHeights[i]);
                    const uint8_t* r[4];
                    for (auto& p : r) p = blk.a.At(rng.Range(-5, 7), rng.Range(-5, 5));
                    uint32_t s1[4] = {1, 2, 3, 4}, s2[4] = {5, 6, 7, 8};
                    ref(blk.cur.At(0, 0), curStride, r[0], r[1], r[2], r[3], 40, h, s1);
                    fn(blk.cur.At(0, 0), curStride, r[0], r[1], r[2], r[3], 40, h, s2);
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(s1[k], s2[k]) << kernel_check::SeedTrace() << " n=" << n;
                }
            });
        checked += kernel_check::ForEachForm<Dsp::SadX3Fn>(
            kSlotSadX3 + i, [&](const kernel_check::Form&, Dsp::SadX3Fn fn, Dsp::SadX3Fn ref) {
                Block blk;
                for (int n = 0; n < 128; ++n) {
                    draw(blk, n);
                    const int h = rng.Pick(kCallerHeights[i]);
                    const uint8_t* r[3];
                    for (auto& p : r) p = blk.a.At(rng.Range(-5, 7), rng.Range(-5, 5));
                    uint32_t s1[4] = {1, 2, 3, 9}, s2[4] = {5, 6, 7, 9};
                    ref(blk.cur.At(0, 0), curStride, r[0], r[1], r[2], 40, h, s1);
                    fn(blk.cur.At(0, 0), curStride, r[0], r[1], r[2], 40, h, s2);
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(s1[k], s2[k]) << kernel_check::SeedTrace() << " n=" << n;
                }
            });
    }
#if defined(VELTO_ARM_KERNELS)
    // ARMv6: Sad, SadX3, SadX4, SadAvg; NEON: all eight families (Sa8d_4 too).
    const uint32_t f = kernel_check::RunnableFeatures();
    EXPECT_EQ(checked, (f & kCpuFeatureArmV6 ? 12 : 0) + (f & kCpuFeatureNeon ? 24 : 0));
#endif
}
