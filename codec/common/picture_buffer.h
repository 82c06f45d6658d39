#pragma once
// The store of pictures of one codec instance: the decoder's decoded picture
// buffer and the encoder's picture store. Entries are created once per
// sequence; their sample planes live in one 64-byte aligned block each.
// Reference marking and output order follow the frame rules of H.264 8.2.4.1
// and 8.2.5, with pictures forced out by the number waiting for output.
#include <cstdint>

#include "vyxvelto.h"

namespace VELTO {

class CodecContext;
struct SeqParameterSet;
struct SliceHeader;

// Per-picture motion statistics kept with every picture.
struct PictureMotionStats {
    int32_t medianX;
    int32_t medianY;
    int32_t words[6];
};

enum RefState : int32_t { kUnusedForReference = 0, kShortTermReference = 1, kLongTermReference = 2 };

constexpr int32_t kPocUnset = 0x7fffffff;
constexpr int kMaxPictureRefs = 32;
// 16 references plus the picture being decoded.
constexpr int32_t kMaxDpbEntries = 17;
constexpr int kFound = 0;
constexpr int kNotFound = -1;           // a query or marking found no such picture
constexpr int32_t kNoPictureValue = -1;  // frame_num, LongTermFrameIdx or buffer index of no picture

struct Picture {
    int32_t refState;
    int32_t frameNum;      // -1 at allocation and once unmarked as a reference
    int32_t frameNumWrap;  // PicNum for frames
    int32_t poc;
    int8_t longTermFrameIdx;  // meaningful while refState is long-term
    uint8_t inUse;
    uint8_t neededForOutput;
    uint8_t outputMarked;
    uint8_t concealed;
    int32_t qualityIndex;
    uint8_t* planeBlock;
    uint8_t* luma;
    uint8_t* extraPlanes[3];
    uint8_t* auxPlane;
    uint8_t* cb;
    uint8_t* cr;
    int32_t encoderWords[12];
    int32_t bufferIndex;
    int32_t displayNum;
    PictureMotionStats motionStats;
    // Codec working area.
    int32_t frameKind;  // encoder; cleared by GetFreePicture
    int32_t refDisplayNums[kMaxPictureRefs];
    int32_t refDisplayCount;
    // Side buffers, allocated by the codecs through the memory manager.
    uint8_t* mbTypes;        // one byte per macroblock; above 25 is inter
    int16_t* motionField;    // (x, y) per 4x4 block, raster order
    int32_t* refIds;         // displayNum of the reference, per 4x4 block
    uint8_t* blockFlags;     // per 4x4 block
    uint8_t* blockData;      // four bytes per 4x4 block
    double qualitySums[2];
    float qualityMetric;
    float qualityPixels;
    uint8_t lostFrameConcealed;
    uint8_t decoderFlag;
    int32_t sourceDisplayNum;  // displayNum of the picture a concealed one repeats
    int32_t layerId;           // "DId" in bits 7 and up, "QId" in bits 3..5
};

// Sort comparators over Picture* elements (qsort form, three-way results):
// descending frameNumWrap, descending and ascending poc, ascending
// longTermFrameIdx.
int CompareFrameNumWrapDesc(const void* a, const void* b);
int ComparePocDesc(const void* a, const void* b);
int ComparePocAsc(const void* a, const void* b);
int CompareLongTermIdx(const void* a, const void* b);

class PictureBuffer {
public:
    explicit PictureBuffer(CodecContext* context);
    virtual ~PictureBuffer();
    PictureBuffer(const PictureBuffer&) = delete;
    PictureBuffer& operator=(const PictureBuffer&) = delete;

    // Sizes for a sequence: reorder depth, entries and references. Up to 16
    // references plus the current picture; unknown levels count as 16 frames.
    static void DeriveDpbSize(const SeqParameterSet& sps, bool lowDelay, int32_t* reorderDepth,
                              int32_t* pictureCount, int32_t* numRefFrames);

    // Releases everything, then sizes and creates the entries for the
    // context's active SPS; planes are allocated when the context asks for them.
    int Allocate(bool lowDelay, bool extraPlanes, bool auxPlane, int32_t extraPictures, int32_t padX,
                 int32_t padY);
    void Release();
    Picture* GetFreePicture();
    Picture* GetPicture(int32_t index);
    int32_t CountReferences() const;
    void UnmarkPicture(Picture* picture);
    void ResetPictureState(Picture* picture);
    int AllocatePlanes(Picture* picture, bool extraPlanes, bool auxPlane, int32_t padX, int32_t padY);
    int FreePlanes(Picture* picture);

    // Reference marking and output order.
    int UpdateFrameNumWrap(Picture* current);
    void MarkDecodedPicture(const SliceHeader& slice);
    void UnmarkAllReferences();
    void SlidingWindow();
    void ApplyMmco(const SliceHeader& slice);
    // kFound when a picture already holding the index was freed, else kNotFound.
    int MarkLongTerm(Picture* picture, int32_t longTermFrameIdx);
    void UnmarkLongTermAbove(int32_t index);
    void RemoveOldestReference();
    // kResultOk, or kResultNone when no picture waits for output.
    int MarkNextForOutput();
    int ReorderDepthExceeded() const;
    Picture* TakeOutputPicture();

    // Queries; every scan goes over all entries in array order. The Find
    // queries answer kFound or kNotFound, the Get queries kNoPictureValue
    // when no picture matches.
    int FindShortTermByPicNum(Picture** out, int32_t picNum) const;
    int FindLongTermByIdx(Picture** out, int32_t longTermFrameIdx) const;
    int HasShortTermFrameNum(int32_t frameNum) const;
    int HasLongTermIdx(int32_t longTermFrameIdx) const;
    int IsShortTermDisplayNum(int32_t displayNum) const;
    int IsLongTermDisplayNum(int32_t displayNum) const;
    Picture* FindByDisplayNum(int32_t displayNum) const;
    int32_t GetLongTermIdxByDisplayNum(int32_t displayNum) const;
    int32_t GetFrameNumByDisplayNum(int32_t displayNum) const;
    int32_t MaxLongTermIdx() const;
    int32_t MinShortTermFrameNum() const;

    // Reference picture lists of a slice (H.264 8.2.4.2 and 8.2.4.3 for frames).
    // InitRefLists must be followed by ModifyRefLists, which sets the lengths.
    void InitRefLists(SliceHeader& slice);
    void InitRefListsP(SliceHeader& slice);
    void InitRefListsB(SliceHeader& slice);
    void ModifyRefLists(SliceHeader& slice);
    void ModifyRefList(SliceHeader& slice, int list);

    int32_t numRefFrames = 0;
    int32_t reorderDepth = 0;
    int32_t pictureCount = 0;
    Picture* pictures = nullptr;
    CodecContext* context;

private:
    template <typename Pred>
    Picture* LastWhere(Pred pred) const;
    Picture* SmallestPocWhere(bool (*pred)(const Picture&));
};

}  // namespace VELTO
