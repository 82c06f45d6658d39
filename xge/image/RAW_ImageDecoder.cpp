/*
 * Serves pixels straight from a surface's own memory. SetSurface copies the size and sample layout
 * into the base class fields, and both readers find a pixel through GetSurfacePointer and copy its
 * bytes unconverted. Call SetSurface again after the surface's size or format changes, because the
 * readers rely on those copied fields.
 */
#include "image/RAW_ImageDecoder.h"

#include <cmath>
#include <cstring>

#include "surface/RAW_Surface.h"

RAW_ImageDecoder::RAW_ImageDecoder() : XGE_ImageDecoder(nullptr, nullptr, 96.0f, 96.0f, nullptr) {}

void RAW_ImageDecoder::SetSurface(RAW_Surface* surface) {
    m_surface = surface;
    if (!surface) return;
    // Rounds to 1/65536 before dropping the fraction, so 9.999995 counts as 10 while 10.6 still
    // gives 10.
    m_width = uint32_t(int64_t(std::floor(double(surface->m_extentX) * 65536.0 + 0.5)) >> 16);
    m_height = uint32_t(int64_t(std::floor(double(surface->m_extentY) * 65536.0 + 0.5)) >> 16);
    m_channels = int32_t(surface->m_channels);
    m_bytesPerChannel = surface->m_bitsPerChannel <= 8 ? 1 : 2;
}

int RAW_ImageDecoder::GetScanline(int x, int y, unsigned count, void* dst) {
    if (!m_surface || y < 0 || uint32_t(y) >= m_height) return XGE_STATUS_REFUSED;
    uint8_t* out = static_cast<uint8_t*>(dst);
    if (!ClipSpan(x, count, out)) return 0;
    const uint8_t* p = m_surface->GetSurfacePointer(x, y);
    if (!p) return XGE_STATUS_REFUSED;
    std::memcpy(out, p, size_t(count) * unsigned(m_channels) * unsigned(m_bytesPerChannel));
    return 0;
}

int RAW_ImageDecoder::GetPixel(unsigned x, unsigned y, void* dst) {
    if (!m_surface) return XGE_STATUS_REFUSED;
    const unsigned n = unsigned(m_channels) * unsigned(m_bytesPerChannel);
    uint8_t* out = static_cast<uint8_t*>(dst);
    if (x < m_width && y < m_height) {
        const uint8_t* p = m_surface->GetSurfacePointer(int(x), int(y));
        if (!p) return XGE_STATUS_REFUSED;
        std::memcpy(out, p, n);
        return 0;
    }
    std::memset(out, 255, n);
    // Alpha is the first channel, so clearing the leading sample makes a pixel outside the image
    // transparent white.
    if (IsAlphaChannel()) std::memset(out, 0, unsigned(m_bytesPerChannel));
    return 0;
}

int RAW_ImageDecoder::IsAlphaChannel() { return m_surface && m_surface->m_channels > 3; }

int RAW_ImageDecoder::GetAlphaChannel() { return IsAlphaChannel() ? 0 : -1; }
