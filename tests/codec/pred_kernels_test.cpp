// Prediction kernels: intra prediction and evaluators, luma and chroma
// interpolation, half-sample planes, weighted prediction. The sample values
// of the generic forms are checked against a numpy model (pred_model.py);
// here: what the callers rely on beyond the values (writes, in-place use,
// scratch layout) and every other form against the generic one.
#include <gtest/gtest.h>

#include <vector>

#include "kernel_check.h"
#include "kernels/prediction.h"

using namespace VELTO;
using kernel_check::Fill;
using kernel_check::Plane;
using kernel_check::Rng;

namespace {

// The reference side of the comparisons: the other forms have to reproduce what this table's
// kernels give.
const DspTable& G() { return kernel_check::GenericTable(); }

// One intra block kind: its predictor and evaluator slots in the table, the block side n in
// samples and the number of modes. Valid modes run from 0 to modes - 1, so modes itself is the
// first one out of range.
struct IntraKind {
    const char* name;
    int slot, evalSlot, n, modes;
};
const IntraKind kIntraKinds[] = {{"16x16", kSlotPredIntra16x16, kSlotEvalIntra16x16, 16, 4},
                                 {"4x4", kSlotPredIntra4x4, kSlotEvalIntra4x4, 4, 9},
                                 {"8x8", kSlotPredIntra8x8, kSlotEvalIntra8x8, 8, 9},
                                 {"chroma", kSlotPredIntraChroma, kSlotEvalIntraChroma, 8, 4}};

// Neighbours each mode needs, per block kind (16x16, 4x4 and 8x8, chroma).
uint32_t Needs(const IntraKind& k, int mode) {
    // The largest requirement in the tables below. Top right is not part of it; tests that want
    // that neighbour add kAvailTopRight themselves.
    constexpr uint32_t all = kAvailTopLeftCorner;
    // Nine modes mark the 4x4 and 8x8 kinds, which share one mode order. Mode 2 is DC, which can
    // do without any neighbour, hence the 0.
    if (k.modes == 9) {
        const uint32_t needs[9] = {kAvailTop, kAvailLeft, 0, kAvailTop, all, all, all, kAvailTop, kAvailLeft};
        return needs[mode];
    }
    // The 16x16 and chroma kinds both have four modes but number them differently: DC is mode 2
    // for 16x16 and mode 0 for chroma, and vertical is 0 for 16x16 and 2 for chroma. One shared
    // table would give some modes the wrong neighbours.
    if (k.slot == kSlotPredIntra16x16) return (const uint32_t[4]){kAvailTop, kAvailLeft, 0, all}[mode];
    return (const uint32_t[4]){0, kAvailLeft, kAvailTop, all}[mode];
}

// Sets each availability bit with even chance. The result may lack a neighbour that the mode
// reads, so callers combine it with Needs.
uint32_t RandomMask(Rng& rng) {
    const uint32_t bits[4] = {kAvailTop, kAvailLeft, kAvailTopLeft, kAvailTopRight};
    uint32_t m = 0;
    for (uint32_t b : bits)
        if (rng.Next() & 1) m |= b;
    // Random values in the unread bits expose a form that tests the mask as a whole instead of its
    // own bits.
    return m | (rng.Next() & 0x1c);  // bits 4, 8 and 16 are not read
}

template <typename Fn>
Fn SlotOf(const DspTable& t, int slot) {
    // A form need not fill every slot, so code that walks over the forms tests the result for null
    // before calling it.
    return kernel_check::SlotAs<Fn>(t, slot);
}

// Each NEON member was reached when this processor may run NEON.
void ExpectNeonChecked([[maybe_unused]] int checked, [[maybe_unused]] int members) {
#if defined(VELTO_ARM_KERNELS)
    // Guards against a pass in which nothing was compared: if a NEON member were missing from its
    // slot, the comparison loop would skip it and report no mismatch. Builds without the ARM
    // kernels have an empty body here, which is why the parameters may be unused.
    if (kernel_check::RunnableFeatures() & kCpuFeatureNeon) {
        EXPECT_EQ(checked, members);
    }
#endif
}

}  // namespace

// A mode beyond the kind's range writes nothing; prediction in place (dst ==
// src) gives the same block as into a separate destination.
TEST(IntraKernels, OutOfRangeModesAndInPlace) {
    Rng rng(31);
    for (const auto& form : kernel_check::Forms()) {
        for (const IntraKind& k : kIntraKinds) {
            auto pred = SlotOf<Dsp::PredIntraFn>(form.table, k.slot);
            if (!pred) continue;
            SCOPED_TRACE(std::string(k.name) + " " + form.name);
            Plane pic(48, 48, 64), before(48, 48, 64);
            pic.Fill(Fill::kRandom, rng);
            std::memcpy(before.At(-64, -64), pic.At(-64, -64), pic.size());
            // The values just past both ends of the range, modes and -1. All neighbours are marked
            // available, so a missing one cannot be the reason that nothing is written.
            pred(pic.At(16, 16), 64, pic.At(16, 16), 64, k.modes, kAvailTopLeftCorner | kAvailTopRight);
            pred(pic.At(16, 16), 64, pic.At(16, 16), 64, -1, kAvailTopLeftCorner | kAvailTopRight);
            KC_EXPECT_SAME_PLANE(pic, before);
            for (int mode = 0; mode < k.modes; ++mode) {
                const uint32_t mask = RandomMask(rng) | Needs(k, mode);
                // Both planes start with the same samples, so after the two predictions they may
                // differ only if the block does, or if the in-place call wrote outside it.
                Plane inPlace(48, 48, 64), apart(48, 48, 64);
                inPlace.Fill(Fill::kRandom, rng);
                std::memcpy(apart.At(-64, -64), inPlace.At(-64, -64), inPlace.size());
                pred(inPlace.At(16, 16), 64, inPlace.At(16, 16), 64, mode, mask);
                // Room for the largest block, 16 x 16. The stride stays 16 for the smaller kinds
                // too, so their rows are 16 bytes apart and only the first n bytes of each are
                // copied back.
                alignas(16) uint8_t block[256];
                pred(block, 16, apart.At(16, 16), 64, mode, mask);
                for (int y = 0; y < k.n; ++y) std::memcpy(apart.At(16, 16 + y), block + 16 * y, k.n);
                KC_EXPECT_SAME_PLANE(inPlace, apart) << "mode " << mode << " mask " << mask;
            }
        }
    }
}

// Evaluators write each mode's prediction at scratch + mode x area with the
// block width as stride, and its SAD against cur.
TEST(IntraKernels, EvaluatorScratchAndCosts) {
    Rng rng(32);
    for (const IntraKind& k : kIntraKinds) {
        SCOPED_TRACE(k.name);
        auto eval = SlotOf<Dsp::EvalIntraFn>(G(), k.evalSlot);
        auto pred = SlotOf<Dsp::PredIntraFn>(G(), k.slot);
        ASSERT_NE(eval, nullptr);
        Plane pic(48, 48, 64), cur(16, 16, 32);
        pic.Fill(Fill::kRandom, rng);
        cur.Fill(Fill::kNear, rng);
        // One call predicts every mode, so the mask has to satisfy the most demanding of them.
        // Only top right is left to chance.
        const uint32_t mask = kAvailTopLeftCorner | (rng.Next() & kAvailTopRight);
        // The largest use is 4 modes of 256 bytes for 16x16, against 9 of 64 for 8x8, so a marker
        // byte remains after the last block for each kind.
        alignas(16) uint8_t scratch[9 * 256 + 16];
        std::memset(scratch, kernel_check::kMarker, sizeof scratch);
        uint32_t costs[10];
        // Ten entries leave one beyond the nine modes of the largest kinds; its preset value shows
        // whether the evaluator wrote too many costs.
        std::fill(costs, costs + 10, 0xdeadbeefu);
        eval(scratch, pic.At(16, 16), 64, mask, cur.At(0, 0), 32, costs);
        const int area = k.n * k.n;
        for (int m = 0; m < k.modes; ++m) {
            alignas(16) uint8_t block[256];
            pred(block, k.n, pic.At(16, 16), 64, m, mask);
            EXPECT_EQ(0, std::memcmp(block, scratch + m * area, area)) << "mode " << m;
            // The shift turns the block side into the SAD index: 4 gives 0, 8 gives 1 and 16 gives
            // 2.
            EXPECT_EQ(costs[m], G().sad[k.n >> 3](cur.At(0, 0), 32, block, k.n, k.n)) << "mode " << m;
        }
        EXPECT_EQ(costs[k.modes], 0xdeadbeefu);
        // The first byte after the last mode's block, for 4x4 at 9 * 16 = 144, has to keep its
        // marker.
        EXPECT_EQ(scratch[k.modes * area], kernel_check::kMarker);
    }
}

// Every other form of the prediction kernels against the generic one, over
// random masks and the neighbour alignment the forms require.
TEST(IntraKernels, FormsMatchGeneric) {
    Rng rng(33);
    int checked = 0;
    for (const IntraKind& k : kIntraKinds) {
        // ForEachForm hands the lambda another form together with the generic one, and its results
        // are summed for the NEON check at the end.
        checked += kernel_check::ForEachForm<Dsp::PredIntraFn>(
            k.slot, [&](const kernel_check::Form&, Dsp::PredIntraFn fn, Dsp::PredIntraFn ref) {
                for (int n = 0; n < 400; ++n) {
                    const int mode = n % k.modes;
                    const uint32_t mask = RandomMask(rng) | Needs(k, mode);
                    Plane pic(64, 48, 64), d1(32, 32, 32), d2(32, 32, 32);
                    // The fill changes after a full pass over the modes, so each mode meets each
                    // fill. With 9 modes, n = 0 to 8 use the first fill and n = 9 to 17 the
                    // second.
                    pic.Fill(kernel_check::kAllFills[(n / k.modes) % 4], rng);
                    // The column is a multiple of the block width, the alignment the forms may
                    // rely on. Starting at one block and one row keeps the left and top neighbours
                    // inside the picture.
                    const int bx = k.n * rng.Range(1, 3), by = rng.Range(1, 20);
                    const int dx = k.n * rng.Range(0, 1);
                    ref(d1.At(dx, 4), 32, pic.At(bx, by), 64, mode, mask);
                    fn(d2.At(dx, 4), 32, pic.At(bx, by), 64, mode, mask);
                    KC_EXPECT_SAME_PLANE(d1, d2) << kernel_check::SeedTrace() << " mode " << mode << " mask " << mask;
                }
            });
        checked += kernel_check::ForEachForm<Dsp::EvalIntraFn>(
            k.evalSlot, [&](const kernel_check::Form&, Dsp::EvalIntraFn fn, Dsp::EvalIntraFn ref) {
                for (int n = 0; n < 200; ++n) {
                    // The evaluator covers all modes at once, so the mask is not drawn per mode;
                    // what varies is top right and the unread bits.
                    const uint32_t mask = kAvailTopLeftCorner | (rng.Next() & (kAvailTopRight | 0x1c));
                    Plane pic(64, 48, 64), cur(16, 16, 32);
                    pic.Fill(kernel_check::kAllFills[n % 4], rng);
                    cur.Fill(kernel_check::kAllFills[(n / 4) % 4], rng);
                    alignas(16) uint8_t s1[9 * 256 + 32], s2[9 * 256 + 32];
                    std::memset(s1, kernel_check::kMarker, sizeof s1);
                    std::memset(s2, kernel_check::kMarker, sizeof s2);
                    uint32_t c1[10], c2[10];
                    // Equal presets let the whole arrays be compared: entries beyond the kind's
                    // modes match as long as both forms leave them alone, and the same holds for
                    // the markers in the scratch buffers.
                    std::fill(c1, c1 + 10, 7u);
                    std::fill(c2, c2 + 10, 7u);
                    const int bx = k.n * rng.Range(1, 3), by = rng.Range(1, 20);
                    // Keeps the current block inside the 16-sample width at a multiple of its own
                    // size: columns 0, 4, 8 or 12 for 4x4, and column 0 alone for 16x16.
                    const uint8_t* c = cur.At(k.n * rng.Range(0, 16 / k.n - 1), 0);
                    ref(s1, pic.At(bx, by), 64, mask, c, 32, c1);
                    fn(s2, pic.At(bx, by), 64, mask, c, 32, c2);
                    ASSERT_EQ(0, std::memcmp(s1, s2, sizeof s1)) << kernel_check::SeedTrace() << " n=" << n;
                    ASSERT_EQ(0, std::memcmp(c1, c2, sizeof c1)) << kernel_check::SeedTrace() << " n=" << n;
                }
            });
    }
    // 16x16, 4x4 and chroma prediction and their evaluators; 8x8 is generic only.
    ExpectNeonChecked(checked, 6);
}

// The half-sample planes write only within rows -4 .. h + 3 and columns
// -14 .. w + 9 of planes 1 to 3 and read nothing but plane 0.
TEST(McKernels, HalfpelPlanesStayInsideTheirBounds) {
    Rng rng(41);
    for (const auto& form : kernel_check::Forms()) {
        SCOPED_TRACE(form.name);
        for (const auto& size : {std::pair{16, 16}, std::pair{64, 48}}) {
            // The extra 64 leaves 32 columns on each side of the picture, which the scan below
            // covers from x = -32.
            const int w = size.first, h = size.second, stride = w + 64;
            Plane p[4] = {Plane(w, h, stride), Plane(w, h, stride), Plane(w, h, stride), Plane(w, h, stride)};
            p[0].Fill(Fill::kRandom, rng);
            for (int i = 1; i < 4; ++i) p[i].FillMarker();
            uint8_t* planes[4] = {p[0].At(0, 0), p[1].At(0, 0), p[2].At(0, 0), p[3].At(0, 0)};
            form.table.halfpelPlanes(planes, w, h, stride);
            for (int i = 1; i < 4; ++i) {
                int outside = 0, inside = 0;
                for (int y = -64; y < h + 64; ++y)
                    for (int x = -32; x < stride - 32; ++x) {
                        // Two nested regions: a form may write anywhere in the first, which leaves
                        // room for whole vectors, but has to fill the second, the picture plus 4
                        // samples on each side.
                        const bool allowed = y >= -4 && y <= h + 3 && x >= -14 && x <= w + 9;
                        const bool guaranteed = y >= -4 && y <= h + 3 && x >= -4 && x <= w + 3;
                        if (!allowed && *p[i].At(x, y) != kernel_check::kMarker) ++outside;
                        if (guaranteed && *p[i].At(x, y) == kernel_check::kMarker) ++inside;
                    }
                EXPECT_EQ(outside, 0) << "plane " << i << " " << w << "x" << h;
                // A marker value may be a real sample now and then; most are not.
                EXPECT_LT(inside, (w + 8) * (h + 8) / 64) << "plane " << i << " " << w << "x" << h;
            }
        }
    }
}

// The centre sample where the six vertical sums are a = c = 21420, b = -5100
// (rows of 255 0 255 255 0 255 and of its inverse): 255 in every form, also
// where the NEON form's middle sum saturates.
TEST(McKernels, CentreSampleAtSaturation) {
    Plane src(32, 32, 48);
    // Columns holding 255 in rows 0, 2, 3 and 5 give 255 * (1 + 20 + 20 + 1) = 10710 under the
    // six-tap filter, and two of them make 21420. The inverse columns give -2550 each. The total
    // is 21420 + 5 * 5100 + 20 * 21420 = 475320, which rounds to 464 after the shift by 10 and is
    // clipped to 255.
    const uint8_t base[6] = {255, 0, 255, 255, 0, 255};
    for (int y = -8; y < 40; ++y)
        for (int x = -8; x < 40; ++x) {
            // Rows 1 and 4 of every six hold the inverse pattern.
            const bool inverse = ((y + 6) % 6 == 1) || ((y + 6) % 6 == 4);
            // The remainder of a negative x is negative in C++, so 6 is added before the second
            // one: x = -8 gives -2, then 4, a valid index.
            const uint8_t v = base[((x % 6) + 6) % 6];
            *src.At(x, y) = inverse ? uint8_t(255 - v) : v;
        }
    for (const auto& form : kernel_check::Forms()) {
        SCOPED_TRACE(form.name);
        for (int i = 0; i < 3; ++i) {
            alignas(16) uint8_t dst[16 * 4];
            // Block sample (0, 0) at column 2 and row 2 of a period: its sums
            // run over columns 0 .. 5 and rows 0 .. 5.
            form.table.mcLuma[i](src.At(2, 2), 48, dst, 16, 2, 2, 4);
            EXPECT_EQ(dst[0], 255) << "width " << kernel_check::kWidths[i];
            uint8_t ref[16 * 4];
            G().mcLuma[i](src.At(2, 2), 48, ref, 16, 2, 2, 4);
            // Compares just the columns the kernel has to write; the rest of each 16-byte row was
            // not initialised in either buffer.
            for (int y = 0; y < 4; ++y)
                EXPECT_EQ(0, std::memcmp(dst + 16 * y, ref + 16 * y, kernel_check::kWidths[i])) << "row " << y;
        }
    }
}

TEST(McKernels, FormsMatchGeneric) {
    Rng rng(42);
    int checked = 0;
    for (int i = 0; i < 3; ++i) {
        const int w = kernel_check::kWidths[i];
        checked += kernel_check::ForEachForm<Dsp::McLumaFn>(
            kSlotMcLuma + i, [&](const kernel_check::Form&, Dsp::McLumaFn fn, Dsp::McLumaFn ref) {
                Plane src(48, 48, 80), d1(32, 32, 32), d2(32, 32, 32);
                for (int n = 0; n < 16 * 24; ++n) {
                    // The bits of n select the case: n = 37 gives xf 1, yf 1 and, from 37 >> 4 =
                    // 2, height 16. The 24 groups of 16 bring every height together with every
                    // fill.
                    const int xf = n & 3, yf = (n >> 2) & 3, h = (const int[3]){4, 8, 16}[(n >> 4) % 3];
                    if ((n & 15) == 0) src.Fill(kernel_check::kAllFills[(n >> 4) % 4], rng);
                    const uint8_t* s = src.At(rng.Range(0, 31 - w), rng.Range(0, 31));
                    // Half the runs use a stride of 60 to 80 instead of the plane's 80. The rows
                    // then start at shifted columns, which shows whether a form follows the stride
                    // it is given.
                    const int ss = rng.Range(0, 1) ? 80 : 80 - rng.Range(0, 20);
                    // Width 16 is placed at multiples of 8 only, while the narrower blocks may
                    // start at any column up to 12.
                    const int dx = w == 16 ? 8 * rng.Range(0, 2) : rng.Range(0, 12);
                    ref(s, ss, d1.At(dx, 2), 32, xf, yf, h);
                    fn(s, ss, d2.At(dx, 2), 32, xf, yf, h);
                    KC_EXPECT_SAME_PLANE(d1, d2) << kernel_check::SeedTrace() << " pos " << xf << "," << yf << " h "
                                                 << h;
                }
            });
        checked += kernel_check::ForEachForm<Dsp::McChromaFn>(
            kSlotMcChroma + i, [&](const kernel_check::Form&, Dsp::McChromaFn fn, Dsp::McChromaFn ref) {
                const int cw = 2 << i;
                Plane src(48, 48, 64), d1(32, 32, 32), d2(32, 32, 32);
                for (int n = 0; n < 64 * 6; ++n) {
                    // The low six bits walk through the 64 entries of the weight table, one for
                    // each pair of eighth-sample offsets; the height changes after each full walk.
                    const int pos = n & 63, h = (const int[3]){2, 4, 8}[(n >> 6) % 3];
                    if (pos == 0) src.Fill(kernel_check::kAllFills[(n >> 6) % 4], rng);
                    const uint8_t* cb = src.At(rng.Range(0, 30), rng.Range(0, 14));
                    // Cb blocks start at row 14 at the latest and Cr at row 24 at the earliest, so
                    // the two sources do not overlap and a mix-up can show. The outputs at rows 1
                    // and 12 likewise leave a gap after the 8 rows of the tallest block.
                    const uint8_t* cr = src.At(rng.Range(0, 30), rng.Range(24, 38));
                    const int dx = cw * rng.Range(0, 2);
                    ref(cb, cr, 64, d1.At(dx, 1), d1.At(dx, 12), 32, Dsp::kChromaMcWeights[pos].w, h);
                    fn(cb, cr, 64, d2.At(dx, 1), d2.At(dx, 12), 32, Dsp::kChromaMcWeights[pos].w, h);
                    KC_EXPECT_SAME_PLANE(d1, d2) << kernel_check::SeedTrace() << " pos " << pos << " h " << h;
                }
            });
    }
    checked += kernel_check::ForEachForm<Dsp::HalfpelPlanesFn>(
        kSlotHalfpelPlanes, [&](const kernel_check::Form&, Dsp::HalfpelPlanesFn fn, Dsp::HalfpelPlanesFn ref) {
            for (const auto& size : {std::pair{16, 16}, std::pair{64, 48}, std::pair{32, 8}}) {
                const int w = size.first, h = size.second, stride = w + 64;
                std::vector<Plane> a, b;
                for (int i = 0; i < 4; ++i) a.emplace_back(w, h, stride), b.emplace_back(w, h, stride);
                a[0].Fill(Fill::kRandom, rng);
                // Plane 0 is the input, so it has to be equal on both sides; planes 1 to 3 are
                // outputs and are compared only where both forms must write.
                std::memcpy(b[0].At(-64, -64), a[0].At(-64, -64), a[0].size());
                uint8_t* pa[4];
                uint8_t* pb[4];
                // The pointers are taken after both vectors are full, because growth moves the
                // Plane objects.
                for (int i = 0; i < 4; ++i) pa[i] = a[i].At(0, 0), pb[i] = b[i].At(0, 0);
                ref(pa, w, h, stride);
                fn(pb, w, h, stride);
                // Only the guaranteed region is binding; the forms may write
                // different values in the rest of their bounds.
                for (int i = 1; i < 4; ++i)
                    for (int y = -4; y <= h + 3; ++y)
                        ASSERT_EQ(0, std::memcmp(a[i].At(-4, y), b[i].At(-4, y), w + 8))
                            << "plane " << i << " row " << y << " " << w << "x" << h;
            }
        });
    // Three luma widths, three chroma widths and the half-sample planes.
    ExpectNeonChecked(checked, 7);
}

TEST(WeightedKernels, FormsMatchGeneric) {
    Rng rng(51);
    int checked = 0;
    for (int i = 0; i < 4; ++i) {
        checked += kernel_check::ForEachForm<Dsp::WeightedPredFn>(
            kSlotWeightedPred + i, [&](const kernel_check::Form&, Dsp::WeightedPredFn fn, Dsp::WeightedPredFn ref) {
                for (int n = 0; n < 8 * 64; ++n) {
                    // Low bits of n give logWD 0 to 7, the next two the height, and the two above
                    // them the kind of weight: n = 45 means logWD 5, height 4 and extreme values.
                    const int logWD = n & 7, h = (const int[4]){2, 4, 8, 16}[(n >> 3) & 3];
                    int weight = rng.Range(-128, 127), offset = rng.Range(-128, 127);
                    // The identity weight, which has to leave the samples unchanged: with logWD 5,
                    // (s * 32 + 16) >> 5 is s again. At logWD 7 it is 128, one more than the
                    // random range reaches.
                    if ((n >> 5) % 4 == 0) weight = 1 << logWD, offset = 0;
                    // Corner pairs of weight and offset, where intermediate values are largest and
                    // clipping at 0 and 255 is most likely.
                    if ((n >> 5) % 4 == 1) weight = (rng.Next() & 1) ? -128 : 127, offset = (rng.Next() & 1) ? -128 : 127;
                    Plane a(32, 32, 40), b(32, 32, 40);
                    a.Fill(kernel_check::kAllFills[n % 4], rng);
                    // The kernel reads and writes the same block, so each form needs its own copy
                    // of the same samples.
                    std::memcpy(b.At(-64, -64), a.At(-64, -64), a.size());
                    // Any column up to 13 is used, so the forms cannot count on alignment; a
                    // 16-wide block still ends at column 28, inside the plane.
                    const int x = rng.Range(0, 13), y = rng.Range(0, 10);
                    ref(a.At(x, y), 40, logWD, weight, offset, h);
                    fn(b.At(x, y), 40, logWD, weight, offset, h);
                    KC_EXPECT_SAME_PLANE(a, b) << kernel_check::SeedTrace() << " logWD " << logWD << " w " << weight
                                               << " o " << offset;
                }
            });
    }
    ExpectNeonChecked(checked, 4);
}
