#pragma once
// Failing the Nth allocation of the code under test. Targets built with
// project_fuzz(... FAIL_ALLOC) route malloc, calloc, realloc, strdup and the
// nothrow forms of operator new through a counter (linker --wrap, so only
// calls from the objects linked into the target, not from shared libraries
// such as zlib or expat). The throwing operator new is left alone: nothing
// can check its result.
//
// FAIL_ALLOC defines FUZZ_FAIL_ALLOC; without it the counter is never armed
// and the input is left whole, so one source serves both forms of a target:
//
//     fuzz::FailNthAllocation armed(fuzz::TakeAllocCounter(data, size));
//     if (fuzz::FailedDuring([&] { r = Open(...); }) && r == kOk) __builtin_trap();
#include <cstddef>
#include <cstdint>

namespace fuzz {

#if defined(FUZZ_FAIL_ALLOC)
// The Nth (1-based) counted allocation on this thread from now on answers
// null; 0 disarms.
void ArmAllocFailure(uint32_t nth);
// Failures injected on this thread since the program started.
uint64_t AllocFailures();
#else
inline void ArmAllocFailure(uint32_t) {}
inline uint64_t AllocFailures() { return 0; }
#endif

// Takes the two first bytes of the input as the counter (little end first);
// 0 when the input is shorter, and always 0 without FUZZ_FAIL_ALLOC.
inline uint32_t TakeAllocCounter(const uint8_t*& data, size_t& size) {
#if defined(FUZZ_FAIL_ALLOC)
    if (size < 2) return 0;
    const uint32_t n = data[0] | uint32_t{data[1]} << 8;
    data += 2;
    size -= 2;
    return n;
#else
    (void)data;
    (void)size;
    return 0;
#endif
}

// Arms for its lifetime.
class FailNthAllocation {
  public:
    explicit FailNthAllocation(uint32_t nth) : before_(AllocFailures()) { ArmAllocFailure(nth); }
    ~FailNthAllocation() { ArmAllocFailure(0); }
    FailNthAllocation(const FailNthAllocation&) = delete;
    FailNthAllocation& operator=(const FailNthAllocation&) = delete;
    bool Failed() const { return AllocFailures() != before_; }

  private:
    uint64_t before_;
};

// True when an allocation failed during `call`; a call that reports success
// after one of its allocations failed hides the failure from its caller.
template <typename Call>
bool FailedDuring(Call&& call) {
    const uint64_t before = AllocFailures();
    call();
    return AllocFailures() != before;
}

}  // namespace fuzz
