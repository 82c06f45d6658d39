#pragma once
// The table-driven FixedPage markup parser: expat element handlers drive a
// state machine whose child tables say what each element means in its place,
// which handlers run for the element and its attributes, and which state its
// children are read in. Handlers call the page's drawing engine.
#include <expat.h>

#include <cstdint>
#include <vector>

#include "brush/XGE_Brush.h"
#include "engine/XGE.h"
#include "markup/XpsEngineCalls.h"
#include "markup/XpsTagVersion.h"
#include "markup/XpsValues.h"
#include "render/XpsInstanceData.h"
#include "render/XpsStack.h"
#include "surface/XGE_Surface.h"

class RAW_Surface;
class XGE_GradientBrush;
class XGE_Brush;
class XGE_List;
class ResourceDictionary;
class XGE_UriSource;
class XGE_Surface;

enum XPS_ELEMENT_STATE : int32_t {
    XPS_STATE_ROOT = 0,
    XPS_STATE_FIXED_PAGE = 1,
    XPS_STATE_CANVAS = 2,
    XPS_STATE_PATH = 3,
    XPS_STATE_GLYPHS = 4,
    XPS_STATE_RENDER_TRANSFORM = 5,
    XPS_STATE_GEOMETRY_TRANSFORM = 6,
    XPS_STATE_BRUSH_TRANSFORM = 7,
    XPS_STATE_GEOMETRY = 8,
    XPS_STATE_PATH_GEOMETRY = 9,
    XPS_STATE_PATH_FIGURE = 10,
    XPS_STATE_BRUSH = 11,
    XPS_STATE_SOLID_BRUSH = 12,
    XPS_STATE_IMAGE_BRUSH = 13,
    XPS_STATE_LINEAR_BRUSH = 14,
    XPS_STATE_RADIAL_BRUSH = 15,
    XPS_STATE_VISUAL_BRUSH = 16,
    XPS_STATE_GRADIENT_STOPS = 17,
    XPS_STATE_LEAF = 18,
    XPS_STATE_DICTIONARY = 19,
    XPS_STATE_ALTERNATE_CONTENT = 20,
    XPS_STATE_SKIP = 21,
};

enum eBrushType : int32_t {
    XPS_BRUSH_FILL = 0,
    XPS_BRUSH_STROKE = 1,
    XPS_BRUSH_OPACITY_MASK = 2,
};

// Record of one open element: the progress of its property elements and the
// attributes deferred until their place comes.
class StateData {
  public:
    enum Slot { kTransform, kData, kClip, kOpacityMask, kFill, kStroke, kVisual, kOpacity, kSlots };

    StateData() = default;
    virtual ~StateData();
    StateData(const StateData&) = delete;
    StateData& operator=(const StateData&) = delete;

    // Replaces a slot's value with a copy of text; false when it cannot be made.
    bool Defer(Slot s, const char* text);
    // Takes a slot's value (the caller frees it with free()).
    char* Take(Slot s);

    int progress = 0;
    char* deferred[kSlots] = {};
};

// The record of a Glyphs element: the run settings the engine reads, and the
// strings and arrays they point at (owned).
class GlyphsStateData : public StateData {
  public:
    GlyphsStateData() { data.emSize = 0; }
    ~GlyphsStateData() override;

    tag_GlyphData data = {};
    char* unicode = nullptr;
    char* fontFile = nullptr;
    tag_GlyphIndices* indices = nullptr;
    uint8_t* caretStops = nullptr;
};

class XpsParser;
using XpsTagHandler = int (XpsParser::*)(int after);
using XpsAttrHandler = int (XpsParser::*)(const char* name, const char* value);
using XpsValueHandler = int (XpsParser::*)(const char* value);

// A row of a child table: element name (matched as a prefix), handlers and
// the state its children are read in (-1: the parent's state).
struct XpsChildRow {
    const char* name;
    XpsTagHandler tag;
    XpsAttrHandler attr;
    int32_t next;
};

// A row of an attribute table: name (matched as a prefix), format note, handler.
struct ParseTable {
    const char* name;
    const char* format;
    XpsValueHandler handler;
};

struct XpsStateRow {
    XPS_ELEMENT_STATE state;
    const XpsChildRow* children;
    void (XpsParser::*init)();
    int (XpsParser::*element)(int index);
    int (XpsParser::*end)(int arg);
    int32_t arg;
};

struct XpsEndTagRow {
    const char* name;
    int (XpsParser::*handler)();
};

inline constexpr int XPS_MAX_ELEMENT_RECORDS = 512;
// Resource replays: how deep they nest and how many one page makes.
inline constexpr int XPS_MAX_REPLAY_DEPTH = 32;
inline constexpr int XPS_MAX_REPLAYS = 4096;
// Gradient stops kept per brush; later ones are dropped.
inline constexpr unsigned XPS_MAX_GRADIENT_STOPS = 4096;
// Visual brushes nested inside one another's visuals.
inline constexpr int XPS_MAX_VISUAL_DEPTH = 32;
// Page surface cap in bytes, the engine's sub-surface cap: a page over it is refused.
inline constexpr int64_t XPS_MAX_PAGE_BYTES = XGE_MAX_SUB_SURFACE_BYTES;

// A visual brush whose visual is being drawn into its tile: what the tile's
// engine stands in for, and where the visual's markup lies.
struct XpsVisualFrame {
    XGE* outer;                // engine of the element that owns the brush
    XGE_Brush* brush;          // the visual brush being made
    int32_t kind;              // brush kind it is made for
    int64_t start;             // source position after the visual's start tag, or -1
    int depth;                 // element depth of the VisualBrush
    const XpsParser* reader;   // the parser reading the visual's markup
    _XGE_MATRIX_REAL tile;     // page units to tile pixels
    int64_t bytes;             // the tile's pixel bytes
};

// A stretch of the bytes handed to expat and where it came from in the
// markup source; a stretch a markup filter replaced has no source position.
struct XpsFedStretch {
    int64_t fed;
    int64_t length;
    int64_t source;  // -1 when replaced
};

// True when name has a prefix equal to one of the space-separated words of list.
bool xpsIsIgnoreable(const char* name, const char* list);

class XpsParser {
  public:
    // The outermost parser of a page.
    XpsParser();
    // A nested parser reading markup for parent in the given state.
    XpsParser(XpsParser* parent, void* expatParser, void* unused, XPS_ELEMENT_STATE state);
    virtual ~XpsParser();
    XpsParser(const XpsParser&) = delete;
    XpsParser& operator=(const XpsParser&) = delete;

    void setLevel(XpsParser* parent);

    // Parses source with a nested parser: 0, or -1 on a markup syntax error.
    int xpsProcessXml(XGE_UriSource* source, XGE_Surface* unused, bool banded);
    // Parses bytes from to to of this parser's markup source again with a
    // nested parser in the current state.
    void xpsReplayXmlFromTo(int64_t from, int64_t to);
    // The markup source position of a byte index of this parser's expat, or -1.
    int64_t SourcePosition(int64_t fedIndex) const;
    // Finishes the page: output of the surface, engine deleted.
    void xpsFinish();

    // The current output band's vertical range in 1/96 inch.
    void GetCurrentBand(float* top, float* bottom);

    // Expat handlers.
    void StartElementState(const char* name, const char** attributes);
    void EndElementState(const char* name);
    void EndCurrentState();
    void xpsStatePush(int32_t state);
    int32_t xpsStatePop();
    int32_t xpsStatePrev();
    ValStack* StateStack();

    void xpsSetFormatError(XGE_STATUS status);
    int xpsProcessAttributes(const char* name, const char* value, const ParseTable* table);
    int xpsProcessTagAttribute(const char* name, const char* value);

    // Value syntax on the outermost parser's engine.
    static int xpsProcessRealParms(const char*& text, float* out, int n, int* count = nullptr);
    static int xpsProcessBoolParms(const char*& text, bool* out, int n);
    int xpsProcessColorParms(const char* text, ColorInfo* info, XGE_COLORSPACE space);
    int RunAbbrPath(const char* text);
    const char* xpsSkipTagVersion(const char* name) const;
    bool xpsIsInIgnoreContentList(const char* name);
    bool xpsIsInProcessContentList(const char* name);
    // Resolves a resource URI to a heap path or "ZP:" name (the caller frees
    // it); null when it is not found.
    char* FindResourceFile(const char* uri, const char* envName);
    // The package part a URI names from this parser's place; null when none.
    char* ResourcePartName(const char* uri);

    XpsParser* Outermost();
    // The engine calls of the page: the engine's own unless a recorder is set.
    XpsEngineCalls* Calls();
    // Makes every engine call of the page go to calls (not owned) instead.
    void SetEngineCalls(XpsEngineCalls* calls) { Outermost()->callsOverride = calls; }
    XGE_STATUS ErrorStatus() const { return errorStatus; }
    int ErrorLine() const { return errorLine; }
    int ErrorColumn() const { return errorColumn; }

    // Element, attribute and end handlers (member pointers of the tables).
    int ProcessDictionaryTag(int after);
    int ProcessDictionaryAttr(const char* name, const char* value);
    int ProcessDictionarySource(const char* uri);
    int ProcessFixedPageTag(int after);
    int ProcessFixedPageAttr(const char* name, const char* value);
    int ProcessWidth(const char* value);
    int ProcessHeight(const char* value);
    int ProcessAlternateTag(int after);
    int ProcessMcChoice(const char* name, const char* value);
    int ProcessMcFallback(const char* name, const char* value);
    int ProcessIgnore(const char* value);
    int ProcessContent(const char* value);

    int ProcessCanvasTag(int after);
    int ProcessCanvasResourceTag(int after);
    int ProcessCanvasAttr(const char* name, const char* value);
    int ProcessCanvasElement(int index);
    int DeleteCanvasElement(int arg);
    int ProcessEndCanvas();

    int ProcessGlyphsTag(int after);
    int ProcessGlyphsAttr(const char* name, const char* value);
    void InitGlyphsElement();
    int DeleteGlyphElement(int arg);
    int ProcessEndGlyphs();
    int SetFontSimulation(const char* v);
    int SetFontRenderingSize(const char* v);
    int SetUnicodeString(const char* v);
    int SetCaretStops(const char* v);
    int SetSideways(const char* v);
    int SetBidiLevel(const char* v);
    int SetFontOriginX(const char* v);
    int SetFontOriginY(const char* v);
    int SetFontUri(const char* v);
    int ProcessIndices(const char* v);
    GlyphsStateData* GlyphsRecord();

    int ProcessPathTag(int after);
    int ProcessPathAttr(const char* name, const char* value);
    int ProcessPathElement(int index);
    int DeletePathElement(int arg);
    int StartClipData(const char* name, const char* value);
    int StartPathData(const char* name, const char* value);
    int SetFill(const char* name, const char* value);
    int SetStroke(const char* name, const char* value);
    int SetOpaqueMask(const char* name, const char* value);
    int ProcessEndClipData();
    int ProcessEndPathData();

    int ProcessMatrixData(const char* name, const char* value);
    int ProcessGeometryMatrixData(const char* name, const char* value);
    int ProcessBrushMatrixData(const char* name, const char* value);
    int ProcessPathGeometry(const char* name, const char* value);
    int ProcessPathGeometryElement(int index);
    int DeletePathGeometryElement(int arg);
    int ProcessPathFigureTag(int after);
    int ProcessPathFigureAttribute(const char* name, const char* value);
    int ProcessCloseFigure();
    int ProcessPolyQuadBezierSegmentTag(int after);
    int ProcessPolyBezierSegmentTag(int after);
    int ProcessPolyLineSegmentTag(int after);
    int ProcessArgSegmentTag(int after);
    int ProcessPathFigureSegment(const char* name, const char* value);
    int ProcessArcSegment(const char* name, const char* value);

    int ProcessBrushTag(int after);
    int ProcessImageAttribute(const char* name, const char* value);
    int ProcessLinearAttribute(const char* name, const char* value);
    int ProcessRadialAttribute(const char* name, const char* value);
    int ProcessSolidAttribute(const char* name, const char* value);
    int ProcessVisualAttribute(const char* name, const char* value);
    int ProcessVisual2Attribute(const char* name, const char* value);
    int ProcessVisualTag(int after);
    int ProcessVisualBrushSource(const char* text);
    int ProcessEndVisualContent();
    int DeferStaticResource(const char* v);
    // Begins drawing a visual into a new tile; false when it paints nothing.
    bool StartVisual(const char* sourceText);
    int ProcessGradientStop(const char* name, const char* value);
    int ProcessBrushElement(int index);
    int DeleteBrushElement(int arg);
    int ProcessEndSolidBrush();
    int ProcessEndBrush();
    int ProcessEndGradientStop();
    int ProcessEndVisualBrush();
    int ProcessEndDictionary();
    int ProcessBrushColor(const char* text);
    int ProcessBrushTransformData(const char* text);
    int ProcessBrushOpacity(const char* value);
    int ProcessImageSource(const char* text);
    XGE_GradientBrush* CurrentGradient();
    int GradientAttribute(const char* name, const char* value);
    int InstallBrush();

    void InitElement();

    // Resource dictionaries.
    void xpsDictionaryPush(XGE_List* scope);
    void xpsDeleteCurrentDictionary();
    void xpsAddDictionaryTagStart(const char* name, const char** attributes);
    void xpsAddDictionaryTagEnd(const char* name);
    ResourceDictionary* xpsFindResourceDictionary(const char* key, int* scope);
    int xpsPlayResourceDictionary(const char* text);
    ResourceDictionary* xpsGetCurrentDictionary() { return static_cast<ResourceDictionary*>(dictionary); }
    // Replays a reference in the state its place needs.
    int ReplayResource(const char* text, int32_t state);

    // Common element attributes.
    int ProcessStrokeStartLineCap(const char* v);
    int ProcessStrokeMiterLimit(const char* v);
    int ProcessStrokeEndLineCap(const char* v);
    int ProcessStrokeDashOffset(const char* v);
    int ProcessDashArray(const char* v);
    int ProcessStrokeThickness(const char* v);
    int ProcessStrokeLineJoin(const char* v);
    int ProcessStrokeDashCap(const char* v);
    int ProcessFillRule(const char* v);
    int ProcessTransformData(const char* v);
    int ProcessGeometryTransformData(const char* v);
    int ProcessPathData(const char* v);
    int ProcessClipData(const char* v);
    int ProcessOpacity(const char* v);
    int ProcessOpacityData(const char* v);
    int DeferTransformData(const char* v);
    int DeferOpacityMask(const char* v);
    int DeferPathData(const char* v);
    int DeferOpacityData(const char* v);
    int DeferStrokeColor(const char* v);
    int DeferFillColor(const char* v);
    int DeferClipData(const char* v);
    int ProcessIgnoreValue(const char* v) { return ProcessIgnore(v); }

    // Fields (shared ones are used through the outermost parser).
    XGE* engine = nullptr;  // owned by the outermost parser
    char* ignorableList = nullptr;
    char* processContentList = nullptr;
    XML_Parser expat = nullptr;
    XpsParser* parent = nullptr;
    XGE_UriSource* source = nullptr;
    int depthStorage = 0;
    int* depth = &depthStorage;
    StateData** records = nullptr;  // XPS_MAX_ELEMENT_RECORDS entries
    int32_t state = XPS_STATE_ROOT;
    ValStack* stateStack = nullptr;
    float pageWidth = 816.0f;
    float pageHeight = 1056.0f;
    float arcPointX = 0, arcPointY = 0, arcSizeX = 0, arcSizeY = 0, arcAngle = 0;
    bool arcLarge = false;
    bool arcSweep = false;
    uint32_t arcMask = 0;
    bool figureClosed = false;
    bool segmentStroked = true;
    bool figureFilled = true;
    uint8_t choiceTaken = 0;
    char* segmentPoints = nullptr;
    float stopOffset = 0;
    ColorInfo stopColor = {};
    int32_t brushKind = XPS_BRUSH_FILL;
    XGE_Brush* brush = nullptr;
    // Visual brushes being drawn (outermost parser's), innermost last.
    XpsVisualFrame visualFrames[XPS_MAX_VISUAL_DEPTH] = {};
    int visualCount = 0;
    int64_t tileBytes = 0;  // pixel bytes of the tiles being drawn
    // Where the bytes given to this parser's expat came from, and where the
    // last visual's markup ended (source position, -1 unknown).
    std::vector<XpsFedStretch> fedLog;
    int64_t visualEnd = -1;
    void* dictionary = nullptr;
    XGE_UriSource* dictionarySource = nullptr;
    char* solidColor = nullptr;
    char* solidOpacity = nullptr;
    XGE_STATUS errorStatus = 0;
    int errorLine = 0;
    int errorColumn = 0;
    unsigned version = 1;
    XpsInstanceData* instance = nullptr;
    char* dictionaryBase = nullptr;
    char* dictionaryPath = nullptr;  // the dictionary file this parser is loading
    // Dictionary files being loaded (outermost parser's), innermost last.
    const char* loading[XPS_MAX_REPLAY_DEPTH] = {};
    int loadingCount = 0;
    int64_t pageCap = XPS_MAX_PAGE_BYTES;  // outermost parser's
    // Resource scopes of the page (one XGE_List of records per scope, or
    // null), the nesting inside the resource being recorded, the highest
    // scope a look-up searches, and the replay bounds; outermost parser's.
    PtrStack* scopes = nullptr;
    int recordingDepth = 0;
    int visibleScope = 0;
    int replayDepth = 0;
    int replayBudget = XPS_MAX_REPLAYS;

  private:
    StateData* Record(int index);
    StateData* OwnRecord() { return Record(*depth + 1); }
    StateData* ParentRecord() { return Record(*depth); }
    void DeleteRecord(int index);
    XpsParser* Root() { return Outermost(); }
    // Makes e the page's engine (the outermost parser's), with its forwarder.
    void SetEngine(XGE* e);
    // Drops the visuals still being drawn that reader began (every one for
    // null): their tiles and brushes go and the owners' engines return.
    void UnwindVisuals(const XpsParser* reader);
    struct NestingMark {
        int depth, states;
    };
    NestingMark Mark();
    void Restore(const NestingMark& mark);
    // Feeds one block to expat, logging where it came from; false on a syntax error.
    bool Feed(XML_Parser xp, const char* data, uint32_t n, int64_t sourceAt, bool final);
    void SetupExpat(XML_Parser p);
    // Parses src with a nested parser in this parser's state; propagate
    // passes a format error of the nested parse on to this parser.
    int ParseSource(XGE_UriSource* src, bool banded, bool propagate, int32_t nestedState = -1);
    int ApplyBrushSlot(StateData* r, StateData::Slot slot, int kind);
    int SegmentTag(int after, int kind);
    enum : uint8_t { kStepNone, kStepTransform, kStepClip, kStepMask, kStepFill, kStepStroke, kStepData, kStepOpacity };
    void ApplyDeferredAtEnd(StateData* r, const uint8_t* steps, int from, int to);
    int TransformFirstElement(int index, StateData::Slot second, XpsValueHandler transform);
    void ResetState();

    XpsEngineCalls* callsOverride = nullptr;
    XpsEngineForward* forward = nullptr;  // owned
    uint32_t elementSerial = 0;           // elements started so far
    uint32_t choiceSerial = 0;            // the mc:Choice that took the choice
};

// Engine start-up of the first toolkit start (the registrations of xgeInit);
// the clean-ups do nothing: the registries stay for the process.
int xpsInit();
void xpsCleanup();
void XGE_Exit();

// Parses one FixedPage markup stream onto data's output surface; 0, or 1 when
// the page was refused (its surface would exceed the size cap).
int xpsProcessXml(XGE_UriSource* source, XGE_Surface* unused, bool unusedFlag, XpsInstanceData* data);


// A format error of a bare expat parser: the status and the parser's line and
// column go to the process-wide record below, and its element handlers are removed.
void xpsSetFormatError(XGE_STATUS status, XML_Parser parser);
struct XpsFormatError {
    XGE_STATUS status;
    int line, column;
};
extern XpsFormatError xpsFormatError;

// Tile mode keywords ("FlipXY" before "FlipX"); other text leaves mode.
void xpsReadTileMode(const char* value, _XGE_IMAGE_TILE* mode);
// Four numbers as x, y, width, height; false (r unchanged) when they do not scan.
bool xpsReadRect(const char* text, _XGE_RECT_REAL* r);

// Deletes a model brush that was not installed, with what it still owns.
void xpsDeleteModelBrush(XGE_Brush* brush);

// The expat element handlers (expat passes itself; its user data is the parser).
void XMLCALL xpsstartElement(void* userData, const char* name, const char** attributes);
void XMLCALL xpsendElement(void* userData, const char* name);
