/*
 * Connects libtiff to a byte source through callbacks that share one ClientHandle, whose position
 * must match the source's own. IsHandled probes the header and rewinds; the constructor opens the
 * data again, runs Decode, and closes libtiff before letting go of the source. Decode writes
 * unseparated images without a profile straight into the surface, while separated or profiled ones
 * go through a zeroed buffer and a colour transform. When Decode gives up early, m_pixels stays
 * null and the base class readers refuse.
 */
#include "image/TIF_Image.h"

#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "color/XGE_ColorProfile.h"
#include "image/XGE_ImageRegistry.h"
#include "io/XGE_UriSource.h"
#include "surface/RAW_Surface.h"

namespace {

using Handle = TIF_Image::ClientHandle;

// Reports a failed read as 0 bytes, which libtiff sees as a short read. Position advances by what
// was delivered, not by what was asked for, because SeekProc works out its skips from it.
tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) {
    auto* c = static_cast<Handle*>(h);
    if (!c || !c->source || size <= 0) return 0;
    uint32_t got = 0;
    const uint32_t n = uint64_t(size) > UINT32_MAX ? UINT32_MAX : uint32_t(size);
    if (c->source->FillBuffer(buf, n, &got) != 0) got = 0;
    c->position += got;
    return tmsize_t(got);
}

// TIFFClientOpen insists on a write callback even in read mode; this one accepts nothing.
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

// Offsets are absolute whatever `whence` says.
toff_t SeekProc(thandle_t h, toff_t offset, int) {
    auto* c = static_cast<Handle*>(h);
    if (!c || !c->source) return 0;
    if (offset > UINT32_MAX) return toff_t(-1);
    // The source is only moved forward, so going back means rewinding and skipping from the start:
    // at position 500, a seek to 120 resets and then skips 120 bytes.
    if (c->position > offset) {
        c->source->Reset();
        c->position = 0;
    }
    if (offset > c->position) c->source->Skip(uint32_t(offset) - c->position);
    c->position = uint32_t(offset);
    return offset;
}

// TIFFClose ends up here; the source stays open because the handle does not own it.
int CloseProc(thandle_t) { return 0; }

// The source's length lets libtiff check strip sizes against the data.
toff_t SizeProc(thandle_t h) {
    auto* c = static_cast<Handle*>(h);
    const uint32_t n = c && c->source ? c->source->Size() : 0;
    // A length of 0 is reported as the largest offset SeekProc accepts, so that libtiff does not
    // take the data for an empty file.
    return n ? toff_t(n) : toff_t(UINT32_MAX);
}

// These handlers are global to libtiff, so the silence covers every use of the library in the
// process.
void Quiet() {
    TIFFSetErrorHandler(nullptr);
    TIFFSetErrorHandlerExt(nullptr);
    TIFFSetWarningHandlerExt(nullptr);
    TIFFSetWarningHandler(nullptr);
}

TIFF* Open(Handle* h) {
    // With null mapping callbacks libtiff cannot map the data and fetches everything through
    // ReadProc.
    return TIFFClientOpen("", "r", h, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, nullptr, nullptr);
}

bool HostIsLittleEndian() {
    const uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int Nearest(double v) { return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// Reads a separated image with four inks (and at most one extra sample) as
// 8-bit samples, `samples` bytes per pixel (inks, then the alpha), top row
// first; associated alpha is divided out of the inks. Rows that cannot be
// read keep what `out` held.
bool ReadSeparated(TIFF* t, uint8_t* out, uint32_t width, uint32_t height, int samples, int bits, int extra,
                   int alphaKind) {
    uint16_t planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    const bool flipY = orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT;
    const bool flipX = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT;
    const bool separate = planar == PLANARCONFIG_SEPARATE;
    // Separate planes hold one sample per pixel, so four inks and an alpha take five passes;
    // contiguous data takes one pass with all samples side by side.
    const int planes = separate ? samples : 1;
    const int perPixel = separate ? 1 : samples;  // samples in one plane's pixel
    const size_t sampleBytes = size_t(bits / 8);
    // Stores sample s of pixel (x, y) from the decoded plane data.
    auto put = [&](uint32_t x, uint32_t y, int s, const uint8_t* p) {
        const uint32_t fx = flipX ? width - 1 - x : x, fy = flipY ? height - 1 - y : y;
        uint8_t v = p[0];
        if (bits == 16) {
            uint16_t w;
            std::memcpy(&w, p, 2);
            // libtiff has already put 16-bit samples in host byte order, so the shift yields the
            // high byte whatever the file's order: 0x80FF becomes 0x80.
            v = uint8_t(w >> 8);
        }
        out[(size_t(fy) * width + fx) * size_t(samples) + size_t(s)] = v;
    };
    if (TIFFIsTiled(t)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
        const tmsize_t size = TIFFTileSize(t);
        // The loops below index by tile width, tile height and samples, so a tile buffer smaller
        // than that product is refused before anything is read.
        if (tw == 0 || th == 0 || size <= 0 || uint64_t(tw) * th * uint64_t(perPixel) * sampleBytes > uint64_t(size))
            return false;
        std::vector<uint8_t> tile(static_cast<size_t>(size));
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t ty = 0; ty < height; ty += th)
                for (uint32_t tx = 0; tx < width; tx += tw) {
                    if (TIFFReadTile(t, tile.data(), tx, ty, 0, uint16_t(plane)) < 0) continue;
                    // Tiles at the right and bottom edges are full size but partly outside the
                    // image. With width 100 and 64-pixel tiles, the second tile supplies columns
                    // 64 to 99 and its last 28 are ignored, though its rows are still tw pixels
                    // apart.
                    for (uint32_t y = ty; y < height && y < ty + th; ++y)
                        for (uint32_t x = tx; x < width && x < tx + tw; ++x)
                            for (int s = 0; s < perPixel; ++s)
                                put(x, y, plane + s,
                                    &tile[((size_t(y - ty) * tw + (x - tx)) * size_t(perPixel) + size_t(s)) *
                                          sampleBytes]);
                }
    } else {
        const tmsize_t size = TIFFScanlineSize(t);
        if (size <= 0 || uint64_t(width) * uint64_t(perPixel) * sampleBytes > uint64_t(size)) return false;
        std::vector<uint8_t> line(static_cast<size_t>(size));
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t y = 0; y < height; ++y) {
                // Rows are requested in ascending order within a plane, as libtiff needs for
                // compressed strips. A failed row is passed over and keeps the zeros of Decode's
                // buffer.
                if (TIFFReadScanline(t, line.data(), y, uint16_t(plane)) < 0) continue;
                for (uint32_t x = 0; x < width; ++x)
                    for (int s = 0; s < perPixel; ++s)
                        put(x, y, plane + s, &line[(size_t(x) * size_t(perPixel) + size_t(s)) * sampleBytes]);
            }
    }
    // Undoes premultiplication: an ink of 60 with alpha 128 becomes 60 * 255 / 128 = 119. An ink
    // larger than its alpha would exceed 255 and is capped, and alpha 0 is skipped to avoid
    // dividing by zero.
    if (extra && alphaKind == EXTRASAMPLE_ASSOCALPHA) {
        for (size_t i = 0; i < size_t(width) * height; ++i) {
            uint8_t* p = out + i * size_t(samples);
            const unsigned a = p[samples - 1];
            if (a == 0) continue;
            for (int s = 0; s < 4; ++s) {
                const unsigned v = p[s] * 255u / a;
                p[s] = uint8_t(v > 255 ? 255 : v);
            }
        }
    }
    return true;
}

}  // namespace

int TIF_Image::IsHandled(XGE_UriSource* source) {
    if (!source || !XGE_UriHasExtension(source, "tif")) return 0;
    Quiet();
    source->Reset();
    Handle h = {source, 0};
    TIFF* t = Open(&h);
    if (!t) {
        source->Reset();
        return 0;
    }
    // Each rewind is paired with clearing the position; if one were done without the other,
    // SeekProc would skip the wrong number of bytes.
    source->Reset();
    h.position = 0;
    uint32_t length = 0;
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &length);
    source->Reset();
    h.position = 0;
    TIFFClose(t);
    // Leaves the source at its start, ready for the constructor or for the next decoder asked.
    source->Reset();
    return length != 0 ? 1 : 0;
}

XGE_ImageDecoder* TIF_Image::Create(XGE_UriSource* source, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
                                    XGE_ColorProfile* profile) {
    return XGE_CreateIfHandled<TIF_Image>(source, clip, dpiX, dpiY, profile);
}

void RegisterDecoderTIFF() { RegisterNewImageDecoder(TIF_Image::Create); }

TIF_Image::TIF_Image(XGE_UriSource* source, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
                     XGE_ColorProfile* profile)
    : XGE_ImageDecoder(source, clip, dpiX, dpiY, profile) {
    if (source) source->Reset();
    m_handle = new (std::nothrow) ClientHandle{source, 0};
    if (m_handle && source) {
        // Set before Decode, which hands m_bytesPerChannel to the colour transform. If the data
        // cannot be opened, these values remain with a zero size.
        m_channels = 4;
        m_bytesPerChannel = 1;
        Quiet();
        if (TIFF* t = Open(m_handle)) {
            Decode(t);
            TIFFClose(t);
        }
    }
    // Decoding is complete: the source is let go (its owner deletes it).
    m_source = nullptr;
    if (m_handle) m_handle->source = nullptr;
    // A profile made from the file is needed only while decoding. Clearing the flag keeps the base
    // destructor from deleting it a second time; a caller's profile is left alone.
    if (m_ownsProfile) {
        delete m_profile;
        m_profile = nullptr;
        m_ownsProfile = false;
    }
}

TIF_Image::~TIF_Image() {
    delete m_handle;
    // The base destructor does not free the surface, so it is done here.
    delete m_pixels;
}

// Fills the surface by one of two routes. The direct one reads libtiff's RGBA raster into it; the
// other reads inks or raster into a temporary buffer, then tries the caller's or file's profile
// and after that the default one.
void TIF_Image::Decode(void* tiff) {
    TIFF* t = static_cast<TIFF*>(tiff);
    uint32_t width = 0, height = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    // Returning here leaves width and height at 0 and no surface.
    if (!XGE_ImageSizeAccepted(width, height)) return;

    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    const bool hasX = TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres) == 1;
    const bool hasY = TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres) == 1;
    TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    // A missing or unusable value keeps 96 for that axis.
    auto dpi = [&](bool has, float res, int32_t& out) {
        // Written as a negated range test so that NaN is rejected along with zero, negative and
        // huge values.
        if (!has || !(res > 0.0f && res < 1.0e6f)) return;
        // Centimetre values are converted: 118.11 per centimetre gives 299.9994, rounded to 300.
        // With any other unit the axis keeps 96.
        if (unit == RESUNIT_INCH) out = int32_t(std::round(res));
        else if (unit == RESUNIT_CENTIMETER) out = Nearest(double(res) * 2.54);
    };
    dpi(hasX, xres, m_dpiX);
    dpi(hasY, yres, m_dpiY);

    uint16_t photometric = PHOTOMETRIC_RGB, bits = 8, samples = 1, extraCount = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // The array of extra sample types belongs to libtiff and is valid only until the file is
    // closed.
    TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);

    uint32_t iccCount = 0;
    void* icc = nullptr;
    // The embedded profile is looked at only when the caller gave none. The bytes belong to
    // libtiff; the profile object made from them belongs to this decoder.
    if (!m_profile && TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccCount, &icc) == 1 && iccCount && icc) {
        m_profile = CreateColorProfile(icc, iccCount);
        m_ownsProfile = m_profile != nullptr;
    }
    // The two flags part ways later: m_alphaPresent becomes true whenever the RGBA raster is used,
    // while m_extraSamples keeps what the file declared, so AlphaChannelOpaq can still tell a
    // filled-in alpha from a real one.
    m_alphaPresent = m_extraSamples = extraCount != 0;
    m_width = width;
    m_height = height;
    const bool separated = photometric == PHOTOMETRIC_SEPARATED;
    const bool little = HostIsLittleEndian();
    // The RGBA raster: 4 bytes per pixel R, G, B, A once in memory order.
    auto readRgba = [&](uint8_t* out) {
        TIFFReadRGBAImageOriented(t, width, height, reinterpret_cast<uint32_t*>(out), ORIENTATION_TOPLEFT, 0);
        // libtiff packs each pixel into a 32-bit word with red in the lowest byte. On a
        // little-endian host that already lies in memory as R, G, B, A; otherwise the bytes are
        // rearranged below.
        if (little) return;
        for (size_t i = 0; i < size_t(width) * height; ++i) {
            uint32_t p;
            std::memcpy(&p, out + 4 * i, 4);
            const uint8_t b[4] = {uint8_t(TIFFGetR(p)), uint8_t(TIFFGetG(p)), uint8_t(TIFFGetB(p)),
                                  uint8_t(TIFFGetA(p))};
            std::memcpy(out + 4 * i, b, 4);
        }
    };
    // Nothing needs converting here, so the raster goes directly into the surface. Separated
    // images never take this way, since their inks need a transform even without a profile.
    if (!m_profile && !separated) {
        m_alphaPresent = true;
        m_pixels = XGE_NewImageSurface(width, height, 4, false);
        if (m_pixels) readRgba(m_pixels->m_pixels);
        m_channels = 4;
        return;
    }
    if (separated) {
        // Four inks, at most one extra sample, 8 or 16 bits: anything else is refused.
        if (samples - extraCount != 4 || extraCount > 1 || (bits != 8 && bits != 16)) return;
    } else {
        m_alphaPresent = true;
        samples = 4;  // the RGBA raster
    }
    m_pixels = XGE_NewImageSurface(width, height, 3 + (m_alphaPresent ? 1 : 0), false);
    if (!m_pixels) return;
    int n = samples;
    // The buffer is sized for the larger of the input samples and the profile's output channels.
    if (m_profile && m_profile->m_outputChannels > n) n = m_profile->m_outputChannels;
    const uint64_t bytes = uint64_t(width) * uint64_t(n) * height;
    auto* buffer = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
    if (!buffer) {
        // Dropping the surface marks the decode as failed; otherwise its initial white would pass
        // for a decoded image.
        delete m_pixels;
        m_pixels = nullptr;
        return;
    }
    if (separated)
        ReadSeparated(t, buffer, width, height, samples, bits, extraCount, extraCount ? extraTypes[0] : 0);
    else
        readRgba(buffer);
    const int stride = int(width) * samples;
    bool done = m_profile && m_profile->ApplyTransform(buffer, samples, m_bytesPerChannel,
                                                       m_alphaPresent ? GetAlphaChannel() : -1, m_pixels->m_pixels,
                                                       int(width), int(height), stride, bits / 8) == 0;
    // Reached when there is no profile or its transform failed. The default profile is made for
    // this one call and deleted at once.
    if (!done) {
        XGE_ColorProfile* fallback = CreateColorProfile();
        done = fallback && fallback->ApplyTransform(buffer, samples, m_bytesPerChannel, GetAlphaChannel(),
                                                    m_pixels->m_pixels, int(width), int(height), stride, 1) == 0;
        delete fallback;
    }
    if (!done)
        for (uint32_t y = 0; y < height; ++y)
            m_pixels->CopyScanline(0, int(y), int(width), buffer + size_t(y) * size_t(width) * size_t(n), nullptr,
                                   false, 4);
    m_channels = m_alphaPresent ? 4 : 3;
    std::free(buffer);
}
