// Pages per second for a page of 2,000 glyphs of 12 pt text at 96 dpi: the
// engine with a cold glyph cache (a new font engine per page) and a warm one,
// black and with a gradient fill (which goes through outlines), beside mutool
// draw of the XPS twins (20 copies of the page in one run). Besides pages per
// second of real time, "pages/cpu-s" counts the CPU time of this process or of
// mutool alone, which a loaded machine distorts less.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "font/XGE_FontEngine.h"
#include "scene_driver.h"

namespace {

constexpr int kPeerPages = 20;

double ProcessSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

double ChildSeconds() {
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

const std::string& Dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/xge_text_bench_XXXXXX";
        std::string d = mkdtemp(tmpl);
        const std::string cmd = "/usr/bin/python3 '" XGE_TEXT_SCENES_PY "' " + d + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) d.clear();
        return d;
    }();
    return dir;
}

std::string Scene(const char* name) {
    std::ifstream f(Dir() + "/" + name + ".scene");
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void Engine(benchmark::State& state, const char* name, bool warm) {
    if (Dir().empty()) return state.SkipWithError("scene generator failed");
    const std::string scene = Scene(name);
    XGE_FontEngine* fonts = warm ? InitFontEngine() : nullptr;
    if (warm) scene::Draw(scene, 96, true, nullptr, fonts);
    const double cpu0 = ProcessSeconds();
    for (auto _ : state)
        if (!scene::Draw(scene, 96, true, nullptr, fonts)) state.SkipWithError("render failed");
    const double cpu = ProcessSeconds() - cpu0;
    ReleaseFontEngine(fonts);
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pages/cpu-s"] = cpu > 0 ? double(state.iterations()) / cpu : 0;
}

void Peer(benchmark::State& state, const char* name) {
    if (Dir().empty()) return state.SkipWithError("scene generator failed");
    const std::string cmd = "mutool draw -q -r 96 -F pnm -o /dev/null '" + Dir() + "/" + name + ".xps' 2>/dev/null";
    const double cpu0 = ChildSeconds();
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("mutool failed");
    const double cpu = ChildSeconds() - cpu0;
    state.counters["pages/s"] =
        benchmark::Counter(double(kPeerPages) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pages/cpu-s"] = cpu > 0 ? double(kPeerPages) * double(state.iterations()) / cpu : 0;
}

void BM_EngineTextCold(benchmark::State& s) { Engine(s, "bench_text", false); }
void BM_EngineTextWarm(benchmark::State& s) { Engine(s, "bench_text", true); }
void BM_EngineGradientText(benchmark::State& s) { Engine(s, "bench_text_gradient", true); }
void BM_MutoolText(benchmark::State& s) { Peer(s, "bench_text"); }
void BM_MutoolGradientText(benchmark::State& s) { Peer(s, "bench_text_gradient"); }

BENCHMARK(BM_EngineTextCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineTextWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineGradientText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MutoolText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MutoolGradientText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
