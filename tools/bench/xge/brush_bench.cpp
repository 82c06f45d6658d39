// Pages per second of image-brush pages: the engine's scene tool and mutool
// draw of the same XPS files, each run as a whole process: a page tiled with
// a 32-pixel image at 150 and 300 dpi, a page-sized rotated image and a page
// of visual-brush tiles.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

const char* kScenes[] = {"bench_tiled", "bench_rotated", "bench_visual"};

const std::string& Dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/xge_brush_bench_XXXXXX";
        std::string d = mkdtemp(tmpl);
        const std::string cmd = "/usr/bin/python3 '" XGE_BRUSH_SCENES_PY "' " + d;
        if (std::system(cmd.c_str()) != 0) d.clear();
        return d;
    }();
    return dir;
}

// range(0): scene, range(1): resolution, range(2): 1 for mutool.
void BM_BrushPage(benchmark::State& state) {
    const std::string& dir = Dir();
    if (dir.empty()) {
        state.SkipWithError("scene generator failed");
        return;
    }
    const std::string base = dir + "/" + kScenes[state.range(0)];
    const std::string dpi = std::to_string(state.range(1));
    const std::string cmd = state.range(2) ? "mutool draw -q -r " + dpi + " -o '" + base + "_peer.png' '" + base +
                                                 ".xps' 1 2>/dev/null"
                                           : "'" XGE_SCENE_TOOL "' '" + base + ".scene' " + dpi + " '" + base +
                                                 "_ours.png'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("render failed");
    state.SetLabel(std::string(kScenes[state.range(0)]) + (state.range(2) ? " mutool" : " engine"));
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BrushPage)
    ->ArgNames({"scene", "dpi", "mutool"})
    ->ArgsProduct({{0}, {150, 300}, {0, 1}})
    ->ArgsProduct({{1, 2}, {150}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
