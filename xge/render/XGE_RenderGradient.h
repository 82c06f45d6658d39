#pragma once
// Linear and radial gradient paints. The model's stops become a table
// normalised to offsets 0..1 with the brush opacity folded into alpha; each
// pixel gets a 16.16 parameter, the spread, a table lookup and a fixed-point
// interpolation.
#include <cstdint>

#include "brush/XGE_Brush.h"
#include "core/containers.h"
#include "render/XGE_RenderBrush.h"

struct _GradientStopInfo2 {
    float offset;        // 0.0 .. 1.0
    int32_t fixedOffset; // 16.16
    XGE_NCH_COLOR colour;
    int16_t step[XGE_MAX_CHANNELS];  // next record's colour minus this one
};

// Spread functions on a 16.16 parameter, in the order nop, pad, reflect, repeat.
int64_t BoundNop(int64_t u);
int64_t BoundPad(int64_t u);
int64_t BoundReflect(int64_t u);
int64_t BoundRepeat(int64_t u);
using XGE_BoundFunction = int64_t (*)(int64_t);
extern const XGE_BoundFunction BoundFn[4];

// sRGB encoding of a linear-light value, clamped to 0..1.
float scRGB_to_sRGB(float v);
// sc2r[i]: 32767 x sRGB encoding of i / 1024, rounded.
extern const uint16_t* const sc2r;

class XGE_RenderGradientBrush : public XGE_RenderBrush {
  public:
    XGE_RenderGradientBrush(XGE_BRUSH_TYPE kind, const XGE_GradientBrush* brush,
                            const XGE_RenderContext& context);
    ~XGE_RenderGradientBrush() override = default;

    // Copies the interpolation and builds the stop table.
    void SetGradientStops(const XGE_GradientBrush* brush);
    void ComposeOpacity(int16_t a) override;
    // Last record at or before u with a fixed offset of at most 0xffff, from
    // first on; null when u lies before first.
    const _GradientStopInfo2* FindGradientStopFx(int64_t u, const _GradientStopInfo2* first) const;
    const _GradientStopInfo2* Record(unsigned i) const {
        return static_cast<const _GradientStopInfo2*>(stopTable.Get(i));
    }
    unsigned RecordCount() const { return stopTable.Count(); }

    XGE_GRADIENT_BOUND spread = XGE_GRADIENT_PAD;
    XGE_List stopTable;
    _XGE_MATRIX_REAL brushTransform;
    XGE_GRADIENT_INTERPOLATION interpolation = XGE_INTERPOLATION_NONE;

  protected:
    // Walks one run: param(i, &u) answers whether the spread applies to the
    // parameter of pixel x1 + i; pixels at odd distance copy their neighbour
    // when `pairs` is set.
    template <typename P>
    int PaintRun(int x1, int y, int x2, XGE_Surface* surface, bool pairs, P param);
    unsigned Channels() const;
    // The brush transform followed by the engine's transform when the brush was made.
    _XGE_MATRIX_REAL DeviceTransform() const;
};

class XGE_RenderLinearGradientBrush : public XGE_RenderGradientBrush {
  public:
    XGE_RenderLinearGradientBrush(const XGE_LinearGradientBrush* brush, const XGE_RenderContext& context);

    int PrepareVariables() override;
    int FillScanline(int x1, int y, int x2, XGE_Surface* surface) override;

    _XGE_POINT_REAL startPoint{}, endPoint{};  // device S' and E'' once prepared
    _XGE_POINT_REAL brushStart{}, brushEnd{};
    float startSq = 0, startDotEnd = 0, endSq = 0, c = 0, k = 0, gx = 0, gy = 0;
    bool degenerate = false;  // start and end on one device point
};

class XGE_RenderRadialGradientBrush : public XGE_RenderGradientBrush {
  public:
    XGE_RenderRadialGradientBrush(const XGE_RadialGradientBrush* brush, const XGE_RenderContext& context);

    int PrepareVariables() override;
    int FillScanline(int x1, int y, int x2, XGE_Surface* surface) override;
    virtual int FillScanlineVOVC(int x1, int y, int x2, XGE_Surface* surface);
    virtual int FillScanlineNoRotScale(int x1, int y, int x2, XGE_Surface* surface);

    float q = 0;
    _XGE_POINT_REAL focal{}, origin{}, centre{};
    _XGE_MATRIX_REAL shape{};  // inverse shape matrix; translation 0
    uint8_t originOutside = 0;
    _XGE_POINT_REAL brushOrigin{}, brushCentre{};
    float brushRadiusX = 0, brushRadiusY = 0;

  private:
    // Spread default of the general solve: pad 1.0, reflect 0.0, repeat 1.0.
    double DefaultT() const { return spread == XGE_GRADIENT_REFLECT ? 0.0 : 1.0; }
};
