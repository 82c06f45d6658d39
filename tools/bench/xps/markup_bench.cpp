// The markup number scanner beside std::from_chars and strtof, and parse and
// render of a gs xpswrite page of about 300,000 Paths (one smooth shading,
// one Path per pixel run) beside mutool draw of the same package, run as a
// whole process.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "markup/XpsValues.h"
#include "xps/markup_page.h"
#include "xps/peer_shell.h"

namespace {

// Times three number scanners on the same 4,096 strings, and one dense page rendered in process
// and by mutool. Numbers() and Shading() each build their input on first use and keep it, so the
// benchmarks being compared read the same data. Shading() has a script write a PDF, gs convert it
// and unzip extract the page. The in-process benchmark starts from that markup in memory, while
// mutool's time also covers process start, reading the package and writing the image.
const std::vector<std::string>& Numbers() {
    static const std::vector<std::string> numbers = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(-2000, 2000);
        std::vector<std::string> v;
        char b[32];
        for (int i = 0; i < 4096; ++i) {
            // Every fourth number has up to six significant digits, such as 12.3457, and the rest
            // have three decimals. The longest fixed form, "-2000.000", is well within the buffer.
            std::snprintf(b, sizeof b, i % 4 ? "%.3f" : "%.6g", u(rng));
            v.push_back(b);
        }
        return v;
    }();
    return numbers;
}

void BM_FloatScan(benchmark::State& state) {
    float f;
    for (auto _ : state)
        for (const std::string& s : Numbers()) benchmark::DoNotOptimize(float_scan(s.c_str(), &f));
    // Counts numbers, not passes: each iteration adds 4,096 items.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Numbers().size()));
}

void BM_FromChars(benchmark::State& state) {
    float f;
    // from_chars takes the end of the text explicitly, where the other two scanners are given only
    // a terminated string.
    for (auto _ : state)
        for (const std::string& s : Numbers()) benchmark::DoNotOptimize(std::from_chars(s.data(), s.data() + s.size(), f));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Numbers().size()));
}

void BM_Strtof(benchmark::State& state) {
    for (auto _ : state)
        for (const std::string& s : Numbers()) benchmark::DoNotOptimize(std::strtof(s.c_str(), nullptr));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Numbers().size()));
}

struct ShadingPage {
    std::string dir, markup;
};

const ShadingPage& Shading() {
    static const ShadingPage page = [] {
        ShadingPage p;
        char tmpl[] = "/tmp/xps_markup_bench_XXXXXX";
        p.dir = mkdtemp(tmpl);
        bool ok = false;
        peer::Shell("/usr/bin/python3 '" XPS_MARKUP_PDFS_PY "' " + p.dir + " shading && cd " + p.dir +
                        " && gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=xpswrite -sOutputFile=shading.xps shading.pdf",
                    &ok);
        // unzip -p prints the page part to standard output, which becomes the markup. If an
        // earlier step failed, markup stays empty, and that is what both benchmarks test.
        if (ok) p.markup = peer::Shell("unzip -p '" + p.dir + "/shading.xps' Documents/1/Pages/1.fpage");
        return p;
    }();
    return page;
}

void BM_ShadingPageMarkup(benchmark::State& state) {
    const ShadingPage& p = Shading();
    if (p.markup.empty()) {
        state.SkipWithError("no shading page");
        return;
    }
    for (auto _ : state) {
        // Declared inside the loop, so each render starts with a new image.
        scene::Rgb img;
        if (!markup::RenderPage(p.markup, int(state.range(0)), &img)) state.SkipWithError("render failed");
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ShadingPageMutool(benchmark::State& state) {
    const ShadingPage& p = Shading();
    // Only the package is used below, but empty markup also tells that it was not made or holds no
    // such page.
    if (p.markup.empty()) {
        state.SkipWithError("no shading page");
        return;
    }
    const std::string cmd = "mutool draw -q -r " + std::to_string(state.range(0)) + " -o '" + p.dir +
                            "/peer.ppm' '" + p.dir + "/shading.xps' 1 2>/dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("mutool failed");
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_FloatScan);
BENCHMARK(BM_FromChars);
BENCHMARK(BM_Strtof);
// The argument is the resolution. 300 dpi has about 9.8 times the pixels of 96 for the same
// markup, so the two runs help to tell parsing cost from filling cost.
BENCHMARK(BM_ShadingPageMarkup)->Arg(96)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShadingPageMutool)->Arg(96)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
