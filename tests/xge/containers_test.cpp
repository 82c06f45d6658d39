/*
 * Drives the growable list, the array that enlarges itself on access, and the recency-ordered
 * cache, and compares every outcome with literal values. Contents and Keys flatten a container
 * into a vector by the same pointer walks that are under test, so a broken link or walk shows up
 * in many tests at once. The containers hand out raw slot or entry addresses, which the tests
 * write through or compare. Expected capacities follow from the constructor's grow step, so a
 * changed argument means recomputing them.
 */
#include "core/containers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Slots are read as int32_t, so the list must have been built with element size 4. The walk ends
// at the null from GetNext, which leaves out unused slots between Count and Capacity.
std::vector<int32_t> Contents(const XGE_List& l) {
    std::vector<int32_t> v;
    for (void* p = l.GetFirst(); p; p = l.GetNext(p)) v.push_back(*static_cast<int32_t*>(p));
    return v;
}

// A failed ASSERT returns from this helper only; the calling test carries on with a shorter list.
void AddAll(XGE_List& l, std::initializer_list<int32_t> values) {
    for (int32_t v : values) ASSERT_NE(l.Add(&v), nullptr);
}

}  // namespace

TEST(List, DefaultAndEmpty) {
    XGE_List l;
    EXPECT_EQ(l.ElementSize(), 0u);
    EXPECT_EQ(l.GrowStep(), 8u);
    EXPECT_EQ(l.Capacity(), 0u);
    EXPECT_EQ(l.Get(0), nullptr);
    EXPECT_EQ(l.GetFirst(), nullptr);
    EXPECT_EQ(l.GetLast(), nullptr);
}

TEST(List, CapacityZeroGrowsByStepOnFirstAdd) {
    XGE_List l(4, 0, 3);
    EXPECT_EQ(l.Get(0), nullptr);
    int32_t v = 7;
    void* slot = l.Add(&v);
    ASSERT_NE(slot, nullptr);
    // Growth from capacity 0 by step 3 gives 3 slots, of which one is used.
    EXPECT_EQ(l.Capacity(), 3u);
    EXPECT_EQ(l.Count(), 1u);
    EXPECT_EQ(*static_cast<int32_t*>(slot), 7);
}

// The list bounds Get by capacity, not by Count: with one element in four slots, index 3 still
// answers and index 4 does not. XGE_DynamicArray differs here and answers null from Count up to
// its capacity.
TEST(List, GetBetweenCountAndCapacityAnswersUnusedSlot) {
    XGE_List l(4, 4, 4);
    AddAll(l, {1});
    EXPECT_NE(l.Get(1), nullptr);
    EXPECT_NE(l.Get(3), nullptr);
    EXPECT_EQ(l.Get(4), nullptr);
    EXPECT_EQ(l[1], l.Get(1));
}

// A null source takes a slot without giving it a value, so only addresses and the count are
// checked, not the contents.
TEST(List, NullSourceReservesSlot) {
    XGE_List l(4, 2, 2);
    void* a = l.Add(nullptr);
    void* b = l.InsertAt(0, nullptr);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, l.Get(0));
    EXPECT_EQ(l.Count(), 2u);
}

// The three elements fill capacity 3 in the first cases, so the insertion has to enlarge the block
// and shift the tail: index 1 in 1, 2, 3 moves 2 and 3 up and gives 1, 9, 2, 3.
TEST(List, InsertAtCases) {
    struct Case {
        const char* name;
        uint32_t capacity;
        std::initializer_list<int32_t> start;
        uint32_t index;
        std::vector<int32_t> expect;
    };
    const Case cases[] = {
        {"index 0 on full list", 3, {1, 2, 3}, 0, {9, 1, 2, 3}},
        {"middle of full list", 3, {1, 2, 3}, 1, {1, 9, 2, 3}},
        {"at count appends", 3, {1, 2, 3}, 3, {1, 2, 3, 9}},
        {"middle with room", 8, {1, 2, 3}, 2, {1, 2, 9, 3}},
        {"empty list", 0, {}, 0, {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XGE_List l(4, c.capacity, 2);
        AddAll(l, c.start);
        int32_t v = 9;
        void* slot = l.InsertAt(c.index, &v);
        ASSERT_NE(slot, nullptr);
        // The address is compared after the insertion, because growth may move the block; the
        // returned slot must lie in the current one.
        EXPECT_EQ(slot, l.Get(c.index));
        EXPECT_EQ(Contents(l), c.expect);
    }
}

// Free capacity does not help: with two elements, index 2 would append, while index 3 would leave
// a gap and is refused.
TEST(List, InsertPastCountIsRefused) {
    XGE_List l(4, 8, 2);
    AddAll(l, {1, 2});
    int32_t v = 9;
    EXPECT_EQ(l.InsertAt(3, &v), nullptr);
    EXPECT_EQ(Contents(l), (std::vector<int32_t>{1, 2}));
}

// An index past the end is not ignored: Remove(10) on 1, 2, 3, 4 still drops the 4. On an empty
// list the count stays at 0 instead of wrapping.
TEST(List, RemoveCases) {
    struct Case {
        const char* name;
        uint32_t index;
        std::vector<int32_t> expect;
    };
    const Case cases[] = {
        {"first", 0, {2, 3, 4}},
        {"middle", 1, {1, 3, 4}},
        {"count - 1 only decrements", 3, {1, 2, 3}},
        {"past count only decrements", 10, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XGE_List l(4, 2, 2);
        AddAll(l, {1, 2, 3, 4});
        l.Remove(c.index);
        EXPECT_EQ(Contents(l), c.expect);
    }
    XGE_List empty(4, 2, 2);
    empty.Remove(0);
    EXPECT_EQ(empty.Count(), 0u);
}

// Unlike the index form, an address that is not a used element changes nothing, whether it lies
// outside the block or at an unused slot inside it.
TEST(List, RemoveByAddress) {
    XGE_List l(4, 2, 2);
    AddAll(l, {1, 2, 3});
    l.Remove(static_cast<const void*>(l.Get(1)));
    EXPECT_EQ(Contents(l), (std::vector<int32_t>{1, 3}));
    int32_t outside = 0;
    l.Remove(static_cast<const void*>(&outside));
    l.Remove(static_cast<const void*>(l.Get(2)));  // unused slot
    EXPECT_EQ(Contents(l), (std::vector<int32_t>{1, 3}));
}

TEST(List, WalkAfterRemovingOnlyElement) {
    XGE_List l(4, 1, 1);
    AddAll(l, {5});
    void* p = l.GetFirst();
    l.Remove(0);
    EXPECT_EQ(l.GetFirst(), nullptr);
    EXPECT_EQ(l.GetLast(), nullptr);
    // The old pointer is passed in after its element has gone. With no elements left there is no
    // neighbour in either direction, so both steps must answer null.
    EXPECT_EQ(l.GetNext(p), nullptr);
    EXPECT_EQ(l.GetPrev(p), nullptr);
}

// Only addresses of used elements have neighbours. Slot 3 is allocated but unused, so stepping
// back from it gives null rather than the last element.
TEST(List, PointerWalkBounds) {
    XGE_List l(4, 4, 4);
    AddAll(l, {1, 2, 3});
    auto* first = static_cast<int32_t*>(l.GetFirst());
    EXPECT_EQ(l.GetPrev(first), nullptr);
    EXPECT_EQ(l.GetPrev(first + 2), first + 1);
    EXPECT_EQ(l.GetNext(first + 2), nullptr);
    EXPECT_EQ(l.GetNext(first - 1), nullptr);
    EXPECT_EQ(l.GetNext(first + 3), nullptr);  // unused slot
    EXPECT_EQ(l.GetPrev(first + 3), nullptr);
    EXPECT_EQ(l.GetLast(), first + 2);
    std::vector<int32_t> back;
    for (void* p = l.GetLast(); p; p = l.GetPrev(p)) back.push_back(*static_cast<int32_t*>(p));
    EXPECT_EQ(back, (std::vector<int32_t>{3, 2, 1}));
}

// Starting at capacity 0 with step 3, 1000 elements need repeated growth, and the earlier ones
// must survive it in order.
TEST(List, ManyElementsKeepOrder) {
    XGE_List l(8, 0, 3);
    for (uint64_t i = 0; i < 1000; ++i) ASSERT_NE(l.Add(&i), nullptr);
    ASSERT_EQ(l.Count(), 1000u);
    uint64_t expect = 0;
    for (void* p = l.GetFirst(); p; p = l.GetNext(p)) EXPECT_EQ(*static_cast<uint64_t*>(p), expect++);
    EXPECT_EQ(expect, 1000u);
}

TEST(List, GrowthThatCannotBeSizedLeavesListUnchanged) {
    // Capacity x element size beyond any address space: growth must fail
    // cleanly instead of wrapping around.
    XGE_List l(0xffffffffu, 0, 0xffffffffu);
    // Multiplied in 32 bits, 0xffffffff by 0xffffffff would come out as 1 and look like a tiny
    // request, so the size has to be worked out in a wider type.
    EXPECT_EQ(l.Add(nullptr), nullptr);
    EXPECT_EQ(l.InsertAt(0, nullptr), nullptr);
    EXPECT_EQ(l.Count(), 0u);
    EXPECT_EQ(l.Capacity(), 0u);
    XGE_List small(4, 2, 2);
    AddAll(small, {1, 2});
    EXPECT_FALSE(small.Grow(0xffffffffu));
    EXPECT_EQ(small.Capacity(), 2u);
    EXPECT_EQ(Contents(small), (std::vector<int32_t>{1, 2}));
}

TEST(DynamicArray, Defaults) {
    XGE_DynamicArray a;
    EXPECT_EQ(a.ElementSize(), 4u);
    EXPECT_EQ(a.GrowStep(), 5u);
    EXPECT_EQ(a.Capacity(), 0u);
}

// An index at or past the capacity raises it to the next multiple of the step above that index,
// (index / 5 + 1) * 5: index 7 gives 10, 14 gives 15 and 15 gives 20. The initial capacity only
// decides whether enlargement happens.
TEST(DynamicArray, GetEnlargementTable) {
    struct Case {
        uint32_t initialCapacity;
        uint32_t index;
        uint32_t capacityAfter;
    };
    const Case cases[] = {
        {0, 7, 10}, {0, 10, 15}, {5, 5, 10}, {10, 10, 15}, {0, 0, 5}, {5, 14, 15}, {5, 15, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "capacity " << c.initialCapacity << " index " << c.index);
        XGE_DynamicArray a(4, c.initialCapacity, 5);
        void* slot = a.Get(c.index);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(a.Capacity(), c.capacityAfter);
        EXPECT_EQ(a.Count(), c.index + 1);
        EXPECT_EQ(*static_cast<int32_t*>(slot), 0);  // new slots are cleared
        // The index is now below Count, so a second Get must return the same slot without
        // enlarging again.
        EXPECT_EQ(a.Get(c.index), slot);
    }
}

TEST(DynamicArray, GetBetweenCountAndCapacityIsNull) {
    XGE_DynamicArray a(4, 5, 5);
    int32_t v = 3;
    a.Add(&v);
    EXPECT_NE(a.Get(0), nullptr);
    // Enlargement starts only at the capacity. Indexes 1 to 4 are allocated but unused, so Get
    // answers null and leaves Count alone.
    EXPECT_EQ(a.Get(1), nullptr);
    EXPECT_EQ(a.Get(4), nullptr);
    EXPECT_EQ(a.Capacity(), 5u);
    EXPECT_EQ(a.Count(), 1u);
}

TEST(DynamicArray, EnlargementKeepsElementsAndClearsRemovedSlots) {
    XGE_DynamicArray a(4, 5, 5);
    for (int32_t v : {1, 2, 3, 4}) a.Add(&v);
    a.Remove(3u);  // slot 3 still holds 4
    // Index 7 raises the count from 3 to 8, which brings slot 3 back into use. Clearing must
    // therefore start at the old count, not at the old capacity of 5, or the stale 4 would
    // reappear.
    ASSERT_NE(a.Get(7), nullptr);
    EXPECT_EQ(a.Count(), 8u);
    EXPECT_EQ(*static_cast<int32_t*>(a.Get(0)), 1);
    EXPECT_EQ(*static_cast<int32_t*>(a.Get(2)), 3);
    EXPECT_EQ(*static_cast<int32_t*>(a.Get(3)), 0);
}

// The elements are themselves pointers, so Add takes the address of a pointer and Get returns the
// address of the slot holding it, hence the void** casts.
TEST(DynamicArray, ListOperations) {
    XGE_VectorArray a(sizeof(void*), 0, 5);
    int x = 0, y = 0;
    void* px = &x;
    void* py = &y;
    ASSERT_NE(a.Add(&px), nullptr);
    ASSERT_NE(a.InsertAt(0, &py), nullptr);
    EXPECT_EQ(*static_cast<void**>(a.Get(0)), py);
    EXPECT_EQ(*static_cast<void**>(a.Get(1)), px);
    a.Remove(0);
    EXPECT_EQ(a.Count(), 1u);
    EXPECT_EQ(*static_cast<void**>(a.Get(0)), px);
}

// The two arrays fail at different steps. For the first the new capacity still fits 32 bits, but
// the byte size cannot be allocated; for the second the capacity itself would be 0x100000000,
// which wraps to 0.
TEST(DynamicArray, EnlargementBeyondAddressSpaceFails) {
    XGE_DynamicArray a(0xffffffffu, 0, 5);
    EXPECT_EQ(a.Get(0xfffffff0u), nullptr);
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.Capacity(), 0u);
    XGE_DynamicArray b(4, 0, 0x80000000u);
    EXPECT_EQ(b.Get(0xffffffffu), nullptr);  // next multiple of the step exceeds 32 bits
    EXPECT_EQ(b.Capacity(), 0u);
}

namespace {

// Lists the keys from newest to oldest. The second walk starts at the tail and inserts at the
// front, so both vectors match only if the links agree in both directions.
std::vector<uint32_t> Keys(const XGE_Cache& c) {
    std::vector<uint32_t> v;
    for (XGE_CacheEntry* e = c.Head(); e; e = e->older) v.push_back(e->key);
    std::vector<uint32_t> back;
    for (XGE_CacheEntry* e = c.Tail(); e; e = e->newer) back.insert(back.begin(), e->key);
    EXPECT_EQ(v, back) << "newer/older links disagree";
    EXPECT_EQ(static_cast<size_t>(c.Count()), v.size());
    return v;
}

}  // namespace

TEST(Cache, AddFindAndOrder) {
    XGE_Cache c;
    int a = 0, b = 0;
    XGE_CacheEntry* e1 = c.Add(1, &a);
    XGE_CacheEntry* e2 = c.Add(2, &b);
    ASSERT_NE(e1, nullptr);
    ASSERT_NE(e2, nullptr);
    EXPECT_EQ(e1->size, 0);
    EXPECT_EQ(Keys(c), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(c.Find(1), e1);
    EXPECT_EQ(c.Find(3), nullptr);
}

TEST(Cache, AddExistingKeyReturnsOlderEntry) {
    XGE_Cache c;
    int a = 0, b = 0;
    XGE_CacheEntry* e1 = c.Add(7, &a);
    c.Add(8, &b);
    // Adding a known key neither replaces the data nor counts as a use: key 7 stays at the tail.
    // Moving it to the head takes UpdateUsage.
    EXPECT_EQ(c.Add(7, &b), e1);
    EXPECT_EQ(e1->data, &a);
    EXPECT_EQ(Keys(c), (std::vector<uint32_t>{8, 7}));
}

// Adding 1 to 4 leaves the order 4, 3, 2, 1, so key 1 is the tail when it is first moved. Head,
// middle and tail are covered separately because each changes different neighbour links.
TEST(Cache, UnlinkRemoveUpdateUsage) {
    XGE_Cache c;
    for (uint32_t k : {1u, 2u, 3u, 4u}) c.Add(k, nullptr);
    c.UpdateUsage(c.Find(1));  // tail to head
    EXPECT_EQ(Keys(c), (std::vector<uint32_t>{1, 4, 3, 2}));
    c.UpdateUsage(c.Find(1));  // head: no change
    c.UpdateUsage(nullptr);
    c.UpdateUsage(c.Find(3));  // middle
    EXPECT_EQ(Keys(c), (std::vector<uint32_t>{3, 1, 4, 2}));
    c.Remove(c.Find(3));  // head
    c.Remove(c.Find(2));  // tail
    c.Remove(nullptr);
    EXPECT_EQ(Keys(c), (std::vector<uint32_t>{1, 4}));
    XGE_CacheEntry* e = c.Find(4);
    // Unlink takes the entry out of the chain and the count but does not free it, so the caller
    // deletes it afterwards. Remove needs no such delete.
    c.Unlink(e);
    delete e;
    c.Unlink(nullptr);
    EXPECT_EQ(Keys(c), (std::vector<uint32_t>{1}));
    c.FreeOldest();
    EXPECT_EQ(Keys(c), (std::vector<uint32_t>{}));
    EXPECT_EQ(c.Head(), nullptr);
    EXPECT_EQ(c.Tail(), nullptr);
    c.FreeOldest();
    EXPECT_EQ(c.Count(), 0);
}

// The budget is the amount to free, not the amount to keep. Entries go from the oldest on until
// the sum of their sizes reaches it: with budget 11 and sizes 5, 5, 5 the sums 5 and 10 fall
// short, so the third goes too.
TEST(Cache, FreeByBudget) {
    struct Case {
        int32_t budget;
        std::vector<int32_t> sizes;  // oldest first
        size_t remaining;
    };
    const Case cases[] = {
        {0, {5, 5, 5}, 3},   // budget 0 deletes nothing
        {1, {0, 0, 5}, 0},   // zero sizes never reach the budget
        {1, {0, 5, 5}, 1},   // at least one entry, stops once the budget is met
        {10, {5, 5, 5}, 1},  // 5 < 10 goes on, 10 stops
        {11, {5, 5, 5}, 0}, {100, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "budget " << c.budget);
        XGE_Cache cache;
        uint32_t key = 0;
        // Add starts an entry at size 0, so the size is set on the returned entry. Keys rise with
        // each addition, which makes key - 1 the newest.
        for (int32_t s : c.sizes) cache.Add(key++, nullptr)->size = s;
        cache.Free(c.budget);
        EXPECT_EQ(Keys(cache).size(), c.remaining);
        // Survivors are the newest entries.
        if (c.remaining) {
            EXPECT_EQ(cache.Head()->key, key - 1);
        }
    }
}

TEST(Cache, FreeAllEmpties) {
    XGE_Cache c;
    for (uint32_t k = 0; k < 10; ++k) c.Add(k, nullptr);
    c.FreeAll();
    EXPECT_EQ(c.Count(), 0);
    EXPECT_EQ(c.Head(), nullptr);
    // The emptied cache must stay usable; a single new entry is both head and tail.
    EXPECT_NE(c.Add(1, nullptr), nullptr);
    EXPECT_EQ(c.Tail(), c.Head());
}
