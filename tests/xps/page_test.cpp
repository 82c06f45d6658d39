// Visual brushes and the parse driver: what a visual draws and how often,
// tiles that paint nothing or stand for their average colour, markup
// filters, and pages cut off inside visuals.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "markup_page.h"
#include "markup_recorder.h"
#include "surface/GenericRGB_Surface.h"

namespace {

std::string Page(const std::string& body, int size = 100) {
    const std::string n = std::to_string(size);
    return "<FixedPage Width=\"" + n + "\" Height=\"" + n + "\">" + body + "</FixedPage>";
}

// The visual's content: its MoveTo marks each time it is drawn.
const char kContent[] = "<Path Data=\"M 7,3 L 20,3 20,20 Z\" Fill=\"#FFD02020\"/>";

std::string Visual(const std::string& mode, const std::string& viewport = "10,10,40,40",
                   const std::string& content = kContent, const std::string& viewbox = "0,0,20,20") {
    return "<VisualBrush Viewbox=\"" + viewbox + "\" Viewport=\"" + viewport + "\" TileMode=\"" + mode +
           "\"><VisualBrush.Visual>" + content + "</VisualBrush.Visual></VisualBrush>";
}

std::string Filled(const std::string& brush) {
    return "<Path Data=\"M 0,0 L 100,0 100,100 0,100 Z\"><Path.Fill>" + brush + "</Path.Fill></Path>";
}

std::string Resources(const std::string& body) {
    return "<FixedPage.Resources><ResourceDictionary>" + body + "</ResourceDictionary></FixedPage.Resources>";
}

size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// A parse with recorded calls on a page surface, so that tiles are made.
struct Recorded {
    markup::Run run;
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
    if (!data) {
        held->clear();
        return 0;
    }
    held->assign(data, n);
    *out = held->data();
    *outLength = n;
    return 0;
}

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
    EXPECT_EQ(Count(filtered.run.calls, "MoveTo 7,3"), 1u);
    EXPECT_EQ(Count(filtered.run.calls, "SetFillBrush"), 2u);  // the content's and the visual's
}

TEST(PageVisual, GeometryThatPaintsNothing) {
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
    EXPECT_NE(small.run.calls.find("SetFillBrush 4:32767,32767,0,0"), std::string::npos) << small.run.calls;
    scene::Rgb img;
    ASSERT_TRUE(markup::RenderPage(Page(Filled(Visual("Tile", "0,0,0.5,0.5", red))), 96, &img));
    EXPECT_EQ(img.pixels[(50 * 100 + 50) * 3], 255);
    EXPECT_EQ(img.pixels[(50 * 100 + 50) * 3 + 1], 0);
    // A None visual far larger than the page keeps its scale, cropped to the page.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(markup::RenderPage(Page(Filled(Visual("None", "-15000,-15000,30000,30000", red))), 300, &img));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(img.pixels[(150 * img.width + 150) * 3 + 1], 0);
    // A visual by reference paints as its inline twin.
    scene::Rgb a, b;
    const std::string content = "<Canvas><Path Data=\"M 0,0 L 20,0 20,20 0,20 Z\" Fill=\"#FFF0E0C0\"/>" +
                                std::string(kContent) + "</Canvas>";
    std::string keyed = content;
    keyed.insert(7, " x:Key=\"V\"");
    ASSERT_TRUE(markup::RenderPage(Page(Filled(Visual("FlipXY", "5,5,30,30", content))), 150, &a));
    ASSERT_TRUE(markup::RenderPage(Page(Resources(keyed) + "<Path Data=\"M 0,0 L 100,0 100,100 0,100 Z\">"
                                        "<Path.Fill><VisualBrush Viewbox=\"0,0,20,20\" Viewport=\"5,5,30,30\" "
                                        "TileMode=\"FlipXY\" Visual=\"{StaticResource V}\"/></Path.Fill></Path>"),
                                   150, &b));
    EXPECT_TRUE(a.pixels == b.pixels);
    size_t ink = 0;
    for (uint8_t v : a.pixels) ink += v != 255;
    EXPECT_GT(ink, a.pixels.size() / 4);
}

TEST(PageVisual, PagesCutOffInsideVisuals) {
    // Visuals nested past the frame limit, and pages that end inside them.
    std::string deep = kContent;
    for (int i = 0; i < 40; ++i) deep = Filled(Visual("FlipX", "0,0,20,20", deep));
    const auto t0 = std::chrono::steady_clock::now();
    const Recorded nested(Page(deep));
    EXPECT_EQ(nested.run.status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    const std::string page = Page(Filled(Visual("FlipXY", "10,10,40,40", Filled(Visual("FlipX")))));
    for (size_t cut : {page.find("<VisualBrush.Visual>") + 25, page.rfind(kContent), page.size() - 40}) {
        SCOPED_TRACE(cut);
        scene::Rgb img;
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

struct FilterLog {
    int calls = 0, releases = 0;
    std::string out;
    enum { kSame, kNull, kLonger, kShorter } mode = kSame;
};

int Filter(void* user, const char* data, uint32_t n, char** out, uint32_t* outLength) {
    auto* log = static_cast<FilterLog*>(user);
    if (!data) {
        ++log->releases;
        return 0;
    }
    ++log->calls;
    switch (log->mode) {
        case FilterLog::kSame: break;
        case FilterLog::kNull: *out = nullptr; *outLength = n; break;
        case FilterLog::kLonger:
            log->out.assign(data, n);
            log->out += "<!-- more -->";
            *out = log->out.data();
            *outLength = uint32_t(log->out.size());
            break;
        case FilterLog::kShorter:
            // Drops the block's padding: the page itself stays whole.
            log->out.assign(data, n);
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
