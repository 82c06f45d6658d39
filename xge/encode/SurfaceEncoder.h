#pragma once
// Writes the rows of a surface as an image file. Rows are read straight from
// the surface (GetSurfacePointer, GetNextRowPointer) in the byte layout it
// holds. StartImage, WriteScanlines, Write and EndImage answer 1 on success
// and 0 on failure.
#include <cstdint>

class XGE_Surface;

// Output interface of the JPEG encoder: Write answers the bytes taken.
class IStreamWriter {
public:
    virtual ~IStreamWriter() = default;
    virtual int Write(const void* buffer, int length) = 0;
};

class SurfaceEncoder {
public:
    explicit SurfaceEncoder(XGE_Surface* surface) : m_surface(surface) {}
    SurfaceEncoder(const SurfaceEncoder&) = delete;
    SurfaceEncoder& operator=(const SurfaceEncoder&) = delete;
    virtual ~SurfaceEncoder() = default;

    virtual int SetOutputWriter(IStreamWriter*) { return 0; }
    // StartImage(surface width, surface rows, surface dpi x).
    virtual int StartImage();
    virtual int StartImage(uint32_t width, uint32_t height, uint32_t dpi) = 0;
    virtual int WriteScanlines(uint32_t first, uint32_t count, int reserved1, int reserved2) = 0;
    // WriteScanlines(0, surface rows, 0, -1).
    virtual int Write();
    virtual int EndImage() = 0;
    virtual void SetOptions(const void*) {}
    virtual int CanWriteToStream() { return 0; }
    virtual int SupportsMultiImage() { return 0; }
    virtual const char* GetDefaultExtension() { return ""; }
    virtual const char* GetError() { return nullptr; }
    // Colour space 0 is RGB.
    virtual int IsColorSupported(int colorSpace, int channels, int bits);

    bool HasError() const { return m_error; }

protected:
    XGE_Surface* m_surface;  // not owned
    bool m_error = false;
};

using SurfaceEncoderFactory = SurfaceEncoder* (*)(XGE_Surface* surface, const char* name);

// Option records handed through the page request (each field a 32-bit word).
struct JPEG_EncoderOptions {
    int32_t quality;       // 80 by default
    int32_t samplingCode;  // 0x111111, 0x121111, 0x211111, 0x221111 or library defaults
    int32_t progressive;
};
struct PNG_EncoderOptions {
    int32_t interlace;  // low byte: 0 none, 1 Adam7
    int32_t bilevel;
    int32_t unused;
    const uint8_t* gamma;  // halftoning curve, null for gamma22
};
struct TIFF_EncoderOptions {
    int32_t compression;  // libtiff code; 5 (LZW) by default
    int32_t jpegQuality;  // with compression 7; 0 means 80
    const uint8_t* gamma;
};
