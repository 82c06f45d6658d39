#pragma once
// Residual kernels: forward transform and quantisation for the encoder,
// dequantisation, inverse transforms and reconstruction for both codecs.
// Coefficient blocks are int16 in raster order (index 4i + j / 8i + j, row i
// the vertical frequency). The NEON forms need 16-byte aligned coefficient
// blocks, 4-byte aligned rows for 4x4 blocks and 8-byte aligned rows for 8x8
// areas.
#include <cstdint>

namespace VELTO::Dsp {

// Generic forms.
int32_t ForwardTransformQuant4x4(const uint8_t* cur, int32_t curStride, const uint8_t* pred,
                                 int32_t predStride, int32_t qp, int32_t sel, int16_t* coef, int16_t* dcOut);
void ForwardTransformQuantQuad(const uint8_t* cur, int32_t curStride, const uint8_t* pred, int32_t predStride,
                               int32_t qp, int16_t* coef, int8_t* last, int32_t sel, int16_t* dcTop,
                               int16_t* dcBottom);
void Dequant4x4(const int16_t* coef, const int16_t* dcIn, int32_t qp, const uint8_t* pred, int32_t predStride,
                uint8_t* dst, int32_t dstStride, int32_t hasAc);
int32_t ForwardTransformQuant8x8(const uint8_t* cur, int32_t curStride, const uint8_t* pred,
                                 int32_t predStride, int32_t qp, int32_t sel, int16_t* coef);
void Dequant8x8(const int16_t* coef, int32_t qp, const uint8_t* pred, int32_t predStride, uint8_t* dst,
                int32_t dstStride, int32_t hasAc);
int32_t ForwardTransformQuantLumaDc(int16_t* dc, int32_t qp);
void DequantLumaDc(int16_t* dc, int32_t qp);
void InverseTransformAdd4x4(int16_t* coef, uint8_t* block, int32_t stride);
void InverseTransformAddDc4x4(int16_t* coef, uint8_t* block, int32_t stride);
void InverseTransformAdd8x8(int16_t* coef, uint8_t* block, int32_t stride);
void InverseTransformAddDc8x8(int16_t* coef, uint8_t* block, int32_t stride);

// Shared routines of the generic forms. The full inverses add the rounding
// term 32 to coef[0] of the array they are given; the DC forms leave it.
void AddInverse4x4(uint8_t* dst, int32_t dstStride, int16_t* coef, const uint8_t* pred, int32_t predStride);
void AddInverse8x8(uint8_t* dst, int32_t dstStride, int16_t* coef, const uint8_t* pred, int32_t predStride);
void AddInverseDc4x4(uint8_t* dst, int32_t dstStride, const int16_t* coef, const uint8_t* pred,
                     int32_t predStride);
void AddInverseDc8x8(uint8_t* dst, int32_t dstStride, const int16_t* coef, const uint8_t* pred,
                     int32_t predStride);
int32_t LastSignificant4x4(const int16_t* coef);  // last non-zero scan position, or -1

#if defined(VELTO_ARM_KERNELS)
// NEON forms. ForwardTransformQuantQuadNeon writes both DC destinations when
// dcTop is given; the DC-only inverses clear coefficients 0 to 7.
int32_t ForwardTransformQuant4x4Neon(const uint8_t* cur, int32_t curStride, const uint8_t* pred,
                                     int32_t predStride, int32_t qp, int32_t sel, int16_t* coef,
                                     int16_t* dcOut);
void ForwardTransformQuantQuadNeon(const uint8_t* cur, int32_t curStride, const uint8_t* pred,
                                   int32_t predStride, int32_t qp, int16_t* coef, int8_t* last, int32_t sel,
                                   int16_t* dcTop, int16_t* dcBottom);
void Dequant4x4Neon(const int16_t* coef, const int16_t* dcIn, int32_t qp, const uint8_t* pred,
                    int32_t predStride, uint8_t* dst, int32_t dstStride, int32_t hasAc);
int32_t ForwardTransformQuant8x8Neon(const uint8_t* cur, int32_t curStride, const uint8_t* pred,
                                     int32_t predStride, int32_t qp, int32_t sel, int16_t* coef);
void Dequant8x8Neon(const int16_t* coef, int32_t qp, const uint8_t* pred, int32_t predStride, uint8_t* dst,
                    int32_t dstStride, int32_t hasAc);
int32_t ForwardTransformQuantLumaDcNeon(int16_t* dc, int32_t qp);
void DequantLumaDcNeon(int16_t* dc, int32_t qp);
void InverseTransformAdd4x4Neon(int16_t* coef, uint8_t* block, int32_t stride);
void InverseTransformAddDc4x4Neon(int16_t* coef, uint8_t* block, int32_t stride);
void InverseTransformAdd8x8Neon(int16_t* coef, uint8_t* block, int32_t stride);
void InverseTransformAddDc8x8Neon(int16_t* coef, uint8_t* block, int32_t stride);
#endif

}  // namespace VELTO::Dsp
