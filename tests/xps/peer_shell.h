#pragma once
// The xps peer tests' form of support::Output: `ok` (when given) says whether
// the command exited with status 0.
#include <string>

#include "support/support.h"

namespace peer {

inline std::string Shell(const std::string& cmd, bool* ok = nullptr) {
    int code = -1;
    std::string out = support::Output(cmd, &code);
    if (ok) *ok = code == 0;
    return out;
}

}  // namespace peer
