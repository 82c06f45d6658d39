/*
 * Reads hand-made byte strings through BitReader and compares values, positions and the error flag
 * with results known in advance. Over builds a reader on a vector, and BitBuilder supplies the
 * Exp-Golomb streams. The tests run from plain fixed-width reads, through variable-length codes
 * and their limits, to dropped 03 bytes, stop-bit detection and empty input. Since a reader moves
 * forward with each read, the order of the expectations within a test matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bit_builder.h"
#include "parser/bit_reader.h"

using testbits::BitBuilder;
using VELTO::BitReader;

namespace {
// Init gets the vector's raw pointer, so callers keep the vector alive while they read.
BitReader Over(const std::vector<uint8_t>& v, bool strip = false) {
    BitReader br;
    br.Init(v.data(), static_cast<uint32_t>(v.size()), strip);
    return br;
}
}  // namespace

TEST(BitReader, ReadsFixedWidthsAcrossBytes) {
    std::vector<uint8_t> v{0xA5, 0x0F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A};
    BitReader br = Over(v);
    EXPECT_EQ(br.ReadBits(1), 1u);
    EXPECT_EQ(br.ReadBits(3), 2u);
    // The remaining four bits of A5 (0101) followed by the whole of 0F give 0x50F.
    EXPECT_EQ(br.ReadBits(12), 0x50Fu);
    EXPECT_EQ(br.Position(), 16u);
    // 25 bits take F0 12 34 and the top bit of 56, which is F0123456 >> 7. That top bit is 0, so
    // the next 23 bits read as 0x56789A.
    EXPECT_EQ(br.ReadBits(25), 0x1E02468u);
    EXPECT_EQ(br.ReadBits(23), 0x56789Au);
    EXPECT_EQ(br.Position(), 64u);
    EXPECT_EQ(br.error, 0);
    EXPECT_EQ(br.ReadBits(1), 1u);  // past the end
    EXPECT_EQ(br.error, 1);
}

TEST(BitReader, ExpGolombTable) {
    // 0xFFFFFFFE is coded as 31 zeros and the 32-bit value 0xFFFFFFFF, the longest prefix used
    // here. The two extreme signed values map to codes 0xFFFFFFFD and 0xFFFFFFFE and need that
    // length too.
    const uint64_t ues[] = {0, 1, 2, 3, 7, 8, 254, 255, 65535, 0x7FFFFFFE, 0xFFFFFFFEull};
    const int64_t ses[] = {0, 1, -1, 2, -2, 127, -128, 0x7FFFFFFF, -0x7FFFFFFF};
    BitBuilder b;
    for (uint64_t v : ues) b.ue(v);
    for (int64_t v : ses) b.se(v);
    b.trailing();
    auto bytes = b.bytes();
    BitReader br = Over(bytes);
    for (uint64_t v : ues) EXPECT_EQ(br.ReadUe(), static_cast<uint32_t>(v));
    for (int64_t v : ses) EXPECT_EQ(br.ReadSe(), static_cast<int32_t>(v));
    EXPECT_EQ(br.error, 0);
}

TEST(BitReader, UeBoundAndThirtyTwoZerosAreSticky) {
    auto bytes = BitBuilder().ue(32).ue(5).trailing().bytes();
    BitReader br = Over(bytes);
    EXPECT_EQ(br.ReadUe(31), 0u);  // above the bound
    EXPECT_EQ(br.error, 1);
    // The stream holds 5 next, but after the error each kind of read gives 1 instead of stream
    // data.
    EXPECT_EQ(br.ReadUe(), 1u);
    EXPECT_EQ(br.ReadBits(3), 1u);
    EXPECT_EQ(br.ReadSe(), 1);

    // A prefix of 32 zeros is rejected even though a 1 bit follows it; the later byte read yields
    // the error value 1, not stream bits.
    std::vector<uint8_t> zeros{0, 0, 0, 0, 0x80, 0xFF};
    br = Over(zeros);
    EXPECT_EQ(br.ReadUe(), 0u);
    EXPECT_EQ(br.error, 1);
    EXPECT_EQ(br.ReadBits(8), 1u);
}

TEST(BitReader, EmulationPrevention) {
    struct Case {
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;  // with stripping on
    } cases[] = {
        {{0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
        {{0x00, 0x00, 0x03, 0x03}, {0x00, 0x00, 0x03}},
        {{0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x02}, {0x00, 0x00, 0x00, 0x00, 0x02}},
        {{0x00, 0x03, 0x00, 0x03}, {0x00, 0x03, 0x00, 0x03}},
        {{0x12, 0x00, 0x00, 0x03}, {0x12, 0x00, 0x00}},
    };
    // Stripping needs two zeros directly before the 03, and the run starts again after a dropped
    // byte: in 00 00 03 03 only the first 03 goes. A 03 at the very end is dropped as well.
    for (const Case& c : cases) {
        BitReader br = Over(c.in, true);
        for (uint8_t expected : c.out) EXPECT_EQ(br.ReadBits(8), expected);
        br.ReadBits(8);
        EXPECT_EQ(br.error, 1) << "no extra bytes";
        BitReader raw = Over(c.in, false);
        for (uint8_t expected : c.in) EXPECT_EQ(raw.ReadBits(8), expected);
    }
}

TEST(BitReader, MoreRbspData) {
    struct Case {
        std::vector<uint8_t> bytes;
        int skip;  // bits read first
        bool more;
    } cases[] = {
        {{0x80}, 0, false},           // only the stop bit
        {{0x40}, 0, true},            // a 0 data bit before the stop bit
        {{0xC0}, 0, true},            // a 1 data bit, then the stop bit
        {{0xC0}, 1, false},
        {{0xFF, 0x80}, 0, true},      // more than 8 bits remain
        {{0xFF, 0x80}, 8, false},
        {{0x12, 0x34}, 16, false},    // at the very end: nothing left
        {{0xAA, 0x01}, 15, false},
        {{0xAA, 0x03}, 14, true},
    };
    for (const Case& c : cases) {
        BitReader br = Over(c.bytes);
        // Splits longer skips so that no call takes more than 8 bits. For AA 03, skipping 14
        // leaves 11: one data bit and the stop bit.
        if (c.skip > 8) {
            br.ReadBits(8);
            br.ReadBits(c.skip - 8);
        } else if (c.skip) {
            br.ReadBits(c.skip);
        }
        EXPECT_EQ(br.MoreRbspData(), c.more) << int(c.bytes[0]) << " skip " << c.skip;
    }
}

// With stripping on, positions count the payload without the dropped bytes,
// and the stop bit is found behind them.
TEST(BitReader, PositionAndStopBitBehindEmulationBytes) {
    std::vector<uint8_t> v{0x12, 0x00, 0x00, 0x03, 0x01, 0x80};
    BitReader br = Over(v, true);
    EXPECT_EQ(br.ReadBits(8), 0x12u);
    EXPECT_EQ(br.Position(), 8u);
    EXPECT_TRUE(br.MoreRbspData());
    EXPECT_EQ(br.ReadBits(24), 0x000001u);
    EXPECT_EQ(br.Position(), 32u);
    EXPECT_FALSE(br.MoreRbspData());

    // Stripped, this is F0 00 00 80. After 24 bits only the stop byte is left, and the dropped 03
    // must not count as data; after 16 bits a zero byte still precedes it.
    std::vector<uint8_t> w{0xF0, 0x00, 0x00, 0x03, 0x80};
    br = Over(w, true);
    br.ReadBits(24);
    EXPECT_FALSE(br.MoreRbspData());
    br = Over(w, true);
    br.ReadBits(16);
    EXPECT_TRUE(br.MoreRbspData());
}

TEST(BitReader, EmptyAndNull) {
    BitReader br;
    // A null pointer with a nonzero size must act as an empty stream.
    br.Init(nullptr, 10, true);
    EXPECT_EQ(br.ReadBits(1), 1u);
    EXPECT_EQ(br.error, 1);
    EXPECT_FALSE(br.MoreRbspData());
}
