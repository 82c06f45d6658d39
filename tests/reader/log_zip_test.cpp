// The log file, error reports without a JVM, and the libzip reads.
#include <gtest/gtest.h>

#include <string>

#include "NativeError.h"
#include "ReaderLog.h"
#include "ZipParts.h"
#include "reader/zip_fixture.h"
#include "support/support.h"

namespace {

using readertest::WriteZip;
using readertest::ZipEntry;

TEST(Log, SwitchAndLines) {
    support::TempDir dir("reader_log");
    const std::string file = dir / "log.txt";
    LogToFile(file.c_str(), "off", 0);
    LogToFile(file.c_str(), "two", 2);
    EXPECT_FALSE(support::Exists(file));
    LogToFile(file.c_str(), "one 100%s %d", 1);
    LogToFile(file.c_str(), "second", 1);
    EXPECT_EQ(support::ReadText(file), "one 100%s %d\nsecond\n");
    // A folder or an unwritable path drops the line.
    LogToFile(dir.path().c_str(), "x", 1);
    LogToFile((dir / "missing/sub/log.txt").c_str(), "x", 1);
    LogToFile(nullptr, "x", 1);
    LogToFile(file.c_str(), nullptr, 1);
    EXPECT_EQ(support::ReadText(file), "one 100%s %d\nsecond\n");
}

TEST(Log, FormattedLinesUseTheSetting) {
    support::TempDir dir("reader_log");
    reader::LogSetting saved = reader::Log();
    reader::Log() = {dir / "log.txt", 1};
    reader::LogLine("value=%d name=%s", 7, "a%b");
    reader::LogLine("%s", std::string(2000, 'x').c_str());
    reader::Log() = {dir / "log.txt", 0};
    reader::LogLine("not written");
    reader::Log() = saved;
    EXPECT_EQ(support::ReadText(dir / "log.txt"), "value=7 name=a%b\n" + std::string(2000, 'x') + "\n");
}

int64_t g_code = -1;
void Record(int64_t code, int) { g_code = code; }

TEST(NativeErrorReports, WithoutJvmNothingHappens) {
    // Before Init a report is dropped.
    NativeError::Instance()->ReportNativeError(3001, 0);
    NativeError::Instance()->Init(nullptr);
    NativeError::Instance()->ReportNativeError(3001, 0);
    NativeError::SetReporter(Record);
    NativeError::Instance()->ReportNativeError(3004, 0);
    NativeError::SetReporter(nullptr);
    EXPECT_EQ(g_code, 3004);
    EXPECT_EQ(NativeError::Instance(), NativeError::Instance());
}

std::string Read(zip_t* z, const char* name, bool* ok) {
    CmByteArray out;
    *ok = getZipFilePart(z, name, &out);
    std::string s(reinterpret_cast<char*>(out.data), static_cast<size_t>(out.length));
    FreeBytes(&out);
    return s;
}

TEST(ZipParts, NamesAndMethods) {
    support::TempDir dir("reader_zip");
    const std::string big(70000, 'q');
    const std::string path = dir / "book.zip";
    ASSERT_TRUE(WriteZip(path, {{"Documents/1/Metadata/core.xml", "<core/>"},
                                {"stored.bin", big, ZIP_CM_STORE},
                                {"deflated.bin", big, ZIP_CM_DEFLATE, 9},
                                {"empty.txt", ""}}));
    zip_t* z = openZipFile(path.c_str());
    ASSERT_NE(z, nullptr);
    bool ok;
    for (const char* name : {"/Documents/1/Metadata/core.xml", "Documents/1/Metadata/core.xml",
                             "/documents/1/metadata/CORE.XML"}) {
        EXPECT_TRUE(zipHasEntry(z, name)) << name;
        EXPECT_EQ(Read(z, name, &ok), "<core/>") << name;
        EXPECT_TRUE(ok);
        EXPECT_EQ(getZipFilePartSize(z, name), 7);
    }
    EXPECT_EQ(Read(z, "/stored.bin", &ok), big);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Read(z, "/deflated.bin", &ok), big);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Read(z, "/empty.txt", &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(zipHasEntry(z, "/empty.txt"));
    EXPECT_FALSE(zipHasEntry(z, "/missing"));
    EXPECT_EQ(Read(z, "/missing", &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(getZipFilePartSize(z, "/missing"), 0);
    EXPECT_FALSE(zipHasEntry(z, nullptr));
    closeZipFile(z);
    closeZipFile(nullptr);
}

TEST(ZipParts, BrokenArchives) {
    support::TempDir dir("reader_zip");
    const std::string text(5000, 'a');
    ASSERT_TRUE(WriteZip(dir / "ok.zip", {{"a.txt", text, ZIP_CM_STORE}, {"b.txt", text, ZIP_CM_DEFLATE}}));
    support::Bytes bytes = support::ReadFile(dir / "ok.zip");
    // Not a zip, empty, truncated: libzip refuses them.
    for (const auto& [name, content] : {std::pair<std::string, support::Bytes>{"text.zip", {'h', 'i'}},
                                        {"empty.zip", {}},
                                        {"cut.zip", support::Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2)}}) {
        support::WriteFile(dir / name, content);
        EXPECT_EQ(openZipFile((dir / name).c_str()), nullptr) << name;
    }
    EXPECT_EQ(openZipFile((dir / "missing.zip").c_str()), nullptr);
    EXPECT_EQ(openZipFile(nullptr), nullptr);

    // A changed byte inside the stored entry: its CRC fails the read.
    support::Bytes bad = bytes;
    for (size_t i = 0; i + 4 < bad.size(); ++i) {
        if (bad[i] == 'a' && bad[i + 1] == 'a' && bad[i + 2] == 'a') {
            bad[i + 100] = 'b';
            break;
        }
    }
    support::WriteFile(dir / "crc.zip", bad);
    zip_t* z = openZipFile((dir / "crc.zip").c_str());
    ASSERT_NE(z, nullptr);
    bool ok;
    Read(z, "a.txt", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Read(z, "b.txt", &ok), text);
    EXPECT_TRUE(ok);
    closeZipFile(z);
}

TEST(ZipParts, OtherMethodsRefused) {
    if (!zip_compression_method_supported(ZIP_CM_BZIP2, 1)) GTEST_SKIP() << "libzip writes no bzip2";
    support::TempDir dir("reader_zip");
    ASSERT_TRUE(WriteZip(dir / "bz.zip", {{"a.txt", std::string(3000, 'x'), ZIP_CM_BZIP2}}));
    zip_t* z = openZipFile((dir / "bz.zip").c_str());
    ASSERT_NE(z, nullptr);
    bool ok;
    Read(z, "a.txt", &ok);
    EXPECT_FALSE(ok);
    closeZipFile(z);
}

}  // namespace
