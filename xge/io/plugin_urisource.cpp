/*
 * Bridges host callback records to the engine's byte sources and outputs. Hosts register records
 * in two private registries, and one factory per kind, added to the general factory lists,
 * searches them at each creation. The first record whose open answers a handle wins, and the new
 * object keeps both the handle and a pointer to the registry's copy of the record. Its methods
 * then forward to the callbacks, and its destructor closes the handle.
 */
#include "io/plugin_urisource.h"

#include <cstring>
#include <new>

#include "io/plugin_registry.h"

namespace {

XGE_PluginRegistry<_URI_PLUGIN_INFO, XGE_URI_PLUGIN_TYPE> g_uriPlugins;
XGE_PluginRegistry<_DATAOUT_PLUGIN_INFO, XGE_DATAOUT_PLUGIN_TYPE> g_outputPlugins;

// The first registered record whose open answers a handle for name.
template <typename Registry>
auto OpenFirst(const Registry& registry, const char* name, void** handle) {
    *handle = nullptr;
    // Records are tried in registration order, and the search stops at the first handle, so at
    // most one handle is open afterwards and it belongs to the returned record.
    return registry.FindFirst([&](auto* r) {
        if (!r->open) return false;
        *handle = r->open(name, r->userData);
        return *handle != nullptr;
    });
}

// Open, then close again at once.
template <typename Registry>
int ProbeFirst(const Registry& registry, const char* name) {
    if (!name || !registry.Exists()) return 0;
    void* handle;
    auto* r = OpenFirst(registry, name, &handle);
    if (!r) return 0;
    // The probe really runs the host's open, so the handle has to be given back here; nothing else
    // keeps it.
    if (r->close) r->close(handle);
    return 1;
}

}  // namespace

// Registering a name again overwrites the stored copy in place, so sources already open on that
// record use the new callbacks from then on.
int xpsRegisterUriPlugin(const _URI_PLUGIN_INFO* record) { return g_uriPlugins.Register(record); }
// Unregistering frees the stored copy, which open sources still point to and use in their
// destructor, so they must be deleted first.
int xpsUnRegisterUriPlugin(const _URI_PLUGIN_INFO* record) { return g_uriPlugins.Unregister(record); }
int xpsRegisterDataOutputPlugin(const _DATAOUT_PLUGIN_INFO* record) {
    return g_outputPlugins.Register(record);
}
int xpsUnRegisterDataOutputPlugin(const _DATAOUT_PLUGIN_INFO* record) {
    return g_outputPlugins.Unregister(record);
}
_URI_PLUGIN_INFO* FindPlugin(const _URI_PLUGIN_INFO* record) { return g_uriPlugins.Find(record); }
_DATAOUT_PLUGIN_INFO* FindPlugin(const _DATAOUT_PLUGIN_INFO* record) { return g_outputPlugins.Find(record); }
void ClearUriPluginList() { g_uriPlugins.Clear(); }
void ClearDataOutPluginList() { g_outputPlugins.Clear(); }
// One factory entry serves all URI records; those registered later are found as well, because
// Create searches the registry when called.
void RegisterUriPlugin() { RegisterNewUri(&Plugin_UriSource::Create); }
void RegisterDataOutPlugin() { RegisterNewDataOutput(&Plugin_DataOutput::Create); }

Plugin_UriSource::Plugin_UriSource(const char* uri, const _URI_PLUGIN_INFO* record, void* handle)
    : record_(record), handle_(handle) {
    // The base class releases the URI with free, which is why the copy is made with strdup.
    if (uri) AdoptUri(strdup(uri));
}

Plugin_UriSource::~Plugin_UriSource() {
    if (record_ && record_->close) record_->close(handle_);
}

XGE_STATUS Plugin_UriSource::Reset() {
    if (!record_ || !record_->rewind) return XGE_STATUS_REFUSED;
    position_ = 0;
    record_->rewind(handle_);
    return XGE_STATUS_SUCCESS;
}

// The host is asked on each call; the inherited size_ is not used.
uint32_t Plugin_UriSource::Size() { return record_ && record_->size ? record_->size(handle_) : 0; }

XGE_STATUS Plugin_UriSource::Skip(uint32_t n) {
    if (n == 0 || !record_ || !record_->skip) return XGE_STATUS_REFUSED;
    if (record_->skip(handle_, n) != n) return XGE_STATUS_REFUSED;
    position_ += n;
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS Plugin_UriSource::FillBuffer(void* buffer, uint32_t length, uint32_t* count) {
    // Clearing the count first makes every refusal below report 0 bytes.
    if (count) *count = 0;
    if (!buffer || !record_ || !record_->read) return XGE_STATUS_REFUSED;
    int c = record_->read(handle_, static_cast<unsigned char*>(buffer), length);
    // The sign is tested before the cast, which would turn -1 into 4294967295. An answer of 80 for
    // a length of 64 is refused as well, leaving position_ unchanged.
    if (c <= 0 || static_cast<uint32_t>(c) > length) return XGE_STATUS_REFUSED;
    position_ += static_cast<uint32_t>(c);
    if (count) *count = static_cast<uint32_t>(c);
    return XGE_STATUS_SUCCESS;
}

// URI records have no position callback, so the offset is counted here from successful skips and
// reads.
uint32_t Plugin_UriSource::GetPosition() { return position_; }

int Plugin_UriSource::IsHandled(const char* uri) { return ProbeFirst(g_uriPlugins, uri); }

XGE_UriSource* Plugin_UriSource::Create(const char* uri) {
    if (!uri) return nullptr;
    void* handle;
    const _URI_PLUGIN_INFO* r = OpenFirst(g_uriPlugins, uri, &handle);
    if (!r) return nullptr;
    auto* s = new (std::nothrow) Plugin_UriSource(uri, r, handle);
    // Until a source exists to own the handle, it must be closed here if the allocation fails.
    if (!s && r->close) r->close(handle);
    return s;
}

Plugin_DataOutput::Plugin_DataOutput(const _DATAOUT_PLUGIN_INFO* record, void* handle)
    : record_(record), handle_(handle) {}

Plugin_DataOutput::~Plugin_DataOutput() {
    if (record_ && record_->close) record_->close(handle_);
}

XGE_STATUS Plugin_DataOutput::WriteBuffer(const void* data, uint32_t length) {
    if (!record_ || !record_->write) return XGE_STATUS_REFUSED;
    // The callback type takes a non-const pointer, hence the cast.
    auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
    return record_->write(handle_, bytes, length) ? XGE_STATUS_SUCCESS : XGE_STATUS_REFUSED;
}

XGE_STATUS Plugin_DataOutput::Seek(int32_t offset, XPS_SEEK_RELATIVE origin) {
    if (!record_ || !record_->seek) return XGE_STATUS_REFUSED;
    // A negative offset reaches the host as its unsigned equivalent, so -4 arrives as 4294967292
    // and has to be read back as signed.
    return record_->seek(handle_, static_cast<unsigned>(offset), origin) ? XGE_STATUS_SUCCESS
                                                                         : XGE_STATUS_REFUSED;
}

XGE_STATUS Plugin_DataOutput::SeekFromStart(int32_t offset) { return Seek(offset, XPS_SEEK_BEGIN); }
XGE_STATUS Plugin_DataOutput::SeekFromCurrent(int32_t offset) { return Seek(offset, XPS_SEEK_CURRENT); }
XGE_STATUS Plugin_DataOutput::SeekFromEnd(int32_t offset) { return Seek(offset, XPS_SEEK_END); }

int32_t Plugin_DataOutput::GetPosition() {
    return record_ && record_->position ? record_->position(handle_) : -1;
}

int Plugin_DataOutput::IsHandled(const char* name) { return ProbeFirst(g_outputPlugins, name); }

XGE_DataOutput* Plugin_DataOutput::Create(const char* name) {
    if (!name) return nullptr;
    void* handle;
    const _DATAOUT_PLUGIN_INFO* r = OpenFirst(g_outputPlugins, name, &handle);
    if (!r) return nullptr;
    auto* out = new (std::nothrow) Plugin_DataOutput(r, handle);
    // As for sources, a handle without an owner is closed here; otherwise the output's destructor
    // does it.
    if (!out && r->close) r->close(handle);
    return out;
}
