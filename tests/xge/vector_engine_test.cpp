// The engine's vector route onto the recording surface: the call sequences
// of strokes, paints, forms, clips and text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/XGE.h"
#include "engine/XGE_VectorRecords.h"
#include "image/RAW_ImageDecoder.h"
#include "image_writers.h"
#include "support/support.h"
#include "surface/RAW_Surface.h"
#include "vector_scene.h"

using vectortest::Log;

namespace {

std::vector<std::string> Lines(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

int Count(const std::string& log, const std::string& prefix) {
    int n = 0;
    for (const std::string& l : Lines(log)) n += l.rfind(prefix, 0) == 0;
    return n;
}

bool Has(const std::string& log, const std::string& line) {
    for (const std::string& l : Lines(log))
        if (l == line) return true;
    return false;
}

const char* kPath = "canvas\npath\nstroke #ff000000 width=2 %s\ndata nonzero %s\nendpath\nendcanvas\n";

std::string StrokeLog(const std::string& params, const std::string& data = "M 10 10 L 100 10 L 100 80") {
    char buf[512];
    std::snprintf(buf, sizeof buf, kPath, params.c_str(), data.c_str());
    return Log(buf);
}

TEST(VectorEngine, NativeOrOutlineStrokes) {
    struct Case {
        const char* what;
        std::string params, data;
        bool native;
    };
    const Case cases[] = {
        {"equal caps", "start=round end=round dashcap=round", "M 10 10 L 100 10 L 100 80", true},
        {"round start, flat end", "start=round", "M 10 10 L 100 10 L 100 80", false},
        {"the same with a curve", "start=round", "M 10 10 C 40 0 70 0 100 10", true},
        {"triangle caps", "start=triangle end=triangle dashcap=triangle", "M 10 10 L 100 10", false},
        {"a dot", "start=round end=round dashcap=round", "M 50 50 Z", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = StrokeLog(c.params, c.data);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(Count(log, "Stroke"), c.native ? 1 : 0);
        EXPECT_EQ(Count(log, "SetLineWidth"), c.native ? 1 : 0);
        EXPECT_EQ(Has(log, "Fill 0"), !c.native);  // the outline's figures, non-zero
        if (!c.native) {
            EXPECT_TRUE(Has(log, "SetColorFill 1 0 0 0"));
            EXPECT_GE(Count(log, "MoveTo") + Count(log, "CurveTo"), 3);
        }
    }
}

TEST(VectorEngine, NativeStrokeSettings) {
    // Dashes in points of user space: thickness 2 × 0.75.
    std::string log = StrokeLog("dash=1,2 offset=1 join=round");
    EXPECT_TRUE(Has(log, "SetStrokeDash 2 1.5 3 1.5 1")) << log;
    EXPECT_TRUE(Has(log, "SetJoin 1"));
    EXPECT_TRUE(Has(log, "SetStrokeCaps 0 0 0"));
    EXPECT_TRUE(Has(log, "SetLineWidth 2"));
    EXPECT_TRUE(Has(log, "SetColorStroke 1 0 0 0"));
    // The width follows the transform's scale, also under a quarter turn.
    log = Log("canvas\ntransform 0 3 -3 0 200 0\npath\nstroke #ff000000 width=2 join=bevel\n"
              "data nonzero M 10 10 L 50 10\nendpath\nendcanvas\n");
    EXPECT_TRUE(Has(log, "SetLineWidth 6")) << log;
    EXPECT_TRUE(Has(log, "SetJoin 2"));
}

TEST(VectorEngine, FillThenStrokeSequences) {
    // One pass for a solid fill under an opaque stroke with supported caps.
    std::string log = Log("canvas\npath\nfill #ff00ff00\nstroke #ff0000ff width=3\n"
                          "data evenodd M 10 10 L 90 10 L 50 80 Z\nendpath\nendcanvas\n");
    EXPECT_TRUE(Has(log, "FillAndStroke 1")) << log;
    EXPECT_EQ(Count(log, "Fill "), 0);
    // A translucent stroke flushes the fill first.
    log = Log("canvas\npath\nfill #ff00ff00\nstroke #800000ff width=3\n"
              "data nonzero M 10 10 L 90 10 L 50 80 Z\nendpath\nendcanvas\n");
    const std::vector<std::string> l = Lines(log);
    size_t fill = 0, stroke = 0;
    for (size_t i = 0; i < l.size(); ++i) {
        if (l[i] == "Fill 0" && !fill) fill = i;
        if (l[i] == "Stroke") stroke = i;
    }
    EXPECT_TRUE(fill && stroke > fill) << log;
    EXPECT_EQ(Count(log, "FillAndStroke"), 0);
}

TEST(VectorEngine, GradientFormsByStopAlphas) {
    // All stops opaque: one form of kind 0 holding the colour pass.
    std::string log = Log("canvas\npath\nfill linear 0 0 100 0 #ffff0000 #ff0000ff\n"
                          "data nonzero M 0 0 L 100 0 L 100 50 Z\nendpath\nendcanvas\n");
    EXPECT_EQ(Count(log, "SetForm 0"), 1) << log;
    EXPECT_EQ(Count(log, "SetFormMask"), 0);
    EXPECT_EQ(Count(log, "LinearGradientFill 0 0"), 1);
    EXPECT_TRUE(Has(log, "PatternFill 0"));
    EXPECT_TRUE(Has(log, "ExecForm 1 1"));
    // A translucent stop: the alpha pass in a form of kind 3 masks the colour pass.
    log = Log("canvas\npath\nfill linear 0 0 100 0 #80ff0000 #ff0000ff\n"
              "data nonzero M 0 0 L 100 0 L 100 50 Z\nendpath\nendcanvas\n");
    EXPECT_EQ(Count(log, "SetForm 3"), 1) << log;
    EXPECT_EQ(Count(log, "LinearGradientFill 0 1"), 1);
    EXPECT_EQ(Count(log, "LinearGradientFill 0 0"), 1);
    EXPECT_TRUE(Has(log, "SetFormMask 1 1 2"));
    EXPECT_TRUE(Has(log, "ExecForm 2 1"));
    EXPECT_EQ(Count(log, "EndForm"), 2);
}

TEST(VectorEngine, ClipsAndOpacityForms) {
    const std::string log = Log(
        "canvas\nclip nonzero M 0 0 L 100 0 L 100 100 Z\nopacity 0.5\n"
        "path\nclip evenodd M 10 10 L 50 10 L 50 50 Z\nfill #ff000000\ndata nonzero M 0 0 L 60 0 L 60 60 Z\nendpath\n"
        "path\nmask #80000000\nfill #ff000000\ndata nonzero M 0 0 L 60 0 L 60 60 Z\nendpath\n"
        "endcanvas\n");
    // Each clip saves the state and each element end restores it.
    EXPECT_EQ(Count(log, "SaveGState"), 2) << log;
    EXPECT_EQ(Count(log, "RestoreGState"), 2);
    EXPECT_TRUE(Has(log, "ClipToPath 0"));
    EXPECT_TRUE(Has(log, "ClipToPath 1"));
    // The canvas opacity becomes a form without a mask, run at its opacity.
    EXPECT_TRUE(Has(log, "SetFormMask 0 0 1"));
    EXPECT_TRUE(Has(log, "ExecForm 1 0.499985"));
    // A solid mask only scales: the second path is painted at half alpha.
    EXPECT_TRUE(Has(log, "SetColorFill 0.500015 0 0 0")) << log;
    const std::vector<std::string> l = Lines(log);
    EXPECT_EQ(l.back(), "RestoreGState");  // after the canvas form
}

TEST(VectorEngine, GradientMaskOnAPath) {
    const std::string log = Log("canvas\npath\nmask linear 0 0 100 0 #ff000000 #00000000\nopacity 0.5\n"
                                "fill #ff00ff00\ndata nonzero M 0 0 L 100 0 L 100 50 Z\nendpath\nendcanvas\n");
    // The mask's alpha pass goes into a form of kind 2 that masks the path;
    // the path's opacity is applied once, in the mask.
    EXPECT_EQ(Count(log, "SetForm 2"), 1) << log;
    EXPECT_TRUE(Has(log, "SetFormMask 1 1 2"));
    EXPECT_TRUE(Has(log, "SetColorFill 1 0 1 0"));
    EXPECT_TRUE(Has(log, "ExecForm 2 1"));
}

std::string Sha256(const std::string& path) {
    return support::Output("sha256sum '" + path + "' | cut -c1-64");
}

TEST(VectorEngine, ObfuscatedFontsLoadFromAPrivateCopy) {
    support::TempDir dir("xge_vector_fonts");
    bool ok = false;
    support::Bytes font = support::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", &ok);
    ASSERT_TRUE(ok && font.size() > 64);
    const std::string guid = "0B1C2D3E-4F50-6172-8394-A5B6C7D8E9FA";
    uint8_t key[16];
    const std::string hex = "0B1C2D3E4F5061728394A5B6C7D8E9FA";
    for (int i = 0; i < 16; ++i) key[i] = uint8_t(std::stoi(hex.substr(30 - 2 * i, 2), nullptr, 16));
    support::Bytes obf = font;
    for (int i = 0; i < 32; ++i) obf[size_t(i)] ^= key[i % 16];
    const std::string good = dir.path() + "/" + guid + ".odttf";
    const std::string notGuid = dir.path() + "/0B1C2D3E-4F50-6172-8394-A5B6C7D8E9FZ.odttf";
    const std::string notFont = dir.path() + "/1B1C2D3E-4F50-6172-8394-A5B6C7D8E9FA.odttf";
    support::WriteFile(good, obf);
    support::WriteFile(notGuid, obf);
    support::WriteFile(notFont, std::string(200, 'x'));
    struct Case {
        std::string file;
        bool guid, loads;
    };
    for (const Case& c : {Case{good, true, true}, Case{notGuid, false, false}, Case{notFont, true, false},
                          Case{dir.path() + "/missing.ttf", false, false}}) {
        SCOPED_TRACE(c.file);
        const std::string before = support::Exists(c.file) ? Sha256(c.file) : "";
        const std::string log =
            Log("canvas\nglyphs\nfill #ff000000\nfont " + c.file + " 20 1 0\ntext 10 40 4849 0;43\nendglyphs\nendcanvas\n");
        const std::vector<std::string> l = Lines(log);
        int adds = 0, loaded = 0;
        for (const std::string& line : l) {
            if (line.rfind("AddFontFromFile", 0) != 0) continue;
            ++adds;
            loaded += line.substr(line.size() - 2) == " 1";
        }
        EXPECT_EQ(loaded, c.loads ? 1 : 0) << log;
        EXPECT_EQ(adds, c.guid ? 2 : 1) << log;  // a second attempt only for a GUID name
        if (!before.empty()) {
            EXPECT_EQ(Sha256(c.file), before);
        }
        // The run: its font, em size, transform, origin, text and indices.
        EXPECT_TRUE(Has(log, std::string("UseFont ") + (c.loads ? "1" : "-1") + " 20")) << log;
        EXPECT_TRUE(Has(log, "SetTextTransform 1 0 0 1 0 0"));
        EXPECT_TRUE(Has(log, "ShowText 10 40 HI 0 0 43"));
        // Bold simulation paints fill and stroke.
        EXPECT_TRUE(Has(log, "SetColorStroke 1 0 0 0"));
        // The private copy goes with the engine.
        if (c.guid) {
            std::string copy = l[1].substr(std::string("AddFontFromFile ").size());
            copy = copy.substr(0, copy.find(' '));
            EXPECT_NE(copy, c.file);
            EXPECT_FALSE(support::Exists(copy)) << copy;
        }
    }
}

TEST(VectorEngine, ImageRowsWithAlphaFirstLastOrAbsent) {
    support::TempDir dir("xge_vector_images");
    // A 2 × 2 image: RGBA (alpha last) and RGB (no alpha), as PNG.
    const support::Bytes rgba = {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 0, 100, 110, 120, 64};
    support::Bytes rgb;
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);
    support::WriteFile(dir.path() + "/a.png", test_images::MakePng(2, 2, 6, 8, rgba));
    support::WriteFile(dir.path() + "/n.png", test_images::MakePng(2, 2, 2, 8, rgb));
    for (const char* name : {"a.png", "n.png"}) {
        SCOPED_TRACE(name);
        vectortest::Recorder rec;
        const std::string file = dir.path() + "/" + name;
        ASSERT_TRUE(vectortest::RecordScene("canvas\npath\nfill image " + file +
                                                " None 0 0 2 2 0 0 20 20 1 0 0 1 0 0\ndata nonzero M 0 0 L 20 0 L 20 20 Z\n"
                                                "endpath\nendcanvas\n",
                                            96, &rec));
        ASSERT_EQ(rec.lastImage.size(), 16u) << rec.log.str();
        const bool alpha = std::string(name) == "a.png";
        for (int p = 0; p < 4; ++p)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(rec.lastImage[size_t(p * 4 + c)], c < 3 || alpha ? rgba[size_t(p * 4 + c)] : 255) << p << c;
        EXPECT_EQ(Count(rec.log.str(), "ImageFill"), 1);
    }
    // Alpha first, as a memory surface reads back: colour rows leave the
    // alpha out, alpha rows hold it alone.
    RAW_Surface s(2, 1, 8, 4, 0);
    const uint8_t px[8] = {200, 1, 2, 3, 100, 4, 5, 6};
    std::memcpy(s.GetSurfacePointer(0, 0), px, 8);
    s.m_extentX = 2;
    s.m_extentY = 1;
    RAW_ImageDecoder d;
    d.SetSurface(&s);
    uint8_t buffer[8];
    ImageRaw rec{};
    rec.width = 2;
    rec.height = 1;
    rec.reader = &rec.readerData;
    rec.readerData = {&d, 0, 8, d.GetAlphaChannel(), 4, buffer};
    ASSERT_EQ(rec.readerData.alphaIndex, 0);
    uint8_t out[6] = {};
    EXPECT_EQ(XGE::ImageDataCallback(&rec, out, 2), 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(XGE::ImageDataCallback(&rec, out, 2), 0);  // past the last row
    XGE::ImageDataCallback(&rec, nullptr, 0);
    rec.source = 1;
    EXPECT_EQ(XGE::ImageDataCallback(&rec, out, 99), 1);  // a count past the width is cut
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(out[1], 100);
}

TEST(VectorEngine, BadInputDrawsNothingWrong) {
    // NaN and huge coordinates, zero-length segments, hostile dashes: calls
    // come and the log ends; nothing crashes or hangs.
    for (const char* data : {"M nan 0 L 10 10", "M 1e30 1e30 L -1e30 5 L 3 1e30 Z", "M 5 5 L 5 5 L 5 5",
                             "M 0 0 C 1e30 0 0 1e30 nan nan"}) {
        for (const char* params : {"start=triangle", "dash=0,0", "dash=-1,2", "dash=1e-30,1e30 offset=-1e30",
                                   "start=round end=round dashcap=round dash=0,2"}) {
            SCOPED_TRACE(std::string(data) + " / " + params);
            EXPECT_FALSE(StrokeLog(params, data).empty());
        }
    }
}

}  // namespace
