// Intra prediction, portable forms: 16x16, 4x4, 8x8 (with reference sample
// filtering) and 8x8 chroma, by the equations of the H.264 intra prediction
// process for 8-bit samples. Each kernel reads its neighbours first and then
// writes the block, so dst may be the block's own place in the picture.
// The evaluators predict every mode into the scratch area and measure it
// with the generic SAD.
#include <algorithm>
#include <cstring>

#include "kernels/dsp_table.h"
#include "kernels/generic/sad_generic.h"
#include "kernels/prediction.h"

namespace VELTO {

namespace {

inline uint8_t Clip1(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// Neighbour samples of an n x n block; only those read are meaningful.
struct Neighbours {
    int top[16];  // p[x, -1], x < 2n for 4x4 and 8x8 (above-right included)
    int left[16];
    int corner;
};

void ReadTop(Neighbours& nb, const uint8_t* src, int32_t srcStride, int count) {
    for (int x = 0; x < count; ++x) nb.top[x] = src[x - srcStride];
}

void ReadLeft(Neighbours& nb, const uint8_t* src, int32_t srcStride, int count) {
    for (int y = 0; y < count; ++y) nb.left[y] = src[y * srcStride - 1];
}

template <int N>
void Store(uint8_t* dst, int32_t dstStride, const uint8_t* pred) {
    for (int y = 0; y < N; ++y) std::memcpy(dst + y * dstStride, pred + y * N, N);
}

int Sum(const int* v, int n) {
    int s = 0;
    for (int i = 0; i < n; ++i) s += v[i];
    return s;
}

// --- 16x16 luma and 8x8 chroma: vertical, horizontal, DC, plane ---

// Plane prediction of an n x n block (n = 16: luma, n = 8: chroma).
template <int N>
void Plane(uint8_t* pred, const Neighbours& nb) {
    constexpr int half = N / 2;
    constexpr int scale = N == 16 ? 5 : 34;
    auto T = [&](int x) { return x < 0 ? nb.corner : nb.top[x]; };
    auto L = [&](int y) { return y < 0 ? nb.corner : nb.left[y]; };
    int H = 0, V = 0;
    for (int i = 0; i < half; ++i) {
        H += (i + 1) * (T(half + i) - T(half - 2 - i));
        V += (i + 1) * (L(half + i) - L(half - 2 - i));
    }
    const int a = 16 * (nb.left[N - 1] + nb.top[N - 1]);
    const int b = (scale * H + 32) >> 6, c = (scale * V + 32) >> 6;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            pred[y * N + x] = Clip1((a + b * (x - (half - 1)) + c * (y - (half - 1)) + 16) >> 5);
}

void PredIntra16x16(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, int32_t mode,
                    uint32_t neighbours) {
    if (uint32_t(mode) > 3) return;
    Neighbours nb{};
    const bool top = mode == 0 || mode == 3 || (mode == 2 && (neighbours & kAvailTop));
    const bool left = mode == 1 || mode == 3 || (mode == 2 && (neighbours & kAvailLeft));
    if (top) ReadTop(nb, src, srcStride, 16);
    if (left) ReadLeft(nb, src, srcStride, 16);
    if (mode == 3) nb.corner = src[-srcStride - 1];
    uint8_t pred[256];
    switch (mode) {
        case 0:
            for (int i = 0; i < 256; ++i) pred[i] = uint8_t(nb.top[i & 15]);
            break;
        case 1:
            for (int i = 0; i < 256; ++i) pred[i] = uint8_t(nb.left[i >> 4]);
            break;
        case 2: {
            int dc = 128;
            if (top && left)
                dc = (Sum(nb.top, 16) + Sum(nb.left, 16) + 16) >> 5;
            else if (left)
                dc = (Sum(nb.left, 16) + 8) >> 4;
            else if (top)
                dc = (Sum(nb.top, 16) + 8) >> 4;
            std::memset(pred, dc, sizeof pred);
            break;
        }
        default:
            Plane<16>(pred, nb);
    }
    Store<16>(dst, dstStride, pred);
}

// Chroma modes: 0 DC, 1 horizontal, 2 vertical, 3 plane.
void PredIntraChroma(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, int32_t mode,
                     uint32_t neighbours) {
    if (uint32_t(mode) > 3) return;
    Neighbours nb{};
    const bool top = mode == 2 || mode == 3 || (mode == 0 && (neighbours & kAvailTop));
    const bool left = mode == 1 || mode == 3 || (mode == 0 && (neighbours & kAvailLeft));
    if (top) ReadTop(nb, src, srcStride, 8);
    if (left) ReadLeft(nb, src, srcStride, 8);
    if (mode == 3) nb.corner = src[-srcStride - 1];
    uint8_t pred[64];
    switch (mode) {
        case 0: {
            // One value per 4x4 quarter: t0/t1 the halves of the row above,
            // l0/l1 those of the left column.
            const int t0 = top ? Sum(nb.top, 4) : 0, t1 = top ? Sum(nb.top + 4, 4) : 0;
            const int l0 = left ? Sum(nb.left, 4) : 0, l1 = left ? Sum(nb.left + 4, 4) : 0;
            int dc[4] = {128, 128, 128, 128};  // upper left, upper right, lower left, lower right
            if (top && left) {
                dc[0] = (t0 + l0 + 4) >> 3;
                dc[1] = (t1 + 2) >> 2;
                dc[2] = (l1 + 2) >> 2;
                dc[3] = (t1 + l1 + 4) >> 3;
            } else if (top) {
                dc[0] = dc[2] = (t0 + 2) >> 2;
                dc[1] = dc[3] = (t1 + 2) >> 2;
            } else if (left) {
                dc[0] = dc[1] = (l0 + 2) >> 2;
                dc[2] = dc[3] = (l1 + 2) >> 2;
            }
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) pred[y * 8 + x] = uint8_t(dc[(y >> 2) * 2 + (x >> 2)]);
            break;
        }
        case 1:
            for (int i = 0; i < 64; ++i) pred[i] = uint8_t(nb.left[i >> 3]);
            break;
        case 2:
            for (int i = 0; i < 64; ++i) pred[i] = uint8_t(nb.top[i & 7]);
            break;
        default:
            Plane<8>(pred, nb);
    }
    Store<8>(dst, dstStride, pred);
}

// --- 4x4 and 8x8 luma: nine modes over p[x, -1] (x < 2n), p[-1, y], corner ---

bool NeedsTop(int mode) { return mode == 0 || mode == 3 || mode == 4 || mode == 5 || mode == 6 || mode == 7; }
bool NeedsLeft(int mode) { return mode == 1 || mode == 4 || mode == 5 || mode == 6 || mode == 8; }
bool NeedsCorner(int mode) { return mode == 4 || mode == 5 || mode == 6; }

// The directional and DC modes of an n x n block from its (filtered, for
// n = 8) neighbours. DC uses the availability given.
template <int N>
void PredictNxN(uint8_t* pred, const Neighbours& nb, int mode, bool top, bool left) {
    auto T = [&](int x) { return x < 0 ? nb.corner : nb.top[x]; };
    auto L = [&](int y) { return y < 0 ? nb.corner : nb.left[y]; };
    auto avg2 = [](int a, int b) { return (a + b + 1) >> 1; };
    auto avg3 = [](int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; };
    constexpr int shift = N == 4 ? 2 : 3;
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            int v = 0;
            switch (mode) {
                case 0:
                    v = T(x);
                    break;
                case 1:
                    v = L(y);
                    break;
                case 2:
                    if (top && left)
                        v = (Sum(nb.top, N) + Sum(nb.left, N) + N) >> (shift + 1);
                    else if (left)
                        v = (Sum(nb.left, N) + N / 2) >> shift;
                    else if (top)
                        v = (Sum(nb.top, N) + N / 2) >> shift;
                    else
                        v = 128;
                    break;
                case 3:  // diagonal down left
                    v = (x == N - 1 && y == N - 1) ? (T(2 * N - 2) + 3 * T(2 * N - 1) + 2) >> 2
                                                   : avg3(T(x + y), T(x + y + 1), T(x + y + 2));
                    break;
                case 4:  // diagonal down right
                    if (x > y)
                        v = avg3(T(x - y - 2), T(x - y - 1), T(x - y));
                    else if (x < y)
                        v = avg3(L(y - x - 2), L(y - x - 1), L(y - x));
                    else
                        v = avg3(T(0), nb.corner, L(0));
                    break;
                case 5: {  // vertical right
                    const int z = 2 * x - y;
                    if (z >= 0 && !(z & 1))
                        v = avg2(T(x - (y >> 1) - 1), T(x - (y >> 1)));
                    else if (z > 0)
                        v = avg3(T(x - (y >> 1) - 2), T(x - (y >> 1) - 1), T(x - (y >> 1)));
                    else if (z == -1)
                        v = avg3(L(0), nb.corner, T(0));
                    else
                        v = avg3(L(y - 2 * x - 1), L(y - 2 * x - 2), L(y - 2 * x - 3));
                    break;
                }
                case 6: {  // horizontal down
                    const int z = 2 * y - x;
                    if (z >= 0 && !(z & 1))
                        v = avg2(L(y - (x >> 1) - 1), L(y - (x >> 1)));
                    else if (z > 0)
                        v = avg3(L(y - (x >> 1) - 2), L(y - (x >> 1) - 1), L(y - (x >> 1)));
                    else if (z == -1)
                        v = avg3(L(0), nb.corner, T(0));
                    else
                        v = avg3(T(x - 2 * y - 1), T(x - 2 * y - 2), T(x - 2 * y - 3));
                    break;
                }
                case 7:  // vertical left
                    v = (y & 1) ? avg3(T(x + (y >> 1)), T(x + (y >> 1) + 1), T(x + (y >> 1) + 2))
                                : avg2(T(x + (y >> 1)), T(x + (y >> 1) + 1));
                    break;
                default: {  // horizontal up
                    const int z = x + 2 * y;
                    if (z > 2 * N - 3)
                        v = L(N - 1);
                    else if (z == 2 * N - 3)
                        v = (L(N - 2) + 3 * L(N - 1) + 2) >> 2;
                    else if (z & 1)
                        v = avg3(L(y + (x >> 1)), L(y + (x >> 1) + 1), L(y + (x >> 1) + 2));
                    else
                        v = avg2(L(y + (x >> 1)), L(y + (x >> 1) + 1));
                }
            }
            pred[y * N + x] = uint8_t(v);
        }
    }
}

// Reads what a 4x4 or 8x8 mode needs or the mask offers; without the
// above-right samples p[n - 1, -1] stands in for them.
template <int N>
void ReadNxN(Neighbours& nb, const uint8_t* src, int32_t srcStride, int mode, uint32_t neighbours, bool& top,
             bool& left, bool& corner) {
    top = NeedsTop(mode) || (neighbours & kAvailTop);
    left = NeedsLeft(mode) || (neighbours & kAvailLeft);
    corner = NeedsCorner(mode) || (neighbours & kAvailTopLeft);
    if (top) {
        ReadTop(nb, src, srcStride, (neighbours & kAvailTopRight) ? 2 * N : N);
        if (!(neighbours & kAvailTopRight))
            for (int x = N; x < 2 * N; ++x) nb.top[x] = nb.top[N - 1];
    }
    if (left) ReadLeft(nb, src, srcStride, N);
    if (corner) nb.corner = src[-srcStride - 1];
}

void PredIntra4x4(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, int32_t mode,
                  uint32_t neighbours) {
    if (uint32_t(mode) > 8) return;
    Neighbours nb{};
    bool top, left, corner;
    ReadNxN<4>(nb, src, srcStride, mode, neighbours, top, left, corner);
    uint8_t pred[16];
    PredictNxN<4>(pred, nb, mode, top, left);
    Store<4>(dst, dstStride, pred);
}

// 8x8: the reference samples are low-pass filtered first; the corner is
// filtered only when top, left and corner are all there (the only modes
// that read it need all three).
void PredIntra8x8(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, int32_t mode,
                  uint32_t neighbours) {
    if (uint32_t(mode) > 8) return;
    Neighbours p{}, f{};
    bool top, left, corner;
    ReadNxN<8>(p, src, srcStride, mode, neighbours, top, left, corner);
    const bool withCorner = corner && (neighbours & kAvailTopLeft);  // mask bit: corner read
    if (top) {
        f.top[0] = withCorner ? (p.corner + 2 * p.top[0] + p.top[1] + 2) >> 2 : (3 * p.top[0] + p.top[1] + 2) >> 2;
        for (int x = 1; x < 15; ++x) f.top[x] = (p.top[x - 1] + 2 * p.top[x] + p.top[x + 1] + 2) >> 2;
        f.top[15] = (p.top[14] + 3 * p.top[15] + 2) >> 2;
    }
    if (left) {
        f.left[0] =
            withCorner ? (p.corner + 2 * p.left[0] + p.left[1] + 2) >> 2 : (3 * p.left[0] + p.left[1] + 2) >> 2;
        for (int y = 1; y < 7; ++y) f.left[y] = (p.left[y - 1] + 2 * p.left[y] + p.left[y + 1] + 2) >> 2;
        f.left[7] = (p.left[6] + 3 * p.left[7] + 2) >> 2;
    }
    if (top && left && withCorner) f.corner = (p.top[0] + 2 * p.corner + p.left[0] + 2) >> 2;
    uint8_t pred[64];
    PredictNxN<8>(pred, f, mode, top, left);
    Store<8>(dst, dstStride, pred);
}

// Evaluators: every mode in ascending order into scratch (pitch = width),
// then its SAD against cur.
template <int N, int Modes, Dsp::PredIntraFn Pred>
void EvalIntra(uint8_t* scratch, const uint8_t* src, int32_t srcStride, uint32_t neighbours, const uint8_t* cur,
               int32_t curStride, uint32_t* costs) {
    for (int m = 0; m < Modes; ++m) {
        uint8_t* pred = scratch + m * N * N;
        Pred(pred, N, src, srcStride, m, neighbours);
        costs[m] = SadGeneric(cur, curStride, pred, N, N, N);
    }
}

}  // namespace

void InitIntraKernelsC(DspTable& t) {
    t.predIntra16x16 = PredIntra16x16;
    t.evalIntra16x16 = EvalIntra<16, 4, PredIntra16x16>;
    t.predIntra4x4 = PredIntra4x4;
    t.evalIntra4x4 = EvalIntra<4, 9, PredIntra4x4>;
    t.predIntra8x8 = PredIntra8x8;
    t.evalIntra8x8 = EvalIntra<8, 9, PredIntra8x8>;
    t.predIntraChroma = PredIntraChroma;
    t.evalIntraChroma = EvalIntra<8, 4, PredIntraChroma>;
}

}  // namespace VELTO
