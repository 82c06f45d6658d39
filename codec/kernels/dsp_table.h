#pragma once
// The process-wide table of pixel kernels. 96 machine-word slots: 0-15 stay
// null, 16 is the built flag, 17-95 hold one kernel entry each. The struct
// keeps that numbering (static_asserts in dsp_table.cpp), so a slot number
// and a member name always name the same word.
//
// Forms. Every slot has a generic form; some have ARMv6 (SIMD32) and NEON
// forms, built only for ARM. The table is built generic first, then the
// ARMv6 overlay (slots 23-43; it also empties 57, 59, 61 and 63), then the
// NEON overlay (every slot but 60 and 61).
//
// Families. Each kernel family lives in one file per form and fills its own
// slots through one function per form:
//   generic/<family>.cpp        void Init<Family>KernelsC(DspTable&)
//   armv6/<family>_armv6.cpp    void Init<Family>KernelsArmV6(DspTable&)
//   neon/<family>_neon.cpp      void Init<Family>KernelsNeon(DspTable&)
// dsp_table.cpp calls them in that order. A family that is not built yet
// leaves its slots null.
//
// Alignment. Generic and ARMv6 forms ask no alignment of any pointer or
// stride. NEON forms need the destination (or cur) aligned to the block
// width and a stride that keeps it so, as each family's header states.

#include <cstddef>
#include <cstdint>

namespace VELTO {

namespace Dsp {

// Block copy and averaging (17-22, 92).
using CopyBlockFn = void (*)(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride,
                             int32_t height);
using AverageBlockFn = void (*)(uint8_t* dst, int32_t dstStride, const uint8_t* srcA, const uint8_t* srcB,
                                int32_t srcStride, int32_t height);
using DeinterleaveBlockFn = void (*)(uint8_t* dstEven, uint8_t* dstOdd, int32_t dstStride, const uint8_t* src,
                                     int32_t srcStride);

// Distortion (23-34, 44-55). Satd/Sa8d/Ssd share SadFn, SatdAvg shares SadAvgFn.
using SadFn = uint32_t (*)(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                           int32_t height);
using SadX3Fn = void (*)(const uint8_t* cur, int32_t curStride, const uint8_t* ref0, const uint8_t* ref1,
                         const uint8_t* ref2, int32_t refStride, int32_t height, uint32_t* sads);
using SadX4Fn = void (*)(const uint8_t* cur, int32_t curStride, const uint8_t* ref0, const uint8_t* ref1,
                         const uint8_t* ref2, const uint8_t* ref3, int32_t refStride, int32_t height,
                         uint32_t* sads);
using SadAvgFn = uint32_t (*)(const uint8_t* cur, int32_t curStride, const uint8_t* refA, const uint8_t* refB,
                              int32_t refStride, int32_t height);

// Motion search (35-43).
using SadPartitions1Fn = uint32_t (*)(const uint8_t* cur, int32_t curStride, const uint8_t* ref,
                                      int32_t refStride, uint32_t candidateId, uint32_t* bestIds,
                                      uint16_t* bestCosts);
using SadPartitions3Fn = void (*)(const uint8_t* cur, int32_t curStride, const uint8_t* ref0,
                                  const uint8_t* ref1, const uint8_t* ref2, int32_t refStride,
                                  const uint32_t* candidateIds, uint32_t* bestIds, uint16_t* bestCosts,
                                  uint32_t* sads);
using SadPartitions4Fn = void (*)(const uint8_t* cur, int32_t curStride, const uint8_t* ref0,
                                  const uint8_t* ref1, const uint8_t* ref2, const uint8_t* ref3,
                                  int32_t refStride, const uint32_t* candidateIds, uint32_t* bestIds,
                                  uint16_t* bestCosts, uint32_t* sads);
// cur is read with a stride of 32; planes are the full-sample plane and the
// three half-sample planes, all at sample (0, 0) and sharing refStride.
using SubpelSearchFn = void (*)(const uint8_t* cur, const uint8_t* const* planes, int32_t refStride,
                                int32_t height, int32_t x, int32_t y, uint16_t* costs);

// Intra prediction (56-63). dst may equal src.
using PredIntraFn = void (*)(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride,
                             int32_t mode, uint32_t neighbours);
using EvalIntraFn = void (*)(uint8_t* scratch, const uint8_t* src, int32_t srcStride, uint32_t neighbours,
                             const uint8_t* cur, int32_t curStride, uint32_t* costs);

// Interpolation and weighted prediction (64-74).
using McLumaFn = void (*)(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride,
                          int32_t xFrac, int32_t yFrac, int32_t height);
using McChromaFn = int32_t (*)(const uint8_t* srcCb, const uint8_t* srcCr, int32_t srcStride, uint8_t* dstCb,
                               uint8_t* dstCr, int32_t dstStride, const uint8_t* weights, int32_t height);
// planes[0] is read, planes[1..3] are written.
using HalfpelPlanesFn = void (*)(uint8_t* const* planes, int32_t width, int32_t height, int32_t stride);
using WeightedPredFn = void (*)(uint8_t* block, int32_t stride, int32_t logWD, int32_t weight, int32_t offset,
                                int32_t height);

// Transform and quantisation (75-85).
using ForwardTransformQuant4x4Fn = int32_t (*)(const uint8_t* cur, int32_t curStride, const uint8_t* pred,
                                               int32_t predStride, int32_t qp, int32_t sel, int16_t* coef,
                                               int16_t* dcOut);
using ForwardTransformQuantQuadFn = void (*)(const uint8_t* cur, int32_t curStride, const uint8_t* pred,
                                             int32_t predStride, int32_t qp, int16_t* coef, int8_t* last,
                                             int32_t sel, int16_t* dcTop, int16_t* dcBottom);
using Dequant4x4Fn = void (*)(const int16_t* coef, const int16_t* dcIn, int32_t qp, const uint8_t* pred,
                              int32_t predStride, uint8_t* dst, int32_t dstStride, int32_t hasAc);
using ForwardTransformQuant8x8Fn = int32_t (*)(const uint8_t* cur, int32_t curStride, const uint8_t* pred,
                                               int32_t predStride, int32_t qp, int32_t sel, int16_t* coef);
using Dequant8x8Fn = void (*)(const int16_t* coef, int32_t qp, const uint8_t* pred, int32_t predStride,
                              uint8_t* dst, int32_t dstStride, int32_t hasAc);
using ForwardTransformQuantLumaDcFn = int32_t (*)(int16_t* dc, int32_t qp);
using DequantLumaDcFn = void (*)(int16_t* dc, int32_t qp);
using InverseTransformAddFn = void (*)(int16_t* coef, uint8_t* block, int32_t stride);

// Deblocking (86-91). mv holds (x, y) pairs of quarter samples.
using DeblockMbFn = void (*)(uint8_t* pix, int32_t stride, const uint8_t* alpha, const uint8_t* beta,
                             const uint8_t* tc0, const uint8_t* bS);
using DeblockTc0Fn = void (*)(uint8_t* tc0, const uint8_t* bS, const uint8_t* rowCur, const uint8_t* rowLeft,
                              const uint8_t* rowTop);
using DeblockStrengthsFn = int32_t (*)(uint8_t* bS, const uint8_t* nonZero, const int8_t* refIdx,
                                       const int16_t* mv);
using DeblockEdgeStrengthsFn = void (*)(uint8_t* bS, const uint8_t* nonZero, const int8_t* refIdx,
                                        const int16_t* mv, uint32_t* orOut);

// Planes (93-95).
using TransformPlaneFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                                  int32_t srcStride, int32_t dstStride, int32_t mode);
using SplitTransformPlaneFn = void (*)(const uint8_t* src, uint8_t* const* dstPlanes, int32_t width,
                                       int32_t height, int32_t srcStride, int32_t dstStride, int32_t mode);
using Yuv420ToRgb565Fn = void (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                                  int32_t width, int32_t height, int32_t yStride, int32_t uvStride,
                                  int32_t dstStride);

}  // namespace Dsp

// Slot numbers of the first member of each family; the member for block
// width w is base + (w >> 3) (weighted prediction: 72 + (w >> 3) for luma,
// 71 + (chroma width >> 2) for chroma).
enum DspSlot : int {
    kSlotBuilt = 16,
    kSlotCopyBlock = 17,
    kSlotAverageBlock = 20,
    kSlotSad = 23,
    kSlotSadX3 = 26,
    kSlotSadX4 = 29,
    kSlotSadAvg = 32,
    kSlotSadPartitions1 = 35,
    kSlotSadPartitions3 = 36,
    kSlotSadPartitions4 = 37,
    kSlotHalfpelSearch = 38,
    kSlotQpelSearch = 41,
    kSlotSatd = 44,
    kSlotSatdAvg = 47,
    kSlotSa8d = 50,
    kSlotSsd = 53,
    kSlotPredIntra16x16 = 56,
    kSlotEvalIntra16x16 = 57,
    kSlotPredIntra4x4 = 58,
    kSlotEvalIntra4x4 = 59,
    kSlotPredIntra8x8 = 60,
    kSlotEvalIntra8x8 = 61,
    kSlotPredIntraChroma = 62,
    kSlotEvalIntraChroma = 63,
    kSlotMcLuma = 64,
    kSlotMcChroma = 67,
    kSlotHalfpelPlanes = 70,
    kSlotWeightedPred = 71,
    kSlotForwardTransformQuant4x4 = 75,
    kSlotForwardTransformQuantQuad = 76,
    kSlotDequant4x4 = 77,
    kSlotForwardTransformQuant8x8 = 78,
    kSlotDequant8x8 = 79,
    kSlotForwardTransformQuantLumaDc = 80,
    kSlotDequantLumaDc = 81,
    kSlotInverseTransformAdd4x4 = 82,
    kSlotInverseTransformAddDc4x4 = 83,
    kSlotInverseTransformAdd8x8 = 84,
    kSlotInverseTransformAddDc8x8 = 85,
    kSlotDeblockLumaMb = 86,
    kSlotDeblockChromaMb = 87,
    kSlotDeblockLumaTc0 = 88,
    kSlotDeblockChromaTc0 = 89,
    kSlotDeblockStrengths = 90,
    kSlotDeblockEdgeStrengths = 91,
    kSlotDeinterleaveBlock8x8 = 92,
    kSlotTransformPlane = 93,
    kSlotSplitTransformPlane = 94,
    kSlotYuv420ToRgb565 = 95,
    kDspSlotCount = 96,
};

struct DspTable {
    void* unused[16];                      // 0-15: never set
    uintptr_t built;                       // 16: 0 until built, then 1; written only by InitDspTable*
    Dsp::CopyBlockFn copyBlock[3];         // 17-19: 4, 8, 16 wide
    Dsp::AverageBlockFn averageBlock[3];   // 20-22
    Dsp::SadFn sad[3];                     // 23-25
    Dsp::SadX3Fn sadX3[3];                 // 26-28
    Dsp::SadX4Fn sadX4[3];                 // 29-31
    Dsp::SadAvgFn sadAvg[3];               // 32-34
    Dsp::SadPartitions1Fn sadPartitions1;  // 35
    Dsp::SadPartitions3Fn sadPartitions3;  // 36
    Dsp::SadPartitions4Fn sadPartitions4;  // 37
    Dsp::SubpelSearchFn halfpelSearch[3];  // 38-40
    Dsp::SubpelSearchFn qpelSearch[3];     // 41-43
    Dsp::SadFn satd[3];                    // 44-46
    Dsp::SadAvgFn satdAvg[3];              // 47-49
    Dsp::SadFn sa8d[3];                    // 50-52 (the 4-wide member returns 0)
    Dsp::SadFn ssd[3];                     // 53-55
    Dsp::PredIntraFn predIntra16x16;       // 56
    Dsp::EvalIntraFn evalIntra16x16;       // 57: may be null
    Dsp::PredIntraFn predIntra4x4;         // 58
    Dsp::EvalIntraFn evalIntra4x4;         // 59: may be null
    Dsp::PredIntraFn predIntra8x8;         // 60
    Dsp::EvalIntraFn evalIntra8x8;         // 61: may be null
    Dsp::PredIntraFn predIntraChroma;      // 62
    Dsp::EvalIntraFn evalIntraChroma;      // 63: may be null
    Dsp::McLumaFn mcLuma[3];               // 64-66: 4, 8, 16 wide
    Dsp::McChromaFn mcChroma[3];           // 67-69: 2, 4, 8 wide
    Dsp::HalfpelPlanesFn halfpelPlanes;    // 70
    Dsp::WeightedPredFn weightedPred[4];   // 71-74: 2, 4, 8, 16 wide
    Dsp::ForwardTransformQuant4x4Fn forwardTransformQuant4x4;        // 75
    Dsp::ForwardTransformQuantQuadFn forwardTransformQuantQuad;      // 76
    Dsp::Dequant4x4Fn dequant4x4;                                    // 77
    Dsp::ForwardTransformQuant8x8Fn forwardTransformQuant8x8;        // 78
    Dsp::Dequant8x8Fn dequant8x8;                                    // 79
    Dsp::ForwardTransformQuantLumaDcFn forwardTransformQuantLumaDc;  // 80
    Dsp::DequantLumaDcFn dequantLumaDc;                              // 81
    Dsp::InverseTransformAddFn inverseTransformAdd4x4;               // 82
    Dsp::InverseTransformAddFn inverseTransformAddDc4x4;             // 83
    Dsp::InverseTransformAddFn inverseTransformAdd8x8;               // 84
    Dsp::InverseTransformAddFn inverseTransformAddDc8x8;             // 85
    Dsp::DeblockMbFn deblockLumaMb;                                  // 86
    Dsp::DeblockMbFn deblockChromaMb;                                // 87
    Dsp::DeblockTc0Fn deblockLumaTc0;                                // 88
    Dsp::DeblockTc0Fn deblockChromaTc0;                              // 89
    Dsp::DeblockStrengthsFn deblockStrengths;                        // 90
    Dsp::DeblockEdgeStrengthsFn deblockEdgeStrengths;                // 91
    Dsp::DeinterleaveBlockFn deinterleaveBlock8x8;                   // 92
    Dsp::TransformPlaneFn transformPlane;                            // 93
    Dsp::SplitTransformPlaneFn splitTransformPlane;                  // 94
    Dsp::Yuv420ToRgb565Fn yuv420ToRgb565;                            // 95
};

// The one process-wide table; zero until the first codec context builds it.
extern DspTable g_DspTable;

// Fills the generic form of every slot 17-95 and sets the built flag, unless
// the table is already built.
void InitDspTableC(DspTable& table);

// Builds the table for this processor (DetectCpuFeatures() masked by
// CpuFeatureMask()) and stores it into table unless table is already built.
// Safe to call from several threads at once: the store happens once and the
// flag is published with release order.
void InitDspTable(DspTable& table);

// As InitDspTable with the feature set given.
void InitDspTableFor(DspTable& table, uint32_t features);

// Overwrites out with the table for the feature set given, whether or not it
// was built (tests and benchmarks compare the forms this way).
void BuildDspTable(DspTable& out, uint32_t features);

// True once the built flag of table reads 1 (acquire).
bool IsDspTableBuilt(const DspTable& table);

// Word n (0-95) of the table, as stored; 0 for a null entry.
uintptr_t DspSlotValue(const DspTable& table, int slot);

// "CopyBlock8", "Sad_16", ...; "unused" for 0-15, "Built" for 16, "?" outside 0-95.
const char* DspSlotName(int slot);

// NEON fill functions are defined with VELTO_NEON_FILL: they only store
// addresses and must run on any processor (tests build NEON tables on
// processors without NEON), so the compiler may not vectorise them.
#if defined(__arm__) && defined(__ARM_NEON)
#define VELTO_NEON_FILL __attribute__((target("fpu=vfpv3-d16")))
#else
#define VELTO_NEON_FILL
#endif

// Fills the three members of a 4/8/16-wide family from one kernel template.
#define VELTO_FILL_WIDTHS(slots, kernel) \
    ((slots)[0] = kernel<4>, (slots)[1] = kernel<8>, (slots)[2] = kernel<16>)

// Fill functions of the kernel families; each writes only its own slots and
// is called from FillGeneric / OverlayArmV6 / OverlayNeon in dsp_table.cpp.
void InitCopyKernelsC(DspTable& t);
void InitSadKernelsC(DspTable& t);
void InitSearchKernelsC(DspTable& t);
void InitTransformKernelsC(DspTable& t);
void InitDeblockKernelsC(DspTable& t);
void InitIntraKernelsC(DspTable& t);
void InitMcKernelsC(DspTable& t);
void InitWeightedKernelsC(DspTable& t);
void InitPlaneKernelsC(DspTable& t);
#if defined(VELTO_ARM_KERNELS)
void InitSadKernelsArmV6(DspTable& t);
void InitSearchKernelsArmV6(DspTable& t);
void InitCopyKernelsNeon(DspTable& t);
void InitSadKernelsNeon(DspTable& t);
void InitSearchKernelsNeon(DspTable& t);
void InitTransformKernelsNeon(DspTable& t);
void InitDeblockKernelsNeon(DspTable& t);
void InitWeightedKernelsNeon(DspTable& t);
void InitMcChromaKernelsNeon(DspTable& t);
void InitMcLumaKernelsNeon(DspTable& t);
void InitIntraKernelsNeon(DspTable& t);
void InitPlaneKernelsNeon(DspTable& t);
#endif

}  // namespace VELTO
