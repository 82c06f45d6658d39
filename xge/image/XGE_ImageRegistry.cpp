/*
 * Keeps one process-wide list of decoder factories and offers it a byte source until a factory
 * returns a decoder. Registration creates the list on demand, and lookups simply fail while there
 * is none. Opening by name adds source ownership on top of the plain lookup. The remaining helpers
 * give file decoders common checks on name and size and a prepared surface.
 */
#include "image/XGE_ImageRegistry.h"

#include <cctype>
#include <cstring>
#include <new>

#include "core/containers.h"
#include "io/XGE_UriSource.h"
#include "surface/RAW_Surface.h"

namespace {
// Initialised to null before any constructor runs, so load-time registrations in other units can
// use it in whatever order they come.
XGE_List* g_decoders = nullptr;
}

XGE_ImageDecoderFactory* RegisterNewImageDecoder(XGE_ImageDecoderFactory factory) {
    if (!g_decoders) {
        g_decoders = new (std::nothrow) XGE_List(sizeof(XGE_ImageDecoderFactory), 4, 4);
        if (!g_decoders) return nullptr;
    }
    for (void* p = g_decoders->GetFirst(); p; p = g_decoders->GetNext(p)) {
        auto* entry = static_cast<XGE_ImageDecoderFactory*>(p);
        // Registering the same factory twice returns the existing entry, so it keeps its place and
        // is not asked twice.
        if (*entry == factory) return entry;
    }
    return static_cast<XGE_ImageDecoderFactory*>(g_decoders->Add(&factory));
}

XGE_ImageDecoder* CreateImageDecoder(XGE_UriSource* source, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
                                     XGE_ColorProfile* profile) {
    if (!source || !g_decoders) return nullptr;
    for (void* p = g_decoders->GetFirst(); p; p = g_decoders->GetNext(p)) {
        XGE_ImageDecoderFactory factory = *static_cast<XGE_ImageDecoderFactory*>(p);
        if (!factory) continue;
        if (XGE_ImageDecoder* d = factory(source, clip, dpiX, dpiY, profile)) return d;
    }
    return nullptr;
}

XGE_ImageDecoder* CreateImageDecoder2(const char* name, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
                                      XGE_ColorProfile* profile) {
    XGE_UriSource* source = CreateUriSource(name);
    if (!source) return nullptr;
    XGE_ImageDecoder* d = CreateImageDecoder(source, clip, dpiX, dpiY, profile);
    if (!d) {
        delete source;
        return nullptr;
    }
    // Decoders that read everything at once have let go of the source already.
    if (d->m_source) d->m_ownsSource = true;
    else delete source;
    return d;
}

XGE_ImageDecoder* CreateImageDecoder3(void*, const char* name, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
                                      XGE_ColorProfile* profile) {
    return CreateImageDecoder2(name, clip, dpiX, dpiY, profile);
}

XGE_List* GetImageDecoderList() { return g_decoders; }

void ClearImageDecoderList() {
    delete g_decoders;
    // Back to null, so a later registration starts a new list instead of using the deleted one.
    g_decoders = nullptr;
}

bool XGE_UriHasExtension(XGE_UriSource* source, const char* ext) {
    const char* uri = source ? source->GetUri() : nullptr;
    // Without a name there is nothing to judge by, so the decision is left to the decoder's look
    // at the data.
    if (!uri) return true;
    const size_t n = std::strlen(uri);
    if (n < 3) return false;
    // Only the URI is lowered, so ext must be given in lower case. The dot is not compared.
    for (size_t i = 0; i < 3; ++i)
        if (std::tolower(static_cast<unsigned char>(uri[n - 3 + i])) != ext[i]) return false;
    return true;
}

bool XGE_ImageSizeAccepted(uint64_t width, uint64_t height) {
    // Both sides are limited before multiplying, so the product stays below 2^62 and cannot wrap.
    // 8192 x 8192 is exactly 2^26 and passes.
    return width > 0 && height > 0 && width <= 0x7FFFFFFF && height <= 0x7FFFFFFF &&
           width * height <= XGE_MAX_IMAGE_PIXELS;
}

RAW_Surface* XGE_NewImageSurface(uint32_t width, uint32_t height, int channels, bool alphaLast, int bits) {
    auto* s = new (std::nothrow) RAW_Surface(int(width), int(height), bits, channels, -1);
    if (!s) return nullptr;
    // A surface can exist without its pixel memory, so that is checked separately.
    if (!s->m_pixels) {
        delete s;
        return nullptr;
    }
    std::memset(s->m_pixels, 255, s->m_totalBytes);
    if (alphaLast && channels == 4 && bits == 8)
        for (uint32_t i = 3; i < s->m_totalBytes; i += 4) s->m_pixels[i] = 0;
    return s;
}
