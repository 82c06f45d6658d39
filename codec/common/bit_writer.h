#pragma once
// RBSP bit packing and NAL unit output for the encoder's syntax writers.
// BitWriter packs syntax elements MSB first into its payload buffer, one
// big-endian 32-bit word at a time; NalWriter copies a payload behind a
// four-byte start code, inserting emulation_prevention_three_byte (0x03
// after two zero bytes when the next byte is 0..3), and keeps the unit's
// record (data pointer, size including the start code) current.
#include <cstdint>

#include "vyxvelto.h"

namespace VELTO {

class CodecContext;

struct BitWriter {
    uint8_t* start;    // null when the writer has no buffer
    uint8_t* end;
    uint8_t* current;  // where the next full word is stored; the payload ends here after FlushWord
    uint32_t cache;    // pending bits from the most significant bit down
    int32_t freeBits;  // unused low bits of cache; 32 when empty

    // Frees any buffer, then takes a zero-filled one of size bytes. No
    // buffer when the memory manager fails (start stays null).
    void Allocate(uint32_t size, CodecContext& context);
    void Free(CodecContext& context);
    void Reset() {
        current = start;
        cache = 0;
        freeBits = 32;
    }

    // Appends the n low bits of value (n in 1..32, value < 2^n). Does not
    // look at end: the buffer is sized for the largest payload plus 4 bytes.
    void PutBits(uint32_t value, int n) {
        freeBits -= n;
        if (freeBits >= 0) {
            cache |= value << freeBits;  // value < 2^n keeps this inside 32 bits
            return;
        }
        // -freeBits is 32 only for n = 32 on a full cache: value goes whole into the next word.
        StoreWord(freeBits == -32 ? cache : cache | (value >> -freeBits));
        current += 4;
        freeBits += 32;
        cache = value << freeBits;  // the bits already stored shift out
    }

    // rbsp_trailing_bits: stop bit, zero bits to the byte boundary, then the
    // partial word. Up to three zero bytes past current may be written.
    void FlushWord();

    void StoreWord(uint32_t word) {
        current[0] = uint8_t(word >> 24);
        current[1] = uint8_t(word >> 16);
        current[2] = uint8_t(word >> 8);
        current[3] = uint8_t(word);
    }
};

struct NalWriter {
    NalUnit* record;
    uint8_t** output;
    const uint8_t* source;
    uint32_t zeroRun;  // zero bytes just written: 0, 1 or 2

    // Writes 00 00 00 01 at *outputPosition and starts the record there.
    void Begin(const uint8_t* payloadStart, uint8_t** outputPosition, NalUnit* unit);
    // Copies the payload from source up to payloadEnd with emulation
    // prevention. May be called in pieces; the zero run carries over.
    void AppendEscaped(const uint8_t* payloadEnd);
};

}  // namespace VELTO
