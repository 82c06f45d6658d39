#pragma once
// Encoder frames for the simulated recording nodes, made at test time: AAC
// cut from an ffmpeg ADTS file, AMR-NB from a sox .amr-nb file, SBC from an
// ffmpeg .sbc file; QCELP and EVRC packets are synthetic (rate byte, then a
// payload of that rate's length). A node named N serves the frames of the
// file in SNDRIG_SIM_SOURCE_N, one frame per read, with their sizes in the
// file's ".sizes" companion.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/support.h"

namespace fixtures {

using bytes = std::vector<uint8_t>;

inline bytes read_file(const std::string& path) { return support::ReadFile(path); }

// Frame sizes of an ADTS stream; empty when a header is damaged.
inline std::vector<size_t> adts_frames(const bytes& b, size_t from = 0) {
    std::vector<size_t> out;
    for (size_t at = from; at < b.size();) {
        if (b.size() - at < 7 || b[at] != 0xFF || (b[at + 1] & 0xF6) != 0xF0) return {};
        size_t len = (size_t(b[at + 3] & 3) << 11) | (size_t(b[at + 4]) << 3) | (b[at + 5] >> 5);
        if (len < 7 || len > b.size() - at) return {};
        out.push_back(len);
        at += len;
    }
    return out;
}

// Frame sizes of an AMR-NB file behind its "#!AMR\n" header.
inline std::vector<size_t> amrnb_frames(const bytes& b) {
    static const uint8_t payload[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
    std::vector<size_t> out;
    for (size_t at = 6; at < b.size();) {
        size_t len = 1 + payload[(b[at] >> 3) & 15];
        if (len > b.size() - at) return {};
        out.push_back(len);
        at += len;
    }
    return out;
}

// Frame sizes of a raw SBC stream.
inline std::vector<size_t> sbc_frames(const bytes& b) {
    std::vector<size_t> out;
    for (size_t at = 0; at < b.size();) {
        if (b.size() - at < 4 || b[at] != 0x9C) return {};
        int blocks = 4 * (((b[at + 1] >> 4) & 3) + 1);
        int mode = (b[at + 1] >> 2) & 3;
        int subbands = (b[at + 1] & 1) ? 8 : 4;
        int channels = mode == 0 ? 1 : 2;
        int bitpool = b[at + 2];
        int bits = mode < 2 ? blocks * channels * bitpool : (mode == 3 ? subbands : 0) + blocks * bitpool;
        size_t len = 4 + size_t(4 * subbands * channels) / 8 + size_t(bits + 7) / 8;
        if (len > b.size() - at) return {};
        out.push_back(len);
        at += len;
    }
    return out;
}

// Synthetic QCELP-13K (evrc false) or EVRC packets cycling through the rates.
inline bytes voice_packets(bool evrc, int count, std::vector<size_t>* sizes) {
    // Payload bytes by rate byte 0 (blank) to 4 (full).
    static const uint8_t qcelp[5] = {0, 3, 7, 16, 34};
    static const uint8_t evrc_len[5] = {0, 2, 0, 10, 22};
    static const uint8_t rates[4] = {4, 3, 1, 4};
    bytes out;
    for (int i = 0; i < count; ++i) {
        uint8_t rate = rates[i % 4];
        if (evrc && rate == 2) rate = 1;
        size_t len = evrc ? evrc_len[rate] : qcelp[rate];
        out.push_back(rate);
        for (size_t k = 0; k < len; ++k) out.push_back(static_cast<uint8_t>(i * 7 + k));
        sizes->push_back(len + 1);
    }
    return out;
}

// Writes frames and their sizes as the source of a simulated node.
inline void serve(const std::string& node, const std::string& path, const bytes& data,
                  const std::vector<size_t>& sizes, size_t skip = 0) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data() + skip),
               static_cast<std::streamsize>(data.size() - skip));
    std::ofstream s(path + ".sizes");
    for (size_t n : sizes) s << n << "\n";
    setenv(("SNDRIG_SIM_SOURCE_" + node).c_str(), path.c_str(), 1);
}

}  // namespace fixtures
