#include "kernels/dsp_table.h"

#include <gtest/gtest.h>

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

// Which slots keep the generic form and which are emptied, per feature set.
TEST(DspTable, SlotMapFollowsFeatures) {
    DspTable generic = Built(0);
    DspTable v6 = Built(kArmV6);
    DspTable neon = Built(kNeon);
    for (int s = 17; s < kDspSlotCount; ++s) {
        SCOPED_TRACE(DspSlotName(s));
        if (IsEvaluator(s)) {
            EXPECT_EQ(DspSlotValue(v6, s), 0u);
        } else if (s < 23 || s > 43) {
            EXPECT_EQ(DspSlotValue(v6, s), DspSlotValue(generic, s));
        }
        if (s == 60 || s == 61) {
            EXPECT_EQ(DspSlotValue(neon, s), DspSlotValue(v6, s));
        }
#if !defined(VELTO_ARM_KERNELS)
        // Without ARM forms only the evaluators change.
        if (!IsEvaluator(s)) {
            EXPECT_EQ(DspSlotValue(v6, s), DspSlotValue(generic, s));
            EXPECT_EQ(DspSlotValue(neon, s), DspSlotValue(generic, s));
        }
#endif
    }
    EXPECT_EQ(DspSlotValue(neon, 61), 0u);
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
