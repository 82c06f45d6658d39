#pragma once
// TIFF writer over libtiff: one directory per page, so a document becomes a
// multi-page file. Compressions 2, 3 and 4 write halftoned bilevel pages.
#include <cstdint>

#include "encode/SurfaceEncoder.h"

class TIFF_SurfaceEncoder : public SurfaceEncoder {
public:
    // Installs the process-wide libtiff error handler and opens the name
    // (big-endian byte order).
    TIFF_SurfaceEncoder(XGE_Surface* surface, const char* name);
    ~TIFF_SurfaceEncoder() override;

    using SurfaceEncoder::StartImage;
    int StartImage(uint32_t width, uint32_t height, uint32_t dpi) override;
    int WriteScanlines(uint32_t first, uint32_t count, int reserved1, int reserved2) override;
    int EndImage() override;
    // A TIFF_EncoderOptions record.
    void SetOptions(const void* options) override;
    int SupportsMultiImage() override { return 1; }
    const char* GetDefaultExtension() override { return "tif"; }
    const char* GetError() override { return m_errorText; }
    int IsColorSupported(int colorSpace, int channels, int bits) override;

    static SurfaceEncoder* Create(XGE_Surface* surface, const char* name);
    // The last libtiff message (process-wide, at most 255 characters).
    static const char* LastMessage();

private:
    bool Bilevel() const { return m_compression >= 2 && m_compression <= 4; }

    void* m_tiff = nullptr;  // TIFF*
    int32_t m_compression = 5;
    int32_t m_jpegQuality = 80;
    const uint8_t* m_gamma = nullptr;
    uint8_t* m_rowBuffer = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    bool m_open = false;
    char m_errorText[1] = {};
};
