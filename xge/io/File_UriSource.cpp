/*
 * Serves a regular file as a byte source through stdio, after shortening its path to a fixed
 * limit. Create first probes the path by opening and closing it, then constructs a source that
 * opens it again through the same helper. The stream is the state the methods share: without one,
 * reads, skips and rewinds are refused. CreateInFolder checks the text of the name before joining
 * it to the folder and going through Create.
 */
#include "io/File_UriSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "io/XGE_PathName.h"

namespace {

constexpr uint32_t kPathLimit = 260;

// Opens a regular file for reading. The open itself is non-blocking so that
// a FIFO cannot stall it; the type is then checked on the opened descriptor.
FILE* OpenRegularFile(const char* path) {
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // fstat looks at the descriptor, not the path, so the file whose type is tested is the one
    // that gets read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // O_NONBLOCK matters only for the open, so it is cleared again to give stdio a blocking
    // descriptor.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* f = ::fdopen(fd, "rb");
    if (!f) ::close(fd);
    return f;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

File_UriSource::File_UriSource(const char* uri) {
    char* path = ShortenPathNameA(uri, kPathLimit);
    if (!path) return;
    stream_ = OpenRegularFile(path);
    // On success the base class takes over the malloc'd path and frees it later, so GetUri answers
    // the shortened path, not the caller's string.
    if (stream_)
        AdoptUri(path);
    else
        std::free(path);
}

File_UriSource::File_UriSource(FILE* stream) : stream_(stream) {}

File_UriSource::~File_UriSource() {
    if (stream_) std::fclose(stream_);
}

XGE_STATUS File_UriSource::Reset() {
    if (!stream_) return XGE_STATUS_REFUSED;
    return std::fseek(stream_, 0, SEEK_SET) == 0 ? XGE_STATUS_SUCCESS : XGE_STATUS_REFUSED;
}

uint32_t File_UriSource::Size() {
    if (!stream_ || size_ > 0) return size_;
    long here = std::ftell(stream_);
    if (here < 0 || std::fseek(stream_, 0, SEEK_END) != 0) return 0;
    long end = std::ftell(stream_);
    // The reader's position is restored before end is checked, so a failed measurement does not
    // leave the stream at its end.
    std::fseek(stream_, here, SEEK_SET);
    if (end < 0) return 0;
    size_ = static_cast<uint64_t>(end) > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end);
    return size_;
}

XGE_STATUS File_UriSource::Skip(uint32_t n) {
    if (n == 0 || !stream_) return XGE_STATUS_REFUSED;
    // Positions are 32-bit and a long may be too: a skip whose target neither
    // can hold is refused rather than wrapped into a backward seek.
    const long here = std::ftell(stream_);
    if (here < 0) return XGE_STATUS_REFUSED;
    // The sum is made in 64 bits so it cannot wrap: from 4294967290, a skip of 10 gives
    // 4294967300, which is over UINT32_MAX and refused.
    const uint64_t target = static_cast<uint64_t>(here) + n;
    if (target > UINT32_MAX || target > static_cast<uint64_t>(LONG_MAX)) return XGE_STATUS_REFUSED;
    return std::fseek(stream_, static_cast<long>(target), SEEK_SET) == 0 ? XGE_STATUS_SUCCESS : XGE_STATUS_REFUSED;
}

XGE_STATUS File_UriSource::FillBuffer(void* buffer, uint32_t length, uint32_t* count) {
    if (!buffer || !stream_) return XGE_STATUS_REFUSED;
    size_t got = std::fread(buffer, 1, length, stream_);
    if (count) *count = static_cast<uint32_t>(got);
    return got ? XGE_STATUS_SUCCESS : XGE_STATUS_REFUSED;
}

uint32_t File_UriSource::GetPosition() {
    if (!stream_) return 0;
    long pos = std::ftell(stream_);
    return pos < 0 ? 0 : static_cast<uint32_t>(pos);
}

int File_UriSource::IsHandled(const char* uri) {
    if (!uri) return 0;
    char* path = ShortenPathNameA(uri, kPathLimit);
    if (!path) return 0;
    FILE* f = OpenRegularFile(path);
    std::free(path);
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

XGE_UriSource* File_UriSource::Create(const char* uri) {
    if (!IsHandled(uri)) return nullptr;
    auto* s = new (std::nothrow) File_UriSource(uri);
    if (s && !s->IsOpen()) {
        // The file went away between the check and the open.
        delete s;
        return nullptr;
    }
    return s;
}

bool File_UriSource::IsConfinedName(const char* name) {
    if (!name || !*name || IsSeparator(name[0])) return false;
    if (name[1] == ':') return false;  // drive letter
    const char* seg = name;
    for (const char* p = name;; ++p) {
        if (*p == '\0' || IsSeparator(*p)) {
            // Only a segment of exactly two dots fails: "a/../b" is refused at its second slash,
            // while "..a" has length 3 and passes. The test precedes the end-of-string return so
            // that "a/.." is caught too.
            if (p - seg == 2 && seg[0] == '.' && seg[1] == '.') return false;
            if (*p == '\0') return true;
            seg = p + 1;
        }
    }
}

XGE_UriSource* File_UriSource::CreateInFolder(const char* folder, const char* name) {
    if (!folder || !IsConfinedName(name)) return nullptr;
    std::string path(folder);
    // An empty folder gets no slash, which would otherwise turn the relative name into an absolute
    // path.
    if (!path.empty() && !IsSeparator(path.back())) path += '/';
    path += name;
    return Create(path.c_str());
}
