// Throughput of the copy, distortion and motion-search kernels, per form:
// samples of the current block handled per second (several references
// count once each).
#include <string>

#include "bench_forms.h"

using namespace VELTO;

namespace {

// Each function here registers one benchmark for each block size and distinct kernel form, and
// kRegistered at the end calls them all during static initialisation. The index i ties things
// together: widths 4, 8 and 16 pair with entries 0, 1 and 2 of a kernel family, both in the
// table's arrays and in its slot numbers. A body first builds its pictures from fixed seeds, so
// all forms work on the same samples, then times the kernel alone and reports the samples handled
// through Items.
constexpr int kWidths[3] = {4, 8, 16};

std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// Called after the timed loop, when the iteration count is complete. The library divides the total
// by the run time, so 1000 calls on a 16x16 block count as 256000 items.
void Items(benchmark::State& st, int64_t perCall) { st.SetItemsProcessed(int64_t(st.iterations()) * perCall); }

void RegisterCopy() {
    for (int i = 0; i < 3; ++i) {
        const int w = kWidths[i];
        // The lambda runs long after this loop has ended, so it captures i and w by value.
        bench::RegisterPerForm(kSlotCopyBlock + i, Size(w, w), [i, w](benchmark::State& st, const DspTable& t) {
            bench::Picture src(64, 64, 1), dst(64, 64, 2);
            for (auto _ : st) {
                // At(0, 0) lies on a 32-byte boundary, because the origin is 32 bytes past a
                // 64-byte aligned address, whereas At(3, 1) is an odd address. The kernel is thus
                // timed with an aligned destination and an unaligned source.
                t.copyBlock[i](dst.At(0, 0), dst.stride(), src.At(3, 1), src.stride(), w);
                // Nothing here reads dst, so this makes the compiler treat its memory as used and
                // keep the writes.
                benchmark::ClobberMemory();
            }
            Items(st, w * w);
        });
        bench::RegisterPerForm(kSlotAverageBlock + i, Size(w, w), [i, w](benchmark::State& st, const DspTable& t) {
            bench::Picture src(64, 64, 3), dst(64, 64, 4);
            for (auto _ : st) {
                t.averageBlock[i](dst.At(0, 0), dst.stride(), src.At(3, 1), src.At(1, 2), src.stride(), w);
                benchmark::ClobberMemory();
            }
            Items(st, w * w);
        });
    }
    bench::RegisterPerForm(kSlotDeinterleaveBlock8x8, "8x8", [](benchmark::State& st, const DspTable& t) {
        bench::Picture src(64, 64, 5), dst(64, 64, 6);
        for (auto _ : st) {
            // The two 8x8 outputs share one picture and one stride; starting 16 columns apart,
            // they don't overlap.
            t.deinterleaveBlock8x8(dst.At(0, 0), dst.At(16, 0), dst.stride(), src.At(1, 0), src.stride());
            benchmark::ClobberMemory();
        }
        // Two outputs of 64 samples each.
        Items(st, 128);
    });
}

// Families with the Sad signature: one 16x16, 8x8 and 4x4 block each.
void RegisterSadLike(int base) {
    for (int i = 0; i < 3; ++i) {
        const int w = kWidths[i];
        // Sa8d has no 4x4 benchmark, but the skipped index still counts: its 8x8 entry is base + 1
        // and its 16x16 entry is base + 2.
        if (base == kSlotSa8d && w == 4) continue;
        bench::RegisterPerForm(base + i, Size(w, w), [base, i, w](benchmark::State& st, const DspTable& t) {
            // As base varies at run time, the function is fetched by slot number instead of by
            // member name. Slot copies the raw pointer bits, so a family passed to this function
            // must have the SadFn signature; the compiler can't check it.
            const Dsp::SadFn fn = bench::Slot<Dsp::SadFn>(t, base + i);
            bench::Picture cur(32, 32, 7), ref(64, 64, 8);
            for (auto _ : st) benchmark::DoNotOptimize(fn(cur.At(0, 0), cur.stride(), ref.At(5, 3), ref.stride(), w));
            Items(st, w * w);
        });
    }
}

void RegisterSadAvgLike(int base) {
    for (int i = 0; i < 3; ++i) {
        const int w = kWidths[i];
        bench::RegisterPerForm(base + i, Size(w, w), [base, i, w](benchmark::State& st, const DspTable& t) {
            // The same untyped fetch as in RegisterSadLike, here for kernels that take two
            // references.
            const Dsp::SadAvgFn fn = bench::Slot<Dsp::SadAvgFn>(t, base + i);
            bench::Picture cur(32, 32, 9), ref(64, 64, 10);
            for (auto _ : st)
                benchmark::DoNotOptimize(
                    fn(cur.At(0, 0), cur.stride(), ref.At(5, 3), ref.At(6, 3), ref.stride(), w));
            Items(st, w * w);
        });
    }
}

void RegisterMultiSad() {
    for (int i = 0; i < 3; ++i) {
        const int w = kWidths[i];
        bench::RegisterPerForm(kSlotSadX3 + i, Size(w, w), [i, w](benchmark::State& st, const DspTable& t) {
            bench::Picture cur(32, 32, 11), ref(64, 64, 12);
            uint32_t sads[3];
            for (auto _ : st) {
                // The candidates are the block at (5, 3) and its right and lower neighbours, all
                // in one picture because the kernel takes a single reference stride.
                t.sadX3[i](cur.At(0, 0), cur.stride(), ref.At(5, 3), ref.At(6, 3), ref.At(5, 4), ref.stride(), w,
                           sads);
                benchmark::DoNotOptimize(sads);
            }
            Items(st, 3 * w * w);
        });
        bench::RegisterPerForm(kSlotSadX4 + i, Size(w, w), [i, w](benchmark::State& st, const DspTable& t) {
            bench::Picture cur(32, 32, 13), ref(64, 64, 14);
            uint32_t sads[4];
            for (auto _ : st) {
                t.sadX4[i](cur.At(0, 0), cur.stride(), ref.At(5, 3), ref.At(6, 3), ref.At(5, 4), ref.At(4, 3),
                           ref.stride(), w, sads);
                benchmark::DoNotOptimize(sads);
            }
            // Four references of w x w samples, so 1024 for a 16x16 call.
            Items(st, 4 * w * w);
        });
    }
}

void RegisterSearch() {
    bench::RegisterPerForm(kSlotSadPartitions4, "16x16", [](benchmark::State& st, const DspTable& t) {
        bench::Picture cur(32, 32, 15), ref(64, 64, 16);
        alignas(16) uint32_t ids[8] = {};
        alignas(16) uint16_t costs[8];
        const uint32_t cand[4] = {1, 2, 3, 4};
        uint32_t sads[4];
        for (auto _ : st) {
            // Costs left by one call would otherwise be the input of the next. The reset is inside
            // the loop, so its eight stores are part of the measured time.
            for (auto& c : costs) c = 32767;
            t.sadPartitions4(cur.At(0, 0), cur.stride(), ref.At(5, 3), ref.At(6, 3), ref.At(5, 4), ref.At(4, 3),
                             ref.stride(), cand, ids, costs, sads);
            benchmark::DoNotOptimize(sads);
        }
        Items(st, 4 * 256);
    });
    for (int i = 0; i < 3; ++i) {
        const int w = kWidths[i];
        for (int base : {int(kSlotHalfpelSearch), int(kSlotQpelSearch)}) {
            bench::RegisterPerForm(base + i, Size(w, w), [base, i, w](benchmark::State& st, const DspTable& t) {
                const Dsp::SubpelSearchFn fn = bench::Slot<Dsp::SubpelSearchFn>(t, base + i);
                bench::Picture cur(32, 32, 17), p0(64, 64, 18), p1(64, 64, 19), p2(64, 64, 20), p3(64, 64, 21);
                // The four planes share one stride; each is its own picture.
                const uint8_t* planes[4] = {p0.At(0, 0), p1.At(0, 0), p2.At(0, 0), p3.At(0, 0)};
                alignas(16) uint16_t costs[8];
                for (auto _ : st) {
                    // p0's stride is passed for all four planes, which holds only while the
                    // pictures are built with the same width.
                    fn(cur.At(0, 0), planes, p0.stride(), w, 4 * 9 + 2, 4 * 7 + 2, costs);
                    benchmark::DoNotOptimize(costs);
                }
                // One block is counted for each of the eight entries in costs, so 2048 samples at
                // 16x16.
                Items(st, 8 * w * w);
            });
        }
    }
}

// The value carries no information; the variable exists so that its initialiser runs the
// registrations.
const bool kRegistered = [] {
    RegisterCopy();
    for (int base : {int(kSlotSad), int(kSlotSatd), int(kSlotSa8d), int(kSlotSsd)}) RegisterSadLike(base);
    for (int base : {int(kSlotSadAvg), int(kSlotSatdAvg)}) RegisterSadAvgLike(base);
    RegisterMultiSad();
    RegisterSearch();
    return true;
}();

}  // namespace
