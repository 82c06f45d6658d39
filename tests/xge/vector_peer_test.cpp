// Scenes drawn onto the recording vector surface, the log painted by the
// cairo replayer (vector_replay.py), against mutool draw of the scenes' XPS
// twins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "io/XGE_UriSource.h"
#include "markup/XpsParser.h"
#include "scene_compare.h"
#include "support/support.h"
#include "vector_scene.h"

namespace {

std::string Source() {
    const char* root = std::getenv("PROJECT_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/xge/";
}

double Compare(const std::string& dir, const std::string& name, const vectortest::Recorder& rec);

// PSNR of the replayed log against the peer; negative when a step fails.
double Replayed(const std::string& dir, const std::string& name, std::string* log) {
    const std::string text = support::ReadText(dir + "/" + name + ".scene");
    vectortest::Recorder rec;
    rec.imageDir = dir;
    if (!vectortest::RecordScene(text, 96, &rec)) return -1;
    *log = rec.log.str();
    return Compare(dir, name, rec);
}

// Paints the log into DIR/NAME_vector.ppm and compares it with mutool's
// rendering of DIR/NAME.xps.
double Compare(const std::string& dir, const std::string& name, const vectortest::Recorder& rec) {
    const std::string logFile = dir + "/" + name + ".vlog", ours = dir + "/" + name + "_vector.ppm";
    support::WriteFile(logFile, rec.log.str());
    const std::string cmd = "/usr/bin/python3 '" + Source() + "vector_replay.py' '" + logFile + "' " +
                            std::to_string(rec.m_width) + " " + std::to_string(rec.m_rows) + " '" + ours + "'";
    scene::Rgb a, b;
    if (support::Run(cmd) != 0 || !scene::ReadPpm(ours, &a)) return -2;
    const std::string peer = dir + "/" + name + "_96.ppm";
    if (support::Run("mutool draw -q -r 96 -o '" + peer + "' '" + dir + "/" + name + ".xps' 1 2>/dev/null") != 0 ||
        !scene::ReadPpm(peer, &b))
        return -3;
    return scene::Psnr(a, b);
}

// A FixedPage part through the page parser onto the recording surface.
bool RecordPage(const std::string& dir, const std::string& name, vectortest::Recorder* rec) {
    const std::string page = support::Output("unzip -p '" + dir + "/" + name + ".xps' Documents/1/Pages/1.fpage");
    rec->SetOutputFormat(XGE_OUTPUT_BITMAP, nullptr);
    rec->SetPixelFormat(XGE_PIXEL_RGB);
    rec->SetResolution(96, 96);
    rec->imageDir = dir;
    XpsInstanceData data;
    data.surface = rec;
    data.engine.antiAlias = true;
    Memory_UriSource src(page.data(), uint32_t(page.size()));
    return !page.empty() && xpsProcessXml(&src, nullptr, false, &data) == 0;
}

TEST(VectorPeer, ParsedPagesMatchMutool) {
    support::TempDir folder("xge_vector_pages");
    const std::string dir = folder.path();
    ASSERT_EQ(support::Run("/usr/bin/python3 '" + Source() + "../xps/markup_pages.py' " + dir), 0);
    for (const char* name : {"linear_pad", "linear_reflect", "linear_transform", "radial_centre", "radial_inside",
                             "gradient_stroke", "solid_opacity"}) {
        SCOPED_TRACE(name);
        vectortest::Recorder rec;
        ASSERT_TRUE(RecordPage(dir, name, &rec));
        const double psnr = Compare(dir, name, rec);
        EXPECT_GE(psnr, 30.0);
        RecordProperty(std::string("page_") + name, std::to_string(psnr));
    }
    // Text is checked by its calls: the font, the run's size, transform,
    // origin, string and indices.
    setenv("XGE_FONTDIR", "/usr/share/fonts/truetype/dejavu", 1);
    vectortest::Recorder rec;
    ASSERT_TRUE(RecordPage(dir, "glyphs", &rec));
    unsetenv("XGE_FONTDIR");
    const std::string log = rec.log.str();
    EXPECT_NE(log.find("AddFontFromFile /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 0 0 0 0 1"), std::string::npos)
        << log;
    EXPECT_NE(log.find("UseFont 2 40\nSetTextTransform 1 0 0 1 0 0\nShowText 20 110 Wide 0 -1 -1 -1 -1"),
              std::string::npos);
    EXPECT_NE(log.find("SetTextTransform 0.9 0.4 -0.4 0.9 160 140\nShowText 0 0 Turned text 0"), std::string::npos);
    EXPECT_NE(log.find("SetForm 0"), std::string::npos);  // the gradient-filled run
    if (std::getenv("XGE_VECTOR_SHOW")) std::printf("%s", log.c_str());
}

struct Set {
    const char* generator;
    std::vector<const char*> names;
};

TEST(VectorPeer, ReplayedScenesMatchMutool) {
    const Set sets[] = {
        {"scenes.py",
         {"nested_canvases", "clips_three_deep", "fill_rules", "stroke_miter", "stroke_bevel", "stroke_round", "arcs",
          "canvas_opacity", "path_opacity", "opacity_mask", "mixed", "outside_clip"}},
        {"brush_scenes.py", {"image_modes", "image_rotated", "image_viewbox", "image_mask", "visual_modes", "visual_mask"}},
        {"vector_scenes.py", {"vector_strokes", "vector_gradients"}},
    };
    for (const Set& set : sets) {
        support::TempDir folder("xge_vector_peer");
        if (std::getenv("XGE_PEER_KEEP")) folder.Keep();
        const std::string dir = folder.path();
        ASSERT_EQ(support::Run("/usr/bin/python3 '" + Source() + set.generator + "' " + dir), 0);
        for (const char* name : set.names) {
            SCOPED_TRACE(name);
            std::string log;
            const double psnr = Replayed(dir, name, &log);
            // The rotated visual tile of visual_mask lands a pixel or two off the
            // peer's lattice along its stripes (the raster route keeps 19 dB there).
            EXPECT_GE(psnr, std::string(name) == "visual_mask" ? 25.0 : 30.0);
            RecordProperty(name, std::to_string(psnr));
            // Visuals go through forms, never through pixels.
            if (std::string(name).rfind("visual", 0) == 0) {
                EXPECT_NE(log.find("SetForm 9"), std::string::npos);
                EXPECT_NE(log.find("FormFill"), std::string::npos);
            }
        }
    }
}

}  // namespace
