#pragma once
// Direct reads of a book archive's entries with libzip. Names drop one
// leading slash and are looked up without regard to case.
#include <zip.h>

#include <cstdint>

#include "PartBytes.h"

zip_t* openZipFile(const char* path);
void closeZipFile(zip_t* archive);

// The entry's uncompressed size; 0 when it is not there or its size is over
// INT32_MAX.
int getZipFilePartSize(zip_t* archive, const char* name);

// The entry's bytes into out (its length 0 for an empty entry). False when
// the entry cannot be read whole: not there, a size over INT32_MAX, a
// compression method other than stored and deflate, a libzip error, a short
// read or a failed allocation.
bool getZipFilePart(zip_t* archive, const char* name, CmByteArray* out);

// True when the archive has the entry.
bool zipHasEntry(zip_t* archive, const char* name);
