#pragma once
// MSB-first reader over one NAL unit, optionally dropping emulation-prevention
// bytes (0x03 after two zero bytes) as it loads. Errors are sticky: once a
// read runs past the end or a value breaks its bound, every further read
// returns 1 and the parser checks the flag once at the end of a structure.
#include <cstdint>

namespace VELTO {

struct BitReader {
    const uint8_t* data;
    uint32_t length;
    uint32_t next;      // index of the next byte to load
    uint8_t count;      // valid bits in cache, at its top
    uint32_t cache;
    uint32_t epState;   // last three loaded bytes in bits 8..31, low byte 0
    uint32_t dropped;   // emulation-prevention bytes skipped so far
    uint8_t error;
    uint8_t strip;

    static constexpr uint32_t kNoBound = 0xFFFFFFFFu;

    void Init(const uint8_t* bytes, uint32_t size, bool stripEmulation);
    // n in 1..25.
    uint32_t ReadBits(int n);
    uint32_t ReadFlag() { return ReadBits(1); }
    // Exp-Golomb ue(v); a value above max sets the error flag and gives 0.
    uint32_t ReadUe(uint32_t max = kNoBound);
    int32_t ReadSe();
    // Whether data precedes the rbsp_stop_one_bit; looks no further than the
    // unit's end.
    bool MoreRbspData() const;
    // Bits consumed, counted in the payload with emulation-prevention bytes
    // removed.
    uint32_t Position() const { return (next - dropped) * 8u - count; }
    bool ByteAligned() const { return (Position() & 7u) == 0; }

private:
    void Refill();
};

}  // namespace VELTO
