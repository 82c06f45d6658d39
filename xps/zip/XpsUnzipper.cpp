/*
 * Finds, reads and extracts the entries of a zip archive through one handle, opened on demand or
 * handed over by the caller. That handle has a single current entry: look-ups and the first/next
 * walk move it, while reads, extraction and closing act on it, so the order of calls matters. A
 * part is looked for under its plain name and, where pieces are supported, under numbered piece
 * names. Extraction ends up in unzipCurrentFile, which checks the name, writes below the folder
 * and counts bytes against two limits. Clean-up works out the same disk paths again from the
 * archive's entry names.
 */
#include "zip/XpsUnzipper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <mutex>
#include <set>
#include <string>

#include "io/File_UriSource.h"
#include "io/XGE_PathName.h"

namespace {

constexpr uint32_t kCopyBufferSize = 65536;
// Serves both as the length limit for disk paths and as the buffer size for names in the
// first/next walk, which therefore yields at most 259 characters.
constexpr uint32_t kPathLimit = 260;

// Null stays null, which matters for the password: its absence selects the plain way of opening an
// entry. The copies are released with free.
char* Dup(const char* s) { return s ? strdup(s) : nullptr; }

inline bool IsSep(char c) { return c == '/' || c == '\\'; }

// Part names may start with a separator where entry names do not. Only one is dropped: "//a"
// becomes "/a".
const char* DropLeadingSlash(const char* name) { return name && IsSep(*name) ? name + 1 : name; }

// Piece suffixes are matched without regard to case, like entry names.
bool EndsWith(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    // The size test comes first, as otherwise the pointer would start before the string.
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

std::string FirstPiece(const char* name) { return std::string(name) + "/[0].piece"; }
// A part kept in a single piece has a first piece that is also its last, so piece 0 can go by
// either name.
std::string OnlyPiece(const char* name) { return std::string(name) + "/[0].last.piece"; }

// Makes the first piece of a part stored as pieces current.
bool LocateFirstPiece(unzFile h, const char* name) {
    return _unzLocateFile(h, FirstPiece(name).c_str(), 0) == kZipOk ||
           _unzLocateFile(h, OnlyPiece(name).c_str(), 0) == kZipOk;
}

// Addresses of live unzippers: a "ZP:" name carries one in text, and only a
// live one may be used.
std::mutex g_liveMutex;
// A function-local static is built on first use, so an unzipper created during static
// initialisation finds the set ready. Callers hold g_liveMutex.
std::set<const XpsUnzipper*>& Live() {
    static std::set<const XpsUnzipper*> live;
    return live;
}

void AddLive(const XpsUnzipper* u) {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    Live().insert(u);
}

void RemoveLive(const XpsUnzipper* u) {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    Live().erase(u);
}

// Writes value's digits in base (2..16).
char* _itoa(int value, char* buffer, int base) {
    char tmp[40];
    int n = 0;
    unsigned v = static_cast<unsigned>(value < 0 ? 0 : value);
    do {
        tmp[n++] = "0123456789abcdef"[v % static_cast<unsigned>(base)];
        v /= static_cast<unsigned>(base);
    } while (v);
    for (int i = 0; i < n; ++i) buffer[i] = tmp[n - 1 - i];
    buffer[n] = '\0';
    return buffer;
}

// Name "a", number 2 and last set give "a/[2].last.piece".
std::string PieceName(const char* name, int n, bool last) {
    char digits[40];
    return std::string(name) + "/[" + _itoa(n, digits, 10) + (last ? "].last.piece" : "].piece");
}

char* CurrentName(unzFile h, uint32_t size) {
    char* name = static_cast<char*>(std::malloc(size));
    if (!name) return nullptr;
    if (_unzGetCurrentFileInfo(h, nullptr, name, size, nullptr, 0, nullptr, 0) != kZipOk) {
        std::free(name);
        return nullptr;
    }
    // Ends the string even when the entry name fills the buffer; size must be at least 1. The
    // caller frees the result.
    name[size - 1] = '\0';
    return name;
}

}  // namespace

void ReportError(const char*, const char*) {}

XpsUnzipper::XpsUnzipper(const char* path, const char* tempFolder, const char* password) {
    // The byte-source constructor delegates here, so it must not register the object a second
    // time.
    AddLive(this);
    path_ = Dup(path);
    // With an empty folder the joined path would be "/name", at the root of the file system; "."
    // keeps it relative.
    folder_ = Dup(tempFolder && *tempFolder ? tempFolder : ".");
    if (folder_) {
        size_t n = std::strlen(folder_);
        // The join adds its own separator, so a trailing one is dropped. The length test keeps a
        // folder of just "/" intact.
        if (n > 1 && IsSep(folder_[n - 1])) folder_[n - 1] = '\0';
    }
    password_ = Dup(password);
}

// A null source passes on a null path, so OpenArchive has nothing to open.
XpsUnzipper::XpsUnzipper(XGE_UriSource* source, const char* tempFolder, const char* password)
    : XpsUnzipper(source ? "UriSource.xps" : nullptr, tempFolder, password) {
    if (!source) return;
    source_ = source;
    table_ = new zlib_filefunc_def_s;
    fill_uriopen_filefunc(table_, source);
}

// With no path the archive can't be reopened or replaced, and with no folder names are used as
// disk paths unchanged.
XpsUnzipper::XpsUnzipper(unzFile handle) : handle_(handle) { AddLive(this); }

XpsUnzipper::~XpsUnzipper() {
    // Leaves the live set before anything is released, so IsLive already answers false while the
    // members are torn down.
    RemoveLive(this);
    // Closed before table_ is deleted, because the handle may have been opened with that table.
    if (handle_) _unzClose(handle_);
    std::free(path_);
    std::free(folder_);
    std::free(password_);
    delete table_;
}

// Compares the address and never reads through it, so the pointer may be stale or come from parsed
// text.
bool XpsUnzipper::IsLive(const XpsUnzipper* unzipper) {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    return Live().count(unzipper) != 0;
}

// A byte-source archive opens through its table only: a file that happens
// to carry its stand-in name is no substitute.
unzFile XpsUnzipper::OpenArchive() {
    if (!path_) return nullptr;
    if (table_) return _unzOpen2(path_, table_);
    return _unzOpen(path_);
}

bool XpsUnzipper::EnsureOpen() {
    // A failed open leaves the handle null, so the next operation tries again.
    if (!handle_) handle_ = OpenArchive();
    return handle_ != nullptr;
}

// Needs an archive that is already open. The search starts at the current entry, which suits parts
// read in directory order, and falls back to the whole directory. Once a part has been found as
// pieces, interleaved_ makes the first probe ask for "name/[0].piece"; the later probes still find
// plain entries, so an archive may mix both kinds.
int XpsUnzipper::LocateFile(const char* name) {
    if (!handle_ || !name) return kZipParamError;
    std::string piece = FirstPiece(name);
    int r = _unzLocateFileFromCurrent(handle_, interleaved_ ? piece.c_str() : name, 0);
    if (r != kZipOk) r = _unzLocateFile(handle_, name, 0);
    if (r != kZipOk && LocateFirstPiece(handle_, name)) {
        r = kZipOk;
        interleaved_ = true;
    }
    if (r != kZipOk) return r;
    return _unzOpenCurrentFile(handle_);
}

int XpsUnzipper::contains(const char* name) {
    name = DropLeadingSlash(name);
    if (!EnsureOpen()) {
        ReportError("Error opening file : 1000", path_);
        return 0;
    }
    UnzGlobalInfo gi;
    int result = 0;
    if (_unzGetGlobalInfo(handle_, &gi) != kZipOk) {
        ReportError("Error reading file: 1001", path_);
    } else if (name) {
        // The look-up moves the current entry, so calling this during a first/next walk changes
        // where the walk goes on.
        result = _unzLocateFile(handle_, name, 0) == kZipOk || LocateFirstPiece(handle_, name);
    }
    if (handle_) _unzCloseCurrentFile(handle_);
    return result;
}

int XpsUnzipper::isUncompressed(const char* name) {
    name = DropLeadingSlash(name);
    if (!EnsureOpen()) {
        ReportError("Error opening file: 1002", path_);
        return 0;
    }
    UnzGlobalInfo gi;
    int result = 0;
    if (_unzGetGlobalInfo(handle_, &gi) != kZipOk) {
        ReportError("Error reading file: 1003", path_);
    } else if (name) {
        // For a part stored as pieces, the first piece's method stands for the whole part.
        if (_unzLocateFile(handle_, name, 0) != kZipOk) LocateFirstPiece(handle_, name);
        result = _unzIsCompressed(handle_) == 0;
    }
    _unzCloseCurrentFile(handle_);
    return result;
}

// Unlike contains, this does not open the archive: with none open it answers 0.
int XpsUnzipper::GetFileInfo(const char* name, const uint8_t** data, uint32_t* compressedSize,
                             uint32_t* uncompressedSize, uint32_t* method) {
    name = DropLeadingSlash(name);
    if (!handle_ || !name) return 0;
    if (_unzLocateFileFromCurrent(handle_, name, 0) != kZipOk && _unzLocateFile(handle_, name, 0) != kZipOk)
        return 0;
    return _unzGetFileInfo(handle_, data, compressedSize, uncompressedSize, method) == kZipOk ? 1 : 0;
}

uint64_t XpsUnzipper::getNumFiles() {
    UnzGlobalInfo gi;
    if (!handle_ || _unzGetGlobalInfo(handle_, &gi) != kZipOk) return 0;
    // Counts directory entries, so a part stored in three pieces counts as three.
    return gi.entryCount;
}

// The walk's position is the handle's current entry, not a state of its own. Null means the end,
// an error or a closed archive alike.
char* XpsUnzipper::getFirstFile() {
    if (!handle_ || _unzGoToFirstFile(handle_) != kZipOk) return nullptr;
    return CurrentName(handle_, kPathLimit);
}

char* XpsUnzipper::getNextFile() {
    if (!handle_ || _unzGoToNextFile(handle_) != kZipOk) return nullptr;
    return CurrentName(handle_, kPathLimit);
}

const uint8_t* XpsUnzipper::getZipDir() {
    if (!handle_ && path_) handle_ = _unzOpen2(path_, table_);
    return _unzGetCentralDir(handle_);
}

// Only 1 counts as compressed, and isUncompressed accepts only 0, so for any other code both
// answer 0.
int XpsUnzipper::isCurrentCompressed() { return handle_ && _unzIsCompressed(handle_) == 1 ? 1 : 0; }

uint32_t XpsUnzipper::Size() {
    int64_t n = _unzSizeUncmp(handle_);
    // A negative result becomes 0, which callers can't tell from an empty entry.
    return n < 0 ? 0 : static_cast<uint32_t>(n);
}

// The answer is 0 whatever the handle reports; GetPosition tells where reading stands.
int XpsUnzipper::Skip(uint32_t n) {
    _unzSkipUncmp(handle_, n);
    return 0;
}

int XpsUnzipper::Reset() {
    _unzResetUncmp(handle_);
    return 0;
}

uint32_t XpsUnzipper::GetPosition() {
    int64_t p = _unzGetPositionUncmp(handle_);
    return p < 0 ? 0 : static_cast<uint32_t>(p);
}

int XpsUnzipper::ReadCurrent(void* buffer, uint32_t length) {
    return _unzReadCurrentFileUncmp(handle_, buffer, length);
}

int XpsUnzipper::ReadCurrentZip(void* buffer, uint32_t length) {
    return _unzReadCurrentFile(handle_, buffer, length);
}

int XpsUnzipper::CloseCurrentUncompress() { return _unzCloseCurrentFile(handle_); }

// The name is not checked here: the code that extracts or deletes calls IsConfinedName first.
char* XpsUnzipper::getFilenameOnDisk(const char* name) {
    if (!name) return nullptr;
    if (!folder_) return strdup(name);
    return strdup((std::string(folder_) + "/" + name).c_str());
}

// Extraction writes to the shortened path, so that is the file looked at.
int XpsUnzipper::isUnzipped(const char* name) {
    char* target = TargetPath(name);
    if (!target) return 0;
    struct stat st;
    // Only a regular file with content counts, so an empty file is extracted again and a folder of
    // that name is not taken for the part.
    int r = ::stat(target, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    std::free(target);
    return r;
}

// Extraction, isUnzipped and removal share this method, so they agree on the path even when it
// gets shortened. The caller frees it.
char* XpsUnzipper::TargetPath(const char* name) {
    char* joined = getFilenameOnDisk(name);
    if (!joined) return nullptr;
    char* shortened = ShortenPathNameA(joined, kPathLimit);
    std::free(joined);
    return shortened;
}

int XpsUnzipper::unzip(const char* name) {
    name = DropLeadingSlash(name);
    if (!EnsureOpen()) {
        ReportError("Error opening file: 1006", path_);
        return 0;
    }
    UnzGlobalInfo gi;
    int result = 0;
    if (_unzGetGlobalInfo(handle_, &gi) != kZipOk) {
        ReportError("Error reading file: 1007", path_);
    } else {
        result = unzipFile(handle_, name);
        if (!result) ReportError("Error unzipping file: 1008", name);
    }
    _unzCloseCurrentFile(handle_);
    return result;
}

int XpsUnzipper::unzip(bool skipExisting) {
    if (!EnsureOpen()) {
        ReportError("Error opening file: 1004", path_);
        return 0;
    }
    UnzGlobalInfo gi;
    int result = 1;
    if (_unzGetGlobalInfo(handle_, &gi) != kZipOk) {
        ReportError("Error reading file: 1005", path_);
        result = 0;
    } else {
        int r;
        // One failing entry turns the result to 0, but the remaining entries are still extracted.
        for (r = _unzGoToFirstFile(handle_); r == kZipOk; r = _unzGoToNextFile(handle_))
            if (!unzipCurrentFile(handle_, skipExisting)) result = 0;
        // A complete walk ends with the end-of-list code; any other code means the directory could
        // not be followed to its end.
        if (r != kZipEndOfList) result = 0;
    }
    _unzCloseCurrentFile(handle_);
    return result;
}

// Needs an open archive. The 1 says that the walk is over, not that each entry was written;
// unzip(bool) reports failures.
int XpsUnzipper::unzipAll() {
    for (char* name = getFirstFile(); name; name = getNextFile()) {
        unzipFile(handle_, name);
        std::free(name);
    }
    return 1;
}

int XpsUnzipper::unzipFile(unzFile handle, const char* name) {
    if (!handle || !name) return 0;
    if (_unzLocateFileFromCurrent(handle, name, 0) == kZipOk || _unzLocateFile(handle, name, 0) == kZipOk)
        return unzipCurrentFile(handle, false);
    UnzGlobalInfo gi;
    _unzGetGlobalInfo(handle, &gi);
    int result = 0;
    // Piece numbers can't outrun the number of entries, and the second bound keeps the cast to int
    // in range. With "p/[0].piece" and "p/[1].last.piece", number 1 misses under the plain form,
    // is found under the last form, and ends the loop.
    for (uint64_t n = 0; n < gi.entryCount && n < 0x7fffffff; ++n) {
        bool last = false;
        if (_unzLocateFile(handle, PieceName(name, static_cast<int>(n), false).c_str(), 0) != kZipOk) {
            if (_unzLocateFile(handle, PieceName(name, static_cast<int>(n), true).c_str(), 0) != kZipOk) return 0;
            last = true;
        }
        result = unzipCurrentFile(handle, false);
        if (!result || last) return result;
    }
    // The entries ran out before a last piece turned up, so the part is incomplete.
    return 0;
}

// Looks up pieces 0, 1, 2 and so on by number, whatever their order in the directory, and appends
// each to one growing block. The outputs are cleared first, so a failure leaves null and 0.
int XpsUnzipper::ReadPieces(const char* name, uint8_t** data, uint32_t* size) {
    *data = nullptr;
    *size = 0;
    if (!handle_ || !name) return 0;
    UnzGlobalInfo gi;
    _unzGetGlobalInfo(handle_, &gi);
    uint8_t* out = nullptr;
    uint64_t used = 0, capacity = 0;
    bool ok = false;
    for (uint64_t n = 0; n < gi.entryCount && n < 0x7fffffff; ++n) {
        bool last = false;
        if (_unzLocateFile(handle_, PieceName(name, static_cast<int>(n), false).c_str(), 0) != kZipOk) {
            if (_unzLocateFile(handle_, PieceName(name, static_cast<int>(n), true).c_str(), 0) != kZipOk) break;
            last = true;
        }
        if (_unzOpenCurrentFile(handle_) != kZipOk) break;
        int got = 0;
        for (;;) {
            // Each read needs 65536 free bytes. The block starts at 131072, which holds two full
            // reads; the third doubles it to 262144.
            if (capacity - used < kCopyBufferSize) {
                capacity = capacity ? capacity * 2 : kCopyBufferSize * 2;
                // Keeps the total within the 32-bit size that is handed out.
                if (capacity > 0x80000000u) break;
                auto* grown = static_cast<uint8_t*>(std::realloc(out, static_cast<size_t>(capacity)));
                // A failed realloc leaves the old block valid, so out still points to it and is
                // freed below.
                if (!grown) break;
                out = grown;
            }
            got = _unzReadCurrentFile(handle_, out + used, kCopyBufferSize);
            if (got <= 0) break;
            used += static_cast<uint64_t>(got);
        }
        // Reading ends with 0 at the end of the data; a negative code or an error on closing
        // rejects the whole part.
        if (_unzCloseCurrentFile(handle_) != kZipOk || got != 0) break;
        if (last) {
            ok = true;
            break;
        }
    }
    // Set only after the last piece, so a gap in the numbering also ends here.
    if (!ok) {
        std::free(out);
        return 0;
    }
    *data = out;
    *size = static_cast<uint32_t>(used);
    return 1;
}

int XpsUnzipper::unzipCompressedFile(const char* name) {
    name = DropLeadingSlash(name);
    if (!handle_ || !name) return 0;
    if (_unzLocateFile(handle_, name, 0) == kZipOk) {
        // For a stored entry 1 does not mean that a file exists: nothing is written.
        if (_unzIsCompressed(handle_) == 0) return 1;  // read in place
        return unzipCurrentFile(handle_, false);
    }
    return unzipFile(handle_, name);
}

// Extracts whatever entry is current; callers must have located it. A piece is written to the file
// of its part, and the byte counts cover the whole part.
int XpsUnzipper::unzipCurrentFile(unzFile handle, bool skipExisting) {
    if (!handle) return 0;
    auto* buf = static_cast<uint8_t*>(std::malloc(kCopyBufferSize));
    if (!buf) {
        ReportError("Error allocating memory for unzip\n", nullptr);
        return 0;
    }
    int result = 1;
    std::string name;
    {
        // A zip entry's name length is a 16-bit field, hence a buffer of this size.
        char* raw = static_cast<char*>(std::malloc(65535));
        if (raw && _unzGetCurrentFileInfo(handle, nullptr, raw, 65535, nullptr, 0, nullptr, 0) == kZipOk) {
            raw[65534] = '\0';
            name = raw;
        } else {
            ReportError("Error reading file: 1009", path_);
            result = 0;
        }
        std::free(raw);
    }

    // A piece "part/[n].piece" or "part/[n].last.piece" goes into the part.
    size_t cut = name.find_last_of("/\\");
    // Empty for a name that ends in a separator, such as "a/b/", which is how a folder entry is
    // recognised further down.
    std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
    bool piece = false;
    long pieceNumber = 0;
    // The shortest piece name, "[0].piece", has nine characters.
    if (last.size() >= 9 && EndsWith(name, ".piece")) {
        piece = true;
        size_t bracket = last.find('[');
        // strtol stops at the bracket, so "[12].last.piece" gives 12.
        if (bracket != std::string::npos) pieceNumber = std::strtol(last.c_str() + bracket + 1, nullptr, 10);
        // "doc/a.xml/[1].piece" becomes "doc/a.xml" and last becomes "a.xml". This comes before
        // the confinement check, so the check sees the name that the disk path is built from.
        name = cut == std::string::npos ? std::string() : name.substr(0, cut);
        last = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
    }
    // Entry names come from the archive: they must stay inside the folder.
    if (!File_UriSource::IsConfinedName(name.c_str())) {
        ReportError("Error opening file: 1011", name.c_str());
        std::free(buf);
        return 0;
    }
    if (skipExisting && isUnzipped(name.c_str())) {
        std::free(buf);
        return 1;
    }
    char* target = TargetPath(name.c_str());
    if (!target) {
        ReportError("memory allocation failure", nullptr);
        std::free(buf);
        return 0;
    }
    if (last.empty()) {  // a folder entry, marked so that its folder goes too
        _unzMarkUnzipped(handle);
        int made = makedir(target);
        std::free(target);
        std::free(buf);
        return result && made;
    }

    int opened = password_ ? _unzOpenCurrentFilePassword(handle, password_) : _unzOpenCurrentFile(handle);
    _unzMarkUnzipped(handle);
    if (opened != kZipOk) {
        ReportError("Error reading file: 1010", name.c_str());
        std::free(target);
        std::free(buf);
        return 0;
    }
    // Piece 0 starts the file afresh and later ones append, so pieces must be extracted in
    // ascending order.
    const bool append = piece && pieceNumber > 0;
    // A folder may stand where the joined file has to go. rmdir removes it only when empty and has
    // no effect on a file.
    if (piece && !append) ::rmdir(target);
    FILE* out = std::fopen(target, append ? "ab" : "wb");
    if (!out) {
        std::string t(target);
        size_t sep = t.find_last_of("/\\");
        // The parent folder is made only after a first open has failed. A separator at index 0
        // means the root, where there is nothing to make.
        if (sep != std::string::npos && sep > 0) {
            makedir(t.substr(0, sep).c_str());
            out = std::fopen(target, "wb");
        }
    }
    if (!out) {
        // A target that can be read but not written counts as already extracted, so the result
        // stays as it is.
        if (FILE* existing = std::fopen(target, "rb")) {
            std::fclose(existing);
        } else {
            ReportError("Error opening file: 1011", target);
            result = 0;
        }
        _unzCloseCurrentFile(handle);
    } else {
        // A piece adds to what the earlier pieces wrote.
        uint64_t partSize = 0;
        // Counting the earlier pieces makes the cap apply to the joined part: with 200 MiB on
        // disk, a piece of 100 MiB goes over the default of 256 MiB.
        if (append) {
            struct stat st;
            if (::stat(target, &st) == 0) partSize = static_cast<uint64_t>(st.st_size);
        }
        const uint64_t before = extracted_;
        int n;
        while ((n = _unzReadCurrentFile(handle, buf, kCopyBufferSize)) > 0) {
            partSize += static_cast<uint64_t>(n);
            // Tested on the bytes actually inflated, not on a size the archive states, and before
            // writing, so the block that crosses a limit never reaches the file.
            if (partSize > partCap_ || extracted_ + static_cast<uint64_t>(n) > totalCap_) {
                ReportError("Error unzipping file: part too large", name.c_str());
                result = 0;
                break;
            }
            extracted_ += static_cast<uint64_t>(n);
            if (std::fwrite(buf, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) result = 0;
        }
        // A damaged entry is not a successful extraction.
        if (n < 0) result = 0;
        // Buffered data is flushed here, so a full disk may show only now.
        if (std::fclose(out) != 0) result = 0;
        if (_unzCloseCurrentFile(handle) != kZipOk) result = 0;
        // Nothing of a failed extraction stays on disk.
        if (!result) {
            // For a later piece this also removes what the earlier ones wrote, while extracted_
            // goes back by this entry's bytes alone.
            std::remove(target);
            extracted_ = before;
        }
    }
    std::free(target);
    std::free(buf);
    return result;
}

// The name must already have passed IsConfinedName, since the path is deleted without a further
// check.
void XpsUnzipper::RemoveExtracted(const char* name) {
    char* target = TargetPath(name);
    if (!target) return;
    std::string path(target);
    std::free(target);
    while (path.size() > 1 && IsSep(path.back())) path.pop_back();
    // The result is ignored: the entry may never have been extracted, or its folder may still hold
    // files.
    std::remove(path.c_str());
    // Folders that became empty go, up to and including the temporary
    // folder, but not the folders above it.
    const size_t floor = folder_ ? std::strlen(folder_) : 0;
    // With folder "/x/tmp" and path "/x/tmp/a/b", this removes "/x/tmp/a" and then "/x/tmp"; "/x"
    // is shorter than the folder's six characters and ends the loop. A folder that is not empty
    // makes rmdir fail, which ends it too.
    for (size_t sep = path.find_last_of("/\\"); sep != std::string::npos && sep > 0;
         sep = path.find_last_of("/\\")) {
        path.resize(sep);
        if (path.size() < floor) break;
        if (::rmdir(path.c_str()) != 0) break;
    }
}

// Goes by the archive's directory, not by a record of what was written, so it also works on a
// newly opened unzipper.
int XpsUnzipper::deleteUnzippedFiles() {
    if (!EnsureOpen()) return 0;
    UnzGlobalInfo gi;
    if (_unzGetGlobalInfo(handle_, &gi) != kZipOk) return 0;
    for (uint64_t i = 0; i < gi.entryCount; ++i) {
        if (!_unzSetCurPos(handle_, i)) break;
        // The whole name: a cut one would miss the file that was written.
        char* raw = CurrentName(handle_, 65536);
        if (!raw) continue;
        std::string name(raw);
        std::free(raw);
        // Pieces of one part all lead to the same file; after the first removal the others find
        // nothing.
        if (name.size() > 8 && EndsWith(name, ".piece")) {
            size_t cut = name.find_last_of("/\\");
            name = cut == std::string::npos ? std::string() : name.substr(0, cut);
        }
        if (File_UriSource::IsConfinedName(name.c_str())) RemoveExtracted(name.c_str());
    }
    _unzClearUnzipped(handle_);
    _unzCloseCurrentFile(handle_);
    return 1;
}

// Tries the full path first and goes through its parents only when that fails.
int XpsUnzipper::makedir(const char* path) {
    if (!path || !*path) return 0;
    std::string p(path);
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    if (::mkdir(p.c_str(), 0775) == 0) return 1;
    bool made = false;
    // Starts at 1 so that a leading "/" does not give an empty prefix. For "a/b/c" the loop makes
    // "a" and "a/b", and the last level follows after it.
    for (size_t i = 1; i < p.size(); ++i) {
        if (!IsSep(p[i])) continue;
        std::string prefix = p.substr(0, i);
        if (::mkdir(prefix.c_str(), 0775) == 0)
            made = true;
        else if (made)
            return 0;
    }
    if (::mkdir(p.c_str(), 0775) != 0 && made) return 0;
    return 1;
}

// An archive read from a byte source has no file to replace.
int XpsUnzipper::replace(const char* newFile) {
    if (!path_ || !newFile || table_) return 0;
    const bool wasOpen = handle_ != nullptr;
    if (handle_) {
        _unzClose(handle_);
        handle_ = nullptr;
    }
    // A failed remove leaves the new file untouched. rename does not cross file systems, so
    // newFile must lie on the archive's own.
    bool ok = std::remove(path_) == 0 && std::rename(newFile, path_) == 0;
    // If the archive was closed before, it stays closed and the next EnsureOpen opens the new
    // file.
    if (ok && wasOpen) handle_ = OpenArchive();
    return ok ? 1 : 0;
}
