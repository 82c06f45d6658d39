/*
 * Checks byte sources over memory and over files, the registry that picks a source for a name, and
 * the shortening of long paths. Sources share one pattern: FillBuffer returns 0 while it delivers
 * bytes, the last portion may be short, and the next call returns 1. Skip moves the position or
 * fails and leaves it alone, and Reset goes back to the start. The registry is shared by the whole
 * process, so its test clears it before and after use.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/File_UriSource.h"
#include "io/XGE_PathName.h"
#include "io/XGE_UriSource.h"
#include "support/support.h"

namespace {

using support::TempDir;

// Reads from the current position until FillBuffer fails, adding only the `n` bytes delivered. Ten
// bytes in chunks of 3 arrive as 3, 3, 3 and 1, and the fifth call ends the loop.
std::string ReadAll(XGE_UriSource& s, uint32_t chunk) {
    std::string out;
    std::vector<char> buf(chunk);
    uint32_t n = 0;
    while (s.FillBuffer(buf.data(), chunk, &n) == 0) out.append(buf.data(), n);
    return out;
}

}  // namespace

TEST(MemorySource, ReadSkipReset) {
    const char data[] = "0123456789";
    Memory_UriSource s(data, 10);
    EXPECT_EQ(s.GetUri(), nullptr);
    EXPECT_EQ(s.Size(), 10u);
    char buf[4];
    // Starts at a value no read here can give, so the check below proves that the count was
    // written.
    uint32_t n = 99;
    EXPECT_EQ(s.FillBuffer(buf, 4, &n), 0);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(s.Skip(0), 0);
    EXPECT_EQ(s.Skip(3), 0);
    EXPECT_EQ(s.GetPosition(), 7u);
    // From position 7 a skip of 4 would reach 11 of 10 bytes. It is refused as a whole and not cut
    // short to the end.
    EXPECT_EQ(s.Skip(4), 1);  // would pass the end
    EXPECT_EQ(s.GetPosition(), 7u);
    EXPECT_EQ(s.FillBuffer(buf, 4, &n), 0);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(s.Reset(), 0);
    EXPECT_EQ(ReadAll(s, 3), "0123456789");
}

TEST(MemorySource, SkipToExactEndThenReadFails) {
    const char data[] = "abc";
    Memory_UriSource s(data, 3);
    EXPECT_EQ(s.Skip(3), 0);
    char buf[2];
    uint32_t n = 99;
    EXPECT_EQ(s.FillBuffer(buf, 2, &n), 1);
    EXPECT_EQ(n, 0u);
    // The position is 3, and 3 + 0xffffffff wraps to 2 in 32 bits, which would look like a valid
    // place inside the block.
    EXPECT_EQ(s.Skip(0xffffffffu), 1);  // no wrap-around past the end
}

TEST(MemorySource, NullBufferOrBlock) {
    const char data[] = "abc";
    Memory_UriSource s(data, 3);
    EXPECT_EQ(s.FillBuffer(nullptr, 2, nullptr), 1);
    // A null block must fail even though its stated size is 5. The count pointer may be null as
    // well.
    Memory_UriSource none(nullptr, 5);
    char buf[2];
    EXPECT_EQ(none.FillBuffer(buf, 2, nullptr), 1);
    Memory_UriSource empty(data, 0);
    EXPECT_EQ(empty.FillBuffer(buf, 2, nullptr), 1);
}

TEST(BaseSource, DefaultsAnswerNotProvided) {
    // Overrides nothing, so the calls reach the base class. Its answer 3 is distinct from the 1
    // that real sources return at the end or on failure.
    struct Bare : XGE_UriSource {};
    Bare b;
    char buf[1];
    EXPECT_EQ(b.Reset(), 3);
    EXPECT_EQ(b.Skip(1), 3);
    EXPECT_EQ(b.FillBuffer(buf, 1, nullptr), 3);
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.GetPosition(), 0u);
    EXPECT_EQ(XGE_UriSource::IsHandled("x"), 0);
    EXPECT_EQ(XGE_UriSource::Create("x"), nullptr);
}

TEST(FileSource, ReadsFile) {
    TempDir d;
    std::string p = d.Write("a.bin", "hello, file source");
    std::unique_ptr<XGE_UriSource> s(File_UriSource::Create(p.c_str()));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->GetUri(), p.c_str());
    EXPECT_EQ(s->Size(), 18u);
    // Unlike the memory source, which accepts a skip of 0, the file source answers 1.
    EXPECT_EQ(s->Skip(0), 1);
    EXPECT_EQ(s->Skip(7), 0);
    EXPECT_EQ(s->GetPosition(), 7u);
    EXPECT_EQ(ReadAll(*s, 4), "file source");
    EXPECT_EQ(s->Reset(), 0);
    EXPECT_EQ(ReadAll(*s, 100), "hello, file source");
    // Skips whose target a 32-bit position cannot hold fail and leave the
    // position alone (a 32-bit long would turn them into backward seeks).
    ASSERT_EQ(s->Reset(), 0);
    ASSERT_EQ(s->Skip(5), 0);
    // From position 5 these wrap to 4 and to 0 in 32 bits. Read as signed numbers they are -1 and
    // -5, so both would land inside the file if the sum were not checked.
    for (uint32_t n : {0xffffffffu, 0xfffffffbu}) {
        EXPECT_EQ(s->Skip(n), 1) << n;
        EXPECT_EQ(s->GetPosition(), 5u) << n;
    }
    EXPECT_EQ(ReadAll(*s, 100), ", file source");
}

TEST(FileSource, SizeIsMeasuredOnce) {
    TempDir d;
    std::string p = d.Write("grow.bin", "1234");
    File_UriSource s(p.c_str());
    ASSERT_TRUE(s.IsOpen());
    EXPECT_EQ(s.Size(), 4u);
    FILE* f = std::fopen(p.c_str(), "ab");
    std::fputs("5678", f);
    // Closing flushes the appended bytes, so the file really is 8 bytes long when Size is asked
    // again and still answers 4.
    std::fclose(f);
    EXPECT_EQ(s.Size(), 4u);
    EXPECT_EQ(s.GetPosition(), 0u);  // measuring restores the position
}

TEST(FileSource, RefusesMissingAndNonRegularFiles) {
    TempDir d;
    std::string fifo = d.path() + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO without a writer would block a plain open forever.
    EXPECT_EQ(File_UriSource::IsHandled(fifo.c_str()), 0);
    EXPECT_EQ(File_UriSource::Create(fifo.c_str()), nullptr);
    EXPECT_EQ(File_UriSource::IsHandled(d.path().c_str()), 0);  // a folder
    EXPECT_EQ(File_UriSource::IsHandled("/dev/null"), 0);
    EXPECT_EQ(File_UriSource::IsHandled((d.path() + "/missing").c_str()), 0);
    EXPECT_EQ(File_UriSource::IsHandled(nullptr), 0);
    // The constructor itself cannot report failure, so the object exists without a stream and each
    // call on it has to cope with that.
    File_UriSource direct(fifo.c_str());
    EXPECT_FALSE(direct.IsOpen());
    EXPECT_EQ(direct.GetUri(), nullptr);
    char buf[1];
    EXPECT_EQ(direct.Reset(), 1);
    EXPECT_EQ(direct.Skip(1), 1);
    EXPECT_EQ(direct.FillBuffer(buf, 1, nullptr), 1);
    EXPECT_EQ(direct.Size(), 0u);
}

TEST(FileSource, WrapsOpenStream) {
    FILE* f = std::tmpfile();
    std::fputs("xyz", f);
    // Going back to the start is needed twice over: the write left the position at 3, and C
    // streams require a reposition between writing and reading.
    std::rewind(f);
    File_UriSource s(f);
    EXPECT_EQ(s.GetUri(), nullptr);
    EXPECT_EQ(s.Size(), 3u);
    EXPECT_EQ(ReadAll(s, 2), "xyz");
}

TEST(FileSource, ConfinedNames) {
    struct Case {
        const char* name;
        bool confined;
    };
    // Two dots are refused only as a whole path component, so "a..b/c" and "..x" pass. The
    // backslash counts as a separator too, and "a/.." fails although it would lead back to the
    // folder itself.
    const Case cases[] = {
        {"font.ttf", true},     {"sub/dir/a.png", true}, {"a..b/c", true},
        {"..x", true},          {"./a", true},           {"", false},
        {"/etc/passwd", false}, {"\\abs", false},        {"../a", false},
        {"a/../../b", false},   {"a\\..\\b", false},     {"a/..", false},
        {"..", false},          {"C:\\x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(File_UriSource::IsConfinedName(c.name), c.confined) << c.name;
    EXPECT_FALSE(File_UriSource::IsConfinedName(nullptr));

    TempDir d;
    d.Write("inside.txt", "in");
    std::unique_ptr<XGE_UriSource> s(File_UriSource::CreateInFolder(d.path().c_str(), "inside.txt"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ReadAll(*s, 8), "in");
    EXPECT_EQ(File_UriSource::CreateInFolder(d.path().c_str(), "../etc/passwd"), nullptr);
    EXPECT_EQ(File_UriSource::CreateInFolder(d.path().c_str(), "/etc/passwd"), nullptr);
}

TEST(Registry, OrderDuplicatesAndClear) {
    ClearUriList();
    EXPECT_EQ(CreateUriSource("anything"), nullptr);  // no registry

    // Static, because a lambda without captures can use them and still convert to a plain function
    // pointer.
    static const char kA[] = "A", kB[] = "B";
    // A factory returns null to decline, and the next one is asked. This one takes everything
    // except "b-only"; the other takes names that begin with b.
    XGE_UriSourceFactory a = [](const char* uri) -> XGE_UriSource* {
        return std::strcmp(uri, "b-only") ? new Memory_UriSource(kA, 1) : nullptr;
    };
    XGE_UriSourceFactory b = [](const char* uri) -> XGE_UriSource* {
        return std::strncmp(uri, "b", 1) == 0 ? new Memory_UriSource(kB, 1) : nullptr;
    };
    XGE_UriSourceFactory* ea = RegisterNewUri(a);
    ASSERT_NE(ea, nullptr);
    RegisterNewUri(b);
    // Had registering again moved `a` to the front, "b-anything" below would give 'A' instead of
    // 'B'.
    EXPECT_EQ(RegisterNewUri(a), RegisterNewUri(a));  // present: same entry, no move

    // Gives the first byte of the chosen source, or 0 when no factory accepts the name.
    auto first = [](const char* uri) {
        std::unique_ptr<XGE_UriSource> s(CreateUriSource(uri));
        char c = 0;
        if (s) s->FillBuffer(&c, 1, nullptr);
        return c;
    };
    EXPECT_EQ(first("b-anything"), 'B');  // newest first
    EXPECT_EQ(first("b-only"), 'B');
    EXPECT_EQ(first("other"), 'A');
    ClearUriList();
    EXPECT_EQ(first("other"), 0);
    RegisterUriFile();
    EXPECT_EQ(CreateUriSource("/nonexistent/file"), nullptr);
    ClearUriList();
}

TEST(ShortenPath, HashAndCode) {
    EXPECT_STREQ(ConvertUlongToStringA(0), "AAAAAAAA");
    // One letter for each 4 bits, lowest first, with A for 0: 0x12 gives C for 2, B for 1, then
    // six A's.
    EXPECT_STREQ(ConvertUlongToStringA(0x12), "CBAAAAAA");
    EXPECT_STREQ(ConvertUlongToStringA(0xfedcba98u), "IJKLMNOP");
    EXPECT_EQ(XGE_ElfHash("", 0), 0u);
    EXPECT_EQ(XGE_ElfHash("a", 1), 0x61u);
    // Each step shifts by 4 bits and adds the byte: 0x61 becomes 0x610, plus 0x62 is 0x672.
    EXPECT_EQ(XGE_ElfHash("ab", 2), 0x672u);
    // Long enough to fold the top nibble back.
    EXPECT_EQ(XGE_ElfHash("printf", 6), 0x077905a6u);
    EXPECT_EQ(XGE_ElfHash("exit", 4), 0x0006cf04u);
    // Bytes must be added as 255, not as -1. Folding brings the hash back to 0xff after seven
    // bytes, and the eighth gives 0xff0 + 0xff = 0x10ef.
    EXPECT_EQ(XGE_ElfHash("\xff\xff\xff\xff\xff\xff\xff\xff", 8), 0x10efu);
}

TEST(ShortenPath, LimitBoundaries) {
    std::string atLimit = "/" + std::string(255, 'd') + "/a.b";  // 260
    ASSERT_EQ(atLimit.size(), 260u);
    // A path exactly as long as the limit comes back unchanged, but as a separate string that the
    // caller must release with free. One character more and it is shortened to less than the
    // limit.
    char* same = ShortenPathNameA(atLimit.c_str(), 260);
    EXPECT_EQ(std::string(same), atLimit);
    std::free(same);
    std::string over = atLimit + "x";
    char* s = ShortenPathNameA(over.c_str(), 260);
    EXPECT_LT(std::strlen(s), 260u);
    EXPECT_NE(std::string(s), over);
    std::free(s);
    EXPECT_EQ(ShortenPathNameA(nullptr, 260), nullptr);
    // Limits too small for the codes still give a result within the limit.
    for (uint32_t limit : {0u, 1u, 5u, 9u, 18u}) {
        char* t = ShortenPathNameA("/some/long/dir/and/a/file.name", limit);
        ASSERT_NE(t, nullptr);
        // The limit counts the terminating zero, so 5 allows four characters. A limit of 0 is
        // handled apart because 0 - 1 would wrap to a huge unsigned number.
        EXPECT_LE(std::strlen(t), limit ? limit - 1 : 0) << limit;
        std::free(t);
    }
}
