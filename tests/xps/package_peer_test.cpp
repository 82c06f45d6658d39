// Package model against peers: gs xpswrite packages and generated ones read
// like mutool reads them, saved packages checked by unzip, zipfile and
// mutool draw, and the extraction bounds on large parts.
#include <gtest/gtest.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/XGE_UriSource.h"
#include "package/XpsFixedDocument.h"
#include "package/XpsPackage.h"
#include "sign/Signer.h"
#include "xps/package_fixture.h"
#include "xps/peer_shell.h"
#include "zip/XpsUnzipper.h"

namespace {

using pkgfix::Package;
using zipfix::TempDir;

struct Bound {
    double width, height;
};

// Page count and page sizes in points as mutool reads them; empty when it fails.
std::vector<Bound> MutoolPages(const TempDir& dir, const std::string& xps) {
    // The script prints the page count on the first line and then a width and a height for each
    // page, taken from the corners of its bounds.
    zipfix::WriteFile(dir / "pages.js",
                      zipfix::Text("var d = new Document(scriptArgs[0]); var n = d.countPages(); print(n);\n"
                                   "for (var i = 0; i < n; ++i) { var b = d.loadPage(i).bound();"
                                   " print((b[2] - b[0]) + ' ' + (b[3] - b[1])); }\n"));
    bool ok = false;
    std::istringstream in(peer::Shell("mutool run '" + (dir / "pages.js") + "' '" + xps + "' 2>/dev/null", &ok));
    std::vector<Bound> pages;
    int n = 0;
    // An empty list stands for failure. Callers assert the number of pages before using it, so a
    // mutool that is missing or rejects the package fails the test.
    if (!ok || !(in >> n)) return pages;
    for (int i = 0; i < n; ++i) {
        // Zeroed, so that a line missing from the output leaves a 0 x 0 page, which the comparison
        // reports.
        Bound b{};
        in >> b.width >> b.height;
        pages.push_back(b);
    }
    return pages;
}

// Every page of every document, as the package reads them.
void ExpectSameAsMutool(XpsPackage& pkg, const std::vector<Bound>& pages) {
    // The totals have to agree first, since k runs on across the documents and indexes pages
    // unchecked. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(pkg.getNumberPages(), int(pages.size()));
    size_t k = 0;
    for (int d = 0; d < pkg.getNumberDocuments(); ++d) {
        for (int i = 0; i < pkg.getNumberPages(d); ++i, ++k) {
            FixedPageProperties* f = pkg.getFixedPageProperties(d, i);
            ASSERT_NE(f, nullptr);
            // The package measures in 1/96 inch and mutool in points, 1/72 inch, hence 72 / 96 =
            // 0.75: a width of 400 is 300 points.
            EXPECT_NEAR(f->width * 0.75, pages[k].width, 0.01) << "page " << k;
            EXPECT_NEAR(f->height * 0.75, pages[k].height, 0.01) << "page " << k;
        }
    }
}

// A three-page PDF with an image on each page, written by python3-cairo and
// turned into XPS by gs.
std::string GsPackage(const TempDir& dir) {
    const std::string pdf = dir / "in.pdf", xps = dir / "gs.xps";
    // The loop at the end of the script makes four pages, 300, 500, 200 and 612 points wide. The
    // tests count on that number and order. Any failing step returns an empty name, which the
    // callers assert against.
    const int py = zipfix::Python(dir, R"(
import cairo
s = cairo.PDFSurface("in.pdf", 300, 400)
c = cairo.Context(s)
img = cairo.ImageSurface(cairo.FORMAT_RGB24, 32, 32)
ic = cairo.Context(img)
ic.set_source_rgb(1, 0, 0); ic.paint()
ic.set_source_rgb(0, 0, 1); ic.rectangle(0, 0, 16, 16); ic.fill()
for w, h in [(300, 400), (500, 250), (200, 200), (612, 792)]:
    s.set_size(w, h)
    c.set_source_rgb(0.2, 0.5, 0.1); c.rectangle(10, 10, w / 2, h / 3); c.fill()
    c.save(); c.translate(40, 60); c.scale(3, 3); c.set_source_surface(img, 0, 0); c.paint(); c.restore()
    c.show_page()
s.finish()
)");
    if (py != 0) return std::string();
    if (zipfix::Run("gs -q -dNOPAUSE -dBATCH -sDEVICE=xpswrite -sOutputFile='" + xps + "' '" + pdf + "'") != 0)
        return std::string();
    return xps;
}

// Renders each page to a PNG at 48 dpi and joins the file bytes, with a bar after each page, so
// comparing two results compares page count and images at once. Each call in a folder needs its
// own stem: the loop reads numbered files until one is missing and would pick up leftovers of an
// earlier, longer drawing.
std::string Draw(const TempDir& dir, const std::string& xps, const std::string& stem) {
    bool ok = false;
    peer::Shell("mutool draw -q -r 48 -o '" + (dir / stem) + "%d.png' '" + xps + "' 2>&1", &ok);
    EXPECT_TRUE(ok) << xps;
    std::string all;
    for (int i = 1;; ++i) {
        const std::string png = dir / (stem + std::to_string(i) + ".png");
        if (!zipfix::Exists(png)) break;
        zipfix::Bytes b = zipfix::ReadFile(png);
        all.append(b.begin(), b.end());
        all += '|';
    }
    return all;
}

// Two independent readers check each entry against its CRC: unzip -t by its exit code, and zipfile
// through testzip, which returns None when no entry is bad. The password is pasted between single
// quotes in a shell command and a Python literal, so it must hold no quote or backslash.
bool ZipPeersAccept(const TempDir& dir, const std::string& zip, const std::string& password = "") {
    const std::string pw = password.empty() ? "" : " -P '" + password + "'";
    if (zipfix::Run("unzip -qq -t" + pw + " '" + zip + "' > /dev/null") != 0) return false;
    const std::string py = "import zipfile, sys\nz = zipfile.ZipFile('" + zip + "')\n" +
                           (password.empty() ? "" : "z.setpassword(b'" + password + "')\n") +
                           "sys.exit(0 if z.testzip() is None else 1)\n";
    return zipfix::Python(dir, py) == 0;
}

TEST(PackagePeers, GsPackagesMatchMutool) {
    TempDir dir;
    const std::string xps = GsPackage(dir);
    ASSERT_FALSE(xps.empty());
    auto pages = MutoolPages(dir, xps);
    ASSERT_EQ(pages.size(), 4u);
    XpsPackage pkg(xps.c_str(), (dir / "tmp").c_str(), nullptr);
    ASSERT_TRUE(pkg.isOpened());
    EXPECT_EQ(pkg.getNumberDocuments(), 1);
    ExpectSameAsMutool(pkg, pages);
    // gs writes no content box: the whole page.
    FixedPageProperties* f = pkg.getFixedPageProperties(0, 1);
    // Compared exactly, because without a content box the page's own size is to be taken over and
    // not computed.
    EXPECT_EQ(f->contentWidth, f->width);
    EXPECT_EQ(f->contentHeight, f->height);
}

TEST(PackagePeers, GeneratedPackagesMatchMutool) {
    TempDir dir;
    Package p = pkgfix::Simple(3, 2);
    // The edits that follow give each page a different way to be written: a prefixed root, no
    // content box, a box of zeros that has to mean the whole page, and a relationships part whose
    // ../Resources targets resolve from Documents/3/Pages to Documents/3/Resources.
    p.targetFirst = true;
    p.documents[0].pages[0].element = "v1:FixedPage";
    p.documents[0].pages[1].contentBox = "";
    p.documents[1].pages[0].contentBox = "0,0,0,0";
    p.documents[2].pages[1].rels =
        pkgfix::Rels(pkgfix::Rel(pkgfix::kResourceType, "../Resources/f.odttf", "R1") +
                     pkgfix::Rel(pkgfix::kResourceType, "../Resources/p.hdp", "R2"));
    p.extra.push_back(zipfix::MakeEntry("Documents/3/Resources/f.odttf", zipfix::Pattern(4000), 8));
    p.extra.push_back(zipfix::MakeEntry("Documents/3/Resources/p.hdp", zipfix::Pattern(900, 3), 0));
    // Page 2 of document 2 as interleaved pieces.
    const std::string page = pkgfix::PageMarkup(p.documents[1].pages[1]);
    // The cut after 40 characters falls inside the namespace address of the root tag, so neither
    // piece parses alone. One piece is deflated and the other stored, so they must be unpacked
    // separately before they are joined.
    p.extra.push_back(zipfix::MakeEntry(Package::PageName(1, 1) + "/[0].piece", zipfix::Text(page.substr(0, 40)), 8));
    p.extra.push_back(zipfix::MakeEntry(Package::PageName(1, 1) + "/[1].last.piece", zipfix::Text(page.substr(40)), 0));
    // The piece names do not override the page in Build, so the whole page is written as well and
    // has to be erased. Stepping i back after an erase makes the loop look at the entry that moved
    // into the gap.
    zipfix::Archive a = p.Build();
    // Remove the whole part the builder wrote; the pieces stand for it.
    for (size_t i = 0; i < a.entries.size(); ++i)
        if (a.entries[i].name == Package::PageName(1, 1)) a.entries.erase(a.entries.begin() + long(i--));
    ASSERT_TRUE(zipfix::WriteFile(dir / "gen.xps", a.Build()));
    auto pages = MutoolPages(dir, dir / "gen.xps");
    ASSERT_EQ(pages.size(), 6u);
    XpsPackage pkg((dir / "gen.xps").c_str(), (dir / "tmp").c_str(), nullptr);
    ASSERT_TRUE(pkg.isOpened());
    ExpectSameAsMutool(pkg, pages);
    FixedPageProperties* zero = pkg.getFixedPageProperties(1, 0);
    EXPECT_EQ(zero->contentWidth, zero->width);
    // This page exists only as pieces, so its box 5,6,301,501 shows that the package joined them.
    EXPECT_EQ(pkg.getFixedPageProperties(1, 1)->contentX, 5.0f);
    XpsFixedPage* fonts = pkg.getSequence()->getDocument(2)->getPage(1);
    EXPECT_EQ(fonts->createResourceList(), 1);
    EXPECT_EQ(fonts->getResourceCount(), 2);
}

TEST(PackagePeers, SavedPackagesPassPeersAndRenderTheSame) {
    TempDir dir;
    const std::string xps = GsPackage(dir);
    ASSERT_FALSE(xps.empty());
    const std::string before = Draw(dir, xps, "a");
    ASSERT_FALSE(before.empty());
    {
        // The order matters: both full copies are saved before pages are removed. Pages 1 and 2,
        // counted from 0, are then taken out, which leaves those 300 and 612 points wide for
        // cut.xps. The block ends the package's life before the other tools read the files.
        XpsPackage pkg(xps.c_str(), (dir / "tmp").c_str(), nullptr);
        ASSERT_TRUE(pkg.isOpened());
        ASSERT_EQ(pkg.saveAs((dir / "saved.xps").c_str(), nullptr), 1);
        ASSERT_EQ(pkg.saveAs((dir / "locked.xps").c_str(), "s3cret"), 1);
        ASSERT_EQ(pkg.removePages(0, 1, 2), 1);
        ASSERT_EQ(pkg.saveAs((dir / "cut.xps").c_str(), nullptr), 1);
    }
    EXPECT_TRUE(ZipPeersAccept(dir, dir / "saved.xps"));
    EXPECT_TRUE(ZipPeersAccept(dir, dir / "cut.xps"));
    EXPECT_TRUE(ZipPeersAccept(dir, dir / "locked.xps", "s3cret"));
    // A wrong password has to fail, otherwise the check above would also pass for a package saved
    // without encryption.
    EXPECT_NE(zipfix::Run("unzip -qq -t -P wrong '" + (dir / "locked.xps") + "' > /dev/null 2>&1"), 0);
    // Equal bytes mean that saving changed neither the number of pages nor how they look.
    EXPECT_EQ(Draw(dir, dir / "saved.xps", "b"), before);
    auto cut = MutoolPages(dir, dir / "cut.xps");
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_NEAR(cut[0].width, 300, 0.01);
    EXPECT_NEAR(cut[1].width, 612, 0.1);

    // A page of the second document inserted into the first, the second
    // removed: the saved package has exactly those pages.
    ASSERT_TRUE(pkgfix::Simple(2, 2).Write(dir / "two.xps"));
    XpsPackage two((dir / "two.xps").c_str(), (dir / "tmp").c_str(), nullptr);
    ASSERT_TRUE(two.isOpened());
    XpsFixedDocument* doc = two.getSequence()->getDocument(0);
    // The page goes between the two of the first document but names a part below Documents/2.
    // Removing the second document afterwards must not lose that part from the save. The widths
    // follow from Simple: 400, then 400 + 10 + 1 = 411, then 401, each times 0.75.
    ASSERT_EQ(doc->insertPage(1, new XpsFixedPage(doc, "/Documents/2/Pages/2.fpage", 0)), 1);
    ASSERT_EQ(two.removeDocument(1), 1);
    ASSERT_EQ(two.saveAs((dir / "grown.xps").c_str(), nullptr), 1);
    EXPECT_TRUE(ZipPeersAccept(dir, dir / "grown.xps"));
    auto grown = MutoolPages(dir, dir / "grown.xps");
    ASSERT_EQ(grown.size(), 3u);
    EXPECT_NEAR(grown[0].width, 400 * 0.75, 0.01);
    EXPECT_NEAR(grown[1].width, 411 * 0.75, 0.01);
    EXPECT_NEAR(grown[2].width, 401 * 0.75, 0.01);
}

off_t FolderBytes(const std::string& folder) {
    bool ok = false;
    std::string out = peer::Shell("du -sb '" + folder + "' | cut -f1", &ok);
    return ok ? off_t(std::atoll(out.c_str())) : -1;
}

TEST(PackagePeers, ExtractionBounds) {
    TempDir dir;
    Package p = pkgfix::Simple(1, 1);
    // Parts of zeros, deflated once; the entries hold only the deflated bytes.
    struct Zeros {
        // Length and CRC of the zeros before compression, as a zip entry has to state them.
        uint32_t size, crc;
        zipfix::Bytes deflated;
    };
    // Feeds one block of 1 MiB again and again, so 300 MiB of zeros never stand in memory at once.
    // New input is given only when deflate has used up the last, and the loop ends when nothing is
    // left to give or to take.
    auto zeros = [](uint32_t size) {
        const zipfix::Bytes block(1u << 20, 0);
        Zeros z{size, 0, {}};
        z_stream d{};
        // Negative window bits make raw deflate data without zlib header and trailer, the form a
        // zip entry holds.
        deflateInit2(&d, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        uint8_t out[1 << 16];
        for (uint32_t left = size; left || d.avail_in;) {
            if (!d.avail_in && left) {
                const uint32_t n = left < block.size() ? left : uint32_t(block.size());
                z.crc = uint32_t(crc32(z.crc, block.data(), n));
                d.next_in = const_cast<uint8_t*>(block.data());
                d.avail_in = n;
                left -= n;
            }
            d.next_out = out;
            d.avail_out = sizeof out;
            deflate(&d, Z_NO_FLUSH);
            z.deflated.insert(z.deflated.end(), out, out + (sizeof out - d.avail_out));
        }
        // Z_FINISH returns Z_OK as long as it needs more room for output and Z_STREAM_END once the
        // stream is complete, so the last bytes may take several rounds.
        int r;
        do {
            d.next_out = out;
            d.avail_out = sizeof out;
            r = deflate(&d, Z_FINISH);
            z.deflated.insert(z.deflated.end(), out, out + (sizeof out - d.avail_out));
        } while (r == Z_OK);
        deflateEnd(&d);
        return z;
    };
    const Zeros big = zeros(300u << 20), part = zeros(200u << 20);
    auto add = [&](const std::string& name, const Zeros& z) {
        p.extra.push_back(zipfix::MakeEntry(name, {}, 8));
        // The entry only points at the deflated bytes, and the six smaller parts share one buffer.
        // Both Zeros objects must therefore outlive the call to Write.
        p.extra.back().deflated = &z.deflated;
        p.extra.back().dataSize = z.size;
        p.extra.back().dataCrc = z.crc;
    };
    add("big.bin", big);
    for (int i = 0; i < 6; ++i) add("p" + std::to_string(i) + ".bin", part);
    ASSERT_TRUE(p.Write(dir / "big.xps"));
    XpsPackage pkg((dir / "big.xps").c_str(), (dir / "tmp").c_str(), nullptr);
    ASSERT_TRUE(pkg.isOpened());
    // 300 MiB is too much for a single part, while 200 MiB is not. The refusal must leave no
    // partial file, and it must not count towards the total: with 300 MiB already used up, only
    // three of the smaller parts would still fit.
    EXPECT_EQ(pkg.extractFile("/big.bin"), 0);
    EXPECT_FALSE(zipfix::Exists(pkg.diskPath("/big.bin")));
    int extracted = 0;
    for (int i = 0; i < 6; ++i) extracted += pkg.extractFile(("/p" + std::to_string(i) + ".bin").c_str());
    // Five parts make 1,048,576,000 bytes, below 2^30 = 1,073,741,824; a sixth would make
    // 1,258,291,200.
    EXPECT_EQ(extracted, 5);  // the sixth passes 2^30 bytes in all
    EXPECT_FALSE(zipfix::Exists(pkg.diskPath("/p5.bin")));
    EXPECT_LE(FolderBytes(pkg.getTempFolder()), off_t(XpsUnzipper::kTotalCap));
}

}  // namespace

namespace {

// Signs into a temporary file and returns what was written. The rewind is needed between writing
// and reading the same stream, and closing it deletes the file.
std::string SignText(XpsPackage& pkg) {
    FILE* f = tmpfile();
    EXPECT_EQ(pkg.signDocuments(f, -1), 1);
    std::rewind(f);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

// The relationship transform in Python: chosen types, sorted by Id,
// TargetMode made explicit; canonicalised by xmllint; SHA-1 in Base64.
std::string ModelDigest(const TempDir& dir, const std::string& rels, const std::vector<std::string>& types) {
    zipfix::WriteFile(dir / "model.rels", zipfix::Text(rels));
    // Builds the inside of a Python list. The trailing comma is allowed there, but a type must not
    // contain a single quote.
    std::string list;
    for (const std::string& t : types) list += "'" + t + "',";
    // Only the chosen elements are copied, so white space between them drops out. Attribute values
    // are unescaped by the parser and escaped again by quoteattr, so &amp; in a target survives.
    // Canonical form then writes each empty element as a start and an end tag, which changes the
    // bytes that are hashed.
    const std::string py = R"(
import base64, hashlib, subprocess, xml.dom.minidom
from xml.sax.saxutils import quoteattr
types = [)" + list + R"(]
doc = xml.dom.minidom.parse('model.rels')
rels = [r for r in doc.getElementsByTagName('Relationship') if r.getAttribute('Type') in types]
rels.sort(key=lambda r: r.getAttribute('Id'))
out = '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
for r in rels:
    mode = r.getAttribute('TargetMode') or 'Internal'
    out += '<Relationship Id=%s Target=%s TargetMode=%s Type=%s/>' % (quoteattr(r.getAttribute('Id')),
        quoteattr(r.getAttribute('Target')), quoteattr(mode), quoteattr(r.getAttribute('Type')))
out += '</Relationships>'
open('model.xml', 'w').write(out)
c14n = subprocess.run(['xmllint', '--c14n', 'model.xml'], check=True, capture_output=True).stdout
open('digest.txt', 'w').write(base64.b64encode(hashlib.sha1(c14n).digest()).decode())
)";
    // Also the way out when xmllint is missing or fails, since check=True then raises an error in
    // the script.
    if (zipfix::Python(dir, py) != 0) return std::string();
    zipfix::Bytes b = zipfix::ReadFile(dir / "digest.txt");
    return std::string(b.begin(), b.end());
}

const char* kThumb = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail";

}  // namespace

TEST(PackagePeers, RelationshipDigestsMatchModel) {
    TempDir dir;
    Package p = pkgfix::Simple(1, 1);
    p.coreXml = "<cp:coreProperties xmlns:cp=\"urn:cp\"/>";
    // Document order is A0, rZ, R1, Q9. The transform has to drop A0, whose type is not chosen,
    // and sort the rest by character code to Q9, R1, rZ, with capitals before small letters. R1
    // states its TargetMode, the others leave it out, and all must end up as Internal.
    p.packageRels = pkgfix::Rels(
        pkgfix::Rel("urn:ignored", "/x.bin", "A0") + pkgfix::Rel(pkgfix::kCoreType, "/docProps/core.xml", "rZ", true) +
        "<Relationship Id=\"R1\" Type=\"" + pkgfix::kFixedRep +
        "\" TargetMode=\"Internal\" Target=\"/FixedDocumentSequence.fdseq\"/>\n  " +
        pkgfix::Rel(kThumb, "/t&amp;humb.png", "Q9"));
    // Rb stands before Ra and must be sorted after it. The print ticket has to be left out, as its
    // type is not in the list used for pages.
    p.documents[0].pages[0].rels = pkgfix::Rels(
        pkgfix::Rel(pkgfix::kResourceType, "../Resources/b.odttf", "Rb") +
        pkgfix::Rel(pkgfix::kResourceType, "../Resources/a.odttf", "Ra") +
        pkgfix::Rel("http://schemas.microsoft.com/xps/2005/06/printticket", "/pt.xml", "P"));
    p.extra.push_back(zipfix::MakeEntry("Documents/1/Resources/a.odttf", zipfix::Pattern(100), 8));
    p.extra.push_back(zipfix::MakeEntry("Documents/1/Resources/b.odttf", zipfix::Pattern(200), 8));
    auto pkgPath = dir / "in.xps";
    ASSERT_TRUE(p.Write(pkgPath));
    XpsPackage pkg(pkgPath.c_str(), (dir / "tmp").c_str(), nullptr);
    ASSERT_TRUE(pkg.isOpened());
    // Called for its effect on the package; the text is dropped, and the digests are asked for
    // only afterwards.
    SignText(pkg);
    const std::string packageModel =
        ModelDigest(dir, p.packageRels, {pkgfix::kFixedRep, kThumb, pkgfix::kCoreType});
    ASSERT_FALSE(packageModel.empty());
    EXPECT_STREQ(pkg.getDigest("/_rels/.rels"), packageModel.c_str());
    const std::string pageModel = ModelDigest(dir, p.documents[0].pages[0].rels,
                                              {pkgfix::kResourceType,
                                               "http://schemas.microsoft.com/xps/2005/06/storyfragments", kThumb});
    EXPECT_STREQ(pkg.getDigest("/Documents/1/Pages/_rels/1.fpage.rels"), pageModel.c_str());
}

TEST(PackagePeers, HandMadeSignedPackage) {
    TempDir dir;
    // Makes a self-signed certificate. Its common name is the signer name expected further down,
    // so the two have to change together.
    ASSERT_EQ(zipfix::Run("cd '" + dir.path() +
                          "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -subj '/O=Quor Test/CN=Test "
                          "Signer' -days 2 -outform DER -out cert.cer 2>/dev/null"),
              0);
    Package p = pkgfix::Simple(1, 2);
    const std::string sigDir = "package/services/digital-signature/";
    const std::string ds = "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/";
    // The reader has to follow a chain of relationships: package to origin, origin to signature,
    // signature to certificate. Each target is resolved from the folder of the part that owns the
    // relationships, so ../certificate leads from xml-signature to its sibling folder.
    p.packageRels = pkgfix::Rels(pkgfix::Rel(pkgfix::kFixedRep, "/FixedDocumentSequence.fdseq", "R1") +
                                 pkgfix::Rel(ds + "origin", "/" + sigDir + "origin.psdsor", "R2"));
    p.extra.push_back(zipfix::MakeEntry(sigDir + "origin.psdsor", {}, 0));
    p.extra.push_back(zipfix::MakeEntry(sigDir + "_rels/origin.psdsor.rels",
                                        zipfix::Text(pkgfix::Rels(pkgfix::Rel(ds + "signature", "xml-signature/s1.psdsxs", "S1"))), 8));
    p.extra.push_back(zipfix::MakeEntry(sigDir + "xml-signature/_rels/s1.psdsxs.rels",
                                        zipfix::Text(pkgfix::Rels(pkgfix::Rel(ds + "certificate", "../certificate/c1.cer", "C1"))), 8));
    p.extra.push_back(zipfix::MakeEntry(sigDir + "certificate/c1.cer", zipfix::ReadFile(dir / "cert.cer"), 0));
    // The signature part lists hashlib digests of two pages.
    zipfix::Archive a = p.Build();
    std::string manifest;
    for (const zipfix::Entry& e : a.entries) {
        // Takes the page parts only; their relationships parts also have .fpage in the name and
        // are told apart by _rels.
        if (e.name.find(".fpage") == std::string::npos || e.name.find("_rels") != std::string::npos) continue;
        zipfix::WriteFile(dir / "part.bin", e.data);
        bool ok = false;
        // The digest comes from hashlib and not from the code under test. It covers the part
        // before compression, and end='' keeps a line break out of DigestValue.
        std::string digest =
            peer::Shell("/usr/bin/python3 -c \"import base64,hashlib;print(base64.b64encode(hashlib.sha1(open('" +
                            (dir / "part.bin") + "','rb').read()).digest()).decode(),end='')\"",
                        &ok);
        ASSERT_TRUE(ok);
        manifest += "<Reference URI=\"/" + e.name +
                    "?ContentType=application/vnd.ms-package.xps-fixedpage+xml\"><DigestMethod "
                    "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue>" +
                    digest + "</DigestValue></Reference>";
    }
    // The id and time expected below are set here, while the signer's name is found only in the
    // certificate. The manifest carries the page digests that VerifyDigest compares with.
    const std::string sig =
        "<Signature Id=\"SignatureIdValue\" xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
        "<Reference URI=\"#idPackageObject\"><DigestValue>x</DigestValue></Reference></SignedInfo>"
        "<SignatureValue>c2ln</SignatureValue><Object Id=\"idPackageObject\"><Manifest>" +
        manifest +
        "</Manifest><SignatureProperties><SignatureProperty Id=\"idSignatureTime\" Target=\"#SignatureIdValue\">"
        "<SignatureTime xmlns=\"http://schemas.openxmlformats.org/package/2006/digital-signature\"><Format>YYYY-MM-DDThh:mm:ss.sTZD</Format>"
        "<Value>2026-12-31T09:30:00.0Z</Value></SignatureTime></SignatureProperty></SignatureProperties></Object></Signature>";
    // Appended after Build because the manifest needs the finished page entries.
    a.entries.push_back(zipfix::MakeEntry(sigDir + "xml-signature/s1.psdsxs", zipfix::Text(sig), 8));
    ASSERT_TRUE(zipfix::WriteFile(dir / "signed.xps", a.Build()));

    XpsPackage pkg((dir / "signed.xps").c_str(), (dir / "tmp").c_str(), nullptr);
    ASSERT_TRUE(pkg.isOpened());
    auto* props = static_cast<XpsSignatureProperties*>(pkg.getDigitalSignatureProperties(0));
    ASSERT_NE(props, nullptr);
    EXPECT_STREQ(props[0].signerName, "Test Signer");
    EXPECT_STREQ(props[0].signatureId, "SignatureIdValue");
    EXPECT_STREQ(props[0].signatureTime, "2026-12-31T09:30:00.0Z");
    // The array ends with an entry whose name is null. The caller releases the array with free.
    EXPECT_EQ(props[1].signerName, nullptr);
    std::free(props);
    // The name is given in capitals on purpose: the lookup has to ignore case.
    Signer* signer = pkg.getSequence()->getDocument(0)->FindSigner("TEST SIGNER");
    ASSERT_NE(signer, nullptr);
    for (const char* page : {"/Documents/1/Pages/1.fpage", "/Documents/1/Pages/2.fpage"}) {
        // The caller owns the source. A Base64 SHA-1 takes 28 characters and a closing zero, which
        // fit in the 32 bytes of digest.
        std::unique_ptr<XGE_UriSource> source(pkg.createUriSource(page));
        char digest[32];
        ASSERT_TRUE(CalculateSha1Digest(source.get(), digest));
        EXPECT_EQ(signer->VerifyDigest(page, digest), 1) << page;
    }
    EXPECT_EQ(pkg.getSequence()->getDocument(0)->FindSigner("Nobody"), nullptr);
}

// The writer takes at most 65,535 entries: a save of more fails whole.
TEST(PackagePeers, TooManyPartsFailAndLeaveNoFile) {
    TempDir dir;
    Package p = pkgfix::Simple(1, 1);
    std::string rels;
    // Each small part is also the target of a relationship on the page, so the package has a
    // reason to carry it along when it saves.
    for (int i = 0; i < 70000; ++i) {
        const std::string name = "r/" + std::to_string(i) + ".dat";
        rels += pkgfix::Rel(pkgfix::kResourceType, "/" + name, "R" + std::to_string(i));
        p.extra.push_back(zipfix::MakeEntry(name, zipfix::Text("x"), 0));
    }
    p.documents[0].pages[0].rels = pkgfix::Rels(rels);
    zipfix::Archive a = p.Build();
    // 70,000 entries do not fit the 16-bit count of the ordinary end record, so the input needs
    // the zip64 one.
    a.zip64End = true;
    ASSERT_TRUE(zipfix::WriteFile(dir / "many.xps", a.Build()));
    // 70,000 small files are extracted: in memory where the machine has a
    // memory file system.
    char shm[] = "/dev/shm/xps_package_XXXXXX";
    // mkdtemp writes the final name into shm and returns null when it cannot make the folder; the
    // test's own folder is used then.
    const bool inMemory = mkdtemp(shm) != nullptr;
    const std::string temp = inMemory ? std::string(shm) : dir / "tmp";
    {
        XpsPackage pkg((dir / "many.xps").c_str(), temp.c_str(), nullptr);
        ASSERT_TRUE(pkg.isOpened());
        // The block ends right after the save because the destructor has to clear the package's
        // folder before it is listed.
        EXPECT_EQ(pkg.saveAs((dir / "out.xps").c_str(), nullptr), 0);
    }
    bool ok = false;
    EXPECT_EQ(peer::Shell("ls -A '" + temp + "'", &ok), "");  // the package's folder went with it
    // This folder lies outside the TempDir and needs its own removal; rmdir works only because it
    // is empty by now.
    if (inMemory) ::rmdir(shm);
    EXPECT_EQ(peer::Shell("ls '" + dir.path() + "'", &ok), "many.xps\n");  // no output, no half-written file
}
