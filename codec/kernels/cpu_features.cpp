/*
 * Reads the processor description into a string and scans it piece by piece for feature names. The
 * mask is kept apart from detection: InitDspTable combines the two.
 */
#include "cpu_features.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace VELTO {

namespace {

constexpr size_t kPieceLength = 1022;

std::atomic<uint32_t> g_featureMask{~0u};

bool PieceHasNeon(std::string_view piece) {
    return piece.find("Features") != std::string_view::npos && piece.find("neon") != std::string_view::npos;
}

}  // namespace

uint32_t ParseCpuFeatures(std::string_view text) {
    uint32_t result = kCpuFeatureArmV6;
    while (!text.empty()) {
        // A piece ends after a newline or after kPieceLength characters.
        size_t newline = text.find('\n');
        size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        // In a 1500-character line, "neon" at position 1200 falls in the second piece and no
        // longer counts with "Features" in the first.
        if (end > kPieceLength) end = kPieceLength;
        if (PieceHasNeon(text.substr(0, end))) result |= kCpuFeatureNeon;
        text.remove_prefix(end);
    }
    return result;
}

uint32_t DetectCpuFeatures() { return DetectCpuFeaturesFrom("/proc/cpuinfo"); }

uint32_t DetectCpuFeaturesFrom(const char* path) {
    if (!path) return kCpuFeatureArmV6;
    FILE* f = std::fopen(path, "rt");
    if (!f) return kCpuFeatureArmV6;
    std::string text;
    char buf[4096];
    // Reads until nothing is left, since files under /proc do not report their size.
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return ParseCpuFeatures(text);
}

// Relaxed order is enough because the mask publishes no other data.
void SetCpuFeatureMask(uint32_t mask) { g_featureMask.store(mask, std::memory_order_relaxed); }

uint32_t CpuFeatureMask() { return g_featureMask.load(std::memory_order_relaxed); }

}  // namespace VELTO
