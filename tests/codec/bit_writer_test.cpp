/*
 * Checks the two stages that turn syntax elements into NAL units: BitWriter packs bits into its
 * buffer, and NalWriter copies the bytes to an output with a start code and escapes. BitWriter
 * results are compared with literal bytes, with BitBuilder and with what BitReader reads back;
 * NalWriter results are compared with literal bytes and with testbits::Escape. In the packing
 * tests the order is Reset, PutBits, FlushWord, and only then is the payload looked at, because
 * bits may still sit in the cache before the flush.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bit_builder.h"
#include "common/bit_writer.h"
#include "common/codec_context.h"
#include "parser/bit_reader.h"

using VELTO::BitWriter;
using VELTO::NalWriter;

namespace {

// Ties the buffer to the context it was allocated from: the destructor frees it through the same
// context, which must still exist then. Copying a Writer would free one buffer twice.
struct Writer {
    VELTO::CodecContext context{0, 0};
    BitWriter bw{};
    explicit Writer(uint32_t size = 1024) { bw.Allocate(size, context); }
    ~Writer() { bw.Free(context); }
    std::vector<uint8_t> Payload() const { return {bw.start, bw.current}; }
};

// Escapes the payload in pieces and returns it without the start code. The cuts are end offsets
// into the payload, not lengths, and the full size is added as the last one. Each payload byte
// adds at most one escape, so twice the size plus 8 also leaves room for the 4-byte start code.
std::vector<uint8_t> Escaped(const std::vector<uint8_t>& payload, std::vector<size_t> cuts = {}) {
    std::vector<uint8_t> out(payload.size() * 2 + 8, 0xEE);
    uint8_t* pos = out.data();
    VELTO::NalUnit unit{};
    NalWriter nw{};
    nw.Begin(payload.data(), &pos, &unit, out.data() + out.size());
    cuts.push_back(payload.size());
    for (size_t c : cuts) nw.AppendEscaped(payload.data() + c);
    EXPECT_EQ(unit.data, out.data());
    EXPECT_EQ(unit.size, size_t(pos - out.data()));
    return {out.begin() + 4, out.begin() + unit.size};
}

// Unsigned arithmetic wraps modulo 2^32, so a given seed repeats the same sequence on each run.
uint32_t Lcg(uint32_t& s) { return s = s * 1664525u + 1013904223u; }

}  // namespace

TEST(BitWriter, HeaderByteAndTrailingBits) {
    Writer w;
    w.bw.Reset();
    w.bw.PutBits(0x67, 8);
    w.bw.FlushWord();
    EXPECT_EQ(w.Payload(), (std::vector<uint8_t>{0x67, 0x80}));

    // A payload ending on a byte boundary gets a whole 0x80 byte.
    w.bw.Reset();
    w.bw.PutBits(0x1234, 16);
    // 16 + 24 bits exceed the 32-bit cache, so this element is split across two words.
    w.bw.PutBits(0xABCDEF, 24);
    w.bw.FlushWord();
    EXPECT_EQ(w.Payload(), (std::vector<uint8_t>{0x12, 0x34, 0xAB, 0xCD, 0xEF, 0x80}));

    // Three bits then the stop bit: 101 1 0000.
    w.bw.Reset();
    w.bw.PutBits(5, 3);
    w.bw.FlushWord();
    EXPECT_EQ(w.Payload(), (std::vector<uint8_t>{0xB0}));
}

// Random element sequences, including full 32-bit elements on full and empty
// caches, against an independent bit packer and read back by the parser's
// bit reader.
TEST(BitWriter, RandomSequencesMatchPackerAndReader) {
    uint32_t seed = 2026;
    for (int round = 0; round < 300; ++round) {
        Writer w(4096);
        w.bw.Reset();
        testbits::BitBuilder b;
        std::vector<std::pair<uint32_t, int>> elements;
        const int count = int(Lcg(seed) % 200);
        for (int i = 0; i < count; ++i) {
            const int n = (Lcg(seed) % 4 == 0) ? 32 : int(1 + Lcg(seed) % 32);
            // Shifting a 32-bit value by 32 is undefined, so full-width elements skip the mask.
            const uint32_t v = n == 32 ? Lcg(seed) : Lcg(seed) & ((1u << n) - 1);
            elements.emplace_back(v, n);
            w.bw.PutBits(v, n);
            b.u(n, v);
        }
        w.bw.FlushWord();
        b.trailing();
        ASSERT_EQ(w.Payload(), b.bytes()) << "round " << round;

        VELTO::BitReader br;
        const auto bytes = w.Payload();
        br.Init(bytes.data(), uint32_t(bytes.size()), false);
        for (const auto& [v, n] : elements) {
            // The reader takes at most 25 bits per call.
            const uint32_t got = n > 16 ? (br.ReadBits(n - 16) << 16) | br.ReadBits(16) : br.ReadBits(n);
            ASSERT_EQ(got, v) << "round " << round;
        }
        // Once the elements are read only the stop bit and its padding may remain.
        EXPECT_FALSE(br.MoreRbspData());
        EXPECT_EQ(br.error, 0);
    }
}

TEST(BitWriter, ResetRestartsAndFlushLeavesZerosBeyondPayload) {
    Writer w(64);
    w.bw.Reset();
    w.bw.PutBits(0xFFFFFFFF, 32);
    w.bw.PutBits(0x7F, 7);
    w.bw.FlushWord();
    // 32 + 7 bits and the stop bit make exactly 40 bits, or five bytes; the rest of the second
    // word must be zero.
    ASSERT_EQ(w.bw.current - w.bw.start, 5);
    for (int i = 5; i < 8; ++i) EXPECT_EQ(w.bw.start[i], 0) << i;
    w.bw.Reset();
    EXPECT_EQ(w.bw.current, w.bw.start);
    EXPECT_EQ(w.bw.freeBits, 32);
    w.bw.PutBits(0, 1);
    w.bw.FlushWord();
    // One 0 bit and the stop bit give 0x40. Ones left over from the first payload would show up
    // here.
    EXPECT_EQ(w.Payload(), (std::vector<uint8_t>{0x40}));
}

TEST(BitWriter, AllocateAndFree) {
    VELTO::CodecContext context(0, 0);
    BitWriter bw{};
    bw.Free(context);  // no buffer: fields only
    EXPECT_EQ(bw.start, nullptr);
    EXPECT_EQ(bw.end, nullptr);
    EXPECT_EQ(bw.freeBits, 32);
    bw.Allocate(100, context);
    ASSERT_NE(bw.start, nullptr);
    EXPECT_EQ(bw.end - bw.start, 100);
    EXPECT_EQ(bw.current, bw.start);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(bw.start[i], 0);
    // Leaves two bits in the cache, so the check after the second Allocate shows that pending bits
    // are discarded.
    bw.PutBits(3, 2);
    bw.Allocate(16, context);  // frees the first buffer (ASan sees a leak otherwise)
    EXPECT_EQ(bw.end - bw.start, 16);
    EXPECT_EQ(bw.cache, 0u);
    bw.Free(context);
    EXPECT_EQ(bw.start, nullptr);
    EXPECT_EQ(bw.current, nullptr);
}

TEST(NalWriter, EmulationPrevention) {
    const struct {
        std::vector<uint8_t> in, out;
    } cases[] = {
        {{0, 0, 0, 1}, {0, 0, 3, 0, 1}},
        {{0, 0, 4}, {0, 0, 4}},
        {{0, 0, 3}, {0, 0, 3, 3}},
        {{0, 0, 0, 0}, {0, 0, 3, 0, 0}},
        {{0, 0, 2, 0, 0, 1}, {0, 0, 3, 2, 0, 0, 3, 1}},
        {{0, 1, 0, 0}, {0, 1, 0, 0}},
        {{0, 0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 3, 0, 0}},
        {{5, 0, 0, 0xFF, 0, 0, 0}, {5, 0, 0, 0xFF, 0, 0, 3, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Escaped(c.in), c.out);
        // The second comparison ties NalWriter to the test helper, so both must agree with the
        // table.
        EXPECT_EQ(Escaped(c.in), testbits::Escape(c.in));
    }
}

TEST(NalWriter, PiecesCarryTheZeroRunAndRecordCountsStartCode) {
    const std::vector<uint8_t> payload{0x65, 0, 0, 1, 0, 0, 0, 0, 2, 0x80};
    const auto whole = Escaped(payload);
    // The third cut goes back to a, at or behind what is already copied, and must add nothing.
    // Cuts inside a run of zeros show that the zero count survives between calls.
    for (size_t a = 0; a <= payload.size(); ++a)
        for (size_t b = a; b <= payload.size(); ++b) EXPECT_EQ(Escaped(payload, {a, b, a}), whole) << a << " " << b;

    // Two units back to back in one output buffer, each with its record.
    std::vector<uint8_t> out(64, 0xEE);
    uint8_t* pos = out.data();
    const std::vector<uint8_t> p1{0x67, 1, 2, 3}, p2{0x68, 0, 0, 0, 0x80};
    VELTO::NalUnit u1{}, u2{};
    NalWriter nw{};
    nw.Begin(p1.data(), &pos, &u1, out.data() + out.size());
    nw.AppendEscaped(p1.data() + p1.size());
    nw.Begin(p2.data(), &pos, &u2, out.data() + out.size());
    nw.AppendEscaped(p2.data());  // nothing to copy
    // With no payload copied yet, the record already counts the start code.
    EXPECT_EQ(u2.size, 4u);
    nw.AppendEscaped(p2.data() + p2.size());
    EXPECT_EQ(u1.size, p1.size() + 4);
    EXPECT_EQ(u2.data, u1.data + u1.size);
    // Four start code bytes and one escape, placed before the third zero.
    EXPECT_EQ(u2.size, p2.size() + 5);
    EXPECT_EQ(pos, u2.data + u2.size);
    // The units take 8 and 10 bytes, so the last two of these 20 must still hold the 0xEE filler.
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 20),
              (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 1, 2, 3, 0, 0, 0, 1, 0x68, 0, 0, 3, 0, 0x80, 0xEE, 0xEE}));
}
