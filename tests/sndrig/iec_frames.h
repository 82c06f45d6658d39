#pragma once
// AC-3 and DTS frames made in memory for the parser, framer and
// pass-through tests, and a reader of the IEC 61937 bursts in IEC 60958
// output (16-bit words, little-endian).
#include <cstdint>
#include <string>
#include <vector>

namespace iec_frames {

using bytes = std::vector<uint8_t>;

// A DTS core frame of the given size: header fields MSB first, zero audio.
inline bytes dts_frame(uint32_t samples, uint32_t size, uint32_t sfreq = 13) {
    bytes f(size, 0);
    f[0] = 0x7F, f[1] = 0xFE, f[2] = 0x80, f[3] = 0x01;
    uint32_t bit = 32;
    auto put = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i, ++bit)
            if ((v >> i) & 1) f[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
    };
    put(1, 1), put(31, 5), put(0, 1), put(samples / 32 - 1, 7), put(size - 1, 14), put(2, 6), put(sfreq, 4);
    return f;
}

// An AC-3 frame with the given rate and size codes and bitstream mode.
inline bytes ac3_frame(uint32_t fscod, uint32_t frmsizecod, uint32_t words, uint32_t bsmod = 0) {
    bytes f(words * 2, 0);
    f[0] = 0x0B, f[1] = 0x77;
    f[4] = static_cast<uint8_t>(fscod << 6 | frmsizecod);
    f[5] = static_cast<uint8_t>(8 << 3 | bsmod);
    return f;
}

inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// One burst found in IEC 60958 output: its data type (Pc bits 0-4), its
// payload (Pd bits, read back to stream byte order) and where it starts.
struct burst {
    uint16_t data_type;
    std::string payload;
    size_t at;
};

inline uint16_t le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// The burst at the start of out (a write of IEC 60958 frames); false when
// the preamble is not there or the payload runs past the write.
inline bool burst_at(const std::string& out, size_t at, burst* b) {
    if (out.size() < at + 8 || le16(out, at) != 0xF872 || le16(out, at + 2) != 0x4E1F) return false;
    size_t len = le16(out, at + 6) / 8u;
    if (out.size() - at - 8 < ((len + 1) & ~size_t{1})) return false;
    b->data_type = le16(out, at + 4) & 0x1F;
    b->at = at;
    b->payload.clear();
    for (size_t i = 0; i < len; i += 2) {
        b->payload += out[at + 8 + i + 1];
        if (i + 1 < len) b->payload += out[at + 8 + i];
    }
    return true;
}

// The bursts of a stream, found by their preamble on 16-bit word steps.
inline std::vector<burst> walk(const std::string& out) {
    std::vector<burst> found;
    for (size_t at = 0; at + 8 <= out.size();) {
        burst b;
        if (burst_at(out, at, &b)) {
            found.push_back(b);
            at += 8 + ((b.payload.size() + 1) & ~size_t{1});
        } else {
            at += 2;
        }
    }
    return found;
}

}  // namespace iec_frames
