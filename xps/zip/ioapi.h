#pragma once
// File-function table through which the zip reader and writer reach their
// archive: standard streams for files, or a byte source for packages opened
// from a source or a memory block.
#include <cstdint>

class XGE_UriSource;

// Open-mode bits.
enum : int {
    kZipOpenRead = 1,       // (mode & kZipOpenAccessMask) == kZipOpenRead
    kZipOpenAccessMask = 3,
    kZipOpenExisting = 4,   // open an existing file for update
    kZipOpenCreate = 8,
};

// Seek origins.
enum : int { kZipSeekSet = 0, kZipSeekCur = 1, kZipSeekEnd = 2 };

struct zlib_filefunc_def_s {
    void* (*open)(void* opaque, const char* name, int mode);
    uint32_t (*read)(void* opaque, void* stream, void* buffer, uint32_t length);
    uint32_t (*write)(void* opaque, void* stream, const void* buffer, uint32_t length);
    uint64_t (*tell)(void* opaque, void* stream);
    // 0 on success, -1 for an unknown origin.
    long (*seek)(void* opaque, void* stream, int64_t offset, int origin);
    int (*close)(void* opaque, void* stream);
    int (*error)(void* opaque, void* stream);
    void* opaque;
};

// Standard-stream operations, null opaque word.
void _fill_fopen_filefunc(zlib_filefunc_def_s* table);
// Byte-source operations over source (not owned; may be null, in which case
// open makes a source from the file name through the registry).
void fill_uriopen_filefunc(zlib_filefunc_def_s* table, XGE_UriSource* source);

// True when the table holds the standard-stream operations, so the name it
// opens is a file of the file system.
bool zipTableIsStdio(const zlib_filefunc_def_s* table);

void* fopen_file_func(void* opaque, const char* name, int mode);
uint32_t fread_file_func(void* opaque, void* stream, void* buffer, uint32_t length);
uint32_t fwrite_file_func(void* opaque, void* stream, const void* buffer, uint32_t length);
uint64_t ftell_file_func(void* opaque, void* stream);
long fseek_file_func(void* opaque, void* stream, int64_t offset, int origin);
int fclose_file_func(void* opaque, void* stream);
int ferror_file_func(void* opaque, void* stream);

void* uriopen_file_func(void* opaque, const char* name, int mode);
uint32_t uriread_file_func(void* opaque, void* stream, void* buffer, uint32_t length);
uint32_t uriwrite_file_func(void* opaque, void* stream, const void* buffer, uint32_t length);
uint64_t uritell_file_func(void* opaque, void* stream);
long uriseek_file_func(void* opaque, void* stream, int64_t offset, int origin);
int uriclose_file_func(void* opaque, void* stream);
int urierror_file_func(void* opaque, void* stream);
