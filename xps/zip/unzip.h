#pragma once
// Zip archive reader. End records are found and local headers read through a
// file-function table; the central directory is walked, and stored entries
// read, in a read-only memory image of the whole archive.
#include <cstddef>
#include <cstdint>

#include "zip/ioapi.h"

enum : int {
    kZipOk = 0,
    kZipNotFound = 1,  // locate: no entry of that name
    kZipErrno = -1,
    kZipEndOfList = -100,
    kZipParamError = -102,
    kZipBadArchive = -103,
    kZipInternalError = -104,
    kZipCrcError = -105,
};

struct UnzGlobalInfo {
    uint64_t entryCount;
    uint32_t commentLength;
};

struct UnzDate {
    uint32_t second, minute, hour, day, month, year;  // month 0..11, full year
};

struct UnzFileInfo {
    uint32_t versionMadeBy;
    uint32_t versionNeeded;
    uint32_t flags;
    uint32_t method;
    uint32_t dosDate;
    uint32_t crc;
    uint64_t compressedSize;
    uint64_t uncompressedSize;
    uint32_t nameLength;
    uint32_t extraLength;
    uint32_t commentLength;
    uint32_t diskStart;
    uint32_t internalAttributes;
    uint32_t externalAttributes;
    UnzDate date;
};

struct UnzFilePos {
    uint64_t position;     // of the central directory record
    uint64_t entryNumber;
};

struct UnzArchive;
typedef UnzArchive* unzFile;

unzFile _unzOpen(const char* path);
// Null table: standard streams. Null on any failure, the stream closed.
unzFile _unzOpen2(const char* path, const zlib_filefunc_def_s* fileFunctions);
int _unzClose(unzFile file);
int _unzGetGlobalInfo(unzFile file, UnzGlobalInfo* out);
// Bytes copied, or -1.
int __unzGetGlobalComment(unzFile file, char* buffer, uint32_t size);
// The archive's memory image and its size; null for a null handle.
const uint8_t* _unzGetImage(unzFile file, uint64_t* size);
// Address of the central directory in the image; null for a null handle.
const uint8_t* _unzGetCentralDir(unzFile file);

int _unzGoToFirstFile(unzFile file);
int _unzGoToNextFile(unzFile file);
int _unzGetCurrentFileInfo(unzFile file, UnzFileInfo* info, char* name, uint32_t nameSize, void* extra,
                           uint32_t extraSize, char* comment, uint32_t commentSize);
int _unzGetCurrentFileInfoMapped(unzFile file, UnzFileInfo* info, char* name, uint32_t nameSize, void* extra,
                                 uint32_t extraSize, char* comment, uint32_t commentSize);
// Address in the image of the current entry's data, low 32 bits of its sizes
// and its method.
int _unzGetFileInfo(unzFile file, const uint8_t** data, uint32_t* compressedSize, uint32_t* uncompressedSize,
                    uint32_t* method);

int _unzLocateFilefromOffset(unzFile file, const char* name, int caseMode, const uint8_t* startRecord);
int _unzLocateFile(unzFile file, const char* name, int caseMode);
int _unzLocateFileFromCurrent(unzFile file, const char* name, int caseMode);
// caseMode 1: bytes compared as they are; other values ignore ASCII case.
int _unzStringFileNameCompare(const char* a, const char* b, int caseMode);
int _unzStringFileNameCompareN(const char* entryName, const char* name, int caseMode, uint32_t entryNameLength);

int _unzOpenCurrentFile(unzFile file);
int _unzOpenCurrentFilePassword(unzFile file, const char* password);
int _unzOpenCurrentFile2(unzFile file, int* method, int* level, int raw);
int _unzOpenCurrentFile3(unzFile file, int* method, int* level, int raw, const char* password);
// Uncompressed bytes read (0 at the end) or a negative code.
int _unzReadCurrentFile(unzFile file, void* buffer, uint32_t length);
int _unzCloseCurrentFile(unzFile file);
long _unztell(unzFile file);
int _unzeof(unzFile file);
int _unzGetLocalExtrafield(unzFile file, void* buffer, uint32_t length);

// Direct reads of the open entry from the image (stored entries).
int _unzIsCompressed(unzFile file);
int64_t _unzSizeUncmp(unzFile file);
int _unzResetUncmp(unzFile file);
int _unzSkipUncmp(unzFile file, uint32_t n);
int64_t _unzGetPositionUncmp(unzFile file);
int _unzReadCurrentFileUncmp(unzFile file, void* buffer, uint32_t length);

// The list of extracted entries.
int _unzMarkUnzipped(unzFile file);
const uint8_t* _unzSetCurPos(unzFile file, uint64_t index);
int _unzClearUnzipped(unzFile file);

uint64_t _unzGetOffset(unzFile file);
int _unzSetOffset(unzFile file, uint64_t position);
int _unzGetFilePos(unzFile file, UnzFilePos* out);
int _unzGoToFilePos(unzFile file, const UnzFilePos* pos);

// Backward search of the last 65535 bytes of stream for a 4-byte signature;
// true with its position when found.
bool zipFindSignature(const zlib_filefunc_def_s* f, void* stream, const uint8_t signature[4], uint64_t* position);
