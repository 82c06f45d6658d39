#pragma once
// Reference models of the residual path written from the standard's
// equations in 64-bit arithmetic, and helpers shared by the residual tests.
#include <cstddef>
#include <cstdint>
#include <new>
#include <random>
#include <vector>

#if defined(__arm__)
#include <sys/auxv.h>
#endif

namespace velto_test {

inline bool NeonAvailable() {
#if defined(__arm__)
    return (getauxval(AT_HWCAP) & (1u << 12)) != 0;  // HWCAP_NEON
#else
    return false;
#endif
}

// normAdjust class values v by qp % 6 (clause 8.5.9).
constexpr int kV4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                           {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
constexpr int kV8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                           {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};

inline int NormAdjust4(int m, int i, int j) {
    if (i % 2 == 0 && j % 2 == 0) return kV4[m][0];
    if (i % 2 == 1 && j % 2 == 1) return kV4[m][1];
    return kV4[m][2];
}

inline int NormAdjust8(int m, int i, int j) {
    if (i % 4 == 0 && j % 4 == 0) return kV8[m][0];
    if (i % 2 == 1 && j % 2 == 1) return kV8[m][1];
    if (i % 4 == 2 && j % 4 == 2) return kV8[m][2];
    if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) return kV8[m][3];
    if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) return kV8[m][4];
    return kV8[m][5];
}

inline bool Fits16(int64_t v) { return v >= -32768 && v <= 32767; }
// Transform values with room for the rounding term that the kernels fold in.
inline bool Inside(int64_t v) { return v >= -32700 && v <= 32700; }

// Scaling of a 4x4 coefficient (clause 8.5.12.1, flat weights 16).
inline int64_t RefScale4x4(int64_t c, int qp, int i, int j) {
    const int64_t ls = 16 * NormAdjust4(qp % 6, i, j);
    if (qp >= 24) return (c * ls) << (qp / 6 - 4);
    return (c * ls + (int64_t{1} << (3 - qp / 6))) >> (4 - qp / 6);
}

// Scaling of an 8x8 coefficient (clause 8.5.13.1).
inline int64_t RefScale8x8(int64_t c, int qp, int i, int j) {
    const int64_t ls = 16 * NormAdjust8(qp % 6, i, j);
    if (qp >= 36) return (c * ls) << (qp / 6 - 6);
    return (c * ls + (int64_t{1} << (5 - qp / 6))) >> (6 - qp / 6);
}

// Luma DC scaling after the inverse Hadamard transform (clause 8.5.10).
inline int64_t RefScaleLumaDc(int64_t f, int qp) {
    const int64_t ls = 16 * kV4[qp % 6][0];
    if (qp >= 36) return (f * ls) << (qp / 6 - 6);
    return (f * ls + (int64_t{1} << (5 - qp / 6))) >> (6 - qp / 6);
}

// Inverse 4x4 transform of scaled coefficients d (clause 8.5.12.2) into the
// residual r = (h + 32) >> 6. Returns false when an intermediate value
// leaves the 16-bit range.
inline bool RefInverse4x4(const int64_t d[16], int64_t r[16]) {
    int64_t f[16], h[16];
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        const int64_t* x = d + 4 * i;
        const int64_t e0 = x[0] + x[2], e1 = x[0] - x[2], e2 = (x[1] >> 1) - x[3], e3 = x[1] + (x[3] >> 1);
        f[4 * i] = e0 + e3, f[4 * i + 1] = e1 + e2, f[4 * i + 2] = e1 - e2, f[4 * i + 3] = e0 - e3;
        for (int64_t v : {e0, e1, e2, e3}) ok = ok && Inside(v);
    }
    for (int j = 0; j < 4; ++j) {
        const int64_t g0 = f[j] + f[8 + j], g1 = f[j] - f[8 + j], g2 = (f[4 + j] >> 1) - f[12 + j],
                      g3 = f[4 + j] + (f[12 + j] >> 1);
        h[j] = g0 + g3, h[4 + j] = g1 + g2, h[8 + j] = g1 - g2, h[12 + j] = g0 - g3;
        for (int64_t v : {g0, g1, g2, g3}) ok = ok && Inside(v);
    }
    for (int k = 0; k < 16; ++k) {
        ok = ok && Inside(d[k]) && Inside(f[k]) && Inside(h[k]);
        r[k] = (h[k] + 32) >> 6;
    }
    return ok;
}

// One 1-D pass of the 8x8 inverse transform (clause 8.5.13.2); clears ok
// when a value inside the pass leaves the 16-bit range.
inline void RefInverse8(const int64_t* d, int step, int64_t* y, int ystep, bool& ok) {
    const int64_t d0 = d[0], d1 = d[step], d2 = d[2 * step], d3 = d[3 * step], d4 = d[4 * step],
                  d5 = d[5 * step], d6 = d[6 * step], d7 = d[7 * step];
    const int64_t e0 = d0 + d4, e1 = -d3 + d5 - d7 - (d7 >> 1), e2 = d0 - d4, e3 = d1 + d7 - d3 - (d3 >> 1);
    const int64_t e4 = (d2 >> 1) - d6, e5 = -d1 + d7 + d5 + (d5 >> 1), e6 = d2 + (d6 >> 1),
                  e7 = d3 + d5 + d1 + (d1 >> 1);
    const int64_t g0 = e0 + e6, g1 = e1 + (e7 >> 2), g2 = e2 + e4, g3 = e3 + (e5 >> 2);
    const int64_t g4 = e2 - e4, g5 = (e3 >> 2) - e5, g6 = e0 - e6, g7 = e7 - (e1 >> 2);
    const int64_t out[8] = {g0 + g7, g2 + g5, g4 + g3, g6 + g1, g6 - g1, g4 - g3, g2 - g5, g0 - g7};
    for (int64_t v : {e0, e1, e2, e3, e4, e5, e6, e7, g0, g1, g2, g3, g4, g5, g6, g7}) ok = ok && Inside(v);
    for (int k = 0; k < 8; ++k) y[k * ystep] = out[k];
}

inline bool RefInverse8x8(const int64_t d[64], int64_t r[64]) {
    int64_t f[64], h[64];
    bool ok = true;
    for (int i = 0; i < 8; ++i) RefInverse8(d + 8 * i, 1, f + 8 * i, 1, ok);
    for (int j = 0; j < 8; ++j) RefInverse8(f + j, 8, h + j, 8, ok);
    for (int k = 0; k < 64; ++k) {
        ok = ok && Inside(d[k]) && Inside(f[k]) && Inside(h[k]);
        r[k] = (h[k] + 32) >> 6;
    }
    return ok;
}

// 64-byte aligned storage, so that equal sample areas keep their blocks at
// equal offsets whatever the heap gives.
template <typename T>
struct AlignedAllocator {
    using value_type = T;
    AlignedAllocator() = default;
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64))); }
    void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(64)); }
    bool operator==(const AlignedAllocator&) const { return true; }
};
using Bytes = std::vector<uint8_t, AlignedAllocator<uint8_t>>;

inline uint8_t Clip1(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A sample area with guard bytes around an n x n block at an offset.
struct Plane {
    int stride;
    Bytes bytes;
    int offset;  // of the block's top-left sample
    Plane(int n, int strideIn, int align, uint8_t fill = 0xA5)
        : stride(strideIn), bytes((n + 8) * strideIn + 64, fill) {
        offset = 4 * stride + 16;
        while ((reinterpret_cast<uintptr_t>(bytes.data()) + offset) % align) ++offset;
    }
    uint8_t* at() { return bytes.data() + offset; }
    uint8_t& px(int y, int x) { return bytes[offset + y * stride + x]; }
};

}  // namespace velto_test
