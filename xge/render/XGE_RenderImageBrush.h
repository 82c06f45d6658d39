#pragma once
// The render brush of an image brush: decodes the viewbox part of the image
// and resamples it through the brush and engine transforms into device tiles
// that the tiled base composites.
#include <cstdint>

#include "render/XGE_RenderTiledBrush.h"

class XGE_ColorProfile;
class XGE_ImageDecoder;
struct XGE_InstanceState;

class XGE_RenderImageBrush : public XGE_RenderTiledBrush {
  public:
    // Takes the model's colour profile over (the model's pointer is cleared).
    // A viewbox wider or taller than 32767 is halved until it is not, n times,
    // and stored divided by 2^n; a viewbox or viewport without a finite,
    // positive size leaves the brush empty.
    XGE_RenderImageBrush(XGE_ImageBrush* brush, const XGE_RenderContext& context);
    ~XGE_RenderImageBrush() override;

    // opacity x a / 0x7fff; must come before InitImage.
    void ComposeOpacity(int16_t a) override;
    // Decodes the image (when not yet) and remakes the tile and its mirrors;
    // the decoder made here is deleted again.
    void InitImage();
    // A new tile surface of the viewbox, mirrored as asked; null when there is
    // no image, the viewbox is empty or the tile exceeds the sub-surface cap.
    RAW_Surface* CreateTransformedImage(unsigned char mirrorX, unsigned char mirrorY);
    // Bounding-box size (ceil of max - min) of the rectangle (0, 0)-size under
    // m's linear part; 0 for values that are not finite or not representable.
    static void GetBoundingBoxInfo(_XGE_MATRIX_REAL m, _XGE_POINT_REAL size, int* width, int* height);

    // Deletes every decoder the instance data's decoder cache holds, frees the
    // entries and resets the decoder count; safe on an empty cache or null.
    static void DeleteDecoderCache(XGE_InstanceState* data);

    XGE_ImageDecoder* decoder = nullptr;       // only inside InitImage
    XGE_ImageDecoder* currentImage = nullptr;  // the tile's reader once made
    XGE_ColorProfile* colorProfile = nullptr;  // owned
    uint8_t decoded = 0;
    char* uri = nullptr;               // owned copy
    _XGE_POINT_REAL decodeSize{0, 0};  // the size hint InitImage gave the decoder
    // Largest tile in pixels, besides the sub-surface cap: the engine sets it
    // from the painted area, so that a tile far larger than what it paints is
    // not resampled.
    int64_t tilePixelLimit = INT64_MAX;

  private:
    void FillWithPixel(RAW_Surface* tile, XGE_ImageDecoder* image, double x, double y) const;
};
