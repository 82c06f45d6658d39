/*
 * Implements the base raster target: a malloc'ed pixel block, the page geometry behind it, and
 * fallback span writers that draw one pixel at a time through the virtual SetPixel. Resolution,
 * pixel size and band height must be set before SetDimensions, which turns them into a width,
 * stride and row count. AllocateSurface then sizes the block from that stride and row count.
 * Writers for other source formats answer XGE_STATUS_NOT_PROVIDED, and the vector and form calls
 * do nothing or answer a fixed value.
 */
#include "surface/XGE_Surface.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "surface/blend.h"

XGE_Surface::~XGE_Surface() { FreePixels(); }

void XGE_Surface::FreePixels() {
    std::free(m_pixels);
    // Clearing both fields makes a second call harmless and forces the next AllocateBlock to
    // allocate again.
    m_pixels = nullptr;
    m_allocatedBytes = 0;
}

uint32_t XGE_Surface::BlockSize(uint64_t stride, uint64_t rows) {
    // Dividing avoids a product that could wrap. With a stride of 65536 the quotient is 65535, so
    // 65535 rows pass and 65536 rows answer 0. A zero stride skips the division and also answers
    // 0.
    if (stride != 0 && rows > UINT32_MAX / stride) return 0;
    return uint32_t(stride * rows);
}

XGE_STATUS XGE_Surface::AllocateBlock(uint64_t size) {
    // The size arrives in 64 bits so that it can be tested before it is narrowed. The old block
    // goes even on failure, so no stale pixels stay behind a failed request.
    if (size > UINT32_MAX) {
        ReleaseSurface();
        return XGE_STATUS_OUT_OF_MEMORY;
    }
    // A block of the same size is reused and only reset. Otherwise the old block is released
    // first, so two blocks never exist together.
    if (size != m_allocatedBytes || !m_pixels) {
        ReleaseSurface();
        // malloc(0) may return null, which would look like a lack of memory, so an empty surface
        // gets one byte. The recorded size stays 0 and the reset then writes nothing.
        m_pixels = static_cast<uint8_t*>(std::malloc(size ? size_t(size) : 1));
        if (!m_pixels) return XGE_STATUS_OUT_OF_MEMORY;
        m_allocatedBytes = uint32_t(size);
    }
    ResetSurface();
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS XGE_Surface::AllocateSurface() {
    // A stride that is already set is kept, which lets rows be wider than their pixels need.
    if (m_stride == 0) {
        const uint64_t stride = uint64_t(m_width) * m_bytesPerPixel;
        if (stride > UINT32_MAX) return XGE_STATUS_OUT_OF_MEMORY;
        m_stride = uint32_t(stride);
    }
    // m_rows is the band height when banding is on, so only one band is held in memory.
    return AllocateBlock(uint64_t(m_stride) * m_rows);
}

bool XGE_Surface::ClipSpan(int x, int y, int& count, XGE_STATUS* status) const {
    *status = XGE_STATUS_REFUSED;
    // A negative start is refused and not trimmed, because the caller's source and coverage rows
    // would then need shifting too.
    if (x < 0 || y < 0 || uint32_t(y) >= m_rows || !m_pixels) return false;
    *status = XGE_STATUS_SUCCESS;
    if (uint32_t(x) >= m_width || count <= 0) return false;
    // Only the right end is trimmed: width 100, x 90 and count 20 leave 10. The test subtracts
    // because x + count could overflow, and x < m_width is already known here.
    if (uint32_t(count) > m_width - uint32_t(x)) count = int(m_width - uint32_t(x));
    return true;
}

void XGE_Surface::ReleaseSurface() { FreePixels(); }

void XGE_Surface::ResetSurface() {
    if (m_pixels) std::memset(m_pixels, 255, m_allocatedBytes);
}

bool XGE_Surface::IsAllocated() { return m_pixels != nullptr; }

XGE_STATUS XGE_Surface::SetDimensions(float width, float height) {
    // Page sizes come from markup and render requests: check before converting.
    const double w = double(m_dpiX) * double(width) / 96.0;
    const double h = double(m_dpiY) * double(height) / 96.0;
    // Converting an out-of-range or non-finite double to an integer is undefined, so this test
    // must come before the casts. As an example, 816 units at 300 dpi give 816 * 300 / 96 = 2550
    // pixels; fractions are cut off.
    if (!std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0 || w >= XGE_MAX_SURFACE_SIDE ||
        h >= XGE_MAX_SURFACE_SIDE)
        return XGE_STATUS_REFUSED;
    const uint64_t stride = uint64_t(uint32_t(w)) * m_bytesPerPixel;
    if (stride > UINT32_MAX) return XGE_STATUS_REFUSED;
    // Members change only from here on, after the last refusal, so a refused call keeps the old
    // geometry intact.
    m_width = uint32_t(w);
    m_pageHeight = uint32_t(h);
    m_stride = uint32_t(stride);
    m_rows = m_pageHeight;
    if (m_bandHeight != 0) {
        if (m_bandHeight < m_rows) m_rows = m_bandHeight;
        // Rounds up so that a short last band counts: a page of 3300 rows in bands of 1000 gives
        // 4299 / 1000 = 4.
        m_bandCount = (m_pageHeight + m_bandHeight - 1) / m_bandHeight;
    }
    // Extents are in inches: 2550 pixels at 300 dpi give 8.5. The vertical one covers the rows
    // held, not the whole page.
    m_extentX = float(m_width) / float(m_dpiX);
    m_extentY = float(m_rows) / float(m_dpiY);
    return XGE_STATUS_SUCCESS;
}

void XGE_Surface::SetResolution(uint32_t dpiX, uint32_t dpiY) {
    // The signed test rejects zero and values of 2^31 or more, and each axis keeps its old value
    // on its own. Existing dimensions are not recomputed, so call SetDimensions afterwards.
    if (int32_t(dpiX) > 0) {
        m_dpiX = dpiX;
        m_scaleX = float(dpiX) / 96.0f;
    }
    if (int32_t(dpiY) > 0) {
        m_dpiY = dpiY;
        m_scaleY = float(dpiY) / 96.0f;
    }
}

void XGE_Surface::SetDevMode(void* devMode) { m_devMode = devMode; }

uint8_t* XGE_Surface::GetSurfacePointer() { return m_pixels; }

uint8_t* XGE_Surface::GetSurfacePointer(int x, int y) {
    if (!m_pixels) return nullptr;
    // The signed casts let a negative coordinate step backwards instead of becoming a huge
    // unsigned offset.
    return m_pixels + ptrdiff_t(y) * ptrdiff_t(m_stride) + ptrdiff_t(x) * ptrdiff_t(m_bytesPerPixel);
}

uint8_t* XGE_Surface::GetNextPixelPointer(uint8_t* p, int n) { return p + ptrdiff_t(n) * m_bytesPerPixel; }

uint8_t* XGE_Surface::GetNextRowPointer(uint8_t* p, int n) { return p + ptrdiff_t(n) * m_stride; }

XGE_STATUS XGE_Surface::OutputSurface() { return XGE_STATUS_SUCCESS; }

XGE_STATUS XGE_Surface::SetScanline(int, int, int, const uint8_t*, const uint8_t*, bool) {
    return XGE_STATUS_NOT_PROVIDED;
}
XGE_STATUS XGE_Surface::SetScanlineGlyphOpacity(int, int, int, const XGE_NCH_COLOR*, const uint8_t*) {
    return XGE_STATUS_NOT_PROVIDED;
}
XGE_STATUS XGE_Surface::SetScanlineGlyphOpacity1bpp(int, int, int, const XGE_NCH_COLOR*, const uint8_t*, int) {
    return XGE_STATUS_NOT_PROVIDED;
}
XGE_STATUS XGE_Surface::SetScanline(int, int, int, const uint16_t*, const uint8_t*) {
    return XGE_STATUS_NOT_PROVIDED;
}
XGE_STATUS XGE_Surface::CopyScanline(int, int, int, const uint8_t*, const uint8_t*, bool, uint8_t) {
    return XGE_STATUS_NOT_PROVIDED;
}

XGE_STATUS XGE_Surface::SetScanline(int x, int y, int count, const XGE_NCH_COLOR* colour,
                                    const uint8_t* coverage) {
    XGE_STATUS st;
    if (!ClipSpan(x, y, count, &st)) return st;
    uint8_t* p = GetSurfacePointer(x, y);
    if (!p) return XGE_STATUS_REFUSED;
    // A private copy is needed because the alpha changes per pixel while the caller's colour is
    // const. The colour must have all sixteen values readable.
    int16_t c[16];
    std::memcpy(c, XGE_ColorValues(colour), sizeof c);
    const int a = c[0];
    if (a == 0) return XGE_STATUS_SUCCESS;
    for (int i = 0; i < count; ++i) {
        // Each alpha is derived from the saved a, not from c[0], so coverage does not build up
        // along the span.
        c[0] = XGE_CoverAlpha(int16_t(a), coverage[i]);
        p = SetPixel(p, reinterpret_cast<const XGE_NCH_COLOR*>(c));
    }
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS XGE_Surface::SetScanline1bpp(int x, int y, int count, const XGE_NCH_COLOR* colour,
                                        const uint8_t* bits, int) {
    XGE_STATUS st;
    if (!ClipSpan(x, y, count, &st)) return st;
    uint8_t* p = GetSurfacePointer(x, y);
    if (!p) return XGE_STATUS_REFUSED;
    int16_t c[16];
    std::memcpy(c, XGE_ColorValues(colour), sizeof c);
    const int16_t a = c[0];
    if (a == 0) return XGE_STATUS_SUCCESS;
    for (int i = 0; i < count; ++i) {
        // Bits run from the top of each byte: pixel 10 tests bits[1] with mask 0x20. A clear bit
        // still goes through SetPixel with alpha 0, because its return value moves p on.
        c[0] = (bits[i >> 3] & (0x80 >> (i & 7))) ? a : int16_t(0);
        p = SetPixel(p, reinterpret_cast<const XGE_NCH_COLOR*>(c));
    }
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS XGE_Surface::SetScanlineAlpha(int, int, int, const uint8_t*, const uint8_t*, bool, uint8_t) {
    return XGE_STATUS_NOT_PROVIDED;
}
XGE_STATUS XGE_Surface::CopyScanlineAlpha(int, int, int, const uint8_t*, const uint8_t*, bool) {
    return XGE_STATUS_NOT_PROVIDED;
}

XGE_STATUS XGE_Surface::SetPixel(int x, int y, const XGE_NCH_COLOR* colour) {
    uint8_t* p = GetSurfacePointer(x, y);
    if (!p) return XGE_STATUS_REFUSED;
    SetPixel(p, colour);
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS XGE_Surface::StartDocument() { return XGE_STATUS_SUCCESS; }
XGE_STATUS XGE_Surface::EndDocument() { return XGE_STATUS_SUCCESS; }
XGE_STATUS XGE_Surface::StartPage() {
    m_bandIndex = 0;
    // Undoes the vertical shift that EndOutputBand built up over the previous page.
    m_deviceMatrix.dy = 0.0f;
    return XGE_STATUS_SUCCESS;
}
XGE_STATUS XGE_Surface::EndPage() { return XGE_STATUS_SUCCESS; }
char* XGE_Surface::GetOutputName() { return nullptr; }
int XGE_Surface::HaveData(int) { return 0; }
void XGE_Surface::StartOutputBand() {}
void XGE_Surface::EndOutputBand() {
    ++m_bandIndex;
    // Moves the page up by one band in 1/96 inch, so the next band lands on row 0. Bands of 1000
    // rows at 300 dpi shift by -320 each; a band height of 0 leaves the shift alone.
    m_deviceMatrix.dy += -96.0f * float(m_bandHeight) / float(m_dpiY);
}
int XGE_Surface::IsLastBand() { return 1; }
void XGE_Surface::Abort() {}
int XGE_Surface::VectorSupport() { return 0; }
int XGE_Surface::AddFontFromFile(const char*, bool, bool, bool, int) { return -1; }

void XGE_Surface::MoveTo(float, float) {}
void XGE_Surface::LineTo(float, float) {}
void XGE_Surface::Stroke() {}
void XGE_Surface::Fill(int) {}
void XGE_Surface::FillAndStroke(int) {}
void XGE_Surface::PatternStroke(int) {}
void XGE_Surface::PatternFill(int) {}
void XGE_Surface::ClosePath() {}
void XGE_Surface::SetTextTransform(const _XGE_MATRIX_REAL*) {}
int XGE_Surface::UseFont(int, float) { return 1; }
int XGE_Surface::ShowText(float, float, const char*, unsigned, tag_GlyphIndices*) { return 1; }
void XGE_Surface::SetColorFill(float, float, float, float) {}
void XGE_Surface::SetColorStroke(float, float, float, float) {}
void XGE_Surface::SetLineWidth(float) {}
void XGE_Surface::CurveTo(float, float, float, float, float, float) {}
void XGE_Surface::SetOpacity(float) {}
int XGE_Surface::SetLinearGradientFill(void*, int) { return -1; }
int XGE_Surface::SetRadialGradientStroke(void*, int) { return -1; }
int XGE_Surface::SetRadialGradientFill(void*, int) { return -1; }
int XGE_Surface::SetLinearGradientStroke(void*, int) { return -1; }
int XGE_Surface::SetImageFill(void*) { return -1; }
int XGE_Surface::SetImageStroke(void*) { return -1; }
void XGE_Surface::SetStrokeDash(const float*, int, float) {}
void XGE_Surface::SetStrokeCaps(int, int, int) {}
void XGE_Surface::SetJoin(int) {}
void XGE_Surface::SetMiterLimit(float) {}
void XGE_Surface::SaveGState() {}
void XGE_Surface::RestoreGState() {}
void XGE_Surface::SetPageToPath() {}
int XGE_Surface::SetFormMask(int, int) { return 0; }
int XGE_Surface::UpdateFormMask(int, int) { return 0; }
void XGE_Surface::ExecForm(int, float) {}
void XGE_Surface::ClipToPath(int) {}
int XGE_Surface::CreatSubSurface() { return 0; }
int XGE_Surface::SetForm(_XGE_RECT_REAL*, _XGE_RECT_REAL*, _XGE_MATRIX_REAL*, int) { return 0; }
void XGE_Surface::EndForm() {}
int XGE_Surface::SetFormFill(void*) { return -1; }
int XGE_Surface::SetFormStroke(void*) { return -1; }
