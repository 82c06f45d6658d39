#pragma once
// Device-independent brush descriptions that the page parser builds and the
// engine turns into render brushes.
#include <cstdint>

#include "color/XGE_Color.h"
#include "core/containers.h"
#include "geometry/XGE_Geometry.h"

class XGE_ColorProfile;
class RAW_Surface;

enum XGE_GRADIENT_BOUND : int32_t {
    XGE_GRADIENT_PAD = 0,
    XGE_GRADIENT_REFLECT = 1,
    XGE_GRADIENT_REPEAT = 2,
};

enum XGE_GRADIENT_INTERPOLATION : int32_t {
    XGE_INTERPOLATION_NONE = 0,  // none given in the markup
    XGE_INTERPOLATION_SRGB_LINEAR = 1,
    XGE_INTERPOLATION_SCRGB_LINEAR = 2,
};

enum _XGE_IMAGE_TILE : int32_t {
    XGE_TILE_NONE = 0,
    XGE_TILE_TILE = 1,
    XGE_TILE_FLIPX = 2,
    XGE_TILE_FLIPY = 3,
    XGE_TILE_FLIPXY = 4,
};

// A rectangle as x, y, width, height.
struct _XGE_RECT_REAL {
    float x, y, width, height;
};

class XGE_Brush {
  public:
    // Opacity 1.0, identity transform.
    explicit XGE_Brush(XGE_BRUSH_TYPE type);
    virtual ~XGE_Brush();
    XGE_Brush(const XGE_Brush&) = delete;
    XGE_Brush& operator=(const XGE_Brush&) = delete;

    XGE_BRUSH_TYPE type;
    float opacity;
    _XGE_MATRIX_REAL transform;
};

// Four-component forms store their first three arguments in channels 1 to 3
// and the fourth in alpha (channel count 4). Array forms take alpha first and
// use at most the first 16 values. Values not given are 0.
class XGE_SolidBrush : public XGE_Brush {
  public:
    XGE_SolidBrush(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    XGE_SolidBrush(uint16_t r, uint16_t g, uint16_t b, uint16_t a);
    XGE_SolidBrush(float r, float g, float b, float a);
    explicit XGE_SolidBrush(uint32_t argb);  // packed 0xAARRGGBB
    explicit XGE_SolidBrush(_XGE_RGBA_REAL c);
    explicit XGE_SolidBrush(_XGE_RGBA_8BPP c);
    XGE_SolidBrush(unsigned n, const uint8_t* values);
    XGE_SolidBrush(unsigned n, const uint16_t* values);
    XGE_SolidBrush(unsigned n, const float* values);
    XGE_SolidBrush(unsigned n, const int16_t* values);  // Q15, copied
    ~XGE_SolidBrush() override;

    uint32_t channelCount;  // values in use, alpha included
    XGE_NCH_COLOR color;

  private:
    XGE_SolidBrush();
};

struct XGE_GradientStop {
    float offset;  // any value, also outside 0..1
    XGE_NCH_COLOR color;
};

class XGE_GradientBrush : public XGE_Brush {
  public:
    explicit XGE_GradientBrush(XGE_BRUSH_TYPE type);
    ~XGE_GradientBrush() override;

    unsigned GetGradientCount() const { return stops.Count(); }
    // 0.0 when i is out of range.
    float GetGradientStopOffset(unsigned i) const;
    // Null when i is out of range.
    XGE_NCH_COLOR* GetGradientStopColor(unsigned i) const;
    // The record for a stop at offset x, kept in ascending order: at most two
    // stops share one offset (a third replaces the second), and a stop at 0.0
    // replaces an existing one at 0.0. Null when the list cannot grow.
    XGE_GradientStop* AddNewStop(float x);

    // Each answers 0, or 1 when no stop record can be had or an array count
    // exceeds 16 (nothing is added then). Array forms take alpha first.
    XGE_STATUS AddGradientStop(float offset, unsigned n, const int16_t* q15);
    XGE_STATUS AddGradientStop(float offset, unsigned n, const float* values);
    XGE_STATUS AddGradientStop(float offset, unsigned n, const uint16_t* values);
    XGE_STATUS AddGradientStop(float offset, unsigned n, const uint8_t* values);
    XGE_STATUS AddGradientStop(float offset, float r, float g, float b, float a);
    XGE_STATUS AddGradientStop(_XGE_RGBA_REAL c, float offset);
    XGE_STATUS AddGradientStop(float offset, uint16_t r, uint16_t g, uint16_t b, uint16_t a);
    XGE_STATUS AddGradientStop(float offset, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    XGE_STATUS AddGradientStop(float offset, uint32_t argb);
    XGE_STATUS AddGradientStop(float offset, _XGE_RGBA_8BPP c);

    XGE_GRADIENT_BOUND spread;
    XGE_List stops;  // of XGE_GradientStop
    XGE_GRADIENT_INTERPOLATION interpolation;

  private:
    template <typename T>
    XGE_STATUS AddArrayStop(float offset, unsigned n, const T* values);
    template <typename T>
    XGE_STATUS AddFourStop(float offset, T r, T g, T b, T a);
};

class XGE_LinearGradientBrush : public XGE_GradientBrush {
  public:
    XGE_LinearGradientBrush();
    ~XGE_LinearGradientBrush() override;

    _XGE_POINT_REAL startPoint;
    _XGE_POINT_REAL endPoint;
};

class XGE_RadialGradientBrush : public XGE_GradientBrush {
  public:
    XGE_RadialGradientBrush();
    ~XGE_RadialGradientBrush() override;

    _XGE_POINT_REAL center;
    float radiusX;
    float radiusY;
    _XGE_POINT_REAL gradientOrigin;
};

class XGE_ImageBrush : public XGE_Brush {
  public:
    // Keeps a private copy of uri (which may be null).
    explicit XGE_ImageBrush(const char* uri);
    ~XGE_ImageBrush() override;

    // Replaces the URI with a private copy; 2 when the copy cannot be made.
    XGE_STATUS SetUriSource(const char* uri);
    const char* GetUriSource() const { return uri; }

    char* uri;                       // owned
    XGE_ColorProfile* colorProfile;  // not freed here: the render brush takes it over
    _XGE_IMAGE_TILE tileMode;
    _XGE_RECT_REAL viewbox;   // part of the image forming one tile, in 1/96 inch
    _XGE_RECT_REAL viewport;  // where the tile lies in brush space
};

// A visual already rendered into memory surfaces by the parser. The surfaces
// pass to the render brush, which deletes them.
class XGE_SurfaceBrush : public XGE_Brush {
  public:
    XGE_SurfaceBrush(RAW_Surface* content, RAW_Surface* mirrorX, RAW_Surface* mirrorY);
    ~XGE_SurfaceBrush() override;

    // Replaces the visual source with a private copy; 2 when the copy cannot be made.
    XGE_STATUS SetVisualSource(const char* source);

    int32_t contentForm = 0;  // vector surfaces: the form holding the visual
    RAW_Surface* content;
    RAW_Surface* mirrorX;  // FlipX and FlipXY
    RAW_Surface* mirrorY;  // FlipY and FlipXY
    _XGE_IMAGE_TILE tileMode;
    _XGE_RECT_REAL viewbox;  // the content surface's pixel rectangle
    _XGE_RECT_REAL viewport;
    _XGE_RECT_REAL sourceViewbox;  // the visual's own viewbox from the markup
    uint8_t smallVisual;           // covers less than one device pixel
    _XGE_POINT_REAL tileOrigin;    // whole-pixel shift applied to the content
    char* visualSource;            // owned
};
