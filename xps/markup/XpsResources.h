#pragma once
// Recorded resources of page markup: each top-level child of a
// ResourceDictionary kept as markup text under its x:Key, and replayed where
// a "{StaticResource key}" value refers to it.
#include <cstdint>

#include "io/XGE_UriSource.h"

class ResourceDictionary;
class XGE_List;

// Deletes a scope's records, last first (up to a null entry), then the list.
void xpsDeleteDictionaryList(XGE_List* list);

// Reads a record's markup from the start.
class DictionaryUriSource : public XGE_UriSource {
  public:
    explicit DictionaryUriSource(ResourceDictionary* record) : record_(record) {}
    XGE_STATUS Reset() override;
    XGE_STATUS Skip(uint32_t n) override;
    XGE_STATUS FillBuffer(void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t GetPosition() override;

  private:
    ResourceDictionary* record_;
};

class ResourceDictionary {
  public:
    // A null source gives the record a DictionaryUriSource over itself.
    explicit ResourceDictionary(XGE_UriSource* source = nullptr);
    ~ResourceDictionary();
    ResourceDictionary(const ResourceDictionary&) = delete;
    ResourceDictionary& operator=(const ResourceDictionary&) = delete;

    // Appends text as it stands; false when the buffer cannot grow.
    bool AddTextToBuffer(const char* text);
    // Appends a value with "&", "<", ">" and '"' written as references.
    bool AddEscaped(const char* value);
    // "<name a="v" ...>": x:Key names the record and is not written.
    bool AddXmlTagStart(const char* name, const char** attributes);
    bool AddXmlTagEnd(const char* name);
    void SetName(const char* key);
    // Keeps the path up to and including its last "/" or backslash.
    void SetUriPath(const char* path);
    void SetBaseFolder(const char* folder);
    XGE_UriSource* GetUriSource() { return source; }

    char* buffer = nullptr;
    char* name = nullptr;
    uint32_t capacity = 0;
    uint32_t position = 0;
    uint32_t length = 0;
    XGE_UriSource* source = nullptr;  // owned
    char* folder = nullptr;
    char* baseFolder = nullptr;
    bool replaying = false;  // a replay of this record is running

  private:
    bool Append(const char* text, uint32_t n);
};
