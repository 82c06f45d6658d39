#pragma once
// Running the peer programs, and reading what ffmpeg's trace_headers filter
// prints of a stream: section titles ("Sequence Parameter Set", "Slice
// Header", "Packet: ...") and syntax elements, one per line as
// "<bit position> <name> <bits> = <value>".
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace peer {

// Standard output of a shell command; its exit status in *status if given.
inline std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    const int result = pclose(pipe);
    if (status) *status = result;
    return out;
}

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
        Shell("ffmpeg -hide_banner -nostats -i " + file + " -c copy -bsf:v trace_headers -f null - 2>&1");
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
