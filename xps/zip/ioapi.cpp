/*
 * Supplies two sets of archive operations, one over stdio streams and one over a byte source, and
 * fills a function table with either. The pointer that a set's open returns is passed back to its
 * other operations, which cast it to that set's own stream type, so functions of the two sets must
 * not be mixed in one table. The stdio set ignores the opaque word; the byte-source set keeps the
 * caller's source there, and open and close use it to tell a borrowed source from one made by
 * name.
 */
#include "zip/ioapi.h"

#include <cstdio>

#include "io/XGE_UriSource.h"

void* fopen_file_func(void*, const char* name, int mode) {
    const char* how = nullptr;
    // The access test comes first, so mode 5 (read plus existing) opens as "rb": 5 & 3 is 1. The
    // update branch is reached only when the access bits are not read alone.
    if ((mode & kZipOpenAccessMask) == kZipOpenRead)
        how = "rb";
    else if (mode & kZipOpenExisting)
        how = "r+b";
    else if (mode & kZipOpenCreate)
        how = "wb";
    if (!how || !name) return nullptr;
    return std::fopen(name, how);
}

uint32_t fread_file_func(void*, void* stream, void* buffer, uint32_t length) {
    return static_cast<uint32_t>(std::fread(buffer, 1, length, static_cast<FILE*>(stream)));
}

uint32_t fwrite_file_func(void*, void* stream, const void* buffer, uint32_t length) {
    return static_cast<uint32_t>(std::fwrite(buffer, 1, length, static_cast<FILE*>(stream)));
}

uint64_t ftell_file_func(void*, void* stream) {
    // Goes through int64_t so that a failing ftello, which returns -1, becomes the largest
    // uint64_t whatever the width of off_t.
    return static_cast<uint64_t>(static_cast<int64_t>(ftello(static_cast<FILE*>(stream))));
}

long fseek_file_func(void*, void* stream, int64_t offset, int origin) {
    int how;
    switch (origin) {
        case kZipSeekSet: how = SEEK_SET; break;
        case kZipSeekCur: how = SEEK_CUR; break;
        case kZipSeekEnd: how = SEEK_END; break;
        default: return -1;
    }
    fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), how);
    return 0;
}

int fclose_file_func(void*, void* stream) { return std::fclose(static_cast<FILE*>(stream)); }

int ferror_file_func(void*, void* stream) { return std::ferror(static_cast<FILE*>(stream)); }

void _fill_fopen_filefunc(zlib_filefunc_def_s* table) {
    table->open = fopen_file_func;
    table->read = fread_file_func;
    table->write = fwrite_file_func;
    table->tell = ftell_file_func;
    table->seek = fseek_file_func;
    table->close = fclose_file_func;
    table->error = ferror_file_func;
    table->opaque = nullptr;
}

// The open pointer alone identifies the table, so a table that wraps fopen_file_func in a function
// of its own does not count as stdio.
bool zipTableIsStdio(const zlib_filefunc_def_s* table) { return table && table->open == fopen_file_func; }

// Byte sources only rewind and skip forwards; offsets are taken as their sign
// and low 32 bits.
void* uriopen_file_func(void* opaque, const char* name, int mode) {
    if ((mode & kZipOpenAccessMask) != kZipOpenRead) return nullptr;
    if (opaque) return opaque;
    return name ? CreateUriSource(name) : nullptr;
}

uint32_t uriread_file_func(void*, void* stream, void* buffer, uint32_t length) {
    if (!stream) return 0;
    uint32_t got = 0;
    if (static_cast<XGE_UriSource*>(stream)->FillBuffer(buffer, length, &got) != 0) return 0;
    return got;
}

uint32_t uriwrite_file_func(void*, void*, const void*, uint32_t) { return 0; }

uint64_t uritell_file_func(void*, void* stream) {
    if (!stream) return 0;
    return static_cast<XGE_UriSource*>(stream)->GetPosition();
}

long uriseek_file_func(void*, void* stream, int64_t offset, int origin) {
    if (!stream) return 0;
    auto* s = static_cast<XGE_UriSource*>(stream);
    const bool negative = offset < 0;
    // Adding the low half of a negative offset subtracts through 32-bit wrap: -22 becomes
    // 0xFFFFFFEA, and a source of 1000 bytes plus that value is position 978.
    const uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(offset));
    switch (origin) {
        case kZipSeekSet:
            // The rewind is needed because Skip counts from the current position, not from the
            // start.
            s->Reset();
            if (!negative) s->Skip(low);
            return 0;
        case kZipSeekCur:
            if (!negative) {
                s->Skip(low);
            } else {
                uint32_t p = s->GetPosition();
                s->Reset();
                s->Skip(p + low);
            }
            return 0;
        case kZipSeekEnd:
            if (negative) {
                s->Reset();
                s->Skip(s->Size() + low);
            } else {
                // With a zero or positive offset the position becomes the end itself; the offset's
                // value is not added.
                uint32_t p = s->GetPosition();
                s->Skip(s->Size() - p);
            }
            return 0;
        default: return -1;
    }
}

// A source that open made from a name (no opaque source) belongs to the
// stream and goes with it; a caller's source is left to its owner.
int uriclose_file_func(void* opaque, void* stream) {
    if (!opaque && stream) delete static_cast<XGE_UriSource*>(stream);
    return 0;
}

int urierror_file_func(void*, void*) { return 0; }

void fill_uriopen_filefunc(zlib_filefunc_def_s* table, XGE_UriSource* source) {
    table->open = uriopen_file_func;
    table->read = uriread_file_func;
    table->write = uriwrite_file_func;
    table->tell = uritell_file_func;
    table->seek = uriseek_file_func;
    table->close = uriclose_file_func;
    table->error = urierror_file_func;
    table->opaque = source;
}
