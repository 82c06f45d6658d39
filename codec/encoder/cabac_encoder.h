#pragma once
// The arithmetic coder of CABAC slices. The low register is a window of a
// 32-bit word whose least significant bit sits at a moving bit position, so
// bins never shift it; bytes leave eight bits at a time, 0xFF bytes are held
// back until a byte that can take the carry follows.
#include <cstdint>

#include "common/cabac.h"

namespace VELTO {

class CabacEncoder {
public:
    // Starts the engine at data (byte aligned), writing no further than end.
    void Start(uint8_t* data, uint8_t* end);
    void EncodeBin(uint8_t& state, int bin) {
        const uint32_t s = state;
        const uint32_t lps = kCabacRangeLps[s][(range_ >> 6) & 3];
        range_ -= lps;
        if (uint32_t(bin) != (s & 1)) {
            low_ += range_ << pos_;
            range_ = lps;
        }
        state = kCabacNextState[s][bin];
        Renormalise();
    }
    void EncodeBypass(int bin) {
        --pos_;
        if (bin) low_ += range_ << pos_;
        if (pos_ == 14) {
            PutByte();
            pos_ = 22;
        }
    }
    // The n low bits of value, most significant first, as bypass bins.
    void EncodeBypassBits(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) EncodeBypass(int(value >> i & 1));
    }
    // A bin of the fixed end-of-slice context 276.
    void EncodeTerminate(int bin) {
        range_ -= 2;
        if (bin) {
            low_ += range_ << pos_;
            range_ = 2;
        }
        Renormalise();
    }
    // Terminate bin 1, then the flush whose last bit is the stop bit (end of
    // slice) or precedes pcm_alignment_zero_bit (I_PCM); the held-back bytes
    // follow as 0xFF. End() is then the byte after the last one written.
    void Flush();
    uint8_t* End() const { return last_ + 1; }
    // After Flush: bytes written as they stand (I_PCM samples), then the
    // engine started again behind them, as at a slice start.
    void WriteRaw(const uint8_t* data, int n) {
        for (int i = 0; i < n; ++i) Write(data[i]);
    }
    void Restart();
    // Bytes that no carry can change any more end before Stable().
    const uint8_t* Stable() const { return last_; }
    uint32_t Outstanding() const { return outstanding_; }
    uint32_t BitCount() const {
        return uint32_t((last_ + 1 + outstanding_ - start_) * 8 + 22 - pos_);
    }
    bool Overflowed() const { return overflow_; }

    struct Checkpoint {
        uint8_t* last;
        uint8_t lastByte;
        uint32_t low, range, outstanding;
        int32_t pos;
    };
    Checkpoint Save() const {
        return {last_, start_ && last_ >= start_ ? *last_ : uint8_t(0), low_, range_, outstanding_, pos_};
    }
    void Restore(const Checkpoint& c);

    uint8_t contexts[kCabacContextCount] = {};

private:
    void Renormalise() {
        const int n = __builtin_clz(range_) - 23;
        range_ <<= n;
        pos_ -= n;
        while (pos_ <= 14) {
            PutByte();
            pos_ += 8;
        }
    }
    void PutByte();
    void Write(uint8_t byte);

    uint8_t* start_ = nullptr;
    uint8_t* last_ = nullptr;
    uint8_t* end_ = nullptr;
    uint32_t low_ = 0, range_ = 510, outstanding_ = 0;
    int32_t pos_ = 22;
    bool overflow_ = false;
};

}  // namespace VELTO
