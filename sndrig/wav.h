#pragma once
// The 44-byte WAV header that every recording and decoded output carries:
// 16-bit PCM, little-endian. A file is written by leaving room for it (or
// writing it with sizes 0), writing the samples and writing the final header
// at offset 0.
#include <cstdint>

constexpr int wav_header_size = 44;

struct wav_header {
    uint32_t sample_rate;
    uint32_t channels;
    uint32_t data_size;
};

// Packs the header: RIFF size data + 36, byte rate rate x channels x 2, block
// align channels x 2, 16 bits per sample.
void wav_pack(const wav_header& h, uint8_t out[wav_header_size]);
// Writes the header at offset 0 of fd; 0 or -1.
int wav_write_header(int fd, const wav_header& h);
