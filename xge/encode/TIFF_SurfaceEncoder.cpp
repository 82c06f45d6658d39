/*
 * Writes surface pages to a TIFF file through libtiff, one directory per page, with samples as the
 * surface holds them or halftoned to one bit. SetOptions belongs before StartImage, since the
 * compression decides the tags and the row buffer; WriteScanlines then takes the rows, and
 * EndImage finishes the directory so another StartImage can follow. A failed tag or row sets
 * m_error, which blocks further rows until the next StartImage. All instances share one libtiff
 * message buffer.
 */
#include "encode/TIFF_SurfaceEncoder.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "encode/encoder_rows.h"
#include "surface/XGE_Surface.h"
#include "surface/halftone.h"

namespace {

char g_tiffMessage[256];

void onTiffError(const char* module, const char* format, va_list args) {
    // The module name is cut to 200 characters, so n is at most 202 and 54 bytes remain for the
    // message; snprintf returns the uncut length, which could otherwise put the offset past the
    // buffer.
    int n = module ? std::snprintf(g_tiffMessage, sizeof g_tiffMessage, "%.200s: ", module) : 0;
    if (n < 0) n = 0;
    std::vsnprintf(g_tiffMessage + n, sizeof g_tiffMessage - size_t(n), format, args);
}

}  // namespace

const char* TIFF_SurfaceEncoder::LastMessage() { return g_tiffMessage; }

SurfaceEncoder* TIFF_SurfaceEncoder::Create(XGE_Surface* surface, const char* name) {
    return new (std::nothrow) TIFF_SurfaceEncoder(surface, name);
}

TIFF_SurfaceEncoder::TIFF_SurfaceEncoder(XGE_Surface* surface, const char* name) : SurfaceEncoder(surface) {
    TIFFSetErrorHandler(onTiffError);
    TIFFSetWarningHandler(nullptr);
    // A null name or a failed open leaves m_tiff null, and StartImage then answers 0.
    if (name) m_tiff = TIFFOpen(name, "wb");
}

TIFF_SurfaceEncoder::~TIFF_SurfaceEncoder() {
    std::free(m_rowBuffer);
    if (m_tiff) TIFFClose(static_cast<TIFF*>(m_tiff));
}

// A null record keeps the current settings. The gamma curve is held by pointer, so it must outlive
// the writing of the pages.
void TIFF_SurfaceEncoder::SetOptions(const void* options) {
    if (!options) return;
    const auto* o = static_cast<const TIFF_EncoderOptions*>(options);
    m_compression = o->compression;
    m_jpegQuality = o->jpegQuality;
    m_gamma = o->gamma;
}

int TIFF_SurfaceEncoder::IsColorSupported(int colorSpace, int channels, int bits) {
    return colorSpace == 0 && channels == 3 && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16);
}

int TIFF_SurfaceEncoder::StartImage(uint32_t width, uint32_t height, uint32_t) {
    if (!m_tiff) return 0;
    TIFF* t = static_cast<TIFF*>(m_tiff);
    m_error = false;
    std::free(m_rowBuffer);
    m_rowBuffer = nullptr;
    // A narrower width writes the left part of each row; a wider one would read past the row's
    // end.
    if (width == 0 || height == 0 || width > m_surface->m_width) return 0;
    bool ok = TIFFSetField(t, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE)) &&
              TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT)) &&
              TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    if (Bilevel()) {
        // Rounds the row up to whole 32-bit words: width 100 gives 131 / 32 * 4 = 16 bytes, where
        // 13 hold the pixels.
        m_rowBuffer = static_cast<uint8_t*>(std::calloc((size_t(width) + 31) / 32 * 4, 1));
        if (!m_rowBuffer) return 0;
        ok = ok && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(1)) &&
             TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1)) &&
             TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
    } else {
        // libtiff swaps 16-bit samples in the buffer it is given: rows are copied first.
        if (m_surface->m_bitsPerChannel == 16 && TIFFIsByteSwapped(t)) {
            m_rowBuffer = static_cast<uint8_t*>(std::malloc(size_t(width) * 2 * m_surface->m_channels));
            if (!m_rowBuffer) return 0;
        }
        ok = ok && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(m_surface->m_bitsPerChannel)) &&
             TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(m_surface->m_channels)) &&
             TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    }
    ok = ok && TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height) &&
         TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(m_compression)) &&
         TIFFSetField(t, TIFFTAG_FILLORDER, uint16_t(FILLORDER_MSB2LSB)) &&
         TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) &&
         TIFFSetField(t, TIFFTAG_XRESOLUTION, float(m_surface->m_dpiX)) &&
         TIFFSetField(t, TIFFTAG_YRESOLUTION, float(m_surface->m_dpiY)) &&
         TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    // The JPEG tags belong to the codec, so libtiff accepts them only after the compression is
    // set.
    if (ok && m_compression == COMPRESSION_JPEG) {
        ok = TIFFSetField(t, TIFFTAG_JPEGQUALITY, m_jpegQuality ? int(m_jpegQuality) : 80) &&
             TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, int(JPEGCOLORMODE_RGB)) &&
             TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_JPEG)) &&
             TIFFSetField(t, TIFFTAG_JPEGTABLESMODE, 0) &&
             TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, int(JPEGCOLORMODE_RGB));
    }
    if (!ok) {
        m_error = true;
        return 0;
    }
    m_width = width;
    m_height = height;
    m_open = true;
    return 1;
}

int TIFF_SurfaceEncoder::WriteScanlines(uint32_t first, uint32_t count, int, int) {
    if (!m_open || m_error) return 0;
    // The sum is taken in 64 bits: first 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and
    // pass.
    if (uint64_t(first) + count > m_surface->m_rows || uint64_t(first) + count > m_height) return 0;
    uint8_t* rows = m_surface->GetSurfacePointer();
    if (!rows) return 0;
    TIFF* t = static_cast<TIFF*>(m_tiff);
    XGE_EncoderRows source(m_surface, m_width);
    for (uint32_t i = 0; i < count && !m_error; ++i) {
        const uint32_t y = first + i;
        uint8_t* row = m_surface->GetNextRowPointer(rows, int(y));
        if (Bilevel()) {
            const uint8_t* rgb = source.Rgb8(row);
            if (!rgb) {
                m_error = true;
                break;
            }
            // Takes the page row, not the loop index, so a page written in bands gets the same row
            // numbers as one written whole.
            halftone_row(rgb, m_rowBuffer, int(y), int(m_width), 1, m_gamma);
            row = m_rowBuffer;
        } else if (m_rowBuffer) {
            std::memcpy(m_rowBuffer, row, size_t(m_width) * 2 * m_surface->m_channels);
            row = m_rowBuffer;
        }
        if (TIFFWriteScanline(t, row, y, 0) == -1) m_error = true;
    }
    return m_error ? 0 : 1;
}

int TIFF_SurfaceEncoder::EndImage() {
    if (!m_open) return m_error ? 0 : 1;
    // Cleared first, so a second EndImage writes no extra directory and just repeats the outcome.
    m_open = false;
    if (!TIFFWriteDirectory(static_cast<TIFF*>(m_tiff))) m_error = true;
    std::free(m_rowBuffer);
    m_rowBuffer = nullptr;
    return m_error ? 0 : 1;
}
