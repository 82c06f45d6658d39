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
#include "page_peer.h"

namespace {

// A file that cannot be opened gives an empty string.
std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

using peerpage::Blur;
using peerpage::Source;

// The suite shares one folder of generated scenes, packages and images, built once because the
// generators and Ghostscript run as external commands. A generator failure is kept in ok_, which
// each test asserts before it touches the folder.
class MarkupPeer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array.
        char tmpl[] = "/tmp/xps_markup_XXXXXX";
        dir_ = mkdtemp(tmpl);
        bool a = false, b = false, c = false;
        peer::Shell("/usr/bin/python3 '" + Source("tests/xge/scenes.py") + "' " + dir_, &a);
        peer::Shell("/usr/bin/python3 '" + Source("tests/xps/markup_pages.py") + "' " + dir_, &c);
        // The PDFs must exist before gs turns them into XPS. The exit inside the loop makes one
        // failed conversion fail the whole command; without it the shell would report only the
        // status of the last file.
        peer::Shell("/usr/bin/python3 '" + Source("tests/xps/markup_pdfs.py") + "' " + dir_ +
                        " && cd " + dir_ + " && for n in strokes curves fills; do gs -q -dNOPAUSE -dBATCH "
                        "-dSAFER -sDEVICE=xpswrite -sOutputFile=$n.xps $n.pdf || exit 1; done",
                    &b);
        ok_ = a && b && c;
    }
    static void TearDownTestSuite() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    static std::string PagePart(const std::string& name) { return peerpage::PagePart(dir_, name); }
    static bool Mutool(const std::string& name, int dpi, scene::Rgb* img) {
        return peerpage::Mutool(dir_, name, dpi, img);
    }
    static void Dump(const std::string& name, const scene::Rgb& ours, const scene::Rgb& peer) {
        peerpage::Dump(name, ours, peer);
    }
    static std::string dir_;
    static bool ok_;
};
std::string MarkupPeer::dir_;
bool MarkupPeer::ok_ = false;

// Each scene exists as XPS markup and as a .scene file, so our parser's page can be compared with
// two renderings: mutool's, from another renderer, and the scene driver's, which is given the
// scene without any markup.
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
            // On the usual 8-bit PSNR scale, 35 dB is a root mean square error of about 4.5 levels
            // and 50 dB one of about 0.8. The driver's bound is the tighter, so a drop there alone
            // points at the markup path rather than at rasterisation differences with mutool.
            const double vsPeer = scene::Psnr(ours, peer), vsDriver = scene::Psnr(ours, driver);
            EXPECT_GE(vsPeer, 35.0);
            EXPECT_GE(vsDriver, 50.0);
            // One pixel of slack, since a page size that is not a whole number of pixels can be
            // rounded either way.
            EXPECT_LE(std::abs(ours.width - peer.width), 1);
            EXPECT_LE(std::abs(ours.height - peer.height), 1);
            RecordProperty(std::string(name) + "_" + std::to_string(dpi),
                           std::to_string(vsPeer) + " / " + std::to_string(vsDriver));
        }
    }
}

// The markup here is written by Ghostscript's xpswrite device rather than by our own scripts, so
// the parser also meets path data in another producer's style. There is no scene twin, which
// leaves mutool as the only reference.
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
            // Gradients get a looser bound than flat fills: 30 dB is an error of about 8 levels,
            // which leaves room for differences in how colours are interpolated.
            EXPECT_GE(psnr, 30.0);
            RecordProperty(std::string(name) + "_" + std::to_string(dpi), std::to_string(psnr));
        }
    }
}

TEST_F(MarkupPeer, GlyphPageMatchesMutoolBlurred) {
    ASSERT_TRUE(ok_);
    // The variable belongs to the whole process, so it is set before the first render and cleared
    // once both resolutions are done.
    setenv("XGE_FONTDIR", "/usr/share/fonts/truetype/dejavu", 1);
    const std::string page = PagePart("glyphs");
    ASSERT_FALSE(page.empty());
    for (int dpi : {96, 150}) {
        SCOPED_TRACE(dpi);
        scene::Rgb ours, peer;
        ASSERT_TRUE(markup::RenderPage(page, dpi, &ours));
        ASSERT_TRUE(Mutool("glyphs", dpi, &peer));
        Dump("glyphs_" + std::to_string(dpi), ours, peer);
        // Guards against an almost blank page, which could still score well because most of a text
        // page is background. Samples are counted, not pixels: one black pixel adds three, so the
        // bound needs about 334 of them.
        size_t ink = 0;
        for (uint8_t v : ours.pixels) ink += v < 128;
        EXPECT_GT(ink, 1000u);
        // Both pages are blurred alike before they are compared, so small differences in glyph
        // edges weigh less than missing or misplaced text.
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
        // XPS units are 1/96 inch, so these resolutions give exactly 1 and 2 pixels per unit,
        // where 150 dpi would give 1.5625.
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
