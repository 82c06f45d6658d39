/*
 * Pairs a run's index entries with its text. Each Next consumes the text its entry calls for and
 * remembers that entry, which Offset and Advance then read, so they belong between one Next and
 * the following one.
 */
#include "font/XGE_GlyphWalk.h"

#include "scan/XGE_Fixed.h"

int XGE_GlyphWalk::Take(uint32_t* cp) {
    if (!text_) return 0;
    const int n = XGE_FontEngine::GetUtf8Value(text_, cp);
    if (n == 0) return -1;
    text_ += n;
    // Used-up text becomes null so that Take can answer 0 for it; GetUtf8Value answers 0 for both
    // the end and a bad sequence.
    if (!*text_) text_ = nullptr;
    return 1;
}

int XGE_GlyphWalk::Next(uint32_t* glyph) {
    entry_ = nullptr;
    if (next_ && (next_->flags & XGE_GLYPH_END)) next_ = nullptr;
    uint32_t cp = 0;
    bool haveChar = false;
    if (next_) {
        entry_ = next_++;
        if (clusterLeft_ > 0) {
            --clusterLeft_;
            cp = clusterChar_;
            haveChar = clusterHasChar_;
        } else if (entry_->flags & XGE_GLYPH_HAS_CLUSTER) {
            // The cluster's first character stands for all its glyphs. With 3 code units, a
            // character above U+FFFF uses two and the next one the third.
            for (int32_t units = entry_->clusterCodeUnits; units > 0;) {
                uint32_t c;
                const int r = Take(&c);
                if (r < 0) return kBadCharacter;
                if (r == 0) break;
                if (!haveChar) cp = c;
                haveChar = true;
                units -= c >= 0x10000 ? 2 : 1;
            }
            clusterLeft_ = entry_->clusterGlyphs > 1 ? entry_->clusterGlyphs - 1 : 0;
            clusterChar_ = cp;
            clusterHasChar_ = haveChar;
        } else {
            const int r = Take(&cp);
            if (r < 0) return kBadCharacter;
            haveChar = r > 0;
        }
        if (entry_->flags & XGE_GLYPH_HAS_INDEX) {
            *glyph = entry_->index;
            return kGlyph;
        }
        if (!haveChar) return kEnd;
    } else {
        const int r = Take(&cp);
        if (r <= 0) return r < 0 ? kBadCharacter : kEnd;
    }
    if (!engine_ || engine_->MapUTF8ToIndex(cp, glyph)) return kBadCharacter;
    return kGlyph;
}

_XGE_POINT_FIXED XGE_GlyphWalk::Offset(const _XGE_MATRIX_REAL& m) const {
    if (!entry_ || !(entry_->flags & (XGE_GLYPH_HAS_UOFFSET | XGE_GLYPH_HAS_VOFFSET))) return {0, 0};
    const double em = engine_->currentSize;
    double u = (entry_->flags & XGE_GLYPH_HAS_UOFFSET) ? em * entry_->uOffset / 100.0 : 0.0;
    // Negated because vOffset points up and device y down: at em 20, a vOffset of 25 gives -5
    // pixels.
    const double v = (entry_->flags & XGE_GLYPH_HAS_VOFFSET) ? -em * entry_->vOffset / 100.0 : 0.0;
    if (engine_->rightToLeft) u = -u;
    return {fixed_from_real(u * m.m11 + v * m.m21), fixed_from_real(u * m.m12 + v * m.m22)};
}

void XGE_GlyphWalk::Advance(const _XGE_MATRIX_REAL& m, int sx, int sy, int64_t* penX, int64_t* penY) const {
    if (entry_ && (entry_->flags & XGE_GLYPH_HAS_ADVANCE)) {
        double a = engine_->currentSize * entry_->advance / 100.0;
        if (engine_->rightToLeft) a = -a;
        *penX += fixed_from_real(a * m.m11);
        *penY += fixed_from_real(a * m.m12);
        return;
    }
    *penX += sx * int64_t(engine_->lastGlyph.advanceX);
    *penY += sy * int64_t(engine_->lastGlyph.advanceY);
}
