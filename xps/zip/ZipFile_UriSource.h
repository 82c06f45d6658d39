#pragma once
// Byte source over a part of an open package, named "ZP:<unzipper address
// in decimal>:<part name>". Stored parts are read in place from their own
// range of the archive's memory image, so that sources of one package never
// share the archive's open entry; compressed and interleaved parts are read
// once into memory.
#include "io/XGE_UriSource.h"

class XpsUnzipper;

class ZipFile_UriSource : public XGE_UriSource {
  public:
    // A missing part, or an address that is no live unzipper, still makes a
    // source; it fails every read.
    explicit ZipFile_UriSource(const char* uri);
    ~ZipFile_UriSource() override;

    XGE_STATUS Reset() override;
    uint32_t Size() override;
    XGE_STATUS Skip(uint32_t n) override;
    XGE_STATUS FillBuffer(void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t GetPosition() override;

    // Whether the source reads a part (copy or in place).
    bool IsOpen() const { return unzipper_ != nullptr; }

    static int IsHandled(const char* uri);
    static XGE_UriSource* Create(const char* uri);

  private:
    XpsUnzipper* unzipper_ = nullptr;  // not owned; null when nothing can be read
    uint32_t position_ = 0;
    uint8_t* copy_ = nullptr;  // owned
    uint64_t offset_ = 0;      // a stored part's bytes in the image
};

// The "ZP:" name of a part of the package that unzipper reads (malloc'd; null
// when it cannot be made).
char* xpsZipUri(const XpsUnzipper* unzipper, const char* part);

// Puts ZipFile_UriSource::Create into the byte-source registry; 0, or 2 when
// the registry cannot grow.
XGE_STATUS RegisterUriZip();
