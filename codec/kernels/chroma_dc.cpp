#include "kernels/chroma_dc.h"

#include <cstdlib>
#include <mutex>

#include "kernels/kernel_tables.h"

namespace VELTO {

uint32_t g_QuantRound4x4[9][2][16];
uint32_t g_QuantRound8x8[9][2][64];

namespace {

// Dead-zone fractions by [sel][raster position].
double RoundFraction4x4(int sel, int p) { return sel == 1 || p == 0 ? 1.0 / 3 : 1.0 / 6; }

double RoundFraction8x8(int sel, int p) {
    if (sel == 1 || p == 0) return 1.0 / 3;
    if (p == 1 || p == 8 || p == 9) return 1.0 / 4;
    return 1.0 / 6;
}

void FillRoundingTables() {
    for (int d = 0; d < 9; ++d) {
        for (int s = 0; s < 2; ++s) {
            for (int p = 0; p < 16; ++p)
                g_QuantRound4x4[d][s][p] =
                    static_cast<uint32_t>(double(1u << (15 + d)) * RoundFraction4x4(s, p));
            for (int p = 0; p < 64; ++p)
                g_QuantRound8x8[d][s][p] =
                    static_cast<uint32_t>(double(1u << (16 + d)) * RoundFraction8x8(s, p));
        }
    }
}

void Hadamard2x2(const int16_t c[4], int32_t f[4]) {
    f[0] = c[0] + c[1] + c[2] + c[3];
    f[1] = c[0] - c[1] + c[2] - c[3];
    f[2] = c[0] + c[1] - c[2] - c[3];
    f[3] = c[0] - c[1] - c[2] + c[3];
}

}  // namespace

void InitQuantRoundingTables() {
    static std::once_flag once;
    std::call_once(once, FillRoundingTables);
}

int32_t QuantChromaDc2x2(int16_t dc[4], uint32_t qp, uint32_t intra) {
    int32_t f[4];
    Hadamard2x2(dc, f);
    const uint32_t mf = kQuantMf4x4[kQpMod6[qp]][0];
    const int shift = 16 + kQpDiv6[qp];
    // floor(2^e / 3) with e = 15 + qp / 6 + intra: a third of 2^shift for
    // intra blocks, a sixth for inter blocks.
    const uint32_t r = (1u << (15 + kQpDiv6[qp] + (intra ? 1 : 0))) / 3;
    int32_t last = -1;
    for (int i = 0; i < 4; ++i) {
        const uint32_t level = (mf * static_cast<uint32_t>(std::abs(f[i])) + r) >> shift;
        dc[i] = static_cast<int16_t>(f[i] < 0 ? -static_cast<int32_t>(level) : static_cast<int32_t>(level));
        if (level != 0) last = i;
    }
    return last;
}

void DequantChromaDc2x2(int16_t dc[4], uint32_t qp) {
    int32_t f[4];
    Hadamard2x2(dc, f);
    const uint32_t scale = uint32_t{kLevelScale4x4[kQpMod6[qp]][0]} << kQpDiv6[qp];
    // Wrapping 32-bit product: the low 16 bits of the shifted value are exact
    // even when a hostile level makes the full product overflow.
    for (int i = 0; i < 4; ++i) dc[i] = static_cast<int16_t>((static_cast<uint32_t>(f[i]) * scale) >> 5);
}

}  // namespace VELTO
