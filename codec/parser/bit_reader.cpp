/*
 * Feeds reads from a 32-bit cache whose valid bits sit at the top; Refill tops it up bytewise
 * before each ReadBits. The Exp-Golomb readers and MoreRbspData go through ReadBits, so they share
 * its error flag and its dropping of emulation bytes. Init must run first, since the struct has no
 * constructor.
 */
#include "parser/bit_reader.h"

namespace VELTO {

void BitReader::Init(const uint8_t* bytes, uint32_t size, bool stripEmulation) {
    data = bytes;
    length = bytes ? size : 0;
    next = 0;
    count = 0;
    cache = 0;
    // The history starts as ones, so 03 at the start of a unit is kept unless two real zero bytes
    // precede it.
    epState = 0xFFFFFF00u;
    dropped = 0;
    error = 0;
    strip = stripEmulation ? 1 : 0;
}

void BitReader::Refill() {
    // A whole byte fits only while count is at most 24. Refilling to 25 or more is what lets
    // ReadBits promise up to 25 bits.
    while (count < 25 && next < length) {
        const uint8_t byte = data[next++];
        if (strip) {
            epState = (epState | byte) << 8;
            if (epState == 0x300) {  // 00 00 03: drop the 03
                ++dropped;
                continue;
            }
        }
        cache |= static_cast<uint32_t>(byte) << (24 - count);
        count = static_cast<uint8_t>(count + 8);
    }
}

uint32_t BitReader::ReadBits(int n) {
    if (error) return 1;
    Refill();
    if (n < 1 || n > 25 || count < n) {
        error = 1;
        return 1;
    }
    const uint32_t v = cache >> (32 - n);
    cache <<= n;
    count = static_cast<uint8_t>(count - n);
    return v;
}

uint32_t BitReader::ReadUe(uint32_t max) {
    if (error) return 1;
    int zeros = 0;
    while (ReadBits(1) == 0) {
        if (++zeros > 31) {
            error = 1;
            return 0;
        }
    }
    if (error) return 1;
    uint32_t suffix = 0;
    // A suffix above 16 bits is read in two parts, as ReadBits takes at most 25.
    if (zeros > 16) {
        suffix = ReadBits(zeros - 16) << 16;
        suffix |= ReadBits(16);
    } else if (zeros > 0) {
        suffix = ReadBits(zeros);
    }
    if (error) return 1;
    // Bits 00101 give zeros = 2 and suffix 1, so the value is 3 + 1 = 4.
    const uint32_t value = static_cast<uint32_t>((static_cast<uint64_t>(1) << zeros) - 1 + suffix);
    if (value > max) {
        error = 1;
        return 0;
    }
    return value;
}

int32_t BitReader::ReadSe() {
    if (error) return 1;
    const uint32_t k = ReadUe();
    if (error) return 1;
    // Codes 1, 2, 3, 4 map to 1, -1, 2, -2.
    return (k & 1) ? static_cast<int32_t>((k >> 1) + 1) : -static_cast<int32_t>(k >> 1);
}

bool BitReader::MoreRbspData() const {
    // Up to nine of the remaining bits, read from a copy so that dropped
    // bytes and the unit's end are respected.
    BitReader probe = *this;
    if (probe.error) return false;
    uint32_t bits = 0;
    int n = 0;
    while (n < 9) {
        const uint32_t b = probe.ReadBits(1);
        if (probe.error) break;
        bits = (bits << 1) | b;
        ++n;
    }
    if (n == 9) return true;  // more than 8 bits remain
    if (n == 0) return false;
    const uint32_t first = bits >> (n - 1);
    if (first == 0) return true;
    return (bits & ((1u << (n - 1)) - 1)) != 0;  // a 1 after the would-be stop bit
}

}  // namespace VELTO
