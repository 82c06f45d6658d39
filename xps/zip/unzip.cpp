/*
 * Opens a zip archive for reading, walks and searches its central directory, and delivers entry
 * data. Opening finds the end records through the file-function table, then maps or copies the
 * whole archive into memory. Directory walks and direct reads use that image, while ordinary entry
 * reads seek and read the shared stream. Navigation decodes a directory record into the handle,
 * and opening an entry builds its read state from that record, so an entry must be selected before
 * it is opened and opened before it is read. Offsets recorded in the archive need bytesBefore
 * added to become stream or image offsets.
 */
#include "zip/unzip.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "zip/zipcrypt.h"

namespace {

constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// These sizes cover the fixed parts only. A name, extra field and comment follow a central record,
// and a name and extra field follow a local header, so their lengths must be added to reach what
// comes next.
constexpr uint32_t kCentralRecordSize = 46;
constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kEndRecordSize = 22;
constexpr uint32_t kZip64EndRecordSize = 56;
constexpr uint32_t kReadBufferSize = 16384;
constexpr uint32_t kSearchBlock = 1024;
constexpr uint64_t kSearchLimit = 0xffff;
// Deflate cannot expand data by more than this factor; a directory that says
// otherwise lies about the sizes.
constexpr uint64_t kMaxDeflateRatio = 1032;

const uint8_t kEndSignature[4] = {0x50, 0x4b, 0x05, 0x06};
const uint8_t kZip64EndSignature[4] = {0x50, 0x4b, 0x06, 0x06};

// Zip fields are little-endian and may start at any address, so the readers assemble them byte by
// byte instead of loading through a wider pointer.
inline uint32_t Rd16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline uint32_t Rd32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Rd64(const uint8_t* p) { return Rd32(p) | (static_cast<uint64_t>(Rd32(p + 4)) << 32); }

// Folds ASCII letters only and ignores the locale; bytes above 127 are compared as they stand.
inline uint8_t Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

}  // namespace

// Read state of the one open entry. It has two cursors: the streaming one (dataPos, z and the
// remaining counts) that _unzReadCurrentFile moves, and directPos, which the Uncmp calls use to
// copy from the image. The stream pointer is borrowed from the archive.
struct UnzOpenEntry {
    uint8_t* buffer = nullptr;
    z_stream z{};
    uint64_t dataPos = 0;  // next compressed byte, archive-relative
    bool inflating = false;
    // Archive-relative like dataPos; extraRead says how much of the field _unzGetLocalExtrafield
    // has already handed out.
    uint64_t extraOffset = 0;
    uint32_t extraSize = 0;
    uint32_t extraRead = 0;
    uint32_t crc = 0;
    uint32_t expectedCrc = 0;
    uint64_t remainingCompressed = 0;
    // Starts at the recorded size and counts down. Reaching 0 is what _unzeof reports and what
    // makes the close compare the CRC.
    uint64_t remainingUncompressed = 0;
    uint64_t delivered = 0;
    bool dataEnded = false;  // the entry's data ran out before its recorded size
    zlib_filefunc_def_s funcs{};
    void* stream = nullptr;
    uint32_t method = 0;
    uint64_t bytesBefore = 0;
    // Raw entries hand out their data without inflating it, and closing them checks neither size
    // nor CRC.
    bool raw = false;
    int32_t directPos = 0;
    uint64_t directStart = 0;  // image offset of the entry's data
};

// Archive handle. It owns the stream, the image, the unzipped array and the open entry, which
// _unzClose releases. _unzOpen2 builds it on the stack and moves it to the heap once the end
// records have passed their checks.
struct UnzArchive {
    zlib_filefunc_def_s funcs{};
    void* stream = nullptr;
    UnzGlobalInfo global{};
    uint64_t bytesBefore = 0;
    uint64_t entryNumber = 0;
    uint64_t entryRecordPos = 0;
    bool entryValid = false;
    uint64_t endPos = 0;       // Zip64 end record when there is one
    // Kept apart from endPos because the archive comment follows the classic record even when a
    // Zip64 record marks the directory's end.
    uint64_t classicEndPos = 0;
    uint64_t dirSize = 0;
    uint64_t dirOffset = 0;
    UnzFileInfo info{};
    uint64_t localHeaderOffset = 0;
    UnzOpenEntry* open = nullptr;
    bool encrypted = false;
    // Cipher state, which advances with each byte decrypted. Entry data must therefore pass
    // through it once and in order.
    uint32_t keys[3] = {};
    const z_crc_t* crcTable = nullptr;
    bool zip64 = false;
    const uint8_t* image = nullptr;
    size_t imageSize = 0;
    int fd = -1;
    bool imageOnHeap = false;
    // Points at a directory record inside the image, so it dies with the image.
    const uint8_t* current = nullptr;
    // One slot per entry, filled by _unzMarkUnzipped and emptied by _unzSetCurPos. The array is
    // owned; the records it points to are part of the image.
    const uint8_t** unzipped = nullptr;
    uint64_t unzippedCount = 0;

    const uint8_t* DirStart() const { return image + bytesBefore + dirOffset; }
    const uint8_t* DirEnd() const { return DirStart() + dirSize; }
};

namespace {

long Seek(const zlib_filefunc_def_s& f, void* s, uint64_t pos, int origin = kZipSeekSet) {
    return f.seek(f.opaque, s, static_cast<int64_t>(pos), origin);
}

// A short read counts as failure, so callers do not parse a partly filled buffer.
bool ReadExact(const zlib_filefunc_def_s& f, void* s, void* buf, uint32_t n) {
    return f.read(f.opaque, s, buf, n) == n;
}

// Length of the well-formed central record at p (46 plus its variable
// fields) when it lies wholly within avail bytes; 0 otherwise.
uint64_t RecordLength(const uint8_t* p, uint64_t avail) {
    // The size test must come first, since the signature and length fields can be read only when
    // 46 bytes are there. A name of 8 and an extra field of 4 give 58. A nonzero result is at
    // least 46, so a walk that adds it makes progress, and 0 tells the walk to stop.
    if (avail < kCentralRecordSize || Rd32(p) != kCentralSignature) return 0;
    uint64_t n = kCentralRecordSize + Rd16(p + 28) + Rd16(p + 30) + Rd16(p + 32);
    return n <= avail ? n : 0;
}

void BreakDownDate(UnzFileInfo* info) {
    // The high half holds the date and the low half the time, with seconds in steps of two. A time
    // of 0x6455 gives hour 12, minute 34 and second 42.
    uint32_t d = info->dosDate >> 16, t = info->dosDate & 0xffff;
    info->date.second = 2 * (t & 0x1f);
    info->date.minute = (t >> 5) & 0x3f;
    info->date.hour = t >> 11;
    info->date.day = d & 0x1f;
    uint32_t month = (d >> 5) & 0x0f;
    // Months become zero-based: a stored 3 turns into 2. A stored 0, which names no month, stays 0
    // instead of wrapping.
    info->date.month = month ? month - 1 : 0;
    info->date.year = (d >> 9) + 1980;
}

// Decodes the central record at p, of which avail bytes are readable.
int DecodeRecord(const uint8_t* p, uint64_t avail, bool zip64, UnzFileInfo* info, uint64_t* localHeaderOffset) {
    if (!RecordLength(p, avail)) return kZipBadArchive;
    // Fields are gathered in a local copy, so a record that is refused leaves the caller's info
    // and offset untouched.
    UnzFileInfo r{};
    r.versionMadeBy = Rd16(p + 4);
    r.versionNeeded = Rd16(p + 6);
    r.flags = Rd16(p + 8);
    r.method = Rd16(p + 10);
    r.dosDate = Rd32(p + 12);
    r.crc = Rd32(p + 16);
    r.compressedSize = Rd32(p + 20);
    r.uncompressedSize = Rd32(p + 24);
    r.nameLength = Rd16(p + 28);
    r.extraLength = Rd16(p + 30);
    r.commentLength = Rd16(p + 32);
    r.diskStart = Rd16(p + 34);
    r.internalAttributes = Rd16(p + 36);
    r.externalAttributes = Rd32(p + 38);
    uint64_t offset = Rd32(p + 42);
    // Extra data is consulted only in an archive whose Zip64 end record was accepted, and only
    // when the 4 bytes of header id and size are there to read.
    if (zip64 && r.extraLength >= 4) {
        // Only the first extra header is looked at; its Zip64 fields follow
        // in order, each present only where the record's own field is full.
        const uint8_t* x = p + kCentralRecordSize + r.nameLength;
        if (Rd16(x) == 1) {
            uint32_t left = Rd16(x + 2);
            // Clamps the header's own size to the extra field, whose extent RecordLength has
            // already checked, so that a false size cannot lead the reads past the record.
            if (left > r.extraLength - 4) left = r.extraLength - 4;
            const uint8_t* q = x + 4;
            auto take64 = [&](uint64_t* v) {
                // Returning without advancing q matters: if only the uncompressed size and the
                // offset are full, the first 8 bytes are the size and the next 8 the offset, with
                // nothing in between for the compressed size.
                if (*v != 0xffffffffu) return;
                if (left < 8) return;
                *v = Rd64(q);
                q += 8;
                left -= 8;
            };
            // This order is fixed by the format and differs from the record, where the compressed
            // size comes first.
            take64(&r.uncompressedSize);
            take64(&r.compressedSize);
            take64(&offset);
            if (r.diskStart == 0xffff && left >= 4) r.diskStart = Rd32(q);
        }
    }
    BreakDownDate(&r);
    *info = r;
    *localHeaderOffset = offset;
    return kZipOk;
}

int ReadCurrentInfo(UnzArchive* a) {
    const uint8_t* end = a->DirEnd();
    // The range test guards the subtraction below, which would wrap for a pointer past the end.
    // Callers set entryValid from the result.
    if (a->current < a->DirStart() || a->current >= end) return kZipBadArchive;
    return DecodeRecord(a->current, static_cast<uint64_t>(end - a->current), a->zip64, &a->info,
                        &a->localHeaderOffset);
}

// Names in the image have no terminator, so the length governs the copy. A zero is added only when
// room is left: an 8-byte name fills a buffer of 8 without one, and a buffer of 9 gets it.
void CopyName(const char* src, uint32_t length, char* name, uint32_t nameSize) {
    if (!name || !nameSize) return;
    uint32_t n = length < nameSize ? length : nameSize;
    std::memcpy(name, src, n);
    if (n < nameSize) name[n] = '\0';
}

bool LoadImage(UnzArchive* a, const char* path, uint64_t streamSize) {
    // Mapping is tried only for stdio tables, where path names a real file. If opening, sizing or
    // mapping fails, control falls through to the copy below.
    if (zipTableIsStdio(&a->funcs) && path) {
        int fd = ::open(path, O_RDONLY);
        if (fd >= 0) {
            off_t size = ::lseek(fd, 0, SEEK_END);
            // The size must match what the stream reported, so that the mapping and the stream
            // describe the same archive.
            if (size > 0 && static_cast<uint64_t>(size) == streamSize &&
                static_cast<uint64_t>(size) <= SIZE_MAX) {
                void* base = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
                if (base != MAP_FAILED) {
                    a->image = static_cast<const uint8_t*>(base);
                    a->imageSize = static_cast<size_t>(size);
                    a->fd = fd;
                    return true;
                }
            }
            ::close(fd);
        }
    }
    // No file to map (a byte source): the archive is copied into memory.
    if (streamSize == 0 || streamSize > 0x7fffffffu) return false;
    // The copy is limited to 0x7fffffff bytes; a mapped file is not bound by that limit.
    auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(streamSize)));
    if (!copy) return false;
    if (Seek(a->funcs, a->stream, 0) != 0 ||
        !ReadExact(a->funcs, a->stream, copy, static_cast<uint32_t>(streamSize))) {
        std::free(copy);
        return false;
    }
    a->image = copy;
    a->imageSize = static_cast<size_t>(streamSize);
    a->imageOnHeap = true;
    return true;
}

// Also works after a failed LoadImage: a null image and a descriptor of -1 skip their steps.
// imageOnHeap decides between free and munmap, which must match how the image was obtained.
void ReleaseImage(UnzArchive* a) {
    if (a->imageOnHeap)
        std::free(const_cast<uint8_t*>(a->image));
    else if (a->image)
        ::munmap(const_cast<uint8_t*>(a->image), a->imageSize);
    if (a->fd >= 0) ::close(a->fd);
    a->image = nullptr;
    a->fd = -1;
}

UnzOpenEntry* OpenEntry(unzFile f) { return f ? f->open : nullptr; }

}  // namespace

// Searches backwards in blocks and reports the match nearest the end of the stream. For 3000
// bytes, back runs 1028, 2052, 3000, so reads start at 1972, 948 and 0. Neighbouring reads share
// at least 4 bytes, so a signature lying across a block boundary is still found. A stream of 4
// bytes or fewer yields false.
bool zipFindSignature(const zlib_filefunc_def_s* f, void* stream, const uint8_t signature[4], uint64_t* position) {
    if (Seek(*f, stream, 0, kZipSeekEnd) != 0) return false;
    const uint64_t size = f->tell(f->opaque, stream);
    const uint64_t maxBack = size < kSearchLimit ? size : kSearchLimit;
    uint8_t buf[kSearchBlock + 4];
    uint64_t back = 4;
    while (back < maxBack) {
        back = back + kSearchBlock > maxBack ? maxBack : back + kSearchBlock;
        const uint64_t readPos = size - back;
        const uint32_t readSize =
            static_cast<uint32_t>(size - readPos < kSearchBlock + 4 ? size - readPos : kSearchBlock + 4);
        if (Seek(*f, stream, readPos) != 0 || !ReadExact(*f, stream, buf, readSize)) return false;
        // Starts at the last place where 4 bytes still fit and goes down, so that a later match
        // wins over an earlier one in the same block.
        for (int i = static_cast<int>(readSize) - 4; i >= 0; --i) {
            if (std::memcmp(buf + i, signature, 4) == 0) {
                *position = readPos + static_cast<uint64_t>(i);
                return true;
            }
        }
    }
    return false;
}

unzFile _unzOpen(const char* path) { return _unzOpen2(path, nullptr); }

unzFile _unzOpen2(const char* path, const zlib_filefunc_def_s* fileFunctions) {
    UnzArchive s;
    if (fileFunctions)
        s.funcs = *fileFunctions;
    else
        _fill_fopen_filefunc(&s.funcs);
    s.stream = s.funcs.open(s.funcs.opaque, path, kZipOpenRead | kZipOpenExisting);
    if (!s.stream) return nullptr;
    const zlib_filefunc_def_s& f = s.funcs;

    bool ok = true;
    uint64_t pos64 = 0, endPos = 0;
    // The Zip64 record is looked for by its own signature, and not finding it is no error. A match
    // counts only if the whole record also fits in front of the classic one, as tested further
    // down.
    const bool have64 = zipFindSignature(&f, s.stream, kZip64EndSignature, &pos64);
    // An archive with no entries is the end record alone, at position 0.
    if (!zipFindSignature(&f, s.stream, kEndSignature, &endPos)) ok = false;

    uint8_t rec[kZip64EndRecordSize];
    uint32_t disk = 1, dirDisk = 1;
    uint64_t entriesHere = 0, entries = 0;
    if (ok && Seek(f, s.stream, endPos) == 0 && ReadExact(f, s.stream, rec, kEndRecordSize)) {
        disk = Rd16(rec + 4);
        dirDisk = Rd16(rec + 6);
        entriesHere = Rd16(rec + 8);
        entries = Rd16(rec + 10);
        s.dirSize = Rd32(rec + 12);
        s.dirOffset = Rd32(rec + 16);
        s.global.commentLength = Rd16(rec + 20);
    } else {
        ok = false;
    }
    s.classicEndPos = endPos;
    s.endPos = endPos;
    if (ok && have64 && pos64 + kZip64EndRecordSize <= endPos) {
        if (Seek(f, s.stream, pos64) == 0 && ReadExact(f, s.stream, rec, kZip64EndRecordSize) &&
            std::memcmp(rec, kZip64EndSignature, 4) == 0) {
            // A classic field gives way only when it is full. With 70000 entries the classic count
            // reads 65535 and the 64-bit field supplies 70000, while a directory size that fits in
            // 32 bits stays as read.
            if (disk == 0xffff) disk = Rd32(rec + 16);
            if (dirDisk == 0xffff) dirDisk = Rd32(rec + 20);
            if (entriesHere == 0xffff) entriesHere = Rd64(rec + 24);
            if (entries == 0xffff) entries = Rd64(rec + 32);
            if (s.dirSize == 0xffffffffu) s.dirSize = Rd64(rec + 40);
            if (s.dirOffset == 0xffffffffu) s.dirOffset = Rd64(rec + 48);
            s.zip64 = true;
            // The directory ends where the Zip64 record begins, so the size checks and bytesBefore
            // must be reckoned from here.
            s.endPos = pos64;
        } else {
            ok = false;
        }
    }
    uint64_t streamSize = 0;
    if (ok && Seek(f, s.stream, 0, kZipSeekEnd) == 0) streamSize = f.tell(f.opaque, s.stream);
    // Accepts single-disk archives only. dirSize is compared before it is subtracted from endPos,
    // so the offset test cannot wrap and bytesBefore below cannot come out negative.
    if (!ok || entries != entriesHere || disk != 0 || dirDisk != 0 || s.dirSize > s.endPos ||
        s.dirOffset > s.endPos - s.dirSize || endPos + kEndRecordSize > streamSize) {
        f.close(f.opaque, s.stream);
        return nullptr;
    }
    // Every entry needs a 46-byte record; the walk of a 65535-entry archive
    // goes by the directory's end instead.
    if (entries != 0xffff && entries > s.dirSize / kCentralRecordSize) {
        f.close(f.opaque, s.stream);
        return nullptr;
    }
    s.global.entryCount = entries;
    // Whatever the recorded offset and size do not account for lies in front of the archive. With
    // endPos 1500, a directory of 200 bytes and a recorded offset of 1000, bytesBefore is 300, and
    // an entry recorded at 0 starts at 300.
    s.bytesBefore = s.endPos - s.dirOffset - s.dirSize;

    // The heap copy takes over the stream here. Failures up to this point close the stream
    // directly; later ones go through _unzClose, which also frees what has been gathered since.
    auto* a = new (std::nothrow) UnzArchive(s);
    if (!a) {
        f.close(f.opaque, s.stream);
        return nullptr;
    }
    // DirEnd equals image plus endPos, so an image at least that long holds the whole directory
    // and the walks need no further check against imageSize.
    if (!LoadImage(a, path, streamSize) || a->imageSize < s.endPos) {
        _unzClose(a);
        return nullptr;
    }
    // The records that parse: a directory that holds fewer than its end
    // record counts is damaged; a classic count of 65535 says only that the
    // field is full, so the records are the count.
    uint64_t found = 0;
    // Stops at the recorded count even if more records follow; with a count of 65535 it runs until
    // the directory ends or a record does not parse.
    for (const uint8_t *p = a->DirStart(), *end = a->DirEnd(); p < end && (found < entries || entries == 0xffff);) {
        const uint64_t len = RecordLength(p, static_cast<uint64_t>(end - p));
        if (!len) break;
        ++found;
        p += len;
    }
    if (entries == 0xffff && !a->zip64) {
        entries = found;
        a->global.entryCount = found;
    }
    if (found < entries) {
        _unzClose(a);
        return nullptr;
    }
    // Asks for at least one slot, so that null means failure and not an empty archive. The zeroed
    // slots matter because _unzSetCurPos takes null as nothing marked.
    a->unzipped = static_cast<const uint8_t**>(std::calloc(entries ? entries : 1, sizeof(const uint8_t*)));
    if (!a->unzipped) {
        _unzClose(a);
        return nullptr;
    }
    a->crcTable = get_crc_table();
    // The result is not passed on: an archive without entries reports kZipEndOfList here and still
    // opens, with entryValid false.
    _unzGoToFirstFile(a);
    return a;
}

int _unzClose(unzFile file) {
    if (!file) return kZipParamError;
    // The entry goes first because it borrows the handle's stream. Its CRC result is dropped here,
    // so a caller who needs it must call _unzCloseCurrentFile beforehand.
    if (file->open) _unzCloseCurrentFile(file);
    file->funcs.close(file->funcs.opaque, file->stream);
    std::free(file->unzipped);
    ReleaseImage(file);
    delete file;
    return kZipOk;
}

int _unzGetGlobalInfo(unzFile file, UnzGlobalInfo* out) {
    if (!file || !out) return kZipParamError;
    *out = file->global;
    return kZipOk;
}

// Returns the number of bytes copied. A 5-byte comment in a 16-byte buffer gets a terminating
// zero; in a buffer of exactly 5 it does not, so the returned length must be used.
int __unzGetGlobalComment(unzFile file, char* buffer, uint32_t size) {
    if (!file) return kZipParamError;
    uint32_t n = file->global.commentLength < size ? file->global.commentLength : size;
    if (Seek(file->funcs, file->stream, file->classicEndPos + kEndRecordSize) != 0) return kZipErrno;
    if (n) {
        if (!buffer || !ReadExact(file->funcs, file->stream, buffer, n)) return kZipErrno;
    }
    if (buffer && n < size) buffer[n] = '\0';
    return static_cast<int>(n);
}

// The memory stays with the handle and is valid until _unzClose.
const uint8_t* _unzGetImage(unzFile file, uint64_t* size) {
    if (size) *size = file ? file->imageSize : 0;
    return file ? file->image : nullptr;
}

const uint8_t* _unzGetCentralDir(unzFile file) { return file ? file->DirStart() : nullptr; }

int _unzGoToFirstFile(unzFile file) {
    if (!file) return kZipParamError;
    file->current = file->DirStart();
    file->entryNumber = 0;
    // An empty directory is reported as the end of the list, and clearing entryValid keeps later
    // calls from opening an entry.
    if (file->global.entryCount == 0 || file->dirSize == 0) {
        file->entryValid = false;
        return kZipEndOfList;
    }
    int err = ReadCurrentInfo(file);
    file->entryValid = err == kZipOk;
    return err;
}

int _unzGoToNextFile(unzFile file) {
    if (!file) return kZipParamError;
    if (!file->entryValid) return kZipEndOfList;
    // A count of 65535 may only mean a full 16-bit field, so such an archive is walked until its
    // directory ends.
    if (file->global.entryCount != 0xffff && file->entryNumber + 1 == file->global.entryCount)
        return kZipEndOfList;
    const uint8_t* end = file->DirEnd();
    uint64_t len = file->current >= file->DirStart() && file->current < end
                       ? RecordLength(file->current, static_cast<uint64_t>(end - file->current))
                       : 0;
    // A length equal to the rest of the directory marks the last record; there is no further one
    // to decode.
    if (!len || len >= static_cast<uint64_t>(end - file->current)) {
        file->current = file->DirStart();
        return kZipEndOfList;
    }
    file->current += len;
    file->entryNumber++;
    int err = ReadCurrentInfo(file);
    file->entryValid = err == kZipOk;
    return err;
}

int _unzGetCurrentFileInfo(unzFile file, UnzFileInfo* info, char* name, uint32_t nameSize, void*, uint32_t, char*,
                           uint32_t) {
    if (!file) return kZipParamError;
    const uint8_t* end = file->DirEnd();
    if (file->current < file->DirStart() || file->current >= end) return kZipBadArchive;
    UnzFileInfo r;
    uint64_t offset;
    // Decodes the record at current afresh instead of returning the cached info, so it also
    // follows _unzSetCurPos, which moves only current.
    int err = DecodeRecord(file->current, static_cast<uint64_t>(end - file->current), file->zip64, &r, &offset);
    if (err != kZipOk) return err;
    if (info) *info = r;
    CopyName(reinterpret_cast<const char*>(file->current + kCentralRecordSize), r.nameLength, name, nameSize);
    return kZipOk;
}

int _unzGetCurrentFileInfoMapped(unzFile file, UnzFileInfo* info, char* name, uint32_t nameSize, void* extra,
                                 uint32_t extraSize, char* comment, uint32_t commentSize) {
    return _unzGetCurrentFileInfo(file, info, name, nameSize, extra, extraSize, comment, commentSize);
}

// Locates the selected entry's data in the image without opening the entry. The pointer leads to
// the bytes as the archive holds them, compressed or not, and is valid until _unzClose.
int _unzGetFileInfo(unzFile file, const uint8_t** data, uint32_t* compressedSize, uint32_t* uncompressedSize,
                    uint32_t* method) {
    if (!file) return kZipParamError;
    if (!file->entryValid) return kZipEndOfList;
    const uint64_t lh = file->localHeaderOffset + file->bytesBefore;
    // Compares by subtraction after testing lh, because adding the header size to a very large
    // recorded offset could wrap.
    if (lh > file->imageSize || file->imageSize - lh < kLocalHeaderSize) return kZipBadArchive;
    const uint8_t* p = file->image + lh;
    if (Rd32(p) != kLocalSignature) return kZipBadArchive;
    // Uses the lengths in the local header, since its extra field may differ from the one in the
    // directory. A header at 100 with a name of 8 and an extra field of 20 puts the data at 158.
    const uint64_t start = lh + kLocalHeaderSize + Rd16(p + 26) + Rd16(p + 28);
    if (start > file->imageSize || file->imageSize - start < file->info.compressedSize) return kZipBadArchive;
    if (data) *data = file->image + start;
    if (compressedSize) *compressedSize = static_cast<uint32_t>(file->info.compressedSize);
    if (uncompressedSize) *uncompressedSize = static_cast<uint32_t>(file->info.uncompressedSize);
    if (method) *method = file->info.method;
    return kZipOk;
}

int _unzStringFileNameCompare(const char* a, const char* b, int caseMode) {
    for (;; ++a, ++b) {
        uint8_t c1 = static_cast<uint8_t>(*a), c2 = static_cast<uint8_t>(*b);
        // A caseMode of 1 compares exactly; any other value, 0 included, ignores ASCII case.
        if (caseMode != 1) {
            c1 = Upper(c1);
            c2 = Upper(c2);
        }
        if (c1 != c2) return c1 < c2 ? -1 : 1;
        if (!c1) return 0;
    }
}

int _unzStringFileNameCompareN(const char* entryName, const char* name, int caseMode, uint32_t entryNameLength) {
    for (uint32_t i = 0; i < entryNameLength; ++i) {
        uint8_t c1 = static_cast<uint8_t>(entryName[i]), c2 = static_cast<uint8_t>(name[i]);
        if (caseMode != 1) {
            c1 = Upper(c1);
            c2 = Upper(c2);
        }
        // If name is the shorter one, its terminating zero differs from the entry's byte here, so
        // the loop ends before reading beyond it.
        if (c1 != c2) return c1 < c2 ? -1 : 1;
        if (!c2) return 1;  // an entry name holding a zero byte
    }
    // The entry name is used up; a name that goes on is a mismatch, so entry "abc" against "abcd"
    // gives 1.
    return name[entryNameLength] ? 1 : 0;
}

int _unzLocateFilefromOffset(unzFile file, const char* name, int caseMode, const uint8_t* startRecord) {
    if (!file || !name || strnlen(name, 65535) > 65534) return kZipParamError;
    const uint8_t* start = file->DirStart();
    const uint8_t* end = file->DirEnd();
    // startRecord must point at the beginning of a record inside the directory, as the walk steps
    // from record to record by length. Null starts at the first.
    const uint8_t* p = startRecord ? startRecord : start;
    if (p < start || p > end) return kZipParamError;
    if (file->dirSize) file->entryValid = true;
    while (p < end) {
        uint64_t len = RecordLength(p, static_cast<uint64_t>(end - p));
        if (!len) break;  // damaged directory: nothing further can be found
        if (_unzStringFileNameCompareN(reinterpret_cast<const char*>(p + kCentralRecordSize), name, caseMode,
                                       Rd16(p + 28)) == 0) {
            file->current = p;
            int err = ReadCurrentInfo(file);
            file->entryValid = err == kZipOk;
            return err;
        }
        p += len;
    }
    // current has not moved, since it is set only on a match.
    return kZipNotFound;
}

int _unzLocateFile(unzFile file, const char* name, int caseMode) {
    return _unzLocateFilefromOffset(file, name, caseMode, nullptr);
}

// The search includes the current record and does not wrap round to the beginning. To find a
// second entry of the same name, step to the next record first.
int _unzLocateFileFromCurrent(unzFile file, const char* name, int caseMode) {
    if (!file) return kZipParamError;
    if (!file->entryValid) return kZipEndOfList;
    return _unzLocateFilefromOffset(file, name, caseMode, file->current);
}

int _unzOpenCurrentFile(unzFile file) { return _unzOpenCurrentFile3(file, nullptr, nullptr, 0, nullptr); }

int _unzOpenCurrentFilePassword(unzFile file, const char* password) {
    return _unzOpenCurrentFile3(file, nullptr, nullptr, 0, password);
}

int _unzOpenCurrentFile2(unzFile file, int* method, int* level, int raw) {
    return _unzOpenCurrentFile3(file, method, level, raw, nullptr);
}

// Checks the local header against the directory record, then prepares the read state. Sizes and
// CRC are taken from the directory. An entry still open is closed first and its CRC result
// dropped. file->open is set only at the very end, so a failure leaves no entry open.
int _unzOpenCurrentFile3(unzFile file, int* method, int* level, int raw, const char* password) {
    if (!file || !file->entryValid) return kZipParamError;
    if (file->open) _unzCloseCurrentFile(file);
    const zlib_filefunc_def_s& f = file->funcs;
    const UnzFileInfo& info = file->info;

    uint8_t h[kLocalHeaderSize];
    if (Seek(f, file->stream, file->localHeaderOffset + file->bytesBefore) != 0 ||
        !ReadExact(f, file->stream, h, kLocalHeaderSize))
        return kZipBadArchive;
    const uint32_t flags = Rd16(h + 6);
    const uint32_t m = Rd16(h + 8);
    if (Rd32(h) != kLocalSignature || m != info.method || (m != 0 && m != Z_DEFLATED)) return kZipBadArchive;
    // Flag 8 means that CRC and sizes follow the data, so the local fields need not hold them and
    // are compared only without it. A local size of 0xffffffff is accepted because Zip64 keeps the
    // real one in the extra field.
    if (!(flags & 8)) {
        auto same = [](uint32_t local, uint64_t dir) { return local == dir || local == 0xffffffffu; };
        if (Rd32(h + 14) != info.crc || !same(Rd32(h + 18), info.compressedSize) ||
            !same(Rd32(h + 22), info.uncompressedSize))
            return kZipBadArchive;
    }
    // An encrypted entry is never read as plain data.
    if (((info.flags | flags) & 1) && !password) return kZipParamError;
    const uint32_t nameLength = Rd16(h + 26), extraLength = Rd16(h + 28);
    if (nameLength != info.nameLength) return kZipBadArchive;
    // Sizes that no entry can have: a stored entry longer than its data, or
    // more output than deflate can make from the input.
    if (!raw && m == 0 && info.uncompressedSize > info.compressedSize) return kZipBadArchive;
    // 100 compressed bytes may claim at most 100 * 1032 + 64 = 103264 bytes of output. The bound
    // of 2^50 keeps the product within 64 bits; larger entries skip this test.
    if (!raw && m == Z_DEFLATED && info.compressedSize < (uint64_t{1} << 50) &&
        info.uncompressedSize > info.compressedSize * kMaxDeflateRatio + 64)
        return kZipBadArchive;

    auto* e = new (std::nothrow) UnzOpenEntry;
    if (!e) return kZipInternalError;
    e->buffer = static_cast<uint8_t*>(std::malloc(kReadBufferSize));
    if (!e->buffer) {
        delete e;
        return kZipInternalError;
    }
    if (method) *method = static_cast<int>(m);
    if (level) {
        *level = 6;
        // The flag bits give only a rough hint of the level: 2 stands for 9, 4 for 2, 6 for 1, and
        // neither bit for the default of 6.
        if ((info.flags & 6) == 4) *level = 2;
        if ((info.flags & 6) == 6) *level = 1;
        if ((info.flags & 6) == 2) *level = 9;
    }
    if (m == Z_DEFLATED && !raw) {
        // Negative window bits select bare deflate data, as zip entries carry no zlib header or
        // trailer.
        int err = inflateInit2(&e->z, -MAX_WBITS);
        if (err != Z_OK) {
            std::free(e->buffer);
            delete e;
            return err;
        }
        e->inflating = true;
    }
    e->remainingCompressed = info.compressedSize;
    e->remainingUncompressed = info.uncompressedSize;
    e->expectedCrc = info.crc;
    e->crc = 0;
    e->method = m;
    e->raw = raw != 0;
    e->funcs = f;
    e->stream = file->stream;
    e->bytesBefore = file->bytesBefore;
    // With a header at 100, a name of 8, an extra field of 20 and 300 bytes in front of the
    // archive, extraOffset is 138, dataPos is 158 and directStart, the only one that includes
    // bytesBefore, is 458.
    e->extraOffset = file->localHeaderOffset + kLocalHeaderSize + nameLength;
    e->extraSize = extraLength;
    e->dataPos = e->extraOffset + extraLength;
    e->directStart = e->dataPos + file->bytesBefore;
    file->encrypted = false;
    // The password applies to entries flagged as encrypted; others read plain.
    if (password && (info.flags & 1)) {
        zipcrypt::Init(file->keys, file->crcTable, password);
        uint8_t header[12];
        if (Seek(f, file->stream, e->dataPos + file->bytesBefore) != 0 || !ReadExact(f, file->stream, header, 12) ||
            e->remainingCompressed < 12) {
            if (e->inflating) inflateEnd(&e->z);
            std::free(e->buffer);
            delete e;
            return kZipInternalError;
        }
        // These 12 bytes are not entry data, but decrypting them brings the keys to the state the
        // data needs. They are counted in the compressed size, so position and remainder both move
        // past them.
        for (uint8_t& c : header) c = zipcrypt::Decrypt(file->keys, file->crcTable, c);
        e->dataPos += 12;
        e->remainingCompressed -= 12;
        file->encrypted = true;
    }
    file->open = e;
    return kZipOk;
}

// Returns the bytes produced, 0 at the end, or a negative code. Each round refills the input
// buffer if it is empty, then copies or inflates into what is left of the caller's buffer.
int _unzReadCurrentFile(unzFile file, void* buffer, uint32_t length) {
    UnzOpenEntry* e = OpenEntry(file);
    if (!e) return kZipParamError;
    if (!e->buffer) return kZipEndOfList;
    if (!buffer || length == 0) return 0;
    uint64_t window = length;
    if (!e->raw) {
        // Output is capped at the recorded size, whatever the data would inflate to. Raw reads are
        // capped by the compressed bytes left, including those already buffered.
        if (window > e->remainingUncompressed) window = e->remainingUncompressed;
    } else if (window > e->remainingCompressed + e->z.avail_in) {
        window = e->remainingCompressed + e->z.avail_in;
    }
    // The count is returned as an int, so one call delivers no more than an int can hold.
    if (window > 0x7fffffff) window = 0x7fffffff;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t want = static_cast<uint32_t>(window);
    uint32_t produced = 0;
    while (produced < want) {
        if (e->z.avail_in == 0 && e->remainingCompressed > 0) {
            uint32_t n = e->remainingCompressed < kReadBufferSize ? static_cast<uint32_t>(e->remainingCompressed)
                                                                  : kReadBufferSize;
            // Seeks before each refill because other calls, such as those reading the archive
            // comment or the local extra field, move the same stream.
            if (Seek(e->funcs, e->stream, e->dataPos + e->bytesBefore) != 0 ||
                !ReadExact(e->funcs, e->stream, e->buffer, n))
                return kZipErrno;
            // Decrypting at refill time sends each byte through the keys once, however small the
            // caller's reads are.
            if (file->encrypted)
                for (uint32_t i = 0; i < n; ++i)
                    e->buffer[i] = zipcrypt::Decrypt(file->keys, file->crcTable, e->buffer[i]);
            e->dataPos += n;
            e->remainingCompressed -= n;
            e->z.next_in = e->buffer;
            e->z.avail_in = n;
        }
        uint32_t got = 0;
        // Stored and raw data share the copying path; next_in and avail_in then serve as a plain
        // cursor over the buffer.
        if (e->method == 0 || e->raw) {
            if (e->z.avail_in == 0) {
                e->dataEnded = e->remainingUncompressed > 0;
                break;
            }
            got = e->z.avail_in < want - produced ? e->z.avail_in : want - produced;
            std::memcpy(out + produced, e->z.next_in, got);
            e->z.next_in += got;
            e->z.avail_in -= got;
        } else {
            e->z.next_out = out + produced;
            e->z.avail_out = want - produced;
            int err = inflate(&e->z, Z_SYNC_FLUSH);
            // zlib may leave a message without a negative code; that too is treated as damaged
            // data.
            if (err >= 0 && e->z.msg) err = Z_DATA_ERROR;
            got = static_cast<uint32_t>(e->z.next_out - (out + produced));
            e->crc = static_cast<uint32_t>(crc32(e->crc, out + produced, got));
            e->remainingUncompressed -= got < e->remainingUncompressed ? got : e->remainingUncompressed;
            e->delivered += got;
            produced += got;
            if (err == Z_STREAM_END) {
                e->dataEnded = e->remainingUncompressed > 0;
                return static_cast<int>(produced);
            }
            // This code is positive, so the test for negative errors below would let it through.
            if (err == Z_NEED_DICT) return Z_DATA_ERROR;
            // Z_BUF_ERROR means only that no progress was possible with the present buffers; the
            // next round may bring more input.
            if (err < 0 && err != Z_BUF_ERROR) return err;
            if (got == 0 && e->z.avail_in == 0 && e->remainingCompressed == 0) {
                // The compressed data ended before the stream did.
                e->dataEnded = true;
                return produced ? static_cast<int>(produced) : Z_DATA_ERROR;
            }
            // The counters were updated above; the lines after the branches belong to the copying
            // path.
            continue;
        }
        e->crc = static_cast<uint32_t>(crc32(e->crc, out + produced, got));
        // The clamp matters for raw reads, which count compressed bytes: 12 raw bytes of an entry
        // recorded as 10 bytes long must leave 0, not wrap.
        e->remainingUncompressed -= got < e->remainingUncompressed ? got : e->remainingUncompressed;
        e->delivered += got;
        produced += got;
    }
    return static_cast<int>(produced);
}

// Releases the entry in every case; kZipCrcError reports on the data already delivered and does
// not mean that the close failed.
int _unzCloseCurrentFile(unzFile file) {
    UnzOpenEntry* e = OpenEntry(file);
    if (!e) return kZipParamError;
    int err = kZipOk;
    // An entry read to the end of its data must have its recorded size and CRC;
    // one closed early is not checked.
    if (!e->raw && (e->remainingUncompressed == 0 ? e->crc != e->expectedCrc : e->dataEnded)) err = kZipCrcError;
    std::free(e->buffer);
    if (e->inflating) inflateEnd(&e->z);
    delete e;
    file->open = nullptr;
    return err;
}

long _unztell(unzFile file) {
    UnzOpenEntry* e = OpenEntry(file);
    if (!e) return kZipParamError;
    return static_cast<long>(static_cast<uint32_t>(e->delivered));
}

// Goes by the recorded size. If the data ended early this stays 0 while reads deliver nothing
// more, so a read loop must also stop on a result of 0 or below.
int _unzeof(unzFile file) {
    UnzOpenEntry* e = OpenEntry(file);
    if (!e) return kZipParamError;
    return e->remainingUncompressed == 0 ? 1 : 0;
}

int _unzGetLocalExtrafield(unzFile file, void* buffer, uint32_t length) {
    UnzOpenEntry* e = OpenEntry(file);
    if (!e) return kZipParamError;
    uint32_t left = e->extraSize - e->extraRead;
    // A null buffer asks how much is left. Successive reads continue where the last one stopped:
    // 20 bytes read 12 at a time give 12, 8, then 0.
    if (!buffer) return static_cast<int>(left);
    uint32_t n = length < left ? length : left;
    if (!n) return 0;
    if (Seek(e->funcs, e->stream, e->extraOffset + e->extraRead + e->bytesBefore) != 0 ||
        !ReadExact(e->funcs, e->stream, buffer, n))
        return kZipErrno;
    e->extraRead += n;
    return static_cast<int>(n);
}

int _unzIsCompressed(unzFile file) {
    if (!file) return kZipParamError;
    return file->info.method != 0 ? 1 : 0;
}

int64_t _unzSizeUncmp(unzFile file) {
    UnzOpenEntry* e = OpenEntry(file);
    if (!e) return kZipParamError;
    // The bytes still to come, which is the full size only until _unzReadCurrentFile has delivered
    // some.
    return static_cast<int64_t>(e->remainingUncompressed);
}

int _unzResetUncmp(unzFile file) {
    UnzOpenEntry* e = OpenEntry(file);
    if (!e) return kZipParamError;
    e->directPos = 0;
    return kZipOk;
}

int _unzSkipUncmp(unzFile file, uint32_t n) {
    UnzOpenEntry* e = OpenEntry(file);
    if (!e) return kZipParamError;
    // The sum is taken unsigned, so the position can also go back: from 10, an n of 0xFFFFFFFF
    // leads to 9. No bound is applied here; a read from a negative position or one past the end
    // returns 0.
    e->directPos = static_cast<int32_t>(static_cast<uint32_t>(e->directPos) + n);
    return kZipOk;
}

int64_t _unzGetPositionUncmp(unzFile file) {
    UnzOpenEntry* e = OpenEntry(file);
    if (!e) return kZipParamError;
    return e->directPos;
}

// Copies straight from the image without touching the stream, the CRC or the streaming cursor.
// Nothing is inflated or decrypted, so it yields an entry's contents only when they are stored
// plainly.
int _unzReadCurrentFileUncmp(unzFile file, void* buffer, uint32_t length) {
    UnzOpenEntry* e = OpenEntry(file);
    if (!e) return kZipParamError;
    if (e->directPos < 0) return 0;
    const uint64_t pos = static_cast<uint64_t>(e->directPos);
    const uint64_t size = e->remainingUncompressed;
    if (pos >= size) return 0;
    uint64_t n = size - pos < length ? size - pos : length;
    if (n > 0x7fffffff) n = 0x7fffffff;
    // The entry's bytes must lie within the image: a truncated archive ends here.
    if (e->directStart > file->imageSize || file->imageSize - e->directStart < pos + n) return kZipBadArchive;
    if (!buffer) return kZipParamError;
    std::memcpy(buffer, file->image + e->directStart + pos, static_cast<size_t>(n));
    e->directPos = static_cast<int32_t>(pos + n);
    return static_cast<int>(n);
}

int _unzMarkUnzipped(unzFile file) {
    if (!file) return kZipParamError;
    // Marks beyond the entry count are dropped without an error, which keeps the writes inside the
    // array.
    if (file->unzippedCount < file->global.entryCount) file->unzipped[file->unzippedCount++] = file->current;
    return kZipOk;
}

const uint8_t* _unzSetCurPos(unzFile file, uint64_t index) {
    if (!file || index >= file->global.entryCount) return nullptr;
    const uint8_t* p = file->unzipped[index];
    if (!p) return nullptr;
    // A mark is used up when taken: asking for the same index again returns null until it is
    // marked anew.
    file->unzipped[index] = nullptr;
    file->current = p;
    return p;
}

int _unzClearUnzipped(unzFile file) {
    if (!file) return kZipParamError;
    file->unzippedCount = 0;
    return kZipOk;
}

uint64_t _unzGetOffset(unzFile file) {
    if (!file) return 0;
    const uint64_t n = file->global.entryCount;
    if (n != 0 && n != 0xffff && file->entryNumber == n) return 0;
    return file->entryRecordPos;
}

// Reads the record through the stream, not the image. position is a stream offset, used without
// adding bytesBefore, and current is not moved. Nothing in the handle changes unless the whole
// record was read and decoded.
int _unzSetOffset(unzFile file, uint64_t position) {
    if (!file) return kZipParamError;
    const zlib_filefunc_def_s& f = file->funcs;
    uint8_t fixed[kCentralRecordSize];
    if (Seek(f, file->stream, position) != 0 || !ReadExact(f, file->stream, fixed, kCentralRecordSize))
        return kZipErrno;
    if (Rd32(fixed) != kCentralSignature) return kZipBadArchive;
    // The fixed part has to be read first because it holds the lengths that size this buffer.
    std::vector<uint8_t> rec(kCentralRecordSize + Rd16(fixed + 28) + Rd16(fixed + 30) + Rd16(fixed + 32));
    std::memcpy(rec.data(), fixed, kCentralRecordSize);
    if (!ReadExact(f, file->stream, rec.data() + kCentralRecordSize,
                   static_cast<uint32_t>(rec.size() - kCentralRecordSize)))
        return kZipErrno;
    int err = DecodeRecord(rec.data(), rec.size(), file->zip64, &file->info, &file->localHeaderOffset);
    file->entryValid = err == kZipOk;
    if (err == kZipOk) file->entryRecordPos = position;
    return err;
}

int _unzGetFilePos(unzFile file, UnzFilePos* out) {
    if (!file || !out) return kZipParamError;
    if (!file->entryValid) return kZipEndOfList;
    out->position = file->entryRecordPos;
    out->entryNumber = file->entryNumber;
    return kZipOk;
}

int _unzGoToFilePos(unzFile file, const UnzFilePos* pos) {
    if (!file || !pos) return kZipParamError;
    int err = _unzSetOffset(file, pos->position);
    // The number is restored along with the position because _unzGoToNextFile compares it with the
    // entry count to detect the last entry.
    if (err == kZipOk) file->entryNumber = pos->entryNumber;
    return err;
}
