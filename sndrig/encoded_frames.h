#pragma once
// The gen2 encoder buffer of the recordings: byte 0 the frame count N, from
// byte 1 N descriptors of 24 bytes (six little-endian u32: offset, size,
// encoded PCM samples, timestamp high, timestamp low, flags), frame i's data
// at byte 1 + its offset; flags 1 in the first descriptor mark end of
// stream. Walked with checks, so a damaged buffer is refused, never read
// past its end.
#include <cstddef>
#include <cstdint>

constexpr size_t enc_descriptor_size = 24;

struct enc_frame {
    uint32_t offset, size, pcm_samples, ts_high, ts_low, flags;
    const uint8_t* data;  // size bytes inside the buffer
};

struct enc_buffer {
    const uint8_t* base;
    size_t len;      // bytes read
    uint32_t count;  // N
};

// Takes a buffer of len bytes read; false when len is 0 or its N
// descriptors do not fit (1 + 24 N > len).
bool enc_buffer_open(const uint8_t* buf, size_t len, enc_buffer* out);
// Frame i (below count); false when its data lies past the read
// (1 + offset + size > len).
bool enc_buffer_frame(const enc_buffer& b, uint32_t i, enc_frame* out);
// Flags of the first descriptor mark end of stream; false without one.
bool enc_buffer_eos(const enc_buffer& b);
