/*
 * Checks the streaming canonicaliser against fixed input and output pairs and against malformed
 * documents. Canonical drives one handle through init, buffer calls and end, while Collect appends
 * each piece of output to a string. The pairs run once in a single piece and once byte by byte, so
 * parser state carried between calls is covered too. The error test also uses a handle directly to
 * see what happens after a failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sign/XpsCanonicalize.h"

namespace {

// A negative length marks text as null-terminated; otherwise exactly length bytes are taken.
bool Collect(const char* text, int length, void* user) {
    auto* out = static_cast<std::string*>(user);
    if (length < 0)
        out->append(text);
    else
        out->append(text, size_t(length));
    return true;
}

// Canonical form of xml fed in pieces of `piece` bytes; "ERROR" when refused.
std::string Canonical(const std::string& xml, size_t piece = 0) {
    std::string out;
    void* c = XPS_CanonicalizeInit(Collect, &out);
    if (!c) return "NO HANDLE";
    bool ok = true;
    // Zero means the whole document in one piece. An empty document gets size 1, since a step of
    // zero would never advance.
    if (!piece) piece = xml.size() ? xml.size() : 1;
    for (size_t at = 0; ok; at += piece) {
        const size_t n = at < xml.size() ? std::min(piece, xml.size() - at) : 0;
        // The end flag travels with the last data. Five bytes in pieces of two go as 2, 2 and 1,
        // with the flag on the third call; an empty document makes one call with no bytes and the
        // flag set.
        const bool last = at + n >= xml.size();
        ok = XPS_CanonicalizeBuffer(c, xml.data() + at, static_cast<int>(n), last) == 1;
        if (last) break;
    }
    XPS_CanonicalizeEnd(c);
    // Output collected before an error is dropped, so a partial result cannot pass for a canonical
    // form.
    return ok ? out : "ERROR";
}

TEST(Canonicalize, Forms) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"<r b=\"2\" a=\"1\"/>", "<r a=\"1\" b=\"2\"></r>"},
        {"<r B=\"x\" a=\"y\" Ab=\"z\" A=\"w\"/>", "<r A=\"w\" Ab=\"z\" B=\"x\" a=\"y\"></r>"},
        {"<r>a&#13;b</r>", "<r>a&#xD;b</r>"},
        {"<r a=\"x>y\"/>", "<r a=\"x>y\"></r>"},
        {"<r a=\"&#9;&#10;&#13;&quot;&amp;&lt;'\"/>", "<r a=\"&#x9;&#xA;&#xD;&quot;&amp;&lt;'\"></r>"},
        {"<r>&amp;&lt;&gt;\"'<![CDATA[<&>]]></r>", "<r>&amp;&lt;&gt;\"'&lt;&amp;&gt;</r>"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r>\n<!-- note --><r><!--x--><?go now?></r>",
         "<r><?go now?></r>"},
        {"<r>line\r\nnext</r>", "<r>line\nnext</r>"},
        {"<Relationships xmlns=\"http://x\"><Relationship Target=\"/a\" Id=\"R1\"/></Relationships>",
         "<Relationships xmlns=\"http://x\"><Relationship Id=\"R1\" Target=\"/a\"></Relationship></Relationships>"},
        {"<r a=\"tab\there\"/>", "<r a=\"tab here\"></r>"},
        {"<r>\xc3\xa9\xe2\x82\xac</r>", "<r>\xc3\xa9\xe2\x82\xac</r>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Canonical(c.in), c.out) << c.in;
        // Byte-wise feeding gives the same output.
        EXPECT_EQ(Canonical(c.in, 1), c.out) << c.in;
    }
}

// The four documents have a mismatched end tag, an unclosed root, no content at all and a second
// root element.
TEST(Canonicalize, ErrorsAreSticky) {
    EXPECT_EQ(Canonical("<r><a></r>"), "ERROR");
    EXPECT_EQ(Canonical("<r>"), "ERROR");
    EXPECT_EQ(Canonical(""), "ERROR");
    EXPECT_EQ(Canonical("<r/><s/>"), "ERROR");

    std::string out;
    void* c = XPS_CanonicalizeInit(Collect, &out);
    ASSERT_TRUE(c);
    EXPECT_EQ(XPS_CanonicalizeBuffer(c, "<r>", 3, 0), 1);
    EXPECT_EQ(XPS_CanonicalizeBuffer(c, "</x>", 4, 0), 0);
    // Well-formed input after the error is still refused.
    EXPECT_EQ(XPS_CanonicalizeBuffer(c, "</r>", 4, 1), 0);
    // The failed handle still has to be ended; ending a null handle must do nothing.
    XPS_CanonicalizeEnd(c);
    XPS_CanonicalizeEnd(nullptr);
    EXPECT_EQ(XPS_CanonicalizeInit(nullptr, nullptr), nullptr);
    EXPECT_EQ(XPS_CanonicalizeBuffer(nullptr, "<r/>", 4, 1), 0);
}

}  // namespace
