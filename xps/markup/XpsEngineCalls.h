/*
 * Keeps markup parsing apart from drawing. The abstract class has one pure virtual method for each
 * engine operation, and the final class hands each call to the XGE object it was built with, with
 * arguments in the same order and any status returned unchanged. Neither class keeps graphics
 * state, so whatever depends on the order of calls is up to the implementation. Geometry travels
 * as separate pen and segment calls, not as a finished path object. VectorSupport is the one
 * method that works out its answer instead of just forwarding.
 */
#pragma once
// The engine operations the page parser makes. XpsEngineForward passes them
// to an XGE engine; tests put a recorder in its place.
#include "engine/XGE.h"
#include "surface/XGE_Surface.h"

// With every operation pure virtual, a new one has to be added here and in each implementation
// before that implementation can be instantiated again. XpsParser::Calls() picks the object that
// receives the calls.
class XpsEngineCalls {
  public:
    // Lets an implementation be destroyed through a pointer to this interface.
    virtual ~XpsEngineCalls() = default;

    // All six arguments are plain floats, so the compiler cannot catch a swapped m12 and m21. The
    // order is that of an XPS matrix attribute, with the offsets last.
    virtual void SetRenderTransform(float m11, float m12, float m21, float m22, float dx, float dy) = 0;
    virtual void SetGeometryTransform(float m11, float m12, float m21, float m22, float dx, float dy) = 0;
    // The start and end calls return a status, while the segment calls further down return
    // nothing. A failure in the middle of a figure can therefore reach the caller only through a
    // later call.
    virtual XGE_STATUS StartPathData() = 0;
    virtual XGE_STATUS StartClipData() = 0;
    virtual XGE_STATUS EndPathData() = 0;
    virtual XGE_STATUS EndClipData() = 0;
    virtual void SetFillRule(XGE_FILL_RULE rule) = 0;

    virtual void MoveTo(float x, float y) = 0;
    // The r form takes offsets, where the plain form above takes a position. Mixing the two up
    // still compiles, since the signatures are the same.
    virtual void rMoveTo(float dx, float dy) = 0;
    virtual void LineTo(float x, float y) = 0;
    virtual void rLineTo(float dx, float dy) = 0;
    virtual void HorzLineTo(float x) = 0;
    virtual void VertLineTo(float y) = 0;
    virtual void CurveTo(float x1, float y1, float x2, float y2, float x, float y) = 0;
    virtual void rCurveTo(float x1, float y1, float x2, float y2, float x, float y) = 0;
    // Takes four values where CurveTo takes six: no first control point is passed, so the
    // implementation has to supply it.
    virtual void SmoothCurveTo(float x2, float y2, float x, float y) = 0;
    virtual void rSmoothCurveTo(float x2, float y2, float x, float y) = 0;
    virtual void QuadCurveTo(float x1, float y1, float x, float y) = 0;
    virtual void rQuadCurveTo(float x1, float y1, float x, float y) = 0;
    // The end point comes first, then the radii and the angle. The markup's arc command puts the
    // radii first, so a caller reading markup must reorder the values.
    virtual void ArcTo(float x, float y, float rx, float ry, float angle, XGE_ARC_SIZE size,
                       XGE_ARC_DIRECTION dir) = 0;
    virtual void rArcTo(float x, float y, float rx, float ry, float angle, XGE_ARC_SIZE size,
                        XGE_ARC_DIRECTION dir) = 0;
    virtual void ClosePath() = 0;
    // Fill and stroke have separate start and end pairs, so a subpath can be bracketed for one and
    // still count for the other.
    virtual void BypassFillSubPathStart() = 0;
    virtual void BypassFillSubPathEnd() = 0;
    virtual void BypassStrokeSubPathStart() = 0;
    virtual void BypassStrokeSubPathEnd() = 0;

    virtual XGE_STATUS StartCanvas() = 0;
    virtual XGE_STATUS EndCanvas() = 0;
    virtual XGE_STATUS StartPath() = 0;
    virtual XGE_STATUS EndPath() = 0;
    virtual XGE_STATUS StartGlyphs() = 0;
    virtual XGE_STATUS EndGlyphs() = 0;
    // The glyph data is passed non-const, so an implementation may change it; brushes and the dash
    // list are const.
    virtual void SetFont(tag_GlyphData* data) = 0;
    virtual XGE_STATUS OutputText(float x, float y, const char* text, const tag_GlyphIndices* indices) = 0;
    // A glyph run on a surface with vector output: font, paint and text as its calls.
    virtual void VectorOutputText(tag_GlyphData* data, const char* text) = 0;

    virtual XGE_STATUS SetFillBrush(const XGE_Brush* brush) = 0;
    virtual XGE_STATUS SetStrokeBrush(const XGE_Brush* brush) = 0;
    virtual XGE_STATUS SetOpacityBrush(const XGE_Brush* brush) = 0;
    virtual bool HaveStrokeOrFillBrush() = 0;
    virtual void SetStrokeThickness(float v) = 0;
    virtual void SetStrokeDashOffset(float v) = 0;
    virtual void SetStrokeMiterLimit(float v) = 0;
    virtual void SetStrokeLineJoin(XGE_LINE_JOIN v) = 0;
    virtual void SetStrokeStartLineCap(XGE_LINE_CAP v) = 0;
    virtual void SetStrokeEndLineCap(XGE_LINE_CAP v) = 0;
    virtual void SetStrokeDashCap(XGE_LINE_CAP v) = 0;
    virtual void SetStrokeDashArray(const XGE_List* list) = 0;
    virtual void SetOpacity(float v) = 0;
    // The engine's surface draws vector operations.
    virtual bool VectorSupport() = 0;
};

// Does not own the engine: there is no destructor that deletes it, so the engine must outlive this
// object. XpsParser deletes the adapter before the engine for that reason.
class XpsEngineForward final : public XpsEngineCalls {
  public:
    // The pointer is stored unchecked and nearly every method dereferences it, so it must not be
    // null. SetEngine builds an adapter only for a non-null engine.
    explicit XpsEngineForward(XGE* engine) : e(engine) {}

    void SetRenderTransform(float a, float b, float c, float d, float x, float y) override { e->SetRenderTransform(a, b, c, d, x, y); }
    void SetGeometryTransform(float a, float b, float c, float d, float x, float y) override { e->SetGeometryTransform(a, b, c, d, x, y); }
    XGE_STATUS StartPathData() override { return e->StartPathData(); }
    XGE_STATUS StartClipData() override { return e->StartClipData(); }
    XGE_STATUS EndPathData() override { return e->EndPathData(); }
    XGE_STATUS EndClipData() override { return e->EndClipData(); }
    void SetFillRule(XGE_FILL_RULE r) override { e->SetFillRule(r); }

    void MoveTo(float x, float y) override { e->MoveTo(x, y); }
    void rMoveTo(float x, float y) override { e->rMoveTo(x, y); }
    void LineTo(float x, float y) override { e->LineTo(x, y); }
    void rLineTo(float x, float y) override { e->rLineTo(x, y); }
    void HorzLineTo(float x) override { e->HorzLineTo(x); }
    void VertLineTo(float y) override { e->VertLineTo(y); }
    void CurveTo(float a, float b, float c, float d, float x, float y) override { e->CurveTo(a, b, c, d, x, y); }
    void rCurveTo(float a, float b, float c, float d, float x, float y) override { e->rCurveTo(a, b, c, d, x, y); }
    void SmoothCurveTo(float a, float b, float x, float y) override { e->SmoothCurveTo(a, b, x, y); }
    void rSmoothCurveTo(float a, float b, float x, float y) override { e->rSmoothCurveTo(a, b, x, y); }
    void QuadCurveTo(float a, float b, float x, float y) override { e->QuadCurveTo(a, b, x, y); }
    void rQuadCurveTo(float a, float b, float x, float y) override { e->rQuadCurveTo(a, b, x, y); }
    // The short names map by position: t is the angle, s the arc size and d the direction.
    void ArcTo(float x, float y, float rx, float ry, float t, XGE_ARC_SIZE s, XGE_ARC_DIRECTION d) override {
        e->ArcTo(x, y, rx, ry, t, s, d);
    }
    void rArcTo(float x, float y, float rx, float ry, float t, XGE_ARC_SIZE s, XGE_ARC_DIRECTION d) override {
        e->rArcTo(x, y, rx, ry, t, s, d);
    }
    void ClosePath() override { e->ClosePath(); }
    void BypassFillSubPathStart() override { e->BypassFillSubPathStart(); }
    void BypassFillSubPathEnd() override { e->BypassFillSubPathEnd(); }
    void BypassStrokeSubPathStart() override { e->BypassStrokeSubPathStart(); }
    void BypassStrokeSubPathEnd() override { e->BypassStrokeSubPathEnd(); }

    XGE_STATUS StartCanvas() override { return e->StartCanvas(); }
    XGE_STATUS EndCanvas() override { return e->EndCanvas(); }
    XGE_STATUS StartPath() override { return e->StartPath(); }
    XGE_STATUS EndPath() override { return e->EndPath(); }
    XGE_STATUS StartGlyphs() override { return e->StartGlyphs(); }
    XGE_STATUS EndGlyphs() override { return e->EndGlyphs(); }
    void SetFont(tag_GlyphData* d) override { e->SetFont(d); }
    XGE_STATUS OutputText(float x, float y, const char* t, const tag_GlyphIndices* i) override {
        return e->OutputText(x, y, t, i);
    }
    void VectorOutputText(tag_GlyphData* d, const char* t) override {
        e->VectorOutputText(d, t);
    }

    XGE_STATUS SetFillBrush(const XGE_Brush* b) override { return e->SetFillBrush(b); }
    XGE_STATUS SetStrokeBrush(const XGE_Brush* b) override { return e->SetStrokeBrush(b); }
    XGE_STATUS SetOpacityBrush(const XGE_Brush* b) override { return e->SetOpacityBrush(b); }
    bool HaveStrokeOrFillBrush() override { return e->HaveStrokeOrFillBrush(); }
    void SetStrokeThickness(float v) override { e->SetStrokeThickness(v); }
    void SetStrokeDashOffset(float v) override { e->SetStrokeDashOffset(v); }
    void SetStrokeMiterLimit(float v) override { e->SetStrokeMiterLimit(v); }
    void SetStrokeLineJoin(XGE_LINE_JOIN v) override { e->SetStrokeLineJoin(v); }
    void SetStrokeStartLineCap(XGE_LINE_CAP v) override { e->SetStrokeStartLineCap(v); }
    void SetStrokeEndLineCap(XGE_LINE_CAP v) override { e->SetStrokeEndLineCap(v); }
    void SetStrokeDashCap(XGE_LINE_CAP v) override { e->SetStrokeDashCap(v); }
    void SetStrokeDashArray(const XGE_List* l) override { e->SetStrokeDashArray(l); }
    void SetOpacity(float v) override { e->SetOpacity(v); }
    // The surface is tested first, so an engine without a surface answers false instead of
    // dereferencing null. The engine pointer itself is not tested.
    bool VectorSupport() override { return e->surface && e->surface->VectorSupport(); }

  private:
    // Set once by the constructor. A change of engine needs a new adapter, which is how SetEngine
    // does it.
    XGE* e;
};
