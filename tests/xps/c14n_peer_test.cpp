// Seeded random documents canonicalised by us and by `xmllint --c14n`. The
// documents keep to what both forms share: attributes without namespaces, a
// namespace declaration only alone on the root, processing instructions with
// data inside the root. Comments go only into our copy, since xmllint keeps them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sign/XpsCanonicalize.h"
#include "support/support.h"

namespace {

// Linear congruential step on 32 bits, where unsigned overflow simply wraps. The low eight bits,
// which repeat soonest, are shifted out before the remainder is taken. From seed 1 the state
// becomes 1103527590, the shift leaves 4310654 and Next(2) gives 0, so document 1 has no XML
// declaration. n must not be zero.
struct Random {
    uint32_t s;
    uint32_t Next(uint32_t n) {
        s = s * 1103515245u + 12345u;
        return (s >> 8) % n;
    }
};

// The two strings may differ only in comments, so shared text goes through Add and a comment is
// appended to ours directly.
struct Doc {
    std::string ours;  // with comments
    std::string peer;  // the same without comments
    void Add(const std::string& text) {
        ours += text;
        peer += text;
    }
};

// The literal 8, 11 and 13 passed to Next in Element are the sizes of these three tables. Change a
// number together with its table, or the index runs past the end or never reaches the new last
// entry.
const char* kNames[] = {"a", "B", "Path", "Canvas", "x1", "z-z", "r.q", "\xc3\xa9l"};
const char* kTexts[] = {"plain", "a&amp;b", "&lt;tag&gt;", "q\"uote'", "cr&#13;here", "line\r\nbreak", " ",
                        "\xe2\x82\xac uro", "<![CDATA[<&>]]>", "&#x9;tab", ">"};
const char* kValues[] = {"1",         "a b",  "x&amp;y", "&lt;", ">",        "&quot;q",      "'s",
                         "t&#9;ab",   "n&#10;l", "c&#13;r", "lit\ttab", "lit\nline", "\xc3\xbc"};

void Element(Random& r, Doc& d, int depth) {
    const std::string name = kNames[r.Next(8)];
    std::string tag = "<" + name;
    // Distinct attribute names in a shuffled order.
    std::vector<std::string> attrs = {"b", "a", "Ab", "A", "id", "zeta", "Z9"};
    const uint32_t count = r.Next(5);
    // Partial Fisher-Yates shuffle: slot i swaps with a slot from i onwards, so a name already
    // used cannot come up twice in one tag. At most four of the seven names are taken, so the
    // range given to Next stays at four or more.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t j = i + r.Next(static_cast<uint32_t>(attrs.size()) - i);
        std::swap(attrs[i], attrs[j]);
        tag += " " + attrs[i] + (r.Next(2) ? "=\"" : "= \"") + kValues[r.Next(13)] + "\"";
    }
    // The recursion ends here at the latest at depth 5, whatever the random numbers say.
    if (depth > 4 || r.Next(4) == 0) {
        d.Add(tag + "/>");
        return;
    }
    d.Add(tag + ">");
    const uint32_t children = r.Next(5);
    for (uint32_t i = 0; i < children; ++i) {
        switch (r.Next(5)) {
            case 0: d.Add(kTexts[r.Next(11)]); break;
            case 1: d.ours += "<!-- note " + std::to_string(i) + " -->"; break;
            case 2: d.Add("<?app do " + std::to_string(i) + "?>"); break;
            default: Element(r, d, depth + 1); break;
        }
    }
    d.Add("</" + name + ">");
}

Doc Generate(uint32_t seed) {
    Random r{seed};
    Doc d;
    if (r.Next(2)) d.Add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    d.Add(r.Next(2) ? "<root xmlns=\"http://example.com/ns\">" : "<root>");
    Element(r, d, 0);
    Element(r, d, 0);
    d.Add("</root>");
    return d;
}

bool Collect(const char* text, int length, void* user) {
    static_cast<std::string*>(user)->append(text, length < 0 ? std::strlen(text) : size_t(length));
    return true;
}

// Neither failure string can equal canonical XML, so a missing tool or a refused document shows up
// as a mismatch in the caller's comparison.
std::string Xmllint(const std::string& xml) {
    const support::TempDir dir("xps_c14n");
    const std::string path = dir / "in.xml";
    if (!support::WriteFile(path, xml)) return "NO FILE";
    int code = -1;
    std::string out = support::Output("xmllint --c14n '" + path + "'", &code);
    if (code != 0) out = "XMLLINT FAILED";
    return out;
}

TEST(CanonicalizePeer, GeneratedDocumentsMatchXmllint) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        const Doc d = Generate(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + d.ours);
        std::string ours;
        void* c = XPS_CanonicalizeInit(Collect, &ours);
        ASSERT_TRUE(c);
        // Uneven pieces, as a part arrives from a byte source.
        size_t at = 0;
        // Piece sizes stay between 1 and 61, so the loop always advances. Seed 1 gives 2, 7, 22,
        // 6, 19 and so on, which lets cuts fall inside tags, entities and UTF-8 sequences.
        for (size_t piece = seed % 13 + 1; at < d.ours.size(); piece = piece * 3 % 61 + 1) {
            const size_t n = std::min(piece, d.ours.size() - at);
            ASSERT_EQ(XPS_CanonicalizeBuffer(c, d.ours.data() + at, static_cast<int>(n), 0), 1);
            at += n;
        }
        // The end of the document is announced by a call of its own without data.
        ASSERT_EQ(XPS_CanonicalizeBuffer(c, nullptr, 0, 1), 1);
        XPS_CanonicalizeEnd(c);
        EXPECT_EQ(ours, Xmllint(d.peer));
    }
}

}  // namespace
