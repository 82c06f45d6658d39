#pragma once
// Damage bookkeeping of the picture being decoded, and the distortion
// estimates built on it: damaged 4x4 blocks are listed while slices decode
// and costed afterwards by how well their motion explains the intact
// samples around them; distortion of damaged references follows the motion
// into later pictures, and intra macroblocks inherit it from the neighbours
// they predict from.
#include <cstdint>
#include <vector>

namespace VELTO {

struct Picture;
class PictureBuffer;

// Status of a 4x4 block of the current picture.
enum BlockStatus : uint8_t { kBlockIntact = 0, kBlockListed = 1, kBlockCountedIntact = 2 };

struct IntraEntry {
    uint32_t address;      // macroblock address
    uint8_t neighbourCase;  // Intra16x16 prediction mode, 2 for other intra types
};

class DamageTracker {
public:
    // Sizes the bookkeeping for a picture of widthMbs x heightMbs and clears
    // it; false (and nothing tracked) when the size cannot be held.
    bool Reset(int32_t widthMbs, int32_t heightMbs, int32_t mode);
    bool Active() const { return mode_ != 0; }
    int32_t mode() const { return mode_; }

    int32_t WidthBlocks() const { return widthBlocks_; }
    int32_t HeightBlocks() const { return heightBlocks_; }
    uint32_t BlockCount() const { return uint32_t(status_.size()); }
    uint8_t Status(uint32_t block) const { return block < status_.size() ? status_[block] : uint8_t{kBlockIntact}; }
    void SetStatus(uint32_t block, uint8_t s) {
        if (block < status_.size()) status_[block] = s;
    }
    // Lists a damaged block predicted from the picture-buffer entry ref; a
    // block is listed once.
    void List(uint32_t block, int32_t ref);
    void ListIntra(uint32_t address, uint8_t neighbourCase);

    const std::vector<uint32_t>& Damaged() const { return damaged_; }
    const std::vector<IntraEntry>& Intra() const { return intra_; }
    int32_t ReferenceOf(uint32_t block) const { return block < blockRef_.size() ? blockRef_[block] : -1; }

    // Blocks predicted from concealed areas whose motion was changed (they
    // are listed) or kept (they count as intact).
    uint32_t concealedPredicted = 0;
    uint32_t intactPredicted = 0;

private:
    int32_t mode_ = 0;
    int32_t widthBlocks_ = 0, heightBlocks_ = 0;
    std::vector<uint8_t> status_;
    std::vector<int32_t> blockRef_;
    std::vector<uint32_t> damaged_;
    std::vector<IntraEntry> intra_;
    uint32_t mbCount_ = 0;
};

// Geometry the estimators need: luma size in samples and the row stride.
struct PlaneGeometry {
    int32_t width;
    int32_t height;
    int32_t stride;
};

// Distortion field access (one u32 per 4x4 block, in picture raster).
uint32_t Distortion(const Picture& p, uint32_t block);
// Adds to a block's distortion, saturating.
void AddDistortion(Picture& p, uint32_t block, uint64_t value);

// Sum of squared differences between the luma samples just outside the
// w x h block at (x, y) of the current picture, on the sides selected
// (bit 0 left, 1 right, 2 above, 3 below, each inside the picture), and the
// samples displaced by (mvx, mvy) whole samples in the reference, whose
// coordinates are clamped to the picture.
uint64_t BoundarySsd(const Picture& current, const Picture& reference, const PlaneGeometry& g, int32_t x,
                     int32_t y, int32_t w, int32_t h, int32_t mvx, int32_t mvy, unsigned sides);

// Error of a listed block: the boundary SSD over its neighbours that are not
// marked or, counting listed ones, that are marked and move differently.
uint64_t BlockSsd(const DamageTracker& t, const Picture& current, PictureBuffer& pictures, const PlaneGeometry& g,
                  uint32_t block, bool countListed);

// Distortion of 4x4 block (bx, by) predicted with vector (vx, vy) (quarter
// samples) from a reference with a distortion field: the weighted blocks it
// reads. Stored in the current picture's field; the value added is returned.
uint64_t PropagateInterDistortion(Picture& current, const Picture& reference, const DamageTracker& t, int32_t vx,
                                  int32_t vy, int32_t bx, int32_t by);

// Distortion the blocks of an intra macroblock inherit from the upper and
// left blocks they predict from; stored and marked. Returns the sum.
uint64_t PropagateIntraDistortion(Picture& current, DamageTracker& t, const IntraEntry& entry);

}  // namespace VELTO
