#pragma once
// JPEG decoder over libjpeg. Rows are decoded on demand, top to bottom, into
// a surface of the full image size, always as 8-bit RGB; CMYK data are
// converted here, and the caller's or the file's ICC profile is applied.
#include <cstdint>

#include "image/XGE_ImageDecoder.h"

class JPG_Image : public XGE_ImageDecoder {
public:
    JPG_Image(XGE_UriSource* source, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
              XGE_ColorProfile* profile);
    ~JPG_Image() override;

    int GetScanline(int x, int y, unsigned count, void* dst) override;
    uint8_t* SetScanPtr(int x, int y) override;
    int GetPixel(unsigned x, unsigned y, void* dst) override;
    virtual int Restart() { return 0; }

    // Decodes rows until row y is in the surface (or the image ends).
    void EnsureDecoded(int y);
    uint8_t* GetScanlinePtr(unsigned x, unsigned y);
    uint32_t RowsDecoded() const { return m_rowsDecoded; }
    // The file's own ICC profile opened and is applied to every row.
    bool AppliesEmbeddedProfile() const { return m_applyEmbedded; }

    // 0 unless the URI ends in "jpg" and a JPEG header can be read.
    static int IsHandled(XGE_UriSource* source);
    static XGE_ImageDecoder* Create(XGE_UriSource* source, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
                                    XGE_ColorProfile* profile);

    struct Decompressor;  // libjpeg state with the marker information

private:
    bool Init(XGE_UriSource* source);
    void Cleanup();
    // Decodes the next row into dst as RGB: 1 when every row is decoded or
    // the data end (dst then keeps its content), else 0.
    int FillNextScanline(uint8_t* dst);
    void LoadEmbeddedProfile();

    Decompressor* m_jpeg = nullptr;
    uint8_t* m_convert = nullptr;  // one row before colour conversion
    uint32_t m_rowsDecoded = 0;
    XGE_ColorProfile* m_embedded = nullptr;  // owned
    bool m_applyEmbedded = false;
    bool m_finished = false;  // no more rows come from the library
};
