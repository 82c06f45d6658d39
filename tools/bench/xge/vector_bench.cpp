// A Letter page of 10,000 stroked paths: PathToTraps over each (trapezoids per
// second), the page's vector route onto a surface that only counts the
// figure calls, and its raster render at 150 dpi.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "brush/XGE_Brush.h"
#include "engine/XGE.h"
#include "scan/XGE_Spans.h"
#include "surface/RAW_Surface.h"

namespace {

// Replays one fixed set of random strokes through three routes of the engine. Page() builds the
// strokes once, and DrawPage() feeds them to whichever surface the benchmark passes in. The
// surface decides between figure calls and pixels, while a traps pointer stops each path at its
// trapezoids. Sizes are in 1/96 inch, so at 150 dpi the page is 1275 by 1650 pixels.
constexpr float kPageW = 816, kPageH = 1056;  // 1/96 inch
constexpr int kPaths = 10000;

// An open line of three segments: pts holds four points as x, y pairs.
struct Stroke {
    float pts[8];
    XGE_LINE_JOIN join;
    XGE_LINE_CAP cap;
    float width;
};

const std::vector<Stroke>& Page() {
    static const std::vector<Stroke> page = [] {
        // The constant seed gives the same page on each run with the same standard library, which
        // keeps timings comparable.
        std::mt19937 rng(10000);
        std::uniform_real_distribution<float> x(10, kPageW - 40), y(10, kPageH - 40), d(-30, 30), w(0.5f, 4);
        std::vector<Stroke> v(kPaths);
        for (int i = 0; i < kPaths; ++i) {
            Stroke& s = v[size_t(i)];
            s.pts[0] = x(rng), s.pts[1] = y(rng);
            // Each point is a step of up to 30 from the one before, x from pts[k - 2] and y from
            // pts[k - 1]. Three steps from a start at 10 can reach -80, so some strokes cross the
            // page edge.
            for (int k = 2; k < 8; k += 2) s.pts[k] = s.pts[k - 2] + d(rng), s.pts[k + 1] = s.pts[k - 1] + d(rng);
            // Cycles of 3 and 4 share no factor, so any 12 paths in a row cover all 12 pairs of
            // join and cap; path 5 gets join 2 and cap 1.
            s.join = XGE_LINE_JOIN(i % 3);
            s.cap = XGE_LINE_CAP(i % 4);
            s.width = w(rng);
        }
        return v;
    }();
    return page;
}

// Asks the base class for a single pixel, then overwrites the size fields so that the engine sees
// a full page at 150 dpi. It therefore suits only the vector route, which VectorSupport() reports
// as available.
class CountingSurface : public RAW_Surface {
  public:
    CountingSurface() : RAW_Surface(1, 1, 8, 4, 0) {
        m_width = uint32_t(kPageW * 150 / 96);
        m_rows = uint32_t(kPageH * 150 / 96);
        m_dpiX = m_dpiY = 150;
    }
    int VectorSupport() override { return 1; }
    void MoveTo(float, float) override { ++calls; }
    void LineTo(float, float) override { ++calls; }
    void CurveTo(float, float, float, float, float, float) override { ++calls; }
    long calls = 0;
};

// Draws the page's paths; with traps set, each path goes through PathToTraps
// instead of being painted.
void DrawPage(XGE_Surface* surface, int64_t* traps) {
    XGE_InstanceState data;
    data.antiAlias = true;
    XGE e(&data, kPageW, kPageH, nullptr, surface, 4, 8);
    const XGE_SolidBrush brush(0xff204080u);
    for (const Stroke& s : Page()) {
        e.StartPath();
        e.SetStrokeBrush(&brush);
        e.SetStrokeThickness(s.width);
        e.SetStrokeLineJoin(s.join);
        e.SetStrokeStartLineCap(s.cap);
        e.SetStrokeEndLineCap(s.cap);
        e.SetStrokeDashCap(s.cap);
        e.StartPathData();
        e.MoveTo(s.pts[0], s.pts[1]);
        for (int k = 2; k < 8; k += 2) e.LineTo(s.pts[k], s.pts[k + 1]);
        if (traps) {
            int l, t, r, b;
            // The caller owns the returned list and deletes it. A null result adds nothing to the
            // count.
            if (XGE_TrapList* list = e.PathToTraps(&l, &t, &r, &b, 1)) {
                *traps += list->count;
                delete list;
            }
            e.ClearPath();
        } else {
            e.EndPathData();
        }
        e.EndPath();
    }
}

void BM_PathToTraps(benchmark::State& state) {
    RAW_Surface page(int(kPageW * 150 / 96), -int(kPageH * 150 / 96), 8, 4, 0);
    page.m_dpiX = page.m_dpiY = 150;
    int64_t traps = 0;
    for (auto _ : state) DrawPage(&page, &traps);
    // traps adds up over all iterations, so the rate needs no factor for the page.
    state.counters["traps/s"] = benchmark::Counter(double(traps), benchmark::Counter::kIsRate);
}

void BM_VectorRoute(benchmark::State& state) {
    long calls = 0;
    for (auto _ : state) {
        // A new surface per iteration starts the count at zero, so the figure reported is the
        // calls for one page, not a total.
        CountingSurface s;
        DrawPage(&s, nullptr);
        calls = s.calls;
    }
    state.counters["figure calls"] = double(calls);
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RasterRoute(benchmark::State& state) {
    for (auto _ : state) {
        // The surface is built inside the loop, so creating it is part of the time per page.
        RAW_Surface page(int(kPageW * 150 / 96), int(kPageH * 150 / 96), 8, 4, 0);
        page.m_dpiX = page.m_dpiY = 150;
        DrawPage(&page, nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PathToTraps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorRoute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterRoute)->Unit(benchmark::kMillisecond);

}  // namespace
