// Visual brushes and the parse driver: what a visual draws and how often,
// tiles that paint nothing or stand for their average colour, markup
// filters, and pages cut off inside visuals.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "color/lcms_ColorProfile.h"
#include "markup_page.h"
#include "markup_recorder.h"
#include "package/package_util.h"
#include "page_peer.h"
#include "surface/GenericRGB_Surface.h"
#include "zip/XpsUnzipper.h"
#include "zip_fixture.h"

namespace {

// Builds small FixedPage texts from string helpers, parses them, and checks the recorded drawing
// calls, the status and in places the rendered pixels. Counting rests on a mark: the content of a
// visual starts at 7,3, so each "MoveTo 7,3" in the log is one drawing of it. Recorded adds the
// surface that tiles need, while some tests of plain brushes call markup::Parse directly. The
// resource tests also change the process's current folder and environment, which have to be put
// back for the tests that run after them.
std::string Page(const std::string& body, int size = 100) {
    const std::string n = std::to_string(size);
    return "<FixedPage Width=\"" + n + "\" Height=\"" + n + "\">" + body + "</FixedPage>";
}

// The visual's content: its MoveTo marks each time it is drawn.
const char kContent[] = "<Path Data=\"M 7,3 L 20,3 20,20 Z\" Fill=\"#FFD02020\"/>";

// With the defaults a viewbox of 20 by 20 fills a viewport of 40 by 40, so the content is drawn at
// twice its size. The content is inserted as markup, so it can itself hold another
// Filled(Visual(...)).
std::string Visual(const std::string& mode, const std::string& viewport = "10,10,40,40",
                   const std::string& content = kContent, const std::string& viewbox = "0,0,20,20") {
    return "<VisualBrush Viewbox=\"" + viewbox + "\" Viewport=\"" + viewport + "\" TileMode=\"" + mode +
           "\"><VisualBrush.Visual>" + content + "</VisualBrush.Visual></VisualBrush>";
}

// The square covers the whole default page, so a tiled brush has room to repeat. Its own path
// starts at 0,0 and so never adds to a count of "MoveTo 7,3".
std::string Filled(const std::string& brush) {
    return "<Path Data=\"M 0,0 L 100,0 100,100 0,100 Z\"><Path.Fill>" + brush + "</Path.Fill></Path>";
}

std::string Resources(const std::string& body) {
    return "<FixedPage.Resources><ResourceDictionary>" + body + "</ResourceDictionary></FixedPage.Resources>";
}

// The search resumes one character after each match, so overlapping matches count too. It compares
// text, not whole calls: "MoveTo 7,3" would also match "MoveTo 7,31".
size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// A parse with recorded calls on a page surface, so that tiles are made.
struct Recorded {
    markup::Run run;
    // The surface and the instance data live only as long as the constructor, so a test can use
    // nothing but what the parse left in run.
    explicit Recorded(const std::string& text, XpsMarkupCallback filter = nullptr, void* user = nullptr) {
        GenericRGB_Surface surface;
        surface.SetOutputFormat(XGE_OUTPUT_BITMAP, nullptr);
        surface.SetPixelFormat(XGE_PIXEL_RGB);
        XpsInstanceData data;
        data.surface = &surface;
        data.markupFilter = filter;
        data.markupFilterData = user;
        run = markup::Parse(text, &data);
    }
};

// Hands every block back in a buffer of its own, unchanged.
int CopyingFilter(void* user, const char* data, uint32_t n, char** out, uint32_t* outLength) {
    auto* held = static_cast<std::string*>(user);
    // A call without data releases the last block and hands over no new one. The buffer handed out
    // is the caller's string, valid until the next assign or clear, so that string has to outlive
    // the parse.
    if (!data) {
        held->clear();
        return 0;
    }
    held->assign(data, n);
    *out = held->data();
    *outLength = n;
    return 0;
}

// Draw counts multiply through nesting and add up across brushes: FlipX inside FlipX gives 2 x 2 =
// 4, while a FlipY mask beside a Tile stroke gives 2 + 1 = 3. FlipXY takes three draws, not four,
// whether the visual is written inline or named by reference.
TEST(PageVisual, ContentIsDrawnOncePerTile) {
    const std::string ref = Resources("<Path x:Key=\"V\" Data=\"M 7,3 L 20,3 20,20 Z\" Fill=\"#FFD02020\"/>");
    const std::string byRef = "<Path Data=\"M 0,0 L 100,0 100,100 0,100 Z\"><Path.Fill><VisualBrush Viewbox="
                              "\"0,0,20,20\" Viewport=\"10,10,40,40\" TileMode=\"FlipXY\" Visual=\"{StaticResource V}\"/>"
                              "</Path.Fill></Path>";
    struct Case {
        const char* what;
        std::string page;
        size_t draws;
    } cases[] = {
        {"None", Page(Filled(Visual("None"))), 1},
        {"Tile", Page(Filled(Visual("Tile"))), 1},
        {"FlipX: the mirror by replay", Page(Filled(Visual("FlipX"))), 2},
        {"FlipY", Page(Filled(Visual("FlipY"))), 2},
        {"FlipXY", Page(Filled(Visual("FlipXY"))), 3},
        {"FlipXY by reference", Page(ref + byRef), 3},
        {"nested two deep, FlipX in FlipX", Page(Filled(Visual("FlipX", "10,10,40,40",
                                                               Filled(Visual("FlipX", "0,0,10,10"))))), 4},
        {"as a stroke and a canvas mask",
         Page("<Canvas><Canvas.OpacityMask>" + Visual("FlipY") + "</Canvas.OpacityMask><Path Data=\"M 0,0 L 9,9\" "
              "StrokeThickness=\"3\"><Path.Stroke>" + Visual("Tile") + "</Path.Stroke></Path></Canvas>"), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Recorded r(c.page);
        EXPECT_EQ(r.run.status, 0);
        EXPECT_EQ(Count(r.run.calls, "MoveTo 7,3"), c.draws);
    }
    // With every block replaced by a filter the visual's markup has no
    // source position: the mirror comes from the render brush, not a replay.
    std::string held;
    const Recorded filtered(Page(Filled(Visual("FlipX"))), CopyingFilter, &held);
    // One draw instead of the two that FlipX takes when its markup can be replayed.
    EXPECT_EQ(Count(filtered.run.calls, "MoveTo 7,3"), 1u);
    EXPECT_EQ(Count(filtered.run.calls, "SetFillBrush"), 2u);  // the content's and the visual's
}

TEST(PageVisual, GeometryThatPaintsNothing) {
    // Every viewbox here is unusable by itself: zero width, negative height, or a width that is
    // not a finite number. Pairing each with a good and two bad viewports shows that the page
    // still ends with status 0 and sets no brush, not even the one of the visual's content.
    for (const char* vb : {"0,0,0,20", "0,0,20,-5", "0,0,nan,20", "0,0,inf,20"}) {
        for (const char* vp : {"10,10,40,40", "10,10,0,40", "10,10,40,-1"}) {
            SCOPED_TRACE(std::string(vb) + " / " + vp);
            const Recorded r(Page(Filled(Visual("Tile", vp, kContent, vb))));
            EXPECT_EQ(r.run.status, 0);
            const bool usable = std::string(vb) == "0,0,20,20";
            EXPECT_EQ(Count(r.run.calls, "MoveTo 7,3"), usable ? 1u : 0u);
            EXPECT_EQ(Count(r.run.calls, "SetFillBrush"), 0u);
        }
    }
    // No visual at all, and a singular brush transform.
    const Recorded none(Page(Filled("<VisualBrush Viewbox=\"0,0,20,20\" Viewport=\"0,0,20,20\"/>")));
    EXPECT_EQ(Count(none.run.calls, "SetFillBrush"), 0u);
    // A matrix of zeros has no inverse and maps the whole tile to one point. The content is
    // skipped as well, not just the brush.
    const Recorded singular(Page(Filled("<VisualBrush Viewbox=\"0,0,20,20\" Viewport=\"0,0,20,20\" "
                                        "Transform=\"0,0,0,0,0,0\"><VisualBrush.Visual>" +
                                        std::string(kContent) + "</VisualBrush.Visual></VisualBrush>")));
    EXPECT_EQ(Count(singular.run.calls, "SetFillBrush"), 0u);
    EXPECT_EQ(Count(singular.run.calls, "MoveTo 7,3"), 0u);
}

TEST(PageVisual, TilesOnThePage) {
    const std::string red = "<Path Data=\"M 0,0 L 20,0 20,20 0,20 Z\" Fill=\"#FFFF0000\"/>";
    // Half a device pixel: a solid brush of the tile's average colour.
    const Recorded small(Page(Filled(Visual("Tile", "0,0,0.5,0.5", red))));
    // The four numbers are alpha, red, green and blue, with 32767 as full scale, so this is opaque
    // red.
    EXPECT_NE(small.run.calls.find("SetFillBrush 4:32767,32767,0,0"), std::string::npos) << small.run.calls;
    scene::Rgb img;
    ASSERT_TRUE(markup::RenderPage(Page(Filled(Visual("Tile", "0,0,0.5,0.5", red))), 96, &img));
    // At 96 dpi the page is 100 pixels wide, one per unit, with three bytes each. The pixel in row
    // 50, column 50 therefore starts at byte (50 * 100 + 50) * 3 = 15150. Full red with no green
    // tells the tile from a white page.
    EXPECT_EQ(img.pixels[(50 * 100 + 50) * 3], 255);
    EXPECT_EQ(img.pixels[(50 * 100 + 50) * 3 + 1], 0);
    // A None visual far larger than the page keeps its scale, cropped to the
    // page: uncropped, its tile would pass the sub-surface bound and paint nothing.
    ASSERT_TRUE(markup::RenderPage(Page(Filled(Visual("None", "-15000,-15000,30000,30000", red))), 300, &img));
    // At 300 dpi the viewport of 30000 units would be 93750 pixels wide, while the page is only
    // about 312. The row stride is taken from img.width for that reason, and a green value of 0
    // shows that the red visual reached the page.
    EXPECT_EQ(img.pixels[(150 * img.width + 150) * 3 + 1], 0);
    // A visual by reference paints as its inline twin.
    scene::Rgb a, b;
    const std::string content = "<Canvas><Path Data=\"M 0,0 L 20,0 20,20 0,20 Z\" Fill=\"#FFF0E0C0\"/>" +
                                std::string(kContent) + "</Canvas>";
    std::string keyed = content;
    // "<Canvas" is seven characters long, so the key lands as the first attribute of the start
    // tag. Apart from the key the two visuals are the same text.
    keyed.insert(7, " x:Key=\"V\"");
    ASSERT_TRUE(markup::RenderPage(Page(Filled(Visual("FlipXY", "5,5,30,30", content))), 150, &a));
    ASSERT_TRUE(markup::RenderPage(Page(Resources(keyed) + "<Path Data=\"M 0,0 L 100,0 100,100 0,100 Z\">"
                                        "<Path.Fill><VisualBrush Viewbox=\"0,0,20,20\" Viewport=\"5,5,30,30\" "
                                        "TileMode=\"FlipXY\" Visual=\"{StaticResource V}\"/></Path.Fill></Path>"),
                                   150, &b));
    EXPECT_TRUE(a.pixels == b.pixels);
    // Equal pictures could both be blank. The canvas background has no channel at 255 and its
    // tiles repeat over the page, so far more than a quarter of the bytes must differ from white.
    size_t ink = 0;
    for (uint8_t v : a.pixels) ink += v != 255;
    EXPECT_GT(ink, a.pixels.size() / 4);
}

TEST(PageVisual, PagesCutOffInsideVisuals) {
    // Visuals nested past the frame limit, and pages that end inside them.
    std::string deep = kContent;
    // Each turn wraps the previous text in one more FlipX brush, and each FlipX wants its content
    // twice, so the wish doubles with every level.
    for (int i = 0; i < 40; ++i) deep = Filled(Visual("FlipX", "0,0,20,20", deep));
    const Recorded nested(Page(deep));
    EXPECT_EQ(nested.run.status, 0);
    // Mirror replays come out of the page's replay budget: 2^40 draws without it.
    EXPECT_LE(Count(nested.run.calls, "MoveTo 7,3"), size_t(XPS_MAX_REPLAYS) * 40);
    const std::string page = Page(Filled(Visual("FlipXY", "10,10,40,40", Filled(Visual("FlipX")))));
    // The first cut falls 25 characters after the start of the outer opening tag. The tag has 20,
    // so the text ends in "<Path". The second ends right before the innermost content, and the
    // third leaves only "</Vis" of the outer brush's closing tag.
    for (size_t cut : {page.find("<VisualBrush.Visual>") + 25, page.rfind(kContent), page.size() - 40}) {
        SCOPED_TRACE(cut);
        scene::Rgb img;
        // The return value is left unchecked on purpose of the cut: the render only has to come
        // back. The parse below must report -1 for the unfinished page.
        markup::RenderPage(page.substr(0, cut), 96, &img);
        const Recorded r(page.substr(0, cut));
        EXPECT_EQ(r.run.result, -1);
    }
    // A resource whose visual never ends is cut off by its own replay.
    const Recorded open(Page(Resources("<VisualBrush x:Key=\"B\" Viewbox=\"0,0,20,20\" Viewport=\"0,0,20,20\" "
                                       "Visual=\"{StaticResource B}\"/>") +
                             "<Path Data=\"M 0,0 L 9,9 0,9 Z\" Fill=\"{StaticResource B}\"/>"));
    EXPECT_EQ(open.run.status, 0);
}

// Serves as both the filter's settings and its record: mode picks what Filter does with a block,
// out owns the replacement text, and the counters tell blocks from releases.
struct FilterLog {
    int calls = 0, releases = 0;
    std::string out;
    enum { kSame, kNull, kLonger, kShorter } mode = kSame;
};

int Filter(void* user, const char* data, uint32_t n, char** out, uint32_t* outLength) {
    auto* log = static_cast<FilterLog*>(user);
    // A release arrives as a call without data. It is counted apart from the blocks, so that a
    // test can hold the two numbers against each other.
    if (!data) {
        ++log->releases;
        return 0;
    }
    ++log->calls;
    switch (log->mode) {
        // out and outLength stay untouched here, which tells the driver to go on with its own
        // block.
        case FilterLog::kSame: break;
        // A null buffer with a length still set: the driver must go by the pointer and take the
        // block as empty.
        case FilterLog::kNull: *out = nullptr; *outLength = n; break;
        case FilterLog::kLonger:
            // The driver gets a pointer into log->out, so the text must stay unchanged until the
            // block is released or the next one is assigned.
            log->out.assign(data, n);
            log->out += "<!-- more -->";
            *out = log->out.data();
            *outLength = uint32_t(log->out.size());
            break;
        case FilterLog::kShorter:
            // Drops the block's padding: the page itself stays whole.
            log->out.assign(data, n);
            // For a block of nothing but spaces find_last_not_of returns npos, and npos + 1 wraps
            // to 0, so the whole block is erased. A replacement of length zero is thus possible in
            // the middle of a page and must not end the parse.
            log->out.erase(log->out.find_last_not_of(' ') + 1);
            *out = log->out.data();
            *outLength = uint32_t(log->out.size());
            break;
    }
    return 0;
}

TEST(PageDriver, MarkupFilterBlocks) {
    // Three blocks: every one is handed to the filter.
    std::string page = Page("<Path Data=\"M 1,1 L 9,1 9,9 Z\" Fill=\"#FF0000\"/>" + std::string(2500, ' '));
    struct Case {
        decltype(FilterLog::mode) mode;
        int result, releases;
        size_t paths;
    } cases[] = {
        {FilterLog::kSame, 0, 0, 1},
        {FilterLog::kLonger, 0, 3, 1},
        {FilterLog::kShorter, 0, 3, 1},
        {FilterLog::kNull, -1, 0, 0},  // empty blocks: no root element
    };
    // The filter is called three times in every mode. Releases follow only from blocks that were
    // really replaced: three for the longer and shorter texts, none where the block was kept or
    // the pointer was null.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        FilterLog log;
        log.mode = c.mode;
        const Recorded r(page, Filter, &log);
        EXPECT_EQ(r.run.result, c.result);
        EXPECT_EQ(log.calls, 3);
        EXPECT_EQ(log.releases, c.releases);
        EXPECT_EQ(Count(r.run.calls, "MoveTo 1,1"), c.paths);
    }
}

}  // namespace

namespace {

// Runs in dir as the current folder, and back.
struct InFolder {
    // The old folder is saved before the change, and the destructor goes back to it. The current
    // folder belongs to the whole process, so a test that kept it would change how later tests
    // find files.
    explicit InFolder(const std::string& dir) {
        if (getcwd(saved, sizeof saved)) {
            EXPECT_EQ(chdir(dir.c_str()), 0);
        }
    }
    ~InFolder() { EXPECT_EQ(chdir(saved), 0); }
    char saved[4096] = {};
};

// FindResourceFile returns a heap string that the caller frees, or null when nothing is found.
// Null becomes "(none)" so that the tables can compare plain strings, and free accepts it as it
// is.
std::string Found(XpsParser& p, const std::string& uri, const char* env) {
    char* r = p.FindResourceFile(uri.c_str(), env);
    const std::string s = r ? r : "(none)";
    std::free(r);
    return s;
}

TEST(PageResources, PackagePagesResolveInsideThePackage) {
    zipfix::TempDir dir;
    zipfix::Archive a;
    a.entries.push_back(zipfix::MakeEntry("Documents/1/Resources/a.png", zipfix::Pattern(100, 1), 0));
    a.entries.push_back(zipfix::MakeEntry("Documents/1/Resources/f.ttf", zipfix::Pattern(300, 2), 8));
    const std::string path = dir / "p.xps";
    zipfix::WriteFile(path, a.Build());
    ASSERT_EQ(mkdir((dir / "t").c_str(), 0775), 0);
    XpsUnzipper u(path.c_str(), (dir / "t").c_str(), nullptr);
    // Asking for a part opens the archive, and 0 is the answer for a name it does not hold.
    ASSERT_EQ(u.contains("x"), 0);
    XpsInstanceData data;
    data.fromPackage = 1;
    data.unzipper = &u;
    // Relative URIs start from this part's folder: "../Resources/a.png" leaves /Documents/1/Pages/
    // and becomes /Documents/1/Resources/a.png.
    data.partName = "/Documents/1/Pages/1.fpage";
    XpsParser parser;
    parser.instance = &data;
    // A resolved image is named by the unzipper's address in decimal and the part's name, so the
    // result is usable only while u lives. The same form is refused when it comes in as a URI,
    // even with the right address.
    const std::string zp = "ZP:" + std::to_string(reinterpret_cast<uintptr_t>(&u)) + ":";
    struct Case {
        std::string uri;
        const char* env;
        std::string want;
    } cases[] = {
        {"../Resources/a.png", "XGE_IMAGEDIR", zp + "/Documents/1/Resources/a.png"},
        {"/Documents/1/Resources/A.PNG", "XGE_IMAGEDIR", zp + "/Documents/1/Resources/A.PNG"},
        {"../../../../../../x.png", "XGE_IMAGEDIR", zp + "/x.png"},  // ".." stops at the root
        {"/etc/passwd", "XGE_FONTDIR", "(none)"},                   // not a part: nothing outside
        {"../../../../../../etc/hostname", "XGE_FONTDIR", "(none)"},
        {"../Resources/missing.ttf", "XGE_FONTDIR", "(none)"},
        {zp + "/Documents/1/Resources/a.png", "XGE_IMAGEDIR", "(none)"},
        {"zP:1:/x.png", "XGE_IMAGEDIR", "(none)"},
    };
    // Image names come back without a look at whether the part exists: x.png is not in the archive
    // and still resolves. Fonts have to be extracted, so a missing font part gives "(none)".
    for (const Case& c : cases) {
        EXPECT_EQ(Found(parser, c.uri, c.env), c.want) << c.uri;
    }
    // A font part is extracted into the package's folder and served from there.
    const std::string font = Found(parser, "../Resources/f.ttf", "XGE_FONTDIR");
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(font.rfind(dir / "t/", 0), 0u) << font;
    // The expected ending is 28 characters long; the font keeps its full part name below the
    // extraction folder.
    EXPECT_EQ(font.substr(font.size() - 28), "/Documents/1/Resources/f.ttf");
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(font, &bytes));
    EXPECT_EQ(bytes.size(), 300u);
    // Inside a dictionary of another folder, URIs resolve against that folder.
    parser.dictionaryBase = strdup("/Documents/2/");
    // Without dictionaryBase the same URI would resolve beside the page, to
    // /Documents/1/Pages/img.png.
    EXPECT_EQ(Found(parser, "img.png", "XGE_IMAGEDIR"), zp + "/Documents/2/img.png");
}

TEST(PageResources, OtherPagesProbeTheCurrentAndNamedFolders) {
    zipfix::TempDir dir;
    ASSERT_EQ(mkdir((dir / "env").c_str(), 0775), 0);
    dir.Write("font.ttf", zipfix::Text("f"));
    dir.Write("env/other.ttf", zipfix::Text("o"));
    // Opening a FIFO for reading waits for a writer, and none ever comes here, so a lookup that
    // opened it would hang the test.
    ASSERT_EQ(mkfifo((dir / "pipe.ttf").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir / "folder.ttf").c_str(), 0775), 0);
    // Declared after dir and so destroyed before it: the process has left the folder by the time
    // dir's destructor runs.
    InFolder in(dir.path());
    setenv("XGE_FONTDIR", (dir / "env").c_str(), 1);
    XpsParser parser;
    struct Case {
        const char* uri;
        std::string want;
    } cases[] = {
        {"/Documents/1/Resources/font.ttf", "font.ttf"},  // its final name, here
        {"..\\x\\font.ttf", "font.ttf"},
        {"../../other.ttf", dir / "env/other.ttf"},
        {"pipe.ttf", "(none)"},    // a FIFO is never opened
        {"folder.ttf", "(none)"},
        {"", "(none)"}, {"a/", "(none)"}, {"a/..", "(none)"}, {".", "(none)"},
        {"ZP:1:/font.ttf", "(none)"},
    };
    // Folders in the URI are dropped and the final name is tried in the current folder first, then
    // in the one named by the variable. Backslashes separate like slashes. A URI whose end is no
    // file name, such as "a/.." or ".", finds nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(Found(parser, c.uri, "XGE_FONTDIR"), c.want) << c.uri;
    }
    // Only the variable passed in is consulted: the file that XGE_FONTDIR led to is not found when
    // the lookup asks for images.
    EXPECT_EQ(Found(parser, "../../other.ttf", "XGE_IMAGEDIR"), "(none)");
    // The environment outlives the test, and the folder does not belong to the ones after it.
    unsetenv("XGE_FONTDIR");
}

TEST(PageResources, RemoteDictionaries) {
    zipfix::TempDir dir;
    // Outside a package a dictionary file is found by its final name.
    dir.Write("dict.xaml", zipfix::Text(
        "<ResourceDictionary><SolidColorBrush x:Key=\"B\" Color=\"#FF0000FF\"/>"
        "<ResourceDictionary x:Key=\"again\" Source=\"sub/dict.xaml\"/>"
        "<Canvas x:Key=\"V\"><Canvas.Resources><ResourceDictionary Source=\"dict.xaml\"/></Canvas.Resources>"
        "<Path Data=\"M 7,3 L 9,9 Z\" Fill=\"{StaticResource B}\"/></Canvas></ResourceDictionary>"));
    // Loading this file asks for the file itself again, so the loader has to stop the recursion
    // and still keep the brush S.
    dir.Write("self.xaml", zipfix::Text("<ResourceDictionary Source=\"self.xaml\"><SolidColorBrush x:Key=\"S\" "
                                        "Color=\"#FF00FF00\"/></ResourceDictionary>"));
    // E is complete before the text breaks off inside F. In the table below the page uses both,
    // and exactly one SetFillBrush, the red of E, is expected.
    dir.Write("broken.xaml", zipfix::Text("<ResourceDictionary><SolidColorBrush x:Key=\"E\" Color=\"#FFFF0000\"/>"
                                          "<SolidColorBrush x:Key=\"F\" Color=\"#FF"));
    InFolder in(dir.path());
    const std::string dict = "<FixedPage.Resources><ResourceDictionary Source=\"sub/dict.xaml\"/>"
                             "</FixedPage.Resources>";
    struct Case {
        const char* what;
        std::string page;
        std::string brush;
    } cases[] = {
        {"a brush of another file", Page(dict + "<Path Data=\"M 0,0 L 9,9 Z\" Fill=\"{StaticResource B}\"/>"),
         "SetFillBrush 4:32767,0,0,32767"},
        {"a dictionary that names itself",
         Page("<FixedPage.Resources><ResourceDictionary Source=\"self.xaml\"/></FixedPage.Resources>"
              "<Path Data=\"M 0,0 L 9,9 Z\" Fill=\"{StaticResource S}\"/>"),
         "SetFillBrush 4:32767,0,32767,0"},
        {"what came before a syntax error",
         Page("<FixedPage.Resources><ResourceDictionary Source=\"broken.xaml\"/></FixedPage.Resources>"
              "<Path Data=\"M 0,0 L 9,9 Z\" Fill=\"{StaticResource E}\"/>"
              "<Path Data=\"M 0,0 L 9,9 Z\" Fill=\"{StaticResource F}\"/>"),
         "SetFillBrush 4:32767,32767,0,0"},
        {"a missing file", Page("<FixedPage.Resources><ResourceDictionary Source=\"none.xaml\"/>"
                                "</FixedPage.Resources><Path Data=\"M 0,0 L 9,9 Z\" Fill=\"{StaticResource B}\"/>"),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const markup::Run r = markup::Parse(c.page);
        EXPECT_EQ(r.status, 0);
        // An empty brush in the table means that no brush may be set at all, as for a key whose
        // dictionary file is missing.
        EXPECT_EQ(Count(r.calls, "SetFillBrush"), c.brush.empty() ? 0u : 1u) << r.calls;
        if (!c.brush.empty()) {
            EXPECT_NE(r.calls.find(c.brush), std::string::npos) << r.calls;
        }
    }
    // A visual of the file, whose canvas loads the file again while replayed.
    const Recorded v(Page(dict + "<Path Data=\"M 0,0 L 99,0 99,99 Z\"><Path.Fill><VisualBrush Viewbox=\"0,0,20,20\" "
                                 "Viewport=\"0,0,20,20\" TileMode=\"FlipXY\" Visual=\"{StaticResource V}\"/>"
                                 "</Path.Fill></Path>"));
    EXPECT_EQ(v.run.status, 0);
    // Three draws are the usual number for FlipXY, so the dictionary loaded again inside the
    // canvas neither adds draws nor stops the replays.
    EXPECT_EQ(Count(v.run.calls, "MoveTo 7,3"), 3u);
}

TEST(PageColour, ProfileColours) {
    zipfix::TempDir dir;
    // The project's CMYK press profile, as built in.
    dir.Write("press.icc", zipfix::Bytes(SWOP_static, SWOP_static + SWOP_static_size));
    dir.Write("junk.icc", zipfix::Text("not a profile"));
    InFolder in(dir.path());
    // Left open inside the Fill attribute; each use adds the colour text and closes the tag.
    const std::string path = "<Path Data=\"M 0,0 L 9,9 Z\" Fill=\"";
    // The first number after the profile is alpha, the other four are the inks: cyan 0, magenta 1,
    // yellow 1, black 0.
    const markup::Run red = markup::Parse(Page(path + "ContextColor /press.icc 1,0,1,1,0\"/>"));
    // Fatal, because the scan below starts at the position of this text and needs it to be there.
    ASSERT_EQ(Count(red.calls, "SetFillBrush 4:32767,"), 1u) << red.calls;
    // Magenta and yellow ink make a red: its first colour channel leads.
    int a, r, g, b;
    ASSERT_EQ(std::sscanf(red.calls.c_str() + red.calls.find("SetFillBrush 4:"), "SetFillBrush 4:%d,%d,%d,%d", &a,
                          &r, &g, &b), 4);
    // The limits are loose, as the exact values depend on the conversion: on the scale to 32767,
    // red must pass about 61 percent and green stay under about 37.
    EXPECT_GT(r, 20000);
    EXPECT_LT(g, 12000);
    // No profile to be made: no brush, and a gradient stop of zeros.
    for (const char* text : {"ContextColor /junk.icc 1,0,1,1,0", "ContextColor /none.icc 1,0,1,1,0"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Count(markup::Parse(Page(path + text + "\"/>")).calls, "SetFillBrush"), 0u);
    }
    // Seventeen numbers, and too few for the profile's inks.
    for (const char* text : {"ContextColor /press.icc 1,0,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0", "ContextColor /press.icc 1,0"})
        EXPECT_EQ(markup::Parse(Page(path + text + "\"/>")).status, 0);
    const markup::Run stops = markup::Parse(Page(
        "<Path Data=\"M 0,0 L 9,9 Z\"><Path.Fill><LinearGradientBrush StartPoint=\"0,0\" EndPoint=\"9,0\">"
        "<LinearGradientBrush.GradientStops><GradientStop Offset=\"0\" Color=\"ContextColor /junk.icc 1,0,1,1,0\"/>"
        "<GradientStop Offset=\"1\" Color=\"ContextColor /press.icc 1,0,1,1,0\"/></LinearGradientBrush.GradientStops>"
        "</LinearGradientBrush></Path.Fill></Path>"));
    // The stop with the unusable profile stays in the list as zeros, alpha included, and does not
    // drop out. The stop after it keeps its offset of 1 and is opaque.
    EXPECT_NE(stops.calls.find("stops 0:0,0,0,0 1:32767,"), std::string::npos) << stops.calls;
}

}  // namespace

namespace {

// Bad values of the page's elements: each page still parses and draws.
TEST(PageBadInput, ValuesEndCleanly) {
    const std::string glyphs = "<Glyphs Fill=\"#FF000000\" FontRenderingEmSize=\"12\" UnicodeString=\"ab\" ";
    const std::string image = "<Path Data=\"M 0,0 L 9,9 0,9 Z\"><Path.Fill><ImageBrush Viewbox=\"0,0,9,9\" "
                              "Viewport=\"0,0,9,9\" ImageSource=\"";
    std::string huge;
    // The loop runs 655,360 times over 21 characters, which makes about 13.8 million characters of
    // markup. Each repeat holds four entities and decodes to 6 characters, so the attribute's
    // value is about 3.9 million long.
    for (int i = 0; i < (10 << 20) / 16; ++i) huge += "a&amp;b&lt;&gt;&quot;";
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"keys without a name", Page(Resources("<SolidColorBrush x:Key=\"\" Color=\"#FF0000FF\"/>") +
                                     "<Path Data=\"M 0,0 L 9,9 Z\" Fill=\"{StaticResource}\"/>"
                                     "<Path Data=\"M 0,0 L 9,9 Z\" Fill=\"{StaticResource }\"/>")},
        {"10 MB of recorded markup", Page(Resources("<SolidColorBrush x:Key=\"B\" Color=\"#FF0000FF\" Note=\"" +
                                                    huge + "\"/>") +
                                          "<Path Data=\"M 0,0 L 9,9 0,9 Z\" Fill=\"{StaticResource B}\"/>")},
        {"Indices of 10^5 separators", Page(glyphs + "FontUri=\"DejaVuSans.ttf\" Indices=\"" +
                                            std::string(100000, ';') + "\"/>")},
        {"CaretStops odd and not hex", Page(glyphs + "CaretStops=\"F0z\"/>" + glyphs + "CaretStops=\"\"/>")},
        {"face numbers out of range", Page(glyphs + "FontUri=\"DejaVuSans.ttf#-1\"/>" + glyphs +
                                           "FontUri=\"DejaVuSans.ttf#999999\"/>")},
        {"an ImageSource of one brace", Page(image + "{\"/></Path.Fill></Path>" + image +
                                             "{ColorConvertedBitmap\"/></Path.Fill></Path>")},
        {"gradient offsets that are not numbers",
         Page("<Path Data=\"M 0,0 L 9,9 0,9 Z\"><Path.Fill><LinearGradientBrush StartPoint=\"0,0\" EndPoint=\"9,0\">"
              "<LinearGradientBrush.GradientStops><GradientStop Offset=\"nan\" Color=\"#FF000000\"/>"
              "<GradientStop Offset=\"-inf\" Color=\"#FFFF0000\"/><GradientStop Offset=\"1e39\" Color=\"#FF00FF00\"/>"
              "</LinearGradientBrush.GradientStops></LinearGradientBrush></Path.Fill></Path>")},
    };
    // Lets the table's "DejaVuSans.ttf" be found by name, so that its indices and face numbers are
    // tried on a real font.
    setenv("XGE_FONTDIR", "/usr/share/fonts/truetype/dejavu", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene::Rgb img;
        // Each page goes through twice: once rendered to pixels and once with its calls recorded.
        // Only completion is checked, not what the page looks like.
        EXPECT_TRUE(markup::RenderPage(c.body, 96, &img));
        EXPECT_EQ(Recorded(c.body).run.status, 0);
    }
    unsetenv("XGE_FONTDIR");
}

}  // namespace
