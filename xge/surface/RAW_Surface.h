#pragma once
// The engine's in-memory pixel surface: 8-bit channels, alpha first (one
// channel for masks, four for colour). Contiguous, or banded: rows are
// allocated in bands of up to 128 on first touch. Every surface embeds a
// reader (RAW_ImageDecoder) so a rendered surface can stand in for an image.
#include <cstdint>

#include "image/RAW_ImageDecoder.h"
#include "surface/XGE_Surface.h"

class RAW_Surface : public XGE_Surface {
public:
    static constexpr uint32_t kMaxBandHeight = 128;

    // height >= 0: contiguous, allocated at once; a fill >= 0 pre-fills it (see
    // FillPixels), a negative fill leaves it uninitialised. height < 0: banded
    // over -height rows, bands allocated and pre-filled on first use. When
    // allocation fails the surface has no pixels and zero extents.
    RAW_Surface(int width, int height, int bitsPerChannel, int channels, int fill);
    ~RAW_Surface() override;

    uint8_t* GetSurfacePointer() override;
    // Null outside the surface (and for a band that cannot be allocated).
    uint8_t* GetSurfacePointer(int x, int y) override;
    int HaveData(int row) override;

    uint8_t* SetPixel(uint8_t* p, const XGE_NCH_COLOR* colour) override;
    uint8_t* SetPixelAlpha(uint8_t* p, const XGE_NCH_COLOR* colour) override;
    using XGE_Surface::SetPixel;

    // Writers: coordinates are offset by the origin; a row outside the surface or
    // a negative column answers 1, a span is clamped to the row's end.
    XGE_STATUS SetScanline(int x, int y, int count, const XGE_NCH_COLOR* colours, int colourCount) override;
    XGE_STATUS SetScanlineAlpha(int x, int y, int count, const XGE_NCH_COLOR* colours, int colourCount) override;
    XGE_STATUS SetScanline(int x, int y, int count, const uint8_t* src, const uint8_t* coverage,
                           bool reverse) override;
    XGE_STATUS CopyScanline(int x, int y, int count, const uint8_t* src, const uint8_t* coverage, bool reverse,
                            uint8_t step) override;
    XGE_STATUS SetScanlineAlpha(int x, int y, int count, const uint8_t* src, const uint8_t* coverage,
                                bool reverse, uint8_t step) override;
    XGE_STATUS CopyScanlineAlpha(int x, int y, int count, const uint8_t* src, const uint8_t* coverage,
                                 bool reverse) override;
    XGE_STATUS SetScanline(int x, int y, int count, const XGE_NCH_COLOR* colour,
                           const uint8_t* coverage) override;
    XGE_STATUS SetScanline1bpp(int x, int y, int count, const XGE_NCH_COLOR* colour, const uint8_t* bits,
                               int bitOffset) override;
    XGE_STATUS SetScanlineGlyphOpacity(int x, int y, int count, const XGE_NCH_COLOR* colour,
                                       const uint8_t* coverage) override;
    XGE_STATUS SetScanlineGlyphOpacity1bpp(int x, int y, int count, const XGE_NCH_COLOR* colour,
                                           const uint8_t* bits, int bitOffset) override;

    // Mean of channels 1..3 over the contiguous block as 0xFF, c1, c2, c3 (high
    // to low bytes); 0xFF000000 for a banded or empty surface.
    uint32_t AverageSurfaceColor();
    // Writes the contiguous pixels to "<prefix><n>(<w>x<h>).raw", n counting up
    // per call; with fewer channels than the surface has, the leading bytes of
    // each pixel are dropped. 1 when the file cannot be written or the surface
    // is banded or empty.
    XGE_STATUS SaveSurface(const char* prefix, int channels);

    bool IsBanded() const { return m_bands != nullptr; }
    // Bands allocated so far.
    uint32_t AllocatedBands() const;

    RAW_ImageDecoder m_decoder;
    uint32_t m_totalBytes = 0;     // stride x height (contiguous)
    uint8_t** m_bands = nullptr;   // banded: one block per band, null until used
    uint32_t m_rawBandHeight = 0;  // 0 for the contiguous form
    uint32_t m_rawBandCount = 0;
    int16_t m_fill = 0;

private:
    // Pre-fills n bytes: one channel: fill; two or three: 255; four or more:
    // first byte of each pixel fill, the others 255.
    void FillPixels(uint8_t* p, uint64_t n) const;
    // The writers' common entry: applies the origin, checks the row and
    // column, clamps count. Null (status in *status) when nothing is written.
    uint8_t* SpanStart(int& x, int& y, int& count, XGE_STATUS* status);
};
