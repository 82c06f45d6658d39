#include "wav.h"

#include <unistd.h>

#include <cstring>

#include "kvx_driver.h"
#include "le_bytes.h"

namespace {

using le::put16;
using le::put32;

}  // namespace

void wav_pack(const wav_header& h, uint8_t out[wav_header_size]) {
    std::memcpy(out, "RIFF", 4);
    put32(out + 4, h.data_size + 36);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put32(out + 16, 16);
    put16(out + 20, 1);
    put16(out + 22, h.channels);
    put32(out + 24, h.sample_rate);
    put32(out + 28, h.sample_rate * h.channels * 2);
    put16(out + 32, h.channels * 2);
    put16(out + 34, 16);
    std::memcpy(out + 36, "data", 4);
    put32(out + 40, h.data_size);
}

int wav_write_header(int fd, const wav_header& h) {
    uint8_t bytes[wav_header_size];
    wav_pack(h, bytes);
    if (audio_lseek(fd, 0, SEEK_SET) != 0) return -1;
    return audio_write(fd, bytes, sizeof bytes) == wav_header_size ? 0 : -1;
}
