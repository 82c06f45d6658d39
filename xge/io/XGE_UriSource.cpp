/*
 * Holds the defaults of the byte source base class, a source over a caller's memory block, and the
 * factory list behind CreateUriSource. The memory source keeps position_ at or below size_, and
 * its arithmetic relies on that.
 */
#include "io/XGE_UriSource.h"

#include <cstdlib>
#include <cstring>

#include "core/factory_registry.h"
#include "io/File_UriSource.h"

XGE_UriSource::~XGE_UriSource() { std::free(uri_); }

XGE_STATUS XGE_UriSource::Reset() { return XGE_STATUS_NOT_PROVIDED; }
uint32_t XGE_UriSource::Size() { return size_; }
XGE_STATUS XGE_UriSource::Skip(uint32_t) { return XGE_STATUS_NOT_PROVIDED; }
XGE_STATUS XGE_UriSource::FillBuffer(void*, uint32_t, uint32_t*) { return XGE_STATUS_NOT_PROVIDED; }
uint32_t XGE_UriSource::GetPosition() { return 0; }
int XGE_UriSource::IsHandled(const char*) { return 0; }
XGE_UriSource* XGE_UriSource::Create(const char*) { return nullptr; }

// The string must come from malloc, and must not be the one already held, since that is freed
// first.
void XGE_UriSource::AdoptUri(char* uri) {
    std::free(uri_);
    uri_ = uri;
}

Memory_UriSource::Memory_UriSource(const void* block, uint32_t length)
    : block_(static_cast<const uint8_t*>(block)) {
    size_ = length;
}

XGE_STATUS Memory_UriSource::Reset() {
    position_ = 0;
    return XGE_STATUS_SUCCESS;
}

uint32_t Memory_UriSource::Size() { return size_; }

XGE_STATUS Memory_UriSource::Skip(uint32_t n) {
    // Comparing with the bytes left avoids the overflow that position_ + n could have. With size
    // 10 and position 8, a skip of 3 is refused and the position stays 8.
    if (n > size_ - position_) return XGE_STATUS_REFUSED;
    position_ += n;
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS Memory_UriSource::FillBuffer(void* buffer, uint32_t length, uint32_t* count) {
    if (!buffer || !block_) return XGE_STATUS_REFUSED;
    uint32_t left = size_ - position_;
    // A short read still succeeds: with 2 bytes left, a request for 5 copies 2, and the next call
    // copies none and is refused.
    uint32_t n = length < left ? length : left;
    if (n) std::memcpy(buffer, block_ + position_, n);
    position_ += n;
    if (count) *count = n;
    return n ? XGE_STATUS_SUCCESS : XGE_STATUS_REFUSED;
}

uint32_t Memory_UriSource::GetPosition() { return position_; }

namespace {

XGE_List* g_uriFactories = nullptr;

}  // namespace

XGE_UriSourceFactory* RegisterNewUri(XGE_UriSourceFactory factory) {
    return XGE_RegisterFactory(g_uriFactories, factory);
}

XGE_UriSource* CreateUriSource(const char* uri) {
    return XGE_AskFactories<XGE_UriSourceFactory>(g_uriFactories, uri);
}

const XGE_List* GetUriList() { return g_uriFactories; }

void ClearUriList() { XGE_ClearRegistry(g_uriFactories); }

void RegisterUriFile() { RegisterNewUri(&File_UriSource::Create); }
