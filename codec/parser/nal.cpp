/*
 * Splits an Annex B buffer into NAL units and decodes their headers. FindNalUnit yields a range
 * without its start code; a BitReader set up on that range then feeds ParseNalHeader, which leaves
 * the reader at the first bit after the header.
 */
#include "parser/nal.h"

#include <cstring>

namespace VELTO {

int FindNalUnit(const uint8_t* data, uint32_t length, uint32_t from, bool final, uint32_t* start,
                uint32_t* end) {
    // Starting from ones means zeros have to be read from the buffer itself before a start code
    // can match.
    uint32_t window = 0xFFFFFF;
    uint32_t i = from;
    for (; i < length; ++i) {
        window = ((window << 8) | data[i]) & 0xFFFFFF;
        if (window == 0x000001) break;
    }
    if (i >= length) return kResultNone;
    const uint32_t begin = i + 1;
    window = 0xFFFFFF;
    for (uint32_t j = begin; j < length; ++j) {
        window = ((window << 8) | data[j]) & 0xFFFFFF;
        // For 67 42 00 00 01 the match comes at j = begin + 4, so end is begin + 2. Matching 00 00
        // 00 as well keeps a run of trailing zeros out of the unit.
        if (window <= 0x000001 && j >= begin + 2) {
            *start = begin;
            *end = j - 2;
            return 0;
        }
    }
    if (!final) return kResultNone;
    *start = begin;
    *end = length;
    return 0;
}

int ParseNalHeader(BitReader& br, NalHeader* h) {
    std::memset(h, 0, sizeof *h);
    h->forbidden_zero_bit = static_cast<uint8_t>(br.ReadBits(1));
    h->nal_ref_idc = static_cast<uint8_t>(br.ReadBits(2));
    h->nal_unit_type = static_cast<uint8_t>(br.ReadBits(5));
    if (br.error || h->forbidden_zero_bit) return kResultRefused;
    // These are the values for units without the SVC extension; the extension below overwrites
    // them.
    h->idr_flag = h->nal_unit_type == kNalIdrSlice;
    h->no_inter_layer_pred_flag = 1;
    h->output_flag = 1;
    if (h->nal_unit_type == kNalPrefix || h->nal_unit_type == kNalSliceExtension) {
        h->svc_extension_flag = static_cast<uint8_t>(br.ReadBits(1));
        if (h->svc_extension_flag) {
            h->idr_flag = static_cast<uint8_t>(br.ReadBits(1));
            h->priority_id = static_cast<uint8_t>(br.ReadBits(6));
            h->no_inter_layer_pred_flag = static_cast<uint8_t>(br.ReadBits(1));
            h->dependency_id = static_cast<uint8_t>(br.ReadBits(3));
            h->quality_id = static_cast<uint8_t>(br.ReadBits(4));
            h->temporal_id = static_cast<uint8_t>(br.ReadBits(3));
            h->use_ref_base_pic_flag = static_cast<uint8_t>(br.ReadBits(1));
            h->discardable_flag = static_cast<uint8_t>(br.ReadBits(1));
            h->output_flag = static_cast<uint8_t>(br.ReadBits(1));
            h->reserved_three_2bits = static_cast<uint8_t>(br.ReadBits(2));
        }
        // A header cut short is not refused here; a parser of the unit's
        // body meets the same error flag.
    }
    return 0;
}

uint8_t FragmentPayloadType(const uint8_t* nal, uint32_t length, uint8_t nalType) {
    // The second byte is the FU header: its top bit marks the first fragment and its low five bits
    // hold the type.
    if (nalType == kNalFragment && length >= 2 && (nal[1] & 0x80)) return nal[1] & 0x1F;
    return nalType;
}

}  // namespace VELTO
