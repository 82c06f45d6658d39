#pragma once
// One-dimensional bilinear resampling kernels driven by a ScaleData record:
// a source run, a destination run, a 16.16 step and start, an edge rule for
// positions outside the run, a pixel layout and an opacity. Colour kernels
// write 4-byte A, R, G, B pixels, alpha kernels single alpha bytes. Also the
// smoothing (low-pass) subsampler and its kernel tables.
#include <cstdint>

#include "brush/XGE_Brush.h"

class XGE_ImageDecoder;
class RAW_Surface;

// Coefficients of one destination pixel. Bilinear: folded source indices i0,
// i1 and Q15 weights w1 = f >> 1 (of i1), w0 = (65536 - f) >> 1 (of i0; 32768
// when f is 0). With a smoothing radius: centre index i0 and the left and
// right extents clipped to the run in w1 and w0. Indices are 32-bit so that
// rows wider than 32767 pixels keep their positions.
struct BilinearIdxCoef {
    int32_t i0;
    int32_t i1;
    int32_t w1;
    int32_t w0;
};

// Source layouts; the effective mode is the mode + 128 whenever the opacity
// is not 0x7FFF.
enum : int32_t {
    XGE_SCALE_RGB = 0,      // 3 bytes R, G, B
    XGE_SCALE_ARGB = 2,     // 4 bytes A, R, G, B
    XGE_SCALE_RGBA = 4,     // 4 bytes R, G, B, A
    XGE_SCALE_RGB_A = 8,    // 3 bytes; alpha output is the opacity
    XGE_SCALE_ARGB_A = 16,  // alpha from byte 0
    XGE_SCALE_RGBA_A = 32,  // alpha from byte 3
    XGE_SCALE_A = 33,       // 1 byte alpha (vertical alpha pass)
    XGE_SCALE_OPACITY = 128,
};

struct ScaleData {
    const uint8_t* source;
    uint8_t* destination;
    int32_t step;   // 16.16 source pixels per destination pixel
    int32_t start;  // 16.16 source position of destination pixel 0
    int32_t sourceLength;
    int32_t count;
    int32_t sourceStride;       // pixels between column samples
    int32_t destinationStride;  // pixels between column outputs
    int16_t opacity;            // Q15
    int32_t mode;
    BilinearIdxCoef* coef;  // count entries for the table-driven kernels
    int32_t reverse;        // index i becomes n - 1 - i after folding
    // Resampler parameters (read by the smoothing subsampler).
    float hScale, hShear, vShear, hOffset, vOffset, vScale;
    int32_t shearShift, verticalOrigin, channels, reverseRows, transposed;
};

// Folds pos >> 16 into the run (periodic or mirror rule, then the reverse flag).
void OfsToIndexPeriodic(const ScaleData* d, int32_t pos, int32_t* out);
void OfsToIndexMirror(const ScaleData* d, int32_t pos, int32_t* out);
int32_t XGE_FoldPeriodic(int32_t i, int32_t n);
int32_t XGE_FoldMirror(int32_t i, int32_t n);

// Fill d->count coefficient entries for the positions start, start + step, ...
void CalcBiLinearPeriodicCoef(ScaleData* d, int radius);
void CalcBiLinearMirrorCoef(ScaleData* d, int radius);

// Colour rows (modes 0, 2, 4 and their opacity forms): table-driven or with
// positions computed per pixel.
void ScaleBiLinearRow(ScaleData* d);
void StretchBiLinearPeriodicRow(ScaleData* d);
void StretchBiLinearMirrorRow(ScaleData* d);
// One column of 4-byte pixels (mode 2): from the coefficient table, or with
// positions computed per pixel.
void ScaleBiLinearCol(ScaleData* d);
void StretchBiLinearPeriodicCol(ScaleData* d);
void StretchBiLinearMirrorCol(ScaleData* d);
// Alpha rows (modes 8, 16, 32 and their opacity forms) and columns (mode 33).
void ScaleBiLinearAlphaRow(ScaleData* d);
void ScaleBiLinearAlphaCol(ScaleData* d);
void StretchBiLinearPeriodicAlphaRow(ScaleData* d);
void StretchBiLinearMirrorAlphaRow(ScaleData* d);
void StretchBiLinearPeriodicAlphaCol(ScaleData* d);
void StretchBiLinearMirrorAlphaCol(ScaleData* d);

// Table-driven converters: destination pixel coef[index] (four pixels for the
// names ending in 4) from the source run src into dst; index advances by the
// pixels done and dst by the bytes written.
typedef void (*XGE_ScaleConverter)(const BilinearIdxCoef*& coef, int& index, const uint8_t*& src, uint8_t*& dst,
                                   int16_t opacity);
void fRgb2ARgb(const BilinearIdxCoef*& coef, int& index, const uint8_t*& src, uint8_t*& dst, int16_t opacity);
void fRgb2ARgb4(const BilinearIdxCoef*& coef, int& index, const uint8_t*& src, uint8_t*& dst, int16_t opacity);
void fARgb2ARgb(const BilinearIdxCoef*& coef, int& index, const uint8_t*& src, uint8_t*& dst, int16_t opacity);
void fARgb2ARgb4(const BilinearIdxCoef*& coef, int& index, const uint8_t*& src, uint8_t*& dst, int16_t opacity);
void fARgb2ARgb80(const BilinearIdxCoef*& coef, int& index, const uint8_t*& src, uint8_t*& dst, int16_t opacity);
void fARgb2ARgb80_4(const BilinearIdxCoef*& coef, int& index, const uint8_t*& src, uint8_t*& dst, int16_t opacity);
void fRgbA2ARgb(const BilinearIdxCoef*& coef, int& index, const uint8_t*& src, uint8_t*& dst, int16_t opacity);
void fRgbA2ARgb4(const BilinearIdxCoef*& coef, int& index, const uint8_t*& src, uint8_t*& dst, int16_t opacity);
void fRgbA2ARgb80(const BilinearIdxCoef*& coef, int& index, const uint8_t*& src, uint8_t*& dst, int16_t opacity);
void fRgb2A(const BilinearIdxCoef*& coef, int& index, const uint8_t*& src, uint8_t*& dst, int16_t opacity);
void fARgb2A4(const BilinearIdxCoef*& coef, int& index, const uint8_t*& src, uint8_t*& dst, int16_t opacity);
void fARgb2A80(const BilinearIdxCoef*& coef, int& index, const uint8_t*& src, uint8_t*& dst, int16_t opacity);
void fARgb2A80_4(const BilinearIdxCoef*& coef, int& index, const uint8_t*& src, uint8_t*& dst, int16_t opacity);
void fRgbA2A4(const BilinearIdxCoef*& coef, int& index, const uint8_t*& src, uint8_t*& dst, int16_t opacity);
void fRgbA2A80(const BilinearIdxCoef*& coef, int& index, const uint8_t*& src, uint8_t*& dst, int16_t opacity);

struct XGE_SmoothTable {
    int size;
    int divisor;
    const uint8_t* kernel2d;  // size x size
    const uint8_t* kernel1d;  // size
    int sum1d;
};
extern const XGE_SmoothTable s3x3, s5x5lowpass, s5x5, s7x7;
const XGE_SmoothTable* GetSmoothTable(float factor);

// The decoder's address of pixel (x, y); null outside the image.
uint8_t* SetScanPtr(XGE_ImageDecoder* image, int x, int y);

// Low-pass subsampling of the image rectangle [x0, x1) x [y0, y1) into the
// surface for strong reduction, from the resampler parameters in `d`.
int SubsampleShortcut(XGE_ImageDecoder* image, RAW_Surface* dest, ScaleData* d, int x0, int x1, int y0, int y1,
                      _XGE_IMAGE_TILE tile);
int SubsampleShortcutSkew(XGE_ImageDecoder* image, RAW_Surface* dest, ScaleData* d, int x0, int x1, int y0, int y1,
                          _XGE_IMAGE_TILE tile);
