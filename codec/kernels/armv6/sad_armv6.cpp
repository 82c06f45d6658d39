// SAD families, ARMv6 forms. The three- and four-reference members call the
// single SAD of their width once per reference.
#include "kernels/armv6/sad_armv6.h"

#include "kernels/dsp_table.h"

namespace VELTO {

namespace {

// W must be a multiple of 4, because the inner loop loads whole 4-byte words. The widest 16x16
// block sums to at most 65280.
template <int W>
uint32_t SadArmV6(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                  int32_t height) {
    return ArmV6::Sad<W>(cur, curStride, ref, refStride, height);
}

// The three references share one stride and height, and sads[i] belongs to ref i.
template <int W>
void SadX3ArmV6(const uint8_t* cur, int32_t curStride, const uint8_t* ref0, const uint8_t* ref1,
                const uint8_t* ref2, int32_t refStride, int32_t height, uint32_t* sads) {
    sads[0] = ArmV6::Sad<W>(cur, curStride, ref0, refStride, height);
    sads[1] = ArmV6::Sad<W>(cur, curStride, ref1, refStride, height);
    sads[2] = ArmV6::Sad<W>(cur, curStride, ref2, refStride, height);
}

template <int W>
void SadX4ArmV6(const uint8_t* cur, int32_t curStride, const uint8_t* ref0, const uint8_t* ref1,
                const uint8_t* ref2, const uint8_t* ref3, int32_t refStride, int32_t height, uint32_t* sads) {
    // Writes sads[0] to sads[2]; the fourth sum follows, so sads needs room for four.
    SadX3ArmV6<W>(cur, curStride, ref0, ref1, ref2, refStride, height, sads);
    sads[3] = ArmV6::Sad<W>(cur, curStride, ref3, refStride, height);
}

// Compares cur with the rounded average of both references: samples 10 and 13 average to 12.
template <int W>
uint32_t SadAvgArmV6(const uint8_t* cur, int32_t curStride, const uint8_t* refA, const uint8_t* refB,
                     int32_t refStride, int32_t height) {
    return ArmV6::SadAvg<W>(cur, curStride, refA, refB, refStride, height);
}

}  // namespace

// Replaces the entries stored by InitSadKernelsC, so it has to run after it.
void InitSadKernelsArmV6(DspTable& t) {
    VELTO_FILL_WIDTHS(t.sad, SadArmV6);
    VELTO_FILL_WIDTHS(t.sadX3, SadX3ArmV6);
    VELTO_FILL_WIDTHS(t.sadX4, SadX4ArmV6);
    VELTO_FILL_WIDTHS(t.sadAvg, SadAvgArmV6);
}

}  // namespace VELTO
