#pragma once
#include <cstdint>
#include <string_view>

namespace VELTO {

constexpr uint32_t kCpuFeatureArmV6 = 0x10000;  // ARMv6 media instructions; always reported
constexpr uint32_t kCpuFeatureNeon = 0x20000;

// Feature set from the text of /proc/cpuinfo. The text is read the way a
// 1023-byte fgets buffer sees it: in pieces of at most 1022 characters per
// line, and a piece that contains both "Features" and "neon" (case-sensitive)
// sets the NEON bit.
uint32_t ParseCpuFeatures(std::string_view cpuinfo);

// ParseCpuFeatures over "/proc/cpuinfo"; kCpuFeatureArmV6 alone when the file
// cannot be read.
uint32_t DetectCpuFeatures();

}  // namespace VELTO
