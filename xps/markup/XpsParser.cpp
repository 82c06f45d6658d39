// The page markup state machine, its tables, the parse driver and markup
// compatibility.
#include "markup/XpsParser.h"
#include "markup/XpsResources.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "brush/XGE_Brush.h"
#include "color/XGE_ColorProfile.h"
#include "io/XGE_UriSource.h"
#include "package/package_util.h"
#include "render/XGE_RenderImageBrush.h"
#include "surface/GenericRGB_Surface.h"
#include "xge_init.h"
#include "zip/XpsUnzipper.h"
#include "zip/ZipFile_UriSource.h"

namespace {

using P = XpsParser;

// States entered as the parent's own state (mc:Choice, mc:Fallback and
// process-content elements) carry this bit on the state stack: they end
// without the parent's end operation.
constexpr int32_t kTransparent = 0x100;
// Keeps the low eight bits, so XPS_STATE_CANVAS with the transparent bit gives XPS_STATE_CANVAS
// again. State numbers must therefore stay below 256.
constexpr int32_t StateOf(int32_t s) { return s & 0xff; }

// Each row holds an element name, a tag handler called with 0 before the attributes and 1 after
// them, an attribute handler, and the state to enter. Rows are tried in order by prefix, so a
// longer name must stand before a shorter one that begins it. The row with the null name ends the
// search.
const XpsChildRow RootTable[] = {
    {"ResourceDictionary", &P::ProcessDictionaryTag, nullptr, XPS_STATE_DICTIONARY},
    {"FixedPage", &P::ProcessFixedPageTag, &P::ProcessFixedPageAttr, XPS_STATE_FIXED_PAGE},
    {"mc:AlternateContent", &P::ProcessAlternateTag, nullptr, XPS_STATE_ALTERNATE_CONTENT},
    {nullptr, nullptr, nullptr, 0},
};
// FixedPage.Resources leads back to the page state, so the ResourceDictionary inside it is looked
// up in this same table.
const XpsChildRow FixedPageTable[] = {
    {"FixedPage.Resources", nullptr, nullptr, XPS_STATE_FIXED_PAGE},
    {"ResourceDictionary", &P::ProcessDictionaryTag, &P::ProcessDictionaryAttr, XPS_STATE_DICTIONARY},
    {"Glyphs", &P::ProcessGlyphsTag, &P::ProcessGlyphsAttr, XPS_STATE_GLYPHS},
    {"Canvas", &P::ProcessCanvasTag, &P::ProcessCanvasAttr, XPS_STATE_CANVAS},
    {"Path", &P::ProcessPathTag, &P::ProcessPathAttr, XPS_STATE_PATH},
    {"mc:AlternateContent", &P::ProcessAlternateTag, nullptr, XPS_STATE_ALTERNATE_CONTENT},
    {nullptr, nullptr, nullptr, 0},
};
// The Canvas.* rows must come before Canvas, which is a prefix of them all. A row's position is
// also passed to ProcessCanvasElement, so moving a row changes the number that handler receives.
// Canvas.Resources enters the canvas state anew and so gets a record and an end operation of its
// own.
const XpsChildRow CanvasTable[] = {
    {"Canvas.Resources", &P::ProcessCanvasResourceTag, nullptr, XPS_STATE_CANVAS},
    {"Canvas.RenderTransform", nullptr, nullptr, XPS_STATE_RENDER_TRANSFORM},
    {"Canvas.Clip", nullptr, &P::StartClipData, XPS_STATE_GEOMETRY},
    {"Canvas.OpacityMask", nullptr, &P::SetOpaqueMask, XPS_STATE_BRUSH},
    {"Path", &P::ProcessPathTag, &P::ProcessPathAttr, XPS_STATE_PATH},
    {"Glyphs", &P::ProcessGlyphsTag, &P::ProcessGlyphsAttr, XPS_STATE_GLYPHS},
    {"Canvas", &P::ProcessCanvasTag, &P::ProcessCanvasAttr, XPS_STATE_CANVAS},
    {"ResourceDictionary", &P::ProcessDictionaryTag, &P::ProcessDictionaryAttr, XPS_STATE_DICTIONARY},
    {"mc:AlternateContent", &P::ProcessAlternateTag, nullptr, XPS_STATE_ALTERNATE_CONTENT},
    {nullptr, nullptr, nullptr, 0},
};
const XpsChildRow PathTable[] = {
    {"Path.RenderTransform", nullptr, nullptr, XPS_STATE_RENDER_TRANSFORM},
    {"Path.Clip", nullptr, &P::StartClipData, XPS_STATE_GEOMETRY},
    {"Path.OpacityMask", nullptr, &P::SetOpaqueMask, XPS_STATE_BRUSH},
    {"Path.Fill", nullptr, &P::SetFill, XPS_STATE_BRUSH},
    {"Path.Stroke", nullptr, &P::SetStroke, XPS_STATE_BRUSH},
    {"Path.Data", nullptr, &P::StartPathData, XPS_STATE_GEOMETRY},
    {nullptr, nullptr, nullptr, 0},
};
const XpsChildRow GlyphTable[] = {
    {"Glyphs.RenderTransform", nullptr, nullptr, XPS_STATE_RENDER_TRANSFORM},
    {"Glyphs.Clip", nullptr, &P::StartClipData, XPS_STATE_GEOMETRY},
    {"Glyphs.OpacityMask", nullptr, &P::SetOpaqueMask, XPS_STATE_BRUSH},
    {"Glyphs.Fill", nullptr, &P::SetFill, XPS_STATE_BRUSH},
    {nullptr, nullptr, nullptr, 0},
};
// This table and the next two accept the same MatrixTransform element. The state chosen by the
// enclosing element decides which handler gets the matrix: render, geometry or brush.
const XpsChildRow TransformTable[] = {
    {"MatrixTransform", nullptr, &P::ProcessMatrixData, XPS_STATE_LEAF},
    {nullptr, nullptr, nullptr, 0},
};
const XpsChildRow TransformGeometryTable[] = {
    {"MatrixTransform", nullptr, &P::ProcessGeometryMatrixData, XPS_STATE_LEAF},
    {nullptr, nullptr, nullptr, 0},
};
const XpsChildRow TransformBrushTable[] = {
    {"MatrixTransform", nullptr, &P::ProcessBrushMatrixData, XPS_STATE_LEAF},
    {nullptr, nullptr, nullptr, 0},
};
const XpsChildRow PathGeometryTable[] = {
    {"PathGeometry", nullptr, &P::ProcessPathGeometry, XPS_STATE_PATH_GEOMETRY},
    {nullptr, nullptr, nullptr, 0},
};
const XpsChildRow PathGeometryChildTable[] = {
    {"PathGeometry.Transform", nullptr, nullptr, XPS_STATE_GEOMETRY_TRANSFORM},
    {"PathFigure", &P::ProcessPathFigureTag, &P::ProcessPathFigureAttribute, XPS_STATE_PATH_FIGURE},
    {nullptr, nullptr, nullptr, 0},
};
// XPS_STATE_LEAF has no row in StateTable, so an element nested in a segment is a format error.
// The three poly segments share one attribute handler; their different tag handlers run before it.
const XpsChildRow PathFigureTable[] = {
    {"PolyQuadraticBezierSegment", &P::ProcessPolyQuadBezierSegmentTag, &P::ProcessPathFigureSegment, XPS_STATE_LEAF},
    {"PolyBezierSegment", &P::ProcessPolyBezierSegmentTag, &P::ProcessPathFigureSegment, XPS_STATE_LEAF},
    {"PolyLineSegment", &P::ProcessPolyLineSegmentTag, &P::ProcessPathFigureSegment, XPS_STATE_LEAF},
    {"ArcSegment", &P::ProcessArgSegmentTag, &P::ProcessArcSegment, XPS_STATE_LEAF},
    {nullptr, nullptr, nullptr, 0},
};
const XpsChildRow BrushTable[] = {
    {"ImageBrush", &P::ProcessBrushTag, &P::ProcessImageAttribute, XPS_STATE_IMAGE_BRUSH},
    {"LinearGradientBrush", &P::ProcessBrushTag, &P::ProcessLinearAttribute, XPS_STATE_LINEAR_BRUSH},
    {"RadialGradientBrush", &P::ProcessBrushTag, &P::ProcessRadialAttribute, XPS_STATE_RADIAL_BRUSH},
    {"SolidColorBrush", &P::ProcessBrushTag, &P::ProcessSolidAttribute, XPS_STATE_SOLID_BRUSH},
    {"VisualBrush", &P::ProcessBrushTag, &P::ProcessVisualAttribute, XPS_STATE_VISUAL_BRUSH},
    {nullptr, nullptr, nullptr, 0},
};
const XpsChildRow ImageBrushTable[] = {
    {"ImageBrush.Transform", nullptr, nullptr, XPS_STATE_BRUSH_TRANSFORM},
    {nullptr, nullptr, nullptr, 0},
};
// The visual's content is parsed in the page state, so a brush accepts the same children as a
// FixedPage.
const XpsChildRow VisualBrushTable[] = {
    {"VisualBrush.Transform", nullptr, nullptr, XPS_STATE_BRUSH_TRANSFORM},
    {"VisualBrush.Visual", &P::ProcessVisualTag, nullptr, XPS_STATE_FIXED_PAGE},
    {nullptr, nullptr, nullptr, 0},
};
const XpsChildRow LinearGradientBrushTable[] = {
    {"LinearGradientBrush.Transform", nullptr, nullptr, XPS_STATE_BRUSH_TRANSFORM},
    {"LinearGradientBrush.GradientStops", nullptr, nullptr, XPS_STATE_GRADIENT_STOPS},
    {nullptr, nullptr, nullptr, 0},
};
const XpsChildRow RadialGradientBrushTable[] = {
    {"RadialGradientBrush.Transform", nullptr, nullptr, XPS_STATE_BRUSH_TRANSFORM},
    {"RadialGradientBrush.GradientStops", nullptr, nullptr, XPS_STATE_GRADIENT_STOPS},
    {nullptr, nullptr, nullptr, 0},
};
const XpsChildRow GradientStopTable[] = {
    {"GradientStop", nullptr, &P::ProcessGradientStop, XPS_STATE_LEAF},
    {nullptr, nullptr, nullptr, 0},
};
// A next state of -1 means the state below mc:AlternateContent on the stack. Children of a Choice
// are thus parsed as if they stood where the AlternateContent stands.
const XpsChildRow McAlternateContentTable[] = {
    {"mc:Choice", nullptr, &P::ProcessMcChoice, -1},
    {"mc:Fallback", nullptr, &P::ProcessMcFallback, -1},
    {nullptr, nullptr, nullptr, 0},
};

// Columns: state, child table, init, element, end and the number passed to the end operation. Init
// runs when the state is entered, element in the parent whenever a child starts, and end when the
// element closes. A null child table, as for the solid brush, makes any child that reaches the
// lookup a format error.
const XpsStateRow StateTable[19] = {
    {XPS_STATE_ROOT, RootTable, nullptr, nullptr, nullptr, 0},
    {XPS_STATE_FIXED_PAGE, FixedPageTable, nullptr, nullptr, nullptr, 0},
    {XPS_STATE_CANVAS, CanvasTable, &P::InitElement, &P::ProcessCanvasElement, &P::DeleteCanvasElement, 5},
    {XPS_STATE_PATH, PathTable, &P::InitElement, &P::ProcessPathElement, &P::DeletePathElement, 7},
    {XPS_STATE_GLYPHS, GlyphTable, &P::InitGlyphsElement, &P::ProcessPathElement, &P::DeleteGlyphElement, 4},
    {XPS_STATE_GEOMETRY, PathGeometryTable, nullptr, nullptr, nullptr, 0},
    {XPS_STATE_PATH_GEOMETRY, PathGeometryChildTable, &P::InitElement, &P::ProcessPathGeometryElement,
     &P::DeletePathGeometryElement, 2},
    {XPS_STATE_PATH_FIGURE, PathFigureTable, nullptr, nullptr, nullptr, 0},
    {XPS_STATE_RENDER_TRANSFORM, TransformTable, nullptr, nullptr, nullptr, 0},
    {XPS_STATE_GEOMETRY_TRANSFORM, TransformGeometryTable, nullptr, nullptr, nullptr, 0},
    {XPS_STATE_BRUSH_TRANSFORM, TransformBrushTable, nullptr, nullptr, nullptr, 0},
    {XPS_STATE_BRUSH, BrushTable, nullptr, nullptr, nullptr, 0},
    {XPS_STATE_IMAGE_BRUSH, ImageBrushTable, &P::InitElement, &P::ProcessBrushElement, &P::DeleteBrushElement, 1},
    {XPS_STATE_VISUAL_BRUSH, VisualBrushTable, &P::InitElement, &P::ProcessBrushElement, &P::DeleteBrushElement, 2},
    {XPS_STATE_LINEAR_BRUSH, LinearGradientBrushTable, &P::InitElement, &P::ProcessBrushElement,
     &P::DeleteBrushElement, 2},
    {XPS_STATE_RADIAL_BRUSH, RadialGradientBrushTable, &P::InitElement, &P::ProcessBrushElement,
     &P::DeleteBrushElement, 2},
    {XPS_STATE_SOLID_BRUSH, nullptr, &P::InitElement, &P::ProcessBrushElement, &P::DeleteBrushElement, 2},
    {XPS_STATE_GRADIENT_STOPS, GradientStopTable, nullptr, nullptr, nullptr, 0},
    {XPS_STATE_ALTERNATE_CONTENT, McAlternateContentTable, nullptr, nullptr, nullptr, 0},
};

// Matched by whole name, so the order of rows is free. An element with no row, or with a null
// handler like Path, needs nothing more at its end. The array size must equal the number of rows,
// since a spare row would have a null name that EndElementState dereferences.
const XpsEndTagRow EndTagTable[15] = {
    {"SolidColorBrush", &P::ProcessEndSolidBrush},
    {"LinearGradientBrush", &P::ProcessEndBrush},
    {"RadialGradientBrush", &P::ProcessEndBrush},
    {"ImageBrush", &P::ProcessEndBrush},
    {"ResourceDictionary", &P::ProcessEndDictionary},
    {"GradientStop", &P::ProcessEndGradientStop},
    {"Canvas.Clip", &P::ProcessEndClipData},
    {"Glyphs.Clip", &P::ProcessEndClipData},
    {"Path.Clip", &P::ProcessEndClipData},
    {"VisualBrush.Visual", &P::ProcessEndVisualContent},
    {"VisualBrush", &P::ProcessEndVisualBrush},
    {"PathFigure", &P::ProcessCloseFigure},
    {"Path.Data", &P::ProcessEndPathData},
    {"Canvas", &P::ProcessEndCanvas},
    {"Path", nullptr},
};

// The StateTable row of each state, found once in table order.
struct StateIndex {
    // States without a row keep a null slot. The constructor writes without a range check, so each
    // state in StateTable must lie between 0 and XPS_STATE_SKIP.
    const XpsStateRow* rows[XPS_STATE_SKIP + 1] = {};
    StateIndex() {
        for (const XpsStateRow& row : StateTable)
            if (!rows[row.state]) rows[row.state] = &row;
    }
};

// The transparent bit is stripped first, so an mc:Choice inside a Canvas finds the canvas row.
// Returns null for states without a row, such as a leaf, a recorded dictionary or skipped content.
const XpsStateRow* FindState(int32_t s) {
    static const StateIndex index;
    const int32_t k = StateOf(s);
    return k >= 0 && k <= XPS_STATE_SKIP ? index.rows[k] : nullptr;
}

// Whether row is a prefix of name.
bool Prefix(const char* name, const char* row) {
    // The name "Canvas.Clip" matches the row "Canvas", but the name "Canvas" does not match the
    // row "Canvas.Clip". The first-character test only spares most of the strncmp calls.
    return name[0] == row[0] && std::strncmp(name, row, std::strlen(row)) == 0;
}

// ParseSource takes any block shorter than this as the end of the markup.
constexpr uint32_t kBlock = 1024;

// Reads up to kBlock bytes; the count read.
uint32_t ReadBlock(XGE_UriSource* src, char* buf) {
    // One FillBuffer call may give less than was asked for. If a source delivers 600 bytes and
    // then 424, the loop still returns a full 1024; returning after the first call would make the
    // caller see the end of the page. An error counts as the end too.
    uint32_t total = 0;
    while (total < kBlock) {
        uint32_t n = 0;
        if (src->FillBuffer(buf + total, kBlock - total, &n) != 0 || n == 0) break;
        total += n;
    }
    return total;
}

}  // namespace

// Records ------------------------------------------------------------------

StateData::~StateData() {
    for (char*& s : deferred) std::free(s);
}

// The copy is made before the old text is freed, so a failed allocation leaves the slot as it was,
// and text may even point at the slot's own string. Null text empties the slot. False means only
// that memory ran out.
bool StateData::Defer(Slot s, const char* text) {
    char* copy = text ? strdup(text) : nullptr;
    if (text && !copy) return false;
    std::free(deferred[s]);
    deferred[s] = copy;
    return true;
}

// Hands the string to the caller, who must release it with free(). The slot is emptied so that the
// destructor does not free it too, and a second Take returns null.
char* StateData::Take(Slot s) {
    char* v = deferred[s];
    deferred[s] = nullptr;
    return v;
}

// Construction ---------------------------------------------------------------

XpsParser::XpsParser() { setLevel(nullptr); }

// Builds a nested parser that shares its parent's depth and records. The expat parser is only
// borrowed: whoever created it frees it. The third argument is not used.
XpsParser::XpsParser(XpsParser* parentParser, void* expatParser, void*, XPS_ELEMENT_STATE s)
    : expat(static_cast<XML_Parser>(expatParser)), state(s) {
    setLevel(parentParser);
}

// Only the outermost parser allocates the records and holds the depth counter; nested ones point
// at them, so record indexes mean the same at each level. The instance is taken from the outermost
// parser.
void XpsParser::setLevel(XpsParser* p) {
    parent = p;
    if (p) {
        depth = p->depth;
        records = p->records;
        source = p->source;
        instance = p->Outermost()->instance;
        return;
    }
    // The trailing parentheses set the slots to null, which the record functions rely on. If the
    // allocation fails, records stays null and those functions do nothing.
    records = new (std::nothrow) StateData*[XPS_MAX_ELEMENT_RECORDS]();
    depthStorage = 0;
    // Points into this object, so an outermost parser must stay at its address as long as nested
    // parsers use it.
    depth = &depthStorage;
    brushKind = XPS_BRUSH_FILL;
}

// Each parser frees the brush, strings and points it collected itself. Everything after the parent
// test is shared and belongs to the outermost parser, so a nested one returns early rather than
// free it under its parent.
XpsParser::~XpsParser() {
    xpsDeleteModelBrush(brush);
    std::free(segmentPoints);
    std::free(solidColor);
    std::free(solidOpacity);
    std::free(dictionaryBase);
    xpsClearColorInfo(&stopColor);
    if (parent) return;
    if (records) {
        for (int i = 0; i < XPS_MAX_ELEMENT_RECORDS; ++i) delete records[i];
        delete[] records;
    }
    UnwindVisuals(nullptr);
    delete stateStack;
    while (scopes && !scopes->IsEmpty()) xpsDeleteDictionaryList(static_cast<XGE_List*>(scopes->Pop()));
    delete scopes;
    std::free(ignorableList);
    std::free(processContentList);
    delete forward;
    delete engine;
}

XpsParser* XpsParser::Outermost() {
    XpsParser* p = this;
    while (p->parent) p = p->parent;
    return p;
}

// Nested parsers ask the outermost one, so all levels draw through the same object. An override
// wins over the engine adapter. The result is null when there is no override and SetEngine has not
// supplied an adapter.
XpsEngineCalls* XpsParser::Calls() {
    XpsParser* root = Outermost();
    if (root->callsOverride) return root->callsOverride;
    return root->forward;
}

// Element records ----------------------------------------------------------------

StateData* XpsParser::Record(int index) {
    if (!records || index < 0 || index >= XPS_MAX_ELEMENT_RECORDS) return nullptr;
    return records[index];
}

void XpsParser::DeleteRecord(int index) {
    if (!records || index < 0 || index >= XPS_MAX_ELEMENT_RECORDS) return;
    delete records[index];
    records[index] = nullptr;
}

void XpsParser::InitElement() {
    // The depth is raised only after StartElementState returns, so the new element's record goes
    // one slot ahead. At depth 2 the record is made at 3, and once the handler finishes, depth 3
    // is its index. Beyond the limit no record is made, and Record answers null there.
    const int i = *depth + 1;
    if (!records || i < 0 || i >= XPS_MAX_ELEMENT_RECORDS) return;
    delete records[i];
    records[i] = new (std::nothrow) StateData();
}

// States ----------------------------------------------------------------------------

ValStack* XpsParser::StateStack() {
    // Created on first use and kept by the outermost parser, so nested parses push on top of their
    // parent's states. Null if the allocation fails.
    XpsParser* root = Outermost();
    if (!root->stateStack) root->stateStack = new (std::nothrow) ValStack();
    return root->stateStack;
}

// The stack holds the enclosing states, while the current one is in the field. Opening a Path in a
// Canvas pushes the canvas state and makes the path state current, so xpsStatePrev then answers
// canvas.
void XpsParser::xpsStatePush(int32_t s) {
    ValStack* st = StateStack();
    if (!st || !st->Push(state)) {
        xpsSetFormatError(XGE_STATUS_OUT_OF_MEMORY);
        return;
    }
    state = s;
}

// An empty stack gives the skip state, so content after an underflow is ignored rather than read
// in a wrong context.
int32_t XpsParser::xpsStatePop() {
    ValStack* st = StateStack();
    state = st && !st->IsEmpty() ? st->Pop() : XPS_STATE_SKIP;
    return state;
}

int32_t XpsParser::xpsStatePrev() {
    ValStack* st = StateStack();
    return st && !st->IsEmpty() ? st->Top() : XPS_STATE_SKIP;
}

// Removing the element handlers stops all further callbacks, while expat itself may go on reading
// the block. The ends of open elements are then not reported, which is why ParseSource restores
// the shared depth and states afterwards. A later call overwrites an earlier status.
void XpsParser::xpsSetFormatError(XGE_STATUS status) {
    errorStatus = status;
    if (expat) {
        errorLine = int(XML_GetCurrentLineNumber(expat));
        errorColumn = int(XML_GetCurrentColumnNumber(expat));
        XML_SetElementHandler(expat, nullptr, nullptr);
    }
}

XpsFormatError xpsFormatError = {0, 0, 0};

// Variant without a parser object: the status goes to a global record. With a null parser, the
// line and column keep their former values.
void xpsSetFormatError(XGE_STATUS status, XML_Parser parser) {
    xpsFormatError.status = status;
    if (!parser) return;
    xpsFormatError.line = int(XML_GetCurrentLineNumber(parser));
    xpsFormatError.column = int(XML_GetCurrentColumnNumber(parser));
    XML_SetElementHandler(parser, nullptr, nullptr);
}

// The first row that is a prefix of the name decides. A row with a null handler accepts the
// attribute and ignores it, and an unknown attribute also gives 0. Any non-zero handler result
// becomes -1. The table must end with a null name.
int XpsParser::xpsProcessAttributes(const char* name, const char* value, const ParseTable* table) {
    if (!name) return 0;
    for (const ParseTable* row = table; row->name; ++row) {
        if (!Prefix(name, row->name)) continue;
        if (!row->handler) return 0;
        return (this->*row->handler)(value) != 0 ? -1 : 0;
    }
    return 0;
}

// Runs one start tag through the tables: find the child's row, tell the parent which child is
// coming, create the child's record, call its tag and attribute handlers, then push its state. A
// tag handler's first call or an attribute handler can return -2 to have the element and
// everything in it skipped.
void XpsParser::StartElementState(const char* name, const char** attributes) {
    // ProcessMcChoice compares this number to tell a second attribute of the same Choice from a
    // later Choice.
    ++elementSerial;
    // Each element inside skipped content pushes its own skip state, so that each end tag has
    // exactly one to pop.
    if (StateOf(state) == XPS_STATE_SKIP) {
        xpsStatePush(XPS_STATE_SKIP);
        return;
    }
    const XpsStateRow* current = FindState(state);
    if (!current || !current->children) {
        xpsSetFormatError(XGE_STATUS_FORMAT_ERROR);
        return;
    }
    name = xpsSkipTagVersion(name);
    int index = 0;
    const XpsChildRow* row = current->children;
    for (; row->name; ++row, ++index)
        if (Prefix(name, row->name)) break;
    if (!row->name) {
        // The process-content list is asked first, so an element named there is entered even if
        // its namespace prefix is ignorable. It keeps the parent's state with the transparent bit,
        // so its children are matched as the parent's own.
        if (xpsIsInProcessContentList(name)) {
            xpsStatePush(state | kTransparent);
        } else if (xpsIsInIgnoreContentList(name) || StateOf(state) == XPS_STATE_ALTERNATE_CONTENT) {
            xpsStatePush(XPS_STATE_SKIP);
        } else {
            xpsSetFormatError(XGE_STATUS_FORMAT_ERROR);
        }
        return;
    }
    // For an mc:Choice in a Canvas the current state is alternate content and the one below it is
    // canvas, so next becomes canvas with the transparent bit.
    int32_t next = row->next < 0 ? (xpsStatePrev() | kTransparent) : row->next;
    // Runs before the child has a record or any attribute is read. The depth still belongs to the
    // parent here, so on failure it is the parent's record that is deleted.
    if (current->element) {
        const int r = (this->*current->element)(index);
        if (r != 0) {
            DeleteRecord(*depth);
            xpsSetFormatError(r);
            return;
        }
    }
    const XpsStateRow* nextRow = FindState(next);
    // A transparent child borrows the state only. It gets no record, and EndCurrentState leaves
    // out the end operation to match.
    const bool init = nextRow && nextRow->init && !(next & kTransparent);
    if (init) (this->*nextRow->init)();
    // The record is deleted by hand, since the skip state pushed instead has no end operation that
    // would do it.
    if (row->tag && (this->*row->tag)(0) == -2) {
        if (init) DeleteRecord(*depth + 1);
        xpsStatePush(XPS_STATE_SKIP);
        return;
    }
    // Without attributes the handler still gets one call with nulls. That starts a Path.Data, and
    // lets mc:Choice reject an element that has no Requires.
    if (row->attr) {
        bool skip = false;
        if (!attributes || !attributes[0]) {
            skip = (this->*row->attr)(nullptr, nullptr) == -2;
        } else {
            for (int i = 0; attributes[i]; i += 2)
                if ((this->*row->attr)(attributes[i], attributes[i + 1]) == -2) skip = true;
        }
        if (skip) {
            if (init) DeleteRecord(*depth + 1);
            next = XPS_STATE_SKIP;
        }
    }
    // The second tag call comes when all attributes have been handled, so it can act on them
    // together, whatever their order in the markup.
    if (row->tag && next != XPS_STATE_SKIP) (this->*row->tag)(1);
    // After an error the handlers are gone and no end tag will arrive, so nothing is pushed.
    if (errorStatus) return;
    xpsStatePush(next);
}

// The end operation runs while the element's state is still current, and only then is the parent's
// state popped.
void XpsParser::EndCurrentState() {
    const XpsStateRow* row = FindState(state);
    if (row && row->end && !(state & kTransparent)) (this->*row->end)(row->arg);
    xpsStatePop();
}

void XpsParser::EndElementState(const char* name) {
    // Called after the state was popped, so the handlers here find the parent's state current.
    name = xpsSkipTagVersion(name);
    for (const XpsEndTagRow& row : EndTagTable) {
        if (name[0] != row.name[0] || std::strcmp(name, row.name) != 0) continue;
        if (row.handler) (this->*row.handler)();
        return;
    }
}

// The expat element handlers; the shared depth counts every element.
void XMLCALL xpsstartElement(void* userData, const char* name, const char** attributes) {
    // SetupExpat makes expat pass its own parser as the handler argument, so the XpsParser has to
    // be fetched from the user data.
    XpsParser* p = static_cast<XpsParser*>(XML_GetUserData(static_cast<XML_Parser>(userData)));
    // Inside a resource dictionary, elements are recorded rather than interpreted. Pushing the
    // same state for each one keeps the stack in step with the end tags.
    if (StateOf(p->state) == XPS_STATE_DICTIONARY) {
        p->xpsAddDictionaryTagStart(name, attributes);
        p->xpsStatePush(XPS_STATE_DICTIONARY);
    } else {
        p->StartElementState(name, attributes);
    }
    // Raised last, so that during the start handlers the depth is still the parent's. It is raised
    // after an error too.
    ++*p->depth;
}

void XMLCALL xpsendElement(void* userData, const char* name) {
    XpsParser* p = static_cast<XpsParser*>(XML_GetUserData(static_cast<XML_Parser>(userData)));
    if (StateOf(p->state) == XPS_STATE_SKIP) {
        p->xpsStatePop();
        --*p->depth;
        return;
    }
    // The page's outermost element ends: its cached decoders and its scope go.
    if (*p->depth == 1) {
        XGE_RenderImageBrush::DeleteDecoderCache(p->instance ? &p->instance->engine : nullptr);
        p->xpsDeleteCurrentDictionary();
    }
    // Popping first settles who gets the end tag. For an element inside a dictionary the state
    // returns to dictionary, and the end is recorded. For the outer ResourceDictionary it returns
    // to the enclosing state, and EndElementState runs ProcessEndDictionary.
    p->EndCurrentState();
    if (StateOf(p->state) == XPS_STATE_DICTIONARY) {
        // Inside a recording every end is recorded, a nested ResourceDictionary's too.
        p->xpsAddDictionaryTagEnd(name);
    } else {
        p->EndElementState(name);
    }
    --*p->depth;
}

// Only element handlers are set, so text between tags is dropped.
void XpsParser::SetupExpat(XML_Parser p) {
    XML_SetUserData(p, this);
    XML_UseParserAsHandlerArg(p);
    XML_SetElementHandler(p, xpsstartElement, xpsendElement);
}

// Driver -------------------------------------------------------------------------------

int XpsParser::xpsProcessXml(XGE_UriSource* src, XGE_Surface*, bool banded) { return ParseSource(src, banded, true); }

// Logs where the bytes came from before parsing them, because handlers may ask for positions
// during XML_Parse. A sourceAt of -1 marks bytes supplied by a filter. Say 1024 source bytes are
// fed, then 300 filter bytes in place of the second block, then 1024 bytes from source offset
// 2048: the log holds stretches at 0, 1024 and 1324 in fed bytes.
bool XpsParser::Feed(XML_Parser xp, const char* data, uint32_t n, int64_t sourceAt, bool final) {
    const int64_t at = fedLog.empty() ? 0 : fedLog.back().fed + fedLog.back().length;
    if (n) {
        XpsFedStretch& last = fedLog.empty() ? fedLog.emplace_back(XpsFedStretch{0, 0, sourceAt}) : fedLog.back();
        // Stretches read straight from the source run on while the offsets agree.
        if (sourceAt >= 0 && last.source >= 0 && last.source + last.length == sourceAt && last.fed + last.length == at)
            last.length += n;
        else if (last.length == 0)
            last = {at, int64_t(n), sourceAt};
        else
            fedLog.push_back({at, int64_t(n), sourceAt});
    }
    return XML_Parse(xp, data, int(n), final) != XML_STATUS_ERROR;
}

// Turns expat's byte index into an offset in the source. With a stretch fed at 1324 from source
// offset 2048, index 1400 gives 2048 + 76 = 2124. Both ends of a stretch count as inside it, and
// an index found only in filter bytes gives -1.
int64_t XpsParser::SourcePosition(int64_t index) const {
    for (const XpsFedStretch& s : fedLog)
        if (s.source >= 0 && index >= s.fed && index <= s.fed + s.length) return s.source + (index - s.fed);
    return -1;
}

// Parses a whole source with a nested parser of its own. The result is -1 if setup fails or the
// markup has a syntax error. An error set by a handler leaves the result 0 and is passed on
// through errorStatus if propagate is set. A negative nestedState means the nested parse starts in
// the caller's current state.
int XpsParser::ParseSource(XGE_UriSource* src, bool banded, bool propagate, int32_t nestedState) {
    if (!src) return 0;
    XML_Parser xp = XML_ParserCreate(nullptr);
    if (!xp) return -1;
    XpsParser* nested =
        new (std::nothrow) XpsParser(this, xp, nullptr, XPS_ELEMENT_STATE(nestedState < 0 ? state : nestedState));
    if (!nested) {
        XML_ParserFree(xp);
        return -1;
    }
    src->Reset();
    nested->source = src;
    if (dictionaryBase) nested->dictionaryBase = strdup(dictionaryBase);
    nested->SetupExpat(xp);
    const NestingMark mark = Mark();
    XGE_Surface* out = instance ? reinterpret_cast<XGE_Surface*>(instance->surface) : nullptr;
    if (banded && out) out->StartOutputBand();
    const XpsMarkupCallback filter = instance ? instance->markupFilter : nullptr;
    void* filterData = instance ? instance->markupFilterData : nullptr;
    int result = 0;
    int64_t read = 0;
    char buf[kBlock];
    for (;;) {
        const uint32_t n = ReadBlock(src, buf);
        // The source running dry ends the markup, whatever length a filter answers.
        const bool final = n < kBlock;
        const char* data = buf;
        uint32_t length = n;
        bool replaced = false;
        // The filter may point swap at a buffer of its own, or set it to null to drop the block. A
        // new length counts only together with a new buffer.
        if (filter && n) {
            char* swap = buf;
            uint32_t swapLength = n;
            filter(filterData, buf, n, &swap, &swapLength);
            if (swap != buf) {
                replaced = swap != nullptr;
                data = swap;
                length = swap ? swapLength : 0;  // nothing to read from a null block
            }
        }
        bool ok;
        // Running out of memory, in the log or in a handler, becomes a status on the nested
        // parser, so the cleanup below still runs.
        try {
            ok = nested->Feed(xp, data, length, replaced || data != buf ? -1 : read, final);
        } catch (const std::bad_alloc&) {
            ok = false;
            nested->xpsSetFormatError(XGE_STATUS_OUT_OF_MEMORY);
        }
        // A second call with nulls tells the filter that its buffer is no longer in use, so it
        // must come after Feed.
        if (replaced) filter(filterData, nullptr, 0, nullptr, nullptr);
        // Counts source bytes, not the bytes fed, so later offsets stay right even when a filter
        // changed a block's length.
        read += n;
        if (!ok) {
            // A format error set by a handler stops the parse without a syntax error.
            if (!nested->errorStatus) result = -1;
            break;
        }
        if (final || nested->errorStatus) break;
    }
    if (banded && out && result == 0) out->EndOutputBand();
    // An error already set on this parser is kept. The line and column copied are those in the
    // nested markup.
    if (propagate && nested->errorStatus && !errorStatus) {
        errorStatus = nested->errorStatus;
        errorLine = nested->errorLine;
        errorColumn = nested->errorColumn;
    }
    // Expat goes first because its user data points at the nested parser, which must live on until
    // UnwindVisuals has been given it.
    XML_ParserFree(xp);
    UnwindVisuals(nested);
    Restore(mark);
    delete nested;
    return result;
}

// Parses a stretch of the source again as a document of its own, beginning in the current state.
// Expat accepts only one root element, so the range must cover exactly one complete element.
// Errors are not reported to the caller. The bounds must fit in 32 bits because Skip takes a
// 32-bit count.
void XpsParser::xpsReplayXmlFromTo(int64_t from, int64_t to) {
    if (!source || from < 0 || to <= from || from > UINT32_MAX || to > UINT32_MAX) return;
    XML_Parser xp = XML_ParserCreate(nullptr);
    if (!xp) return;
    XpsParser* nested = new (std::nothrow) XpsParser(this, xp, nullptr, XPS_ELEMENT_STATE(state));
    if (!nested) {
        XML_ParserFree(xp);
        return;
    }
    nested->source = source;
    if (dictionaryBase) nested->dictionaryBase = strdup(dictionaryBase);
    nested->SetupExpat(xp);
    const NestingMark mark = Mark();
    // The enclosing parse may still be reading from this source, so its position is put back
    // afterwards. Seeking is done by going to the start and skipping forward.
    const uint32_t saved = source->GetPosition();
    source->Reset();
    source->Skip(uint32_t(from));
    char buf[kBlock];
    int64_t left = to - from, at = from;
    while (left > 0) {
        const uint32_t want = left < int64_t(kBlock) ? uint32_t(left) : kBlock;
        uint32_t n = 0, got = 0;
        while (got < want && source->FillBuffer(buf + got, want - got, &n) == 0 && n) got += n;
        if (got < want) break;  // the source failed
        left -= got;
        bool ok;
        try {
            // The amount left was lowered just before, so zero marks the last block. A range of
            // 1500 bytes is fed as 1024 and then 476, and only the second is final.
            ok = nested->Feed(xp, buf, got, at, left == 0);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        at += got;
        if (!ok || nested->errorStatus) break;
    }
    XML_ParserFree(xp);
    source->Reset();
    source->Skip(saved);
    UnwindVisuals(nested);
    Restore(mark);
    delete nested;
}

// Markup cut off by a syntax error leaves its open elements behind: the
// shared depth, states and records return to where the nested parse began.
XpsParser::NestingMark XpsParser::Mark() {
    ValStack* st = StateStack();
    return {*depth, st ? st->Count() : 0};
}

void XpsParser::Restore(const NestingMark& m) {
    // An equal depth means that every element closed, so there is nothing to undo.
    if (*depth == m.depth) return;
    // Deletion starts two above the mark: the record at m.depth + 1 may belong to the outer
    // element whose start handler began this parse. With a mark at 3 and the depth left at 6,
    // records 5, 6 and 7 go.
    for (int i = m.depth + 2; i < XPS_MAX_ELEMENT_RECORDS && i <= *depth + 1; ++i) DeleteRecord(i);
    *depth = m.depth;
    ValStack* st = StateStack();
    while (st && st->Count() > m.states) st->Pop();
}

// The parser takes over the engine and deletes it in xpsFinish or in its destructor. The adapter
// is rebuilt because it stays bound to one engine; with a null engine there is none.
void XpsParser::SetEngine(XGE* e) {
    XpsParser* root = Outermost();
    delete root->forward;
    root->forward = nullptr;
    root->engine = e;
    if (e) root->forward = new (std::nothrow) XpsEngineForward(e);
}

// The output profile over the page's pixels, in the surface's own layout:
// RGB or BGR samples, a filler byte left as it is. Other layouts stay.
static void ApplyOutputProfile(const void* request, GenericRGB_Surface* out) {
    if (!request || !out || !out->m_pixels || out->m_bitsPerChannel != 8) return;
    const auto* bytes = static_cast<const uint8_t*>(request);
    XGE_ColorProfile* profile = nullptr;
    // The request is either a profile in memory or a file path. An ICC profile begins with its
    // size as a big-endian 32-bit number, so a first byte below 0x20, which is no printable
    // character, means a profile. The bytes 00 00 0C 48 give a length of 3144.
    if (bytes[0] < 0x20) {
        const uint32_t length = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
        profile = CreateColorProfile(request, length);
    } else {
        std::string data;
        if (!ReadWholeFile(static_cast<const char*>(request), &data) || data.empty()) return;
        profile = CreateColorProfile(data.data(), uint32_t(data.size()));
    }
    if (!profile) return;
    // The position of the unused byte within a pixel. Here -1 stands for no such byte and -2 for a
    // layout that is left alone.
    int filler = -1;
    bool bgr = false;
    switch (out->m_pixelFormat) {
        case XGE_PIXEL_RGB: break;
        case XGE_PIXEL_BGR: bgr = true; break;
        case XGE_PIXEL_XRGB: filler = 0; break;
        case XGE_PIXEL_RGBX: filler = 3; break;
        case XGE_PIXEL_BGRX: filler = 3, bgr = true; break;
        default: filler = -2; break;
    }
    const int samples = filler == -1 ? 3 : 4;
    if (filler != -2 && out->m_bytesPerPixel == uint32_t(samples)) {
        const uint32_t w = out->m_width;
        // The transform reads from this copy and writes to the surface. It holds just the pixels
        // of one row; stride bytes beyond them are not touched.
        std::string row(size_t(w) * samples, '\0');
        for (uint32_t y = 0; y < out->m_rows; ++y) {
            uint8_t* p = out->m_pixels + size_t(y) * out->m_stride;
            std::memcpy(row.data(), p, row.size());
            // The profile is given red first, so bytes 0 and 2 are exchanged in the copy and
            // exchanged back in the result. With BGRX the filler is byte 3, so the same two
            // positions apply.
            if (bgr)
                for (uint32_t x = 0; x < w; ++x) std::swap(row[size_t(x) * samples], row[size_t(x) * samples + 2]);
            if (profile->ApplyTransform(row.data(), samples, 1, filler, p, int(w), 1, 0, 1) != 0) break;
            if (bgr)
                for (uint32_t x = 0; x < w; ++x) std::swap(p[size_t(x) * samples], p[size_t(x) * samples + 2]);
        }
    }
    delete profile;
}

// The order matters: the profile has to change the pixels before OutputSurface sends them, and the
// adapter goes before the engine it points to. Output needs an engine, so a second call outputs
// nothing.
void XpsParser::xpsFinish() {
    XpsParser* root = Outermost();
    UnwindVisuals(nullptr);
    GenericRGB_Surface* out = instance ? instance->surface : nullptr;
    if (out && root->engine) ApplyOutputProfile(instance->colorProfile, out);
    if (out && root->engine) out->OutputSurface();
    delete root->forward;
    root->forward = nullptr;
    delete root->engine;
    root->engine = nullptr;
}

// Gives the band's vertical extent in page units of 1/96 inch. With 128 rows at 300 dpi a band is
// 40.96 units high, so band 2 runs from 81.92 to 122.88. Without a surface, or with a dpi of 0,
// the outputs are left untouched, so the caller should set them beforehand.
void XpsParser::GetCurrentBand(float* top, float* bottom) {
    const XGE_Surface* s = instance ? instance->surface : nullptr;
    if (!s || s->m_dpiY == 0) return;
    const float h = float(s->m_rows) * 96.0f / float(s->m_dpiY);
    const float t = float(s->m_bandIndex) * h;
    if (top) *top = t;
    if (bottom) *bottom = t + h;
}

int xpsInit() { return xgeInit(); }
void xpsCleanup() {}
void XGE_Exit() {}

// The surface and the flag are not used; pages are always parsed as banded. XGE_STATUS_REFUSED is
// the only failure reported, and xpsFinish runs whatever the parse gave.
int xpsProcessXml(XGE_UriSource* source, XGE_Surface*, bool, XpsInstanceData* data) {
    XpsParser parser;
    parser.instance = data;
    parser.xpsProcessXml(source, nullptr, true);
    parser.xpsFinish();
    return parser.ErrorStatus() == XGE_STATUS_REFUSED ? XGE_STATUS_REFUSED : 0;
}

// Markup compatibility --------------------------------------------------------------

const char* XpsParser::xpsSkipTagVersion(const char* name) const { return ::xpsSkipTagVersion(name, version); }

// Compares the namespace prefix with the words of a space-separated list. The name "x:Note" is
// found in "a x" but not in "a xy", as the lengths must agree. A name without a colon is never
// ignorable.
bool xpsIsIgnoreable(const char* name, const char* list) {
    if (!name || !list) return false;
    const char* colon = std::strchr(name, ':');
    if (!colon) return false;
    const size_t n = size_t(colon - name);
    for (const char* w = list; *w;) {
        while (*w == ' ') ++w;
        const char* e = w;
        while (*e && *e != ' ') ++e;
        if (size_t(e - w) == n && std::strncmp(w, name, n) == 0) return true;
        w = e;
    }
    return false;
}

bool XpsParser::xpsIsInIgnoreContentList(const char* name) { return xpsIsIgnoreable(name, Outermost()->ignorableList); }

// Word by word: the list holds qualified element names.
bool XpsParser::xpsIsInProcessContentList(const char* name) {
    const char* list = Outermost()->processContentList;
    if (!list || !name) return false;
    const size_t n = std::strlen(name);
    for (const char* w = list; *w;) {
        while (*w == ' ') ++w;
        const char* e = w;
        while (*e && *e != ' ') ++e;
        // The test e > w rejects the empty word that trailing spaces leave at the end of the list.
        if (e > w && size_t(e - w) == n && std::strncmp(w, name, n) == 0) return true;
        w = e;
    }
    return false;
}

// A new value replaces the whole list rather than adding to it, and null clears it. If the copy
// cannot be made, the old list stays and the result is still 0.
static int ReplaceList(char** list, const char* value) {
    char* copy = value ? strdup(value) : nullptr;
    if (value && !copy) return 0;
    std::free(*list);
    *list = copy;
    return 0;
}

int XpsParser::ProcessIgnore(const char* value) { return ReplaceList(&Outermost()->ignorableList, value); }

int XpsParser::ProcessContent(const char* value) { return ReplaceList(&Outermost()->processContentList, value); }

// Clears the mark before any Choice is seen. The call made after the attributes must leave it
// alone.
int XpsParser::ProcessAlternateTag(int after) {
    if (!after) choiceTaken = 0;
    return 0;
}

// At most one mc:Choice is taken: once one has met its requirement, later
// Choices are skipped.
int XpsParser::ProcessMcChoice(const char* name, const char* value) {
    // The handler runs once per attribute, so a Choice that was just taken comes here again for
    // its next one. The equal serial number lets it through, while a later Choice has a higher
    // number and is skipped.
    if (choiceTaken && choiceSerial != elementSerial) return -2;
    if (!name) return -2;
    if (std::strcmp(name, "Requires") != 0) return 1;
    if (!value) return -2;
    // Requires "v2" is met when version is 2 or more, and "v4" with version 3 skips the Choice.
    if (value[0] == 'v') {
        const unsigned d = unsigned(value[1] - '0');
        if (value[1] >= '1' && value[1] <= '9' && d <= version) {
            choiceTaken = 1;
            choiceSerial = elementSerial;
            return 1;
        }
        return value[1] >= '1' && value[1] <= '9' ? -2 : 1;
    }
    if (std::strcmp(value, "xps") == 0) {
        choiceTaken = 1;
        choiceSerial = elementSerial;
        // StartElementState treats only -2 specially, so -3 enters the Choice just as 1 does.
        return -3;
    }
    return -2;
}

// Relies on the Fallback following all Choices in the markup, so that the mark is final by now.
int XpsParser::ProcessMcFallback(const char*, const char*) { return choiceTaken ? -2 : 1; }

// Resources -------------------------------------------------------------------------


// A regular file that opens for reading.
static bool ReadableFile(const char* path) {
    struct stat st;
    // The regular-file test is needed because on some systems fopen succeeds on a directory.
    // Opening the file then shows that it may be read, which stat alone does not.
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

namespace {

// Extensions of the images the package-part byte source serves.
bool IsImageName(const char* uri) {
    const char* dot = std::strrchr(uri, '.');
    if (!dot) return false;
    for (const char* ext : {".jpg", ".jpeg", ".tif", ".tiff", ".png", ".wmp"})
        if (strcasecmp(dot, ext) == 0) return true;
    return false;
}

// The URI's final name: after its last "/" or backslash.
const char* FinalName(const char* uri) {
    // Both separators count, so "a\b/c.ttf" gives "c.ttf". A URI ending in a separator gives an
    // empty name, which FindResourceFile refuses.
    const char* name = uri;
    for (const char* p = uri; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

}  // namespace

// A dictionary's own folder takes precedence over the page's. For a page
// "/Documents/1/Pages/1.fpage" the base is "/Documents/1/Pages/", and with no base at all it is
// the root. The caller must free() the result, which is null if the name is not a valid part name.
char* XpsParser::ResourcePartName(const char* uri) {
    std::string base;
    if (dictionaryBase) {
        base = dictionaryBase;
    } else if (instance && instance->partName) {
        base = instance->partName;
        base.erase(base.find_last_of('/') == std::string::npos ? 0 : base.find_last_of('/') + 1);
    }
    char* part = makeAbsolutePath(base.empty() ? "/" : base.c_str(), uri);
    if (part && !IsPackagePartName(part)) {
        std::free(part);
        return nullptr;
    }
    return part;
}

// Package pages: the URI names a part of the package, made absolute against
// the dictionary's folder or the page's; images are read from the archive,
// other parts from their extracted files. Other pages: the URI's final name
// in the current folder, then in the folder envName names. Null when not found.
char* XpsParser::FindResourceFile(const char* uri, const char* envName) {
    // Refused here for both kinds of page. Any string this function returns belongs to the caller.
    if (!uri || !*uri || strncasecmp(uri, "ZP:", 3) == 0) return nullptr;
    if (instance && instance->fromPackage) {
        char* part = ResourcePartName(uri);
        if (!part) return nullptr;
        char* found = nullptr;
        if (IsImageName(part)) {
            if (instance->unzipper) found = xpsZipUri(instance->unzipper, part);
        } else if (XpsUnzipper* u = instance->unzipper) {
            // Parts are extracted when first asked for. Adding 1 drops the leading slash, so
            // "/Resources/f.odttf" is looked up as "Resources/f.odttf".
            if (!u->isUnzipped(part + 1)) u->unzip(part + 1);
            char* path = u->getFilenameOnDisk(part + 1);
            if (ReadableFile(path)) found = path;
            else std::free(path);
        } else if (instance->packageFolder) {
            // The part name keeps its leading slash here, which serves as the separator after the
            // folder.
            const std::string path = std::string(instance->packageFolder) + part;
            if (ReadableFile(path.c_str())) found = strdup(path.c_str());
        }
        std::free(part);
        return found;
    }
    const char* name = FinalName(uri);
    // Only the final name of the URI is used, so folders in the markup have no effect; these three
    // names do not denote a file.
    if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return nullptr;
    if (ReadableFile(name)) return strdup(name);
    const char* dir = envName ? std::getenv(envName) : nullptr;
    if (!dir || !*dir) return nullptr;
    const std::string path = std::string(dir) + "/" + name;
    return ReadableFile(path.c_str()) ? strdup(path.c_str()) : nullptr;
}
