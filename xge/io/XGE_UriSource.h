#pragma once
// Sequential byte sources named by URI, and the registry of source factories
// through which CreateUriSource finds the implementation for a URI.
#include <cstdint>

#include "geometry/XGE_Geometry.h"

class XGE_List;

class XGE_UriSource {
  public:
    XGE_UriSource() = default;
    XGE_UriSource(const XGE_UriSource&) = delete;
    XGE_UriSource& operator=(const XGE_UriSource&) = delete;
    virtual ~XGE_UriSource();

    // Rewinds to byte 0.
    virtual XGE_STATUS Reset();
    // Total length in bytes.
    virtual uint32_t Size();
    // Advances the position by n bytes.
    virtual XGE_STATUS Skip(uint32_t n);
    // Reads up to length bytes at the position and stores the number read in
    // *count (when count is not null). 0 when at least one byte was read, 1 at
    // the end or on error.
    virtual XGE_STATUS FillBuffer(void* buffer, uint32_t length, uint32_t* count);
    virtual uint32_t GetPosition();

    // The source's URI, owned by the source; null when it has none.
    const char* GetUri() const { return uri_; }

    static int IsHandled(const char* uri);
    static XGE_UriSource* Create(const char* uri);

  protected:
    // Takes over a malloc'd string (freeing any previous one).
    void AdoptUri(char* uri);

    char* uri_ = nullptr;
    uint32_t size_ = 0;
};

// A caller's memory block; the block is not owned and must outlive the source.
class Memory_UriSource : public XGE_UriSource {
  public:
    Memory_UriSource(const void* block, uint32_t length);
    XGE_STATUS Reset() override;
    uint32_t Size() override;
    XGE_STATUS Skip(uint32_t n) override;
    XGE_STATUS FillBuffer(void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t GetPosition() override;

  private:
    const uint8_t* block_;
    uint32_t position_ = 0;
};

// Makes a source for the URI, or null when the factory does not handle it.
typedef XGE_UriSource* (*XGE_UriSourceFactory)(const char* uri);

// Registers a factory; the newest registration is asked first. A factory
// already present keeps its entry and position. Answers the registry entry,
// or null when the registry cannot grow.
XGE_UriSourceFactory* RegisterNewUri(XGE_UriSourceFactory factory);
// The first source that a registered factory makes for the URI, owned by the
// caller; null when none accepts it.
XGE_UriSource* CreateUriSource(const char* uri);
// The registry in search order (null before the first registration).
const XGE_List* GetUriList();
// Deletes the registry; later registrations start a new one.
void ClearUriList();
// Registers File_UriSource::Create.
void RegisterUriFile();
