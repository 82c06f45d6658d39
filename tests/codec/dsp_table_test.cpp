#include "kernels/dsp_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernels/cpu_features.h"

using namespace VELTO;

namespace {

constexpr uint32_t kArmV6 = kCpuFeatureArmV6;
constexpr uint32_t kNeon = kCpuFeatureArmV6 | kCpuFeatureNeon;

bool IsEvaluator(int s) { return s == 57 || s == 59 || s == 61 || s == 63; }

DspTable Built(uint32_t features) {
    DspTable t{};
    BuildDspTable(t, features);
    return t;
}

}  // namespace

TEST(DspTable, ReservedSlotsAndFlag) {
    for (uint32_t f : {0u, kArmV6, kNeon}) {
        DspTable t = Built(f);
        for (int s = 0; s < 16; ++s) EXPECT_EQ(DspSlotValue(t, s), 0u) << s;
        EXPECT_EQ(DspSlotValue(t, kSlotBuilt), 1u);
        EXPECT_TRUE(IsDspTableBuilt(t));
    }
}

// The forms of each slot, as the kernel table lists them: G generic, 6 ARMv6,
// N NEON; "" for the slot that stays null on every processor.
struct SlotForms {
    int first, last;
    const char* forms;
};
constexpr SlotForms kSlotForms[] = {
    {17, 22, "GN"},   // copy and average
    {23, 43, "G6N"},  // SAD, multi-candidate SAD, partition and sub-sample search
    {44, 59, "GN"},   // SATD, SA8D, SSD, 16x16 and 4x4 prediction and evaluation
    {60, 60, "G"},    // 8x8 prediction
    {61, 61, ""},     // 8x8 evaluation
    {62, 95, "GN"},   // chroma prediction to plane conversion
};

bool HasForm(int slot, char form) {
    for (const SlotForms& f : kSlotForms)
        if (slot >= f.first && slot <= f.last) return std::strchr(f.forms, form) != nullptr;
    return false;
}

bool HasNeonForm(int slot) { return HasForm(slot, 'N'); }

// The form each slot holds after a build.
enum class Expect { kGeneric, kArmV6, kNeon, kNull };

Expect ExpectedForm(int slot, bool neon) {
    if (!HasForm(slot, 'G')) return Expect::kNull;
    if (neon && HasNeonForm(slot)) return Expect::kNeon;
    if (IsEvaluator(slot)) return Expect::kNull;  // the evaluators exist as NEON forms only
    if (HasForm(slot, '6')) return Expect::kArmV6;
    return Expect::kGeneric;
}

TEST(DspTable, SlotMapFollowsFeatures) {
    const DspTable generic = Built(0);
    for (bool neon : {false, true}) {
        const DspTable t = Built(neon ? kNeon : kArmV6);
        for (int s = 17; s < kDspSlotCount; ++s) {
            SCOPED_TRACE(std::string(DspSlotName(s)) + (neon ? " with NEON" : " without NEON"));
            const uintptr_t g = DspSlotValue(generic, s), v = DspSlotValue(t, s);
            if (g == 0 && !IsEvaluator(s)) {
                EXPECT_EQ(v, 0u) << "a family without a generic form";
                continue;
            }
            switch (ExpectedForm(s, neon)) {
                case Expect::kNull:
                    EXPECT_EQ(v, 0u);
                    break;
                case Expect::kGeneric:
                    EXPECT_EQ(v, g);
                    break;
                case Expect::kArmV6:
                case Expect::kNeon:
#if defined(VELTO_ARM_KERNELS)
                    EXPECT_NE(v, g);
                    EXPECT_NE(v, 0u);
                    if (neon && HasForm(s, '6')) {
                        EXPECT_NE(v, DspSlotValue(Built(kArmV6), s)) << "NEON replaces ARMv6";
                    }
#else
                    // No ARM forms on this processor: the slot stays generic,
                    // and the evaluators stay empty as without NEON.
                    EXPECT_EQ(v, IsEvaluator(s) ? 0u : g);
#endif
                    break;
            }
        }
    }
}

TEST(DspTable, StoresOnlyIntoAnUnbuiltTable) {
    DspTable t{};
    InitDspTableFor(t, kArmV6);
    DspTable first = t;
    InitDspTableFor(t, 0);
    InitDspTableC(t);
    InitDspTable(t);
    for (int s = 0; s < kDspSlotCount; ++s) EXPECT_EQ(DspSlotValue(t, s), DspSlotValue(first, s)) << s;

    DspTable c{};
    InitDspTableC(c);
    DspTable generic = Built(0);
    for (int s = 0; s < kDspSlotCount; ++s) EXPECT_EQ(DspSlotValue(c, s), DspSlotValue(generic, s)) << s;
}

// Many threads racing on one fresh table: one build wins whole, never a mix.
TEST(DspTable, ConcurrentBuildIsWhole) {
    for (int round = 0; round < 20; ++round) {
        DspTable t{};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) threads.emplace_back([&t, i] { InitDspTableFor(t, i % 2 ? 0 : kArmV6); });
        for (auto& th : threads) th.join();
        DspTable a = Built(0), b = Built(kArmV6);
        bool isA = true, isB = true;
        for (int s = 0; s < kDspSlotCount; ++s) {
            isA = isA && DspSlotValue(t, s) == DspSlotValue(a, s);
            isB = isB && DspSlotValue(t, s) == DspSlotValue(b, s);
        }
        EXPECT_TRUE(isA || isB);
    }
}

TEST(DspTable, MaskSelectsGenericOnly) {
    SetCpuFeatureMask(0);
    DspTable t{};
    InitDspTable(t);
    SetCpuFeatureMask(~0u);
    DspTable generic = Built(0);
    for (int s = 0; s < kDspSlotCount; ++s) EXPECT_EQ(DspSlotValue(t, s), DspSlotValue(generic, s)) << s;
}

TEST(DspTable, ProcessTableBuiltOnceForThisProcessor) {
    InitDspTable(g_DspTable);
    DspTable expected = Built(DetectCpuFeatures());
    for (int s = 0; s < kDspSlotCount; ++s)
        EXPECT_EQ(DspSlotValue(g_DspTable, s), DspSlotValue(expected, s)) << DspSlotName(s);
    // Every detection result carries the ARMv6 bit, so the evaluators are empty
    // unless NEON was found.
    if (!(DetectCpuFeatures() & kCpuFeatureNeon)) {
        EXPECT_EQ(g_DspTable.evalIntra4x4, nullptr);
    }
}

TEST(DspTable, SlotNames) {
    EXPECT_STREQ(DspSlotName(18), "CopyBlock8");
    EXPECT_STREQ(DspSlotName(25), "Sad_16");
    EXPECT_STREQ(DspSlotName(67), "McChroma_2");
    EXPECT_STREQ(DspSlotName(95), "Yuv420ToRgb565");
    EXPECT_STREQ(DspSlotName(96), "?");
    EXPECT_STREQ(DspSlotName(-1), "?");
    std::set<std::string> names;
    for (int s = 16; s < kDspSlotCount; ++s) names.insert(DspSlotName(s));
    EXPECT_EQ(names.size(), size_t(kDspSlotCount - 16));
}
