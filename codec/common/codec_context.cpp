/*
 * Derives picture size and cropping from the active SPS and manages the per-column rows that hold
 * neighbour data. ActivateSps sets the geometry and then replaces the rows, so it has to run again
 * when activeSps changes. The clearing methods act on the rows currently allocated, and the
 * frame_num and order-count calls hand activeSps to poc, so it must be set by then.
 */
#include "common/codec_context.h"

#include <cstring>

#include "common/param_sets.h"
#include "common/picture_buffer.h"
#include "kernels/dsp_table.h"

namespace VELTO {

namespace {

// Summary entry of a column outside the picture: no QP, no slice, cbp 15, flags 7.
constexpr uint8_t kUnavailableSummary[8] = {0x00, 0x00, 0x00, 0xFF, 0x00, 0x0F, 0x00, 0x07};
constexpr int kSummaryBytes = sizeof kUnavailableSummary;

}  // namespace

CodecContext::CodecContext(uint32_t ownerValue, uint8_t planes, LogFunction logFunction)
    : owner(ownerValue), allocatePlanes(planes) {
    std::memset(sliceRecords, 0, sizeof sliceRecords);
    logger.owner = ownerValue;
    logger.reserved = 0;
    Logger::SetSink(&logger, logFunction);
    // Fills the global kernel table, from which CopyPicture takes its plane copy.
    InitDspTable(g_DspTable);
    // The memory manager receives the logger's address, so the logger gets its sink first.
    memoryManager.Init(&logger);
}

CodecContext::~CodecContext() { FreeRowBuffers(); }

int CodecContext::ActivateSps() {
    const SeqParameterSet& sps = *activeSps;
    // Dimensions beyond what an SPS can signal would overflow the geometry.
    if (sps.pic_width_in_mbs_minus1 > kMaxSpsDimensionMinus1 ||
        sps.pic_height_in_map_units_minus1 > kMaxSpsDimensionMinus1)
        return kMemOutOfMemory;
    width = static_cast<int32_t>(16 * (int64_t{sps.pic_width_in_mbs_minus1} + 1));
    // Without frame_mbs_only_flag a map unit covers two macroblock rows: a minus1 value of 33
    // gives 16 * 2 * 34 = 1088 lines.
    height = static_cast<int32_t>(16 * (2 - int64_t{sps.frame_mbs_only_flag}) *
                                  (int64_t{sps.pic_height_in_map_units_minus1} + 1));
    chromaFormatIdc = sps.chroma_format_idc;
    // Starts from no cropping, so a pair of offsets larger than the picture leaves its direction
    // uncropped while the other direction still applies.
    cropLeft = cropRight = cropTop = cropBottom = 0;
    if (sps.frame_cropping_flag) {
        const int64_t ux = sps.CropUnitX, uy = sps.CropUnitY;
        if (width >= ux * (int64_t{sps.frame_crop_left_offset} + sps.frame_crop_right_offset)) {
            cropLeft = static_cast<int32_t>(ux * sps.frame_crop_left_offset);
            cropRight = static_cast<int32_t>(ux * sps.frame_crop_right_offset);
        }
        // With height 1088, CropUnitY 2 and a bottom offset of 4, cropBottom is 8, leaving 1080
        // lines. The sum is taken in 64 bits so large offsets cannot wrap past the test.
        if (height >= uy * (int64_t{sps.frame_crop_top_offset} + sps.frame_crop_bottom_offset)) {
            cropTop = static_cast<int32_t>(uy * sps.frame_crop_top_offset);
            cropBottom = static_cast<int32_t>(uy * sps.frame_crop_bottom_offset);
        }
    }
    return AllocRowBuffers();
}

int CodecContext::AllocRowBuffers() {
    FreeRowBuffers();
    if (!activeSps) return kMemNullArgument;
    // Adds one border entry on each side: 120 macroblock columns have minus1 = 119 and get 122
    // entries.
    const int64_t entries = int64_t{activeSps->pic_width_in_mbs_minus1} + 3;
    // Tested with the larger entry size, so the 8-byte summary rows are covered too.
    if (entries * kNeighbourEntryBytes > INT32_MAX) return kMemOutOfMemory;
    // Set before the rows are allocated, so the clearing methods have the right length even if a
    // later allocation fails.
    rowEntries_ = static_cast<int32_t>(entries);
    for (auto& set : mbInfoRows) {
        for (uint8_t*& row : set) {
            if (memoryManager.AllocAligned(&row, static_cast<uint32_t>(entries * kSummaryBytes)) < 0)
                return kMemOutOfMemory;
            // The first and last entries stand for the columns just outside the picture; the
            // entries between are not filled here.
            std::memcpy(row + (entries - 1) * kSummaryBytes, kUnavailableSummary, kSummaryBytes);
            std::memcpy(row, row + (entries - 1) * kSummaryBytes, kSummaryBytes);
        }
    }
    for (auto& set : neighbourRows) {
        for (uint8_t*& row : set) {
            if (memoryManager.AllocAligned(&row, static_cast<uint32_t>(entries * kNeighbourEntryBytes)) < 0)
                return kMemOutOfMemory;
        }
    }
    return 0;
}

int CodecContext::FreeRowBuffers() {
    // Frees in the order AllocRowBuffers allocates. After a partial allocation, the unallocated
    // row that stops the walk therefore has no allocated row behind it.
    for (auto& set : mbInfoRows)
        for (uint8_t*& row : set)
            if (int r = memoryManager.FreeAligned(&row); r < 0) return r;
    for (auto& set : neighbourRows)
        for (uint8_t*& row : set)
            if (int r = memoryManager.FreeAligned(&row); r < 0) return r;
    return 0;
}

void CodecContext::ClearRefIdxRow(uint32_t set) {
    if (set >= kRowSets) return;
    for (uint8_t* row : mbInfoRows[set]) {
        if (!row) continue;
        // Byte 3 is the slice number. The border entries already hold 255 there, so running over
        // them changes nothing.
        for (int32_t e = 0; e < rowEntries_; ++e) row[e * kSummaryBytes + 3] = kNoSlice;
    }
}

void CodecContext::ClearNeighbourRows(uint32_t set) {
    if (set >= kRowSets) return;
    for (uint8_t* row : neighbourRows[set])
        if (row) std::memset(row, 0, size_t(rowEntries_) * kNeighbourEntryBytes);
}

void CodecContext::SetFrameNum(const SliceHeader& slice) { poc.SetFrameNum(*activeSps, slice); }
void CodecContext::ComputePictureOrderCount(const SliceHeader& slice) {
    poc.ComputePictureOrderCount(*activeSps, slice);
}
bool CodecContext::ResetPocAfterMmco5() {
    // With no current picture or no pending operation 5, neither the picture nor poc is touched;
    // otherwise both are reset together.
    if (!currentPicture || !poc.hadMmco5) return false;
    poc.ResetAfterMmco5();
    currentPicture->frameNum = currentPicture->frameNumWrap = currentPicture->poc = 0;
    return true;
}
void CodecContext::SavePocState(const SliceHeader& slice) { poc.SavePocState(*activeSps, slice); }

}  // namespace VELTO
