/*
 * Writes files into a zip archive as deflated entries, one entry at a time. An entry is opened,
 * written in any number of blocks and closed; entryOpen_ makes writes and closes outside that
 * sequence answer 0. addFile runs the whole sequence for a file on disk. The archive is completed
 * when the destructor closes it, so it should not be read before then.
 */
#include "zip/XpsZipper.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/File_UriSource.h"

namespace {

constexpr uint32_t kCopyBufferSize = 65536;

char* Dup(const char* s) { return s ? strdup(s) : nullptr; }

}  // namespace

XpsZipper::XpsZipper(const char* path, const char* baseFolder, bool append, const char* password) {
    if (!path) return;
    path_ = Dup(path);
    base_ = Dup(baseFolder ? baseFolder : ".");
    password_ = Dup(password);
    zip_ = _zipOpen(path, append ? 2 : 0);
}

XpsZipper::~XpsZipper() {
    if (closeAtDestruction_ && zip_) _zipClose(zip_, nullptr);
    std::free(path_);
    std::free(base_);
    std::free(password_);
}

int XpsZipper::openNewFile(const char* name, const ZipDate* date) {
    if (!zip_ || !name) return 0;
    // Zip itself allows two entries of the same name, so duplicates are refused here.
    if (_zipLocateFile(zip_, name, 0) == kZipOk) return 0;
    ZipFileInfo info{};
    if (date) info.date = *date;
    // Negative window bits select raw deflate, since zip entries carry no zlib header.
    entryOpen_ = _zipOpenNewFileInZip3(zip_, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 0,
                                       -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, password_, 0) == kZipOk;
    return entryOpen_ ? 1 : 0;
}

int XpsZipper::writeToNewFile(const void* data, uint32_t length) {
    if (!zip_ || !entryOpen_ || !data) return 0;
    return _zipWriteInFileInZip(zip_, data, length) == kZipOk ? 1 : 0;
}

int XpsZipper::closeNewFile() {
    if (!zip_ || !entryOpen_) return 0;
    // Cleared before closing, so a failed close does not block the next entry.
    entryOpen_ = false;
    return _zipCloseFileInZip(zip_) == kZipOk ? 1 : 0;
}

int XpsZipper::addFile(const char* path, const char* name) {
    if (!zip_ || !path || !name) return 0;
    if (*name == '/') ++name;
    if (!openNewFile(name, nullptr)) return 0;
    FILE* in = std::fopen(path, "rb");
    if (!in) {
        closeNewFile();
        return 0;
    }
    int result = 1;
    auto* buf = static_cast<uint8_t*>(std::malloc(kCopyBufferSize));
    if (!buf) result = 0;
    size_t n;
    while (buf && (n = std::fread(buf, 1, kCopyBufferSize, in)) > 0)
        if (!writeToNewFile(buf, static_cast<uint32_t>(n))) result = 0;
    // fread gives 0 both at the end and on an error; only ferror tells them apart.
    if (buf && std::ferror(in)) result = 0;
    std::free(buf);
    std::fclose(in);
    // Also done after a failure, as the entry would otherwise stay open.
    if (!closeNewFile()) result = 0;
    return result;
}

// Part names come from the package being written: one that would leave the
// base folder is not read.
int XpsZipper::addFile(const char* partName) {
    if (!zip_ || !partName) return 0;
    const char* name = *partName == '/' ? partName + 1 : partName;
    if (!File_UriSource::IsConfinedName(name)) return 0;
    std::string path = std::string(base_) + "/" + name;
    return addFile(path.c_str(), name);
}

int XpsZipper::addDirectory(const char*, const char*, bool) { return 0; }
