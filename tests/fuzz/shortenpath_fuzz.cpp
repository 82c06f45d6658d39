// Path shortening over arbitrary names: the result stays within the limit,
// a path that fits is kept, and the mapping is deterministic.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_main.h"
#include "io/XGE_PathName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    // The first two bytes choose the limit; the rest is the path (cut at a zero byte).
    uint32_t limit = (static_cast<uint32_t>(data[0]) << 8 | data[1]) % 600;
    std::string path(reinterpret_cast<const char*>(data + 2), size - 2);
    path = path.c_str();
    char* a = ShortenPathNameA(path.c_str(), limit);
    char* b = ShortenPathNameA(path.c_str(), limit);
    if (!a || !b) __builtin_trap();
    size_t n = std::strlen(a);
    if (path.size() <= limit) {
        if (path != a) __builtin_trap();
    } else if (limit > 0 && n > limit - 1) {
        __builtin_trap();
    } else if (limit == 0 && n != 0) {
        __builtin_trap();
    }
    if (std::strcmp(a, b) != 0) __builtin_trap();
    std::free(a);
    std::free(b);
    return 0;
}
