/*
 * Decodes a JPEG row by row from an XGE_UriSource through libjpeg, with its own source manager,
 * error exit and marker readers. IsHandled tries the header on a temporary decompressor; the
 * constructor then opens another through Init, picks the colour path and creates the surface
 * without decoding a row. GetScanline, SetScanPtr and GetPixel call EnsureDecoded, which pulls
 * rows through FillNextScanline until the requested one is there. Library errors leave by longjmp,
 * so calls that can fail need a live setjmp frame. The marker readers store chunk positions that
 * LoadEmbeddedProfile later revisits in the same source.
 */
#include "image/JPG_Image.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "color/XGE_ColorProfile.h"
#include "image/XGE_ImageRegistry.h"
#include "io/XGE_UriSource.h"
#include "surface/RAW_Surface.h"

namespace {

constexpr size_t kInputBuffer = 512;
constexpr int kMaxIccChunks = 32;

// libjpeg's source manager followed by our own fields.
struct SourceManager {
    // Must stay first: libjpeg holds a pointer to this member, and the callbacks cast it back to
    // the whole SourceManager.
    jpeg_source_mgr pub;
    int32_t bufferPosition;  // source position of buffer[0]; negative when unknown
    XGE_UriSource* source;
    JOCTET buffer[kInputBuffer];
};

}  // namespace

// The decompressor, its error manager and return point, and what the marker
// reader collects beyond libjpeg's own fields. The library struct comes first
// so that its pointer leads back here.
struct JPG_Image::Decompressor {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    std::jmp_buf jump;
    bool created;
    bool iccSeen;
    uint8_t iccCount;
    int32_t iccPositions[kMaxIccChunks];
    int32_t iccLengths[kMaxIccChunks];
};

namespace {

using Decompressor = JPG_Image::Decompressor;

Decompressor* Owner(j_common_ptr cinfo) { return reinterpret_cast<Decompressor*>(cinfo); }
Decompressor* Owner(j_decompress_ptr cinfo) { return reinterpret_cast<Decompressor*>(cinfo); }

// libjpeg does not expect its error_exit to return, so control goes to the setjmp frame armed
// last, which must still be on the stack.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) { std::longjmp(Owner(cinfo)->jump, 1); }

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// Answering FALSE suspends libjpeg rather than raising an error: jpeg_read_header then does not
// report a header and jpeg_read_scanlines delivers no row, which the callers treat as the end.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
    auto* m = reinterpret_cast<SourceManager*>(cinfo->src);
    m->pub.bytes_in_buffer = 0;
    if (!m->source) return FALSE;
    const uint32_t at = m->source->GetPosition();
    m->bufferPosition = int32_t(at);
    if (m->bufferPosition < 0) return FALSE;
    uint32_t got = 0;
    if (m->source->FillBuffer(m->buffer, kInputBuffer, &got) != 0 || got > kInputBuffer) got = 0;
    m->pub.next_input_byte = m->buffer;
    m->pub.bytes_in_buffer = got;
    return got > 0 ? TRUE : FALSE;
}

void SkipInputData(j_decompress_ptr cinfo, long n) {
    auto* m = reinterpret_cast<SourceManager*>(cinfo->src);
    if (n <= 0) return;
    if (size_t(n) <= m->pub.bytes_in_buffer) {
        m->pub.next_input_byte += n;
        m->pub.bytes_in_buffer -= size_t(n);
        return;
    }
    // With 300 bytes buffered and 1000 to skip, the source moves on by 700. The emptied buffer
    // makes the next read refill from there.
    if (m->source) m->source->Skip(uint32_t(size_t(n) - m->pub.bytes_in_buffer));
    m->pub.bytes_in_buffer = 0;
}

// Position in the file of the next byte the library reads.
int32_t FilePosition(j_decompress_ptr cinfo) {
    auto* m = reinterpret_cast<SourceManager*>(cinfo->src);
    if (m->bufferPosition < 0) return -1;
    return m->bufferPosition + int32_t(m->pub.next_input_byte - m->buffer);
}

void InstallSource(j_decompress_ptr cinfo, XGE_UriSource* source) {
    auto* m = static_cast<SourceManager*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(SourceManager)));
    m->pub.init_source = InitSource;
    m->pub.fill_input_buffer = FillInputBuffer;
    m->pub.skip_input_data = SkipInputData;
    m->pub.resync_to_restart = jpeg_resync_to_restart;
    m->pub.term_source = TermSource;
    m->pub.bytes_in_buffer = 0;
    m->pub.next_input_byte = nullptr;
    m->bufferPosition = 0;
    m->source = source;
    cinfo->src = &m->pub;
}

// One byte of a marker segment; the end of the data inside a segment is fatal.
unsigned NextByte(j_decompress_ptr cinfo) {
    jpeg_source_mgr* src = cinfo->src;
    if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo)) ERREXIT(cinfo, JERR_INPUT_EOF);
    --src->bytes_in_buffer;
    return *src->next_input_byte++;
}

unsigned SegmentLength(j_decompress_ptr cinfo) {
    // The high byte is read in a statement of its own because the order of two calls within one
    // expression is not fixed. The stored length counts its own two bytes: 00 10 means 16, leaving
    // 14 to read.
    const unsigned hi = NextByte(cinfo);
    const unsigned length = (hi << 8) | NextByte(cinfo);
    if (length < 2) ERREXIT(cinfo, JERR_BAD_LENGTH);
    return length - 2;
}

unsigned Get16(const uint8_t* p, bool bigEndian) { return bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]); }

uint32_t GetInt(const uint8_t* p, bool bigEndian) {
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The value of the 12-byte IFD entry at `entry` of the TIFF block tiff[0, length).
int64_t DecodeIfd(const uint8_t* tiff, size_t length, const uint8_t* entry, bool bigEndian) {
    static const unsigned kTypeSize[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    const unsigned type = Get16(entry + 2, bigEndian);
    if (type < 1 || type > 12) return 0;
    const uint64_t count = GetInt(entry + 4, bigEndian);
    const uint8_t* value = entry + 8;
    // Values of up to four bytes sit in the entry itself, larger ones at an offset from the start
    // of the TIFF block. A single SHORT takes 2 bytes and is read in place; a single RATIONAL
    // takes 8 and is looked up. The 64-bit operands keep the product and the sum from wrapping.
    if (count * kTypeSize[type] > 4) {
        const uint64_t at = GetInt(entry + 8, bigEndian);
        if (at + kTypeSize[type] > length) return 0;
        value = tiff + at;
    }
    switch (type) {
        case 1:
        case 6: return value[0];
        case 3:
        case 8: return Get16(value, bigEndian);
        case 4: return GetInt(value, bigEndian);
        case 9: return int32_t(GetInt(value, bigEndian));
        case 5: {
            const int64_t num = int32_t(GetInt(value, bigEndian));
            const int64_t den = int32_t(GetInt(value + 4, bigEndian));
            return den == 0 ? 0 : num / den;
        }
        default: return 0;
    }
}

// APP1: the resolution of an Exif block's first IFD.
void ExamineApp1(j_decompress_ptr cinfo, const uint8_t* d, size_t n) {
    // Fourteen bytes cover the six of the Exif identifier and the eight-byte TIFF header read
    // below; the five compared include the terminating zero.
    if (n < 14 || std::memcmp(d, "Exif", 5) != 0) return;
    const uint8_t* tiff = d + 6;
    const size_t length = n - 6;
    const bool bigEndian = !(tiff[0] == 'I' && tiff[1] == 'I');
    const uint64_t ifd = GetInt(tiff + 4, bigEndian);
    if (ifd + 2 > length) return;
    const unsigned entries = Get16(tiff + ifd, bigEndian);
    int seen = 0;
    int64_t unit = 0, xres = 0, yres = 0;
    for (unsigned i = 0; i < entries; ++i) {
        const uint64_t at = ifd + 2 + 12 * uint64_t(i);
        if (at + 12 > length) return;
        const uint8_t* e = tiff + at;
        const unsigned tag = Get16(e, bigEndian);
        if (tag != 282 && tag != 283 && tag != 296) continue;
        const int64_t v = DecodeIfd(tiff, length, e, bigEndian);
        if (tag == 282) xres = v;
        else if (tag == 283) yres = v;
        else unit = v;
        // The density is replaced only once three matching entries have been seen, so an
        // incomplete directory leaves the values from earlier markers. Exif unit 2, inches,
        // becomes libjpeg's unit 1; other values become 2, dots per centimetre.
        if (++seen == 3) {
            cinfo->density_unit = unit == 2 ? 1 : 2;
            cinfo->X_density = UINT16(xres);
            cinfo->Y_density = UINT16(yres);
            return;
        }
    }
}

boolean ReadApp1(j_decompress_ptr cinfo) {
    const unsigned n = SegmentLength(cinfo);
    // Pool memory is released with the decompressor, even when NextByte leaves by longjmp. The
    // whole segment is kept because IFD offsets may point anywhere in it.
    auto* d = static_cast<uint8_t*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, n ? n : 1));
    for (unsigned i = 0; i < n; ++i) d[i] = uint8_t(NextByte(cinfo));
    ExamineApp1(cinfo, d, n);
    return TRUE;
}

// APP2 (ICC profile chunks) and APP13 (Photoshop resolution).
boolean ReadAppN(j_decompress_ptr cinfo) {
    // Must come before the length is read: the position is then just past the two marker bytes, so
    // stepping back two gives the marker's own offset.
    const int32_t marker = FilePosition(cinfo) - 2;
    const unsigned n = SegmentLength(cinfo);
    uint8_t d[100];
    const unsigned kept = n < sizeof d ? n : unsigned(sizeof d);
    for (unsigned i = 0; i < kept; ++i) d[i] = uint8_t(NextByte(cinfo));
    Decompressor* o = Owner(cinfo);
    if (cinfo->unread_marker == JPEG_APP0 + 2) {
        if (kept > 13 && std::memcmp(d, "ICC_PROFILE", 12) == 0) {
            o->iccSeen = true;
            if (o->iccCount < kMaxIccChunks && marker >= 0) {
                o->iccPositions[o->iccCount] = marker;
                // The 14 bytes are the 12-byte identifier, the chunk number and the chunk count; a
                // payload of 3158 bytes holds 3144 of profile data.
                o->iccLengths[o->iccCount] = int32_t(n) - 14;
                ++o->iccCount;
            }
        }
    } else if (kept == 42 && n == 42 && Get16(d + 18, true) == 0x03ED && Get16(d + 26, true) == Get16(d + 34, true)) {
        // Both axes carry the same 16-bit value here, so one number serves for both: 0x012C gives
        // 300, with unit 1 for dots per inch.
        cinfo->X_density = cinfo->Y_density = UINT16(Get16(d + 26, true));
        cinfo->density_unit = 1;
    }
    if (n > kept) (*cinfo->src->skip_input_data)(cinfo, long(n - kept));
    return TRUE;
}

// Creates the decompressor over the source and reads the header; false when
// no header can be read. The caller arms the return point.
bool OpenHeader(Decompressor* d, XGE_UriSource* source) {
    // The error manager goes in first because jpeg_create_decompress can already fail through it.
    // The source and the marker processors come after, since they use the memory pools and the
    // marker reader that creation sets up.
    d->cinfo.err = jpeg_std_error(&d->error);
    d->error.error_exit = ErrorExit;
    jpeg_create_decompress(&d->cinfo);
    d->created = true;
    InstallSource(&d->cinfo, source);
    jpeg_set_marker_processor(&d->cinfo, JPEG_APP0 + 1, ReadApp1);
    jpeg_set_marker_processor(&d->cinfo, JPEG_APP0 + 2, ReadAppN);
    jpeg_set_marker_processor(&d->cinfo, JPEG_APP0 + 13, ReadAppN);
    return jpeg_read_header(&d->cinfo, TRUE) == JPEG_HEADER_OK;
}

void Destroy(Decompressor* d) {
    if (d && d->created) {
        jpeg_destroy_decompress(&d->cinfo);
        d->created = false;
    }
}

}  // namespace

int JPG_Image::IsHandled(XGE_UriSource* source) {
    if (!source || !XGE_UriHasExtension(source, "jpg")) return 0;
    source->Reset();
    auto* d = static_cast<Decompressor*>(std::calloc(1, sizeof(Decompressor)));
    if (!d) return 0;
    volatile int ok = 0;
    if (setjmp(d->jump) == 0) ok = OpenHeader(d, source) ? 1 : 0;
    Destroy(d);
    std::free(d);
    source->Reset();
    return ok;
}

XGE_ImageDecoder* JPG_Image::Create(XGE_UriSource* source, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
                                    XGE_ColorProfile* profile) {
    return XGE_CreateIfHandled<JPG_Image>(source, clip, dpiX, dpiY, profile);
}

void RegisterDecoderJPEG() { RegisterNewImageDecoder(JPG_Image::Create); }

JPG_Image::JPG_Image(XGE_UriSource* source, const _XGE_RECT_FIXED* clip, float dpiX, float dpiY,
                     XGE_ColorProfile* profile)
    : XGE_ImageDecoder(source, clip, dpiX, dpiY, profile) {
    m_jpeg = static_cast<Decompressor*>(std::calloc(1, sizeof(Decompressor)));
    if (!m_jpeg || !Init(source)) {
        Cleanup();
        return;
    }
    m_channels = 3;
    m_bytesPerChannel = 1;
    const jpeg_decompress_struct& c = m_jpeg->cinfo;
    // CMYK comes first, so its rows get the plain conversion and no profile. Otherwise the
    // caller's profile wins over the embedded one, and grey files do not use theirs.
    if (c.out_color_space == JCS_CMYK) {
        m_convert = static_cast<uint8_t*>(std::malloc(size_t(m_width) * 4));
    } else if (m_profile) {
        m_convert = static_cast<uint8_t*>(std::malloc(size_t(m_width) * 3 * size_t(m_bytesPerChannel)));
    } else if (m_jpeg->iccSeen && m_jpeg->iccCount && c.jpeg_color_space != JCS_GRAYSCALE) {
        LoadEmbeddedProfile();
        if (m_embedded && m_embedded->HasInputProfile()) {
            m_applyEmbedded = true;
            std::free(m_convert);
            m_convert = static_cast<uint8_t*>(
                std::malloc(size_t(m_width) * size_t(c.output_components) * size_t(m_bytesPerChannel)));
        }
    }
    const bool needsBuffer = c.out_color_space == JCS_CMYK || m_profile || m_applyEmbedded;
    if (needsBuffer && !m_convert) {
        Cleanup();
        return;
    }
    m_pixels = XGE_NewImageSurface(m_width, m_height, 3, false);
    if (!m_pixels) Cleanup();
}

JPG_Image::~JPG_Image() {
    Cleanup();
    delete m_pixels;
    std::free(m_convert);
    delete m_embedded;
}

bool JPG_Image::Init(XGE_UriSource* source) {
    if (!source) return false;
    // The old library state has to go before the memset wipes the pointers to it; clearing also
    // resets the chunk count and the created flag.
    Destroy(m_jpeg);
    std::memset(m_jpeg, 0, sizeof *m_jpeg);
    source->Reset();
    // Covers errors raised until Init returns; after that this frame is gone, so FillNextScanline
    // arms its own.
    if (setjmp(m_jpeg->jump) != 0) return false;
    if (!OpenHeader(m_jpeg, source)) return false;
    jpeg_decompress_struct& c = m_jpeg->cinfo;
    if (!XGE_ImageSizeAccepted(c.image_width, c.image_height)) return false;
    // Greyscale comes out as RGB; CMYK and YCCK as CMYK.
    if (c.jpeg_color_space == JCS_GRAYSCALE) c.out_color_space = JCS_RGB;
    if (!jpeg_start_decompress(&c)) return false;
    // output_components is filled in by jpeg_start_decompress, so the test waits until here. The
    // row loops rely on 4 samples per pixel for CMYK and 3 otherwise.
    if (c.out_color_space != JCS_CMYK && c.output_components != 3) return false;
    if (c.out_color_space == JCS_CMYK && c.output_components != 4) return false;
    m_width = c.output_width;
    m_height = c.output_height;
    switch (c.density_unit) {
        case 0: m_dpiX = m_dpiY = 96; break;
        case 1:
            if (c.X_density == c.Y_density) m_dpiX = m_dpiY = c.X_density;
            else m_dpiX = m_dpiY = 72;
            break;
        case 2:
            // Converts dots per centimetre to dots per inch and cuts the fraction: 118 * 2.54 =
            // 299.72 gives 299.
            m_dpiX = int32_t(unsigned(c.X_density * 2.54));
            m_dpiY = int32_t(unsigned(c.Y_density * 2.54));
            break;
        default: break;
    }
    m_rowsDecoded = 0;
    return true;
}

void JPG_Image::Cleanup() {
    Destroy(m_jpeg);
    std::free(m_jpeg);
    m_jpeg = nullptr;
    m_finished = true;
}

void JPG_Image::LoadEmbeddedProfile() {
    XGE_UriSource* s = m_source;
    uint64_t total = 0;
    for (int i = 0; i < m_jpeg->iccCount; ++i)
        if (m_jpeg->iccLengths[i] > 0) total += uint32_t(m_jpeg->iccLengths[i]);
    if (!s || total == 0) return;
    auto* data = static_cast<uint8_t*>(std::malloc(size_t(total)));
    if (!data) return;
    // libjpeg has consumed part of the source by now and goes on reading from this offset once its
    // buffer is empty, so it must be restored before the next row is decoded.
    const uint32_t resume = s->GetPosition();
    size_t filled = 0;
    bool ok = true;
    for (int i = 0; i < m_jpeg->iccCount && ok; ++i) {
        const int32_t n = m_jpeg->iccLengths[i];
        if (n <= 0) continue;
        uint32_t got = 0;
        s->Reset();
        // The profile bytes start 18 after the marker: 2 for the marker, 2 for the length and 14
        // for the chunk header.
        ok = s->Skip(uint32_t(m_jpeg->iccPositions[i]) + 18) == 0 &&
             s->FillBuffer(data + filled, uint32_t(n), &got) == 0 && got == uint32_t(n);
        filled += size_t(n);
    }
    if (ok) m_embedded = CreateColorProfile(data, uint32_t(total));
    s->Reset();
    s->Skip(resume);
    std::free(data);
}

int JPG_Image::FillNextScanline(uint8_t* dst) {
    if (!m_jpeg || m_finished) return XGE_STATUS_REFUSED;
    jpeg_decompress_struct& c = m_jpeg->cinfo;
    if (c.output_scanline >= c.output_height) return XGE_STATUS_REFUSED;
    if (setjmp(m_jpeg->jump) != 0) {
        m_finished = true;
        return XGE_STATUS_REFUSED;
    }
    if (c.out_color_space == JCS_CMYK) {
        JSAMPROW row = m_convert;
        if (jpeg_read_scanlines(&c, &row, 1) != 1) {
            m_finished = true;
            return XGE_STATUS_REFUSED;
        }
        for (uint32_t i = 0; i < m_width; ++i) {
            // The formula treats 255 as no ink. With k = 255 and a sample of 200, v is 255 * 55 >>
            // 8 = 54 and the output 201; with k = 0, v is 255 and the output 0, black.
            const unsigned k = m_convert[4 * i + 3];
            for (int j = 0; j < 3; ++j) {
                const unsigned v = (255 - k) + ((k * (255 - m_convert[4 * i + j])) >> 8);
                dst[3 * i + j] = uint8_t(255 - (v < 255 ? v : 255));
            }
        }
        return 0;
    }
    if (m_profile || m_applyEmbedded) {
        JSAMPROW row = m_convert;
        if (jpeg_read_scanlines(&c, &row, 1) != 1) {
            m_finished = true;
            return XGE_STATUS_REFUSED;
        }
        // This row has already left the decoder and cannot be read again, so if the transform
        // fails it is delivered untransformed by the copy below.
        if (m_profile &&
            m_profile->ApplyTransform(m_convert, 3, m_bytesPerChannel, -1, dst, int(m_width), 1, 0, 1) == 0)
            return 0;
        if (m_applyEmbedded && m_embedded->ApplyTransform(m_convert, c.output_components, m_bytesPerChannel, -1,
                                                          dst, int(m_width), 1, 0, 1) == 0)
            return 0;
        std::memcpy(dst, m_convert, size_t(m_width) * 3);
        return 0;
    }
    JSAMPROW row = dst;
    if (jpeg_read_scanlines(&c, &row, 1) != 1) {
        m_finished = true;
        return XGE_STATUS_REFUSED;
    }
    return 0;
}

void JPG_Image::EnsureDecoded(int y) {
    if (!m_pixels || y < 0) return;
    uint8_t* p = m_rowsDecoded < m_height ? m_pixels->GetSurfacePointer(0, int(m_rowsDecoded)) : nullptr;
    // Rows come strictly in order: with 4 decoded and y = 10, rows 4 to 10 are read and the count
    // becomes 11. A row that fails is not counted and ends the loop.
    while (p && int64_t(m_rowsDecoded) <= y && FillNextScanline(p) == 0) {
        ++m_rowsDecoded;
        p = m_rowsDecoded < m_height ? m_pixels->GetSurfacePointer(0, int(m_rowsDecoded)) : nullptr;
    }
}

uint8_t* JPG_Image::GetScanlinePtr(unsigned x, unsigned y) {
    // Does not decode; the caller has to run EnsureDecoded for row y first to find its pixels
    // here.
    return m_pixels ? m_pixels->GetSurfacePointer(int(x), int(y)) : nullptr;
}

int JPG_Image::GetScanline(int x, int y, unsigned count, void* dst) {
    EnsureDecoded(y);
    return XGE_ImageDecoder::GetScanline(x, y, count, dst);
}

uint8_t* JPG_Image::SetScanPtr(int x, int y) {
    EnsureDecoded(y);
    return XGE_ImageDecoder::SetScanPtr(x, y);
}

int JPG_Image::GetPixel(unsigned x, unsigned y, void* dst) {
    if (y <= 0x7FFFFFFF) EnsureDecoded(int(y));
    return XGE_ImageDecoder::GetPixel(x, y, dst);
}
