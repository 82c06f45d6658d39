#pragma once
// Helpers of the encoder recording tests: frames served by a simulated
// encoder node of a program, and a walker over ADTS files.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "playback_util.h"

namespace recording {

using playback::program;

// Serves frames (back to back in data, cut by sizes) from `node` of the
// program started next, one frame per read, cycling.
inline void serve(program& p, const std::string& node, const std::string& data, const std::vector<size_t>& sizes) {
    std::string path = p.root() + "/" + node + ".src";
    std::ofstream(path, std::ios::binary) << data;
    std::ofstream s(path + ".sizes");
    for (size_t n : sizes) s << n << "\n";
    p.env("SNDRIG_SIM_SOURCE_" + node, path);
}

// Frames of pseudo-random bytes of the given sizes.
inline std::string frames_of(const std::vector<size_t>& sizes, uint32_t seed) {
    size_t total = 0;
    for (size_t n : sizes) total += n;
    return playback::random_bytes(total, seed);
}

inline std::vector<std::string> cut(const std::string& data, const std::vector<size_t>& sizes) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t n : sizes) {
        out.push_back(data.substr(at, n));
        at += n;
    }
    return out;
}

struct adts_frame {
    unsigned id, layer, protection_absent, profile, sf_index, channels, length, fullness, blocks;
    std::string payload;
};

// Walks an ADTS file; false at a damaged header or a frame past the end.
inline bool walk_adts(const std::string& s, std::vector<adts_frame>* out) {
    out->clear();
    for (size_t at = 0; at < s.size();) {
        if (s.size() - at < 7) return false;
        const uint8_t* h = reinterpret_cast<const uint8_t*>(s.data() + at);
        if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) return false;
        adts_frame f;
        f.id = (h[1] >> 3) & 1;
        f.layer = (h[1] >> 1) & 3;
        f.protection_absent = h[1] & 1;
        f.profile = h[2] >> 6;
        f.sf_index = (h[2] >> 2) & 15;
        f.channels = (h[2] & 1) << 2 | h[3] >> 6;
        f.length = (h[3] & 3u) << 11 | h[4] << 3 | h[5] >> 5;
        f.fullness = (h[5] & 31u) << 6 | h[6] >> 2;
        f.blocks = h[6] & 3;
        if (f.length < 7 || f.length > s.size() - at) return false;
        f.payload = s.substr(at + 7, f.length - 7);
        out->push_back(f);
        at += f.length;
    }
    return true;
}

}  // namespace recording
