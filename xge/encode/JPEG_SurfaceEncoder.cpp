/*
 * Compresses surface rows with libjpeg into a file or a stream writer. StartImage builds a State
 * and starts the compressor, WriteScanlines feeds it rows in call order, and EndImage finishes the
 * data and releases the State. A library error stores its text, jumps back into whichever of these
 * methods is running, drops the State and returns 0. A non-null m_state therefore means an image
 * is open.
 */
#include "encode/JPEG_SurfaceEncoder.h"

#include <cstdlib>
#include <cstring>
#include <new>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "surface/XGE_Surface.h"

namespace {
constexpr size_t kWriterBuffer = 4096;
}

// The compression object with its error manager and destination. Library
// errors leave through `exit`, armed by each call that enters the library.
struct JPEG_SurfaceEncoder::State {
    // Must stay the first member: stateOf casts the library's pointer to it back to State.
    jpeg_compress_struct cinfo;
    struct Error {
        jpeg_error_mgr mgr;
        JPEG_SurfaceEncoder* owner;
    } error;
    struct Dest {
        jpeg_destination_mgr mgr;
        IStreamWriter* writer;
        JOCTET buffer[kWriterBuffer];
    } dest;
    std::jmp_buf exit;
};

namespace {

using State = JPEG_SurfaceEncoder::State;

State* stateOf(j_common_ptr cinfo) { return reinterpret_cast<State*>(cinfo); }

void initDestination(j_compress_ptr cinfo) {
    State::Dest& d = stateOf(reinterpret_cast<j_common_ptr>(cinfo))->dest;
    d.mgr.next_output_byte = d.buffer;
    d.mgr.free_in_buffer = kWriterBuffer;
}

boolean emptyBuffer(j_compress_ptr cinfo) {
    State::Dest& d = stateOf(reinterpret_cast<j_common_ptr>(cinfo))->dest;
    // The whole buffer is written without looking at free_in_buffer, which the library need not
    // have updated when it calls this.
    if (d.writer->Write(d.buffer, int(kWriterBuffer)) != int(kWriterBuffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
    d.mgr.next_output_byte = d.buffer;
    d.mgr.free_in_buffer = kWriterBuffer;
    return TRUE;
}

// Runs from jpeg_finish_compress and writes the partly filled buffer: with 4000 bytes free, 96 are
// written. Drop on its own never gets here, so it discards them.
void termDestination(j_compress_ptr cinfo) {
    State::Dest& d = stateOf(reinterpret_cast<j_common_ptr>(cinfo))->dest;
    const int n = int(kWriterBuffer - d.mgr.free_in_buffer);
    if (n > 0 && d.writer->Write(d.buffer, n) != n) ERREXIT(cinfo, JERR_FILE_WRITE);
}

}  // namespace

// Records the library's message and leaves through the armed return point.
extern "C" [[noreturn]] void xgeJpegErrorExit(j_common_ptr cinfo) {
    State* s = stateOf(cinfo);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    s->error.owner->SetErrorText(text);
    // The jump needs the function that called setjmp to be still running, so each method that
    // enters the library arms the exit anew. It runs no destructors, so no object that needs one
    // may be created after the setjmp.
    std::longjmp(s->exit, 1);
}

void JPEG_SurfaceEncoder::SetErrorText(const char* text) {
    m_error = true;
    std::snprintf(m_message, sizeof m_message, "%s", text);
}

SurfaceEncoder* JPEG_SurfaceEncoder::Create(XGE_Surface* surface, const char* name) {
    return new (std::nothrow) JPEG_SurfaceEncoder(surface, name);
}

JPEG_SurfaceEncoder::JPEG_SurfaceEncoder(XGE_Surface* surface, const char* name) : SurfaceEncoder(surface) {
    if (name) m_file = std::fopen(name, "wb");
}

// EndImage still writes to the file or the writer, so it comes before fclose, and a writer must
// outlive an open image.
JPEG_SurfaceEncoder::~JPEG_SurfaceEncoder() {
    if (m_state) EndImage();
    if (m_file) std::fclose(m_file);
}

int JPEG_SurfaceEncoder::SetOutputWriter(IStreamWriter* writer) {
    m_writer = writer;
    return 1;
}

// The values are read by StartImage, so a change made during an image applies to the next one.
void JPEG_SurfaceEncoder::SetOptions(const void* options) {
    if (!options) return;
    const auto* o = static_cast<const JPEG_EncoderOptions*>(options);
    m_quality = o->quality;
    m_samplingCode = o->samplingCode;
    m_progressive = o->progressive;
}

void JPEG_SurfaceEncoder::Drop() {
    if (!m_state) return;
    jpeg_destroy_compress(&m_state->cinfo);
    delete m_state;
    m_state = nullptr;
}

int JPEG_SurfaceEncoder::StartImage(uint32_t width, uint32_t height, uint32_t) {
    if (!m_file && !m_writer) return 0;
    Drop();
    m_error = false;
    m_message[0] = 0;
    if (width == 0 || height == 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION ||
        width > m_surface->m_width)
        return 0;
    m_state = new (std::nothrow) State;
    if (!m_state) return 0;
    // Zeroing lets Drop run even if jpeg_create_compress fails, since jpeg_destroy_compress skips
    // an object without a memory manager.
    std::memset(m_state, 0, sizeof *m_state);
    jpeg_compress_struct& c = m_state->cinfo;
    c.err = jpeg_std_error(&m_state->error.mgr);
    m_state->error.mgr.error_exit = xgeJpegErrorExit;
    m_state->error.owner = this;
    if (setjmp(m_state->exit)) {
        Drop();
        return 0;
    }
    jpeg_create_compress(&c);
    c.image_width = width;
    c.image_height = height;
    c.input_components = int(m_surface->m_channels);
    // Set before jpeg_set_defaults, which derives the file's colour space and components from it.
    // Quality, precision and sampling follow that call because it resets them.
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, m_quality, TRUE);
    c.data_precision = int(m_surface->m_bitsPerChannel);
    int h0 = 0, v0 = 0;
    // The hex digits are the horizontal and vertical factors of the three components in turn:
    // 0x211111 gives the first one 2x1 and the others 1x1. Other codes, including the initial 0,
    // keep the library's defaults.
    switch (m_samplingCode) {
        case 0x111111: h0 = 1, v0 = 1; break;
        case 0x121111: h0 = 1, v0 = 2; break;
        case 0x211111: h0 = 2, v0 = 1; break;
        case 0x221111: h0 = 2, v0 = 2; break;
        default: break;
    }
    if (h0 && c.num_components >= 3) {
        c.comp_info[0].h_samp_factor = h0;
        c.comp_info[0].v_samp_factor = v0;
        for (int i = 1; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    }
    if (m_progressive) jpeg_simple_progression(&c);
    // The file wins when both a file and a writer are set.
    if (m_file) {
        jpeg_stdio_dest(&c, m_file);
    } else {
        State::Dest& d = m_state->dest;
        d.writer = m_writer;
        d.mgr.init_destination = initDestination;
        d.mgr.empty_output_buffer = emptyBuffer;
        d.mgr.term_destination = termDestination;
        c.dest = &d.mgr;
    }
    jpeg_start_compress(&c, TRUE);
    m_width = width;
    return 1;
}

int JPEG_SurfaceEncoder::WriteScanlines(uint32_t first, uint32_t count, int, int) {
    if (!m_state || m_error) return 0;
    jpeg_compress_struct& c = m_state->cinfo;
    // The first test bounds the rows held by the surface, the second the rows the image still
    // lacks. The value of first only selects surface rows, so a band buffer can be refilled and
    // passed again from row 0.
    if (uint64_t(first) + count > m_surface->m_rows || count > c.image_height - c.next_scanline) return 0;
    uint8_t* rows = m_surface->GetSurfacePointer();
    if (!rows) return 0;
    if (setjmp(m_state->exit)) {
        Drop();
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        JSAMPROW row = m_surface->GetNextRowPointer(rows, int(first + i));
        jpeg_write_scanlines(&c, &row, 1);
    }
    return 1;
}

int JPEG_SurfaceEncoder::EndImage() {
    // With no image open, the result only tells whether an error is recorded.
    if (!m_state) return m_error ? 0 : 1;
    if (setjmp(m_state->exit)) {
        Drop();
        return 0;
    }
    jpeg_finish_compress(&m_state->cinfo);
    Drop();
    if (m_file && std::fflush(m_file) != 0) m_error = true;
    return m_error ? 0 : 1;
}
