/*
 * Writes zip archives through a table of file functions: new ones, ones added after existing
 * bytes, or old ones whose directory is taken over. Opening an entry writes a local header with
 * zeroed CRC and sizes and builds the matching central record in memory. Data then passes through
 * an optional deflate stage into one buffer, which is encrypted, if asked, as it is flushed.
 * Closing the entry patches the header on disk and adds the record to the directory held in
 * memory, which reaches the stream when the archive is closed. One entry is open at a time, and
 * the stream must be seekable because of the patching.
 */
#include "zip/zip.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "zip/unzip.h"
#include "zip/random_bytes.h"
#include "zip/zipcrypt.h"

namespace {

constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr uint32_t kCentralRecordSize = 46;
constexpr uint32_t kBufferSize = 16384;
constexpr uint32_t kEncryptionHeaderSize = 12;
// The bytes of kEndSignature in file order, low byte first, as zipFindSignature takes them.
const uint8_t kEnd[4] = {0x50, 0x4b, 0x05, 0x06};

// Appends the low 16 bits, low byte first; higher bits are dropped, so callers check field ranges
// beforehand.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xffff);
    Put16(b, v >> 16);
}
// Overwrites four bytes in place, unlike Put32, which appends. Closing an entry uses it to fill in
// fields of a record already built.
void Set32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

// Packs date and time as MS-DOS does, date in the high half and seconds halved. Month counts from
// 0. For 17 May 2024, 10:30:20, the year becomes 44, the date 17 + 32*5 + 512*44 = 0x58b1 and the
// time 10 + 32*30 + 2048*10 = 0x53ca, giving 0x58b153ca. A nonzero dosDate is used as it stands;
// null info gives 0.
uint32_t DosDate(const ZipFileInfo* info) {
    if (!info) return 0;
    if (info->dosDate) return info->dosDate;
    const ZipDate& d = info->date;
    uint32_t year = d.year;
    if (year > 1980)
        year -= 1980;
    else if (year > 80)
        year -= 80;
    return ((d.day + 32 * (d.month + 1) + 512 * year) << 16) | (d.second / 2 + 32 * d.minute + 2048 * d.hour);
}

}  // namespace

// State of one archive from _zipOpen2 to _zipClose, which deletes it. The fields from entryOpen to
// headerSize belong to the current entry and are set anew for the next one; the rest lasts as long
// as the archive.
struct ZipWriter {
    zlib_filefunc_def_s funcs{};
    void* stream = nullptr;
    // Central records of finished entries, back to back. An entry still open is not in here, so
    // look-ups do not see it.
    std::vector<uint8_t> directory;
    bool failed = false;  // a write failed: every later operation fails too

    bool entryOpen = false;
    uint64_t localHeaderPos = 0;  // file position
    // Its CRC and sizes, at bytes 16, 20 and 24, stay zero until the entry is closed.
    std::vector<uint8_t> record;  // central record under construction
    int method = 0;
    bool raw = false;
    z_stream z{};
    bool deflating = false;
    // Output waiting to be written, still unencrypted; `fill` bytes of it are in use.
    uint8_t buffer[kBufferSize];
    uint32_t fill = 0;
    uint32_t crc = 0;
    uint64_t uncompressed = 0;
    // Counts flushed bytes without the encryption header, which headerSize adds at the end.
    uint64_t compressed = 0;
    bool encrypted = false;
    bool descriptor = false;
    uint32_t keys[3] = {};
    const z_crc_t* crcTable = nullptr;
    uint32_t headerSize = 0;

    uint64_t entries = 0;
    uint64_t begin = 0;  // file position at which the archive begins
    // Names of the directory's records up to byte `indexed`, as written and
    // in upper case, for duplicate look-ups.
    std::unordered_set<std::string> exactNames, foldedNames;
    size_t indexed = 0;
    std::string comment;

    // A short write counts as a failure. Zero bytes succeed without calling the file function, so
    // the data pointer of an empty vector is acceptable.
    bool Write(const void* data, uint32_t n) {
        if (failed) return false;
        if (n && funcs.write(funcs.opaque, stream, data, n) != n) failed = true;
        return !failed;
    }
    uint64_t Tell() { return funcs.tell(funcs.opaque, stream); }
    bool Flush() {
        // Each encrypted byte advances the keys, so bytes must pass through here once and in file
        // order. Encrypting at this point covers deflated, stored and raw data alike.
        if (encrypted)
            for (uint32_t i = 0; i < fill; ++i) buffer[i] = zipcrypt::Encrypt(keys, crcTable, buffer[i]);
        bool ok = Write(buffer, fill);
        compressed += fill;
        fill = 0;
        return ok;
    }
};

namespace {

// Reads the central directory of the archive already in the stream so that
// new entries are added to it; false for a damaged archive.
bool TakeOverDirectory(ZipWriter* w) {
    const zlib_filefunc_def_s& f = w->funcs;
    uint64_t endPos;
    uint8_t end[22];
    if (!zipFindSignature(&f, w->stream, kEnd, &endPos)) return false;
    if (f.seek(f.opaque, w->stream, static_cast<int64_t>(endPos), kZipSeekSet) != 0 ||
        f.read(f.opaque, w->stream, end, 22) != 22)
        return false;
    // Fields of the 22-byte end record: entries on this disk at 8, entries in all at 10, directory
    // size at 12, its offset at 16, comment length at 20.
    const uint32_t here = Get16(end + 8), total = Get16(end + 10), size = Get32(end + 12), offset = Get32(end + 16);
    const uint32_t commentLength = Get16(end + 20);
    // Archives split over several disks are refused. Comparing size with endPos first keeps endPos
    // - size from wrapping below zero, and the second test does the same for `begin` below.
    if (Get16(end + 4) != 0 || Get16(end + 6) != 0 || here != total || size > endPos || offset > endPos - size)
        return false;
    // The directory is taken to end right where the end record starts, which reveals any bytes in
    // front of the archive. With endPos 5000, size 300 and offset 4200, the archive begins at 500,
    // and stored offsets count from there.
    w->begin = endPos - offset - size;
    w->directory.resize(size);
    std::string comment(commentLength, '\0');
    if (f.seek(f.opaque, w->stream, static_cast<int64_t>(w->begin + offset), kZipSeekSet) != 0 ||
        f.read(f.opaque, w->stream, w->directory.data(), size) != size)
        return false;
    // An unreadable comment is dropped without failing the open, since the entries do not depend
    // on it.
    if (commentLength && (f.seek(f.opaque, w->stream, static_cast<int64_t>(endPos + 22), kZipSeekSet) != 0 ||
                          f.read(f.opaque, w->stream, comment.data(), commentLength) != commentLength))
        comment.clear();
    w->comment = comment;
    w->entries = total;
    // New entries go where the old directory was.
    return f.seek(f.opaque, w->stream, static_cast<int64_t>(w->begin + offset), kZipSeekSet) == 0;
}

}  // namespace

zipFile _zipOpen(const char* path, int append) { return _zipOpen2(path, append, nullptr, nullptr); }

// Append 0 creates the file, 2 continues the archive in it, and other values start a separate
// archive behind the existing bytes. With 2, the first new entry overwrites the old directory on
// disk, so the file is a readable archive again only after _zipClose has written the directory
// back.
zipFile _zipOpen2(const char* path, int append, const char** globalComment, const zlib_filefunc_def_s* fileFunctions) {
    auto* w = new (std::nothrow) ZipWriter;
    if (!w) return nullptr;
    if (fileFunctions)
        w->funcs = *fileFunctions;
    else
        _fill_fopen_filefunc(&w->funcs);
    const int mode = append ? (3 | kZipOpenExisting) : (3 | kZipOpenCreate);
    w->stream = w->funcs.open(w->funcs.opaque, path, mode);
    if (!w->stream) {
        delete w;
        return nullptr;
    }
    w->crcTable = get_crc_table();
    bool ok = true;
    if (append == 2) {
        ok = TakeOverDirectory(w);
    } else if (append) {
        ok = w->funcs.seek(w->funcs.opaque, w->stream, 0, kZipSeekEnd) == 0;
        // Offsets in the new archive count from here, not from the start of the file.
        w->begin = w->Tell();
    }
    if (!ok) {
        w->funcs.close(w->funcs.opaque, w->stream);
        delete w;
        return nullptr;
    }
    // The pointer handed out belongs to the writer and is invalid once _zipClose has deleted it.
    if (globalComment) *globalComment = w->comment.empty() ? nullptr : w->comment.c_str();
    return w;
}

// Writes the local header at once and leaves entryOpen false until all set-up has succeeded. If a
// step after the header fails, the header's bytes stay in the stream but no directory record
// refers to them.
int _zipOpenNewFileInZip3(zipFile w, const char* name, const ZipFileInfo* fileInfo, const void* localExtra,
                          uint32_t localExtraSize, const void* globalExtra, uint32_t globalExtraSize,
                          const char* comment, int method, int level, int raw, int windowBits, int memLevel,
                          int strategy, const char* password, uint32_t crcForCrypting) {
    if (!w) return kZipParamError;
    if (method != 0 && method != Z_DEFLATED) return kZipParamError;
    if (w->entryOpen) {
        // This closes with the CRC and length of the bytes passed in. A raw entry therefore has to
        // be closed through _zipCloseFileInZipRaw before the next one is opened.
        int err = _zipCloseFileInZip(w);
        if (err != kZipOk) return err;
    }
    if (w->failed) return kZipErrno;
    if (!name) name = "-";
    const uint32_t nameLength = static_cast<uint32_t>(std::strlen(name));
    const uint32_t commentLength = comment ? static_cast<uint32_t>(std::strlen(comment)) : 0;
    if (!localExtra) localExtraSize = 0;
    if (!globalExtra) globalExtraSize = 0;
    // Lengths are 16-bit fields; a longer field would corrupt the directory.
    if (nameLength > 0xffff || commentLength > 0xffff || localExtraSize > 0xffff || globalExtraSize > 0xffff)
        return kZipParamError;
    // The end record counts entries in 16 bits, so 65535 is the most it can state.
    if (w->entries >= 0xffff) return kZipInternalError;  // no Zip64 records are written

    uint32_t flags = 0;
    // Bit 0 marks encryption, bits 1 and 2 hint at the deflate level, and bit 3 announces a data
    // descriptor. Level 9 with a password and no CRC gives 1 + 2 + 8 = 11.
    if (password) flags |= 1;
    if (level == 8 || level == 9) flags |= 2;
    if (level == 2) flags |= 4;
    if (level == 1) flags |= 6;
    // Readers check the last encryption-header byte against the CRC's high
    // byte, or, with sizes in a data descriptor, against the time's. With no
    // CRC known beforehand the entry goes with a descriptor.
    const bool descriptor = password && crcForCrypting == 0;
    if (descriptor) flags |= 8;
    const uint32_t dosDate = DosDate(fileInfo);
    const uint64_t localPos = w->Tell();
    // The offset field in the central record has 32 bits and counts from `begin`, so bytes in
    // front of the archive do not use up its range.
    if (localPos - w->begin > 0xffffffffu) return kZipInternalError;

    std::vector<uint8_t>& r = w->record;
    r.clear();
    Put32(r, kCentralSignature);
    Put16(r, 0);
    Put16(r, 20);
    Put16(r, flags);
    Put16(r, static_cast<uint32_t>(method));
    Put32(r, dosDate);
    // CRC, compressed size and uncompressed size, unknown until the entry is closed.
    Put32(r, 0), Put32(r, 0), Put32(r, 0);
    Put16(r, nameLength), Put16(r, globalExtraSize), Put16(r, commentLength);
    Put16(r, 0);
    Put16(r, fileInfo ? fileInfo->internalAttributes : 0);
    Put32(r, fileInfo ? fileInfo->externalAttributes : 0);
    Put32(r, static_cast<uint32_t>(localPos - w->begin));
    r.insert(r.end(), name, name + nameLength);
    if (globalExtraSize) r.insert(r.end(), static_cast<const uint8_t*>(globalExtra), static_cast<const uint8_t*>(globalExtra) + globalExtraSize);
    if (commentLength) r.insert(r.end(), comment, comment + commentLength);

    std::vector<uint8_t> h;
    Put32(h, kLocalSignature);
    Put16(h, 20);
    Put16(h, flags);
    Put16(h, static_cast<uint32_t>(method));
    Put32(h, dosDate);
    Put32(h, 0), Put32(h, 0), Put32(h, 0);
    Put16(h, nameLength), Put16(h, localExtraSize);
    h.insert(h.end(), name, name + nameLength);
    if (localExtraSize) h.insert(h.end(), static_cast<const uint8_t*>(localExtra), static_cast<const uint8_t*>(localExtra) + localExtraSize);

    w->method = method;
    w->raw = raw != 0;
    w->crc = 0;
    w->fill = 0;
    w->uncompressed = 0;
    w->compressed = 0;
    w->localHeaderPos = localPos;
    w->encrypted = false;
    w->descriptor = descriptor;
    w->headerSize = 0;
    if (!w->Write(h.data(), static_cast<uint32_t>(h.size()))) return kZipErrno;

    // Raw data arrives already compressed, so it goes to the buffer as it is while the headers
    // still name the deflate method.
    if (method == Z_DEFLATED && !raw) {
        w->z = z_stream{};
        int err = deflateInit2(&w->z, level, Z_DEFLATED, windowBits, memLevel, strategy);
        if (err != Z_OK) return err;
        w->deflating = true;
    }
    // The header must be encrypted before any data, as it moves the keys on from their password
    // state. It bypasses the buffer, hence the separate headerSize.
    if (password) {
        zipcrypt::Init(w->keys, w->crcTable, password);
        uint8_t header[kEncryptionHeaderSize];
        if (!RandomBytes(header, 10)) return kZipInternalError;
        // The check value's top two bytes end the header. A time of 0x53ca gives header[10] = 0xca
        // and header[11] = 0x53; a CRC of 0x12345678 gives 0x34 and 0x12.
        const uint32_t check = descriptor ? (dosDate & 0xffff) << 16 : crcForCrypting;
        header[10] = static_cast<uint8_t>(check >> 16);
        header[11] = static_cast<uint8_t>(check >> 24);
        for (uint8_t& c : header) c = zipcrypt::Encrypt(w->keys, w->crcTable, c);
        if (!w->Write(header, kEncryptionHeaderSize)) return kZipErrno;
        w->encrypted = true;
        w->headerSize = kEncryptionHeaderSize;
    }
    w->entryOpen = true;
    return kZipOk;
}

int _zipOpenNewFileInZip2(zipFile file, const char* name, const ZipFileInfo* fileInfo, const void* localExtra,
                          uint32_t localExtraSize, const void* globalExtra, uint32_t globalExtraSize,
                          const char* comment, int method, int level, int raw) {
    // Negative window bits make zlib emit a bare deflate stream without its own header and
    // trailer, as zip entries require.
    return _zipOpenNewFileInZip3(file, name, fileInfo, localExtra, localExtraSize, globalExtra, globalExtraSize,
                                 comment, method, level, raw, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0);
}

int _zipOpenNewFileInZip(zipFile file, const char* name, const ZipFileInfo* fileInfo, const void* localExtra,
                         uint32_t localExtraSize, const void* globalExtra, uint32_t globalExtraSize,
                         const char* comment, int method, int level) {
    return _zipOpenNewFileInZip2(file, name, fileInfo, localExtra, localExtraSize, globalExtra, globalExtraSize,
                                 comment, method, level, 0);
}

// The CRC and length are taken from the bytes as passed in, before deflate. Success means the data
// was accepted: part of it may still sit in zlib or in the buffer until the entry is closed.
int _zipWriteInFileInZip(zipFile w, const void* data, uint32_t length) {
    if (!w || !w->entryOpen) return kZipParamError;
    if (w->failed) return kZipErrno;
    if (!length) return kZipOk;
    if (!data) return kZipParamError;
    const auto* in = static_cast<const uint8_t*>(data);
    w->crc = static_cast<uint32_t>(crc32(w->crc, in, length));
    w->uncompressed += length;
    if (w->deflating) {
        w->z.next_in = const_cast<uint8_t*>(in);
        w->z.avail_in = length;
        while (w->z.avail_in > 0) {
            // A full buffer is flushed only when more room is needed, so it can stay full between
            // calls. Without this, deflate would be given no output space and the loop would not
            // advance.
            if (w->fill == kBufferSize && !w->Flush()) return kZipErrno;
            w->z.next_out = w->buffer + w->fill;
            w->z.avail_out = kBufferSize - w->fill;
            int err = deflate(&w->z, Z_NO_FLUSH);
            w->fill = kBufferSize - w->z.avail_out;
            // Z_BUF_ERROR only means that no progress was possible this time, so it does not end
            // the entry.
            if (err != Z_OK && err != Z_BUF_ERROR) return err;
        }
        return kZipOk;
    }
    while (length) {
        if (w->fill == kBufferSize && !w->Flush()) return kZipErrno;
        // Takes what fits. With 16000 bytes waiting and 1000 to add, 384 are copied, the buffer is
        // flushed, and the other 616 follow.
        uint32_t n = kBufferSize - w->fill < length ? kBufferSize - w->fill : length;
        std::memcpy(w->buffer + w->fill, in, n);
        w->fill += n;
        in += n;
        length -= n;
    }
    return kZipOk;
}

// Records the caller's size and CRC, which a raw entry needs because the writer saw only its
// compressed bytes. On failure the entry is closed all the same, so the call cannot be repeated.
int _zipCloseFileInZipRaw(zipFile w, uint32_t uncompressedSize, uint32_t crc) {
    if (!w || !w->entryOpen) return kZipParamError;
    int err = kZipOk;
    if (w->deflating) {
        // Z_FINISH has to be repeated, with fresh output space, until zlib reports the end of the
        // stream. A failed flush leaves the loop with err unchanged; the `failed` flag reports it
        // further down.
        for (;;) {
            if (w->fill == kBufferSize && !w->Flush()) break;
            w->z.next_in = nullptr;
            w->z.avail_in = 0;
            w->z.next_out = w->buffer + w->fill;
            w->z.avail_out = kBufferSize - w->fill;
            int r = deflate(&w->z, Z_FINISH);
            w->fill = kBufferSize - w->z.avail_out;
            if (r == Z_STREAM_END) break;
            if (r != Z_OK && r != Z_BUF_ERROR) {
                err = r;
                break;
            }
        }
    }
    w->Flush();
    // Must be read before `deflating` is cleared. zlib's guess is available for deflated entries
    // only.
    bool text = w->deflating && w->z.data_type == Z_TEXT;
    if (w->deflating) deflateEnd(&w->z);
    w->deflating = false;
    w->entryOpen = false;
    if (w->failed) return kZipErrno;
    if (err != kZipOk) return err;

    // The encryption header counts as compressed data: 1000 stored bytes with a password give
    // 1012.
    const uint64_t csize = w->compressed + w->headerSize;
    if (csize > 0xffffffffu || (!w->raw && w->uncompressed > 0xffffffffu)) return kZipInternalError;
    uint8_t* r = w->record.data();
    Set32(r + 16, crc);
    Set32(r + 20, static_cast<uint32_t>(csize));
    Set32(r + 24, uncompressedSize);
    // Sets the text bit of the internal attributes, replacing the 16-bit value given at opening.
    if (text) r[36] = 1, r[37] = 0;
    w->directory.insert(w->directory.end(), w->record.begin(), w->record.end());

    // Serves twice: all 16 bytes form the data descriptor, and the last 12 match the CRC and size
    // fields of the local header, which start at its byte 14.
    uint8_t sizes[16];
    Set32(sizes, kDescriptorSignature);
    Set32(sizes + 4, crc);
    Set32(sizes + 8, static_cast<uint32_t>(csize));
    Set32(sizes + 12, uncompressedSize);
    if (w->descriptor && !w->Write(sizes, 16)) return kZipErrno;
    // The position must be restored after the patch, since the next header, or the directory, is
    // written wherever the stream stands.
    const uint64_t here = w->Tell();
    const zlib_filefunc_def_s& f = w->funcs;
    if (f.seek(f.opaque, w->stream, static_cast<int64_t>(w->localHeaderPos + 14), kZipSeekSet) != 0 ||
        !w->Write(sizes + 4, 12) || f.seek(f.opaque, w->stream, static_cast<int64_t>(here), kZipSeekSet) != 0) {
        // The record is already in the directory but not counted. Marking the writer failed keeps
        // _zipClose from writing that mismatch.
        w->failed = true;
        return kZipErrno;
    }
    w->entries++;
    return kZipOk;
}

int _zipCloseFileInZip(zipFile w) {
    if (!w) return kZipParamError;
    return _zipCloseFileInZipRaw(w, static_cast<uint32_t>(w->uncompressed), w->crc);
}

namespace {

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 names, stay
// as they are.
std::string Folded(const char* name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    return out;
}

}  // namespace

// Returns kZipOk when a finished entry has the name, and kZipInternalError both when none has and
// when the directory is malformed. Names longer than 256 bytes are not indexed, so they are
// reported as absent.
int _zipLocateFile(zipFile w, const char* name, int caseMode) {
    if (!w || !name) return kZipParamError;
    const std::vector<uint8_t>& d = w->directory;
    // Records added since the last look-up join the index.
    while (w->indexed + kCentralRecordSize <= d.size()) {
        const size_t p = w->indexed;
        if (Get32(&d[p]) != kCentralSignature) return kZipInternalError;
        const uint32_t n = Get16(&d[p + 28]);
        const size_t next = p + kCentralRecordSize + n + Get16(&d[p + 30]) + Get16(&d[p + 32]);
        // `indexed` stays at the bad record, so later look-ups fail here too instead of answering
        // from a partial index.
        if (next > d.size()) return kZipInternalError;
        if (n <= 256) {
            // A name is compared up to a zero byte, as the reader compares it.
            std::string entry(std::string(reinterpret_cast<const char*>(&d[p + kCentralRecordSize]), n).c_str());
            // The folded copy is made first because the next line moves the name away.
            w->foldedNames.insert(Folded(entry.c_str()));
            w->exactNames.insert(std::move(entry));
        }
        w->indexed = next;
    }
    const bool found = caseMode == 1 ? w->exactNames.count(name) != 0 : w->foldedNames.count(Folded(name)) != 0;
    return found ? kZipOk : kZipInternalError;
}

// Finishes an open entry, then writes the directory and the end record. The writer is deleted even
// when an error is returned, so the handle must not be used again.
int _zipClose(zipFile w, const char* globalComment) {
    if (!w) return kZipParamError;
    int err = kZipOk;
    if (w->entryOpen) err = _zipCloseFileInZip(w);
    const uint64_t dirPos = w->Tell();
    if (!w->Write(w->directory.data(), static_cast<uint32_t>(w->directory.size()))) err = kZipErrno;
    // Null keeps the comment read from the old archive, if there was one. The text is copied, so
    // the pointer obtained at opening may be passed back.
    std::string comment = globalComment ? globalComment : w->comment;
    if (comment.size() > 0xffff) comment.resize(0xffff);
    std::vector<uint8_t> end;
    Put32(end, kEndSignature);
    Put16(end, 0), Put16(end, 0);
    Put16(end, static_cast<uint32_t>(w->entries)), Put16(end, static_cast<uint32_t>(w->entries));
    Put32(end, static_cast<uint32_t>(w->directory.size()));
    // Relative to the archive's beginning: a directory at 4700 in an archive that begins at 500 is
    // recorded as 4200.
    Put32(end, static_cast<uint32_t>(dirPos - w->begin));
    Put16(end, static_cast<uint32_t>(comment.size()));
    end.insert(end.end(), comment.begin(), comment.end());
    if (!w->Write(end.data(), static_cast<uint32_t>(end.size()))) err = kZipErrno;
    if (w->funcs.close(w->funcs.opaque, w->stream) != 0 && err == kZipOk) err = kZipErrno;
    // Still set if encryption set-up failed after deflateInit2: that entry was not marked open, so
    // closing entries did not release the zlib state.
    if (w->deflating) deflateEnd(&w->z);
    delete w;
    return err;
}
