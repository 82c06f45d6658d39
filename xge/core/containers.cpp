/*
 * Keeps array elements in one heap block of capacity times element size, and cache entries in a
 * doubly linked list. Adding to an array first goes through EnsureRoomForOne, which may lead by
 * Grow to Reallocate; the block can then move, so slot pointers taken earlier go stale. The arrays
 * rely on the count never passing the capacity. The cache evicts from the tail; Find leaves the
 * order alone, and UpdateUsage moves an entry back to the head.
 */
#include "core/containers.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

XGE_ArrayStorage::XGE_ArrayStorage(uint32_t elementSize, uint32_t capacity, uint32_t growStep,
                                   bool allocateEmpty)
    : elementSize_(elementSize), growStep_(growStep) {
    // The product of two 32-bit values fits in 64 bits, so the limit test below sees the true
    // size.
    uint64_t bytes = static_cast<uint64_t>(elementSize) * capacity;
    // With allocateEmpty a request for zero bytes still gets a one-byte block and records its
    // capacity; without it the capacity stays 0.
    if (bytes == 0 && !allocateEmpty) return;
    if (bytes > static_cast<uint64_t>(PTRDIFF_MAX)) return;
    storage_ = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
    if (storage_) capacity_ = capacity;
}

XGE_ArrayStorage::~XGE_ArrayStorage() { std::free(storage_); }

bool XGE_ArrayStorage::Reallocate(uint64_t newCapacity) {
    if (newCapacity > UINT32_MAX) return false;
    uint64_t bytes = newCapacity * elementSize_;
    if (bytes > static_cast<uint64_t>(PTRDIFF_MAX)) return false;
    // A failed realloc leaves the old block intact, so storage_ and capacity_ are changed only
    // once the result is known.
    auto* p = static_cast<uint8_t*>(std::realloc(storage_, bytes ? bytes : 1));
    if (!p) return false;
    uint64_t oldBytes = static_cast<uint64_t>(capacity_) * elementSize_;
    // realloc leaves the added bytes undefined. Going from 5 to 10 slots of 4 bytes clears bytes
    // 20 to 39.
    if (bytes > oldBytes) std::memset(p + oldBytes, 0, bytes - oldBytes);
    storage_ = p;
    capacity_ = static_cast<uint32_t>(newCapacity);
    return true;
}

bool XGE_ArrayStorage::Grow(uint32_t n) { return Reallocate(static_cast<uint64_t>(capacity_) + n); }

bool XGE_ArrayStorage::EnsureRoomForOne() {
    if (count_ < capacity_) return true;
    // A grow step of 0 would never make room; grow by one slot instead.
    return Grow(growStep_ ? growStep_ : 1);
}

// With a null src the slot keeps its present bytes: zeros if it was never used, or the remains of
// a removed element.
void* XGE_ArrayStorage::Add(const void* src) {
    if (!EnsureRoomForOne()) return nullptr;
    uint8_t* slot = Slot(count_++);
    if (src) std::memcpy(slot, src, elementSize_);
    return slot;
}

void* XGE_ArrayStorage::InsertAt(uint32_t i, const void* src) {
    if (i > count_) return nullptr;
    if (!EnsureRoomForOne()) return nullptr;
    // Source and target overlap, hence memmove. After it, slot i still holds the old element's
    // bytes, which stay there when src is null.
    if (i < count_) std::memmove(Slot(i + 1), Slot(i), static_cast<size_t>(count_ - i) * elementSize_);
    ++count_;
    uint8_t* slot = Slot(i);
    if (src) std::memcpy(slot, src, elementSize_);
    return slot;
}

void XGE_ArrayStorage::Remove(uint32_t i) {
    // The sum is taken in 64 bits so that index UINT32_MAX, which Remove(-1) produces, does not
    // wrap to 0 and start a move.
    if (static_cast<uint64_t>(i) + 1 < count_)
        std::memmove(Slot(i), Slot(i + 1), static_cast<size_t>(count_ - i - 1) * elementSize_);
    if (count_) --count_;
}

void XGE_ArrayStorage::Remove(const void* p) {
    if (!p || !storage_ || elementSize_ == 0) return;
    for (uint32_t i = 0; i < count_; ++i) {
        if (Slot(i) == p) {
            Remove(i);
            return;
        }
    }
}

XGE_List::XGE_List() : XGE_ArrayStorage(0, 0, 8, false) {}

XGE_List::XGE_List(uint32_t elementSize, uint32_t capacity, uint32_t growStep)
    : XGE_ArrayStorage(elementSize, capacity, growStep, false) {}

XGE_List::~XGE_List() = default;

void* XGE_List::Get(uint32_t i) const { return i < capacity_ && storage_ ? Slot(i) : nullptr; }

void* XGE_List::GetFirst() const { return count_ ? storage_ : nullptr; }

// Turns an address into an index by division: with 8-byte elements, 24 bytes past storage_ gives
// 3, while 20 bytes falls inside an element and gives -1.
int64_t XGE_List::IndexOf(const void* p) const {
    if (!count_ || !p || elementSize_ == 0) return -1;
    auto* b = static_cast<const uint8_t*>(p);
    if (b < storage_) return -1;
    uint64_t off = static_cast<uint64_t>(b - storage_);
    if (off % elementSize_ != 0) return -1;
    uint64_t k = off / elementSize_;
    return k < count_ ? static_cast<int64_t>(k) : -1;
}

void* XGE_List::GetNext(const void* p) const {
    int64_t k = IndexOf(p);
    return k >= 0 && k + 1 < count_ ? Slot(static_cast<uint32_t>(k + 1)) : nullptr;
}

void* XGE_List::GetPrev(const void* p) const {
    int64_t k = IndexOf(p);
    return k > 0 ? Slot(static_cast<uint32_t>(k - 1)) : nullptr;
}

void* XGE_List::GetLast() const { return count_ ? Slot(count_ - 1) : nullptr; }

XGE_DynamicArray::XGE_DynamicArray() : XGE_ArrayStorage(4, 0, 5, false) {}

XGE_DynamicArray::XGE_DynamicArray(uint32_t elementSize, uint32_t capacity, uint32_t growStep)
    : XGE_ArrayStorage(elementSize, capacity, growStep, true) {}

XGE_DynamicArray::~XGE_DynamicArray() = default;

void* XGE_DynamicArray::Get(uint32_t i) {
    if (i < capacity_) return i < count_ ? Slot(i) : nullptr;
    uint64_t step = growStep_ ? growStep_ : 1;
    // With step 5, i = 7 gives (1 + 1) * 5 = 10 slots. The result is always above i, so for i =
    // UINT32_MAX Reallocate refuses it and i + 1 below cannot wrap.
    uint64_t newCapacity = (static_cast<uint64_t>(i) / step + 1) * step;
    if (!Reallocate(newCapacity)) return nullptr;
    // Slots between the old count and i may hold removed elements; clear them.
    std::memset(Slot(count_), 0, static_cast<size_t>(i - count_) * elementSize_);
    count_ = i + 1;
    return Slot(i);
}

XGE_VectorArray::~XGE_VectorArray() = default;

XGE_CacheEntry::~XGE_CacheEntry() = default;

XGE_Cache::~XGE_Cache() { FreeAll(); }

XGE_CacheEntry* XGE_Cache::Find(uint32_t key) const {
    for (XGE_CacheEntry* e = head_; e; e = e->older)
        if (e->IsMatch(key)) return e;
    return nullptr;
}

XGE_CacheEntry* XGE_Cache::Add(uint32_t key, void* data) {
    if (XGE_CacheEntry* e = Find(key)) return e;
    auto* e = new (std::nothrow) XGE_CacheEntry(key, data);
    if (!e) return nullptr;
    e->older = head_;
    if (head_) head_->newer = e;
    head_ = e;
    if (!tail_) tail_ = e;
    ++count_;
    return e;
}

// The entry must be in this cache, because a null newer link is taken to mean the head and a null
// older link the tail. The entry is not deleted; the caller has to keep track of it.
void XGE_Cache::Unlink(XGE_CacheEntry* e) {
    if (!e) return;
    if (e->newer)
        e->newer->older = e->older;
    else
        head_ = e->older;
    if (e->older)
        e->older->newer = e->newer;
    else
        tail_ = e->newer;
    e->newer = e->older = nullptr;
    --count_;
}

void XGE_Cache::Remove(XGE_CacheEntry* e) {
    if (!e) return;
    Unlink(e);
    delete e;
}

void XGE_Cache::UpdateUsage(XGE_CacheEntry* e) {
    if (!e || e == head_) return;
    // Unlink also lowers count_, which the relinking below raises again, and clears e->newer, as
    // the head requires.
    Unlink(e);
    e->older = head_;
    if (head_) head_->newer = e;
    head_ = e;
    if (!tail_) tail_ = e;
    ++count_;
}

void XGE_Cache::FreeOldest() { Remove(tail_); }

void XGE_Cache::Free(int32_t budget) {
    int64_t freed = 0;
    while (tail_ && freed < budget) {
        // The size is read before the entry is deleted. With sizes 30, 50 and 40 from the tail and
        // a budget of 60, the sum goes 30, 80 and stops, so the last deletion may overshoot. A
        // budget of 0 deletes nothing.
        freed += tail_->size;
        FreeOldest();
    }
}

void XGE_Cache::FreeAll() {
    XGE_CacheEntry* e = head_;
    while (e) {
        // The link has to be read before the entry that holds it is deleted.
        XGE_CacheEntry* next = e->older;
        delete e;
        e = next;
    }
    head_ = tail_ = nullptr;
    count_ = 0;
}
