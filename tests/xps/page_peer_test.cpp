// Whole pages with visual brushes and resources against mutool draw of the
// same XPS packages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "markup_page.h"
#include "page_peer.h"

namespace {

class PagePeer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/xps_page_XXXXXX";
        dir_ = mkdtemp(tmpl);
        peer::Shell("/usr/bin/python3 '" + peerpage::Source("tests/xps/page_pages.py") + "' " + dir_, &ok_);
    }
    static void TearDownTestSuite() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // Our page and mutool's at dpi; their PSNR, or -1 when either cannot be made.
    static double Compare(const std::string& name, int dpi) {
        const std::string page = peerpage::PagePart(dir_, name);
        scene::Rgb ours, peer;
        if (page.empty() || !markup::RenderPage(page, dpi, &ours) || !peerpage::Mutool(dir_, name, dpi, &peer))
            return -1;
        peerpage::Dump(name + "_" + std::to_string(dpi), ours, peer);
        EXPECT_LE(std::abs(ours.width - peer.width), 1);
        EXPECT_LE(std::abs(ours.height - peer.height), 1);
        return scene::Psnr(ours, peer);
    }

    static std::string dir_;
    static bool ok_;
};
std::string PagePeer::dir_;
bool PagePeer::ok_ = false;

TEST_F(PagePeer, VisualBrushPagesMatchMutool) {
    ASSERT_TRUE(ok_);
    for (const char* name : {"visual_modes", "visual_reference", "visual_nested", "visual_stroke_mask"}) {
        for (int dpi : {96, 150}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(dpi));
            const double psnr = Compare(name, dpi);
            EXPECT_GE(psnr, 30.0);
            RecordProperty(std::string(name) + "_" + std::to_string(dpi), std::to_string(psnr));
        }
    }
}

}  // namespace

namespace {

// A page transformed through an output profile, as a file and in memory,
// against tificc's transform of the untransformed page.
TEST(PageOutputProfile, MatchesTificc) {
    support::TempDir dir("xps_page_icc");
    const std::string icc = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
    bool read = false;
    const std::string profile = support::ReadText(icc, &read);
    ASSERT_TRUE(read);
    const std::string page =
        "<FixedPage Width=\"96\" Height=\"64\"><Path Data=\"M 0,0 L 96,0 96,64 0,64 Z\"><Path.Fill>"
        "<LinearGradientBrush MappingMode=\"Absolute\" StartPoint=\"0,0\" EndPoint=\"96,64\"><LinearGradientBrush."
        "GradientStops><GradientStop Color=\"#FFFF0000\" Offset=\"0\"/><GradientStop Color=\"#FF00FF80\" Offset=\"0.5\"/>"
        "<GradientStop Color=\"#FF2020FF\" Offset=\"1\"/></LinearGradientBrush.GradientStops></LinearGradientBrush>"
        "</Path.Fill></Path></FixedPage>";
    scene::Rgb plain, fromFile, fromMemory, peer;
    ASSERT_TRUE(markup::RenderPage(page, 96, &plain));
    ASSERT_TRUE(markup::RenderPage(page, 96, &fromFile, [&](XpsInstanceData& d) { d.colorProfile = icc.c_str(); }));
    ASSERT_TRUE(markup::RenderPage(page, 96, &fromMemory,
                                   [&](XpsInstanceData& d) { d.colorProfile = profile.data(); }));
    EXPECT_TRUE(fromFile.pixels == fromMemory.pixels);
    EXPECT_FALSE(fromFile.pixels == plain.pixels);
    scene::WritePpm(dir / "plain.ppm", plain);
    bool ok = false;
    peer::Shell("cd '" + dir.path() + "' && /usr/bin/python3 -c \"from PIL import Image; "
                "Image.open('plain.ppm').save('plain.tif')\" && tificc -i'" + icc + "' -o'" +
                    peerpage::Source("tools/gen/icc/sRGB.icc") + "' plain.tif out.tif && /usr/bin/python3 -c "
                    "\"from PIL import Image; Image.open('out.tif').convert('RGB').save('out.ppm')\"",
                &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(scene::ReadPpm(dir / "out.ppm", &peer));
    ASSERT_EQ(peer.pixels.size(), fromFile.pixels.size());
    int worst = 0;
    for (size_t i = 0; i < peer.pixels.size(); ++i) worst = std::max(worst, std::abs(peer.pixels[i] - fromFile.pixels[i]));
    EXPECT_LE(worst, 1);
    RecordProperty("worst_level_difference", worst);
}

}  // namespace
