#pragma once
// Motion of lost frames for error concealment: per concealment cell, the
// vector of the reference picture's own block or a distance-weighted blend of
// the nearest inter blocks in four directions; an optional median filter
// over the cells; and the whole-picture copy. Shared by the decoder's
// concealment and the encoder's loss analysis.
#include <cstdint>

namespace VELTO {

class CodecContext;
struct Picture;

// Reference id that matches every block.
constexpr int32_t ANY_REFERENCE = int32_t(0x80000000u);

// A motion vector as one unit: horizontal component in the low 16 bits,
// vertical in the high 16 bits.
using PackedMv = uint32_t;
inline PackedMv PackMv(int x, int y) { return uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16; }
inline int16_t MvX(PackedMv v) { return int16_t(v & 0xFFFF); }
inline int16_t MvY(PackedMv v) { return int16_t(v >> 16); }

struct FrameAnalysisGrid {
    CodecContext* owner;      // active SPS and picture geometry
    int32_t mode;             // "CONCEALMENT_MODE"
    int32_t granularity;      // cell side in luma samples: 16, 8 or 4
    uint8_t filterMotion;     // median-filter the predicted field
    int32_t motionBlockSize;  // motion-field block side in luma samples

    // Stores the owner; mode, granularity and filterMotion 0.
    void Init(CodecContext* context);
    void SetGeometry(int32_t concealmentMode, int32_t cellSize, uint8_t filter, int32_t blockSize);
};

// Vector of cell (cellX, cellY) from reference's mbTypes, motionField and
// refIds, looking only at blocks predicted from wantedId (or any with
// ANY_REFERENCE). Returns 0; (0, 0) when nothing usable is found.
int PredictConcealmentMotion(const FrameAnalysisGrid& grid, PackedMv* mv, int32_t cellX, int32_t cellY,
                             const Picture& reference, int32_t wantedId);

// Walks from block (startX, startY) by (stepX, stepY) (block units) to the
// first inter macroblock: 1 with its vector and distance in blocks (vector
// and distance 0 when it was predicted from another picture), 0 when the walk
// leaves the field width x height.
int SearchConcealmentNeighbour(PackedMv* mv, int32_t* distance, int32_t startX, int32_t startY,
                               const Picture& reference, int32_t wantedId, int32_t fieldWidth,
                               int32_t fieldHeight, int32_t stepX, int32_t stepY, int32_t motionBlockSize);

// Replaces every cell of the field (fieldWidth x fieldHeight blocks, cells of
// granularity / motionBlockSize blocks) by the median of the window x window
// cells around it, mirrored at the edges. The field is unchanged when the
// work buffer cannot be allocated.
void FilterConcealmentMotion(const FrameAnalysisGrid& grid, PackedMv* field, int32_t fieldWidth,
                             int32_t fieldHeight, int32_t window);

// Component-wise median of count vectors (the lower middle for even counts).
PackedMv MedianMotionVector(const PackedMv* vectors, int32_t count);

// Copies the luma and 4:2:0 chroma samples of the owner's picture size from
// source to destination through kernel slot 93; borders are left alone.
void CopyPicture(const FrameAnalysisGrid& grid, Picture* destination, const Picture* source);

}  // namespace VELTO
