/*
 * Checks the block-difference kernels (SAD, SSD and the Hadamard sums, with averaged and
 * multi-reference variants) in two stages. The generic kernels are compared with plain loops
 * written from the definitions, then each optimised form is compared with the generic one, so an
 * error in the first stage undermines the second. Hand-computed values and rounding cases run on
 * all forms. Kernels are picked by family and width index, and inputs come from fixed-seed
 * generators, so the order of random draws determines the data each case sees.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel_check.h"

using namespace VELTO;
using kernel_check::Fill;
using kernel_check::kCallerHeights;
using kernel_check::kWidths;
using kernel_check::Plane;
using kernel_check::Rng;

namespace {

const std::vector<int> kSa8dHeights = {8, 16};

// --- References written from the definitions ---

int RefSample(const uint8_t* a, const uint8_t* b, int off) { return b ? (a[off] + b[off] + 1) >> 1 : a[off]; }

// A null b selects the single reference a; otherwise each sample is compared with the rounded-up
// average of a and b, which share the stride rs.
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
            // Signed int keeps negative differences. The largest square is 65025, and a full 16x16
            // block adds up to 16646400, well within 32 bits.
            int d = c[y * cs + x] - a[y * rs + x];
            s += d * d;
        }
    return s;
}

// Sum over n x n sub-blocks of |S D S^T|, S(k, j) = (-1)^popcount(k & j).
uint32_t RefHadamard(const uint8_t* c, int cs, const uint8_t* a, const uint8_t* b, int rs, int w, int h,
                     int n) {
    // The total is unnormalised; callers shift it right by 1 for n = 4 and by 2 for n = 8. Both w
    // and h must be multiples of n, or the last sub-block would read outside the block.
    uint32_t total = 0;
    for (int by = 0; by < h; by += n)
        for (int bx = 0; bx < w; bx += n)
            for (int k = 0; k < n; ++k)
                for (int l = 0; l < n; ++l) {
                    // One transform coefficient (k, l), summed straight from the matrix definition
                    // without butterflies, so it shares no structure with a fast transform.
                    int v = 0;
                    for (int i = 0; i < n; ++i)
                        for (int j = 0; j < n; ++j) {
                            int d = c[(by + i) * cs + bx + j] - RefSample(a, b, (by + i) * rs + bx + j);
                            // The parity of both popcounts gives the product of the row and column
                            // signs. For k = 3, i = 1 the count is 1, for l = 2, j = 1 it is 0, so
                            // the sum is odd and d is subtracted.
                            int sign = (std::popcount(unsigned(k & i)) + std::popcount(unsigned(l & j))) & 1;
                            v += sign ? -d : d;
                        }
                    total += std::abs(v);
                }
    return total;
}

struct Block {
    // The references are larger than the 16x16 current block, so a block displaced by 5 still ends
    // at 21 of 24. Negative displacements reach into the plane's margin. The third number is the
    // stride that the calls must pass, 32 or 40.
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
        // SAD is 64 * 3 = 192 and SSD is 64 * 9 = 576. A constant difference leaves only the DC
        // coefficient: four 4x4 blocks give 4 * 48 = 192, halved to 96, and one 8x8 block gives
        // 192, quartered to 48.
        EXPECT_EQ(t.sad[1](cur, 16, ref, 16, 8), 192u);
        EXPECT_EQ(t.ssd[1](cur, 16, ref, 16, 8), 576u);
        EXPECT_EQ(t.satd[1](cur, 16, ref, 16, 8), 96u);
        EXPECT_EQ(t.sa8d[1](cur, 16, ref, 16, 8), 48u);
        // No 8x8 transform fits width 4, so this slot must return 0 although the samples differ.
        EXPECT_EQ(t.sa8d[0](cur, 16, ref, 16, 8), 0u);
        EXPECT_EQ(t.sa8d[0](nullptr, 0, nullptr, 0, 8), 0u);  // reads nothing

        std::memset(cur, 100, sizeof cur);
        // A lone difference of 1 at row 1, column 2 makes every coefficient 1 or -1. The 4x4 sum
        // is 16 >> 1 = 8 and the 8x8 sum is 64 >> 2 = 16.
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
            // The average of 1 and 2 is (1 + 2 + 1) >> 1 = 2. Against 2 the sum is 0; against 1
            // each sample adds 1, which gives 32 for width 4.
            EXPECT_EQ(form.table.sadAvg[i](two, 16, one, two, 16, 8), 0u);
            EXPECT_EQ(form.table.sadAvg[i](one, 16, one, two, 16, 8), uint32_t(w * 8));
            // Here 255 + 255 + 1 = 511 needs nine bits before the shift. A kernel that averaged in
            // eight bits would miss the expected 255.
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
            // The marker shows whether the three-reference kernel touches the fourth entry. The
            // array is not reset before the four-reference call, so a kernel that added to its
            // output would return inflated sums.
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
        // The two indices step through 16 fill pairs, and 60 rounds cover each pair at least three
        // times. For n = 6, cur gets fill 2 and a gets fill 1.
        blk.cur.Fill(kernel_check::kAllFills[n % 4], rng);
        blk.a.Fill(kernel_check::kAllFills[(n / 4) % 4], rng);
        blk.b.Fill(Fill::kRandom, rng);
        const uint8_t* c = blk.cur.At(0, 0);
        const uint8_t* a = blk.a.At(rng.Range(-3, 5), rng.Range(-3, 5));
        const uint8_t* b = blk.b.At(rng.Range(-3, 5), rng.Range(-3, 5));
        for (int i = 0; i < 3; ++i) {
            const int w = kWidths[i];
            // No height exceeds the 16 rows of cur. The Hadamard kernels need whole sub-blocks,
            // hence multiples of 4 and 8.
            const int any = rng.Range(1, 16), h4 = 4 * rng.Range(1, 4), h8 = 8 * rng.Range(1, 2);
            EXPECT_EQ(G().sad[i](c, 32, a, 40, any), RefSad(c, 32, a, nullptr, 40, w, any));
            EXPECT_EQ(G().sadAvg[i](c, 32, a, b, 40, any), RefSad(c, 32, a, b, 40, w, any));
            EXPECT_EQ(G().ssd[i](c, 32, a, 40, any), RefSsd(c, 32, a, 40, w, any));
            // The shift applies to the total and loses nothing: the 16 coefficients of a 4x4 block
            // share one parity, so their sum is even.
            EXPECT_EQ(G().satd[i](c, 32, a, 40, h4), RefHadamard(c, 32, a, nullptr, 40, w, h4, 4) >> 1);
            EXPECT_EQ(G().satdAvg[i](c, 32, a, b, 40, h4), RefHadamard(c, 32, a, b, 40, w, h4, 4) >> 1);
            // Width 4 is left out because the reference would read 8 columns, while the kernel
            // returns 0.
            if (w >= 8) {
                EXPECT_EQ(G().sa8d[i](c, 32, a, 40, h8), RefHadamard(c, 32, a, nullptr, 40, w, h8, 8) >> 2);
            }
        }
    }
}

// Heights (up to 64) that a form accepts for a family member, from the
// size table of the forms; the generic form takes any height except for the
// Hadamard families.
namespace {

// Family is the family's base slot, without the width index; the width comes separately in w. A
// form name other than "neon" takes the second set of rules.
std::vector<int> AcceptedHeights(const std::string& form, int family, int w) {
    enum Rule { kAny, kEven, kMult4, kMult4Min8, k4Or8, kEvenMin4, kMult8 };
    Rule rule = kAny;
    const bool neon = form == "neon";
    switch (family) {
        case kSlotSad:
            // For NEON this gives 8, 12, ... 64 at width 16, multiples of 4 at width 8, and just 4
            // and 8 at width 4.
            rule = neon ? (w == 16 ? kMult4Min8 : w == 8 ? kMult4 : k4Or8) : (w == 16 ? kEven : kMult4);
            break;
        case kSlotSadAvg:
            rule = neon ? (w == 16 ? kMult4Min8 : w == 8 ? kMult4 : k4Or8) : (w == 16 ? kAny : w == 8 ? kEven : kMult4);
            break;
        case kSlotSadX3:
        case kSlotSadX4:
            rule = neon ? kEvenMin4 : (w == 16 ? kEven : kMult4);
            break;
        case kSlotSatd:
        case kSlotSatdAvg:
            rule = kMult4;
            break;
        case kSlotSa8d:
            rule = kMult8;
            break;
        default:
            // SSD ends up here and accepts each height from 1 to 64.
            rule = kAny;
    }
    std::vector<int> out;
    for (int h = 1; h <= 64; ++h) {
        const bool ok = rule == kAny || (rule == kEven && h % 2 == 0) || (rule == kMult4 && h % 4 == 0) ||
                        (rule == kMult4Min8 && h % 4 == 0 && h >= 8) || (rule == k4Or8 && (h == 4 || h == 8)) ||
                        (rule == kEvenMin4 && h % 2 == 0 && h >= 4) || (rule == kMult8 && h % 8 == 0);
        if (ok) out.push_back(h);
    }
    return out;
}

}  // namespace

// Every ARMv6 and NEON member against the generic one at every height the
// form accepts (the callers' heights among them): cur aligned to the width
// with a stride that keeps it aligned, references at any address and
// stride, every fill.
TEST(SadKernels, FormsMatchGeneric) {
    Rng rng(13);
    int checked = 0;
    // Tall enough for 64 rows; the margins are readable too.
    Plane cur(16, 64, 32), a(24, 64, 72), b(24, 64, 72);
    // Works like a three-digit base-4 counter over the fills of cur, a and b. All 64 combinations
    // appear within 64 rounds, so 256 rounds see each four times and 128 rounds twice.
    auto draw = [&](int n) {
        cur.Fill(kernel_check::kAllFills[n % 4], rng);
        a.Fill(kernel_check::kAllFills[(n / 4) % 4], rng);
        b.Fill(kernel_check::kAllFills[(n / 16) % 4], rng);
    };
    auto refAt = [&](Plane& p) { return p.At(rng.Range(-5, 7), rng.Range(-5, 5)); };
    for (int i = 0; i < 3; ++i) {
        const int w = kWidths[i];
        // Width 4 starts at column 0, 4, 8 or 12, width 8 at 0 or 8, width 16 at 0. Stride 32 is a
        // multiple of each width, so every row keeps that alignment.
        auto curAt = [&] { return cur.At(w * rng.Range(0, 16 / w - 1), 0); };
        const int curStride = 32;
        for (int family : {kSlotSad, kSlotSatd, kSlotSsd, kSlotSa8d}) {
            checked += kernel_check::ForEachForm<Dsp::SadFn>(
                family + i, [&](const kernel_check::Form& form, Dsp::SadFn fn, Dsp::SadFn ref) {
                    const auto heights = AcceptedHeights(form.name, family, w);
                    for (int n = 0; n < 256; ++n) {
                        draw(n);
                        // The first rounds walk through every accepted height once, which takes at
                        // most 64 of the 256; later rounds repeat heights at random with new data.
                        const int h = n < int(heights.size()) ? heights[n] : rng.Pick(heights);
                        // Strides go down to the block width, where rows touch, and never above
                        // the plane's own 72, which bounds how far 64 rows can reach.
                        const int rs = rng.Range(w, 72);
                        const uint8_t* c = curAt();
                        const uint8_t* r = refAt(a);
                        // Both kernels get identical arguments. A failure returns from this lambda
                        // only, so the remaining slots are still compared.
                        ASSERT_EQ(fn(c, curStride, r, rs, h), ref(c, curStride, r, rs, h))
                            << kernel_check::SeedTrace() << " n=" << n << " h=" << h << " rs=" << rs;
                    }
                });
        }
        for (int family : {kSlotSadAvg, kSlotSatdAvg}) {
            checked += kernel_check::ForEachForm<Dsp::SadAvgFn>(
                family + i, [&](const kernel_check::Form& form, Dsp::SadAvgFn fn, Dsp::SadAvgFn ref) {
                    const auto heights = AcceptedHeights(form.name, family, w);
                    for (int n = 0; n < 256; ++n) {
                        draw(n);
                        const int h = n < int(heights.size()) ? heights[n] : rng.Pick(heights);
                        const int rs = rng.Range(w, 72);
                        const uint8_t* c = curAt();
                        const uint8_t* ra = refAt(a);
                        // The second reference has its own plane and displacement but must use the
                        // same stride as the first.
                        const uint8_t* rb = refAt(b);
                        ASSERT_EQ(fn(c, curStride, ra, rb, rs, h), ref(c, curStride, ra, rb, rs, h))
                            << kernel_check::SeedTrace() << " n=" << n << " h=" << h << " rs=" << rs;
                    }
                });
        }
        checked += kernel_check::ForEachForm<Dsp::SadX4Fn>(
            kSlotSadX4 + i, [&](const kernel_check::Form& form, Dsp::SadX4Fn fn, Dsp::SadX4Fn ref) {
                const auto heights = AcceptedHeights(form.name, kSlotSadX4, w);
                for (int n = 0; n < 128; ++n) {
                    draw(n);
                    const int h = n < int(heights.size()) ? heights[n] : rng.Pick(heights);
                    const int rs = rng.Range(w, 72);
                    const uint8_t* c = curAt();
                    const uint8_t* r[4];
                    for (auto& p : r) p = refAt(a);
                    // The arrays start out different, so an entry that neither kernel writes
                    // cannot compare equal.
                    uint32_t s1[4] = {1, 2, 3, 4}, s2[4] = {5, 6, 7, 8};
                    ref(c, curStride, r[0], r[1], r[2], r[3], rs, h, s1);
                    fn(c, curStride, r[0], r[1], r[2], r[3], rs, h, s2);
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(s1[k], s2[k]) << kernel_check::SeedTrace() << " n=" << n << " h=" << h;
                }
            });
        checked += kernel_check::ForEachForm<Dsp::SadX3Fn>(
            kSlotSadX3 + i, [&](const kernel_check::Form& form, Dsp::SadX3Fn fn, Dsp::SadX3Fn ref) {
                const auto heights = AcceptedHeights(form.name, kSlotSadX3, w);
                for (int n = 0; n < 128; ++n) {
                    draw(n);
                    const int h = n < int(heights.size()) ? heights[n] : rng.Pick(heights);
                    const int rs = rng.Range(w, 72);
                    const uint8_t* c = curAt();
                    const uint8_t* r[3];
                    for (auto& p : r) p = refAt(a);
                    // The fourth entries start equal at 9 and are compared as well: a
                    // three-reference kernel that writes beyond its three results shows up there.
                    uint32_t s1[4] = {1, 2, 3, 9}, s2[4] = {5, 6, 7, 9};
                    ref(c, curStride, r[0], r[1], r[2], rs, h, s1);
                    fn(c, curStride, r[0], r[1], r[2], rs, h, s2);
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(s1[k], s2[k]) << kernel_check::SeedTrace() << " n=" << n << " h=" << h;
                }
            });
    }
#if defined(VELTO_ARM_KERNELS)
    // ARMv6: Sad, SadX3, SadX4, SadAvg; NEON: all eight families (Sa8d_4 too).
    const uint32_t f = kernel_check::RunnableFeatures();
    // Guards against slots being skipped unnoticed. Four families at three widths make 12, eight
    // make 24, and a CPU with both features must reach 36.
    EXPECT_EQ(checked, (f & kCpuFeatureArmV6 ? 12 : 0) + (f & kCpuFeatureNeon ? 24 : 0));
#endif
}
