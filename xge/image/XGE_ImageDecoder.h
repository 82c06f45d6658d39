#pragma once
// The engine's abstract reader of a raster image. Decoded pixels live in a
// RAW_Surface; the base class reads them back, so a subclass only fills the
// surface and sets the descriptive fields. Pixels are interleaved R, G, B
// (then A), top row first.
#include <cstddef>
#include <cstdint>

#include "geometry/XGE_Geometry.h"

class XGE_UriSource;
class XGE_ColorProfile;
class RAW_Surface;

class XGE_ImageDecoder {
public:
    // Stores the source and profile (neither owned until the flags say so) and
    // copies the clip rectangle when given. The resolutions do not change output.
    XGE_ImageDecoder(XGE_UriSource* source, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
                     XGE_ColorProfile* profile);
    XGE_ImageDecoder(const XGE_ImageDecoder&) = delete;
    XGE_ImageDecoder& operator=(const XGE_ImageDecoder&) = delete;
    // Deletes the source when owned, then the profile when owned.
    virtual ~XGE_ImageDecoder();

    virtual unsigned GetScanlineSize();
    // Copies count pixels of row y from column x into dst; a negative x skips
    // the pixels left of the image (dst advances past them). 1 when there are
    // no decoded pixels or y is outside the image, else 0.
    virtual int GetScanline(int x, int y, unsigned count, void* dst);
    // Address of decoded pixel (x, y), or null outside the image.
    virtual uint8_t* SetScanPtr(int x, int y);
    virtual int GetPixel(unsigned x, unsigned y, void* dst);
    virtual int IsAlphaChannel();
    // Index of the alpha channel, -1 for none.
    virtual int GetAlphaChannel();
    // 1: an alpha channel exists but every pixel is opaque.
    virtual int AlphaChannelOpaq();

    bool m_ownsSource = false;
    XGE_UriSource* m_source;
    int32_t m_channels = 0;
    int32_t m_bytesPerChannel = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    XGE_ColorProfile* m_profile;
    bool m_ownsProfile = false;
    RAW_Surface* m_pixels = nullptr;  // decoded image; subclasses create and free it
    int32_t m_dpiX = 96;
    int32_t m_dpiY = 96;
    _XGE_RECT_FIXED m_clip = {0, 0, 0, 0};

protected:
    // Limits a span to columns [0, width): shifts dst past pixels left of
    // column 0 and clamps count. False when nothing remains to copy.
    bool ClipSpan(int& x, unsigned& count, uint8_t*& dst) const;
};
