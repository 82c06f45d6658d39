#pragma once
// The working object shared by the decoder and the encoder: active parameter
// sets, picture geometry, frame_num and order-count state, per-row neighbour
// buffers, deblocking state and the memory manager.
#include <cstdint>

#include "common/deblock_records.h"
#include "common/memory_manager.h"
#include "common/poc.h"
#include "common/slice_header.h"
#include "framework/codec_records.h"
#include "framework/logger.h"

namespace VELTO {

struct Picture;
struct SeqParameterSet;
struct PicParameterSet;

constexpr int kContextSliceRecords = 64;
constexpr int kRowSets = 4;
constexpr int kNeighbourRowsPerSet = 4;
constexpr int kNeighbourEntryBytes = 64;
constexpr uint8_t kNoSlice = 255;
// Largest pic_width_in_mbs_minus1 and pic_height_in_map_units_minus1.
constexpr uint32_t kMaxSpsDimensionMinus1 = 1023;

class CodecContext {
  public:
    // A null logFunction selects the default log sink.
    CodecContext(uint32_t owner, uint8_t allocatePlanes, LogFunction logFunction = nullptr);
    ~CodecContext();
    CodecContext(const CodecContext&) = delete;
    CodecContext& operator=(const CodecContext&) = delete;

    // Geometry and cropping from activeSps, then the row buffers; 0 or kMemOutOfMemory
    // (also for dimensions beyond the SPS range).
    int ActivateSps();
    int AllocRowBuffers();
    // 0, or the first negative code (kMemNullArgument at the first row never allocated).
    int FreeRowBuffers();
    // Marks every entry of both summary rows of set as belonging to no slice.
    void ClearRefIdxRow(uint32_t set);
    void ClearNeighbourRows(uint32_t set);

    void SetFrameNum(const SliceHeader& slice);
    void ComputePictureOrderCount(const SliceHeader& slice);
    // After a picture with memory_management_control_operation 5: the current
    // picture's frame_num, FrameNumWrap and order count and the context's
    // frame_num state become 0; true when that happened.
    bool ResetPocAfterMmco5();
    void SavePocState(const SliceHeader& slice);

    // Deblocking: thresholds per slice, then per macroblock the record of its
    // boundary strengths and thresholds, then filtering one macroblock row
    // behind decoding (chroma before luma).
    void SetupDeblockThresholds(const SliceHeader& slice);
    void DeriveDeblockParams(uint32_t rowSet, const SliceHeader& slice, int32_t mbX, int32_t mbY,
                             MbNeighbourCache* cache, const MbDeblockInfo* info);
    void DeblockChromaRow(uint32_t rowSet, int32_t mbRow);
    void DeblockLumaRow(uint32_t rowSet, int32_t mbRow);
    DeblockRecord* RecordOf(uint32_t rowSet, int32_t mbX, int32_t mbY) const;

    // Entry x + 1 of a summary row belongs to macroblock column x.
    uint8_t* SummaryRow(int set, int parity) const { return mbInfoRows[set][parity]; }
    uint8_t* NeighbourRow(int set, int j) const { return neighbourRows[set][j]; }

    SeqParameterSet* activeSps = nullptr;
    PicParameterSet* activePps = nullptr;
    SliceHeader sliceRecords[kContextSliceRecords];
    Picture* currentPicture = nullptr;
    uint8_t activeSpsId = 255;
    uint8_t activePpsId = 255;
    int32_t width = 0;
    int32_t height = 0;
    int32_t lumaStride = 0;
    int32_t chromaFormatIdc = 0;
    int32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    PocState poc{};
    uint8_t recoveryPointSeen = 0;
    uint8_t userDataSeen = 0;
    MemoryManager memoryManager;
    Logger logger{};
    uint32_t owner;
    uint8_t allocatePlanes;
    DeblockQpEntry deblockQpTable[52];
    uint8_t* mbInfoRows[kRowSets][2] = {};
    uint8_t* neighbourRows[kRowSets][kNeighbourRowsPerSet] = {};
    uint8_t deblockQpCache[kRowSets][3] = {};
    DeblockThresholds deblockThresholds[kRowSets] = {};

  private:
    uint32_t FillEdgeThresholds(DeblockThresholds& t, int edge, const MbDeblockInfo& cur,
                                const MbDeblockInfo& neighbour) const;
    void FillMacroblockThresholds(DeblockThresholds& t, const MbDeblockInfo* info) const;
    void DeblockLumaMacroblock(DeblockRecord& record, uint8_t* luma);
    void DeblockChromaMacroblock(DeblockRecord& record, int plane, uint8_t* chroma);

    int32_t rowEntries_ = 0;  // PicWidthInMbs + 2 of the allocated rows
};

}  // namespace VELTO
