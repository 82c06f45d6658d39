#pragma once
// Allocator of the codec's large buffers. Blocks are zero-filled; aligned
// blocks start on a 64-byte boundary and keep, in the byte before them, their
// distance (1..64) from the underlying heap block. A block from AllocAligned
// goes back through FreeAligned, one from Alloc through Free; both releases
// null the caller's pointer.
#include <cstdint>

#include "vyxvelto.h"

namespace VELTO {

struct Logger;

constexpr int kMemOk = kResultOk;
constexpr int kMemNullArgument = kResultNull;
constexpr int kMemOutOfMemory = kResultOutOfMemory;

class MemoryManager {
public:
    int Init(Logger* logger);
    // Zero-filled block of size bytes, 64-byte aligned; null and kMemOutOfMemory on failure.
    int AllocAligned(void** block, uint32_t size);
    // kMemNullArgument when block or *block is null.
    int FreeAligned(void** block);
    int Alloc(void** block, uint32_t size);
    int Free(void** block);

    template <typename T>
    int AllocAligned(T** block, uint32_t size) {
        void* p = nullptr;
        int r = AllocAligned(&p, size);
        *block = static_cast<T*>(p);
        return r;
    }
    template <typename T>
    int FreeAligned(T** block) {
        if (!block) return kMemNullArgument;
        void* p = *block;
        int r = FreeAligned(&p);
        *block = static_cast<T*>(p);
        return r;
    }

    Logger* logger() const { return logger_; }

private:
    Logger* logger_ = nullptr;
};

}  // namespace VELTO
