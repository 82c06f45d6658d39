// Throughput of luma motion compensation and of 16x16 intra costing, per
// form: predicted samples per second.
#include <string>

#include "bench_forms.h"
#include "kernels/prediction.h"

using namespace VELTO;

namespace {

constexpr int kWidths[3] = {4, 8, 16};

void RegisterMcLuma() {
    // Full, half, centre and two quarter positions.
    const int positions[][2] = {{0, 0}, {2, 0}, {0, 2}, {2, 2}, {1, 1}, {3, 2}};
    for (int i = 0; i < 3; ++i) {
        const int w = kWidths[i];
        for (const auto& p : positions) {
            const int xf = p[0], yf = p[1];
            const std::string name = std::to_string(w) + "x" + std::to_string(w) + "/pos" + std::to_string(xf) +
                                     std::to_string(yf);
            bench::RegisterPerForm(kSlotMcLuma + i, name, [i, w, xf, yf](benchmark::State& st, const DspTable& t) {
                bench::Picture ref(64, 64, 31), dst(32, 32, 32);
                for (auto _ : st) {
                    t.mcLuma[i](ref.At(7, 5), ref.stride(), dst.At(0, 0), dst.stride(), xf, yf, w);
                    benchmark::ClobberMemory();
                }
                st.SetItemsProcessed(int64_t(st.iterations()) * w * w);
            });
        }
    }
}

// All four 16x16 modes costed: through the evaluator where the form has one,
// and the per-mode path (prediction plus SAD) the encoder takes otherwise.
void RegisterIntra16x16Costing() {
    bench::RegisterPerForm(kSlotEvalIntra16x16, "4 modes", [](benchmark::State& st, const DspTable& t) {
        bench::Picture pic(64, 64, 33), cur(16, 16, 34);
        alignas(16) uint8_t scratch[4 * 256];
        uint32_t costs[4];
        for (auto _ : st) {
            t.evalIntra16x16(scratch, pic.At(16, 16), pic.stride(), kAvailTopLeftCorner, cur.At(0, 0), cur.stride(),
                             costs);
            benchmark::DoNotOptimize(costs);
        }
        st.SetItemsProcessed(int64_t(st.iterations()) * 4 * 256);
    });
    bench::RegisterPerForm(kSlotPredIntra16x16, "4 modes + Sad_16", [](benchmark::State& st, const DspTable& t) {
        bench::Picture pic(64, 64, 35), cur(16, 16, 36);
        alignas(16) uint8_t pred[256];
        uint32_t costs[4];
        for (auto _ : st) {
            for (int m = 0; m < 4; ++m) {
                t.predIntra16x16(pred, 16, pic.At(16, 16), pic.stride(), m, kAvailTopLeftCorner);
                costs[m] = t.sad[2](cur.At(0, 0), cur.stride(), pred, 16, 16);
            }
            benchmark::DoNotOptimize(costs);
        }
        st.SetItemsProcessed(int64_t(st.iterations()) * 4 * 256);
    });
}

const bool kRegistered = [] {
    RegisterMcLuma();
    RegisterIntra16x16Costing();
    return true;
}();

}  // namespace
