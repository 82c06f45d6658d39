#pragma once
// The bridge's byte buffers: a part's bytes, and a parts-cache entry.
#include <cstdint>

// A heap block from array new and its length; no terminating zero.
struct CmByteArray {
    uint8_t* data = nullptr;
    int32_t length = 0;
};

inline void FreeBytes(CmByteArray* bytes) {
    delete[] bytes->data;
    bytes->data = nullptr;
    bytes->length = 0;
}

// One parts-cache entry, keyed by the path it was requested under.
struct CMPathByteArray {
    uint8_t* data = nullptr;
    int32_t length = 0;
    int32_t references = 0;
    char* path = nullptr;
    // Dropped from the cache while referenced: freed by the last release.
    bool detached = false;
};
