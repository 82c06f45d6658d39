#pragma once
// Runs a peer command and answers its standard output.
#include <cstdio>
#include <string>

namespace peer {

// `ok` (when given) says whether the command exited with status 0.
inline std::string Shell(const std::string& cmd, bool* ok = nullptr) {
    std::string out;
    bool fine = false;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        fine = pclose(p) == 0;
    }
    if (ok) *ok = fine;
    return out;
}

}  // namespace peer
