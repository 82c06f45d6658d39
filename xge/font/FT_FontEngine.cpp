/*
 * Turns glyph indices into bitmaps, path outlines and text boxes through FreeType, for one current
 * face at a time. SetFace opens a font part through a stream and returns that stream as the handle
 * RemoveFaceObject later frees. A load runs in a fixed order: SetFontTransform builds matrices
 * from the current transform, style and direction, LoadSlot loads and emboldens, RecordSlot copies
 * the slot into lastGlyph. Bitmaps and boxes try the cache first, while outlines are loaded afresh
 * because they need the slot's points. lastGlyph is shared, so its values belong to the latest
 * glyph.
 */
#include "font/FT_FontEngine.h"

#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_BITMAP_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "font/XGE_GlyphWalk.h"
#include "geometry/XGE_PathGeometry.h"
#include "io/XGE_UriSource.h"

namespace {

// Faces are sized at six times 96 dpi; glyph transforms scale back by 1/6.
constexpr FT_UInt kFaceDpi = 576;
constexpr float kScaleBack = 1.0f / 6.0f;
// Sideways shift per unit of height: with y pointing down, a point 8 pixels above the baseline
// moves right by 3.
constexpr float kItalicShear = 0.375f;

// Preferred character maps, best first.
constexpr FT_Encoding kEncodings[] = {
    FT_ENCODING_UNICODE, FT_ENCODING_WANSUNG,  FT_ENCODING_BIG5,        FT_ENCODING_PRC,
    FT_ENCODING_SJIS,    FT_ENCODING_SJIS,     FT_ENCODING_MS_SYMBOL,   FT_ENCODING_APPLE_ROMAN,
};

// Font parts up to this size are read into memory once and FreeType reads
// them there; larger ones are read through the stream callbacks.
constexpr unsigned long kMemoryFontBytes = 64ul << 20;

// State behind one FT_Stream, reached through its descriptor. It outlives FreeType's closing of
// the stream, which drops just the source, so a second open can still use the key and the memory
// copy.
struct StreamContext {
    uint8_t key[32];
    // Makes ReadStream undo the XOR on the first 32 bytes. A part held in memory is decoded in
    // place and bypasses ReadStream, so it is not decoded twice.
    bool deobfuscate;
    XGE_UriSource* source;
    uint8_t* memory;  // the whole part, or null
};

StreamContext* Context(FT_Stream stream) { return static_cast<StreamContext*>(stream->descriptor.pointer); }

// Symmetric, so that negating a result cannot overflow.
int32_t Saturate(double v) {
    // Negated because comparisons with NaN are false, which sends NaN to the lower limit instead
    // of into an undefined cast.
    if (!(v > -2147483647.0)) return -INT32_MAX;  // also NaN
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// v in pixels to 16.16, rounded.
int32_t ToFixed(double v) { return Saturate(std::floor(v * 65536.0 + 0.5)); }

// 26.6 to 16.16.
int32_t Fixed26To16(FT_Pos v) { return Saturate(static_cast<double>(v) * 1024.0); }

// Refuses a value that does not fit instead of saturating, since a clipped coefficient would
// distort the glyph: 1.5 gives 98304, while 40000 fails.
bool ToFtFixed(double v, FT_Fixed* out) {
    double r = std::floor(v * 65536.0 + 0.5);
    if (!(r >= -2147483647.0 && r <= 2147483647.0)) return false;
    *out = static_cast<FT_Fixed>(r);
    return true;
}

// FreeType's read callback. With a count of 0 the result is an error code; otherwise it is the
// number of bytes delivered, and a short count signals failure.
unsigned long ReadStream(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
    StreamContext* ctx = Context(stream);
    XGE_UriSource* src = ctx ? ctx->source : nullptr;
    if (count == 0) {  // a seek: 0 is success
        if (!src || offset > stream->size) return 1;
        src->Reset();
        if (offset) src->Skip(static_cast<uint32_t>(offset));
        return 0;
    }
    if (!src || !buffer || offset >= stream->size) return 0;
    // Reading on from the current position needs no seek; another offset is reached by rewinding
    // and skipping forward, even when it lies ahead.
    if (src->GetPosition() != offset) {
        if (src->Reset() != XGE_STATUS_SUCCESS) return 0;
        if (offset && src->Skip(static_cast<uint32_t>(offset)) != XGE_STATUS_SUCCESS) return 0;
    }
    unsigned long want = std::min<unsigned long>(count, stream->size - offset);
    unsigned long got = 0;
    // FillBuffer may deliver less than asked, so the loop goes on until the range is full, a call
    // fails or nothing arrives.
    while (got < want) {
        uint32_t n = 0;
        if (src->FillBuffer(buffer + got, static_cast<uint32_t>(want - got), &n) != XGE_STATUS_SUCCESS || n == 0)
            break;
        got += n;
    }
    // The key covers bytes 0 to 31 of the part, not of this buffer: 10 bytes read at offset 30
    // change buffer[0] and buffer[1], with key[30] and key[31].
    if (ctx->deobfuscate)
        for (unsigned long i = 0; i < got && offset + i < 32; ++i) buffer[i] ^= ctx->key[offset + i];
    return got;
}

// FreeType calls this when the face is done and also after a failed open. Clearing the pointer
// keeps FreeStream from deleting the source twice and tells SetFace to make a new one.
void CloseStream(FT_Stream stream) {
    if (StreamContext* ctx = Context(stream)) {
        delete ctx->source;
        ctx->source = nullptr;
    }
}

// 0 when a source for the stream's path name was made.
int InitStream(FT_Stream stream, StreamContext* ctx) {
    // The path name must already be set in the stream. SetFace may come here again for its second
    // attempt, so the position is reset too.
    XGE_UriSource* src = CreateUriSource(static_cast<const char*>(stream->pathname.pointer));
    if (!src) return XGE_STATUS_REFUSED;
    ctx->source = src;
    stream->size = src->Size();
    stream->pos = 0;
    return 0;
}

// Reads the whole part into memory for FreeType to read directly; the stream
// stays on its callbacks when the part is large or cannot be read whole.
void ReadIntoMemory(FT_Stream stream, StreamContext* ctx) {
    XGE_UriSource* src = ctx->source;
    const unsigned long size = stream->size;
    if (!src || size == 0 || size > kMemoryFontBytes) return;
    auto* buf = static_cast<uint8_t*>(std::malloc(size));
    if (!buf) return;
    unsigned long got = 0;
    if (src->Reset() == XGE_STATUS_SUCCESS) {
        while (got < size) {
            uint32_t n = 0;
            if (src->FillBuffer(buf + got, static_cast<uint32_t>(size - got), &n) != XGE_STATUS_SUCCESS || n == 0)
                break;
            got += n;
        }
    }
    // Rewinds so that callback reads start from the beginning if the copy fell short.
    src->Reset();
    if (got != size) {
        std::free(buf);
        return;
    }
    // With read null, FreeType takes its bytes straight from base. The buffer must therefore last
    // as long as the face, so the context owns it and FreeStream frees it.
    ctx->memory = buf;
    stream->base = buf;
    stream->read = nullptr;
    stream->pos = 0;
}

// The face must be done first, because closing it still goes through this stream and its context.
void FreeStream(FT_Stream stream) {
    if (!stream) return;
    if (StreamContext* ctx = Context(stream)) {
        delete ctx->source;
        std::free(ctx->memory);
        delete ctx;
    }
    std::free(stream->pathname.pointer);
    delete stream;
}

FT_Error OpenStreamFace(FT_Library library, FT_Stream stream, int faceIndex, FT_Face* face) {
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = stream;
    return FT_Open_Face(library, &args, faceIndex, face);
}

// Clears the six fraction bits, which rounds toward negative infinity: 100 becomes 64 and -10
// becomes -64.
FT_Pos PixelFloor(FT_Pos v) { return v & ~static_cast<FT_Pos>(63); }

// Synthetic bold with this engine's strengths: the strength and advance
// vectors (fractions of the em size E) go through the glyph matrix m.
// Outlines grow by twice the strength's x in both directions; bitmaps by the
// strength rounded down to whole pixels (at least one pixel in x).
void Embolden(FT_Library library, FT_GlyphSlot slot, const FT_Matrix& m, bool italic) {
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE && slot->format != FT_GLYPH_FORMAT_BITMAP) return;
    const FT_Face face = slot->face;
    // The em in 26.6 at the face's sixfold scale: for 16 pixels, 96 * 64 = 6144. An upright
    // outline gets 6144 / 55 = 111, which a matrix of 1/6 brings to about 19, under a third of a
    // pixel.
    const FT_Pos em = FT_MulFix(face->units_per_EM, face->size->metrics.y_scale);
    const bool outline = slot->format == FT_GLYPH_FORMAT_OUTLINE;
    FT_Vector strength;
    if (outline)
        strength = italic ? FT_Vector{em / 104, em / 76} : FT_Vector{em / 55, em / 55};
    else
        strength = italic ? FT_Vector{em / 82, em / 60} : FT_Vector{em / 60, em / 60};
    FT_Vector advance = italic ? FT_Vector{em / 69, em / 69} : FT_Vector{em / 50, 0};
    FT_Vector_Transform(&strength, &m);
    FT_Vector_Transform(&advance, &m);

    FT_Pos xGrow, yGrow;
    if (outline) {
        // A failure leaves before the metrics change, so they keep describing the outline as
        // loaded.
        if (FT_Outline_EmboldenXY(&slot->outline, strength.x, strength.x)) return;
        xGrow = yGrow = 2 * strength.x;
    } else {
        // Bitmaps grow by whole pixels. For the same 16 pixel em, the upright strength 6144 / 60 =
        // 102 shrinks to 17, rounds down to 0 and is raised to 64, one pixel.
        if (italic)
            xGrow = strength.x > 63 ? PixelFloor(strength.x) : 64;
        else if ((xGrow = PixelFloor(std::abs(strength.x))) == 0)
            xGrow = 64;
        // Height has no such minimum, so small text gets wider without getting taller.
        yGrow = PixelFloor(strength.y);
        // An empty bitmap has nothing to widen, but its metrics still grow.
        if (slot->bitmap.buffer &&
            (FT_GlyphSlot_Own_Bitmap(slot) || FT_Bitmap_Embolden(library, &slot->bitmap, xGrow, yGrow)))
            return;
    }
    // An axis without advance stays at zero, so the italic vector, which has a y part, cannot make
    // a horizontal line drift.
    if (slot->advance.x) slot->advance.x += advance.x;
    if (slot->advance.y) slot->advance.y += advance.y;
    FT_Glyph_Metrics& mt = slot->metrics;
    mt.width += xGrow;
    mt.horiAdvance += xGrow;
    mt.height += yGrow;
    mt.horiBearingY += yGrow;
    mt.vertBearingY += yGrow;
    mt.vertAdvance += yGrow;
    mt.vertBearingX -= xGrow / 2;
    if (!italic) mt.horiBearingX += xGrow;
    if (!outline) {
        slot->bitmap_top += static_cast<FT_Int>(yGrow / 64);
        // The bitmap widens to the right; half of it goes back left, so that
        // the glyph stays centred on its outline, as emboldened outlines do.
        slot->bitmap_left -= static_cast<FT_Int>((xGrow / 64 + 1) / 2);
    }
}

void xge_GlyphSlot_Embolden(FT_Library library, FT_GlyphSlot slot, const FT_Matrix& m) {
    Embolden(library, slot, m, false);
}

void xge_GlyphSlot_Embolden_Italic(FT_Library library, FT_GlyphSlot slot, const FT_Matrix& m) {
    Embolden(library, slot, m, true);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Outline decomposition into path geometry: 26.6 points (y up) placed at an
// origin in 26.6 device space (y down).
struct OutlineSink {
    XGE_PathGeometry* path;
    int64_t ox, oy;
    FT_Vector last;

    // Flips y while placing the point: with the origin at (640, 640), the outline point (64, 128)
    // lands at (11, 8) in pixels.
    _XGE_POINT_REAL Map(int64_t x, int64_t y) const {
        return {static_cast<float>(ox + x) / 64.0f, static_cast<float>(oy - y) / 64.0f};
    }
    // A nonzero result becomes 1, which makes FT_Outline_Decompose stop and report failure.
    int Add(XGE_PATH_OP op, const _XGE_POINT_REAL* p, int n) { return path->Add(op, p, n) ? 1 : 0; }
};

int MoveTo(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    // FreeType passes a curve's control and end points but not its start, so the callbacks keep
    // the current point here for ConicTo.
    s->last = *to;
    _XGE_POINT_REAL p = s->Map(to->x, to->y);
    return s->Add(XGE_OP_MOVE, &p, 1);
}

int LineTo(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    s->last = *to;
    _XGE_POINT_REAL p = s->Map(to->x, to->y);
    return s->Add(XGE_OP_LINE, &p, 1);
}

// A quadratic (p0, p1, p2) as the cubic with controls p0 + 2(p1 - p0)/3 and
// that plus (p2 - p0)/3, in integer 26.6.
int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    const int64_t x0 = s->last.x, y0 = s->last.y;
    // From (0, 0) with control (30, 60) to (60, 0), the cubic's controls come out as (20, 40) and
    // (40, 40). Using 64 bits keeps the doubling from overflowing.
    const int64_t c1x = x0 + 2 * (static_cast<int64_t>(control->x) - x0) / 3;
    const int64_t c1y = y0 + 2 * (static_cast<int64_t>(control->y) - y0) / 3;
    const int64_t c2x = c1x + (static_cast<int64_t>(to->x) - x0) / 3;
    const int64_t c2y = c1y + (static_cast<int64_t>(to->y) - y0) / 3;
    _XGE_POINT_REAL p[3] = {s->Map(c1x, c1y), s->Map(c2x, c2y), s->Map(to->x, to->y)};
    s->last = *to;
    return s->Add(XGE_OP_CUBIC_CONVERTED, p, 3);
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    _XGE_POINT_REAL p[3] = {s->Map(c1->x, c1->y), s->Map(c2->x, c2->y), s->Map(to->x, to->y)};
    s->last = *to;
    return s->Add(XGE_OP_CUBIC, p, 3);
}

// Box coordinates stay where negating or adding a glyph box cannot overflow.
int32_t ClampBox(int64_t v) { return int32_t(std::min<int64_t>(std::max<int64_t>(v, -0x3fffffff), 0x3fffffff)); }

// Half-open, so boxes that only touch do not overlap.
bool Inside(int32_t x, int32_t y, const int32_t b[4]) { return x >= b[0] && x < b[2] && y >= b[1] && y < b[3]; }

// Tests the corners of a against b, one way. GetTextBBox asks both ways, because a box that
// encloses another has none of its own corners inside it.
bool CornerInside(const int32_t a[4], const int32_t b[4]) {
    return Inside(a[0], a[1], b) || Inside(a[2], a[1], b) || Inside(a[0], a[3], b) || Inside(a[2], a[3], b);
}

}  // namespace

FT_FontEngine::FT_FontEngine() {
    // A null library_ marks the failed start; SetFace then refuses to open fonts.
    if (FT_Init_FreeType(&library_)) library_ = nullptr;
}

FT_FontEngine::~FT_FontEngine() {
    // Faces should be removed through RemoveFaceObject before this point: FT_Done_FreeType
    // destroys faces still open, but their stream records and contexts are not freed here.
    DeleteFontCache();
    if (library_) FT_Done_FreeType(library_);
}

// Returns null when memory runs out or FreeType does not start; otherwise the caller owns the
// engine.
XGE_FontEngine* InitFontEngine(const XGE_FontRenderOptions* options) {
    auto* engine = new (std::nothrow) FT_FontEngine();
    if (engine && !engine->IsReady()) {
        delete engine;
        return nullptr;
    }
    if (engine) engine->SetRenderOptions(options);
    return engine;
}

// Switches to a face that is already open. Size, style and direction fields keep their values, and
// the name is ignored.
XGE_STATUS FT_FontEngine::SetFace(void* face, const char*) {
    face_ = static_cast<FT_Face>(face);
    return XGE_STATUS_SUCCESS;
}

// handle is the stream SetFace returned for this face. The order matters: FT_Done_Face calls
// CloseStream, which still reads the stream that FreeStream then releases.
XGE_STATUS FT_FontEngine::RemoveFaceObject(void* face, void* handle) {
    if (face == face_) face_ = nullptr;
    if (face) FT_Done_Face(static_cast<FT_Face>(face));
    FreeStream(static_cast<FT_Stream>(handle));
    return XGE_STATUS_SUCCESS;
}

// Reads the key from a part name that is a GUID plus extension. Returns false for other names,
// with key left untouched.
bool FT_FontEngine::ObfuscationKey(const char* uri, uint8_t key[32]) {
    if (!uri) return false;
    const char* name = uri;
    for (const char* p = uri; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    // GUID (36 characters), a dot and at least one character of extension.
    if (std::strlen(name) < 38 || name[36] != '.') return false;
    uint8_t bytes[16];
    int digits = 0;
    for (int i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (name[i] != '-') return false;
            continue;
        }
        int v = HexValue(name[i]);
        if (v < 0) return false;
        if (digits % 2 == 0)
            bytes[digits / 2] = static_cast<uint8_t>(v << 4);
        else
            bytes[digits / 2] |= static_cast<uint8_t>(v);
        ++digits;
    }
    // The 16 bytes go in reversed and twice: the first pair of hex digits lands in key[15] and
    // key[31], the last pair in key[0] and key[16].
    for (int i = 0; i < 16; ++i) key[15 - i] = key[31 - i] = bytes[i];
    return true;
}

// Opens a face, makes it current and returns its stream as the handle to keep for
// RemoveFaceObject. On failure it returns null with no current face, though the size, style and
// direction fields have already changed.
void* FT_FontEngine::SetFace(const char* name, float size, XGE_FONTSTYLE style, int faceIndex, uint32_t flags) {
    face_ = nullptr;
    currentSize = size;
    currentStyle = style;
    sideways = (flags & XGE_FACE_SIDEWAYS) ? 1 : 0;
    rightToLeft = (flags & XGE_FACE_RIGHT_TO_LEFT) ? 1 : 0;
    if (!library_ || !name || faceIndex < 0) return nullptr;
    // Height in 26.6 points of the em size, which is in pixels at 96 dpi.
    const double height = std::floor(static_cast<double>(size) / 96.0 * 72.0 * 64.0 + 0.5);
    // A size of 16 gives 768, or 12 points, which at 576 dpi makes an em of 96 pixels. The negated
    // test also turns NaN away before the cast.
    if (!(height >= 1.0 && height <= 2147483647.0)) return nullptr;

    auto* stream = new (std::nothrow) FT_StreamRec();
    auto* ctx = new (std::nothrow) StreamContext();
    char* uri = strdup(name);
    if (!stream || !ctx || !uri) {
        delete stream;
        delete ctx;
        std::free(uri);
        return nullptr;
    }
    stream->descriptor.pointer = ctx;
    stream->pathname.pointer = uri;
    stream->read = ReadStream;
    stream->close = CloseStream;
    if (InitStream(stream, ctx)) {
        FreeStream(stream);
        return nullptr;
    }
    ReadIntoMemory(stream, ctx);

    FT_Face face = nullptr;
    FT_Error err = OpenStreamFace(library_, stream, faceIndex, &face);
    // The part is first tried as it stands, so a plain font with a GUID name opens normally. Just
    // errors that mean unrecognisable data lead to the key; running out of memory, for one, does
    // not.
    const bool notAFont = err == FT_Err_Unknown_File_Format || err == FT_Err_Invalid_File_Format ||
                          err == FT_Err_Invalid_Argument || err == FT_Err_Invalid_Table;
    if (notAFont && ObfuscationKey(uri, ctx->key)) {
        ctx->deobfuscate = true;
        // FreeType closes the stream after a failed open; reopen the source from the start.
        if (ctx->memory) {
            // Decodes the copy in place, since FreeType reads it without passing through
            // ReadStream.
            for (unsigned long i = 0; i < 32 && i < stream->size; ++i) ctx->memory[i] ^= ctx->key[i];
            stream->pos = 0;
        } else if (ctx->source) {
            ctx->source->Reset();
            stream->pos = 0;
        } else if (InitStream(stream, ctx)) {
            FreeStream(stream);
            return nullptr;
        }
        face = nullptr;
        err = OpenStreamFace(library_, stream, faceIndex, &face);
    }
    bool ok = !err && face;
    // A width of 0 tells FreeType to use the height for both.
    if (ok) ok = !FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(height), kFaceDpi, kFaceDpi);
    if (ok) ok = face->num_charmaps > 0;
    if (ok) {
        // The outer loop runs over encodings, so preference beats the order of maps in the face: a
        // Unicode map listed last still wins over a Roman one listed first. Without a match, the
        // last map is taken.
        FT_CharMap chosen = nullptr;
        for (FT_Encoding enc : kEncodings) {
            for (int i = 0; i < face->num_charmaps && !chosen; ++i)
                if (face->charmaps[i]->encoding == enc) chosen = face->charmaps[i];
            if (chosen) break;
        }
        if (!chosen) chosen = face->charmaps[face->num_charmaps - 1];
        ok = !FT_Set_Charmap(face, chosen);
    }
    if (!ok) {
        // The face goes before its stream, as in RemoveFaceObject.
        if (face && !err) FT_Done_Face(face);
        FreeStream(stream);
        return nullptr;
    }
    face_ = face;
    return stream;
}

// Fills three matrices: glyph with the style shear and sideways turn, ft with these plus the 1/6
// scale for FreeType, and position with the scale alone, for metrics. Returns false when an ft
// coefficient does not fit 16.16.
bool FT_FontEngine::SetFontTransform(GlyphTransform* out) const {
    _XGE_MATRIX_REAL g = currentTransform;
    if (currentStyle == XGE_FONTSTYLE_ITALIC || currentStyle == XGE_FONTSTYLE_BOLD_ITALIC) {
        const _XGE_MATRIX_REAL shear = {1.0f, 0.0f, -kItalicShear, 1.0f, 0.0f, 0.0f};
        ConcatMatrix(&g, &shear, &g);
    }
    if (sideways) {
        // A quarter turn counterclockwise on the page: x runs up and y runs to the right.
        const _XGE_MATRIX_REAL rotate = {0.0f, -1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
        ConcatMatrix(&g, &rotate, &g);
    }
    const _XGE_MATRIX_REAL scale = {kScaleBack, 0.0f, 0.0f, kScaleBack, 0.0f, 0.0f};
    _XGE_MATRIX_REAL f;
    ConcatMatrix(&g, &scale, &f);
    ConcatMatrix(&currentTransform, &scale, &out->position);
    out->glyph = g;
    // FreeType's y axis points up: conjugate by the flip.
    return ToFtFixed(f.m11, &out->ft.xx) && ToFtFixed(-f.m21, &out->ft.xy) && ToFtFixed(-f.m12, &out->ft.yx) &&
           ToFtFixed(f.m22, &out->ft.yy);
}

// Leaves the glyph in the face's slot, where the next load replaces it. With FT_LOAD_RENDER the
// slot already holds a bitmap when it is emboldened, otherwise an outline.
FT_Error FT_FontEngine::LoadSlot(uint32_t glyph, FT_Int32 loadFlags, const GlyphTransform& t, int phaseX) {
    FT_Matrix m = t.ft;
    // Phase 3 gives 48 / 64, a shift of 0.75 pixel to the right.
    FT_Vector delta = {phaseX * 16, 0};  // quarter pixels in 26.6
    FT_Set_Transform(face_, &m, phaseX ? &delta : nullptr);
    // Unhinted, so that advances keep the positions the font gives.
    FT_Error err = FT_Load_Glyph(face_, glyph, loadFlags | FT_LOAD_NO_HINTING);
    if (err) return err;
    if (currentStyle == XGE_FONTSTYLE_BOLD_ITALIC)
        xge_GlyphSlot_Embolden_Italic(library_, face_->glyph, t.ft);
    else if (currentStyle == XGE_FONTSTYLE_BOLD)
        xge_GlyphSlot_Embolden(library_, face_->glyph, t.ft);
    return 0;
}

// Copies the slot into lastGlyph and derives the run offsets. FreeType transforms the outline and
// advance but not the metrics, so metrics pass through position: an advance of 48 at the sixfold
// size becomes 8 pixels at scale 1.
void FT_FontEngine::RecordSlot(const GlyphTransform& t) {
    const FT_GlyphSlot s = face_->glyph;
    const FT_Bitmap& b = s->bitmap;
    XGE_GlyphInfo& g = lastGlyph;
    const bool bitmap = s->format == FT_GLYPH_FORMAT_BITMAP && b.buffer && b.pitch > 0;
    g.width = bitmap ? static_cast<int32_t>(b.width) : 0;
    g.rows = bitmap ? static_cast<int32_t>(b.rows) : 0;
    g.bytesPerRow = bitmap ? b.pitch : 0;  // FreeType's pitch: emboldening may change it
    // Borrowed from the slot, so the pointer holds until the next load on this face.
    g.bitmap = bitmap ? b.buffer : nullptr;
    g.monochrome = b.pixel_mode == FT_PIXEL_MODE_MONO ? 1 : 0;
    g.left = s->bitmap_left;
    g.top = s->bitmap_top;
    g.advanceX = Fixed26To16(s->advance.x);
    g.advanceY = Fixed26To16(s->advance.y);
    g.horiBearingX = Fixed26To16(s->metrics.horiBearingX);
    g.horiBearingY = Fixed26To16(s->metrics.horiBearingY);
    g.vertBearingX = Fixed26To16(s->metrics.vertBearingX);
    g.vertBearingY = Fixed26To16(s->metrics.vertBearingY);
    g.metricWidth = Fixed26To16(s->metrics.width);
    g.vertAdvance = Fixed26To16(s->metrics.vertAdvance);

    if (s->format == FT_GLYPH_FORMAT_BITMAP) {
        // Boxes are in whole pixels with y up: a top of 10 and 12 rows span -2 to 10.
        g.bbox[0] = s->bitmap_left;
        g.bbox[1] = s->bitmap_top - static_cast<int32_t>(b.rows);
        g.bbox[2] = s->bitmap_left + static_cast<int32_t>(b.width);
        g.bbox[3] = s->bitmap_top;
    } else {
        g.bbox[0] = g.bbox[1] = g.bbox[2] = g.bbox[3] = 0;
        // An unrendered outline is measured through a copy, rounded outward to whole pixels. If
        // the copy fails, the box stays empty.
        FT_Glyph copy = nullptr;
        if (!FT_Get_Glyph(s, &copy)) {
            FT_BBox box;
            FT_Glyph_Get_CBox(copy, FT_GLYPH_BBOX_PIXELS, &box);
            g.bbox[0] = static_cast<int32_t>(box.xMin);
            g.bbox[1] = static_cast<int32_t>(box.yMin);
            g.bbox[2] = static_cast<int32_t>(box.xMax);
            g.bbox[3] = static_cast<int32_t>(box.yMax);
            FT_Done_Glyph(copy);
        }
    }

    const _XGE_MATRIX_REAL& p = t.position;
    const double bearingX = s->metrics.horiBearingX / 64.0;
    const double width = s->metrics.width / 64.0;
    if (sideways) {
        // The glyph turns about the ascender: its top meets the run's baseline.
        const double tv = face_->size->metrics.ascender / 64.0;
        const double h = bearingX + width / 2.0;
        double rx = tv * p.m11, ry = tv * p.m12;
        double gx = h * p.m21, gy = h * p.m22;
        if (currentStyle == XGE_FONTSTYLE_ITALIC || currentStyle == XGE_FONTSTYLE_BOLD_ITALIC) {
            // Applies the italic shear to the centring offset as well: h = 8 adds -3 along the x
            // axis, so the offset follows the slanted glyph.
            gx -= kItalicShear * h * p.m11;
            gy -= kItalicShear * h * p.m12;
        }
        if (currentStyle == XGE_FONTSTYLE_BOLD || currentStyle == XGE_FONTSTYLE_BOLD_ITALIC) {
            rx -= 0.08 * h * p.m11 + 0.04 * h * p.m21;
            ry -= 0.08 * h * p.m12 + 0.04 * h * p.m22;
        }
        g.vertOriginRun = {ToFixed(rx), ToFixed(ry)};
        g.vertOriginGlyph = {ToFixed(gx), ToFixed(gy)};
    } else {
        g.vertOriginGlyph = {0, 0};
    }
    if (rightToLeft) {
        // The pen moves left in right-to-left runs; rtlOffset is what LoadGlyphOutline subtracts
        // to place the glyph before the pen.
        g.advanceX = -g.advanceX;
        // The glyph's advance box ends at the pen.
        const double advance = s->metrics.horiAdvance / 64.0;
        g.rtlOffset = {ToFixed(advance * p.m11), ToFixed(advance * p.m12)};
    } else {
        g.rtlOffset = {0, 0};
    }
}

// Leaves the result in lastGlyph, from the cache or a fresh load.
XGE_STATUS FT_FontEngine::LoadGlyphBitmap(uint32_t glyph, int monochromeHint) {
    if (!face_) return XGE_STATUS_REFUSED;
    // The hint counts just for big enough text. Of the options, monochromeText is tested last and
    // so wins over antiAliasText.
    bool mono = monochromeHint && currentTransform.m22 >= 6.25f && currentSize > 10.0f;
    if (options_ && options_->antiAliasText) mono = false;
    if (options_ && options_->monochromeText) mono = true;
    GlyphTransform t;
    if (!SetFontTransform(&t)) return XGE_STATUS_REFUSED;
    const bool large = currentSize * std::max(t.glyph.m11, t.glyph.m22) > kLargeGlyphPixels;
    // Large glyphs are drawn in monochrome and bypass the cache both ways, so they do not fill it.
    if (large) mono = true;
    const XGE_GLYPH_TYPE type = mono ? XGE_GLYPH_MONOCHROME : XGE_GLYPH_ANTIALIASED;
    // Each x phase of a glyph is a bitmap of its own (glyph indices fit 16 bits).
    const int phase = subpixelX & 3;
    // Glyph 36 at phase 2 gets the key 0x02000024, apart from the same glyph at phase 0.
    const uint32_t key = glyph | uint32_t(phase) << 24;
    if (!large && LoadCachedBitmap(key, type, 1)) return XGE_STATUS_SUCCESS;

    FT_Int32 flags = FT_LOAD_RENDER | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH;
    if (mono) flags |= FT_LOAD_MONOCHROME;
    if (sideways) flags |= FT_LOAD_VERTICAL_LAYOUT;
    FT_Error err = LoadSlot(glyph, flags, t, phase);
    // A broken outline does not refuse the glyph, so one bad glyph does not stop the run.
    if (err && err != FT_Err_Invalid_Outline) return XGE_STATUS_REFUSED;
    RecordSlot(t);
    if (!large) CacheBitmap(key, type, 1);
    return XGE_STATUS_SUCCESS;
}

// Appends the glyph's outline to path, with origin in 16.16 device space. lastGlyph is filled on
// the way, before the offsets below are read from it.
XGE_STATUS FT_FontEngine::LoadGlyphOutline(uint32_t glyph, _XGE_POINT_FIXED origin, XGE_PathGeometry* path,
                                           int first) {
    if (!face_ || !path) return XGE_STATUS_REFUSED;
    GlyphTransform t;
    if (!SetFontTransform(&t)) return XGE_STATUS_REFUSED;
    FT_Int32 flags = FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH;
    if (sideways) flags |= FT_LOAD_VERTICAL_LAYOUT;
    // A slot that holds no outline, such as a bitmap, is refused, since there are no points to
    // decompose.
    if (LoadSlot(glyph, flags, t) || face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return XGE_STATUS_REFUSED;
    RecordSlot(t);

    // The origin carries the run's translation, so the outline itself is not offset.
    OutlineSink sink{path, origin.x >> 10, origin.y >> 10, {0, 0}};
    if (rightToLeft) {
        // Shifting by 10 takes 16.16 to 26.6: one pixel, 65536, becomes 64.
        sink.ox -= lastGlyph.rtlOffset.x >> 10;
        sink.oy -= lastGlyph.rtlOffset.y >> 10;
    }
    if (sideways) {
        // The run's offset moves along the baseline for the first glyph only.
        const int64_t runX = first ? lastGlyph.vertOriginRun.x : 0;
        sink.ox += (runX + lastGlyph.vertOriginGlyph.x) >> 10;
        sink.oy += (static_cast<int64_t>(lastGlyph.vertOriginRun.y) + lastGlyph.vertOriginGlyph.y) >> 10;
    }
    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    // The slot is already transformed and emboldened here, so the path receives the final shape.
    if (FT_Outline_Decompose(&face_->glyph->outline, &funcs, &sink)) return XGE_STATUS_REFUSED;
    return XGE_STATUS_SUCCESS;
}

// Walks the run, joining the glyph boxes into one in pixels with y up, and notes overlaps in
// glyphOverlap. positions needs room for two values per glyph of capacity. On a refusal or an
// unmapped character, box and count are not written.
XGE_STATUS FT_FontEngine::GetTextBBox(const char* text, const tag_GlyphIndices* indices, int32_t box[4],
                                      int32_t* count, int32_t* positions, int32_t capacity, int renderFlag) {
    glyphOverlap = 0;
    if (!face_) return XGE_STATUS_REFUSED;
    GlyphTransform t;
    if (!SetFontTransform(&t)) return XGE_STATUS_REFUSED;
    FT_Int32 flags = FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH;
    if (renderFlag) flags |= FT_LOAD_RENDER;
    if (sideways) flags |= FT_LOAD_VERTICAL_LAYOUT;

    const _XGE_MATRIX_REAL m = currentTransform;
    XGE_GlyphWalk walk(this, text, indices);
    // Starts inverted so that the first glyph sets every side; a run without glyphs returns these
    // values as they are.
    int32_t run[4] = {32000, 32000, -32000, -32000};
    int64_t penX = 0, penY = 0;  // 16.16, y down
    int32_t n = 0;
    for (;;) {
        uint32_t glyph = 0;
        const int step = walk.Next(&glyph);
        if (step == XGE_GlyphWalk::kBadCharacter) return XGE_STATUS_UNMAPPED_CHARACTER;
        if (step == XGE_GlyphWalk::kEnd) break;
        if (positions) {
            // A full array ends the walk early, and box and count then cover just the glyphs
            // placed so far.
            if (n >= capacity) break;
            positions[2 * n] = XGE_PenCoordinate(penX);
            positions[2 * n + 1] = XGE_PenCoordinate(penY);
        }
        const _XGE_POINT_FIXED off = walk.Offset(m);

        // Either kind of cached bitmap will do, since the box is what is needed.
        if (!LoadCachedBitmap(glyph, XGE_GLYPH_ANTIALIASED, 0) && !LoadCachedBitmap(glyph, XGE_GLYPH_MONOCHROME, 0)) {
            FT_Error err = LoadSlot(glyph, flags, t);
            if (err && err != FT_Err_Invalid_Outline) return XGE_STATUS_REFUSED;
            RecordSlot(t);
            CacheBitmap(glyph, XGE_GLYPH_ANTIALIASED, 0);
        }
        const int32_t gx = static_cast<int32_t>(XGE_PenCoordinate(penX + off.x) >> 16);
        const int32_t gy = -static_cast<int32_t>(XGE_PenCoordinate(penY + off.y) >> 16);  // y up
        const int32_t b[4] = {ClampBox(int64_t(lastGlyph.bbox[0]) + gx), ClampBox(int64_t(lastGlyph.bbox[1]) + gy),
                              ClampBox(int64_t(lastGlyph.bbox[2]) + gx), ClampBox(int64_t(lastGlyph.bbox[3]) + gy)};
        // The comparison is with the joined box of the earlier glyphs, not with each of them, so a
        // glyph inside a gap of that box also counts. The first glyph is skipped, as run is still
        // inverted.
        if (n > 0 && (CornerInside(b, run) || CornerInside(run, b))) glyphOverlap = 1;
        run[0] = std::min(run[0], b[0]);
        run[1] = std::min(run[1], b[1]);
        run[2] = std::max(run[2], b[2]);
        run[3] = std::max(run[3], b[3]);
        ++n;
        // Measurement follows the bitmap walk's signs.
        walk.Advance(m, sideways ? -1 : 1, sideways || rightToLeft ? 1 : -1, &penX, &penY);
    }
    if (box) std::memcpy(box, run, sizeof run);
    if (count) *count = n;
    return XGE_STATUS_SUCCESS;
}

// Looks up one code point, not UTF-8 bytes. Success with an index of 0 means no map has the
// character, so callers must check the index.
XGE_STATUS FT_FontEngine::MapUTF8ToIndex(uint32_t codePoint, uint32_t* index) {
    if (!face_ || !index) return XGE_STATUS_REFUSED;
    *index = FT_Get_Char_Index(face_, codePoint);
    // Tries the face's maps in turn when the selected one has no glyph. The map that finds it
    // stays selected and is asked first next time.
    for (int i = 0; *index == 0 && i < face_->num_charmaps; ++i) {
        FT_CharMap map = face_->charmaps[i];
        if (FT_Set_Charmap(face_, map)) continue;
        *index = FT_Get_Char_Index(face_, codePoint);
        if (*index == 0 && codePoint >= 33 && codePoint <= 127 && map->encoding == FT_ENCODING_APPLE_ROMAN)
            *index = FT_Get_Char_Index(face_, codePoint - 56);
    }
    return XGE_STATUS_SUCCESS;
}

// In pixels of the sixfold face size, not scaled back; normally negative, as FreeType's y points
// up, and 0 without a face.
float FT_FontEngine::GetFontDesender() {
    return face_ && face_->size ? static_cast<float>(face_->size->metrics.descender) / 64.0f : 0.0f;
}
