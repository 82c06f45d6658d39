/*
 * Stands in for the rendering engine during a parse and turns what the parser asks of it into text
 * that tests can compare. Parse connects a Recorder to an XpsParser, runs the markup through it
 * and returns a Run with the joined calls and the parser's error state. Calls with plain numbers
 * are formatted by Add and brushes by Brush, while fonts and text build their own entries. Entries
 * stay in call order, so a test checks sequence as well as arguments.
 */
#pragma once
// Records the engine calls of a page parse as text, one entry per call.
#include <cstdio>
#include <string>
#include <vector>

#include "brush/XGE_Brush.h"
#include "io/XGE_UriSource.h"
#include "markup/XpsParser.h"

namespace markup {

class Recorder : public XpsEngineCalls {
  public:
    std::vector<std::string> calls;

    // MoveTo 1,2 followed by ClosePath gives "MoveTo 1,2; ClosePath", with no separator at either
    // end.
    std::string Joined() const {
        std::string s;
        for (const std::string& c : calls) s += (s.empty() ? "" : "; ") + c;
        return s;
    }

    void SetRenderTransform(float a, float b, float c, float d, float x, float y) override { Add("SetRenderTransform", {a, b, c, d, x, y}); }
    void SetGeometryTransform(float a, float b, float c, float d, float x, float y) override { Add("SetGeometryTransform", {a, b, c, d, x, y}); }
    // Calls that return a status pass on the 0 from Add, so the recorder never reports a failure
    // to the parser.
    XGE_STATUS StartPathData() override { return Add("StartPathData", {}); }
    XGE_STATUS StartClipData() override { return Add("StartClipData", {}); }
    XGE_STATUS EndPathData() override { return Add("EndPathData", {}); }
    XGE_STATUS EndClipData() override { return Add("EndClipData", {}); }
    // Enum values are recorded as their numbers, so renumbering an enum changes the expected
    // strings.
    void SetFillRule(XGE_FILL_RULE r) override { Add("SetFillRule", {float(r)}); }
    void MoveTo(float x, float y) override { Add("MoveTo", {x, y}); }
    void rMoveTo(float x, float y) override { Add("rMoveTo", {x, y}); }
    void LineTo(float x, float y) override { Add("LineTo", {x, y}); }
    void rLineTo(float x, float y) override { Add("rLineTo", {x, y}); }
    void HorzLineTo(float x) override { Add("HorzLineTo", {x}); }
    void VertLineTo(float y) override { Add("VertLineTo", {y}); }
    void CurveTo(float a, float b, float c, float d, float x, float y) override { Add("CurveTo", {a, b, c, d, x, y}); }
    void rCurveTo(float a, float b, float c, float d, float x, float y) override { Add("rCurveTo", {a, b, c, d, x, y}); }
    void SmoothCurveTo(float a, float b, float x, float y) override { Add("SmoothCurveTo", {a, b, x, y}); }
    void rSmoothCurveTo(float a, float b, float x, float y) override { Add("rSmoothCurveTo", {a, b, x, y}); }
    void QuadCurveTo(float a, float b, float x, float y) override { Add("QuadCurveTo", {a, b, x, y}); }
    void rQuadCurveTo(float a, float b, float x, float y) override { Add("rQuadCurveTo", {a, b, x, y}); }
    void ArcTo(float x, float y, float rx, float ry, float t, XGE_ARC_SIZE s, XGE_ARC_DIRECTION d) override {
        Add("ArcTo", {x, y, rx, ry, t, float(s), float(d)});
    }
    void rArcTo(float x, float y, float rx, float ry, float t, XGE_ARC_SIZE s, XGE_ARC_DIRECTION d) override {
        Add("rArcTo", {x, y, rx, ry, t, float(s), float(d)});
    }
    void ClosePath() override { Add("ClosePath", {}); }
    void BypassFillSubPathStart() override { Add("BypassFillSubPathStart", {}); }
    void BypassFillSubPathEnd() override { Add("BypassFillSubPathEnd", {}); }
    void BypassStrokeSubPathStart() override { Add("BypassStrokeSubPathStart", {}); }
    void BypassStrokeSubPathEnd() override { Add("BypassStrokeSubPathEnd", {}); }
    XGE_STATUS StartCanvas() override { return Add("StartCanvas", {}); }
    XGE_STATUS EndCanvas() override { return Add("EndCanvas", {}); }
    XGE_STATUS StartPath() override {
        // The flag is cleared per path and nowhere else. A brush set earlier therefore still
        // counts during StartGlyphs, but not in the next path.
        brushed = false;
        return Add("StartPath", {});
    }
    XGE_STATUS EndPath() override { return Add("EndPath", {}); }
    XGE_STATUS StartGlyphs() override { return Add("StartGlyphs", {}); }
    XGE_STATUS EndGlyphs() override { return Add("EndGlyphs", {}); }
    void SetFont(tag_GlyphData* d) override {
        char b[512];
        // A null font URI is written as "-", which keeps it apart from an empty one. The entry is
        // cut at 511 characters.
        std::snprintf(b, sizeof b, "SetFont %s#%d em %g style %d flags %d carets %d", d->fontUri ? d->fontUri : "-",
                      int(d->faceIndex), double(d->emSize), int(d->styleSimulations), int(d->flags),
                      int(d->caretStopCount));
        calls.push_back(b);
    }
    XGE_STATUS OutputText(float x, float y, const char* t, const tag_GlyphIndices* in) override {
        char b[128];
        // The position and text share this buffer, so together they are cut at 127 characters; the
        // glyph entries are appended afterwards and are not affected.
        std::snprintf(b, sizeof b, "OutputText %g,%g \"%s\"", double(x), double(y), t ? t : "");
        std::string s = b;
        // The indices form an array without a count, ended by the entry that carries
        // XGE_GLYPH_END. That entry is printed before the loop stops, and a null pointer prints
        // none. An array without the flag would be read past its end.
        for (const tag_GlyphIndices* g = in; g; ++g) {
            std::snprintf(b, sizeof b, " [%d %d %d:%d %g %g %g]", g->flags, g->index, g->clusterCodeUnits,
                          g->clusterGlyphs, double(g->advance), double(g->uOffset), double(g->vOffset));
            s += b;
            if (g->flags & XGE_GLYPH_END) break;
        }
        calls.push_back(s);
        return 0;
    }
    XGE_STATUS SetFillBrush(const XGE_Brush* b) override {
        // Set whatever b is, even null. SetOpacityBrush leaves the flag alone, since an opacity
        // mask is neither fill nor stroke.
        brushed = true;
        return Brush("SetFillBrush", b);
    }
    XGE_STATUS SetStrokeBrush(const XGE_Brush* b) override {
        brushed = true;
        return Brush("SetStrokeBrush", b);
    }
    XGE_STATUS SetOpacityBrush(const XGE_Brush* b) override { return Brush("SetOpacityBrush", b); }
    // This query and VectorSupport answer the parser without adding an entry, so asking them does
    // not change the recorded text.
    bool HaveStrokeOrFillBrush() override { return brushed; }
    void SetStrokeThickness(float v) override { Add("SetStrokeThickness", {v}); }
    void SetStrokeDashOffset(float v) override { Add("SetStrokeDashOffset", {v}); }
    void SetStrokeMiterLimit(float v) override { Add("SetStrokeMiterLimit", {v}); }
    void SetStrokeLineJoin(XGE_LINE_JOIN v) override { Add("SetStrokeLineJoin", {float(v)}); }
    void SetStrokeStartLineCap(XGE_LINE_CAP v) override { Add("SetStrokeStartLineCap", {float(v)}); }
    void SetStrokeEndLineCap(XGE_LINE_CAP v) override { Add("SetStrokeEndLineCap", {float(v)}); }
    void SetStrokeDashCap(XGE_LINE_CAP v) override { Add("SetStrokeDashCap", {float(v)}); }
    void SetStrokeDashArray(const XGE_List* l) override {
        std::vector<float> v;
        // The list hands out pointers to its items, each read here as a float. An empty list
        // records just the name; the list itself must not be null.
        for (uint32_t i = 0; i < l->Count(); ++i) v.push_back(*static_cast<const float*>(l->Get(i)));
        Add("SetStrokeDashArray", v);
    }
    void SetOpacity(float v) override { Add("SetOpacity", {v}); }
    void VectorOutputText(tag_GlyphData*, const char* t) override {
        calls.push_back(std::string("VectorOutputText \"") + (t ? t : "") + "\"");
    }
    bool VectorSupport() override { return false; }

  private:
    bool brushed = false;

    // Writes the name, a space and the arguments separated by commas: CurveTo with six values
    // becomes "CurveTo 1,2,3,4,5,6", and no arguments leave the bare name. %g keeps six
    // significant digits and drops trailing zeros, so 2.50 reads 2.5 and 1234567 reads
    // 1.23457e+06.
    XGE_STATUS Add(const char* name, const std::vector<float>& args) {
        std::string s = name;
        for (size_t i = 0; i < args.size(); ++i) {
            char b[32];
            std::snprintf(b, sizeof b, "%s%g", i ? "," : " ", double(args[i]));
            s += b;
        }
        calls.push_back(s);
        return 0;
    }
    // A null brush, or a type other than solid, linear or radial, is recorded by name alone. The
    // type is tested before each cast because the casts themselves check nothing.
    XGE_STATUS Brush(const char* name, const XGE_Brush* b) {
        std::string s = name;
        if (b && b->type == XGE_BRUSH_SOLID) {
            const auto* sb = static_cast<const XGE_SolidBrush*>(b);
            s += " " + std::to_string(sb->channelCount) + ":";
            // A solid brush with three channels 255, 0 and 0 reads "3:255,0,0". The count is
            // printed as it stands, but at most 16 values follow it.
            for (unsigned i = 0; i < sb->channelCount && i < 16; ++i)
                s += (i ? "," : "") + std::to_string(sb->color.v[i]);
        }
        if (b && (b->type == XGE_BRUSH_LINEAR_GRADIENT || b->type == XGE_BRUSH_RADIAL_GRADIENT)) {
            const auto* g = static_cast<const XGE_GradientBrush*>(b);
            char t[160];
            if (b->type == XGE_BRUSH_LINEAR_GRADIENT) {
                const auto* l = static_cast<const XGE_LinearGradientBrush*>(b);
                std::snprintf(t, sizeof t, " linear %g,%g %g,%g", double(l->startPoint.x), double(l->startPoint.y),
                              double(l->endPoint.x), double(l->endPoint.y));
            } else {
                const auto* r = static_cast<const XGE_RadialGradientBrush*>(b);
                std::snprintf(t, sizeof t, " radial %g,%g %g,%g %g %g", double(r->center.x), double(r->center.y),
                              double(r->gradientOrigin.x), double(r->gradientOrigin.y), double(r->radiusX),
                              double(r->radiusY));
            }
            // The buffer is reused for each part of the entry, so its text has to be appended
            // before the next snprintf overwrites it.
            s += t;
            const _XGE_MATRIX_REAL& m = b->transform;
            std::snprintf(t, sizeof t, " spread %d interp %d opacity %g matrix %g,%g,%g,%g,%g,%g stops", int(g->spread),
                          int(g->interpolation), double(b->opacity), double(m.m11), double(m.m12), double(m.m21),
                          double(m.m22), double(m.dx), double(m.dy));
            s += t;
            // Each stop is its offset, a colon and the first four channel values, as in "
            // 0.5:255,0,0,128", in the order the brush holds them.
            for (unsigned i = 0; i < g->GetGradientCount(); ++i) {
                const XGE_NCH_COLOR* c = g->GetGradientStopColor(i);
                std::snprintf(t, sizeof t, " %g:%d,%d,%d,%d", double(g->GetGradientStopOffset(i)), c->v[0], c->v[1],
                              c->v[2], c->v[3]);
                s += t;
            }
        }
        calls.push_back(s);
        return 0;
    }
};

// result is what xpsProcessXml returned, while status, line and column come from the parser's
// error getters. A test can thus check where a parse stopped along with the calls made before it.
struct Run {
    std::string calls;
    XGE_STATUS status = 0;
    int line = 0, column = 0;
    int result = 0;
};

// Parses markup with the engine calls recorded.
inline Run Parse(const std::string& text, XpsInstanceData* data = nullptr) {
    // Declared outside the block below, so the recorder outlives the parser that holds a pointer
    // to it.
    Recorder rec;
    Run run;
    {
        XpsParser parser;
        // Null unless the caller passes instance data, which stays the caller's and can be
        // examined after the parse.
        parser.instance = data;
        parser.SetEngineCalls(&rec);
        Memory_UriSource src(text.data(), uint32_t(text.size()));
        run.result = parser.xpsProcessXml(&src, nullptr, true);
        // The error state is read before xpsFinish, while the parse is still open.
        run.status = parser.ErrorStatus();
        run.line = parser.ErrorLine();
        run.column = parser.ErrorColumn();
        parser.xpsFinish();
    }
    // Joined only after the parser is gone, so calls made while it finishes are included.
    run.calls = rec.Joined();
    return run;
}

}  // namespace markup
