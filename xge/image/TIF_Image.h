#pragma once
// TIFF decoder over libtiff (client I/O over a byte source): the first image
// is decoded while the decoder is made, into 8-bit RGB or RGBA, top row
// first. Separated (CMYK) images are converted through a colour profile: the
// caller's, the file's own, or the default CMYK profile.
#include <cstdint>

#include "image/XGE_ImageDecoder.h"

class TIF_Image : public XGE_ImageDecoder {
public:
    TIF_Image(XGE_UriSource* source, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
              XGE_ColorProfile* profile);
    ~TIF_Image() override;

    int IsAlphaChannel() override { return m_alphaPresent ? 1 : 0; }
    int GetAlphaChannel() override { return IsAlphaChannel() ? m_channels - 1 : -1; }
    // 1 when the file declares no extra samples (any alpha is opaque).
    int AlphaChannelOpaq() override { return m_extraSamples ? 0 : 1; }

    // 0 unless the URI ends in "tif", libtiff opens the data and the image
    // length is not 0.
    static int IsHandled(XGE_UriSource* source);
    static XGE_ImageDecoder* Create(XGE_UriSource* source, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
                                    XGE_ColorProfile* profile);

    struct ClientHandle {
        XGE_UriSource* source;
        uint32_t position;  // bytes delivered since the last rewind
    };

private:
    void Decode(void* tiff);

    ClientHandle* m_handle = nullptr;
    bool m_alphaPresent = false;
    bool m_extraSamples = false;
};
