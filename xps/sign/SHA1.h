#pragma once
// Incremental SHA-1 (FIPS 180-1), rendered as five words or as Base64 text.
#include <cstdint>

class SHA1 {
  public:
    SHA1();
    virtual ~SHA1();

    // Back to the initial chaining values with an empty message.
    void Reset();

    // Appends bytes. After the digest is final, or once the message would pass
    // 2^64 - 1 bits, the digest is marked corrupted and nothing is added.
    void Input(const unsigned char* bytes, unsigned int length);
    void Input(const char* bytes, unsigned int length);
    void Input(unsigned char byte);
    void Input(char byte);

    SHA1& operator<<(const char* text);
    SHA1& operator<<(const unsigned char* text);
    SHA1& operator<<(char byte);
    SHA1& operator<<(unsigned char byte);

    // Completes the message once and copies H0..H4 into words[5]; 0 when corrupted.
    int Result(unsigned int* words);
    // Completes the message once and writes the 20 digest bytes as 28 Base64
    // characters and a terminating zero into out[29]; 0 when corrupted.
    int Base64(char* out);

  private:
    void ProcessMessageBlock();
    void PadMessage();
    void Complete();

    uint32_t h_[5];
    uint32_t lengthLow_;
    uint32_t lengthHigh_;
    unsigned char block_[64];
    unsigned int blockIndex_;
    bool computed_;
    bool corrupted_;
};

