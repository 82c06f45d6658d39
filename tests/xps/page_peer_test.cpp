// Whole pages with visual brushes and resources against mutool draw of the
// same XPS packages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "markup_page.h"
#include "page_peer.h"
#include "zip/XpsUnzipper.h"
#include "zip/ZipFile_UriSource.h"

namespace {

// Renders XPS pages with this project's renderer and with mutool, and scores how alike the two
// pictures are. The fixture makes its packages once per suite in a temporary folder, and its tests
// read them either as bare page markup or through the package layer. Two stand-alone tests follow.
// One holds a page rendered with a colour profile against tificc's output, and the other runs this
// same test binary again under strace and searches the log for files that the page names.
class PagePeer : public ::testing::Test {
  protected:
    // mkdtemp writes the folder's final name into tmpl, which therefore has to be a writable
    // array. The script fills the folder first, then gs turns the gs_image.pdf found there into an
    // XPS package. The steps are joined with &&, so ok_ stands for the whole chain.
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/xps_page_XXXXXX";
        dir_ = mkdtemp(tmpl);
        peer::Shell("/usr/bin/python3 '" + peerpage::Source("tests/xps/page_pages.py") + "' " + dir_ + " && cd " +
                        dir_ + " && gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=xpswrite -sOutputFile=gs_image.xps "
                        "gs_image.pdf",
                    &ok_);
    }
    static void TearDownTestSuite() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // Our page and mutool's at dpi; their PSNR, or -1 when either cannot be made.
    static double Compare(const std::string& name, int dpi) {
        const std::string page = peerpage::PagePart(dir_, name);
        scene::Rgb ours, peer;
        // The operands run left to right, so mutool is started only after our own render has
        // succeeded. The result -1 lies below the caller's limit of 30, so a page that could not
        // be made fails there.
        if (page.empty() || !markup::RenderPage(page, dpi, &ours) || !peerpage::Mutool(dir_, name, dpi, &peer))
            return -1;
        peerpage::Dump(name + "_" + std::to_string(dpi), ours, peer);
        // One pixel of slack leaves room for rounding: a side of 100 units at 150 dpi is 156.25
        // pixels, which may come out as 156 or 157.
        EXPECT_LE(std::abs(ours.width - peer.width), 1);
        EXPECT_LE(std::abs(ours.height - peer.height), 1);
        return scene::Psnr(ours, peer);
    }

    // The first page of dir_/name.xps as the package layer hands it over.
    static bool RenderPackage(const std::string& name, int dpi, scene::Rgb* out) {
        const std::string temp = dir_ + "/" + name + "_" + std::to_string(dpi);
        // mkdir also fails when the folder exists, so a pair of name and dpi can go through here
        // only once per run.
        if (mkdir(temp.c_str(), 0775) != 0) return false;
        XpsUnzipper u((dir_ + "/" + name + ".xps").c_str(), temp.c_str(), nullptr);
        u.contains("/Documents/1/Pages/1.fpage");  // opens the archive
        char* uri = xpsZipUri(&u, "/Documents/1/Pages/1.fpage");
        ZipFile_UriSource page(uri);
        // The URI is a heap string owned by this function. It is freed before the page is read, so
        // page must not need the string once it is constructed. It does need u, which is declared
        // earlier and so destroyed later.
        std::free(uri);
        return page.IsOpen() && markup::RenderSource(&page, dpi, out, [&](XpsInstanceData& d) {
            d.fromPackage = 1;
            d.unzipper = &u;
            d.partName = "/Documents/1/Pages/1.fpage";
        });
    }

    static std::string dir_;
    // Stays false until the script and gs have both succeeded; tests assert it first, so they stop
    // before looking for packages that were never made.
    static bool ok_;
};
std::string PagePeer::dir_;
bool PagePeer::ok_ = false;

// Package pages as the package layer hands them over: the page part read
// through the archive, its resources resolved inside the package alone.
TEST_F(PagePeer, PackagePagesMatchMutool) {
    ASSERT_TRUE(ok_);
    struct Case {
        const char* name;
        bool text;
    };
    for (const Case c : {Case{"pkg_glyphs", true}, Case{"pkg_images", false}, Case{"visual_reference", false},
                         Case{"gs_image", false}}) {
        for (int dpi : {96, 150}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpi));
            scene::Rgb ours, peer;
            ASSERT_TRUE(RenderPackage(c.name, dpi, &ours));
            ASSERT_TRUE(peerpage::Mutool(dir_, c.name, dpi, &peer));
            peerpage::Dump(std::string(c.name) + "_" + std::to_string(dpi), ours, peer);
            // Two blank pictures would match perfectly, so our page must also show something dark.
            // The count is of channel bytes, not pixels: a black pixel adds 3, so 334 black pixels
            // are enough to pass 1000.
            size_t ink = 0;
            for (uint8_t v : ours.pixels) ink += v < 200;
            EXPECT_GT(ink, 1000u);
            // Blurring both pictures lowers the weight of single-pixel differences along glyph
            // edges, so that text is judged by its place and density.
            const double psnr = c.text ? scene::Psnr(peerpage::Blur(ours), peerpage::Blur(peer)) : scene::Psnr(ours, peer);
            // With 255 as the peak value, 30 dB is a root mean square error of about 8 levels.
            EXPECT_GE(psnr, 30.0);
            RecordProperty(std::string(c.name) + "_" + std::to_string(dpi), std::to_string(psnr));
        }
    }
}

// Colour management against a peer without it: our pages with profile
// colours and tagged images, mutool's of twins whose colours transicc,
// jpgicc and tificc converted.
TEST_F(PagePeer, ColourManagedPagesMatchTheirTwins) {
    ASSERT_TRUE(ok_);
    // Each pair names two different packages: the first is rendered by us with its profiles in
    // place, the second by mutool with colours already converted.
    for (const auto& [ours_, twin] : {std::pair{"cc_ours", "cc_twin"}, std::pair{"tagged", "untagged"}}) {
        for (int dpi : {96, 150}) {
            SCOPED_TRACE(std::string(ours_) + " at " + std::to_string(dpi));
            scene::Rgb ours, peer;
            ASSERT_TRUE(RenderPackage(ours_, dpi, &ours));
            ASSERT_TRUE(peerpage::Mutool(dir_, twin, dpi, &peer));
            peerpage::Dump(std::string(ours_) + "_" + std::to_string(dpi), ours, peer);
            const double psnr = scene::Psnr(ours, peer);
            EXPECT_GE(psnr, 30.0);
            RecordProperty(std::string(ours_) + "_" + std::to_string(dpi), std::to_string(psnr));
        }
    }
}

TEST_F(PagePeer, VisualBrushPagesMatchMutool) {
    ASSERT_TRUE(ok_);
    for (const char* name : {"visual_modes", "visual_reference", "visual_nested", "visual_stroke_mask"}) {
        for (int dpi : {96, 150}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(dpi));
            // Compare reads the bare page part, without the package layer. Its failures are not
            // fatal, so the remaining names and resolutions are still tried and recorded.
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
    // colorProfile takes either a path or the bytes of a profile. No length goes along with the
    // bytes, and both strings have to outlive the render because only a pointer is passed.
    ASSERT_TRUE(markup::RenderPage(page, 96, &fromFile, [&](XpsInstanceData& d) { d.colorProfile = icc.c_str(); }));
    ASSERT_TRUE(markup::RenderPage(page, 96, &fromMemory,
                                   [&](XpsInstanceData& d) { d.colorProfile = profile.data(); }));
    EXPECT_TRUE(fromFile.pixels == fromMemory.pixels);
    // Without this check a renderer that ignored colorProfile in both forms would still pass the
    // comparison above.
    EXPECT_FALSE(fromFile.pixels == plain.pixels);
    scene::WritePpm(dir / "plain.ppm", plain);
    bool ok = false;
    // PIL converts to TIFF and back because tificc works on TIFF files. The plain page's values
    // are read as being in the profile under test (-i) and written out in sRGB (-o).
    peer::Shell("cd '" + dir.path() + "' && /usr/bin/python3 -c \"from PIL import Image; "
                "Image.open('plain.ppm').save('plain.tif')\" && tificc -i'" + icc + "' -o'" +
                    peerpage::Source("tools/gen/icc/sRGB.icc") + "' plain.tif out.tif && /usr/bin/python3 -c "
                    "\"from PIL import Image; Image.open('out.tif').convert('RGB').save('out.ppm')\"",
                &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(scene::ReadPpm(dir / "out.ppm", &peer));
    // The loop below indexes both buffers with one counter, so unequal sizes must end the test
    // here.
    ASSERT_EQ(peer.pixels.size(), fromFile.pixels.size());
    int worst = 0;
    // The bytes are promoted to int before the subtraction, so 3 - 5 gives -2 and a difference of
    // 2, with no wrap-around.
    for (size_t i = 0; i < peer.pixels.size(); ++i) worst = std::max(worst, std::abs(peer.pixels[i] - fromFile.pixels[i]));
    EXPECT_LE(worst, 1);
    RecordProperty("worst_level_difference", worst);
}

}  // namespace

namespace {

// Hostile references, rendered in a child traced by strace: canary files sit
// at the places they name, and none of them is ever opened.
std::string HostilePage(const std::string& canaries) {
    std::string fan = "<SolidColorBrush x:Key=\"F0\" Color=\"#FF00FF00\"/>";
    // Each brush uses the one before it twice, so the work doubles at every step: drawing F20 in
    // full would reach F0 2^20 = 1,048,576 times, before any mirrored tiles are counted.
    for (int i = 1; i <= 20; ++i) {
        const std::string prev = "{StaticResource F" + std::to_string(i - 1) + "}";
        fan += "<VisualBrush x:Key=\"F" + std::to_string(i) + "\" Viewbox=\"0,0,9,9\" Viewport=\"0,0,9,9\" "
               "TileMode=\"FlipXY\"><VisualBrush.Visual><Canvas><Path Data=\"M 0,0 L 9,0 9,9 Z\" Fill=\"" + prev +
               "\"/><Path Data=\"M 0,0 L 0,9 9,9 Z\" Fill=\"" + prev + "\"/></Canvas></VisualBrush.Visual>"
               "</VisualBrush>";
    }
    // The dictionary holds a colour that refers to itself and two geometries that refer to each
    // other, so following these references must come to an end. The paths and glyphs then name
    // files by relative, absolute and ZP: addresses.
    return "<FixedPage Width=\"64\" Height=\"64\"><FixedPage.Resources><ResourceDictionary>" + fan +
           "<SolidColorBrush x:Key=\"S\" Color=\"{StaticResource S}\"/>"
           "<PathGeometry x:Key=\"A\" Figures=\"{StaticResource B}\"/><PathGeometry x:Key=\"B\" "
           "Figures=\"{StaticResource A}\"/></ResourceDictionary>"
           "<ResourceDictionary Source=\"self.dict\"/></FixedPage.Resources>"
           "<Path Data=\"M 0,0 L 60,0 60,60 Z\" Fill=\"{StaticResource F20}\"/>"
           "<Path Data=\"{StaticResource A}\" Fill=\"{StaticResource S}\"/>"
           "<Path Data=\"M 0,0 L 9,9 0,9 Z\"><Path.Fill><ImageBrush ImageSource=\"../../x.png\" Viewbox=\"0,0,9,9\" "
           "Viewport=\"0,0,9,9\"/></Path.Fill></Path>"
           "<Path Data=\"M 0,0 L 9,9 0,9 Z\"><Path.Fill><ImageBrush ImageSource=\"" + canaries + "/abs.png\" "
           "Viewbox=\"0,0,9,9\" Viewport=\"0,0,9,9\"/></Path.Fill></Path>"
           "<Glyphs Fill=\"#FF000000\" FontUri=\"" + canaries + "/abs.ttf\" FontRenderingEmSize=\"9\" "
           "UnicodeString=\"a\"/>"
           "<Glyphs Fill=\"#FF000000\" FontUri=\"../../../../fifo.ttf\" FontRenderingEmSize=\"9\" UnicodeString=\"a\"/>"
           "<Glyphs Fill=\"#FF000000\" FontUri=\"ZP:@@@:/Documents/1/Pages/1.fpage\" FontRenderingEmSize=\"9\" "
           "UnicodeString=\"a\"/></FixedPage>";
}

// The hostile page as a one-shot page in a folder two below the canaries,
// and as a page of their package.
void RenderHostile(const std::string& canaries) {
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir((canaries + "/a/b").c_str()), 0);
    const std::string page = HostilePage(canaries);
    for (const bool package : {false, true}) {
        XpsUnzipper u((canaries + "/page.xps").c_str(), (canaries + "/a").c_str(), nullptr);
        std::string text = page;
        // The ZP: reference gets the decimal address of the live unzipper, so it is well formed
        // and names a real object. u is a new object in each pass, hence the fresh copy of the
        // page text.
        text.replace(text.find("@@@"), 3, std::to_string(reinterpret_cast<uintptr_t>(&u)));
        scene::Rgb img;
        // The page as a whole must still render, whatever becomes of its references.
        EXPECT_TRUE(markup::RenderPage(text, 96, &img, [&](XpsInstanceData& d) {
            if (!package) return;
            d.fromPackage = 1;
            d.unzipper = &u;
            d.partName = "/Documents/1/Pages/1.fpage";
        }));
    }
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(PageHostile, OpensNothingItNames) {
    // The variable is set only in the command that starts the child, which renders the page and
    // returns before it can start a child of its own.
    if (const char* canaries = std::getenv("XPS_PAGE_HOSTILE")) {
        RenderHostile(canaries);  // the traced child
        return;
    }
    support::TempDir dir("xps_page_hostile");
    const std::string c = dir.path();
    ASSERT_EQ(std::system(("mkdir -p '" + c + "/a/b' && cd '" + c + "' && echo canary > x.png && echo canary > "
                           "abs.png && echo canary > abs.ttf && mkfifo a/b/fifo.ttf && echo canary > a/b/self.dict")
                              .c_str()),
              0);
    // The page's package: its self.dict names itself, and its font is a FIFO's name.
    ASSERT_EQ(std::system(("cd '" + c + "' && /usr/bin/python3 -c \"import sys; sys.path.insert(0, '" +
                           peerpage::Source("tests/xge") + "'); import scenes; scenes.write_xps('page.xps', '', "
                           "markup=lambda b: b, parts={'Documents/1/Pages/self.dict': '<ResourceDictionary "
                           "Source=\\\"self.dict\\\"><ResourceDictionary Source=\\\"self.dict\\\"/>"
                           "</ResourceDictionary>'})\"")
                              .c_str()),
              0);
    RenderHostile(c);
    // Leak checks cannot run under ptrace: the child is checked above, untraced.
    const std::string trace = c + "/trace.txt";
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
    // The parent's pid is written into the path because /proc/self/exe would name whichever
    // program resolves it, not this test. strace passes on the child's exit status, so a failed
    // expectation in the child also makes r non-zero.
    const int r = std::system(("ASAN_OPTIONS='" + options + "' XPS_PAGE_HOSTILE='" + c + "' strace -f -qq -e trace=openat -o '" + trace +
                               "' /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=PageHostile.* >/dev/null")
                                  .c_str());
    ASSERT_EQ(r, 0);
    const std::string log = support::ReadText(trace);
    // An empty log would contain no canary either, so the trace must first prove that it recorded
    // something.
    ASSERT_NE(log.find("openat("), std::string::npos);
    for (const char* canary : {"/x.png\"", "/abs.png\"", "/abs.ttf\"", "fifo.ttf\""})
        EXPECT_EQ(log.find(canary), std::string::npos) << canary;
}

}  // namespace
