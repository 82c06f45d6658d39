/*
 * Exercises the signature code from parsing to writing. Signature parts held in memory are parsed
 * into a Signer, whose references are then listed, looked up by part name and checked against
 * digests. Digests of plain bytes and of canonicalised XML are compared with ones computed
 * directly through SHA1, and written Reference elements are parsed back and verified. The last
 * test feeds unusable certificates and checks how much input was consumed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/XGE_UriSource.h"
#include "sign/SHA1.h"
#include "sign/Signer.h"
#include "sign/XpsCanonicalize.h"

namespace {

const char kPage[] = "/Documents/1/Pages/1.fpage";
const char kPageType[] = "application/vnd.ms-package.xps-fixedpage+xml";

// strdup must not be given null, so null is passed through.
char* Dup(const char* s) { return s ? strdup(s) : nullptr; }

// The strings are fresh heap copies that the test does not free; they are left to the Signer.
std::unique_ptr<Signer> NewSigner() {
    return std::make_unique<Signer>(Dup("Signer One"), Dup("/cert.cer"), Dup("/sig.psdsxs"));
}

// The source lives only for this call, so whatever the tests ask later has to come from what the
// Signer stored.
int Parse(Signer& s, const std::string& xml) {
    Memory_UriSource src(xml.data(), static_cast<uint32_t>(xml.size()));
    return s.ParseSigInfo(&src);
}

// A pretty-printed signature part: references inside SignedInfo digest the
// package object; the manifest's references digest parts.
std::string SignaturePart(const std::string& id, int extraReferences) {
    std::string x =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<Signature Id=\"" + id + "\" xmlns=\"http://www.w3.org/2000/09/xmldsig#\">\n"
        "  <SignedInfo>\n"
        "    <Reference URI=\"#idPackageObject\" Type=\"http://www.w3.org/2000/09/xmldsig#Object\">\n"
        "      <DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\" />\n"
        "      <DigestValue>AAAA</DigestValue>\n"
        "    </Reference>\n"
        "  </SignedInfo>\n"
        "  <SignatureValue>c2ln\nbmVk</SignatureValue>\n"
        "  <Object Id=\"idPackageObject\">\n"
        "    <Manifest>\n"
        "      <Reference URI=\"/Documents/1/Pages/1.fpage?ContentType=application/vnd.ms-package.xps-fixedpage+xml\">\n"
        "        <DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\" />\n"
        "        <DigestValue>qZk+NkcGgWq6PiVxeFDCbJzQ2J0=</DigestValue>\n"
        "      </Reference>\n"
        "      <Reference URI=\"/Resources/a.png\"><DigestMethod Algorithm=\"urn:other\"/></Reference>\n";
    // Each extra reference has a digest derived from its index, so /Extra/17.xml carries "17=" and
    // a mix-up between references would be noticed.
    for (int i = 0; i < extraReferences; ++i)
        x += "      <Reference URI=\"/Extra/" + std::to_string(i) + ".xml\"><DigestValue>" + std::to_string(i) +
             "=</DigestValue></Reference>\n";
    x += "    </Manifest>\n"
         "    <SignatureProperties><SignatureProperty><SignatureTime>\n"
         "      <Format>YYYY-MM-DDThh:mm:ss.sTZD</Format>\n"
         "      <Value>2026-12-31T04:00:00.0Z</Value>\n"
         "    </SignatureTime></SignatureProperty></SignatureProperties>\n"
         "  </Object>\n"
         "</Signature>\n";
    return x;
}

// Follows one part through every accessor, then through the lookup and the digest check.
TEST(Signer, ReadsASignaturePart) {
    auto s = NewSigner();
    ASSERT_EQ(Parse(*s, SignaturePart("SignatureId", 0)), 1);
    EXPECT_STREQ(s->SignatureId(), "SignatureId");
    EXPECT_STREQ(s->SignedInfoDigest(), "AAAA");
    // The line break inside the value is kept as it was written.
    EXPECT_STREQ(s->SignatureValue(), "c2ln\nbmVk");
    EXPECT_STREQ(s->SignatureTime(), "2026-12-31T04:00:00.0Z");
    EXPECT_STREQ(s->SignerName(), "Signer One");
    EXPECT_STREQ(s->CertificatePart(), "/cert.cer");
    EXPECT_STREQ(s->SignaturePart(), "/sig.psdsxs");

    std::vector<std::string> uris;
    // Null asks for the first reference and each result is passed back to get the next, in
    // document order, until null ends the walk.
    for (XpsSignedReference* r = s->GetNextSignedPart(nullptr); r; r = s->GetNextSignedPart(r)) uris.push_back(r->uri);
    EXPECT_EQ(uris, (std::vector<std::string>{"#idPackageObject", std::string(kPage) + "?ContentType=" + kPageType,
                                              "/Resources/a.png"}));
    // The SignedInfo reference's digest went to the signed-info digest.
    EXPECT_EQ(s->GetNextSignedPart(nullptr)->digestValue, nullptr);

    // The lookup takes the bare part name, although the stored URI goes on with "?ContentType=".
    XpsSignedReference* page = s->FindSignedPart(kPage);
    ASSERT_TRUE(page);
    EXPECT_STREQ(page->digestMethod, "http://www.w3.org/2000/09/xmldsig#sha1");
    EXPECT_STREQ(page->digestValue, "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
    EXPECT_STREQ(s->FindSignedPart("/Resources/a.png")->digestMethod, "urn:other");
    EXPECT_EQ(s->FindSignedPart(nullptr), nullptr);

    // The result is 1 for a matching digest, 3 when the part is referenced but its digest differs
    // or is absent, and 0 when no reference names the part.
    EXPECT_EQ(s->VerifyDigest(kPage, "qZk+NkcGgWq6PiVxeFDCbJzQ2J0="), 1);
    EXPECT_EQ(s->VerifyDigest(kPage, "2jmj7l5rSw0yVb/vlWAYkK/YBwk="), 3);
    EXPECT_EQ(s->VerifyDigest("/Resources/a.png", "x"), 3);  // no digest value
    EXPECT_EQ(s->VerifyDigest("/Documents/2/Pages/1.fpage", "x"), 0);
    EXPECT_EQ(s->VerifyDigest(nullptr, "x"), 0);
}

// A leading _xHHHH escape is decoded, so "_x0031_" becomes "1"; the closing underscore may be
// absent, as in "_x0039". Escapes with too few digits stay as text. The stored id is cut to 37
// characters: the decoded "2" and 36 of the 50 letters.
TEST(Signer, SignatureIds) {
    struct Case {
        std::string id, stored;
    } cases[] = {
        {"_x0031_SignatureId", "1SignatureId"},
        {"_x00", "_x00"},
        {"_x003", "_x003"},
        {"_x0039", "9"},
        {"_x0032_" + std::string(50, 'k'), "2" + std::string(36, 'k')},
        {"Plain", "Plain"},
    };
    for (const Case& c : cases) {
        auto s = NewSigner();
        ASSERT_EQ(Parse(*s, "<Signature Id=\"" + c.id + "\"/>"), 1);
        EXPECT_EQ(std::string(s->SignatureId()), c.stored) << c.id;
    }
}

TEST(Signer, ManyReferencesAndBrokenParts) {
    auto s = NewSigner();
    // Large enough to cross several read blocks.
    const std::string big = SignaturePart("S", 300);
    // Guards the test itself: if the part shrank, it would no longer span several blocks.
    ASSERT_GT(big.size(), 3 * 4096u);
    ASSERT_EQ(Parse(*s, big), 1);
    int n = 0;
    for (XpsSignedReference* r = s->GetNextSignedPart(nullptr); r; r = s->GetNextSignedPart(r)) ++n;
    // The 300 extra references, two fixed ones in the manifest and one in SignedInfo.
    EXPECT_EQ(n, 303);
    EXPECT_EQ(s->VerifyDigest("/Extra/299.xml", "299="), 1);
    EXPECT_EQ(s->VerifyDigest("/Extra/17.xml", "17="), 1);
    EXPECT_STREQ(s->SignatureTime(), "2026-12-31T04:00:00.0Z");

    // What was read before the error stays.
    auto broken = NewSigner();
    std::string cut = SignaturePart("S", 0);
    // The cut falls after the last reference and before the signature time. The closing tag then
    // does not match <Oops>, so parsing fails with the references read and the time still null.
    cut = cut.substr(0, cut.find("<SignatureProperties>")) + "<Oops></Manifest>";
    EXPECT_EQ(Parse(*broken, cut), 0);
    EXPECT_EQ(broken->VerifyDigest(kPage, "qZk+NkcGgWq6PiVxeFDCbJzQ2J0="), 1);
    EXPECT_EQ(broken->SignatureTime(), nullptr);

    EXPECT_EQ(NewSigner()->ParseSigInfo(nullptr), 0);
    EXPECT_EQ(Parse(*NewSigner(), ""), 0);
    // No references at all.
    auto empty = NewSigner();
    // A DigestValue outside any Reference does not create one, and the parse still succeeds.
    ASSERT_EQ(Parse(*empty, "<Signature><DigestValue>x</DigestValue></Signature>"), 1);
    EXPECT_EQ(empty->GetNextSignedPart(nullptr), nullptr);
    EXPECT_EQ(empty->VerifyDigest(kPage, "x"), 0);
    // Construction and destruction must both cope with null strings.
    Signer bare(nullptr, nullptr, nullptr);
}

// Hashes the whole string in one Input call, giving an expected value that does not depend on how
// the tested functions split their reading.
std::string Sha1Base64(const std::string& bytes) {
    SHA1 s;
    s.Input(bytes.data(), static_cast<unsigned int>(bytes.size()));
    char out[29];
    s.Base64(out);
    return out;
}

TEST(Digests, PartsAsBytes) {
    char out[29];
    // A source without bytes is valid input and gives the digest of the empty message, unlike a
    // null source, which gives 0.
    Memory_UriSource empty(nullptr, 0);
    ASSERT_EQ(CalculateSha1Digest(&empty, out), 1);
    EXPECT_STREQ(out, "2jmj7l5rSw0yVb/vlWAYkK/YBwk=");
    // Sizes around the read block.
    for (size_t n : {size_t(1), size_t(8191), size_t(8192), size_t(8193), size_t(16384), size_t(100000)}) {
        std::string bytes(n, '\0');
        // i * 31 alone repeats every 256 bytes, which would make all blocks alike. The added i >>
        // 9 raises the bytes by 16 from one 8192-byte block to the next, so a swapped or repeated
        // block changes the digest.
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 31 + (i >> 9));
        Memory_UriSource src(bytes.data(), static_cast<uint32_t>(n));
        ASSERT_EQ(CalculateSha1Digest(&src, out), 1);
        EXPECT_EQ(out, Sha1Base64(bytes)) << n;
        char mem[29];
        ASSERT_EQ(CalculateSha1Digest(reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<unsigned int>(n), mem),
                  1);
        EXPECT_STREQ(mem, out);
    }
    // The cast selects the overload that takes a source, since a plain null would not say which
    // pointer type is meant.
    EXPECT_EQ(CalculateSha1Digest(static_cast<XGE_UriSource*>(nullptr), out), 0);
    EXPECT_EQ(CalculateSha1Digest(&empty, nullptr), 0);
    EXPECT_EQ(CalculateSha1Digest(nullptr, 3, out), 0);
}

TEST(Digests, XmlPartsAfterCanonicalisation) {
    // Two spellings of one document digest alike.
    const std::string a = "<?xml version=\"1.0\"?>\r\n<r b=\"2\" a='1'><!-- x --><e/>t&gt;</r>";
    const std::string b = "<r a=\"1\" b=\"2\"><e></e>t></r>";
    char da[29], db[29];
    Memory_UriSource sa(a.data(), static_cast<uint32_t>(a.size())), sb(b.data(), static_cast<uint32_t>(b.size()));
    ASSERT_EQ(CalculateXmlSha1Digest(&sa, da), 1);
    ASSERT_EQ(CalculateXmlSha1Digest(&sb, db), 1);
    EXPECT_STREQ(da, db);
    // The canonical form drops the declaration and the comment, sorts the attributes, uses double
    // quotes, writes <e/> as a tag pair and escapes the bare > in text.
    EXPECT_EQ(std::string(da), Sha1Base64("<r a=\"1\" b=\"2\"><e></e>t&gt;</r>"));

    // Several read blocks, one of them exactly at the end of the text.
    std::string big = "<r>";
    while (big.size() + 10 <= 2 * 2048 - 4) big += "<i a=\"1\"/>";
    // The loop stops at 3 + 408 * 10 = 4083 characters. Nine spaces fill up to 4092, so the four
    // of </r> end exactly at 4096.
    big.resize(2 * 2048 - 4, ' ');
    big += "</r>";
    ASSERT_EQ(big.size(), 2 * 2048u);
    std::string canonical;
    // The callback gets &canonical back as u and collects the output piece by piece. Passing the
    // text as a single buffer gives an expected result free of block boundaries.
    void* c = XPS_CanonicalizeInit(
        [](const char* t, int n, void* u) {
            static_cast<std::string*>(u)->append(t, size_t(n));
            return true;
        },
        &canonical);
    ASSERT_EQ(XPS_CanonicalizeBuffer(c, big.data(), static_cast<int>(big.size()), 1), 1);
    XPS_CanonicalizeEnd(c);
    Memory_UriSource sbig(big.data(), static_cast<uint32_t>(big.size()));
    char dbig[29];
    ASSERT_EQ(CalculateXmlSha1Digest(&sbig, dbig), 1);
    EXPECT_EQ(std::string(dbig), Sha1Base64(canonical));

    // Markup that is not well formed has no digest.
    const std::string bad = "<r><x></r>";
    // The end tag </r> arrives while <x> is still open.
    Memory_UriSource sbad(bad.data(), static_cast<uint32_t>(bad.size()));
    EXPECT_EQ(CalculateXmlSha1Digest(&sbad, da), 0);
    EXPECT_EQ(CalculateXmlSha1Digest(nullptr, da), 0);
    EXPECT_EQ(CalculateXmlSha1Digest(&sb, nullptr), 0);

    SHA1 sha;
    // A length of -1 means that the text runs to its closing zero, so the digest is that of "abc".
    EXPECT_TRUE(C14NWriteCallback("abc", -1, &sha));
    char out[29];
    sha.Base64(out);
    EXPECT_STREQ(out, "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
}

// Returns what AddReferenceDigest wrote and stores its return value in *result, which stays
// untouched if no temporary file can be made.
std::string Written(const char* uri, const char* type, const char* digest, const char* transforms, int* result) {
    FILE* f = tmpfile();
    if (!f) return "NO FILE";
    *result = AddReferenceDigest(f, uri, type, digest, transforms);
    std::string text;
    std::rewind(f);
    // An int keeps EOF distinct from a byte of value 0xFF.
    int ch;
    while ((ch = std::fgetc(f)) != EOF) text += static_cast<char>(ch);
    std::fclose(f);
    return text;
}

TEST(Digests, ReferenceWriterReadsBack) {
    int r = 0;
    const std::string ref = Written(kPage, kPageType, "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=", nullptr, &r);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(ref, std::string("<Reference URI=\"") + kPage + "?ContentType=" + kPageType +
                       "\">  <DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
                       "  <DigestValue>qZk+NkcGgWq6PiVxeFDCbJzQ2J0=</DigestValue></Reference>");
    const char* transforms = "<Transforms><Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>";
    // The ampersand in the name must be written so that the parser gives it back; the check for
    // "/a&b.xml" further down depends on it.
    const std::string withTransforms = Written("/a&b.xml", "text/xml", "2jmj7l5rSw0yVb/vlWAYkK/YBwk=", transforms, &r);
    ASSERT_EQ(r, 1);
    // The transforms are copied in unchanged, between the start tag and DigestMethod.
    EXPECT_NE(withTransforms.find(std::string("\">") + transforms + "  <DigestMethod"), std::string::npos);

    // Written references parse back into a signer that verifies them.
    auto s = NewSigner();
    ASSERT_EQ(Parse(*s, "<Signature><Object><Manifest>\n" + ref + "\n" + withTransforms + "\n</Manifest></Object></Signature>"), 1);
    EXPECT_EQ(s->VerifyDigest(kPage, "qZk+NkcGgWq6PiVxeFDCbJzQ2J0="), 1);
    EXPECT_EQ(s->VerifyDigest("/a&b.xml", "2jmj7l5rSw0yVb/vlWAYkK/YBwk="), 1);

    FILE* f = tmpfile();
    ASSERT_TRUE(f);
    EXPECT_EQ(AddReferenceDigest(nullptr, kPage, kPageType, "d", nullptr), 0);
    EXPECT_EQ(AddReferenceDigest(f, nullptr, kPageType, "d", nullptr), 0);
    EXPECT_EQ(AddReferenceDigest(f, kPage, nullptr, "d", nullptr), 0);
    EXPECT_EQ(AddReferenceDigest(f, kPage, kPageType, nullptr, nullptr), 0);
    // The refused calls must not leave half an element behind, so the file is still at position 0.
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
}

// The result is 0 for this input, yet the source and the file must both be read to their end at
// 10000 bytes.
TEST(Certificates, ExportsReadTheWholeInput) {
    const std::string bytes(10000, 'c');
    Memory_UriSource src(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(XPS_CertificateFromUri(&src), 0);
    EXPECT_EQ(src.GetPosition(), bytes.size());
    FILE* f = tmpfile();
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Writing left the position at the end, where the reader would find nothing.
    std::rewind(f);
    EXPECT_EQ(XPS_CertificateFromFile(f), 0);
    EXPECT_EQ(std::ftell(f), 10000);
    std::fclose(f);
    // The cast chooses between the overloads for an open file and for a path.
    EXPECT_EQ(XPS_CertificateFromFile(static_cast<FILE*>(nullptr)), 0);
    EXPECT_EQ(XPS_CertificateFromFile("/nonexistent/cert.cer"), 0);
    EXPECT_EQ(XPS_CertificateFromUri(nullptr), 0);
    // Three bytes cannot hold a certificate, so the parser must return null and not a partly
    // filled record.
    Memory_UriSource garbage("\x30\x05\x02", 3);
    EXPECT_EQ(ParseCertData(&garbage), nullptr);
    EXPECT_EQ(ParseCertData(nullptr), nullptr);
}

}  // namespace
