#include "io/XGE_PathName.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int64_t kCodeLength = 8;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string Code(const char* bytes, int64_t n) {
    return ConvertUlongToStringA(XGE_ElfHash(bytes, static_cast<uint32_t>(n)));
}

char* HeapCopy(const std::string& s) {
    char* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (out) std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

}  // namespace

uint32_t XGE_ElfHash(const char* bytes, uint32_t n) {
    uint32_t h = 0;
    for (uint32_t i = 0; i < n; ++i) {
        h = (h << 4) + static_cast<unsigned char>(bytes[i]);
        uint32_t g = h & 0xf0000000u;
        if (g) h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

char* ConvertUlongToStringA(uint32_t value) {
    static char buffer[9];
    for (int i = 0; i < 8; ++i) buffer[i] = static_cast<char>('A' + ((value >> (4 * i)) & 0xf));
    buffer[8] = '\0';
    return buffer;
}

// Layout of a shortened path: [kept directory head][code of the dropped
// directory part + '/'] followed by the file name, or by the code of its stem
// and its extension. Every budget below keeps the result within limit - 1
// characters; an extension too long to fit beside two codes is hashed with
// the stem instead of being kept.
char* ShortenPathNameA(const char* path, uint32_t limit) {
    if (!path) return nullptr;
    const int64_t n = static_cast<int64_t>(std::strlen(path));
    if (n <= limit) return HeapCopy(path);

    const int64_t cap = static_cast<int64_t>(limit) - 1;
    int64_t sep = n - 1;
    while (sep >= 0 && !IsSeparator(path[sep])) --sep;
    const char* name = path + sep + 1;
    const int64_t nameLength = n - sep - 1;
    int64_t dot = nameLength - 1;
    while (dot >= 0 && name[dot] != '.') --dot;
    int64_t stemLength = dot >= 0 ? dot : nameLength;
    int64_t extLength = nameLength - stemLength;
    if (extLength > cap - 2 * kCodeLength - 1) {
        stemLength = nameLength;
        extLength = 0;
    }

    std::string head;
    if (sep + 1 + kCodeLength + extLength <= cap) {
        head.assign(path, static_cast<size_t>(sep + 1));
    } else {
        // Keep the directory up to a separator that leaves room for the
        // directory code, its slash and the stem code with the extension.
        const int64_t kmax = cap - 2 * kCodeLength - 2 - extLength;
        int64_t k = kmax < sep - 1 ? kmax : sep - 1;
        if (k < -1) k = -1;
        while (k >= 0 && !IsSeparator(path[k])) --k;
        head.assign(path, static_cast<size_t>(k + 1));
        head += Code(path + k + 1, sep - k);
        head += '/';
    }
    std::string out = head;
    if (static_cast<int64_t>(head.size()) + nameLength <= cap) {
        out.append(name, static_cast<size_t>(nameLength));
    } else {
        out += Code(name, stemLength);
        out.append(name + stemLength, static_cast<size_t>(extLength));
    }
    // Only a limit too small for the two codes gets here with a longer result.
    if (static_cast<int64_t>(out.size()) > cap) out.resize(cap > 0 ? static_cast<size_t>(cap) : 0);
    return HeapCopy(out);
}
