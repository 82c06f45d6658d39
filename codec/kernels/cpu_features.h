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

// ParseCpuFeatures over the file at path (null or unreadable: kCpuFeatureArmV6).
uint32_t DetectCpuFeaturesFrom(const char* path);

// Mask applied to the detected features when the kernel table is built
// (InitDspTable). All bits set by default; SetCpuFeatureMask(0) builds a
// generic-only table, SetCpuFeatureMask(kCpuFeatureArmV6) one without NEON.
// Takes effect only for a table not built yet.
void SetCpuFeatureMask(uint32_t mask);
uint32_t CpuFeatureMask();

}  // namespace VELTO
