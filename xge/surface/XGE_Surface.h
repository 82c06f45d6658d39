#pragma once
// The engine's abstract raster target: pixel store, resolution and page
// geometry, scanline and coverage writers, and the document/page/band calls.
#include <cstddef>
#include <cstdint>

#include "geometry/XGE_Geometry.h"

struct XGE_NCH_COLOR;
struct _XGE_RECT_REAL;
struct tag_GlyphIndices;

// Direction of a surface-to-surface copy.
enum XGE_SURFACE_COPY_DIR : int32_t {
    XGE_COPY_TOP_DOWN = 0,
    XGE_COPY_BOTTOM_UP = 1,
    XGE_COPY_TOP_DOWN_MIRRORED = 2,
    XGE_COPY_BOTTOM_UP_MIRRORED = 3,
};

// Largest page side accepted by SetDimensions, in pixels.
inline constexpr uint32_t XGE_MAX_SURFACE_SIDE = 1u << 20;
// Largest sub-surface (opacity, tile, scratch or mask surface), in bytes.
inline constexpr int64_t XGE_MAX_SUB_SURFACE_BYTES = int64_t(1) << 28;

class XGE_Surface {
public:
    XGE_Surface() = default;
    XGE_Surface(const XGE_Surface&) = delete;
    XGE_Surface& operator=(const XGE_Surface&) = delete;
    virtual ~XGE_Surface();

    // Allocates stride x rows bytes (stride defaults to width x bytes per pixel)
    // and resets them; 2 when there is no pixel block afterwards.
    virtual XGE_STATUS AllocateSurface();
    virtual void ReleaseSurface();
    // Sets every byte of the pixel block to 255.
    virtual void ResetSurface();
    virtual bool IsAllocated();
    // Page size in units of 1/96 inch. Refuses (1) non-finite, negative or
    // oversize values and leaves the surface unchanged; else 0.
    virtual XGE_STATUS SetDimensions(float width, float height);
    virtual void SetResolution(uint32_t dpiX, uint32_t dpiY);
    virtual void SetDevMode(void* devMode);
    virtual uint8_t* GetSurfacePointer();
    // Address of pixel (x, y). Only the memory surface checks bounds.
    virtual uint8_t* GetSurfacePointer(int x, int y);
    virtual uint8_t* GetNextPixelPointer(uint8_t* p, int n);
    virtual uint8_t* GetNextRowPointer(uint8_t* p, int n);
    virtual XGE_STATUS OutputSurface();

    // Scanline writers. Colours are Q15 (alpha first); 8-bit rows hold alpha then
    // the colour channels per pixel; coverage rows hold one byte per pixel.
    virtual XGE_STATUS SetScanline(int x, int y, int count, const XGE_NCH_COLOR* colours, int colourCount) = 0;
    virtual XGE_STATUS SetScanline(int x, int y, int count, const uint8_t* src, const uint8_t* coverage,
                                   bool reverse);
    virtual XGE_STATUS SetScanlineGlyphOpacity(int x, int y, int count, const XGE_NCH_COLOR* colour,
                                               const uint8_t* coverage);
    virtual XGE_STATUS SetScanlineGlyphOpacity1bpp(int x, int y, int count, const XGE_NCH_COLOR* colour,
                                                   const uint8_t* bits, int bitOffset);
    virtual XGE_STATUS SetScanline(int x, int y, int count, const uint16_t* src, const uint8_t* coverage);
    virtual XGE_STATUS CopyScanline(int x, int y, int count, const uint8_t* src, const uint8_t* coverage,
                                    bool reverse, uint8_t step);
    virtual XGE_STATUS SetScanline(int x, int y, int count, const XGE_NCH_COLOR* colour,
                                   const uint8_t* coverage);
    virtual XGE_STATUS SetScanline1bpp(int x, int y, int count, const XGE_NCH_COLOR* colour,
                                       const uint8_t* bits, int bitOffset);
    virtual XGE_STATUS SetScanlineAlpha(int x, int y, int count, const XGE_NCH_COLOR* colours,
                                        int colourCount) = 0;
    // Writes one pixel at p and answers the next pixel's address.
    virtual uint8_t* SetPixel(uint8_t* p, const XGE_NCH_COLOR* colour) = 0;
    virtual uint8_t* SetPixelAlpha(uint8_t* p, const XGE_NCH_COLOR* colour) = 0;
    virtual XGE_STATUS SetScanlineAlpha(int x, int y, int count, const uint8_t* src, const uint8_t* coverage,
                                        bool reverse, uint8_t step);
    virtual XGE_STATUS CopyScanlineAlpha(int x, int y, int count, const uint8_t* src, const uint8_t* coverage,
                                         bool reverse);
    virtual XGE_STATUS SetPixel(int x, int y, const XGE_NCH_COLOR* colour);

    virtual XGE_STATUS StartDocument();
    virtual XGE_STATUS EndDocument();
    virtual XGE_STATUS StartPage();
    virtual XGE_STATUS EndPage();
    // A heap copy of the output name (caller frees), or null.
    virtual char* GetOutputName();
    virtual int HaveData(int row);
    virtual void StartOutputBand();
    virtual void EndOutputBand();
    virtual int IsLastBand();
    virtual void Abort();
    virtual int VectorSupport();
    virtual int AddFontFromFile(const char* path, bool bold, bool italic, bool sideways, int faceIndex);

    // Vector output; no surface of this engine implements it.
    virtual void MoveTo(float x, float y);
    virtual void LineTo(float x, float y);
    virtual void Stroke();
    virtual void Fill(int evenOdd);
    virtual void FillAndStroke(int evenOdd);
    virtual void PatternStroke(int evenOdd);
    virtual void PatternFill(int evenOdd);
    virtual void ClosePath();
    virtual void SetTextTransform(const _XGE_MATRIX_REAL* m);
    virtual int UseFont(int id, float size);
    virtual int ShowText(float x, float y, const char* text, unsigned flags, tag_GlyphIndices* indices);
    virtual void SetColorFill(float a, float c1, float c2, float c3);
    virtual void SetColorStroke(float a, float c1, float c2, float c3);
    virtual void SetLineWidth(float width);
    virtual void CurveTo(float x1, float y1, float x2, float y2, float x3, float y3);
    virtual void SetOpacity(float opacity);
    virtual int SetLinearGradientFill(void* gradient, int flag);
    virtual int SetRadialGradientStroke(void* gradient, int flag);
    virtual int SetRadialGradientFill(void* gradient, int flag);
    virtual int SetLinearGradientStroke(void* gradient, int flag);
    virtual int SetImageFill(void* image);
    virtual int SetImageStroke(void* image);
    virtual void SetStrokeDash(const float* dashes, int count, float offset);
    virtual void SetStrokeCaps(int start, int end, int dash);
    virtual void SetJoin(int join);
    virtual void SetMiterLimit(float limit);
    virtual void SaveGState();
    virtual void RestoreGState();
    virtual void SetPageToPath();
    virtual int SetFormMask(int form, int flag);
    virtual int UpdateFormMask(int form, int flag);
    virtual void ExecForm(int form, float opacity);
    virtual void ClipToPath(int evenOdd);
    virtual int CreatSubSurface();
    virtual int SetForm(_XGE_RECT_REAL* bounds, _XGE_RECT_REAL* box, _XGE_MATRIX_REAL* m, int kind);
    virtual void EndForm();
    virtual int SetFormFill(void* visual);
    virtual int SetFormStroke(void* visual);

    // Bytes of a pixel block of stride x rows, or 0 when that does not fit the
    // 32-bit size field.
    static uint32_t BlockSize(uint64_t stride, uint64_t rows);

    float m_scaleX = 1.0f;  // device pixels per 1/96 inch
    float m_scaleY = 1.0f;
    float m_extentX = 0.0f;
    float m_extentY = 0.0f;
    uint32_t m_dpiX = 96;
    uint32_t m_dpiY = 96;
    uint32_t m_channels = 4;
    uint32_t m_bitsPerChannel = 8;
    uint32_t m_width = 0;
    uint32_t m_rows = 0;  // rows held in memory
    uint32_t m_bandIndex = 0;
    uint32_t m_bandCount = 0;
    uint32_t m_bandHeight = 0;  // 0: no banding
    uint32_t m_pageHeight = 0;
    uint32_t m_allocatedBytes = 0;
    uint8_t* m_pixels = nullptr;  // owned
    uint32_t m_bitsPerPixel = 32;
    uint32_t m_bytesPerPixel = 4;
    uint32_t m_stride = 0;
    int32_t m_originX = 0;  // added to writer coordinates by the memory surface
    int32_t m_originY = 0;
    _XGE_MATRIX_REAL m_deviceMatrix = XGE_IDENTITY_MATRIX;
    void* m_devMode = nullptr;  // not owned
    // Span writers pick a row writer for the surface's format once per span;
    // false keeps every span on the per-pixel fallback (benchmarks compare the two).
    bool m_rowWriters = true;

  protected:
    // Frees the pixel block (the base ReleaseSurface, callable from destructors).
    void FreePixels();
    // Replaces the pixel block by one of `size` bytes (kept when the size is
    // unchanged) and resets it; 2 when it cannot be had.
    XGE_STATUS AllocateBlock(uint64_t size);
    // Keeps a span inside the rows and columns held: false when nothing of it
    // lies inside (status 1 for a row or column before the start, else 0).
    bool ClipSpan(int x, int y, int& count, XGE_STATUS* status) const;
};

// The sixteen Q15 values of a colour, alpha first.
inline const int16_t* XGE_ColorValues(const XGE_NCH_COLOR* c) { return reinterpret_cast<const int16_t*>(c); }
