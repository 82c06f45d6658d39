#pragma once
// RBSP bit packing and NAL unit output for the encoder's syntax writers.
// BitWriter packs syntax elements MSB first into its payload buffer, one
// big-endian 32-bit word at a time; NalWriter copies a payload behind a
// four-byte start code, inserting emulation_prevention_three_byte (0x03
// after two zero bytes when the next byte is 0..3), and keeps the unit's
// record (data pointer, size including the start code) current.
//
// Both stay inside their buffers: a write that would pass the end stores
// nothing and sets the writer's overflow flag, which stays set until the
// owner clears it (Allocate and ClearOverflow; Reset keeps it, so one flag
// covers every unit written into the buffer since).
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
    uint8_t overflow;  // a word did not fit before end

    // Frees any buffer, then takes a zero-filled one of size bytes. No
    // buffer when the memory manager fails (start stays null).
    void Allocate(uint32_t size, CodecContext& context);
    void Free(CodecContext& context);
    void Reset() {
        current = start;
        cache = 0;
        freeBits = 32;
    }

    void ClearOverflow() { overflow = 0; }

    // Appends the n low bits of value (n in 1..32, value < 2^n). A full word
    // that does not fit before end is dropped (the position stays) and the
    // overflow flag is set.
    void PutBits(uint32_t value, int n) {
        freeBits -= n;
        if (freeBits >= 0) {
            cache |= value << freeBits;  // value < 2^n keeps this inside 32 bits
            return;
        }
        // -freeBits is 32 only for n = 32 on a full cache: value goes whole into the next word.
        if (end - current >= 4) {
            StoreWord(freeBits == -32 ? cache : cache | (value >> -freeBits));
            current += 4;
        } else {
            overflow = 1;
        }
        freeBits += 32;
        cache = value << freeBits;  // the bits already stored shift out
    }

    // ue(v) and se(v) of clause 9.1 (codeNum up to 2^32 - 2).
    void PutUe(uint32_t codeNum);
    void PutSe(int32_t value) { PutUe(value > 0 ? 2 * uint32_t(value) - 1 : uint32_t(-2 * int64_t{value})); }
    // Bits written since start.
    uint32_t BitCount() const { return uint32_t(current - start) * 8 + uint32_t(32 - freeBits); }

    // rbsp_trailing_bits: stop bit, zero bits to the byte boundary, then the
    // partial word. Up to three zero bytes past current may be written, and
    // only inside the buffer.
    void FlushWord();
    // Stores the partial word and moves current to the byte boundary after
    // it (pcm_alignment_zero_bit, cabac_alignment_one_bit after the 1 bits).
    void AlignWord();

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
    const uint8_t* end;  // of the output buffer
    uint8_t overflow;    // a byte did not fit before end

    // Writes 00 00 00 01 at *outputPosition and starts the record there.
    // Without room for the start code the record stays empty (size 0) and
    // overflow is set.
    void Begin(const uint8_t* payloadStart, uint8_t** outputPosition, NalUnit* unit, const uint8_t* outputEnd);
    // Copies the payload from source up to payloadEnd with emulation
    // prevention. May be called in pieces; the zero run carries over. Stops
    // at the end of the output buffer and sets overflow.
    void AppendEscaped(const uint8_t* payloadEnd);
};

}  // namespace VELTO
