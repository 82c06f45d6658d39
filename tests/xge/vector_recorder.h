/*
 * Turns each drawing call of the engine into text, so that tests can match single lines or replay
 * a whole page without a real device. Plain calls pass their arguments through one shared line
 * writer, while gradients, images and visuals arrive as records that are unpacked into one long
 * line each. Forms and fonts are numbered here, and the numbers handed back are what later calls
 * such as ExecForm and UseFont log. The order of lines is the order of calls, which is what the
 * tests on sequences rely on.
 */
#pragma once
// A page output surface that answers VectorSupport and writes every vector
// call it receives as one line of a log (see vector_replay.py, which paints
// a log with cairo). Image paints are read through their row callback into
// RGBA files next to the log.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brush/XGE_Brush.h"
#include "engine/XGE_VectorRecords.h"
#include "font/XGE_FontEngine.h"
#include "surface/GenericRGB_Surface.h"

namespace vectortest {

// One object serves one recording: nothing here clears the log or sets the form, font and image
// numbers back. A test that expects form 1 therefore needs a fresh recorder.
class Recorder : public GenericRGB_Surface {
  public:
    // Floats are written with the stream's default six significant digits. Tests compare whole
    // lines as text, for example "ExecForm 1 0.499985", so another precision would break those
    // matches.
    std::ostringstream log;
    // Folder for image files; empty: image rows are read but not kept.
    std::string imageDir;
    // The engine's current transform, read when a dash array arrives.
    const _XGE_MATRIX_REAL* transform = nullptr;
    // Shared by SetForm and SetFormMask, so a number names one form whichever call opened it. It
    // starts at 1 because 0 stands for no mask.
    int nextForm = 1;
    // Counts the image files written, not the paints: it stays put while imageDir is empty.
    int images = 0;
    std::vector<int> openMasked;  // forms begun by SetFormMask, innermost last

    int VectorSupport() override { return 1; }

    void MoveTo(float x, float y) override { Line("MoveTo", {x, y}); }
    void LineTo(float x, float y) override { Line("LineTo", {x, y}); }
    void CurveTo(float x1, float y1, float x2, float y2, float x3, float y3) override {
        Line("CurveTo", {x1, y1, x2, y2, x3, y3});
    }
    void ClosePath() override { Line("ClosePath", {}); }
    void Stroke() override { Line("Stroke", {}); }
    // The rule flag is 0 for non-zero and 1 for even-odd, here and in the other calls that take
    // evenOdd. It is cast to float only to fit the line writer and still prints as a bare "0" or
    // "1".
    void Fill(int evenOdd) override { Line("Fill", {float(evenOdd)}); }
    void FillAndStroke(int evenOdd) override { Line("FillAndStroke", {float(evenOdd)}); }
    void PatternFill(int evenOdd) override { Line("PatternFill", {float(evenOdd)}); }
    void PatternStroke(int evenOdd) override { Line("PatternStroke", {float(evenOdd)}); }
    void SetColorFill(float a, float c1, float c2, float c3) override { Line("SetColorFill", {a, c1, c2, c3}); }
    void SetColorStroke(float a, float c1, float c2, float c3) override {
        Line("SetColorStroke", {a, c1, c2, c3});
    }
    void SetLineWidth(float w) override { Line("SetLineWidth", {w}); }
    void SetStrokeDash(const float* d, int count, float offset) override {
        // The values are points of user space: the replayer draws d as
        // d × 4/3 × scale, the transform's sqrt(|det|).
        double scale = 1;
        // The absolute value keeps mirrored transforms valid, and a quarter turn works too: 0 3 -3
        // 0 has the determinant 0 × 0 - 3 × -3 = 9, so the scale is 3. Without a transform the
        // scale stays 1.
        if (transform) scale = std::sqrt(std::fabs(double(transform->m11) * transform->m22 -
                                                   double(transform->m12) * transform->m21));
        log << "SetStrokeDash " << count;
        for (int i = 0; i < count; ++i) log << " " << d[i];
        log << " " << offset << " " << scale << "\n";
    }
    void SetStrokeCaps(int s, int e, int d) override { Line("SetStrokeCaps", {float(s), float(e), float(d)}); }
    void SetJoin(int j) override { Line("SetJoin", {float(j)}); }
    void SetMiterLimit(float m) override { Line("SetMiterLimit", {m}); }
    void SaveGState() override { Line("SaveGState", {}); }
    void RestoreGState() override { Line("RestoreGState", {}); }
    void SetPageToPath() override { Line("SetPageToPath", {}); }
    void ClipToPath(int evenOdd) override { Line("ClipToPath", {float(evenOdd)}); }
    int SetForm(_XGE_RECT_REAL* bounds, _XGE_RECT_REAL* box, _XGE_MATRIX_REAL* m, int kind) override {
        const int id = nextForm++;
        log << "SetForm " << kind << " " << id;
        // The geometry is written only when all three pointers are given, so the line holds either
        // 2 numbers or 16.
        if (bounds && box && m)
            log << " " << bounds->x << " " << bounds->y << " " << bounds->width << " " << bounds->height << " "
                << box->x << " " << box->y << " " << box->width << " " << box->height << " " << m->m11 << " "
                << m->m12 << " " << m->m21 << " " << m->m22 << " " << m->dx << " " << m->dy;
        log << "\n";
        return id;
    }
    void EndForm() override {
        Line("EndForm", {});
    }
    // A form whose content the given form masks (0: none); the answer is
    // the new form, which the next EndForm closes.
    int SetFormMask(int form, int flag) override {
        // Takes the next number after the mask's own form. With a first form 1 as the mask, the
        // line reads "SetFormMask 1 1 2" and the content is then run as "ExecForm 2 1".
        const int id = nextForm++;
        log << "SetFormMask " << form << " " << flag << " " << id << "\n";
        return id;
    }
    // Hands back the number it was given and opens no new form.
    int UpdateFormMask(int form, int flag) override {
        log << "UpdateFormMask " << form << " " << flag << "\n";
        return form;
    }
    void ExecForm(int form, float opacity) override { Line("ExecForm", {float(form), opacity}); }
    int CreatSubSurface() override { return 0; }

    int SetLinearGradientFill(void* g, int) override { return Gradient("LinearGradientFill", g, 4); }
    int SetLinearGradientStroke(void* g, int) override { return Gradient("LinearGradientStroke", g, 4); }
    int SetRadialGradientFill(void* g, int) override { return Gradient("RadialGradientFill", g, 6); }
    int SetRadialGradientStroke(void* g, int) override { return Gradient("RadialGradientStroke", g, 6); }
    int SetImageFill(void* image) override { return Image("ImageFill", static_cast<ImageRaw*>(image)); }
    int SetImageStroke(void* image) override { return Image("ImageStroke", static_cast<ImageRaw*>(image)); }
    int SetFormFill(void* v) override { return Visual("FormFill", static_cast<XGE_VectorVisual*>(v)); }
    int SetFormStroke(void* v) override { return Visual("FormStroke", static_cast<XGE_VectorVisual*>(v)); }

    // A font is a file that starts with a font signature; anything else fails.
    int AddFontFromFile(const char* path, bool bold, bool italic, bool sideways, int face) override {
        int id = -1;
        if (FILE* f = path ? std::fopen(path, "rb") : nullptr) {
            unsigned char s[4] = {};
            // A file shorter than four bytes fails like one with a foreign signature. Only a match
            // advances the counter, so the first font that loads is 1 however many attempts failed
            // before it.
            if (std::fread(s, 1, 4, f) == 4 &&
                ((s[0] == 0 && s[1] == 1 && s[2] == 0 && s[3] == 0) || std::string(s, s + 4) == "OTTO" ||
                 std::string(s, s + 4) == "true" || std::string(s, s + 4) == "ttcf"))
                id = ++fonts_;
            std::fclose(f);
        }
        // The result ends the line, after the path and the flags; the font tests tell a loaded
        // file from a refused one by this last field.
        log << "AddFontFromFile " << (path ? path : "-") << " " << bold << " " << italic << " " << sideways << " "
            << face << " " << id << "\n";
        return id;
    }
    int UseFont(int id, float size) override {
        Line("UseFont", {float(id), size});
        return 0;
    }
    void SetTextTransform(const _XGE_MATRIX_REAL* m) override {
        Line("SetTextTransform", {m->m11, m->m12, m->m21, m->m22, m->dx, m->dy});
    }
    int ShowText(float x, float y, const char* text, unsigned flags, tag_GlyphIndices* indices) override {
        log << "ShowText " << x << " " << y << " " << (text ? text : "-") << " " << flags;
        // The array must close with an entry flagged XGE_GLYPH_END, which is not logged itself; a
        // null array logs no indices. An entry without an index of its own is written as -1.
        for (const tag_GlyphIndices* g = indices; g && !(g->flags & XGE_GLYPH_END); ++g)
            log << " " << ((g->flags & XGE_GLYPH_HAS_INDEX) ? int(g->index) : -1);
        log << "\n";
        return 0;
    }

  private:
    int fonts_ = 0;

    // No space follows the last field, so a call without arguments is exactly its name, and a test
    // can look for the line "Stroke".
    void Line(const char* name, std::initializer_list<float> values) {
        log << name;
        for (float v : values) log << " " << v;
        log << "\n";
    }
    void Matrix(const _XGE_MATRIX_REAL& m) {
        log << " " << m.m11 << " " << m.m12 << " " << m.m21 << " " << m.m22 << " " << m.dx << " " << m.dy;
    }
    int Gradient(const char* name, void* p, int geometry) {
        const auto* g = static_cast<const XGE_VectorGradient*>(p);
        // The stop count goes ahead of the stops so that a reader can find the matrix behind them.
        // A linear gradient with two stops gives 3 + 2 × 5 + 6 + 4 = 23 numbers, a radial one 25.
        log << name << " " << g->spread << " " << g->alphas << " " << g->stopCount;
        for (int i = 0; i < g->stopCount; ++i) {
            const XGE_VectorGradientStop& s = g->stops[i];
            log << " " << s.offset << " " << s.alpha << " " << s.c1 << " " << s.c2 << " " << s.c3;
        }
        Matrix(g->matrix);
        for (int i = 0; i < geometry; ++i) log << " " << g->geometry[i];
        log << "\n";
        return 0;
    }
    // Pulls the rows through the callback: colour first, then alpha.
    int Image(const char* name, ImageRaw* r) {
        // A refused image leaves no line in the log and keeps lastImage as it was.
        if (!r || !r->callback || r->width <= 0 || r->height <= 0) return -1;
        const int w = r->width, h = r->height;
        const XGE_VectorImageReader& rd = *r->reader;
        const bool alpha = rd.alphaIndex >= 0;
        const int colours = rd.channels - (alpha ? 1 : 0);
        // Everything starts at 255, so an image without alpha comes out opaque. The row buffer has
        // room for four channels per pixel at most.
        std::vector<uint8_t> rgba(size_t(w) * h * 4, 255), row(size_t(w) * 4);
        r->source = 0;
        // A call with a null buffer rewinds the reader to the first row. It is needed again before
        // the alpha pass, since the colour pass has used up the rows.
        r->callback(r, nullptr, 0);
        // Stops early when the callback returns 0, leaving the remaining rows at 255. With fewer
        // than three colour channels the first one is repeated as grey. In an image 2 pixels wide,
        // pixel (1, 1) is stored from byte (1 × 2 + 1) × 4 = 12.
        for (int y = 0; y < h && r->callback(r, row.data(), w); ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) rgba[(size_t(y) * w + x) * 4 + c] = row[size_t(x) * colours + (colours >= 3 ? c : 0)];
        if (alpha) {
            r->source = 1;
            r->callback(r, nullptr, 0);
            // Alpha rows hold one byte per pixel, so x indexes the row directly.
            for (int y = 0; y < h && r->callback(r, row.data(), w); ++y)
                for (int x = 0; x < w; ++x) rgba[(size_t(y) * w + x) * 4 + 3] = row[size_t(x)];
        }
        std::string file = "-";
        if (!imageDir.empty()) {
            // The file is bare pixels without a header; the width and height in the log line are
            // needed to read it.
            file = imageDir + "/image" + std::to_string(images++) + ".rgba";
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(rgba.data()),
                                                         std::streamsize(rgba.size()));
        }
        lastImage = rgba;
        log << name << " " << file << " " << w << " " << h << " " << r->tileMode << " " << r->resolutionX << " "
            << r->resolutionY;
        for (float v : r->viewbox) log << " " << v;
        for (float v : r->viewport) log << " " << v;
        Matrix(r->matrix);
        log << " " << r->opacity << " " << r->hasAlpha << "\n";
        return 0;
    }
    int Visual(const char* name, const XGE_VectorVisual* v) {
        log << name << " " << v->content << " " << v->tileMode;
        for (float x : v->viewbox) log << " " << x;
        for (float x : v->viewport) log << " " << x;
        Matrix(v->matrix);
        log << " " << v->opacity << "\n";
        return 0;
    }

  public:
    // Replaced by each accepted image, and filled even when no folder is set, so tests can check
    // pixels without files.
    std::vector<uint8_t> lastImage;  // RGBA rows of the last image paint
};

}  // namespace vectortest
