#include "zip/ZipFile_UriSource.h"

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "io/plugin_urisource.h"
#include "zip/XpsUnzipper.h"

namespace {

constexpr char kPrefix[] = "ZP:";
constexpr size_t kPrefixLength = 3;
// Parts are served under the extraction bound.
constexpr uint64_t kMaxCopy = XpsUnzipper::kPartCap;

// The unzipper named by the URI, when one lives at that address; the part
// name follows the second colon.
XpsUnzipper* ParseUri(const char* uri, const char** part) {
    const char* digits = uri + kPrefixLength;
    if (*digits < '0' || *digits > '9') return nullptr;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(digits, &end, 10);
    if (errno || *end != ':' || value > UINTPTR_MAX) return nullptr;
    *part = end + 1;
    auto* u = reinterpret_cast<XpsUnzipper*>(static_cast<uintptr_t>(value));
    return XpsUnzipper::IsLive(u) ? u : nullptr;
}

bool IsSameName(const char* entry, const char* name) { return _unzStringFileNameCompare(entry, name, 0) == 0; }

// Where the current stored entry's bytes lie in the image, when they are
// there whole and match its CRC.
bool StoredRange(XpsUnzipper* u, uint64_t* offset, uint32_t* length) {
    UnzFileInfo info;
    const uint8_t* data = nullptr;
    uint32_t compressed = 0, size = 0, method = 0;
    uint64_t imageSize = 0;
    const uint8_t* image = _unzGetImage(u->handle(), &imageSize);
    if (!image || _unzGetCurrentFileInfo(u->handle(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != kZipOk ||
        _unzGetFileInfo(u->handle(), &data, &compressed, &size, &method) != kZipOk || !data || data < image ||
        uint64_t(data - image) > imageSize || imageSize - uint64_t(data - image) < size)
        return false;
    if (static_cast<uint32_t>(crc32(0, data, size)) != info.crc) return false;
    *offset = uint64_t(data - image);
    *length = size;
    return true;
}

}  // namespace

ZipFile_UriSource::ZipFile_UriSource(const char* uri) {
    if (!IsHandled(uri)) return;
    const char* part = nullptr;
    XpsUnzipper* u = ParseUri(uri, &part);
    if (!u) return;
    if (*part == '/') ++part;
    AdoptUri(strdup(part));
    if (u->LocateFile(part) != kZipOk) return;

    std::vector<char> entry(65536);
    _unzGetCurrentFileInfo(u->handle(), nullptr, entry.data(), 65535, nullptr, 0, nullptr, 0);
    if (!IsSameName(entry.data(), part)) {
        // Found as interleaved pieces: they are joined into the copy.
        u->CloseCurrentUncompress();
        uint32_t n = 0;
        if (!u->ReadPieces(part, &copy_, &n)) return;
        size_ = n;
    } else if (u->isCurrentCompressed()) {
        const uint32_t n = u->Size();
        copy_ = n <= kMaxCopy ? static_cast<uint8_t*>(std::malloc(n ? n : 1)) : nullptr;
        if (!copy_) {
            std::free(copy_);
            copy_ = nullptr;
            u->CloseCurrentUncompress();
            return;
        }
        uint32_t got = 0;
        int r = 0;
        while (got < n && (r = u->ReadCurrentZip(copy_ + got, n - got)) > 0) got += static_cast<uint32_t>(r);
        // A part that does not inflate whole to its CRC is not served.
        if (u->CloseCurrentUncompress() != kZipOk || r < 0 || got != n) {
            std::free(copy_);
            copy_ = nullptr;
            return;
        }
        size_ = n;
    } else {
        // A stored part is read in place: its bytes must match its CRC.
        uint32_t n = 0;
        const bool whole = StoredRange(u, &offset_, &n);
        u->CloseCurrentUncompress();
        if (!whole) return;
        size_ = n;
    }
    unzipper_ = u;
}

ZipFile_UriSource::~ZipFile_UriSource() { std::free(copy_); }

XGE_STATUS ZipFile_UriSource::Reset() {
    if (!unzipper_) return XGE_STATUS_REFUSED;
    position_ = 0;
    return XGE_STATUS_SUCCESS;
}

uint32_t ZipFile_UriSource::Size() { return unzipper_ ? size_ : 0; }

XGE_STATUS ZipFile_UriSource::Skip(uint32_t n) {
    if (!unzipper_) return XGE_STATUS_REFUSED;
    position_ = n > size_ - position_ ? size_ : position_ + n;
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS ZipFile_UriSource::FillBuffer(void* buffer, uint32_t length, uint32_t* count) {
    if (!unzipper_ || !buffer || position_ >= size_) return XGE_STATUS_REFUSED;
    const uint8_t* data = copy_;
    if (!data) {
        // The range is checked against the image as it is now: the archive
        // may have been closed or mapped again since.
        uint64_t imageSize = 0;
        const uint8_t* image = XpsUnzipper::IsLive(unzipper_) && unzipper_->HasArchive()
                                   ? _unzGetImage(unzipper_->handle(), &imageSize)
                                   : nullptr;
        if (!image || offset_ > imageSize || imageSize - offset_ < size_) return XGE_STATUS_REFUSED;
        data = image + offset_;
    }
    const uint32_t n = length < size_ - position_ ? length : size_ - position_;
    std::memcpy(buffer, data + position_, n);
    position_ += n;
    if (count) *count = n;
    return n ? XGE_STATUS_SUCCESS : XGE_STATUS_REFUSED;
}

uint32_t ZipFile_UriSource::GetPosition() { return unzipper_ ? position_ : 0; }

char* xpsZipUri(const XpsUnzipper* unzipper, const char* part) {
    if (!unzipper || !part) return nullptr;
    // The full width of the address, as ParseUri reads it back.
    const std::string uri = std::string(kPrefix) +
                            std::to_string(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(unzipper))) +
                            ":" + part;
    return strdup(uri.c_str());
}

int ZipFile_UriSource::IsHandled(const char* uri) { return uri && std::strncmp(uri, kPrefix, kPrefixLength) == 0; }

XGE_UriSource* ZipFile_UriSource::Create(const char* uri) {
    if (!IsHandled(uri)) return nullptr;
    return new (std::nothrow) ZipFile_UriSource(uri);
}

XGE_STATUS RegisterUriZip() {
    return RegisterNewUri(&ZipFile_UriSource::Create) ? XGE_STATUS_SUCCESS : XGE_STATUS_OUT_OF_MEMORY;
}

namespace {

// Load-time registration, after the file and plug-in factories whatever
// order the static initialisers run in, so that a "ZP:" name is never tried
// as a file or plug-in.
struct ZipRegistration {
    ZipRegistration() {
        RegisterUriFile();
        RegisterUriPlugin();
        RegisterUriZip();
    }
};

const ZipRegistration g_zipRegistration;

}  // namespace
