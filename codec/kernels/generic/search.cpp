// Motion-search cost kernels, portable forms, over the generic SAD routines.
#include "kernels/generic/sad_generic.h"
#include "kernels/search_impl.h"

namespace VELTO {

namespace {

// Adapts the generic SAD routines to the static interface that Search::FillSearchKernels is
// instantiated with: the block width becomes a template argument, while the height and both
// strides stay run-time values.
struct GenericSad {
    static uint32_t Sad8x8(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride) {
        return SadGeneric(cur, curStride, ref, refStride, 8, 8);
    }
    template <int W>
    static uint32_t Sad(const uint8_t* cur, int32_t curStride, const uint8_t* ref, int32_t refStride,
                        int32_t height) {
        return SadGeneric(cur, curStride, ref, refStride, W, height);
    }
    template <int W>
    static uint32_t SadAvg(const uint8_t* cur, int32_t curStride, const uint8_t* a, const uint8_t* b,
                           int32_t refStride, int32_t height) {
        return SadAvgGeneric(cur, curStride, a, b, refStride, W, height);
    }
};

}  // namespace

// GenericSad is bound at compile time, so no SAD object or state has to outlive this call.
void InitSearchKernelsC(DspTable& t) { Search::FillSearchKernels<GenericSad>(t); }

}  // namespace VELTO
