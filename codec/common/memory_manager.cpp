/*
 * Hands out zeroed heap blocks, either plain or aligned to 64 bytes. The aligned kind
 * over-allocates by 64 bytes and stores its offset in front of the block, which FreeAligned reads
 * to find the heap pointer again. No list of blocks is kept, so each caller has to release its
 * own.
 */
#include "common/memory_manager.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace VELTO {

namespace {
constexpr uintptr_t kAlign = 64;
}

int MemoryManager::Init(Logger* logger) {
    logger_ = logger;
    return kMemOk;
}

int MemoryManager::AllocAligned(void** block, uint32_t size) {
    if (!block) return kMemNullArgument;
    *block = nullptr;
    // In 64 bits: size + 64 wraps a 32-bit size_t for sizes near 4 GiB.
    const uint64_t total = uint64_t{size} + kAlign;
    if (total > SIZE_MAX) return kMemOutOfMemory;
    auto* raw = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(total)));
    if (!raw) return kMemOutOfMemory;
    // Always move forward by 1..64 bytes so the distance byte fits before the block.
    uintptr_t distance = kAlign - (reinterpret_cast<uintptr_t>(raw) & (kAlign - 1));
    uint8_t* aligned = raw + distance;
    // A raw address 16 past a boundary moves by 48, one already on a boundary by 64.
    aligned[-1] = static_cast<uint8_t>(distance);
    *block = aligned;
    return kMemOk;
}

int MemoryManager::FreeAligned(void** block) {
    if (!block || !*block) return kMemNullArgument;
    auto* aligned = static_cast<uint8_t*>(*block);
    // The byte in front must be intact, as it alone leads back to the heap block.
    std::free(aligned - aligned[-1]);
    *block = nullptr;
    return kMemOk;
}

int MemoryManager::Alloc(void** block, uint32_t size) {
    if (!block) return kMemNullArgument;
    *block = std::calloc(1, size ? size : 1);
    return *block ? kMemOk : kMemOutOfMemory;
}

int MemoryManager::Free(void** block) {
    if (!block || !*block) return kMemNullArgument;
    std::free(*block);
    *block = nullptr;
    return kMemOk;
}

}  // namespace VELTO
