// CABAC context initialisation and residual block decoding against streams
// from an independent encoder model (models/cabac_model.py).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/cabac.h"
#include "common/param_sets.h"
#include "common/slice_header.h"
#include "common/std_tables.h"
#include "framework/codec_records.h"

using namespace VELTO;

namespace {

constexpr int16_t kUnwritten = 0x7777;

struct Block {
    int cat, cbfInc, count;
    int32_t scale[16];
    int16_t expect[16];
};

struct Stream {
    int sliceType, idc, pinit, delta;
    std::vector<uint8_t> contexts;
    std::vector<Block> blocks;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> Hex(const std::string& s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<Stream> LoadStreams() {
    std::ifstream in(std::string(CODEC_TEST_DATA_DIR) + "/cabac_residual_streams.txt");
    std::vector<Stream> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag;
        ls >> tag;
        if (tag == "slice") {
            out.emplace_back();
            ls >> out.back().sliceType >> out.back().idc >> out.back().pinit >> out.back().delta;
        } else if (tag == "ctx" || tag == "data") {
            std::string hex;
            ls >> hex;
            (tag == "ctx" ? out.back().contexts : out.back().data) = Hex(hex);
        } else if (tag == "block") {
            Block b{};
            std::string bar, e;
            ls >> b.cat >> b.cbfInc >> b.count >> bar;
            for (int32_t& s : b.scale) ls >> s;
            ls >> bar;
            for (int16_t& v : b.expect) {
                ls >> e;
                v = e == "-" ? kUnwritten : int16_t(std::stoi(e));
            }
            out.back().blocks.push_back(b);
        }
    }
    return out;
}

struct Slice {
    PicParameterSet pps{};
    SliceHeader header{};
    Slice(int type, int idc, int pinit, int delta) {
        pps.pic_init_qp_minus26 = int8_t(pinit);
        header.pps = &pps;
        header.slice_type = uint8_t(type);
        header.cabac_init_idc = uint8_t(idc);
        header.slice_qp_delta = int8_t(delta);
    }
};

CabacDecoder Start(const std::vector<uint8_t>& d) {
    return CabacDecoder{510, uint32_t(d[0]) << 16 | uint32_t(d[1]) << 8 | d[2], 15, d.data() + 3,
                        d.data() + d.size()};
}

}  // namespace

TEST(Cabac, ModelStreamsDecode) {
    const std::vector<Stream> streams = LoadStreams();
    ASSERT_EQ(streams.size(), 9u);
    for (const Stream& s : streams) {
        SCOPED_TRACE("slice type " + std::to_string(s.sliceType) + " idc " + std::to_string(s.idc));
        Slice slice(s.sliceType, s.idc, s.pinit, s.delta);
        uint8_t ctx[kCabacContextCount];
        InitCabacContexts(slice.header, ctx);
        ASSERT_EQ(std::vector<uint8_t>(ctx, ctx + kCabacContextCount), s.contexts);

        // An exact-size copy: reads past the data would show under ASan.
        std::vector<uint8_t> data(s.data);
        CabacDecoder engine = Start(data);
        uint8_t ac[16];
        std::memcpy(ac, kZigZag4x4 + 1, 15);
        ac[15] = 0;
        const uint8_t dc[4] = {0, 1, 2, 3};
        for (size_t i = 0; i < s.blocks.size(); ++i) {
            const Block& b = s.blocks[i];
            SCOPED_TRACE("block " + std::to_string(i) + " cat " + std::to_string(b.cat));
            const uint8_t* scan = b.cat == 0 || b.cat == 2 ? kZigZag4x4 : b.cat == 3 ? dc : ac;
            const int coded = b.cat == 3 ? 3 : b.cat == 1 || b.cat == 4 ? 14 : 15;
            int16_t coef[16];
            for (int16_t& c : coef) c = kUnwritten;
            const int n = engine.DecodeResidualCoeffs(
                ctx + kCabacCodedBlockFlagBase[b.cat] + b.cbfInc, ctx + kCabacSignificantBase[b.cat],
                ctx + kCabacLastSignificantBase[b.cat], ctx + kCabacLevelBase[b.cat], coef, coded, scan, b.scale);
            ASSERT_EQ(n, b.count);
            ASSERT_EQ(std::vector<int16_t>(coef, coef + 16), std::vector<int16_t>(b.expect, b.expect + 16));
            ASSERT_GE(engine.range, 256u);
            ASSERT_LE(engine.range, 510u);
        }
    }
}

TEST(Cabac, ContextInitialisation) {
    uint8_t a[kCabacContextCount], b[kCabacContextCount];
    // Slice QP 0 and negative sums give the same states.
    InitCabacContexts(Slice(0, 1, -26, 0).header, a);
    InitCabacContexts(Slice(0, 1, -20, -30).header, b);
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
    EXPECT_EQ(a[kCabacEndOfSliceContext], 126);
    // I and SI share a set; P and B take the set of cabac_init_idc; SP uses it too.
    InitCabacContexts(Slice(2, 0, 0, 0).header, a);
    InitCabacContexts(Slice(4, 2, 0, 0).header, b);
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
    InitCabacContexts(Slice(0, 2, 0, 0).header, a);
    InitCabacContexts(Slice(1, 2, 0, 0).header, b);
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
    InitCabacContexts(Slice(3, 1, 0, 0).header, b);
    EXPECT_NE(0, std::memcmp(a, b, sizeof a));
    // ctxIdx 0 (20, -15) at QP 26: pre = 32 - 15 = 17, so pStateIdx 46, valMPS 0.
    EXPECT_EQ(a[0], 46 << 1);
    // ctxIdx 1 (2, 54) at QP 51: pre = 6 + 54 = 60: pStateIdx 3, valMPS 0; ctxIdx 2 (3, 74): pre 83: 19, MPS 1.
    InitCabacContexts(Slice(2, 0, 25, 0).header, a);
    EXPECT_EQ(a[1], 3 << 1);
    EXPECT_EQ(a[2], (19 << 1) | 1);
}

TEST(Cabac, EngineTables) {
    // Each row of the LPS table serves both valMPS values; the transitions
    // switch valMPS only on an LPS at pStateIdx 0.
    for (int s = 0; s < 128; s += 2) EXPECT_EQ(0, std::memcmp(kCabacRangeLps[s], kCabacRangeLps[s + 1], 4));
    EXPECT_EQ(kCabacRangeLps[0][0], 128);
    EXPECT_EQ(kCabacRangeLps[126][3], 2);
    EXPECT_EQ(kCabacNextState[0][1], 1);   // LPS at state 0, MPS 0: becomes MPS 1
    EXPECT_EQ(kCabacNextState[1][0], 0);
    EXPECT_EQ(kCabacNextState[0][0], 2);   // MPS: pStateIdx 1
    EXPECT_EQ(kCabacNextState[124][0], 124);  // pStateIdx 62 stays on MPS
}

// Damaged data: all-ones bytes keep every bypass bin at 1; the escape is
// bounded and the block returns within the data, nothing read past end.
TEST(Cabac, DamagedDataStaysBounded) {
    for (uint8_t fill : {0x00, 0xFF, 0x55}) {
        std::vector<uint8_t> data(64, fill);
        Slice slice(2, 0, 0, 0);
        uint8_t ctx[kCabacContextCount];
        InitCabacContexts(slice.header, ctx);
        CabacDecoder engine = Start(data);
        const int32_t scale[16] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
        int16_t coef[16] = {};
        for (int i = 0; i < 200; ++i) {
            const int n = engine.DecodeResidualCoeffs(ctx + 85, ctx + 105, ctx + 166, ctx + 227, coef, 15,
                                                      kZigZag4x4, scale);
            ASSERT_GE(n, 0);
            ASSERT_LE(n, 16);
        }
        EXPECT_GT(engine.next, data.data() + data.size());  // zero bytes were loaded past the end
    }
}
