#pragma once
// Byte sources and data outputs served by host plug-in records, and the two
// plug-in registries.
#include "io/XGE_DataOutput.h"
#include "io/XGE_PluginInfo.h"
#include "io/XGE_UriSource.h"

// Registration answers 1, or 0 for a null record, a wrong type, a record size
// below sizeof the record, or when no copy could be stored. A record whose
// name (compared over its 40 bytes) is registered replaces that record in
// place. Only sizeof the record is copied; the caller's record may go away.
// Replacing or removing a record while one of its sources or outputs is open
// is not allowed: they keep using the registered copy.
int xpsRegisterUriPlugin(const _URI_PLUGIN_INFO* record);
int xpsUnRegisterUriPlugin(const _URI_PLUGIN_INFO* record);
int xpsRegisterDataOutputPlugin(const _DATAOUT_PLUGIN_INFO* record);
int xpsUnRegisterDataOutputPlugin(const _DATAOUT_PLUGIN_INFO* record);
// The registered record with the record's name, or null.
_URI_PLUGIN_INFO* FindPlugin(const _URI_PLUGIN_INFO* record);
_DATAOUT_PLUGIN_INFO* FindPlugin(const _DATAOUT_PLUGIN_INFO* record);
void ClearUriPluginList();
void ClearDataOutPluginList();
// Put Plugin_UriSource::Create into the byte-source registry and
// Plugin_DataOutput::Create into the data-output registry.
void RegisterUriPlugin();
void RegisterDataOutPlugin();

class Plugin_UriSource : public XGE_UriSource {
  public:
    Plugin_UriSource(const char* uri, const _URI_PLUGIN_INFO* record, void* handle);
    ~Plugin_UriSource() override;

    XGE_STATUS Reset() override;
    uint32_t Size() override;
    // Succeeds only when the plug-in skips exactly n bytes.
    XGE_STATUS Skip(uint32_t n) override;
    // A read answering 0, a negative count or more than length fails.
    XGE_STATUS FillBuffer(void* buffer, uint32_t length, uint32_t* count) override;
    uint32_t GetPosition() override;

    // The first registered plug-in, in registration order, that opens the URI.
    static int IsHandled(const char* uri);
    static XGE_UriSource* Create(const char* uri);

  private:
    uint32_t position_ = 0;
    const _URI_PLUGIN_INFO* record_;
    void* handle_;
};

class Plugin_DataOutput : public XGE_DataOutput {
  public:
    Plugin_DataOutput(const _DATAOUT_PLUGIN_INFO* record, void* handle);
    ~Plugin_DataOutput() override;

    XGE_STATUS WriteBuffer(const void* data, uint32_t length) override;
    XGE_STATUS SeekFromStart(int32_t offset) override;
    XGE_STATUS SeekFromCurrent(int32_t offset) override;
    XGE_STATUS SeekFromEnd(int32_t offset) override;
    // -1 without a position callback.
    int32_t GetPosition() override;

    static int IsHandled(const char* name);
    static XGE_DataOutput* Create(const char* name);

  private:
    XGE_STATUS Seek(int32_t offset, XPS_SEEK_RELATIVE origin);

    const _DATAOUT_PLUGIN_INFO* record_;
    void* handle_;
};
