#pragma once
// Brushes that paint by compositing pre-rendered tiles: the tiled base (tile
// surfaces, viewbox, viewport, tile mode, lattice fill through a device clip)
// and the visual brush, whose tiles the page parser has rendered.
#include <cstdint>

#include "brush/XGE_Brush.h"
#include "render/XGE_RenderBrush.h"

class RAW_Surface;

// Most tile composites one fill makes; past it the fill paints the tile's
// average colour.
inline constexpr int64_t XGE_MAX_TILES_PER_FILL = int64_t(1) << 16;

class XGE_RenderTiledBrush : public XGE_RenderBrush {
  public:
    XGE_RenderTiledBrush(XGE_BRUSH_TYPE kind, const XGE_RenderContext& context);
    // Deletes the tile surface and its mirrors.
    ~XGE_RenderTiledBrush() override;

    void SetViewport(const _XGE_RECT_FIXED* v) { viewport = *v; }
    void GetViewport(_XGE_RECT_FIXED* v) const { *v = viewport; }
    void SetViewbox(const _XGE_RECT_FIXED* v) { viewbox = *v; }
    void GetViewbox(_XGE_RECT_FIXED* v) const { *v = viewbox; }
    void SetTileMode(_XGE_IMAGE_TILE m) { tileMode = m; }
    void SetOldTileMode(_XGE_IMAGE_TILE m) { oldTileMode = m; }
    // The viewport's corners in brush space: (x, y), (x + w, y), (x, y + h), (x + w, y + h).
    void GetViewportCorners(_XGE_POINT_REAL* a, _XGE_POINT_REAL* b, _XGE_POINT_REAL* c,
                            _XGE_POINT_REAL* d) const;

    // Fills `clip` (rows records, allocated zeroed by the caller) with the
    // parallelogram that the rectangle (0, 0)-size covers under m's linear
    // part, relative to its bounding box, whose top-left goes to *origin. Under
    // a tiling mode the box is snapped to whole pixels. Only rows 0 .. rows - 1
    // are written. 1 when the clip holds spans (or only the origin was asked
    // for), 0 when the parallelogram has no area.
    int InitClipStruct(_XGE_RENDER_BRUSH_CLIP* clip, unsigned ignored, _XGE_MATRIX_REAL m, unsigned rows,
                       _XGE_POINT_REAL size, _XGE_POINT_REAL* origin, unsigned char originOnly) const;
    // Composites the tile, or its lattice, into surface inside the device clip.
    // Nothing without a tile, for a viewport without area or a singular
    // transform; a tile below one device pixel, or more tiles than
    // XGE_MAX_TILES_PER_FILL, paint the tile's average colour.
    void FillClipPath(const XGE_DeviceClip* clip, XGE_Surface* surface, XGE_FILL_RULE rule);

    // The brush transform followed by the engine's transform.
    _XGE_MATRIX_REAL DeviceTransform() const;
    _XGE_POINT_REAL ViewportSize() const;

    RAW_Surface* tile = nullptr;  // owned; pixel (0, 0) is the top-left of one tile's device box
    _XGE_POINT_REAL tileOrigin{0, 0};
    _XGE_IMAGE_TILE tileMode = XGE_TILE_NONE;
    _XGE_IMAGE_TILE oldTileMode = XGE_TILE_NONE;
    RAW_Surface* mirrorX = nullptr;  // owned; FlipX and FlipXY
    RAW_Surface* mirrorY = nullptr;  // owned; FlipY and FlipXY
    _XGE_RECT_FIXED viewbox{};       // left, top = x, y; right, bottom = width, height (16.16)
    _XGE_RECT_FIXED viewport{};      // the same layout, brush space
    _XGE_MATRIX_REAL brushTransform = XGE_IDENTITY_MATRIX;
    unsigned viewboxShift = 0;

  private:
    void FillAverage(const XGE_DeviceClip* clip, XGE_Surface* surface, XGE_FILL_RULE rule) const;
};

// A visual brush: the model's content and mirror surfaces become the tiles.
class XGE_RenderSurfaceBrush : public XGE_RenderTiledBrush {
  public:
    // Takes the model's surfaces over (the model's pointers are cleared).
    XGE_RenderSurfaceBrush(XGE_SurfaceBrush* brush, const XGE_RenderContext& context);
    // Scales the alpha of every painted pixel of the tiles by a x opacity;
    // the brush's opacity field stays.
    void ComposeOpacity(int16_t a) override;

    int32_t contentForm = 0;  // vector surfaces: the form holding the visual
};

// Every 16.16 conversion of a viewbox, viewport or lattice value.
_XGE_RECT_FIXED XGE_FixedRect(const _XGE_RECT_REAL& r);
