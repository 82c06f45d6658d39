#pragma once
// The H.264 stream parser: NAL units, parameter-set tables and slice headers
// of Annex B byte streams, in memory (ParseBuffer) or read from a file one
// access unit at a time (ParseFile). The decoder embeds one and feeds it NAL
// units whose emulation-prevention bytes it has already removed.
#include <cstdint>
#include <cstdio>

#include "common/param_sets.h"
#include "common/slice_header.h"
#include "parser/bit_reader.h"
#include "vyxvelto.h"

namespace VELTO {

// Reference base picture marking of a prefix NAL unit (type 14).
struct PrefixNalFields {
    uint8_t store_ref_base_pic_flag;
    uint8_t adaptive_ref_base_pic_marking_mode_flag;
    MemoryManagementOps baseMmco;
};

constexpr int kParseOk = kResultOk;
constexpr int kParseNothing = kResultNone;  // no (further) slice or access unit
constexpr int kParseRefused = kResultRefused;  // no start code, or a NAL unit that failed to parse
constexpr int kParseNoMemory = kResultFileBufferFull;  // the file buffer cannot grow

// A fragmentation unit carries the slices of the base layer only.
constexpr bool IsFragmentedSlice(uint8_t payload) { return IsCodedSlice(payload) && payload != kNalSliceExtension; }

constexpr uint32_t kFileReadBlock = 0x80000;

class ParserImpl : public Parser {
public:
    ParserImpl();
    ~ParserImpl() override;
    ParserImpl(const ParserImpl&) = delete;
    ParserImpl& operator=(const ParserImpl&) = delete;

    // Scans an Annex B buffer and stops at the first slice whose parameter
    // sets are known: 0 with info filled; kParseNothing when the buffer ends first; kParseRefused
    // for a buffer without a start code or a NAL unit that fails to parse.
    // The buffer is never written.
    int ParseBuffer(const uint8_t* data, uint32_t length, StreamInfo* info) override;
    // The next access unit of the file, as a pointer into the parser's buffer
    // valid until the next call: 0, kParseNothing at the end of the file, kParseNoMemory when the
    // buffer cannot grow, kResultNull for a null argument. A different file (another
    // stream, or one not at the position the last read left it), or any call
    // after the end was reported, starts reading afresh.
    int ParseFile(FILE* file, const uint8_t** accessUnit, uint32_t* accessUnitLength) override;

    // One whole NAL unit (header byte first, no start code): parses and
    // dispatches it. refIdc is reported as 3 whenever it is not 0, and the
    // unit's first byte is rewritten with nal_ref_idc 3. payloadType equals
    // nalType except for fragmentation units (type 28) with the start bit.
    int ParseNalUnit(uint8_t* nal, uint32_t length, uint8_t* refIdc, uint8_t* nalType, uint8_t* payloadType);
    // The NAL header (and fragmentation-unit header) only; same results.
    int InspectNalUnit(const uint8_t* nal, uint32_t length, uint8_t* refIdc, uint8_t* nalType,
                       uint8_t* payloadType);
    // As ParseNalUnit, without touching the caller's bytes.
    int ParseNalUnitConst(const uint8_t* nal, uint32_t length, uint8_t* refIdc, uint8_t* nalType,
                          uint8_t* payloadType);

    void Reset() { seiCount_ = 0; }
    const uint32_t* GetSeiMessage(int i) const;
    uint32_t SeiCount() const { return seiCount_; }

    // Sets named by a slice header, resolved by id at the time of the call.
    PicParameterSet* GetPps(const SliceHeader* slice) const;
    SeqParameterSet* GetSps(const SliceHeader* slice) const;

    const SliceHeader& Slice() const { return slice_; }
    const NalHeader& Nal() const { return nal_; }
    const PrefixNalFields& Prefix() const { return prefix_; }
    SeqParameterSet* Sps(int id) const { return id >= 0 && id < 32 ? sps_[id] : nullptr; }
    SeqParameterSet* SubsetSps(int id) const { return id >= 0 && id < 32 ? subsetSps_[id] : nullptr; }
    PicParameterSet* Pps(int id) const { return id >= 0 && id < 256 ? pps_[id] : nullptr; }
    // 1 (the default): the parser drops emulation-prevention bytes itself.
    void SetStripEmulation(bool strip) { strip_ = strip ? 1 : 0; }

    // Syntax parsers, each reading one structure from the reader: 0 or kParseRefused.
    int ParseSeqParameterSet(BitReader& br, uint8_t nalType);
    int ParsePicParameterSet(BitReader& br);
    int ParseSliceHeader(BitReader& br);
    int ParsePrefixNalUnit(BitReader& br);
    void ScanSei(BitReader& br);

private:
    void StoreSps(SeqParameterSet* sps, bool subset);
    void StorePps(PicParameterSet* pps);
    void ResetFileState();
    int FillFileBuffer(FILE* file);
    // Whether a NAL unit just completed in the file buffer starts a new
    // access unit; updates the slice-seen state.
    bool EndsAccessUnit(int result, uint8_t nalType, uint8_t payloadType);

    SeqParameterSet* sps_[32];
    PicParameterSet* pps_[256];
    SeqParameterSet* subsetSps_[32];
    SliceHeader slice_;
    NalHeader nal_;
    PrefixNalFields prefix_;
    uint32_t sei_[256];
    uint32_t seiCount_;
    uint8_t strip_;

    // ParseFile state, per parser object.
    uint8_t* fileBuffer_;
    uint32_t fileCapacity_;
    struct FileState {
        FILE* file;
        int64_t streamPos;    // ftell after the last read, -1 unknown
        uint32_t dataLength;  // bytes held in fileBuffer_
        uint32_t auStart;     // first byte of the access unit being gathered
        uint32_t scanPos;     // next byte to scan
        int64_t nalStart;     // payload start of the open NAL unit, -1 none
        uint32_t nalCodeStart;  // where the open unit's start code begins
        uint32_t window;
        uint8_t eof;
        uint8_t sliceSeen;
        uint8_t ended;        // kParseNothing was reported
        uint8_t haveUnit;     // a start code was met
        SliceHeader lastSlice;
    } file_;
};

}  // namespace VELTO
