// Whole pages through the markup parser beside mutool draw of the same
// packages (run as a whole process): 10,000 Paths filled with one
// {StaticResource} brush and their inline twin, and a page filled with a
// visual brush whose visual holds visual brushes nested 1 to 4 deep.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "xps/markup_page.h"
#include "xps/peer_shell.h"

namespace {

// Renders six generated pages, in process from markup and through mutool from a package. A
// benchmark argument picks a name from kNames, and Made() builds that page once, with PathsBody()
// or VisualBody(), then serves it from its map. Both forms hold the same body. PathsBody() draws
// the same shapes in the same colour either way, so its two variants differ only in how the brush
// is given.
std::string PathsBody(bool resource) {
    std::string body;
    if (resource)
        body = "<FixedPage.Resources><ResourceDictionary xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/"
               "resourcedictionary-key\"><SolidColorBrush x:Key=\"B\" Color=\"#FF2040D0\"/></ResourceDictionary>"
               "</FixedPage.Resources>";
    const std::string fill = resource ? "{StaticResource B}" : "#FF2040D0";
    for (int i = 0; i < 10000; ++i) {
        // A grid of 100 columns and 100 rows: path 250 lands at x 400, y 20. Each shape is 6 by 8
        // in a cell of 8 by 10, so neighbours do not touch, and the last one ends at 798, 998,
        // inside the page.
        const int x = 8 * (i % 100), y = 10 * (i / 100);
        body += "<Path Data=\"M " + std::to_string(x) + "," + std::to_string(y) + " l 6,0 0,8 -6,0 Z\" Fill=\"" +
                fill + "\"/>";
    }
    return body;
}

// A visual brush over the page whose content nests `depth` visual brushes.
std::string VisualBody(int depth) {
    std::string content = "<Path Data=\"M 0,0 L 20,0 20,20 Z\" Fill=\"#FFD02020\"/>";
    // Wraps from the inside out. The loop starts at 1 because the return below adds the outermost
    // brush, so depth 1 skips it and depth 4 runs it three times. Each level maps a 20-unit box
    // onto 10 units, halving its content and needing 2 by 2 tiles to fill its square.
    for (int i = 1; i < depth; ++i)
        content = "<Path Data=\"M 0,0 L 20,0 20,20 0,20 Z\"><Path.Fill><VisualBrush Viewbox=\"0,0,20,20\" "
                  "Viewport=\"0,0,10,10\" TileMode=\"FlipXY\"><VisualBrush.Visual>" + content +
                  "</VisualBrush.Visual></VisualBrush></Path.Fill></Path>";
    // Tiles of 48 units fit the page exactly, 17 across and 22 down, which makes 374 at any depth.
    return "<Path Data=\"M 0,0 L 816,0 816,1056 0,1056 Z\"><Path.Fill><VisualBrush Viewbox=\"0,0,20,20\" "
           "Viewport=\"0,0,48,48\" TileMode=\"FlipXY\"><VisualBrush.Visual>" + content +
           "</VisualBrush.Visual></VisualBrush></Path.Fill></Path>";
}

struct Page {
    std::string package, markup;
};

// The page as FixedPage markup and as a one-page package for the peer.
const Page& Made(const std::string& name) {
    // Made() returns references into this map, and they stay valid because std::map does not move
    // its entries when others are added.
    static std::map<std::string, Page> pages;
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/xps_page_bench_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    auto it = pages.find(name);
    if (it != pages.end()) return it->second;
    std::string body;
    // Any other name has to be "visual" and a number: skipping six characters turns "visual3" into
    // depth 3.
    if (name == "resource") body = PathsBody(true);
    else if (name == "inline") body = PathsBody(false);
    else body = VisualBody(std::atoi(name.c_str() + 6));
    Page p;
    p.markup = "<FixedPage Width=\"816\" Height=\"1056\">" + body + "</FixedPage>";
    const std::string bodyFile = dir + "/" + name + ".body";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Python opens it.
    std::ofstream(bodyFile) << body;
    p.package = dir + "/" + name + ".xps";
    bool ok = false;
    // The body travels in a file because 10,000 paths come to several hundred kilobytes, more than
    // Linux accepts in one argument. The markup function returns it unchanged.
    peer::Shell("/usr/bin/python3 -c \"import sys; sys.path.insert(0, '" XPS_TESTS_DIR "/xge'); import scenes; "
                "scenes.write_xps('" + p.package + "', open('" + bodyFile + "').read(), markup=lambda b: b, "
                "size=(816, 1056))\"",
                &ok);
    // An empty package makes only BM_PageMutool() skip; the markup is still good for the
    // in-process run.
    if (!ok) p.package.clear();
    return pages[name] = p;
}

// Indexed by the benchmark argument, so the ranges registered at the end must cover exactly these
// entries.
const char* const kNames[] = {"resource", "inline", "visual1", "visual2", "visual3", "visual4"};

void BM_PageMarkup(benchmark::State& state) {
    // Fetched before the loop, which keeps generating the page out of the timing.
    const Page& p = Made(kNames[state.range(0)]);
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state) {
        scene::Rgb img;
        if (!markup::RenderPage(p.markup, 96, &img)) state.SkipWithError("render failed");
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PageMutool(benchmark::State& state) {
    const Page& p = Made(kNames[state.range(0)]);
    state.SetLabel(kNames[state.range(0)]);
    if (p.package.empty()) {
        state.SkipWithError("no package");
        return;
    }
    // With /dev/null as output there is no file extension to tell the format, so -F names it.
    const std::string cmd = "mutool draw -q -r 96 -o /dev/null -F ppm '" + p.package + "' 1 2>/dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("mutool failed");
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// DenseRange includes both ends, so 0 to 5 gives six runs, one per name.
BENCHMARK(BM_PageMarkup)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageMutool)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
