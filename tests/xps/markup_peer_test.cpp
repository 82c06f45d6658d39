// Pages parsed from markup against mutool draw of the same XPS packages, and
// against the scene driver's rendering of the same scenes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "markup_page.h"
#include "peer_shell.h"
#include "xge/scene_compare.h"

namespace {

std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string Source(const std::string& rel) {
    const char* root = std::getenv("PROJECT_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + rel;
}

class MarkupPeer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/xps_markup_XXXXXX";
        dir_ = mkdtemp(tmpl);
        bool a = false, b = false, c = false;
        peer::Shell("/usr/bin/python3 '" + Source("tests/xge/scenes.py") + "' " + dir_, &a);
        peer::Shell("/usr/bin/python3 '" + Source("tests/xps/markup_pages.py") + "' " + dir_, &c);
        peer::Shell("/usr/bin/python3 '" + Source("tests/xps/markup_pdfs.py") + "' " + dir_ +
                        " && cd " + dir_ + " && for n in strokes curves fills; do gs -q -dNOPAUSE -dBATCH "
                        "-dSAFER -sDEVICE=xpswrite -sOutputFile=$n.xps $n.pdf || exit 1; done",
                    &b);
        ok_ = a && b && c;
    }
    static void TearDownTestSuite() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // The page part of a package.
    static std::string PagePart(const std::string& name) {
        return peer::Shell("unzip -p '" + dir_ + "/" + name + ".xps' Documents/1/Pages/1.fpage");
    }
    static bool Mutool(const std::string& name, int dpi, scene::Rgb* img) {
        const std::string ppm = dir_ + "/" + name + "_" + std::to_string(dpi) + ".ppm";
        bool ok = false;
        peer::Shell("mutool draw -q -r " + std::to_string(dpi) + " -o '" + ppm + "' '" + dir_ + "/" + name +
                        ".xps' 1 2>/dev/null",
                    &ok);
        return ok && scene::ReadPpm(ppm, img);
    }
    static void Dump(const std::string& name, const scene::Rgb& ours, const scene::Rgb& peer) {
        if (const char* dump = std::getenv("XPS_PEER_DUMP")) {
            scene::WritePpm(std::string(dump) + "/" + name + "_ours.ppm", ours);
            scene::WritePpm(std::string(dump) + "/" + name + "_peer.ppm", peer);
        }
    }
    static std::string dir_;
    static bool ok_;
};
std::string MarkupPeer::dir_;
bool MarkupPeer::ok_ = false;

TEST_F(MarkupPeer, SceneTwinsMatchMutoolAndTheSceneDriver) {
    ASSERT_TRUE(ok_);
    const char* names[] = {"nested_canvases", "clips_three_deep", "fill_rules",     "stroke_miter",
                           "stroke_bevel",    "stroke_round",     "arcs",           "arc_degrees",
                           "canvas_opacity",  "path_opacity",     "opacity_mask",   "mixed",
                           "singular_transform", "opacity_zero",  "outside_clip"};
    for (const char* name : names) {
        const std::string page = PagePart(name);
        ASSERT_FALSE(page.empty()) << name;
        for (int dpi : {96, 300}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(dpi));
            scene::Rgb ours, peer, driver;
            ASSERT_TRUE(markup::RenderPage(page, dpi, &ours));
            ASSERT_TRUE(Mutool(name, dpi, &peer));
            ASSERT_TRUE(scene::Render(Read(dir_ + "/" + name + ".scene"), float(dpi), true, &driver));
            Dump(std::string(name) + "_" + std::to_string(dpi), ours, peer);
            const double vsPeer = scene::Psnr(ours, peer), vsDriver = scene::Psnr(ours, driver);
            EXPECT_GE(vsPeer, 35.0);
            EXPECT_GE(vsDriver, 50.0);
            EXPECT_LE(std::abs(ours.width - peer.width), 1);
            EXPECT_LE(std::abs(ours.height - peer.height), 1);
            RecordProperty(std::string(name) + "_" + std::to_string(dpi),
                           std::to_string(vsPeer) + " / " + std::to_string(vsDriver));
        }
    }
}

TEST_F(MarkupPeer, GhostscriptPathPagesMatchMutool) {
    ASSERT_TRUE(ok_);
    for (const char* name : {"strokes", "curves", "fills"}) {
        const std::string page = PagePart(name);
        ASSERT_FALSE(page.empty()) << name;
        for (int dpi : {96, 300}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(dpi));
            scene::Rgb ours, peer;
            ASSERT_TRUE(markup::RenderPage(page, dpi, &ours));
            ASSERT_TRUE(Mutool(name, dpi, &peer));
            Dump(std::string(name) + "_" + std::to_string(dpi), ours, peer);
            const double psnr = scene::Psnr(ours, peer);
            EXPECT_GE(psnr, 35.0);
            EXPECT_LE(std::abs(ours.width - peer.width), 1);
            RecordProperty(std::string(name) + "_" + std::to_string(dpi), std::to_string(psnr));
        }
    }
}

TEST_F(MarkupPeer, BrushElementPagesMatchMutool) {
    ASSERT_TRUE(ok_);
    for (const char* name : {"linear_pad", "linear_reflect", "linear_transform", "radial_centre", "radial_inside",
                             "radial_reflect", "gradient_stroke", "solid_opacity"}) {
        const std::string page = PagePart(name);
        ASSERT_FALSE(page.empty()) << name;
        for (int dpi : {96, 150}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(dpi));
            scene::Rgb ours, peer;
            ASSERT_TRUE(markup::RenderPage(page, dpi, &ours));
            ASSERT_TRUE(Mutool(name, dpi, &peer));
            Dump(std::string(name) + "_" + std::to_string(dpi), ours, peer);
            const double psnr = scene::Psnr(ours, peer);
            EXPECT_GE(psnr, 30.0);
            RecordProperty(std::string(name) + "_" + std::to_string(dpi), std::to_string(psnr));
        }
    }
}

// A Gaussian blur of one pixel (radius 3), rows then columns, edges clamped.
scene::Rgb Blur(const scene::Rgb& in) {
    static const double k[7] = {0.00443, 0.05400, 0.24203, 0.39894, 0.24203, 0.05400, 0.00443};
    scene::Rgb tmp = in, out = in;
    auto at = [](const scene::Rgb& img, int x, int y, int c) {
        x = std::clamp(x, 0, img.width - 1);
        y = std::clamp(y, 0, img.height - 1);
        return double(img.pixels[(size_t(y) * img.width + x) * 3 + c]);
    };
    for (int pass = 0; pass < 2; ++pass) {
        const scene::Rgb& src = pass ? tmp : in;
        scene::Rgb& dst = pass ? out : tmp;
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    double v = 0;
                    for (int i = -3; i <= 3; ++i) v += k[i + 3] * (pass ? at(src, x, y + i, c) : at(src, x + i, y, c));
                    dst.pixels[(size_t(y) * in.width + x) * 3 + c] = uint8_t(std::clamp(v + 0.5, 0.0, 255.0));
                }
    }
    return out;
}

TEST_F(MarkupPeer, GlyphPageMatchesMutoolBlurred) {
    ASSERT_TRUE(ok_);
    setenv("XGE_FONTDIR", "/usr/share/fonts/truetype/dejavu", 1);
    const std::string page = PagePart("glyphs");
    ASSERT_FALSE(page.empty());
    for (int dpi : {96, 150}) {
        SCOPED_TRACE(dpi);
        scene::Rgb ours, peer;
        ASSERT_TRUE(markup::RenderPage(page, dpi, &ours));
        ASSERT_TRUE(Mutool("glyphs", dpi, &peer));
        Dump("glyphs_" + std::to_string(dpi), ours, peer);
        size_t ink = 0;
        for (uint8_t v : ours.pixels) ink += v < 128;
        EXPECT_GT(ink, 1000u);
        const double psnr = scene::Psnr(Blur(ours), Blur(peer));
        EXPECT_GE(psnr, 30.0);
        RecordProperty("glyphs_" + std::to_string(dpi), std::to_string(psnr));
    }
    unsetenv("XGE_FONTDIR");
}

// At whole-number scales: at 150 dpi tiles resampled by the image brush and
// by mutool part by 21 to 26 dB along tile seams.
TEST_F(MarkupPeer, ImageBrushPagesMatchMutool) {
    ASSERT_TRUE(ok_);
    setenv("XGE_IMAGEDIR", dir_.c_str(), 1);
    for (const char* name : {"image_none", "image_tile", "image_flipxy"}) {
        const std::string page = PagePart(name);
        ASSERT_FALSE(page.empty()) << name;
        for (int dpi : {96, 192}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(dpi));
            scene::Rgb ours, peer;
            ASSERT_TRUE(markup::RenderPage(page, dpi, &ours));
            ASSERT_TRUE(Mutool(name, dpi, &peer));
            Dump(std::string(name) + "_" + std::to_string(dpi), ours, peer);
            const double psnr = scene::Psnr(ours, peer);
            EXPECT_GE(psnr, 30.0);
            RecordProperty(std::string(name) + "_" + std::to_string(dpi), std::to_string(psnr));
        }
    }
    unsetenv("XGE_IMAGEDIR");
}

}  // namespace
