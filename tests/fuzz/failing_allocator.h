#pragma once
// Fails one chosen allocation of the code under test. The fuzz program links
// with -Wl,--wrap for malloc, calloc, realloc and the nothrow forms of
// operator new (project_fuzz_failing_allocation in tests/fuzz/CMakeLists.txt),
// so every such call of the program's own objects comes here; include this
// header in exactly one file of that program.
//
// FailAllocation(n) arms the calling thread: its allocation number n (0 for
// the next) returns null, the others go through. Disarm() ends it and tells
// whether the failure happened. Throwing operator new is not failed: the
// codec checks the nothrow forms and the C allocations only.
#include <cstddef>
#include <cstdint>
#include <new>

namespace fuzz {

struct AllocationCountdown {
    bool armed = false;
    bool failed = false;
    uint32_t left = 0;
};

inline thread_local AllocationCountdown t_countdown;

inline void FailAllocation(uint32_t n) { t_countdown = {true, false, n}; }

inline bool Disarm() {
    const bool failed = t_countdown.failed;
    t_countdown = {};
    return failed;
}

// True when this allocation is the one to fail.
inline bool FailThisAllocation() {
    AllocationCountdown& c = t_countdown;
    if (!c.armed) return false;
    if (c.left-- != 0) return false;
    c.armed = false;
    c.failed = true;
    return true;
}

}  // namespace fuzz

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void* __real__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t&);
void* __real__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t&);
void* __real__ZnwmSt11align_val_tRKSt9nothrow_t(size_t size, std::align_val_t, const std::nothrow_t&);
void* __real__ZnamSt11align_val_tRKSt9nothrow_t(size_t size, std::align_val_t, const std::nothrow_t&);

void* __wrap_malloc(size_t size) { return fuzz::FailThisAllocation() ? nullptr : __real_malloc(size); }
void* __wrap_calloc(size_t count, size_t size) {
    return fuzz::FailThisAllocation() ? nullptr : __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
    return fuzz::FailThisAllocation() ? nullptr : __real_realloc(block, size);
}
void* __wrap__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t& t) {
    return fuzz::FailThisAllocation() ? nullptr : __real__ZnwmRKSt9nothrow_t(size, t);
}
void* __wrap__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t& t) {
    return fuzz::FailThisAllocation() ? nullptr : __real__ZnamRKSt9nothrow_t(size, t);
}
void* __wrap__ZnwmSt11align_val_tRKSt9nothrow_t(size_t size, std::align_val_t a, const std::nothrow_t& t) {
    return fuzz::FailThisAllocation() ? nullptr : __real__ZnwmSt11align_val_tRKSt9nothrow_t(size, a, t);
}
void* __wrap__ZnamSt11align_val_tRKSt9nothrow_t(size_t size, std::align_val_t a, const std::nothrow_t& t) {
    return fuzz::FailThisAllocation() ? nullptr : __real__ZnamSt11align_val_tRKSt9nothrow_t(size, a, t);
}
}
