// Inverse transforms with reconstruction and the luma macroblock edge filter,
// per form: samples reconstructed or filtered per second.
#include <cstring>
#include <string>

#include "bench_forms.h"
#include "kernels/kernel_tables.h"

using namespace VELTO;

namespace {

// Reconstruction of one block from typical coefficients (a few small levels
// scaled at qp 28), restored before every call since the kernel clears them.
void RegisterInverse() {
    for (int n : {4, 8}) {
        const int slot = n == 4 ? kSlotInverseTransformAdd4x4 : kSlotInverseTransformAdd8x8;
        const std::string size = std::to_string(n) + "x" + std::to_string(n);
        bench::RegisterPerForm(slot, size, [n, slot](benchmark::State& st, const DspTable& t) {
            const auto fn = bench::Slot<Dsp::InverseTransformAddFn>(t, slot);
            alignas(16) int16_t source[64] = {}, coef[64];
            const int16_t levels[6] = {5, -3, 2, 1, -1, 1};
            for (int i = 0; i < 6; ++i)
                source[n == 4 ? kZigZag4x4[i] : kZigZag8x8[i]] = int16_t(levels[i] * 64);
            bench::Picture pic(16, 16, 9);
            for (auto _ : st) {
                std::memcpy(coef, source, sizeof coef);
                fn(coef, pic.At(0, 0), pic.stride());
                benchmark::ClobberMemory();
            }
            st.SetItemsProcessed(int64_t(st.iterations()) * n * n);
        });
    }
}

// The luma edges of one macroblock at qp 32: bS 4 on the left edge, 2 on the
// top edge, 0..2 inside, over a flat area with noise so that lines filter.
void RegisterLumaFilter() {
    bench::RegisterPerForm(kSlotDeblockLumaMb, "qp32", [](benchmark::State& st, const DspTable& t) {
        alignas(16) uint8_t bS[32];
        for (int i = 0; i < 32; ++i)
            bS[i] = static_cast<uint8_t>(i < 4 ? 4 : i < 16 ? i % 3 : i < 20 ? 2 : (i + 1) % 3);
        const int row = 32 - 15;
        const uint8_t alpha[3] = {kDeblockAlpha[row], kDeblockAlpha[row], kDeblockAlpha[row]};
        const uint8_t beta[3] = {kDeblockBeta[row], kDeblockBeta[row], kDeblockBeta[row]};
        alignas(16) uint8_t tc0[32];
        t.deblockLumaTc0(tc0, bS, kDeblockTc0[row], kDeblockTc0[row], kDeblockTc0[row]);
        bench::Picture source(32, 32, 10), pic(32, 32, 10);
        for (int y = -4; y < 20; ++y)
            for (int x = -4; x < 20; ++x) *source.At(x, y) = uint8_t(120 + *source.At(x, y) % 8);
        for (auto _ : st) {
            for (int y = -4; y < 16; ++y) std::memcpy(pic.At(-4, y), source.At(-4, y), 20);
            t.deblockLumaMb(pic.At(0, 0), pic.stride(), alpha, beta, tc0, bS);
            benchmark::ClobberMemory();
        }
        st.SetItemsProcessed(int64_t(st.iterations()) * 256);
    });
}

const bool kRegistered = [] {
    RegisterInverse();
    RegisterLumaFilter();
    return true;
}();

}  // namespace
