#pragma once
// Allocator of the codec's large buffers. Blocks are zero-filled; aligned
// blocks start on a 64-byte boundary and keep, in the byte before them, their
// distance (1..64) from the underlying heap block. A block from AllocAligned
// goes back through FreeAligned, one from Alloc through Free; both releases
// null the caller's pointer.
#include <cstdint>

namespace VELTO {

struct Logger;

constexpr int kMemOk = 0;
constexpr int kMemNullArgument = -6;
constexpr int kMemOutOfMemory = -8;

class MemoryManager {
public:
    int Init(Logger* logger);
    // Zero-filled block of size bytes, 64-byte aligned; null and -8 on failure.
    int AllocAligned(void** block, uint32_t size);
    // -6 when block or *block is null.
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
