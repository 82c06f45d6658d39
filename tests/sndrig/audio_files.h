#pragma once
// Input files of the playback tests, made in memory: WAV, IMA ADPCM WAV and
// QCP files around given data, and pseudo-random bytes standing in for a
// compressed stream (the simulated decoders take any bitstream).
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace audio_files {

inline std::string random_bytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

inline std::string le(uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

// A WAV file; data size as given or the real one.
inline std::string wav_file(const std::string& data, uint32_t rate, uint16_t channels, uint16_t bits = 16,
                            uint16_t format = 1, long data_size = -1) {
    uint32_t size = data_size < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(data_size);
    return "RIFF" + le(size + 36, 4) + "WAVEfmt " + le(16, 4) + le(format, 2) + le(channels, 2) + le(rate, 4) +
           le(rate * channels * bits / 8, 4) + le(channels * bits / 8, 2) + le(bits, 2) + "data" + le(size, 4) + data;
}

// An IMA ADPCM WAV: a 20-byte format chunk, optionally a fact chunk.
inline std::string adpcm_file(const std::string& data, uint32_t rate, uint16_t channels, bool fact,
                              uint16_t tag = 0x11, const std::string& chunk = "data") {
    std::string fmt = le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * channels / 2, 4) + le(256 * channels, 2) +
                      le(4, 2) + le(2, 2) + le(505, 2);
    std::string body = "WAVE" + std::string("fmt ") + le(20, 4) + fmt;
    if (fact) body += "fact" + le(4, 4) + le(12345, 4);
    body += chunk + le(static_cast<uint32_t>(data.size()), 4) + data;
    return "RIFF" + le(static_cast<uint32_t>(body.size()), 4) + body;
}

struct packet {
    uint8_t rate;
    std::string payload;
};

// A QCP file: its codec name, rate map ({size, rate}; empty for a fixed
// packet size) and packets.
struct qcp {
    std::string name = "Qcelp 13K";
    std::vector<std::pair<uint8_t, uint8_t>> rates = {{34, 4}, {16, 3}, {7, 2}, {3, 1}};
    uint16_t packet_size = 35;
    std::vector<packet> packets;

    std::string data() const {
        std::string d;
        for (const packet& p : packets) d += (rates.empty() ? "" : std::string(1, static_cast<char>(p.rate))) + p.payload;
        return d;
    }
    std::string file() const {
        std::string h = "RIFF" + le(0, 4) + "QLCM" + "fmt " + le(150, 4) + le(1, 1) + le(0, 1) + std::string(18, 'g');
        std::string n = name;
        n.resize(80, '\0');
        h += n + le(13000, 2) + le(packet_size, 2) + le(160, 2) + le(8000, 2) + le(16, 2) + le(rates.size(), 4);
        for (size_t i = 0; i < 8; ++i) h += i < rates.size() ? le(rates[i].first, 1) + le(rates[i].second, 1) : le(0, 2);
        h.resize(170, '\0');
        std::string d = data();
        if (!rates.empty()) h += "vrat" + le(8, 4) + le(1, 4) + le(static_cast<uint32_t>(packets.size()), 4);
        std::string f = h + "data" + le(static_cast<uint32_t>(d.size()), 4) + d;
        return f.replace(4, 4, le(static_cast<uint32_t>(f.size() - 8), 4));
    }
};

// Packets of pseudo-random rates and payloads.
inline qcp variable_qcp(size_t count, uint32_t seed, const std::string& name = "Qcelp 13K") {
    qcp q;
    q.name = name;
    std::mt19937 gen(seed);
    for (size_t i = 0; i < count; ++i) {
        const auto& r = q.rates[gen() % q.rates.size()];
        q.packets.push_back({r.second, random_bytes(r.first, gen())});
    }
    return q;
}

}  // namespace audio_files
