#pragma once
// The page output surface: an opaque RGB page in one of six byte layouts at 8
// or 16 bits per channel. At the end of a page its pixels go to a surface
// encoder chosen by output kind, or are handed to the caller
// (ReleaseSurfaceOwnership).
#include <cstdint>

#include "encode/SurfaceEncoder.h"
#include "surface/RasterImageInfo.h"
#include "surface/XGE_Surface.h"

class XGE_DataOutput;

// Byte layouts of the page (c1, c2, c3 are red, green, blue).
enum XGE_PIXEL_FORMAT : int32_t {
    XGE_PIXEL_BGR = 0,      // c3 c2 c1
    XGE_PIXEL_RGB = 1,      // c1 c2 c3
    XGE_PIXEL_XRGB = 2,     // filler c1 c2 c3
    XGE_PIXEL_BGRX = 3,     // c3 c2 c1 filler
    XGE_PIXEL_PLANAR = 4,   // one plane per channel, rows x stride bytes apart
    XGE_PIXEL_RGBX = 5,     // c1 c2 c3 filler
};

// Output kinds of the page surface.
enum : int32_t {
    XGE_OUTPUT_BMP = 0,
    XGE_OUTPUT_TIFF = 1,
    XGE_OUTPUT_JPEG = 2,
    XGE_OUTPUT_PNG = 3,
    XGE_OUTPUT_BITMAP = 6,  // in memory, handed to the caller
};

struct XGE_SurfaceEncoderInfo {
    int32_t kind;
    SurfaceEncoderFactory create;  // null: no encoder
    int32_t pixelFormat;
    const char* defaultName;  // null: none
};

class GenericRGB_Surface : public XGE_Surface {
public:
    static uint32_t m_defaultResX;
    static uint32_t m_defaultResY;
    static float m_defaultWidth;  // inches
    static float m_defaultHeight;
    static int32_t m_defaultOutputFormat;
    static const XGE_SurfaceEncoderInfo m_surfaceEncoders[7];

    // The first table row of an output kind, or null.
    static const XGE_SurfaceEncoderInfo* GetEncoderInfo(int32_t kind);

    explicit GenericRGB_Surface(const char* outputName = nullptr);
    ~GenericRGB_Surface() override;

    void SetOutputFormat(int32_t kind, const void* options);
    void SetOutputName(const char* name);
    void SetPixelFormat(int32_t format);
    // 8 or 16; 0 for any other depth (surface unchanged), else 1.
    int SetColorDepth(uint32_t bits);
    void SetTransformMatrix(const _XGE_MATRIX_REAL* m);
    // Gives the pixel block to the caller, who frees it with free().
    virtual void ReleaseSurfaceOwnership();
    // The page as handed to the caller: pixels, width, rows, stride, bytes per
    // pixel (one sample for the planar layout).
    void GetRasterImageInfo(RasterImageInfo* info);

    XGE_STATUS AllocateSurface() override;
    void ReleaseSurface() override;
    bool IsAllocated() override;
    XGE_STATUS OutputSurface() override;
    XGE_STATUS StartDocument() override;
    XGE_STATUS EndDocument() override;
    XGE_STATUS StartPage() override;
    XGE_STATUS EndPage() override;
    char* GetOutputName() override;

    uint8_t* SetPixel(uint8_t* p, const XGE_NCH_COLOR* colour) override;
    uint8_t* SetPixelAlpha(uint8_t* p, const XGE_NCH_COLOR* colour) override;
    using XGE_Surface::SetPixel;
    using XGE_Surface::SetScanline;
    // Writers keep to the rows and columns held (1 for a row outside).
    XGE_STATUS SetScanline(int x, int y, int count, const XGE_NCH_COLOR* colours, int colourCount) override;
    XGE_STATUS SetScanline(int x, int y, int count, const uint8_t* src, const uint8_t* coverage,
                           bool reverse) override;
    XGE_STATUS SetScanline(int x, int y, int count, const uint16_t* src, const uint8_t* coverage) override;
    XGE_STATUS SetScanline(int x, int y, int count, const XGE_NCH_COLOR* colour,
                           const uint8_t* coverage) override;
    XGE_STATUS SetScanlineAlpha(int x, int y, int count, const XGE_NCH_COLOR* colours, int colourCount) override;
    using XGE_Surface::SetScanlineAlpha;

    int32_t m_formatBytesPerPixel = 3;
    int32_t m_pixelFormat = XGE_PIXEL_BGR;
    char* m_outputName = nullptr;
    SurfaceEncoder* m_encoder = nullptr;
    const void* m_encoderOptions = nullptr;
    int32_t m_outputKind = XGE_OUTPUT_BMP;
    XGE_DataOutput* m_dataOutput = nullptr;  // never set by the engine
    int32_t m_imageStarted = 0;
    bool m_ownsPixels = true;

private:
    // Channels and bytes per pixel of the current format and depth; releases
    // the pixel block when they change.
    void UpdatePixelSize();
    // Writes one pixel of Q15 values (alpha a, channels v) at p.
    void PutQ15(uint8_t* p, int a, const int16_t* v);
    uint8_t* Sample(uint8_t* p, int channel) const;
};
