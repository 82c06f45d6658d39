// The book object without a JVM: inflation against zlib, the parts cache,
// page routing, error reports, the URI map and page index state, and a
// four-thread cache stress; books are archives written here.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ContentManager.h"
#include "NativeError.h"
#include "ReaderLog.h"
#include "reader/zip_fixture.h"
#include "support/support.h"

using readertest::RawDeflate;
using readertest::WriteZip;
using readertest::ZipEntry;

// Each test gets its own book object and folder, while the recorded error codes are shared by the
// whole process and so are cleared before each test.
class ContentManagerTest : public ::testing::Test {
protected:
    static std::vector<std::string> CachedPaths(ContentManager& cm) {
        // The lock covers the walk, and the paths are copied out so that the result stays valid
        // once other threads change the cache. The order is that of the cache, front first.
        std::lock_guard<std::mutex> lock(cm.cacheLock_);
        std::vector<std::string> out;
        for (CMPathByteArray* e : cm.cache_) out.push_back(e->path);
        return out;
    }
    static std::vector<int64_t>& Codes() {
        // Static because the reporter is a plain function with no fixture object to reach.
        static std::vector<int64_t> codes;
        return codes;
    }
    static void Record(int64_t code, int) { Codes().push_back(code); }
    void SetUp() override {
        Codes().clear();
        NativeError::SetReporter(Record);
    }
    // Unhooks Record, so reports made outside these tests are not collected.
    void TearDown() override { NativeError::SetReporter(nullptr); }

    // A book of parts only libzip opens (the SDK finds no package in it).
    std::string Book(const std::vector<ZipEntry>& entries, const std::string& name = "book.zip") {
        const std::string path = dir_ / name;
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
        // After a failed write the path is still returned.
        EXPECT_TRUE(WriteZip(path, entries));
        return path;
    }
    std::string Text(CMPathByteArray* e) { return std::string(reinterpret_cast<char*>(e->data), e->length); }

    // Declared before cm_ and so destroyed after it: the archives stay on disk for as long as the
    // book object lives.
    support::TempDir dir_{"reader_book"};
    ContentManager cm_{nullptr};
};

namespace {

// Gives Decompress a new[] buffer that it can replace. An empty vector still gets one byte, so
// data is not null while length is 0.
CmByteArray Copy(const std::vector<uint8_t>& v) {
    CmByteArray b;
    b.data = new uint8_t[v.size() ? v.size() : 1];
    std::copy(v.begin(), v.end(), b.data);
    b.length = static_cast<int32_t>(v.size());
    return b;
}

// Part i is stored as p/i.txt with the text "part i", so the content alone shows which part was
// read.
std::vector<ZipEntry> Parts(int n) {
    std::vector<ZipEntry> parts;
    for (int i = 0; i < n; ++i) parts.push_back({"p/" + std::to_string(i) + ".txt", "part " + std::to_string(i)});
    return parts;
}

}  // namespace

TEST_F(ContentManagerTest, DecompressEqualsZlib) {
    std::mt19937 rng(7);
    // The sizes lie around 16384 and one past twice and four times that, so an off-by-one at such
    // a multiple would show.
    for (size_t size : {0u, 1u, 16383u, 16384u, 16385u, 32769u, 65537u, 1u << 20}) {
        // Zeros, a repeating 12-character text and noise range from highly compressible to barely
        // compressible. The fixed seed makes a failure repeatable.
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<uint8_t> data(size);
            for (size_t i = 0; i < size; ++i)
                data[i] = kind == 0 ? 0 : kind == 1 ? static_cast<uint8_t>("reader text "[i % 12]) : rng() & 0xFF;
            for (int level : {1, 9}) {
                // Decompress works in place: b goes in holding the deflate stream and comes out
                // holding the plain bytes, which FreeBytes then releases.
                CmByteArray b = Copy(RawDeflate(data, level));
                ASSERT_TRUE(cm_.Decompress(&b, static_cast<uint32_t>(size))) << size << " " << kind << " " << level;
                ASSERT_EQ(std::vector<uint8_t>(b.data, b.data + b.length), data) << size << " " << kind;
                FreeBytes(&b);
            }
        }
    }
}

TEST_F(ContentManagerTest, DecompressRefusesBrokenStreams) {
    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 / 3);
    const std::vector<uint8_t> good = RawDeflate(data, 6);
    // The declared size has to match exactly: the good stream yields 100000 bytes, and both 99999
    // and 100001 are refused. The bomb unpacks to 16 MiB against 4096 declared.
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        uint32_t expected;
    } cases[] = {
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), 100000},
        {"corrupt", good, 100000},
        {"more output than the directory says", good, 99999},
        {"less output than the directory says", good, 100001},
        {"bomb", RawDeflate(std::vector<uint8_t>(1 << 24), 9), 4096},
        {"empty input", {}, 10},
        {"not deflate", {0xFF, 0xFF, 0xFF, 0xFF}, 10},
    };
    // Index 1 is the "corrupt" case, so the order of the array matters. It owns a copy of the
    // stream, which leaves good and the other cases intact.
    for (size_t i = 40; i < 60; ++i) cases[1].stream[i] ^= 0x5A;
    for (auto& c : cases) {
        CmByteArray b = Copy(c.stream);
        EXPECT_FALSE(cm_.Decompress(&b, c.expected)) << c.what;
        // Failure must leave the struct empty, which is why this loop has no FreeBytes.
        EXPECT_EQ(b.data, nullptr) << c.what;
        EXPECT_EQ(b.length, 0) << c.what;
    }
    CmByteArray b = Copy(good);
    // 2^31 is one more than an int32_t can hold, and must be refused even with a valid stream.
    EXPECT_FALSE(cm_.Decompress(&b, 0x80000000u));
}

TEST_F(ContentManagerTest, OpenWithLibzipOnly) {
    // A missing file answers -1, while a readable archive without any pages still answers 1.
    EXPECT_EQ(cm_.OpenBook((dir_ / "missing.xps").c_str(), dir_.path().c_str()), -1);
    EXPECT_EQ(cm_.OpenBook(Book(Parts(3)).c_str(), dir_.path().c_str()), 1);
    EXPECT_EQ(cm_.GetNumberPages(), 0);
    CMPathByteArray* e = nullptr;
    ASSERT_TRUE(cm_.GetPart("/p/1.txt", &e));
    EXPECT_EQ(Text(e), "part 1");
    cm_.ReleaseComponent(e);
    cm_.CloseBook();
    // Closing a book that is already closed must do no harm.
    cm_.CloseBook();
    e = nullptr;
    EXPECT_FALSE(cm_.GetPart("/p/1.txt", &e));
    // Release also follows a failed read, so it has to accept whatever GetPart left in e.
    cm_.ReleaseComponent(e);
    cm_.Cancel();
}

TEST_F(ContentManagerTest, CacheHitsEvictionAndHeldEntries) {
    ASSERT_EQ(cm_.OpenBook(Book(Parts(25)).c_str(), dir_.path().c_str()), 1);
    support::TempDir logDir("reader_log");
    // The log setting is global, so it is saved here and put back once the two fetches are logged.
    const reader::LogSetting saved = reader::Log();
    reader::Log() = {logDir / "log.txt", 1};
    int32_t code;
    CMPathByteArray* a = cm_.GetComponentAtPath("/p/0.txt", &code);
    const int64_t bytes = cm_.CacheBytes();
    CMPathByteArray* b = cm_.GetComponentAtPath("/p/0.txt", &code);
    reader::Log() = saved;
    // The second request answers the same entry with one more reference and adds no bytes. Each
    // fetch therefore needs its own release.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->references, 2);
    EXPECT_EQ(cm_.CacheBytes(), bytes);
    // The 6 bytes are the length of "part 0".
    EXPECT_NE(support::ReadText(logDir / "log.txt").find("Found component in cache, items in cache = 1, bytes in cache = 6\n"),
              std::string::npos);
    cm_.ReleaseComponent(a);
    cm_.ReleaseComponent(b);

    // 20 parts, each released; p/0 requested again moves to the front, so the
    // 21st part evicts p/1.
    for (int i = 1; i < 20; ++i) cm_.ReleaseComponent(cm_.GetComponentAtPath(("/p/" + std::to_string(i) + ".txt").c_str(), &code));
    EXPECT_EQ(cm_.CacheCount(), 20u);
    cm_.ReleaseComponent(cm_.GetComponentAtPath("/p/0.txt", &code));
    cm_.ReleaseComponent(cm_.GetComponentAtPath("/p/20.txt", &code));
    auto paths = CachedPaths(cm_);
    // Fatal on a wrong count, because front() and paths[1] below need entries to exist. The
    // expected order is 20, 0, 19, 18 and so on down to 2.
    ASSERT_EQ(paths.size(), 20u);
    EXPECT_EQ(paths.front(), "/p/20.txt");
    EXPECT_EQ(paths[1], "/p/0.txt");
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/p/1.txt"), 0);
    EXPECT_EQ(paths.back(), "/p/2.txt");

    // A held entry survives a cleared cache until its release.
    CMPathByteArray* held = cm_.GetComponentAtPath("/p/5.txt", &code);
    cm_.ClearPartsCache();
    EXPECT_EQ(cm_.CacheCount(), 0u);
    // The count covers cached entries only: p/5 is still held here but no longer included.
    EXPECT_EQ(cm_.CacheBytes(), 0);
    EXPECT_EQ(Text(held), "part 5");
    cm_.ReleaseComponent(held);
}

TEST_F(ContentManagerTest, HeldBackEntryLetsTheCacheGrow) {
    ASSERT_EQ(cm_.OpenBook(Book(Parts(22)).c_str(), dir_.path().c_str()), 1);
    int32_t code;
    // Never released during the loop, p/0 drifts to the back, where eviction would take it. Being
    // held it stays, and the 21st part is kept as well.
    CMPathByteArray* held = cm_.GetComponentAtPath("/p/0.txt", &code);
    for (int i = 1; i < 21; ++i) cm_.ReleaseComponent(cm_.GetComponentAtPath(("/p/" + std::to_string(i) + ".txt").c_str(), &code));
    EXPECT_EQ(cm_.CacheCount(), 21u);
    EXPECT_EQ(CachedPaths(cm_).back(), "/p/0.txt");
    cm_.ReleaseComponent(held);
    cm_.ReleaseComponent(cm_.GetComponentAtPath("/p/21.txt", &code));
    // Adding p/21 evicts just one entry, the released p/0, so the count stays at 21 and does not
    // fall back to 20.
    EXPECT_EQ(cm_.CacheCount(), 21u);
    EXPECT_EQ(CachedPaths(cm_).back(), "/p/1.txt");
}

TEST_F(ContentManagerTest, PagesRoutedAndRewritten) {
    // Entries are numbered from 0, so Grid.Row="1" in a page turns into ImageSource="b".
    const std::string map = "<ArrayOfString><string>a</string><string>b</string><string>c</string></ArrayOfString>";
    ASSERT_EQ(cm_.OpenBook(Book({{"Documents/1/Other/WDLR/UriMap.xml", map},
                                 {"Pages/page7.fpage", "<FixedPage><Canvas Grid.Row=\"1\"/></FixedPage>"},
                                 {"Pages/bad.fpage", "<FixedPage><Canvas Grid.Row=\"x\"/></FixedPage>"}})
                               .c_str(),
                           dir_.path().c_str()),
              1);
    // No probe page: pages are read from /Pages, their names in lower case.
    int32_t code;
    CMPathByteArray* e = cm_.GetComponentAtPath("/Documents/1/Pages/Page7.fpage", &code);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Text(e), "<FixedPage><Canvas ImageSource=\"b\"/></FixedPage>");
    cm_.ReleaseComponent(e);
    e = nullptr;
    ASSERT_TRUE(cm_.GetPart("/Pages/PAGE7.fpage", &e));
    EXPECT_EQ(Text(e), "<FixedPage><Canvas ImageSource=\"b\"/></FixedPage>");
    cm_.ReleaseComponent(e);
    EXPECT_TRUE(Codes().empty());
    // The existence test sees the name as asked; the read goes to the routed part.
    e = nullptr;
    // The row "x" is no number, so the rewrite fails, and with it the read, giving one report.
    EXPECT_FALSE(cm_.GetPart("/Pages/bad.fpage", &e));
    cm_.ReleaseComponent(e);
    EXPECT_EQ(Codes(), std::vector<int64_t>{3004});
    EXPECT_STREQ(cm_.GetUriString(2), "c");
    // An index just past the end or below zero gives null.
    EXPECT_EQ(cm_.GetUriString(3), nullptr);
    EXPECT_EQ(cm_.GetUriString(-1), nullptr);
    // A book without a map does not keep the previous one.
    ASSERT_EQ(cm_.OpenBook(Book(Parts(1), "b.zip").c_str(), dir_.path().c_str()), 1);
    EXPECT_EQ(cm_.GetUriString(0), nullptr);
}

TEST_F(ContentManagerTest, FailedReadsReportEachTime) {
    // A stored entry whose bytes no longer match its CRC.
    const std::string path = Book({{"bad.txt", std::string(4000, 'a'), ZIP_CM_STORE}, {"ok.txt", "ok"}});
    // The entry is stored uncompressed, so its text can be found and changed directly in the
    // archive bytes.
    support::Bytes bytes = support::ReadFile(path);
    for (size_t i = 0; i + 3 < bytes.size(); ++i) {
        // The name bad.txt has a single 'a', so three in a row mark the 4000-byte content, and 50
        // bytes further on is still inside it.
        if (bytes[i] == 'a' && bytes[i + 1] == 'a' && bytes[i + 2] == 'a') {
            bytes[i + 50] = 'b';
            break;
        }
    }
    support::WriteFile(path, bytes);
    ASSERT_EQ(cm_.OpenBook(path.c_str(), dir_.path().c_str()), 1);
    // Read twice to show that a failure is not remembered: the second attempt reads and reports
    // again.
    for (int i = 0; i < 2; ++i) {
        CMPathByteArray* e = nullptr;
        EXPECT_FALSE(cm_.GetPart("/bad.txt", &e));
        cm_.ReleaseComponent(e);
    }
    CMPathByteArray* e = nullptr;
    EXPECT_FALSE(cm_.GetPart("/missing.txt", &e));
    EXPECT_EQ(e, nullptr);
    // Two codes for three failed reads: a part that is not in the book fails without a report.
    EXPECT_EQ(Codes(), (std::vector<int64_t>{3001, 3001}));
    EXPECT_EQ(cm_.CacheCount(), 0u);
}

TEST_F(ContentManagerTest, PageIndexState) {
    const std::string sections =
        "<Sections><PageRange Start=\"0\" End=\"9\" Source=\"a.xml\"/><PageRange Start=\"10\" End=\"19\" "
        "Source=\"b.xml\"/></Sections>";
    const std::string path = Book({{"Documents/1/Other/WDLR/Flow/Sections.xml", sections},
                                   {"Documents/1/Other/WDLR/Flow/a.xml", "<Page PageIndex=\"3\" /><Page PageIndex=\"4\"/>"},
                                   {"Documents/1/Other/WDLR/Flow/b.xml", "<Page PageIndex=\"12\">x</Page>"}});
    ASSERT_EQ(cm_.OpenBook(path.c_str(), dir_.path().c_str()), 1);
    std::string block;
    ASSERT_TRUE(cm_.PageXmlBlock(12, "", &block));
    EXPECT_EQ(block, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Page PageIndex=\"12\">x</Page>");
    // Page 25 lies outside both ranges, yet the call succeeds and gives an empty Page element.
    ASSERT_TRUE(cm_.PageXmlBlock(25, "", &block));
    EXPECT_EQ(block, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Page PageIndex=\"25\" />");
    // Page 12 came from b.xml, so this call brings in a.xml, which also holds page 4.
    ASSERT_TRUE(cm_.PageXmlBlock(3, "", &block));
    // The next page of the same file needs no read of the part.
    support::TempDir logDir("reader_log");
    const reader::LogSetting saved = reader::Log();
    reader::Log() = {logDir / "log.txt", 1};
    ASSERT_TRUE(cm_.PageXmlBlock(4, "", &block));
    reader::Log() = saved;
    // A logged GetPart() would mean that the part was read again.
    EXPECT_EQ(support::ReadText(logDir / "log.txt").find("GetPart()"), std::string::npos);
    // Page 15 falls in the range 10 to 19. Page 20 is past the last range and gives an empty
    // string, not null.
    EXPECT_STREQ(cm_.DeterminePagesXmlPath(15), "/Documents/1/Other/WDLR/Flow/b.xml");
    EXPECT_STREQ(cm_.DeterminePagesXmlPath(20), "");
    // A failed read of an index file forgets the kept text.
    EXPECT_FALSE(cm_.PageXmlBlock(4, "/Documents/1/Other/WDLR/Flow/none.xml", &block));
    EXPECT_FALSE(cm_.PageXmlBlock(4, "/Documents/1/Other/WDLR/Flow/none.xml", &block));
    EXPECT_TRUE(cm_.PageXmlBlock(4, "", &block));
    // Closing and reopening reads the index again.
    cm_.CloseBook();
    // Page 4 was served just before, so this fails only if closing drops the kept text.
    EXPECT_FALSE(cm_.PageXmlBlock(4, "", &block));
    ASSERT_EQ(cm_.OpenBook(path.c_str(), dir_.path().c_str()), 1);
    EXPECT_TRUE(cm_.PageXmlBlock(4, "", &block));
}

TEST_F(ContentManagerTest, FourThreadCacheStress) {
    // Forty parts are twice what the cache keeps when nothing is held, so the threads keep
    // evicting and re-reading.
    ASSERT_EQ(cm_.OpenBook(Book(Parts(40)).c_str(), dir_.path().c_str()), 1);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            for (int i = 0; i < 3000; ++i) {
                const int k = static_cast<int>(rng() % 40);
                CMPathByteArray* e = nullptr;
                // The text is looked at only after a successful read, since e may otherwise still
                // be null.
                if (!cm_.GetPart(("/p/" + std::to_string(k) + ".txt").c_str(), &e) || Text(e) != "part " + std::to_string(k))
                    ++bad;
                cm_.ReleaseComponent(e);
                // One thread empties the cache every 500 rounds while the others may be holding
                // entries from it.
                if (t == 0 && i % 500 == 0) cm_.ClearPartsCache();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_TRUE(Codes().empty());
}

TEST_F(ContentManagerTest, OpenReadCloseCycles) {
    const std::string path = Book(Parts(30));
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_EQ(cm_.OpenBook(path.c_str(), dir_.path().c_str()), 1);
        // Thirty parts exceed the 20 kept, so every cycle also evicts.
        for (int i = 0; i < 30; ++i) {
            CMPathByteArray* e = nullptr;
            cm_.GetPart(("/p/" + std::to_string(i) + ".txt").c_str(), &e);
            cm_.ReleaseComponent(e);
        }
        // Even cycles leave the book open, so the next OpenBook has to replace it. Cycle 19 closes
        // it, and Reset then runs on a closed book.
        if (cycle % 2) cm_.CloseBook();
    }
    cm_.Reset();
    EXPECT_EQ(cm_.CacheCount(), 0u);
}
