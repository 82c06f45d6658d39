#pragma once
// Reads a RAW_Surface back through the image decoder interface, so a rendered
// surface can stand in for an image (every RAW_Surface embeds one).
#include "image/XGE_ImageDecoder.h"

class RAW_Surface;

// The surface is not owned.
class RAW_ImageDecoder : public XGE_ImageDecoder {
  public:
    RAW_ImageDecoder();
    void SetSurface(RAW_Surface* surface);
    int GetScanline(int x, int y, unsigned count, void* dst) override;
    int GetPixel(unsigned x, unsigned y, void* dst) override;
    int IsAlphaChannel() override;
    int GetAlphaChannel() override;

    RAW_Surface* m_surface = nullptr;
};
