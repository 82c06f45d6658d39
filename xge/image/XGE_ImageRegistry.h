#pragma once
// The registry of image decoder factories, asked oldest first (JPEG, PNG,
// TIFF), and the helpers the file decoders share.
#include <cstdint>
#include <new>

#include "image/XGE_ImageDecoder.h"

class XGE_List;
class RAW_Surface;

typedef XGE_ImageDecoder* (*XGE_ImageDecoderFactory)(XGE_UriSource* source, const _XGE_RECT_FIXED* clip,
                                                       float dpiX, float dpiY, XGE_ColorProfile* profile);

// Largest image (width x height) a decoder accepts from a file header.
inline constexpr uint64_t XGE_MAX_IMAGE_PIXELS = uint64_t(1) << 26;

// Appends the factory (an entry already present is answered unchanged); null
// when the registry cannot grow.
XGE_ImageDecoderFactory* RegisterNewImageDecoder(XGE_ImageDecoderFactory factory);
// The first decoder a registered factory makes for the source; null for a
// null source, without a registry, or when every factory declines.
XGE_ImageDecoder* CreateImageDecoder(XGE_UriSource* source, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
                                     XGE_ColorProfile* profile);
// Opens a byte source on the name and asks the decoders; the decoder made
// owns the source (deleted here once a decoder has read all it needs, and
// when none accepts it).
XGE_ImageDecoder* CreateImageDecoder2(const char* name, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
                                      XGE_ColorProfile* profile);
XGE_ImageDecoder* CreateImageDecoder3(void* context, const char* name, const _XGE_RECT_FIXED* clip, float dpiX,
                                      float dpiY, XGE_ColorProfile* profile);
XGE_List* GetImageDecoderList();
void ClearImageDecoderList();

void RegisterDecoderJPEG();
void RegisterDecoderPNG();
void RegisterDecoderTIFF();

// False when the source's URI does not end in the three letters `ext`
// (compared without case); a source without a URI passes.
bool XGE_UriHasExtension(XGE_UriSource* source, const char* ext);
// True when width x height is a size the decoders take (both non-zero).
bool XGE_ImageSizeAccepted(uint64_t width, uint64_t height);
// A decoded-pixels surface of 8-bit (or `bits`) samples whose every byte is
// 255, or null when it cannot be allocated. With alpha last, the alpha bytes
// are cleared (transparent white).
RAW_Surface* XGE_NewImageSurface(uint32_t width, uint32_t height, int channels, bool alphaLast, int bits = 8);

// The factory of a file decoder: null unless Decoder::IsHandled(source).
template <typename Decoder>
XGE_ImageDecoder* XGE_CreateIfHandled(XGE_UriSource* source, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
                                      XGE_ColorProfile* profile) {
    if (!Decoder::IsHandled(source)) return nullptr;
    return new (std::nothrow) Decoder(source, clip, dpiX, dpiY, profile);
}
