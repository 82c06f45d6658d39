// The counting allocator behind alloc_fail.h. The linker sends every call of
// the wrapped functions from the target's own objects here (--wrap=NAME
// turns a reference to NAME into __wrap_NAME and __real_NAME into NAME).
#include "alloc_fail.h"

#include <cstdlib>
#include <new>

// The wrapped operator new names below are those of a 64-bit size_t; the
// fuzz build is a host build.
static_assert(sizeof(size_t) == 8, "mangled names assume unsigned long");

namespace {

thread_local uint32_t t_left = 0;  // counted allocations until the failure; 0 disarmed
thread_local uint64_t t_failures = 0;

// True when this allocation is the one to fail.
bool FailNow() {
    if (t_left == 0) return false;
    if (--t_left != 0) return false;
    ++t_failures;
    return true;
}

}  // namespace

namespace fuzz {

void ArmAllocFailure(uint32_t nth) { t_left = nth; }
uint64_t AllocFailures() { return t_failures; }

}  // namespace fuzz

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
char* __real_strdup(const char* s);

void* __wrap_malloc(size_t size) { return FailNow() ? nullptr : __real_malloc(size); }
void* __wrap_calloc(size_t count, size_t size) { return FailNow() ? nullptr : __real_calloc(count, size); }
void* __wrap_realloc(void* p, size_t size) { return FailNow() ? nullptr : __real_realloc(p, size); }
char* __wrap_strdup(const char* s) { return FailNow() ? nullptr : __real_strdup(s); }

// operator new(size_t, const std::nothrow_t&) and operator new[] of the same.
void* __real__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t& tag);
void* __real__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t& tag);
void* __wrap__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t& tag) {
    return FailNow() ? nullptr : __real__ZnwmRKSt9nothrow_t(size, tag);
}
void* __wrap__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t& tag) {
    return FailNow() ? nullptr : __real__ZnamRKSt9nothrow_t(size, tag);
}
}
