// Span fill throughput of the surfaces' colour writers, solid and blended,
// with and without a coverage row. `writers:0` forces the per-pixel fallback,
// so one run shows both paths.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "surface/GenericRGB_Surface.h"
#include "surface/RAW_Surface.h"

namespace {

constexpr int kWidth = 2048, kRows = 64;

std::vector<int16_t> Colour(int alpha) {
    std::vector<int16_t> c(16, 0);
    c[0] = int16_t(alpha);
    c[1] = 0x6000;
    c[2] = 0x2000;
    c[3] = 0x1000;
    return c;
}

// Anti-aliased coverage: full inside, a ramp over the first and last 16 pixels.
std::vector<uint8_t> Coverage() {
    std::vector<uint8_t> m(kWidth, 255);
    for (int i = 0; i < 16; ++i) m[size_t(i)] = m[size_t(kWidth - 1 - i)] = uint8_t(i * 16);
    return m;
}

// Fills every row of the surface with one colour per iteration.
void FillRows(benchmark::State& state, XGE_Surface& s, int bytesPerPixel) {
    const std::vector<int16_t> c = Colour(int(state.range(0)));
    const std::vector<uint8_t> m = Coverage();
    const bool covered = state.range(1) != 0;
    s.m_rowWriters = state.range(2) != 0;
    const auto* colour = reinterpret_cast<const XGE_NCH_COLOR*>(c.data());
    for (auto _ : state) {
        for (int y = 0; y < kRows; ++y) {
            if (covered)
                s.SetScanline(0, y, kWidth, colour, m.data());
            else
                s.SetScanline(0, y, kWidth, colour, 1);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRows * kWidth * bytesPerPixel);
}

void Cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"alpha", "coverage", "writers"});
    for (int alpha : {0x7FFF, 0x4000})
        for (int coverage : {0, 1})
            for (int writers : {0, 1}) b->Args({alpha, coverage, writers});
}

void BM_MemorySurfaceSpan(benchmark::State& state) {
    RAW_Surface s(kWidth, kRows, 8, 4, 0);
    // A half-covered destination so blended spans take the full formula.
    const std::vector<int16_t> base = Colour(0x4000);
    for (int y = 0; y < kRows; ++y)
        s.SetScanline(0, y, kWidth, reinterpret_cast<const XGE_NCH_COLOR*>(base.data()), 1);
    FillRows(state, s, 4);
}
BENCHMARK(BM_MemorySurfaceSpan)->Apply(Cases);

// The 8-bit RGB page.
void BM_PageSurfaceSpan(benchmark::State& state) {
    GenericRGB_Surface s;
    s.SetResolution(96, 96);
    s.SetPixelFormat(XGE_PIXEL_RGB);
    s.SetDimensions(kWidth, kRows);
    if (s.AllocateSurface() != XGE_STATUS_SUCCESS) {
        state.SkipWithError("no pixels");
        return;
    }
    FillRows(state, s, 3);
}
BENCHMARK(BM_PageSurfaceSpan)->Apply(Cases);

}  // namespace
