/*
 * Hashes a message fed in pieces: Input collects bytes in a 64-byte block and folds each full
 * block into the five chaining words. Result and Base64 both go through Complete, which pads the
 * message once, so they can be called repeatedly and in either order. Input after that marks the
 * object corrupted, and both then answer 0 until Reset.
 */
#include "sign/SHA1.h"

#include <cstring>

namespace {

// n must lie in 1 to 31, since shifting a 32-bit value by 32 is undefined; the calls here use 1, 5
// and 30.
inline uint32_t Rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 of n bytes into out, which holds 4 * ((n + 2) / 3) + 1 bytes.
void Base64Encode(const unsigned char* bytes, unsigned int n, char* out) {
    unsigned int o = 0;
    // A 20-byte digest gives six full groups (24 characters) and a last group with left = 2, which
    // becomes three characters and one '=': 28 in all.
    for (unsigned int i = 0; i < n; i += 3) {
        const unsigned int left = n - i;
        const uint32_t v = (uint32_t(bytes[i]) << 16) | (left > 1 ? uint32_t(bytes[i + 1]) << 8 : 0) |
                           (left > 2 ? uint32_t(bytes[i + 2]) : 0);
        out[o++] = kBase64[(v >> 18) & 63];
        out[o++] = kBase64[(v >> 12) & 63];
        out[o++] = left > 1 ? kBase64[(v >> 6) & 63] : '=';
        out[o++] = left > 2 ? kBase64[v & 63] : '=';
    }
    out[o] = 0;
}

}  // namespace

SHA1::SHA1() { Reset(); }

SHA1::~SHA1() = default;

void SHA1::Reset() {
    h_[0] = 0x67452301u;
    h_[1] = 0xEFCDAB89u;
    h_[2] = 0x98BADCFEu;
    h_[3] = 0x10325476u;
    h_[4] = 0xC3D2E1F0u;
    lengthLow_ = lengthHigh_ = 0;
    std::memset(block_, 0, sizeof block_);
    blockIndex_ = 0;
    computed_ = corrupted_ = false;
}

void SHA1::Input(const unsigned char* bytes, unsigned int length) {
    if (computed_ || corrupted_) {
        corrupted_ = true;
        return;
    }
    if (!bytes) return;
    for (unsigned int i = 0; i < length; ++i) {
        lengthLow_ += 8;
        // The length is counted in bits. The low word wraps to 0 after 2^29 bytes and carries into
        // the high word; a wrap of both means the length no longer fits its 64-bit field.
        if (lengthLow_ == 0 && ++lengthHigh_ == 0) {
            corrupted_ = true;
            return;
        }
        block_[blockIndex_++] = bytes[i];
        if (blockIndex_ == 64) ProcessMessageBlock();
    }
}

void SHA1::Input(const char* bytes, unsigned int length) {
    Input(reinterpret_cast<const unsigned char*>(bytes), length);
}

void SHA1::Input(unsigned char byte) { Input(&byte, 1); }

void SHA1::Input(char byte) { Input(reinterpret_cast<const unsigned char*>(&byte), 1); }

// Stops at the terminating zero, which is not hashed; data that may hold zero bytes has to go
// through Input with a length.
SHA1& SHA1::operator<<(const char* text) {
    if (text)
        while (*text) Input(*text++);
    return *this;
}

SHA1& SHA1::operator<<(const unsigned char* text) {
    if (text)
        while (*text) Input(*text++);
    return *this;
}

SHA1& SHA1::operator<<(char byte) {
    Input(byte);
    return *this;
}

SHA1& SHA1::operator<<(unsigned char byte) {
    Input(byte);
    return *this;
}

void SHA1::ProcessMessageBlock() {
    uint32_t w[80];
    // Words are assembled high byte first, as SHA-1 defines them, so the digest does not depend on
    // the byte order of the machine.
    for (int t = 0; t < 16; ++t)
        w[t] = (uint32_t(block_[4 * t]) << 24) | (uint32_t(block_[4 * t + 1]) << 16) |
               (uint32_t(block_[4 * t + 2]) << 8) | uint32_t(block_[4 * t + 3]);
    for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t temp = Rotl(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    blockIndex_ = 0;
}

void SHA1::PadMessage() {
    // There is room for this byte because Input empties the block as soon as it reaches 64. The
    // length needs the last 8 bytes: a tail of 55 bytes becomes 56 and still fits, while a tail of
    // 56 becomes 57 and takes an extra block.
    block_[blockIndex_++] = 0x80;
    if (blockIndex_ > 56) {
        while (blockIndex_ < 64) block_[blockIndex_++] = 0;
        ProcessMessageBlock();
    }
    while (blockIndex_ < 56) block_[blockIndex_++] = 0;
    for (int i = 0; i < 4; ++i) {
        block_[56 + i] = static_cast<unsigned char>(lengthHigh_ >> (24 - 8 * i));
        block_[60 + i] = static_cast<unsigned char>(lengthLow_ >> (24 - 8 * i));
    }
    ProcessMessageBlock();
}

void SHA1::Complete() {
    if (computed_) return;
    PadMessage();
    // The digest lives in h_ from here on, so the tail of the message need not stay in memory.
    std::memset(block_, 0, sizeof block_);
    computed_ = true;
}

int SHA1::Result(unsigned int* words) {
    if (corrupted_ || !words) return 0;
    Complete();
    for (int i = 0; i < 5; ++i) words[i] = h_[i];
    return 1;
}

int SHA1::Base64(char* out) {
    if (corrupted_ || !out) return 0;
    Complete();
    unsigned char bytes[20];
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) bytes[4 * i + j] = static_cast<unsigned char>(h_[i] >> (24 - 8 * j));
    Base64Encode(bytes, 20, out);
    return 1;
}
