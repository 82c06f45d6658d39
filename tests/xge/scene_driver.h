#pragma once
// Scene driver: reads a line-based scene (canvas, path, transform, clip,
// opacity, mask, fill, stroke, data) and drives the engine the way the page
// parser does, onto a memory page surface; the result is RGB over white.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "brush/XGE_Brush.h"
#include "engine/XGE.h"
#include "surface/RAW_Surface.h"

namespace scene {

struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // rows top first, 3 bytes per pixel
};

inline XGE_SolidBrush Colour(const std::string& hex) {
    const uint32_t v = static_cast<uint32_t>(std::strtoul(hex.c_str() + 1, nullptr, 16));
    return XGE_SolidBrush(v);
}

// Path ops after the first two tokens of a clip or data line.
inline void Ops(XGE& e, std::istringstream& in) {
    std::string op;
    while (in >> op) {
        float v[7] = {};
        const int n = op == "M" || op == "L" ? 2 : op == "C" ? 6 : op == "Q" ? 4 : op == "A" ? 7 : 0;
        for (int i = 0; i < n; ++i) in >> v[i];
        if (op == "M") e.MoveTo(v[0], v[1]);
        if (op == "L") e.LineTo(v[0], v[1]);
        if (op == "C") e.CurveTo(v[0], v[1], v[2], v[3], v[4], v[5]);
        if (op == "Q") e.QuadCurveTo(v[0], v[1], v[2], v[3]);
        if (op == "A")
            e.ArcTo(v[0], v[1], v[2], v[3], v[4], v[5] != 0 ? XGE_ARC_LARGE : XGE_ARC_SMALL,
                    v[6] != 0 ? XGE_ARC_CLOCKWISE : XGE_ARC_COUNTERCLOCKWISE);
        if (op == "Z") e.ClosePath();
    }
}

inline XGE_LINE_CAP Cap(const std::string& s) {
    return s == "square" ? XGE_CAP_SQUARE : s == "round" ? XGE_CAP_ROUND : s == "triangle" ? XGE_CAP_TRIANGLE : XGE_CAP_FLAT;
}

// Calls the engine for each line; answers false on a line it does not know.
inline bool Drive(XGE& e, const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string k;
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
            if (k == "clip") {
                e.StartClipData();
            } else {
                e.StartPathData();
            }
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
            std::string c;
            in >> c;
            const XGE_SolidBrush b = Colour(c);
            e.SetOpacityBrush(&b);
        } else if (k == "fill") {
            std::string c;
            in >> c;
            const XGE_SolidBrush b = Colour(c);
            e.SetFillBrush(&b);
        } else if (k == "stroke") {
            std::string c, kv;
            in >> c;
            const XGE_SolidBrush b = Colour(c);
            e.SetStrokeBrush(&b);
            while (in >> kv) {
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
                if (key == "dash") {
                    std::vector<float> d;
                    std::istringstream ds(val);
                    std::string item;
                    while (std::getline(ds, item, ',')) d.push_back(std::stof(item));
                    e.SetStrokeDashArray(static_cast<unsigned>(d.size()), d.data());
                }
            }
        } else {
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
    if (in >> k && k == "page") in >> *w >> *h;
}

inline bool Render(const std::string& text, float dpi, bool antiAlias, Rgb* out) {
    float pw, ph;
    PageSize(text, &pw, &ph);
    const int w = static_cast<int>(std::ceil(pw * dpi / 96 - 0.01)), h = static_cast<int>(std::ceil(ph * dpi / 96 - 0.01));
    RAW_Surface page(w, h, 8, 4, 0);
    if (page.m_width == 0) return false;
    page.m_dpiX = page.m_dpiY = static_cast<uint32_t>(dpi);
    XpsInstanceData data;
    data.antiAlias = antiAlias;
    {
        XGE engine(&data, pw, ph, nullptr, &page, 4, 8);
        if (!Drive(engine, text)) return false;
    }
    out->width = w;
    out->height = h;
    out->pixels.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = page.GetSurfacePointer(0, y);
        uint8_t* q = out->pixels.data() + static_cast<size_t>(y) * w * 3;
        if (!p) {
            std::memset(q, 255, static_cast<size_t>(w) * 3);
            continue;
        }
        for (int x = 0; x < w; ++x, p += 4, q += 3) {
            const int a = p[0];
            if (a == 0 || a == 255) {
                // Untouched page and opaque paint need no division.
                for (int c = 0; c < 3; ++c) q[c] = a ? p[1 + c] : 255;
                continue;
            }
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<uint8_t>((p[1 + c] * a + 255 * (255 - a) + 127) / 255);
        }
    }
    return true;
}

}  // namespace scene
