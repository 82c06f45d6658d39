/*
 * Composes a source surface onto a destination row by row, through an optional scan-converted clip
 * and an optional brush clip. The six public functions differ in how they round the offset, in
 * whether rows without data are skipped and in which destination method writes the pixels; they
 * pack these choices into a Job. Compose settles the range of rows, then walks the clip's
 * intercepts on each row to find spans. WriteRun trims each span to both surfaces and makes the
 * one call that writes pixels.
 */
#include "render/XGE_Compose.h"

#include <algorithm>
#include <cmath>

#include "render/XGE_RenderBrush.h"
#include "scan/XGE_DeviceClip.h"
#include "scan/XGE_Fixed.h"

namespace {

enum Writer { kBlend, kAlpha, kCopy, kCopyAlpha };

// These three take 64-bit values so that adding 0xffff or 0x8000 cannot overflow near the ends of
// the 16.16 range. For 1.5 (0x18000) they give 1, 2 and 2; for -0.5 they give -1, 0 and 0.
int64_t FloorFixed(int64_t v) { return v >> 16; }
int64_t CeilFixed(int64_t v) { return (v + 0xffff) >> 16; }
int64_t RoundFixed(int64_t v) { return (v + 0x8000) >> 16; }

struct Job {
    Writer writer;
    bool skipEmpty;  // source rows without data are skipped
    int64_t x, y;
    int64_t yFixed;  // 16.16 y, for the brush clip's range
    XGE_Surface* src;
    XGE_Surface* dst;
    XGE_FILL_RULE rule;
    const XGE_DeviceClip* clip;
    XGE_SURFACE_COPY_DIR dir;
    const _XGE_RENDER_BRUSH_CLIP* brush;
};

// Writes destination columns a..b (inclusive, device space) of the row that
// takes source row sr.
void WriteRun(const Job& j, int64_t dy, int64_t sr, int64_t a, int64_t b) {
    const int64_t w = j.src->m_width;
    // The destination's own pixels, in device coordinates.
    const int64_t dl = -int64_t(j.dst->m_originX), dr = dl + j.dst->m_width - 1;
    // Example: a source 10 wide at x = 5 and a destination 12 wide with origin 0 cut the run
    // 0..100 to 5..11, which is 7 pixels.
    a = std::max({a, j.x, dl});
    b = std::min({b, j.x + w - 1, dr});
    if (a > b) return;
    const bool mirror = j.dir == XGE_COPY_TOP_DOWN_MIRRORED || j.dir == XGE_COPY_BOTTOM_UP_MIRRORED;
    // A mirrored copy starts at the source column that lands on a: with w = 10 and a two pixels
    // right of x, that is column 7. The mirror flag passed on tells the writer about the
    // direction.
    const int64_t col = mirror ? w - 1 - (a - j.x) : a - j.x;
    const uint8_t* p = j.src->GetSurfacePointer(int(col), int(sr));
    if (!p) return;
    const int n = int(b - a + 1);
    switch (j.writer) {
        case kBlend:
            j.dst->SetScanline(int(a), int(dy), n, p, nullptr, mirror);
            break;
        case kAlpha:  // the source steps by its own pixels (a one-channel mask over colour)
            j.dst->SetScanlineAlpha(int(a), int(dy), n, p, nullptr, mirror, uint8_t(j.src->m_bytesPerPixel));
            break;
        case kCopy:
            j.dst->CopyScanline(int(a), int(dy), n, p, nullptr, mirror, uint8_t(j.src->m_bytesPerPixel));
            break;
        case kCopyAlpha:
            j.dst->CopyScanlineAlpha(int(a), int(dy), n, p, nullptr, mirror);
            break;
    }
}

void Compose(const Job& j) {
    if (!j.src || !j.dst) return;
    const int64_t w = j.src->m_width;
    int64_t h = j.src->m_rows;
    // Counts the pixel rows from the brush's rounded-up top to its rounded-down bottom, both
    // included. With y = 0.5, top = 0 and bottom = 3.0 that is rows 1 to 3, so h = 3.
    if (j.brush) h = std::min(h, FloorFixed(j.yFixed + j.brush->bottom) + 1 - CeilFixed(j.yFixed + j.brush->top));
    if (w <= 0 || h <= 0) return;
    const bool bottomUp = j.dir == XGE_COPY_BOTTOM_UP || j.dir == XGE_COPY_BOTTOM_UP_MIRRORED;
    const int64_t dt = -int64_t(j.dst->m_originY), db = dt + j.dst->m_rows - 1;
    int64_t first = std::max(j.y, dt), last = std::min(j.y + h - 1, db);
    // A null clip means no clipping, while a clip without rows paints nothing.
    if (j.clip) {
        if (!j.clip->HasRows()) return;
        first = std::max(first, RoundFixed(j.clip->topY));
        last = std::min(last, RoundFixed(j.clip->bottomY));
    }
    for (int64_t dy = first; dy <= last; ++dy) {
        const int64_t i = dy - j.y;
        const int64_t sr = bottomUp ? h - 1 - i : i;
        if (j.skipEmpty && !j.src->HaveData(int(sr))) continue;
        // These limits hold real values only with a brush. Each use tests j.brush before adding x,
        // because x + INT64_MAX could overflow.
        int64_t bl = INT64_MIN, br = INT64_MAX;
        if (j.brush) {
            const _XGE_RENDER_BRUSH_CLIP_ROW& r = j.brush->rows[i];
            bl = RoundFixed(r.left);
            // The width is rounded on its own and the end is inclusive: left 0.5 and right 2.5
            // give bl = 1, a width of 2 and br = 2.
            br = bl + ((int64_t(r.right) - r.left + 0x8000) >> 16) - 1;
        }
        if (!j.clip) {
            WriteRun(j, dy, sr, std::max(j.x, j.x + (j.brush ? bl : 0)),
                     j.brush ? j.x + br : j.x + w - 1);
            continue;
        }
        const XGE_DeviceClip* c = j.clip;
        const int64_t clipRight = c->rightX >> 16;
        // Index 0 ends a row's intercept list, so it can never name a real intercept here.
        for (int32_t k = c->RowHead(int(dy)); k;) {
            const _XGE_Intercept& open = c->intercepts[k];
            int32_t close = k;
            // An intercept with xHigh different from xLow is a whole span by itself, so it closes
            // itself. Otherwise the closing one is searched for by winding level. Under the
            // non-zero rule, directions up, up, down, down run through levels 1, 2, 1, 0 and close
            // at the fourth; under even-odd the second closes.
            if (open.xHigh == open.xLow) {
                int level = 1;
                close = open.next;
                for (; close; close = c->intercepts[close].next) {
                    const bool up = j.rule == XGE_FILL_NONZERO && c->intercepts[close].direction == open.direction;
                    level += up ? 1 : -1;
                    if (level == 0) break;
                }
                // An opening without a close ends this row only; the next row goes on.
                if (!close) break;
            }
            // The first pixel is rounded up and the last rounded down, both inclusive: a span 1.25
            // to 4.5 covers pixels 2 to 4.
            int64_t a = CeilFixed(open.xLow), b = std::min<int64_t>(c->intercepts[close].xHigh >> 16, clipRight);
            if (j.brush) {
                a = std::max(a, j.x + bl);
                b = std::min(b, j.x + br);
            }
            WriteRun(j, dy, sr, a, b);
            k = c->intercepts[close].next;
        }
    }
}

int64_t RoundHalfDown(float v) { return int64_t(std::ceil(double(v) - 0.5)); }
int64_t RoundHalfAway(float v) { return int64_t(std::round(double(v))); }
// NaN fails both comparisons, so it is refused together with infinities and huge offsets before
// the conversion to an integer.
bool Usable(float x, float y) { return std::fabs(x) < 1e9f && std::fabs(y) < 1e9f; }

}  // namespace

void SurfaceRectToSurface(int x, int y, XGE_Surface* s, XGE_Surface* d, XGE_FILL_RULE rule,
                          const XGE_DeviceClip* clip, XGE_SURFACE_COPY_DIR dir) {
    Compose({kBlend, true, x, y, int64_t(y) << 16, s, d, rule, clip, dir, nullptr});
}

void SurfaceRectToSurfaceAlpha(int x, int y, XGE_Surface* s, XGE_Surface* d, XGE_FILL_RULE rule,
                               const XGE_DeviceClip* clip, XGE_SURFACE_COPY_DIR dir) {
    // Without a clip this does the same as SurfaceRectToSurface.
    Compose({clip ? kAlpha : kBlend, true, x, y, int64_t(y) << 16, s, d, rule, clip, dir, nullptr});
}

void SurfaceRectToSurfaceFixed(float x, float y, XGE_Surface* s, XGE_Surface* d, XGE_FILL_RULE rule,
                               const XGE_DeviceClip* clip, XGE_SURFACE_COPY_DIR dir,
                               const _XGE_RENDER_BRUSH_CLIP* brush) {
    if (!Usable(x, y)) return;
    Compose({kBlend, true, RoundHalfDown(x), RoundHalfAway(y), fixed_from_real(y), s, d, rule, clip, dir, brush});
}

void SurfaceRectToSurfaceAlphaFixed(float x, float y, XGE_Surface* s, XGE_Surface* d, XGE_FILL_RULE rule,
                                    const XGE_DeviceClip* clip, XGE_SURFACE_COPY_DIR dir,
                                    const _XGE_RENDER_BRUSH_CLIP* brush) {
    if (!Usable(x, y)) return;
    Compose({clip || brush ? kAlpha : kBlend, true, RoundHalfDown(x), RoundHalfAway(y), fixed_from_real(y), s, d,
             rule, clip, dir, brush});
}

void CopySurfaceRectToSurfaceFixed(int32_t x, int32_t y, XGE_Surface* s, XGE_Surface* d, XGE_FILL_RULE rule,
                                   const XGE_DeviceClip* clip, XGE_SURFACE_COPY_DIR dir,
                                   const _XGE_RENDER_BRUSH_CLIP* brush) {
    // Unlike its siblings it does not skip rows without data. The unrounded y goes along because
    // the brush's row range is computed from it.
    Compose({kCopy, false, XGE_RoundFixedX(x), XGE_RoundFixedY(y), y, s, d, rule, clip, dir, brush});
}

void CopySurfaceRectToSurfaceAlphaFixed(int32_t x, int32_t y, XGE_Surface* s, XGE_Surface* d, XGE_FILL_RULE rule,
                                        const XGE_DeviceClip* clip, XGE_SURFACE_COPY_DIR dir,
                                        const _XGE_RENDER_BRUSH_CLIP* brush) {
    Compose({kCopyAlpha, true, XGE_RoundFixedX(x), XGE_RoundFixedY(y), y, s, d, rule, clip, dir, brush});
}
