#pragma once
// Seekable output streams and the registry of output factories through which
// CreateDataOutput finds the implementation for a name.
#include <cstdint>
#include <cstdio>

#include "geometry/XGE_Geometry.h"

class XGE_List;

class XGE_DataOutput {
  public:
    XGE_DataOutput() = default;
    XGE_DataOutput(const XGE_DataOutput&) = delete;
    XGE_DataOutput& operator=(const XGE_DataOutput&) = delete;
    virtual ~XGE_DataOutput();

    // 0 when all length bytes were written, 1 otherwise.
    virtual XGE_STATUS WriteBuffer(const void* data, uint32_t length);
    virtual XGE_STATUS SeekFromStart(int32_t offset);
    virtual XGE_STATUS SeekFromCurrent(int32_t offset);
    virtual XGE_STATUS SeekFromEnd(int32_t offset);
    virtual int32_t GetPosition();

    static int IsHandled(const char* name);
    static XGE_DataOutput* Create(const char* name);

  protected:
    char* name_ = nullptr;  // owned; no output of this engine sets it
};

// Output to a file opened with mode "wb".
class XGE_FileOutput : public XGE_DataOutput {
  public:
    // The stream stays null when the file cannot be opened; every write then fails.
    explicit XGE_FileOutput(const char* path);
    ~XGE_FileOutput() override;

    XGE_STATUS WriteBuffer(const void* data, uint32_t length) override;
    XGE_STATUS SeekFromStart(int32_t offset) override;
    XGE_STATUS SeekFromCurrent(int32_t offset) override;
    XGE_STATUS SeekFromEnd(int32_t offset) override;
    // -1 without a stream.
    int32_t GetPosition() override;

    bool IsOpen() const { return stream_ != nullptr; }

    // Any name is accepted.
    static int IsHandled(const char* name);
    static XGE_DataOutput* Create(const char* name);

  private:
    XGE_STATUS Seek(int32_t offset, int origin);

    FILE* stream_ = nullptr;
};

typedef XGE_DataOutput* (*XGE_DataOutputFactory)(const char* name);

// Registers a factory; the newest registration is asked first; a factory
// already present keeps its entry. Null when the registry cannot grow.
XGE_DataOutputFactory* RegisterNewDataOutput(XGE_DataOutputFactory factory);
// The first output that a registered factory makes for the name, owned by the
// caller; null when none does.
XGE_DataOutput* CreateDataOutput(const char* name);
// The registry in search order (null before the first registration).
const XGE_List* GetDataOutputList();
void ClearDataOutputList();
// Registers XGE_FileOutput::Create.
void RegisterFileOutput();
