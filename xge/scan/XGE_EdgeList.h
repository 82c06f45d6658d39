#pragma once
// Polygon scan converter: device-space segments are clipped, turned into 16.16
// edge records, bucketed by first row and walked row by row, either into sorted
// x intercepts (no anti-aliasing) or into an 8-bit coverage row sampled on
// eight sub-scanlines (anti-aliasing).
//
// Scanline space: without anti-aliasing a device point (x, y) becomes
// (x − 0.5, y − 0.5) and scanline k is row k; with anti-aliasing it becomes
// (x + 0.0625, 8·y − 0.5), sub-scanline k belongs to row k >> 3. An edge covers
// scanline k when top < k ≤ bottom.
#include <cstdint>

#include "geometry/XGE_Geometry.h"

class XGE_XSpans;
class XGE_TrapList;

struct _XGE_LINE_FIXED {
    _XGE_POINT_FIXED top;
    _XGE_POINT_FIXED bottom;
};

struct _XGE_EDGE {
    _XGE_LINE_FIXED line;  // 16.16 device end points (non-anti-aliased adders and AddEdge only)
    int32_t direction;     // 1 when given from its upper to its lower point
    int32_t sweepX;        // Tessellate only
    int32_t last;          // last scanline covered (row, or sub-scanline with anti-aliasing)
    int32_t first;         // first scanline covered
    int32_t currentX;      // scanline-space x at the next scanline to render
    int32_t dx;            // x step per scanline
    int32_t correction;    // anti-aliasing: added every 32 device rows
    _XGE_EDGE* next;
};

// Segments are first clipped to this many device pixels around the origin:
// what lies beyond in x becomes a vertical run on the band's side, what lies
// beyond in y is dropped. Keeps every 16.16 step of a row within range.
inline constexpr double XGE_GUARD_BAND = 16383.0;

class XGE_EdgeList {
  public:
    explicit XGE_EdgeList(bool antiAliased);
    ~XGE_EdgeList();
    XGE_EdgeList(const XGE_EdgeList&) = delete;
    XGE_EdgeList& operator=(const XGE_EdgeList&) = delete;

    // Clip rectangle in device pixels; before the first edge.
    int SetClipRect(int left, int top, int right, int bottom);
    // True when the device-space box lies wholly beyond one side of the clip
    // rectangle: any path within it then adds the same crossings inside the
    // clip as the chord of its end points.
    bool OutsideClip(double x0, double y0, double x1, double y1) const {
        return clipSet_ && (x1 < devClip_[0] || y1 < devClip_[1] || x0 > devClip_[2] || y0 > devClip_[3]);
    }

    // Device-space segment p1 → p2, through the adder for this list's kind.
    // 0, or 2 when memory ran out (the segment is then lost). The caller's
    // points are never changed; segments with non-finite coordinates add nothing.
    int AddEdge2(const _XGE_POINT_REAL* p1, const _XGE_POINT_REAL* p2);
    int AddEdge_AA_WithClip(const _XGE_POINT_REAL* p1, const _XGE_POINT_REAL* p2);
    int AddEdge_WithClipTopBottom(const _XGE_POINT_REAL* p1, const _XGE_POINT_REAL* p2);
    int AddEdge_WithClip(const _XGE_POINT_REAL* p1, const _XGE_POINT_REAL* p2);
    // Unclipped edge with end points and direction only, for Tessellate.
    int AddEdge(const _XGE_POINT_FIXED* p1, const _XGE_POINT_FIXED* p2);
    int GrowEdgeList(int more);

    // Sorts the edges into row buckets; once, after the last edge. 2 when the
    // bucket array cannot be allocated.
    int InitializeEdgeTable();

    // Non-anti-aliased row: adds each crossing edge's intercept to spans.
    int RenderEvenOdd(int row, XGE_XSpans* spans);
    // Anti-aliased row into the coverage mask (size = buffer bytes, surface
    // width + 3; bias = buffer position of device x 0). 0, or 2 when the
    // buffers cannot be allocated.
    int RenderEvenOddAA(int row, XGE_FILL_RULE rule, unsigned int size, int bias);
    int RenderZeroOrderAA(int row, XGE_FILL_RULE rule, unsigned int size, int bias);
    // Coverage of the last row: entry i is device pixel maskLeft + i.
    char* GetAAMaskPtr() { return reinterpret_cast<char*>(mask_); }

    // Trapezoids of the edges (non-zero for rule 0, else even-odd); reorders
    // the edge array.
    int Tessellate(XGE_TrapList* traps, XGE_FILL_RULE rule);

    bool antiAliased() const { return antiAliased_; }
    int edgeCount() const { return count_; }
    const _XGE_EDGE* edges() const { return edges_; }
    _XGE_EDGE* edges() { return edges_; }

    // Device rows and pixel columns spanned by all edges.
    int32_t firstRow = 0x7fffffff;
    int32_t lastRow = -0x7fffffff;
    int32_t leftX = 0x7fffffff;
    int32_t rightX = -0x7fffffff;
    // Pixel range of the current anti-aliased row.
    int32_t maskLeft = 0x7fffffff;
    int32_t maskRight = -0x7fffffff;

  private:
    struct Piece {
        double x0, y0, x1, y1;
    };
    enum Kind { kAA, kTopBottom, kFourSided };

    int AddClipped(Kind kind, const _XGE_POINT_REAL* p1, const _XGE_POINT_REAL* p2);
    int AddPiece(Kind kind, const Piece& p);
    int AddTopBottom(const Piece& p);
    int AddFourSided(bool aa, const Piece& p);
    int EnsureFree(int slots);
    _XGE_EDGE* NewRecord(int direction, int32_t first, int32_t last);
    void AddVertical(bool aa, int direction, int32_t first, int32_t last, double x);
    void AddSloped(bool aa, int direction, int32_t first, int32_t last, double xFirst, double s);
    void Widen(bool aa, int32_t first, int32_t last, double xFirst, double xLast);
    int EnsureBuffers(unsigned int size, bool winding);
    void CoverEvenOdd(const _XGE_EDGE* e, int j0, int j1, int32_t x, unsigned int size, int bias);
    void CoverNonZero(const _XGE_EDGE* e, int j0, int j1, int32_t x, unsigned int size, int bias);
    template <bool NonZero>
    int WalkAA(int row, unsigned int size, int bias);
    _XGE_EDGE* TakeBucket(int row);

    bool antiAliased_;
    uint8_t* mask_ = nullptr;
    uint8_t* winding_ = nullptr;
    uint32_t bufferCapacity_ = 0;
    uint32_t windingCapacity_ = 0;
    _XGE_EDGE* edges_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    float clipLeft_ = 0, clipTop_ = 0, clipRight_ = 0, clipBottom_ = 0;
    bool clipSet_ = false;
    double devClip_[4] = {0, 0, 0, 0};
    _XGE_EDGE** buckets_ = nullptr;
    _XGE_EDGE* active_ = nullptr;
};

// Edge orders used by Tessellate: by top y; by sweep x, then by slope.
int _compare_edge_by_top(const void* a, const void* b);
int _compare_edge_by_current_x_slope(const void* a, const void* b);
