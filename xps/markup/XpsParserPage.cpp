// FixedPage, Canvas and Glyphs elements, and the brush elements.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "brush/XGE_Brush.h"
#include "color/XGE_ColorProfile.h"
#include "markup/XpsParser.h"
#include "surface/GenericRGB_Surface.h"

namespace {

using P = XpsParser;

// Matches a prefix, not the whole word, and a null s matches nothing. Longer text also matches, so
// where one name begins with another, callers must test the longer one first.
bool Starts(const char* s, const char* prefix) { return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

const ParseTable FixedPageAttrTable[] = {
    {"ContentBox", "f,f,f,f", nullptr},
    {"BleedBox", "f,f,f,f", nullptr},
    {"Height", "f", &P::ProcessHeight},
    {"Width", "f", &P::ProcessWidth},
    {"mc:Ignorable", "s", &P::ProcessIgnore},
    {"mc:ProcessContent", "s", &P::ProcessContent},
    {nullptr, nullptr, nullptr},
};

// Transform, mask, clip and fill go to Defer methods rather than acting at once.
// DeleteGlyphElement later lists them in a fixed order of steps, so the order in which the
// attributes were written does not matter.
const ParseTable GlyphsAttrTable[] = {
    {"StyleSimulations", "s", &P::SetFontSimulation},
    {"FontRenderingEmSize", "f", &P::SetFontRenderingSize},
    {"RenderTransform", "f,f,f,f,f,f", &P::DeferTransformData},
    {"DeviceFontName", "s", nullptr},
    {"UnicodeString", "s", &P::SetUnicodeString},
    {"OpacityMask", "s", &P::DeferOpacityMask},
    {"CaretStops", "s", &P::SetCaretStops},
    {"IsSideways", "s", &P::SetSideways},
    {"BidiLevel", "s", &P::SetBidiLevel},
    {"OriginX", "f", &P::SetFontOriginX},
    {"OriginY", "f", &P::SetFontOriginY},
    {"FontUri", "s", &P::SetFontUri},
    {"Indices", "s", &P::ProcessIndices},
    {"Opacity", "f", &P::ProcessOpacity},
    {"Clip", "s", &P::DeferClipData},
    {"Fill", "s", &P::DeferFillColor},
    {nullptr, nullptr, nullptr},
};

// A page size as "%f": sizes that are not finite or not above 0 count as not given.
float PageSize(const char* text, float fallback) {
    float v;
    // sscanf also accepts "inf" and "nan", hence the finite test. The tests run left to right, so
    // v is read only once it has been set.
    if (!text || std::sscanf(text, "%f", &v) != 1 || !std::isfinite(v) || v <= 0) return fallback;
    return v;
}

}  // namespace

// FlipXY is tested before FlipX because the shorter word is a prefix of it. Null or unknown text
// leaves *mode as the caller set it.
void xpsReadTileMode(const char* v, _XGE_IMAGE_TILE* mode) {
    if (Starts(v, "None")) *mode = XGE_TILE_NONE;
    else if (Starts(v, "Tile")) *mode = XGE_TILE_TILE;
    else if (Starts(v, "FlipXY")) *mode = XGE_TILE_FLIPXY;
    else if (Starts(v, "FlipX")) *mode = XGE_TILE_FLIPX;
    else if (Starts(v, "FlipY")) *mode = XGE_TILE_FLIPY;
}

// The numbers go into a local array first, so text that does not give four of them leaves *r
// unchanged.
bool xpsReadRect(const char* text, _XGE_RECT_REAL* r) {
    float v[4];
    const char* s = text;
    if (!text || XpsParser::xpsProcessRealParms(s, v, 4) != 1) return false;
    *r = {v[0], v[1], v[2], v[3]};
    return true;
}

// FixedPage ---------------------------------------------------------------------------

int XpsParser::ProcessFixedPageAttr(const char* name, const char* value) {
    return xpsProcessAttributes(name, value, FixedPageAttrTable);
}

// The fallback of 816 is 8.5 inches at the 96 units per inch that ProcessFixedPageTag divides by.
// Both scales multiply: a width of 800 with scaleX 0.5 and scale 3 becomes 1200.
int XpsParser::ProcessWidth(const char* value) {
    float w = PageSize(value, 816.0f);
    if (instance && instance->scaleX != 1.0f) w *= instance->scaleX;
    if (instance && instance->scale != 1.0f) w *= instance->scale;
    pageWidth = w;
    return 0;
}

// Works as ProcessWidth does, with scaleY in place of scaleX. The fallback of 1056 is 11 inches.
int XpsParser::ProcessHeight(const char* value) {
    float h = PageSize(value, 1056.0f);
    if (instance && instance->scaleY != 1.0f) h *= instance->scaleY;
    if (instance && instance->scale != 1.0f) h *= instance->scale;
    pageHeight = h;
    return 0;
}

// Builds the page's engine only in the call where after is set, since pageWidth and pageHeight
// have to be known by then. Engine and forward belong to the outermost parser, which the methods
// of nested parsers also reach.
int XpsParser::ProcessFixedPageTag(int after) {
    if (!after) return 0;
    XpsParser* root = Outermost();
    // The forward was built on the engine, so it goes first. Both pointers are nulled because the
    // refusals below return early and would otherwise leave them dangling.
    delete root->forward;
    root->forward = nullptr;
    delete root->engine;
    root->engine = nullptr;
    // PageSize checked the sizes before the scales were applied; the product can still overflow or
    // fall to 0 or below, so it is checked again.
    if (!std::isfinite(pageWidth) || !std::isfinite(pageHeight) || pageWidth <= 0 || pageHeight <= 0) {
        xpsSetFormatError(XGE_STATUS_REFUSED);
        return 0;
    }
    GenericRGB_Surface* out = instance ? instance->surface : nullptr;
    if (out) {
        // The page's pixel block, in 64 bits, against the cap before anything is sized.
        const double w = std::floor(double(out->m_dpiX) * pageWidth / 96.0);
        const double h = std::floor(double(out->m_dpiY) * pageHeight / 96.0);
        const double planes = out->m_pixelFormat == XGE_PIXEL_PLANAR ? 3 : 1;
        // For example, 816 by 1056 at 300 dpi is 2550 by 3300 pixels; with 4 bytes per pixel and
        // one plane that makes 33,660,000 bytes. A planar format counts three times. Doubles keep
        // the product from wrapping as an integer would.
        const double bytes = w * h * double(out->m_bytesPerPixel) * planes;
        // Written as a negated comparison so that a NaN, which compares false with everything, is
        // refused as well.
        if (!(bytes <= double(root->pageCap))) {
            xpsSetFormatError(XGE_STATUS_REFUSED);
            return 0;
        }
        // The old pixels are released before the dimensions change. AllocateSurface runs only when
        // SetDimensions succeeded, and after the device mode has been set.
        out->ReleaseSurface();
        const bool sized = out->SetDimensions(pageWidth, pageHeight) == 0;
        out->SetDevMode(&instance->devMode);
        if (!sized || out->AllocateSurface() != 0) {
            xpsSetFormatError(XGE_STATUS_REFUSED);
            return 0;
        }
    }
    // The surface is passed on only after its allocation succeeded. Without an instance or a
    // surface the engine is still made, with null in their places.
    root->engine = new (std::nothrow)
        XGE(instance ? &instance->engine : nullptr, pageWidth, pageHeight, out ? &out->m_deviceMatrix : nullptr, out, 4, 8);
    if (root->engine) root->forward = new (std::nothrow) XpsEngineForward(root->engine);
    // A failed engine also leaves forward null, so this one test covers both allocations. With
    // callsOverride set, a missing forward is not reported as an error.
    if (!root->forward && !root->callsOverride) xpsSetFormatError(XGE_STATUS_OUT_OF_MEMORY);
    return 0;
}

// Canvas ---------------------------------------------------------------------------------

int XpsParser::ProcessCanvasTag(int after) {
    if (!after) {
        // A dictionary is pushed for each canvas, even one without resources, because
        // ProcessEndCanvas deletes the current one without asking. StartCanvas is answered by
        // EndCanvas in DeleteCanvasElement.
        xpsDictionaryPush(nullptr);
        Calls()->StartCanvas();
    }
    return 0;
}

// Opens a canvas in the engine as ProcessCanvasTag does, but pushes no dictionary.
int XpsParser::ProcessCanvasResourceTag(int after) {
    if (!after) Calls()->StartCanvas();
    return 0;
}

int XpsParser::ProcessCanvasAttr(const char* name, const char* value) { return xpsProcessTagAttribute(name, value); }

// Called with the position of a child: 1 transform, 2 clip, 3 opacity mask, above that content.
// Attributes deferred for earlier positions are applied first, so the engine sees them in this
// fixed order. With Clip and Opacity deferred, a first child at index 4 applies the clip, then the
// opacity, before any content is drawn.
int XpsParser::ProcessCanvasElement(int index) {
    // Below transparent elements the canvas's record lies deeper in the array;
    // elements beyond the array have none.
    StateData* r = nullptr;
    for (int i = *depth; i >= 1 && i < XPS_MAX_ELEMENT_RECORDS && !r; --i) r = Record(i);
    if (!r) return 0;
    // Children may repeat a position but not go back: a clip (2) after content (4) is a format
    // error. Progress stops at 4, so any number of content children can follow one another.
    if (index < r->progress) return XGE_STATUS_FORMAT_ERROR;
    r->progress = index > 3 ? 4 : index;
    // Entry 0 only fills the place so that positions 1 to 4 can be used as indices; the loop
    // starts at 1 and does not read it.
    static const StateData::Slot slots[5] = {StateData::kSlots, StateData::kTransform, StateData::kClip,
                                             StateData::kOpacityMask, StateData::kOpacity};
    for (int pos = 1; pos <= index && pos <= 4; ++pos) {
        if (!r->deferred[slots[pos]]) continue;
        // The same property was given both as an attribute and as a child element, which is an
        // error. Position 4 is exempt, because there the slot holds the opacity and the child is
        // content.
        if (pos == index && pos < 4) return XGE_STATUS_FORMAT_ERROR;
        char* v = r->Take(slots[pos]);
        switch (pos) {
            case 1: ProcessTransformData(v); break;
            case 2: ProcessClipData(v); break;
            // The brush kind must be set before the colour is processed, since InstallBrush uses
            // it to choose between the fill, stroke and opacity brush of the engine.
            case 3: Outermost()->brushKind = XPS_BRUSH_OPACITY_MASK; ProcessBrushColor(v); break;
            default: ProcessOpacity(v); break;
        }
        std::free(v);
    }
    return 0;
}

// Applies what no child caused to be applied, such as the attributes of an empty canvas, starting
// from the progress that ProcessCanvasElement recorded. The steps are numbered like its positions,
// with 0 doing nothing. The canvas is closed after that, and the record is deleted last because
// the deferred values live in it.
int XpsParser::DeleteCanvasElement(int arg) {
    static const uint8_t steps[5] = {kStepNone, kStepTransform, kStepClip, kStepMask, kStepOpacity};
    if (StateData* r = ParentRecord()) ApplyDeferredAtEnd(r, steps, r->progress, arg < 5 ? arg : 5);
    Calls()->EndCanvas();
    DeleteRecord(*depth);
    return 0;
}

// Ends the scope of the dictionary pushed by ProcessCanvasTag; the two must stay paired.
int XpsParser::ProcessEndCanvas() {
    xpsDeleteCurrentDictionary();
    return 0;
}

// Glyphs ------------------------------------------------------------------------------------------

int XpsParser::ProcessGlyphsTag(int after) {
    if (!after) {
        Calls()->StartGlyphs();
        // A brush met inside the element is then installed as the fill, unless something sets
        // another kind first.
        Outermost()->brushKind = XPS_BRUSH_FILL;
    }
    return 0;
}

// Each release matches its allocation: unicode and fontFile are C strings, the other two come from
// new[]. The pointers in data refer to the same blocks and do not own them, so they are not freed
// here.
GlyphsStateData::~GlyphsStateData() {
    delete[] indices;
    std::free(unicode);
    std::free(fontFile);
    delete[] caretStops;
}

// The record goes one level below the current depth, in the slot of the element about to be
// entered, and replaces any record left there. Beyond the array no record is made; the setters
// then find none and ignore their attributes.
void XpsParser::InitGlyphsElement() {
    const int i = *depth + 1;
    if (!records || i < 0 || i >= XPS_MAX_ELEMENT_RECORDS) return;
    delete records[i];
    records[i] = new (std::nothrow) GlyphsStateData();
}

// Gives null both for a missing record and for one of another element kind, so each setter has to
// test the result.
GlyphsStateData* XpsParser::GlyphsRecord() { return dynamic_cast<GlyphsStateData*>(OwnRecord()); }

int XpsParser::SetFontSimulation(const char* v) {
    if (GlyphsStateData* g = GlyphsRecord())
        g->data.styleSimulations = Starts(v, "BoldItalicSimulation") ? XGE_FONTSTYLE_BOLD_ITALIC
                                   : Starts(v, "BoldSimulation")     ? XGE_FONTSTYLE_BOLD
                                   : Starts(v, "ItalicSimulation")   ? XGE_FONTSTYLE_ITALIC
                                                                     : XGE_FONTSTYLE_NONE;
    return 0;
}

// "%f", where a value that is not finite counts as not given.
static float ScanF(const char* v, float fallback) {
    float x;
    return v && std::sscanf(v, "%f", &x) == 1 && std::isfinite(x) ? x : fallback;
}

// A size of 0 or below is stored as given; ProcessEndGlyphs then draws nothing for the run.
int XpsParser::SetFontRenderingSize(const char* v) {
    if (GlyphsStateData* g = GlyphsRecord()) g->data.emSize = ScanF(v, 12.0f);
    return 0;
}
int XpsParser::SetFontOriginX(const char* v) {
    if (GlyphsStateData* g = GlyphsRecord()) g->data.originX = ScanF(v, 0);
    return 0;
}
int XpsParser::SetFontOriginY(const char* v) {
    if (GlyphsStateData* g = GlyphsRecord()) g->data.originY = ScanF(v, 0);
    return 0;
}

// The record keeps its own copy, and a repeated attribute replaces the earlier one.
int XpsParser::SetUnicodeString(const char* v) {
    if (GlyphsStateData* g = GlyphsRecord()) {
        std::free(g->unicode);
        g->unicode = v ? strdup(v) : nullptr;
    }
    return 0;
}

// The flag is only ever set here, not cleared: any text other than one beginning with "true"
// leaves it as it was.
int XpsParser::SetSideways(const char* v) {
    if (GlyphsStateData* g = GlyphsRecord()) {
        if (Starts(v, "true")) g->data.flags |= XGE_FACE_SIDEWAYS;
    }
    return 0;
}

int XpsParser::SetBidiLevel(const char* v) {
    int level = 0;
    if (GlyphsStateData* g = GlyphsRecord()) {
        // In the Unicode bidirectional algorithm odd levels run right to left, so level 1 sets the
        // flag and level 2 does not.
        if (v && std::sscanf(v, "%d", &level) == 1 && (level & 1)) g->data.flags |= XGE_FACE_RIGHT_TO_LEFT;
    }
    return 0;
}

// Two hexadecimal digits per byte, high first; a character that is not a
// digit leaves its half at 0xF.
int XpsParser::SetCaretStops(const char* v) {
    GlyphsStateData* g = GlyphsRecord();
    if (!g || !v) return 0;
    // Rounded up, so an odd last digit gets a byte of its own: "A5C" gives two bytes, 0xA5 and
    // 0xCF.
    const size_t n = std::strlen(v), count = (n + 1) / 2;
    // The count is stored as an int32_t below and must fit in it.
    if (count > 0x7fffffff) return -1;
    uint8_t* bytes = new (std::nothrow) uint8_t[count ? count : 1];
    if (!bytes) return -1;
    auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 15;
    };
    for (size_t i = 0; i < count; ++i) {
        const int hi = nibble(v[2 * i]);
        const int lo = 2 * i + 1 < n ? nibble(v[2 * i + 1]) : 15;
        bytes[i] = uint8_t(hi << 4 | lo);
    }
    // The old array is freed only when the new one is complete, so a failed allocation keeps the
    // earlier stops. The pointer in data must change along with the owning one, or it would refer
    // to freed memory.
    delete[] g->caretStops;
    g->caretStops = bytes;
    g->data.caretStops = bytes;
    g->data.caretStopCount = int32_t(count);
    return 0;
}

// An "rc:" name, in either case, is kept word for word without a file search. Otherwise the part
// after '#' is the face: "a.ttc#2" looks up a.ttc and sets face 2. The face is reset to 0 first,
// so nothing carries over from an earlier value.
int XpsParser::SetFontUri(const char* v) {
    GlyphsStateData* g = GlyphsRecord();
    if (!g || !v) return 0;
    std::free(g->fontFile);
    g->fontFile = nullptr;
    g->data.faceIndex = 0;
    if (strncasecmp(v, "rc:", 3) == 0) {
        g->fontFile = strdup(v);
        return 0;
    }
    // Works on a copy because the '#' is overwritten to cut off the face number before the lookup.
    char* uri = strdup(v);
    if (!uri) return 0;
    if (char* hash = std::strchr(uri, '#')) {
        *hash = 0;
        int face = 0;
        if (std::sscanf(hash + 1, "%d", &face) == 1 && face > 0) g->data.faceIndex = face;
    }
    g->fontFile = FindResourceFile(uri, "XGE_FONTDIR");
    std::free(uri);
    return 0;
}

namespace {

// One Indices entry: [(code units[:glyphs])][index][,advance[,u offset[,v offset]]].
void ReadGlyphEntry(const char* entry, size_t len, tag_GlyphIndices* g) {
    // The entry is followed by ';' and the next entry, not by a null. The copy ends it, so that
    // the search for commas below cannot run into its neighbour. Entries longer than 99 characters
    // are cut there.
    char buf[100];
    if (len > 99) len = 99;
    std::memcpy(buf, entry, len);
    buf[len] = 0;
    *g = {};
    // Without a cluster prefix, or with one such as "(2)" that names only code units, the entry
    // stands for one glyph.
    g->clusterGlyphs = 1;
    char* p = buf;
    // For example, "(2:1)45,60" gives 2 code units, 1 glyph, index 45 and advance 60.
    if (*p == '(') {
        char* end;
        const long units = std::strtol(p + 1, &end, 10);
        long glyphs = 1;
        if (*end == ':') glyphs = std::strtol(end + 1, &end, 10);
        // Both counts are stored in 16 bits, hence the limit of 32767. A bad prefix drops the rest
        // of the entry too, not just the cluster.
        if (*end != ')' || units < 0 || glyphs < 0 || units > 32767 || glyphs > 32767) {
            *g = {};  // a cluster that cannot be read is dropped
            return;
        }
        g->clusterCodeUnits = int16_t(units);
        g->clusterGlyphs = int16_t(glyphs);
        g->flags |= XGE_GLYPH_HAS_CLUSTER;
        p = end + 1;
    }
    if (*p >= '0' && *p <= '9') {
        char* end;
        const unsigned long index = std::strtoul(p, &end, 10);
        // An index above 65535 does not fit the field, so its flag stays off. Its digits are still
        // skipped, and the advance and offsets after it are read as usual.
        if (index <= 65535) {
            g->index = uint16_t(index);
            g->flags |= XGE_GLYPH_HAS_INDEX;
        }
        p = end;
    }
    static const uint16_t kFlags[3] = {XGE_GLYPH_HAS_ADVANCE, XGE_GLYPH_HAS_UOFFSET, XGE_GLYPH_HAS_VOFFSET};
    float* fields[3] = {&g->advance, &g->uOffset, &g->vOffset};
    // Each round moves past one comma, so an empty field keeps its place. In "45,,5" the first
    // round stops at the second comma and sets nothing; the second round reads 5 as the u offset.
    // The flags tell a missing value from a given 0.
    for (int f = 0; f < 3; ++f) {
        p = std::strchr(p, ',');
        if (!p) break;
        ++p;
        float x;
        if (*p != ',' && *p && std::sscanf(p, "%f", &x) == 1 && std::isfinite(x)) {
            *fields[f] = x;
            g->flags |= kFlags[f];
        }
    }
}

}  // namespace

// Builds one record per entry between semicolons. The new array replaces the old one only after it
// has been filled; if it cannot be allocated, the earlier indices stay.
int XpsParser::ProcessIndices(const char* v) {
    GlyphsStateData* g = GlyphsRecord();
    if (!g || !v) return 0;
    size_t count = 0;
    for (const char* p = v; *p; ++p) count += *p == ';';
    // There is one entry more than there are semicolons, plus an end record: "43;;5" has 2
    // semicolons and needs 4 records. The trailing parentheses zero them all, which is what an
    // empty entry keeps.
    tag_GlyphIndices* records = new (std::nothrow) tag_GlyphIndices[count + 2]();
    if (!records) return 0;
    const char* p = v;
    for (size_t i = 0; i <= count; ++i) {
        const char* end = std::strchr(p, ';');
        const size_t len = end ? size_t(end - p) : std::strlen(p);
        if (len) ReadGlyphEntry(p, len, &records[i]);
        p = end ? end + 1 : p + len;
    }
    // No count is passed on with the array; this flag marks where it stops.
    records[count + 1].flags = XGE_GLYPH_END;
    delete[] g->indices;
    g->indices = records;
    g->data.indices = records;
    return 0;
}

int XpsParser::ProcessGlyphsAttr(const char* name, const char* value) {
    return xpsProcessAttributes(name, value, GlyphsAttrTable);
}

// The deferred transform, clip, mask and fill must be applied before ProcessEndGlyphs, because the
// text is drawn there. The record has to live until then, as it holds the font, the text and the
// indices.
int XpsParser::DeleteGlyphElement(int arg) {
    static const uint8_t steps[4] = {kStepTransform, kStepClip, kStepMask, kStepFill};
    if (StateData* r = ParentRecord()) ApplyDeferredAtEnd(r, steps, r->progress, arg < 4 ? arg : 4);
    ProcessEndGlyphs();
    DeleteRecord(*depth);
    return 0;
}

// A run without a font file or an em size draws nothing; it still closes its element.
int XpsParser::ProcessEndGlyphs() {
    XpsEngineCalls* e = Calls();
    if (auto* g = dynamic_cast<GlyphsStateData*>(ParentRecord()); g && g->data.emSize > 0 && g->fontFile) {
        g->data.fontUri = g->fontFile;
        // With vector support the whole run goes out in one call, so data must carry the indices.
        // Otherwise the font is set first, and the text is drawn with it.
        if (e->VectorSupport()) {
            g->data.indices = g->indices;
            e->VectorOutputText(&g->data, g->unicode);
        } else {
            e->SetFont(&g->data);
            e->OutputText(g->data.originX, g->data.originY, g->unicode, g->indices);
        }
    }
    e->EndGlyphs();
    return 0;
}

// Brushes -------------------------------------------------------------------------------------------

int XpsParser::ProcessBrushTag(int after) {
    // The brush attribute methods make a brush only when there is none, and do nothing when they
    // find one of another type. A brush left over from before would therefore swallow the
    // attributes of this one.
    if (!after) {
        XpsParser* root = Outermost();
        xpsDeleteModelBrush(root->brush);
        root->brush = nullptr;
    }
    return 0;
}

namespace {

bool ReadPoint(const char* text, _XGE_POINT_REAL* p) {
    float v[2];
    const char* s = text;
    if (XpsParser::xpsProcessRealParms(s, v, 2) != 1) return false;
    *p = {v[0], v[1]};
    return true;
}

bool ReadNumber(const char* text, float* v) {
    const char* s = text;
    return XpsParser::xpsProcessRealParms(s, v, 1) == 1;
}

}  // namespace

// The current brush when it is a gradient.
XGE_GradientBrush* XpsParser::CurrentGradient() {
    XGE_Brush* b = Outermost()->brush;
    // The cast below holds only for these two types, so solid and image brushes give null.
    return b && (b->type == XGE_BRUSH_LINEAR_GRADIENT || b->type == XGE_BRUSH_RADIAL_GRADIENT)
               ? static_cast<XGE_GradientBrush*>(b)
               : nullptr;
}

// Attributes both gradient brushes have; 1 for any other name.
int XpsParser::GradientAttribute(const char* name, const char* value) {
    XGE_GradientBrush* g = CurrentGradient();
    // Callers take 0 as handled and stop, so a missing gradient or name also ends their work. Only
    // a name not known here returns 1 and lets them try their own.
    if (!g || !name) return 0;
    if (Starts(name, "ColorInterpolationMode")) {
        if (Starts(value, "SRgbLinearInterpolation")) g->interpolation = XGE_INTERPOLATION_SRGB_LINEAR;
        if (Starts(value, "ScRgbLinearInterpolation")) g->interpolation = XGE_INTERPOLATION_SCRGB_LINEAR;
    } else if (Starts(name, "SpreadMethod")) {
        if (Starts(value, "Pad")) g->spread = XGE_GRADIENT_PAD;
        if (Starts(value, "Reflect")) g->spread = XGE_GRADIENT_REFLECT;
        if (Starts(value, "Repeat")) g->spread = XGE_GRADIENT_REPEAT;
    } else if (Starts(name, "Transform")) {
        DeferTransformData(value);
    } else if (Starts(name, "Opacity")) {
        ProcessBrushOpacity(value);
    } else {
        return 1;
    }
    return 0;
}

// Brush opacities are clamped to 0..1; values that are not finite are ignored.
int XpsParser::ProcessBrushOpacity(const char* value) {
    float x;
    XGE_Brush* b = Outermost()->brush;
    if (b && ReadNumber(value, &x) && std::isfinite(x)) b->opacity = x < 0 ? 0 : x > 1 ? 1 : x;
    return 0;
}

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// The first attribute creates the brush. If the current brush is of another type, the attribute is
// ignored.
int XpsParser::ProcessImageAttribute(const char* name, const char* value) {
    XpsParser* root = Outermost();
    if (!root->brush) root->brush = new (std::nothrow) XGE_ImageBrush(nullptr);
    if (!root->brush || root->brush->type != XGE_BRUSH_IMAGE || !name) return 0;
    auto* b = static_cast<XGE_ImageBrush*>(root->brush);
    // These must be caught before the tests for "Viewport" and "Viewbox" below, which are prefixes
    // of them; otherwise the unit name would be read as a rectangle.
    if (Starts(name, "ViewportUnits") || Starts(name, "ViewboxUnits")) return 0;
    if (Starts(name, "ImageSource")) return ProcessImageSource(value);
    if (Starts(name, "Transform")) return DeferTransformData(value);
    if (Starts(name, "TileMode")) {
        xpsReadTileMode(value, &b->tileMode);
        return 0;
    }
    if (Starts(name, "Viewport")) xpsReadRect(value, &b->viewport);
    else if (Starts(name, "Opacity")) ProcessBrushOpacity(value);
    else if (Starts(name, "Viewbox")) xpsReadRect(value, &b->viewbox);
    return 0;
}

// The image URI, or "{ColorConvertedBitmap image profile}" with a colour profile.
int XpsParser::ProcessImageSource(const char* text) {
    XGE_Brush* current = Outermost()->brush;
    if (!text || !current || current->type != XGE_BRUSH_IMAGE) return 0;
    auto* b = static_cast<XGE_ImageBrush*>(current);
    std::string image = text, profile;
    if (text[0] == '{') {
        const char* p = text + 1;
        while (Blank(*p)) ++p;
        // "{ColorConvertedBitmap a.tif p.icc}" gives the image a.tif and the profile p.icc. The
        // image name ends at a blank; the profile name ends at a blank or at the closing brace.
        if (Starts(p, "ColorConvertedBitmap")) {
            p += std::strlen("ColorConvertedBitmap");
            while (Blank(*p)) ++p;
            const char* e = p;
            while (*e && !Blank(*e)) ++e;
            image.assign(p, size_t(e - p));
            p = e;
            while (Blank(*p)) ++p;
            e = p;
            while (*e && !Blank(*e) && *e != '}') ++e;
            profile.assign(p, size_t(e - p));
        } else {
            image = p;
        }
    }
    char* path = FindResourceFile(image.c_str(), "XGE_IMAGEDIR");
    b->SetUriSource(path);
    std::free(path);
    if (!profile.empty()) {
        // The brush's earlier profile is replaced only when a file for the new one is found. It is
        // deleted first because the brush owns it.
        if (char* icc = FindResourceFile(profile.c_str(), "XGE_ICCDIR")) {
            delete b->colorProfile;
            b->colorProfile = CreateColorProfile(icc);
            std::free(icc);
        }
    }
    return 0;
}

int XpsParser::ProcessLinearAttribute(const char* name, const char* value) {
    XpsParser* root = Outermost();
    if (!root->brush) root->brush = new (std::nothrow) XGE_LinearGradientBrush();
    if (!root->brush || root->brush->type != XGE_BRUSH_LINEAR_GRADIENT) return 0;
    auto* g = static_cast<XGE_LinearGradientBrush*>(root->brush);
    // The names shared by both gradients are tried first; only those that GradientAttribute does
    // not know reach the tests below. ProcessRadialAttribute follows the same pattern.
    if (GradientAttribute(name, value) == 0) return 0;
    if (Starts(name, "StartPoint")) ReadPoint(value, &g->startPoint);
    if (Starts(name, "EndPoint")) ReadPoint(value, &g->endPoint);
    return 0;
}

int XpsParser::ProcessRadialAttribute(const char* name, const char* value) {
    XpsParser* root = Outermost();
    if (!root->brush) root->brush = new (std::nothrow) XGE_RadialGradientBrush();
    if (!root->brush || root->brush->type != XGE_BRUSH_RADIAL_GRADIENT) return 0;
    auto* g = static_cast<XGE_RadialGradientBrush*>(root->brush);
    if (GradientAttribute(name, value) == 0) return 0;
    if (Starts(name, "GradientOrigin")) ReadPoint(value, &g->gradientOrigin);
    if (Starts(name, "RadiusX")) ReadNumber(value, &g->radiusX);
    if (Starts(name, "RadiusY")) ReadNumber(value, &g->radiusY);
    if (Starts(name, "Center")) ReadPoint(value, &g->center);
    return 0;
}

// A resource reference is replayed as a brush transform. Plain text must give all six numbers, or
// the brush keeps the transform it has.
int XpsParser::ProcessBrushTransformData(const char* text) {
    if (Starts(text, "{StaticResource ")) return ReplayResource(text, XPS_STATE_BRUSH_TRANSFORM);
    float m[6];
    const char* p = text;
    XGE_Brush* b = Outermost()->brush;
    if (b && xpsProcessRealParms(p, m, 6) == 1) b->transform = {m[0], m[1], m[2], m[3], m[4], m[5]};
    return 0;
}

int XpsParser::ProcessBrushMatrixData(const char*, const char* value) {
    if (value) ProcessBrushTransformData(value);
    return 0;
}

// The transform not applied yet is applied at the end, and a visual given
// by reference is drawn.
int XpsParser::DeleteBrushElement(int) {
    if (StateData* r = ParentRecord()) {
        if (char* v = r->Take(StateData::kTransform)) {
            ProcessBrushTransformData(v);
            std::free(v);
        }
        if (char* v = r->Take(StateData::kVisual)) {
            // The text is first offered to ProcessVisual2Attribute, and only a result of 0 passes
            // it on as a source. Take hands over the string, so it is freed here.
            if (ProcessVisual2Attribute(nullptr, v) == 0) ProcessVisualBrushSource(v);
            std::free(v);
        }
    }
    DeleteRecord(*depth);
    return 0;
}

// Offset and colour are only collected here, in either order; ProcessEndGradientStop makes the
// stop from them. The gradient's interpolation must already be set, because it decides the colour
// space passed to the parser.
int XpsParser::ProcessGradientStop(const char* name, const char* value) {
    if (!name) return 0;
    if (Starts(name, "Offset")) {
        ReadNumber(value, &stopOffset);
    } else if (Starts(name, "Color")) {
        XGE_GradientBrush* g = CurrentGradient();
        xpsClearColorInfo(&stopColor);
        const bool linear = g && g->interpolation == XGE_INTERPOLATION_SCRGB_LINEAR;
        xpsProcessColorParms(value, &stopColor, linear ? XGE_COLORSPACE_SCRGB : XGE_COLORSPACE_SRGB);
    }
    return 0;
}

// A profile colour converted into the engine's channels (alpha and three
// colours, 0 to 1); false when no profile can be made of its file.
static bool ProfileColour(const ColorInfo& info, float out[4]) {
    // Zeroed first so that every failure leaves zeros. ProcessEndGradientStop relies on this, as
    // it adds the stop without looking at the result, whereas ProcessBrushColor tests it and
    // installs no brush.
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!info.profilePath || info.count < 2 || info.count > 16) return false;
    XGE_ColorProfile* profile = CreateColorProfile(info.profilePath);
    if (!profile || !profile->HasInputProfile()) {
        delete profile;
        return false;
    }
    const bool ok = profile->ApplyTransform(info.values.real, info.count, 4, 0, out, 1, 1, 0, 1) == 0;
    delete profile;
    if (!ok) out[0] = out[1] = out[2] = out[3] = 0;
    return ok;
}

// Stops whose offset is not finite are dropped; a profile colour whose
// profile cannot be made is a stop of zeros.
int XpsParser::ProcessEndGradientStop() {
    XGE_GradientBrush* g = CurrentGradient();
    if (g && std::isfinite(stopOffset) && stopColor.count > 0 && g->GetGradientCount() < XPS_MAX_GRADIENT_STOPS) {
        if (stopColor.space == XGE_COLORSPACE_PROFILE) {
            if (stopColor.profilePath) {
                float v[4];
                ProfileColour(stopColor, v);
                // For linear interpolation without vector support, the three colours are decoded
                // through the sRGB table; alpha in v[0] stays as it is. A value of 0.5 rounds to
                // entry 128, and dividing by 32767 brings the entry back to the 0 to 1 scale. The
                // index is clamped because the conversion may leave that range.
                if (g->interpolation == XGE_INTERPOLATION_SCRGB_LINEAR && !Calls()->VectorSupport()) {
                    const uint16_t* decode = xpsSrgbDecodeTable();
                    for (int i = 1; i < 4; ++i) {
                        const long k = std::lround(double(v[i]) * 255);
                        v[i] = float(decode[k < 0 ? 0 : k > 255 ? 255 : k]) / 32767.0f;
                    }
                }
                g->AddGradientStop(stopOffset, 4, v);
            }
        } else {
            g->AddGradientStop(stopOffset, unsigned(stopColor.count), stopColor.values.q15);
        }
    }
    // Reset for the next stop, which would otherwise inherit this colour or offset when it gives
    // none itself.
    xpsClearColorInfo(&stopColor);
    stopOffset = 0;
    return 0;
}

// Both values are kept as text because the opacity scales the alpha of the colour, and either may
// come first. ProcessEndSolidBrush combines them.
int XpsParser::ProcessSolidAttribute(const char* name, const char* value) {
    if (!name) return 0;
    char** slot = Starts(name, "Color") ? &solidColor : Starts(name, "Opacity") ? &solidOpacity : nullptr;
    if (!slot) return 0;
    std::free(*slot);
    *slot = value ? strdup(value) : nullptr;
    return 0;
}

int XpsParser::ProcessBrushElement(int index) {
    return TransformFirstElement(index, StateData::kVisual, &XpsParser::ProcessBrushTransformData);
}

// Hands the brush to the engine in the role set by brushKind, then deletes it so that the next
// brush starts from nothing. With no brush it returns 0; for any other kind it returns 1 and
// leaves the brush with the outermost parser.
int XpsParser::InstallBrush() {
    XpsParser* root = Outermost();
    if (!root->brush) return 0;
    XpsEngineCalls* e = Calls();
    int r = 0;
    switch (root->brushKind) {
        case XPS_BRUSH_STROKE: e->SetStrokeBrush(root->brush); break;
        case XPS_BRUSH_OPACITY_MASK: e->SetOpacityBrush(root->brush); break;
        case XPS_BRUSH_FILL: e->SetFillBrush(root->brush); break;
        default: r = 1; break;
    }
    if (r) return r;
    xpsDeleteModelBrush(root->brush);
    root->brush = nullptr;
    return 0;
}

int XpsParser::ProcessEndSolidBrush() {
    // ProcessBrushColor reads solidOpacity, so the strings are freed only afterwards. They are
    // nulled so that a later colour, such as a plain Fill attribute, is not scaled by this
    // opacity. An opacity without a colour installs nothing.
    if (solidColor) ProcessBrushColor(solidColor);
    std::free(solidColor);
    std::free(solidOpacity);
    solidColor = solidOpacity = nullptr;
    return 0;
}

int XpsParser::ProcessEndBrush() { return InstallBrush(); }

// Makes a solid brush from colour text and installs it at once. It returns 1 without making one
// itself for null text, a resource reference, which is replayed instead, or an unusable profile.
int XpsParser::ProcessBrushColor(const char* text) {
    if (!text) return 1;
    if (Starts(text, "{StaticResource ")) {
        ReplayResource(text, XPS_STATE_BRUSH);
        return 1;
    }
    ColorInfo info = {};
    xpsProcessColorParms(text, &info, XGE_COLORSPACE_SRGB);
    XGE_SolidBrush* b = nullptr;
    if (info.space == XGE_COLORSPACE_PROFILE) {
        // A profile colour whose profile cannot be made installs no brush.
        float v[4];
        const bool ok = ProfileColour(info, v);
        xpsClearColorInfo(&info);
        if (!ok) return 1;
        b = new (std::nothrow) XGE_SolidBrush(4u, v);
    } else {
        b = new (std::nothrow) XGE_SolidBrush(unsigned(info.count), info.values.q15);
    }
    xpsClearColorInfo(&info);
    if (!b) return XGE_STATUS_OUT_OF_MEMORY;
    float x;
    const char* p = solidOpacity;
    // An opacity of 1 or more, below 0, or NaN leaves the alpha as it is.
    if (p && xpsProcessRealParms(p, &x, 1) == 1 && x >= 0 && x < 1 && b->color.v[0] != 0) {
        // The opacity is rounded to 15 bits and multiplied into the alpha: 0.25 becomes 8192, and
        // an alpha of 16384 then becomes 4096. The product of two such values still fits in an
        // int.
        const int a = int16_t((double(x) + 0.5 / 32767) * 32767);
        b->color.v[0] = int16_t(a * b->color.v[0] / 32767);
    }
    XpsParser* root = Outermost();
    xpsDeleteModelBrush(root->brush);
    root->brush = b;
    return InstallBrush();
}
