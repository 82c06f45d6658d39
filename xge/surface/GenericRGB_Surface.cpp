/*
 * Holds a page of pixels in memory, composites scanlines into it and passes it to an image
 * encoder. The pixel format and channel depth fix the sample layout, and a change of pixel size
 * drops the pixel block, so both belong before drawing. The scanline methods clip the span first,
 * then write through fast 8-bit row writers or sample by sample. For output, StartPage creates the
 * encoder, OutputSurface starts the image on its first call and writes the pixels, EndPage
 * finishes the image and EndDocument deletes the encoder.
 */
#include "surface/GenericRGB_Surface.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "encode/BMP_SurfaceEncoder.h"
#include "encode/JPEG_SurfaceEncoder.h"
#include "encode/PNG_SurfaceEncoder.h"
#include "encode/TIFF_SurfaceEncoder.h"
#include "io/XGE_DataOutput.h"
#include "surface/blend.h"

using namespace xge_blend;

uint32_t GenericRGB_Surface::m_defaultResX = 300;
uint32_t GenericRGB_Surface::m_defaultResY = 300;
float GenericRGB_Surface::m_defaultWidth = 8.5f;
float GenericRGB_Surface::m_defaultHeight = 11.0f;
int32_t GenericRGB_Surface::m_defaultOutputFormat = XGE_OUTPUT_BMP;

const XGE_SurfaceEncoderInfo GenericRGB_Surface::m_surfaceEncoders[7] = {
    {XGE_OUTPUT_BMP, BMP_SurfaceEncoder::Create, XGE_PIXEL_BGR, "out.bmp"},
    {XGE_OUTPUT_TIFF, TIFF_SurfaceEncoder::Create, XGE_PIXEL_RGB, "out.tif"},
    {XGE_OUTPUT_JPEG, JPEG_SurfaceEncoder::Create, XGE_PIXEL_RGB, "out.jpg"},
    {XGE_OUTPUT_PNG, PNG_SurfaceEncoder::Create, XGE_PIXEL_RGB, "out.png"},
    {XGE_OUTPUT_BITMAP, nullptr, XGE_PIXEL_XRGB, ""},
    {XGE_OUTPUT_BMP, nullptr, XGE_PIXEL_BGR, nullptr},
    {XGE_OUTPUT_BMP, nullptr, XGE_PIXEL_BGR, nullptr},
};

namespace {

// Sample offsets of channels 1, 2, 3 within a pixel, and the pixel's channel
// count, for the packed formats (the planar format uses whole planes).
struct Layout {
    uint8_t offset[3];
    uint8_t channels;
};
// Indexed by pixel format number, like kRowWriters8 below. Offsets count samples, not bytes: in a
// 16-bit {2, 1, 0} pixel, channel 1 starts at byte 4.
constexpr Layout kLayouts[6] = {
    {{2, 1, 0}, 3}, {{0, 1, 2}, 3}, {{1, 2, 3}, 4}, {{2, 1, 0}, 4}, {{0, 1, 2}, 3}, {{0, 1, 2}, 4},
};

inline bool knownFormat(int32_t f) { return f >= 0 && f <= 5; }

// Row writers of one colour on an 8-bit packed layout: B bytes per pixel,
// channels 1..3 at byte offsets R, G, Bl. Same results as PutQ15.
template <unsigned B, unsigned R, unsigned G, unsigned Bl>
struct PackedRow8 {
    static constexpr int kTableSpan = 256;

    // Opaque colour (alpha >= 1.0).
    static void Solid(uint8_t* p, int count, const int16_t* v) {
        // A shift by 7 takes a Q15 value to 8 bits: 0x4000 becomes 128 and 0x7FFF becomes 255.
        const uint8_t r = uint8_t(v[0] >> 7), g = uint8_t(v[1] >> 7), b = uint8_t(v[2] >> 7);
        for (int i = 0; i < count; ++i, p += B) {
            p[R] = r;
            p[G] = g;
            p[Bl] = b;
        }
    }
    // Colour at Q15 alpha a, 0 < a < 1.0.
    static void Blend(uint8_t* p, int count, int a, const int16_t* v) {
        // The colour's share is the same for the whole row, so it is multiplied once here, and
        // each sample needs one more product and one division.
        const int keep = kQ15One - a, r = a * v[0], g = a * v[1], b = a * v[2];
        // At 256 pixels a row has 768 samples, as many as the three tables have entries; from
        // there on building them costs no more blends than the direct loop.
        if (count >= kTableSpan) {
            // Long spans look each sample up in a table of the 256 outcomes.
            uint8_t t[3][256];
            for (int s = 0; s < 256; ++s) {
                t[0][s] = uint8_t(((q15(s) * keep + r) / kQ15One) >> 7);
                t[1][s] = uint8_t(((q15(s) * keep + g) / kQ15One) >> 7);
                t[2][s] = uint8_t(((q15(s) * keep + b) / kQ15One) >> 7);
            }
            for (int i = 0; i < count; ++i, p += B) {
                p[R] = t[0][p[R]];
                p[G] = t[1][p[G]];
                p[Bl] = t[2][p[Bl]];
            }
            return;
        }
        for (int i = 0; i < count; ++i, p += B) {
            p[R] = uint8_t(((q15(p[R]) * keep + r) / kQ15One) >> 7);
            p[G] = uint8_t(((q15(p[G]) * keep + g) / kQ15One) >> 7);
            p[Bl] = uint8_t(((q15(p[Bl]) * keep + b) / kQ15One) >> 7);
        }
    }
    // Colour at alpha a under a coverage byte per pixel.
    static void Cover(uint8_t* p, int count, int a, const int16_t* v, const uint8_t* coverage) {
        const uint8_t r = uint8_t(v[0] >> 7), g = uint8_t(v[1] >> 7), b = uint8_t(v[2] >> 7);
        for (int i = 0; i < count; ++i, p += B) {
            const uint8_t m = coverage[i];
            if (m == 0) continue;
            // Coverage scales the colour's alpha, so even an opaque colour is blended where a
            // pixel is partly covered.
            const int ca = XGE_CoverAlpha(int16_t(a), m);
            if (ca >= kQ15One) {
                p[R] = r;
                p[G] = g;
                p[Bl] = b;
            } else if (ca > 0) {
                p[R] = pageBlend8(p[R], ca, v[0]);
                p[G] = pageBlend8(p[G], ca, v[1]);
                p[Bl] = pageBlend8(p[Bl], ca, v[2]);
            }
        }
    }
};

struct RowWriters8 {
    void (*solid)(uint8_t*, int, const int16_t*);
    void (*blend)(uint8_t*, int, int, const int16_t*);
    void (*cover)(uint8_t*, int, int, const int16_t*, const uint8_t*);
};
template <unsigned B, unsigned R, unsigned G, unsigned Bl>
constexpr RowWriters8 Writers() {
    using W = PackedRow8<B, R, G, Bl>;
    return {W::Solid, W::Blend, W::Cover};
}
// By pixel format; the planar layout has none and takes the per-pixel path.
constexpr RowWriters8 kRowWriters8[6] = {
    Writers<3, 2, 1, 0>(),
    Writers<3, 0, 1, 2>(),
    Writers<4, 1, 2, 3>(),
    Writers<4, 2, 1, 0>(),
    RowWriters8{nullptr, nullptr, nullptr},
    Writers<4, 0, 1, 2>(),
};

// The 8-bit row writers of the surface's format, or null for the per-pixel path.
const RowWriters8* RowWriters(const GenericRGB_Surface& s) {
    // The fast path needs 8-bit samples, an allocated block, a known format and the m_rowWriters
    // switch. The format is tested before it is used as an index.
    if (!s.m_rowWriters || s.m_bitsPerChannel != 8 || !s.m_pixels || !knownFormat(s.m_pixelFormat))
        return nullptr;
    const RowWriters8* w = &kRowWriters8[s.m_pixelFormat];
    return w->solid ? w : nullptr;
}

// Answers a malloc copy, or null when memory runs out; whoever receives it must release it with
// free.
char* copyString(const char* s) {
    const size_t n = std::strlen(s) + 1;
    char* c = static_cast<char*>(std::malloc(n));
    if (c) std::memcpy(c, s, n);
    return c;
}

}  // namespace

// The first row of a kind wins, so the order of the table matters.
const XGE_SurfaceEncoderInfo* GenericRGB_Surface::GetEncoderInfo(int32_t kind) {
    for (const auto& row : m_surfaceEncoders)
        if (row.kind == kind) return &row;
    return nullptr;
}

// Sets up the geometry from the static defaults and allocates no pixels. At 300 dpi and 8.5 by 11
// inches the page is 2550 by 3300 pixels, with a scale of 300 / 96 = 3.125.
GenericRGB_Surface::GenericRGB_Surface(const char* outputName) {
    m_dpiX = m_defaultResX;
    m_dpiY = m_defaultResY;
    m_scaleX = float(m_dpiX) / 96.0f;
    m_scaleY = float(m_dpiY) / 96.0f;
    m_extentX = m_defaultWidth;
    m_extentY = m_defaultHeight;
    m_width = uint32_t(m_extentX * float(m_dpiX));
    m_rows = uint32_t(m_extentY * float(m_dpiY));
    m_pageHeight = m_rows;
    m_channels = 3;
    m_bitsPerChannel = 8;
    m_bitsPerPixel = 24;
    m_bytesPerPixel = 3;
    m_stride = m_width * 3;
    m_outputKind = m_defaultOutputFormat;
    const XGE_SurfaceEncoderInfo* row = GetEncoderInfo(m_outputKind);
    m_pixelFormat = row ? row->pixelFormat : XGE_PIXEL_BGR;
    // The pixel fields were preset to three 8-bit channels above; this adjusts them if the chosen
    // format differs.
    UpdatePixelSize();
    SetOutputName(outputName);
}

GenericRGB_Surface::~GenericRGB_Surface() {
    delete m_encoder;
    delete m_dataOutput;
    std::free(m_outputName);
    // Pixels the surface does not own are detached before the base destructor runs.
    if (!m_ownsPixels) {
        m_pixels = nullptr;
        m_allocatedBytes = 0;
    }
}

// Derives the pixel sizes from format and depth; an unknown format counts as three channels. A
// 16-bit three-channel pixel takes 48 bits and 6 bytes, while a planar 8-bit one steps by 1 byte.
void GenericRGB_Surface::UpdatePixelSize() {
    const uint32_t channels = knownFormat(m_pixelFormat) ? kLayouts[m_pixelFormat].channels : 3;
    const uint32_t bitsPerPixel = channels * m_bitsPerChannel;
    // Planar pixels step by one sample within the first plane.
    const uint32_t bytes = m_pixelFormat == XGE_PIXEL_PLANAR ? m_bitsPerChannel / 8 : (bitsPerPixel + 7) / 8;
    // A change that only reorders channels, with equal sizes, keeps the pixel block and its
    // contents.
    if (channels == m_channels && bytes == m_bytesPerPixel && bitsPerPixel == m_bitsPerPixel) return;
    m_channels = channels;
    m_bitsPerPixel = bitsPerPixel;
    m_bytesPerPixel = bytes;
    m_formatBytesPerPixel = int32_t(bytes);
    // The old block was laid out for another pixel size, so it is dropped and drawing needs a new
    // one.
    if (m_pixels) ReleaseSurface();
}

// A new kind discards the current encoder, and the next StartPage creates a fitting one. The
// options are kept as a bare pointer and read when the first OutputSurface starts an image, so
// they must stay valid until then.
void GenericRGB_Surface::SetOutputFormat(int32_t kind, const void* options) {
    if (kind != m_outputKind) {
        delete m_encoder;
        m_encoder = nullptr;
        m_imageStarted = 0;
    }
    m_encoderOptions = options;
    m_outputKind = kind;
}

void GenericRGB_Surface::SetOutputName(const char* name) {
    if (!name) return;
    if (m_outputName && strcasecmp(m_outputName, name) == 0) return;
    // Copying comes first, so that a failed allocation leaves the old name and its encoder in
    // place.
    char* copy = copyString(name);
    if (!copy) return;
    if (m_outputName) {
        // The encoder was created with the old name, so it goes along with it.
        delete m_encoder;
        m_encoder = nullptr;
        m_imageStarted = 0;
        std::free(m_outputName);
    }
    m_outputName = copy;
}

// The caller owns the copy and releases it with free; null means no name or no memory.
char* GenericRGB_Surface::GetOutputName() { return m_outputName ? copyString(m_outputName) : nullptr; }

void GenericRGB_Surface::SetPixelFormat(int32_t format) {
    m_pixelFormat = format;
    UpdatePixelSize();
}

// Answers 1 when the depth is in force and 0 for anything but 8 or 16 bits. A real change releases
// the pixels through UpdatePixelSize.
int GenericRGB_Surface::SetColorDepth(uint32_t bits) {
    if (bits != 8 && bits != 16) return 0;
    if (bits == m_bitsPerChannel) return 1;
    m_bitsPerChannel = bits;
    UpdatePixelSize();
    return 1;
}

void GenericRGB_Surface::SetTransformMatrix(const _XGE_MATRIX_REAL* m) {
    if (m) m_deviceMatrix = *m;
}

// Hands the block over without freeing it. The pointer has to be fetched beforehand, since the
// surface forgets it here, and the new owner must free it.
void GenericRGB_Surface::ReleaseSurfaceOwnership() {
    m_pixels = nullptr;
    m_allocatedBytes = 0;
    m_ownsPixels = false;
}

void GenericRGB_Surface::GetRasterImageInfo(RasterImageInfo* info) {
    if (!info) return;
    info->pixels = GetSurfacePointer();
    info->width = m_width;
    info->height = m_rows;
    info->stride = m_stride;
    info->bytesPerPixel = m_bytesPerPixel;
}

XGE_STATUS GenericRGB_Surface::AllocateSurface() {
    // A stride that is already set is kept; only zero makes it follow from the width. The product
    // is taken in 64 bits to catch rows too long for the 32-bit field.
    if (m_stride == 0) {
        const uint64_t stride = uint64_t(m_width) * m_bytesPerPixel;
        if (stride > UINT32_MAX) return XGE_STATUS_OUT_OF_MEMORY;
        m_stride = uint32_t(stride);
    }
    // The planar format stores three full planes one after another, each of m_rows rows, which
    // Sample relies on.
    const uint64_t planes = m_pixelFormat == XGE_PIXEL_PLANAR ? 3 : 1;
    const XGE_STATUS st = AllocateBlock(uint64_t(m_stride) * m_rows * planes);
    // A block allocated after a hand-over belongs to the surface again.
    if (m_pixels) m_ownsPixels = true;
    return st;
}

void GenericRGB_Surface::ReleaseSurface() {
    // Only an owned block is freed; a foreign one is merely forgotten.
    if (m_ownsPixels) {
        FreePixels();
    } else {
        m_pixels = nullptr;
        m_allocatedBytes = 0;
    }
}

bool GenericRGB_Surface::IsAllocated() { return m_ownsPixels && m_pixels; }

XGE_STATUS GenericRGB_Surface::StartDocument() { return XGE_STATUS_SUCCESS; }

XGE_STATUS GenericRGB_Surface::StartPage() {
    XGE_Surface::StartPage();
    const XGE_SurfaceEncoderInfo* row = GetEncoderInfo(m_outputKind);
    if (!row) return XGE_STATUS_REFUSED;
    // The name must be settled before the encoder is created, because it is passed to it.
    if (!m_outputName && row->defaultName) SetOutputName(row->defaultName);
    // An encoder left from an earlier page is used again. A kind without a create function keeps
    // its result in memory only, and OutputSurface then succeeds without writing.
    if (m_encoder || !row->create) return XGE_STATUS_SUCCESS;
    m_encoder = row->create(this, m_outputName);
    if (!m_encoder) return XGE_STATUS_REFUSED;
    // SetPixelFormat may release the block, so its presence is noted first. Anything drawn before
    // that point is lost when the pixel size changes.
    const bool hadPixels = m_pixels != nullptr;
    SetPixelFormat(row->pixelFormat);
    if (hadPixels && !m_pixels) {
        // The encoder's layout changed the pixel size: give the page a block again.
        m_stride = m_width * m_bytesPerPixel;
        AllocateSurface();
    }
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS GenericRGB_Surface::OutputSurface() {
    if (!m_pixels) return XGE_STATUS_REFUSED;
    if (!m_encoder) return XGE_STATUS_SUCCESS;
    // Options reach the encoder only here, before the image starts; later calls for the same image
    // just write.
    if (!m_imageStarted) {
        if (m_encoderOptions) m_encoder->SetOptions(m_encoderOptions);
        if (!m_encoder->StartImage()) return XGE_STATUS_REFUSED;
        m_imageStarted = 1;
    }
    return m_encoder->Write() ? XGE_STATUS_SUCCESS : XGE_STATUS_REFUSED;
}

XGE_STATUS GenericRGB_Surface::EndPage() {
    // A page for which OutputSurface never started an image ends successfully with nothing to
    // finish. The encoder itself stays for the next page.
    if (!m_imageStarted) return XGE_STATUS_SUCCESS;
    m_imageStarted = 0;
    return m_encoder && m_encoder->EndImage() ? XGE_STATUS_SUCCESS : XGE_STATUS_REFUSED;
}

XGE_STATUS GenericRGB_Surface::EndDocument() {
    // An image still open is finished before its encoder is deleted, and the result of that is
    // what the caller gets.
    const XGE_STATUS st = EndPage();
    delete m_encoder;
    m_encoder = nullptr;
    delete m_dataOutput;
    m_dataOutput = nullptr;
    return st;
}

// Finds one colour channel of the pixel at p. In the planar format p points into the first plane
// and whole planes are skipped; the cast to size_t comes first so that the product is not formed
// in 32 bits.
uint8_t* GenericRGB_Surface::Sample(uint8_t* p, int channel) const {
    if (m_pixelFormat == XGE_PIXEL_PLANAR) return p + size_t(channel) * m_rows * m_stride;
    return p + kLayouts[m_pixelFormat].offset[channel] * (m_bitsPerChannel / 8);
}

// Composites three Q15 channel values at Q15 alpha a onto one pixel at either depth. An opaque
// colour replaces the sample without reading it: 0x4000 is stored as 128 in 8 bits or 0x8000 in 16
// bits. An alpha of zero or less leaves the pixel alone.
void GenericRGB_Surface::PutQ15(uint8_t* p, int a, const int16_t* v) {
    if (a <= 0) return;
    if (m_bitsPerChannel == 16) {
        for (int j = 0; j < 3; ++j) {
            uint16_t* s = reinterpret_cast<uint16_t*>(Sample(p, j));
            *s = a >= kQ15One ? uint16_t(v[j] << 1) : pageBlend16(*s, a, v[j]);
        }
        return;
    }
    for (int j = 0; j < 3; ++j) {
        uint8_t* s = Sample(p, j);
        *s = a >= kQ15One ? uint8_t(v[j] >> 7) : pageBlend8(*s, a, v[j]);
    }
}

// Answers the address of the next pixel so that calls can be chained along a row; with an unknown
// format p comes back unchanged.
uint8_t* GenericRGB_Surface::SetPixel(uint8_t* p, const XGE_NCH_COLOR* colour) {
    if (!knownFormat(m_pixelFormat)) return p;
    const int16_t* c = XGE_ColorValues(colour);
    PutQ15(p, c[0], c + 1);
    return p + m_bytesPerPixel;
}

uint8_t* GenericRGB_Surface::SetPixelAlpha(uint8_t*, const XGE_NCH_COLOR*) { return nullptr; }

XGE_STATUS GenericRGB_Surface::SetScanlineAlpha(int, int, int, const XGE_NCH_COLOR*, int) {
    return XGE_STATUS_NOT_PROVIDED;
}

XGE_STATUS GenericRGB_Surface::SetScanline(int x, int y, int count, const XGE_NCH_COLOR* colours,
                                           int colourCount) {
    if (count <= 0 || colourCount <= 0) return XGE_STATUS_SUCCESS;
    XGE_STATUS st;
    if (!ClipSpan(x, y, count, &st) || !knownFormat(m_pixelFormat)) return st;
    uint8_t* p = GetSurfacePointer(x, y);
    const int16_t* c = XGE_ColorValues(colours);
    // Only a single colour can use the row writers; a repeating pattern changes from pixel to
    // pixel and takes the loop below.
    if (const RowWriters8* w = RowWriters(*this); w && colourCount == 1) {
        if (c[0] >= kQ15One)
            w->solid(p, count, c + 1);
        else if (c[0] > 0)
            w->blend(p, count, c[0], c + 1);
        return XGE_STATUS_SUCCESS;
    }
    // The colours hold four values each (alpha, c1, c2, c3) and repeat along the row.
    for (int i = 0, k = 0; i < count; ++i, p += m_bytesPerPixel) {
        PutQ15(p, c[4 * k], c + 4 * k + 1);
        // With two colours the pixels take colours 0, 1, 0, 1 and so on.
        if (++k == colourCount) k = 0;
    }
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS GenericRGB_Surface::SetScanline(int x, int y, int count, const uint8_t* src, const uint8_t*,
                                           bool reverse) {
    XGE_STATUS st;
    if (!ClipSpan(x, y, count, &st) || !knownFormat(m_pixelFormat)) return st;
    uint8_t* p = GetSurfacePointer(x, y);
    // Source pixels are four bytes, alpha first. In reverse, src must point at the pixel meant for
    // the left end of the span, and reading goes down from there.
    const ptrdiff_t step = reverse ? -4 : 4;
    for (int i = 0; i < count; ++i, p += m_bytesPerPixel, src += step) {
        const int a = src[0];
        if (a == 0) continue;
        if (m_bitsPerChannel == 16) {
            // Bytes are widened to Q15 so that the 16-bit page shares the blend in PutQ15.
            const int16_t v[3] = {int16_t(q15(src[1])), int16_t(q15(src[2])), int16_t(q15(src[3]))};
            PutQ15(p, q15(a), v);
            continue;
        }
        for (int j = 0; j < 3; ++j) {
            uint8_t* s = Sample(p, j);
            *s = a == 255 ? src[j + 1] : pageBlendBytes(*s, a, src[j + 1]);
        }
    }
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS GenericRGB_Surface::SetScanline(int x, int y, int count, const uint16_t* src, const uint8_t*) {
    XGE_STATUS st;
    if (!ClipSpan(x, y, count, &st) || !knownFormat(m_pixelFormat)) return st;
    uint8_t* p = GetSurfacePointer(x, y);
    for (int i = 0; i < count; ++i, p += m_bytesPerPixel, src += 4) {
        if (m_bitsPerChannel == 16) {
            const int16_t v[3] = {int16_t(src[1] & 0x7FFF), int16_t(src[2] & 0x7FFF), int16_t(src[3] & 0x7FFF)};
            PutQ15(p, src[0] & 0x7FFF, v);
            continue;
        }
        // For an 8-bit page Q15 is cut to a byte before blending. An alpha below 0x80 thus becomes
        // 0 and is skipped, and one from 0x7F80 up becomes 255 and overwrites.
        const int a = (src[0] & 0x7FFF) >> 7;
        if (a == 0) continue;
        for (int j = 0; j < 3; ++j) {
            uint8_t* s = Sample(p, j);
            const int v = (src[j + 1] & 0x7FFF) >> 7;
            *s = a == 255 ? uint8_t(v) : pageBlendBytes(*s, a, v);
        }
    }
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS GenericRGB_Surface::SetScanline(int x, int y, int count, const XGE_NCH_COLOR* colour,
                                           const uint8_t* coverage) {
    const RowWriters8* w = RowWriters(*this);
    // Planar, 16-bit and switched-off cases go to the base class, with the span not yet clipped.
    if (!w) return XGE_Surface::SetScanline(x, y, count, colour, coverage);
    XGE_STATUS st;
    if (!ClipSpan(x, y, count, &st)) return st;
    const int16_t* c = XGE_ColorValues(colour);
    if (c[0] > 0) w->cover(GetSurfacePointer(x, y), count, c[0], c + 1, coverage);
    return XGE_STATUS_SUCCESS;
}
