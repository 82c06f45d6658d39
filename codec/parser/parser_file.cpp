// ParseFile: reads an Annex B file in blocks and hands it out one access unit
// at a time. An access unit ends before the first slice of the next primary
// picture (a change in the slice fields that tell pictures apart) or before an
// SEI, parameter set, delimiter or end NAL unit that follows a slice.
#include <cstdlib>
#include <cstring>

#include "parser/parser_impl.h"

namespace VELTO {

// Cuts a file read in blocks into access units by scanning for start codes. ParseFile walks
// fileBuffer_ byte by byte and calls FillFileBuffer when the bytes run out. Each start code
// completes the unit before it, which goes through ParseNalUnitConst and then EndsAccessUnit. As a
// unit is judged only once complete, the cut falls one unit back, at that unit's own start code.
// Progress is kept in file_, so a call resumes where the last one returned.
void ParserImpl::ResetFileState() {
    std::memset(&file_, 0, sizeof file_);
    file_.nalStart = -1;
    file_.streamPos = -1;
    // All ones, so bytes not yet read cannot pass for zeros; with 0 here, a first byte of 01 would
    // match as a start code.
    file_.window = 0xFFFFFF;
}

int ParserImpl::FillFileBuffer(FILE* file) {
    // Keep only the access unit being gathered (before the first start code,
    // only the last bytes, which may begin one).
    uint32_t keepFrom = file_.auStart;
    // Three bytes are enough for codeStart = scanPos - 3 when a start code spans two blocks: at
    // scanPos 524288, keepFrom is 524285.
    if (!file_.haveUnit) keepFrom = file_.scanPos > 3 ? file_.scanPos - 3 : 0;
    const uint32_t kept = file_.dataLength - keepFrom;
    if (keepFrom > 0) {
        std::memmove(fileBuffer_, fileBuffer_ + keepFrom, kept);
        file_.auStart -= keepFrom;
        file_.scanPos -= keepFrom;
        if (file_.nalStart >= 0) file_.nalStart -= keepFrom;
        file_.nalCodeStart = file_.nalCodeStart >= keepFrom ? file_.nalCodeStart - keepFrom : 0;
        file_.dataLength = kept;
    }
    // Summed in 64 bits, since a 32-bit sum could wrap. If realloc fails, the old buffer stays
    // owned by fileBuffer_ with its contents intact.
    if (static_cast<uint64_t>(kept) + kFileReadBlock > fileCapacity_) {
        const uint64_t want = static_cast<uint64_t>(kept) + kFileReadBlock;
        if (want > 0xFFFFFFFFu) return kParseNoMemory;
        auto* grown = static_cast<uint8_t*>(std::realloc(fileBuffer_, static_cast<size_t>(want)));
        if (!grown) return kParseNoMemory;
        fileBuffer_ = grown;
        fileCapacity_ = static_cast<uint32_t>(want);
    }
    const size_t got = std::fread(fileBuffer_ + kept, 1, kFileReadBlock, file);
    // A short read does not end the file; only a read of zero bytes does.
    if (got == 0) file_.eof = 1;
    file_.streamPos = std::ftell(file);
    file_.dataLength = kept + static_cast<uint32_t>(got);
    return kParseOk;
}

bool ParserImpl::EndsAccessUnit(int result, uint8_t nalType, uint8_t payloadType) {
    // A unit that failed to parse leaves lastSlice and sliceSeen alone, so its bytes stay in the
    // access unit being gathered.
    if (result != kParseOk) return false;
    const bool slice = IsCodedSlice(nalType) || (nalType == kNalFragment && IsFragmentedSlice(payloadType));
    if (slice) {
        const SliceHeader& a = slice_;
        const SliceHeader& b = file_.lastSlice;
        const SeqParameterSet* sps = GetSps(&a);
        const uint8_t pocType = sps ? sps->pic_order_cnt_type : 0;
        // ParseSliceHeader zeroes its record first, so a field absent from both headers compares
        // equal. nal_ref_idc counts only as zero or not: 1 against 3 does not differ, 0 against 1
        // does.
        bool differs = a.pic_parameter_set_id != b.pic_parameter_set_id || a.frame_num != b.frame_num ||
                       a.field_pic_flag != b.field_pic_flag || a.bottom_field_flag != b.bottom_field_flag ||
                       a.IdrPicFlag != b.IdrPicFlag || a.idr_pic_id != b.idr_pic_id ||
                       a.nal.dependency_id != b.nal.dependency_id || a.nal.quality_id != b.nal.quality_id ||
                       (a.nal_ref_idc == 0) != (b.nal_ref_idc == 0);
        if (pocType == 0)
            differs = differs || a.pic_order_cnt_lsb != b.pic_order_cnt_lsb ||
                      a.delta_pic_order_cnt_bottom != b.delta_pic_order_cnt_bottom;
        else if (pocType == 1)
            differs = differs || a.delta_pic_order_cnt[0] != b.delta_pic_order_cnt[0] ||
                      a.delta_pic_order_cnt[1] != b.delta_pic_order_cnt[1];
        const bool ends = file_.sliceSeen && differs;
        file_.lastSlice = slice_;
        file_.lastSlice.pps = nullptr;  // compared by id only
        file_.sliceSeen = 1;
        return ends;
    }
    if ((nalType >= kNalSei && nalType <= kNalEndOfStream) || nalType == kNalSubsetSps) {
        const bool ends = file_.sliceSeen != 0;
        // Cleared so one boundary is reported once: in slice, SPS, PPS, slice, the SPS ends the
        // unit, and the PPS and second slice then find sliceSeen 0.
        file_.sliceSeen = 0;
        return ends;
    }
    return false;
}

int ParserImpl::ParseFile(FILE* file, const uint8_t** accessUnit, uint32_t* accessUnitLength) {
    if (!file || !accessUnit || !accessUnitLength) return kResultNull;
    const int64_t at = std::ftell(file);
    // Where ftell gives -1, the position test is skipped and only the FILE pointer and ended
    // decide.
    if (file != file_.file || file_.ended || (at >= 0 && file_.streamPos >= 0 && at != file_.streamPos)) {
        ResetFileState();
        file_.file = file;
    }
    seiCount_ = 0;
    auto emit = [&](uint32_t end) {
        *accessUnit = fileBuffer_ + file_.auStart;
        *accessUnitLength = end - file_.auStart;
        file_.auStart = end;
        return kParseOk;
    };
    auto completeUnit = [&](uint32_t start, uint32_t end) {
        uint8_t refIdc = 0, nalType = 0, payloadType = 0;
        int r = end > start ? ParseNalUnitConst(fileBuffer_ + start, end - start, &refIdc, &nalType, &payloadType)
                            : kParseRefused;
        return EndsAccessUnit(r, nalType, payloadType);
    };

    for (;;) {
        if (file_.scanPos >= file_.dataLength) {
            if (!file_.eof) {
                const int r = FillFileBuffer(file);
                if (r != kParseOk) return r;
                continue;
            }
            if (file_.nalStart >= 0) {
                const uint32_t start = static_cast<uint32_t>(file_.nalStart);
                file_.nalStart = -1;
                // The last unit may itself open an access unit. The bytes before it go out now,
                // and the next call finds nalStart at -1 and emits the rest.
                if (completeUnit(start, file_.dataLength) && file_.nalCodeStart > file_.auStart)
                    return emit(file_.nalCodeStart);
            }
            if (file_.haveUnit && file_.auStart < file_.dataLength) return emit(file_.dataLength);
            file_.ended = 1;
            return kParseNothing;
        }
        file_.window = ((file_.window << 8) | fileBuffer_[file_.scanPos++]) & 0xFFFFFF;
        if (file_.window != 1) continue;
        file_.window = 0xFFFFFF;

        // The start code's zero bytes, extended back over any trailing zeros
        // of the unit before it.
        const uint32_t low = file_.nalStart >= 0 ? static_cast<uint32_t>(file_.nalStart) : file_.auStart;
        // For 00 00 00 01 at offset 100, scanPos is 104, so this starts at 101 and steps back to
        // 100. The bound low keeps it out of the open unit's own start code.
        uint32_t codeStart = file_.scanPos - 3;
        while (codeStart > low && fileBuffer_[codeStart - 1] == 0) --codeStart;

        bool ends = false;
        // Saved before it is overwritten below. With start codes at 0, 100 and 200, reaching 200
        // completes the unit at 100; if that one opens a new picture, the access unit is bytes 0
        // to 99.
        const uint32_t prevCodeStart = file_.nalCodeStart;
        if (file_.nalStart >= 0) {
            ends = completeUnit(static_cast<uint32_t>(file_.nalStart), codeStart);
        } else if (!file_.haveUnit) {
            file_.auStart = codeStart;  // skip bytes before the first start code
        }
        file_.haveUnit = 1;
        file_.nalStart = file_.scanPos;
        file_.nalCodeStart = codeStart;
        if (ends && prevCodeStart > file_.auStart) return emit(prevCodeStart);
    }
}

}  // namespace VELTO
