/*
 * Decodes a whole PNG inside the constructor through libpng; afterwards the pixels are in a
 * surface and the source is no longer referenced. Decode requests 8-bit RGB or RGBA rows, then
 * tries the caller's colour profile, then an embedded one, and otherwise keeps the plain pixels. A
 * shared Reader holds the library structures and buffers, so that the constructor can free them
 * however Decode ends. Errors leave libpng by longjmp: before pixel reading they drop the image,
 * during it they keep the rows already read.
 */
#include "image/PNG_Image.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "color/XGE_ColorProfile.h"
#include "image/XGE_ImageRegistry.h"
#include "io/XGE_UriSource.h"
#include "surface/RAW_Surface.h"

struct PNG_Image::Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end = nullptr;
    png_bytep* rows = nullptr;
    uint8_t* buffer = nullptr;  // decoded rows before a colour transform
    size_t stride = 0;
    // Decode's error branch reads this to tell whether m_pixels may stay. It is set before
    // ReadImage starts, not after.
    volatile bool decoded = false;
};

namespace {

void ReadData(png_structp png, png_bytep buf, png_size_t len) {
    auto* source = static_cast<XGE_UriSource*>(png_get_io_ptr(png));
    uint32_t got = 0;
    // A short read would leave libpng with bytes that were never read.
    if (len > UINT32_MAX || source->FillBuffer(buf, uint32_t(len), &got) != 0 || got != len)
        png_error(png, "Read Error");
}

void Silent(png_structp, png_const_charp) {}

[[noreturn]] void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Decodes every row through r->rows; errors leave the remaining rows as they were.
// The caller's return point is restored afterwards.
void ReadImage(PNG_Image::Reader* r) {
    std::jmp_buf caller;
    // Without the saved copy put back, a later libpng error, for example in png_get_iCCP, would
    // jump into this function after it has returned.
    std::memcpy(caller, png_jmpbuf(r->png), sizeof caller);
    if (setjmp(png_jmpbuf(r->png)) == 0) png_read_image(r->png, r->rows);
    std::memcpy(png_jmpbuf(r->png), caller, sizeof caller);
}

}  // namespace

int PNG_Image::IsHandled(XGE_UriSource* source) {
    if (!source || !XGE_UriHasExtension(source, "png")) return 0;
    // Only the signature is tested, so a damaged file can still pass here and end up without a
    // surface. The second reset lets the next reader start at the first byte.
    uint8_t sig[8] = {};
    uint32_t got = 0;
    source->Reset();
    const bool read = source->FillBuffer(sig, 8, &got) == 0 && got == 8;
    source->Reset();
    return read && png_sig_cmp(sig, 0, 8) == 0 ? 1 : 0;
}

XGE_ImageDecoder* PNG_Image::Create(XGE_UriSource* source, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
                                    XGE_ColorProfile* profile) {
    return XGE_CreateIfHandled<PNG_Image>(source, clip, dpiX, dpiY, profile);
}

void RegisterDecoderPNG() { RegisterNewImageDecoder(PNG_Image::Create); }

PNG_Image::PNG_Image(XGE_UriSource* source, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
                     XGE_ColorProfile* profile)
    : XGE_ImageDecoder(source, clip, dpiX, dpiY, profile) {
    Reader r;
    if (source) {
        source->Reset();
        r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Silent);
        if (r.png) r.info = png_create_info_struct(r.png);
        if (r.info) r.end = png_create_info_struct(r.png);
        if (r.end) Decode(&r);
    }
    if (r.png) png_destroy_read_struct(&r.png, r.info ? &r.info : nullptr, r.end ? &r.end : nullptr);
    std::free(r.rows);
    std::free(r.buffer);
    // Decoding is complete: the source is let go (its owner deletes it).
    m_source = nullptr;
}

PNG_Image::~PNG_Image() { delete m_pixels; }

void PNG_Image::Decode(Reader* r) {
    png_structp png = r->png;
    png_infop info = r->info;
    if (setjmp(png_jmpbuf(png)) != 0) {
        // A failure before the pixels were read leaves no image.
        if (!r->decoded) {
            delete m_pixels;
            m_pixels = nullptr;
        }
        return;
    }
    // Set before png_read_info, so that a header with larger dimensions is already refused while
    // it is parsed.
    png_set_user_limits(png, png_uint_32(XGE_MAX_IMAGE_PIXELS), png_uint_32(XGE_MAX_IMAGE_PIXELS));
    png_set_read_fn(png, m_source, ReadData);
    png_read_info(png, info);
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    if (!XGE_ImageSizeAccepted(width, height)) return;
    m_colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    m_channels = png_get_channels(png, info);
    png_bytep trans = nullptr;
    int transCount = 0;
    png_color_16p transColour = nullptr;
    if (png_get_tRNS(png, info, &trans, &transCount, &transColour) != 0) m_transparency = transCount;
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (m_colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
        m_channels = 3;
    } else if (m_colorType == PNG_COLOR_TYPE_GRAY && depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
        m_channels = 3;
    } else if (m_colorType == PNG_COLOR_TYPE_GRAY || m_colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
        m_channels = (m_colorType & PNG_COLOR_MASK_ALPHA) || hasTrns ? 4 : 3;
    }
    if (hasTrns) {
        m_channels = 4;
        png_set_tRNS_to_alpha(png);
    }
    if (depth == 16) png_set_strip_16(png);
    png_set_interlace_handling(png);
    // Applies the transformations requested above to the reported row layout, so it has to follow
    // them and precede png_get_rowbytes.
    png_read_update_info(png, info);
    m_width = width;
    m_height = height;
    m_bytesPerChannel = 1;
    // The channel count worked out above must match libpng's real row size, because rows are
    // written into memory sized from it. A palette image 100 wide with tRNS gives 4 channels and
    // 400 bytes; on a mismatch no surface is made.
    if (png_get_rowbytes(png, info) != size_t(width) * size_t(m_channels)) return;
    png_uint_32 ppm = png_get_x_pixels_per_meter(png, info);
    // One metre is 39.37 inches: 2835 pixels per metre gives 72.01, rounded to 72. Zero means the
    // file names no metric density, and the earlier value stays.
    if (ppm) m_dpiX = int32_t(ppm * 100 / 3937.0 + 0.5);
    ppm = png_get_y_pixels_per_meter(png, info);
    if (ppm) m_dpiY = int32_t(ppm * 100 / 3937.0 + 0.5);

    r->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!r->rows) return;
    const bool alphaLast = m_channels == 4;
    // Rows decoded into a buffer for a colour transform; white where decoding stops.
    auto decodeToBuffer = [&](size_t stride) {
        // libpng delivers the image once, so a second colour transform, or the plain copy at the
        // end, reuses the rows decoded for the first.
        if (r->buffer) return true;
        r->stride = stride;
        r->buffer = static_cast<uint8_t*>(std::malloc(stride * height));
        if (!r->buffer) return false;
        std::memset(r->buffer, 255, stride * height);
        for (uint32_t y = 0; y < height; ++y) r->rows[y] = r->buffer + size_t(y) * stride;
        r->decoded = true;
        ReadImage(r);
        return true;
    };
    auto transform = [&](XGE_ColorProfile* p) {
        // Rows are spaced for the profile's output depth: 100 pixels of 4 channels at 2 bytes make
        // 800, although the decoded samples fill 400.
        const size_t stride = size_t(width) * size_t(m_channels) * size_t(p->m_outputBytesPerChannel);
        if (!decodeToBuffer(stride)) return false;
        m_pixels = XGE_NewImageSurface(width, height, m_channels, alphaLast, 8 * p->m_outputBytesPerChannel);
        if (!m_pixels) return false;
        if (p->ApplyTransform(r->buffer, m_channels, m_bytesPerChannel, GetAlphaChannel(), m_pixels->m_pixels,
                              int(width), int(height), int(stride), 1) == 0)
            return true;
        delete m_pixels;
        m_pixels = nullptr;
        return false;
    };
    if (m_profile && transform(m_profile)) return;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep icc = nullptr;
    png_uint_32 iccLength = 0;
    if (m_colorType != PNG_COLOR_TYPE_GRAY && m_colorType != PNG_COLOR_TYPE_GRAY_ALPHA &&
        png_get_iCCP(png, info, &name, &compression, &icc, &iccLength) != 0 && iccLength > 0) {
        XGE_ColorProfile* embedded = CreateColorProfile(icc, iccLength);
        const bool done = embedded && transform(embedded);
        delete embedded;
        if (done) return;
    }
    m_pixels = XGE_NewImageSurface(width, height, m_channels, alphaLast);
    if (!m_pixels) return;
    const size_t rowBytes = size_t(width) * size_t(m_channels);
    if (!r->buffer) {
        for (uint32_t y = 0; y < height; ++y) r->rows[y] = m_pixels->GetSurfacePointer(0, int(y));
        r->decoded = true;
        ReadImage(r);
        return;
    }
    // The buffer's stride may be wider than a row of 8-bit samples, so each row is copied on its
    // own and any spacing is left behind.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(m_pixels->GetSurfacePointer(0, int(y)), r->buffer + size_t(y) * r->stride, rowBytes);
}

int PNG_Image::IsAlphaChannel() {
    // Entries in a tRNS chunk make a palette image count as having alpha; without them the colour
    // type of the file decides.
    if (m_transparency != 0) return m_colorType == PNG_COLOR_TYPE_PALETTE ? 1 : 0;
    return (m_colorType & PNG_COLOR_MASK_ALPHA) ? 1 : 0;
}

// The alpha sample comes last in a pixel, so four channels give index 3; -1 tells ApplyTransform
// that there is none.
int PNG_Image::GetAlphaChannel() { return IsAlphaChannel() ? m_channels - 1 : -1; }
