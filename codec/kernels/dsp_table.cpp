/*
 * Assembles kernel tables in a local copy, generic forms first and then the ARMv6 and NEON
 * overlays, so that later layers replace earlier entries. StoreOnce moves a finished copy into a
 * shared table under a mutex and sets the built flag last. Readers that see the flag through
 * IsDspTableBuilt therefore also see the slots. The layout checks matter because some functions
 * address the struct as an array of words.
 */
#include "dsp_table.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "cpu_features.h"

namespace VELTO {

// Static storage starts as zeros, so the flag reads 0 before any initialisation code runs.
DspTable g_DspTable;

namespace {

constexpr size_t kWord = sizeof(void*);
// Slot n lies at byte n * kWord only while data words and function pointers have the same size and
// the struct has no padding.
static_assert(sizeof(uintptr_t) == kWord);
static_assert(sizeof(Dsp::SadFn) == kWord);
static_assert(sizeof(DspTable) == kDspSlotCount * kWord);

// Ties a member to its slot number at compile time: sad at slot 23 must start at byte 92 with
// 4-byte words, or 184 with 8-byte words.
#define VELTO_SLOT_AT(member, slot) static_assert(offsetof(DspTable, member) == (slot)*kWord, #member)
VELTO_SLOT_AT(built, kSlotBuilt);
VELTO_SLOT_AT(copyBlock, kSlotCopyBlock);
VELTO_SLOT_AT(averageBlock, kSlotAverageBlock);
VELTO_SLOT_AT(sad, kSlotSad);
VELTO_SLOT_AT(sadX3, kSlotSadX3);
VELTO_SLOT_AT(sadX4, kSlotSadX4);
VELTO_SLOT_AT(sadAvg, kSlotSadAvg);
VELTO_SLOT_AT(sadPartitions1, kSlotSadPartitions1);
VELTO_SLOT_AT(sadPartitions3, kSlotSadPartitions3);
VELTO_SLOT_AT(sadPartitions4, kSlotSadPartitions4);
VELTO_SLOT_AT(halfpelSearch, kSlotHalfpelSearch);
VELTO_SLOT_AT(qpelSearch, kSlotQpelSearch);
VELTO_SLOT_AT(satd, kSlotSatd);
VELTO_SLOT_AT(satdAvg, kSlotSatdAvg);
VELTO_SLOT_AT(sa8d, kSlotSa8d);
VELTO_SLOT_AT(ssd, kSlotSsd);
VELTO_SLOT_AT(predIntra16x16, kSlotPredIntra16x16);
VELTO_SLOT_AT(evalIntra16x16, kSlotEvalIntra16x16);
VELTO_SLOT_AT(predIntra4x4, kSlotPredIntra4x4);
VELTO_SLOT_AT(evalIntra4x4, kSlotEvalIntra4x4);
VELTO_SLOT_AT(predIntra8x8, kSlotPredIntra8x8);
VELTO_SLOT_AT(evalIntra8x8, kSlotEvalIntra8x8);
VELTO_SLOT_AT(predIntraChroma, kSlotPredIntraChroma);
VELTO_SLOT_AT(evalIntraChroma, kSlotEvalIntraChroma);
VELTO_SLOT_AT(mcLuma, kSlotMcLuma);
VELTO_SLOT_AT(mcChroma, kSlotMcChroma);
VELTO_SLOT_AT(halfpelPlanes, kSlotHalfpelPlanes);
VELTO_SLOT_AT(weightedPred, kSlotWeightedPred);
VELTO_SLOT_AT(forwardTransformQuant4x4, kSlotForwardTransformQuant4x4);
VELTO_SLOT_AT(forwardTransformQuantQuad, kSlotForwardTransformQuantQuad);
VELTO_SLOT_AT(dequant4x4, kSlotDequant4x4);
VELTO_SLOT_AT(forwardTransformQuant8x8, kSlotForwardTransformQuant8x8);
VELTO_SLOT_AT(dequant8x8, kSlotDequant8x8);
VELTO_SLOT_AT(forwardTransformQuantLumaDc, kSlotForwardTransformQuantLumaDc);
VELTO_SLOT_AT(dequantLumaDc, kSlotDequantLumaDc);
VELTO_SLOT_AT(inverseTransformAdd4x4, kSlotInverseTransformAdd4x4);
VELTO_SLOT_AT(inverseTransformAddDc4x4, kSlotInverseTransformAddDc4x4);
VELTO_SLOT_AT(inverseTransformAdd8x8, kSlotInverseTransformAdd8x8);
VELTO_SLOT_AT(inverseTransformAddDc8x8, kSlotInverseTransformAddDc8x8);
VELTO_SLOT_AT(deblockLumaMb, kSlotDeblockLumaMb);
VELTO_SLOT_AT(deblockChromaMb, kSlotDeblockChromaMb);
VELTO_SLOT_AT(deblockLumaTc0, kSlotDeblockLumaTc0);
VELTO_SLOT_AT(deblockChromaTc0, kSlotDeblockChromaTc0);
VELTO_SLOT_AT(deblockStrengths, kSlotDeblockStrengths);
VELTO_SLOT_AT(deblockEdgeStrengths, kSlotDeblockEdgeStrengths);
VELTO_SLOT_AT(deinterleaveBlock8x8, kSlotDeinterleaveBlock8x8);
VELTO_SLOT_AT(transformPlane, kSlotTransformPlane);
VELTO_SLOT_AT(splitTransformPlane, kSlotSplitTransformPlane);
VELTO_SLOT_AT(yuv420ToRgb565, kSlotYuv420ToRgb565);
#undef VELTO_SLOT_AT

// The flag stays a plain word, which keeps DspTable copyable by assignment; atomic access is added
// here. The const_cast lets a const table be read, so store only through tables that are not
// const.
std::atomic_ref<uintptr_t> BuiltFlag(const DspTable& table) {
    return std::atomic_ref<uintptr_t>(const_cast<uintptr_t&>(table.built));
}

// Shared by the stores to every table, not just g_DspTable.
std::mutex g_buildMutex;

// Runs before the overlays, because a slot without a faster form keeps what is stored here.
void FillGeneric(DspTable& w) {
    InitCopyKernelsC(w);
    InitSadKernelsC(w);
    InitSearchKernelsC(w);
    InitTransformKernelsC(w);
    InitDeblockKernelsC(w);
    InitIntraKernelsC(w);
    InitMcKernelsC(w);
    InitWeightedKernelsC(w);
    InitPlaneKernelsC(w);
}

// Without VELTO_ARM_KERNELS this still empties the four evaluator slots. It has to precede
// OverlayNeon, or it would erase evaluators stored there.
void OverlayArmV6(DspTable& w) {
#if defined(VELTO_ARM_KERNELS)
    InitSadKernelsArmV6(w);
    InitSearchKernelsArmV6(w);
#endif
    // The intra evaluators exist as NEON forms only; callers take their
    // per-mode path when these are null.
    w.evalIntra16x16 = nullptr;
    w.evalIntra4x4 = nullptr;
    w.evalIntra8x8 = nullptr;
    w.evalIntraChroma = nullptr;
}

// Does nothing without VELTO_ARM_KERNELS, even when the NEON bit is set.
void OverlayNeon([[maybe_unused]] DspTable& w) {
#if defined(VELTO_ARM_KERNELS)
    InitCopyKernelsNeon(w);
    InitSadKernelsNeon(w);
    InitSearchKernelsNeon(w);
    InitTransformKernelsNeon(w);
    InitDeblockKernelsNeon(w);
    InitWeightedKernelsNeon(w);
    InitMcChromaKernelsNeon(w);
    InitMcLumaKernelsNeon(w);
    InitIntraKernelsNeon(w);
    InitPlaneKernelsNeon(w);
#endif
}

// Copies every slot but the flag, then publishes the flag.
void StoreOnce(DspTable& table, const DspTable& work) {
    std::lock_guard<std::mutex> lock(g_buildMutex);
    // Tested again under the lock: two threads may both have built a copy, and the second to
    // arrive must leave the first one's entries alone.
    if (BuiltFlag(table).load(std::memory_order_acquire) != 0) return;
    auto* dst = reinterpret_cast<unsigned char*>(&table);
    auto* src = reinterpret_cast<const unsigned char*>(&work);
    constexpr size_t flagAt = offsetof(DspTable, built);
    // Two copies go around the flag, which work may already hold as 1. Copying the whole struct
    // could show readers a set flag before the slots after it are written. With 4-byte words the
    // flag is at byte 64 and the second copy moves the 79 words from byte 68.
    std::memcpy(dst, src, flagAt);
    std::memcpy(dst + flagAt + kWord, src + flagAt + kWord, sizeof(DspTable) - flagAt - kWord);
    // The release store pairs with the acquire load in IsDspTableBuilt and makes the copied slots
    // visible first.
    BuiltFlag(table).store(1, std::memory_order_release);
}

// clang-format off
constexpr const char* kSlotNames[kDspSlotCount] = {
    "unused", "unused", "unused", "unused", "unused", "unused", "unused", "unused",
    "unused", "unused", "unused", "unused", "unused", "unused", "unused", "unused",
    "Built", "CopyBlock4", "CopyBlock8", "CopyBlock16", "AverageBlock4", "AverageBlock8", "AverageBlock16",
    "Sad_4", "Sad_8", "Sad_16", "SadX3_4", "SadX3_8", "SadX3_16", "SadX4_4", "SadX4_8", "SadX4_16",
    "SadAvg_4", "SadAvg_8", "SadAvg_16", "SadPartitions16x16_1", "SadPartitions16x16_3",
    "SadPartitions16x16_4", "HalfpelSearch_4", "HalfpelSearch_8", "HalfpelSearch_16", "QpelSearch_4",
    "QpelSearch_8", "QpelSearch_16", "Satd_4", "Satd_8", "Satd_16", "SatdAvg_4", "SatdAvg_8", "SatdAvg_16",
    "Sa8d_4", "Sa8d_8", "Sa8d_16", "Ssd_4", "Ssd_8", "Ssd_16", "PredIntra16x16", "EvalIntra16x16",
    "PredIntra4x4", "EvalIntra4x4", "PredIntra8x8", "EvalIntra8x8", "PredIntraChroma", "EvalIntraChroma",
    "McLuma_4", "McLuma_8", "McLuma_16", "McChroma_2", "McChroma_4", "McChroma_8", "HalfpelPlanes",
    "WeightedPred_2", "WeightedPred_4", "WeightedPred_8", "WeightedPred_16", "ForwardTransformQuant4x4",
    "ForwardTransformQuantQuad", "Dequant4x4", "ForwardTransformQuant8x8", "Dequant8x8",
    "ForwardTransformQuantLumaDc", "DequantLumaDc", "InverseTransformAdd4x4", "InverseTransformAddDc4x4",
    "InverseTransformAdd8x8", "InverseTransformAddDc8x8", "DeblockLumaMb", "DeblockChromaMb",
    "DeblockLumaTc0", "DeblockChromaTc0", "DeblockStrengths", "DeblockEdgeStrengths",
    "DeinterleaveBlock8x8", "TransformPlane", "SplitTransformPlane", "Yuv420ToRgb565",
};
// clang-format on
static_assert(sizeof(kSlotNames) / sizeof(kSlotNames[0]) == kDspSlotCount);

}  // namespace

// The final assignment is not atomic and takes no lock, so no other thread may use out meanwhile.
// The feature bits are tested independently: NEON without ARMv6 skips the step that empties the
// evaluators.
void BuildDspTable(DspTable& out, uint32_t features) {
    DspTable work{};
    FillGeneric(work);
    if (features & kCpuFeatureArmV6) OverlayArmV6(work);
    if (features & kCpuFeatureNeon) OverlayNeon(work);
    work.built = 1;
    out = work;
}

void InitDspTableC(DspTable& table) {
    if (IsDspTableBuilt(table)) return;
    // work.built stays 0 here, which is harmless because StoreOnce skips that word and sets the
    // flag itself.
    DspTable work{};
    FillGeneric(work);
    StoreOnce(table, work);
}

void InitDspTableFor(DspTable& table, uint32_t features) {
    // Needs no initialiser, as BuildDspTable assigns the whole struct.
    DspTable work;
    BuildDspTable(work, features);
    if (IsDspTableBuilt(table)) return;
    StoreOnce(table, work);
}

// Detected features 0x30000 with mask 0x10000 leave 0x10000, so only the ARMv6 overlay is applied.
void InitDspTable(DspTable& table) { InitDspTableFor(table, DetectCpuFeatures() & CpuFeatureMask()); }

bool IsDspTableBuilt(const DspTable& table) { return BuiltFlag(table).load(std::memory_order_acquire) != 0; }

uintptr_t DspSlotValue(const DspTable& table, int slot) {
    // Checked before any address is formed, since slot scales directly into a byte offset.
    if (slot < 0 || slot >= kDspSlotCount) return 0;
    uintptr_t v;
    // Copies the bytes because the word may hold a function pointer. Slot 24 is sad[1], at byte 96
    // with 4-byte words.
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&table) + slot * kWord, kWord);
    return v;
}

const char* DspSlotName(int slot) {
    if (slot < 0 || slot >= kDspSlotCount) return "?";
    // Names are found by position, so kSlotNames must follow the order of the struct; its
    // static_assert covers the count only.
    return kSlotNames[slot];
}

}  // namespace VELTO
