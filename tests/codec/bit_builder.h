#pragma once
// Builds bit strings for hand-made NAL units in tests.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testbits {

class BitBuilder {
public:
    BitBuilder& u(int n, uint64_t v) {
        for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1);
        return *this;
    }
    BitBuilder& flag(bool b) { return u(1, b ? 1 : 0); }
    BitBuilder& ue(uint64_t v) {
        const uint64_t x = v + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        u(len, 0);
        return u(len + 1, x);
    }
    BitBuilder& se(int64_t v) { return ue(v > 0 ? 2 * static_cast<uint64_t>(v) - 1 : static_cast<uint64_t>(-2 * v)); }
    // rbsp_trailing_bits
    BitBuilder& trailing() {
        bit(1);
        while (bits_ % 8) bit(0);
        return *this;
    }
    BitBuilder& align(int b) {
        while (bits_ % 8) bit(b);
        return *this;
    }
    size_t bits() const { return bits_; }
    // The bytes, with a final partial byte padded with zeros.
    std::vector<uint8_t> bytes() const { return data_; }

private:
    void bit(int b) {
        if (bits_ % 8 == 0) data_.push_back(0);
        if (b) data_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
        ++bits_;
    }
    std::vector<uint8_t> data_;
    size_t bits_ = 0;
};

// Inserts emulation-prevention bytes.
inline std::vector<uint8_t> Escape(const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// A NAL unit: header byte, escaped payload.
inline std::vector<uint8_t> Nal(int refIdc, int type, const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out{static_cast<uint8_t>((refIdc << 5) | type)};
    auto esc = Escape(rbsp);
    out.insert(out.end(), esc.begin(), esc.end());
    return out;
}

// Annex B stream of the given units with 4-byte start codes.
inline std::vector<uint8_t> AnnexB(std::initializer_list<std::vector<uint8_t>> units) {
    std::vector<uint8_t> out;
    for (const auto& u : units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

}  // namespace testbits
