// Vector output: on a surface that answers VectorSupport, paths, clips,
// paints, opacity masks and glyph runs become the surface's vector calls
// instead of pixels.
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/XGE.h"
#include "engine/XGE_VectorRecords.h"
#include "image/XGE_ImageDecoder.h"
#include "image/XGE_ImageRegistry.h"
#include "render/XGE_RenderBrush.h"
#include "render/XGE_RenderGradient.h"
#include "render/XGE_RenderImageBrush.h"
#include "render/XGE_RenderTiledBrush.h"
#include "scan/XGE_PathStrokeVec.h"
#include "scan/XGE_PathVec.h"
#include "surface/XGE_Surface.h"

namespace {

// Colours and opacities are stored with 0x7fff as full; dividing by this gives 0 to 1, so 0x7fff
// becomes exactly 1.0.
constexpr float kQ15 = 32767.0f;
// Largest font file copied for de-obfuscation.
constexpr long kMaxFontBytes = 1L << 28;

bool IsGradient(const XGE_RenderBrush* b) {
    return b && (b->kind == XGE_BRUSH_LINEAR_GRADIENT || b->kind == XGE_BRUSH_RADIAL_GRADIENT);
}

_XGE_MATRIX_REAL BrushDeviceMatrix(const _XGE_MATRIX_REAL& brush, const _XGE_MATRIX_REAL& current) {
    _XGE_MATRIX_REAL t = brush;
    ConcatMatrix(&current, &brush, &t);
    return t;
}

// The shift multiplies by a power of two: 0x18000 (1.5) with a shift of 2 gives 6.0.
void FixedRectToFloats(const _XGE_RECT_FIXED& r, unsigned shift, float out[4]) {
    const int32_t v[4] = {r.left, r.top, r.right, r.bottom};
    for (int i = 0; i < 4; ++i) out[i] = std::ldexp(float(v[i]) / 65536.0f, int(shift));
}

// Answers -1 for anything but a hex digit. The cast to unsigned char is required because tolower
// is undefined for negative values other than EOF.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The 16-byte key of a file named by a GUID (8-4-4-4-12 hex digits, then
// anything): the digit pairs read from the end of the GUID.
bool GuidKey(const char* uri, uint8_t key[16]) {
    // Both kinds of slash end a directory, so name ends up after the last of either.
    const char* name = uri;
    for (const char* p = uri; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    // 36 is 32 digits plus 4 hyphens. A longer name passes, which leaves room for an extension.
    if (std::strlen(name) < 36) return false;
    uint8_t digits[32];
    int n = 0;
    for (int i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (name[i] != '-') return false;
            continue;
        }
        const int h = Hex(name[i]);
        if (h < 0) return false;
        digits[n++] = uint8_t(h);
    }
    // A GUID ending in 1F gives key[0] = 0x1F, and its first two digits become key[15].
    for (int i = 0; i < 16; ++i) key[i] = uint8_t(digits[30 - 2 * i] << 4 | digits[31 - 2 * i]);
    return true;
}

// A private de-obfuscated copy of an obfuscated font; the original is only
// read. Empty when the file is not GUID-named, cannot be read or copied.
std::string DeobfuscatedCopy(const char* uri) {
    uint8_t key[16];
    // The name is checked before the file is opened, so an ordinary font the surface refused costs
    // no read.
    if (!uri || !GuidKey(uri, key)) return {};
    FILE* in = std::fopen(uri, "rb");
    if (!in) return {};
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t got;
    bool ok = true;
    while ((got = std::fread(buf, 1, sizeof buf, in)) > 0) {
        // Tested before the append, so the buffer never grows past the cap of 268435456 bytes.
        if (long(bytes.size() + got) > kMaxFontBytes) {
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), buf, buf + got);
    }
    std::fclose(in);
    // The next step changes the first 32 bytes, so a shorter file cannot be handled.
    if (!ok || bytes.size() < 32) return {};
    // The 16-byte key is used twice, for bytes 0 to 15 and again for 16 to 31. The rest of the
    // font is left unchanged.
    for (int i = 0; i < 32; ++i) bytes[size_t(i)] ^= key[i % 16];
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/xge-font-XXXXXX.ttf";
    // mkstemps writes the chosen name over the X characters, so it needs a writable, terminated
    // buffer. Its 4 is the length of ".ttf".
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0) return {};
    size_t done = 0;
    // A write may take fewer bytes than asked, so the loop goes on from where the last one
    // stopped.
    while (done < bytes.size()) {
        const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) break;
        done += size_t(w);
    }
    close(fd);
    // A partial copy is removed, so a returned path names a completely written file.
    if (done != bytes.size()) {
        std::remove(name.data());
        return {};
    }
    return std::string(name.data());
}

}  // namespace

bool XGE::Vector() const { return surface && surface->VectorSupport(); }

// The native stroke sends one cap style for start, end and dash, and has no code for a triangle,
// so all three must agree and be something else.
bool XGE::CapsSupported(const XGE_XPSPath* p) {
    return p && p->startCap == p->endCap && p->endCap == p->dashCap && p->startCap != XGE_CAP_TRIANGLE;
}

// Component 0 is the alpha. One stop below 0x7fff is enough to need the separate mask pass.
bool XGE::GradientHasAlphas(const XGE_RenderGradientBrush* g) {
    if (!g) return false;
    for (unsigned i = 0; i < g->RecordCount(); ++i)
        if (g->Record(i)->colour.v[0] != 0x7fff) return true;
    return false;
}

// Mode 0 sends the outline for fills and clips, mode 1 sends it for a native stroke, and mode 2
// sends the stroke's own outline. A mode 2 path must be filled, not stroked.
void XGE::VectorPath(int mode) {
    if (mode == 2) {
        _XGE_MATRIX_REAL m = transform;
        XGE_PathStrokeVec sink(path, surface, &m);
        EvaluatePath(&sink);
        return;
    }
    int strokeMode = 1;
    // The sink is handed the address of a local, so strokeMode has to outlive EvaluatePath.
    XGE_PathVec sink(path, surface, mode == 1 ? &strokeMode : nullptr);
    EvaluatePath(&sink);
}

// Paints ----------------------------------------------------------------------

int XGE::VectorPaintSolid(XGE_RenderBrush* brush, float opacity, int mode) {
    if (!brush || brush->kind != XGE_BRUSH_SOLID || !surface) return 0;
    const XGE_NCH_COLOR& c = static_cast<XGE_RenderSolidBrush*>(brush)->colour;
    // Opacity scales the alpha alone; the other components stay unmultiplied. An alpha of 1.0 with
    // opacity 0.5 gives 0.5.
    const float a = c.v[0] / kQ15 * opacity, c1 = c.v[1] / kQ15, c2 = c.v[2] / kQ15, c3 = c.v[3] / kQ15;
    // All the paint methods share this mode: 0 sets the fill paint, 1 the stroke paint and 2 both.
    if (mode == 1 || mode == 2) surface->SetColorStroke(a, c1, c2, c3);
    if (mode == 0 || mode == 2) surface->SetColorFill(a, c1, c2, c3);
    return 0;
}

// Answers 2 when the stops cannot be allocated and 0 otherwise, also for a brush that is no
// gradient.
int XGE::VectorPaintGradient(XGE_RenderBrush* brush, float opacity, int mode, bool alphas) {
    if (!IsGradient(brush) || !surface) return 0;
    auto* g = static_cast<XGE_RenderGradientBrush*>(brush);
    const unsigned n = g->RecordCount();
    // The record points at this array, which is deleted before returning, so the surface must take
    // what it needs from the stops during the call.
    auto* stops = new (std::nothrow) XGE_VectorGradientStop[n ? n : 1];
    if (!stops) return 2;
    for (unsigned i = 0; i < n; ++i) {
        const _GradientStopInfo2* r = g->Record(i);
        XGE_VectorGradientStop& s = stops[i];
        // The colour pass carries no stop alphas: they come through its mask.
        s.alpha = alphas ? r->colour.v[0] / kQ15 * opacity : opacity;
        s.c1 = r->colour.v[1] / kQ15;
        s.c2 = r->colour.v[2] / kQ15;
        s.c3 = r->colour.v[3] / kQ15;
        s.offset = r->offset;
    }
    XGE_VectorGradient rec{};
    // Anything other than reflect or repeat falls to 0.
    rec.spread = g->spread == XGE_GRADIENT_REFLECT ? 2 : g->spread == XGE_GRADIENT_REPEAT ? 1 : 0;
    rec.stopCount = int32_t(n);
    rec.stops = stops;
    // The brush transform applies to linear gradients as to radial ones.
    rec.matrix = BrushDeviceMatrix(g->brushTransform, g->context.transform);
    rec.alphas = alphas ? 1 : 0;
    const bool linear = brush->kind == XGE_BRUSH_LINEAR_GRADIENT;
    if (linear) {
        const auto* l = static_cast<XGE_RenderLinearGradientBrush*>(brush);
        // A linear gradient fills four geometry values and a radial one six; entries not written
        // stay zero from the record's initialiser.
        const float geo[4] = {l->brushStart.x, l->brushStart.y, l->brushEnd.x, l->brushEnd.y};
        std::memcpy(rec.geometry, geo, sizeof geo);
        if (!alphas) surface->SetColorFill(opacity, 0, 0, 0);
        if (mode == 0 || mode == 2) surface->SetLinearGradientFill(&rec, 0);
        if (mode == 1 || mode == 2) surface->SetLinearGradientStroke(&rec, 0);
    } else {
        const auto* r = static_cast<XGE_RenderRadialGradientBrush*>(brush);
        const float geo[6] = {r->brushCentre.x, r->brushCentre.y, r->brushOrigin.x,
                              r->brushOrigin.y, r->brushRadiusX,  r->brushRadiusY};
        std::memcpy(rec.geometry, geo, sizeof geo);
        if (mode == 0 || mode == 2) surface->SetRadialGradientFill(&rec, 0);
        if (mode == 1 || mode == 2) surface->SetRadialGradientStroke(&rec, 0);
    }
    delete[] stops;
    return 0;
}

// These four entry points check the exact gradient kind. A mismatch answers 0, the same as
// success.
int XGE::VectorPaintLinearGradient(XGE_RenderBrush* b, float o, int mode) {
    return b && b->kind == XGE_BRUSH_LINEAR_GRADIENT ? VectorPaintGradient(b, o, mode, false) : 0;
}
int XGE::VectorPaintLinearGradientAlphas(XGE_RenderBrush* b, float o, int mode) {
    return b && b->kind == XGE_BRUSH_LINEAR_GRADIENT ? VectorPaintGradient(b, o, mode, true) : 0;
}
int XGE::VectorPaintRadialGradient(XGE_RenderBrush* b, float o, int mode) {
    return b && b->kind == XGE_BRUSH_RADIAL_GRADIENT ? VectorPaintGradient(b, o, mode, false) : 0;
}
int XGE::VectorPaintRadialGradientAlphas(XGE_RenderBrush* b, float o, int mode) {
    return b && b->kind == XGE_BRUSH_RADIAL_GRADIENT ? VectorPaintGradient(b, o, mode, true) : 0;
}

// A gradient paint opens a form: with stop alphas, the alpha pass goes into
// a form that becomes the mask of the colour pass. Answers the form to close.
int XGE::VectorGradientForm(XGE_RenderBrush* brush, float opacity, int mode, bool stroke) {
    // The casts are unchecked: the brush must already have passed IsGradient.
    auto* g = static_cast<XGE_RenderGradientBrush*>(brush);
    const bool linear = brush->kind == XGE_BRUSH_LINEAR_GRADIENT;
    // With opaque stops the opacity alone is enough, so a single form does and no mask is built.
    if (!GradientHasAlphas(g)) {
        const int form = surface->SetForm(nullptr, nullptr, nullptr, 0);
        VectorPaintGradient(brush, opacity, mode, false);
        return form;
    }
    int form = surface->SetForm(nullptr, nullptr, nullptr, linear && stroke ? 0 : 3);
    // The mask is painted at full opacity because the colour pass applies it. Using it in both
    // would square it, turning 0.5 into 0.25. Mode is 0 even for strokes, since the mask is a
    // filled page.
    VectorPaintGradient(brush, 1.0f, 0, true);
    surface->SetPageToPath();
    surface->PatternFill(0);
    // The mask form must be closed before SetFormMask refers to it. The variable then holds the
    // colour form, which is the one the caller closes.
    surface->EndForm();
    form = surface->SetFormMask(form, 1);
    VectorPaintGradient(brush, opacity, mode, false);
    return form;
}

// Whatever was drawn since the form opened appears only with ExecForm, and the form has to be
// ended first. Opacity is 1 because the paints already carry it.
void XGE::VectorEndForm(int form) {
    surface->EndForm();
    surface->ExecForm(form, 1.0f);
}

// Hands out one row per call and answers 1, or 0 at the end or on failure. A null output rewinds
// to row 0, so the image can be read once for colour and once for alpha.
int XGE::ImageDataCallback(ImageRaw* rec, unsigned char* out, int count) {
    if (!rec || !rec->reader) return 0;
    XGE_VectorImageReader& r = *rec->reader;
    if (!out) {
        r.row = 0;
        return 0;
    }
    if (!r.decoder || r.row < 0 || r.row >= rec->height || count <= 0 || r.channels <= 0) return 0;
    // The count is in pixels, not bytes. For 10 pixels of a four-channel image with alpha, a
    // colour pass writes 30 bytes and an alpha pass 10.
    const unsigned n = unsigned(std::min<int64_t>(count, rec->width));
    const bool alphaSource = rec->source != 0;
    if (alphaSource && r.alphaIndex < 0) return 0;
    if (r.alphaIndex < 0) {
        r.decoder->GetScanline(0, r.row, n, out);
    } else if (r.rowBuffer) {
        // The decoder delivers interleaved pixels, so the row goes through the buffer and is split
        // there. With alphaIndex 0, a pixel {a, x, y, z} gives x, y, z in the colour pass and a in
        // the alpha pass.
        r.decoder->GetScanline(0, r.row, n, r.rowBuffer);
        const uint8_t* p = r.rowBuffer;
        for (unsigned x = 0; x < n; ++x, p += r.channels) {
            if (alphaSource) {
                *out++ = p[r.alphaIndex];
                continue;
            }
            for (int c = 0; c < r.channels; ++c)
                if (c != r.alphaIndex) *out++ = p[c];
        }
    } else {
        return 0;
    }
    // Moves on only after a row was delivered, so a refused call does not skip one.
    ++r.row;
    return 1;
}

int XGE::VectorPaintImage(XGE_RenderBrush* brush, float opacity, int mode) {
    if (!brush || brush->kind != XGE_BRUSH_IMAGE || !surface) return 0;
    auto* ib = static_cast<XGE_RenderImageBrush*>(brush);
    // Answers 1 when there is no usable image, 2 when memory runs out, and 0 otherwise.
    if (!ib->uri) return 1;
    const float vbw = float(ib->viewbox.right) / 65536.0f, vbh = float(ib->viewbox.bottom) / 65536.0f;
    XGE_ImageDecoder* d = CreateImageDecoder2(ib->uri, &ib->viewbox, vbw, vbh, ib->colorProfile);
    if (!d) return 1;
    // The callback copies one byte per channel, and the record stores the size as int32, so other
    // depths and larger images are turned away.
    if (d->m_bytesPerChannel != 1 || d->m_channels <= 0 || d->m_width == 0 || d->m_height == 0 ||
        d->m_width > 0x7fffffffu || d->m_height > 0x7fffffffu) {
        delete d;
        return 1;
    }
    ImageRaw rec{};
    XGE_VectorImageReader& r = rec.readerData;
    r.decoder = d;
    r.channels = d->m_channels;
    r.scanlineSize = d->GetScanlineSize();
    r.alphaIndex = d->GetAlphaChannel();
    // Four channels with no alpha reported are read as having it last.
    if (r.alphaIndex < 0 && r.channels == 4) r.alphaIndex = 3;
    // The index is used as an offset into each pixel, so one outside the channels must count as no
    // alpha.
    if (r.alphaIndex >= r.channels) r.alphaIndex = -1;
    // Any image with alpha reads its rows through the buffer, alpha first or last.
    if (r.alphaIndex >= 0) {
        // malloc(0) may answer null, which would look like running out of memory; hence at least
        // one byte.
        r.rowBuffer = static_cast<uint8_t*>(std::malloc(r.scanlineSize ? r.scanlineSize : 1));
        if (!r.rowBuffer) {
            delete d;
            return 2;
        }
    }
    rec.kind = 0;
    rec.tileMode = ib->tileMode;
    // A decoder that reports no resolution counts as 96.
    rec.resolutionX = d->m_dpiX ? d->m_dpiX : 96;
    rec.resolutionY = d->m_dpiY ? d->m_dpiY : 96;
    // The viewbox is scaled back up by its stored shift; the viewport has none.
    FixedRectToFloats(ib->viewbox, ib->viewboxShift, rec.viewbox);
    FixedRectToFloats(ib->viewport, 0, rec.viewport);
    rec.matrix = ib->DeviceTransform();
    rec.width = int32_t(d->m_width);
    rec.height = int32_t(d->m_height);
    rec.bitsPerChannel = 8;
    // The record points into itself, so a copy of it would still use the original's reader.
    rec.reader = &rec.readerData;
    rec.hasAlpha = r.channels == 4 && d->AlphaChannelOpaq() == 0 && r.alphaIndex >= 0;
    rec.opacity = ib->opacity / kQ15 * opacity;
    rec.uri = ib->uri;
    rec.callback = &XGE::ImageDataCallback;
    // The surface has to pull its rows inside these calls, because the row buffer and decoder are
    // released right after. In mode 2 the same reader serves both, so the second use must rewind
    // first.
    if (mode == 0 || mode == 2) surface->SetImageFill(&rec);
    if (mode == 1 || mode == 2) surface->SetImageStroke(&rec);
    std::free(r.rowBuffer);
    delete d;
    return 0;
}

// The content is a form already on the surface, so only its number, placement and opacity are
// passed on.
int XGE::VectorPaintVisual(XGE_RenderBrush* brush, float opacity, int mode) {
    if (!brush || brush->kind != XGE_BRUSH_SURFACE || !surface) return 0;
    auto* vb = static_cast<XGE_RenderSurfaceBrush*>(brush);
    XGE_VectorVisual rec{};
    rec.tileMode = vb->tileMode;
    rec.content = vb->contentForm;
    FixedRectToFloats(vb->viewbox, 0, rec.viewbox);
    FixedRectToFloats(vb->viewport, 0, rec.viewport);
    rec.matrix = vb->DeviceTransform();
    rec.opacity = vb->opacity / kQ15 * opacity;
    if (mode == 0 || mode == 2) surface->SetFormFill(&rec);
    if (mode == 1 || mode == 2) surface->SetFormStroke(&rec);
    return 0;
}

// Solid, image and visual paints (gradients open forms of their own).
int XGE::VectorPaint(XGE_RenderBrush* brush, float opacity, int mode) {
    // A null brush is sent to the solid case, which checks for null and paints nothing.
    switch (brush ? brush->kind : XGE_BRUSH_SOLID) {
        case XGE_BRUSH_SOLID:
            return VectorPaintSolid(brush, opacity, mode);
        case XGE_BRUSH_IMAGE:
            return VectorPaintImage(brush, opacity, mode);
        case XGE_BRUSH_SURFACE:
            return VectorPaintVisual(brush, opacity, mode);
        default:
            return 0;
    }
}

int XGE::VectorSetOpacityMask(XGE_RenderBrush* mask, float opacity, int update) {
    if (!surface) return 0;
    // The flag is 1 only for gradients, whose stop alphas make the mask. Solid and null masks
    // leave the form at 0, and that 0 is still passed on.
    int form = 0, flag = 0;
    if (IsGradient(mask)) {
        form = surface->SetForm(nullptr, nullptr, nullptr, 2);
        VectorPaintGradient(mask, opacity, 0, true);
        flag = 1;
    } else if (mask && (mask->kind == XGE_BRUSH_IMAGE || mask->kind == XGE_BRUSH_SURFACE)) {
        form = surface->SetForm(nullptr, nullptr, nullptr, 2);
        VectorPaint(mask, opacity, 0);
    }
    // The mask paint is spread over the whole page and the form closed before it can be used as a
    // mask.
    if (form) {
        surface->SetPageToPath();
        surface->PatternFill(0);
        surface->EndForm();
    }
    // The answer is the form that the caller has to close once the masked content is drawn.
    return update ? surface->UpdateFormMask(form, flag) : surface->SetFormMask(form, flag);
}

// Clips ---------------------------------------------------------------------

XGE_STATUS XGE::VectorOutputClipPath() {
    // On success the geometry moves to the clip slot of the open canvas, path or glyph run, looked
    // up in that order. Without an owner it is discarded.
    if (!pathGeometry) return 0;
    XGE_PathGeometry** slot = canvasStack ? &canvasStack->clipGeometry
                              : path      ? &path->clipGeometry
                              : glyphs    ? &glyphs->clipGeometry
                                          : nullptr;
    if (!slot) {
        DiscardPathGeometry();
        return 0;
    }
    // A second clip on one element replaces the first.
    if (*slot) {
        // Each filled slot stands for one saved graphics state. Restoring first undoes the old
        // clip and keeps saves and restores paired; otherwise the new clip would only narrow the
        // old one.
        surface->RestoreGState();
        delete *slot;
    }
    surface->SaveGState();
    VectorPath(0);
    surface->ClipToPath(pathGeometry->fillRule == XGE_FILL_EVENODD ? 1 : 0);
    *slot = pathGeometry;
    // The slot now owns the geometry. Left set, the pointer would let a later discard free it a
    // second time.
    pathGeometry = nullptr;
    return 0;
}

// Paths ---------------------------------------------------------------------

XGE_STATUS XGE::VectorEndPathData() {
    if (!path || !path->canvasStack) return XGE_STATUS_WRONG_STATE;
    const XGE_Canvas* canvas = path->canvasStack;
    // Hidden, empty or unpainted elements succeed without output, but their geometry must still be
    // dropped before the next path.
    if (!surface || path->hidden || canvas->hidden || !pathGeometry || canvas->opacity == 0 ||
        (!path->fillBrush && !path->strokeBrush) || status == XGE_STATUS_OUT_OF_MEMORY) {
        DiscardPathGeometry();
        return 0;
    }
    const float alpha = path->opacity / kQ15;
    const int maskForm = path->opacityMask ? VectorSetOpacityMask(path->opacityMask, alpha, 0) : 0;
    // With a mask the element's opacity is in the mask; the paints take it once.
    const float a = path->opacityMask ? 1.0f : alpha;
    const int rule = pathGeometry->fillRule == XGE_FILL_EVENODD ? 1 : 0;
    XGE_RenderBrush* F = path->fillBrush;
    // A zero thickness means no stroke, even with a stroke brush set.
    XGE_RenderBrush* S = path->strokeThickness != 0 ? path->strokeBrush : nullptr;
    bool pending = false;
    if (F) {
        if (IsGradient(F)) {
            const int form = VectorGradientForm(F, a, 0, false);
            VectorPath(0);
            surface->PatternFill(rule);
            VectorEndForm(form);
        } else if (F->kind == XGE_BRUSH_SOLID || F->kind == XGE_BRUSH_IMAGE || F->kind == XGE_BRUSH_SURFACE) {
            // The fill paint is set but the path is not yet filled, so that fill and stroke can go
            // out as one operation.
            VectorPaint(F, a, 0);
            pending = true;
        } else {
            surface->SetColorFill(0.9f, 0.5f, 0, 1.0f);
        }
    }
    if (S) {
        const bool caps = CapsSupported(path);
        const bool translucent =
            S->kind == XGE_BRUSH_SOLID && static_cast<XGE_RenderSolidBrush*>(S)->colour.v[0] != 0x7fff;
        // These strokes need the fill painted beforehand. A gradient stroke opens a form, and a
        // later fill would land inside it; a translucent one has to lie over a fill already in
        // place.
        if (pending && (translucent || !caps || IsGradient(S))) {
            VectorPath(0);
            surface->Fill(rule);
            pending = false;
        }
        // Native lets the surface stroke the path itself. Otherwise the stroke's outline is
        // computed and filled, so its paint is set as a fill paint.
        const bool native = !pathGeometry->NoMovePath() && (caps || pathGeometry->hasCurves);
        if (native) {
            const _XGE_MATRIX_REAL& m = transform;
            const double det = double(m.m11) * m.m22 - double(m.m12) * m.m21;
            // The root of the determinant is the mean scale: scaling by 2 and 8 gives 16, hence 4,
            // so a thickness of 3 becomes 12. The absolute value keeps mirrored transforms valid.
            surface->SetLineWidth(float(path->strokeThickness * std::sqrt(std::fabs(det))));
            const uint32_t count = XGE_DashCount(path);
            if (count) {
                // Dash lengths are multiples of the thickness: a dash of 2 at thickness 4 gives 2
                // * 3 = 6. The offset uses the same factor, so the pattern keeps its phase.
                const float s = std::fabs(path->strokeThickness * 0.75f);
                std::vector<float> dashes(count);
                for (uint32_t i = 0; i < count; ++i) dashes[i] = XGE_DashAt(path, i) * s;
                surface->SetStrokeDash(dashes.data(), int(count), path->dashOffset * s);
            } else {
                // Sent even without dashes, so that a pattern set for an earlier path does not
                // carry over.
                surface->SetStrokeDash(nullptr, 0, 0);
            }
            // Flat caps, and any other style, map to 0.
            const int c = path->startCap == XGE_CAP_SQUARE ? 2 : path->startCap == XGE_CAP_ROUND ? 1 : 0;
            surface->SetStrokeCaps(c, c, c);
            surface->SetJoin(path->lineJoin == XGE_JOIN_BEVEL ? 2 : path->lineJoin == XGE_JOIN_ROUND ? 1 : 0);
            surface->SetMiterLimit(path->miterLimit);
        }
        if (IsGradient(S)) {
            // The form is opened before the path is sent, because setting up a mask sends a page
            // path of its own.
            const int form = VectorGradientForm(S, a, native ? 1 : 0, true);
            VectorPath(native ? 1 : 2);
            if (native)
                surface->Stroke();
            else
                surface->Fill(0);
            VectorEndForm(form);
        } else {
            VectorPaint(S, a, native ? 1 : 0);
            if (pending && native) {
                // One path can serve both only without bypassed parts. Otherwise the fill and
                // stroke evaluations differ, and each is sent and painted separately.
                if (!pathGeometry->hasBypass) {
                    VectorPath(1);
                    surface->FillAndStroke(rule);
                } else {
                    surface->SaveGState();
                    VectorPath(0);
                    surface->Fill(rule);
                    VectorPath(1);
                    surface->Stroke();
                    surface->RestoreGState();
                }
            } else {
                if (pending) {
                    VectorPath(0);
                    surface->Fill(rule);
                }
                VectorPath(native ? 1 : 2);
                if (native)
                    surface->Stroke();
                else
                    surface->Fill(0);
            }
        }
        pending = false;
    }
    if (pending) {
        VectorPath(0);
        surface->Fill(rule);
    }
    // The mask form is closed last, so that it covers both fill and stroke.
    if (maskForm) VectorEndForm(maskForm);
    DiscardPathGeometry();
    return 0;
}

// Text ----------------------------------------------------------------------

int XGE::VectorAddFont(tag_GlyphData* d) {
    const bool bold = d->styleSimulations == XGE_FONTSTYLE_BOLD || d->styleSimulations == XGE_FONTSTYLE_BOLD_ITALIC;
    const bool italic =
        d->styleSimulations == XGE_FONTSTYLE_ITALIC || d->styleSimulations == XGE_FONTSTYLE_BOLD_ITALIC;
    const bool sideways = (d->flags & XGE_FACE_SIDEWAYS) != 0;
    int id = surface->AddFontFromFile(d->fontUri, bold, italic, sideways, d->faceIndex);
    // An answer of -1 means the surface could not take the file. Any other id is used as it is,
    // and a font without a file name has nothing to retry with.
    if (id != -1 || !d->fontUri) return id;
    // An obfuscated font: its de-obfuscated bytes go to a private copy.
    const std::string copy = DeobfuscatedCopy(d->fontUri);
    if (copy.empty()) return -1;
    // Recorded before the second attempt, so the temporary file stays known even if that fails
    // too.
    privateFonts_.push_back(copy);
    return surface->AddFontFromFile(copy.c_str(), bold, italic, sideways, d->faceIndex);
}

void XGE::VectorOutputText(tag_GlyphData* d, const char* text) {
    // Nothing is drawn without a visible canvas and a fill brush, and the font is not even added
    // then.
    if (!d || !glyphs || !glyphs->canvasStack || glyphs->hidden || glyphs->canvasStack->hidden ||
        glyphs->canvasStack->opacity == 0 || !glyphs->fillBrush || !surface)
        return;
    const int id = VectorAddFont(d);
    const float alpha = glyphs->opacity / kQ15;
    const int maskForm = glyphs->opacityMask ? VectorSetOpacityMask(glyphs->opacityMask, alpha, 0) : 0;
    // As for paths, a mask already holds the opacity, and using it again would apply it twice.
    const float a = glyphs->opacityMask ? 1.0f : alpha;
    // Simulated bold also sets the stroke paint, so the glyph outlines can be thickened in the
    // same colour.
    const int mode =
        d->styleSimulations == XGE_FONTSTYLE_BOLD || d->styleSimulations == XGE_FONTSTYLE_BOLD_ITALIC ? 2 : 0;
    XGE_RenderBrush* F = glyphs->fillBrush;
    const int form = IsGradient(F) ? VectorGradientForm(F, a, mode, false) : 0;
    if (!IsGradient(F)) VectorPaint(F, a, mode);
    // Font, transform and paint all have to be in place before ShowText.
    surface->UseFont(id, d->emSize);
    surface->SetTextTransform(&transform);
    surface->ShowText(d->originX, d->originY, text, d->flags, d->indices);
    // Forms close in reverse order: the gradient's form was opened inside the mask's.
    if (IsGradient(F)) VectorEndForm(form);
    if (maskForm) VectorEndForm(maskForm);
}
