// Archives written by the writer, checked by the unzip tool and Python's
// zipfile module: listing, CRCs, bytes, password, appending to an archive
// made by the zip tool.
#include <gtest/gtest.h>

#include <string>

#include "zip/XpsUnzipper.h"
#include "zip/XpsZipper.h"
#include "zip/zip.h"
#include "zip_fixture.h"

using zipfix::Bytes;
using zipfix::Text;

namespace {

// Python check: every entry of the archive equals the file of that name
// under base (missing file: empty entry), and testzip finds no bad CRC.
std::string Check(const std::string& archive, const std::string& base, const std::string& password,
                  const std::string& names) {
    // The arguments are pasted in unescaped, so the paths and the password must not hold a single
    // quote. testzip returns the name of the first bad entry, or None. The name list is compared
    // in order, and a file that can't be opened counts as empty, which matches the empty entry
    // addFile leaves for a missing part.
    return "import zipfile, sys\n"
           "z = zipfile.ZipFile('" + archive + "')\n"
           "pwd = b'" + password + "' or None\n"
           "if pwd: z.setpassword(pwd)\n"
           "assert z.testzip() is None\n"
           "want = " + names + "\n"
           "assert [i.filename for i in z.infolist()] == want, [i.filename for i in z.infolist()]\n"
           "for n in want:\n"
           "    try: data = open('" + base + "/' + n, 'rb').read()\n"
           "    except OSError: data = b''\n"
           "    assert z.read(n) == data, n\n";
}

// Puts a compressible page, noise that deflate can hardly shrink and an empty file under base_, so
// one archive covers these cases.
class ZipPeers : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = dir_ / "base";
        ASSERT_EQ(zipfix::Run("mkdir -p '" + base_ + "/Documents/1/Pages' '" + base_ + "/Resources'"), 0);
        zipfix::WriteFile(base_ + "/[Content_Types].xml", Text("<Types>" + std::string(300, 't') + "</Types>"));
        zipfix::WriteFile(base_ + "/Documents/1/Pages/1.fpage", zipfix::Pattern(200000, 4));
        Bytes noise(90000);
        uint32_t s = 9;
        // Takes the top byte of a 32-bit generator, as its low bits repeat after short cycles.
        for (uint8_t& b : noise) b = static_cast<uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
        zipfix::WriteFile(base_ + "/Resources/noise.bin", noise);
        zipfix::WriteFile(base_ + "/Resources/empty.txt", Bytes());
    }
    // The zipper is destroyed on return, which finishes the archive before the caller hands it to
    // a tool. A failed ASSERT in here leaves this helper but not the calling test.
    void Write(const std::string& out, const char* password) {
        XpsZipper z(out.c_str(), base_.c_str(), false, password);
        for (const char* p : {"/[Content_Types].xml", "/Documents/1/Pages/1.fpage", "/Resources/noise.bin",
                              "/Resources/empty.txt"})
            ASSERT_EQ(z.addFile(p), 1) << p;
        // Returns 0 yet leaves an empty entry, which is why kNames ends with this name.
        EXPECT_EQ(z.addFile("/Resources/missing.png"), 0);
    }
    zipfix::TempDir dir_;
    std::string base_;
};

// A Python list literal for Check, in the order Write adds the parts and without their leading
// slash.
const char* kNames =
    "['[Content_Types].xml', 'Documents/1/Pages/1.fpage', 'Resources/noise.bin', 'Resources/empty.txt', "
    "'Resources/missing.png']";

}  // namespace

TEST_F(ZipPeers, PlainArchivePassesUnzipAndZipfile) {
    const std::string out = dir_ / "plain.xps";
    Write(out, nullptr);
    EXPECT_EQ(zipfix::Run("unzip -tqq '" + out + "'"), 0);
    EXPECT_EQ(zipfix::Python(dir_, Check(out, base_, "", kNames)), 0);
}

TEST_F(ZipPeers, PasswordArchivePassesUnzipAndZipfile) {
    const std::string out = dir_ / "locked.xps";
    Write(out, "s3cret");
    EXPECT_EQ(zipfix::Run("unzip -tqq -P s3cret '" + out + "'"), 0);
    // The failure is expected, so its output is dropped.
    EXPECT_NE(zipfix::Run("unzip -tqq -P wrong '" + out + "' >/dev/null 2>&1"), 0);
    EXPECT_EQ(zipfix::Python(dir_, Check(out, base_, "s3cret", kNames)), 0);
    // And through our own reader with the same password.
    XpsUnzipper u(out.c_str(), (dir_ / "x").c_str(), "s3cret");
    ASSERT_EQ(u.unzip(false), 1);
    EXPECT_EQ(zipfix::ReadFile(dir_ / "x/Resources/noise.bin"), zipfix::ReadFile(base_ + "/Resources/noise.bin"));
}

TEST_F(ZipPeers, AppendsToAnArchiveOfTheZipTool) {
    const std::string out = dir_ / "tool.zip";
    // Resources is left out so that noise.bin is new to the archive. zip -r also adds entries for
    // folders, so the script below tests for one name and the last position, not for the whole
    // list.
    ASSERT_EQ(zipfix::Run("cd '" + base_ + "' && zip -q -r '" + out + "' Documents '[Content_Types].xml'"), 0);
    {
        // Here true opens the existing archive for appending; the block ends before the tools run
        // so that the new directory is on disk.
        XpsZipper z(out.c_str(), base_.c_str(), true, nullptr);
        EXPECT_EQ(z.addFile("/[Content_Types].xml"), 0);  // already in the archive
        EXPECT_EQ(z.addFile("/Resources/noise.bin"), 1);
    }
    EXPECT_EQ(zipfix::Run("unzip -tqq '" + out + "'"), 0);
    EXPECT_EQ(zipfix::Python(dir_, "import zipfile\n"
                                   "z = zipfile.ZipFile('" + out + "')\n"
                                   "assert z.testzip() is None\n"
                                   "names = z.namelist()\n"
                                   "assert names[-1] == 'Resources/noise.bin' and 'Documents/1/Pages/1.fpage' in names, names\n"
                                   "assert z.read('Resources/noise.bin') == open('" + base_ + "/Resources/noise.bin', 'rb').read()\n"),
              0);
}

TEST_F(ZipPeers, StoredEntriesAndCommentsOfTheLowLevelWriter) {
    const std::string out = dir_ / "low.zip";
    zipFile z = _zipOpen(out.c_str(), 0);
    ASSERT_NE(z, nullptr);
    Bytes data = zipfix::Pattern(40000, 6);
    ZipFileInfo info{};
    // Second, minute, hour, day, month, year. Months count from 0, so the 5 here is the 6 that
    // Python reports.
    info.date = {10, 20, 8, 15, 5, 2024};
    // Unix permission bits belong in the upper 16 bits.
    info.externalAttributes = 0644u << 16;
    // The CRC is given at opening because an encrypted entry starts with a header holding a check
    // byte, written before the data is seen.
    ASSERT_EQ(_zipOpenNewFileInZip3(z, "stored.bin", &info, nullptr, 0, nullptr, 0, "an entry", 0, 0, 0, -15, 8, 0,
                                    "pw", zipfix::Crc(data)),
              kZipOk);
    ASSERT_EQ(_zipWriteInFileInZip(z, data.data(), static_cast<uint32_t>(data.size())), kZipOk);
    ASSERT_EQ(_zipClose(z, "made here"), kZipOk);
    EXPECT_EQ(zipfix::Run("unzip -tqq -P pw '" + out + "'"), 0);
    // The script finds this file by its bare name, as Python runs inside dir_.
    zipfix::WriteFile(dir_ / "want.bin", data);
    EXPECT_EQ(zipfix::Python(dir_, "import zipfile\n"
                                   "z = zipfile.ZipFile('" + out + "')\n"
                                   "i = z.infolist()[0]\n"
                                   "assert z.comment == b'made here' and i.comment == b'an entry', (z.comment, i.comment)\n"
                                   "assert i.date_time == (2024, 6, 15, 8, 20, 10), i.date_time\n"
                                   "assert i.compress_type == 0 and i.flag_bits & 1\n"
                                   "assert z.read(i, pwd=b'pw') == open('want.bin', 'rb').read()\n"),
              0);
}
