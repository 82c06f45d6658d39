#pragma once
// Device clip: the area an element may paint, as one list of x intercepts per
// device row, sorted by x. Built by walking a clip path through XGE_PathClip,
// then intersected with the enclosing element's clip (MergeParent), after
// which every row holds span start, span end pairs.
#include <cstdint>

#include "geometry/XGE_Geometry.h"
#include "scan/XGE_EvalPath.h"

class XGE_EdgeList;

struct _XGE_Intercept {
    int32_t xLow;       // 16.16
    int32_t xHigh;      // 16.16
    int32_t direction;  // 1 segment going up, 2 going down, 0 span end from MergeParent
    int32_t next;       // index of the next intercept of the row, 0 for none
};

class XGE_DeviceClip {
  public:
    XGE_DeviceClip() = default;
    // Empty region clip for a surface of rowCount rows.
    XGE_DeviceClip(int rowCount, XGE_DeviceClip* parent);
    // Rectangle clip without rows (an inverted rectangle is not stored).
    XGE_DeviceClip(const _XGE_RECT_FIXED* rect, XGE_DeviceClip* parent);
    ~XGE_DeviceClip();
    XGE_DeviceClip(const XGE_DeviceClip&) = delete;
    XGE_DeviceClip& operator=(const XGE_DeviceClip&) = delete;

    // Adds a copy to the row of 16.16 y, after the intercepts whose x low is
    // not greater. Outside the parent's y range (or rows 0..row count without
    // a parent) nothing is added. 0, or 2 when memory ran out.
    int AddIntercept(const _XGE_Intercept* intercept, int32_t y);
    int GrowInterceptList(int more);
    void SetClippingRect(const _XGE_RECT_FIXED* rect);
    // Intersects every row with the parent's row; nonZero selects the winding
    // rule for this clip's own spans. 0, or 2 when memory ran out (the clip
    // then keeps only part of its rows and must not be used).
    int MergeParent(int nonZero);
    void ConvertZeroToEvenOdd();

    bool HasRows() const { return rowHeads != nullptr; }
    // First intercept of a row, 0 for none or a row outside the table.
    int32_t RowHead(int row) const {
        if (unsorted_) const_cast<XGE_DeviceClip*>(this)->SortRows();
        return rowHeads && row >= 0 && row < tableSize ? rowHeads[row] : 0;
    }

    XGE_DeviceClip* parent = nullptr;
    _XGE_Intercept* intercepts = nullptr;  // index 0 unused
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t* rowHeads = nullptr;
    int32_t rowCount = 0;
    int32_t topY = 0x7fffffff;  // 16.16
    int32_t bottomY = 0;
    int32_t leftX = 0x7fffffff;  // 16.16, range of x low
    int32_t rightX = 0;
    _XGE_RECT_FIXED clippingRect{0, 0, 0, 0};
    int32_t region = 0;  // 1: a region of intercepts, the only kind brushes draw through

  private:
    void Link(int32_t index, int row);
    // Sorts the rows that received intercepts out of x order (stable, so
    // equal x keep their order of arrival).
    int SortRows();
    int32_t* rowTails = nullptr;  // per row, its last intercept
    bool unsorted_ = false;
    int32_t tableSize = 0;
};

// Largest row table handed out so far; every table gets at least this many
// entries. Process-wide: clips are built by one thread at a time.
extern int32_t temp_Max_clip;

// Clip evaluator: every segment becomes intercepts at the centres of the rows
// it crosses; sub-paths are closed implicitly.
class XGE_PathClip : public XGE_EvalPathBase {
  public:
    XGE_PathClip(XGE_XPSPath* path, void* clip, void*)
        : XGE_EvalPathBase(nullptr), clip(static_cast<XGE_DeviceClip*>(clip)) {
        (void)path;
    }

    int Init() override { return 0; }  // keeps the sub-path count
    int MoveTo(const _XGE_POINT_REAL* p) override;
    int LineTo(const _XGE_POINT_REAL* p) override;
    int CurveTo(const _XGE_POINT_REAL* c1, const _XGE_POINT_REAL* c2, const _XGE_POINT_REAL* end,
                float tolerance) override;
    int ClosePath() override;
    int EndSubPath() override;
    int ByPassFillSubpath() override { return 1; }
    // Above or below every row, a curve adds no intercept its chord does not.
    bool OutsideTarget(float, float y0, float, float y1) const override {
        return clip && (y1 < -1.0f || y0 > float(clip->rowCount) + 1.0f);
    }

    // Intercepts of the segment from the current point to p.
    int DoLineTo(const _XGE_POINT_REAL* p);
    void GetFlushData();

    XGE_DeviceClip* clip;
    _XGE_Intercept intercept{0, 0, 0, 0};
};

// Replays the 16.16 edges of a list without anti-aliasing into a clip sink,
// each edge with its direction preset. 0, or the first sink failure.
int XGE_EdgeToClip(XGE_EvalPathBase* clipSink, XGE_EdgeList* edges);
