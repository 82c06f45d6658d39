// Whole pages with visual brushes and resources against mutool draw of the
// same XPS packages.
#include <gtest/gtest.h>
#include <unistd.h>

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
