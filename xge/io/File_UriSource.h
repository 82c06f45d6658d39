#pragma once
// Byte source over a regular file, read through stdio.
#include <cstdio>

#include "io/XGE_UriSource.h"

class File_UriSource : public XGE_UriSource {
  public:
    // Opens ShortenPathNameA(uri, 260). Only regular files are opened (a FIFO
    // or device would block or never end); on failure the source has neither
    // stream nor URI.
    explicit File_UriSource(const char* uri);
    // Takes over an open stream and closes it on destruction; no URI.
    explicit File_UriSource(FILE* stream);
    ~File_UriSource() override;

    XGE_STATUS Reset() override;
    // Measured once, on the first call that finds a non-empty stream.
    uint32_t Size() override;
    XGE_STATUS Skip(uint32_t n) override;
    XGE_STATUS FillBuffer(void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t GetPosition() override;

    bool IsOpen() const { return stream_ != nullptr; }

    static int IsHandled(const char* uri);
    static XGE_UriSource* Create(const char* uri);

    // True for a name that stays inside whatever folder it is joined to: not
    // empty, not absolute (no leading separator, no drive letter) and without
    // a ".." segment. Either slash counts as a separator.
    static bool IsConfinedName(const char* name);
    // Create(folder + "/" + name) for a confined name; null otherwise.
    static XGE_UriSource* CreateInFolder(const char* folder, const char* name);

  private:
    FILE* stream_ = nullptr;
};
