// Pages per second for the twelve test scenes at 150 dpi: the engine's scene
// tool and mutool draw of the same XPS files, each run as a whole process.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Shells out once per scene and renderer, so process start, parsing, drawing and PNG writing are
// timed together. Dir() generates the files on first use and both benchmarks share them. Pages()
// then builds a command from each name here, the engine's tool reading NAME.scene and mutool the
// first page of NAME.xps, so a name needs both files.
const char* kScenes[] = {"nested_canvases", "clips_three_deep", "fill_rules",   "stroke_miter",
                         "stroke_bevel",    "stroke_round",     "arcs",         "arc_degrees",
                         "canvas_opacity",  "path_opacity",     "opacity_mask", "mixed"};

const std::string& Dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/xge_scene_bench_XXXXXX";
        std::string d = mkdtemp(tmpl);
        const std::string cmd = "/usr/bin/python3 '" XGE_SCENES_PY "' " + d;
        // An empty string records the failure. The static keeps it, so the generator is not run
        // again and Pages() skips both benchmarks.
        if (std::system(cmd.c_str()) != 0) d.clear();
        return d;
    }();
    return dir;
}

void Pages(benchmark::State& state, bool peer) {
    const std::string& dir = Dir();
    if (dir.empty()) {
        state.SkipWithError("scene generator failed");
        return;
    }
    for (auto _ : state) {
        for (const char* name : kScenes) {
            const std::string base = dir + "/" + name;
            const std::string cmd = peer ? "mutool draw -q -r 150 -o '" + base + "_peer.png' '" + base + ".xps' 1 2>/dev/null"
                                         : "'" XGE_SCENE_TOOL "' '" + base + ".scene' 150 '" + base + "_ours.png'";
            if (std::system(cmd.c_str()) != 0) state.SkipWithError("render failed");
        }
    }
    // 12.0 is the length of kScenes and must change with it: 5 iterations count as 60 pages.
    state.counters["pages/s"] = benchmark::Counter(12.0 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_EnginePages(benchmark::State& state) { Pages(state, false); }
void BM_MutoolPages(benchmark::State& state) { Pages(state, true); }

// The work happens in child processes, which this process's CPU time leaves out, so the rate needs
// real time.
BENCHMARK(BM_EnginePages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MutoolPages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
