// The whole-sample motion search against SAD kernels that record every
// position they are asked for and answer from a cost surface the case
// chooses: start points, the pattern of each method, the early exits and
// extended-step thresholds by block size, the grid scales by picture width,
// the window's border and the result's bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "encoder/motion_search.h"
#include "kernels/dsp_table.h"

namespace {

using VELTO::MotionSearch;

constexpr int32_t kStride = 4096;

struct Vec {
    int32_t x, y;
    bool operator==(const Vec& o) const { return x == o.x && y == o.y; }
};

// The reference pointer of every request turned back into its vector.
struct Recorder {
    std::vector<uint8_t> plane = std::vector<uint8_t>(size_t(kStride) * 320);
    const uint8_t* base = plane.data() + size_t(kStride) * 160 + kStride / 2;
    std::vector<Vec> seen;
    std::function<uint32_t(Vec)> surface;
    Vec At(const uint8_t* p) const {
        const ptrdiff_t d = p - base;
        const ptrdiff_t row = (d + kStride / 2 + ptrdiff_t{kStride} * 1000) / kStride - 1000;
        return {int32_t(4 * (d - row * kStride)), int32_t(4 * row)};
    }
};
Recorder* g_rec = nullptr;

uint32_t FakeSad(const uint8_t*, int32_t, const uint8_t* ref, int32_t, int32_t) {
    const Vec v = g_rec->At(ref);
    g_rec->seen.push_back(v);
    return g_rec->surface(v);
}

uint32_t FakePartitions(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride, uint32_t,
                        uint32_t*, uint16_t*) {
    return FakeSad(cur, curStride, ref, refStride, 16);
}

// A search in a 640-wide (or narrower) picture around the macroblock at
// (160, 128), with the kernels swapped for the recorder.
struct Bench {
    Recorder rec;
    MotionSearch s;
    VELTO::DspTable saved = VELTO::g_DspTable;
    alignas(16) uint8_t src[16 * 32] = {};
    explicit Bench(int32_t width = 640) {
        g_rec = &rec;
        for (auto& f : VELTO::g_DspTable.sad) f = FakeSad;
        VELTO::g_DspTable.sadPartitions1 = FakePartitions;
        s.Configure(width, 288, kStride, 512, 512);
        s.SetWindow(160, 128);
    }
    ~Bench() {
        VELTO::g_DspTable = saved;
        g_rec = nullptr;
    }
    void Run(int method, int w, int h, std::initializer_list<Vec> starts, int32_t lambda = 0) {
        s.ClearStarts();
        for (const Vec& v : starts) s.AddStart(v.x, v.y);
        rec.seen.clear();
        s.Search(rec.base, src, 16, lambda, method, w, h);
    }
    bool Saw(Vec v) const { return std::find(rec.seen.begin(), rec.seen.end(), v) != rec.seen.end(); }
    int32_t Farthest(Vec from) const {
        int32_t d = 0;
        for (const Vec& v : rec.seen) d = std::max({d, std::abs(v.x - from.x), std::abs(v.y - from.y)});
        return d;
    }
};

// S at the point p, S + 1 everywhere else: nothing improves on p.
std::function<uint32_t(Vec)> Flat(uint32_t S, Vec p) {
    return [=](Vec v) { return v == p ? S : S + 1; };
}

TEST(MotionSearch, StartPointsAndMethods) {
    constexpr Vec kD[4] = {{-4, 0}, {0, -4}, {4, 0}, {0, 4}};
    constexpr Vec kX0 = {-8, -4};
    const struct {
        int method;
        std::vector<Vec> starts;
        const char* expect;  // what follows the start points
    } cases[] = {
        // One start point: dir 0, so the three-move diamond pre-step runs.
        {1, {{0, 0}}, "diamond"},
        // Two start points without an improving diamond neighbour: no
        // pre-step, the hexagon follows at once.
        {1, {{0, 0}, {40, 0}}, "hexagon"},
        // Method 2 with two or more start points tries the best one's
        // diamond neighbours; method 1 never does.
        {2, {{0, 0}, {40, 0}}, "diamond"},
    };
    for (const auto& c : cases) {
        Bench b;
        b.rec.surface = Flat(5000, {0, 0});
        b.s.ClearStarts();
        for (const Vec& v : c.starts) b.s.AddStart(v.x, v.y);
        b.rec.seen.clear();
        b.s.Search(b.rec.base, b.src, 16, 0, c.method, 16, 16);
        const size_t n = c.starts.size();
        ASSERT_GT(b.rec.seen.size(), n + 4);
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(b.rec.seen[i], c.starts[i]);
        if (std::string(c.expect) == "diamond")
            for (int k = 0; k < 4; ++k) EXPECT_EQ(b.rec.seen[n + k], kD[k]) << c.method << " " << n;
        else
            EXPECT_EQ(b.rec.seen[n], kX0) << c.method << " " << n;
        EXPECT_EQ(b.s.bestX, 0);
        EXPECT_EQ(b.s.bestCost, 16 * 5000);
    }
}

TEST(MotionSearch, EarlyExitsAndExtendedSteps) {
    const struct {
        int w, h, method;
        uint32_t sad;  // at the single start point; J = 16 * SAD with lambda 0
        bool hexagon, cross;
    } cases[] = {
        // Below 16 * T1 the diamond alone finishes: 12800, 6400, 3200.
        {16, 16, 1, 799, false, false}, {16, 16, 1, 800, true, false},
        {16, 8, 1, 399, false, false},  {8, 16, 1, 400, true, false},
        {8, 8, 1, 199, false, false},   {8, 8, 1, 200, true, false},
        {8, 4, 1, 99, false, false},    {4, 4, 1, 400, true, false},
        // The cross and grid start above 16 * T2: 19200 for 16x16, lower
        // than 64000 for 16x8 and 8x16.
        {16, 16, 2, 1200, true, false}, {16, 16, 2, 1201, true, true},
        {16, 8, 2, 1201, true, false},  {8, 16, 2, 4001, true, true},
        {16, 16, 1, 5000, true, false},  // method 1 never crosses
    };
    for (const auto& c : cases) {
        Bench b;
        b.rec.surface = Flat(c.sad, {0, 0});
        b.Run(c.method, c.w, c.h, {{0, 0}});
        const bool hexagon = b.Saw({-8, -4}) && b.Saw({8, 4});
        EXPECT_EQ(hexagon, c.hexagon) << c.w << "x" << c.h << " SAD " << c.sad;
        EXPECT_EQ(b.Farthest({0, 0}) > 16, c.cross) << c.w << "x" << c.h << " SAD " << c.sad;
    }
}

TEST(MotionSearch, GridScalesByWidth) {
    const struct {
        int32_t width;
        int scales;
        bool cross;
    } cases[] = {{319, 0, false}, {320, 1, true}, {479, 1, true}, {480, 2, true}, {640, 3, true}, {1280, 3, true}};
    for (const auto& c : cases) {
        Bench b(c.width);
        b.rec.surface = Flat(5000, {0, 0});
        b.Run(2, 16, 16, {{0, 0}});
        int scales = 0;
        while (b.Saw({-8 * (scales + 1), 12 * (scales + 1)})) ++scales;
        EXPECT_EQ(scales, c.scales) << c.width;
        // r_h = width / 20, 32 from 640 on: the horizontal cross reaches 4 r_h.
        EXPECT_EQ(b.Farthest({0, 0}) >= 4 * std::min(c.width / 20, 32) - 8, c.cross) << c.width;
        EXPECT_EQ(b.Saw({4 * 32 + 8, 0}), false) << c.width;
    }
}

TEST(MotionSearch, WindowStartsAndBits) {
    Bench b;
    MotionSearch& s = b.s;
    s.minX = -40;
    s.maxX = 40;
    s.minY = -20;
    s.maxY = 20;
    EXPECT_TRUE(s.Inside(-40, 20));   // on the border
    EXPECT_TRUE(s.Inside(40, -20));
    EXPECT_FALSE(s.Inside(44, 0));
    EXPECT_FALSE(s.Inside(0, -24));
    s.minX = s.maxX = 8;
    s.minY = s.maxY = -8;
    EXPECT_FALSE(s.Inside(8, -8));  // a window collapsed to a point
    s.SetWindow(160, 128);

    // Start points: on whole samples, none within 7 of another, at most 7.
    s.ClearStarts();
    s.AddStart(5, -3);
    s.AddStart(12, 0);  // 8 apart on x: kept
    s.AddStart(7, 3);   // (4, 0), within 7 of (4, -4) on both axes: dropped
    for (int i = 0; i < 10; ++i) s.AddStart(100 + 16 * i, 0);
    EXPECT_EQ(s.startCount, 7);
    EXPECT_EQ(s.startX[0], 4);
    EXPECT_EQ(s.startY[0], -4);
    EXPECT_EQ(s.startX[1], 12);
    EXPECT_EQ(s.startX[2], 100);

    // A result on the predictor costs two bits.
    s.predX = 12;
    s.predY = -8;
    b.rec.surface = [](Vec v) { return uint32_t(std::abs(v.x - 12) + std::abs(v.y + 8)); };
    b.Run(0, 16, 16, {{0, 0}}, 4);
    EXPECT_EQ(s.bestX, 12);
    EXPECT_EQ(s.bestY, -8);
    EXPECT_EQ(s.bestBits, 2);
    EXPECT_EQ(s.bestCost, 4 * 2);

    // No start point inside: the search starts from (0, 0) without
    // evaluating it.
    s.predX = s.predY = 0;
    b.rec.surface = Flat(300, {0, 0});
    b.Run(0, 16, 16, {{4 * 1000, 0}, {0, -4 * 1000}});
    ASSERT_FALSE(b.rec.seen.empty());
    EXPECT_FALSE(b.Saw({0, 0}));
    EXPECT_FALSE(b.Saw({4000, 0}));
    EXPECT_EQ(b.rec.seen[0], (Vec{-4, 0}));
}

}  // namespace
