#pragma once
// PNG writer over libpng, through a data output made for the name.
#include <cstdint>

#include "encode/SurfaceEncoder.h"

class XGE_DataOutput;

class PNG_SurfaceEncoder : public SurfaceEncoder {
public:
    // The output comes from CreateDataOutput(name): a plug-in output first.
    PNG_SurfaceEncoder(XGE_Surface* surface, const char* name);
    ~PNG_SurfaceEncoder() override;

    using SurfaceEncoder::StartImage;
    int StartImage(uint32_t width, uint32_t height, uint32_t dpi) override;
    // Interlaced images take the whole image in one call.
    int WriteScanlines(uint32_t first, uint32_t count, int reserved1, int reserved2) override;
    int EndImage() override;
    // A PNG_EncoderOptions record.
    void SetOptions(const void* options) override;
    const char* GetDefaultExtension() override { return ".png"; }
    const char* GetError() override { return m_message; }

    static SurfaceEncoder* Create(XGE_Surface* surface, const char* name);

    // Library callbacks.
    void OnError(const char* message);
    XGE_DataOutput* Output() { return m_output; }

private:
    void Drop();

    XGE_DataOutput* m_output = nullptr;
    void* m_png = nullptr;   // png_structp of the open image
    void* m_info = nullptr;  // png_infop
    uint8_t* m_rowBuffer = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int32_t m_interlace = 0;
    int32_t m_bilevel = 0;
    const uint8_t* m_gamma = nullptr;
    char m_message[256] = {};
};
