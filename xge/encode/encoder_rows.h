#pragma once
// Rows handed to halftoning: 8-bit RGB, converted from a 16-bit page when needed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "surface/XGE_Surface.h"

inline bool xge_host_is_little_endian() {
    const uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

class XGE_EncoderRows {
public:
    XGE_EncoderRows(XGE_Surface* surface, uint32_t width) : m_width(width) {
        if (surface->m_bitsPerChannel == 16) m_buffer = static_cast<uint8_t*>(std::malloc(size_t(width) * 3 + 1));
        m_wide = surface->m_bitsPerChannel == 16;
    }
    ~XGE_EncoderRows() { std::free(m_buffer); }
    XGE_EncoderRows(const XGE_EncoderRows&) = delete;
    XGE_EncoderRows& operator=(const XGE_EncoderRows&) = delete;

    // The row as three bytes per pixel (the high byte of each 16-bit sample);
    // null when the conversion buffer could not be had.
    const uint8_t* Rgb8(const uint8_t* row) {
        if (!m_wide) return row;
        if (!m_buffer) return nullptr;
        for (size_t i = 0; i < size_t(m_width) * 3; ++i) {
            uint16_t v;
            std::memcpy(&v, row + 2 * i, 2);
            m_buffer[i] = uint8_t(v >> 8);
        }
        return m_buffer;
    }

private:
    uint32_t m_width;
    bool m_wide = false;
    uint8_t* m_buffer = nullptr;
};
