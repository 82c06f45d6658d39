// Runs the generic prediction kernels on requests read from stdin and writes
// their output to stdout, for the model test (pred_model.py). Requests are
// byte records: a kind byte, a header, then the input samples; see
// pred_model.py for the layouts. Exits 1 on a malformed request.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kernels/dsp_table.h"
#include "kernels/prediction.h"

using namespace VELTO;

namespace {

bool Read(void* p, size_t n) { return std::fread(p, 1, n, stdin) == n; }
void Write(const void* p, size_t n) { std::fwrite(p, 1, n, stdout); }

// A buffer of rows x cols samples read from stdin into a plane of the given
// stride at (x0, y0), with a zero margin around it.
struct Area {
    std::vector<uint8_t> store;
    int stride;
    uint8_t* origin;
    Area(int rows, int cols, int x0, int y0) : store(size_t(rows + 64) * size_t(cols + 64)), stride(cols + 64) {
        origin = store.data() + 32 * stride + 32 + y0 * stride + x0;
    }
    bool Load(int rows, int cols, int x0, int y0) {
        for (int y = 0; y < rows; ++y)
            if (!Read(origin + (y - y0) * stride - x0, cols)) return false;
        return true;
    }
};

bool Intra(const DspTable& t) {
    uint8_t h[3];
    if (!Read(h, 3)) return false;
    const int kind = h[0], mode = h[1];
    const int n = kind == 0 ? 16 : kind == 1 ? 4 : 8;
    Area a(17, 33, 1, 1);
    if (!a.Load(17, 33, 1, 1)) return false;
    Dsp::PredIntraFn fn = kind == 0 ? t.predIntra16x16 : kind == 1 ? t.predIntra4x4
                                                      : kind == 2 ? t.predIntra8x8 : t.predIntraChroma;
    std::vector<uint8_t> out(size_t(n) * n, 0);
    fn(out.data(), n, a.origin, a.stride, mode, h[2]);
    Write(out.data(), out.size());
    return true;
}

bool Luma(const DspTable& t) {
    uint8_t h[4];
    if (!Read(h, 4)) return false;
    const int w = 4 << h[0], rows = h[3];
    Area a(rows + 5, w + 5, 2, 2);
    if (!a.Load(rows + 5, w + 5, 2, 2)) return false;
    std::vector<uint8_t> out(size_t(w) * rows);
    t.mcLuma[h[0]](a.origin, a.stride, out.data(), w, h[1], h[2], rows);
    Write(out.data(), out.size());
    return true;
}

bool Chroma(const DspTable& t) {
    uint8_t h[4];
    if (!Read(h, 4)) return false;
    const int w = 2 << h[0], rows = h[3];
    Area cb(rows + 1, w + 1, 0, 0), cr(rows + 1, w + 1, 0, 0);
    if (!cb.Load(rows + 1, w + 1, 0, 0) || !cr.Load(rows + 1, w + 1, 0, 0)) return false;
    std::vector<uint8_t> out(size_t(2) * w * rows);
    // The two planes share one stride.
    Area both(2 * (rows + 1) + 8, w + 1, 0, 0);
    uint8_t* cbAt = both.origin;
    uint8_t* crAt = both.origin + (rows + 4) * both.stride;
    for (int y = 0; y <= rows; ++y)
        for (int x = 0; x <= w; ++x) {
            cbAt[y * both.stride + x] = cb.origin[y * cb.stride + x];
            crAt[y * both.stride + x] = cr.origin[y * cr.stride + x];
        }
    t.mcChroma[h[0]](cbAt, crAt, both.stride, out.data(), out.data() + w * rows, w,
                     Dsp::kChromaMcWeights[h[1] + 8 * h[2]].w, rows);
    Write(out.data(), out.size());
    return true;
}

bool Planes(const DspTable& t) {
    uint16_t h[2];
    if (!Read(h, 4)) return false;
    const int w = h[0], rows = h[1];
    // Every plane with margins of 32 columns and 8 rows.
    const int stride = w + 64;
    std::vector<uint8_t> store[4];
    uint8_t* p[4];
    for (int i = 0; i < 4; ++i) {
        store[i].assign(size_t(stride) * (rows + 16), 0);
        p[i] = store[i].data() + 8 * stride + 32;
    }
    for (int y = -6; y < rows + 7; ++y)
        if (!Read(p[0] + y * stride - 8, w + 24)) return false;
    t.halfpelPlanes(p, w, rows, stride);
    for (int i = 1; i < 4; ++i)
        for (int y = -4; y < rows + 4; ++y) Write(p[i] + y * stride - 4, w + 8);
    return true;
}

bool Weighted(const DspTable& t) {
    uint8_t h[6];  // width index, height, logWD, weight (16-bit), offset
    if (!Read(h, 6)) return false;
    const int w = 2 << h[0], rows = h[1];
    std::vector<uint8_t> block(size_t(w) * rows);
    if (!Read(block.data(), block.size())) return false;
    t.weightedPred[h[0]](block.data(), w, h[2], int16_t(h[3] | h[4] << 8), int8_t(h[5]), rows);
    Write(block.data(), block.size());
    return true;
}

}  // namespace

int main() {
    DspTable t{};
    BuildDspTable(t, 0);
    int kind;
    while ((kind = std::getchar()) != EOF) {
        bool ok = false;
        switch (kind) {
            case 1: ok = Intra(t); break;
            case 2: ok = Luma(t); break;
            case 3: ok = Chroma(t); break;
            case 4: ok = Planes(t); break;
            case 5: ok = Weighted(t); break;
        }
        if (!ok) {
            std::fprintf(stderr, "malformed request of kind %d\n", kind);
            return 1;
        }
    }
    return 0;
}
