#pragma once
// The drawing engine of one page: transforms, path construction, the canvas
// stack, element brackets with clips and opacity, and painting of paths with
// render brushes onto the target surface.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/export.h"
#include "engine/XGE_Canvas.h"
#include "engine/XGE_GlyphData.h"
#include "engine/XGE_InstanceState.h"
#include "geometry/XGE_Geometry.h"
#include "geometry/XGE_PathGeometry.h"
#include "scan/XGE_XPSPath.h"

class XGE_Brush;
class XGE_DeviceClip;
class XGE_EdgeList;
class XGE_EvalPathBase;
class XGE_FontEngine;
class XGE_RenderBrush;
class XGE_RenderGradientBrush;
class XGE_RenderTiledBrush;
class XGE_TrapList;
struct ImageRaw;
struct XGE_RenderContext;
class XGE_Surface;

// One open Glyphs element (the text renderer paints it).
struct XGE_Glyphs {
    XGE_Glyphs() = default;
    ~XGE_Glyphs();
    XGE_Glyphs(const XGE_Glyphs&) = delete;
    XGE_Glyphs& operator=(const XGE_Glyphs&) = delete;

    uint8_t hidden = 0;
    XGE_DeviceClip* clip = nullptr;           // owned
    XGE_PathGeometry* clipGeometry = nullptr;  // owned
    XGE_RenderBrush* opacityMask = nullptr;    // owned
    XGE_RenderBrush* fillBrush = nullptr;      // owned
    _XGE_MATRIX_REAL savedTransform = XGE_IDENTITY_MATRIX;
    int16_t opacity = 0x7fff;
    XGE_Canvas* canvasStack = nullptr;
    uint32_t caretStopCount = 0;
    uint8_t* caretStops = nullptr;  // owned
    int32_t topRow = 0x7fffffff;
    int32_t bottomRow = -0x7fffffff - 1;
    uint8_t noFont = 1;  // no usable face or size from SetFont: the run draws nothing

    void SetExtents(int left, int top, int right, int bottom);
};

class XGE {
  public:
    XGE(XGE_InstanceState* data, float width, float height, const _XGE_MATRIX_REAL* pageMatrix, XGE_Surface* surface,
        unsigned channels, unsigned bitsPerChannel);
    ~XGE();
    XGE(const XGE&) = delete;
    XGE& operator=(const XGE&) = delete;

    // Transforms.
    _XGE_MATRIX_REAL* GetTransformMatrix() { return &transform; }
    void SetRenderTransform(float m11, float m12, float m21, float m22, float dx, float dy);
    void SetGeometryTransform(float m11, float m12, float m21, float m22, float dx, float dy);
    void SetMatrixTransform(float m11, float m12, float m21, float m22, float dx, float dy);
    void ResetMatrixTransform() { transform = XGE_IDENTITY_MATRIX; }
    void SetScale(float sx, float sy);

    // Path geometry.
    XGE_STATUS StartPathData();
    XGE_STATUS StartClipData();
    XGE_STATUS EndPathData();
    XGE_STATUS EndClipData();
    void ClearPath();
    void SetFillRule(XGE_FILL_RULE rule);

    // Path construction; the outcome is the status word.
    void MoveTo(float x, float y);
    void rMoveTo(float dx, float dy);
    void LineTo(float x, float y);
    void rLineTo(float dx, float dy);
    void HorzLineTo(float x);
    void rHorzLineTo(float dx);
    void VertLineTo(float y);
    void rVertLineTo(float dy);
    void CurveTo(float x1, float y1, float x2, float y2, float x, float y);
    void rCurveTo(float dx1, float dy1, float dx2, float dy2, float dx, float dy);
    void SmoothCurveTo(float x2, float y2, float x, float y);
    void rSmoothCurveTo(float dx2, float dy2, float dx, float dy);
    void QuadCurveTo(float x1, float y1, float x, float y);
    void rQuadCurveTo(float dx1, float dy1, float dx, float dy);
    void ArcTo(float x, float y, float rx, float ry, float rotation, XGE_ARC_SIZE size, XGE_ARC_DIRECTION dir);
    void rArcTo(float dx, float dy, float rx, float ry, float rotation, XGE_ARC_SIZE size, XGE_ARC_DIRECTION dir);
    void ClosePath();
    void BypassFillSubPathStart();
    void BypassFillSubPathEnd();
    void BypassStrokeSubPathStart();
    void BypassStrokeSubPathEnd();

    // Element brackets.
    XGE_STATUS StartCanvas();
    XGE_STATUS EndCanvas();
    XGE_STATUS StartPath();
    XGE_STATUS EndPath();
    XGE_STATUS StartGlyphs();
    XGE_STATUS EndGlyphs();

    // Brushes and stroke parameters of the open element.
    XGE_RenderBrush* CreateRenderBrush(const XGE_Brush* brush);
    // What a render brush made now reads of the engine.
    XGE_RenderContext RenderContext() const;
    XGE_STATUS SetFillBrush(const XGE_Brush* brush);
    XGE_STATUS SetStrokeBrush(const XGE_Brush* brush);
    bool HaveStrokeOrFillBrush() const;
    void SetStrokeThickness(float v);
    void SetStrokeDashOffset(float v);
    void SetStrokeFlatness(float v);
    void SetStrokeMiterLimit(float v);
    void SetStrokeLineJoin(XGE_LINE_JOIN v);
    void SetStrokeStartLineCap(XGE_LINE_CAP v);
    void SetStrokeEndLineCap(XGE_LINE_CAP v);
    void SetStrokeDashCap(XGE_LINE_CAP v);
    void SetStrokeDashArray(const XGE_List* list);
    void SetStrokeDashArray(unsigned count, const float* values);
    void ForceAntiAliasing() { forceAntiAliasing = 1; }
    void MakeAreaTransparent();

    // Opacity.
    void SetOpacity(float x);
    XGE_STATUS SetOpacityBrush(const XGE_Brush* brush);
    XGE_STATUS SetFillOpacity(float x);
    XGE_STATUS SetStrokeOpacity(float x);
    XGE_STATUS SetOpacityOpacity(float x);
    XGE_STATUS SetupCanvasOpacitySurface();

    // Text of the open glyph run. SetFont chooses the face and size (and may
    // scale the transform and data's origin for sizes the rasteriser cannot
    // take); OutputText draws the run at (x, y) in page units, or records it
    // when the document carries a text list. text is UTF-8 or null.
    void SetFont(tag_GlyphData* data);
    void SetGlyphTransform(const _XGE_MATRIX_REAL* m);
    XGE_STATUS OutputText(float x, float y, const char* text, const tag_GlyphIndices* indices);
    XGE_STATUS RenderSolidText(_XGE_POINT_FIXED origin, const char* text, const tag_GlyphIndices* indices,
                               XGE_Surface* target);
    XGE_STATUS RenderPathText(_XGE_POINT_FIXED origin, const char* text, const tag_GlyphIndices* indices);
    XGE_STATUS RenderTextWithOpacity(float x, float y, const char* text, const tag_GlyphIndices* indices);
    // Records the run at (x, y) in device pixels into the document's text list.
    XGE_STATUS ExtractText(float x, float y, const char* text, const tag_GlyphIndices* indices);

    // Painting steps.
    XGE_EdgeList* PathToEdge(int* left, int* top, int* right, int* bottom, int stroke, int noAntiAliasing);
    XGE_DeviceClip* PathToClip(int* left, int* top, int* right, int* bottom);
    int EvaluatePath(XGE_EvalPathBase* sink);
    static int EdgeToClip(XGE_EvalPathBase* clipSink, XGE_EdgeList* edges);
    void RenderPathWithOpacity();
    // Trims an image brush to the painted device rectangle: one covering tile
    // switches tiling off, and a viewport larger than the painted part is
    // cropped together with its viewbox.
    void OptimizeImageTileBrush(XGE_RenderTiledBrush* brush, int* left, int* top, int* right, int* bottom);
    static bool IsTiledBrush(const XGE_RenderBrush* brush);

    // Vector output, for surfaces that answer VectorSupport: paths, clips,
    // paints, opacity masks and text go to the surface as vector calls.
    XGE_STATUS VectorEndPathData();
    XGE_STATUS VectorOutputClipPath();
    XGE_STATUS VectorEndClipData() { return 0; }
    void VectorOutputText(tag_GlyphData* data, const char* text);
    // The form of an opacity mask (0 for none), from the surface's
    // SetFormMask, or UpdateFormMask when update is non-zero.
    int VectorSetOpacityMask(XGE_RenderBrush* mask, float opacity, int update);
    // Paint modes: 0 fill, 1 stroke, 2 both. 0; 1 when an image cannot be
    // opened; 2 when a stop array cannot be allocated.
    int VectorPaintSolid(XGE_RenderBrush* brush, float opacity, int mode);
    int VectorPaintLinearGradient(XGE_RenderBrush* brush, float opacity, int mode);
    int VectorPaintLinearGradientAlphas(XGE_RenderBrush* brush, float opacity, int mode);
    int VectorPaintRadialGradient(XGE_RenderBrush* brush, float opacity, int mode);
    int VectorPaintRadialGradientAlphas(XGE_RenderBrush* brush, float opacity, int mode);
    int VectorPaintImage(XGE_RenderBrush* brush, float opacity, int mode);
    int VectorPaintVisual(XGE_RenderBrush* brush, float opacity, int mode);
    // Row source of an image paint (see ImageRaw).
    static int ImageDataCallback(ImageRaw* record, unsigned char* out, int count);
    // Start, end and dash caps are equal and none is a triangle.
    static bool CapsSupported(const XGE_XPSPath* path);
    static bool GradientHasAlphas(const XGE_RenderGradientBrush* brush);

    // The open path's fill (stroke 0) or stroke, or the open glyph run's
    // outline, as trapezoids under the current clip; null when empty. The
    // extents are written to the outputs that are not null.
    QUOR_EXPORT XGE_TrapList* PathToTraps(int* left, int* top, int* right, int* bottom, int stroke);

    // Fields in record order.
    XGE_STATUS status = 0;
    uint8_t forceAntiAliasing = 0;
    unsigned subSurfaceChannels;
    unsigned subSurfaceBits;
    XGE_PathGeometry* pathGeometry = nullptr;  // owned
    _XGE_MATRIX_REAL transform = XGE_IDENTITY_MATRIX;
    _XGE_MATRIX_REAL geometryMatrix = XGE_IDENTITY_MATRIX;
    XGE_Canvas* canvasStack = nullptr;
    XGE_XPSPath* path = nullptr;
    XGE_Glyphs* glyphs = nullptr;
    XGE_DeviceClip* clip = nullptr;  // owned by the element that set it
    XGE_Surface* surface;
    XGE_FontEngine* fontEngine = nullptr;
    XGE_InstanceState* instance;

  private:
    bool Append(XGE_PATH_OP op, const _XGE_POINT_REAL* pts, int n);
    bool HasCurrentPoint() const;
    bool Refused(std::initializer_list<float> values);
    _XGE_POINT_REAL Map(float x, float y) const;
    _XGE_POINT_REAL MapOffset(float dx, float dy) const;
    _XGE_POINT_REAL ToUser(_XGE_POINT_REAL device) const;
    void QuadFrom(_XGE_POINT_REAL p0, _XGE_POINT_REAL q, _XGE_POINT_REAL e);
    void SmoothFrom(_XGE_POINT_REAL c2, _XGE_POINT_REAL end);
    void DiscardPathGeometry();
    void RestoreClipFrom(XGE_Canvas* canvas);
    bool AntiAliased() const;
    XGE_DeviceClip* NewClip() const;
    void EndCanvasOpacity(XGE_Canvas* canvas);
    bool Hide();
    int16_t* InnermostOpacity();
    void ClipExtents(int* l, int* t, int* r, int* b) const;
    _XGE_POINT_FIXED DeviceOrigin(float x, float y) const;
    // Image and visual brushes.
    void PrepareTiledBrush(XGE_RenderBrush* brush, int left, int top, int right, int bottom);
    XGE_DeviceClip* StrokeToClip(int* left, int* top, int* right, int* bottom);
    XGE_DeviceClip* PolygonClip(const _XGE_POINT_REAL* points, int count, int nonZero);
    void PaintTiledPath(XGE_RenderBrush* brush, bool stroke);
    static void RoundedClipExtents(const XGE_DeviceClip* clip, int* l, int* t, int* r, int* b);
    // Vector output.
    bool Vector() const;
    void VectorCanvasForm(XGE_Canvas* canvas);
    void VectorPath(int mode);  // 0 fill, 1 stroke, 2 stroke outline
    int VectorPaintGradient(XGE_RenderBrush* brush, float opacity, int mode, bool alphas);
    int VectorGradientForm(XGE_RenderBrush* brush, float opacity, int mode, bool stroke);
    void VectorEndForm(int form);
    int VectorPaint(XGE_RenderBrush* brush, float opacity, int mode);
    int VectorAddFont(tag_GlyphData* data);

    std::vector<std::string> privateFonts_;  // de-obfuscated font copies, removed with the engine
};
