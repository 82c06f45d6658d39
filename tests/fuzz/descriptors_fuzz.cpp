// gen2 encoder buffers as a driver might return them: the walker refuses
// what does not fit and hands out only frames inside the read.
#include <cstdint>

#include "encoded_frames.h"
#include "fuzz_main.h"

volatile unsigned frame_sum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto copy = fuzz::ExactCopy(data, size);
    enc_buffer b;
    if (!enc_buffer_open(copy.get(), size, &b)) return 0;
    enc_buffer_eos(b);
    unsigned sum = 0;
    for (uint32_t i = 0; i < b.count; ++i) {
        enc_frame f;
        if (!enc_buffer_frame(b, i, &f)) continue;
        for (uint32_t k = 0; k < f.size; ++k) sum += f.data[k];
    }
    frame_sum = sum;  // keeps the reads
    return 0;
}
