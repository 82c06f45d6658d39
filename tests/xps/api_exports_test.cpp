// The exports that reach into an open package: parts as streams, contents,
// page lists and edits, core properties, options, identifiers and inflate.
#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <set>

#include "font/FT_FontEngine.h"
#include "xps/api_fixture.h"
#include "xps/package_fixture.h"

namespace {

using support::TempDir;

// Leaves out description and lastModifiedBy on purpose for the properties test, which expects them
// back as empty strings.
const char* kCore =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><coreProperties "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\">"
    "<dc:title>The Title</dc:title><dc:creator>Someone</dc:creator><dc:subject>Things</dc:subject>"
    "<keywords>a b</keywords><revision>7</revision><dc:language>en-GB</dc:language>"
    "</coreProperties>";

// Gives each test a freshly written package of two documents with three pages each, plus a
// 300-byte binary part, opened as h_. Part names count from 1 while the API's indices count from
// 0, so document 1, page 2 is /Documents/2/Pages/3.fpage.
class Exports : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(XPS_Start(), 1);
        pkgfix::Package pkg = pkgfix::Simple(2, 3);
        pkg.coreXml = kCore;
        // With stored parts the compressed and plain sizes are equal and the raw bytes can be
        // compared directly, which the component info test does.
        pkg.method = 0;  // stored parts
        pkg.extra.push_back(zipfix::MakeEntry("Resources/blob.bin", zipfix::Pattern(300), 0));
        ASSERT_TRUE(pkg.Write(dir_ / "book.xps"));
        h_ = Open("book.xps");
        ASSERT_NE(h_, nullptr);
    }
    // Undoes SetUp in reverse: the handle is closed before the library is shut down.
    void TearDown() override {
        XPS_Close(h_);
        XPS_End();
    }
    // The second argument is the working folder; the paths from XPS_GetDocumentPath are expected
    // to start with it.
    XpsApiState* Open(const std::string& name) { return XPS_Open((dir_ / name).c_str(), dir_.path().c_str()); }
    // Members are destroyed after TearDown, so the directory object outlives the open handle.
    TempDir dir_{"xps_exports"};
    XpsApiState* h_ = nullptr;
};

TEST_F(Exports, ComponentsReadSkipWriteAndCreate) {
    FILE* f = XPS_OpenComponent(h_, "/Resources/blob.bin", 0);
    ASSERT_NE(f, nullptr);
    const zipfix::Bytes blob = zipfix::Pattern(300);
    // Larger than the part, so that the 400-byte request further down shows a short read of 300.
    uint8_t buf[400];
    EXPECT_EQ(XPS_ReadComponent(f, buf, 50), 50);
    EXPECT_EQ(std::memcmp(buf, blob.data(), 50), 0);
    // A null buffer with a positive count moves on without copying: 50 read plus 100 skipped puts
    // the next read at offset 150.
    EXPECT_EQ(XPS_ReadComponent(f, nullptr, 100), 100);  // skips
    EXPECT_EQ(XPS_ReadComponent(f, buf, 10), 10);
    EXPECT_EQ(std::memcmp(buf, blob.data() + 150, 10), 0);
    // Null with a count of 0 goes back to the start, so the next read gets the whole part again. A
    // negative count, with or without a buffer, answers 0.
    EXPECT_EQ(XPS_ReadComponent(f, nullptr, 0), 0);  // rewinds
    EXPECT_EQ(XPS_ReadComponent(f, buf, 400), 300);
    EXPECT_EQ(std::memcmp(buf, blob.data(), 300), 0);
    EXPECT_EQ(XPS_ReadComponent(f, buf, -1), 0);
    EXPECT_EQ(XPS_ReadComponent(f, nullptr, -100), 0);
    EXPECT_EQ(XPS_CloseComponent(f), 1);
    EXPECT_EQ(XPS_CloseComponent(nullptr), 0);
    EXPECT_EQ(XPS_ReadComponent(nullptr, buf, 10), 0);

    // Relative names are made absolute.
    FILE* g = XPS_OpenComponent(h_, "Resources/blob.bin", 0);
    ASSERT_NE(g, nullptr);
    XPS_CloseComponent(g);
    // A new part for update, with its folders.
    FILE* n = XPS_OpenComponent(h_, "/New/Deep/part.xml", 1);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(XPS_WriteComponent(n, "<x/>", 4), 4);
    // Null data and a negative length add nothing, which is why reading the part back gives just
    // the 4 bytes of the first write.
    EXPECT_EQ(XPS_WriteComponent(n, nullptr, 4), 0);
    EXPECT_EQ(XPS_WriteComponent(n, "abc", -3), 0);
    // Closing comes before reopening because stdio may still hold the bytes in its buffer until
    // then.
    XPS_CloseComponent(n);
    FILE* back = XPS_OpenComponent(h_, "/New/Deep/part.xml", 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(XPS_ReadComponent(back, buf, 10), 4);
    XPS_CloseComponent(back);
    // Absent parts and names that leave the package.
    EXPECT_EQ(XPS_OpenComponent(h_, "/absent.bin", 0), nullptr);
    // Opened for update, since a read would fail for an absent part anyway; here the name itself
    // must be the reason for the refusal. "/a/../../outside.txt" goes down one folder and up two,
    // and the backslash form counts as a path as well.
    for (const char* bad : {"../outside.txt", "/../outside.txt", "/a/../../outside.txt", "..\\outside.txt", "", "/"})
        EXPECT_EQ(XPS_OpenComponent(h_, bad, 1), nullptr) << bad;
    // Looks on disk too: a null result alone would not show that no file was created.
    EXPECT_FALSE(support::Exists(dir_.path() + "/outside.txt"));
    EXPECT_EQ(XPS_OpenComponent(nullptr, "/Resources/blob.bin", 0), nullptr);
}

TEST_F(Exports, ComponentInfoAndContents) {
    XPS_FILE_PACKAGE_INFO info{};
    ASSERT_EQ(XPS_GetComponentInfo(h_, "/Resources/blob.bin", &info), 1);
    EXPECT_EQ(info.method, 0u);
    EXPECT_EQ(info.compressedSize, 300u);
    EXPECT_EQ(info.uncompressedSize, 300u);
    ASSERT_NE(info.data, nullptr);
    // The data pointer gives the part's bytes as they lie in the package, equal to the plain
    // content because the part is stored.
    EXPECT_EQ(std::memcmp(info.data, zipfix::Pattern(300).data(), 300), 0);
    EXPECT_EQ(XPS_GetComponentInfo(h_, "/absent", &info), 0);
    // Dot segments are resolved before the lookup: x/.. cancels out and leaves
    // /Resources/blob.bin. The next name climbs above the root first and is refused, although the
    // rest of it names a real part.
    EXPECT_EQ(XPS_GetComponentInfo(h_, "/Resources/./x/../blob.bin", &info), 1);
    EXPECT_EQ(XPS_GetComponentInfo(h_, "/../Resources/blob.bin", &info), 0);
    EXPECT_EQ(XPS_GetComponentInfo(h_, "/Resources/blob.bin", nullptr), 0);

    void** contents = XPS_GetContents(h_);
    ASSERT_NE(contents, nullptr);
    // The first slot holds the number of entries cast to a pointer; the names follow from index 1.
    const uintptr_t n = reinterpret_cast<uintptr_t>(contents[0]);
    std::set<std::string> names;
    for (uintptr_t i = 0; i < n; ++i) names.insert(static_cast<const char*>(contents[i + 1]));
    XPS_FreeContents(contents);
    // The set drops duplicates, so equal sizes mean that no name was listed twice. The names are
    // copied into it before the array is freed.
    EXPECT_EQ(names.size(), size_t(n));
    // Listed names have no leading slash, unlike the names passed to the other calls.
    EXPECT_TRUE(names.count("Resources/blob.bin"));
    EXPECT_TRUE(names.count("Documents/2/Pages/3.fpage"));
    const uint8_t* dir = nullptr;
    // The entry count must agree with the contents list, and the pointer must lead to a central
    // directory header, whose signature is PK\1\2.
    EXPECT_EQ(XPS_GetPackageDir(h_, &dir), int(n));
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(std::memcmp(dir, "PK\1\2", 4), 0);
}

TEST_F(Exports, PagesPathsAndProperties) {
    XpsFixedPage* page = XPS_GetPage(h_, 1, 2);
    ASSERT_NE(page, nullptr);
    char* uri = XPS_GetPageUri(page);
    EXPECT_STREQ(uri, "/Documents/2/Pages/3.fpage");
    // The URI is released with plain free, while document and source paths have release functions
    // of their own.
    free(uri);
    // Pages run from 0 to 2, so 3 is the first index past the end.
    EXPECT_EQ(XPS_GetPage(h_, 1, 3), nullptr);
    EXPECT_EQ(XPS_GetPage(h_, -1, 0), nullptr);
    EXPECT_EQ(XPS_GetPageUri(nullptr), nullptr);
    char* doc = XPS_GetDocumentPath(h_, 1);
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(std::strstr(doc, "/Documents/2"), nullptr);
    EXPECT_EQ(std::strncmp(doc, dir_.path().c_str(), dir_.path().size()), 0);
    XPS_FreeDocumentPath(doc);
    EXPECT_EQ(XPS_GetDocumentPath(h_, 2), nullptr);
    char* src = XPS_GetPageSourcePath(h_, 0, 1);
    ASSERT_NE(src, nullptr);
    EXPECT_NE(std::strstr(src, "/Documents/1/Pages/2.fpage"), nullptr);
    XPS_FreePageSourcePath(src);
    // Same layout as the contents list, count first. A page without resources still gets an array,
    // with a count of 0.
    void** res = XPS_GetPageResources(page);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(res[0]), 0u);
    XPS_FreeResources(res);
    // Relative names start from the page's folder, /Documents/2/Pages, so ../Fonts/a.ttf becomes
    // /Documents/2/Fonts/a.ttf. That folder is three levels deep, so the four steps up in the next
    // call would leave the package.
    EXPECT_EQ(XPS_AddPageResource(page, "../Fonts/a.ttf"), 1);
    EXPECT_EQ(XPS_AddPageResource(page, "../../../../x.ttf"), 0);
    res = XPS_GetPageResources(page);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(res[0]), 1u);
    EXPECT_STREQ(static_cast<const char*>(res[1]), "/Documents/2/Fonts/a.ttf");
    XPS_FreeResources(res);
    // No thumbnail; a zero-size buffer answers 0.
    char small[4] = "abc";
    EXPECT_EQ(XPS_GetThumbnail(h_, small, 0), 0);
    EXPECT_EQ(XPS_GetThumbnail(h_, small, 4), 0);
}

TEST_F(Exports, CorePropertiesArriveUnderTheirNames) {
    XPS_CORE_PROPERTIES* core = XPS_GetCoreProperties(h_);
    ASSERT_NE(core, nullptr);
    EXPECT_STREQ(core->title, "The Title");
    EXPECT_STREQ(core->creator, "Someone");
    EXPECT_STREQ(core->subject, "Things");
    EXPECT_STREQ(core->keywords, "a b");
    EXPECT_STREQ(core->revision, "7");
    EXPECT_STREQ(core->language, "en-GB");
    // EXPECT_STREQ tells null from an empty string, so a property absent from the markup has to
    // arrive as an empty string.
    EXPECT_STREQ(core->description, "");
    EXPECT_STREQ(core->lastModifiedBy, "");
    // Setting answers 0 even for the record that this handle has just given out.
    EXPECT_EQ(XPS_SetCoreProperties(h_, core), 0);
    XPS_FreeCoreProperties(core);
    XPS_FreeCoreProperties(nullptr);
    EXPECT_EQ(XPS_GetCoreProperties(nullptr), nullptr);
}

TEST_F(Exports, OptionsKeepOneRecordPerName) {
    int32_t v = 0;
    EXPECT_EQ(XPS_QueryOption(h_, "quality", &v), 0);
    EXPECT_NE(XPS_SetOption(h_, "quality", 5, nullptr), 0);
    // Replaces the 5 instead of adding a second record. The later delete shows it as well: with
    // two records, the query after it would still find one.
    EXPECT_NE(XPS_SetOption(h_, "quality", 9, nullptr), 0);
    EXPECT_NE(XPS_SetOption(h_, "other", 1, "0123456789abcdef"), 0);
    EXPECT_EQ(XPS_QueryOption(h_, "quality", &v), 1);
    EXPECT_EQ(v, 9);
    // The value pointer is optional; without it the call just tells whether the option exists.
    EXPECT_EQ(XPS_QueryOption(h_, "quality", nullptr), 1);
    EXPECT_EQ(XPS_DeleteOption(h_, "quality"), 1);
    EXPECT_EQ(XPS_QueryOption(h_, "quality", &v), 0);
    EXPECT_EQ(XPS_QueryOption(h_, "other", &v), 1);
    EXPECT_EQ(XPS_SetOption(nullptr, "x", 1, nullptr), 0);
    EXPECT_EQ(XPS_SetOption(h_, nullptr, 1, nullptr), 0);
}

TEST_F(Exports, RemoveAndInsertPages) {
    // Ranges the removal refuses.
    const int bad[][2] = {{-1, 1}, {0, -1}, {0, 0}, {2, 2}, {0, 4}, {INT_MAX, 1}, {1, INT_MAX}};
    // The pairs are first page and count, for a document with pages 0 to 2. {2, 2} would need page
    // 3, and {1, INT_MAX} overflows an int if the two are simply added.
    for (const auto& r : bad) EXPECT_EQ(XPS_RemovePages(h_, 0, r[0], r[1]), 0) << r[0] << "," << r[1];
    // Checks that a refused range removed nothing, not even the pages of it that exist.
    EXPECT_EQ(XPS_GetNumberPages(h_, 0), 3);
    // The answer is the number of pages removed; page 0 remains.
    EXPECT_EQ(XPS_RemovePages(h_, 0, 1, 2), 2);
    EXPECT_EQ(XPS_GetNumberPages(h_, 0), 1);
    EXPECT_EQ(XPS_RemovePages(h_, 5, 0, 1), 0);

    // Two pages of another package at position 0 land at 1 and 2.
    pkgfix::Package other = pkgfix::Simple(1, 2);
    ASSERT_TRUE(other.Write(dir_ / "other.xps"));
    XpsApiState* o = Open("other.xps");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(XPS_InsertPages(h_, 0, 0, o, 0), 2);
    ASSERT_EQ(XPS_GetNumberPages(h_, 0), 3);
    for (int i = 1; i <= 2; ++i) {
        char* uri = XPS_GetPageUri(XPS_GetPage(h_, 0, i));
        const std::string name(uri);
        free(uri);
        const std::string stem = "/Documents/1/Pages/1_";
        ASSERT_EQ(name.compare(0, stem.size(), stem), 0) << name;
        // After the stem come six hex digits, an underscore, one digit and the six characters of
        // .fpage. The exact length is settled first, so the loop below stays within the name.
        ASSERT_EQ(name.size(), stem.size() + 6 + 1 + 1 + 6) << name;
        for (size_t k = stem.size(); k < stem.size() + 6; ++k) EXPECT_TRUE(std::isxdigit(name[k])) << name;
        EXPECT_EQ(name.substr(stem.size() + 6), "_" + std::to_string(i) + ".fpage");
    }
    // One handle and document on both sides: its pages are copied once.
    EXPECT_EQ(XPS_InsertPages(h_, 1, 0, h_, 1), 3);
    EXPECT_EQ(XPS_GetNumberPages(h_, 1), 6);
    EXPECT_EQ(XPS_InsertPages(h_, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(XPS_CopyPage(nullptr, XPS_GetPage(o, 0, 0)), 0);

    // The edited package renders every page after a save.
    ASSERT_EQ(XPS_Save(h_, (dir_ / "saved.xps").c_str()), 1);
    XpsApiState* s = Open("saved.xps");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(XPS_GetNumberPages(s, 0), 3);
    EXPECT_EQ(XPS_GetNumberPages(s, 1), 6);
    for (int d = 0; d < 2; ++d) {
        int result = 0;
        EXPECT_EQ(api::RenderDocument(s, d, 48, &result).size(), size_t(XPS_GetNumberPages(s, d)));
        EXPECT_EQ(result, 1);
    }
    XPS_Close(s);
    XPS_Close(o);
}

// Two packages hold an obfuscated font under one GUID name with other bytes:
// the copied page's font takes a new GUID, re-obfuscated, and the page names it.
TEST_F(Exports, CopiedObfuscatedFontsTakeANewGuid) {
    const std::string guid = "0B3E7D52-5A1C-4C6F-9E21-7A5D3C2B1F00";
    const std::string font = "/Resources/" + guid + ".odttf";
    // XORs the first 32 bytes with the key derived from the part's name. XOR undoes itself, so the
    // same loop with the same key restores the font further down.
    auto obfuscated = [&](uint32_t seed) {
        zipfix::Bytes b = zipfix::Pattern(200, seed);
        uint8_t key[32];
        EXPECT_TRUE(FT_FontEngine::ObfuscationKey(font.c_str(), key));
        for (int i = 0; i < 32; ++i) b[i] ^= key[i];
        return b;
    };
    // The font is named in the page's markup and in its relationships, both relative to
    // /Documents/1/Pages, hence three steps up. The seed is what makes the two packages' fonts
    // differ under one name.
    auto make = [&](const std::string& name, uint32_t seed) {
        pkgfix::Package pkg = pkgfix::Simple(1, 1);
        pkg.documents[0].pages[0].body = "<Glyphs FontUri=\"../../../Resources/" + guid +
                                         ".odttf\" FontRenderingEmSize=\"12\" OriginX=\"1\" OriginY=\"20\" "
                                         "UnicodeString=\"x\" Fill=\"#FF000000\"/>";
        pkg.documents[0].pages[0].rels =
            pkgfix::Rels(pkgfix::Rel(pkgfix::kResourceType, "../../../Resources/" + guid + ".odttf", "R1"));
        // Zip entry names have no leading slash, so it is cut off here; the key is derived from
        // the name with the slash.
        pkg.extra.push_back(zipfix::MakeEntry(font.substr(1), obfuscated(seed), 8));
        EXPECT_TRUE(pkg.Write(dir_ / name));
        return Open(name);
    };
    XpsApiState* a = make("a.xps", 1);
    XpsApiState* b = make("b.xps", 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Page 0 of b is inserted behind page 0 of a, so the copy is found at index 1.
    ASSERT_EQ(XPS_InsertPages(a, 0, 0, b, 0), 1);
    XpsFixedPage* copied = XPS_GetPage(a, 0, 1);
    void** res = XPS_GetPageResources(copied);
    ASSERT_NE(res, nullptr);
    std::string renamed;
    for (uintptr_t i = 0; i < reinterpret_cast<uintptr_t>(res[0]); ++i) {
        const std::string r = static_cast<const char*>(res[i + 1]);
        if (r.size() > 6 && r.compare(r.size() - 6, 6, ".odttf") == 0) renamed = r;
    }
    XPS_FreeResources(res);
    ASSERT_FALSE(renamed.empty());
    EXPECT_NE(renamed, font);
    uint8_t key[32];
    // Also shows that the new name still carries a GUID from which a key can be made.
    ASSERT_TRUE(FT_FontEngine::ObfuscationKey(renamed.c_str(), key));
    // Its bytes are b's font, obfuscated with the new name's key.
    FILE* f = XPS_OpenComponent(a, renamed.c_str(), 0);
    ASSERT_NE(f, nullptr);
    zipfix::Bytes bytes(200);
    ASSERT_EQ(XPS_ReadComponent(f, bytes.data(), 200), 200);
    XPS_CloseComponent(f);
    // The key comes from the new name. Had the bytes been copied as they were, still under the old
    // name's key, these 32 would come out wrong.
    for (int i = 0; i < 32; ++i) bytes[i] ^= key[i];
    EXPECT_EQ(bytes, zipfix::Pattern(200, 2));
    // a's own font is untouched, and the copied page's markup names the new part.
    FILE* own = XPS_OpenComponent(a, font.c_str(), 0);
    ASSERT_NE(own, nullptr);
    zipfix::Bytes mine(200);
    ASSERT_EQ(XPS_ReadComponent(own, mine.data(), 200), 200);
    XPS_CloseComponent(own);
    EXPECT_EQ(mine, obfuscated(1));
    char* uri = XPS_GetPageUri(copied);
    FILE* page = XPS_OpenComponent(a, uri, 0);
    free(uri);
    ASSERT_NE(page, nullptr);
    // Zero-filled and read one byte short of its size, so the text is terminated for strstr.
    char markup[2048] = {};
    XPS_ReadComponent(page, markup, sizeof markup - 1);
    XPS_CloseComponent(page);
    // The page now names the font by its absolute part name, where the source markup had a
    // relative one.
    EXPECT_NE(std::strstr(markup, ("FontUri=\"" + renamed + "\"").c_str()), nullptr) << markup;
    XPS_Close(b);
    XPS_Close(a);
}

// Needs no open package, so it runs without the fixture and without XPS_Start.
TEST(ExportsFree, UuidsAndInflate) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        char* u = XPS_GenerateUUID(1);
        ASSERT_NE(u, nullptr);
        const std::string s(u);
        XPS_FreeUUID(u);
        ASSERT_EQ(s.size(), 36u);
        for (size_t k : {8u, 13u, 18u, 23u}) EXPECT_EQ(s[k], '-');
        // Index 14 holds the version digit, 4 for random UUIDs, and index 19 the variant, whose
        // top two bits are 10: 8, 9, a or b. Without hyphens, 36 - 4 = 32 characters remain.
        EXPECT_EQ(s[14], '4');
        EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos);
        seen.insert(s);
        char* plain = XPS_GenerateUUID(0);
        EXPECT_EQ(std::strlen(plain), 32u);
        XPS_FreeUUID(plain);
    }
    EXPECT_EQ(seen.size(), 50u);
    XPS_FreeUUID(nullptr);

    const zipfix::Bytes data = zipfix::Pattern(5000);
    const zipfix::Bytes raw = zipfix::RawDeflate(data);
    z_stream z{};
    // Negative window bits select raw deflate data, with no zlib header or checksum, to match
    // RawDeflate.
    ASSERT_EQ(XPS_inflateInit2(&z, -15), Z_OK);
    // More room than the 5000 bytes need, so a single Z_FINISH call can reach the end of the
    // stream. The surplus is cut off before the comparison.
    zipfix::Bytes out(6000);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = uInt(raw.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(XPS_inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.total_out, data.size());
    EXPECT_EQ(XPS_inflateEnd(&z), Z_OK);
    out.resize(data.size());
    EXPECT_EQ(out, data);
    // Zeroed fields make zlib use its default allocators. This form expects a zlib header, so it
    // is just opened and closed here.
    z_stream y{};
    EXPECT_EQ(XPS_inflateInit(&y), Z_OK);
    EXPECT_EQ(XPS_inflateEnd(&y), Z_OK);
    EXPECT_EQ(XPS_inflate(nullptr, Z_FINISH), Z_STREAM_ERROR);
}

}  // namespace
