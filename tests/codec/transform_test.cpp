// Inverse transforms, dequantisation and reconstruction: the generic forms
// against the standard's equations, the NEON forms against the generic ones.
#include "kernels/transform.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kernel_check.h"
#include "kernels/chroma_dc.h"
#include "kernels/cpu_features.h"
#include "kernels/deblock.h"
#include "kernels/dsp_table.h"
#include "residual_reference.h"

using namespace VELTO;
using namespace velto_test;
using kernel_check::Rng;

namespace {

// Holds one 8x8 block; the 4x4 tests use the first 16 entries. The alignment lets vector kernels
// load it with aligned accesses.
struct alignas(16) Coef {
    int16_t v[64];
};

// Random coefficients whose scaled values and transform intermediates stay in
// the 16-bit range: dense small blocks, sparse large ones.
void RandomLevels(Rng& rng, int16_t* c, int n, int dense, int sparse) {
    // Only the first n entries are set; a caller must not rely on the others.
    for (int i = 0; i < n; ++i) c[i] = 0;
    if (rng() & 1) {
        // Uniform over -dense..dense: with dense = 40, rng() % 81 gives 0..80, less 40.
        for (int i = 0; i < n; ++i) c[i] = static_cast<int16_t>(int(rng() % (2 * dense + 1)) - dense);
    } else {
        // Places one to four values. An index can be drawn twice, in which case the later value
        // replaces the earlier one.
        for (int k = rng() % 4; k >= 0; --k)
            c[rng() % n] = static_cast<int16_t>(int(rng() % (2 * sparse + 1)) - sparse);
    }
}

// Reference reconstruction of 4x4 levels (DC optionally given) over pred.
bool RefReconstruct4x4(const int16_t* levels, const int16_t* dcIn, int qp, const uint8_t* pred, int ps,
                       uint8_t* out) {
    // 64-bit values keep the reference exact where a 16-bit kernel would wrap.
    int64_t d[16], r[16];
    for (int k = 0; k < 16; ++k) d[k] = RefScale4x4(levels[k], qp, k / 4, k % 4);
    // A given DC is already scaled, so it replaces the scaled coefficient and must not go through
    // RefScale4x4 again.
    if (dcIn) d[0] = *dcIn;
    // The result is passed on so that callers can drop a case the reference rejects; out is filled
    // either way.
    const bool ok = RefInverse4x4(d, r);
    // The output is packed four to a row, while pred is read with its own stride.
    for (int k = 0; k < 16; ++k) out[k] = Clip1(pred[(k / 4) * ps + k % 4] + r[k]);
    return ok;
}

// Follows the same path as the 4x4 version, but with the 8x8 scale and no separate DC, since an
// 8x8 block always carries its own.
bool RefReconstruct8x8(const int16_t* levels, int qp, const uint8_t* pred, int ps, uint8_t* out) {
    int64_t d[64], r[64];
    for (int k = 0; k < 64; ++k) d[k] = RefScale8x8(levels[k], qp, k / 8, k % 8);
    const bool ok = RefInverse8x8(d, r);
    for (int k = 0; k < 64; ++k) out[k] = Clip1(pred[(k / 8) * ps + k % 8] + r[k]);
    return ok;
}

// Writes only the n x n block. The bytes around it keep their 0xA5 fill, which the tests use to
// notice stray writes.
void RandomPlane(Rng& rng, Plane& p, int n) {
    const int mode = rng() % 3;  // full range, dark, bright: the clip edges
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            p.px(y, x) = static_cast<uint8_t>(mode == 0   ? rng() & 255
                                              : mode == 1 ? rng() % 8
                                                          : 248 + rng() % 8);
}

// Checks the generic kernel against exact arithmetic for prediction and output in separate planes.
TEST(Transform, Dequant4x4MatchesStandard) {
    Rng rng(4401);
    for (int n = 0; n < 20000; ++n) {
        const int qp = rng() % 52;
        Coef c;
        // The scale doubles every 6 qp, so levels must shrink as qp grows. At qp 51 a level of 4
        // at position 0 already becomes 4 * 14 * 256 = 14336, near half of the 16-bit range.
        RandomLevels(rng, c.v, 16, qp < 24 ? 40 : 4, qp < 24 ? 500 : 30);
        Plane pred(4, 32, 4), dst(4, 32, 4);
        RandomPlane(rng, pred, 4);
        const bool withDc = rng() % 4 == 0;
        // Drawn even when unused, so the number of random draws does not depend on withDc.
        const int16_t dc = static_cast<int16_t>(int(rng() % 4001) - 2000);
        uint8_t want[16];
        if (!RefReconstruct4x4(c.v, withDc ? &dc : nullptr, qp, pred.at(), pred.stride, want)) continue;
        // The kernel gets a copy, so the comparison below can show that it leaves its input alone.
        Coef in = c;
        Dsp::Dequant4x4(in.v, withDc ? &dc : nullptr, qp, pred.at(), pred.stride, dst.at(), dst.stride, 1);
        for (int k = 0; k < 16; ++k) ASSERT_EQ(dst.px(k / 4, k % 4), want[k]) << "case " << n << " qp " << qp;
        ASSERT_EQ(std::memcmp(in.v, c.v, sizeof in.v), 0) << "input modified";
        // The bytes just before and just after the first output row must keep their fill; a store
        // wider than four samples would change the second one.
        ASSERT_EQ(dst.bytes[dst.offset - 1], 0xA5);
        ASSERT_EQ(dst.bytes[dst.offset + 4], 0xA5);
    }
}

TEST(Transform, Dequant8x8MatchesStandard) {
    Rng rng(4402);
    for (int n = 0; n < 10000; ++n) {
        const int qp = rng() % 52;
        Coef c;
        // The 8x8 scale shifts right by 6 where the 4x4 scale shifts by 4. Two bits are worth 12
        // qp, so the larger levels can run up to qp 35 instead of 23.
        RandomLevels(rng, c.v, 64, qp < 36 ? 6 : 1, qp < 36 ? 300 : 8);
        Plane pred(8, 40, 8), dst(8, 40, 8);
        RandomPlane(rng, pred, 8);
        uint8_t want[64];
        if (!RefReconstruct8x8(c.v, qp, pred.at(), pred.stride, want)) continue;
        Dsp::Dequant8x8(c.v, qp, pred.at(), pred.stride, dst.at(), dst.stride, 1);
        for (int k = 0; k < 64; ++k) ASSERT_EQ(dst.px(k / 8, k % 8), want[k]) << "case " << n << " qp " << qp;
        ASSERT_EQ(dst.bytes[dst.offset + 8], 0xA5);
    }
}

// With hasAc zero only coefficient 0 is read.
TEST(Transform, DequantDcOnlyIgnoresAc) {
    for (int qp : {0, 17, 51}) {
        Coef c{}, junk{};
        c.v[0] = junk.v[0] = 3;
        // None of these values is 0: they run from -863 at k = 1 to 1431 at k = 63, so reading any
        // of them could alter the result.
        for (int k = 1; k < 64; ++k) junk.v[k] = static_cast<int16_t>(k * 37 - 900);
        Plane pred(8, 16, 8), a(8, 16, 8), b(8, 16, 8);
        for (int k = 0; k < 64; ++k) pred.px(k / 8, k % 8) = static_cast<uint8_t>(k * 4);
        // The first call takes the full transform with zero AC, the second the DC path with junk
        // AC. Equal planes show both that the junk is ignored and that the shortcut gives the full
        // transform's result.
        Dsp::Dequant8x8(c.v, qp, pred.at(), 16, a.at(), 16, 1);
        Dsp::Dequant8x8(junk.v, qp, pred.at(), 16, b.at(), 16, 0);
        EXPECT_EQ(a.bytes, b.bytes) << qp;
        // These write over the top left of the same planes. The rest still holds the equal 8x8
        // output, so whole planes can be compared again. Level 3 adds 0, 3 and 168 here at qp 0,
        // 17 and 51.
        Dsp::Dequant4x4(c.v, nullptr, qp, pred.at(), 16, a.at(), 16, 1);
        Dsp::Dequant4x4(junk.v, nullptr, qp, pred.at(), 16, b.at(), 16, 0);
        EXPECT_EQ(a.bytes, b.bytes) << qp;
    }
}

// A given DC replaces coefficient 0 unchanged.
TEST(Transform, Dequant4x4UsesGivenDc) {
    Coef c{};
    // Must not be used: scaled at qp 0 it would be 10000 and add 156 to each sample instead of 8.
    c.v[0] = 1000;
    const int16_t dc = 500;  // (500 + 32) >> 6 = 8
    Plane pred(4, 16, 4), dst(4, 16, 4);
    // The upper two rows reach 258 and clip to 255; the lower two show the unclipped sum, 3 + 8 =
    // 11.
    for (int k = 0; k < 16; ++k) pred.px(k / 4, k % 4) = k < 8 ? 250 : 3;
    Dsp::Dequant4x4(c.v, &dc, 0, pred.at(), 16, dst.at(), 16, 0);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(dst.px(k / 4, k % 4), k < 8 ? 255 : 11) << k;
}

// These kernels take coefficients that are already scaled, use the block as both prediction and
// output, and must leave the coefficients zero for the next use of the buffer.
TEST(Transform, InverseInPlaceClearsCoefficients) {
    Rng rng(4403);
    for (int n = 0; n < 5000; ++n) {
        Coef c;
        // Sixteen values of at most 2000 sum to at most 32000, so the dense case stays within 16
        // bits.
        RandomLevels(rng, c.v, 16, 2000, 2000);
        Plane blk(4, 24, 4);
        RandomPlane(rng, blk, 4);
        int64_t d[16], r[16];
        for (int k = 0; k < 16; ++k) d[k] = c.v[k];
        if (!RefInverse4x4(d, r)) continue;
        uint8_t want[16];
        // Has to be computed before the kernel runs, because the kernel overwrites the prediction.
        for (int k = 0; k < 16; ++k) want[k] = Clip1(blk.px(k / 4, k % 4) + r[k]);
        Dsp::InverseTransformAdd4x4(c.v, blk.at(), blk.stride);
        for (int k = 0; k < 16; ++k) ASSERT_EQ(blk.px(k / 4, k % 4), want[k]);
        for (int k = 0; k < 16; ++k) ASSERT_EQ(c.v[k], 0);
    }
    for (int n = 0; n < 5000; ++n) {
        Coef c;
        RandomLevels(rng, c.v, 64, 120, 3000);
        Plane blk(8, 24, 8);
        RandomPlane(rng, blk, 8);
        int64_t d[64], r[64];
        for (int k = 0; k < 64; ++k) d[k] = c.v[k];
        if (!RefInverse8x8(d, r)) continue;
        uint8_t want[64];
        for (int k = 0; k < 64; ++k) want[k] = Clip1(blk.px(k / 8, k % 8) + r[k]);
        Dsp::InverseTransformAdd8x8(c.v, blk.at(), blk.stride);
        for (int k = 0; k < 64; ++k) ASSERT_EQ(blk.px(k / 8, k % 8), want[k]);
        for (int k = 0; k < 64; ++k) ASSERT_EQ(c.v[k], 0);
    }
}

// DC-only reconstruction clips: 250 + 8 gives 255, 3 - 8 gives 0.
TEST(Transform, DcOnlyClipsAndClearsDc) {
    for (int size : {4, 8}) {
        for (int sign : {1, -1}) {
            Coef c{};
            // For +500 the residual is (500 + 32) >> 6 = 8. For -500 it is -468 >> 6 = -8, as the
            // shift rounds down.
            c.v[0] = static_cast<int16_t>(sign * 500);
            Plane blk(size, 16, 8);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) blk.px(y, x) = sign > 0 ? 250 : 3;
            if (size == 4)
                Dsp::InverseTransformAddDc4x4(c.v, blk.at(), 16);
            else
                Dsp::InverseTransformAddDc8x8(c.v, blk.at(), 16);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) EXPECT_EQ(blk.px(y, x), sign > 0 ? 255 : 0);
            EXPECT_EQ(c.v[0], 0);
            // The sample right of the first row was never set by the loop above, so it must still
            // hold the fill.
            EXPECT_EQ(blk.px(0, size), 0xA5);
        }
    }
}

TEST(Transform, DequantLumaDcMatchesStandard) {
    {
        // A lone DC spreads equally over all 16 outputs, which makes the scale and rounding
        // visible without the transform's signs.
        Coef c{};
        c.v[0] = 1;  // (160 + 32) >> 6 = 3 everywhere
        Dsp::DequantLumaDc(c.v, 0);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(c.v[k], 3);
    }
    Rng rng(4404);
    for (int n = 0; n < 20000; ++n) {
        const int qp = rng() % 52;
        Coef c;
        const bool hostile = n % 5 == 0;  // products beyond 32 bits keep their low 16 bits
        RandomLevels(rng, c.v, 16, hostile ? 32767 : 60, hostile ? 32767 : 400);
        int64_t t[16], f[16];
        // Rows first, then columns with the same sign pattern. Nothing is rounded between the
        // passes, so the 64-bit sums are exact and scaling comes only at the end.
        for (int i = 0; i < 4; ++i) {
            const int64_t x[4] = {c.v[4 * i], c.v[4 * i + 1], c.v[4 * i + 2], c.v[4 * i + 3]};
            t[4 * i] = x[0] + x[1] + x[2] + x[3];
            t[4 * i + 1] = x[0] + x[1] - x[2] - x[3];
            t[4 * i + 2] = x[0] - x[1] - x[2] + x[3];
            t[4 * i + 3] = x[0] - x[1] + x[2] - x[3];
        }
        for (int j = 0; j < 4; ++j) {
            f[j] = t[j] + t[4 + j] + t[8 + j] + t[12 + j];
            f[4 + j] = t[j] + t[4 + j] - t[8 + j] - t[12 + j];
            f[8 + j] = t[j] - t[4 + j] - t[8 + j] + t[12 + j];
            f[12 + j] = t[j] - t[4 + j] + t[8 + j] - t[12 + j];
        }
        Dsp::DequantLumaDc(c.v, qp);
        for (int k = 0; k < 16; ++k) {
            const int64_t want = RefScaleLumaDc(f[k], qp);
            // The kernel works in place and stores 16 bits, so the exact result is cut to its low
            // 16 bits before comparing.
            ASSERT_EQ(c.v[k], static_cast<int16_t>(want)) << "qp " << qp;
        }
    }
}

// Encoder round trip: forward transform and quantisation, then the decoder's
// dequantisation and inverse, reconstruct the source closely at low qp.
TEST(Transform, RoundTripReconstructsSource) {
    InitQuantRoundingTables();
    Rng rng(4405);
    for (int n = 0; n < 3000; ++n) {
        // Low qp keeps the quantiser step small, from 0.625 at qp 0 to 1.25 at qp 6, which is what
        // makes the closeness limit of 2 below possible.
        const int qp = n % 7, sel = rng() & 1;
        Plane cur(8, 32, 8), pred(8, 32, 8), dst(8, 32, 8);
        RandomPlane(rng, cur, 8);
        RandomPlane(rng, pred, 8);
        Coef c;
        const int last = Dsp::ForwardTransformQuant4x4(cur.at(), 32, pred.at(), 32, qp, sel, c.v, nullptr);
        // The forward kernel's result decides hasAc. If it were 0 or less for a block with AC
        // levels, the DC path would drop them and the comparison with the full reference would
        // fail.
        Dsp::Dequant4x4(c.v, nullptr, qp, pred.at(), 32, dst.at(), 32, last > 0);
        uint8_t want[16];
        // A rejected case is an error here, not skipped: levels made by the encoder from real
        // samples have to stay in range.
        ASSERT_TRUE(RefReconstruct4x4(c.v, nullptr, qp, pred.at(), 32, want));
        for (int k = 0; k < 16; ++k) {
            ASSERT_EQ(dst.px(k / 4, k % 4), want[k]);
            ASSERT_LE(std::abs(dst.px(k / 4, k % 4) - cur.px(k / 4, k % 4)), 2) << "qp " << qp;
        }
        const int last8 = Dsp::ForwardTransformQuant8x8(cur.at(), 32, pred.at(), 32, qp, sel, c.v);
        Dsp::Dequant8x8(c.v, qp, pred.at(), 32, dst.at(), 32, last8 > 0);
        uint8_t want8[64];
        ASSERT_TRUE(RefReconstruct8x8(c.v, qp, pred.at(), 32, want8));
        for (int k = 0; k < 64; ++k) {
            ASSERT_EQ(dst.px(k / 8, k % 8), want8[k]);
            ASSERT_LE(std::abs(dst.px(k / 8, k % 8) - cur.px(k / 8, k % 8)), 2) << "qp " << qp;
        }
    }
}

// Walks the forms by the 8x8 slot and fetches the 4x4 kernel from the same form, so one walk
// covers both.
TEST(TransformForms, DequantEqualsGeneric) {
    kernel_check::ForEachForm<Dsp::Dequant8x8Fn>(
        kSlotDequant8x8, [](const kernel_check::Form& form, Dsp::Dequant8x8Fn dequant8x8, Dsp::Dequant8x8Fn) {
            const auto dequant4x4 = kernel_check::Kernel<Dsp::Dequant4x4Fn>(form, kSlotDequant4x4);
            Rng rng(5501);
            for (int n = 0; n < 20000; ++n) {
                // The first 104 cases take each qp twice; later ones are random.
                const int qp = n < 104 ? n % 52 : rng() % 52;
                const int stride = 8 * (1 + rng() % 6);
                // In about a quarter of the cases hasAc is 0 although AC levels may be present, so
                // both forms must ignore them alike.
                const int hasAc = rng() % 4 != 0;
                Coef c;
                RandomLevels(rng, c.v, 64, qp < 24 ? 6 : 1, qp < 24 ? 300 : 8);
                Plane pred(8, stride, 8), a(8, stride, 8), b(8, stride, 8);
                RandomPlane(rng, pred, 8);
                int64_t d[64], r[64];
                for (int k = 0; k < 64; ++k) d[k] = RefScale8x8(c.v[k], qp, k / 8, k % 8);
                // The forms are compared only where the reference accepts the values. A rejected
                // 8x8 case still goes on to the 4x4 part below.
                if (RefInverse8x8(d, r)) {
                    Coef ca = c, cb = c;
                    Dsp::Dequant8x8(ca.v, qp, pred.at(), stride, a.at(), stride, hasAc);
                    dequant8x8(cb.v, qp, pred.at(), stride, b.at(), stride, hasAc);
                    // Compares the whole buffers, so a write outside the block shows as well.
                    ASSERT_EQ(a.bytes, b.bytes) << "8x8 case " << n << " qp " << qp;
                    ASSERT_EQ(std::memcmp(cb.v, c.v, sizeof c.v), 0);
                }
                // Reuses the first 16 levels as a 4x4 block, with d and r overwritten from their
                // start.
                for (int k = 0; k < 16; ++k) d[k] = RefScale4x4(c.v[k], qp, k / 4, k % 4);
                const int16_t dc = static_cast<int16_t>(int(rng() % 2001) - 1000);
                const int16_t* dcIn = rng() % 3 == 0 ? &dc : nullptr;
                // The range check has to see the DC that the transform will use, not the scaled
                // level it replaces.
                if (dcIn) d[0] = dc;
                if (RefInverse4x4(d, r)) {
                    Coef ca = c, cb = c;
                    Dsp::Dequant4x4(ca.v, dcIn, qp, pred.at(), stride, a.at(), stride, hasAc);
                    dequant4x4(cb.v, dcIn, qp, pred.at(), stride, b.at(), stride, hasAc);
                    ASSERT_EQ(a.bytes, b.bytes) << "4x4 case " << n << " qp " << qp;
                    ASSERT_EQ(std::memcmp(cb.v, c.v, sizeof c.v), 0);
                }
            }
        });
}

TEST(TransformForms, InverseEqualsGeneric) {
    kernel_check::ForEachForm<Dsp::InverseTransformAddFn>(
        kSlotInverseTransformAdd4x4,
        [](const kernel_check::Form& form, Dsp::InverseTransformAddFn add4x4, Dsp::InverseTransformAddFn) {
            const auto add8x8 =
                kernel_check::Kernel<Dsp::InverseTransformAddFn>(form, kSlotInverseTransformAdd8x8);
            const auto addDc4x4 =
                kernel_check::Kernel<Dsp::InverseTransformAddFn>(form, kSlotInverseTransformAddDc4x4);
            const auto addDc8x8 =
                kernel_check::Kernel<Dsp::InverseTransformAddFn>(form, kSlotInverseTransformAddDc8x8);
            Rng rng(5502);
            for (int n = 0; n < 20000; ++n) {
                const int stride =
                    8 * (1 + rng() % 6) + (n % 2 ? 4 : 0);  // 4x4 rows need only 4-byte alignment
                Coef c;
                // Matches the stride choice: odd n gives strides such as 12 or 20, runs only the
                // 4x4 kernels and can use large levels. Even n also runs 8x8, whose sums over 64
                // values need smaller ones.
                RandomLevels(rng, c.v, 64, n % 2 ? 2000 : 120, 3000);
                Plane a(8, stride, 8), b(8, stride, 8);
                RandomPlane(rng, a, 8);
                // Both blocks must start with the same samples, since they are prediction and
                // output at once.
                b.bytes = a.bytes;
                int64_t d[64], r[64];
                for (int k = 0; k < 64; ++k) d[k] = c.v[k];
                Coef ca = c, cb = c;
                if (RefInverse4x4(d, r)) {
                    Dsp::InverseTransformAdd4x4(ca.v, a.at(), stride);
                    add4x4(cb.v, b.at(), stride);
                    ASSERT_EQ(a.bytes, b.bytes) << "4x4 case " << n;
                    // All 64 entries are compared, so the forms must also clear the same
                    // coefficients and leave the rest alike.
                    ASSERT_EQ(std::memcmp(ca.v, cb.v, sizeof ca.v), 0);
                }
                if (stride % 8 == 0 && RefInverse8x8(d, r)) {
                    // The 4x4 kernels may have cleared part of the copies, so they are loaded
                    // again. The planes carry on from the 4x4 output, which is equal in both.
                    ca = cb = c;
                    Dsp::InverseTransformAdd8x8(ca.v, a.at(), stride);
                    add8x8(cb.v, b.at(), stride);
                    ASSERT_EQ(a.bytes, b.bytes) << "8x8 case " << n;
                    ASSERT_EQ(std::memcmp(ca.v, cb.v, sizeof ca.v), 0);
                }
                // DC-only forms: the NEON form clears coefficients 0 to 7.
                Coef dcOnly{};
                // With every other coefficient 0, a form that clears more than the DC still leaves
                // the same array as one that clears only the DC.
                dcOnly.v[0] = c.v[0];
                ca = cb = dcOnly;
                Dsp::InverseTransformAddDc4x4(ca.v, a.at(), stride);
                addDc4x4(cb.v, b.at(), stride);
                ASSERT_EQ(a.bytes, b.bytes) << "dc 4x4 case " << n;
                ASSERT_EQ(std::memcmp(ca.v, cb.v, sizeof ca.v), 0);
                if (stride % 8 == 0) {
                    ca = cb = dcOnly;
                    Dsp::InverseTransformAddDc8x8(ca.v, a.at(), stride);
                    addDc8x8(cb.v, b.at(), stride);
                    ASSERT_EQ(a.bytes, b.bytes) << "dc 8x8 case " << n;
                    ASSERT_EQ(std::memcmp(ca.v, cb.v, sizeof ca.v), 0);
                }
            }
        });
}

// Computed in 32-bit lanes, so the forms agree even for hostile levels.
TEST(TransformForms, DequantLumaDcEqualsGeneric) {
    kernel_check::ForEachForm<Dsp::DequantLumaDcFn>(
        kSlotDequantLumaDc,
        [](const kernel_check::Form&, Dsp::DequantLumaDcFn dequantLumaDc, Dsp::DequantLumaDcFn) {
            Rng rng(5503);
            for (int n = 0; n < 20000; ++n) {
                // The first 52 cases cover each qp once.
                const int qp = n < 52 ? n : rng() % 52;
                Coef c;
                RandomLevels(rng, c.v, 16, n % 3 ? 60 : 32767, n % 3 ? 400 : 32767);
                Coef a = c, b = c;
                Dsp::DequantLumaDc(a.v, qp);
                dequantLumaDc(b.v, qp);
                // 32 bytes are the 16 coefficients in use; RandomLevels sets no others here.
                ASSERT_EQ(std::memcmp(a.v, b.v, 32), 0) << "case " << n << " qp " << qp;
            }
        });
}

}  // namespace

// The residual and deblocking slots hold the generic forms unless NEON is
// present; there are no ARMv6 forms of them.
TEST(ResidualSlots, FormsPerProcessor) {
    constexpr uint32_t kArmV6 = kCpuFeatureArmV6, kNeon = kCpuFeatureArmV6 | kCpuFeatureNeon;
    DspTable generic{}, v6{}, neon{};
    // The tables are built from explicit feature masks and only addresses are compared. No kernel
    // is called, so the processor running the test need not have the features.
    BuildDspTable(generic, 0);
    BuildDspTable(v6, kArmV6);
    BuildDspTable(neon, kNeon);
    EXPECT_EQ(generic.forwardTransformQuant4x4, &Dsp::ForwardTransformQuant4x4);
    EXPECT_EQ(generic.inverseTransformAddDc8x8, &Dsp::InverseTransformAddDc8x8);
    EXPECT_EQ(generic.deblockLumaMb, &Dsp::DeblockLumaMb);
    EXPECT_EQ(generic.deblockStrengths, &Dsp::DeblockStrengths);
    EXPECT_EQ(generic.deblockEdgeStrengths, &Dsp::DeblockEdgeStrengths);
    // Relies on the slot numbers from the first residual slot to the last deblocking slot being
    // contiguous; a slot added between them is checked too.
    for (int s = kSlotForwardTransformQuant4x4; s <= kSlotDeblockEdgeStrengths; ++s) {
        SCOPED_TRACE(DspSlotName(s));
        EXPECT_NE(DspSlotValue(generic, s), 0u);
        EXPECT_EQ(DspSlotValue(v6, s), DspSlotValue(generic, s));
#if defined(VELTO_ARM_KERNELS)
        // Every slot in the range needs its own NEON kernel; one left at the generic form fails
        // here.
        EXPECT_NE(DspSlotValue(neon, s), DspSlotValue(generic, s));
#else
        EXPECT_EQ(DspSlotValue(neon, s), DspSlotValue(generic, s));
#endif
    }
#if defined(VELTO_ARM_KERNELS)
    // The loop shows only that the slots differ from the generic ones; these two also pin which
    // kernel they hold.
    EXPECT_EQ(neon.dequant8x8, &Dsp::Dequant8x8Neon);
    EXPECT_EQ(neon.deblockChromaTc0, &Dsp::DeblockChromaTc0Neon);
#endif
}
