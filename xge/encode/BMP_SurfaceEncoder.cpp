/*
 * Writes a BMP through a seekable data output. StartImage checks the size, writes the header at
 * position 0 and fixes the stored row length; WriteScanlines then works out where a band lies in
 * the bottom-up file and writes its rows in reverse. A failed write or seek sets m_error, which
 * makes later bands fail until the next StartImage.
 */
#include "encode/BMP_SurfaceEncoder.h"

#include <cstring>
#include <new>

#include "io/XGE_DataOutput.h"
#include "surface/XGE_Surface.h"

namespace {

constexpr uint32_t kHeaderBytes = 54;

// Stores byte by byte, so the header comes out little-endian on any host.
inline void le16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void le32(uint8_t* p, uint32_t v) {
    le16(p, v);
    le16(p + 2, v >> 16);
}

}  // namespace

SurfaceEncoder* BMP_SurfaceEncoder::Create(XGE_Surface* surface, const char* name) {
    return new (std::nothrow) BMP_SurfaceEncoder(surface, name);
}

BMP_SurfaceEncoder::BMP_SurfaceEncoder(XGE_Surface* surface, const char* name) : SurfaceEncoder(surface) {
    if (name) m_output = CreateDataOutput(name);
}

BMP_SurfaceEncoder::~BMP_SurfaceEncoder() { delete m_output; }

bool BMP_SurfaceEncoder::Put(const void* data, uint32_t length) {
    if (m_output->WriteBuffer(data, length) != 0) m_error = true;
    return !m_error;
}

int BMP_SurfaceEncoder::StartImage(uint32_t width, uint32_t height, uint32_t) {
    if (!m_output) return 0;
    m_error = false;
    // Rounds up to a multiple of 4: a width of 5 needs 15 bytes and is stored as 16.
    const uint64_t rowBytes = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
    // The limits on width and height below keep this product at or under 3 * 2^62, so it cannot
    // wrap and slip past the size test.
    const uint64_t image = rowBytes * height;
    // The header's size fields are 32 bits and positions are signed 32 bits.
    if (image + kHeaderBytes > INT32_MAX || width > INT32_MAX || height > INT32_MAX) return 0;
    m_width = width;
    m_height = height;
    m_rowBytes = uint32_t(rowBytes);
    uint8_t h[kHeaderBytes] = {'B', 'M'};
    le32(h + 2, uint32_t(kHeaderBytes + image));
    le32(h + 10, kHeaderBytes);
    le32(h + 14, 40);
    le32(h + 18, width);
    le32(h + 22, height);
    le16(h + 26, 1);
    le16(h + 28, m_surface->m_bitsPerChannel * m_surface->m_channels);
    le32(h + 34, uint32_t(image));
    if (m_output->SeekFromStart(0) != 0) m_error = true;
    if (!m_error) Put(h, sizeof h);
    return m_error ? 0 : 1;
}

int BMP_SurfaceEncoder::WriteScanlines(uint32_t first, uint32_t count, int, int) {
    if (!m_output || m_error) return 0;
    if (first > m_height || count > m_height - first) return 0;
    if (uint64_t(first) + count > m_surface->m_rows || uint64_t(m_width) * 3 > m_surface->m_stride ||
        m_surface->m_bitsPerChannel != 8)
        return 0;
    uint8_t* rows = m_surface->GetSurfacePointer();
    if (!rows || count == 0) return rows ? 1 : 0;
    // With 100 rows of 16 bytes, the band of rows 0 to 19 starts at 54 + 80 * 16 = 1334 and the
    // band of rows 80 to 99 at 54.
    const int32_t at = int32_t(kHeaderBytes + uint64_t(m_height - first - count) * m_rowBytes);
    if (m_output->SeekFromStart(at) != 0) {
        // Extend an output that refuses to seek past its end with zeros.
        if (m_output->SeekFromEnd(0) != 0) {
            m_error = true;
            return 0;
        }
        static const uint8_t zeros[1024] = {};
        // After a bare 54-byte header, reaching 1334 takes 1280 zeros, written as 1024 and 256. A
        // negative position skips the loop and fails the check after it.
        for (int32_t end = m_output->GetPosition(); end >= 0 && end < at && !m_error;) {
            const uint32_t n = uint32_t(at - end) < sizeof zeros ? uint32_t(at - end) : uint32_t(sizeof zeros);
            Put(zeros, n);
            end += int32_t(n);
        }
        if (m_error || m_output->GetPosition() != at) {
            m_error = true;
            return 0;
        }
    }
    const uint32_t pixels = m_width * 3;
    const uint8_t pad[4] = {0, 0, 0, 0};
    // Counts down because the band's last row comes first in the file.
    for (uint32_t i = count; i-- > 0;) {
        const uint8_t* row = m_surface->GetNextRowPointer(rows, int(first + i));
        if (!Put(row, pixels) || !Put(pad, m_rowBytes - pixels)) break;
    }
    return m_error ? 0 : 1;
}
