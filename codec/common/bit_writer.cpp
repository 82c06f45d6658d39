/*
 * Gathers syntax elements in a 32-bit cache that spills into a payload buffer, then copies the
 * payload to the output with escapes. FlushWord has to close a payload before current can serve as
 * the end passed to AppendEscaped. Begin comes before AppendEscaped, which relies on its record,
 * output position and source.
 */
#include "common/bit_writer.h"

#include "common/codec_context.h"

namespace VELTO {

void BitWriter::Allocate(uint32_t size, CodecContext& context) {
    // Free nulls the pointers, so after a failed Alloc the writer has zero room and a spilling
    // PutBits only sets overflow.
    Free(context);
    void* block = nullptr;
    if (context.memoryManager.Alloc(&block, size) == kMemOk) {
        start = static_cast<uint8_t*>(block);
        end = start + size;
    }
    overflow = 0;
    Reset();
}

void BitWriter::Free(CodecContext& context) {
    if (start) {
        void* block = start;
        context.memoryManager.Free(&block);
    }
    start = end = current = nullptr;
    overflow = 0;
    cache = 0;
    freeBits = 32;
}

void BitWriter::PutUe(uint32_t codeNum) {
    // codeNum 3 gives x = 4 and len = 2, written as the five bits 00100.
    const uint64_t x = uint64_t{codeNum} + 1;
    const int len = 63 - __builtin_clzll(x);  // leading zero bits
    if (2 * len + 1 <= 32) {
        PutBits(uint32_t(x), 2 * len + 1);
        return;
    }
    PutBits(0, len);
    PutBits(uint32_t(x), len + 1);
}

void BitWriter::AlignWord() {
    // Counts the padding as written zeros: 11 pending bits leave freeBits 21, rounded to 16, so
    // two bytes are kept.
    freeBits &= ~7;
    const int bytes = (32 - freeBits) / 8;
    if (end - current >= 4) {
        StoreWord(cache);
        current += bytes;
    } else if (end - current >= bytes) {
        for (int i = 0; i < bytes; ++i) current[i] = uint8_t(cache >> (24 - 8 * i));
        current += bytes;
    } else {
        overflow = 1;
    }
    cache = 0;
    freeBits = 32;
}

void BitWriter::FlushWord() {
    PutBits(1, 1);
    AlignWord();
}

void NalWriter::Begin(const uint8_t* payloadStart, uint8_t** outputPosition, NalUnit* unit,
                      const uint8_t* outputEnd) {
    record = unit;
    uint8_t* p = *outputPosition;
    output = outputPosition;
    source = payloadStart;
    zeroRun = 0;
    end = outputEnd;
    overflow = 0;
    record->data = p;
    if (end - p < 4) {
        record->size = 0;
        overflow = 1;
        return;
    }
    record->size = 4;
    p[0] = 0;
    p[1] = 0;
    p[2] = 0;
    p[3] = 1;
    *outputPosition = p + 4;
}

void NalWriter::AppendEscaped(const uint8_t* payloadEnd) {
    if (payloadEnd <= source || overflow) return;
    uint8_t* out = *output;
    uint32_t run = zeroRun;
    for (const uint8_t* p = source; p < payloadEnd; ++p) {
        const uint8_t b = *p;
        // Room for the 3 and its byte is checked together, so a 3 is not left without the byte it
        // protects.
        if (end - out < (run == 2 && b <= 3 ? 2 : 1)) {
            overflow = 1;
            break;
        }
        if (run == 2 && b <= 3) {
            *out++ = 3;
            // The 3 ends the run: 00 00 00 00 becomes 00 00 03 00 00.
            run = 0;
        }
        *out++ = b;
        run = b == 0 ? run + 1 : 0;
    }
    zeroRun = run;
    source = payloadEnd;
    *output = out;
    record->size = uint32_t(out - record->data);
}

}  // namespace VELTO
