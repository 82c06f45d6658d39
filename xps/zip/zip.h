#pragma once
// Zip archive writer: stored or deflated entries, optionally with the
// traditional encryption, written through a file-function table. The
// central directory is kept in memory until the archive is closed.
#include <cstdint>

#include "zip/ioapi.h"
#include "zip/unzip.h"  // result codes

struct ZipDate {
    uint32_t second, minute, hour, day, month, year;  // month 0..11
};

struct ZipFileInfo {
    ZipDate date;
    uint32_t dosDate;  // used when not 0
    uint32_t internalAttributes;
    uint32_t externalAttributes;
};

struct ZipWriter;
typedef ZipWriter* zipFile;

// append 0 creates the file; any other value opens it for update, and 2
// also takes over the archive's central directory so that entries are added
// to it.
zipFile _zipOpen(const char* path, int append);
zipFile _zipOpen2(const char* path, int append, const char** globalComment, const zlib_filefunc_def_s* fileFunctions);
int _zipOpenNewFileInZip3(zipFile file, const char* name, const ZipFileInfo* fileInfo, const void* localExtra,
                          uint32_t localExtraSize, const void* globalExtra, uint32_t globalExtraSize,
                          const char* comment, int method, int level, int raw, int windowBits, int memLevel,
                          int strategy, const char* password, uint32_t crcForCrypting);
int _zipOpenNewFileInZip2(zipFile file, const char* name, const ZipFileInfo* fileInfo, const void* localExtra,
                          uint32_t localExtraSize, const void* globalExtra, uint32_t globalExtraSize,
                          const char* comment, int method, int level, int raw);
int _zipOpenNewFileInZip(zipFile file, const char* name, const ZipFileInfo* fileInfo, const void* localExtra,
                         uint32_t localExtraSize, const void* globalExtra, uint32_t globalExtraSize,
                         const char* comment, int method, int level);
int _zipWriteInFileInZip(zipFile file, const void* data, uint32_t length);
int _zipCloseFileInZipRaw(zipFile file, uint32_t uncompressedSize, uint32_t crc);
int _zipCloseFileInZip(zipFile file);
// 0 when an entry of that name was written; -104 otherwise.
int _zipLocateFile(zipFile file, const char* name, int caseMode);
int _zipClose(zipFile file, const char* globalComment);
