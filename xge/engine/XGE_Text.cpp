// Glyph runs: font set-up, the glyph walks, the bitmap, outline and opacity
// routes, and text extraction.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/XGE.h"
#include "engine/XGE_Document.h"
#include "font/XGE_FontEngine.h"
#include "font/XGE_GlyphWalk.h"
#include "render/XGE_Compose.h"
#include "render/XGE_RenderBrush.h"
#include "render/XGE_RenderTiledBrush.h"
#include "scan/XGE_DeviceClip.h"
#include "scan/XGE_EdgeList.h"
#include "scan/XGE_Fixed.h"
#include "surface/RAW_Surface.h"

namespace {

// Below this product of the transform's scales the font size is raised.
constexpr double kSmallestScale = 9.99999975e-06;
// Largest em size (as the font engine holds it) drawn from cached bitmaps.
constexpr float kLargestBitmapEm = 1000.0f;
// Largest em in device pixels drawn from bitmaps: a transform can make a
// moderate em size huge on the device, and its bitmaps with it.
constexpr double kLargestBitmapPixels = 4096.0;
bool Gradient(const XGE_RenderBrush* b) {
    return b->kind == XGE_BRUSH_LINEAR_GRADIENT || b->kind == XGE_BRUSH_RADIAL_GRADIENT;
}
// Brushes that are not solid report full alpha, so a caller that cares about their own
// transparency must also test the kind.
int16_t SolidAlpha(const XGE_RenderBrush* b) {
    return b->kind == XGE_BRUSH_SOLID ? static_cast<const XGE_RenderSolidBrush*>(b)->colour.v[0] : 0x7fff;
}

// "{}" escapes a text that would otherwise start with "{"; an empty text
// (also "{}" alone) is no text.
const char* RunText(const char* text) {
    // "{}{a}" becomes "{a}", and "{}" alone ends up as null. Only a leading pair is removed.
    if (text && text[0] == '{' && text[1] == '}') text += 2;
    return text && *text ? text : nullptr;
}

// The limit lies well inside the int32_t range, so adding a small width or one to a clamped
// coordinate cannot overflow.
int32_t ClampPixel(int64_t v) { return int32_t(std::min<int64_t>(std::max<int64_t>(v, -0x3fffffff), 0x3fffffff)); }

// Solid text comes from glyph bitmaps unless the em is large.
bool BitmapRoute(const XGE_RenderBrush* F, const XGE_FontEngine* fe, const _XGE_MATRIX_REAL& m) {
    // Written as a negated comparison so that a NaN size also goes to the outlines.
    if (F->kind != XGE_BRUSH_SOLID || !(fe->currentSize <= kLargestBitmapEm)) return false;
    // Bounds how far one em can reach on either device axis, including rotation and skew. An em of
    // 500 under a scale of 10 covers 5000 pixels, so it is drawn from outlines although 500 is
    // below the first limit.
    const double scale = std::max(std::fabs(double(m.m11)) + std::fabs(double(m.m21)),
                                  std::fabs(double(m.m12)) + std::fabs(double(m.m22)));
    return fe->currentSize * scale <= kLargestBitmapPixels;
}

}  // namespace

// The sums are formed in double, so float rounding does not shift the origin before it becomes
// 16.16 fixed.
_XGE_POINT_FIXED XGE::DeviceOrigin(float x, float y) const {
    const _XGE_MATRIX_REAL& m = transform;
    return {fixed_from_real(double(m.m11) * x + double(m.m21) * y + m.dx),
            fixed_from_real(double(m.m12) * x + double(m.m22) * y + m.dy)};
}

// Prepares the run for OutputText by choosing a working em size s and moving the remaining factor
// k into the transform, so the size on the device stays the same. This may rewrite data's origin,
// so the caller must read the origin after this call, not before.
void XGE::SetFont(tag_GlyphData* data) {
    if (!data || !glyphs) return;
    fontEngine = instance ? instance->fontEngine : nullptr;
    // Set before the checks, so each early return below leaves a run that draws nothing; it is
    // cleared only once a face is loaded.
    glyphs->noFont = 1;
    if (!fontEngine) return;
    double s = data->emSize;
    if (!std::isfinite(s) || s <= 0) return;

    const _XGE_MATRIX_REAL& m = transform;
    double k = 1.0;
    // Two cases share the rule that s * k equals the given size. Here the size is kept unless the
    // transform is tiny; the other branch serves sizes up to 1, and those below 8 under a large
    // scale.
    if ((s >= 8 || m.m11 <= 12) && s > 1) {
        const double v = std::max(std::fabs(double(m.m11) * m.m22), std::fabs(double(m.m12) * m.m21));
        if (v > 0 && v < kSmallestScale) {
            // With both scales at 0.001, v is 1e-6 and k about 10: size 100 becomes 10 under a
            // transform ten times larger. Size 40 would fall to 4, so it is held at 8 with k = 5.
            k = kSmallestScale / v;
            s /= k;
            if (s < 8) {
                k = data->emSize / 8.0;
                s = 8;
            }
        }
    } else {
        // Size 4 under a scale of 20 gives k = 0.5 and size 8 under a scale of 10: 80 pixels
        // either way.
        k = s * 0.125;
        s = 8;
    }
    if (k != 1.0) {
        // The scale must survive in floats both ways, or the run draws nothing.
        const float kf = float(k);
        // The translation stays unscaled because it is in device units. The origin is divided by
        // the same factor, so (x / k) * (m11 * k) still lands where x did.
        const _XGE_MATRIX_REAL scaled{m.m11 * kf, m.m12 * kf, m.m21 * kf, m.m22 * kf, m.dx, m.dy};
        const float ox = data->originX / kf, oy = data->originY / kf;
        // isnormal refuses a factor that became zero, subnormal, infinite or NaN as a float. A row
        // with both entries zero would flatten the glyphs to a line.
        if (!std::isnormal(kf) || !std::isfinite(ox) || !std::isfinite(oy) || !std::isfinite(scaled.m11) ||
            !std::isfinite(scaled.m12) || !std::isfinite(scaled.m21) || !std::isfinite(scaled.m22) ||
            (scaled.m11 == 0 && scaled.m12 == 0) || (scaled.m21 == 0 && scaled.m22 == 0))
            return;
        // Written only after all the checks, so a refused scale leaves the origin and the
        // transform as they were.
        data->originX = ox;
        data->originY = oy;
        transform = scaled;  // the run's saved transform is restored by EndGlyphs
    }
    // Has to follow the rescaling above, so that the font engine works with the transform that
    // matches size s.
    fontEngine->SetTransform(&transform);
    if (transform.m22 >= 6.25f && s >= 10000) s = 5000;
    fontEngine->LoadFace(data->fontUri, float(s), data->styleSimulations, data->faceIndex, data->flags);
    glyphs->noFont = fontEngine->GetFaceObject() ? 0 : 1;

    // The array belongs to the caller, so the run keeps its own copy, which ExtractText reads
    // later. The old copy is freed only once the new one exists; if memory runs out, the font can
    // still be used.
    if (data->caretStops && data->caretStopCount > 0) {
        uint8_t* copy = new (std::nothrow) uint8_t[size_t(data->caretStopCount)];
        if (copy) {
            std::memcpy(copy, data->caretStops, size_t(data->caretStopCount));
            delete[] glyphs->caretStops;
            glyphs->caretStops = copy;
            glyphs->caretStopCount = uint32_t(data->caretStopCount);
        }
    }
}

// Changes the font engine's transform but not the engine's own, so glyph shapes change while
// DeviceOrigin still places the run as before. SetFont gives the font engine a fresh transform, so
// this belongs after it.
void XGE::SetGlyphTransform(const _XGE_MATRIX_REAL* m) {
    XGE_FontEngine* fe = fontEngine ? fontEngine : instance ? instance->fontEngine : nullptr;
    if (fe && m) fe->ConcatTransform(m);
}

// Picks one of four routes: extraction, opacity, cached bitmaps or outlines. A run that is hidden
// or has nothing to draw counts as success, and fill errors on the outline route go to the status
// member, not to the return value.
XGE_STATUS XGE::OutputText(float x, float y, const char* text, const tag_GlyphIndices* indices) {
    if (!glyphs || !glyphs->canvasStack || glyphs->hidden || glyphs->canvasStack->hidden ||
        glyphs->canvasStack->opacity == 0)
        return XGE_STATUS_SUCCESS;
    text = RunText(text);
    // Extraction replaces drawing. It comes before the brush and surface checks because a document
    // can be read without either.
    if (instance && instance->document.textList) {
        const _XGE_MATRIX_REAL& m = transform;
        return ExtractText(float(double(m.m11) * x + double(m.m21) * y + m.dx),
                           float(double(m.m12) * x + double(m.m22) * y + m.dy), text, indices);
    }
    XGE_RenderBrush* F = glyphs->fillBrush;
    if (!F || (!text && !indices) || glyphs->noFont || !fontEngine || !surface) return XGE_STATUS_SUCCESS;
    // Translucency from the run, its mask or the fill's own alpha leaves the direct routes, since
    // overlapping glyphs would blend twice there.
    if (glyphs->opacityMask || glyphs->opacity != 0x7fff || SolidAlpha(F) != 0x7fff)
        return RenderTextWithOpacity(x, y, text, indices);

    const _XGE_POINT_FIXED origin = DeviceOrigin(x, y);
    if (BitmapRoute(F, fontEngine, transform)) return RenderSolidText(origin, text, indices, surface);

    // pathGeometry is about to be overwritten, so geometry left from earlier work must go first.
    DiscardPathGeometry();
    pathGeometry = new (std::nothrow) XGE_PathGeometry();
    if (!pathGeometry) return XGE_STATUS_OUT_OF_MEMORY;
    pathGeometry->fillRule = XGE_FILL_NONZERO;
    RenderPathText(origin, text, indices);
    if (IsTiledBrush(F)) {
        // Image and visual fills composite their tiles through the outlines' clip.
        int l, t, r, b;
        if (XGE_DeviceClip* region = PathToClip(&l, &t, &r, &b)) {
            PrepareTiledBrush(F, l, t, r, b);
            glyphs->SetExtents(l, t, r, b);
            static_cast<XGE_RenderTiledBrush*>(F)->FillClipPath(region, surface, XGE_FILL_NONZERO);
            delete region;
        }
    } else {
        F->PrepareVariables();
        int l, t, r, b;
        if (XGE_EdgeList* edges = PathToEdge(&l, &t, &r, &b, 0, 0)) {
            glyphs->SetExtents(edges->leftX, edges->firstRow, edges->rightX, edges->lastRow);
            if (int st = F->FillPolygon(edges, clip, surface, XGE_FILL_NONZERO)) status = st;
            delete edges;
        }
    }
    DiscardPathGeometry();
    return XGE_STATUS_SUCCESS;
}

// A run whose lowest reach lies above the surface's first row: only for
// horizontal baselines, where the pen never moves down.
static bool RunAboveSurface(const XGE& e, _XGE_POINT_FIXED origin, const tag_GlyphIndices* indices) {
    const XGE_FontEngine* fe = e.fontEngine;
    const _XGE_MATRIX_REAL& m = e.transform;
    // Lets RenderSolidText skip a run before it loads any glyphs. A false answer costs only time,
    // while a wrong true would lose visible text, so layouts that could reach downwards are turned
    // away here.
    if (origin.y >= 0 || fe->sideways || m.m12 != 0 || m.m21 != 0) return false;
    const double em = fe->currentSize * std::fabs(m.m22);
    double reach = 0;
    // Offsets are hundredths of an em: 50 on a 20-pixel em reaches 10 pixels. The absolute value
    // counts both directions as downward.
    for (const tag_GlyphIndices* p = indices; p && !(p->flags & XGE_GLYPH_END); ++p)
        if (p->flags & XGE_GLYPH_HAS_VOFFSET) reach = std::max(reach, std::fabs(double(p->vOffset)) * em / 100.0);
    // The face is sized at six times its em; a margin covers emboldening and hinting.
    const double descent = std::fabs(double(const_cast<XGE_FontEngine*>(fe)->GetFontDesender())) / 6.0 * std::fabs(m.m22);
    // With an em of 20 and a descent of 5, a baseline at -100 gives -100 + 5 + 2 + 2 = -91 and the
    // run is skipped; at -6 the sum is 3 and it is drawn.
    return origin.y / 65536.0 + reach + descent + 0.1 * em + 2.0 < 0;
}

// Draws the run glyph by glyph into target, which is the real surface for OutputText and a
// sub-surface for RenderTextWithOpacity. A glyph that fails to load ends the run; those already
// drawn stay and the result is still success.
XGE_STATUS XGE::RenderSolidText(_XGE_POINT_FIXED origin, const char* text, const tag_GlyphIndices* indices,
                                XGE_Surface* target) {
    if ((!text && !indices) || !glyphs || !fontEngine || !target) return XGE_STATUS_SUCCESS;
    if (!glyphs->fillBrush || glyphs->fillBrush->kind != XGE_BRUSH_SOLID) return XGE_STATUS_SUCCESS;
    auto* brush = static_cast<XGE_RenderSolidBrush*>(glyphs->fillBrush);
    XGE_FontEngine* fe = fontEngine;
    if (RunAboveSurface(*this, origin, indices)) return XGE_STATUS_SUCCESS;
    const _XGE_MATRIX_REAL m = transform;
    const int black = brush->IsBlackSolid() ? 1 : 0;
    const int sx = fe->sideways ? -1 : 1, sy = fe->sideways || fe->rightToLeft ? 1 : -1;
    // Left-to-right horizontal glyphs are placed to a quarter pixel; the
    // offsets of the other layouts are known only once a glyph is loaded.
    const bool subpixel = !fe->sideways && !fe->rightToLeft;
    XGE_GlyphWalk walk(fe, text, indices);
    // The pen is kept in 64 bits, so a long run cannot overflow it while advances add up;
    // XGE_PenCoordinate narrows it for each glyph.
    int64_t penX = origin.x, penY = origin.y;
    for (bool first = true;; first = false) {
        uint32_t glyph;
        if (walk.Next(&glyph) != XGE_GlyphWalk::kGlyph) break;
        const _XGE_POINT_FIXED off = walk.Offset(m);
        int32_t snapX = 0;  // the pen's fraction left to the bitmap
        if (subpixel) {
            const int32_t gx = XGE_PenCoordinate(penX + off.x);
            // A fraction of 0.3125 gives 1, so the bitmap is rendered a quarter pixel to the right
            // and the whole pixel stays. A fraction of 0.9375 gives 4: the masked value is 0, and
            // the glyph moves to the next pixel instead.
            const int32_t quarters = ((gx & 0xffff) + 0x2000) >> 14;  // 0 to 4
            fe->subpixelX = uint8_t(quarters & 3);
            // Subtracting this from the pen leaves the pixel plus the quarters minus one half.
            // Rounding then yields the pixel itself for 0 to 3 quarters and the next one for 4, so
            // the shift inside the bitmap is not counted twice.
            snapX = (gx & 0xffff) - (quarters << 14) + 0x8000;  // rounds to the whole pixel below
        }
        const XGE_STATUS loaded = fe->LoadGlyphBitmap(glyph, black);
        // Cleared straight after loading, even on failure, so that the shift does not leak into
        // glyphs loaded elsewhere.
        fe->subpixelX = 0;
        if (loaded) break;
        const XGE_GlyphInfo& g = fe->lastGlyph;
        // The run's vertical origin moves the pen itself and must count once. The glyph's own
        // origin below changes only a copy.
        if (fe->sideways && first) {
            penX += g.vertOriginRun.x;
            penY += g.vertOriginRun.y;
        }
        // Work on copies: the shifts for this glyph must not pile up in the pen that the next
        // glyph starts from.
        int64_t x = penX, y = penY;
        if (fe->sideways) {
            x += g.vertOriginGlyph.x;
            y += g.vertOriginGlyph.y;
        }
        if (fe->rightToLeft) {
            x -= g.rtlOffset.x;
            y -= g.rtlOffset.y;
        }
        const int32_t gx = XGE_PenCoordinate(x + off.x - snapX), gy = XGE_PenCoordinate(y + off.y);
        // Uses the same rounding as the pen, then the bitmap's bearings. Device rows grow
        // downwards while g.top counts upwards, hence the minus.
        const int64_t left = ((int64_t(gx) + 0x8000) >> 16) + g.left, top = ((int64_t(gy) + 0x8000) >> 16) - g.top;
        glyphs->SetExtents(ClampPixel(left), ClampPixel(top), ClampPixel(left + g.width), ClampPixel(top + g.rows));
        brush->FillGlyphBitmap(fe, gx, gy, clip, target);
        walk.Advance(m, sx, sy, &penX, &penY);
    }
    return XGE_STATUS_SUCCESS;
}

// Only adds outlines to pathGeometry, which the caller must create beforehand and discard
// afterwards; painting is up to the caller. Gathering the whole run first lets it be filled as one
// shape, so under the non-zero rule overlapping glyphs are not blended twice.
XGE_STATUS XGE::RenderPathText(_XGE_POINT_FIXED origin, const char* text, const tag_GlyphIndices* indices) {
    if ((!text && !indices) || !fontEngine || !pathGeometry) return XGE_STATUS_SUCCESS;
    XGE_FontEngine* fe = fontEngine;
    const _XGE_MATRIX_REAL m = transform;
    const int sx = fe->sideways ? -1 : 1;
    XGE_GlyphWalk walk(fe, text, indices);
    int64_t penX = origin.x, penY = origin.y;
    for (int first = 1;; first = 0) {
        uint32_t glyph;
        if (walk.Next(&glyph) != XGE_GlyphWalk::kGlyph) break;
        const _XGE_POINT_FIXED off = walk.Offset(m);
        const _XGE_POINT_FIXED at{XGE_PenCoordinate(penX + off.x), XGE_PenCoordinate(penY + off.y)};
        // A failed outline ends the run, yet the ones before it stay in the geometry and are still
        // painted.
        if (fe->LoadGlyphOutline(glyph, at, pathGeometry, first)) break;
        walk.Advance(m, sx, -1, &penX, &penY);
    }
    return XGE_STATUS_SUCCESS;
}

// Measures the run, paints it directly if opacity can go into the brush, and otherwise draws it
// into a sub-surface, masks that and composites it. The result is success on every path; fill
// errors are left in the status member. All exits after the first check go through finish(), which
// also resets glyphOverlap.
XGE_STATUS XGE::RenderTextWithOpacity(float x, float y, const char* text, const tag_GlyphIndices* indices) {
    XGE_FontEngine* fe = fontEngine;
    if (!glyphs || !glyphs->fillBrush || !fe || !surface) return XGE_STATUS_SUCCESS;
    XGE_RenderBrush* F = glyphs->fillBrush;
    XGE_RenderBrush* K = glyphs->opacityMask;
    const int16_t O = glyphs->opacity;
    XGE_EdgeList* edges = nullptr;
    XGE_DeviceClip* region = nullptr;  // outlines of a tiled fill
    XGE_DeviceClip* maskClip = nullptr;
    XGE_DeviceClip* const savedClip = clip;
    XGE_DeviceClip* viewportClip = nullptr;
    RAW_Surface* sub = nullptr;
    // Kept apart from K because finish() may delete only a mask made here; K can also point to the
    // run's own mask.
    XGE_RenderSolidBrush* ownMask = nullptr;
    auto finish = [&]() {
        fe->glyphOverlap = 0;
        clip = savedClip;
        delete viewportClip;
        delete maskClip;
        delete region;
        delete ownMask;
        delete sub;
        delete edges;
        DiscardPathGeometry();
        return XGE_STATUS_SUCCESS;
    };
    // Must be cleared before the run is measured and laid out, as the choice of the direct route
    // below reads it.
    fe->glyphOverlap = 0;
    if (O <= 0) return finish();
    // An image mask without tiling shows nothing outside its viewport.
    if (K && K->kind == XGE_BRUSH_IMAGE && static_cast<XGE_RenderTiledBrush*>(K)->tileMode == XGE_TILE_NONE) {
        auto* mask = static_cast<XGE_RenderTiledBrush*>(K);
        _XGE_POINT_REAL c[4];
        mask->GetViewportCorners(&c[0], &c[1], &c[2], &c[3]);
        const _XGE_MATRIX_REAL m = mask->DeviceTransform();
        const _XGE_POINT_REAL quad[4] = {XGE_TransformPoint(m, c[0]), XGE_TransformPoint(m, c[1]),
                                         XGE_TransformPoint(m, c[3]), XGE_TransformPoint(m, c[2])};
        if (!(viewportClip = PolygonClip(quad, 4, 0))) return finish();
        clip = viewportClip;
    }

    const _XGE_POINT_FIXED f = DeviceOrigin(x, y);
    int32_t B[4] = {0, 0, 0, 0}, count = 0;
    // The box is relative to the origin, with y growing upwards. A run without glyphs ends here.
    if (fe->GetTextBBox(text, indices, B, &count, nullptr, 0, 0) || count == 0) return finish();
    // Solid fills paint bitmaps; other fills, and solid ones at large ems, outlines.
    const bool solid = BitmapRoute(F, fe, transform);
    // The run's device box, right and bottom exclusive.
    int64_t left, top, right, bottom;
    if (solid) {
        // With the origin at 100, B[0] = 2 and B[2] = 41, left is 102 and right is 142: the
        // measured right edge is inclusive. The top subtracts B[3] because the box counts upwards
        // and device rows go down.
        left = int64_t(f.x >> 16) + B[0];
        top = int64_t(f.y >> 16) - B[3];
        right = left + (int64_t(B[2]) + 1 - B[0]);
        bottom = top + (int64_t(B[3]) + 2 - B[1]);
        // The measured box leaves out the right-to-left and sideways shifts
        // (up to an em) and the quarter-pixel placement: room for them.
        const _XGE_MATRIX_REAL& m = transform;
        const double em = fe->currentSize * std::max(std::fabs(double(m.m11)) + std::fabs(double(m.m21)),
                                                     std::fabs(double(m.m12)) + std::fabs(double(m.m22)));
        // A left-to-right run gets two pixels on each side, a right-to-left or sideways one a
        // whole em more. Too small a box would cut glyphs off at the sub-surface's edge.
        const int64_t margin = (fe->rightToLeft || fe->sideways ? int64_t(std::ceil(em)) : 0) + 2;
        left -= margin;
        top -= margin;
        right += margin;
        bottom += margin;
    } else {
        pathGeometry = new (std::nothrow) XGE_PathGeometry();
        if (!pathGeometry) return finish();
        pathGeometry->fillRule = XGE_FILL_NONZERO;
        RenderPathText(f, text, indices);
        int l, t, r, b;
        if (IsTiledBrush(F)) {
            // The fill's own opacity goes into its tiles; the run's comes with the mask.
            if (!(region = PathToClip(&l, &t, &r, &b))) return finish();
        } else {
            F->PrepareVariables();
            if (!(edges = PathToEdge(&l, &t, &r, &b, 0, 0))) return finish();
        }
        glyphs->SetExtents(l, t, r, b);
        // Outline extents are inclusive, so one is added to match the exclusive box of the bitmap
        // case.
        left = l, top = t, right = int64_t(r) + 1, bottom = int64_t(b) + 1;
    }

    // Opacity can go straight into the brush only when no pixel is painted twice and there is no
    // mask. For example, two overlapping glyphs at half opacity would show a darker patch, so they
    // go through the sub-surface as a group.
    if (!fe->glyphOverlap && (F->kind == XGE_BRUSH_SOLID || Gradient(F)) && !K && SolidAlpha(F) == 0x7fff) {
        // Changes the run's fill brush itself, which RenderSolidText picks up from glyphs below.
        F->ComposeOpacity(O);
        if (solid) {
            RenderSolidText(f, text, indices, surface);
        } else if (int st = F->FillPolygon(edges, clip, surface, XGE_FILL_NONZERO)) {
            status = st;
        }
        return finish();
    }

    // The sub-surface covers the run's box within the clip.
    int cl, ct, cr, cb;
    ClipExtents(&cl, &ct, &cr, &cb);
    // Only the part inside the clip is allocated, so a long run that is mostly out of view needs
    // little memory.
    left = std::max<int64_t>(left, cl);
    top = std::max<int64_t>(top, ct);
    right = std::min<int64_t>(right, cr);
    bottom = std::min<int64_t>(bottom, cb);
    const int64_t w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0 || w * h * std::max(1u, subSurfaceChannels) > XGE_MAX_SUB_SURFACE_BYTES) return finish();
    sub = new (std::nothrow) RAW_Surface(int(w), int(h), int(subSurfaceBits), int(subSurfaceChannels), 0);
    if (!sub || sub->m_width == 0) return finish();
    // Keeps device coordinates valid in the sub-surface, so the glyph origin and edge lists are
    // used unchanged.
    sub->m_originX = -int32_t(left);
    sub->m_originY = -int32_t(top);
    sub->m_dpiX = surface->m_dpiX;
    sub->m_dpiY = surface->m_dpiY;

    if (solid) {
        // Opaque glyphs may cover one another without harm, so the flag is dropped. With any
        // translucency in fill or run it stays as found while the glyphs are drawn.
        if (SolidAlpha(F) == 0x7fff && O == 0x7fff) fe->glyphOverlap = 0;
        RenderSolidText(f, text, indices, sub);
    } else if (region) {
        PrepareTiledBrush(F, int(left), int(top), int(right), int(bottom));
        static_cast<XGE_RenderTiledBrush*>(F)->FillClipPath(region, sub, XGE_FILL_NONZERO);
    } else if (int st = F->FillPolygon(edges, clip, sub, XGE_FILL_NONZERO)) {
        // A failed fill stops before compositing, so a half-painted run does not reach the target.
        status = st;
        return finish();
    }
    if (!K) {
        K = ownMask = new (std::nothrow) XGE_RenderSolidBrush(1, &O, RenderContext());
        if (!K) return finish();
        K->opacityMask = 1;
    } else {
        // The run's opacity joins its mask, so the pixels are multiplied once by both.
        K->ComposeOpacity(O);
    }
    if (IsTiledBrush(K)) {
        const float l = float(left), t = float(top), r = float(right), b = float(bottom);
        const _XGE_POINT_REAL box[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
        if ((maskClip = PolygonClip(box, 4, 0))) {
            PrepareTiledBrush(K, int(left), int(top), int(right), int(bottom));
            static_cast<XGE_RenderTiledBrush*>(K)->FillClipPath(maskClip, sub, XGE_FILL_NONZERO);
        }
    } else {
        K->FillArea(int(left), int(top), int(w), int(h), sub);
    }
    SurfaceRectToSurface(int(left), int(top), sub, surface, XGE_FILL_NONZERO, clip, XGE_COPY_TOP_DOWN);
    return finish();
}

// Appends one record per run to the document's text list: the origin in device units, the measured
// box, glyph positions, text and caret stops. A run without text is passed over even if it has
// glyph indices, since there would be no characters to record.
XGE_STATUS XGE::ExtractText(float x, float y, const char* text, const tag_GlyphIndices* indices) {
    XGE_List* list = instance ? instance->document.textList : nullptr;
    if (!text || !*text || !list || !fontEngine || (glyphs && glyphs->noFont)) return XGE_STATUS_SUCCESS;
    // Every glyph takes an entry or a character: room for them all.
    const size_t bytes = std::strlen(text);
    // "abc" with two index entries makes room for five positions, ten integers in all. This may be
    // more than needed, so the record below gets a buffer cut to the real count.
    size_t capacity = bytes;
    for (const tag_GlyphIndices* p = indices; p && !(p->flags & XGE_GLYPH_END); ++p) ++capacity;
    // Keeps twice the capacity, and the byte count, within int32_t for the casts below.
    if (capacity > size_t(INT32_MAX / 2) || bytes > size_t(INT32_MAX)) return XGE_STATUS_REFUSED;
    std::unique_ptr<int32_t[]> positions(new (std::nothrow) int32_t[2 * capacity]);
    if (!positions) return XGE_STATUS_OUT_OF_MEMORY;
    int32_t box[4] = {0, 0, 0, 0}, count = 0;
    if (fontEngine->GetTextBBox(text, indices, box, &count, positions.get(), int32_t(capacity), 0))
        return XGE_STATUS_SUCCESS;
    // A run that measures to an empty box leaves no record.
    if (count == 0 || (box[0] == 0 && box[1] == 0 && box[2] == 0 && box[3] == 0)) return XGE_STATUS_SUCCESS;

    XGE_TextRecord r{};
    r.x = x;
    r.y = y;
    std::memcpy(r.box, box, sizeof box);
    r.count = count;
    r.textBytes = int32_t(bytes);
    // The record's buffers come from malloc and strdup, so whoever releases them must use free,
    // not delete.
    r.positions = static_cast<int32_t*>(std::malloc(size_t(count) * 2 * sizeof(int32_t)));
    r.text = strdup(text);
    const uint32_t stops = glyphs ? glyphs->caretStopCount : 0;
    if (stops && glyphs->caretStops && stops <= uint32_t(INT32_MAX)) {
        r.caretStopCount = int32_t(stops);
        r.caretStops = static_cast<uint8_t*>(std::malloc(stops));
    }
    // The record starts out zeroed, so a buffer that was not obtained is null and free ignores it.
    // Checking all of them together leaves one place to undo a partial set.
    if (!r.positions || !r.text || (r.caretStopCount && !r.caretStops)) {
        std::free(r.positions);
        std::free(r.text);
        std::free(r.caretStops);
        return XGE_STATUS_OUT_OF_MEMORY;
    }
    std::memcpy(r.positions, positions.get(), size_t(count) * 2 * sizeof(int32_t));
    if (r.caretStops) std::memcpy(r.caretStops, glyphs->caretStops, stops);
    // If the list refuses the record, its buffers still belong to this method and are freed here.
    // On success they are left to the list.
    if (!list->Add(&r)) {
        std::free(r.positions);
        std::free(r.text);
        std::free(r.caretStops);
        return XGE_STATUS_OUT_OF_MEMORY;
    }
    return XGE_STATUS_SUCCESS;
}
