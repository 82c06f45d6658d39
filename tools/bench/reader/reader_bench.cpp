// The reader bridge's costs: opening a book beside the SDK's own open and
// page count and mutool's, part reads from the cache and from the archive,
// inflation beside one exact-size zlib inflate, and the RGB 565 row loop
// beside memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "ContentManager.h"
#include "PageImage.h"
#include "reader/zip_fixture.h"
#include "support/support.h"

namespace {

// Times the bridge's calls next to lower-level or external equivalents working on the same input.
// The books come from a script that runs once, on the first call for the directory, and the bridge
// benchmarks share one ContentManager, so those that open a book close it before they finish.
// External programs are timed as whole processes by wall clock, start-up included.
const support::TempDir& Books() {
    static support::TempDir dir("bench_reader");
    // Must follow dir, since the initialiser passes the directory's path to the script. Being
    // static, it runs the script once and keeps the result for later calls.
    static const bool made =
        support::RunQuiet("/usr/bin/python3 " READER_MAKE_BOOKS_PY " " + dir.path() + " bench") == 0;
    if (!made) std::fprintf(stderr, "the book generator failed\n");
    return dir;
}

// BookPath(20) names book20.xps; the page counts given to the benchmarks have to match books that
// the script makes.
std::string BookPath(int pages) { return Books() / ("book" + std::to_string(pages) + ".xps"); }

ContentManager& Manager() {
    // Created on first use and not deleted, so no destructor runs at exit.
    static ContentManager* cm = new ContentManager(nullptr);
    return *cm;
}

void BM_OpenBook(benchmark::State& state) {
    const std::string path = BookPath(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Manager().OpenBook(path.c_str(), Books().path().c_str()));
        benchmark::DoNotOptimize(Manager().GetNumberPages());
        // Closing is part of the measured time, and it lets the next iteration start without an
        // open book.
        Manager().CloseBook();
    }
}
// The two book sizes show how the cost grows with the number of pages.
BENCHMARK(BM_OpenBook)->Arg(20)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_XpsOpenAndCount(benchmark::State& state) {
    const std::string path = BookPath(static_cast<int>(state.range(0)));
    // Started once outside the loop, so only open, count and close are timed.
    XPS_Start();
    for (auto _ : state) {
        XpsApiState* h = XPS_Open(path.c_str(), Books().path().c_str());
        benchmark::DoNotOptimize(XPS_GetNumberPages(h, 0));
        XPS_Close(h);
    }
}
BENCHMARK(BM_XpsOpenAndCount)->Arg(20)->Arg(500)->Unit(benchmark::kMillisecond);

// A whole mutool process counting the pages.
void BM_MutoolCount(benchmark::State& state) {
    const std::string path = BookPath(static_cast<int>(state.range(0)));
    const std::string script = Books() / "count.js";
    // mutool run hands the arguments after the script name to the script, so scriptArgs[0] is the
    // book's path.
    support::WriteFile(script, std::string("var d = new Document(scriptArgs[0]); print(d.countPages());\n"));
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        support::RunQuiet("mutool run " + script + " " + path);
        // The work happens in a child process, whose CPU time isn't part of this process's own.
        // The measured wall time is therefore set by hand, which takes effect through
        // UseManualTime below.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}
BENCHMARK(BM_MutoolCount)->Arg(20)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GetPart(benchmark::State& state) {
    const bool hit = state.range(0) == 1;
    Manager().OpenBook(BookPath(20).c_str(), Books().path().c_str());
    const char* path = "/Documents/1/Pages/3.fpage";
    for (auto _ : state) {
        // For the miss case the cache is emptied before each read, and the time of the clearing is
        // included. In the hit case the first read can fill the cache for those that follow.
        if (!hit) Manager().ClearPartsCache();
        CMPathByteArray* e = nullptr;
        benchmark::DoNotOptimize(Manager().GetPart(path, &e));
        // Pairs with the GetPart above, so no component stays held from one iteration to the next.
        Manager().ReleaseComponent(e);
    }
    Manager().CloseBook();
    state.SetLabel(hit ? "cache hit" : "cache miss");
}
BENCHMARK(BM_GetPart)->Arg(1)->Arg(0);

std::vector<uint8_t> FourMiBText() {
    std::vector<uint8_t> v(4 << 20);
    // The phrase has 37 characters and repeats, shifted by 0, 1 or 2 in successive 4096-byte runs.
    // At i = 4096 the index is 26, an 'r', and the shift is 1, which gives 's'.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>("the reader's page text, word by word "[i % 37] + (i / 4096) % 3);
    return v;
}

void BM_Decompress(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count; text and packed are then built only once.
    static const std::vector<uint8_t> text = FourMiBText();
    static const std::vector<uint8_t> packed = readertest::RawDeflate(text, 6);
    for (auto _ : state) {
        CmByteArray b;
        // FreeBytes ends the life of whatever b holds, so each iteration gives b its own heap copy
        // and the static packed bytes survive. The allocation and the copy are included in the
        // time.
        b.data = new uint8_t[packed.size()];
        std::memcpy(b.data, packed.data(), packed.size());
        b.length = static_cast<int32_t>(packed.size());
        benchmark::DoNotOptimize(Manager().Decompress(&b, static_cast<uint32_t>(text.size())));
        FreeBytes(&b);
    }
    // Counts inflated bytes, not packed ones, as the zlib benchmark does, so the two rates compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Decompress)->Unit(benchmark::kMillisecond);

void BM_ZlibInflateExact(benchmark::State& state) {
    static const std::vector<uint8_t> text = FourMiBText();
    static const std::vector<uint8_t> packed = readertest::RawDeflate(text, 6);
    for (auto _ : state) {
        std::vector<uint8_t> out(text.size());
        z_stream zs{};
        // Negative window bits select raw deflate data without a zlib header or checksum, here
        // with a 32 KiB window.
        inflateInit2(&zs, -15);
        zs.next_in = const_cast<uint8_t*>(packed.data());
        zs.avail_in = static_cast<uInt>(packed.size());
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        // The output buffer has the exact inflated size, so a single call with Z_FINISH can
        // complete the stream.
        benchmark::DoNotOptimize(inflate(&zs, Z_FINISH));
        inflateEnd(&zs);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ZlibInflateExact)->Unit(benchmark::kMillisecond);

constexpr uint32_t kWidth = 1080, kHeight = 1920;

void BM_RowTo565(benchmark::State& state) {
    // Four bytes per pixel go in and two come out. The size_t makes the whole product be computed
    // in that type.
    std::vector<uint8_t> src(size_t{kWidth} * kHeight * 4, 0x5A), dst(size_t{kWidth} * kHeight * 2);
    for (auto _ : state) {
        for (uint32_t y = 0; y < kHeight; ++y)
            reader::RowTo565(src.data() + size_t{y} * kWidth * 4, 4, kWidth, dst.data() + size_t{y} * kWidth * 2);
        benchmark::DoNotOptimize(dst.data());
    }
    // The total over all iterations, which kIsRate divides by the elapsed time; one frame is
    // 2.0736 Mpixel.
    state.counters["Mpixel/s"] =
        benchmark::Counter(double{kWidth} * kHeight * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RowTo565)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state) {
    // Both buffers have the source's size, 8294400 bytes, so this writes twice as much as the RGB
    // 565 loop while reading the same amount.
    std::vector<uint8_t> src(size_t{kWidth} * kHeight * 4, 0x5A), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double{kWidth} * kHeight * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);


void FreePage(void*, RasterImageInfo* info) {
    // Releases a finished page's pixels, so that repeated conversions don't pile up memory.
    if (info) XPS_ReleaseImageMemory(info->pixels);
}

// The SDK's direct render of page 1 at the resolution the bridge picks for a
// 1080 x 1920 box (127 dpi for a Letter page), beside ConvertPage with the
// RGB 565 copy's loop and mutool drawing the same page.
void BM_XpsConvertPage(benchmark::State& state) {
    XPS_Start();
    XpsApiState* h = XPS_Open(BookPath(20).c_str(), Books().path().c_str());
    XPS_SetAntiAliasMode(h, 1);  // as OpenBook sets it
    XPS_RegisterPageCompleteCallback(h, FreePage);
    OutputFormat format{};
    format.kind = XPS_OUTPUT_RAW;
    format.resolutionX = format.resolutionY = 127;
    format.colorDepth = 8;
    format.pixelFormat = 3;
    format.scale = format.scaleX = format.scaleY = 1.0f;
    for (auto _ : state) {
        if (XPS_Convert(h, nullptr, 0, 0, 1, &format) != 1) {
            state.SkipWithError("XPS_Convert failed");
            // Leaves only the loop, so the handle is still closed below.
            break;
        }
    }
    XPS_Close(h);
}
BENCHMARK(BM_XpsConvertPage)->Unit(benchmark::kMillisecond);

void BM_ConvertPageAndCopy(benchmark::State& state) {
    Manager().OpenBook(BookPath(20).c_str(), Books().path().c_str());
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    // Lives outside the loop, so resize allocates on the first iteration and reuses the memory
    // while the page size stays the same.
    std::vector<uint8_t> bitmap;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Manager().ConvertPageToBox(0, 1080, 1920, identity, 1, 1));
        // The info carries a pointer to the rendered pixels, so the row copy has to finish before
        // ReleaseImage.
        const RasterImageInfo info = Manager().ImageInfoCopy();
        bitmap.resize(size_t{info.width} * info.height * 2);
        // Source rows are stride bytes apart, while the bitmap's rows are packed at two bytes per
        // pixel.
        for (uint32_t y = 0; y < info.height; ++y)
            reader::RowTo565(info.pixels + size_t{y} * info.stride, info.bytesPerPixel, info.width,
                             bitmap.data() + size_t{y} * info.width * 2);
        Manager().ReleaseImage();
    }
    Manager().CloseBook();
}
BENCHMARK(BM_ConvertPageAndCopy)->Unit(benchmark::kMillisecond);

void BM_MutoolDraw(benchmark::State& state) {
    const std::string out = Books() / "mutool.png";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // Uses the same 127 dpi as the direct SDK render. The time also covers encoding and
        // writing the PNG, which each run overwrites.
        support::RunQuiet("mutool draw -q -r 127 -o " + out + " " + BookPath(20) + " 1");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}
BENCHMARK(BM_MutoolDraw)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
