#pragma once
// The engine's containers: XGE_List (growable array of fixed-size elements
// stored by value), XGE_DynamicArray (the same storage with an accessor that
// enlarges on demand) and XGE_Cache (keyed list, newest first).
//
// Elements are moved with byte copies, so element types must be movable by
// bytes. No locking. Growth that cannot be satisfied leaves the container
// unchanged and is reported by a null result (Add, InsertAt, an enlarging Get)
// or false (Grow).
#include <cstdint>

// Shared storage of XGE_List and XGE_DynamicArray; not used on its own.
class XGE_ArrayStorage {
  public:
    XGE_ArrayStorage(const XGE_ArrayStorage&) = delete;
    XGE_ArrayStorage& operator=(const XGE_ArrayStorage&) = delete;

    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t ElementSize() const { return elementSize_; }
    uint32_t GrowStep() const { return growStep_; }

    // Adds n slots to the capacity. False (nothing changed) when the new size
    // does not fit or cannot be allocated.
    bool Grow(uint32_t n);
    // Appends a slot and copies ElementSize() bytes from src into it unless src
    // is null. Answers the slot, or null when the array was full and could not grow.
    void* Add(const void* src);
    // Inserts a slot at i (0 <= i <= count), moving later elements up; copies
    // src into it unless null. Null for i > count or when growth fails.
    void* InsertAt(uint32_t i, const void* src);
    // Removes element i, moving later elements down. An index at or past the
    // count only decrements a non-zero count.
    void Remove(uint32_t i);
    void Remove(int i) { Remove(static_cast<uint32_t>(i)); }
    // Removes the used element whose address is p; no effect when none is.
    void Remove(const void* p);

  protected:
    XGE_ArrayStorage(uint32_t elementSize, uint32_t capacity, uint32_t growStep, bool allocateEmpty);
    ~XGE_ArrayStorage();

    uint8_t* Slot(uint32_t i) const { return storage_ + static_cast<uint64_t>(i) * elementSize_; }
    // Reallocates to newCapacity slots; new slots are zero-filled.
    bool Reallocate(uint64_t newCapacity);
    bool EnsureRoomForOne();

    uint32_t elementSize_;
    uint32_t growStep_;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    uint8_t* storage_ = nullptr;
};

class XGE_List : public XGE_ArrayStorage {
  public:
    // Element size 0, grow step 8, no storage.
    XGE_List();
    // Allocates elementSize x capacity bytes when that is non-zero.
    XGE_List(uint32_t elementSize, uint32_t capacity, uint32_t growStep);
    virtual ~XGE_List();

    // Slot i when i < capacity, in use or not; null beyond.
    void* Get(uint32_t i) const;
    void* operator[](uint32_t i) const { return Get(i); }
    void* GetFirst() const;
    // The element after p; null at the last element or for p outside the used elements.
    void* GetNext(const void* p) const;
    // The element before p; null at the first element or for p outside the used elements.
    void* GetPrev(const void* p) const;
    void* GetLast() const;

  private:
    // Index of the used element at address p, or -1.
    int64_t IndexOf(const void* p) const;
};

class XGE_DynamicArray : public XGE_ArrayStorage {
  public:
    // Element size 4, grow step 5, no storage.
    XGE_DynamicArray();
    XGE_DynamicArray(uint32_t elementSize, uint32_t capacity, uint32_t growStep);
    virtual ~XGE_DynamicArray();

    // i < capacity: slot i when i < count, else null. i >= capacity: enlarges
    // to the smallest multiple of the grow step above i, sets the count to
    // i + 1 and answers slot i (null, array unchanged, when that fails).
    // Slots brought into use by enlargement are zero-filled.
    void* Get(uint32_t i);
    void* operator[](uint32_t i) { return Get(i); }
};

// Frees only its own storage, never what the elements point to.
class XGE_VectorArray : public XGE_DynamicArray {
  public:
    using XGE_DynamicArray::XGE_DynamicArray;
    ~XGE_VectorArray() override;
};

class XGE_CacheEntry {
  public:
    XGE_CacheEntry(uint32_t key, void* data) : key(key), data(data) {}
    virtual ~XGE_CacheEntry();
    bool IsMatch(uint32_t k) const { return key == k; }

    uint32_t key;
    void* data;  // not owned
    XGE_CacheEntry* newer = nullptr;
    XGE_CacheEntry* older = nullptr;
    int32_t size = 0;  // weight for XGE_Cache::Free
};

// Owns its entries, not their data.
class XGE_Cache {
  public:
    XGE_Cache() = default;
    ~XGE_Cache();
    XGE_Cache(const XGE_Cache&) = delete;
    XGE_Cache& operator=(const XGE_Cache&) = delete;

    XGE_CacheEntry* Find(uint32_t key) const;
    // The existing entry for key (data not replaced), else a new head entry;
    // null when the entry cannot be allocated.
    XGE_CacheEntry* Add(uint32_t key, void* data);
    void Unlink(XGE_CacheEntry* entry);
    void Remove(XGE_CacheEntry* entry);
    void UpdateUsage(XGE_CacheEntry* entry);
    void FreeOldest();
    // Deletes entries from the tail while the sizes deleted so far sum below budget.
    void Free(int32_t budget);
    void FreeAll();

    XGE_CacheEntry* Head() const { return head_; }
    XGE_CacheEntry* Tail() const { return tail_; }
    int32_t Count() const { return count_; }

  private:
    XGE_CacheEntry* head_ = nullptr;
    XGE_CacheEntry* tail_ = nullptr;
    int32_t count_ = 0;
};
