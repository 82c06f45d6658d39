/*
 * Supplies the shared state and pixel access for decoders. Row and pixel reads are passed to the
 * reader embedded in the decoded surface, after the row has been checked and the span clipped
 * here. Subclasses must set m_pixels, the size and the sample layout together, since clipping and
 * addressing combine them.
 */
#include "image/XGE_ImageDecoder.h"

#include "color/XGE_ColorProfile.h"
#include "io/XGE_UriSource.h"
#include "surface/RAW_Surface.h"

XGE_ImageDecoder::XGE_ImageDecoder(XGE_UriSource* source, const _XGE_RECT_FIXED* clip, float, float,
                                   XGE_ColorProfile* profile)
    : m_source(source), m_profile(profile) {
    if (clip) m_clip = *clip;
}

XGE_ImageDecoder::~XGE_ImageDecoder() {
    if (m_ownsSource) {
        delete m_source;
        m_source = nullptr;
    }
    if (m_ownsProfile) {
        delete m_profile;
        m_profile = nullptr;
        m_ownsProfile = false;
    }
}

unsigned XGE_ImageDecoder::GetScanlineSize() {
    return unsigned(m_channels) * unsigned(m_bytesPerChannel) * m_width;
}

bool XGE_ImageDecoder::ClipSpan(int& x, unsigned& count, uint8_t*& dst) const {
    // Works in 64 bits so that negating the lowest int cannot overflow. With width 10, x = -3 and
    // count 8 become x = 0 and count 5, with dst moved three pixels on; x = 7 and count 8 keep 3.
    int64_t first = x;
    int64_t n = count;
    if (first < 0) {
        // Nothing lies inside the image when the span ends at or before column 0.
        if (n <= -first) return false;
        n += first;
        dst += size_t(-first) * unsigned(m_channels) * unsigned(m_bytesPerChannel);
        first = 0;
    }
    if (first >= int64_t(m_width)) return false;
    if (n > int64_t(m_width) - first) n = int64_t(m_width) - first;
    x = int(first);
    count = unsigned(n);
    return n > 0;
}

int XGE_ImageDecoder::GetScanline(int x, int y, unsigned count, void* dst) {
    if (!m_pixels || y < 0 || uint32_t(y) >= m_height) return XGE_STATUS_REFUSED;
    uint8_t* out = static_cast<uint8_t*>(dst);
    if (!ClipSpan(x, count, out)) return 0;
    m_pixels->m_decoder.GetScanline(x, y, count, out);
    return 0;
}

uint8_t* XGE_ImageDecoder::SetScanPtr(int x, int y) {
    if (!m_pixels || y < 0 || uint32_t(y) >= m_height || x < 0) return nullptr;
    return m_pixels->GetSurfacePointer(x, y);
}

int XGE_ImageDecoder::GetPixel(unsigned x, unsigned y, void* dst) {
    if (!m_pixels) return XGE_STATUS_REFUSED;
    // Coordinates are not checked here: the surface's reader answers those outside with white,
    // transparent if it has alpha.
    m_pixels->m_decoder.GetPixel(x, y, dst);
    return 0;
}

int XGE_ImageDecoder::IsAlphaChannel() { return 0; }
int XGE_ImageDecoder::GetAlphaChannel() { return -1; }
int XGE_ImageDecoder::AlphaChannelOpaq() { return 0; }
