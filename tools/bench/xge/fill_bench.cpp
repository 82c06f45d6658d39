// Fill rate of the scan converter: Mpixel/s of covered area for a 64-point
// star and a circle of cubics at 300 dpi, with and without anti-aliasing.
#include <benchmark/benchmark.h>

#include <cmath>

#include "scan_driver.h"

namespace {

constexpr double kScale = 300.0 / 96.0;
constexpr int kSize = 1250;

void Build(XGE_PathGeometry& g, int shape) {
    if (shape == 0)
        scantest::Star(g, 200.3 * kScale, 199.6 * kScale, 180 * kScale, 90 * kScale, 64);
    else
        scantest::Circle(g, 200.3 * kScale, 199.6 * kScale, 150 * kScale);
}

void BM_Fill(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const bool aa = state.range(1) != 0;
    XGE_PathGeometry g;
    Build(g, shape);
    scantest::Image img{kSize, kSize, {}};
    double covered = 0;
    for (auto _ : state) {
        if (scantest::Fill(g, img, XGE_FILL_NONZERO, aa, 300.0f)) state.SkipWithError("fill failed");
        benchmark::ClobberMemory();
    }
    for (uint8_t v : img.pixels) covered += v / 255.0;
    state.counters["Mpixel/s"] =
        benchmark::Counter(covered * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    state.SetLabel(std::string(shape ? "circle" : "star") + (aa ? " aa" : " aliased"));
}

BENCHMARK(BM_Fill)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
