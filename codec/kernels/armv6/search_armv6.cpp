// Motion-search cost kernels, ARMv6 forms, over the ARMv6 SAD routines.
#include "kernels/armv6/sad_armv6.h"
#include "kernels/search_impl.h"

namespace VELTO {

namespace {

// Stateless set of SAD routines, passed to the search templates as a type so that the choice is
// fixed at compile time.
struct ArmV6Sad {
    // Eight rows are fixed here; the largest sum, 64 * 255 = 16320, fits the table's 16-bit costs.
    static uint32_t Sad8x8(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride) {
        return ArmV6::Sad<8>(cur, curStride, ref, refStride, 8);
    }
    template <int W>
    static uint32_t Sad(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                        int32_t height) {
        return ArmV6::Sad<W>(cur, curStride, ref, refStride, height);
    }
    template <int W>
    static uint32_t SadAvg(const uint8_t* cur, int32_t curStride, const uint8_t* a, const uint8_t* b,
                           int32_t refStride, int32_t height) {
        return ArmV6::SadAvg<W>(cur, curStride, a, b, refStride, height);
    }
};

}  // namespace

// Must follow InitSearchKernelsC, whose entries it replaces.
void InitSearchKernelsArmV6(DspTable& t) { Search::FillSearchKernels<ArmV6Sad>(t); }

}  // namespace VELTO
