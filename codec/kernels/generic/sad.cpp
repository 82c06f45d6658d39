// Distortion measures, portable forms: SAD (plain, against three or four
// references, against an averaged pair), SATD over 4x4 Hadamard transforms,
// the 8x8 Hadamard cost and SSD. Each family is one routine with the width
// as an argument; the table members are thin entries that pass their width.
#include <cstdlib>

#include "kernels/dsp_table.h"
#include "kernels/generic/sad_generic.h"

namespace VELTO {

namespace {

template <int W>
uint32_t Sad(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride, int32_t height) {
    return SadGeneric(cur, curStride, ref, refStride, W, height);
}

// The order of the references fixes the order of the results: sads[i] belongs to ref i, and all
// references share one stride.
template <int W>
void SadX3(const uint8_t* cur, int32_t curStride, const uint8_t* ref0, const uint8_t* ref1,
           const uint8_t* ref2, int32_t refStride, int32_t height, uint32_t* sads) {
    const uint8_t* refs[3] = {ref0, ref1, ref2};
    SadMultiGeneric(cur, curStride, refs, 3, refStride, W, height, sads);
}

template <int W>
void SadX4(const uint8_t* cur, int32_t curStride, const uint8_t* ref0, const uint8_t* ref1,
           const uint8_t* ref2, const uint8_t* ref3, int32_t refStride, int32_t height, uint32_t* sads) {
    const uint8_t* refs[4] = {ref0, ref1, ref2, ref3};
    SadMultiGeneric(cur, curStride, refs, 4, refStride, W, height, sads);
}

template <int W>
uint32_t SadAvg(const uint8_t* cur, int32_t curStride, const uint8_t* refA, const uint8_t* refB,
                int32_t refStride, int32_t height) {
    return SadAvgGeneric(cur, curStride, refA, refB, refStride, W, height);
}

// 4-point Hadamard of four differences, in place.
inline void Hadamard4(int32_t* d, int step) {
    // Both sums and differences of each pair are taken before anything is written back, since the
    // outputs overwrite the inputs. Values 1, 2, 3, 4 become 10, -2, -4, 0. Nothing is normalised
    // here; the scaling is left to the final shift in SatdRoutine.
    int32_t a0 = d[0] + d[step], a1 = d[0] - d[step];
    int32_t a2 = d[2 * step] + d[3 * step], a3 = d[2 * step] - d[3 * step];
    d[0] = a0 + a2;
    d[step] = a1 + a3;
    d[2 * step] = a0 - a2;
    d[3 * step] = a1 - a3;
}

// Sum of absolute coefficients of the 4x4 transform of diff (row-major, 16).
uint32_t Satd4x4(int32_t* diff) {
    // Rows must be finished before columns, as the column pass works on their results in place.
    // The differences in diff are lost. A flat difference of 1 leaves a single coefficient of 16,
    // so the sum is 16.
    for (int r = 0; r < 4; ++r) Hadamard4(diff + 4 * r, 1);
    uint32_t sum = 0;
    for (int c = 0; c < 4; ++c) {
        Hadamard4(diff + c, 4);
        for (int r = 0; r < 4; ++r) sum += uint32_t(std::abs(diff[4 * r + c]));
    }
    return sum;
}

// 8-point Hadamard as three butterfly stages; coefficient k is the sum of
// d[j] with sign (-1)^popcount(k & j).
inline void Hadamard8(int32_t* d, int step) {
    for (int half = 1; half < 8; half <<= 1) {
        for (int i = 0; i < 8; ++i) {
            // Indices with this bit set are the upper halves of pairs already handled through i,
            // and taking them again would undo the butterfly and run past the eight values.
            if (i & half) continue;
            int32_t a = d[i * step], b = d[(i + half) * step];
            d[i * step] = a + b;
            d[(i + half) * step] = a - b;
        }
    }
}

// The 8x8 counterpart of Satd4x4, also overwriting diff. A flat difference of 1 sums to 64, which
// Sa8dRoutine scales to 16.
uint32_t Sa8d8x8(int32_t* diff) {
    for (int r = 0; r < 8; ++r) Hadamard8(diff + 8 * r, 1);
    uint32_t sum = 0;
    for (int c = 0; c < 8; ++c) {
        Hadamard8(diff + c, 8);
        for (int r = 0; r < 8; ++r) sum += uint32_t(std::abs(diff[8 * r + c]));
    }
    return sum;
}

// Difference of cur and ref (or the rounded average of refA and refB) over
// an n x n sub-block.
template <int N>
void Difference(int32_t* d, const uint8_t* cur, int32_t curStride, const uint8_t* refA, const uint8_t* refB,
                int32_t refStride) {
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            // A null refB selects the single reference. The average rounds halves up, as
            // SadAvgGeneric does, so both measures judge the same averaged prediction: 10 and 11
            // give 11.
            int r = refB ? (refA[x] + refB[x] + 1) >> 1 : refA[x];
            d[N * y + x] = cur[x] - r;
        }
        cur += curStride;
        refA += refStride;
        // A null refB must stay null, because the test above uses it again on the next row.
        if (refB) refB += refStride;
    }
}

// Adds up the 4x4 transforms that tile the block. Width and height should be multiples of 4: a
// partial tile is still processed in full and reads past the given size.
uint32_t SatdRoutine(const uint8_t* cur, int32_t curStride, const uint8_t* refA, const uint8_t* refB,
                     int32_t refStride, int32_t width, int32_t height) {
    uint32_t total = 0;
    int32_t d[16];
    for (int32_t y = 0; y < height; y += 4) {
        for (int32_t x = 0; x < width; x += 4) {
            // The null test comes before the offset is added; otherwise a missing refB would turn
            // into a non-null pointer for later tiles.
            Difference<4>(d, cur + y * curStride + x, curStride, refA + y * refStride + x,
                          refB ? refB + y * refStride + x : nullptr, refStride);
            total += Satd4x4(d);
        }
    }
    // Halved once for the whole block, so a flat difference of 1 over 4x4 gives 16 >> 1 = 8.
    return total >> 1;
}

// Same tiling with 8x8 transforms, so sizes should be multiples of 8, and there is no averaged
// form. The total is divided by 4 because the larger transform has a larger gain.
uint32_t Sa8dRoutine(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                     int32_t width, int32_t height) {
    uint32_t total = 0;
    int32_t d[64];
    for (int32_t y = 0; y < height; y += 8) {
        for (int32_t x = 0; x < width; x += 8) {
            Difference<8>(d, cur + y * curStride + x, curStride, ref + y * refStride + x, nullptr, refStride);
            total += Sa8d8x8(d);
        }
    }
    return total >> 2;
}

template <int W>
uint32_t Satd(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride, int32_t height) {
    return SatdRoutine(cur, curStride, ref, nullptr, refStride, W, height);
}

template <int W>
uint32_t SatdAvg(const uint8_t* cur, int32_t curStride, const uint8_t* refA, const uint8_t* refB,
                 int32_t refStride, int32_t height) {
    return SatdRoutine(cur, curStride, refA, refB, refStride, W, height);
}

// A width of 4 cannot hold an 8x8 transform, so its table slot gets this callable stub. Its 0 is
// not a measured cost and says nothing about how well the blocks match.
uint32_t Sa8d4(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t) { return 0; }

template <int W>
uint32_t Sa8d(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride, int32_t height) {
    return Sa8dRoutine(cur, curStride, ref, refStride, W, height);
}

template <int W>
uint32_t Ssd(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride, int32_t height) {
    uint32_t sum = 0;
    for (int32_t y = 0; y < height; ++y, cur += curStride, ref += refStride) {
        for (int x = 0; x < W; ++x) {
            int32_t d = cur[x] - ref[x];
            // A square is at most 65025, so a 16x16 block stays below 16.7 million and fits the
            // sum easily.
            sum += uint32_t(d * d);
        }
    }
    return sum;
}

}  // namespace

uint32_t SadGeneric(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                    int32_t width, int32_t height) {
    uint32_t sum = 0;
    for (int32_t y = 0; y < height; ++y, cur += curStride, ref += refStride)
        for (int32_t x = 0; x < width; ++x) sum += uint32_t(std::abs(cur[x] - ref[x]));
    return sum;
}

// Walks the block once, comparing each row of cur with every reference before moving on. The
// results are cleared first, so earlier contents of sads don't matter and a height of 0 yields
// zeros. sads must have room for count values.
void SadMultiGeneric(const uint8_t* cur, int32_t curStride, const uint8_t* const* refs, int count,
                     int32_t refStride, int32_t width, int32_t height, uint32_t* sads) {
    for (int i = 0; i < count; ++i) sads[i] = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int i = 0; i < count; ++i) {
            const uint8_t* r = refs[i] + y * refStride;
            uint32_t s = 0;
            for (int32_t x = 0; x < width; ++x) s += uint32_t(std::abs(cur[x] - r[x]));
            sads[i] += s;
        }
        cur += curStride;
    }
}

// Gives the same result as first storing the rounded average of the two references and then taking
// a plain SAD, without needing a buffer.
uint32_t SadAvgGeneric(const uint8_t* cur, int32_t curStride, const uint8_t* refA, const uint8_t* refB,
                       int32_t refStride, int32_t width, int32_t height) {
    uint32_t sum = 0;
    for (int32_t y = 0; y < height; ++y, cur += curStride, refA += refStride, refB += refStride)
        for (int32_t x = 0; x < width; ++x)
            sum += uint32_t(std::abs(cur[x] - ((refA[x] + refB[x] + 1) >> 1)));
    return sum;
}

void InitSadKernelsC(DspTable& t) {
    VELTO_FILL_WIDTHS(t.sad, Sad);
    VELTO_FILL_WIDTHS(t.sadX3, SadX3);
    VELTO_FILL_WIDTHS(t.sadX4, SadX4);
    VELTO_FILL_WIDTHS(t.sadAvg, SadAvg);
    VELTO_FILL_WIDTHS(t.satd, Satd);
    VELTO_FILL_WIDTHS(t.satdAvg, SatdAvg);
    // Set by hand because the width 4 slot takes the stub; indices 0, 1 and 2 stand for widths 4,
    // 8 and 16.
    t.sa8d[0] = Sa8d4;
    t.sa8d[1] = Sa8d<8>;
    t.sa8d[2] = Sa8d<16>;
    VELTO_FILL_WIDTHS(t.ssd, Ssd);
}

}  // namespace VELTO
