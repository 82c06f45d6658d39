/*
 * Gives brush descriptions their defaults, colours and owned strings. Colour input of the
 * different sample types ends up as Q15 channels with alpha first: four-component input is
 * reordered by FromFour, arrays go straight to FromArray, and packed values are unpacked by the
 * colour code. Gradient stops are placed by AddNewStop, which finds or makes the record in the
 * sorted list; the calling overload then writes the colour into that record. URI and visual source
 * strings are private heap copies, swapped through ReplaceString and freed by their brush.
 */
#include "brush/XGE_Brush.h"

#include <cstdlib>
#include <cstring>

namespace {

// A heap copy of s, or null; *ok is false only when a copy was needed and failed.
char* CopyString(const char* s, bool* ok) {
    *ok = true;
    // Null is a valid value, not a failure, so *ok stays true and the caller can tell it from a
    // failed strdup.
    if (!s) return nullptr;
    char* c = strdup(s);
    if (!c) *ok = false;
    return c;
}

// The copy is made before the old string is freed: a failed copy leaves *field as it was, and s
// may even point into the old string. A null s empties the field and succeeds.
XGE_STATUS ReplaceString(char** field, const char* s) {
    bool ok;
    char* c = CopyString(s, &ok);
    if (!ok) return XGE_STATUS_OUT_OF_MEMORY;
    std::free(*field);
    *field = c;
    return XGE_STATUS_SUCCESS;
}

// Declared without a general body, so only the sample types specialised below can be used; the
// type of v picks the conversion.
template <typename T>
void FromArray(XGE_NCH_COLOR* c, const T* v, unsigned n);
template <>
void FromArray(XGE_NCH_COLOR* c, const uint8_t* v, unsigned n) {
    XGE_ColorFrom8(c, v, n);
}
template <>
void FromArray(XGE_NCH_COLOR* c, const uint16_t* v, unsigned n) {
    XGE_ColorFrom16(c, v, n);
}
template <>
void FromArray(XGE_NCH_COLOR* c, const float* v, unsigned n) {
    XGE_ColorFromFloat(c, v, n);
}
// Signed 16-bit values are already Q15 (full scale 0x7fff), while uint16_t values run to 0xffff
// and are halved.
template <>
void FromArray(XGE_NCH_COLOR* c, const int16_t* v, unsigned n) {
    XGE_ColorFromQ15(c, v, n);
}

// Alpha, then channels 1 to 3, as the four-component forms store them.
template <typename T>
void FromFour(XGE_NCH_COLOR* c, T r, T g, T b, T a) {
    // Moves alpha from last to first: r=10, g=20, b=30, a=255 is passed on as {255, 10, 20, 30},
    // so v[0] becomes 0x7fff.
    const T v[4] = {a, r, g, b};
    FromArray(c, v, 4);
}

}  // namespace

XGE_Brush::XGE_Brush(XGE_BRUSH_TYPE type) : type(type), opacity(1.0f), transform(XGE_IDENTITY_MATRIX) {}
XGE_Brush::~XGE_Brush() = default;

// The public constructors delegate here first, so channels they do not write stay 0.
XGE_SolidBrush::XGE_SolidBrush() : XGE_Brush(XGE_BRUSH_SOLID), channelCount(4), color{} {}

XGE_SolidBrush::XGE_SolidBrush(uint8_t r, uint8_t g, uint8_t b, uint8_t a) : XGE_SolidBrush() {
    FromFour(&color, r, g, b, a);
}
XGE_SolidBrush::XGE_SolidBrush(uint16_t r, uint16_t g, uint16_t b, uint16_t a) : XGE_SolidBrush() {
    FromFour(&color, r, g, b, a);
}
XGE_SolidBrush::XGE_SolidBrush(float r, float g, float b, float a) : XGE_SolidBrush() {
    FromFour(&color, r, g, b, a);
}
XGE_SolidBrush::XGE_SolidBrush(uint32_t argb) : XGE_SolidBrush() { XGE_ColorFromPacked(&color, argb); }
// The struct forms reuse the float and uint8_t constructors, chosen by the type of the struct's
// members.
XGE_SolidBrush::XGE_SolidBrush(_XGE_RGBA_REAL c) : XGE_SolidBrush(c.r, c.g, c.b, c.a) {}
XGE_SolidBrush::XGE_SolidBrush(_XGE_RGBA_8BPP c) : XGE_SolidBrush(c.r, c.g, c.b, c.a) {}

// Null values count as n = 0. The limit is applied before channelCount is stored, so the count
// cannot exceed the channels held: n = 20 stores 16. AddArrayStop differs, refusing such a count.
#define XGE_SOLID_ARRAY_CTOR(T)                                                      \
    XGE_SolidBrush::XGE_SolidBrush(unsigned n, const T* values) : XGE_SolidBrush() { \
        if (!values) n = 0;                                                          \
        if (n > XGE_MAX_CHANNELS) n = XGE_MAX_CHANNELS;                              \
        channelCount = n;                                                            \
        FromArray(&color, values, n);                                                \
    }
XGE_SOLID_ARRAY_CTOR(uint8_t)
XGE_SOLID_ARRAY_CTOR(uint16_t)
XGE_SOLID_ARRAY_CTOR(float)
XGE_SOLID_ARRAY_CTOR(int16_t)
#undef XGE_SOLID_ARRAY_CTOR

XGE_SolidBrush::~XGE_SolidBrush() = default;

XGE_GradientBrush::XGE_GradientBrush(XGE_BRUSH_TYPE type)
    : XGE_Brush(type),
      spread(XGE_GRADIENT_PAD),
      stops(sizeof(XGE_GradientStop), 0, 8),
      interpolation(XGE_INTERPOLATION_NONE) {}

XGE_GradientBrush::~XGE_GradientBrush() = default;

float XGE_GradientBrush::GetGradientStopOffset(unsigned i) const {
    if (i >= stops.Count()) return 0.0f;
    return static_cast<const XGE_GradientStop*>(stops.Get(i))->offset;
}

// Points at the colour inside the list's own record, so a write through it changes the stop, even
// though the method is const.
XGE_NCH_COLOR* XGE_GradientBrush::GetGradientStopColor(unsigned i) const {
    if (i >= stops.Count()) return nullptr;
    return &static_cast<XGE_GradientStop*>(stops.Get(i))->color;
}

// Two stops at one offset make a hard colour edge, hence the pair rule. With stops at 0, 0.5 and
// 1, adding 0.5 passes the equal stop, meets 1 and inserts at index 2; adding 0.5 again finds the
// second equal stop and returns that record for overwriting.
XGE_GradientStop* XGE_GradientBrush::AddNewStop(float x) {
    // Value-initialised, so a new stop's channels are 0 until the caller fills them.
    XGE_GradientStop fresh{};
    fresh.offset = x;
    bool previousEqual = false;
    for (unsigned i = 0; i < stops.Count(); ++i) {
        auto* s = static_cast<XGE_GradientStop*>(stops.Get(i));
        if (s->offset == x) {
            // At 0.0 the first match is returned at once, so no pair forms there.
            if (previousEqual || x == 0.0f) return s;
            previousEqual = true;
            continue;
        }
        previousEqual = false;
        if (s->offset > x) {
            if (void* slot = stops.InsertAt(i, &fresh)) return static_cast<XGE_GradientStop*>(slot);
            break;  // try an append instead
        }
    }
    // Reached when the list is empty or no stop lies beyond x, and also after a failed insert.
    return static_cast<XGE_GradientStop*>(stops.Add(&fresh));
}

template <typename T>
XGE_STATUS XGE_GradientBrush::AddArrayStop(float offset, unsigned n, const T* values) {
    // Tested before AddNewStop, so a refused call leaves the list untouched. A count of 0 passes
    // even with null values and writes no channel.
    if (n > XGE_MAX_CHANNELS || (n && !values)) return XGE_STATUS_REFUSED;
    XGE_GradientStop* s = AddNewStop(offset);
    if (!s) return XGE_STATUS_REFUSED;
    FromArray(&s->color, values, n);
    return XGE_STATUS_SUCCESS;
}

// All four components share T, so the overloads below must pass one type; that type selects the
// scale, where 255 as uint8_t and 1.0 as float both give 0x7fff.
template <typename T>
XGE_STATUS XGE_GradientBrush::AddFourStop(float offset, T r, T g, T b, T a) {
    XGE_GradientStop* s = AddNewStop(offset);
    if (!s) return XGE_STATUS_REFUSED;
    FromFour(&s->color, r, g, b, a);
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS XGE_GradientBrush::AddGradientStop(float offset, unsigned n, const int16_t* q15) {
    return AddArrayStop(offset, n, q15);
}
XGE_STATUS XGE_GradientBrush::AddGradientStop(float offset, unsigned n, const float* values) {
    return AddArrayStop(offset, n, values);
}
XGE_STATUS XGE_GradientBrush::AddGradientStop(float offset, unsigned n, const uint16_t* values) {
    return AddArrayStop(offset, n, values);
}
XGE_STATUS XGE_GradientBrush::AddGradientStop(float offset, unsigned n, const uint8_t* values) {
    return AddArrayStop(offset, n, values);
}
XGE_STATUS XGE_GradientBrush::AddGradientStop(float offset, float r, float g, float b, float a) {
    return AddFourStop(offset, r, g, b, a);
}
XGE_STATUS XGE_GradientBrush::AddGradientStop(_XGE_RGBA_REAL c, float offset) {
    return AddFourStop(offset, c.r, c.g, c.b, c.a);
}
XGE_STATUS XGE_GradientBrush::AddGradientStop(float offset, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    return AddFourStop(offset, r, g, b, a);
}
XGE_STATUS XGE_GradientBrush::AddGradientStop(float offset, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return AddFourStop(offset, r, g, b, a);
}
XGE_STATUS XGE_GradientBrush::AddGradientStop(float offset, uint32_t argb) {
    // The packed form skips FromFour because alpha already sits in the top byte, in channel order.
    XGE_GradientStop* s = AddNewStop(offset);
    if (!s) return XGE_STATUS_REFUSED;
    XGE_ColorFromPacked(&s->color, argb);
    return XGE_STATUS_SUCCESS;
}
XGE_STATUS XGE_GradientBrush::AddGradientStop(float offset, _XGE_RGBA_8BPP c) {
    return AddFourStop(offset, c.r, c.g, c.b, c.a);
}

XGE_LinearGradientBrush::XGE_LinearGradientBrush()
    : XGE_GradientBrush(XGE_BRUSH_LINEAR_GRADIENT), startPoint{0, 0}, endPoint{0, 0} {}
XGE_LinearGradientBrush::~XGE_LinearGradientBrush() = default;

XGE_RadialGradientBrush::XGE_RadialGradientBrush()
    : XGE_GradientBrush(XGE_BRUSH_RADIAL_GRADIENT),
      center{0, 0},
      radiusX(0),
      radiusY(0),
      gradientOrigin{0, 0} {}
XGE_RadialGradientBrush::~XGE_RadialGradientBrush() = default;

XGE_ImageBrush::XGE_ImageBrush(const char* u)
    : XGE_Brush(XGE_BRUSH_IMAGE),
      uri(nullptr),
      colorProfile(nullptr),
      tileMode(XGE_TILE_NONE),
      viewbox{},
      viewport{} {
    bool ok;
    uri = CopyString(u, &ok);
}

// The copy comes from strdup, so it is released with free, not delete.
XGE_ImageBrush::~XGE_ImageBrush() { std::free(uri); }

XGE_STATUS XGE_ImageBrush::SetUriSource(const char* u) { return ReplaceString(&uri, u); }

XGE_SurfaceBrush::XGE_SurfaceBrush(RAW_Surface* c, RAW_Surface* x, RAW_Surface* y)
    : XGE_Brush(XGE_BRUSH_SURFACE),
      content(c),
      mirrorX(x),
      mirrorY(y),
      tileMode(XGE_TILE_NONE),
      viewbox{},
      viewport{},
      sourceViewbox{},
      smallVisual(0),
      tileOrigin{0, 0},
      visualSource(nullptr) {}

// Only the string is released. The surfaces are left alone, since deleting them here too would
// free them twice once a render brush has them.
XGE_SurfaceBrush::~XGE_SurfaceBrush() { std::free(visualSource); }

XGE_STATUS XGE_SurfaceBrush::SetVisualSource(const char* source) {
    return ReplaceString(&visualSource, source);
}
