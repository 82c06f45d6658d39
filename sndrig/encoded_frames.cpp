/*
 * Decodes the buffer in place without copying; enc_buffer_open has to succeed first, because the
 * other functions read descriptors on the strength of its count check.
 */
#include "encoded_frames.h"

namespace {

uint32_t u32_at(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

bool enc_buffer_open(const uint8_t* buf, size_t len, enc_buffer* out) {
    if (!buf || len < 1) return false;
    uint32_t count = buf[0];
    // Dividing avoids an overflowing product: 49 bytes hold (49 - 1) / 24 = 2 descriptors, so a
    // count of 3 is refused.
    if (count > (len - 1) / enc_descriptor_size) return false;
    *out = {buf, len, count};
    return true;
}

bool enc_buffer_frame(const enc_buffer& b, uint32_t i, enc_frame* out) {
    if (i >= b.count) return false;
    const uint8_t* d = b.base + 1 + static_cast<size_t>(i) * enc_descriptor_size;
    enc_frame f{u32_at(d), u32_at(d + 4), u32_at(d + 8), u32_at(d + 12), u32_at(d + 16), u32_at(d + 20), nullptr};
    size_t room = b.len - 1;
    // Testing the offset first keeps room - f.offset from wrapping.
    if (f.offset > room || f.size > room - f.offset) return false;
    f.data = b.base + 1 + f.offset;
    *out = f;
    return true;
}

bool enc_buffer_eos(const enc_buffer& b) {
    if (b.count == 0) return false;
    return u32_at(b.base + 1 + 20) == 1;
}
