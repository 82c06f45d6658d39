#include <gtest/gtest.h>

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

constexpr int kStride = 64;

// Four sample planes sharing one stride, filled independently: the kernels
// only read them, so any content shows which plane and position they read.
struct Planes {
    Plane p[4] = {Plane(48, 48, kStride), Plane(48, 48, kStride), Plane(48, 48, kStride),
                  Plane(48, 48, kStride)};
    const uint8_t* ptr[4];
    Planes() {
        for (int i = 0; i < 4; ++i) ptr[i] = p[i].At(0, 0);
    }
    void Fill(Rng& rng, kernel_check::Fill f) {
        for (auto& q : p) q.Fill(f, rng);
    }
    int At(int plane, int x, int y) const { return ptr[plane][y * kStride + x]; }
};

int Avg(int a, int b) { return (a + b + 1) >> 1; }

// The sample at quarter-sample position (qx, qy) as H.264 forms it from the
// full sample G, the half samples b (right), h (below) and j (centre):
// quarter positions average the two nearest full or half samples, the four
// diagonal ones the two nearest of b and h.
int QSample(const Planes& pl, int qx, int qy) {
    const int X = qx >> 2, Y = qy >> 2;
    auto G = [&](int dx, int dy) { return pl.At(0, X + dx, Y + dy); };
    auto B = [&](int dx, int dy) { return pl.At(1, X + dx, Y + dy); };
    auto H = [&](int dx, int dy) { return pl.At(2, X + dx, Y + dy); };
    auto J = [&](int dx, int dy) { return pl.At(3, X + dx, Y + dy); };
    switch ((qx & 3) + 4 * (qy & 3)) {
        case 0:
            return G(0, 0);
        case 1:
            return Avg(G(0, 0), B(0, 0));
        case 2:
            return B(0, 0);
        case 3:
            return Avg(G(1, 0), B(0, 0));
        case 4:
            return Avg(G(0, 0), H(0, 0));
        case 5:
            return Avg(B(0, 0), H(0, 0));
        case 6:
            return Avg(B(0, 0), J(0, 0));
        case 7:
            return Avg(B(0, 0), H(1, 0));
        case 8:
            return H(0, 0);
        case 9:
            return Avg(H(0, 0), J(0, 0));
        case 10:
            return J(0, 0);
        case 11:
            return Avg(J(0, 0), H(1, 0));
        case 12:
            return Avg(G(0, 1), H(0, 0));
        case 13:
            return Avg(H(0, 0), B(0, 1));
        case 14:
            return Avg(J(0, 0), B(0, 1));
        default:
            return Avg(H(1, 0), B(0, 1));
    }
}

const int kRingX[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
const int kRingY[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

// Expected costs around the centre (cx, cy) in quarter samples, step 2 (half)
// or 1 (quarter); cur has stride 32.
void ModelCosts(const Planes& pl, const uint8_t* cur, int w, int h, int cx, int cy, int step, uint32_t* out) {
    for (int k = 0; k < 8; ++k) {
        uint32_t s = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                s += std::abs(cur[y * 32 + x] -
                              QSample(pl, cx + step * kRingX[k] + 4 * x, cy + step * kRingY[k] + 4 * y));
        out[k] = s;
    }
}

// Centre of each family: the full sample for the half-sample search, the
// half sample from bit 1 of x and y for the quarter-sample search.
int HalfCentre(int v) { return (v >> 2) * 4; }
int QuarterCentre(int v) { return (v >> 2) * 4 + (v & 2); }

struct Cur {
    Plane p{32, 16, 32};
    const uint8_t* At() { return p.At(0, 0); }
};

// Heights a refinement member accepts in a form, as far as every cost fits
// its 16-bit result (16 rows of 16 samples).
std::vector<int> RefinementHeights(const std::string& form, bool quarter, int w) {
    std::vector<int> out;
    for (int h = 1; h <= 256 / w && h <= 32; ++h) {
        int step = 1;
        if (form == "armv6") step = quarter ? (w == 16 ? 1 : w == 8 ? 2 : 4) : (w == 16 ? 2 : 4);
        if (form == "neon" && !quarter) step = 2;
        if (h % step == 0) out.push_back(h);
    }
    return out;
}

}  // namespace

TEST(SearchKernels, PartitionCostsAndTies) {
    // cur 0; the reference quarters constant 1, 2, 3, 4: TL 64, TR 128, BL 192, BR 256.
    alignas(16) uint8_t cur[16 * 16] = {}, ref[16 * 16];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ref[y * 16 + x] = uint8_t(1 + (x >= 8) + 2 * (y >= 8));
    const uint16_t expected[8] = {192, 448, 256, 384, 64, 128, 192, 256};
    for (const auto& form : kernel_check::Forms()) {
        SCOPED_TRACE(form.name);
        const DspTable& t = form.table;
        alignas(16) uint32_t ids[8];
        alignas(16) uint16_t costs[8];
        for (int i = 0; i < 8; ++i) ids[i] = 99, costs[i] = 32767;
        EXPECT_EQ(t.sadPartitions1(cur, 16, ref, 16, 7, ids, costs), 640u);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(costs[i], expected[i]) << i;
            EXPECT_EQ(ids[i], 7u) << i;
        }
        // An equal cost keeps the earlier id; a lower one replaces it.
        t.sadPartitions1(cur, 16, ref, 16, 8, ids, costs);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(ids[i], 7u) << i;
        costs[5] = 129;
        costs[2] = 257;
        t.sadPartitions1(cur, 16, ref, 16, 9, ids, costs);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(ids[i], (i == 5 || i == 2) ? 9u : 7u) << i;

        // Within one call the first of two tying candidates wins.
        alignas(16) uint32_t cand[4] = {21, 22, 23, 24};
        uint32_t sads[4] = {0, 0, 0, 0xdeadbeef};
        for (int i = 0; i < 8; ++i) ids[i] = 0, costs[i] = 32767;
        t.sadPartitions3(cur, 16, cur, ref, ref, 16, cand, ids, costs, sads);
        EXPECT_EQ(sads[0], 0u);
        EXPECT_EQ(sads[1], 640u);
        EXPECT_EQ(sads[2], 640u);
        EXPECT_EQ(sads[3], 0xdeadbeefu);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(ids[i], 21u);
        for (int i = 0; i < 8; ++i) ids[i] = 0, costs[i] = 32767;
        t.sadPartitions4(cur, 16, ref, ref, cur, cur, 16, cand, ids, costs, sads);
        EXPECT_EQ(sads[3], 0u);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(ids[i], 23u);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(costs[i], 0u);
    }
}

// Every form against the quarter-sample model, at positions that cover all
// centre cases, negative positions and ignored low bits, and at every height
// the form accepts.
TEST(SearchKernels, RefinementMatchesModel) {
    Rng rng(21);
    Planes pl;
    Cur cur;
    const int fixed[] = {4, 7, 6, -2, -3, 0, 1, 2, 3, -1, -4, -5};
    for (const auto& form : kernel_check::Forms()) {
        SCOPED_TRACE(form.name);
        for (int n = 0; n < 40; ++n) {
            pl.Fill(rng, kernel_check::kAllFills[n % 4]);
            cur.p.Fill(kernel_check::kAllFills[(n / 4) % 4], rng);
            for (int i = 0; i < 3; ++i) {
                const int w = kWidths[i];
                const int x = n < 12 ? fixed[n] : rng.Range(-20, 100),
                          y = n < 12 ? fixed[11 - n] : rng.Range(-20, 100);
                alignas(16) uint16_t buf[16];
                uint32_t model[8];
                for (auto& v : buf) v = 0xbeef;
                int h = n < 8 ? rng.Pick(kCallerHeights[i]) : rng.Pick(RefinementHeights(form.name, false, w));
                form.table.halfpelSearch[i](cur.At(), pl.ptr, kStride, h, x, y, buf + 4);
                ModelCosts(pl, cur.At(), w, h, HalfCentre(x), HalfCentre(y), 2, model);
                for (int k = 0; k < 8; ++k)
                    ASSERT_EQ(buf[4 + k], model[k])
                        << "half k=" << k << " x=" << x << " y=" << y << " w=" << w << " h=" << h;
                for (auto& v : buf) v = 0xbeef;
                h = n < 8 ? rng.Pick(kCallerHeights[i]) : rng.Pick(RefinementHeights(form.name, true, w));
                form.table.qpelSearch[i](cur.At(), pl.ptr, kStride, h, x, y, buf + 4);
                ModelCosts(pl, cur.At(), w, h, QuarterCentre(x), QuarterCentre(y), 1, model);
                for (int k = 0; k < 8; ++k)
                    ASSERT_EQ(buf[4 + k], model[k])
                        << "quarter k=" << k << " x=" << x << " y=" << y << " w=" << w << " h=" << h;
                for (int g : {0, 1, 2, 3, 12, 13, 14, 15}) ASSERT_EQ(buf[g], 0xbeef);
            }
        }
    }
}

// The refinement kernels read only columns X - 1 to X + w and rows Y - 1 to
// Y + h of the planes: new content everywhere else changes no cost.
TEST(SearchKernels, RefinementReadsOnlyTheMargin) {
    Rng rng(24);
    Planes pl;
    Cur cur;
    cur.p.Fill(Fill::kRandom, rng);
    for (const auto& form : kernel_check::Forms()) {
        SCOPED_TRACE(form.name);
        for (int n = 0; n < 24; ++n) {
            const int i = n % 3, w = kWidths[i], h = rng.Pick(kCallerHeights[i]);
            const int x = rng.Range(-8, 60), y = rng.Range(-8, 60), X = x >> 2, Y = y >> 2;
            pl.Fill(rng, Fill::kRandom);
            alignas(16) uint16_t half[2][8], quarter[2][8];
            for (int pass = 0; pass < 2; ++pass) {
                form.table.halfpelSearch[i](cur.At(), pl.ptr, kStride, h, x, y, half[pass]);
                form.table.qpelSearch[i](cur.At(), pl.ptr, kStride, h, x, y, quarter[pass]);
                for (auto& p : pl.p)
                    for (int yy = -40; yy < 48 + 40; ++yy)
                        for (int xx = -8; xx < kStride - 8; ++xx)  // one stride: each byte once
                            if (xx < X - 1 || xx > X + w || yy < Y - 1 || yy > Y + h)
                                *p.At(xx, yy) = uint8_t(rng.Next());
            }
            EXPECT_EQ(0, std::memcmp(half[0], half[1], sizeof half[0])) << "x=" << x << " y=" << y << " w=" << w;
            EXPECT_EQ(0, std::memcmp(quarter[0], quarter[1], sizeof quarter[0]))
                << "x=" << x << " y=" << y << " w=" << w;
        }
    }
}

TEST(SearchKernels, ZeroCostNeighbours) {
    Rng rng(22);
    Planes pl;
    pl.Fill(rng, Fill::kRandom);
    alignas(16) uint8_t cur[16 * 32];
    const int X = 5, Y = 7;
    for (const auto& form : kernel_check::Forms()) {
        SCOPED_TRACE(form.name);
        alignas(16) uint16_t costs[8];
        // cur = plane 1 at (X, Y): the right half-sample neighbour costs 0.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) cur[y * 32 + x] = uint8_t(pl.At(1, X + x, Y + y));
        form.table.halfpelSearch[2](cur, pl.ptr, kStride, 16, 4 * X + 3, 4 * Y + 1, costs);
        EXPECT_EQ(costs[3], 0u);
        // cur = average of planes 0 and 1: the right quarter-sample neighbour of a full sample.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                cur[y * 32 + x] = uint8_t(Avg(pl.At(0, X + x, Y + y), pl.At(1, X + x, Y + y)));
        form.table.qpelSearch[2](cur, pl.ptr, kStride, 16, 4 * X, 4 * Y, costs);
        EXPECT_EQ(costs[3], 0u);
    }
}

// The ARMv6 and NEON partition kernels against the generic one over random
// candidates and bests (0..32767), with the callers' alignment.
TEST(SearchKernels, FormsMatchGeneric) {
    Rng rng(23);
    int checked = 0;
    Plane refs(64, 64, 80), curPlane(16, 16, 32);
    auto randomBests = [&](uint32_t* ids, uint16_t* costs) {
        for (int i = 0; i < 8; ++i)
            ids[i] = rng.Next(), costs[i] = uint16_t(rng.Next() % (i < 4 ? 32768 : 16400));
    };
    auto pick = [&] { return refs.At(rng.Range(-8, 40), rng.Range(-8, 40)); };
    checked += kernel_check::ForEachForm<
        Dsp::SadPartitions4Fn>(kSlotSadPartitions4, [&](const kernel_check::Form&, Dsp::SadPartitions4Fn fn,
                                                        Dsp::SadPartitions4Fn ref) {
        for (int n = 0; n < 300; ++n) {
            refs.Fill(kernel_check::kAllFills[n % 4], rng);
            curPlane.Fill(kernel_check::kAllFills[(n / 4) % 4], rng);
            alignas(16) uint32_t ids1[8], ids2[8], cand[4] = {rng.Next(), rng.Next(), rng.Next(), rng.Next()};
            alignas(16) uint16_t c1[8], c2[8];
            randomBests(ids1, c1);
            std::memcpy(ids2, ids1, sizeof ids1);
            std::memcpy(c2, c1, sizeof c1);
            const uint8_t* r[4] = {pick(), pick(), pick(), n % 5 ? pick() : nullptr};
            if (!r[3]) r[3] = r[1];  // a repeated candidate ties with its first use
            uint32_t s1[4], s2[4];
            ref(curPlane.At(0, 0), 32, r[0], r[1], r[2], r[3], 80, cand, ids1, c1, s1);
            fn(curPlane.At(0, 0), 32, r[0], r[1], r[2], r[3], 80, cand, ids2, c2, s2);
            ASSERT_EQ(0, std::memcmp(s1, s2, sizeof s1)) << kernel_check::SeedTrace() << " n=" << n;
            ASSERT_EQ(0, std::memcmp(ids1, ids2, sizeof ids1)) << kernel_check::SeedTrace() << " n=" << n;
            ASSERT_EQ(0, std::memcmp(c1, c2, sizeof c1)) << kernel_check::SeedTrace() << " n=" << n;
        }
    });
    checked += kernel_check::ForEachForm<Dsp::SadPartitions3Fn>(
        kSlotSadPartitions3,
        [&](const kernel_check::Form&, Dsp::SadPartitions3Fn fn, Dsp::SadPartitions3Fn ref) {
            for (int n = 0; n < 200; ++n) {
                refs.Fill(kernel_check::kAllFills[n % 4], rng);
                curPlane.Fill(kernel_check::kAllFills[(n / 4) % 4], rng);
                alignas(16) uint32_t ids1[8], ids2[8], cand[3] = {rng.Next(), rng.Next(), rng.Next()};
                alignas(16) uint16_t c1[8], c2[8];
                randomBests(ids1, c1);
                std::memcpy(ids2, ids1, sizeof ids1);
                std::memcpy(c2, c1, sizeof c1);
                const uint8_t* r[3] = {pick(), pick(), pick()};
                uint32_t s1[3], s2[3];
                ref(curPlane.At(0, 0), 32, r[0], r[1], r[2], 80, cand, ids1, c1, s1);
                fn(curPlane.At(0, 0), 32, r[0], r[1], r[2], 80, cand, ids2, c2, s2);
                ASSERT_EQ(0, std::memcmp(s1, s2, sizeof s1)) << kernel_check::SeedTrace() << " n=" << n;
                ASSERT_EQ(0, std::memcmp(ids1, ids2, sizeof ids1)) << kernel_check::SeedTrace() << " n=" << n;
                ASSERT_EQ(0, std::memcmp(c1, c2, sizeof c1)) << kernel_check::SeedTrace() << " n=" << n;
            }
        });
    checked += kernel_check::ForEachForm<Dsp::SadPartitions1Fn>(
        kSlotSadPartitions1,
        [&](const kernel_check::Form&, Dsp::SadPartitions1Fn fn, Dsp::SadPartitions1Fn ref) {
            for (int n = 0; n < 200; ++n) {
                refs.Fill(kernel_check::kAllFills[n % 4], rng);
                curPlane.Fill(kernel_check::kAllFills[(n / 4) % 4], rng);
                alignas(16) uint32_t ids1[8], ids2[8];
                alignas(16) uint16_t c1[8], c2[8];
                randomBests(ids1, c1);
                std::memcpy(ids2, ids1, sizeof ids1);
                std::memcpy(c2, c1, sizeof c1);
                const uint8_t* r = pick();
                const uint32_t id = rng.Next();
                ASSERT_EQ(ref(curPlane.At(0, 0), 32, r, 80, id, ids1, c1),
                          fn(curPlane.At(0, 0), 32, r, 80, id, ids2, c2));
                ASSERT_EQ(0, std::memcmp(ids1, ids2, sizeof ids1)) << kernel_check::SeedTrace() << " n=" << n;
                ASSERT_EQ(0, std::memcmp(c1, c2, sizeof c1)) << kernel_check::SeedTrace() << " n=" << n;
            }
        });
    // The refinement members were checked against the model in every form;
    // count them here so the walk shows each one was reached.
    for (int s = kSlotHalfpelSearch; s < kSlotHalfpelSearch + 6; ++s)
        checked += kernel_check::ForEachForm<Dsp::SubpelSearchFn>(
            s, [](const kernel_check::Form&, Dsp::SubpelSearchFn, Dsp::SubpelSearchFn) {});
#if defined(VELTO_ARM_KERNELS)
    const uint32_t f = kernel_check::RunnableFeatures();
    EXPECT_EQ(checked, (f & kCpuFeatureArmV6 ? 9 : 0) + (f & kCpuFeatureNeon ? 9 : 0));
#endif
}
