// NAL unit dispatch, SEI scan, and the buffer and file front ends.
#include "parser/parser_impl.h"

#include <cstdlib>
#include <cstring>

#include "parser/nal.h"

namespace VELTO {

// Routes NAL units to their syntax parsers and builds a stream summary from them.
// ParseNalUnitConst reads the header into nal_, which the parsers called after it rely on, then
// dispatches by unit type. Slice headers look up their parameter sets in the tables held here, so
// the sets have to be parsed before the slices that name them. ParseBuffer runs this over a whole
// buffer until one slice yields picture size and QP.
ParserImpl::ParserImpl()
    : sps_{}, pps_{}, subsetSps_{}, slice_{}, nal_{}, prefix_{}, sei_{}, seiCount_(0), strip_(1),
      fileBuffer_(nullptr), fileCapacity_(0), file_{} {
    // Zeroing alone would leave nalStart at 0, which reads as a unit open at offset 0; -1 means
    // none.
    ResetFileState();
}

// The tables and the file buffer belong to the parser, so pointers from ParseFile end with it.
ParserImpl::~ParserImpl() {
    for (auto& s : sps_) SeqParameterSet::Destroy(&s);
    for (auto& s : subsetSps_) SeqParameterSet::Destroy(&s);
    for (auto& p : pps_) PicParameterSet::Destroy(&p);
    std::free(fileBuffer_);
}

const uint32_t* ParserImpl::GetSeiMessage(int i) const {
    return i >= 0 && static_cast<uint32_t>(i) < seiCount_ ? &sei_[i] : nullptr;
}

PicParameterSet* ParserImpl::GetPps(const SliceHeader* slice) const {
    return slice ? pps_[slice->pic_parameter_set_id] : nullptr;
}

SeqParameterSet* ParserImpl::GetSps(const SliceHeader* slice) const {
    const PicParameterSet* pps = GetPps(slice);
    if (!pps) return nullptr;
    // Slice extensions resolve the same id in a separate table, so one SPS id can name two
    // different sets.
    return slice->nal.nal_unit_type == kNalSliceExtension ? subsetSps_[pps->seq_parameter_set_id] : sps_[pps->seq_parameter_set_id];
}

void ParserImpl::ScanSei(BitReader& br) {
    for (;;) {
        uint32_t byte = br.ReadBits(8);
        if (br.error || byte == 0x80) return;
        uint32_t type = 0;
        // Type and size are each coded as a run of FF bytes plus a last byte: FF 05 gives 255 + 5
        // = 260.
        while (byte == 0xFF && !br.error) {
            type += 255;
            byte = br.ReadBits(8);
        }
        type += byte;
        uint32_t size = 0;
        byte = br.ReadBits(8);
        while (byte == 0xFF && !br.error) {
            size += 255;
            byte = br.ReadBits(8);
        }
        size += byte;
        // The list grows across SEI units until seiCount_ is reset; this bound keeps writes inside
        // sei_.
        if (br.error || seiCount_ >= 256) return;
        sei_[seiCount_++] = type;
        // Only the type is kept. Skipping byte by byte lets a size larger than the unit stop at
        // the reader's error.
        for (uint32_t i = 0; i < size && !br.error; ++i) br.ReadBits(8);
    }
}

int ParserImpl::InspectNalUnit(const uint8_t* nal, uint32_t length, uint8_t* refIdc, uint8_t* nalType,
                               uint8_t* payloadType) {
    if (!nal || length == 0) return kParseRefused;
    BitReader br;
    // Enough for the header extension of types 14 and 20.
    br.Init(nal, length < 4 ? length : 4, false);
    if (ParseNalHeader(br, &nal_) != 0) return kParseRefused;
    if (refIdc) *refIdc = nal_.nal_ref_idc ? 3 : 0;
    if (nalType) *nalType = nal_.nal_unit_type;
    if (payloadType) *payloadType = FragmentPayloadType(nal, length, nal_.nal_unit_type);
    return kParseOk;
}

int ParserImpl::ParseNalUnit(uint8_t* nal, uint32_t length, uint8_t* refIdc, uint8_t* nalType,
                             uint8_t* payloadType) {
    const int r = ParseNalUnitConst(nal, length, refIdc, nalType, payloadType);
    // 0x60 masks the two nal_ref_idc bits: 0x41 becomes 0x61. It runs after parsing, so nal_ and
    // the slice record keep the coded value.
    if (nal && length > 0 && (nal[0] & 0x60)) nal[0] |= 0x60;
    return r;
}

int ParserImpl::ParseNalUnitConst(const uint8_t* nal, uint32_t length, uint8_t* refIdc, uint8_t* nalType,
                                  uint8_t* payloadType) {
    if (!nal || length == 0) return kParseRefused;
    BitReader br;
    br.Init(nal, length, strip_ != 0);
    if (ParseNalHeader(br, &nal_) != 0) return kParseRefused;
    const uint8_t type = nal_.nal_unit_type;
    const uint8_t payload = FragmentPayloadType(nal, length, type);
    // The outputs are set before dispatch, so they are filled even when the syntax parser then
    // refuses the unit.
    if (refIdc) *refIdc = nal_.nal_ref_idc ? 3 : 0;
    if (nalType) *nalType = type;
    if (payloadType) *payloadType = payload;

    switch (type) {
        case kNalSlice:
        case kNalPartitionA:
        case kNalIdrSlice:
        case kNalSliceExtension:
            return ParseSliceHeader(br);
        case kNalSei:
            ScanSei(br);
            return kParseOk;
        case kNalSps:
        case kNalSubsetSps:
            return ParseSeqParameterSet(br, type);
        case kNalPps:
            return ParsePicParameterSet(br);
        case kNalPrefix:
            return ParsePrefixNalUnit(br);
        case kNalFragment:
            if (IsFragmentedSlice(payload)) {
                br.ReadBits(8);  // FU header
                // The slice record describes the fragmented unit itself.
                nal_.nal_unit_type = payload;
                // A fragment's own header type is not the IDR type, so the flag has to come from
                // the payload type. ParseSliceHeader copies nal_ into the slice, hence the change
                // before the call.
                nal_.idr_flag = payload == kNalIdrSlice;
                return ParseSliceHeader(br);
            }
            return kParseOk;
        default:
            return kParseOk;
    }
}

int ParserImpl::ParseBuffer(const uint8_t* data, uint32_t length, StreamInfo* info) {
    if (!data || !info) return kResultNull;
    uint32_t pos = 0;
    bool found = false;
    while (pos < length) {
        uint32_t start = 0, end = 0;
        if (FindNalUnit(data, length, pos, true, &start, &end) != 0) break;
        found = true;
        pos = end;
        if (end == start) continue;  // empty unit between two start codes
        uint8_t refIdc, nalType, payloadType;
        // This also ends the scan at a slice whose PPS or SPS is not in the tables, as
        // ParseSliceHeader refuses it.
        if (ParseNalUnitConst(data + start, end - start, &refIdc, &nalType, &payloadType) != 0)
            return kParseRefused;
        // Testing payloadType rather than nalType lets the first fragment of a slice count as a
        // slice.
        if (!IsCodedSlice(payloadType) || payloadType == kNalSliceExtension) continue;
        const PicParameterSet* pps = pps_[slice_.pic_parameter_set_id];
        const SeqParameterSet* sps = pps ? sps_[pps->seq_parameter_set_id] : nullptr;
        if (!sps) continue;
        int64_t width = (sps->pic_width_in_mbs_minus1 + 1) * 16;
        // Map units cover two macroblock rows when frame_mbs_only_flag is 0. A progressive
        // 1080-line stream has 68 rows, so 68 * 1 / 1 * 16 = 1088.
        int64_t height =
            (sps->pic_height_in_map_units_minus1 + 1) * (2 - sps->frame_mbs_only_flag) / (slice_.field_pic_flag + 1) * 16;
        if (sps->frame_cropping_flag) {
            const int64_t cropX =
                static_cast<int64_t>(sps->CropUnitX) *
                (static_cast<int64_t>(sps->frame_crop_left_offset) + sps->frame_crop_right_offset);
            const int64_t cropY =
                static_cast<int64_t>(sps->CropUnitY) *
                (static_cast<int64_t>(sps->frame_crop_top_offset) + sps->frame_crop_bottom_offset);
            // Offsets are in crop units: CropUnitY 2 with a bottom offset of 4 takes 8 lines,
            // turning 1088 into 1080. A crop larger than the picture is ignored.
            if (cropX <= width) width -= cropX;
            if (cropY <= height) height -= cropY;
        }
        info->width = static_cast<int32_t>(width);
        info->height = static_cast<int32_t>(height);
        info->frameNum = static_cast<int32_t>(slice_.frame_num);
        info->sliceQpDelta = slice_.slice_qp_delta;
        info->sliceQp = 26 + pps->pic_init_qp_minus26 + slice_.slice_qp_delta;
        return kParseOk;
    }
    // A buffer of length 0 never enters the loop and is refused.
    return found ? kParseNothing : kParseRefused;
}

}  // namespace VELTO
