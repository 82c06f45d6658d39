// Scenes drawn onto the recording vector surface, the log painted by the
// cairo replayer (vector_replay.py), against mutool draw of the scenes' XPS
// twins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "scene_compare.h"
#include "support/support.h"
#include "vector_scene.h"

namespace {

std::string Source() {
    const char* root = std::getenv("PROJECT_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/xge/";
}

// PSNR of the replayed log against the peer; negative when a step fails.
double Replayed(const std::string& dir, const std::string& name, std::string* log) {
    const std::string text = support::ReadText(dir + "/" + name + ".scene");
    vectortest::Recorder rec;
    rec.imageDir = dir;
    if (!vectortest::RecordScene(text, 96, &rec)) return -1;
    *log = rec.log.str();
    const std::string logFile = dir + "/" + name + ".vlog", ours = dir + "/" + name + "_vector.ppm";
    support::WriteFile(logFile, *log);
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
