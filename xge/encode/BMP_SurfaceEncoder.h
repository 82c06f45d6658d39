#pragma once
// BMP writer: 54-byte header, rows stored bottom-up, each padded to 4 bytes.
// Batches of rows land at their own file positions, so bands written top to
// bottom give a complete file.
#include "encode/SurfaceEncoder.h"

class XGE_DataOutput;

class BMP_SurfaceEncoder : public SurfaceEncoder {
public:
    // The output comes from CreateDataOutput(name), as for PNG. Without a name
    // (or an output) every image fails.
    BMP_SurfaceEncoder(XGE_Surface* surface, const char* name);
    ~BMP_SurfaceEncoder() override;

    using SurfaceEncoder::StartImage;
    int StartImage(uint32_t width, uint32_t height, uint32_t dpi) override;
    int WriteScanlines(uint32_t first, uint32_t count, int reserved1, int reserved2) override;
    int EndImage() override { return 1; }
    const char* GetDefaultExtension() override { return "bmp"; }

    static SurfaceEncoder* Create(XGE_Surface* surface, const char* name);

private:
    bool Put(const void* data, uint32_t length);

    XGE_DataOutput* m_output = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_rowBytes = 0;
};
