// Heap use of the frame loop: after the first IDR picture of a stream the
// encoder allocates nothing per frame. Every malloc, calloc, realloc and
// operator new of the process is counted (this program replaces them, so it
// is not built with the sanitizers).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "encoder/encoder_impl.h"

// The C library's own entry points. The replacements below must call these, as a call to malloc
// from inside malloc would recurse without end.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {
// Set to zero before any code runs, so allocations made during program start are counted as well.
unsigned long g_allocations = 0;
}

extern "C" void* malloc(size_t n) {
    ++g_allocations;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size) {
    ++g_allocations;
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n) {
    ++g_allocations;
    return __libc_realloc(p, n);
}
// Not counted, but replaced along with the others so that the whole family goes to the same
// allocator.
extern "C" void free(void* p) { __libc_free(p); }
void* operator new(size_t n) {
    // operator new must return a non-null pointer even for size 0, where malloc may return null.
    // Going through malloc counts each new exactly once.
    void* p = malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace {

// Drains the encoder's outputs and drops them. Storing them in growing vectors would allocate and
// spoil the count.
class Pull : public VELTO::EncoderCallback {
public:
    VELTO::Encoder* enc = nullptr;
    int NalReady() override {
        VELTO::NalUnit u;
        while (enc->GetNal(&u) == 0) {
        }
        return 0;
    }
    int ReconstructedReady() override {
        VELTO::OutputPicture p;
        while (enc->GetReconstructedPicture(&p) == 0) {
        }
        return 0;
    }
    int ParametersChanged(int32_t, const char*) override { return 0; }
};

TEST(EncoderAlloc, NoAllocationPerFrame) {
    // The second set adds an odd size, several threads and small NAL units.
    for (const char* options : {"WIDTH 176 HEIGHT 144 GOP_MAX_LENGTH 10 QP 28",
                                "WIDTH 177 HEIGHT 99 GOP_MAX_LENGTH 1 MAX_NUM_THREADS 3 MAX_NALU_SIZE 900"}) {
        Pull pull;
        VELTO::EncoderImpl enc(&pull, nullptr);
        pull.enc = &enc;
        enc.GetParameters()->ParseString(options, nullptr, 0);
        enc.Init();
        std::vector<uint8_t> planes(178 * 144 * 2, 0);
        for (size_t i = 0; i < planes.size(); ++i) planes[i] = uint8_t(i * 7 + (i >> 9));
        VELTO::InputPicture p{planes.data(), planes.data() + 178 * 144, planes.data() + 178 * 144 * 3 / 2,
                              177, 144, 178, 0, VELTO::kFourccI420};
        ASSERT_EQ(enc.Encode(&p), 0);
        // Read after the first Encode, so buffers made on first use are not held against the later
        // frames.
        const unsigned long before = g_allocations;
        // Shows that the replaced functions are really in use; with a counter stuck at 0 the final
        // comparison would pass for nothing.
        EXPECT_GT(before, 0u);
        for (int i = 0; i < 25; ++i) {
            // Flips bits of another luma sample each time, so no frame equals the one before. The
            // count covers the whole process, so nothing in this loop may allocate.
            planes[size_t(i) * 97] ^= 0x55;
            ASSERT_EQ(enc.Encode(&p), 0);
        }
        EXPECT_EQ(g_allocations, before) << options;
    }
}

}  // namespace
