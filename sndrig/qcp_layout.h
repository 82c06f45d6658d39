#pragma once
// The 194-byte QCP header (RIFF form "QLCM"): a fmt chunk with the codec's
// GUID, name, rates and rate map, a vrat chunk, then the data chunk's
// header. Read by "playqcp", written by the voice recordings. Multi-byte
// fields are little-endian.
#include <cstdint>

namespace qcp {

constexpr uint32_t header_size = 194;
constexpr uint32_t riff_size = 4;  // data bytes + 186
constexpr uint32_t fmt_chunk_size = 16;
constexpr uint32_t major_version = 20;
constexpr uint32_t guid = 22;  // 16 bytes
constexpr uint32_t codec_version = 38;
constexpr uint32_t name = 40;  // 80 bytes
constexpr uint32_t name_size = 80;
constexpr uint32_t average_bps = 120;
constexpr uint32_t packet_size = 122;
constexpr uint32_t block_size = 124;
constexpr uint32_t sample_rate = 126;
constexpr uint32_t sample_size = 128;
constexpr uint32_t rate_count = 130;
constexpr uint32_t rate_map = 134;  // 8 entries of {payload size, rate}
constexpr int rate_map_entries = 8;
constexpr uint32_t fmt_end = 170;  // RIFF header and a 150-byte fmt chunk
constexpr uint32_t vrat = 170;
constexpr uint32_t vrat_chunk_size = 174;
constexpr uint32_t variable_rate = 178;
constexpr uint32_t size_in_packets = 182;
constexpr uint32_t vrat_size = 16;
constexpr uint32_t data = 186;
constexpr uint32_t data_size = 190;
constexpr uint32_t data_header_size = 8;
constexpr uint32_t riff_overhead = header_size - 8;  // 186

enum class codec { sizes_only, qcelp_13k, evrc, amr_nb };

// The template: tags, fmt chunk size 150, version 1.0, block size 160,
// 8000 Hz, 16-bit samples; everything else zero.
void fill_template(uint8_t out[header_size]);
// Patches the sizes for data_bytes and packets and, unless sizes_only, the
// codec's fields; puts "QCELP 13K header", "EVRC header" or "AMRNB header".
void patch(uint8_t h[header_size], codec c, uint32_t data_bytes, uint32_t packets);

}  // namespace qcp
