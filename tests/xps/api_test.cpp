// The XPS function interface on packages the tests build: the page loop and
// its callbacks, pages that share one markup stream, pages inside
// mc:AlternateContent, output names, and the answers to bad arguments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <thread>

#include "xps/api_fixture.h"
#include "xps/package_fixture.h"

namespace {

using support::TempDir;

// A page filled with one colour.
pkgfix::Page Solid(const std::string& w, const std::string& h, const std::string& colour) {
    // Width and height are strings because they go unchanged into the page attributes and the path
    // outline. One unit is 1/96 inch, so at 96 dpi a page of "96" by "48" is 96 x 48 pixels.
    pkgfix::Page p;
    p.width = w;
    p.height = h;
    p.body = "<Path Data=\"M 0,0 L " + w + ",0 " + w + "," + h + " 0," + h + " Z\" Fill=\"" + colour + "\"/>";
    return p;
}

// Two documents: three pages of 96 x 48, 48 x 96 and 64 x 64 in red, green
// and blue; one page of 32 x 32 in black.
pkgfix::Package ThreeAndOne() {
    // Sizes and colours differ from page to page, so a test can tell from a collected image which
    // page it was.
    pkgfix::Package pkg;
    pkgfix::Document a;
    a.pages = {Solid("96", "48", "#FFFF0000"), Solid("48", "96", "#FF00FF00"), Solid("64", "64", "#FF0000FF")};
    pkgfix::Document b;
    b.pages = {Solid("32", "32", "#FF000000")};
    pkg.documents = {a, b};
    return pkg;
}

// Packs a pixel as 0xRRGGBB, so the bytes FF 00 00 give 0xFF0000. The coordinates are not checked
// and must lie inside the image.
uint32_t Rgb(const scene::Rgb& img, int x, int y) {
    const uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

class Api : public ::testing::Test {
  protected:
    // Each test gets its own package and handle, so callbacks, user data and modes set by one test
    // do not reach the next.
    void SetUp() override {
        ASSERT_EQ(XPS_Start(), 1);
        ASSERT_TRUE(ThreeAndOne().Write(dir_ / "book.xps"));
        h_ = XPS_Open((dir_ / "book.xps").c_str(), dir_.path().c_str());
        ASSERT_NE(h_, nullptr);
    }
    // gtest calls this even after an assertion in SetUp has failed. h_ may then still be null,
    // which XPS_Close answers with 0.
    void TearDown() override {
        XPS_Close(h_);
        XPS_End();
    }
    // Destroyed with the fixture object, after TearDown has closed the handle that uses the
    // folder.
    TempDir dir_{"xps_api"};
    XpsApiState* h_ = nullptr;
};

TEST_F(Api, PagesReachTheCallbackWithTheirSizesAndColours) {
    api::Pages pages;
    // The handle now holds a pointer to this local object, so it must stay alive for as long as
    // conversions run with these callbacks.
    pages.Attach(h_);
    const OutputFormat f = api::Format(XPS_OUTPUT_RAW, 96);
    ASSERT_EQ(XPS_GetNumberDocuments(h_), 2);
    ASSERT_EQ(XPS_GetNumberPages(h_, 0), 3);
    EXPECT_EQ(XPS_Convert(h_, nullptr, 0, 0, 3, &f), 1);
    ASSERT_EQ(pages.pages.size(), 3u);
    const int sizes[3][2] = {{96, 48}, {48, 96}, {64, 64}};
    const uint32_t colours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages.pages[i].width, sizes[i][0]);
        EXPECT_EQ(pages.pages[i].height, sizes[i][1]);
        // The point 10,10 lies inside all three pages and away from their edges, so anti-aliasing
        // cannot blend its colour.
        EXPECT_EQ(Rgb(pages.pages[i], 10, 10), colours[i]) << i;
    }
    EXPECT_EQ(pages.begun, (std::vector<int>{0, 1, 2}));
    // The callback overwrites the value each time, so this is the last count of finished pages and
    // not a number of calls.
    EXPECT_EQ(pages.progress, 3);

    // At 192 dpi the second document's page doubles.
    pages.pages.clear();
    const OutputFormat f2 = api::Format(XPS_OUTPUT_RAW, 192);
    EXPECT_EQ(XPS_Convert(h_, nullptr, 1, 0, 1, &f2), 1);
    ASSERT_EQ(pages.pages.size(), 1u);
    EXPECT_EQ(pages.pages[0].width, 64);
    // The page is 32 units wide, which gives 32 * 192 / 96 = 64 pixels. Pixel 60,60 exists only on
    // the enlarged page, so it shows that the fill was scaled along with the size.
    EXPECT_EQ(Rgb(pages.pages[0], 60, 60), 0x000000u);
}

TEST_F(Api, PageLoopRangesSkipsAndCancels) {
    const OutputFormat f = api::Format(XPS_OUTPUT_RAW, 96);
    {
        // More pages than remain: only the remaining ones.
        api::Pages pages;
        pages.Attach(h_);
        // First page 1 and a count of 100 are cut to the two pages left of three, and the callback
        // hears the indexes of the document, 1 and 2.
        EXPECT_EQ(XPS_Convert(h_, nullptr, 0, 1, 100, &f), 1);
        EXPECT_EQ(pages.pages.size(), 2u);
        EXPECT_EQ(pages.begun, (std::vector<int>{1, 2}));
    }
    {
        // A page the page-begin callback refuses is left out; the conversion succeeds.
        api::Pages pages;
        pages.skip = 1;
        pages.Attach(h_);
        EXPECT_EQ(XPS_Convert(h_, nullptr, 0, 0, 3, &f), 1);
        ASSERT_EQ(pages.pages.size(), 2u);
        // The second image collected is page 2, 64 pixels wide; page 1 would have been 48.
        EXPECT_EQ(pages.pages[1].width, 64);
        // The callback notes the index before it answers, so the refused page is listed here too.
        EXPECT_EQ(pages.begun, (std::vector<int>{0, 1, 2}));
    }
    {
        // Cancelled from the first page's callback: no further page.
        api::Pages pages;
        pages.cancelOn = h_;
        // Complete stores the page first and then compares the count, so XPS_Cancel is called from
        // inside the first page-complete callback.
        pages.cancelAfter = 1;
        pages.Attach(h_);
        // The answer of a cancelled conversion is left unchecked; the test fixes only where the
        // work stops.
        XPS_Convert(h_, nullptr, 0, 0, 3, &f);
        EXPECT_EQ(pages.pages.size(), 1u);
        // The cancel takes effect before the page-begin callback of the next page, not merely
        // before its rendering.
        EXPECT_EQ(pages.begun.size(), 1u);
    }
    {
        // The next conversion starts afresh.
        api::Pages pages;
        // Runs on the handle that was just cancelled, which shows that the cancel does not stick
        // to it.
        pages.Attach(h_);
        EXPECT_EQ(XPS_Convert(h_, nullptr, 0, 0, 3, &f), 1);
        EXPECT_EQ(pages.pages.size(), 3u);
    }
}

TEST_F(Api, CancelFromAnotherThreadStopsTheConversion) {
    // A page of many paths, so that a conversion of it takes a while.
    pkgfix::Package pkg;
    pkgfix::Document d;
    pkgfix::Page heavy = Solid("816", "1056", "#FF808080");
    // 100000 + i stays at six digits up to 103999, so each fill is a valid colour of eight digits.
    // The leading 20 makes the paths translucent, so later ones do not hide the earlier ones.
    for (int i = 0; i < 4000; ++i)
        heavy.body += "<Path Data=\"M 10,10 C 800,100 10,900 800,1000 Z\" Fill=\"#20" + std::to_string(100000 + i) +
                      "\"/>";
    // Forty such pages are meant to take well over the 100 ms after which the other thread
    // cancels. On a machine fast enough to finish sooner the test would fail.
    d.pages.assign(40, heavy);
    pkg.documents = {d};
    ASSERT_TRUE(pkg.Write(dir_ / "heavy.xps"));
    XpsApiState* h = XPS_Open((dir_ / "heavy.xps").c_str(), dir_.path().c_str());
    ASSERT_NE(h, nullptr);
    api::Pages pages;
    pages.Attach(h);
    const OutputFormat f = api::Format(XPS_OUTPUT_RAW, 96);
    std::thread canceller([h] {
        usleep(100 * 1000);
        XPS_Cancel(h);
    });
    XPS_Convert(h, nullptr, 0, 0, 40, &f);
    // The join comes before the results are read and before XPS_Close, so XPS_Cancel can never run
    // on a closed handle.
    canceller.join();
    EXPECT_LT(pages.pages.size(), 40u);
    // The page under way when the flag rose may have finished or not.
    EXPECT_GE(pages.begun.size(), pages.pages.size());
    // At most one page can have begun without being completed: the one that was being rendered
    // when the cancel came.
    EXPECT_LE(pages.begun.size(), pages.pages.size() + 1);
    XPS_Close(h);
}

// A markup filter that hands back its own copy of each block, with red made
// blue; it hears one release call (null data) per block it replaced.
struct BlueFilter {
    // Owns the text handed back through out, which has to stay valid until the release call. With
    // a single buffer, one replaced block can be outstanding at a time.
    std::string buffer;
    int blocks = 0, releases = 0;
    static int Filter(void* user, const char* data, uint32_t length, char** out, uint32_t* outLength) {
        auto* self = static_cast<BlueFilter*>(user);
        // A call without data is the release of the block handed out before, and only then may the
        // buffer be emptied.
        if (!data) {
            ++self->releases;
            self->buffer.clear();
            return 1;
        }
        ++self->blocks;
        self->buffer.assign(data, length);
        // Each search starts again from the beginning. That ends because the replacement does not
        // contain the text searched for; both are nine characters, so the block keeps its length.
        for (size_t at = self->buffer.find("#FFFF0000"); at != std::string::npos; at = self->buffer.find("#FFFF0000"))
            self->buffer.replace(at, 9, "#FF0000FF");
        *out = self->buffer.data();
        *outLength = uint32_t(self->buffer.size());
        return 1;
    }
};

TEST_F(Api, MarkupFilterReplacesBlocks) {
    // The user data is the filter's; pages reach the test through a static.
    BlueFilter filter;
    // A lambda passed as a plain function pointer cannot capture, so it reaches the pages through
    // a static object.
    static api::Pages pages;
    // The static object outlives the test body, so pages from an earlier repetition in the same
    // process have to be dropped.
    pages.pages.clear();
    XPS_SetUserData(h_, &filter);
    XPS_RegisterXpsCallback(h_, BlueFilter::Filter);
    XPS_RegisterPageCompleteCallback(h_, [](void*, RasterImageInfo* info) { api::Pages::Complete(&pages, info); });
    const OutputFormat f = api::Format(XPS_OUTPUT_RAW, 96);
    ASSERT_EQ(XPS_Convert(h_, nullptr, 0, 0, 1, &f), 1);
    ASSERT_EQ(pages.pages.size(), 1u);
    EXPECT_EQ(Rgb(pages.pages[0], 10, 10), 0x0000FFu);
    EXPECT_GE(filter.blocks, 1);
    // A missing release would leave the filter holding text for good, and a surplus one could
    // clear a block still in use.
    EXPECT_EQ(filter.releases, filter.blocks);
    // Unregistered while the filter still exists, since h_ lives on until TearDown.
    XPS_RegisterXpsCallback(h_, nullptr);
}

TEST_F(Api, OutputFilesFollowThePattern) {
    const std::string pattern = dir_ / "page%d.png";
    const OutputFormat f = api::Format(XPS_OUTPUT_PNG, 96);
    ASSERT_EQ(XPS_Convert(h_, pattern.c_str(), 0, 0, 3, &f), 1);
    for (int i = 1; i <= 3; ++i) {
        bool ok = false;
        const support::Bytes png = support::ReadFile(dir_ / ("page" + std::to_string(i) + ".png"), &ok);
        ASSERT_TRUE(ok) << i;
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(png[1], 'P');
    }
    EXPECT_FALSE(support::Exists(dir_ / "page4.png"));
    // Widths, "%%" and a long literal part are kept.
    const std::string longName = std::string(4000, 'n');
    // Only 200 of the letters are used: with the rest the name has 209 characters, which stays
    // below the usual limit of 255 for one file name.
    const std::string padded = dir_ / (longName.substr(0, 200) + "%%_%03d.bmp");
    const OutputFormat bmp = api::Format(XPS_OUTPUT_BMP, 96);
    // The page number 1 goes through %03d as 001, and "%%" becomes a single percent sign.
    ASSERT_EQ(XPS_Convert(h_, padded.c_str(), 1, 0, 1, &bmp), 1);
    EXPECT_TRUE(support::Exists(dir_ / (longName.substr(0, 200) + "%_001.bmp")));
    // An output that cannot be written fails the conversion.
    const OutputFormat png = api::Format(XPS_OUTPUT_PNG, 96);
    // The folders in the pattern do not exist and are not created, so opening the file fails and
    // the conversion answers 0.
    EXPECT_EQ(XPS_Convert(h_, (dir_ / "missing/dir/p%d.png").c_str(), 0, 0, 1, &png), 0);
}

TEST_F(Api, BadArgumentsAnswerZero) {
    const OutputFormat good = api::Format(XPS_OUTPUT_RAW, 96);
    api::Pages pages;
    pages.Attach(h_);
    struct Case {
        const char* what;
        const char* pattern;
        int document, first, count;
        OutputFormat format;
    };
    // Copies the good format and applies one change, so a refusal can only come from the field the
    // case names.
    auto with = [&](auto change) {
        OutputFormat f = good;
        change(f);
        return f;
    };
    // The determinant is 1 * 4 - 2 * 2 = 0. Being static, the matrices can be used by lambdas
    // without captures, and they stay valid for the pointers kept in the cases.
    static const _XGE_MATRIX_REAL singular = {1, 2, 2, 4, 0, 0};
    static const _XGE_MATRIX_REAL nan = {NAN, 0, 0, 1, 0, 0};
    // The pattern cases use the raw kind, which writes no file, so the pattern has to be refused
    // by its text alone. For the size cap, the first page of 96 x 48 units would become 100000 x
    // 50000 pixels at 100000 dpi.
    const Case cases[] = {
        {"negative document", nullptr, -1, 0, 1, good},
        {"document past the end", nullptr, 2, 0, 1, good},
        {"negative first page", nullptr, 0, -1, 2, good},
        {"first page past the end", nullptr, 0, 3, 1, good},
        {"INT_MAX first page", nullptr, 0, INT_MAX, 1, good},
        {"no pages", nullptr, 0, 0, 0, good},
        {"negative count", nullptr, 0, 0, -5, good},
        {"kind 4", nullptr, 0, 0, 1, with([](OutputFormat& f) { f.kind = OutputFormatType(4); })},
        {"kind 7", nullptr, 0, 0, 1, with([](OutputFormat& f) { f.kind = OutputFormatType(7); })},
        {"dpi 0", nullptr, 0, 0, 1, with([](OutputFormat& f) { f.resolutionX = 0; })},
        {"negative dpi", nullptr, 0, 0, 1, with([](OutputFormat& f) { f.resolutionY = -96; })},
        {"page over the size cap", nullptr, 0, 0, 1, with([](OutputFormat& f) { f.resolutionX = f.resolutionY = 100000; })},
        {"depth 0", nullptr, 0, 0, 1, with([](OutputFormat& f) { f.colorDepth = 0; })},
        {"depth 12", nullptr, 0, 0, 1, with([](OutputFormat& f) { f.colorDepth = 12; })},
        {"singular matrix", nullptr, 0, 0, 1, with([](OutputFormat& f) { f.matrix = &singular; })},
        {"NaN matrix", nullptr, 0, 0, 1, with([](OutputFormat& f) { f.matrix = &nan; })},
        {"NaN scale", nullptr, 0, 0, 1, with([](OutputFormat& f) { f.scale = NAN; })},
        {"zero scale", nullptr, 0, 0, 1, with([](OutputFormat& f) { f.scaleX = 0; })},
        {"%s pattern", "x%s", 0, 0, 1, good},
        {"%n pattern", "x%n", 0, 0, 1, good},
        {"two conversions", "%d_%d", 0, 0, 1, good},
        {"wide conversion", "%17d", 0, 0, 1, good},
        {"precision", "%.3d", 0, 0, 1, good},
        {"long modifier", "%ld", 0, 0, 1, good},
        {"trailing %", "page%", 0, 0, 1, good},
    };
    for (const Case& c : cases) {
        // Each case goes through the open handle and through XPS_ConvertFile, so both entry points
        // have to refuse the same arguments.
        EXPECT_EQ(XPS_Convert(h_, c.pattern, c.document, c.first, c.count, &c.format), 0) << c.what;
        EXPECT_EQ(XPS_ConvertFile((dir_ / "book.xps").c_str(), c.pattern, c.document, c.first, c.count, &c.format),
                  0)
            << c.what;
    }
    // Checked after all cases: a refusal must come before any page is delivered, not after some
    // output.
    EXPECT_TRUE(pages.pages.empty());
    EXPECT_EQ(XPS_Convert(nullptr, nullptr, 0, 0, 1, &good), 0);
    EXPECT_EQ(XPS_Convert(h_, nullptr, 0, 0, 1, nullptr), 0);
    // INT_MAX pages from the last page: one page.
    EXPECT_EQ(XPS_Convert(h_, nullptr, 0, 2, INT_MAX, &good), 1);
    EXPECT_EQ(pages.pages.size(), 1u);
}

TEST_F(Api, HandleSettings) {
    EXPECT_EQ(XPS_SetAntiAliasMode(h_, 1), 1);
    EXPECT_EQ(XPS_GetAntiAliasMode(h_), 1);
    // Asking for 2 leaves the mode at 0, not at the 1 set before, so a value out of range switches
    // anti-aliasing off.
    EXPECT_EQ(XPS_SetAntiAliasMode(h_, 2), 0);
    EXPECT_EQ(XPS_GetAntiAliasMode(h_), 0);
    EXPECT_EQ(XPS_SetAntiAliasMode(nullptr, 1), 0);
    EXPECT_STREQ(XPS_GetVersionString(), "0.1.0.1");
    EXPECT_EQ(XPS_Close(nullptr), 0);
    XPS_Cancel(nullptr);
    // A null record is answered with 1, unlike the null arguments around it, which give 0 or a
    // null handle.
    EXPECT_EQ(XPS_RegisterDataOutHandler(nullptr), 1);
    EXPECT_EQ(XPS_Open(nullptr, nullptr), nullptr);
    EXPECT_EQ(XPS_Open((dir_ / "absent.xps").c_str(), dir_.path().c_str()), nullptr);
    EXPECT_EQ(XPS_OpenFromMemory(nullptr, 10, nullptr), nullptr);
    FixedPageProperties props{};
    // Page 1 of the first document is the one of 48 x 96, so width and height cannot be mixed up
    // unnoticed.
    ASSERT_EQ(XPS_GetFixedPageProperties(h_, 0, 1, &props), 1);
    EXPECT_EQ(props.width, 48.0f);
    EXPECT_EQ(props.contentHeight, 96.0f);
    // The document has three pages, so index 3 is the first one past the end.
    EXPECT_EQ(XPS_GetFixedPageProperties(h_, 0, 3, &props), 0);
    EXPECT_EQ(XPS_GetFixedPageProperties(h_, 0, 0, nullptr), 0);
}

TEST_F(Api, MemoryPackagesRenderAsFiles) {
    bool ok = false;
    const support::Bytes bytes = support::ReadFile(dir_ / "book.xps", &ok);
    ASSERT_TRUE(ok);
    XpsApiState* m = XPS_OpenFromMemory(bytes.data(), uint32_t(bytes.size()), nullptr);
    ASSERT_NE(m, nullptr);
    // Both handles are open at the same time, so this also shows that two packages with the same
    // contents do not disturb each other.
    const auto fromMemory = api::RenderDocument(m, 0, 96);
    const auto fromFile = api::RenderDocument(h_, 0, 96);
    ASSERT_EQ(fromMemory.size(), 3u);
    ASSERT_EQ(fromFile.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(fromMemory[i].pixels, fromFile[i].pixels) << i;
    XPS_Close(m);
    // Truncated images of the archive do not open.
    for (size_t cut : {size_t(10), bytes.size() / 2, bytes.size() - 10})
        EXPECT_EQ(XPS_OpenFromMemory(bytes.data(), uint32_t(cut), nullptr), nullptr) << cut;
}

// A page part holding two FixedPages one after the other, and a page whose
// FixedPage sits inside mc:AlternateContent.
TEST_F(Api, StreamsOfTwoPagesAndAlternateContent) {
    const std::string first = pkgfix::PageMarkup(Solid("40", "20", "#FFFF0000"));
    const std::string second = pkgfix::PageMarkup(Solid("20", "40", "#FF00FF00"));
    // Blocks of 32768 bytes: the second page starts in the first block and ends in the next.
    std::string padded = second;
    // The blanks go in just before the closing tag. 33000 of them exceed a whole block, so the end
    // of the page cannot fall in the block where it began.
    padded.insert(second.size() - std::string("</FixedPage>").size(), std::string(33000, ' '));
    const std::string alternate =
        "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
        "xmlns:v9=\"urn:v9\"><mc:Choice Requires=\"v9\">" +
        pkgfix::PageMarkup(Solid("10", "10", "#FF000000")) + "</mc:Choice><mc:Fallback>" +
        pkgfix::PageMarkup(Solid("50", "25", "#FF00FF00")) + "</mc:Fallback></mc:AlternateContent>";
    pkgfix::Package pkg;
    pkgfix::Document d;
    // These blue pages of 30 x 30 give the document its three page parts. The extra entries below
    // carry the same part names, and no blue page may appear in the output.
    d.pages.assign(3, Solid("30", "30", "#FF0000FF"));
    pkg.documents = {d};
    pkg.extra = {zipfix::MakeEntry(pkgfix::Package::PageName(0, 0), zipfix::Text(first + "\r\n " + second + "\n"), 8),
                 zipfix::MakeEntry(pkgfix::Package::PageName(0, 1), zipfix::Text(alternate), 8),
                 zipfix::MakeEntry(pkgfix::Package::PageName(0, 2), zipfix::Text(first + "\n" + padded), 8)};
    ASSERT_TRUE(pkg.Write(dir_ / "streams.xps"));
    XpsApiState* h = XPS_Open((dir_ / "streams.xps").c_str(), dir_.path().c_str());
    ASSERT_NE(h, nullptr);

    FixedPageProperties props{};
    ASSERT_EQ(XPS_GetFixedPageProperties(h, 0, 1, &props), 1);
    // The v9 namespace is not one the reader knows, so the Fallback counts. Its page is 50 x 25,
    // while the refused Choice has 10 x 10.
    EXPECT_EQ(props.width, 50.0f);
    EXPECT_EQ(props.height, 25.0f);
    EXPECT_EQ(props.contentWidth, 50.0f);

    api::Pages pages;
    pages.Attach(h);
    const OutputFormat f = api::Format(XPS_OUTPUT_RAW, 96);
    ASSERT_EQ(XPS_Convert(h, nullptr, 0, 0, 3, &f), 1);
    // The three parts hold 2, 1 and 2 pages, which makes five images although the count passed to
    // XPS_Convert was 3.
    ASSERT_EQ(pages.pages.size(), 5u);
    const int sizes[5][2] = {{40, 20}, {20, 40}, {50, 25}, {40, 20}, {20, 40}};
    const uint32_t colours[5] = {0xFF0000, 0x00FF00, 0x00FF00, 0xFF0000, 0x00FF00};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pages.pages[i].width, sizes[i][0]) << i;
        EXPECT_EQ(pages.pages[i].height, sizes[i][1]) << i;
        EXPECT_EQ(Rgb(pages.pages[i], 5, 5), colours[i]) << i;
    }
    // The page-begin callback is called once per page part, not once per FixedPage in it, so the
    // pages of a shared stream are accepted or skipped together.
    EXPECT_EQ(pages.begun, (std::vector<int>{0, 1, 2}));

    // Files: each page of a stream gets the next number.
    const OutputFormat png = api::Format(XPS_OUTPUT_PNG, 96);
    ASSERT_EQ(XPS_Convert(h, (dir_ / "s%d.png").c_str(), 0, 0, 3, &png), 1);
    // Numbers follow the pages produced and not the parts: the second part becomes s3.png because
    // the first one used s1 and s2.
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(support::Exists(dir_ / ("s" + std::to_string(i) + ".png"))) << i;
    EXPECT_FALSE(support::Exists(dir_ / "s6.png"));
    XPS_Close(h);
}

// Markup the renderer refuses: the conversion answers 0 and stops there.
TEST_F(Api, BrokenPagesFailTheConversion) {
    struct Case {
        const char* what;
        std::string markup;
    };
    const std::string ns = " xmlns=\"http://schemas.microsoft.com/xps/2005/06\"";
    const Case cases[] = {
        {"unclosed markup", "<FixedPage" + ns + " Width=\"10\" Height=\"10\"><Path Data=\"M 0,0 L 5,5\">"},
        {"a wrong root", "<Canvas" + ns + "><Path Data=\"M 0,0 L 5,5 0,5 Z\" Fill=\"#FF000000\"/></Canvas>"},
        {"not XML", "%PDF-1.4 binary"},
        {"an empty part", ""},
        {"a page of 1e9 units", "<FixedPage" + ns + " Width=\"1e9\" Height=\"1e9\"/>"},
    };
    for (const Case& c : cases) {
        pkgfix::Package pkg;
        pkgfix::Document d;
        d.pages = {Solid("10", "10", "#FFFF0000"), Solid("10", "10", "#FFFF0000")};
        pkg.documents = {d};
        // The entry takes the part name of the first page, so the package stays well formed and
        // just that page's markup is bad.
        pkg.extra = {zipfix::MakeEntry(pkgfix::Package::PageName(0, 0), zipfix::Text(c.markup), 8)};
        ASSERT_TRUE(pkg.Write(dir_ / "broken.xps"));
        XpsApiState* h = XPS_Open((dir_ / "broken.xps").c_str(), dir_.path().c_str());
        // Opening succeeds even though a page is broken; the markup is not judged until a
        // conversion reaches it.
        ASSERT_NE(h, nullptr) << c.what;
        api::Pages pages;
        pages.Attach(h);
        const OutputFormat f = api::Format(XPS_OUTPUT_RAW, 96);
        EXPECT_EQ(XPS_Convert(h, nullptr, 0, 0, 2, &f), 0) << c.what;
        // The second page is sound but is not delivered either, because the conversion ends at the
        // first page that fails.
        EXPECT_TRUE(pages.pages.empty()) << c.what;
        // The sound page still renders alone.
        EXPECT_EQ(XPS_Convert(h, nullptr, 0, 1, 1, &f), 1) << c.what;
        // The list was empty up to here, so the one image is from the second conversion.
        EXPECT_EQ(pages.pages.size(), 1u) << c.what;
        XPS_Close(h);
    }
}

// Long patterns and passwords, and temporary folders that cannot be made,
// end in answers, not crashes.
TEST_F(Api, LongArgumentsAndUnusableTemporaryFolders) {
    // A name of more than 10000 characters is beyond what the file system takes, yet the pattern
    // itself is valid, with a single %d.
    const std::string pattern = dir_ / (std::string(10000, 'p') + "%d.png");
    const OutputFormat png = api::Format(XPS_OUTPUT_PNG, 96);
    EXPECT_EQ(XPS_Convert(h_, pattern.c_str(), 0, 0, 1, &png), 0);  // no such file can be made
    const OutputFormat raw = api::Format(XPS_OUTPUT_RAW, 96);
    EXPECT_EQ(XPS_Convert(h_, pattern.c_str(), 0, 0, 1, &raw), 1);  // nothing is written
    const std::string password(1000, 'k');
    XpsApiState* p = XPS_OpenWithPassword((dir_ / "book.xps").c_str(), dir_.path().c_str(), password.c_str());
    // Either answer to the overlong password is accepted, but if a handle comes back it has to
    // render all three pages.
    if (p) {
        api::Pages pages;
        pages.Attach(p);
        EXPECT_EQ(XPS_Convert(p, nullptr, 0, 0, 3, &raw), 1);
        EXPECT_EQ(pages.pages.size(), 3u);
        XPS_Close(p);
    }
    bool ok = false;
    const support::Bytes bytes = support::ReadFile(dir_ / "book.xps", &ok);
    ASSERT_TRUE(ok);
    const char* old = std::getenv("TEMP");
    // Copied at once, since changing the environment may invalidate the pointer from getenv.
    // Later, old serves only to tell whether the variable was set.
    const std::string saved = old ? old : "";
    // A folder name of 300 characters is over the usual limit of 255, so it cannot be created and
    // the open has to fail.
    setenv("TEMP", (dir_.path() + "/" + std::string(300, 't')).c_str(), 1);
    EXPECT_EQ(XPS_OpenFromMemory(bytes.data(), uint32_t(bytes.size()), nullptr), nullptr);
    unsetenv("TEMP");
    // Without TEMP the package's folder is made in the current folder.
    char* cwd = getcwd(nullptr, 0);
    // The package's folder then lands in the test's own folder and not wherever the tests were
    // started.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    XpsApiState* m = XPS_OpenFromMemory(bytes.data(), uint32_t(bytes.size()), nullptr);
    EXPECT_NE(m, nullptr);
    XPS_Close(m);
    // The old folder is restored before its name is freed; getcwd allocated the buffer because it
    // was given a null pointer.
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);
    // A variable that was not set before stays unset, as opposed to being set to an empty string.
    if (old) setenv("TEMP", saved.c_str(), 1);
}

TEST(ApiStandalone, ConvertFpageRendersOneMarkupFile) {
    // These tests do not use the Api fixture, so they start and end the interface themselves.
    ASSERT_EQ(XPS_Start(), 1);
    TempDir dir("xps_fpage");
    const std::string page = dir.Write("page.fpage", pkgfix::PageMarkup(Solid("30", "20", "#FF0000FF")));
    const std::string broken = dir.Write("broken.fpage", "<FixedPage Width=\"30\" Height=\"20\"><Path");
    const OutputFormat png = api::Format(XPS_OUTPUT_PNG, 96);
    // A markup file holds no sequence, so its page takes number 1 and one%d.png becomes one1.png.
    EXPECT_EQ(XPS_ConvertFpage(page.c_str(), (dir / "one%d.png").c_str(), nullptr, nullptr, &png), 1);
    EXPECT_TRUE(support::Exists(dir / "one1.png"));
    EXPECT_EQ(XPS_ConvertFpage(broken.c_str(), (dir / "two%d.png").c_str(), nullptr, nullptr, &png), 0);
    EXPECT_EQ(XPS_ConvertFpage((dir / "absent.fpage").c_str(), nullptr, nullptr, nullptr, &png), 0);
    // The page itself is sound, as the first conversion showed, so the refusal comes from the
    // pattern.
    EXPECT_EQ(XPS_ConvertFpage(page.c_str(), "%s", nullptr, nullptr, &png), 0);
    static const _XGE_MATRIX_REAL singular = {0, 0, 0, 0, 0, 0};
    OutputFormat bad = png;
    bad.matrix = &singular;
    // Here too the page is sound and the matrix is at fault: with all entries zero, its
    // determinant is 0.
    EXPECT_EQ(XPS_ConvertFpage(page.c_str(), nullptr, nullptr, nullptr, &bad), 0);
    XPS_End();
}

TEST(ApiStandalone, StartCountsAndTheTemporaryFolderIsSetOnce) {
    XPS_End();  // without a matching start: nothing
    // The surplus XPS_End before this must not leave the count below zero, or this start would not
    // take effect.
    EXPECT_EQ(XPS_Start(), 1);
    EXPECT_EQ(XPS_Start(), 1);
    XPS_End();
    XPS_End();
    TempDir dir("xps_tempdir");
    // The slash is needed because "tmp" is appended to the string as it stands.
    const std::string base = dir.path() + "/";
    EXPECT_EQ(XPS_SetTempDirectory(nullptr), 0);
    ASSERT_EQ(XPS_SetTempDirectory(base.c_str()), 1);
    // A second folder is refused and the first stays in force, as the open below shows.
    EXPECT_EQ(XPS_SetTempDirectory("/elsewhere/"), 0);
    ASSERT_TRUE(ThreeAndOne().Write(dir / "book.xps"));
    // No folder is passed, so the package has to use the one set for the process.
    XpsApiState* h = XPS_Open((dir / "book.xps").c_str(), nullptr);
    ASSERT_NE(h, nullptr);
    // The package's folder is made inside "<base>tmp".
    EXPECT_TRUE(support::Exists(base + "tmp"));
    // Looked at while the handle is open, because the package's folder lasts no longer than the
    // handle.
    EXPECT_NE(support::Output("ls '" + base + "tmp'"), "");
    XPS_Close(h);
    // Closing removes what the package put into tmp.
    EXPECT_EQ(support::Output("ls '" + base + "tmp'"), "");
}

}  // namespace
