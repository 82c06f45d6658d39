/*
 * Builds normalised part names, cuts folders off paths, copies and reads whole files, makes random
 * hex identifiers and escapes XML text. The functions keep no state between calls; results go into
 * the caller's buffer or string, or come back as malloc'd text that the caller frees. The wide
 * random string and the relationship identifier both come from the narrow generator, which turns
 * random bytes into hex digits. The copy that takes two paths opens its source and hands it to the
 * stream version.
 */
#include "package/package_util.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/File_UriSource.h"
#include "zip/random_bytes.h"

namespace {

constexpr size_t kCopyBlock = 32768;

inline bool IsSep(char c) { return c == '/' || c == '\\'; }

// Writes 2 * count + 1 chars into out, high half of each byte first: 0x3f becomes "3f".
void HexDigits(const uint8_t* bytes, int count, char* out) {
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < count; ++i) {
        out[2 * i] = kHex[(bytes[i] >> 4) & 0xf];
        out[2 * i + 1] = kHex[bytes[i] & 0xf];
    }
    out[2 * count] = '\0';
}

}  // namespace

// Base "/Documents/1" with reference "../Fonts/a.ttf" splits into Documents, 1, "..", Fonts and
// a.ttf; ".." pops 1, which leaves "/Documents/Fonts/a.ttf".
char* makeAbsolutePath(const char* base, const char* reference) {
    if (!reference) return nullptr;
    std::string joined;
    if (IsSep(*reference)) {
        joined = reference;
    } else {
        joined = base ? base : "/";
        if (joined.empty() || !IsSep(joined.back())) joined += '/';
        joined += reference;
    }
    // Segments between separators; "." drops, ".." pops.
    std::vector<std::string> segments;
    const bool rooted = !joined.empty() && IsSep(joined[0]);
    const bool trailing = !joined.empty() && IsSep(joined.back());
    size_t i = 0;
    while (i < joined.size()) {
        while (i < joined.size() && IsSep(joined[i])) ++i;
        size_t j = i;
        while (j < joined.size() && !IsSep(joined[j])) ++j;
        if (j > i) {
            std::string s = joined.substr(i, j - i);
            if (s == "..") {
                // With nothing left to pop, ".." is dropped, so the result cannot climb above its
                // start: "/../a" gives "/a".
                if (!segments.empty()) segments.pop_back();
            } else if (s != ".") {
                segments.push_back(std::move(s));
            }
        }
        i = j;
    }
    std::string out = rooted ? "/" : "";
    for (size_t k = 0; k < segments.size(); ++k) {
        if (k) out += '/';
        out += segments[k];
    }
    // A closing separator survives, but not when every segment is gone: the root slash is already
    // there and "/" would turn into "//".
    if (trailing && !segments.empty()) out += '/';
    return strdup(out.c_str());
}

void ExtractFolder(const char* path, char* out, size_t size) {
    if (!out || !size) return;
    out[0] = '\0';
    if (!path) return;
    const char* cut = std::strrchr(path, '/');
    // Backslashes count only in a path without any "/".
    if (!cut) cut = std::strrchr(path, '\\');
    if (!cut) {
        std::snprintf(out, size, "./");
        return;
    }
    size_t n = size_t(cut - path) + 1;
    // A folder too long for out is cut short to leave room for the terminator.
    if (n >= size) n = size - 1;
    std::memcpy(out, path, n);
    out[n] = '\0';
}

// Copies from the stream's current position and leaves the stream open for the caller. On failure
// the partly written target stays on disk.
int copyFile(FILE* from, const char* to) {
    if (!from || !to) return 0;
    FILE* out = std::fopen(to, "wb");
    if (!out) return 0;
    std::vector<char> block(kCopyBlock);
    int ok = 1;
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), from)) > 0)
        if (std::fwrite(block.data(), 1, n, out) != n) ok = 0;
    if (std::ferror(from)) ok = 0;
    // Buffered bytes may reach the disk only at the close, so a write error can first show up
    // here.
    if (std::fclose(out) != 0) ok = 0;
    return ok;
}

int copyFile(const char* from, const char* to) {
    if (!from) return 0;
    FILE* in = std::fopen(from, "rb");
    if (!in) return 0;
    int ok = copyFile(in, to);
    std::fclose(in);
    return ok;
}

void generateRandomStringA(char* buffer, int count) {
    if (!buffer || count < 0) return;
    std::vector<uint8_t> bytes(size_t(count) + 1);
    if (!RandomBytes(bytes.data(), size_t(count))) std::memset(bytes.data(), 0, bytes.size());
    HexDigits(bytes.data(), count, buffer);
}

void generateRandomStringW(wchar_t* buffer, int count) {
    if (!buffer || count < 0) return;
    std::vector<char> narrow(2 * size_t(count) + 1);
    generateRandomStringA(narrow.data(), count);
    // The terminator is copied too, so buffer must hold 2 * count + 1 wide characters.
    for (size_t i = 0; i < narrow.size(); ++i) buffer[i] = wchar_t(narrow[i]);
}

char* XPS_GenerateRID() {
    // 18 bytes: the "R", 16 digits from 8 random bytes, and the terminator.
    auto* rid = static_cast<char*>(std::malloc(18));
    if (!rid) return nullptr;
    rid[0] = 'R';
    generateRandomStringA(rid + 1, 8);
    return rid;
}

bool IsPackagePartName(const char* name) {
    if (!name || name[0] != '/' || !name[1]) return false;
    const char last = name[std::strlen(name) - 1];
    if (last == '/' || last == '\\') return false;
    return File_UriSource::IsConfinedName(name + 1);
}

std::string XmlEscape(const char* text) {
    std::string out;
    if (!text) return out;
    for (const char* p = text; *p; ++p) {
        switch (*p) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += *p; break;
        }
    }
    return out;
}

bool ReadWholeFile(const std::string& path, std::string* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // A file that cannot be opened leaves out untouched; a later read error leaves the part read
    // so far in it.
    out->clear();
    char block[16384];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) out->append(block, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0) ok = false;
    return ok;
}
