// Package model: opening, the document tree, page properties, core
// properties, part names, edits, saving and signing.
#define _FILE_OFFSET_BITS 64  // readdir of 64-bit inode numbers on 32-bit builds
#include <dirent.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "io/XGE_UriSource.h"
#include "package/XpsFixedDocument.h"
#include "package/XpsPackage.h"
#include "package/package_util.h"
#include "sign/Signer.h"
#include "xps/package_fixture.h"

namespace {

using pkgfix::Package;
using pkgfix::Page;
using zipfix::TempDir;

// Entries of a folder, "." and ".." left out.
int CountEntries(const std::string& dir) {
    int n = 0;
    // A folder that can't be opened counts as 0, the same as an empty one, so the clean-up test
    // passes whether the folder was emptied or removed.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) ++n;
        closedir(d);
    }
    return n;
}

// The iterator pair keeps zero bytes that a C string would cut off. A part not yet on disk reads
// as "", which PageEditsAndSave relies on.
std::string Slurp(const std::string& path) {
    zipfix::Bytes b = zipfix::ReadFile(path);
    return std::string(b.begin(), b.end());
}

// The package comes back even when opening failed, so callers check isOpened() themselves. Its
// working folder lies below dir, so dir has to be declared before the result and outlive it.
// EXPECT is used because ASSERT needs a function returning void.
std::unique_ptr<XpsPackage> Open(const TempDir& dir, const Package& p, const char* name = "in.xps") {
    EXPECT_TRUE(p.Write(dir / name));
    return std::make_unique<XpsPackage>((dir / name).c_str(), (dir / "tmp").c_str(), nullptr);
}

// Floats are compared exactly, so fractional inputs are ones that binary holds exactly, such as
// 300.5 and 400.25. A null f ends this helper but not the calling test.
void ExpectProps(FixedPageProperties* f, float w, float h, float x, float y, float cw, float ch) {
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->width, w);
    EXPECT_EQ(f->height, h);
    EXPECT_EQ(f->contentX, x);
    EXPECT_EQ(f->contentY, y);
    EXPECT_EQ(f->contentWidth, cw);
    EXPECT_EQ(f->contentHeight, ch);
}

TEST(Package, DocumentsPagesAndProperties) {
    TempDir dir;
    Package p = pkgfix::Simple(3, 4);
    p.targetFirst = true;
    auto pkg = Open(dir, p);
    ASSERT_TRUE(pkg->isOpened());
    EXPECT_EQ(pkg->getNumberDocuments(), 3);
    EXPECT_EQ(pkg->getNumberPages(), 12);
    // The numbers encode the position: document 2, page 3 must give 400 + 20 + 3 = 423 by 623 with
    // a content box of 303 by 503, so a mixed-up index shows up as a wrong size.
    for (int d = 0; d < 3; ++d) {
        EXPECT_EQ(pkg->getNumberPages(d), 4);
        for (int i = 0; i < 4; ++i)
            ExpectProps(pkg->getFixedPageProperties(d, i), float(400 + 10 * d + i), float(600 + 10 * d + i), 5, 6,
                        float(300 + i), float(500 + i));
    }
    // Indexes start at 0, so with 3 documents of 4 pages, document 3 and page 4 are the first ones
    // out of range. Counts then answer 0 and properties answer null.
    EXPECT_EQ(pkg->getNumberPages(3), 0);  // the count as index
    EXPECT_EQ(pkg->getFixedPageProperties(0, 4), nullptr);
    EXPECT_EQ(pkg->getFixedPageProperties(-1, 0), nullptr);
}

TEST(Package, PagesReadOnFirstRequest) {
    TempDir dir;
    auto pkg = Open(dir, pkgfix::Simple(1, 2));
    // diskPath maps a part name to its place in the working folder whether or not the file is
    // there yet. That allows the check before and after the request, which shows that opening
    // leaves pages packed.
    const std::string page = pkg->diskPath("/Documents/1/Pages/2.fpage");
    EXPECT_FALSE(zipfix::Exists(page));
    pkg->getFixedPageProperties(0, 1);
    EXPECT_TRUE(zipfix::Exists(page));
}

TEST(Package, PageSizeCases) {
    // A width or height that is not a finite positive number falls back to 816 or 1056, separately
    // for each side: "nan" by "700" gives 816 by 700. The box counts only with four usable numbers
    // and a positive size; otherwise it becomes the whole page. So "-5" by "0" with box "0,0,-1,5"
    // ends as 0, 0, 816, 1056.
    struct Case {
        const char* element;
        const char* width;
        const char* height;
        const char* box;
        float w, h, x, y, cw, ch;
    } cases[] = {
        {"FixedPage", "816", "1056", "", 816, 1056, 0, 0, 816, 1056},                 // no box
        {"FixedPage", "500", "700", "10,20,0,300", 500, 700, 0, 0, 500, 700},         // zero width
        {"FixedPage", "500", "700", "10 , 20 , 30 , 40", 500, 700, 10, 20, 30, 40},   // spaced
        {"v1:FixedPage", "300.5", "400.25", "1,2,3,4", 300.5f, 400.25f, 1, 2, 3, 4},  // versioned
        {"v2:FixedPage", "300", "400", "", 0, 0, 0, 0, 0, 0},                         // not this version
        {"FixedPage", "nan", "700", "nan,0,1,1", 816, 700, 0, 0, 816, 700},
        {"FixedPage", "-5", "0", "0,0,-1,5", 816, 1056, 0, 0, 816, 1056},
        {"FixedPage", "1e38", "inf", "0,0,1e38,1", 1e38f, 1056, 0, 0, 1e38f, 1},
        {"FixedPage", "abc", "12", "1,2,3", 816, 12, 0, 0, 816, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " " + c.width + " " + c.height + " " + c.box);
        // A new folder for each row keeps in.xps and the unpacked parts of one case out of the
        // next.
        TempDir dir;
        Package p;
        Page page;
        page.element = c.element;
        page.width = c.width;
        page.height = c.height;
        page.contentBox = c.box;
        p.documents.push_back({{page}, ""});
        auto pkg = Open(dir, p);
        // This holds for the v2 row too: an unaccepted page element does not stop the package from
        // opening. It shows up later as properties that are all zero, but not as a null pointer.
        ASSERT_TRUE(pkg->isOpened());
        ExpectProps(pkg->getFixedPageProperties(0, 0), c.w, c.h, c.x, c.y, c.cw, c.ch);
    }
}

TEST(Package, NoSequenceIsNotOpened) {
    TempDir dir;
    Package p = pkgfix::Simple(1, 1);
    // The target still names the real sequence part, so it is the relationship type alone that
    // makes opening fail.
    p.packageRels = pkgfix::Rels(pkgfix::Rel("http://example.com/other", "/FixedDocumentSequence.fdseq", "R1"));
    EXPECT_FALSE(Open(dir, p)->isOpened());
    zipfix::WriteFile(dir / "junk.xps", zipfix::Text("not a zip"));
    EXPECT_FALSE(XpsPackage((dir / "junk.xps").c_str(), dir.path().c_str(), nullptr).isOpened());
    EXPECT_FALSE(XpsPackage((dir / "missing.xps").c_str(), dir.path().c_str(), nullptr).isOpened());
    // The cast chooses the byte source constructor; a bare nullptr would fit the file name
    // constructor as well.
    EXPECT_FALSE(XpsPackage(static_cast<XGE_UriSource*>(nullptr), dir.path().c_str(), nullptr).isOpened());
}

TEST(Package, OpensFromByteSource) {
    TempDir dir;
    ASSERT_TRUE(pkgfix::Simple(2, 2).Write(dir / "in.xps"));
    // bytes and source are declared before pkg and so are destroyed after it. The page asked for
    // below is requested after opening, when the source must still be usable.
    zipfix::Bytes bytes = zipfix::ReadFile(dir / "in.xps");
    Memory_UriSource source(bytes.data(), uint32_t(bytes.size()));
    XpsPackage pkg(&source, dir.path().c_str(), nullptr);
    ASSERT_TRUE(pkg.isOpened());
    EXPECT_EQ(pkg.getNumberPages(), 4);
    // Document 1, page 1 gives 400 + 10 + 1 = 411.
    EXPECT_EQ(pkg.getFixedPageProperties(1, 1)->width, 411.0f);
}

TEST(Package, CoreProperties) {
    TempDir dir;
    Package p = pkgfix::Simple(1, 1);
    // Each element tests one rule: entities, CDATA and a character reference join into one title,
    // a title under a foreign prefix is skipped, and keywords are accepted without a prefix and
    // keep that value although cp:keywords follows.
    p.coreXml =
        "<?xml version=\"1.0\"?><cp:coreProperties xmlns:cp=\"urn:cp\" xmlns:dc=\"urn:dc\" xmlns:x=\"urn:x\" "
        "xmlns:dcterms=\"urn:t\"><dc:title>Fish &amp; <![CDATA[Chips]]> &#x263A;</dc:title>"
        "<x:title>ignored</x:title><dc:creator>A. Writer</dc:creator><keywords>k1 k2</keywords>"
        "<cp:keywords>prefixed</cp:keywords><dcterms:created>2026-12-31T09:00:00Z</dcterms:created>"
        "<dc:subject></dc:subject></cp:coreProperties>";
    auto pkg = Open(dir, p);
    ASSERT_TRUE(pkg->isOpened());
    char** core = pkg->getCoreProperties();
    ASSERT_NE(core, nullptr);
    // The reference &#x263A; comes out as UTF-8, the three bytes E2 98 BA.
    EXPECT_STREQ(core[XPS_CORE_TITLE], "Fish & Chips \xE2\x98\xBA");
    EXPECT_STREQ(core[XPS_CORE_CREATOR], "A. Writer");
    EXPECT_STREQ(core[XPS_CORE_KEYWORDS], "k1 k2");
    EXPECT_STREQ(core[XPS_CORE_CREATED], "2026-12-31T09:00:00Z");
    // An element that is present but empty gives null, just like one that is absent, so callers
    // can't tell the two apart.
    EXPECT_EQ(core[XPS_CORE_SUBJECT], nullptr);
    EXPECT_EQ(core[XPS_CORE_CATEGORY], nullptr);
    EXPECT_STREQ(pkg->getCoreProperties()[XPS_CORE_TITLE], "Fish & Chips \xE2\x98\xBA");  // read again, same
    // A saved package keeps them, with their own content type.
    ASSERT_EQ(pkg->saveAs((dir / "saved.xps").c_str(), nullptr), 1);
    XpsPackage saved((dir / "saved.xps").c_str(), dir.path().c_str(), nullptr);
    ASSERT_NE(saved.getCoreProperties(), nullptr);
    EXPECT_STREQ(saved.getCoreProperties()[XPS_CORE_CREATOR], "A. Writer");
    // Opening does not put the content types part on disk, so it has to be extracted before Slurp
    // can read it.
    saved.extractFile("/[Content_Types].xml");
    EXPECT_NE(Slurp(saved.diskPath("/[Content_Types].xml"))
                  .find("<Override PartName=\"/docProps/core.xml\" "
                        "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\" />"),
              std::string::npos);

    TempDir bare;
    // Without a core properties part the whole array is null, not an array of null entries, so
    // callers check the array before indexing it.
    EXPECT_EQ(Open(bare, pkgfix::Simple(1, 1))->getCoreProperties(), nullptr);
}

TEST(PartNames, MakeAbsolutePath) {
    // A reference that starts with a slash or backslash drops the base. Otherwise it is appended
    // to the base, which counts as a folder even without a final slash, and ".", ".." and empty
    // segments are resolved. Climbing stops at the root: "/Documents/1/" with "../../../x" uses
    // two steps to reach "/", the third has no effect, and the result is "/x". A null base acts as
    // the root.
    struct Case {
        const char* base;
        const char* ref;
        const char* out;
    } cases[] = {
        {"/", "a/../a/b.fpage", "/a/b.fpage"},
        {"/", "Documents/../Documents/1/x", "/Documents/1/x"},
        {"/Documents/1/", "Pages//1.fpage", "/Documents/1/Pages/1.fpage"},
        {"/Documents/1", "./Pages/./1.fpage", "/Documents/1/Pages/1.fpage"},
        {"/Documents/1/", "/Abs/p.fpage", "/Abs/p.fpage"},
        {"/Documents/1/", "\\Abs\\p.fpage", "/Abs/p.fpage"},
        {"/Documents/1/", "..\\..\\..\\..\\etc\\passwd", "/etc/passwd"},
        {"/Documents/1/", "../../../x", "/x"},
        {nullptr, "x.fdoc", "/x.fdoc"},
        {"/a/", "b/", "/a/b/"},
        {"/a/", "", "/a/"},
    };
    for (const Case& c : cases) {
        // The result is a malloc'ed string that the caller frees. A null reference gives null, as
        // checked after the loop, while an empty one gives the base.
        char* out = makeAbsolutePath(c.base, c.ref);
        EXPECT_STREQ(out, c.out) << (c.base ? c.base : "null") << " + " << c.ref;
        std::free(out);
    }
    EXPECT_EQ(makeAbsolutePath("/", nullptr), nullptr);
    EXPECT_TRUE(IsPackagePartName("/a/b.fpage"));
    // A part name must start with a slash and end in a file name. Names that climb above the root
    // are refused here, whereas makeAbsolutePath resolves them.
    for (const char* bad : {"", "/", "a/b", "/a/", "/../x", "/a/../../x"}) EXPECT_FALSE(IsPackagePartName(bad));
    EXPECT_FALSE(IsPackagePartName(nullptr));
    // The folder keeps its final slash, so it can serve directly as a base for a reference. A name
    // without any slash gives "./".
    char folder[32];
    ExtractFolder("/a/b/c.fpage", folder, sizeof folder);
    EXPECT_STREQ(folder, "/a/b/");
    ExtractFolder("c.fpage", folder, sizeof folder);
    EXPECT_STREQ(folder, "./");
    char* rels = generateRelFilename("/Documents/1/FixedDocument.fdoc");
    EXPECT_STREQ(rels, "/Documents/1/_rels/FixedDocument.fdoc.rels");
    std::free(rels);
    char* rid = XPS_GenerateRID();
    // The id is an R and 16 lower-case hex digits, 17 characters in all. AddRelationship below
    // counts on this length to find where the element ends.
    ASSERT_EQ(std::strlen(rid), 17u);
    EXPECT_EQ(rid[0], 'R');
    EXPECT_EQ(std::strspn(rid + 1, "0123456789abcdef"), 16u);
    // Both ids stay allocated until they have been compared; freeing the first one earlier would
    // leave the comparison reading released memory.
    char* other = XPS_GenerateRID();
    EXPECT_STRNE(rid, other);
    std::free(rid);
    std::free(other);
}

TEST(Package, PageResources) {
    TempDir dir;
    Package p = pkgfix::Simple(1, 1);
    using pkgfix::kResourceType;
    // Of the ten entries, R1, R2 and R5 become resources. The PNG and JPEG targets are left out
    // whatever their case, as are the external target, the empty one, the repeated font and the
    // entry with no Target. R10 has another type and becomes the thumbnail. R6 carries its own
    // closing quote in the target argument in order to add a TargetMode attribute.
    p.documents[0].pages[0].rels = pkgfix::Rels(
        pkgfix::Rel(kResourceType, "../Resources/font.odttf", "R1") +
        pkgfix::Rel(kResourceType, "/Documents/1/Resources/photo.hdp", "R2") +
        pkgfix::Rel(kResourceType, "../Resources/IMAGE.PNG", "R3") +
        pkgfix::Rel(kResourceType, "../Resources/a.jpeg", "R4") +
        pkgfix::Rel(kResourceType, "../Resources/dict", "R5") +
        pkgfix::Rel(kResourceType, "http://example.com/remote.odttf\" TargetMode=\"External", "R6") +
        pkgfix::Rel(kResourceType, "", "R7") + pkgfix::Rel(kResourceType, "../Resources/font.odttf", "R8") +
        "<Relationship Type=\"" + kResourceType + "\" Id=\"R9\"/>" +
        pkgfix::Rel("http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail",
                    "/thumb.png", "R10"));
    for (const char* part : {"Documents/1/Resources/font.odttf", "Documents/1/Resources/photo.hdp",
                             "Documents/1/Resources/IMAGE.PNG", "Documents/1/Resources/a.jpeg",
                             "Documents/1/Resources/dict", "thumb.png"})
        p.extra.push_back(zipfix::MakeEntry(part, zipfix::Text(std::string("data of ") + part), 8));
    auto pkg = Open(dir, p);
    XpsFixedPage* page = pkg->getSequence()->getDocument(0)->getPage(0);
    ASSERT_EQ(page->createResourceList(), 1);
    ASSERT_EQ(page->getResourceCount(), 3);
    // Names are stored in absolute form: "../Resources/font.odttf" seen from /Documents/1/Pages/
    // is /Documents/1/Resources/font.odttf. The list keeps the order of the relationships.
    EXPECT_STREQ(page->getResource(0), "/Documents/1/Resources/font.odttf");
    EXPECT_STREQ(page->getResource(1), "/Documents/1/Resources/photo.hdp");
    EXPECT_STREQ(page->getResource(2), "/Documents/1/Resources/dict");
    EXPECT_EQ(page->getResource(3), nullptr);
    EXPECT_STREQ(page->getThumbnail(), "/thumb.png");
    EXPECT_EQ(page->extractResources(), 1);
    EXPECT_TRUE(zipfix::Exists(pkg->diskPath("/Documents/1/Resources/font.odttf")));
    // The relative name resolves to an entry that is already listed, so nothing is added and the
    // result is 0. A new name gives 1 even though the package has no such part.
    EXPECT_EQ(page->addResource("../Resources/font.odttf"), 0);
    EXPECT_EQ(page->addResource("../Resources/new.ttf"), 1);
    EXPECT_EQ(page->getResourceCount(), 4);
    // The list is built once.
    EXPECT_EQ(page->createResourceList(), 1);
    // A second reading of the relationships would give 3 again and lose new.ttf.
    EXPECT_EQ(page->getResourceCount(), 4);

    // The extension is compared without regard to case and is looked for in the last segment only:
    // the dot in "/a.b/c" belongs to a folder, so that name gets the fallback type.
    EXPECT_STREQ(getMimeType("/a/B.ODTTF"), "application/vnd.ms-package.obfuscated-opentype");
    EXPECT_STREQ(getMimeType("x.JPE"), "image/jpeg");
    EXPECT_STREQ(getMimeType("x.wdp"), "image/vnd.ms-Photo");
    EXPECT_STREQ(getMimeType("/a.b/c"), "application/octet-stream");
}

TEST(Package, NoPageRelationships) {
    TempDir dir;
    auto pkg = Open(dir, pkgfix::Simple(1, 1));
    XpsFixedPage* page = pkg->getSequence()->getDocument(0)->getPage(0);
    // A page without relationships still gets a list, an empty one, so this reports success.
    // extractResources differs: with nothing to extract it returns 0, where PageResources got 1.
    EXPECT_EQ(page->createResourceList(), 1);
    EXPECT_EQ(page->getResourceCount(), 0);
    EXPECT_EQ(page->getThumbnail(), nullptr);
    EXPECT_EQ(page->extractResources(), 0);
    EXPECT_EQ(page->getFixedPageProperties()->width, 400.0f);
}

TEST(Package, HostilePartNamesStayInside) {
    TempDir dir;
    Package p;
    // The climb ends at the package root, so this still leads to /FixedDocumentSequence.fdseq and
    // the package opens.
    p.packageRels = pkgfix::Rels(pkgfix::Rel(pkgfix::kFixedRep, "../../../../FixedDocumentSequence.fdseq", "R1"));
    p.documents.push_back({{Page{}}, ""});
    // DocumentReferences that climb, name the sequence itself or are empty.
    p.extra.push_back(zipfix::MakeEntry(
        "FixedDocumentSequence.fdseq",
        zipfix::Text("<FixedDocumentSequence><DocumentReference Source=\"../../../Documents/1/FixedDocument.fdoc\"/>"
                     "<DocumentReference Source=\"/FixedDocumentSequence.fdseq\"/><DocumentReference Source=\"\"/>"
                     "<DocumentReference/></FixedDocumentSequence>"),
        8));
    p.extra.push_back(zipfix::MakeEntry("../escape.txt", zipfix::Text("outside"), 0));
    auto pkg = Open(dir, p);
    ASSERT_TRUE(pkg->isOpened());
    // The empty Source and the missing one are dropped. The climbing one resolves to the real
    // document, and the one that names the sequence stays as a document in which no pages are
    // found.
    EXPECT_EQ(pkg->getNumberDocuments(), 2);
    EXPECT_EQ(pkg->getNumberPages(0), 1);
    EXPECT_EQ(pkg->getNumberPages(1), 0);
    // Names that climb above the root or lack the leading slash are refused, with 0 from the calls
    // and an empty path from diskPath.
    EXPECT_EQ(pkg->extractFile("/../escape.txt"), 0);
    EXPECT_EQ(pkg->addFile("/../../x"), 0);
    EXPECT_EQ(pkg->addFile("relative"), 0);
    EXPECT_FALSE(zipfix::Exists(dir / "escape.txt"));
    EXPECT_EQ(pkg->diskPath("/../x"), "");
}

TEST(Package, AddRelationship) {
    TempDir dir;
    auto pkg = Open(dir, pkgfix::Simple(1, 1));
    // A new part: declaration, one element, escaped values.
    ASSERT_EQ(pkg->addRelationship("/Documents/1/_rels/New.rels", "urn:t\"<&", "/a&b.png", "R7"), 1);
    EXPECT_EQ(Slurp(pkg->diskPath("/Documents/1/_rels/New.rels")),
              std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><Relationships xmlns=\"") + pkgfix::kRelsNs +
                  "\"><Relationship Type=\"urn:t&quot;&lt;&amp;\" Target=\"/a&amp;b.png\" Id=\"R7\" /></Relationships>");
    EXPECT_TRUE(pkg->isChanged());
    // Writing the pending edits back clears the changed state.
    pkg->updateFiles(true);
    EXPECT_FALSE(pkg->isChanged());

    // An end tag that lies beyond the first 16384 bytes is found.
    TempDir dir2;
    Package p = pkgfix::Simple(1, 1);
    std::string pad;
    for (int i = 0; i < 800; ++i) pad += pkgfix::Rel("urn:pad", "/pad" + std::to_string(i), "P" + std::to_string(i));
    p.packageRels = pkgfix::Rels(pkgfix::Rel(pkgfix::kFixedRep, "/FixedDocumentSequence.fdseq", "R1") + pad);
    // Guards the test itself: if the padding shrank, the end tag could fall within the first 16384
    // bytes and the case would no longer cover a long part.
    ASSERT_GT(p.packageRels.size(), 40000u);
    auto big = Open(dir2, p);
    // With a null id the package makes one up, so the expected text below stops right after the R.
    ASSERT_EQ(big->addRel("urn:new", "/new.xml", nullptr), 1);
    const std::string text = Slurp(big->diskPath(XpsPackage::kRelsFile));
    const std::string element = "<Relationship Type=\"urn:new\" Target=\"/new.xml\" Id=\"R";
    const size_t at = text.find(element);
    ASSERT_NE(at, std::string::npos);
    // After the R come the 16 hex digits and the four characters of the closing quote, space,
    // slash and bracket. The end tag must follow at once, which shows that the element was
    // inserted directly before it.
    EXPECT_EQ(text.find("</Relationships>"), at + element.size() + 16 + 4);
    // The end tag is 16 characters long, so nothing may remain after it from the old text.
    EXPECT_EQ(text.size() - text.find("</Relationships>"), 16u);

    // No end tag: left alone, no edit recorded.
    TempDir dir3;
    Package q = pkgfix::Simple(1, 1);
    q.documents[0].rels = "<Relationships><!-- cut -->";
    auto cut = Open(dir3, q);
    EXPECT_EQ(cut->addRelationship("/Documents/1/_rels/FixedDocument.fdoc.rels", "urn:t", "/x", nullptr), 0);
    EXPECT_FALSE(cut->isChanged());
    EXPECT_EQ(Slurp(cut->diskPath("/Documents/1/_rels/FixedDocument.fdoc.rels")), "<Relationships><!-- cut -->");
    EXPECT_EQ(cut->addRelationship(nullptr, "t", "x", nullptr), 0);
}

TEST(Package, AddXmlTagKeepsText) {
    TempDir dir;
    Package p = pkgfix::Simple(1, 1);
    p.extra.push_back(zipfix::MakeEntry(
        "x.xml",
        zipfix::Text("<?xml version=\"1.0\" encoding=\"utf-8\"?><?app keep?><r a=\"1 &amp; 2\"><t>a &lt; b &amp; "
                     "c</t><t>x</t></r>"),
        8));
    auto pkg = Open(dir, p);
    ASSERT_EQ(pkg->addXmlTag("/x.xml", "<n/>", "t"), 1);
    // The tag goes in before the end of both t elements, not just the first. The part is written
    // out anew, with a line break after start and end tags, while the processing instruction and
    // the escapes in text and attributes must survive. An unescaped "&lt;" would leave the part
    // malformed.
    EXPECT_EQ(Slurp(pkg->diskPath("/x.xml")),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><?app keep?><r a=\"1 &amp; 2\">\n<t>\na &lt; b &amp; "
              "c<n/></t>\n<t>\nx<n/></t>\n</r>\n");
    EXPECT_TRUE(pkg->isChanged());
    EXPECT_EQ(pkg->addXmlTag("/missing.xml", "<n/>", "t"), 0);
}

TEST(Package, PageEditsAndSave) {
    TempDir dir;
    auto pkg = Open(dir, pkgfix::Simple(2, 4));
    // A count of 0 is refused and must not mark the package as changed.
    EXPECT_EQ(pkg->removePages(0, 1, 0), 0);
    EXPECT_FALSE(pkg->isChanged());
    EXPECT_EQ(pkg->removePages(5, 0, 1), 0);
    // The arguments are document, first page and count, with indexes from 0, so 1 and 2 remove the
    // parts 2.fpage and 3.fpage.
    ASSERT_EQ(pkg->removePages(0, 1, 2), 1);  // pages 2 and 3
    EXPECT_TRUE(pkg->isChanged());
    XpsFixedDocument* doc = pkg->getSequence()->getDocument(0);
    ASSERT_EQ(doc->getNumberPages(), 2);
    EXPECT_STREQ(doc->getPage(1)->getPartName(), "/Documents/1/Pages/4.fpage");
    // A page of the second document, inserted first.
    auto* copy = new XpsFixedPage(doc, "/Documents/2/Pages/1.fpage", 0);
    // The inserted page keeps its part name from the other document. The part is referenced, not
    // copied, so two documents then list the same page.
    ASSERT_EQ(doc->insertPage(0, copy), 1);
    ASSERT_EQ(pkg->saveAs((dir / "out.xps").c_str(), nullptr), 1);
    // This reads the working folder of pkg itself: saveAs first writes the edited page list there.
    // The text is compared in full, so attribute spacing and line breaks count.
    EXPECT_EQ(Slurp(pkg->diskPath("/Documents/1/FixedDocument.fdoc")),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FixedDocument "
              "xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\n"
              "<PageContent Source=\"/Documents/2/Pages/1.fpage\" />\n"
              "<PageContent Source=\"/Documents/1/Pages/1.fpage\" />\n"
              "<PageContent Source=\"/Documents/1/Pages/4.fpage\" />\n</FixedDocument>\n");

    XpsPackage out((dir / "out.xps").c_str(), dir.path().c_str(), nullptr);
    ASSERT_TRUE(out.isOpened());
    ASSERT_EQ(out.getNumberDocuments(), 2);
    ASSERT_EQ(out.getNumberPages(0), 3);
    // The widths tell which page is where: 410 is the first page of the second document, 400 and
    // 403 are the first and fourth of the first one.
    EXPECT_EQ(out.getFixedPageProperties(0, 0)->width, 410.0f);
    EXPECT_EQ(out.getFixedPageProperties(0, 1)->width, 400.0f);
    EXPECT_EQ(out.getFixedPageProperties(0, 2)->width, 403.0f);
    EXPECT_EQ(out.getNumberPages(1), 4);

    // Removing a document rewrites the sequence.
    ASSERT_EQ(pkg->removeDocument(0), 1);
    // Indexes are taken after the removal above; one beyond the end returns 0 and changes nothing.
    EXPECT_EQ(pkg->removeDocument(7), 0);
    // The same package can be edited and saved again, and the result reflects the edits made so
    // far. What was document 1 is now document 0, hence the width of 410 below.
    ASSERT_EQ(pkg->saveAs((dir / "one.xps").c_str(), nullptr), 1);
    XpsPackage one((dir / "one.xps").c_str(), dir.path().c_str(), nullptr);
    ASSERT_TRUE(one.isOpened());
    EXPECT_EQ(one.getNumberDocuments(), 1);
    EXPECT_EQ(one.getNumberPages(0), 4);
    EXPECT_EQ(one.getFixedPageProperties(0, 0)->width, 410.0f);
    const std::string types = Slurp(one.diskPath("/[Content_Types].xml").c_str());
    EXPECT_EQ(types, "");  // not extracted by opening
    one.extractFile("/[Content_Types].xml");
    EXPECT_NE(Slurp(one.diskPath("/[Content_Types].xml")).find("Extension=\"fpage\""), std::string::npos);
}

TEST(Package, PrivateFoldersAndCleanUp) {
    TempDir dir;
    ASSERT_TRUE(pkgfix::Simple(1, 2).Write(dir / "a.xps"));
    ASSERT_TRUE(pkgfix::Simple(1, 3).Write(dir / "b.xps"));
    // Both packages get the same folder, and both contain parts with equal names such as
    // /Documents/1/Pages/1.fpage. Without a subfolder for each they would overwrite one another.
    const std::string tmp = dir / "shared";
    {
        XpsPackage a((dir / "a.xps").c_str(), tmp.c_str(), nullptr);
        XpsPackage b((dir / "b.xps").c_str(), tmp.c_str(), nullptr);
        ASSERT_TRUE(a.isOpened());
        ASSERT_TRUE(b.isOpened());
        EXPECT_STRNE(a.getTempFolder(), b.getTempFolder());
        // rfind with position 0 matches at the start only, so this is a prefix test.
        EXPECT_EQ(std::string(a.getTempFolder()).rfind(tmp + "/", 0), 0u);
        EXPECT_EQ(a.getNumberPages(), 2);
        EXPECT_EQ(b.getNumberPages(), 3);
        a.getFixedPageProperties(0, 1);
        b.getFixedPageProperties(0, 2);
        // Package b has a third page and has just unpacked it; a has two, so the file turning up
        // here would mean that the folders are mixed.
        EXPECT_FALSE(zipfix::Exists(std::string(a.getTempFolder()) + "/Documents/1/Pages/3.fpage"));
        // Leaves an unsaved edit behind, so the clean-up below is tested with a changed package as
        // well.
        a.addRel("urn:t", "/x", nullptr);
        EXPECT_EQ(CountEntries(tmp), 2);
    }
    EXPECT_EQ(CountEntries(tmp), 0);

    // Without a folder: TEMP.
    const char* old = std::getenv("TEMP");
    // The value is copied because a later setenv may invalidate the pointer that getenv returned.
    // The pointer itself then serves only to tell a variable that was set from one that was not.
    std::string saved = old ? old : "";
    setenv("TEMP", (dir / "env").c_str(), 1);
    {
        XpsPackage a((dir / "a.xps").c_str(), nullptr, nullptr);
        ASSERT_TRUE(a.isOpened());
        EXPECT_EQ(std::string(a.getTempFolder()).rfind(dir / "env/", 0), 0u);
    }
    EXPECT_EQ(CountEntries(dir / "env"), 0);
    if (old)
        setenv("TEMP", saved.c_str(), 1);
    else
        unsetenv("TEMP");
}

// The references signDocuments writes, inside a signature part that Signer reads.
std::unique_ptr<Signer> ReadReferences(const std::string& refs) {
    // signDocuments writes a bare run of Reference elements, so they are wrapped here to give the
    // parser a complete signature document with one root.
    std::string xml = "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo/><Object><Manifest>" +
                      refs + "</Manifest></Object></Signature>";
    auto signer = std::make_unique<Signer>(nullptr, nullptr, nullptr);
    Memory_UriSource source(xml.data(), uint32_t(xml.size()));
    EXPECT_EQ(signer->ParseSigInfo(&source), 1);
    return signer;
}

std::string SignToText(XpsPackage& pkg, int document, int* result) {
    FILE* f = tmpfile();
    *result = pkg.signDocuments(f, document);
    // Going from writing to reading on one stream needs a repositioning in between, and without it
    // reading would also start at the end.
    std::rewind(f);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

TEST(Package, SignDocumentsReferences) {
    TempDir dir;
    Package p = pkgfix::Simple(2, 2);
    // Both pages use the font and only the first uses the image, so the font tests that repeats
    // are merged. The image must be signed although createResourceList leaves such files out.
    p.documents[0].pages[0].rels =
        pkgfix::Rels(pkgfix::Rel(pkgfix::kResourceType, "../Resources/f.odttf", "R1") +
                     pkgfix::Rel(pkgfix::kResourceType, "../Resources/i.png", "R2"));
    p.documents[0].pages[1].rels = pkgfix::Rels(pkgfix::Rel(pkgfix::kResourceType, "../Resources/f.odttf", "R1"));
    p.documents[0].rels = pkgfix::Rels(pkgfix::Rel("urn:other", "/x", "R1"));
    p.extra.push_back(zipfix::MakeEntry("Documents/1/Resources/f.odttf", zipfix::Pattern(5000), 8));
    p.extra.push_back(zipfix::MakeEntry("Documents/1/Resources/i.png", zipfix::Pattern(300, 7), 0));
    auto pkg = Open(dir, p);
    int result = 0;
    // Document -1 stands for all documents; an index limits signing to that one, as shown at the
    // end of this test.
    const std::string refs = SignToText(*pkg, -1, &result);
    EXPECT_EQ(result, 1);
    auto signer = ReadReferences(refs);
    const char* parts[] = {"/FixedDocumentSequence.fdseq", "/Documents/1/FixedDocument.fdoc",
                           "/Documents/1/Pages/1.fpage",   "/Documents/1/Pages/2.fpage",
                           "/Documents/2/FixedDocument.fdoc", "/Documents/2/Pages/2.fpage",
                           "/Documents/1/Resources/f.odttf", "/Documents/1/Resources/i.png"};
    for (const char* part : parts) {
        // The digest is text: the 20 bytes of SHA-1 take 28 characters in base64, 29 with the
        // final zero.
        char digest[32];
        // The caller owns the source it gets from createUriSource, hence the unique_ptr.
        std::unique_ptr<XGE_UriSource> source(pkg->createUriSource(part));
        ASSERT_NE(source, nullptr) << part;
        ASSERT_TRUE(CalculateSha1Digest(source.get(), digest));
        // Recomputing the digest from the part checks the written references independently of the
        // values the package stored, which the next line compares.
        EXPECT_EQ(signer->VerifyDigest(part, digest), 1) << part;
        EXPECT_STREQ(pkg->getDigest(part), digest);
    }
    // The shared font is listed once.
    size_t fonts = 0;
    // The question mark that follows the part name in a reference URI limits the match to
    // references.
    for (size_t at = refs.find("f.odttf?"); at != std::string::npos; at = refs.find("f.odttf?", at + 1)) ++fonts;
    EXPECT_EQ(fonts, 1u);
    // Relationship parts carry the transform.
    for (const char* rels : {"/_rels/.rels", "/Documents/1/_rels/FixedDocument.fdoc.rels",
                             "/Documents/1/Pages/_rels/1.fpage.rels"}) {
        EXPECT_NE(signer->FindSignedPart(rels), nullptr) << rels;
        EXPECT_NE(refs.find(std::string("<Reference URI=\"") + rels +
                            "?ContentType=application/vnd.openxmlformats-package.relationships+xml\"><Transforms>"),
                  std::string::npos)
            << rels;
    }
    // VerifyDigest has three results here: 1 when the digest matches, 3 when the part is listed
    // with a different digest, and 0 when it is not listed at all.
    EXPECT_EQ(signer->VerifyDigest("/Documents/1/Pages/1.fpage", "AAAAAAAAAAAAAAAAAAAAAAAAAAA="), 3);
    EXPECT_EQ(signer->VerifyDigest("/not/listed.fpage", "AAAAAAAAAAAAAAAAAAAAAAAAAAA="), 0);

    // One document only.
    const std::string second = SignToText(*pkg, 1, &result);
    EXPECT_EQ(second.find("/Documents/1/FixedDocument.fdoc"), std::string::npos);
    EXPECT_NE(second.find("/Documents/2/FixedDocument.fdoc"), std::string::npos);
    // The part already has a digest from signing. Part names are compared without regard to case,
    // so this counts as a repeat and is refused.
    EXPECT_EQ(pkg->addDigest("/DOCUMENTS/2/FIXEDDOCUMENT.FDOC", "x"), 0);
    EXPECT_EQ(pkg->signDocuments(nullptr, -1), 0);
}

TEST(Package, SignatureRequests) {
    TempDir dir;
    auto pkg = Open(dir, pkgfix::Simple(1, 1));
    _DigitalSignatureRequest r{"Ann <A&B>", "Approve", "Here", "2027-01-01", "/Documents/1/Pages/1.fpage", "S1",
                               1.5f, 2.5f};
    EXPECT_EQ(pkg->addDigitalSignatureRequest(0, nullptr), 0);
    // The spot id is required, while the intent may be null, as the second request below shows.
    _DigitalSignatureRequest noSpot = r;
    noSpot.spotId = nullptr;
    EXPECT_EQ(pkg->addDigitalSignatureRequest(0, &noSpot), 0);
    ASSERT_EQ(pkg->addDigitalSignatureRequest(0, &r), 1);
    r.spotId = "S2";
    r.signerName = "Bob";
    r.intent = nullptr;
    ASSERT_EQ(pkg->addDigitalSignatureRequest(0, &r), 1);
    XpsFixedDocument* doc = pkg->getSequence()->getDocument(0);
    // Both requests go into one definitions part, which the document links through its
    // relationships.
    ASSERT_STREQ(doc->getSignatureDefinitions(), "/xmls/xml_1.xaml");
    const std::string defs = Slurp(pkg->diskPath("/xmls/xml_1.xaml"));
    // The end tag is 23 characters long and must close the text, so the second request was
    // inserted before it and not appended after it.
    EXPECT_EQ(defs.find("</SignatureDefinitions>"), defs.size() - 23);
    EXPECT_NE(defs.find("SignerName=\"Ann &lt;A&amp;B&gt;\""), std::string::npos);
    EXPECT_LT(defs.find("SpotID=\"S1\""), defs.find("SpotID=\"S2\""));
    EXPECT_NE(Slurp(pkg->diskPath("/Documents/1/_rels/FixedDocument.fdoc.rels")).find("/xmls/xml_1.xaml"),
              std::string::npos);
    // The array has no separate count: it ends at the first entry whose spotId is null, here the
    // third. One free releases it, and the strings in it are not freed singly.
    auto* reqs = static_cast<XpsSignatureRequest*>(pkg->getDigitalSignatureRequestProperties(0));
    ASSERT_NE(reqs, nullptr);
    // The value comes back without the escapes that the definitions part holds.
    EXPECT_STREQ(reqs[0].signerName, "Ann <A&B>");
    EXPECT_STREQ(reqs[0].intent, "Approve");
    EXPECT_STREQ(reqs[0].signBy, "2027-01-01");
    EXPECT_STREQ(reqs[1].spotId, "S2");
    // An intent that was null when added is read back as null, not as an empty string.
    EXPECT_EQ(reqs[1].intent, nullptr);
    EXPECT_EQ(reqs[2].spotId, nullptr);
    std::free(reqs);
    FILE* f = tmpfile();
    EXPECT_EQ(pkg->signSignatureRequests(f, 0), 1);
    std::fclose(f);
}

}  // namespace
