/*
 * Keeps pixels either in one block or in bands allocated on first touch, and writes rows of
 * colours, coverage, bits or bytes into them. The constructor settles the form and the sizes that
 * later calls rely on. Each scanline writer first goes through SpanStart, which applies the
 * origin, clamps the count and gets the row's address from GetSurfacePointer; on null the writer
 * returns the status it was given. It then walks the span in steps of m_bytesPerPixel, blending or
 * storing with the first byte as alpha. Colours arrive as Q15 values and are stored as bytes.
 */
#include "surface/RAW_Surface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "surface/blend.h"

using namespace xge_blend;

namespace {

// Counts SaveSurface calls across the process; part of each file name.
int g_saveCounter = 0;

// Source step of the copying writers: the step byte, else one pixel.
inline ptrdiff_t sourceStep(uint8_t step, unsigned channels, bool reverse) {
    const ptrdiff_t s = step ? step : ptrdiff_t(channels);
    // A reversed source is read downwards from src, so the caller passes the address of the pixel
    // that lands at the span's left end.
    return reverse ? -s : s;
}

// Blends one Q15 colour over a run of 4-channel pixels at alpha a (> 0) for
// each coverage byte (all 255 without coverage). Runs over one destination
// colour are common, so the last pixel's result is reused while the
// destination pixel and the alpha repeat.
void BlendRun4(uint8_t* p, int count, const int16_t* colour, const uint8_t* coverage) {
    // A private copy, since its alpha is replaced by the covered alpha for each blend.
    int16_t c[4] = {colour[0], colour[1], colour[2], colour[3]};
    const int a = colour[0];
    uint32_t lastIn = 0, lastOut = 0;
    // No alpha that reaches the comparison is negative, so the zeros in lastIn and lastOut cannot
    // be taken for a result before the first blend.
    int lastAlpha = -1;
    for (int i = 0; i < count; ++i, p += 4) {
        const int ca = coverage ? XGE_CoverAlpha(int16_t(a), coverage[i]) : a;
        // Skipped pixels leave the remembered result alone, so a run may go on after a gap in the
        // coverage.
        if (ca <= 0) continue;
        uint32_t in;
        std::memcpy(&in, p, 4);
        if (ca == lastAlpha && in == lastIn) {
            std::memcpy(p, &lastOut, 4);
            continue;
        }
        c[0] = int16_t(ca);
        rawBlendPixel(p, c, 4);
        lastIn = in;
        lastAlpha = ca;
        std::memcpy(&lastOut, p, 4);
    }
}

}  // namespace

// ---------------------------------------------------------------- RAW_Surface

RAW_Surface::RAW_Surface(int width, int height, int bitsPerChannel, int channels, int fill)
    : m_fill(int16_t(fill)) {
    const bool banded = height < 0;
    // Negated in 64 bits because -height would overflow for the smallest int; that height gives
    // 2147483648 rows.
    const uint32_t rows = banded ? uint32_t(-int64_t(height)) : uint32_t(height);
    const uint32_t w = width > 0 ? uint32_t(width) : 0;
    const uint32_t bits = bitsPerChannel > 0 ? uint32_t(bitsPerChannel) : 8;
    const uint32_t ch = channels > 0 ? uint32_t(channels) : 1;
    m_channels = ch;
    m_bitsPerChannel = bits;
    m_bitsPerPixel = bits * ch;
    m_bytesPerPixel = (m_bitsPerPixel + 7) / 8;
    m_width = w;
    m_rows = rows;
    m_pageHeight = rows;
    // Detached until the end of the constructor, so every early return leaves the decoder without
    // a surface.
    m_decoder.SetSurface(nullptr);
    // Computed in 64 bits so that a row too long for m_stride is caught instead of wrapping.
    const uint64_t stride = uint64_t(w) * m_bytesPerPixel;
    if (stride > UINT32_MAX) return;
    m_stride = uint32_t(stride);

    if (banded) {
        m_rawBandHeight = rows < kMaxBandHeight ? rows : kMaxBandHeight;
        if (m_rawBandHeight == 0 || BlockSize(m_stride, m_rawBandHeight) == 0) return;
        // One more than the whole bands: 300 rows give 300 / 128 + 1 = 3 bands, the last partly
        // used. 256 rows also give 3, and the third is never touched because row 255 is in band 1.
        m_rawBandCount = rows / m_rawBandHeight + 1;
        // The zeroed table marks every band as not yet allocated.
        m_bands = static_cast<uint8_t**>(std::calloc(m_rawBandCount, sizeof(uint8_t*)));
        if (!m_bands) {
            m_rawBandCount = 0;
            return;
        }
    } else {
        const uint32_t total = BlockSize(m_stride, rows);
        // A zero total is accepted only when the surface really is empty; otherwise it means no
        // usable block size.
        if (total == 0 && m_stride != 0 && rows != 0) return;
        // An empty surface still gets one byte, so that null m_pixels keeps meaning failure.
        m_pixels = static_cast<uint8_t*>(std::malloc(total ? total : 1));
        if (!m_pixels) return;
        m_totalBytes = total;
        m_allocatedBytes = total;
        if (m_fill >= 0) FillPixels(m_pixels, total);
    }
    m_extentX = float(w);
    m_extentY = float(rows);
    m_decoder.SetSurface(this);
}

RAW_Surface::~RAW_Surface() {
    if (m_bands) {
        // Bands never touched are null, which free() accepts. The contiguous block is not released
        // here.
        for (uint32_t i = 0; i < m_rawBandCount; ++i) std::free(m_bands[i]);
        std::free(m_bands);
        m_bands = nullptr;
    }
}

// Only the low byte of m_fill is used. The constructor skips a negative fill for the contiguous
// form, but bands are filled regardless, so -1 gives 255 there.
void RAW_Surface::FillPixels(uint8_t* p, uint64_t n) const {
    if (m_channels == 1) {
        std::memset(p, uint8_t(m_fill), n);
        return;
    }
    if (m_channels < 4 || m_bytesPerPixel != 4) {
        std::memset(p, 255, n);
        if (m_channels >= 4)
            for (uint64_t i = 0; i + m_bytesPerPixel <= n; i += m_bytesPerPixel) p[i] = uint8_t(m_fill);
        return;
    }
    // One pass of whole pixels: the fill byte, then white.
    const uint8_t px[4] = {uint8_t(m_fill), 255, 255, 255};
    uint32_t word;
    std::memcpy(&word, px, 4);
    const uint64_t pixels = n / 4;
    for (uint64_t i = 0; i < pixels; ++i) std::memcpy(p + 4 * i, &word, 4);
    // Bytes after the last whole pixel, if n is not a multiple of 4.
    if (n % 4) std::memset(p + 4 * pixels, 255, size_t(n % 4));
}

uint32_t RAW_Surface::AllocatedBands() const {
    uint32_t n = 0;
    for (uint32_t i = 0; m_bands && i < m_rawBandCount; ++i) n += m_bands[i] != nullptr;
    return n;
}

uint8_t* RAW_Surface::GetSurfacePointer() { return GetSurfacePointer(0, 0); }

// Takes surface coordinates, with the origin already applied. For a banded surface this call
// allocates and fills the band, so even asking for an address changes what HaveData answers.
uint8_t* RAW_Surface::GetSurfacePointer(int x, int y) {
    if (x < 0 || y < 0 || uint32_t(x) >= m_width || uint32_t(y) >= m_rows) return nullptr;
    const size_t column = size_t(x) * m_bytesPerPixel;
    if (!m_bands) {
        if (!m_pixels) return nullptr;
        return m_pixels + size_t(y) * m_stride + column;
    }
    const uint32_t band = uint32_t(y) / m_rawBandHeight;
    if (band >= m_rawBandCount) return nullptr;
    if (!m_bands[band]) {
        // Every band has the full height, also the last, so one size and one row formula serve all
        // of them.
        const uint32_t size = BlockSize(m_stride, m_rawBandHeight);
        uint8_t* block = static_cast<uint8_t*>(std::malloc(size));
        if (!block) return nullptr;
        FillPixels(block, size);
        m_bands[band] = block;
    }
    // With bands of 128 rows, row 300 is row 300 % 128 = 44 of band 2.
    return m_bands[band] + size_t(uint32_t(y) % m_rawBandHeight) * m_stride + column;
}

// Looks without allocating, unlike GetSurfacePointer. The contiguous form answers 1 for any row,
// even one outside the surface.
int RAW_Surface::HaveData(int row) {
    if (!m_bands) return 1;
    if (row < 0 || uint32_t(row) >= m_rows) return 0;
    return m_bands[uint32_t(row) / m_rawBandHeight] != nullptr;
}

uint8_t* RAW_Surface::SpanStart(int& x, int& y, int& count, XGE_STATUS* status) {
    // Summed in 64 bits so that a large origin cannot overflow before the range checks.
    const int64_t px = int64_t(x) + m_originX;
    const int64_t py = int64_t(y) + m_originY;
    *status = XGE_STATUS_REFUSED;
    // A span starting left of the surface is refused whole, not clipped; writers therefore never
    // have to skip source pixels.
    if (py < 0 || py >= int64_t(m_rows) || px < 0) return nullptr;
    *status = XGE_STATUS_SUCCESS;
    // Starting past the right edge, or an empty span, is a success with nothing to write.
    if (px >= int64_t(m_width) || count <= 0) return nullptr;
    // Width 100, column 90 and count 20 leave 10 pixels.
    if (int64_t(count) > int64_t(m_width) - px) count = int(int64_t(m_width) - px);
    if (m_bitsPerChannel != 8) {
        *status = XGE_STATUS_NOT_PROVIDED;
        return nullptr;
    }
    x = int(px);
    y = int(py);
    // On a banded surface the band is created here, before the writer looks at its colour, so a
    // fully transparent span allocates it too.
    uint8_t* p = GetSurfacePointer(x, y);
    if (!p) *status = XGE_STATUS_REFUSED;
    return p;
}

// Does no bounds check: p must point at a pixel of the surface. The returned pointer moves on even
// when the depth is not 8 and nothing is written.
uint8_t* RAW_Surface::SetPixel(uint8_t* p, const XGE_NCH_COLOR* colour) {
    if (m_bitsPerChannel == 8) rawBlendPixel(p, XGE_ColorValues(colour), m_channels);
    return p + m_bytesPerPixel;
}

uint8_t* RAW_Surface::SetPixelAlpha(uint8_t* p, const XGE_NCH_COLOR* colour) {
    if (m_bitsPerChannel == 8) p[0] = rawAlphaScale(p[0], XGE_ColorValues(colour)[0]);
    return p + m_bytesPerPixel;
}

XGE_STATUS RAW_Surface::SetScanline(int x, int y, int count, const XGE_NCH_COLOR* colours, int colourCount) {
    // Decided before SpanStart clamps count. Otherwise 20 colours for a span cut to 10 pixels
    // would be taken for a single colour.
    const bool perPixel = colourCount == count;
    XGE_STATUS st;
    uint8_t* p = SpanStart(x, y, count, &st);
    if (!p) return st;
    const int16_t* c = XGE_ColorValues(colours);
    const unsigned ch = m_channels, bpp = m_bytesPerPixel;
    if (perPixel) {
        // One colour per pixel, packed with `channels` values each.
        for (int i = 0; i < count; ++i, p += bpp, c += ch) {
            // Nothing lies under a pixel of zero alpha, so the colour is stored as it is. Shifting
            // by 7 turns Q15 into a byte: 32767 becomes 255, 16384 becomes 128.
            if (ch == 4 && p[0] == 0) {
                for (unsigned j = 0; j < 4; ++j) p[j] = uint8_t(c[j] >> 7);
            } else {
                rawBlendPixel(p, c, ch);
            }
        }
        return XGE_STATUS_SUCCESS;
    }
    // From here on only the first colour counts, whatever colourCount says.
    if (c[0] <= 0) return XGE_STATUS_SUCCESS;
    // An opaque colour replaces the pixels without reading them.
    if (ch == 4 && c[0] == kQ15One) {
        const uint8_t px[4] = {255, uint8_t(c[1] >> 7), uint8_t(c[2] >> 7), uint8_t(c[3] >> 7)};
        for (int i = 0; i < count; ++i, p += 4) std::memcpy(p, px, 4);
        return XGE_STATUS_SUCCESS;
    }
    if (ch == 4 && m_rowWriters) {
        BlendRun4(p, count, c, nullptr);
        return XGE_STATUS_SUCCESS;
    }
    for (int i = 0; i < count; ++i, p += bpp) rawBlendPixel(p, c, ch);
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS RAW_Surface::SetScanlineAlpha(int x, int y, int count, const XGE_NCH_COLOR* colours,
                                         int colourCount) {
    XGE_STATUS st;
    uint8_t* p = SpanStart(x, y, count, &st);
    if (!p) return st;
    // Without colours there is no alpha to read, and the wrapping index below would never return
    // to 0.
    if (colourCount <= 0) return XGE_STATUS_SUCCESS;
    const int16_t* c = XGE_ColorValues(colours);
    const unsigned bpp = m_bytesPerPixel;
    if (colourCount == 1 && m_channels == 4) {
        const int a = c[0];
        // Maps the alpha to 0..256 so that the shift by 8 keeps a full alpha exact: 32767 gives
        // 255 + 1 = 256 and leaves the byte unchanged. 16384 gives 129, which turns 200 into 100.
        const unsigned g = unsigned((a >> 7) + ((a >> 14) & 1));
        for (int i = 0; i < count; ++i, p += bpp) p[0] = uint8_t(g * p[0] >> 8);
        return XGE_STATUS_SUCCESS;
    }
    // The alphas of colourCount colours packed with `channels` values each, repeating.
    for (int i = 0, k = 0; i < count; ++i, p += bpp) {
        p[0] = rawAlphaScale(p[0], c[size_t(k) * m_channels]);
        // Three colours are used in the order 0, 1, 2, 0, 1 and so on from the first pixel of the
        // span.
        if (++k == colourCount) k = 0;
    }
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS RAW_Surface::SetScanline(int x, int y, int count, const uint8_t* src, const uint8_t* coverage,
                                    bool reverse) {
    XGE_STATUS st;
    uint8_t* p = SpanStart(x, y, count, &st);
    if (!p) return st;
    const unsigned ch = m_channels, bpp = m_bytesPerPixel;
    // The source has as many bytes per pixel as the surface has channels, alpha first.
    const ptrdiff_t step = reverse ? -ptrdiff_t(ch) : ptrdiff_t(ch);
    for (int i = 0; i < count; ++i, p += bpp, src += step) {
        const int a = coverage ? mul255(src[0], coverage[i]) : src[0];
        rawBlendBytes(p, src, a, ch);
    }
    return XGE_STATUS_SUCCESS;
}

// Replaces pixels without blending; the coverage is ignored. With a step of 4 on a one-channel
// surface, the first byte of each 4-byte source pixel is taken.
XGE_STATUS RAW_Surface::CopyScanline(int x, int y, int count, const uint8_t* src, const uint8_t*, bool reverse,
                                     uint8_t step) {
    XGE_STATUS st;
    uint8_t* p = SpanStart(x, y, count, &st);
    if (!p) return st;
    const ptrdiff_t s = sourceStep(step, m_channels, reverse);
    for (int i = 0; i < count; ++i, p += m_bytesPerPixel, src += s) std::memcpy(p, src, m_channels);
    return XGE_STATUS_SUCCESS;
}

// Scales only the first byte of each pixel by the first byte of the source pixel, so it can only
// mask what is there. Coverage is ignored.
XGE_STATUS RAW_Surface::SetScanlineAlpha(int x, int y, int count, const uint8_t* src, const uint8_t*,
                                         bool reverse, uint8_t step) {
    XGE_STATUS st;
    uint8_t* p = SpanStart(x, y, count, &st);
    if (!p) return st;
    const ptrdiff_t s = sourceStep(step, m_channels, reverse);
    for (int i = 0; i < count; ++i, p += m_bytesPerPixel, src += s) p[0] = uint8_t(mul255(p[0], src[0]));
    return XGE_STATUS_SUCCESS;
}

// Overwrites the first byte of each pixel from a source of one byte per pixel, leaving the other
// channels as they were.
XGE_STATUS RAW_Surface::CopyScanlineAlpha(int x, int y, int count, const uint8_t* src, const uint8_t*,
                                          bool reverse) {
    XGE_STATUS st;
    uint8_t* p = SpanStart(x, y, count, &st);
    if (!p) return st;
    const ptrdiff_t s = reverse ? -1 : 1;
    for (int i = 0; i < count; ++i, p += m_bytesPerPixel, src += s) p[0] = src[0];
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS RAW_Surface::SetScanline(int x, int y, int count, const XGE_NCH_COLOR* colour,
                                    const uint8_t* coverage) {
    XGE_STATUS st;
    uint8_t* p = SpanStart(x, y, count, &st);
    if (!p) return st;
    int16_t c[16];
    // Copies 16 values whatever the channel count, so colour must have 32 readable bytes.
    std::memcpy(c, XGE_ColorValues(colour), sizeof c);
    const int a = c[0];
    if (a <= 0) return XGE_STATUS_SUCCESS;
    if (m_channels == 4 && m_bytesPerPixel == 4 && m_rowWriters) {
        BlendRun4(p, count, c, coverage);
        return XGE_STATUS_SUCCESS;
    }
    for (int i = 0; i < count; ++i, p += m_bytesPerPixel) {
        if (coverage[i] == 0) continue;
        // Starts from the saved alpha each time; using c[0] would compound the coverage from pixel
        // to pixel.
        c[0] = XGE_CoverAlpha(int16_t(a), coverage[i]);
        rawBlendPixel(p, c, m_channels);
    }
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS RAW_Surface::SetScanline1bpp(int x, int y, int count, const XGE_NCH_COLOR* colour,
                                        const uint8_t* bits, int bitOffset) {
    XGE_STATUS st;
    uint8_t* p = SpanStart(x, y, count, &st);
    if (!p) return st;
    const int16_t* c = XGE_ColorValues(colour);
    if (c[0] <= 0) return XGE_STATUS_SUCCESS;
    // Bits are read from the high end of each byte. With an offset of 10 the first pixel tests
    // byte 1 with mask 0x80 >> 2 = 0x20. A negative offset counts as 0.
    const unsigned first = unsigned(bitOffset < 0 ? 0 : bitOffset);
    for (unsigned i = 0; i < unsigned(count); ++i, p += m_bytesPerPixel) {
        const unsigned b = first + i;
        if (bits[b >> 3] & (0x80u >> (b & 7))) rawBlendPixel(p, c, m_channels);
    }
    return XGE_STATUS_SUCCESS;
}

namespace {
// Stores a Q15 colour with alpha a, unblended.
inline void storeDirect(uint8_t* p, const int16_t* c, int a, unsigned channels) {
    // The alpha comes separately because a caller may have scaled it by coverage; c[0] is not
    // read.
    p[0] = uint8_t(a >> 7);
    for (unsigned j = 1; j < channels; ++j) p[j] = uint8_t(c[j] >> 7);
}
}  // namespace

XGE_STATUS RAW_Surface::SetScanlineGlyphOpacity(int x, int y, int count, const XGE_NCH_COLOR* colour,
                                                const uint8_t* coverage) {
    XGE_STATUS st;
    uint8_t* p = SpanStart(x, y, count, &st);
    if (!p) return st;
    const int16_t* c = XGE_ColorValues(colour);
    const int a = c[0];
    for (int i = 0; i < count; ++i, p += m_bytesPerPixel) {
        const int cov = coverage[i];
        if (cov == 0) continue;
        // Partial coverage lowers the alpha only over an empty pixel: a of 32767 and coverage 128
        // give 16447, stored as 128. A pixel that already has alpha takes the colour at its full
        // alpha, so overlapping glyph edges don't thin what is there.
        storeDirect(p, c, (cov == 255 || p[0] != 0) ? a : a * cov / 255, m_channels);
    }
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS RAW_Surface::SetScanlineGlyphOpacity1bpp(int x, int y, int count, const XGE_NCH_COLOR* colour,
                                                    const uint8_t* bits, int bitOffset) {
    XGE_STATUS st;
    uint8_t* p = SpanStart(x, y, count, &st);
    if (!p) return st;
    const int16_t* c = XGE_ColorValues(colour);
    const unsigned first = unsigned(bitOffset < 0 ? 0 : bitOffset);
    for (unsigned i = 0; i < unsigned(count); ++i, p += m_bytesPerPixel) {
        const unsigned b = first + i;
        // Stores even a zero alpha, which clears the pixel's alpha; SetScanline1bpp returns early
        // for such a colour.
        if (bits[b >> 3] & (0x80u >> (b & 7))) storeDirect(p, c, c[0], m_channels);
    }
    return XGE_STATUS_SUCCESS;
}

uint32_t RAW_Surface::AverageSurfaceColor() {
    uint64_t sum[3] = {0, 0, 0};
    const uint64_t pixels = uint64_t(m_width) * m_rows;
    // The pixel count is checked here because it is the divisor below. The mean ignores alpha, so
    // transparent pixels weigh as much as opaque ones.
    if (m_bands || !m_pixels || pixels == 0 || m_channels < 4 || m_bitsPerChannel != 8) return 0xFF000000u;
    for (uint32_t y = 0; y < m_rows; ++y) {
        const uint8_t* p = m_pixels + size_t(y) * m_stride;
        for (uint32_t x = 0; x < m_width; ++x, p += m_bytesPerPixel)
            for (int j = 0; j < 3; ++j) sum[j] += p[j + 1];
    }
    return 0xFF000000u | uint32_t(sum[0] / pixels) << 16 | uint32_t(sum[1] / pixels) << 8 |
           uint32_t(sum[2] / pixels);
}

XGE_STATUS RAW_Surface::SaveSurface(const char* prefix, int channels) {
    if (m_bands || !m_pixels || !prefix) return XGE_STATUS_REFUSED;
    char name[4096];
    // The number is used up even if the file then cannot be opened.
    const int n = std::snprintf(name, sizeof name, "%s%c(%ux%u).raw", prefix, char('0' + g_saveCounter++),
                                unsigned(m_width), unsigned(m_rows));
    // A name cut short by the buffer is refused, so no file appears under a truncated name.
    if (n < 0 || size_t(n) >= sizeof name) return XGE_STATUS_REFUSED;
    FILE* f = std::fopen(name, "wb");
    if (!f) return XGE_STATUS_REFUSED;
    bool ok = true;
    const unsigned bytesPerChannel = (m_bitsPerChannel + 7) / 8;
    for (uint32_t y = 0; y < m_rows && ok; ++y) {
        const uint8_t* row = m_pixels + size_t(y) * m_stride;
        if (channels > 0 && uint32_t(channels) < m_channels) {
            // With four 8-bit channels and channels = 3, keep is 3 and each write starts one byte
            // into the pixel, past the alpha. A count of zero or less, or one not below
            // m_channels, writes whole rows.
            const size_t keep = size_t(channels) * bytesPerChannel;
            for (uint32_t x = 0; x < m_width && ok; ++x, row += m_bytesPerPixel)
                ok = std::fwrite(row + m_bytesPerPixel - keep, 1, keep, f) == keep;
        } else {
            ok = std::fwrite(row, 1, m_stride, f) == m_stride;
        }
    }
    // The file is closed first, whatever ok holds, and a failure to flush the last data also
    // counts.
    ok = (std::fclose(f) == 0) && ok;
    return ok ? XGE_STATUS_SUCCESS : XGE_STATUS_REFUSED;
}
