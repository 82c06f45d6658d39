#include "qcp_layout.h"

#include <cstdio>
#include <cstring>

#include "le_bytes.h"

namespace qcp {
namespace {

using le::put16;
using le::put32;

struct codec_fields {
    uint32_t guid1;
    uint16_t guid2, guid3;
    uint8_t guid4[8];
    uint16_t version;
    const char* name;
    uint32_t name_len;  // copied without a terminator
    uint16_t bps, packet;
    uint32_t rates;
    uint8_t map[16];
    const char* line;
};

const codec_fields fields[] = {
    {0x5E7F6D41, 0xB115, 0x11D0, {0xBA, 0x91, 0x00, 0x80, 0x5F, 0xB4, 0xB9, 0x7E}, 2, "Qcelp 13K", 9, 13000, 35, 5,
     {34, 4, 16, 3, 7, 2, 3, 1}, "QCELP 13K header"},
    {0xE689D48D, 0x9076, 0x46B5, {0x91, 0xEF, 0x73, 0x6A, 0x51, 0x00, 0xCE, 0xB4}, 1,
     "TIA IS-127 Enhanced Variable Rate Codec, Speech Service Option 3", 64, 9600, 23, 4,
     {22, 4, 10, 3, 0, 2, 2, 1}, "EVRC header"},
    {0x6AA8E053, 0x474F, 0xBD46, {0x8A, 0xFA, 0xAC, 0xF2, 0x32, 0x82, 0x73, 0xBD}, 1, "AMR-NB   ", 9, 39985, 32, 8,
     {31, 8, 27, 7, 20, 6, 19, 5, 15, 4, 13, 3, 12, 2}, "AMRNB header"},
};

}  // namespace

void fill_template(uint8_t out[header_size]) {
    std::memset(out, 0, header_size);
    std::memcpy(out, "RIFF", 4);
    std::memcpy(out + 8, "QLCMfmt ", 8);
    put32(out + fmt_chunk_size, 150);
    out[major_version] = 1;
    put16(out + block_size, 160);
    put16(out + sample_rate, 8000);
    put16(out + sample_size, 16);
    std::memcpy(out + vrat, "vrat", 4);
    std::memcpy(out + data, "data", 4);
}

void patch(uint8_t h[header_size], codec c, uint32_t data_bytes, uint32_t packets) {
    put32(h + riff_size, data_bytes + riff_overhead);
    put32(h + data_size, data_bytes);
    if (c == codec::sizes_only) return;
    const codec_fields& f = fields[static_cast<int>(c) - 1];
    std::puts(f.line);
    put32(h + guid, f.guid1);
    put16(h + guid + 4, f.guid2);
    put16(h + guid + 6, f.guid3);
    std::memcpy(h + guid + 8, f.guid4, 8);
    put16(h + codec_version, f.version);
    std::memset(h + name, 0, name_size);
    std::memcpy(h + name, f.name, f.name_len);
    put16(h + average_bps, f.bps);
    put16(h + packet_size, f.packet);
    put32(h + rate_count, f.rates);
    std::memcpy(h + rate_map, f.map, 16);
    put32(h + vrat_chunk_size, 8);
    put32(h + variable_rate, 1);
    put32(h + size_in_packets, packets);
}

}  // namespace qcp
