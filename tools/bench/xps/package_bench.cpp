// Opening a generated 2,000-page package, counting its pages and reading
// every page's size and content box: the package model in process beside a
// mutool run script doing the same, each run as a whole.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "package/XpsPackage.h"
#include "xps/package_fixture.h"

namespace {

// Opens the package afresh in each iteration and walks all its pages, once through the package
// model and once through a mutool script. Dir() writes the package and the script into one
// temporary directory on first use, and both benchmarks read from there. kPages sets the pages
// generated, the count checked and the factor in the rates, so these stay in step.
constexpr int kPages = 2000;

const zipfix::TempDir& Dir() {
    // Declared before made, whose initialiser writes into it. That initialiser runs once, however
    // often Dir() is called.
    static zipfix::TempDir dir;
    static const bool made = [] {
        pkgfix::Package p = pkgfix::Simple(1, kPages);
        for (auto& page : p.documents[0].pages)
            page.body = "<Path Data=\"M 10,10 L 100,10 100,100 Z\" Fill=\"#FF0000\"/>";
        zipfix::WriteFile(dir / "pages.js",
                          zipfix::Text("var d = new Document(scriptArgs[0]); var n = d.countPages(); var s = 0;\n"
                                       "for (var i = 0; i < n; ++i) { var b = d.loadPage(i).bound(); s += b[2]; }\n"
                                       "print(n + ' ' + s);\n"));
        return p.Write(dir / "book.xps");
    }();
    (void)made;
    return dir;
}

void BM_PackagePages(benchmark::State& state) {
    const zipfix::TempDir& dir = Dir();
    for (auto _ : state) {
        // Built inside the loop so that opening and closing the package are timed along with the
        // page reads.
        XpsPackage pkg((dir / "book.xps").c_str(), (dir / "tmp").c_str(), nullptr);
        int n = pkg.getNumberPages();
        if (n != kPages) state.SkipWithError("page count");
        float sum = 0;
        // Simple(1, kPages) makes one document, hence index 0. The sum goes to DoNotOptimize so
        // that the reads cannot be dropped.
        for (int i = 0; i < n; ++i) sum += pkg.getFixedPageProperties(0, i)->contentWidth;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["pages/s"] = benchmark::Counter(double(kPages) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_MutoolPages(benchmark::State& state) {
    const zipfix::TempDir& dir = Dir();
    const std::string cmd = "mutool run '" + (dir / "pages.js") + "' '" + (dir / "book.xps") + "' > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("mutool failed");
    state.counters["pages/s"] = benchmark::Counter(double(kPages) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_PackagePages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MutoolPages)->Unit(benchmark::kMillisecond)->UseRealTime();
