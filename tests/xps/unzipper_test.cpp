// Archive reader: parts and interleaved pieces found, extracted, read in
// place and cleaned up, over hand-made archives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "io/XGE_UriSource.h"
#include "zip/XpsUnzipper.h"
#include "zip_fixture.h"

using zipfix::Archive;
using zipfix::Bytes;
using zipfix::MakeEntry;
using zipfix::Text;

namespace {

// Extracts, looks up and reads parts through XpsUnzipper, then compares its answers and the files
// under the output folder with the bytes that went into the archive. A part is either one entry or
// a run of entries named [0].piece, [1].piece and so on up to a .last.piece, which are joined in
// number order. One unzipper keeps the open archive, a current entry and a list of what it
// extracted. Look-ups therefore come before reads of the current entry, and deleteUnzippedFiles
// acts on the extractions made earlier through the same object.
const Bytes kPiece0 = zipfix::Pattern(5000, 1), kPiece1 = zipfix::Pattern(7000, 2), kPiece2 = Text("tail");

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Tests use the positions in this list: entry 6 is the stored image, entry 7 the deflated font,
// and there are nine entries in total. Both pages mix stored and deflated pieces, so joining has
// to choose the method piece by piece. The last name ends in a slash and stands for a folder.
Archive Package() {
    Archive a;
    a.entries.push_back(MakeEntry("[Content_Types].xml", Text("<Types/>"), 8));
    a.entries.push_back(MakeEntry("Documents/1/Pages/1.fpage/[0].piece", kPiece0, 8));
    a.entries.push_back(MakeEntry("Documents/1/Pages/1.fpage/[1].piece", kPiece1, 0));
    a.entries.push_back(MakeEntry("Documents/1/Pages/1.fpage/[2].last.piece", kPiece2, 8));
    a.entries.push_back(MakeEntry("Documents/1/Pages/2.fpage/[0].piece", Text("second "), 0));
    a.entries.push_back(MakeEntry("Documents/1/Pages/2.fpage/[1].last.piece", Text("page"), 8));
    a.entries.push_back(MakeEntry("Resources/image.png", zipfix::Pattern(3000, 9), 0));
    a.entries.push_back(MakeEntry("Resources/font.odttf", zipfix::Pattern(9000, 4), 8));
    a.entries.push_back(MakeEntry("Resources/empty/", Bytes(), 0));
    return a;
}

class Unzipper : public ::testing::Test {
  protected:
    // Writes the archive but not the output folder, which the unzipper has to create. Tests that
    // need another archive overwrite this file before they make their unzipper.
    void SetUp() override {
        archive_ = dir_ / "book.xps";
        temp_ = dir_ / "temp";
        zipfix::WriteFile(archive_, Package().Build());
    }
    Bytes Extracted(const std::string& part) { return zipfix::ReadFile(temp_ + "/" + part); }
    bool Has(const std::string& part) { return zipfix::Exists(temp_ + "/" + part); }

    zipfix::TempDir dir_;
    std::string archive_, temp_;
};

}  // namespace

TEST_F(Unzipper, JoinsPiecesIntoOnePart) {
    XpsUnzipper u(archive_.c_str(), temp_.c_str(), nullptr);
    EXPECT_EQ(u.unzip("/Documents/1/Pages/1.fpage"), 1);
    // The pieces have 5000, 7000 and 4 bytes with different contents, so a swapped, missing or
    // repeated piece changes the result.
    EXPECT_EQ(Extracted("Documents/1/Pages/1.fpage"), Join({kPiece0, kPiece1, kPiece2}));
    EXPECT_EQ(u.unzip("Documents/1/Pages/2.fpage"), 1);
    EXPECT_EQ(Extracted("Documents/1/Pages/2.fpage"), Text("second page"));
    EXPECT_EQ(u.unzip("Documents/1/Pages/3.fpage"), 0);
}

TEST_F(Unzipper, ExtractsEverythingInDirectoryOrder) {
    // The output folder is given with a trailing slash here and without one elsewhere; the
    // extracted paths come out the same.
    XpsUnzipper u(archive_.c_str(), (temp_ + "/").c_str(), nullptr);
    ASSERT_EQ(u.unzip(false), 1);
    Archive a = Package();
    EXPECT_EQ(Extracted("Documents/1/Pages/1.fpage"), Join({kPiece0, kPiece1, kPiece2}));
    EXPECT_EQ(Extracted("Documents/1/Pages/2.fpage"), Text("second page"));
    EXPECT_EQ(Extracted("Resources/font.odttf"), a.entries[7].data);
    EXPECT_EQ(Extracted("[Content_Types].xml"), Text("<Types/>"));
    struct stat st;
    EXPECT_TRUE(::stat((temp_ + "/Resources/empty").c_str(), &st) == 0 && S_ISDIR(st.st_mode));

    // Already extracted parts are left alone.
    zipfix::WriteFile(temp_ + "/Resources/font.odttf", Text("kept"));
    zipfix::WriteFile(temp_ + "/Documents/1/Pages/1.fpage", Text("kept too"));
    // With true, existing files are kept. The replaced contents would be lost if either the whole
    // part or the joined part were written again.
    ASSERT_EQ(u.unzip(true), 1);
    EXPECT_EQ(Extracted("Resources/font.odttf"), Text("kept"));
    EXPECT_EQ(Extracted("Documents/1/Pages/1.fpage"), Text("kept too"));
    EXPECT_EQ(u.isUnzipped("Resources/font.odttf"), 1);
    EXPECT_EQ(u.isUnzipped("Resources/none"), 0);

    // Cleaning up removes the parts and every folder that became empty.
    EXPECT_EQ(u.deleteUnzippedFiles(), 1);
    EXPECT_FALSE(zipfix::Exists(temp_));
    // Removing empty folders ends here, because this folder still holds the archive file.
    EXPECT_TRUE(zipfix::Exists(dir_.path()));
}

TEST_F(Unzipper, CleanUpKeepsWhatItDidNotExtract) {
    XpsUnzipper u(archive_.c_str(), temp_.c_str(), nullptr);
    ASSERT_EQ(u.unzip("Resources/font.odttf"), 1);
    ASSERT_EQ(u.unzip("Documents/1/Pages/1.fpage"), 1);
    // A file that the unzipper did not write keeps its folder alive, while the Documents branch
    // becomes empty level by level and disappears.
    zipfix::WriteFile(temp_ + "/Resources/mine.txt", Text("x"));
    EXPECT_EQ(u.deleteUnzippedFiles(), 1);
    EXPECT_FALSE(Has("Resources/font.odttf"));
    EXPECT_FALSE(Has("Documents"));
    EXPECT_TRUE(Has("Resources/mine.txt"));
    // The first call emptied the list, so this one has nothing to remove and still answers 1.
    EXPECT_EQ(u.deleteUnzippedFiles(), 1);  // nothing left on the list
    EXPECT_TRUE(Has("Resources/mine.txt"));
}

TEST_F(Unzipper, FindsPartsWholeOrAsPieces) {
    XpsUnzipper u(archive_.c_str(), temp_.c_str(), nullptr);
    struct Case {
        const char* name;
        int contains;
    } cases[] = {
        {"Documents/1/Pages/1.fpage", 1}, {"/Resources/image.png", 1}, {"resources/IMAGE.png", 1},
        {"Resources/image", 0},           {"Documents/1/Pages", 0},    {"Documents/1/Pages/1.fpage/[1].piece", 1},
        {"Resources/image.png2", 0},
    };
    // Names match regardless of case and of a leading slash. A folder such as Documents/1/Pages is
    // only a prefix of entry names and does not count as a part, but a piece can be asked for by
    // its full entry name.
    for (const Case& c : cases) EXPECT_EQ(u.contains(c.name), c.contains) << c.name;
    // Counts directory entries, so every piece and the folder entry count on their own.
    EXPECT_EQ(u.getNumFiles(), 9u);
    EXPECT_EQ(u.isUncompressed("Resources/image.png"), 1);
    EXPECT_EQ(u.isUncompressed("Resources/font.odttf"), 0);
    EXPECT_EQ(u.isUncompressed("Documents/1/Pages/2.fpage"), 1);  // by its first piece

    char* first = u.getFirstFile();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "[Content_Types].xml");
    // The returned name belongs to the caller and is released with std::free; the loop below does
    // the same for the later names.
    std::free(first);
    // Starts at 1 for the name already fetched; eight more follow before the null that ends the
    // loop.
    int n = 1;
    for (char* name; (name = u.getNextFile()); ++n) std::free(name);
    EXPECT_EQ(n, 9);
}

TEST_F(Unzipper, LocateTriesPiecesOnceAPartCameAsPieces) {
    XpsUnzipper u(archive_.c_str(), temp_.c_str(), nullptr);
    ASSERT_EQ(u.contains("x"), 0);  // opens the archive
    // No entry has this plain name, so the first piece becomes the current entry, and the reads
    // below see that piece alone.
    EXPECT_EQ(u.LocateFile("Documents/1/Pages/1.fpage"), kZipOk);
    uint8_t buf[16];
    EXPECT_EQ(u.isCurrentCompressed(), 1);
    EXPECT_EQ(u.ReadCurrentZip(buf, 16), 16);
    EXPECT_EQ(Bytes(buf, buf + 16), Bytes(kPiece0.begin(), kPiece0.begin() + 16));
    // Ends the decompressing read before the next look-up moves to another entry.
    EXPECT_EQ(u.CloseCurrentUncompress(), kZipOk);
    EXPECT_EQ(u.LocateFile("Documents/1/Pages/2.fpage"), kZipOk);
    EXPECT_EQ(u.isCurrentCompressed(), 0);
    // The size is that of the first piece, "second ", not of the 11-byte part. A read of 16 bytes
    // likewise stops after 7 and does not run on into the next piece.
    EXPECT_EQ(u.Size(), 7u);
    EXPECT_EQ(u.ReadCurrent(buf, 16), 7);
    EXPECT_EQ(Bytes(buf, buf + 7), Text("second "));
    // A whole part is still found through the fallback.
    EXPECT_EQ(u.LocateFile("Resources/image.png"), kZipOk);
    EXPECT_EQ(u.Skip(2990), 0);
    EXPECT_EQ(u.GetPosition(), 2990u);
    // From 2990 only 10 of the 3000 bytes are left, so a request for 16 comes back short.
    EXPECT_EQ(u.ReadCurrent(buf, 16), 10);
    EXPECT_EQ(u.Reset(), 0);
    EXPECT_EQ(u.GetPosition(), 0u);
    EXPECT_EQ(u.LocateFile("Resources/none.png"), kZipNotFound);

    const uint8_t* data;
    uint32_t cs, us, method;
    ASSERT_EQ(u.GetFileInfo("/Resources/image.png", &data, &cs, &us, &method), 1);
    // The entry is stored, so the bytes at data are the part itself and us is their exact count.
    EXPECT_EQ(Bytes(data, data + us), Package().entries[6].data);
    EXPECT_EQ(u.GetFileInfo("Documents/1/Pages/2.fpage", &data, &cs, &us, &method), 0);  // no piece look-up
    EXPECT_NE(u.getZipDir(), nullptr);
}

TEST_F(Unzipper, StoredPartsStayInTheArchive) {
    XpsUnzipper u(archive_.c_str(), temp_.c_str(), nullptr);
    ASSERT_EQ(u.contains("Resources/image.png"), 1);
    // A stored entry can be read in place, so the call succeeds without writing a file. The
    // deflated font below does have to be written.
    EXPECT_EQ(u.unzipCompressedFile("/Resources/image.png"), 1);
    EXPECT_FALSE(Has("Resources/image.png"));
    EXPECT_EQ(u.unzipCompressedFile("Resources/font.odttf"), 1);
    EXPECT_TRUE(Has("Resources/font.odttf"));
    // The first piece of this page is stored, yet the part is written out, because its bytes are
    // not contiguous in the archive and its second piece is deflated.
    EXPECT_EQ(u.unzipCompressedFile("Documents/1/Pages/2.fpage"), 1);
    EXPECT_EQ(Extracted("Documents/1/Pages/2.fpage"), Text("second page"));
}

TEST_F(Unzipper, ExistingTargetThatCannotBeWrittenCountsAsExtracted) {
    // Puts a folder where the file should go, so that opening the target for writing fails. The
    // answer of 1 below thus means that the target exists, not that its contents came from the
    // archive.
    ASSERT_EQ(XpsUnzipper::makedir((temp_ + "/Resources/image.png").c_str()), 1);
    XpsUnzipper u(archive_.c_str(), temp_.c_str(), nullptr);
    EXPECT_EQ(u.unzip("Resources/image.png"), 1);
}

TEST_F(Unzipper, NamesLeavingTheFolderAreNotWritten) {
    Archive a;
    a.entries.push_back(MakeEntry("../escaped.txt", Text("bad"), 0));
    // One ".." leaves a and the second leaves the output folder, so this would land beside the
    // archive as escaped2.txt.
    a.entries.push_back(MakeEntry("a/../../escaped2.txt", Text("bad"), 8));
    a.entries.push_back(MakeEntry("/abs.txt", Text("bad"), 0));
    // The component "..x" only starts with two dots and is an ordinary name. It has to be
    // extracted, so the test for ".." must look at whole path components.
    a.entries.push_back(MakeEntry("ok/..x/fine.txt", Text("good"), 0));
    zipfix::WriteFile(archive_, a.Build());
    XpsUnzipper u(archive_.c_str(), temp_.c_str(), nullptr);
    // The answer is 0 because some entries were refused, but the run goes on: the file checked
    // below is the last entry.
    EXPECT_EQ(u.unzip(false), 0);
    EXPECT_EQ(u.unzip("../escaped.txt"), 0);
    EXPECT_FALSE(zipfix::Exists(dir_ / "escaped.txt"));
    EXPECT_FALSE(zipfix::Exists(dir_ / "escaped2.txt"));
    EXPECT_FALSE(zipfix::Exists("/abs.txt"));
    EXPECT_EQ(Extracted("ok/..x/fine.txt"), Text("good"));
    EXPECT_EQ(u.deleteUnzippedFiles(), 1);
    EXPECT_FALSE(zipfix::Exists(temp_));
}

TEST_F(Unzipper, LongNamesExtractAndCleanUpUnderTheirShortenedPath) {
    // The name has 10 + 150 + 1 + 204 = 365 characters. The test never spells out the path on
    // disk; isUnzipped and the clean-up have to derive it from this full name just as the
    // extraction did.
    std::string longName = "Resources/" + std::string(150, 'd') + "/" + std::string(200, 'f') + ".png";
    Archive a;
    a.entries.push_back(MakeEntry(longName, Text("long"), 8));
    zipfix::WriteFile(archive_, a.Build());
    XpsUnzipper u(archive_.c_str(), temp_.c_str(), nullptr);
    ASSERT_EQ(u.unzip(longName.c_str()), 1);
    EXPECT_EQ(u.isUnzipped(longName.c_str()), 1);
    EXPECT_EQ(u.deleteUnzippedFiles(), 1);
    EXPECT_FALSE(zipfix::Exists(temp_));
}

TEST_F(Unzipper, DamagedEntryIsNotAnExtraction) {
    Archive a;
    a.entries.push_back(MakeEntry("bad.xml", zipfix::Pattern(20000), 8));
    // Header and directory carry the same wrong CRC, so the entry opens and fails only once its
    // data has been read.
    a.entries[0].crc = a.entries[0].localCrc = 77;
    zipfix::WriteFile(archive_, a.Build());
    XpsUnzipper u(archive_.c_str(), temp_.c_str(), nullptr);
    EXPECT_EQ(u.unzip("bad.xml"), 0);
}

TEST_F(Unzipper, ReadsFromAByteSource) {
    Bytes b = Package().Build();
    // The source is declared before the unzipper and therefore outlives it.
    Memory_UriSource src(b.data(), static_cast<uint32_t>(b.size()));
    XpsUnzipper u(&src, temp_.c_str(), nullptr);
    EXPECT_EQ(u.contains("Documents/1/Pages/1.fpage"), 1);
    EXPECT_EQ(u.unzip("Documents/1/Pages/1.fpage"), 1);
    EXPECT_EQ(Extracted("Documents/1/Pages/1.fpage"), Join({kPiece0, kPiece1, kPiece2}));
    EXPECT_EQ(u.replace((dir_ / "other.xps").c_str()), 0);
    EXPECT_EQ(u.deleteUnzippedFiles(), 1);
}

TEST_F(Unzipper, ReplaceSwapsTheArchiveFile) {
    XpsUnzipper u(archive_.c_str(), temp_.c_str(), nullptr);
    // Opens the old archive first, so the replacement happens while the unzipper already holds an
    // open file and a directory.
    ASSERT_EQ(u.contains("Resources/image.png"), 1);
    Archive other;
    other.entries.push_back(MakeEntry("new.txt", Text("new"), 0));
    zipfix::WriteFile(dir_ / "new.xps", other.Build());
    EXPECT_EQ(u.replace((dir_ / "new.xps").c_str()), 1);
    // The new file is moved into place, not copied, so its old path is gone.
    EXPECT_FALSE(zipfix::Exists(dir_ / "new.xps"));
    EXPECT_EQ(u.getNumFiles(), 1u);  // opened again
    EXPECT_EQ(u.contains("new.txt"), 1);
    // A replacement that does not exist is answered with 0.
    EXPECT_EQ(u.replace((dir_ / "missing.xps").c_str()), 0);
}

TEST_F(Unzipper, NoArchiveMeansEveryOperationFails) {
    // The casts choose between the path and the byte source constructors, since a bare nullptr
    // would fit both.
    XpsUnzipper none(static_cast<const char*>(nullptr), temp_.c_str(), nullptr);
    XpsUnzipper missing((dir_ / "missing.xps").c_str(), temp_.c_str(), "pw");
    XpsUnzipper noSource(static_cast<XGE_UriSource*>(nullptr), temp_.c_str(), nullptr);
    for (XpsUnzipper* u : {&none, &missing, &noSource}) {
        EXPECT_EQ(u->contains("a"), 0);
        EXPECT_EQ(u->isUncompressed("a"), 0);
        EXPECT_EQ(u->unzip("a"), 0);
        EXPECT_EQ(u->unzip(false), 0);
        // unzipAll answers 1 even without an archive, while unzip(false) answers 0, so only the
        // latter tells whether there was something to extract.
        EXPECT_EQ(u->unzipAll(), 1);
        EXPECT_EQ(u->unzipCompressedFile("a"), 0);
        // Answers 0 because there is no archive; with an open archive and an empty list the answer
        // is 1.
        EXPECT_EQ(u->deleteUnzippedFiles(), 0);
        EXPECT_NE(u->LocateFile("a"), 0);
        EXPECT_EQ(u->getNumFiles(), 0u);
        EXPECT_EQ(u->getFirstFile(), nullptr);
        EXPECT_EQ(u->getZipDir(), nullptr);
        EXPECT_EQ(u->ReadCurrent(nullptr, 1), kZipParamError);
        EXPECT_EQ(u->Size(), 0u);
    }
}

TEST(UnzipperMakedir, CreatesMissingParents) {
    zipfix::TempDir dir;
    EXPECT_EQ(XpsUnzipper::makedir((dir / "a/b/c/").c_str()), 1);
    EXPECT_TRUE(zipfix::Exists(dir / "a/b/c"));
    EXPECT_EQ(XpsUnzipper::makedir((dir / "a/b/c").c_str()), 1);  // already there
    EXPECT_EQ(XpsUnzipper::makedir((dir / "a\\x").c_str()), 1);
    zipfix::WriteFile(dir / "file", Text("x"));
    // Every folder on this path is new: "new/file" is not the plain file written above.
    EXPECT_EQ(XpsUnzipper::makedir((dir / "new/file/under").c_str()), 1);
    // The result does not prove that the folder exists. Here a plain file blocks the path and the
    // answer is still 1, so a caller has to test for the folder itself.
    EXPECT_EQ(XpsUnzipper::makedir((dir / "file/under").c_str()), 1);  // nothing could be made
    EXPECT_FALSE(zipfix::Exists(dir / "file/under"));
    EXPECT_EQ(XpsUnzipper::makedir(nullptr), 0);
}

namespace {

// The name carries the address of the unzipper as a decimal number, which leads the source back to
// that object. The unzipper must therefore stay alive and in place while a source made from the
// name is in use.
std::string ZpName(XpsUnzipper& u, const std::string& part) {
    return "ZP:" + std::to_string(reinterpret_cast<uintptr_t>(&u)) + ":" + part;
}

// Every byte a "ZP:" source serves, or nullopt when it reads nothing.
std::optional<Bytes> Served(XpsUnzipper& u, const std::string& part) {
    std::unique_ptr<XGE_UriSource> s(CreateUriSource(ZpName(u, part).c_str()));
    if (!s) return std::nullopt;
    Bytes out;
    uint8_t buf[4096];
    // A successful call that delivers 0 bytes marks the end, so the loop needs both the status and
    // the count.
    uint32_t got = 0;
    while (s->FillBuffer(buf, sizeof buf, &got) == XGE_STATUS_SUCCESS && got) out.insert(out.end(), buf, buf + got);
    // Reports nothing readable only when no byte came out, the size is 0 and one more request
    // fails.
    if (out.empty() && s->Size() == 0 && s->FillBuffer(buf, 1, &got) != XGE_STATUS_SUCCESS) {
        // An empty part and an unreadable one look alike; only parts with bytes are used here.
        return std::nullopt;
    }
    return out;
}

Archive Twelve() {
    Archive a;
    for (int i = 0; i < 12; ++i) a.entries.push_back(MakeEntry("p" + std::to_string(i) + ".xml", Text("<x/>"), 8));
    return a;
}

}  // namespace

TEST_F(Unzipper, DamagedAndHandMadeArchives) {
    // A directory damaged after its first record: refused at open.
    {
        Bytes b = Twelve().Build();
        int seen = 0;
        // These four bytes begin a directory record. The counter goes up only after all four have
        // matched, so exactly the second record loses its signature while the first stays whole.
        for (size_t i = 0; i + 4 <= b.size(); ++i)
            if (b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == 1 && b[i + 3] == 2 && ++seen == 2) b[i + 3] = 9;
        zipfix::WriteFile(archive_, b);
        XpsUnzipper u(archive_.c_str(), temp_.c_str(), nullptr);
        EXPECT_EQ(u.contains("p0.xml"), 0);
        EXPECT_EQ(u.getNumFiles(), 0u);
        EXPECT_EQ(u.unzip("p0.xml"), 0);
    }
    // An end record whose count is 65535: the twelve records there are.
    {
        Archive a = Twelve();
        a.entriesHere = a.entriesTotal = 0xffff;
        zipfix::WriteFile(archive_, a.Build());
        XpsUnzipper u(archive_.c_str(), temp_.c_str(), nullptr);
        ASSERT_EQ(u.contains("p11.xml"), 1);
        EXPECT_EQ(u.getNumFiles(), 12u);
        int listed = 0;
        // Each name is freed in the loop body before the next one is fetched.
        for (char* n = u.getFirstFile(); n; n = u.getNextFile(), ++listed) std::free(n);
        EXPECT_EQ(listed, 12);
    }
    // Calls that extract nothing they were asked for.
    {
        zipfix::WriteFile(archive_, Package().Build());
        XpsUnzipper u(archive_.c_str(), temp_.c_str(), nullptr);
        // None of these is the name of an entry or of a part in pieces: a dot, an empty name, and
        // a folder that exists only as a prefix of other names.
        EXPECT_EQ(u.unzip("."), 0);
        EXPECT_EQ(u.unzip(""), 0);
        EXPECT_EQ(u.unzip("Documents/1/Pages"), 0);
    }
    // Damaged parts: nothing stays on disk and nothing is served.
    {
        Archive a;
        // Large enough that output may already be on disk when the wrong CRC shows at the end, in
        // which case the partial file has to be removed again.
        a.entries.push_back(MakeEntry("deflated.bin", zipfix::Pattern(200000), 8));
        a.entries.back().crc = a.entries.back().localCrc = 5;
        a.entries.push_back(MakeEntry("stored.bin", zipfix::Pattern(3000), 0));
        a.entries.back().crc = a.entries.back().localCrc = 6;
        a.entries.push_back(MakeEntry("secret.bin", zipfix::Pattern(3000), 0));
        // Flag 1 marks the entry as encrypted although its bytes are plain. With no password
        // given, it has to be refused rather than passed on as it stands.
        a.entries.back().flags = 1;
        a.entries.push_back(MakeEntry("deflated-secret.bin", zipfix::Pattern(3000), 8));
        a.entries.back().flags = 1;
        zipfix::WriteFile(archive_, a.Build());
        XpsUnzipper u(archive_.c_str(), temp_.c_str(), nullptr);
        for (const char* part : {"deflated.bin", "stored.bin", "secret.bin", "deflated-secret.bin"}) {
            EXPECT_EQ(u.unzip(part), 0) << part;
            EXPECT_FALSE(Has(part)) << part;
            EXPECT_EQ(u.isUnzipped(part), 0) << part;
            // Not one byte may come out, so a wrong CRC has to be found before the source hands
            // over its first data, even for the stored part.
            EXPECT_FALSE(Served(u, part)) << part;
        }
    }
    // Piece names in any case; a part stored as its last piece alone.
    {
        Archive a;
        // The lengths add up to 10000 + 10123 + 9900 = 30023, and none is a multiple of the
        // 4096-byte buffer in Served, so reads have to cope with piece ends that fall inside a
        // buffer.
        const Bytes p0 = zipfix::Pattern(10000, 1), p1 = zipfix::Pattern(10123, 2), p2 = zipfix::Pattern(9900, 3);
        a.entries.push_back(MakeEntry("Doc/1.fpage/[0].piece", p0, 8));
        a.entries.push_back(MakeEntry("Doc/1.fpage/[1].PIECE", p1, 0));
        a.entries.push_back(MakeEntry("Doc/1.fpage/[2].Last.Piece", p2, 8));
        a.entries.push_back(MakeEntry("Doc/2.fpage/[0].last.piece", Text("only piece"), 8));
        zipfix::WriteFile(archive_, a.Build());
        XpsUnzipper u(archive_.c_str(), temp_.c_str(), nullptr);
        ASSERT_EQ(u.unzip("Doc/1.fpage"), 1);
        EXPECT_EQ(Extracted("Doc/1.fpage").size(), 30023u);
        EXPECT_EQ(Extracted("Doc/1.fpage"), Join({p0, p1, p2}));
        EXPECT_EQ(Served(u, "Doc/1.fpage"), Join({p0, p1, p2}));
        EXPECT_EQ(u.contains("Doc/2.fpage"), 1);
        // A piece can be first and last at once; number 0 with the .last ending makes a complete
        // part.
        EXPECT_EQ(Served(u, "Doc/2.fpage"), Text("only piece"));
        ASSERT_EQ(u.unzip(false), 1);
        EXPECT_EQ(Extracted("Doc/2.fpage"), Text("only piece"));
        EXPECT_EQ(u.deleteUnzippedFiles(), 1);
        EXPECT_FALSE(Has("Doc/1.fpage"));
    }
}
