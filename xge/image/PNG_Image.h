#pragma once
// PNG decoder over libpng: the whole image is decoded while the decoder is
// made, to 8-bit RGB or RGBA, with the caller's or the file's ICC profile
// applied; the byte source is released afterwards.
#include <cstdint>

#include "image/XGE_ImageDecoder.h"

class PNG_Image : public XGE_ImageDecoder {
public:
    PNG_Image(XGE_UriSource* source, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
              XGE_ColorProfile* profile);
    ~PNG_Image() override;

    // Palette images with transparency entries, and colour types with alpha.
    int IsAlphaChannel() override;
    int GetAlphaChannel() override;

    // 0 unless the URI ends in "png" and the data start with the PNG signature.
    static int IsHandled(XGE_UriSource* source);
    static XGE_ImageDecoder* Create(XGE_UriSource* source, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
                                    XGE_ColorProfile* profile);

    struct Reader;  // libpng handles and the decoding buffers

private:
    void Decode(Reader* r);

    int m_colorType = 0;
    int m_transparency = 0;  // tRNS entries
};
