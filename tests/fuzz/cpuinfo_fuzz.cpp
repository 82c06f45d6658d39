/*
 * Parses the input as CPU feature text and traps unless the result has the kCpuFeatureArmV6 bit
 * and nothing besides it and kCpuFeatureNeon.
 */
#include <string_view>

#include "fuzz_main.h"
#include "kernels/cpu_features.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return 0;
    auto copy = fuzz::ExactCopy(data, size);
    uint32_t f = VELTO::ParseCpuFeatures(std::string_view(reinterpret_cast<const char*>(copy.get()), size));
    if ((f & ~(VELTO::kCpuFeatureArmV6 | VELTO::kCpuFeatureNeon)) != 0 || !(f & VELTO::kCpuFeatureArmV6))
        __builtin_trap();
    return 0;
}
