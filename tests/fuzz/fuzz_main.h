#pragma once
// Fuzz entry points copy the input into an exact-size heap buffer so that an
// over-read is caught by ASan, and cap the size they accept.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace fuzz {

constexpr size_t kMaxInput = 1 << 20;

inline std::unique_ptr<uint8_t[]> ExactCopy(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    return copy;
}

}  // namespace fuzz
