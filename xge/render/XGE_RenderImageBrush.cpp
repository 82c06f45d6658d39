/*
 * Turns the viewbox part of an image into a device-space tile, plus mirrored copies for the flip
 * modes, applying the brush opacity while the tile is made. The constructor captures the model's
 * settings in fixed point; InitImage then decodes the image and calls CreateTransformedImage once
 * per tile. That method reads through currentImage and picks one of three routes: fill from a
 * single pixel, resample the whole viewbox, or resample the visible part and copy it into place.
 * currentImage names the decoder until the mirrors are made and the tile's own reader afterwards,
 * so that order must hold.
 */
#include "render/XGE_RenderImageBrush.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "color/XGE_ColorProfile.h"
#include "image/XGE_ImageDecoder.h"
#include "image/XGE_ImageRegistry.h"
#include "image/rotscale.h"
#include "render/XGE_Compose.h"
#include "scan/XGE_Fixed.h"
#include "surface/RAW_Surface.h"

namespace {

// NaN fails the first test and infinity the second.
bool Positive(float v) { return v > 0 && std::isfinite(v); }

// Side of a bounding box, ceil(max - min), or 0 when it is not representable.
int Side(double lo, double hi) {
    const double v = std::ceil(hi - lo);
    // A 0 from here makes NewTile return null, so an empty or overflowing box ends as no tile.
    return std::isfinite(v) && v > 0 && v < 2147483647.0 ? int(v) : 0;
}

// A transparent surface of w x h, or null past the sub-surface cap.
RAW_Surface* NewTile(int w, int h, int channels, int fill) {
    if (w <= 0 || h <= 0 || int64_t(w) * h * channels > XGE_MAX_SUB_SURFACE_BYTES) return nullptr;
    RAW_Surface* s = new (std::nothrow) RAW_Surface(w, h, 8, channels, fill);
    // A width of 0 after construction counts as failure, so callers need to test only for null.
    if (s && s->m_width == 0) {
        delete s;
        return nullptr;
    }
    return s;
}

}  // namespace

// Every pixel of t becomes image pixel (x, y) at the brush opacity.
void XGE_RenderImageBrush::FillWithPixel(RAW_Surface* t, XGE_ImageDecoder* image, double x, double y) const {
    uint8_t px[16] = {0, 0, 0, 255};
    if (image->m_channels < 1 || image->m_channels > 4 || image->m_bytesPerChannel != 1) return;
    // A non-zero result means the pixel could not be read; the tile then keeps the fill it was
    // created with.
    if (image->GetPixel(unsigned(std::max(x, 0.0)), unsigned(std::max(y, 0.0)), px)) return;
    const int ai = image->GetAlphaChannel();
    const int a = ai >= 0 && ai < image->m_channels ? px[ai] : 255;
    const int rgb = ai == 0 ? 1 : 0;  // colour channels follow a leading alpha
    // Alpha comes first in the tile's pixels, so a one-channel mask tile takes just the first
    // byte. Alpha 255 at opacity 16384 gives 255 * 16384 / 32767 = 127.
    const uint8_t value[4] = {uint8_t(a * opacity / 0x7fff), px[rgb], px[rgb + 1], px[rgb + 2]};
    for (uint32_t row = 0; row < t->m_rows; ++row) {
        uint8_t* p = t->GetSurfacePointer(0, int(row));
        for (uint32_t i = 0; p && i < t->m_width; ++i, p += t->m_bytesPerPixel)
            std::memcpy(p, value, t->m_channels == 1 ? 1 : 4);
    }
}

XGE_RenderImageBrush::XGE_RenderImageBrush(XGE_ImageBrush* brush, const XGE_RenderContext& context)
    : XGE_RenderTiledBrush(XGE_BRUSH_IMAGE, context) {
    if (!brush) return;
    colorProfile = brush->colorProfile;
    brush->colorProfile = nullptr;
    opacity = XGE_Q15FromFloat(brush->opacity);
    brushTransform = brush->transform;
    tileMode = oldTileMode = brush->tileMode;
    if (brush->uri) {
        const size_t n = std::strlen(brush->uri) + 1;
        uri = static_cast<char*>(std::malloc(n));
        // If the allocation failed, uri stays null and InitImage returns without decoding.
        if (uri) std::memcpy(uri, brush->uri, n);
    }
    const _XGE_RECT_REAL& vp = brush->viewport;
    _XGE_RECT_REAL vb = brush->viewbox;
    // A viewbox or viewport without a finite, positive size paints nothing.
    if (!Positive(vb.width) || !Positive(vb.height) || !Positive(vp.width) || !Positive(vp.height) ||
        !std::isfinite(vb.x) || !std::isfinite(vb.y) || !std::isfinite(vp.x) || !std::isfinite(vp.y))
        return;
    unsigned nx = 0, ny = 0;
    for (double w = vb.width; w > 32767.0; w /= 2) ++nx;
    for (double h = vb.height; h > 32767.0; h /= 2) ++ny;
    // Both axes use the larger count so that the viewbox keeps its proportions. A width of 100000
    // is halved to 50000 and 25000, so n is 2 and x, y, width and height are all divided by 4.
    const unsigned n = std::max(nx, ny);
    if (n) {
        const double d = std::ldexp(1.0, int(n));
        vb = {float(vb.x / d), float(vb.y / d), float(vb.width / d), float(vb.height / d)};
    }
    viewboxShift = n;
    viewbox = XGE_FixedRect(vb);
    viewport = XGE_FixedRect(vp);
}

// currentImage is not deleted here because it only borrows the decoder or the reader inside the
// tile.
XGE_RenderImageBrush::~XGE_RenderImageBrush() {
    delete decoder;
    std::free(uri);
    delete colorProfile;
}

// The product is formed in 32 bits because two 15-bit factors overflow int16_t: 16384 * 16384 /
// 32767 = 8192. Tiles take the opacity in when they are made, so a later change does not reach
// existing ones.
void XGE_RenderImageBrush::ComposeOpacity(int16_t a) { opacity = int16_t(int32_t(opacity) * a / 0x7fff); }

// Transforms the four corners and measures their spread; the translation plays no part, and either
// result pointer may be null. A 10 x 20 rectangle turned by 90 degrees has x values 0 and -20 and
// y values 0 and 10, giving 20 x 10.
void XGE_RenderImageBrush::GetBoundingBoxInfo(_XGE_MATRIX_REAL m, _XGE_POINT_REAL size, int* width,
                                              int* height) {
    const double w = size.x, h = size.y;
    const double xs[4] = {0, w * m.m11, h * m.m21, w * m.m11 + h * m.m21};
    const double ys[4] = {0, w * m.m12, h * m.m22, w * m.m12 + h * m.m22};
    if (width) *width = Side(*std::min_element(xs, xs + 4), *std::max_element(xs, xs + 4));
    if (height) *height = Side(*std::min_element(ys, ys + 4), *std::max_element(ys, ys + 4));
}

void XGE_RenderImageBrush::InitImage() {
    bool made = false;
    if (!decoder) {
        if (!uri || !*uri) return;
        const _XGE_MATRIX_REAL& M = context.transform;
        const _XGE_MATRIX_REAL& B = brushTransform;
        const double P11 = B.m11 * M.m11 + B.m21 * M.m12, P12 = B.m12 * M.m11 + B.m22 * M.m12;
        const double P21 = B.m11 * M.m21 + B.m21 * M.m22, P22 = B.m12 * M.m21 + B.m22 * M.m22;
        const _XGE_POINT_REAL s = ViewportSize();
        const double pw = s.x, ph = s.y;
        // The extent on each axis is the larger projection of the two diagonals, which works for
        // any signs: edge parts of 30 and -40 give max(10, 70) = 70.
        decodeSize = {float(std::max(std::fabs(pw * P11 + ph * P21), std::fabs(ph * P21 - pw * P11))),
                      float(std::max(std::fabs(pw * P12 + ph * P22), std::fabs(ph * P22 - pw * P12)))};
        decoder = CreateImageDecoder2(uri, &viewbox, decodeSize.x, decodeSize.y, colorProfile);
        if (!decoder) return;
        made = true;
        // The stored viewbox was divided by 2^n, so the resolution is multiplied by 2^n to cancel
        // it. With n = 2, 96 dpi becomes 384, and a stored width of 25000 again spans 100000 image
        // pixels.
        if (viewboxShift) {
            // The halved viewbox selects the same image pixels.
            auto scaled = [&](int32_t dpi) {
                return int32_t(std::clamp(std::ldexp(double(dpi), int(viewboxShift)), 0.0, 2147483647.0));
            };
            decoder->m_dpiX = scaled(decoder->m_dpiX);
            decoder->m_dpiY = scaled(decoder->m_dpiY);
        }
        decoded = 1;
    }
    // CreateTransformedImage takes its source from currentImage, so this must be set before the
    // tile and mirrors are made.
    currentImage = decoder;
    delete tile;
    tile = nullptr;
    delete mirrorX;
    mirrorX = nullptr;
    delete mirrorY;
    mirrorY = nullptr;
    // An opacity mask needs alpha, so an image without it gets no tile.
    if (!opacityMask || decoder->GetAlphaChannel() >= 0) tile = CreateTransformedImage(0, 0);
    if (tile) {
        if (tileMode == XGE_TILE_FLIPX || tileMode == XGE_TILE_FLIPXY) mirrorX = CreateTransformedImage(1, 0);
        if (tileMode == XGE_TILE_FLIPY || tileMode == XGE_TILE_FLIPXY) mirrorY = CreateTransformedImage(0, 1);
        // Switched only after the mirrors, which must be resampled from the decoded image and not
        // from the finished tile.
        currentImage = &tile->m_decoder;
    } else {
        // Cleared because the decoder may be deleted just below, which would leave this pointer
        // dangling.
        currentImage = nullptr;
    }
    if (made) {
        delete decoder;
        decoder = nullptr;
    }
}

// Builds one tile as large as the transformed viewport's bounding box. The caller owns the result.
RAW_Surface* XGE_RenderImageBrush::CreateTransformedImage(unsigned char mx, unsigned char my) {
    XGE_ImageDecoder* image = currentImage;
    const _XGE_POINT_REAL size = ViewportSize();
    if (!image || !(size.x > 0 && size.y > 0)) return nullptr;
    _XGE_MATRIX_REAL T = DeviceTransform();
    // The tile holds only shape; its position is carried separately in tileOrigin.
    T.dx = T.dy = 0;
    if (XGE_MatrixSingular(T)) return nullptr;
    int W, H;
    GetBoundingBoxInfo(T, size, &W, &H);
    const int channels = opacityMask ? 1 : int(std::clamp<unsigned>(context.channels, 1, 4));
    // Only one-channel and four-channel tiles are made, so a context with 2 or 3 channels gets
    // none unless this is a mask.
    if (channels != 1 && channels != 4) return nullptr;
    if (int64_t(W) * H > tilePixelLimit) return nullptr;
    RAW_Surface* t = NewTile(W, H, channels, 0);
    if (!t) return nullptr;

    // Image pixels per viewbox unit, a unit being 1/96 inch; a resolution of 0 is taken as 96 dpi.
    const double sx = image->m_dpiX ? image->m_dpiX / 96.0 : 1.0,
                 sy = image->m_dpiY ? image->m_dpiY / 96.0 : 1.0;
    const double bx = real_from_fixed(viewbox.left), by = real_from_fixed(viewbox.top);
    // In this fixed rectangle, right and bottom hold the width and height, not the far edges.
    const double bw = real_from_fixed(viewbox.right), bh = real_from_fixed(viewbox.bottom);
    const double pw = size.x, ph = size.y;
    // A tiny positive viewbox size can become 0 in fixed point, and fx and fy divide by these
    // products.
    if (sx * bw == 0 || sy * bh == 0) {
        delete t;
        return nullptr;
    }
    _XGE_MATRIX_REAL Tp = T;  // image pixels to device pixels
    // With a viewport 200 wide and a viewbox 50 wide at 192 dpi, sx * bw is 100 pixels and fx is
    // 2.
    const double fx = pw / (sx * bw), fy = ph / (sy * bh);
    Tp.m11 = float(Tp.m11 * fx), Tp.m12 = float(Tp.m12 * fx);
    Tp.m21 = float(Tp.m21 * fy), Tp.m22 = float(Tp.m22 * fy);

    // The part of the viewbox that lies on the image.
    const double iw = image->m_width, ih = image->m_height;
    // Horizontal edges are rounded to whole pixels and vertical ones stay fractional. A viewbox
    // from -10 to 40 on an image 30 pixels wide at 96 dpi gives x0 = 0 and x1 = 30.
    const double x0 = sx * bx >= 0 ? std::floor(sx * bx + 0.5) : 0;
    const double x1 = sx * (bx + bw) > iw ? iw : std::round(sx * (bx + bw));
    const double r0 = std::max(sy * by, 0.0), r1 = std::min(sy * (by + bh), ih);
    _XGE_POINT_REAL origin{0, 0};
    const bool onImage = sx * (bx + bw) > 0 && sx * bx < iw && sy * (by + bh) > 0 && sy * by < ih;
    if (!onImage) return t;  // wholly off the image: an empty tile
    const _XGE_POINT_REAL part = {float(x1 - x0), float(r1 - r0)};
    if (x1 - x0 < 1 || r1 - r0 < 1) {
        // A viewbox within one image pixel shows that pixel's colour.
        FillWithPixel(t, image, std::min(sx * (bx + bw / 2), iw - 1), std::min(sy * (by + bh / 2), ih - 1));
        // Called with no clip, just to obtain the origin that tileOrigin is derived from.
        InitClipStruct(nullptr, 0, T, 0, size, &origin, 1);
        if (!mx && !my) tileOrigin = {-origin.x, -origin.y};
        return t;
    }
    int W2, H2;
    GetBoundingBoxInfo(Tp, part, &W2, &H2);

    const bool alpha = opacityMask != 0;
    // The whole viewbox is resampled only when nearly all of it lies on the
    // image: the resampler extends edge pixels beyond the image, so a viewbox
    // partly off the image goes through the scratch surface even untiled.
    if (W2 + W2 / 10 >= W && H2 + H2 / 10 >= H) {
        rotscale_sep_inter(image, t, &Tp, &origin, mx, my, {float(sx * bx), float(sy * by)},
                           {float(sx * bw), float(sy * bh)}, opacity, tileMode, alpha);
    } else {
        // Only the visible part is resampled, then placed inside the tile.
        RAW_Surface* scratch = NewTile(W2, H2, channels, 255);
        // One clip row per scratch row; the array must outlive the copy below, since clip points
        // into it.
        auto* rows = static_cast<_XGE_RENDER_BRUSH_CLIP_ROW*>(
            scratch ? std::calloc(size_t(H2), sizeof(_XGE_RENDER_BRUSH_CLIP_ROW)) : nullptr);
        if (!scratch || !rows) {
            delete scratch;
            std::free(rows);
            delete t;
            return nullptr;
        }
        _XGE_POINT_REAL ignored;
        rotscale_sep_inter(image, scratch, &Tp, &ignored, mx, my, {float(x0), float(r0)}, part, opacity,
                           tileMode, alpha);
        // The blank margin before the image, in viewbox units. Mirroring swaps the sides, so the
        // far margin is used instead: a viewbox from -10 to 40 over an image 20 units wide gives
        // 10 unmirrored and 20 mirrored. The next step scales this to viewport units.
        double ox = std::max(-bx, 0.0), oy = std::max(-by, 0.0);
        if (mx) ox = std::max(bx + bw - iw / sx, 0.0);
        if (my) oy = std::max(by + bh - ih / sy, 0.0);
        ox *= pw / bw, oy *= ph / bh;
        const double dx = ox * T.m11 + oy * T.m21, dy = ox * T.m12 + oy * T.m22;
        _XGE_RENDER_BRUSH_CLIP clip{rows, 0, 0};
        _XGE_POINT_REAL A, B;
        const bool spans = InitClipStruct(&clip, 0, Tp, unsigned(H2), part, &A, 0) != 0;
        InitClipStruct(nullptr, 0, T, 0, size, &B, 1);
        // The margin in device space is corrected by the origins of both surfaces, A for the
        // scratch part and B for the whole tile, because a rotated shape's box need not start at
        // its own corner.
        const int32_t px = fixed_from_real(dx - B.x + A.x), py = fixed_from_real(dy - B.y + A.y);
        if (alpha)
            CopySurfaceRectToSurfaceAlphaFixed(px, py, scratch, t, XGE_FILL_NONZERO, nullptr,
                                               XGE_COPY_TOP_DOWN, spans ? &clip : nullptr);
        else
            CopySurfaceRectToSurfaceFixed(px, py, scratch, t, XGE_FILL_NONZERO, nullptr, XGE_COPY_TOP_DOWN,
                                          spans ? &clip : nullptr);
        std::free(rows);
        delete scratch;
        origin = B;
    }
    // Only the unmirrored tile sets the shared origin, so the mirrors made after it do not
    // overwrite it.
    if (!mx && !my) tileOrigin = {-origin.x, -origin.y};
    return t;
}
