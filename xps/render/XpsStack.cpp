/*
 * Keeps items as raw bytes of one fixed size, so that the pointer and 32-bit stacks share their
 * growth, push and peek code and differ in the type they copy in and out. top_ is the index of the
 * top item, -1 when empty.
 */
#include "render/XpsStack.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr uint32_t kInitialItems = 10;
constexpr uint32_t kGrowItems = 5;
}  // namespace

Stack::Stack(uint32_t itemSize) : itemSize_(itemSize) {
    items_ = static_cast<uint8_t*>(std::calloc(kInitialItems, itemSize));
    if (items_) capacity_ = kInitialItems;
}

Stack::~Stack() { std::free(items_); }

bool Stack::PushBytes(const void* item) {
    // With 10 entries, the eleventh push finds top_ + 1 = 10 and grows the block to 15. If the
    // constructor's calloc failed, capacity_ is 0 and the first push allocates 5 entries from
    // null.
    if (uint32_t(top_ + 1) >= capacity_) {
        const uint64_t grown = uint64_t(capacity_) + kGrowItems;
        if (grown * itemSize_ > 0x7fffffffu) return false;
        auto* p = static_cast<uint8_t*>(std::realloc(items_, size_t(grown * itemSize_)));
        if (!p) return false;
        items_ = p;
        capacity_ = uint32_t(grown);
    }
    ++top_;
    std::memcpy(items_ + size_t(top_) * itemSize_, item, itemSize_);
    return true;
}

void Stack::TopBytes(void* out, bool pop) {
    // A stored 0 and an empty stack read the same, so callers that must tell them apart test
    // IsEmpty first.
    if (top_ < 0) {
        std::memset(out, 0, itemSize_);
        return;
    }
    std::memcpy(out, items_ + size_t(top_) * itemSize_, itemSize_);
    if (pop) --top_;
}

const void* Stack::ItemAt(int index) const {
    if (index < 0 || index > top_) return nullptr;
    return items_ + size_t(index) * itemSize_;
}

void* PtrStack::Pop() {
    void* p;
    TopBytes(&p, true);
    return p;
}

void* PtrStack::Top() {
    void* p;
    TopBytes(&p, false);
    return p;
}

void* PtrStack::Get(int index) const {
    const void* at = ItemAt(index);
    void* p = nullptr;
    if (at) std::memcpy(&p, at, sizeof p);
    return p;
}

int32_t ValStack::Pop() {
    int32_t v;
    TopBytes(&v, true);
    return v;
}

int32_t ValStack::Top() {
    int32_t v;
    TopBytes(&v, false);
    return v;
}

int32_t ValStack::Get(int index) const {
    const void* at = ItemAt(index);
    int32_t v = 0;
    if (at) std::memcpy(&v, at, sizeof v);
    return v;
}
