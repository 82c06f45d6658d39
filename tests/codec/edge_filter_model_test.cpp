// The generic deblocking kernels, reached through the kernel table, against
// the independent Python model of edge_filter_model.py over its random cases.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernels/dsp_table.h"
#include "model_cases.h"

using namespace VELTO;
using namespace velto_test;

namespace {

// Samples kept above and to the left of the block, where filtering its outer edges reaches. A luma
// square is 4 + 16 = 20 a side (400 samples), a chroma one 4 + 8 = 12 (144).
constexpr int kMargin = 4;

class EdgeFilterModel : public ::testing::Test {
  protected:
    // The model runs once for the suite, and its cases and the kernel table are shared by the
    // tests.
    static void SetUpTestSuite() {
        model_ = new ModelCases("edge_filter_model");
        BuildDspTable(table_, 0);
    }
    static void TearDownTestSuite() {
        delete model_;
        model_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(model_->ok()) << "edge_filter_model.py failed"; }

    static ModelCases* model_;
    static DspTable table_;
};
ModelCases* EdgeFilterModel::model_ = nullptr;
DspTable EdgeFilterModel::table_{};

// A (margin + n) square of samples inside guard bytes, so a write outside the
// modelled area shows in the comparison.
struct Area {
    int size, stride;
    std::vector<uint8_t> bytes;
    // The initialisers run in declaration order, so size and stride must stay declared before
    // bytes. For n = 16: size 20, stride 28, 28 rows of 28 bytes, with 4 guard bytes on each side.
    explicit Area(int n) : size(kMargin + n), stride(size + 8), bytes((size + 8) * stride, 0xA5) {}
    void Set(const uint8_t* v) {
        for (int y = 0; y < size; ++y) std::memcpy(&bytes[(y + 4) * stride + 4], v + y * size, size);
    }
    // The block's own first sample, past guard and margin: for n = 16 that is row 8, column 8,
    // offset 8 * 28 + 8 = 232.
    uint8_t* block() { return &bytes[(4 + kMargin) * stride + 4 + kMargin]; }
};

// Runs slots 88/89 and 86/87 on one record and compares tc0 and samples.
void RunMacroblock(const DspTable& t, const std::vector<int32_t>& rec, int n, size_t index) {
    // The Take calls follow the record's field order, and their counts must add up to the size
    // given to Records: 882 for luma, 354 for chroma.
    Fields f(rec);
    uint8_t alpha[3], beta[3], rows[3][4];
    f.Take(alpha, 3);
    f.Take(beta, 3);
    f.Take(&rows[0][0], 12);
    alignas(16) uint8_t bS[32];
    f.Take(bS, 32);
    const int size = kMargin + n;
    std::vector<uint8_t> in(size * size), out(size * size);
    f.Take(in.data(), size * size);
    const int tcCount = n == 16 ? 32 : 16;
    uint8_t wantTc0[32];
    f.Take(wantTc0, tcCount);
    f.Take(out.data(), size * size);

    alignas(16) uint8_t tc0[32];
    Area got(n), want(n);
    got.Set(in.data());
    want.Set(out.data());
    if (n == 16) {
        t.deblockLumaTc0(tc0, bS, rows[0], rows[1], rows[2]);
        // tc0 feeds the filter below, so it is checked first; a wrong tc0 is then not reported as
        // a sample error.
        ASSERT_EQ(std::memcmp(tc0, wantTc0, tcCount), 0) << "case " << index;
        t.deblockLumaMb(got.block(), got.stride, alpha, beta, tc0, bS);
    } else {
        t.deblockChromaTc0(tc0, bS, rows[0], rows[1], rows[2]);
        ASSERT_EQ(std::memcmp(tc0, wantTc0, tcCount), 0) << "case " << index;
        t.deblockChromaMb(got.block(), got.stride, alpha, beta, tc0, bS);
    }
    ASSERT_EQ(got.bytes, want.bytes) << "case " << index;
}

}  // namespace

TEST_F(EdgeFilterModel, LumaMacroblock) {
    const auto cases = model_->Records("luma_mb", 6 + 12 + 32 + 2 * 400 + 32);
    // An empty list would let the loop pass without running a kernel.
    ASSERT_FALSE(cases.empty());
    for (size_t i = 0; i < cases.size(); ++i) RunMacroblock(table_, cases[i], 16, i);
}

TEST_F(EdgeFilterModel, ChromaBlock) {
    const auto cases = model_->Records("chroma_mb", 6 + 12 + 32 + 2 * 144 + 16);
    ASSERT_FALSE(cases.empty());
    for (size_t i = 0; i < cases.size(); ++i) RunMacroblock(table_, cases[i], 8, i);
}

TEST_F(EdgeFilterModel, Strengths) {
    const auto cases = model_->Records("strengths", 25 * 4 + 32 + 1);
    ASSERT_FALSE(cases.empty());
    for (size_t i = 0; i < cases.size(); ++i) {
        Fields f(cases[i]);
        // Rows -1..3 with a stride of 16; columns -4..3 of each row readable.
        uint8_t nz[5 * 16] = {};
        int8_t ref[5 * 16] = {};
        int16_t mv[5 * 16 * 2] = {};
        // Maps block (x, y) to its index, with 4 columns free on the left: at(-1, -1) = 3, at(0,
        // 0) = 20, at(3, 3) = 71.
        auto at = [](int x, int y) { return (y + 1) * 16 + 4 + x; };
        for (int y = -1; y < 4; ++y)
            for (int x = -1; x < 4; ++x) nz[at(x, y)] = static_cast<uint8_t>(f.Next());
        for (int y = -1; y < 4; ++y)
            for (int x = -1; x < 4; ++x) ref[at(x, y)] = static_cast<int8_t>(f.Next());
        for (int y = -1; y < 4; ++y)
            for (int x = -1; x < 4; ++x) f.Take(&mv[2 * at(x, y)], 2);
        uint8_t want[32];
        f.Take(want, 32);
        const bool wantAny = f.Next() != 0;
        alignas(16) uint8_t bS[32];
        // An entry the kernel leaves unwritten stays 0xEE and fails the comparison, where a zeroed
        // buffer could hide it.
        std::memset(bS, 0xEE, sizeof bS);
        const int32_t any = table_.deblockStrengths(bS, nz + at(0, 0), ref + at(0, 0), mv + 2 * at(0, 0));
        ASSERT_EQ(std::memcmp(bS, want, 32), 0) << "case " << i;
        ASSERT_EQ(any != 0, wantAny) << "case " << i;
    }
}
