#include "common/bit_writer.h"

#include "common/codec_context.h"

namespace VELTO {

void BitWriter::Allocate(uint32_t size, CodecContext& context) {
    Free(context);
    void* block = nullptr;
    if (context.memoryManager.Alloc(&block, size) == kMemOk) {
        start = static_cast<uint8_t*>(block);
        end = start + size;
    }
    Reset();
}

void BitWriter::Free(CodecContext& context) {
    if (start) {
        void* block = start;
        context.memoryManager.Free(&block);
    }
    start = end = current = nullptr;
    cache = 0;
    freeBits = 32;
}

void BitWriter::FlushWord() {
    PutBits(1, 1);
    freeBits &= ~7;
    StoreWord(cache);
    current += (32 - freeBits) / 8;
    cache = 0;
    freeBits = 32;
}

void NalWriter::Begin(const uint8_t* payloadStart, uint8_t** outputPosition, NalUnit* unit) {
    record = unit;
    uint8_t* p = *outputPosition;
    record->data = p;
    record->size = 4;
    p[0] = 0;
    p[1] = 0;
    p[2] = 0;
    p[3] = 1;
    *outputPosition = p + 4;
    output = outputPosition;
    source = payloadStart;
    zeroRun = 0;
}

void NalWriter::AppendEscaped(const uint8_t* payloadEnd) {
    if (payloadEnd <= source) return;
    uint8_t* out = *output;
    uint32_t run = zeroRun;
    for (const uint8_t* p = source; p < payloadEnd; ++p) {
        const uint8_t b = *p;
        if (run == 2 && b <= 3) {
            *out++ = 3;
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
