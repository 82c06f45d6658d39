/*
 * Creates and destroys the parameter set records and computes the SPS values that follow from its
 * syntax elements. Create returns 0 even when memory runs out, so callers have to check the stored
 * pointer.
 */
#include "common/param_sets.h"

#include <new>

namespace VELTO {

int SeqParameterSet::Create(SeqParameterSet** record) {
    *record = new (std::nothrow) SeqParameterSet();
    return 0;
}

int SeqParameterSet::Destroy(SeqParameterSet** record) {
    if (record && *record) {
        delete *record;
        *record = nullptr;
    }
    return 0;
}

void SeqParameterSet::DeriveChromaArrayType() {
    ChromaArrayType = separate_colour_plane_flag ? 0 : chroma_format_idc;
}

void SeqParameterSet::DeriveCropUnits() {
    static constexpr uint8_t kSubWidthC[4] = {1, 2, 2, 1};
    static constexpr uint8_t kSubHeightC[4] = {1, 2, 1, 1};
    // Cropping counts in field lines when fields are possible: 4:2:0 then gives a CropUnitY of 4
    // instead of 2.
    const uint32_t fieldFactor = 2u - frame_mbs_only_flag;
    // The tables have four entries, so larger values take the 4:2:0 units below.
    if (ChromaArrayType <= 3) {
        CropUnitX = kSubWidthC[ChromaArrayType];
        CropUnitY = kSubHeightC[ChromaArrayType] * fieldFactor;
    } else {
        CropUnitX = 2;
        CropUnitY = 2 * fieldFactor;
    }
}

int PicParameterSet::Create(PicParameterSet** record) {
    *record = new (std::nothrow) PicParameterSet();
    return 0;
}

int PicParameterSet::Destroy(PicParameterSet** record) {
    if (record && *record) {
        delete[](*record)->slice_group_id;
        (*record)->slice_group_id = nullptr;
        delete *record;
        *record = nullptr;
    }
    return 0;
}

}  // namespace VELTO
