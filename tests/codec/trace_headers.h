#pragma once
// Reading what ffmpeg's trace_headers filter
// prints of a stream: section titles ("Sequence Parameter Set", "Slice
// Header", "Packet: ...") and syntax elements, one per line as
// "<bit position> <name> <bits> = <value>".
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.h"

namespace peer {

// The earlier name of support::Output, kept for the codec tests that use it.
inline std::string Shell(const std::string& command, int* code = nullptr) { return support::Output(command, code); }

struct TraceEntry {
    std::string title;  // a section title; empty for a syntax element
    int64_t position = 0;
    std::string name;
    int64_t value = 0;
};

// The trace of a stream file, in the order ffmpeg prints it (extradata
// first, then each packet after its "Packet:" title).
inline std::vector<TraceEntry> TraceHeaders(const std::string& file) {
    const std::string text =
        support::Output("ffmpeg -hide_banner -nostats -i " + file + " -c copy -bsf:v trace_headers -f null - 2>&1");
    std::vector<TraceEntry> entries;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t tag = line.find("[trace_headers @ ");
        if (tag == std::string::npos) continue;
        const size_t close = line.find("] ", tag);
        if (close == std::string::npos) continue;
        const std::string body = line.substr(close + 2);
        if (body.empty()) continue;
        TraceEntry e;
        if (!std::isdigit(static_cast<unsigned char>(body[0]))) {
            e.title = body;
            entries.push_back(e);
            continue;
        }
        const size_t eq = body.rfind("= ");
        if (eq == std::string::npos) continue;
        std::istringstream words(body);
        words >> e.position >> e.name;
        e.value = std::stoll(body.substr(eq + 2));
        entries.push_back(e);
    }
    return entries;
}

}  // namespace peer
