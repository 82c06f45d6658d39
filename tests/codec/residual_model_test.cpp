// The generic residual kernels, reached through the kernel table, against the
// independent Python model of residual_model.py over its random cases.
#include <gtest/gtest.h>

#include <cstring>

#include "kernels/chroma_dc.h"
#include "kernels/dsp_table.h"
#include "model_cases.h"
#include "residual_reference.h"

using namespace VELTO;
using namespace velto_test;

namespace {

// Sixteen-byte aligned room for the largest block here, 64 coefficients. The 4x4 and luma DC tests
// fill only the first 16 entries, and their comparisons with the model stop there too.
struct alignas(16) Coef {
    int16_t v[64];
};

// One model run and one kernel table serve every test of the suite. Tests read both and change
// neither, so they can run in any order.
class ResidualModel : public ::testing::Test {
  protected:
    // Runs once, before the first test. The feature mask 0 keeps the table on the generic kernels.
    // The rounding tables are globals outside the table, so they need their own initialisation
    // before RoundingTables reads them.
    static void SetUpTestSuite() {
        model_ = new ModelCases("residual_model");
        BuildDspTable(table_, 0);
        InitQuantRoundingTables();
    }
    static void TearDownTestSuite() {
        delete model_;
        model_ = nullptr;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so no test reads records from a
    // model that did not run.
    void SetUp() override { ASSERT_TRUE(model_->ok()) << "residual_model.py failed"; }

    // Size is the number of values in one record and must equal what the test then takes from it.
    // The emptiness check matters because a loop over zero records would otherwise pass without
    // testing anything.
    std::vector<std::vector<int32_t>> Cases(const char* name, size_t size) {
        auto r = model_->Records(name, size);
        EXPECT_FALSE(r.empty()) << name;
        return r;
    }

    static ModelCases* model_;
    static DspTable table_;
};
ModelCases* ResidualModel::model_ = nullptr;
DspTable ResidualModel::table_{};

// An n x n block of samples inside guard bytes; Expect compares the whole
// buffer, so a write outside the block shows.
struct Area {
    Plane plane;
    // Stride 24 exceeds both block widths, 4 and 8, which leaves guard bytes between rows. Two
    // areas of the same n get equal size, fill and offset, and whole-buffer comparison relies on
    // that.
    explicit Area(int n) : plane(n, 24, 16) {}
    // Values come row by row: with n = 4, k = 6 lands in row 1, column 2. Guard bytes keep their
    // fill.
    void Set(const int32_t* v, int n) {
        for (int k = 0; k < n * n; ++k) plane.px(k / n, k % n) = static_cast<uint8_t>(v[k]);
    }
};

// Builds the wanted picture in a fresh area, so the guard bytes are compared as well. The
// assertion returns from this helper only; the calling test goes on to its next statement.
void ExpectArea(Area& got, const int32_t* want, int n, size_t index) {
    Area expected(n);
    expected.Set(want, n);
    ASSERT_EQ(got.plane.bytes, expected.plane.bytes) << "case " << index;
}

}  // namespace

TEST_F(ResidualModel, Dequant4x4) {
    const auto cases = Cases("dequant4x4", 4 + 3 * 16);
    for (size_t n = 0; n < cases.size(); ++n) {
        Fields f(cases[n]);
        // Separate declarators are evaluated left to right, so the reads follow the record order.
        // Moving these calls into one argument list would lose that guarantee.
        const int qp = f.Next(), hasAc = f.Next(), dcGiven = f.Next();
        // Read even when dcGiven is zero, since the levels follow it in the record.
        const int16_t dcIn = static_cast<int16_t>(f.Next());
        Coef c;
        f.Take(c.v, 16);
        int32_t pred[16], want[16];
        f.Take(pred, 16);
        f.Take(want, 16);
        Area p(4), dst(4);
        p.Set(pred, 4);
        // The kernel writes its result to dst and must leave the levels alone. The later
        // comparison spans all 64 entries, so a write past the 16 levels shows too.
        Coef before = c;
        table_.dequant4x4(c.v, dcGiven ? &dcIn : nullptr, qp, p.plane.at(), p.plane.stride, dst.plane.at(),
                          dst.plane.stride, hasAc);
        ExpectArea(dst, want, 4, n);
        ASSERT_EQ(std::memcmp(c.v, before.v, sizeof c.v), 0) << "levels modified, case " << n;
    }
}

TEST_F(ResidualModel, Dequant8x8) {
    const auto cases = Cases("dequant8x8", 2 + 3 * 64);
    for (size_t n = 0; n < cases.size(); ++n) {
        Fields f(cases[n]);
        const int qp = f.Next(), hasAc = f.Next();
        Coef c;
        f.Take(c.v, 64);
        int32_t pred[64], want[64];
        f.Take(pred, 64);
        f.Take(want, 64);
        Area p(8), dst(8);
        p.Set(pred, 8);
        table_.dequant8x8(c.v, qp, p.plane.at(), p.plane.stride, dst.plane.at(), dst.plane.stride, hasAc);
        ExpectArea(dst, want, 8, n);
    }
}

// In-place reconstruction from scaled coefficients; the full forms leave the
// buffer all zero, the DC forms clear coefficient 0.
TEST_F(ResidualModel, InverseTransformAdd) {
    // Records have 194 values for both sizes. A 4x4 case still takes 64 values per array, to keep
    // the cursor in step, and uses the first 16 of each.
    const auto cases = Cases("inverse_add", 2 + 3 * 64);
    for (size_t n = 0; n < cases.size(); ++n) {
        Fields f(cases[n]);
        const int size = f.Next(), dcOnly = f.Next();
        Coef c;
        f.Take(c.v, 64);
        int32_t pred[64], want[64];
        f.Take(pred, 64);
        f.Take(want, 64);
        // A single area is both prediction and destination, as the kernel adds the residual in
        // place.
        Area block(size);
        block.Set(pred, size);
        const int slot = size == 4 ? (dcOnly ? kSlotInverseTransformAddDc4x4 : kSlotInverseTransformAdd4x4)
                                   : (dcOnly ? kSlotInverseTransformAddDc8x8 : kSlotInverseTransformAdd8x8);
        // The slot value is an integer holding the kernel's address. Copying its bytes into fn
        // needs a function pointer no wider than uintptr_t, and a slot whose kernel has exactly
        // this signature.
        const uintptr_t entry = DspSlotValue(table_, slot);
        Dsp::InverseTransformAddFn fn;
        std::memcpy(&fn, &entry, sizeof fn);
        fn(c.v, block.plane.at(), block.plane.stride);
        ExpectArea(block, want, size, n);
        // Checks the whole block for the DC forms as well, so their records must come with zeros
        // in every coefficient but the first.
        for (int k = 0; k < size * size; ++k) ASSERT_EQ(c.v[k], 0) << "case " << n << " coefficient " << k;
    }
}

TEST_F(ResidualModel, LumaDcInverse) {
    // Both record sets share one layout of 33 values: qp, 16 inputs, 16 results. The kernel works
    // in place, so c.v holds input before the call and output after it.
    for (const char* name : {"luma_dc_inverse", "luma_dc_inverse_hostile"}) {
        const auto cases = Cases(name, 1 + 2 * 16);
        for (size_t n = 0; n < cases.size(); ++n) {
            Fields f(cases[n]);
            const int qp = f.Next();
            Coef c;
            int16_t want[16];
            f.Take(c.v, 16);
            f.Take(want, 16);
            table_.dequantLumaDc(c.v, qp);
            ASSERT_EQ(std::memcmp(c.v, want, sizeof want), 0) << name << " case " << n;
        }
    }
}

TEST_F(ResidualModel, ChromaDcInverse) {
    for (const char* name : {"chroma_dc_inverse", "chroma_dc_inverse_hostile"}) {
        const auto cases = Cases(name, 1 + 2 * 4);
        for (size_t n = 0; n < cases.size(); ++n) {
            Fields f(cases[n]);
            const uint32_t qp = f.Next();
            int16_t c[4], want[4];
            f.Take(c, 4);
            f.Take(want, 4);
            // Called directly and not through the table. The four values are replaced in place.
            DequantChromaDc2x2(c, qp);
            ASSERT_EQ(std::memcmp(c, want, sizeof want), 0) << name << " case " << n;
        }
    }
}

TEST_F(ResidualModel, Forward4x4) {
    const auto cases = Cases("forward4x4", 3 + 3 * 16 + 2);
    for (size_t n = 0; n < cases.size(); ++n) {
        Fields f(cases[n]);
        const int qp = f.Next(), sel = f.Next(), withDc = f.Next();
        int32_t cur[16], pred[16];
        f.Take(cur, 16);
        f.Take(pred, 16);
        int16_t want[16];
        f.Take(want, 16);
        const int16_t wantDc = static_cast<int16_t>(f.Next());
        const int wantLast = f.Next();
        Area a(4), b(4);
        a.Set(cur, 4);
        b.Set(pred, 4);
        Coef c;
        // The marker must survive when withDc is zero. When it is set, a kernel that stores no DC
        // leaves 0x5555 behind, which differs from the model's value unless that happens to be the
        // same.
        int16_t dc = 0x5555;
        const int last = table_.forwardTransformQuant4x4(
            a.plane.at(), a.plane.stride, b.plane.at(), b.plane.stride, qp, sel, c.v, withDc ? &dc : nullptr);
        ASSERT_EQ(std::memcmp(c.v, want, sizeof want), 0) << "case " << n;
        ASSERT_EQ(last, wantLast) << "case " << n;
        ASSERT_EQ(dc, withDc ? wantDc : int16_t{0x5555}) << "case " << n;
    }
}

TEST_F(ResidualModel, ForwardQuad) {
    const auto cases = Cases("forward_quad", 3 + 3 * 64 + 8);
    for (size_t n = 0; n < cases.size(); ++n) {
        Fields f(cases[n]);
        const int qp = f.Next(), sel = f.Next(), withDc = f.Next();
        int32_t cur[64], pred[64];
        f.Take(cur, 64);
        f.Take(pred, 64);
        int16_t want[64], wantDc[4];
        int8_t wantLast[4];
        f.Take(want, 64);
        // The four last values precede the four DC values in the record, so these two reads cannot
        // be swapped.
        f.Take(wantLast, 4);
        f.Take(wantDc, 4);
        Area a(8), b(8);
        a.Set(cur, 8);
        b.Set(pred, 8);
        Coef c;
        int8_t last[4];
        int16_t dc[4] = {};  // dcBottom lies two entries after dcTop, as the callers keep them
        table_.forwardTransformQuantQuad(a.plane.at(), a.plane.stride, b.plane.at(), b.plane.stride, qp, c.v,
                                         last, sel, withDc ? dc : nullptr, withDc ? dc + 2 : nullptr);
        ASSERT_EQ(std::memcmp(c.v, want, sizeof want), 0) << "case " << n;
        ASSERT_EQ(std::memcmp(last, wantLast, 4), 0) << "case " << n;
        if (withDc) {
            ASSERT_EQ(std::memcmp(dc, wantDc, sizeof dc), 0) << "case " << n;
        }
    }
}

TEST_F(ResidualModel, Forward8x8) {
    const auto cases = Cases("forward8x8", 2 + 3 * 64 + 1);
    for (size_t n = 0; n < cases.size(); ++n) {
        Fields f(cases[n]);
        const int qp = f.Next(), sel = f.Next();
        int32_t cur[64], pred[64];
        f.Take(cur, 64);
        f.Take(pred, 64);
        int16_t want[64];
        f.Take(want, 64);
        const int wantLast = f.Next();
        Area a(8), b(8);
        a.Set(cur, 8);
        b.Set(pred, 8);
        Coef c;
        const int last = table_.forwardTransformQuant8x8(a.plane.at(), a.plane.stride, b.plane.at(),
                                                         b.plane.stride, qp, sel, c.v);
        ASSERT_EQ(std::memcmp(c.v, want, sizeof want), 0) << "case " << n;
        ASSERT_EQ(last, wantLast) << "case " << n;
    }
}

TEST_F(ResidualModel, LumaDcForward) {
    const auto cases = Cases("luma_dc_forward", 1 + 2 * 16 + 1);
    for (size_t n = 0; n < cases.size(); ++n) {
        Fields f(cases[n]);
        const int qp = f.Next();
        Coef c;
        int16_t want[16];
        f.Take(c.v, 16);
        f.Take(want, 16);
        const int wantLast = f.Next();
        // The call transforms c.v in place, so it has to come before the comparison of the
        // coefficients.
        ASSERT_EQ(table_.forwardTransformQuantLumaDc(c.v, qp), wantLast) << "case " << n;
        ASSERT_EQ(std::memcmp(c.v, want, sizeof want), 0) << "case " << n;
    }
}

TEST_F(ResidualModel, ChromaDcForward) {
    const auto cases = Cases("chroma_dc_forward", 2 + 2 * 4 + 1);
    for (size_t n = 0; n < cases.size(); ++n) {
        Fields f(cases[n]);
        const uint32_t qp = f.Next(), intra = f.Next();
        int16_t c[4], want[4];
        f.Take(c, 4);
        f.Take(want, 4);
        const int wantResult = f.Next();
        ASSERT_EQ(QuantChromaDc2x2(c, qp, intra), wantResult) << "case " << n;
        ASSERT_EQ(std::memcmp(c, want, sizeof want), 0) << "case " << n;
    }
}

TEST_F(ResidualModel, RoundingTables) {
    const auto all = Cases("rounding", 9 * 2 * (16 + 64));
    // The tables arrive as one record of 9 * 2 * 80 = 1440 values, and only all[0] is read.
    ASSERT_EQ(all.size(), 1u);
    Fields f(all[0]);
    // One cursor runs through both tables: 288 values for 4x4, then 1152 for 8x8. Loop nesting and
    // table order must match the record.
    for (int d = 0; d < 9; ++d)
        for (int s = 0; s < 2; ++s)
            for (int p = 0; p < 16; ++p)
                ASSERT_EQ(g_QuantRound4x4[d][s][p], uint32_t(f.Next())) << d << s << p;
    for (int d = 0; d < 9; ++d)
        for (int s = 0; s < 2; ++s)
            for (int p = 0; p < 64; ++p)
                ASSERT_EQ(g_QuantRound8x8[d][s][p], uint32_t(f.Next())) << d << s << p;
}
