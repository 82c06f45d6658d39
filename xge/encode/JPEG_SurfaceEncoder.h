#pragma once
// JPEG writer over libjpeg: to a file opened on the name, or to a stream writer.
#include <csetjmp>
#include <cstdio>

#include "encode/SurfaceEncoder.h"

class JPEG_SurfaceEncoder : public SurfaceEncoder {
public:
    JPEG_SurfaceEncoder(XGE_Surface* surface, const char* name);
    ~JPEG_SurfaceEncoder() override;

    int SetOutputWriter(IStreamWriter* writer) override;
    using SurfaceEncoder::StartImage;
    int StartImage(uint32_t width, uint32_t height, uint32_t dpi) override;
    int WriteScanlines(uint32_t first, uint32_t count, int reserved1, int reserved2) override;
    int EndImage() override;
    // A JPEG_EncoderOptions record.
    void SetOptions(const void* options) override;
    int CanWriteToStream() override { return 1; }
    const char* GetDefaultExtension() override { return "jpg"; }
    const char* GetError() override { return m_message; }

    static SurfaceEncoder* Create(XGE_Surface* surface, const char* name);

    struct State;  // libjpeg objects of an open image
    // Called by the library's error exit: sets the error flag and keeps the text.
    void SetErrorText(const char* text);

private:
    // Releases the compression object without finishing it.
    void Drop();

    FILE* m_file = nullptr;
    IStreamWriter* m_writer = nullptr;  // not owned
    int m_quality = 80;
    int m_samplingCode = 0;
    int m_progressive = 0;
    uint32_t m_width = 0;
    State* m_state = nullptr;
    char m_message[200] = {};
};
