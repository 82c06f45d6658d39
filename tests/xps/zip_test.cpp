// Archive writer: entries written by the low-level writer and XpsZipper are
// read back by the zip reading core.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zip/XpsUnzipper.h"
#include "zip/XpsZipper.h"
#include "zip/unzip.h"
#include "zip/zip.h"
#include "zip_fixture.h"

using zipfix::Bytes;
using zipfix::Text;

namespace {

// Closes the archive also when a failed ASSERT leaves the test early.
struct Closer {
    void operator()(UnzArchive* a) const { _unzClose(a); }
};
using Reader = std::unique_ptr<UnzArchive, Closer>;

// Reads a whole entry by name. A failure to find or open it comes back as marker text, so a failed
// comparison shows which step went wrong, and close is left untouched. Otherwise close gets the
// read error if there was one, else the result of closing the entry.
Bytes ReadEntry(unzFile f, const char* name, const char* password = nullptr, int* close = nullptr) {
    if (_unzLocateFile(f, name, 1) != kZipOk) return Text("<missing>");
    if (_unzOpenCurrentFilePassword(f, password) != kZipOk) return Text("<unopened>");
    Bytes out;
    uint8_t buf[4096];
    int n;
    while ((n = _unzReadCurrentFile(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    // n is 0 at the end of the data and negative after an error; the entry is closed in both
    // cases.
    int c = _unzCloseCurrentFile(f);
    if (close) *close = n < 0 ? n : c;
    return out;
}

class Zip : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = dir_ / "base";
        XpsUnzipper::makedir(base_.c_str());
    }
    zipfix::TempDir dir_;
    std::string base_;
};

}  // namespace

TEST_F(Zip, ZipperAddsPartsOnceAndReadsBack) {
    ASSERT_EQ(std::system(("mkdir -p '" + base_ + "/Documents/1/Pages'").c_str()), 0);
    Bytes page = zipfix::Pattern(100000, 3), types = Text("<Types>" + std::string(500, ' ') + "</Types>");
    zipfix::WriteFile(base_ + "/Documents/1/Pages/1.fpage", page);
    zipfix::WriteFile(base_ + "/[Content_Types].xml", types);
    const std::string out = dir_ / "out.xps";
    {
        XpsZipper z(out.c_str(), base_.c_str(), false, nullptr);
        EXPECT_EQ(z.addFile("/[Content_Types].xml"), 1);
        EXPECT_EQ(z.addFile("/Documents/1/Pages/1.fpage"), 1);
        EXPECT_EQ(z.addFile("/documents/1/pages/1.FPAGE"), 0);  // already written, case ignored
        EXPECT_EQ(z.openNewFile("Documents/1/Pages/1.fpage", nullptr), 0);
        EXPECT_EQ(z.addFile("/Resources/missing.png"), 0);     // left as an empty entry
        // A path that climbs out of the base folder is refused and leaves no entry, unlike the
        // missing part above.
        EXPECT_EQ(z.addFile("/../escape.txt"), 0);
        // Months count from 0, so this is 31 December. Zip times step by two seconds: 58 survives
        // the round trip, 59 would not.
        ZipDate date{58, 59, 23, 31, 11, 2026};
        ASSERT_EQ(z.openNewFile("Metadata/core.xml", &date), 1);
        EXPECT_EQ(z.writeToNewFile("<core/>", 7), 1);
        EXPECT_EQ(z.writeToNewFile("", 0), 1);
        EXPECT_EQ(z.writeToNewFile(nullptr, 3), 0);
        EXPECT_EQ(z.closeNewFile(), 1);
        EXPECT_EQ(z.writeToNewFile("x", 1), 0);  // nothing open
        // Both files under base_ are in the archive already, so the count below stays the same.
        EXPECT_EQ(z.addDirectory(base_.c_str(), base_.c_str(), true), 0);
    }
    Reader f(_unzOpen(out.c_str()));
    ASSERT_TRUE(f);
    UnzGlobalInfo gi;
    _unzGetGlobalInfo(f.get(), &gi);
    // The two files, the empty entry for missing.png and core.xml; the refused calls add nothing.
    EXPECT_EQ(gi.entryCount, 4u);
    int close = 1;
    EXPECT_EQ(ReadEntry(f.get(), "Documents/1/Pages/1.fpage", nullptr, &close), page);
    EXPECT_EQ(close, kZipOk);
    EXPECT_EQ(ReadEntry(f.get(), "[Content_Types].xml"), types);
    EXPECT_EQ(ReadEntry(f.get(), "Resources/missing.png"), Bytes());
    EXPECT_EQ(ReadEntry(f.get(), "Metadata/core.xml"), Text("<core/>"));
    UnzFileInfo info;
    // Describes the current entry, the one the last ReadEntry located, so core.xml must be read
    // just before.
    _unzGetCurrentFileInfo(f.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(info.method, 8u);
    // Bits 1 and 2 of the flags record the deflate effort; 2 means maximum compression.
    EXPECT_EQ(info.flags & 6, 2u);  // level 9
    EXPECT_EQ(info.internalAttributes, 1u);  // text
    EXPECT_EQ(info.date.year, 2026u);
    EXPECT_EQ(info.date.month, 11u);
    EXPECT_EQ(info.date.day, 31u);
    EXPECT_EQ(info.date.hour, 23u);
    EXPECT_EQ(info.date.minute, 59u);
    EXPECT_EQ(info.date.second, 58u);
}

TEST_F(Zip, PasswordArchiveReadsBackWithThePassword) {
    const std::string out = dir_ / "locked.xps";
    Bytes data = zipfix::Pattern(50000, 8);
    {
        XpsZipper z(out.c_str(), base_.c_str(), false, "s3cret");
        ASSERT_EQ(z.openNewFile("part.bin", nullptr), 1);
        EXPECT_EQ(z.writeToNewFile(data.data(), static_cast<uint32_t>(data.size())), 1);
        EXPECT_EQ(z.closeNewFile(), 1);
    }
    Reader f(_unzOpen(out.c_str()));
    ASSERT_TRUE(f);
    int close = 1;
    EXPECT_EQ(ReadEntry(f.get(), "part.bin", "s3cret", &close), data);
    EXPECT_EQ(close, kZipOk);
    close = 0;
    // The one-byte password check lets about one wrong password in 256 through, so the test asks
    // for different data, not for a failed open.
    EXPECT_NE(ReadEntry(f.get(), "part.bin", "wrong", &close), data);
}

TEST_F(Zip, EmptyArchiveIsTheEndRecordAlone) {
    const std::string out = dir_ / "empty.xps";
    { XpsZipper z(out.c_str(), nullptr, false, nullptr); }
    // An end record without a comment takes 4 + 4 * 2 + 2 * 4 + 2 = 22 bytes.
    EXPECT_EQ(zipfix::ReadFile(out).size(), 22u);
    Reader f(_unzOpen(out.c_str()));
    EXPECT_TRUE(f);
}

TEST_F(Zip, LowLevelStoredDeflatedAndAppended) {
    const std::string out = dir_ / "low.zip";
    zipFile z = _zipOpen(out.c_str(), 0);
    ASSERT_NE(z, nullptr);
    // A refused method leaves the archive usable: the next call opens an entry.
    EXPECT_EQ(_zipOpenNewFileInZip(z, "bad", nullptr, nullptr, 0, nullptr, 0, nullptr, 12, 0), kZipParamError);
    ASSERT_EQ(_zipOpenNewFileInZip(z, "stored.txt", nullptr, nullptr, 0, "gx", 2, "entry comment", 0, 0), kZipOk);
    Bytes big = zipfix::Pattern(70000, 2);
    EXPECT_EQ(_zipWriteInFileInZip(z, big.data(), static_cast<uint32_t>(big.size())), kZipOk);
    // A null name is stored as "-", which the lookup and the reader use below.
    ASSERT_EQ(_zipOpenNewFileInZip(z, nullptr, nullptr, "lx", 2, nullptr, 0, nullptr, 8, 1), kZipOk);  // closes the first
    EXPECT_EQ(_zipWriteInFileInZip(z, "dash", 4), kZipOk);
    EXPECT_EQ(_zipCloseFileInZip(z), kZipOk);
    EXPECT_EQ(_zipCloseFileInZip(z), kZipParamError);
    EXPECT_EQ(_zipWriteInFileInZip(z, "x", 1), kZipParamError);
    // The last argument chooses the comparison: 0 ignores case, 1 needs an exact match.
    EXPECT_EQ(_zipLocateFile(z, "STORED.TXT", 0), kZipOk);
    EXPECT_EQ(_zipLocateFile(z, "STORED.TXT", 1), kZipInternalError);
    EXPECT_EQ(_zipLocateFile(z, "-", 1), kZipOk);
    EXPECT_EQ(_zipClose(z, "archive comment"), kZipOk);

    // Mode 2 reads the existing directory and appends to it, so the two earlier entries count
    // toward the three expected below.
    z = _zipOpen2(out.c_str(), 2, nullptr, nullptr);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(_zipLocateFile(z, "stored.txt", 1), kZipOk);  // the directory was taken over
    ASSERT_EQ(_zipOpenNewFileInZip(z, "added.txt", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6), kZipOk);
    EXPECT_EQ(_zipWriteInFileInZip(z, "appended", 8), kZipOk);
    EXPECT_EQ(_zipClose(z, nullptr), kZipOk);

    Reader f(_unzOpen(out.c_str()));
    ASSERT_TRUE(f);
    UnzGlobalInfo gi;
    _unzGetGlobalInfo(f.get(), &gi);
    EXPECT_EQ(gi.entryCount, 3u);
    EXPECT_EQ(ReadEntry(f.get(), "stored.txt"), big);
    EXPECT_EQ(ReadEntry(f.get(), "-"), Text("dash"));
    EXPECT_EQ(ReadEntry(f.get(), "added.txt"), Text("appended"));
    char comment[40];
    EXPECT_EQ(__unzGetGlobalComment(f.get(), comment, sizeof comment), 15);
    EXPECT_STREQ(comment, "archive comment");  // kept from the archive appended to

    // Appending needs a readable archive: a missing file, or one with no end record, gives null.
    EXPECT_EQ(_zipOpen2((dir_ / "missing.zip").c_str(), 2, nullptr, nullptr), nullptr);
    zipfix::WriteFile(dir_ / "junk.zip", Text("no archive here"));
    EXPECT_EQ(_zipOpen2((dir_ / "junk.zip").c_str(), 2, nullptr, nullptr), nullptr);
}

namespace {

// A stream that accepts a fixed number of bytes and then fails every write.
struct Budget {
    uint32_t left;
    uint32_t position = 0;
};
// Hands the opaque pointer back as the stream, so the Budget on the test's stack serves as both
// and closing frees nothing.
void* BudgetOpen(void* o, const char*, int) { return o; }
// Accepts what still fits and returns that count: with 69 bytes left, a request for 50000 returns
// 69 and the next one 0. The short count is the sole sign of failure, as BudgetError keeps
// reporting 0.
uint32_t BudgetWrite(void*, void* s, const void*, uint32_t n) {
    auto* b = static_cast<Budget*>(s);
    uint32_t k = n < b->left ? n : b->left;
    b->left -= k;
    b->position += k;
    return k;
}
uint32_t BudgetRead(void*, void*, void*, uint32_t) { return 0; }
uint64_t BudgetTell(void*, void* s) { return static_cast<Budget*>(s)->position; }
// Reports success without moving position; the written bytes are not kept.
long BudgetSeek(void*, void*, int64_t, int) { return 0; }
int BudgetClose(void*, void*) { return 0; }
int BudgetError(void*, void*) { return 0; }

}  // namespace

TEST(ZipFailures, FailedWriteSticksAndCloseStillFrees) {
    // 100 bytes hold the 31-byte local header of an entry named "a", so opening succeeds, but not
    // the data.
    Budget b{100};
    zlib_filefunc_def_s t{BudgetOpen, BudgetRead, BudgetWrite, BudgetTell, BudgetSeek, BudgetClose, BudgetError, &b};
    zipFile z = _zipOpen2("x", 0, nullptr, &t);
    ASSERT_NE(z, nullptr);
    // Stored, since deflate could shrink 50000 equal letters to fewer bytes than the budget has
    // left.
    ASSERT_EQ(_zipOpenNewFileInZip(z, "a", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0), kZipOk);
    Bytes data(50000, 'a');
    int r = _zipWriteInFileInZip(z, data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(r, kZipErrno);
    // The write error stays with the handle: closing the entry, opening another and closing the
    // archive return it again.
    EXPECT_EQ(_zipCloseFileInZip(z), kZipErrno);
    EXPECT_EQ(_zipOpenNewFileInZip(z, "b", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0), kZipErrno);
    EXPECT_EQ(_zipClose(z, nullptr), kZipErrno);

    EXPECT_EQ(_zipClose(nullptr, nullptr), kZipParamError);
    EXPECT_EQ(_zipWriteInFileInZip(nullptr, "x", 1), kZipParamError);
    EXPECT_EQ(_zipOpenNewFileInZip(nullptr, "a", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0), kZipParamError);
    // Without a usable path the constructor still completes, and the calls made on the object
    // return 0.
    XpsZipper none(nullptr, nullptr, false, nullptr);
    EXPECT_EQ(none.openNewFile("a", nullptr), 0);
    EXPECT_EQ(none.addFile("a"), 0);
    EXPECT_EQ(none.closeNewFile(), 0);
    XpsZipper unwritable("/nonexistent-folder/out.xps", nullptr, false, nullptr);
    EXPECT_EQ(unwritable.openNewFile("a", nullptr), 0);
}

TEST(ZipFailures, OverlongNameIsRefused) {
    zipfix::TempDir dir;
    zipFile z = _zipOpen((dir / "n.zip").c_str(), 0);
    ASSERT_NE(z, nullptr);
    std::string name(70000, 'n');
    // The name length field has 16 bits, so 70000 would be recorded as 70000 - 65536 = 4464.
    EXPECT_EQ(_zipOpenNewFileInZip(z, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0), kZipParamError);
    EXPECT_EQ(_zipClose(z, nullptr), kZipOk);
}
