#pragma once
// Device-space paint. The base walks an edge list (or a trapezoid) against the
// device clip and hands each run of whole pixels to FillScanline; subclasses
// only say what colours a run gets.
#include <cstdint>

#include "color/XGE_Color.h"
#include "geometry/XGE_Geometry.h"

class XGE_DeviceClip;
class XGE_EdgeList;
class XGE_FontEngine;
class XGE_Surface;
class XGE_SolidBrush;
struct _XGE_TRAPEZOID_FIXED;
struct XGE_InstanceState;

// What a render brush reads of the engine, copied when the brush is made.
struct XGE_RenderContext {
    unsigned channels = 4;  // of the surfaces painted (alpha included)
    unsigned bitsPerChannel = 8;
    _XGE_MATRIX_REAL transform = XGE_IDENTITY_MATRIX;  // the engine's current transform
    bool antiAlias = true;
    XGE_InstanceState* instance = nullptr;  // not owned
};

// Limits compositing to the parallelogram one tile covers: one record per row
// of the tile surface (allocated zeroed and freed by the caller).
struct _XGE_RENDER_BRUSH_CLIP_ROW {
    int32_t left;   // 16.16
    int32_t right;  // 16.16
    uint8_t set;
};
struct _XGE_RENDER_BRUSH_CLIP {
    _XGE_RENDER_BRUSH_CLIP_ROW* rows;
    int32_t top;     // 16.16
    int32_t bottom;  // 16.16
};

class XGE_RenderBrush {
  public:
    XGE_RenderBrush(XGE_BRUSH_TYPE kind, const XGE_RenderContext& context) : kind(kind), context(context) {}
    virtual ~XGE_RenderBrush() = default;
    XGE_RenderBrush(const XGE_RenderBrush&) = delete;
    XGE_RenderBrush& operator=(const XGE_RenderBrush&) = delete;

    virtual int FillTrapezoid(const _XGE_TRAPEZOID_FIXED* trap, const XGE_DeviceClip* clip, XGE_Surface* surface,
                              XGE_FILL_RULE rule);
    // Paints pixels x1 .. x2 − 1 of row y.
    virtual int FillScanline(int x1, int y, int x2, XGE_Surface* surface);
    virtual void ComposeOpacity(int16_t) {}
    virtual int PrepareVariables() { return 0; }
    // Scans an edge list (InitializeEdgeTable is called here) through the
    // clip's spans. 0, or 2 when the scan ran out of memory.
    virtual int FillPolygon(XGE_EdgeList* edges, const XGE_DeviceClip* clip, XGE_Surface* surface,
                            XGE_FILL_RULE rule);

    // PrepareVariables, then FillScanline over each row of the rectangle.
    int FillArea(int x, int y, int width, int height, XGE_Surface* surface);

    int16_t opacity = 0x7fff;
    XGE_BRUSH_TYPE kind;
    uint8_t opacityMask = 0;
    XGE_RenderContext context;
    const uint8_t* coverage = nullptr;  // anti-aliased FillPolygon: coverage of the run's first pixel
};

class XGE_RenderSolidBrush : public XGE_RenderBrush {
  public:
    XGE_RenderSolidBrush(const XGE_SolidBrush* brush, const XGE_RenderContext& context);
    // count Q15 values, alpha first; opacity 0x7fff.
    XGE_RenderSolidBrush(unsigned count, const int16_t* values, const XGE_RenderContext& context);

    int FillScanline(int x1, int y, int x2, XGE_Surface* surface) override;
    void ComposeOpacity(int16_t a) override;
    bool IsBlackSolid() const;
    // Paints the font engine's last glyph bitmap in the colour with the pen at
    // (x, y), 16.16 device space, through the clip's spans.
    int FillGlyphBitmap(XGE_FontEngine* engine, int x, int y, const XGE_DeviceClip* clip, XGE_Surface* surface);

    XGE_NCH_COLOR colour{};
    unsigned channels;
};
