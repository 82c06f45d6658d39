// The reader's text parts without a book: URI map entries and the Grid.Row
// rewrite, page ranges and the page block cut, and the UTF-8 / UTF-16
// conversions of the JNI layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BookText.h"
#include "JniText.h"

namespace {

using reader::CutPageBlock;
using reader::ParsePageRanges;
using reader::ParseUriEntries;
using reader::RewriteGridRows;

std::vector<std::string> Entries(const std::string& text) {
    return ParseUriEntries(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(UriMap, EntriesInDocumentOrder) {
    struct Case {
        std::string text;
        std::vector<std::string> want;
    } cases[] = {
        {"<ArrayOfString><string>a</string><string>b</string>\n<string>c</string></ArrayOfString>", {"a", "b", "c"}},
        // Taken byte for byte, with no unescaping.
        {"<string>/R/x&amp;y.png</string>", {"/R/x&amp;y.png"}},
        // An empty pair is an empty entry and swallows nothing.
        {"<string></string><string>b</string>", {"", "b"}},
        // An entry without its closing text ends the list.
        {"<string>a</string><string>b", {"a"}},
        // The text ends at its first zero byte.
        {std::string("<string>a</string>\0<string>b</string>", 37), {"a"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Entries(c.text), c.want) << c.text;
}

TEST(UriMap, ManyEntriesAllKept) {
    std::string text;
    for (int i = 0; i < 250; ++i) text += "<string>/Resources/" + std::to_string(i) + ".png</string>";
    const auto e = Entries(text);
    ASSERT_EQ(e.size(), 250u);
    EXPECT_EQ(e[0], "/Resources/0.png");
    EXPECT_EQ(e[200], "/Resources/200.png");
    EXPECT_EQ(e[249], "/Resources/249.png");
}

struct Rewrite {
    bool ok;
    std::string out;
};

Rewrite Rewritten(const std::string& page, const std::vector<std::string>& uris = {"a", "b", "c"}) {
    std::vector<uint8_t> out;
    const bool ok = RewriteGridRows(reinterpret_cast<const uint8_t*>(page.data()), page.size(), uris, &out);
    return {ok, std::string(out.begin(), out.end())};
}

TEST(UriMap, GridRowRewrite) {
    struct Case {
        std::string page;
        bool ok;
        std::string want;
    } cases[] = {
        {"<Path Grid.Row=\"1\" Data=\"M 0,0\"/>", true, "<Path ImageSource=\"b\" Data=\"M 0,0\"/>"},
        {"<Path Grid.Row=\"0\"/><Path Grid.Row=\"2\"/>", true, "<Path ImageSource=\"a\"/><Path ImageSource=\"c\"/>"},
        // As "%d" reads it: leading blanks, then digits up to the first non-digit.
        {"<P Grid.Row=\"  2x\" />", true, "<P ImageSource=\"c\" />"},
        {"<P Data=\"M 1,2\" />", true, "<P Data=\"M 1,2\" />"},
        // No room left for a number: not a pattern.
        {"<P Grid.Row=\"", true, "<P Grid.Row=\""},
        {"Grid.Row=\"", true, "Grid.Row=\""},
        // Failures: no number, no closing quote, overflow, outside the map.
        {"<P Grid.Row=\"\" />", false, ""},
        {"<P Grid.Row=\"x1\" />", false, ""},
        {"<P Grid.Row=\"1 />", false, ""},
        {"<P Grid.Row=\"99999999999\" />", false, ""},
        {"<P Grid.Row=\"-1\" />", false, ""},
        {"<P Grid.Row=\"3\" />", false, ""},
    };
    for (const auto& c : cases) {
        const Rewrite r = Rewritten(c.page);
        EXPECT_EQ(r.ok, c.ok) << c.page;
        if (c.ok) {
            EXPECT_EQ(r.out, c.want) << c.page;
        }
    }
}

TEST(UriMap, RewriteKeepsOtherBytesAndScales) {
    std::string page, want;
    for (int i = 0; i < 100000; ++i) {
        page += "<Path Grid.Row=\"" + std::to_string(i % 3) + "\"/>\xC3\xA9";
        want += std::string("<Path ImageSource=\"") + "abc"[i % 3] + "\"/>\xC3\xA9";
    }
    const Rewrite r = Rewritten(page);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, want);
}

TEST(PageIndex, Ranges) {
    const auto r = ParsePageRanges(
        "<Sections><PageRange Start=\"0\" End=\"9\" Source=\"a.xml\"/>"
        "<PageRange Start=\"10\" End=\"19\" Source=\"b.xml\"/></Sections>");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].path, "/Documents/1/Other/WDLR/Flow/a.xml");
    EXPECT_EQ(r[0].first, 0);
    EXPECT_EQ(r[0].last, 9);
    EXPECT_EQ(r[1].path, "/Documents/1/Other/WDLR/Flow/b.xml");
    EXPECT_EQ(r[1].first, 10);
    EXPECT_EQ(r[1].last, 19);
}

TEST(PageIndex, BadRangesSkipped) {
    const char* bad[] = {
        "<PageRange Start=\"x\" End=\"9\" Source=\"bad.xml\"/>",
        "<PageRange Start=\"-1\" End=\"9\" Source=\"bad.xml\"/>",
        "<PageRange Start=\"9\" End=\"2\" Source=\"bad.xml\"/>",
        "<PageRange Start=\"\" End=\"2\" Source=\"bad.xml\"/>",
        "<PageRange Start=\"0\" End=\"99999999999\" Source=\"bad.xml\"/>",
        "<PageRange Start=\"0\" End=\"2\" Source=\"../../bad.xml\"/>",
        "<PageRange Start=\"0\" End=\"2\" Source=\"x/../bad.xml\"/>",
    };
    for (const char* b : bad) {
        const auto r = ParsePageRanges(std::string(b) + "<PageRange Start=\"3\" End=\"4\" Source=\"ok.xml\"/>");
        ASSERT_EQ(r.size(), 1u) << b;
        EXPECT_EQ(r[0].path, "/Documents/1/Other/WDLR/Flow/ok.xml") << b;
    }
    // An incomplete range ends the list.
    EXPECT_TRUE(ParsePageRanges("<PageRange Start=\"0\" End=\"1\" Source=\"a.xml").empty());
    EXPECT_TRUE(ParsePageRanges("<PageRange Start=\"0\" Source=\"a.xml\"/>").empty());
}

TEST(PageIndex, FiftyThousandRanges) {
    std::string text;
    for (int i = 0; i < 50000; ++i)
        text += "<PageRange Start=\"" + std::to_string(i) + "\" End=\"" + std::to_string(i) + "\" Source=\"p" +
                std::to_string(i) + ".xml\"/>";
    const auto r = ParsePageRanges(text);
    ASSERT_EQ(r.size(), 50000u);
    EXPECT_EQ(r[49999].path, "/Documents/1/Other/WDLR/Flow/p49999.xml");
}

TEST(PageIndex, Cut) {
    struct Case {
        std::string text;
        int page;
        bool ok;
        std::string want;
    } cases[] = {
        {"<Pages><Page PageIndex=\"3\" /></Pages>", 3, true, "<Page PageIndex=\"3\" />"},
        // Self-closing with a further attribute.
        {"<Page PageIndex=\"3\" Column=\"2\" Title=\"x\"/><Page PageIndex=\"4\">z</Page>", 3, true,
         "<Page PageIndex=\"3\" Column=\"2\" Title=\"x\"/>"},
        // A short self-closing child does not end the element.
        {"<Page PageIndex=\"5\"><a/><b>t</b></Page>", 5, true, "<Page PageIndex=\"5\"><a/><b>t</b></Page>"},
        // ">" and "/>" inside quoted values.
        {"<Page PageIndex=\"6\" T=\"a/>b\" U='>'>x</Page>", 6, true, "<Page PageIndex=\"6\" T=\"a/>b\" U='>'>x</Page>"},
        // Page 3 is not page 30 or 31.
        {"<Page PageIndex=\"30\"/><Page PageIndex=\"31\"/><Page PageIndex=\"3\">t</Page>", 3, true,
         "<Page PageIndex=\"3\">t</Page>"},
        {"<Page PageIndex=\"30\"/>", 3, false, ""},
        {"<Page PageIndex=\"3\">no end", 3, false, ""},
        {"<Page PageIndex=\"3\" T=\"unterminated>", 3, false, ""},
        {"<Page PageIndex=\"3\"", 3, false, ""},
        {"<Page PageIndex=\"-1\"/>", -1, true, "<Page PageIndex=\"-1\"/>"},
    };
    for (const auto& c : cases) {
        std::string block;
        EXPECT_EQ(CutPageBlock(c.text, c.page, &block), c.ok) << c.text;
        EXPECT_EQ(block, c.want) << c.text;
    }
}

std::u16string Units(const std::string& s) {
    const auto u = reader::Utf8ToUtf16(s.data(), s.size());
    return std::u16string(u.begin(), u.end());
}

TEST(JniText, Utf8ToUtf16) {
    EXPECT_EQ(Units("abc"), u"abc");
    EXPECT_EQ(Units("\xC3\xA9\xE2\x82\xAC"), u"\u00E9\u20AC");
    EXPECT_EQ(Units("\xF0\x9F\x98\x80"), u"\U0001F600");  // two units
    EXPECT_EQ(Units("\xF0\x9F\x98\x80").size(), 2u);
    EXPECT_EQ(Units(std::string("ab\0cd", 5)), u"ab");
    // Malformed: a stray continuation, a cut-short sequence, an overlong form,
    // an encoded surrogate, a lead byte at the end.
    EXPECT_EQ(Units("a\x80z"), u"a\uFFFDz");
    EXPECT_EQ(Units("a\xE2\x82z"), u"a\uFFFDz");
    EXPECT_EQ(Units("\xC0\xAF"), u"\uFFFD\uFFFD");
    EXPECT_EQ(Units("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(Units("a\xF0"), u"a\uFFFD");
}

TEST(JniText, Utf16ToUtf8) {
    auto conv = [](const std::u16string& s, std::string* out) {
        return reader::Utf16ToUtf8(reinterpret_cast<const jchar*>(s.data()), s.size(), out);
    };
    std::string out;
    ASSERT_TRUE(conv(u"/b\u00E9\U0001F600.xps", &out));
    EXPECT_EQ(out, "/b\xC3\xA9\xF0\x9F\x98\x80.xps");
    EXPECT_FALSE(conv(std::u16string(u"a\0b", 3), &out));
    EXPECT_FALSE(conv(u"a\xD800", &out));
    EXPECT_FALSE(conv(u"\xDC00z", &out));
}

}  // namespace
