#pragma once
// Adds files of the package's temporary folder to a new zip archive under
// their part names.
#include <cstdint>

#include "zip/zip.h"

class XpsZipper {
  public:
    // A null path opens nothing; append adds to an existing archive.
    XpsZipper(const char* path, const char* baseFolder, bool append, const char* password);
    XpsZipper(const XpsZipper&) = delete;
    XpsZipper& operator=(const XpsZipper&) = delete;
    // Closes the archive.
    virtual ~XpsZipper();

    // Opens a deflated entry (level 9); 0 without an archive, for a null name
    // or when an entry of that name (case ignored) was already written.
    int openNewFile(const char* name, const ZipDate* date);
    int writeToNewFile(const void* data, uint32_t length);
    int closeNewFile();
    // Adds the file at path as entry name (a leading "/" dropped).
    int addFile(const char* path, const char* name);
    // Adds baseFolder/partName as entry partName.
    int addFile(const char* partName);
    // Not supported: adds nothing and answers 0.
    int addDirectory(const char* folder, const char* base, bool recursive);

  private:
    zipFile zip_ = nullptr;
    bool entryOpen_ = false;
    bool closeAtDestruction_ = true;
    char* path_ = nullptr;
    char* base_ = nullptr;
    char* password_ = nullptr;
};
