// Span fill throughput of the surfaces' colour writers, solid and blended.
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

// Fills every row of the surface with one colour per iteration.
void FillRows(benchmark::State& state, XGE_Surface& s, int alpha, int bytesPerPixel) {
    const std::vector<int16_t> c = Colour(alpha);
    const auto* colour = reinterpret_cast<const XGE_NCH_COLOR*>(c.data());
    for (auto _ : state) {
        for (int y = 0; y < kRows; ++y) s.SetScanline(0, y, kWidth, colour, 1);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRows * kWidth * bytesPerPixel);
}

void BM_MemorySurfaceSpan(benchmark::State& state) {
    RAW_Surface s(kWidth, kRows, 8, 4, 0);
    // A half-covered destination so blended spans take the full formula.
    const std::vector<int16_t> base = Colour(0x4000);
    for (int y = 0; y < kRows; ++y)
        s.SetScanline(0, y, kWidth, reinterpret_cast<const XGE_NCH_COLOR*>(base.data()), 1);
    FillRows(state, s, int(state.range(0)), 4);
}
BENCHMARK(BM_MemorySurfaceSpan)->Arg(0x7FFF)->Arg(0x4000)->ArgNames({"alpha"});

void BM_PageSurfaceSpan(benchmark::State& state) {
    GenericRGB_Surface s;
    s.SetResolution(96, 96);
    s.SetPixelFormat(XGE_PIXEL_RGB);
    s.SetDimensions(kWidth, kRows);
    if (s.AllocateSurface() != XGE_STATUS_SUCCESS) {
        state.SkipWithError("no pixels");
        return;
    }
    FillRows(state, s, int(state.range(0)), 3);
}
BENCHMARK(BM_PageSurfaceSpan)->Arg(0x7FFF)->Arg(0x4000)->ArgNames({"alpha"});

}  // namespace
