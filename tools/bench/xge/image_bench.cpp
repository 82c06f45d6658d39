// Decode and resample throughput on a 2000 x 1500 photo-like page, with
// djpeg decoding the same JPEG file for comparison.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/JPG_Image.h"
#include "image/PNG_Image.h"
#include "image/rotscale.h"
#include "io/XGE_UriSource.h"
#include "image_writers.h"
#include "surface/RAW_Surface.h"

namespace {

// Generates one synthetic picture, encodes it as JPEG and PNG, and times decoding and resampling
// from those bytes in memory. Pixels, Jpeg and Png build their data on first use and keep it, so
// the benchmarks share the same input.
constexpr uint32_t kW = 2000, kH = 1500;
using Bytes = std::vector<uint8_t>;

class NamedSource : public Memory_UriSource {
public:
    NamedSource(const Bytes& b, const char* name) : Memory_UriSource(b.data(), uint32_t(b.size())) {
        // Passes a heap copy, since the names given here are string literals, which must not be
        // freed.
        AdoptUri(strdup(name));
    }
};

const Bytes& Pixels() {
    static const Bytes p = [] {
        Bytes b(size_t(kW) * kH * 3);
        uint32_t r = 1;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c) {
                    // The unsigned arithmetic wraps modulo 2^32, and the fixed start value gives
                    // the same noise on each run.
                    r = r * 1103515245u + 12345u;
                    const double v = 128 + 90 * std::sin((x + 40.0 * c) / 70.0) * std::cos(y / 55.0);
                    // The wave stays within 38 to 218 and the top three bits of r add -4 to 3, so
                    // the sum lies within 34 to 221 and fits a byte without clamping.
                    b[(size_t(y) * kW + x) * 3 + size_t(c)] = uint8_t(std::lround(v) + int(r >> 29) - 4);
                }
        return b;
    }();
    return p;
}

const Bytes& Jpeg() {
    static const Bytes j = test_images::MakeJpeg(kW, kH, Pixels(), 3, 85);
    return j;
}

const Bytes& Png() {
    static const Bytes p = test_images::MakePng(kW, kH, PNG_COLOR_TYPE_RGB, 8, Pixels());
    return p;
}

void Rate(benchmark::State& state, uint64_t pixels) {
    state.counters["Mpixel/s"] = benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6,
                                                    benchmark::Counter::kIsRate);
}

template <typename Decoder>
void Decode(benchmark::State& state, const Bytes& file, const char* name) {
    for (auto _ : state) {
        NamedSource s(file, name);
        // The decoder is given a pointer to s. Declared after it, the decoder is destroyed first,
        // while the source still exists.
        std::unique_ptr<XGE_ImageDecoder> d(Decoder::Create(&s, nullptr, 96, 96, nullptr));
        if (!d) {
            state.SkipWithError("not decoded");
            return;
        }
        // Requests the rows from top to bottom, so the timing covers the whole picture as well as
        // the decoder's creation.
        for (uint32_t y = 0; y < d->m_height; ++y) benchmark::DoNotOptimize(d->SetScanPtr(0, int(y)));
    }
    Rate(state, uint64_t(kW) * kH);
}

// Jpeg() is evaluated as an argument, before Decode enters its timed loop, so the encoding isn't
// measured.
void BM_DecodeJpeg(benchmark::State& state) { Decode<JPG_Image>(state, Jpeg(), "page.jpg"); }
void BM_DecodePng(benchmark::State& state) { Decode<PNG_Image>(state, Png(), "page.png"); }
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);

// djpeg on the same file, started as a process per iteration.
void BM_DjpegSameFile(benchmark::State& state) {
    // The process id keeps runs at the same time from sharing a file.
    const std::string file = "/tmp/image_bench." + std::to_string(getpid()) + ".jpg";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) {
        state.SkipWithError("no temporary file");
        return;
    }
    std::fwrite(Jpeg().data(), 1, Jpeg().size(), f);
    std::fclose(f);
    // Output goes to /dev/null, so no decoded picture is written to disk.
    const std::string cmd = "djpeg -outfile /dev/null " + file;
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("djpeg failed");
    std::remove(file.c_str());
    Rate(state, uint64_t(kW) * kH);
}
// Real time is used because djpeg's CPU time belongs to another process.
BENCHMARK(BM_DjpegSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Resampling the decoded PNG: scale factor in 1/100 and angle in degrees.
void BM_Resample(benchmark::State& state) {
    NamedSource s(Png(), "page.png");
    // The decoder is created once, outside the timed loop, and serves all iterations.
    std::unique_ptr<XGE_ImageDecoder> d(PNG_Image::Create(&s, nullptr, 96, 96, nullptr));
    const double scale = double(state.range(0)) / 100, angle = double(state.range(1)) * M_PI / 180;
    const double c = std::cos(angle) * scale, sn = std::sin(angle) * scale;
    // Bounding box of the scaled and rotated picture, rounded up. At 50% and 0 degrees it is 1000
    // x 750; at 100% and 30 degrees the width is 1732.05 + 750, so 2483, and the height 1000 +
    // 1299.04, so 2300.
    const int dw = int(std::ceil(kW * std::fabs(c) + kH * std::fabs(sn)));
    const int dh = int(std::ceil(kW * std::fabs(sn) + kH * std::fabs(c)));
    RAW_Surface dest(dw, dh, 8, 4, 0);
    const _XGE_MATRIX_REAL m = {float(c), float(sn), float(-sn), float(c), 0, 0};
    _XGE_POINT_REAL origin;
    for (auto _ : state)
        rotscale_sep_inter(d.get(), &dest, &m, &origin, 0, 0, {0, 0}, {float(kW), float(kH)}, 0x7FFF,
                           XGE_TILE_NONE, false);
    // Counts destination pixels, including those of the bounding box that the rotated picture
    // doesn't cover.
    Rate(state, uint64_t(dw) * uint64_t(dh));
}
BENCHMARK(BM_Resample)->Args({50, 0})->Args({100, 30})->ArgNames({"scale%", "degrees"})->Unit(benchmark::kMillisecond);

}  // namespace
