#pragma once
// Helpers of the voice recording tests: packets for the simulated voice
// encoders, the QCP header fields a recording must write, and reading a
// recorded file back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_fixtures.h"
#include "playback_util.h"

namespace voice {

using playback::program;
using playback::u16;
using playback::u32;

// Payload bytes by rate byte (-1: no packet of that rate).
inline int payload_of(int codec, int rate) {
    static const int table[4][8] = {{},
                                    {0, 3, 7, 16, 34, 0, 0, 0},
                                    {0, 2, -1, 10, 22, 0, 0, 0},
                                    {12, 13, 15, 17, 19, 20, 26, 31}};
    return codec >= 1 && codec <= 3 && rate >= 0 && rate < 8 ? table[codec][rate] : -1;
}

// count packets [rate byte, payload] of a codec cycling through its rates.
inline std::vector<std::string> packets(int codec, int count) {
    static const int qcelp_rates[] = {4, 3, 1, 4, 2};
    static const int evrc_rates[] = {4, 3, 1, 4};
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        int rate = codec == 1 ? qcelp_rates[i % 5] : codec == 2 ? evrc_rates[i % 4] : i % 8;
        std::string p(1, static_cast<char>(rate));
        for (int k = 0; k < payload_of(codec, rate); ++k) p += static_cast<char>(i * 11 + k + 1);
        out.push_back(p);
    }
    return out;
}

// Serves frames from a node of the next server; gen1 frames carry the
// unused byte 0 in front of the packet.
inline void serve(program& p, const std::string& node, const std::vector<std::string>& frames, bool lead_byte) {
    std::string path = p.root() + "/" + node + ".frames";
    fixtures::bytes data;
    std::vector<size_t> sizes;
    for (const std::string& f : frames) {
        std::string b = (lead_byte ? std::string(1, '\0') : std::string()) + f;
        data.insert(data.end(), b.begin(), b.end());
        sizes.push_back(b.size());
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                 static_cast<std::streamsize>(data.size()));
    std::ofstream s(path + ".sizes");
    for (size_t n : sizes) s << n << "\n";
    p.env("SNDRIG_SIM_SOURCE_" + node, path);
}

inline std::string join(const std::vector<std::string>& parts, size_t from = 0, size_t count = SIZE_MAX) {
    std::string out;
    for (size_t i = from; i < parts.size() && i - from < count; ++i) out += parts[i];
    return out;
}

// The codec fields of a QCP header.
struct qcp_codec {
    std::string guid;  // 16 bytes as stored
    uint16_t version;
    std::string name;  // the 80-byte field
    uint16_t bps, packet_size;
    uint32_t rates;
    std::string map;  // 16 bytes
};

inline std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += static_cast<char>(v);
    return s;
}

inline std::string padded(const std::string& s, size_t n) {
    std::string out = s;
    out.resize(n, '\0');
    return out;
}

inline qcp_codec qcp_fields(int codec) {
    switch (codec) {
        case 1:
            return {bytes({0x41, 0x6D, 0x7F, 0x5E, 0x15, 0xB1, 0xD0, 0x11, 0xBA, 0x91, 0x00, 0x80, 0x5F, 0xB4, 0xB9, 0x7E}),
                    2, padded("Qcelp 13K", 80), 13000, 35, 5, padded(bytes({34, 4, 16, 3, 7, 2, 3, 1}), 16)};
        case 2:
            return {bytes({0x8D, 0xD4, 0x89, 0xE6, 0x76, 0x90, 0xB5, 0x46, 0x91, 0xEF, 0x73, 0x6A, 0x51, 0x00, 0xCE, 0xB4}),
                    1, padded("TIA IS-127 Enhanced Variable Rate Codec, Speech Service Option 3", 80), 9600, 23, 4,
                    padded(bytes({22, 4, 10, 3, 0, 2, 2, 1}), 16)};
        default:
            return {bytes({0x53, 0xE0, 0xA8, 0x6A, 0x4F, 0x47, 0x46, 0xBD, 0x8A, 0xFA, 0xAC, 0xF2, 0x32, 0x82, 0x73, 0xBD}),
                    1, padded("AMR-NB   ", 80), 39985, 32, 8,
                    padded(bytes({31, 8, 27, 7, 20, 6, 19, 5, 15, 4, 13, 3, 12, 2}), 16)};
    }
}

// Checks a QCP file's header: the template, the codec's fields (codec 0:
// none patched) and the sizes for its data.
inline void expect_qcp_header(const std::string& f, int codec, uint32_t packets) {
    ASSERT_GE(f.size(), 194u);
    uint32_t data = static_cast<uint32_t>(f.size() - 194);
    EXPECT_EQ(f.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(f, 4), data + 186);
    EXPECT_EQ(f.substr(8, 8), "QLCMfmt ");
    EXPECT_EQ(u32(f, 16), 150u);
    EXPECT_EQ(f[20], 1);
    EXPECT_EQ(f[21], 0);
    EXPECT_EQ(u16(f, 124), 160u);
    EXPECT_EQ(u16(f, 126), 8000u);
    EXPECT_EQ(u16(f, 128), 16u);
    EXPECT_EQ(f.substr(150, 20), std::string(20, '\0'));
    EXPECT_EQ(f.substr(170, 4), "vrat");
    EXPECT_EQ(f.substr(186, 4), "data");
    EXPECT_EQ(u32(f, 190), data);
    if (codec == 0) {
        EXPECT_EQ(f.substr(22, 102), std::string(102, '\0'));
        EXPECT_EQ(f.substr(130, 20), std::string(20, '\0'));
        EXPECT_EQ(u32(f, 174), 0u);
        EXPECT_EQ(u32(f, 182), 0u);
        return;
    }
    qcp_codec c = qcp_fields(codec);
    EXPECT_EQ(f.substr(22, 16), c.guid);
    EXPECT_EQ(u16(f, 38), c.version);
    EXPECT_EQ(f.substr(40, 80), c.name);
    EXPECT_EQ(u16(f, 120), c.bps);
    EXPECT_EQ(u16(f, 122), c.packet_size);
    EXPECT_EQ(u32(f, 130), c.rates);
    EXPECT_EQ(f.substr(134, 16), c.map);
    EXPECT_EQ(u32(f, 174), 8u);
    EXPECT_EQ(u32(f, 178), 1u);
    EXPECT_EQ(u32(f, 182), packets);
}

// Splits transcoded packet data by the rate bytes; empty on a bad rate.
inline std::vector<std::string> parse_packets(int codec, const std::string& data) {
    std::vector<std::string> out;
    for (size_t at = 0; at < data.size();) {
        int payload = payload_of(codec, static_cast<uint8_t>(data[at]));
        if (payload < 0 || at + 1 + static_cast<size_t>(payload) > data.size()) return {};
        out.push_back(data.substr(at, 1 + static_cast<size_t>(payload)));
        at += 1 + static_cast<size_t>(payload);
    }
    return out;
}

// Sends a voice memo "config" until its handler takes it: one sent before
// the recording has published its node is refused.
inline bool memo_config(program& p, const std::string& id, const std::string& words) {
    const std::string handled = "voicememo_control_handler: cmd config";
    size_t before = playback::count_of(p.out(), handled);
    for (int i = 0; i < 400; ++i) {
        if (!p.command_done("control_cmd -id=" + id + " -cmd=config " + words)) return false;
        if (playback::count_of(p.out(), handled) > before) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

inline bool wait_op(const program& p, const std::string& node, const std::string& what, size_t count = 1,
                    int ms = 20000) {
    for (int i = 0; i < ms / 5; ++i) {
        if (playback::node_lines(p, node, what).size() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace voice
