#pragma once
// Reading the simulated platform's logs back.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.h"

namespace harness {

inline std::string slurp(const std::string& path) { return support::ReadText(path); }

inline std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Value of a numeric JSON key in one log line, -1 when absent.
inline long json_number(const std::string& line, const std::string& key) {
    size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return -1;
    return std::strtol(line.c_str() + at + key.size() + 3, nullptr, 10);
}

// Library calls of a log in order, as "name(a,b)", logged after seq.
inline std::vector<std::string> library_calls(const std::string& path, long after_seq = 0) {
    std::vector<std::string> out;
    for (const std::string& l : lines(path)) {
        if (json_number(l, "seq") <= after_seq) continue;
        size_t at = l.find("\"call\":\"") + 8;
        std::string name = l.substr(at, l.find('"', at) - at);
        size_t a = l.find("\"args\":[") + 8;
        out.push_back(name + "(" + l.substr(a, l.find(']', a) - a) + ")");
    }
    return out;
}

inline long last_seq(const std::string& path) {
    long seq = 0;
    for (const std::string& l : lines(path)) seq = json_number(l, "seq");
    return seq;
}

}  // namespace harness
