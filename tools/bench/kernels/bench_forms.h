#pragma once
// Kernel tables of every form this processor can run, for the kernel
// benchmarks: generic everywhere, ARMv6 and NEON on ARM builds. Under
// qemu-user the numbers say nothing about the device.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernels/cpu_features.h"
#include "kernels/dsp_table.h"

namespace bench {

struct Form {
    const char* name;
    VELTO::DspTable table;
};

inline const std::vector<Form>& Forms() {
    static const std::vector<Form> forms = [] {
        std::vector<Form> f;
        f.push_back({"generic", {}});
        VELTO::BuildDspTable(f.back().table, 0);
#if defined(VELTO_ARM_KERNELS)
        const uint32_t cpu = VELTO::DetectCpuFeatures();
        f.push_back({"armv6", {}});
        VELTO::BuildDspTable(f.back().table, VELTO::kCpuFeatureArmV6);
        if (cpu & VELTO::kCpuFeatureNeon) {
            f.push_back({"neon", {}});
            VELTO::BuildDspTable(f.back().table, VELTO::kCpuFeatureArmV6 | VELTO::kCpuFeatureNeon);
        }
#endif
        return f;
    }();
    return forms;
}

// A 64-byte aligned picture of random samples with a 32-sample margin.
class Picture {
  public:
    Picture(int width, int height, uint32_t seed) : stride_(width + 64), store_(size_t(stride_) * (height + 64) + 64) {
        uint32_t s = seed | 1;
        for (auto& b : store_) {
            s ^= s << 13, s ^= s >> 17, s ^= s << 5;
            b = uint8_t(s);
        }
        const uintptr_t a = reinterpret_cast<uintptr_t>(store_.data());
        origin_ = store_.data() + (64 - a % 64) % 64 + 32 * stride_ + 32;
    }
    uint8_t* At(int x, int y) { return origin_ + y * stride_ + x; }
    int stride() const { return stride_; }

  private:
    int stride_;
    std::vector<uint8_t> store_;
    uint8_t* origin_;
};

// The entry of slot as its signature.
template <typename Fn>
Fn Slot(const VELTO::DspTable& t, int slot) {
    const uintptr_t v = VELTO::DspSlotValue(t, slot);
    Fn fn;
    std::memcpy(&fn, &v, sizeof fn);
    return fn;
}

// Registers fn once per form whose entry in slot differs from the previous
// form's; the benchmark is named "<slot name>/<extra>/<form>".
template <typename Body>
void RegisterPerForm(int slot, const std::string& extra, Body body) {
    uintptr_t previous = 0;
    for (const Form& form : Forms()) {
        const uintptr_t v = VELTO::DspSlotValue(form.table, slot);
        if (v == 0 || v == previous) continue;
        previous = v;
        std::string name = std::string(VELTO::DspSlotName(slot)) + "/" + extra + "/" + form.name;
        const VELTO::DspTable* table = &form.table;
        benchmark::RegisterBenchmark(name.c_str(), [body, table](benchmark::State& st) { body(st, *table); });
    }
}

}  // namespace bench
