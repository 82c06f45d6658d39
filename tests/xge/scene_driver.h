/*
 * Render calls Draw, which sizes a raster page from the text, builds an engine on it and passes
 * the lines to Drive; Render then blends the finished page onto white. Drive takes the lines in
 * order and itself keeps just the font between them, so the rest of the drawing state lives in the
 * engine and line order matters. Path data goes through Ops, glyph indices through Indices, and
 * fill and mask brushes through WithBrush, which lends a local brush to a callback. A visual brush
 * recurses: WithVisual runs Drive on the brush's own content with a second engine.
 */
#pragma once
// Scene driver: reads a line-based scene (canvas, path, glyphs, transform,
// clip, opacity, mask, fill, stroke, data, font, text) and drives the engine
// the way the page parser does, onto a memory page surface; the result is RGB
// over white.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "brush/XGE_Brush.h"
#include "engine/XGE.h"
#include "font/XGE_FontEngine.h"
#include "surface/RAW_Surface.h"

namespace scene {

struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // rows top first, 3 bytes per pixel
};

// The first character is skipped unchecked as the '#', and the rest is read as one 32-bit hex
// number: "#FF102030" gives 0xFF102030.
inline XGE_SolidBrush Colour(const std::string& hex) {
    const uint32_t v = static_cast<uint32_t>(std::strtoul(hex.c_str() + 1, nullptr, 16));
    return XGE_SolidBrush(v);
}

// Path ops after the first two tokens of a clip or data line.
inline void Ops(XGE& e, std::istringstream& in) {
    std::string op;
    while (in >> op) {
        // Operands missing at the end of the line stay zero: "M 5" still calls MoveTo(5, 0), and
        // the failed stream then ends the loop.
        float v[7] = {};
        // Z and unknown tokens take no operands, so an unknown op is skipped, and so are the
        // numbers after it, one token at a time.
        const int n = op == "M" || op == "L" ? 2 : op == "C" ? 6 : op == "Q" ? 4 : op == "A" ? 7 : 0;
        for (int i = 0; i < n; ++i) in >> v[i];
        if (op == "M") e.MoveTo(v[0], v[1]);
        if (op == "L") e.LineTo(v[0], v[1]);
        if (op == "C") e.CurveTo(v[0], v[1], v[2], v[3], v[4], v[5]);
        if (op == "Q") e.QuadCurveTo(v[0], v[1], v[2], v[3]);
        // The first five values pass through in order; the last two are flags, where anything but
        // zero picks the large arc and the clockwise sweep.
        if (op == "A")
            e.ArcTo(v[0], v[1], v[2], v[3], v[4], v[5] != 0 ? XGE_ARC_LARGE : XGE_ARC_SMALL,
                    v[6] != 0 ? XGE_ARC_CLOCKWISE : XGE_ARC_COUNTERCLOCKWISE);
        if (op == "Z") e.ClosePath();
    }
}

// A Glyphs element's Indices: "[(units[:glyphs])][index][,[advance][,[u][,[v]]]]"
// entries separated by ';', then the end record.
inline std::vector<tag_GlyphIndices> Indices(const std::string& s) {
    std::vector<tag_GlyphIndices> out;
    size_t start = 0;
    // The test is <= so that an empty string, or the gap after a trailing ';', still yields one
    // default entry. For "5;6" start goes 0, 2, 4 and stops past size 3.
    while (start <= s.size()) {
        const size_t end = std::min(s.find(';', start), s.size());
        std::string item = s.substr(start, end - start);
        tag_GlyphIndices g{};
        // One glyph per cluster unless a count follows the colon, so "(2)" means two code units
        // and one glyph.
        g.clusterGlyphs = 1;
        if (!item.empty() && item[0] == '(') {
            // For "(2:1)17,50" close is 4 and c is "2:1", giving 2 code units and 1 glyph; "17,50"
            // is left for the field split below.
            const size_t close = item.find(')');
            const std::string c = item.substr(1, close - 1);
            const size_t colon = c.find(':');
            g.flags |= XGE_GLYPH_HAS_CLUSTER;
            g.clusterCodeUnits = static_cast<int16_t>(std::stoi(c.substr(0, colon)));
            if (colon != std::string::npos) g.clusterGlyphs = static_cast<int16_t>(std::stoi(c.substr(colon + 1)));
            item = item.substr(close + 1);
        }
        std::vector<std::string> f;
        std::istringstream fs(item);
        for (std::string v; std::getline(fs, v, ',');) f.push_back(v);
        const uint16_t bits[4] = {XGE_GLYPH_HAS_INDEX, XGE_GLYPH_HAS_ADVANCE, XGE_GLYPH_HAS_UOFFSET,
                                  XGE_GLYPH_HAS_VOFFSET};
        // An empty field leaves its flag clear, which keeps "not given" apart from zero: ",50"
        // sets the advance flag alone. Fields after the fourth are ignored.
        for (size_t i = 0; i < f.size() && i < 4; ++i) {
            if (f[i].empty()) continue;
            g.flags |= bits[i];
            if (i == 0) g.index = static_cast<uint16_t>(std::stoi(f[i]));
            if (i == 1) g.advance = std::stof(f[i]);
            if (i == 2) g.uOffset = std::stof(f[i]);
            if (i == 3) g.vOffset = std::stof(f[i]);
        }
        out.push_back(g);
        start = end + 1;
    }
    // Callers pass a bare pointer with no count, so this record is what marks the end of the
    // array.
    tag_GlyphIndices last{};
    last.flags = XGE_GLYPH_END;
    out.push_back(last);
    return out;
}

inline std::string FromHex(const std::string& hex) {
    std::string out;
    // Works on whole pairs, so an odd last digit is dropped: "48656" gives "He".
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// "fill" and "mask" brushes: "#AARRGGBB", "linear x0 y0 x1 y1 #c0 #c1" (absolute, pad), or
// "image FILE MODE viewbox(4) viewport(4) transform(6)" (absolute units), or
// "visual MODE viewbox(4) viewport(4) transform(6) LINE; LINE; ..." (the visual's scene lines).
inline bool Drive(XGE& e, const std::string& text);

// A visual brush as the page parser makes it: the content (scene lines
// separated by ";") drawn by a second engine into a memory surface sized from
// the viewbox, viewport and transforms, with mirrored copies for the flip modes.
template <typename Set>
inline void WithVisual(XGE& e, std::istringstream& in, _XGE_IMAGE_TILE mode, Set set) {
    _XGE_RECT_REAL vb, vp;
    _XGE_MATRIX_REAL B;
    in >> vb.x >> vb.y >> vb.width >> vb.height >> vp.x >> vp.y >> vp.width >> vp.height;
    in >> B.m11 >> B.m12 >> B.m21 >> B.m22 >> B.dx >> B.dy;
    std::string content, rest;
    std::getline(in, rest);
    // Each ';' becomes a line break, so content lines cannot hold one themselves, for instance to
    // separate the entries of an Indices list.
    for (char& ch : rest) content += ch == ';' ? '\n' : ch;
    // Sizes must be positive because the viewbox divides the viewport below. On return here set is
    // not called, so this line sets no brush.
    if (!(vb.width > 0 && vb.height > 0 && vp.width > 0 && vp.height > 0)) return;
    // Used for the untiled mode alone, on both the vector and the raster route, to cut off content
    // that lies outside the viewbox.
    auto clipToViewbox = [&](XGE& x) {
        x.StartClipData();
        x.MoveTo(vb.x, vb.y);
        x.rLineTo(vb.width, 0);
        x.rLineTo(0, vb.height);
        x.rLineTo(-vb.width, 0);
        x.ClosePath();
        x.EndClipData();
    };
    if (e.surface && e.surface->VectorSupport()) {
        // A vector surface takes the visual as a form, drawn in the visual's
        // own units by an engine with the identity matrix.
        const int form = e.surface->SetForm(&vb, &vp, &B, 9);
        XGE_InstanceState data;
        data.fontEngine = e.instance ? e.instance->fontEngine : nullptr;
        // The inverse of the dpi / 96 scale that Draw uses for page sizes: 1 at 96 dpi, 0.5 at
        // 192.
        const _XGE_MATRIX_REAL unit{96.0f / float(e.surface->m_dpiX), 0, 0, 96.0f / float(e.surface->m_dpiY), 0, 0};
        {
            // The inner block ends this engine's life before EndForm, so its destructor still runs
            // while the form is open.
            XGE inner(&data, 0, 0, &unit, e.surface, 4, 8);
            if (mode == XGE_TILE_NONE) clipToViewbox(inner);
            Drive(inner, content);
        }
        e.surface->EndForm();
        // There are no tile surfaces on this route; the form number stands for the content.
        XGE_SurfaceBrush b(nullptr, nullptr, nullptr);
        b.contentForm = form;
        b.tileMode = mode;
        b.viewbox = b.sourceViewbox = vb;
        b.viewport = vp;
        b.transform = B;
        set(&b);
        return;
    }
    // T becomes the map from viewbox units to tile pixels: viewbox to viewport scale, then the
    // brush transform, then the engine's current transform.
    _XGE_MATRIX_REAL linear = B, E = *e.GetTransformMatrix(), BE, T;
    // Translations are dropped, since the tile's size depends on the linear part alone; T gets its
    // own offset further down.
    linear.dx = linear.dy = 0;
    E.dx = E.dy = 0;
    ConcatMatrix(&E, &linear, &BE);
    const _XGE_MATRIX_REAL S = {vp.width / vb.width, 0, 0, vp.height / vb.height, 0, 0};
    ConcatMatrix(&BE, &S, &T);
    // Bounding box of the transformed viewport. Its fourth corner is the origin, which stays at
    // 0,0 without translation and is covered by these starting zeros. A rotation can make x0 or y0
    // negative.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const _XGE_POINT_REAL c : {_XGE_POINT_REAL{vp.width, 0}, _XGE_POINT_REAL{0, vp.height},
                                    _XGE_POINT_REAL{vp.width, vp.height}}) {
        const _XGE_POINT_REAL d = XGE_TransformPoint(BE, c);
        x0 = std::min(x0, d.x), y0 = std::min(y0, d.y), x1 = std::max(x1, d.x), y1 = std::max(y1, d.y);
    }
    const float w = x1 - x0, h = y1 - y0;
    // A tile under one pixel or over 4096 pixels a side is not drawn and set is not called. The
    // negated form rejects NaN as well.
    if (!(w >= 1 && h >= 1) || w > 4096 || h > 4096) return;
    const int W = int(std::ceil(w)), H = int(std::ceil(h));
    if (mode != XGE_TILE_NONE) {
        // Stretches the content to fill the rounded-up surface, as a partly covered last column or
        // row would show as a seam between tiles. With w = 10.4, W is 11 and fx about 1.058.
        const float fx = w < W && W > 1 ? W / w : 1, fy = h < H && H > 1 ? H / h : 1;
        T.m11 *= fx, T.m21 *= fx, T.m12 *= fy, T.m22 *= fy;
    }
    // Rounds to a whole pixel, so the shift that brings negative coordinates onto the surface adds
    // no subpixel offset: x0 = -20.7 gives trunc(-21.2) and ox = 21.
    const float ox = x0 < 0 ? -std::trunc(x0 - 0.5f) : 0, oy = y0 < 0 ? -std::trunc(y0 - 0.5f) : 0;
    // Solved so that the viewbox's top left corner lands exactly on (ox, oy).
    T.dx = ox - (vb.x * T.m11 + vb.y * T.m21);
    T.dy = oy - (vb.x * T.m12 + vb.y * T.m22);
    XGE_InstanceState data;
    data.antiAlias = true;
    data.fontEngine = e.instance ? e.instance->fontEngine : nullptr;
    // Renders the content once with the given matrix. The surface is allocated here and belongs to
    // the caller; the engine is gone when the lambda returns.
    auto draw = [&](const _XGE_MATRIX_REAL& m) {
        auto* s = new RAW_Surface(W, H, 8, 4, 0);
        XGE tile(&data, float(W), float(H), &m, s, 4, 8);
        if (mode == XGE_TILE_NONE) clipToViewbox(tile);
        if (W < 11 || H < 11) tile.ForceAntiAliasing();
        Drive(tile, content);
        return s;
    };
    RAW_Surface* mx = nullptr;
    RAW_Surface* my = nullptr;
    if (mode == XGE_TILE_FLIPX || mode == XGE_TILE_FLIPXY) {
        // Replaces x by 2 * vb.x + vb.width - x, a mirror about the viewbox's middle. With x = 10
        // and width 20, content at 10 lands where 30 would and the other way round.
        _XGE_MATRIX_REAL m = T;
        m.m11 = -T.m11, m.m12 = -T.m12;
        m.dx += (2 * vb.x + vb.width) * T.m11, m.dy += (2 * vb.x + vb.width) * T.m12;
        mx = draw(m);
    }
    if (mode == XGE_TILE_FLIPY || mode == XGE_TILE_FLIPXY) {
        // The same mirror for y. FlipXY makes both single mirrors and no copy flipped both ways.
        _XGE_MATRIX_REAL m = T;
        m.m21 = -T.m21, m.m22 = -T.m22;
        m.dx += (2 * vb.y + vb.height) * T.m21, m.dy += (2 * vb.y + vb.height) * T.m22;
        my = draw(m);
    }
    XGE_SurfaceBrush b(draw(T), mx, my);
    b.tileMode = mode;
    // The brush samples the tile, so its viewbox is the whole surface in pixels; the scene's own
    // viewbox goes into sourceViewbox.
    b.viewbox = {0, 0, float(W), float(H)};
    b.viewport = vp;
    b.sourceViewbox = vb;
    b.transform = B;
    b.tileOrigin = {ox, oy};
    set(&b);
    // Surfaces no render brush took over.
    delete b.content;
    // Null in modes without this mirror, where delete does nothing.
    delete b.mirrorX;
    delete b.mirrorY;
}

// Names are case sensitive, and any other word means no tiling.
inline _XGE_IMAGE_TILE TileMode(const std::string& mode) {
    return mode == "Tile"     ? XGE_TILE_TILE
           : mode == "FlipX"  ? XGE_TILE_FLIPX
           : mode == "FlipY"  ? XGE_TILE_FLIPY
           : mode == "FlipXY" ? XGE_TILE_FLIPXY
                              : XGE_TILE_NONE;
}

// Builds the brush a line describes and calls set with its address. The brush is a local, so the
// pointer is good only during that call; a visual with unusable sizes never reaches set.
template <typename Set>
inline void WithBrush(XGE& e, std::istringstream& in, Set set) {
    std::string c;
    in >> c;
    if (c == "visual") {
        std::string mode;
        in >> mode;
        WithVisual(e, in, TileMode(mode), set);
        return;
    }
    if (c == "linear") {
        XGE_LinearGradientBrush b;
        std::string c0, c1;
        in >> b.startPoint.x >> b.startPoint.y >> b.endPoint.x >> b.endPoint.y >> c0 >> c1;
        // Two stops, at offsets 0 and 1, span the whole gradient line.
        b.AddGradientStop(0.0f, static_cast<uint32_t>(std::strtoul(c0.c_str() + 1, nullptr, 16)));
        b.AddGradientStop(1.0f, static_cast<uint32_t>(std::strtoul(c1.c_str() + 1, nullptr, 16)));
        set(&b);
        return;
    }
    if (c == "image") {
        std::string file, mode;
        in >> file >> mode;
        XGE_ImageBrush b(file.c_str());
        b.tileMode = mode == "Tile"     ? XGE_TILE_TILE
                     : mode == "FlipX"  ? XGE_TILE_FLIPX
                     : mode == "FlipY"  ? XGE_TILE_FLIPY
                     : mode == "FlipXY" ? XGE_TILE_FLIPXY
                                        : XGE_TILE_NONE;
        in >> b.viewbox.x >> b.viewbox.y >> b.viewbox.width >> b.viewbox.height;
        in >> b.viewport.x >> b.viewport.y >> b.viewport.width >> b.viewport.height;
        _XGE_MATRIX_REAL& m = b.transform;
        in >> m.m11 >> m.m12 >> m.m21 >> m.m22 >> m.dx >> m.dy;
        set(&b);
        return;
    }
    // Any other first word is read as a colour.
    const XGE_SolidBrush b = Colour(c);
    set(&b);
}

inline XGE_LINE_CAP Cap(const std::string& s) {
    return s == "square" ? XGE_CAP_SQUARE : s == "round" ? XGE_CAP_ROUND : s == "triangle" ? XGE_CAP_TRIANGLE : XGE_CAP_FLAT;
}

// Calls the engine for each line; answers false on a line it does not know.
inline bool Drive(XGE& e, const std::string& text) {
    // Lasts for one Drive call: a font line serves all later text lines, but a visual's content
    // starts with an empty URI and must name its own font.
    struct {
        std::string uri;
        float em = 12;
        int style = 0, flags = 0;
    } font;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string k;
        // Blank lines are skipped, and so is the page line, which PageSize has already used.
        if (!(in >> k) || k == "page") continue;
        if (k == "canvas") {
            e.StartCanvas();
        } else if (k == "endcanvas") {
            e.EndCanvas();
        } else if (k == "path") {
            e.StartPath();
        } else if (k == "endpath") {
            e.EndPath();
        } else if (k == "transform") {
            float m[6] = {};
            for (float& v : m) in >> v;
            e.SetRenderTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
        } else if (k == "clip" || k == "data") {
            std::string rule;
            in >> rule;
            // Clip and path data share the op syntax and differ in the Start and End pair; the
            // fill rule and ops must fall between the two.
            if (k == "clip") {
                e.StartClipData();
            } else {
                e.StartPathData();
            }
            // Any word other than "nonzero" selects even-odd.
            e.SetFillRule(rule == "nonzero" ? XGE_FILL_NONZERO : XGE_FILL_EVENODD);
            Ops(e, in);
            if (k == "clip") {
                e.EndClipData();
            } else {
                e.EndPathData();
            }
        } else if (k == "opacity") {
            float a;
            in >> a;
            e.SetOpacity(a);
        } else if (k == "mask") {
            WithBrush(e, in, [&](const XGE_Brush* b) { e.SetOpacityBrush(b); });
        } else if (k == "fill") {
            WithBrush(e, in, [&](const XGE_Brush* b) { e.SetFillBrush(b); });
        } else if (k == "glyphs") {
            e.StartGlyphs();
        } else if (k == "endglyphs") {
            e.EndGlyphs();
        } else if (k == "font") {
            // font URI EM STYLE FLAGS: kept for the next text line.
            in >> font.uri >> font.em >> font.style >> font.flags;
        } else if (k == "text") {
            // text X Y HEX-UTF8|- INDICES|-
            std::string hex, idx;
            tag_GlyphData d{};
            in >> d.originX >> d.originY >> hex >> idx;
            // Tokens are split at spaces, so "-" stands for an absent field. The engine then gets
            // a null string, not an empty one.
            const std::string text = hex == "-" ? std::string() : FromHex(hex);
            std::vector<tag_GlyphIndices> indices;
            if (idx != "-") indices = Indices(idx);
            d.emSize = font.em;
            d.fontUri = font.uri.c_str();
            d.styleSimulations = static_cast<XGE_FONTSTYLE>(font.style);
            d.flags = static_cast<uint16_t>(font.flags);
            // Points into the local vector, as fontUri points into font.uri; both outlive the
            // calls below.
            d.indices = indices.empty() ? nullptr : indices.data();
            // A vector surface takes the run in one call; otherwise SetFont has to come first, as
            // OutputText is not given the font data.
            if (e.surface && e.surface->VectorSupport()) {
                e.VectorOutputText(&d, hex == "-" ? nullptr : text.c_str());
            } else {
                e.SetFont(&d);
                e.OutputText(d.originX, d.originY, hex == "-" ? nullptr : text.c_str(), d.indices);
            }
        } else if (k == "stroke") {
            std::string c, kv;
            in >> c;
            // Strokes take a plain colour only, not the brush kinds of WithBrush.
            const XGE_SolidBrush b = Colour(c);
            e.SetStrokeBrush(&b);
            while (in >> kv) {
                // Options may come in any order, and unknown keys are ignored.
                const size_t eq = kv.find('=');
                const std::string key = kv.substr(0, eq), val = kv.substr(eq + 1);
                if (key == "width") e.SetStrokeThickness(std::stof(val));
                if (key == "miter") e.SetStrokeMiterLimit(std::stof(val));
                if (key == "offset") e.SetStrokeDashOffset(std::stof(val));
                if (key == "join")
                    e.SetStrokeLineJoin(val == "bevel" ? XGE_JOIN_BEVEL : val == "round" ? XGE_JOIN_ROUND : XGE_JOIN_MITER);
                if (key == "start") e.SetStrokeStartLineCap(Cap(val));
                if (key == "end") e.SetStrokeEndLineCap(Cap(val));
                if (key == "dashcap") e.SetStrokeDashCap(Cap(val));
                // "dash=4,2" becomes the array {4, 2} with count 2.
                if (key == "dash") {
                    std::vector<float> d;
                    std::istringstream ds(val);
                    std::string item;
                    while (std::getline(ds, item, ',')) d.push_back(std::stof(item));
                    e.SetStrokeDashArray(static_cast<unsigned>(d.size()), d.data());
                }
            }
        } else {
            // Stops at once, though earlier lines have already been drawn. Draw then discards the
            // page, while a visual keeps what its content drew so far.
            return false;
        }
    }
    return true;
}

// Page size in 1/96 inch from the scene's "page" line.
inline void PageSize(const std::string& text, float* w, float* h) {
    std::istringstream in(text);
    std::string k;
    *w = 320;
    *h = 240;
    // Only the very first word of the scene counts; a page line further down leaves 320 by 240.
    if (in >> k && k == "page") in >> *w >> *h;
}

// Draws the scene onto a new page surface (null when it cannot be made or a
// line is not known). With a text list, glyph runs are recorded into it
// instead of drawn. Without a font engine each call makes its own.
inline std::unique_ptr<RAW_Surface> Draw(const std::string& text, float dpi, bool antiAlias,
                                         XGE_List* textList = nullptr, XGE_FontEngine* fonts = nullptr) {
    float pw, ph;
    PageSize(text, &pw, &ph);
    // Rounds up to whole pixels: 100 units at 100 dpi are 104.17, so 105. The 0.01 keeps a float
    // error just above a whole number from adding a pixel.
    const int w = static_cast<int>(std::ceil(pw * dpi / 96 - 0.01)), h = static_cast<int>(std::ceil(ph * dpi / 96 - 0.01));
    auto page = std::make_unique<RAW_Surface>(w, h, 8, 4, 0);
    // A zero width is the sign that the surface could not be made.
    if (page->m_width == 0) return nullptr;
    page->m_dpiX = page->m_dpiY = static_cast<uint32_t>(dpi);
    XGE_InstanceState data;
    data.antiAlias = antiAlias;
    data.fontEngine = fonts ? fonts : InitFontEngine();
    data.document.textList = textList;
    bool driven;
    {
        // Scoped so that the engine is destroyed before its font engine is released and before the
        // page is handed out.
        XGE engine(&data, pw, ph, nullptr, page.get(), 4, 8);
        driven = Drive(engine, text);
    }
    // A font engine passed in stays the caller's and can serve several calls.
    if (!fonts) ReleaseFontEngine(data.fontEngine);
    return driven ? std::move(page) : nullptr;
}

// The scene drawn, as RGB over white.
inline bool Render(const std::string& text, float dpi, bool antiAlias, Rgb* out, XGE_List* textList = nullptr,
                   XGE_FontEngine* fonts = nullptr) {
    const std::unique_ptr<RAW_Surface> page = Draw(text, dpi, antiAlias, textList, fonts);
    if (!page) return false;
    const int w = int(page->m_width), h = int(page->m_rows);
    out->width = w;
    out->height = h;
    out->pixels.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = page->GetSurfacePointer(0, y);
        uint8_t* q = out->pixels.data() + static_cast<size_t>(y) * w * 3;
        // A row without memory counts as untouched and comes out white.
        if (!p) {
            std::memset(q, 255, static_cast<size_t>(w) * 3);
            continue;
        }
        for (int x = 0; x < w; ++x, p += 4, q += 3) {
            // Byte 0 of a pixel is alpha and bytes 1 to 3 are colour not yet multiplied by it.
            const int a = p[0];
            if (a == 0 || a == 255) {
                // Untouched page and opaque paint need no division.
                for (int c = 0; c < 3; ++c) q[c] = a ? p[1 + c] : 255;
                continue;
            }
            // Adding 127 rounds to the nearest value: colour 200 at alpha 128 gives (25600 + 32385
            // + 127) / 255 = 227.
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<uint8_t>((p[1 + c] * a + 255 * (255 - a) + 127) / 255);
        }
    }
    return true;
}

}  // namespace scene
