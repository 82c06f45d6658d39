/*
 * Renders a set of generated scenes and compares each with the picture a peer renderer makes of
 * it. The suite setup runs a Python script once to write the scenes into a temporary directory,
 * and both tests then fetch them by name through Compare. The first test asks for close agreement
 * at two resolutions; the second also probes single pixels where content must stay hidden.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "scene_compare.h"
#include "support/support.h"

namespace {

class ScenePeer : public ::testing::Test {
  protected:
    // Runs once before the first test, so the directory, its path and the script's result are
    // static and shared. A failed script is only recorded in ok_; each test asserts it before it
    // compares a scene.
    static void SetUpTestSuite() {
        tmp_ = new support::TempDir("xge_scenes");
        dir_ = tmp_->path();
        const char* root = std::getenv("PROJECT_SOURCE_DIR");
        const std::string cmd = "/usr/bin/python3 '" + std::string(root ? root : ".") + "/tests/xge/scenes.py' " + dir_;
        ok_ = support::Run(cmd) == 0;
    }
    static void TearDownTestSuite() { delete tmp_; }
    static double Compare(const std::string& name, int dpi, scene::Rgb* ours, scene::Rgb* peer) {
        return scene::ComparePeer(dir_, name, dpi, ours, peer);
    }
    static support::TempDir* tmp_;
    static std::string dir_;
    static bool ok_;
};
support::TempDir* ScenePeer::tmp_ = nullptr;
std::string ScenePeer::dir_;
bool ScenePeer::ok_ = false;

TEST_F(ScenePeer, TwelveScenesMatchMutool) {
    ASSERT_TRUE(ok_);
    const char* names[] = {"nested_canvases", "clips_three_deep", "fill_rules",   "stroke_miter",
                           "stroke_bevel",    "stroke_round",     "arcs",         "arc_degrees",
                           "canvas_opacity",  "path_opacity",     "opacity_mask", "mixed"};
    for (const char* name : names) {
        for (int dpi : {96, 300}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(dpi));
            scene::Rgb ours, peer;
            const double psnr = Compare(name, dpi, &ours, &peer);
            EXPECT_GE(psnr, 35.0);
            // The two renderers may round the page size differently, so one pixel either way is
            // allowed.
            EXPECT_LE(std::abs(ours.width - peer.width), 1);
            EXPECT_LE(std::abs(ours.height - peer.height), 1);
            RecordProperty(std::string(name) + "_" + std::to_string(dpi), std::to_string(psnr));
        }
    }
}

TEST_F(ScenePeer, FaultRegressionsMatchMutool) {
    ASSERT_TRUE(ok_);
    for (const char* name : {"singular_transform", "opacity_zero", "outside_clip"}) {
        SCOPED_TRACE(name);
        scene::Rgb ours, peer;
        EXPECT_GE(Compare(name, 96, &ours, &peer), 35.0);
        // Nothing of the hidden content: no red pixel in the hidden regions.
        const std::string n = name;
        // Pixels lie row by row with three bytes each: in an image 400 wide, (160, 60) starts at
        // byte (60 * 400 + 160) * 3 = 72480. The pointer is good only while ours lives, that is,
        // within this iteration.
        auto at = [&](int x, int y) { return &ours.pixels[(size_t(y) * ours.width + x) * 3]; };
        if (n == "singular_transform") {
            const uint8_t* p = at(160, 60);
            // Each byte is at most 255, so the sum reaches 765 only for pure white.
            EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255);  // the hidden green square
            EXPECT_LT(at(260, 60)[0], 100);           // its later sibling is drawn
        }
        if (n == "opacity_zero") {
            const uint8_t* p = at(200, 100);
            EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255);
        }
        if (n == "outside_clip") {
            const uint8_t* p = at(250, 180);
            EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255);
            const uint8_t* q = at(175, 45);
            EXPECT_EQ(q[0] + q[1] + q[2], 3 * 255);
        }
    }
}

}  // namespace
