#pragma once
// Helpers of the playback and recording tests: fixtures, waiting for a test
// case to end and reading the simulated drivers' logs back.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio_files.h"
#include "harness.h"

namespace playback {

using harness::json_number;
using harness::lines;
using harness::program;

using audio_files::random_bytes;

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// True when each of `want` stands in `text` as a whole line, each after the
// one before: a control handler's lines may have other threads' lines between.
inline bool lines_in_order(const std::string& text, const std::vector<std::string>& want) {
    size_t next = 0, start = 0;
    while (next < want.size() && start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        if (text.compare(start, end - start, want[next]) == 0 && end - start == want[next].size()) ++next;
        start = end + 1;
    }
    return next == want.size();
}

// Library calls of the program's run, as "name(a,b)".
inline std::vector<std::string> calls(const program& p) { return harness::library_calls(p.log("library.jsonl")); }

// True when each of `want` stands in `c`, each after the one before.
inline bool calls_in_order(const std::vector<std::string>& c, const std::vector<std::string>& want) {
    auto at = c.begin();
    for (const std::string& w : want) {
        at = std::find(at, c.end(), w);
        if (at == c.end()) return false;
        ++at;
    }
    return true;
}

// Waits until the server has printed `text` n times.
inline bool wait_count(const program& p, const std::string& text, size_t n, int ms = 20000) {
    for (int i = 0; i < ms / 5; ++i) {
        if (count_of(p.out(), text) >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

inline std::string text_field(const std::string& line, const std::string& key) {
    size_t at = line.find("\"" + key + "\":\"");
    if (at == std::string::npos) return std::string();
    at += key.size() + 4;
    return line.substr(at, line.find('"', at) - at);
}

// Operations on one node in order: request names for ioctl, else the op.
inline std::vector<std::string> node_ops(const program& p, const std::string& node) {
    std::vector<std::string> out;
    for (const std::string& l : lines(p.log("requests.jsonl"))) {
        if (text_field(l, "node") != node) continue;
        std::string op = text_field(l, "op");
        out.push_back(op == "ioctl" ? text_field(l, "name") : op);
    }
    return out;
}

// Log lines of one request (or op) on a node.
inline std::vector<std::string> node_lines(const program& p, const std::string& node, const std::string& what) {
    std::vector<std::string> out;
    for (const std::string& l : lines(p.log("requests.jsonl"))) {
        if (text_field(l, "node") != node) continue;
        if (text_field(l, "op") == what || text_field(l, "name") == what) out.push_back(l);
    }
    return out;
}

// Lengths taken by the successful plain writes to a node.
inline std::vector<long> write_lengths(const program& p, const std::string& node) {
    std::vector<long> out;
    for (const std::string& l : node_lines(p, node, "write"))
        if (json_number(l, "result") >= 0) out.push_back(json_number(l, "result"));
    return out;
}

inline std::vector<long> async_write_lengths(const program& p, const std::string& node) {
    std::vector<long> out;
    for (const std::string& l : node_lines(p, node, "AUDIO_ASYNC_WRITE"))
        if (json_number(l, "result") == 0) out.push_back(json_number(l, "data_len"));
    return out;
}

inline std::string written(const program& p, const std::string& node) {
    return harness::slurp(p.log("writes-" + node + ".bin"));
}

inline uint32_t u32(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

inline uint16_t u16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// Splits a write log into its buffers by their lengths.
inline std::vector<std::string> split(const std::string& bytes, const std::vector<long>& lengths) {
    std::vector<std::string> out;
    size_t at = 0;
    for (long n : lengths) {
        out.push_back(bytes.substr(at, static_cast<size_t>(n)));
        at += static_cast<size_t>(n);
    }
    return out;
}

struct wav {
    uint32_t riff_size = 0, fmt_size = 0, rate = 0, byte_rate = 0, data_size = 0;
    uint16_t format = 0, channels = 0, align = 0, bits = 0;
    bool tags = false;
    std::string data;
};

inline wav read_wav(const std::string& path) {
    std::string s = harness::slurp(path);
    wav w;
    if (s.size() < 44) return w;
    w.tags = s.compare(0, 4, "RIFF") == 0 && s.compare(8, 8, "WAVEfmt ") == 0 && s.compare(36, 4, "data") == 0;
    w.riff_size = u32(s, 4);
    w.fmt_size = u32(s, 16);
    w.format = u16(s, 20);
    w.channels = u16(s, 22);
    w.rate = u32(s, 24);
    w.byte_rate = u32(s, 28);
    w.align = u16(s, 32);
    w.bits = u16(s, 34);
    w.data_size = u32(s, 40);
    w.data = s.substr(44);
    return w;
}

// The simulated decoders' PCM: 16-bit samples counting up from 0.
inline bool counter_pcm(const std::string& data) {
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        if (u16(data, i) != static_cast<uint16_t>(i / 2)) return false;
    return true;
}

}  // namespace playback
