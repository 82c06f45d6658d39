// Throughput of the plane kernels on a 640x480 picture, per form: source
// samples (slot 95: pixels) per second. The codec itself uses plane copy,
// the difference map and the pair split.
#include "bench_forms.h"
#include "kernels/plane.h"

using namespace VELTO;

namespace {

// Registers the plane kernels for each distinct form during static initialisation, through the
// initialiser of kRegistered. Pictures are built before the timed loop, and ClobberMemory keeps
// the kernels' writes alive because no code reads the results.
constexpr int kW = 640, kH = 480;

const bool kRegistered = [] {
    for (int mode : {int(kCopy), int(kDiffMap), int(kMirror), int(kScale1of2)}) {
        // The mode's number goes into the benchmark name, and the lambda keeps its own copy of
        // mode for the later run.
        bench::RegisterPerForm(kSlotTransformPlane, "mode" + std::to_string(mode),
                               [mode](benchmark::State& st, const DspTable& t) {
                                   bench::Picture src(kW, kH, 1), dst(kW, kH, 2);
                                   for (auto _ : st) {
                                       t.transformPlane(src.At(0, 0), dst.At(0, 0), kW, kH, src.stride(),
                                                        dst.stride(), mode);
                                       benchmark::ClobberMemory();
                                   }
                                   st.SetItemsProcessed(int64_t(st.iterations()) * kW * kH);
                               });
    }
    bench::RegisterPerForm(kSlotSplitTransformPlane, "copy", [](benchmark::State& st, const DspTable& t) {
        // A source row of 640 samples holds 320 pairs, so each output is 320 wide. The kernel is
        // given the size of one output plane, not that of the source.
        bench::Picture src(kW, kH / 2, 3), u(kW / 2, kH / 2, 4), v(kW / 2, kH / 2, 5);
        uint8_t* planes[2] = {u.At(0, 0), v.At(0, 0)};
        for (auto _ : st) {
            // One stride serves both outputs, so u and v must have equal widths.
            t.splitTransformPlane(src.At(0, 0), planes, kW / 2, kH / 2, src.stride(), u.stride(), kCopy);
            benchmark::ClobberMemory();
        }
        st.SetItemsProcessed(int64_t(st.iterations()) * kW * kH / 2);
    });
    bench::RegisterPerForm(kSlotYuv420ToRgb565, "640x480", [](benchmark::State& st, const DspTable& t) {
        // An RGB 565 pixel takes two bytes, hence a destination row of 1280 bytes for 640 pixels.
        bench::Picture y(kW, kH, 6), u(kW / 2, kH / 2, 7), v(kW / 2, kH / 2, 8), dst(2 * kW, kH, 9);
        for (auto _ : st) {
            t.yuv420ToRgb565(y.At(0, 0), u.At(0, 0), v.At(0, 0), dst.At(0, 0), kW, kH, y.stride(), u.stride(),
                             dst.stride());
            benchmark::ClobberMemory();
        }
        st.SetItemsProcessed(int64_t(st.iterations()) * kW * kH);
    });
    return true;
}();

}  // namespace
