/*
 * Feeds short pages of XPS markup to Parse and compares what comes back with tables of
 * expectations. A Run carries the status, the line and column of an error, and the engine calls
 * written as text joined by "; ", so a test can read off both what was drawn and in which order.
 * Most tests fill an array of Case and hand each row to Check; the others build their own surface,
 * resource recorder or expat parser to look at state that the call text doesn't show. Small string
 * helpers wrap, nest and repeat fragments so that each case holds just the part it is about. Two
 * tests depend on things outside their markup: the glyph test on a temporary font directory named
 * by an environment variable, the last one on the global error record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "markup/XpsResources.h"
#include "markup_page.h"
#include "markup_recorder.h"
#include "surface/GenericRGB_Surface.h"

namespace {

using markup::Parse;

std::string Page(const std::string& body) { return "<FixedPage Width=\"100\" Height=\"100\">" + body + "</FixedPage>"; }

// One row of a table. A row that expects success gives the calls and leaves the last two fields
// out; a row that expects an error must set both of them, and its calls are then not compared.
struct Case {
    const char* what;
    std::string markup;
    std::string calls;  // expected engine calls, when status is 0
    int status = 0;
    // Must be non-null whenever status isn't 0, as Check passes it to find. The first match
    // counts, so the text has to be long enough to miss earlier elements: "<Path/" reaches an
    // inner empty Path where "<Path" would stop at the outer one.
    const char* at = nullptr;  // the element where the error is reported (line 1)
};

// The final Z becomes ClosePath, and the second pair after L becomes a LineTo of its own, so three
// commands give the four calls below.
const char kSquare[] = "M 0,0 L 10,0 10,10 Z";
const char kSquareCalls[] = "MoveTo 0,0; LineTo 10,0; LineTo 10,10; ClosePath";

// Puts inner inside the given number of Canvas elements; with 0 levels it returns inner unchanged.
// Opening and closing tags grow in step, so the result is well-formed for any count if inner is.
std::string Nested(int levels, const std::string& inner) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += "<Canvas>";
        close += "</Canvas>";
    }
    return open + inner + close;
}

// Joins n copies with nothing between them, so a separator has to be part of s: "StartCanvas; "
// carries it at the end, "; EndCanvas" at the front. Zero or a negative n gives an empty string.
std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Compares one row with a real run. The expectations are non-fatal, so one bad row doesn't hide
// the rows after it.
void Check(const Case& c) {
    // Adds the row's name to every failure below; without it a failure would show the line in
    // Check but not which row caused it.
    SCOPED_TRACE(c.what);
    const markup::Run r = Parse(c.markup);
    EXPECT_EQ(r.status, c.status);
    if (c.status) {
        EXPECT_EQ(r.line, 1);
        // Columns count from 0, so the offset in the string can be used as it stands. In
        // "<FixedPage><Foo/></FixedPage>" the error is expected at column 11, the length of the
        // root tag. This holds only while the markup has no line break before the element.
        EXPECT_EQ(r.column, int(c.markup.find(c.at)));
    } else {
        EXPECT_EQ(r.calls, c.calls);
    }
}

TEST(MarkupStates, ElementsAndProperties) {
    const std::string path = "<Path Fill=\"#FF0000\" Data=\"" + std::string(kSquare) + "\"/>";
    // A solid colour is printed as the number of its components and then the values, alpha first,
    // on a scale up to 32767. "#FF0000" names no alpha and comes out opaque: 4:32767,32767,0,0.
    const std::string pathCalls = "StartPath; SetFillBrush 4:32767,32767,0,0; StartPathData; " +
                                  std::string(kSquareCalls) + "; EndPathData; EndPath";
    // Property elements have a fixed order: Path.Fill after Path.Data is refused, while
    // Path.Stroke twice in a row passes. Giving the same property as attribute and element is
    // refused too. Canvas attributes are applied once and ahead of the children, in the order
    // transform, clip, opacity, whatever order the markup has. Canvas.Resources produces a
    // StartCanvas and EndCanvas pair of its own. In the 511 deep case the page and the Path add
    // two levels to the 509 canvases; at 600 the Path is still started and ended, but its Fill and
    // Data leave no calls.
    const Case cases[] = {
        {"a Canvas root", "<Canvas/>", "", 8, "<Canvas"},
        {"an unknown root", "<Foo><Canvas/></Foo>", "", 8, "<Foo"},
        {"an unknown element", "<FixedPage><Foo/></FixedPage>", "", 8, "<Foo"},
        {"a Path", Page(path), pathCalls},
        {"prefix names: Pathological is a Path", Page("<Canvas><Pathological Fill=\"#FF0000\" Data=\"" +
                                                      std::string(kSquare) + "\"/></Canvas>"),
         "StartCanvas; " + pathCalls + "; EndCanvas"},
        {"Path.Fill after Path.Data", Page("<Path><Path.Data><PathGeometry/></Path.Data><Path.Fill/></Path>"), "", 8, "<Path.Fill"},
        {"Fill attribute and Path.Fill element", Page("<Path Fill=\"#FF0000\"><Path.Fill/></Path>"), "", 8, "<Path.Fill"},
        {"Data attribute and Path.Data element", Page("<Path Data=\"M 0,0\"><Path.Data/></Path>"), "", 8, "<Path.Data"},
        {"Path.Stroke twice", Page("<Path><Path.Stroke/><Path.Stroke/></Path>"),
         "StartPath; EndPathData; EndPath"},
        {"a child of MatrixTransform",
         Page("<Path><Path.RenderTransform><MatrixTransform Matrix=\"1,0,0,1,5,5\"><Path/></MatrixTransform>"
              "</Path.RenderTransform></Path>"),
         "", 8, "<Path/"},
        {"a child of GradientStop",
         Page("<Path><Path.Fill><LinearGradientBrush><LinearGradientBrush.GradientStops><GradientStop><Path/>"
              "</GradientStop></LinearGradientBrush.GradientStops></LinearGradientBrush></Path.Fill></Path>"),
         "", 8, "<Path/"},
        {"a child of SolidColorBrush", Page("<Path><Path.Fill><SolidColorBrush><Path/></SolidColorBrush></Path.Fill></Path>"),
         "", 8, "<Path/"},
        {"a Canvas: transform, clip and opacity at the first child",
         Page("<Canvas Opacity=\"0.5\" Clip=\"M 0,0 L 5,0 5,5 Z\" RenderTransform=\"2,0,0,2,1,1\"><Path/></Canvas>"),
         "StartCanvas; SetRenderTransform 2,0,0,2,1,1; StartClipData; MoveTo 0,0; LineTo 5,0; LineTo 5,5; ClosePath; "
         "EndClipData; SetOpacity 0.5; StartPath; EndPathData; EndPath; EndCanvas"},
        {"Canvas.Clip after a Path", Page("<Canvas><Path/><Canvas.Clip/></Canvas>"), "", 8, "<Canvas.Clip"},
        {"Paths, Glyphs and Paths in any order", Page("<Canvas><Path/><Path/><Glyphs/><Path/></Canvas>"),
         "StartCanvas; StartPath; EndPathData; EndPath; StartPath; EndPathData; EndPath; StartGlyphs; EndGlyphs; "
         "StartPath; EndPathData; EndPath; EndCanvas"},
        {"Canvas.OpacityMask by element", Page("<Canvas><Canvas.OpacityMask><SolidColorBrush Color=\"#80000000\"/>"
                                               "</Canvas.OpacityMask></Canvas>"),
         "StartCanvas; SetOpacityBrush 4:16384,0,0,0; EndCanvas"},
        {"a Canvas OpacityMask attribute with children", Page("<Canvas OpacityMask=\"#80000000\"><Path/></Canvas>"),
         "StartCanvas; SetOpacityBrush 4:16384,0,0,0; StartPath; EndPathData; EndPath; EndCanvas"},
        {"Canvas.Resources balances its canvas", Page("<Canvas><Canvas.Resources/><Path/></Canvas>"),
         "StartCanvas; StartCanvas; EndCanvas; StartPath; EndPathData; EndPath; EndCanvas"},
        {"a resource dictionary is recorded, not drawn", Page("<FixedPage.Resources><ResourceDictionary><Path x:Key=\"p\"/>"
                                                  "</ResourceDictionary></FixedPage.Resources><Path/>"),
         "StartPath; EndPathData; EndPath"},
        {"nesting 511 deep", Page(Nested(509, "<Path Data=\"M 1,1\" Fill=\"#FF000000\"/>")),
         Repeat("StartCanvas; ", 509) +
             "StartPath; SetFillBrush 4:32767,0,0,0; StartPathData; MoveTo 1,1; EndPathData; EndPath" +
             Repeat("; EndCanvas", 509)},
        {"nesting 600 deep: no records", Page(Nested(600, "<Path Data=\"M 1,1\" Fill=\"#FF000000\"/>")),
         Repeat("StartCanvas; ", 600) + "StartPath; EndPathData; EndPath" + Repeat("; EndCanvas", 600)},
    };
    for (const Case& c : cases) Check(c);
}

// Goes far past the depth at which attributes stop having an effect, to show that start and end
// calls stay paired at 100000 levels. Comparing the length alone avoids printing a text of over
// two million characters on failure.
TEST(MarkupStates, DeepNestingIsSound) {
    const markup::Run r = Parse(Page(Nested(100000, "")));
    EXPECT_EQ(r.status, 0);
    // Each canvas adds 24 characters with its two separators, and the last call has no "; " after
    // it: 100000 * 24 - 2 = 2399998. The - 1 leaves out the literal's terminating null.
    EXPECT_EQ(r.calls.size(), 100000 * (sizeof("StartCanvas; EndCanvas; ") - 1) - 2);
}

TEST(MarkupPath, Geometry) {
    // The expected text fixes order as well as content: stroke settings come before the path data,
    // and SetOpacity between the geometry and EndPathData. Values that can't be used leave no
    // call, such as a thickness of -1 or a dash offset of "x". Numbers are consumed in whole
    // groups: five numbers in a PolyLineSegment give two lines, seven in a PolyBezierSegment one
    // curve, and the odd one is dropped. ArcTo lists the end point, the two radii, the angle, the
    // large-arc flag and then 1 for counterclockwise. Opacity of a solid brush is folded into
    // alpha: 16384 * 0.5 = 8192.
    const Case cases[] = {
        {"Data without Fill or Stroke builds nothing", Page("<Path Data=\"M 0,0 L 5,5\"/>"),
         "StartPath; EndPathData; EndPath"},
        {"stroke attributes now, opacity after the geometry",
         Page("<Path StrokeThickness=\"-1\" Opacity=\"0.5\" StrokeLineJoin=\"Bevel\" Data=\"M 0,0 L 5,5\" "
              "StrokeDashArray=\"1 2,3\" StrokeStartLineCap=\"Round\" StrokeEndLineCap=\"Triangle\" "
              "StrokeDashCap=\"Square\" StrokeMiterLimit=\"4\" StrokeDashOffset=\"x\" Stroke=\"#FF0000FF\"/>"),
         "StartPath; SetStrokeLineJoin 1; SetStrokeDashArray 1,2,3; SetStrokeStartLineCap 3; SetStrokeEndLineCap 2; "
         "SetStrokeDashCap 1; SetStrokeMiterLimit 4; SetStrokeBrush 4:32767,0,0,32767; StartPathData; MoveTo 0,0; "
         "LineTo 5,5; SetOpacity 0.5; EndPathData; EndPath"},
        {"Opacity 1 and joins that are neither Miter nor Round",
         Page("<Path Opacity=\"1\" StrokeLineJoin=\"Foo\" StrokeThickness=\"3\"/>"),
         "StartPath; SetStrokeLineJoin 1; SetStrokeThickness 3; EndPathData; EndPath"},
        {"an ArcSegment without SweepDirection draws nothing",
         Page("<Path><Path.Data><PathGeometry><PathFigure StartPoint=\"1,2\"><ArcSegment Point=\"5,5\" "
              "Size=\"2,2\" RotationAngle=\"0\" IsLargeArc=\"false\" IsStroked=\"false\"/><ArcSegment Point=\"5,5\" "
              "Size=\"2,3\" RotationAngle=\"7\" IsLargeArc=\"true\" SweepDirection=\"Counterclockwise\"/>"
              "</PathFigure></PathGeometry></Path.Data></Path>"),
         "StartPath; StartPathData; MoveTo 1,2; ArcTo 5,5,2,3,7,1,1; EndPathData; EndPath"},
        {"IsFilled false brackets the figure, PolyLine of five numbers draws two lines",
         Page("<Path><Path.Data><PathGeometry FillRule=\"NonZero\"><PathFigure IsFilled=\"false\" "
              "StartPoint=\"0,0\" IsClosed=\"true\"><PolyLineSegment Points=\"1,1 2,2 3\"/><PolyBezierSegment "
              "Points=\"1 2 3 4 5 6 7\" IsStroked=\"false\"/><PolyQuadraticBezierSegment Points=\"9,8,7,6\"/>"
              "</PathFigure></PathGeometry></Path.Data></Path>"),
         "StartPath; StartPathData; SetFillRule 0; BypassFillSubPathStart; MoveTo 0,0; LineTo 1,1; LineTo 2,2; "
         "BypassStrokeSubPathStart; CurveTo 1,2,3,4,5,6; BypassStrokeSubPathEnd; QuadCurveTo 9,8,7,6; ClosePath; "
         "BypassFillSubPathEnd; EndPathData; EndPath"},
        {"geometry transform before the figures", Page("<Path><Path.Data><PathGeometry Figures=\"M 1,1\" "
                                                       "Transform=\"1,0,0,1,3,4\"/></Path.Data></Path>"),
         "StartPath; StartPathData; SetGeometryTransform 1,0,0,1,3,4; StartPathData; MoveTo 1,1; EndPathData; EndPath"},
        {"PathGeometry.Transform as an element",
         Page("<Path><Path.Data><PathGeometry><PathGeometry.Transform><MatrixTransform Matrix=\"2,0,0,2,0,0\"/>"
              "</PathGeometry.Transform><PathFigure StartPoint=\"1,1\"/></PathGeometry></Path.Data></Path>"),
         "StartPath; StartPathData; SetGeometryTransform 2,0,0,2,0,0; MoveTo 1,1; EndPathData; EndPath"},
        {"Figures and PathFigure together", Page("<Path><Path.Data><PathGeometry Figures=\"M 1,1\"><PathFigure/>"
                                                 "</PathGeometry></Path.Data></Path>"),
         "", 8, "<PathFigure"},
        {"a render transform element and a clip",
         Page("<Path><Path.RenderTransform><MatrixTransform Matrix=\"1,0,0,1,5,5\"/></Path.RenderTransform>"
              "<Path.Clip><PathGeometry Figures=\"M 0,0 L 1,0 1,1 Z\"/></Path.Clip></Path>"),
         "StartPath; SetRenderTransform 1,0,0,1,5,5; StartClipData; StartPathData; MoveTo 0,0; LineTo 1,0; "
         "LineTo 1,1; ClosePath; EndClipData; EndPathData; EndPath"},
        {"transform, clip, fill as attributes in slot order",
         Page("<Path Fill=\"#00FF00\" Clip=\"M 0,0 L 1,1\" RenderTransform=\"1,0,0,1,2,2\" Data=\"M 3,3\"/>"),
         "StartPath; SetRenderTransform 1,0,0,1,2,2; StartClipData; MoveTo 0,0; LineTo 1,1; EndClipData; "
         "SetFillBrush 4:32767,0,32767,0; StartPathData; MoveTo 3,3; EndPathData; EndPath"},
        {"SolidColorBrush with Opacity",
         Page("<Path><Path.Fill><SolidColorBrush Color=\"#80000000\" Opacity=\"0.5\"/></Path.Fill></Path>"),
         "StartPath; SetFillBrush 4:8192,0,0,0; EndPathData; EndPath"},
        {"SolidColorBrush without Color", Page("<Path><Path.Stroke><SolidColorBrush Opacity=\"0.5\"/></Path.Stroke></Path>"),
         "StartPath; EndPathData; EndPath"},
        {"sc# colours", Page("<Path Fill=\"sc#0.5,1,0,0\" Stroke=\"sc#2,-1,nan\"/>"),
         "StartPath; SetFillBrush 4:16384,32767,0,0; SetStrokeBrush 0:; EndPathData; EndPath"},
        {"Pathological names of property elements keep their order", Page("<Path><Path.Fillx/><Path.Data/></Path>"),
         "StartPath; StartPathData; EndPathData; EndPath"},
    };
    for (const Case& c : cases) Check(c);
}

TEST(MarkupPath, AbbreviatedSyntax) {
    // Numbers left over after a command repeat it, so "M 0,0 10,10" gives two MoveTo calls; an
    // incomplete group such as "L 1" gives none. ArcTo puts the end point first and ends with the
    // inverse of the sweep flag: "A 10,20 30 1,0 40,50" becomes 40,50,10,20,30,1,1. "F1" selects
    // rule 0, the one NonZero also maps to, and F without a digit rule 1. Relative h and v turn
    // into rLineTo with a zero for the other axis. An unknown letter such as X ends the reading
    // but keeps the calls made so far.
    const struct {
        const char* data;
        const char* calls;
    } cases[] = {
        {"M 0,0 10,10 20,0 Z", "MoveTo 0,0; MoveTo 10,10; MoveTo 20,0; ClosePath"},
        {"F1 M 0,0 L 10,0 10,10 z", "SetFillRule 0; MoveTo 0,0; LineTo 10,0; LineTo 10,10; ClosePath"},
        {"M 0,0 Z 5", "MoveTo 0,0; ClosePath"},
        {"m 1 2 l 3 4 h 5 v 6 H 7 V 8", "rMoveTo 1,2; rLineTo 3,4; rLineTo 5,0; rLineTo 0,6; HorzLineTo 7; VertLineTo 8"},
        {"C 1,2 3,4 5,6 c 1 2 3 4 5 6 Q 1,2 3,4 q 1 2 3 4 S 1 2 3 4 s 5 6 7 8",
         "CurveTo 1,2,3,4,5,6; rCurveTo 1,2,3,4,5,6; QuadCurveTo 1,2,3,4; rQuadCurveTo 1,2,3,4; SmoothCurveTo 1,2,3,4; "
         "rSmoothCurveTo 5,6,7,8"},
        {"M 0,0 A 10,20 30 1,0 40,50 a 1 2 3 0 1 4 5", "MoveTo 0,0; ArcTo 40,50,10,20,30,1,1; rArcTo 4,5,1,2,3,0,0"},
        {"M 0,0 A 10,20 30 1", "MoveTo 0,0"},
        {"M 0 0 L 1", "MoveTo 0,0"},
        {"M 0,0 L 5,5 F", "MoveTo 0,0; LineTo 5,5; SetFillRule 1"},
        {"M 0,0 F ", "MoveTo 0,0; SetFillRule 1"},
        {"M 0,0 T L 1,1 X L 2,2", "MoveTo 0,0; LineTo 1,1"},
        {"M 1e400,2 L 10-5,3 L 1,,2", "LineTo 10,3"},
        {"\n\tM\r\n1\n2", "MoveTo 1,2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        // A Canvas clip is used as the carrier because it passes its data on without a brush; Data
        // on a Path builds nothing unless there is a Fill or Stroke. The text goes into an
        // attribute as it is, so a row must not contain a double quote, an ampersand or a
        // less-than sign.
        const markup::Run r = Parse(Page("<Canvas Clip=\"" + std::string(c.data) + "\"/>"));
        EXPECT_EQ(r.calls, "StartCanvas; StartClipData; " + std::string(c.calls) + "; EndClipData; EndCanvas");
    }
}

TEST(MarkupCompatibility, Cases) {
    const std::string path = "<Path Fill=\"#FF0000\"/>";
    // The Path has no Data, so the fill is the only call between its start and end. Rows use it to
    // tell that the intended branch was drawn exactly once.
    const std::string drawn = "StartPath; SetFillBrush 4:32767,32767,0,0; EndPathData; EndPath";
    const std::string ac = "<mc:AlternateContent>";
    // Branches that must not be taken hold a Canvas, so a wrong choice would show up as
    // StartCanvas in the calls. Likewise the Bar inside x:Foo would be an error if the parser
    // entered the ignored element. Prefixes in the ignorable list match as whole words: x doesn't
    // cover xy. ProcessContent drops the element's own tags but keeps its children, again by whole
    // name, so x:Wrap passes its Path through while x:Wrapper is skipped along with its Canvas. A
    // Choice is taken for xps, v1 and v0, not for v2, x or an empty list.
    const Case cases[] = {
        {"an ignorable prefix", "<FixedPage mc:Ignorable=\"x\"><x:Foo><Bar/></x:Foo>" + path + "</FixedPage>", drawn},
        {"ignorable list of several words",
         "<FixedPage mc:Ignorable=\" a  x b\"><x:Foo/><xy:Foo/></FixedPage>", "", 8, "<xy:"},
        {"an unprefixed element is not ignorable", "<FixedPage mc:Ignorable=\"x\"><Foo/></FixedPage>", "", 8, "<Foo"},
        {"an empty ignorable list", "<FixedPage mc:Ignorable=\"\"><x:Foo/></FixedPage>", "", 8, "<x:Foo"},
        {"a v2 Choice and a Fallback",
         Page(ac + "<mc:Choice Requires=\"v2\"><Canvas/></mc:Choice><mc:Fallback>" + path +
              "</mc:Fallback></mc:AlternateContent>"),
         drawn},
        {"an xps Choice and a Fallback",
         Page(ac + "<mc:Choice Requires=\"xps\">" + path + "</mc:Choice><mc:Fallback><Canvas/></mc:Fallback>" +
              "</mc:AlternateContent>"),
         drawn},
        {"a Choice without attributes", Page(ac + "<mc:Choice>" + path + "</mc:Choice></mc:AlternateContent>"), ""},
        {"two satisfied Choices: the first is taken",
         Page(ac + "<mc:Choice xmlns:v1=\"urn:v1\" Requires=\"v1\">" + path +
              "</mc:Choice><mc:Choice Requires=\"xps\"><Canvas/></mc:Choice><mc:Fallback><Canvas/></mc:Fallback>" +
              "</mc:AlternateContent>"),
         drawn},
        {"Choices that are not met", Page(ac + "<mc:Choice Requires=\"x\"><Canvas/></mc:Choice><mc:Choice "
                                                "Requires=\"\"><Canvas/></mc:Choice><mc:Choice Requires=\"v0\">" +
                                               path + "</mc:Choice></mc:AlternateContent>"),
         drawn},
        {"other children of AlternateContent are skipped",
         Page(ac + "<Foo><Bar/></Foo><mc:Fallback>" + path + "</mc:Fallback></mc:AlternateContent>"), drawn},
        {"alternate content inside a Canvas",
         Page("<Canvas>" + ac + "<mc:Fallback>" + path + "</mc:Fallback></mc:AlternateContent>" + path + "</Canvas>"),
         "StartCanvas; " + drawn + "; " + drawn + "; EndCanvas"},
        {"a root AlternateContent", ac + "<mc:Choice Requires=\"v1\">" + Page(path) + "</mc:Choice></mc:AlternateContent>",
         drawn},
        {"v1:Canvas in a Canvas", Page("<Canvas><v1:Canvas><v1:Path/></v1:Canvas></Canvas>"),
         "StartCanvas; StartCanvas; StartPath; EndPathData; EndPath; EndCanvas; EndCanvas"},
        {"v2:Canvas is not handled", Page("<Canvas><v2:Canvas/></Canvas>"), "", 8, "<v2:"},
        {"v0: and v9: keep their prefixes", Page("<v0:Canvas/><v9:Path/>"), "", 8, "<v0:"},
        {"process-content elements are transparent",
         "<FixedPage mc:Ignorable=\"x\" mc:ProcessContent=\"x:Wrap x:Other\"><Canvas><x:Wrap>" + path +
             "</x:Wrap>" + path + "</Canvas><x:Wrapper><Canvas/></x:Wrapper></FixedPage>",
         "StartCanvas; " + drawn + "; " + drawn + "; EndCanvas"},
        {"an empty process-content list", "<FixedPage mc:ProcessContent=\"\"><x:Wrap/></FixedPage>", "", 8, "<x:Wrap"},
    };
    for (const Case& c : cases) Check(c);
}

}  // namespace

namespace {

// The page's start tag sets the size of the surface, which is allocated by the time parsing ends.
// At 96 dpi one page unit is one pixel before scaling, so 816 by 1056 with scale 0.5, scaleX 2 and
// scaleY 1 gives 816 * 0.5 * 2 = 816 pixels and 1056 * 0.5 * 1 = 528 rows. A width or height that
// is zero, negative or not finite falls back to 816 or 1056. Text after a number is ignored and
// the fraction is cut off: "12.9abc" gives 12.
TEST(MarkupPage, SurfaceSizing) {
    const struct {
        const char *width, *height;
        float scale, scaleX, scaleY;
        uint32_t pixels, rows;
    } cases[] = {
        {"816", "1056", 0.5f, 2.0f, 1.0f, 816, 528},
        {"100", "100", 1.5f, 2.0f, 1.0f, 300, 150},
        {"nan", "-5", 1, 1, 1, 816, 1056},
        {"0", "inf", 1, 1, 1, 816, 1056},
        {"12.9abc", "3e1", 1, 1, 1, 12, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        // A new surface for each row, because the check on IsAllocated would mean nothing on one
        // that an earlier row had already allocated.
        GenericRGB_Surface surface;
        surface.SetOutputFormat(XGE_OUTPUT_BITMAP, nullptr);
        surface.SetResolution(96, 96);
        XpsInstanceData data;
        data.surface = &surface;
        data.scale = c.scale;
        data.scaleX = c.scaleX;
        data.scaleY = c.scaleY;
        const markup::Run r = markup::Parse(
            "<FixedPage Width=\"" + std::string(c.width) + "\" Height=\"" + c.height + "\"><Path/></FixedPage>", &data);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(surface.m_width, c.pixels);
        EXPECT_EQ(surface.m_rows, c.rows);
        EXPECT_TRUE(surface.IsAllocated());
        EXPECT_EQ(r.calls, "StartPath; EndPathData; EndPath");
    }
}

// In the first page 16384 * 5462 * 3 is 268468224 bytes, 32768 more than 2^28; one row less would
// come to 16384 bytes under it. In the second the product 3e39 is beyond the range of a float, so
// the size becomes infinite and can't be compared by multiplying bytes.
TEST(MarkupPage, PagesOverTheCapAreRefused) {
    // 16384 x 5462 pixels of 3 bytes lie just over 2^28 bytes.
    // 3e38 x 10 is not finite.
    const struct {
        const char* page;
        float scale;
    } pages[] = {{"<FixedPage Width=\"16384\" Height=\"5462\"><Path/></FixedPage>", 1},
                 {"<FixedPage Width=\"3e38\" Height=\"1\"><Path/></FixedPage>", 10}};
    for (const auto& [page, scale] : pages) {
        SCOPED_TRACE(page);
        GenericRGB_Surface surface;
        surface.SetOutputFormat(XGE_OUTPUT_BITMAP, nullptr);
        surface.SetResolution(96, 96);
        XpsInstanceData data;
        data.surface = &surface;
        data.scale = scale;
        const markup::Run r = markup::Parse(page, &data);
        EXPECT_EQ(r.status, XGE_STATUS_REFUSED);
        // An empty call text shows that the refusal comes ahead of any drawing: the Path that
        // follows the root tag is never started.
        EXPECT_EQ(r.calls, "");
        EXPECT_FALSE(surface.IsAllocated());
        // Sends the same page through the lower-level entry point, which has to hand the refusal
        // back as its return value. The length leaves out the terminating null, which isn't part
        // of the markup.
        Memory_UriSource src(page, uint32_t(std::strlen(page)));
        EXPECT_EQ(xpsProcessXml(&src, nullptr, false, &data), XGE_STATUS_REFUSED);
        EXPECT_FALSE(surface.IsAllocated());
    }
}

}  // namespace

namespace {

TEST(MarkupPage, BlocksAndBands) {
    // A page of exactly one block, then one of a block and a byte.
    for (size_t size : {size_t(1024), size_t(1025)}) {
        std::string page = Page("<Path/>");
        // Blanks go in just ahead of the closing tag, where they are ignorable text. The bare page
        // is 55 bytes, so 969 or 970 are added. At 1025 bytes the final ">" is the only byte in
        // the second block, and losing it would leave the root element open. The subtraction is
        // unsigned, so the target size must not be below the bare page's.
        page.insert(page.size() - std::strlen("</FixedPage>"), size - page.size(), ' ');
        ASSERT_EQ(page.size(), size);
        const markup::Run r = markup::Parse(page);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.calls, "StartPath; EndPathData; EndPath");
    }
    // The Path is never closed, so the document isn't well-formed. That shows in result, which is
    // separate from the status for markup that is well-formed but not accepted.
    EXPECT_EQ(markup::Parse("<FixedPage><Path></FixedPage>").result, -1);

    GenericRGB_Surface surface;
    surface.SetResolution(192, 192);
    surface.m_rows = 100;
    // Band 2 of 100 rows covers device rows 200 to 300. At 192 dpi two rows make one page unit of
    // 1/96 inch, which gives the 100 and 150 expected below.
    surface.m_bandIndex = 2;
    XpsInstanceData data;
    XpsParser parser;
    float top = -1, bottom = -1;
    parser.GetCurrentBand(&top, &bottom);
    // With no instance set, the call returns without writing, so the starting value is still
    // there.
    EXPECT_EQ(top, -1);
    parser.instance = &data;
    data.surface = &surface;
    // Either output may be null when the caller wants just one edge; the two calls together show
    // that each is written on its own.
    parser.GetCurrentBand(&top, nullptr);
    parser.GetCurrentBand(nullptr, &bottom);
    EXPECT_EQ(top, 100);
    EXPECT_EQ(bottom, 150);
}

}  // namespace

namespace {

TEST(MarkupBrushes, Gradients) {
    // The stops are given out of order, 0, 1, 0.5, so that the expected text can show them sorted
    // by offset. Opacity 2 is there to be limited to 1.
    const std::string linear =
        "<LinearGradientBrush ColorInterpolationMode=\"ScRgbLinearInterpolation\" SpreadMethod=\"Reflect\" "
        "StartPoint=\"1,2\" EndPoint=\"30,40\" Opacity=\"2\" MappingMode=\"Absolute\">"
        "<LinearGradientBrush.Transform><MatrixTransform Matrix=\"2,0,0,2,5,6\"/></LinearGradientBrush.Transform>"
        "<LinearGradientBrush.GradientStops><GradientStop Color=\"#FFFFFFFF\" Offset=\"0\"/>"
        "<GradientStop Color=\"#80808080\" Offset=\"1\"/>"
        "<GradientStop Color=\"sc#1,0.5,0,0\" Offset=\"0.5\"/>"
        "</LinearGradientBrush.GradientStops></LinearGradientBrush>";
    // With ScRgbLinearInterpolation the "#" colours are converted to linear light while alpha
    // isn't: "#80808080" becomes 16384 for alpha but 7073 for each colour. A "sc#" colour is
    // linear already, so 0.5 stays 16384. Reflect prints as spread 1 and Repeat as 2. The
    // transform must come as an attribute or an element, not both, and the element has to precede
    // the stops. A brush without stops is still set, with an empty list.
    const Case cases[] = {
        {"a linear gradient fill", Page("<Path><Path.Fill>" + linear + "</Path.Fill></Path>"),
         "StartPath; SetFillBrush linear 1,2 30,40 spread 1 interp 2 opacity 1 matrix 2,0,0,2,5,6 stops "
         "0:32767,32767,32767,32767 0.5:32767,16384,0,0 1:16384,7073,7073,7073; EndPathData; EndPath"},
        {"a radial gradient stroke with its transform as an attribute",
         Page("<Path><Path.Stroke><RadialGradientBrush Center=\"5,6\" GradientOrigin=\"7,8\" RadiusX=\"9\" "
              "RadiusY=\"10\" SpreadMethod=\"Repeat\" Transform=\"1,0,0,1,3,3\" Opacity=\"0.25\">"
              "<RadialGradientBrush.GradientStops><GradientStop Offset=\"0.2\" Color=\"#FF0000\"/>"
              "</RadialGradientBrush.GradientStops></RadialGradientBrush></Path.Stroke></Path>"),
         "StartPath; SetStrokeBrush radial 5,6 7,8 9 10 spread 2 interp 0 opacity 0.25 matrix 1,0,0,1,3,3 stops "
         "0.2:32767,32767,0,0; EndPathData; EndPath"},
        {"a gradient without children keeps its transform attribute",
         Page("<Canvas><Canvas.OpacityMask><LinearGradientBrush Transform=\"1,0,0,1,0,9\"/></Canvas.OpacityMask>"
              "</Canvas>"),
         "StartCanvas; SetOpacityBrush linear 0,0 0,0 spread 0 interp 0 opacity 1 matrix 1,0,0,1,0,9 stops; "
         "EndCanvas"},
        {"a Transform attribute and element together",
         Page("<Path><Path.Fill><LinearGradientBrush Transform=\"1,0,0,1,0,9\"><LinearGradientBrush.Transform/>"
              "</LinearGradientBrush></Path.Fill></Path>"),
         "", 8, "<LinearGradientBrush.Transform"},
        {"stops before the transform", Page("<Path><Path.Fill><LinearGradientBrush><LinearGradientBrush.GradientStops/>"
                                            "<LinearGradientBrush.Transform/></LinearGradientBrush></Path.Fill></Path>"),
         "", 8, "<LinearGradientBrush.Transform"},
    };
    for (const Case& c : cases) Check(c);
}

// More stops than the limit are no error: the status stays 0 and the surplus is dropped. Without
// the limit, the size of the stop list would be up to the markup.
TEST(MarkupBrushes, ManyStopsAreBounded) {
    std::string stops;
    for (int i = 0; i < 100000; ++i) stops += "<GradientStop Color=\"#FF0000\" Offset=\"" + std::to_string(i * 1e-5) + "\"/>";
    const markup::Run r = Parse(Page("<Path><Path.Fill><LinearGradientBrush><LinearGradientBrush.GradientStops>" + stops +
                                     "</LinearGradientBrush.GradientStops></LinearGradientBrush></Path.Fill></Path>"));
    EXPECT_EQ(r.status, 0);
    size_t n = 0;
    // Each stop is printed as offset, colon, colour, and nothing else in this call text has a
    // colon, so counting colons counts stops. Starting again at p + 1 is what moves the search
    // past the last hit.
    for (size_t p = r.calls.find(':'); p != std::string::npos; p = r.calls.find(':', p + 1)) ++n;
    EXPECT_EQ(n, XPS_MAX_GRADIENT_STOPS);
}

}  // namespace

namespace {

// Puts definitions at page level, where the later content of the page can refer to them. It has to
// stand first in the body, ahead of the elements that use it.
std::string Resources(const std::string& body) {
    return "<FixedPage.Resources><ResourceDictionary>" + body + "</ResourceDictionary></FixedPage.Resources>";
}

const char kRed[] = "SetFillBrush 4:32767,32767,0,0";
const char kBlue[] = "SetFillBrush 4:32767,0,0,32767";

// A resource is stored as markup and parsed again where it is referred to. The expected calls are
// therefore those of the same element written in place, which is how the tables below can be
// worked out by hand.
TEST(MarkupResources, RecordedAndReplayed) {
    const std::string red = "<SolidColorBrush x:Key=\"B\" Color=\"#FF0000\"/>";
    const std::string blue = "<SolidColorBrush x:Key=\"B\" Color=\"#0000FF\"/>";
    const std::string use = "<Path Fill=\"{StaticResource B}\"/>";
    const std::string drawn = std::string("StartPath; ") + kRed + "; EndPathData; EndPath";
    const std::string drawnBlue = std::string("StartPath; ") + kBlue + "; EndPathData; EndPath";
    // Keys are looked up at the time of use, so G may refer to T although T is defined after it,
    // and the later of two equal keys wins. An unknown key, an empty key or a resource of the
    // wrong kind leaves that property unset and the page goes on. Loops are cut instead of
    // failing: the Path prints one StartPathData, S adds a second and its reference to itself adds
    // none; through A and B there are three before the loop ends.
    const Case cases[] = {
        {"a page brush", Page(Resources(red) + use), drawn},
        {"two blanks before the key", Page(Resources(red) + "<Path Fill=\"{StaticResource  B}\"/>"), drawn},
        {"an unknown key and an empty key", Page(Resources(red) + "<Path Fill=\"{StaticResource C}\"/>"
                                                 "<Path Fill=\"{StaticResource }\"/>"),
         "StartPath; EndPathData; EndPath; StartPath; EndPathData; EndPath"},
        {"the later of two definitions", Page(Resources(red + blue) + use), drawnBlue},
        {"an inner scope hides the outer one until its Canvas ends",
         Page(Resources(red) + "<Canvas><Canvas.Resources><ResourceDictionary>" + blue +
              "</ResourceDictionary></Canvas.Resources>" + use + "</Canvas>" + use),
         "StartCanvas; StartCanvas; EndCanvas; " + drawnBlue + "; EndCanvas; " + drawn},
        {"a resource using one defined later",
         Page(Resources("<Path x:Key=\"unused\"/><PathGeometry x:Key=\"G\" Transform=\"{StaticResource T}\" "
                        "Figures=\"M 1,1\"/><MatrixTransform x:Key=\"T\" Matrix=\"1,0,0,1,3,4\"/>") +
              "<Path Fill=\"#FF0000\" Data=\"{StaticResource G}\" RenderTransform=\"{StaticResource T}\"/>"),
         std::string("StartPath; SetRenderTransform 1,0,0,1,3,4; ") + kRed +
             "; StartPathData; SetGeometryTransform 1,0,0,1,3,4; StartPathData; MoveTo 1,1; EndPathData; EndPath"},
        {"nested elements of a resource",
         Page(Resources("<PathGeometry x:Key=\"G\"><PathFigure StartPoint=\"1,2\"><PolyLineSegment "
                        "Points=\"3,4\"/></PathFigure></PathGeometry>") +
              "<Path Data=\"{StaticResource G}\" Stroke=\"#FF0000\"/>"),
         "StartPath; SetStrokeBrush 4:32767,32767,0,0; StartPathData; MoveTo 1,2; LineTo 3,4; EndPathData; EndPath"},
        {"a brush of the wrong kind stops its replay only",
         Page(Resources("<MatrixTransform x:Key=\"M\"/>") + "<Path Fill=\"{StaticResource M}\"/>" + use),
         "StartPath; EndPathData; EndPath; StartPath; EndPathData; EndPath"},
        {"self and mutual references",
         Page(Resources("<PathGeometry x:Key=\"S\" Figures=\"{StaticResource S}\"/><PathGeometry x:Key=\"A\" "
                        "Figures=\"{StaticResource B}\"/><PathGeometry x:Key=\"B\" Figures=\"{StaticResource A}\"/>") +
              "<Path Fill=\"#FF0000\" Data=\"{StaticResource S}\"/><Path Fill=\"#FF0000\" Data=\"{StaticResource A}\"/>"),
         std::string("StartPath; ") + kRed + "; StartPathData; StartPathData; EndPathData; EndPath; StartPath; " +
             kRed + "; StartPathData; StartPathData; StartPathData; EndPathData; EndPath"},
    };
    for (const Case& c : cases) Check(c);
}

TEST(MarkupResources, ReplaysAreBounded) {
    // Each transform refers to the next one twice ("Matrix" names match by
    // prefix): 2^20 replays unbounded.
    std::string defs;
    // Two attribute names are needed because XML doesn't allow the same one twice on an element.
    // T0 leads to T1 twice, T1 to T2 twice, and so on, so the real matrix in T20 would be reached
    // 2^20 = 1048576 times.
    for (int i = 0; i < 20; ++i) {
        const std::string next = "\"{StaticResource T" + std::to_string(i + 1) + "}\"";
        defs += "<MatrixTransform x:Key=\"T" + std::to_string(i) + "\" MatrixA=" + next + " MatrixB=" + next + "/>";
    }
    defs += "<MatrixTransform x:Key=\"T20\" Matrix=\"1,0,0,1,1,1\"/>";
    const markup::Run r = Parse(Page(Resources(defs) + "<Path RenderTransform=\"{StaticResource T0}\"/>"));
    EXPECT_EQ(r.status, 0);
    size_t n = 0;
    for (size_t p = r.calls.find("SetRenderTransform"); p != std::string::npos; p = r.calls.find("SetRender", p + 1))
        ++n;
    // The lower bound proves that the references really multiplied; without it the test would also
    // pass if MatrixA and MatrixB were simply ignored. The upper one shows that the limit took
    // hold.
    EXPECT_GT(n, 1000u);
    EXPECT_LT(n, size_t(XPS_MAX_REPLAYS));
}

TEST(MarkupResources, RecordingEscapesValues) {
    ResourceDictionary r;
    // Name and value pairs closed by a null, the form in which expat passes attributes. Expat has
    // already decoded the values, so a literal "&quot;" in one is plain text and its ampersand has
    // to be escaped again.
    const char* attrs[] = {"x:Key", "K", "Color", "a&b\"<>&quot;", nullptr};
    ASSERT_TRUE(r.AddXmlTagStart("SolidColorBrush", attrs));
    ASSERT_TRUE(r.AddXmlTagEnd("SolidColorBrush"));
    EXPECT_STREQ(r.name, "K");
    // The key goes into name and is left out of the stored markup. The escapes make a second parse
    // yield the value that was recorded; an unescaped quote would end the attribute early.
    EXPECT_EQ(std::string(r.buffer, r.length),
              "<SolidColorBrush Color=\"a&amp;b&quot;&lt;&gt;&amp;quot;\" >\n</SolidColorBrush>\n");
    char block[8];
    uint32_t n = 0;
    XGE_UriSource* src = r.GetUriSource();
    ASSERT_EQ(src->Reset(), 0);
    // Skipping 3 bytes passes "<So", so the next 8 read "lidColor". The block isn't
    // null-terminated, hence the explicit count on the comparison.
    ASSERT_EQ(src->Skip(3), 0);
    ASSERT_EQ(src->FillBuffer(block, sizeof block, &n), 0);
    EXPECT_EQ(std::string(block, n), "lidColor");
    // Skipping beyond the end succeeds, and the end is reported by the next read instead: it
    // returns 1 and sets the count to 0.
    ASSERT_EQ(src->Skip(1000), 0);
    EXPECT_EQ(src->FillBuffer(block, sizeof block, &n), 1);
    EXPECT_EQ(n, 0u);
    r.SetUriPath("/a/b\\c/d.dict");
    // The folder runs up to and including the last slash, and the backslash inside it is kept as
    // an ordinary character.
    EXPECT_STREQ(r.folder, "/a/b\\c/");
}

}  // namespace

namespace {

// Goes on to real pixels where the tests above stop at call text. The two pages are to differ only
// in whether values are referred to by key or written in place, so any change to one has to be
// made to the other.
TEST(MarkupResources, PagesEqualTheirInlineTwins) {
    // The matrix is a pure rotation, since 0.8 and 0.6 squared add up to 1, followed by a shift:
    // the star's tip at 50,5 lands at 77,44. The star serves both as a shape and as a clip, once
    // inside the rotated Canvas and once outside it.
    const std::string defs =
        "<SolidColorBrush x:Key=\"fill\" Color=\"#80D02020\"/>"
        "<LinearGradientBrush x:Key=\"grad\" MappingMode=\"Absolute\" StartPoint=\"0,0\" EndPoint=\"90,0\">"
        "<LinearGradientBrush.GradientStops><GradientStop Color=\"#FF2040D0\" Offset=\"0\"/>"
        "<GradientStop Color=\"#FFF09010\" Offset=\"1\"/></LinearGradientBrush.GradientStops></LinearGradientBrush>"
        "<PathGeometry x:Key=\"star\" FillRule=\"NonZero\" Figures=\"M 50,5 L 79,90 5,37 95,37 21,90 Z\"/>"
        "<MatrixTransform x:Key=\"turn\" Matrix=\"0.8,0.6,-0.6,0.8,40,10\"/>";
    const std::string inlineGrad =
        "<LinearGradientBrush MappingMode=\"Absolute\" StartPoint=\"0,0\" EndPoint=\"90,0\">"
        "<LinearGradientBrush.GradientStops><GradientStop Color=\"#FF2040D0\" Offset=\"0\"/>"
        "<GradientStop Color=\"#FFF09010\" Offset=\"1\"/></LinearGradientBrush.GradientStops></LinearGradientBrush>";
    const std::string withResources =
        "<FixedPage Width=\"120\" Height=\"100\">" + Resources(defs) +
        "<Canvas RenderTransform=\"{StaticResource turn}\"><Path Data=\"{StaticResource star}\" "
        "Fill=\"{StaticResource fill}\"/></Canvas><Path Data=\"M 0,60 L 100,60 100,95 0,95 Z\" "
        "Fill=\"{StaticResource grad}\" Clip=\"{StaticResource star}\"/></FixedPage>";
    // The star is written as a PathGeometry element here because its fill rule is an attribute of
    // that element. The Clip and Fill elements follow the slot order, clip before fill.
    const std::string inlineTwin =
        "<FixedPage Width=\"120\" Height=\"100\"><Canvas RenderTransform=\"0.8,0.6,-0.6,0.8,40,10\"><Path "
        "Fill=\"#80D02020\"><Path.Data><PathGeometry FillRule=\"NonZero\" Figures=\"M 50,5 L 79,90 5,37 95,37 21,90 "
        "Z\"/></Path.Data></Path></Canvas><Path Data=\"M 0,60 L 100,60 100,95 0,95 Z\"><Path.Clip><PathGeometry "
        "FillRule=\"NonZero\" Figures=\"M 50,5 L 79,90 5,37 95,37 21,90 Z\"/></Path.Clip><Path.Fill>" +
        inlineGrad + "</Path.Fill></Path></FixedPage>";
    scene::Rgb a, b;
    ASSERT_TRUE(markup::RenderPage(withResources, 150, &a));
    ASSERT_TRUE(markup::RenderPage(inlineTwin, 150, &b));
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    EXPECT_TRUE(a.pixels == b.pixels);
    size_t ink = 0;
    for (uint8_t v : a.pixels) ink += v != 255;
    // Two blank pages would also be equal, so more than a tenth of the colour bytes must differ
    // from white.
    EXPECT_GT(ink, a.pixels.size() / 10);
}

}  // namespace

namespace {

TEST(MarkupGlyphs, RunSettings) {
    char tmpl[] = "/tmp/xps_glyphs_XXXXXX";
    // mkdtemp writes the generated name into its argument, which is why the template is a writable
    // array and not a pointer to a literal.
    const std::string dir = mkdtemp(tmpl);
    // An empty file is enough, as the expected calls show just the font's path and settings.
    std::fclose(std::fopen((dir + "/font.odttf").c_str(), "wb"));
    // Has to be set before the pages are parsed. Only the file name of a FontUri counts for the
    // match: "/Resources/font.odttf#2" is found straight in this directory, and the number after
    // "#" is passed on.
    setenv("XGE_FONTDIR", dir.c_str(), 1);
    const std::string font = dir + "/font.odttf";
    // The first number of each OutputText entry is a set of bits: 1 glyph index, 2 cluster, 4
    // advance, 8 and 16 the two offsets. "(2:1)40,100" gives 1 + 2 + 4 = 7 and "(1)7,,3,-4" gives
    // 1 + 2 + 8 + 16 = 27, where "(1)" stands for 1:1. Parts that can't be used, such as the
    // cluster "(x)" or the index 70000, leave an entry with no bits set. The entry with 128 closes
    // the list. An unusable em size falls back to 12 and an unusable origin to 0.
    const Case cases[] = {
        {"no font: nothing drawn", Page("<Glyphs FontRenderingEmSize=\"12\" UnicodeString=\"A\"/>"),
         "StartGlyphs; EndGlyphs"},
        {"a run with its settings",
         Page("<Glyphs Fill=\"#FF0000\" FontUri=\"/Resources/font.odttf#2\" FontRenderingEmSize=\"20\" "
              "OriginX=\"10\" OriginY=\"x\" BidiLevel=\"1\" IsSideways=\"true\" StyleSimulations=\"BoldItalicSimulation\" "
              "CaretStops=\"1Fa\" UnicodeString=\"AB\" Indices=\";;5\"/>"),
         "StartGlyphs; SetFillBrush 4:32767,32767,0,0; SetFont " + font +
             "#2 em 20 style 3 flags 3 carets 2; OutputText 10,0 \"AB\" [0 0 0:0 0 0 0] [0 0 0:0 0 0 0] "
             "[1 5 0:1 0 0 0] [128 0 0:0 0 0 0]; EndGlyphs"},
        {"clusters, advances and offsets",
         Page("<Glyphs FontUri=\"font.odttf\" FontRenderingEmSize=\"nan0\" BidiLevel=\"2\" "
              "Indices=\"(2:1)40,100;(1)7,,3,-4;,50;(x)9;70000;(-1:2)3\"/>"),
         "StartGlyphs; SetFont " + font +
             "#0 em 12 style 0 flags 0 carets 0; OutputText 0,0 \"\" [7 40 2:1 100 0 0] [27 7 1:1 0 3 -4] "
             "[4 0 0:1 50 0 0] [0 0 0:0 0 0 0] [0 0 0:1 0 0 0] [0 0 0:0 0 0 0] [128 0 0:0 0 0 0]; EndGlyphs"},
        {"a font found nowhere", Page("<Glyphs FontUri=\"../../none.ttf\" FontRenderingEmSize=\"12\"/>"),
         "StartGlyphs; EndGlyphs"},
        {"Glyphs.Fill after Glyphs.Clip is in order, the other way not",
         Page("<Glyphs><Glyphs.Fill/><Glyphs.Clip/></Glyphs>"), "", 8, "<Glyphs.Clip"},
    };
    for (const Case& c : cases) Check(c);
    // Environment variables last for the whole process, so leaving this one set would point later
    // tests at a directory that the next line removes.
    unsetenv("XGE_FONTDIR");
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace

namespace {

// The handler argument is the parser itself, so the counter has to be fetched through
// XML_GetUserData. The count goes up after the error is set, so Bar is included in it.
void XMLCALL FailAtBar(void* data, const char* name, const char**) {
    if (std::strcmp(name, "Bar") == 0) xpsSetFormatError(XGE_STATUS_FORMAT_ERROR, static_cast<XML_Parser>(data));
    ++*static_cast<int*>(XML_GetUserData(static_cast<XML_Parser>(data)));
}

TEST(MarkupStates, FormatErrorOfABareParser) {
    XML_Parser p = XML_ParserCreate(nullptr);
    int starts = 0;
    XML_SetUserData(p, &starts);
    // Makes expat pass the parser to the handlers in place of the user data. Without it FailAtBar
    // would cast the address of the counter to a parser.
    XML_UseParserAsHandlerArg(p);
    XML_SetElementHandler(p, FailAtBar, nullptr);
    const char text[] = "<Foo>\n  <Bar/><Baz/></Foo>";
    // Expat still reports success and reads to the end of the text. The error stops further start
    // calls but doesn't abort the parse, so a caller has to look at xpsFormatError as well as at
    // this result.
    ASSERT_EQ(XML_Parse(p, text, int(sizeof text - 1), 1), XML_STATUS_OK);
    XML_ParserFree(p);
    // The record is global and is read after the parser has been freed, so it must hold the
    // position itself. Lines count from 1 and columns from 0: Bar's tag opens after two blanks on
    // the second line.
    EXPECT_EQ(xpsFormatError.status, XGE_STATUS_FORMAT_ERROR);
    EXPECT_EQ(xpsFormatError.line, 2);
    EXPECT_EQ(xpsFormatError.column, 2);
    EXPECT_EQ(starts, 2);  // Baz is not handled
}

}  // namespace
