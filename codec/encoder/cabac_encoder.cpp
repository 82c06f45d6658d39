#include "encoder/cabac_encoder.h"

namespace VELTO {

void CabacEncoder::Start(uint8_t* data, uint8_t* end) {
    start_ = data;
    last_ = data - 1;
    end_ = end;
    low_ = 0;
    range_ = 510;
    pos_ = 22;
    outstanding_ = 0;
    overflow_ = false;
}

// A byte past the buffer's end is dropped and the overflow flag set.
void CabacEncoder::Write(uint8_t byte) {
    if (last_ + 1 >= end_) {
        overflow_ = true;
        return;
    }
    *++last_ = byte;
}

void CabacEncoder::PutByte() {
    const uint32_t v = low_ >> 23;
    low_ = (low_ << 8) & 0x7FFFFFFFu;
    if (v != 0xFF) {
        const uint32_t carry = v >> 8;
        if (carry && last_ >= start_) ++*last_;
        for (; outstanding_ > 0; --outstanding_) Write(uint8_t(0xFF + carry));
    }
    if ((v & 0xFF) == 0xFF)
        ++outstanding_;
    else
        Write(uint8_t(v));
}

void CabacEncoder::Flush() {
    EncodeTerminate(1);
    // Bits 9 and 8 of the register, then bit 7 set: the stop bit. The
    // bits below it are dropped; bytes leave until the stop bit has.
    int stop = pos_ + 7;
    low_ = ((low_ >> stop) | 1u) << stop;
    for (;;) {
        const bool done = stop >= 23;
        PutByte();
        stop += 8;
        if (done) break;
    }
    for (; outstanding_ > 0; --outstanding_) Write(0xFF);
    low_ = 0;
    pos_ = 22;
    range_ = 510;
}

void CabacEncoder::Restart() {
    low_ = 0;
    range_ = 510;
    pos_ = 22;
    outstanding_ = 0;
}

void CabacEncoder::Restore(const Checkpoint& c) {
    last_ = c.last;
    if (start_ && last_ >= start_) *last_ = c.lastByte;
    low_ = c.low;
    range_ = c.range;
    outstanding_ = c.outstanding;
    pos_ = c.pos;
}

}  // namespace VELTO
