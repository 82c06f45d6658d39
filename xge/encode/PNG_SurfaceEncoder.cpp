/*
 * Encodes surface rows as RGB PNG, or as 1-bit grey through halftoning, and sends the bytes to a
 * data output. StartImage creates the libpng objects and writes the header chunks, WriteScanlines
 * passes rows on in call order, and EndImage writes the closing chunk and frees everything. A
 * libpng error goes through onError, which records the message and jumps to the setjmp of the
 * running method; that method drops the objects and returns 0.
 */
#include "encode/PNG_SurfaceEncoder.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "encode/encoder_rows.h"
#include "io/XGE_DataOutput.h"
#include "surface/XGE_Surface.h"
#include "surface/halftone.h"

namespace {

PNG_SurfaceEncoder* ownerOf(png_structp png) { return static_cast<PNG_SurfaceEncoder*>(png_get_io_ptr(png)); }

void onError(png_structp png, png_const_charp message) {
    // Uses the error pointer, which is set on creation, whereas the pointer read by ownerOf is set
    // only later by png_set_write_fn.
    static_cast<PNG_SurfaceEncoder*>(png_get_error_ptr(png))->OnError(message);
    png_longjmp(png, 1);
}

// With a null handler libpng would print warnings to stderr.
void onWarning(png_structp, png_const_charp) {}

void onWrite(png_structp png, png_bytep data, png_size_t length) {
    XGE_DataOutput* out = ownerOf(png)->Output();
    if (length > UINT32_MAX || out->WriteBuffer(data, uint32_t(length)) != 0) png_error(png, "Write Error");
}

// Has to exist although it does nothing: given a null flush function, libpng falls back to one
// that treats the I/O pointer as a FILE.
void onFlush(png_structp) {}

}  // namespace

SurfaceEncoder* PNG_SurfaceEncoder::Create(XGE_Surface* surface, const char* name) {
    return new (std::nothrow) PNG_SurfaceEncoder(surface, name);
}

PNG_SurfaceEncoder::PNG_SurfaceEncoder(XGE_Surface* surface, const char* name) : SurfaceEncoder(surface) {
    if (name) m_output = CreateDataOutput(name);
}

// EndImage still writes through m_output, so the output is deleted last.
PNG_SurfaceEncoder::~PNG_SurfaceEncoder() {
    if (m_png) EndImage();
    delete m_output;
}

void PNG_SurfaceEncoder::OnError(const char* message) {
    m_error = true;
    std::snprintf(m_message, sizeof m_message, "%s", message ? message : "");
}

// Call this before StartImage, not during an image: m_bilevel decides there whether m_rowBuffer is
// allocated, and WriteScanlines reads it again. Only the low byte of the interlace value is kept.
void PNG_SurfaceEncoder::SetOptions(const void* options) {
    if (!options) return;
    const auto* o = static_cast<const PNG_EncoderOptions*>(options);
    m_interlace = o->interlace & 0xFF;
    m_bilevel = o->bilevel;
    m_gamma = o->gamma;
}

void PNG_SurfaceEncoder::Drop() {
    if (m_png) {
        png_structp png = static_cast<png_structp>(m_png);
        png_infop info = static_cast<png_infop>(m_info);
        png_destroy_write_struct(&png, info ? &info : nullptr);
    }
    m_png = m_info = nullptr;
    std::free(m_rowBuffer);
    m_rowBuffer = nullptr;
}

int PNG_SurfaceEncoder::StartImage(uint32_t width, uint32_t height, uint32_t dpi) {
    if (!m_output) return 0;
    Drop();
    m_error = false;
    m_message[0] = 0;
    const uint32_t bits = m_surface->m_bitsPerChannel;
    // Rows are handed to libpng as they lie in the surface, so it must hold three channels of 8 or
    // 16 bits and be at least as wide as the image.
    if (width == 0 || height == 0 || width > m_surface->m_width || (bits != 8 && bits != 16) ||
        m_surface->m_channels != 3)
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
    if (!png) return 0;
    // Stored at once so that Drop can release it on the failure paths below.
    m_png = png;
    png_infop info = png_create_info_struct(png);
    m_info = info;
    if (!info) {
        Drop();
        return 0;
    }
    if (m_bilevel) {
        // One bit per pixel, rounded up to whole 32-bit units: a width of 100 gives 128 / 8 = 16
        // bytes.
        m_rowBuffer = static_cast<uint8_t*>(std::calloc(((width + 31) & ~31u) / 8, 1));
        if (!m_rowBuffer) {
            Drop();
            return 0;
        }
    }
    if (setjmp(png_jmpbuf(png))) {
        Drop();
        return 0;
    }
    png_set_write_fn(png, this, onWrite, onFlush);
    // One fixed filter: pages are mostly flat colour, where the adaptive
    // search costs about half the encoding time and saves no space.
    if (!m_bilevel) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    if (!m_bilevel) {
        png_color_8 sig = {};
        sig.red = sig.green = sig.blue = sig.alpha = png_byte(bits);
        png_set_sBIT(png, info, &sig);
    }
    // pHYs counts pixels per metre, so 300 dpi becomes 300 / 0.0254 = 11811 after truncation. The
    // horizontal value comes from the argument, the vertical one from the surface.
    png_set_pHYs(png, info, png_uint_32(dpi / 0.0254), png_uint_32(m_surface->m_dpiY / 0.0254),
                 PNG_RESOLUTION_METER);
    if (m_bilevel)
        png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    else
        png_set_IHDR(png, info, width, height, int(bits), PNG_COLOR_TYPE_RGB, m_interlace,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Must come before png_set_swap, which takes effect only once the header has given libpng a
    // bit depth of 16.
    png_write_info(png, info);
    // Samples are held in host order; PNG stores them big-endian.
    if (bits == 16 && xge_host_is_little_endian()) png_set_swap(png);
    m_width = width;
    m_height = height;
    return 1;
}

int PNG_SurfaceEncoder::WriteScanlines(uint32_t first, uint32_t count, int, int) {
    if (!m_png || m_error) return 0;
    if (uint64_t(first) + count > m_surface->m_rows || uint64_t(first) + count > m_height) return 0;
    uint8_t* rows = m_surface->GetSurfacePointer();
    if (!rows) return 0;
    png_structp png = static_cast<png_structp>(m_png);
    const bool interlaced = !m_bilevel && m_interlace != PNG_INTERLACE_NONE;
    // Each interlace pass goes over all rows of the image, so they must arrive in a single call.
    if (interlaced && (first != 0 || count != m_height)) return 0;
    // Constructed before the setjmp, so the error path below leaves the function with its
    // destructor run as usual.
    XGE_EncoderRows source(m_surface, m_width);
    if (setjmp(png_jmpbuf(png))) {
        Drop();
        return 0;
    }
    // Adam7 interlacing gives 7 passes. The same full rows are passed each time, and libpng picks
    // the pixels that belong to the pass.
    const int passes = interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* row = m_surface->GetNextRowPointer(rows, int(first + i));
            if (m_bilevel) {
                const uint8_t* rgb = source.Rgb8(row);
                // Raised as a libpng error so that running out of memory takes the same path
                // through onError and Drop as a failed write.
                if (!rgb) png_error(png, "Out of memory");
                halftone_row(rgb, m_rowBuffer, int(i), int(m_width), 0, m_gamma);
                row = m_rowBuffer;
            }
            png_write_row(png, row);
        }
    }
    return 1;
}

int PNG_SurfaceEncoder::EndImage() {
    if (!m_png) return m_error ? 0 : 1;
    png_structp png = static_cast<png_structp>(m_png);
    if (setjmp(png_jmpbuf(png))) {
        Drop();
        return 0;
    }
    // Writes the closing chunk, so it has to precede Drop, which only frees.
    if (!m_error) png_write_end(png, static_cast<png_infop>(m_info));
    Drop();
    return m_error ? 0 : 1;
}
