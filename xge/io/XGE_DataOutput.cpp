/*
 * Provides the output base class, whose operations answer "not provided" until overridden, an
 * stdio file output, and the list of factories that CreateDataOutput asks. The factories are plain
 * function pointers to the static Create methods, so an implementation takes part only once its
 * Create is registered.
 */
#include "io/XGE_DataOutput.h"

#include <cstdlib>

#include "core/factory_registry.h"

XGE_DataOutput::~XGE_DataOutput() { std::free(name_); }

XGE_STATUS XGE_DataOutput::WriteBuffer(const void*, uint32_t) { return XGE_STATUS_NOT_PROVIDED; }
XGE_STATUS XGE_DataOutput::SeekFromStart(int32_t) { return XGE_STATUS_NOT_PROVIDED; }
XGE_STATUS XGE_DataOutput::SeekFromCurrent(int32_t) { return XGE_STATUS_NOT_PROVIDED; }
XGE_STATUS XGE_DataOutput::SeekFromEnd(int32_t) { return XGE_STATUS_NOT_PROVIDED; }
int32_t XGE_DataOutput::GetPosition() { return 0; }
int XGE_DataOutput::IsHandled(const char*) { return 0; }
XGE_DataOutput* XGE_DataOutput::Create(const char*) { return nullptr; }

XGE_FileOutput::XGE_FileOutput(const char* path) {
    if (path) stream_ = std::fopen(path, "wb");
}

XGE_FileOutput::~XGE_FileOutput() {
    if (stream_) std::fclose(stream_);
}

XGE_STATUS XGE_FileOutput::WriteBuffer(const void* data, uint32_t length) {
    if (!stream_) return XGE_STATUS_REFUSED;
    // The stream is tested first, so even an empty write reports a file that did not open. An
    // empty write with a stream succeeds, whatever data is.
    if (length == 0) return XGE_STATUS_SUCCESS;
    if (!data) return XGE_STATUS_REFUSED;
    return std::fwrite(data, 1, length, stream_) == length ? XGE_STATUS_SUCCESS : XGE_STATUS_REFUSED;
}

XGE_STATUS XGE_FileOutput::Seek(int32_t offset, int origin) {
    if (!stream_) return XGE_STATUS_REFUSED;
    return std::fseek(stream_, offset, origin) == 0 ? XGE_STATUS_SUCCESS : XGE_STATUS_REFUSED;
}

XGE_STATUS XGE_FileOutput::SeekFromStart(int32_t offset) { return Seek(offset, SEEK_SET); }
XGE_STATUS XGE_FileOutput::SeekFromCurrent(int32_t offset) { return Seek(offset, SEEK_CUR); }
XGE_STATUS XGE_FileOutput::SeekFromEnd(int32_t offset) { return Seek(offset, SEEK_END); }

int32_t XGE_FileOutput::GetPosition() {
    if (!stream_) return -1;
    long pos = std::ftell(stream_);
    // An offset above INT32_MAX is reported as -1 because narrowing it could yield a misleading
    // position.
    return pos < 0 || pos > INT32_MAX ? -1 : static_cast<int32_t>(pos);
}

int XGE_FileOutput::IsHandled(const char*) { return 1; }

// The result is non-null even when the file could not be opened; the caller learns of that from a
// refused write or a position of -1.
XGE_DataOutput* XGE_FileOutput::Create(const char* name) { return new (std::nothrow) XGE_FileOutput(name); }

namespace {

XGE_List* g_outputFactories = nullptr;

}  // namespace

XGE_DataOutputFactory* RegisterNewDataOutput(XGE_DataOutputFactory factory) {
    return XGE_RegisterFactory(g_outputFactories, factory);
}

XGE_DataOutput* CreateDataOutput(const char* name) {
    return XGE_AskFactories<XGE_DataOutputFactory>(g_outputFactories, name);
}

const XGE_List* GetDataOutputList() { return g_outputFactories; }

void ClearDataOutputList() { XGE_ClearRegistry(g_outputFactories); }

// The file output takes any name and newer factories are asked first, so more specific factories
// must be registered after this one to be reached before it.
void RegisterFileOutput() { RegisterNewDataOutput(&XGE_FileOutput::Create); }
