// Path, PathGeometry, PathFigure, segments, MatrixTransform, the common
// element attributes and the abbreviated geometry syntax.
#include <cstdlib>
#include <cstring>

#include "core/containers.h"
#include "markup/XpsParser.h"

namespace {

using P = XpsParser;

// Tests for a prefix and yields false on null text, so callers can pass attribute values
// unchecked. A longer word with the same beginning matches too, which matters wherever two names
// share a prefix.
bool Starts(const char* s, const char* prefix) { return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

const char kStaticResource[] = "{StaticResource ";

// Rows hold a name, a value format and a handler, and the null row ends the table. Names stand
// longest first, so OpacityMask precedes Opacity and FillRule precedes Fill; keep that order when
// adding a row, since a look-up by prefix would otherwise stop at the shorter name. Handlers named
// Defer store the text for later, the Process ones act on it when the attribute is met.
const ParseTable CommonTable[] = {
    {"StrokeStartLineCap", "s", &P::ProcessStrokeStartLineCap},
    {"mc:ProcessContent", "s", &P::ProcessContent},
    {"StrokeMiterLimit", "f", &P::ProcessStrokeMiterLimit},
    {"StrokeEndLineCap", "s", &P::ProcessStrokeEndLineCap},
    {"StrokeDashOffset", "f", &P::ProcessStrokeDashOffset},
    {"StrokeDashArray", "s", &P::ProcessDashArray},
    {"RenderTransform", "f,f,f,f,f,f", &P::DeferTransformData},
    {"StrokeThickness", "f", &P::ProcessStrokeThickness},
    {"StrokeLineJoin", "s", &P::ProcessStrokeLineJoin},
    {"StrokeDashCap", "s", &P::ProcessStrokeDashCap},
    {"mc:Ignorable", "s", &P::ProcessIgnore},
    {"OpacityMask", "s", &P::DeferOpacityMask},
    {"Transform", "f,f,f,f,f,f", &P::DeferTransformData},
    {"FillRule", "s", &P::ProcessFillRule},
    {"Figures", "s", &P::DeferPathData},
    {"Opacity", "f", &P::DeferOpacityData},
    {"Stroke", "s", &P::DeferStrokeColor},
    {"Matrix", "f,f,f,f,f,f", &P::ProcessTransformData},
    {"Color", "s", &P::ProcessBrushColor},
    {"Clip", "s", &P::DeferClipData},
    {"Data", "s", &P::DeferPathData},
    {"Fill", "s", &P::DeferFillColor},
    {nullptr, nullptr, nullptr},
};

// Null or unknown text gives a flat cap, so a bad value still sets a defined cap instead of
// keeping the previous one.
XGE_LINE_CAP Cap(const char* v) {
    if (Starts(v, "Square")) return XGE_CAP_SQUARE;
    if (Starts(v, "Triangle")) return XGE_CAP_TRIANGLE;
    if (Starts(v, "Round")) return XGE_CAP_ROUND;
    return XGE_CAP_FLAT;
}

// Null counts as true, which matches the default that SegmentTag gives the stroked flag.
bool NotFalse(const char* v) { return !Starts(v, "false"); }

// True when one number was read. The callers call the engine only then, so malformed text leaves
// the earlier setting in place.
bool One(const char* text, float* v) {
    const char* p = text;
    return XpsParser::xpsProcessRealParms(p, v, 1) == 1;
}

// Tells operands from command letters in RunAbbrPath: a character accepted here after a command's
// operands means that the same command runs again.
bool NumberStart(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

}  // namespace

// The text pointer is passed by reference and moves past what was read, which lets callers loop
// over a list of unknown length. A result of 1 means that the full group of n numbers was found.
int XpsParser::xpsProcessRealParms(const char*& text, float* out, int n, int* count) {
    return xpsScanReals(text, out, n, count);
}

int XpsParser::xpsProcessBoolParms(const char*& text, bool* out, int n) { return xpsScanBools(text, out, n); }

// Callback for the colour scanner, with the parser as its user pointer. The ICC folder is tried
// first and the general profile folder only when that finds nothing.
static char* ResolveProfile(const char* uri, void* user) {
    auto* parser = static_cast<XpsParser*>(user);
    char* path = parser->FindResourceFile(uri, "XGE_ICCDIR");
    return path ? path : parser->FindResourceFile(uri, "XGE_PROFILEDIR");
}

int XpsParser::xpsProcessColorParms(const char* text, ColorInfo* info, XGE_COLORSPACE space) {
    return xpsScanColor(text, info, space, ResolveProfile, this);
}

int XpsParser::xpsProcessTagAttribute(const char* name, const char* value) {
    return xpsProcessAttributes(name, value, CommonTable);
}

// Immediate stroke attributes -----------------------------------------------------

int XpsParser::ProcessStrokeStartLineCap(const char* v) {
    Calls()->SetStrokeStartLineCap(Cap(v));
    return 0;
}
int XpsParser::ProcessStrokeEndLineCap(const char* v) {
    Calls()->SetStrokeEndLineCap(Cap(v));
    return 0;
}
int XpsParser::ProcessStrokeDashCap(const char* v) {
    Calls()->SetStrokeDashCap(Cap(v));
    return 0;
}
int XpsParser::ProcessStrokeMiterLimit(const char* v) {
    float x;
    if (One(v, &x)) Calls()->SetStrokeMiterLimit(x);
    return 0;
}
int XpsParser::ProcessStrokeDashOffset(const char* v) {
    float x;
    if (One(v, &x)) Calls()->SetStrokeDashOffset(x);
    return 0;
}
int XpsParser::ProcessStrokeThickness(const char* v) {
    float x;
    // A negative width is dropped and the old thickness stays; zero is accepted and passed on.
    if (One(v, &x) && x >= 0) Calls()->SetStrokeThickness(x);
    return 0;
}
int XpsParser::ProcessStrokeLineJoin(const char* v) {
    // Bevel is the fallback: text that begins with neither Miter nor Round, null included, ends up
    // there.
    Calls()->SetStrokeLineJoin(Starts(v, "Miter") ? XGE_JOIN_MITER : Starts(v, "Round") ? XGE_JOIN_ROUND : XGE_JOIN_BEVEL);
    return 0;
}
int XpsParser::ProcessFillRule(const char* v) {
    // Even-odd is the default, chosen for null and for text other than NonZero.
    Calls()->SetFillRule(Starts(v, "NonZero") ? XGE_FILL_NONZERO : XGE_FILL_EVENODD);
    return 0;
}
int XpsParser::ProcessDashArray(const char* v) {
    XGE_List list(sizeof(float), 16, 256);
    const char* p = v;
    float x;
    // Numbers are taken one at a time because the count isn't known beforehand: "4 2 1 2" fills
    // the list with four entries. The loop ends at the first text that isn't a number or when the
    // list can't grow, and what was read up to then is used.
    while (xpsProcessRealParms(p, &x, 1) == 1)
        if (!list.Add(&x)) break;
    // An empty list is not passed on, so an unreadable array leaves the current dash pattern
    // alone.
    if (list.Count() > 0) Calls()->SetStrokeDashArray(&list);
    return 0;
}

// Deferred attributes --------------------------------------------------------------

static int DeferInto(StateData* r, StateData::Slot slot, const char* v) {
    // Without a record for the element the value is dropped silently and parsing goes on.
    if (r) r->Defer(slot, v);
    return 0;
}
// XML attributes may come in any order, but a transform must act before the clip, and both before
// brushes and data. These handlers therefore only file the text in the element's record;
// ProcessPathElement, TransformFirstElement and the element's end handler take it out in the fixed
// order.
int XpsParser::DeferTransformData(const char* v) { return DeferInto(OwnRecord(), StateData::kTransform, v); }
int XpsParser::DeferOpacityMask(const char* v) { return DeferInto(OwnRecord(), StateData::kOpacityMask, v); }
int XpsParser::DeferPathData(const char* v) { return DeferInto(OwnRecord(), StateData::kData, v); }
int XpsParser::DeferOpacityData(const char* v) { return DeferInto(OwnRecord(), StateData::kOpacity, v); }
int XpsParser::DeferStrokeColor(const char* v) { return DeferInto(OwnRecord(), StateData::kStroke, v); }
int XpsParser::DeferFillColor(const char* v) { return DeferInto(OwnRecord(), StateData::kFill, v); }
int XpsParser::DeferClipData(const char* v) { return DeferInto(OwnRecord(), StateData::kClip, v); }

// Values applied ------------------------------------------------------------------------

static bool SixNumbers(const char* text, float* m) {
    const char* p = text;
    // Fewer than six numbers make the whole matrix fail, so a transform is not applied in part.
    return XpsParser::xpsProcessRealParms(p, m, 6) == 1;
}

int XpsParser::ProcessTransformData(const char* v) {
    // A reference replays the recorded element under the render transform state instead of reading
    // numbers here. The geometry variant below differs in the state it pushes and in the engine
    // call it makes.
    if (Starts(v, kStaticResource)) return ReplayResource(v, XPS_STATE_RENDER_TRANSFORM);
    float m[6];
    if (SixNumbers(v, m)) Calls()->SetRenderTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
    return 0;
}

int XpsParser::ProcessGeometryTransformData(const char* v) {
    if (Starts(v, kStaticResource)) return ReplayResource(v, XPS_STATE_GEOMETRY_TRANSFORM);
    float m[6];
    if (SixNumbers(v, m)) Calls()->SetGeometryTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
    return 0;
}

int XpsParser::ProcessPathData(const char* v) {
    // Must come before both branches, since a replayed geometry issues its figures into the path
    // data opened here.
    Calls()->StartPathData();
    if (Starts(v, kStaticResource)) return ReplayResource(v, XPS_STATE_GEOMETRY);
    return RunAbbrPath(v);
}

int XpsParser::ProcessClipData(const char* v) {
    XpsEngineCalls* e = Calls();
    // The clip is bracketed by start and end calls whichever way its geometry arrives, so both
    // branches must fall through to EndClipData. An early return would leave the engine collecting
    // later figures as clip.
    e->StartClipData();
    if (Starts(v, kStaticResource)) {
        ReplayResource(v, XPS_STATE_GEOMETRY);
    } else {
        RunAbbrPath(v);
    }
    e->EndClipData();
    return 0;
}

int XpsParser::ProcessOpacity(const char* v) {
    float x;
    // Accepts 0 up to but not including 1: "0.5" is set, while "1" and values out of range make no
    // call, full opacity needing none.
    if (One(v, &x) && x >= 0 && x < 1) Calls()->SetOpacity(x);
    return 0;
}

// Only a resource reference is applied here.
int XpsParser::ProcessOpacityData(const char* v) {
    if (!Starts(v, kStaticResource)) return 0;
    Outermost()->brushKind = XPS_BRUSH_OPACITY_MASK;
    return ReplayResource(v, XPS_STATE_BRUSH);
}

// Path element ------------------------------------------------------------------------------

int XpsParser::ProcessPathTag(int after) {
    // A zero argument marks the start tag. The matching EndPath is issued in DeletePathElement,
    // after the deferred values have been applied.
    if (!after) Calls()->StartPath();
    return 0;
}

int XpsParser::ProcessPathAttr(const char* name, const char* value) { return xpsProcessTagAttribute(name, value); }

// Used when the clip is given as a property element; ProcessEndClipData closes the bracket. The
// attribute form goes through ProcessClipData, which makes both calls itself.
int XpsParser::StartClipData(const char*, const char*) {
    Calls()->StartClipData();
    return 0;
}
int XpsParser::StartPathData(const char*, const char*) {
    Calls()->StartPathData();
    return 0;
}
int XpsParser::SetFill(const char*, const char*) {
    // The kind is kept on the outermost parser, so a brush that is parsed by a nested parser still
    // finds out whether it fills, strokes or masks. It has to be set before the brush is
    // processed.
    Outermost()->brushKind = XPS_BRUSH_FILL;
    return 0;
}
int XpsParser::SetStroke(const char*, const char*) {
    Outermost()->brushKind = XPS_BRUSH_STROKE;
    return 0;
}
int XpsParser::SetOpaqueMask(const char*, const char*) {
    Outermost()->brushKind = XPS_BRUSH_OPACITY_MASK;
    return 0;
}
int XpsParser::ProcessEndClipData() {
    Calls()->EndClipData();
    return 0;
}
// Nothing is closed here, because DeletePathElement makes the EndPathData call for attribute and
// element forms alike.
int XpsParser::ProcessEndPathData() { return 0; }

// Take hands over the string, which is freed here. The result is 1 as soon as the slot held a
// value, whatever ProcessBrushColor made of it; ApplyDeferredAtEnd uses that to decide whether the
// path gets painted.
int XpsParser::ApplyBrushSlot(StateData* r, StateData::Slot slot, int kind) {
    char* v = r->Take(slot);
    if (!v) return 0;
    Outermost()->brushKind = kind;
    ProcessBrushColor(v);
    std::free(v);
    return 1;
}

// Positions of Path and Glyphs property elements, with their slots.
static const StateData::Slot kPathSlots[7] = {StateData::kTransform, StateData::kClip,   StateData::kOpacityMask,
                                              StateData::kFill,      StateData::kStroke, StateData::kData,
                                              StateData::kOpacity};

// Called as a property element opens, with its position in kPathSlots. It first applies the
// attribute values that belong before that position, so that elements and attributes mix in the
// right order.
int XpsParser::ProcessPathElement(int index) {
    StateData* r = ParentRecord();
    if (!r) return 0;
    // Property elements must come in ascending position: a Clip (1) after a Fill (3) is a format
    // error.
    if (index < r->progress) return XGE_STATUS_FORMAT_ERROR;
    r->progress = index;
    // With Fill and Data given as attributes and a Stroke element (4) opening, the loop applies
    // Fill at 3 and leaves Data at 5 for the end of the element. Opacity, at 6, lies beyond the
    // loop's limit and is left to ApplyDeferredAtEnd.
    for (int pos = 0; pos <= index && pos < 6; ++pos) {
        const StateData::Slot slot = kPathSlots[pos];
        if (!r->deferred[slot]) continue;
        // A value still waiting at the element's own position means the property was given both as
        // attribute and as element, which is refused.
        if (pos == index) return XGE_STATUS_FORMAT_ERROR;
        char* v = r->Take(slot);
        switch (pos) {
            case 0: ProcessTransformData(v); break;
            case 1: ProcessClipData(v); break;
            case 2: Outermost()->brushKind = XPS_BRUSH_OPACITY_MASK; ProcessBrushColor(v); break;
            case 3: Outermost()->brushKind = XPS_BRUSH_FILL; ProcessBrushColor(v); break;
            case 4: Outermost()->brushKind = XPS_BRUSH_STROKE; ProcessBrushColor(v); break;
            default: ProcessPathData(v); break;
        }
        std::free(v);
    }
    return 0;
}

// Applies the deferred values of positions from..to-1 at an element's end;
// data is applied only when a brush was installed here or is already set.
void XpsParser::ApplyDeferredAtEnd(StateData* r, const uint8_t* steps, int from, int to) {
    // Remembers brushes installed from attributes in this call. Those set earlier by property
    // elements are covered by asking the engine.
    bool brushed = false;
    for (int pos = from; pos < to; ++pos) {
        char* v = nullptr;
        switch (steps[pos]) {
            case kStepTransform: if ((v = r->Take(StateData::kTransform))) ProcessTransformData(v); break;
            case kStepClip: if ((v = r->Take(StateData::kClip))) ProcessClipData(v); break;
            case kStepMask: ApplyBrushSlot(r, StateData::kOpacityMask, XPS_BRUSH_OPACITY_MASK); break;
            case kStepFill: brushed |= ApplyBrushSlot(r, StateData::kFill, XPS_BRUSH_FILL) != 0; break;
            case kStepStroke: brushed |= ApplyBrushSlot(r, StateData::kStroke, XPS_BRUSH_STROKE) != 0; break;
            case kStepData:
                // Take stands first in the condition on purpose: the text is then owned by v and
                // freed below even when there is no brush and the data is skipped.
                if ((v = r->Take(StateData::kData)) && (brushed || Calls()->HaveStrokeOrFillBrush())) ProcessPathData(v);
                break;
            case kStepOpacity: if ((v = r->Take(StateData::kOpacity))) ProcessOpacity(v); break;
            default: break;
        }
        // The brush steps free their own string and leave v null, which free accepts.
        std::free(v);
    }
}

int XpsParser::DeletePathElement(int arg) {
    static const uint8_t steps[7] = {kStepTransform, kStepClip, kStepMask, kStepFill, kStepStroke, kStepData,
                                     kStepOpacity};
    // Starts at the last property element seen, because ProcessPathElement has already emptied the
    // slots before it. The argument bounds the range and is capped at 7, the length of the steps
    // table.
    if (StateData* r = ParentRecord()) ApplyDeferredAtEnd(r, steps, r->progress, arg < 7 ? arg : 7);
    // Surfaces with vector output take the path through the same call here.
    Calls()->EndPathData();
    // The path is closed after its data, and the record is deleted last, since the deferred
    // strings were taken from it above.
    Calls()->EndPath();
    DeleteRecord(*depth);
    return 0;
}

// MatrixTransform --------------------------------------------------------------------------------

int XpsParser::ProcessMatrixData(const char* name, const char* value) { return xpsProcessTagAttribute(name, value); }

// A matrix inside a geometry goes to the geometry transform; the handler above goes through the
// common table, where Matrix sets the render transform.
int XpsParser::ProcessGeometryMatrixData(const char*, const char* value) {
    if (value) ProcessGeometryTransformData(value);
    return 0;
}

// Geometry -------------------------------------------------------------------------------------------

int XpsParser::ProcessPathGeometry(const char* name, const char* value) { return xpsProcessTagAttribute(name, value); }

int XpsParser::ProcessPathGeometryElement(int index) {
    return TransformFirstElement(index, StateData::kData, &XpsParser::ProcessGeometryTransformData);
}

// Elements whose property elements are 0 Transform and 1 a second one: the
// deferred transform comes before either, and neither may be given twice.
int XpsParser::TransformFirstElement(int index, StateData::Slot second, XpsValueHandler transform) {
    StateData* r = ParentRecord();
    if (!r) return 0;
    if (index < r->progress) return XGE_STATUS_FORMAT_ERROR;
    r->progress = index;
    if (r->deferred[StateData::kTransform]) {
        // The attribute already supplied a transform, so a Transform element (index 0) would be a
        // second one.
        if (index == 0) return XGE_STATUS_FORMAT_ERROR;
        char* v = r->Take(StateData::kTransform);
        (this->*transform)(v);
        std::free(v);
    }
    // The second property isn't applied ahead of its element as in ProcessPathElement: text
    // waiting there while its element opens means that it was given twice.
    if (index >= 1 && r->deferred[second]) return XGE_STATUS_FORMAT_ERROR;
    return 0;
}

int XpsParser::DeletePathGeometryElement(int) {
    StateData* r = ParentRecord();
    if (r) {
        // The transform goes first, so it is in force when the figures in the data slot are run.
        if (char* v = r->Take(StateData::kTransform)) {
            ProcessGeometryTransformData(v);
            std::free(v);
        }
        if (char* v = r->Take(StateData::kData)) {
            ProcessPathData(v);
            std::free(v);
        }
    }
    DeleteRecord(*depth);
    return 0;
}

int XpsParser::ProcessPathFigureTag(int after) {
    if (!after) {
        // Defaults for a figure that lacks the attributes: left open and filled. The attribute
        // handler then changes them.
        figureClosed = false;
        figureFilled = true;
    }
    return 0;
}

int XpsParser::ProcessPathFigureAttribute(const char* name, const char* value) {
    if (!name) return 0;
    if (Starts(name, "StartPoint")) {
        float v[2];
        const char* p = value;
        // The move is issued at once, whereas closing is only noted in figureClosed, because
        // ClosePath has to follow the segments.
        if (xpsProcessRealParms(p, v, 2) == 1) Calls()->MoveTo(v[0], v[1]);
    } else if (Starts(name, "IsClosed")) {
        if (Starts(value, "true")) figureClosed = true;
    } else if (Starts(name, "IsFilled")) {
        if (Starts(value, "false")) {
            // Opens a bracket in which the fill ignores the figure; figureFilled remembers that
            // ProcessCloseFigure must end it.
            Calls()->BypassFillSubPathStart();
            figureFilled = false;
        }
    }
    return 0;
}

int XpsParser::ProcessCloseFigure() {
    // Closing comes before the end of the fill bypass, so the closing edge still belongs to the
    // bypassed figure. Resetting figureFilled afterwards keeps a bracket from being ended twice.
    if (figureClosed) Calls()->ClosePath();
    if (!figureFilled) Calls()->BypassFillSubPathEnd();
    figureFilled = true;
    return 0;
}

enum { kPolyQuad, kPolyBezier, kPolyLine, kArc };

// Runs twice for a segment: at the start tag it restores defaults, at the end tag it draws. By
// then the attribute handlers have stored the points and flags, so the order of the attributes
// doesn't matter.
int XpsParser::SegmentTag(int after, int kind) {
    if (!after) {
        segmentStroked = true;
        if (kind == kArc) arcMask = 0;
        return 0;
    }
    XpsEngineCalls* e = Calls();
    if (kind == kArc) {
        // 31 is 1+2+4+8+16, the bits that ProcessArcSegment sets for point, size, angle, large-arc
        // flag and sweep. An arc that lacks one of them is not drawn.
        if (arcMask == 31) {
            if (!segmentStroked) e->BypassStrokeSubPathStart();
            e->ArcTo(arcPointX, arcPointY, arcSizeX, arcSizeY, arcAngle, arcLarge ? XGE_ARC_LARGE : XGE_ARC_SMALL,
                     arcSweep ? XGE_ARC_COUNTERCLOCKWISE : XGE_ARC_CLOCKWISE);
            if (!segmentStroked) e->BypassStrokeSubPathEnd();
        }
        return 0;
    }
    if (!segmentStroked) e->BypassStrokeSubPathStart();
    // Numbers per curve: an end point for a line, control and end point for a quadratic, two
    // controls and an end point for a cubic. Eight numbers in a quadratic segment thus make two
    // curves.
    const int n = kind == kPolyLine ? 2 : kind == kPolyQuad ? 4 : 6;
    float v[6];
    const char* p = segmentPoints;
    // Stops at the first group that is not complete. "10,0 10,10 5" in a polyline draws two lines
    // and ignores the lone 5. A segment without points skips the loop.
    while (p && xpsProcessRealParms(p, v, n) == 1) {
        if (kind == kPolyLine) {
            e->LineTo(v[0], v[1]);
        } else if (kind == kPolyQuad) {
            e->QuadCurveTo(v[0], v[1], v[2], v[3]);
        } else {
            e->CurveTo(v[0], v[1], v[2], v[3], v[4], v[5]);
        }
    }
    if (!segmentStroked) e->BypassStrokeSubPathEnd();
    std::free(segmentPoints);
    // Cleared so that a following segment without a Points attribute doesn't draw this one's
    // points again.
    segmentPoints = nullptr;
    return 0;
}

int XpsParser::ProcessPolyQuadBezierSegmentTag(int after) { return SegmentTag(after, kPolyQuad); }
int XpsParser::ProcessPolyBezierSegmentTag(int after) { return SegmentTag(after, kPolyBezier); }
int XpsParser::ProcessPolyLineSegmentTag(int after) { return SegmentTag(after, kPolyLine); }
int XpsParser::ProcessArgSegmentTag(int after) { return SegmentTag(after, kArc); }

int XpsParser::ProcessPathFigureSegment(const char* name, const char* value) {
    if (Starts(name, "Points")) {
        std::free(segmentPoints);
        // The segment keeps its own copy because it is read at the end tag, after this call has
        // returned; SegmentTag frees it.
        segmentPoints = value ? strdup(value) : nullptr;
    } else if (Starts(name, "IsStroked")) {
        segmentStroked = NotFalse(value);
    }
    return 0;
}

int XpsParser::ProcessArcSegment(const char* name, const char* value) {
    if (!name) return 0;
    float v[2];
    const char* p = value;
    if (Starts(name, "Point")) {
        if (xpsProcessRealParms(p, v, 2) == 1) {
            arcPointX = v[0];
            arcPointY = v[1];
            // The bit is set only after both numbers were read, so a malformed point leaves the
            // arc incomplete and undrawn.
            arcMask |= 1;
        }
    } else if (Starts(name, "Size")) {
        if (xpsProcessRealParms(p, v, 2) == 1) {
            arcSizeX = v[0];
            arcSizeY = v[1];
            arcMask |= 2;
        }
    } else if (Starts(name, "RotationAngle")) {
        if (xpsProcessRealParms(p, v, 1) == 1) {
            arcAngle = v[0];
            arcMask |= 4;
        }
    } else if (Starts(name, "IsLargeArc")) {
        arcLarge = NotFalse(value);
        arcMask |= 8;
    } else if (Starts(name, "SweepDirection")) {
        arcSweep = Starts(value, "Counterclockwise");
        arcMask |= 16;
    } else if (Starts(name, "IsStroked")) {
        // Sets no bit in arcMask, since the attribute is optional and defaults to stroked.
        segmentStroked = NotFalse(value);
    }
    return 0;
}

// Abbreviated geometry ------------------------------------------------------------------------

namespace {

// Runs one command; false for a letter that is not a command.
bool RunCommand(XpsEngineCalls* e, char cmd, const char*& p) {
    float v[6];
    // Reads a full group of operands into v and moves p. A command whose operands are missing
    // draws nothing but still returns true, so only an unknown letter ends the run through the
    // result.
    auto read = [&](int n) { return XpsParser::xpsProcessRealParms(p, v, n) == 1; };
    switch (cmd) {
        case 'M': if (read(2)) e->MoveTo(v[0], v[1]); return true;
        case 'm': if (read(2)) e->rMoveTo(v[0], v[1]); return true;
        case 'L': if (read(2)) e->LineTo(v[0], v[1]); return true;
        case 'l': if (read(2)) e->rLineTo(v[0], v[1]); return true;
        case 'H': if (read(1)) e->HorzLineTo(v[0]); return true;
        // The engine is given no separate relative horizontal call here; a relative line with a
        // zero y offset does the same. The vertical case mirrors it.
        case 'h': if (read(1)) e->rLineTo(v[0], 0); return true;
        case 'V': if (read(1)) e->VertLineTo(v[0]); return true;
        case 'v': if (read(1)) e->rLineTo(0, v[0]); return true;
        case 'C': if (read(6)) e->CurveTo(v[0], v[1], v[2], v[3], v[4], v[5]); return true;
        case 'c': if (read(6)) e->rCurveTo(v[0], v[1], v[2], v[3], v[4], v[5]); return true;
        case 'Q': if (read(4)) e->QuadCurveTo(v[0], v[1], v[2], v[3]); return true;
        case 'q': if (read(4)) e->rQuadCurveTo(v[0], v[1], v[2], v[3]); return true;
        case 'S': if (read(4)) e->SmoothCurveTo(v[0], v[1], v[2], v[3]); return true;
        case 's': if (read(4)) e->rSmoothCurveTo(v[0], v[1], v[2], v[3]); return true;
        case 'A':
        case 'a': {
            float end[2];
            bool flags[2];
            // Operands come as radii and angle, two flags, then the end point, so three reads are
            // chained and the first failure skips the arc. "A 10,20 0 0 1 50,60" gives radii 10
            // and 20, angle 0, a small clockwise arc and the end point 50,60.
            if (!read(3) || XpsParser::xpsProcessBoolParms(p, flags, 2) != 1 ||
                XpsParser::xpsProcessRealParms(p, end, 2) != 1)
                return true;
            // The markup's sweep flag 1 is clockwise, the engine's direction 1 counter-clockwise.
            const XGE_ARC_SIZE size = flags[0] ? XGE_ARC_LARGE : XGE_ARC_SMALL;
            const XGE_ARC_DIRECTION dir = flags[1] ? XGE_ARC_CLOCKWISE : XGE_ARC_COUNTERCLOCKWISE;
            if (cmd == 'A') {
                e->ArcTo(end[0], end[1], v[0], v[1], v[2], size, dir);
            } else {
                e->rArcTo(end[0], end[1], v[0], v[1], v[2], size, dir);
            }
            return true;
        }
        case 'Z':
        case 'z': e->ClosePath(); return true;
        case 'F': {
            while (*p == ' ') ++p;
            e->SetFillRule(*p == '1' ? XGE_FILL_NONZERO : XGE_FILL_EVENODD);
            // Steps over the rule digit so that it isn't taken for an operand, but not over the
            // terminating zero.
            if (*p) ++p;
            return true;
        }
        case 'T': return true;
        default: return false;
    }
}

}  // namespace

int XpsParser::RunAbbrPath(const char* text) {
    // Null text draws nothing. Otherwise commands go to the engine as they are read, so what came
    // before an unknown letter stays drawn.
    if (!text) return 0;
    XpsEngineCalls* e = Calls();
    const char* p = text;
    for (;;) {
        while (*p == '\n' || *p == ' ' || *p == '\t' || *p == '\r') ++p;
        if (!*p) return 0;
        const char cmd = *p++;
        if (!RunCommand(e, cmd, p)) return 0;
        for (;;) {
            while (*p == '\r' || *p == ' ' || *p == '\n') ++p;
            if (!NumberStart(*p)) break;
            // These letters take no operands; a number after them would not be consumed by a
            // repeat, so the run ends here.
            if (cmd == 'Z' || cmd == 'z' || cmd == 'T') return 0;
            // Operands that follow without a new letter repeat the command: "L 10,0 10,10" runs L
            // twice.
            RunCommand(e, cmd, p);
        }
    }
}
