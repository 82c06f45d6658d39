// File-function tables: standard streams and byte sources.
#include <gtest/gtest.h>

#include <cstring>

#include "io/XGE_UriSource.h"
#include "zip/ioapi.h"
#include "zip_fixture.h"

using zipfix::Bytes;

namespace {

// Drives two tables of file functions through their function pointers: one backed by a byte source
// in memory, the other by files on disk. Each test fills a table, opens a stream and passes
// t.opaque back into the calls. Memory sources hold (i * 7 + 3) modulo 256, which repeats only
// after 256 bytes, so a read from a slightly wrong offset yields wrong bytes. The disk test
// creates, patches and rereads one file, so its steps depend on their order.
Bytes Numbers(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

}  // namespace

TEST(UriTable, OnlyReadModesOpen) {
    Bytes data = Numbers(100);
    Memory_UriSource src(data.data(), 100);
    zlib_filefunc_def_s t;
    fill_uriopen_filefunc(&t, &src);
    // The stream handed back is the caller's source itself, not a wrapper around it.
    EXPECT_EQ(t.open(t.opaque, "x", kZipOpenRead | kZipOpenExisting), &src);
    EXPECT_EQ(t.open(t.opaque, "x", 3 | kZipOpenExisting), nullptr);  // read-write, update
    EXPECT_EQ(t.open(t.opaque, "x", 2 | kZipOpenCreate), nullptr);
    EXPECT_EQ(t.write(t.opaque, &src, data.data(), 4), 0u);
    EXPECT_EQ(t.error(t.opaque, &src), 0);
}

TEST(UriTable, SeeksLandOnAbsolutePositions) {
    Bytes data = Numbers(1000);
    Memory_UriSource src(data.data(), 1000);
    zlib_filefunc_def_s t;
    fill_uriopen_filefunc(&t, &src);
    void* s = t.open(t.opaque, "x", kZipOpenRead);
    uint8_t buf[64];

    EXPECT_EQ(t.seek(t.opaque, s, -22, kZipSeekEnd), 0);
    EXPECT_EQ(t.read(t.opaque, s, buf, 22), 22u);
    EXPECT_EQ(std::memcmp(buf, data.data() + 978, 22), 0);

    // The steps share one stream, so each kZipSeekCur row starts from the row before: 100 + 50 =
    // 150, + 300 = 450, - 400 = 50. Targets outside the source are clamped and still succeed: 1000
    // + 7 gives 1000, and -5 gives 0.
    struct Step {
        int64_t offset;
        int origin;
        uint64_t expected;
    } steps[] = {
        {100, kZipSeekSet, 100}, {50, kZipSeekCur, 150}, {300, kZipSeekCur, 450}, {-400, kZipSeekCur, 50},
        {-1, kZipSeekEnd, 999},  {7, kZipSeekEnd, 1000}, {-5, kZipSeekSet, 0},    {0, kZipSeekSet, 0},
    };
    for (const Step& st : steps) {
        EXPECT_EQ(t.seek(t.opaque, s, st.offset, st.origin), 0) << st.offset;
        EXPECT_EQ(t.tell(t.opaque, s), st.expected) << st.offset << " " << st.origin;
    }
    EXPECT_EQ(t.seek(t.opaque, s, 0, 3), -1);
    // A correct tell does not prove that the bytes follow, so a backward move is checked by
    // content: 600 - 100 = 500.
    t.seek(t.opaque, s, 600, kZipSeekSet);
    t.seek(t.opaque, s, -100, kZipSeekCur);
    ASSERT_EQ(t.read(t.opaque, s, buf, 8), 8u);
    EXPECT_EQ(std::memcmp(buf, data.data() + 500, 8), 0);
}

TEST(UriTable, CloseLeavesCallersSourceUsable) {
    Bytes data = Numbers(10);
    Memory_UriSource src(data.data(), 10);
    zlib_filefunc_def_s t;
    fill_uriopen_filefunc(&t, &src);
    void* s = t.open(t.opaque, "x", kZipOpenRead);
    // src is a local object, so close must not delete it.
    EXPECT_EQ(t.close(t.opaque, s), 0);
    uint8_t b[10];
    uint32_t got = 0;
    src.Reset();
    EXPECT_EQ(src.FillBuffer(b, 10, &got), 0);
    EXPECT_EQ(got, 10u);
}

TEST(UriTable, NullStreamIsHarmless) {
    zlib_filefunc_def_s t;
    fill_uriopen_filefunc(&t, nullptr);
    uint8_t b[4];
    EXPECT_EQ(t.read(t.opaque, nullptr, b, 4), 0u);
    EXPECT_EQ(t.tell(t.opaque, nullptr), 0u);
    EXPECT_EQ(t.seek(t.opaque, nullptr, 4, kZipSeekSet), 0);
    // No source and a name no factory knows: no stream.
    EXPECT_EQ(t.open(t.opaque, "/nonexistent/zip/archive", kZipOpenRead), nullptr);
}

TEST(StdioTable, ModesMapToStreams) {
    zipfix::TempDir dir;
    std::string path = dir / "f.bin";
    zlib_filefunc_def_s t;
    _fill_fopen_filefunc(&t);
    EXPECT_EQ(t.opaque, nullptr);
    EXPECT_EQ(t.open(t.opaque, nullptr, kZipOpenRead), nullptr);
    // Has to run before the file is created below, because it expects the open to fail.
    EXPECT_EQ(t.open(t.opaque, path.c_str(), kZipOpenRead | kZipOpenExisting), nullptr);  // missing
    EXPECT_EQ(t.open(t.opaque, path.c_str(), 2), nullptr);  // write access, neither create nor update

    void* w = t.open(t.opaque, path.c_str(), 3 | kZipOpenCreate);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(t.write(t.opaque, w, "abcdef", 6), 6u);
    EXPECT_EQ(t.tell(t.opaque, w), 6u);
    EXPECT_EQ(t.close(t.opaque, w), 0);

    // Update mode must keep the old content: writing "XY" at offset 2 turns "abcdef" into
    // "abXYef".
    void* u = t.open(t.opaque, path.c_str(), 3 | kZipOpenExisting);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(t.seek(t.opaque, u, 2, kZipSeekSet), 0);
    EXPECT_EQ(t.write(t.opaque, u, "XY", 2), 2u);
    EXPECT_EQ(t.seek(t.opaque, u, 0, 9), -1);
    t.close(t.opaque, u);

    void* r = t.open(t.opaque, path.c_str(), kZipOpenRead);
    ASSERT_NE(r, nullptr);
    // Zero-filled so that the four bytes read below end in a terminator for EXPECT_STREQ.
    char buf[8] = {};
    EXPECT_EQ(t.seek(t.opaque, r, -4, kZipSeekEnd), 0);
    EXPECT_EQ(t.read(t.opaque, r, buf, 8), 4u);
    EXPECT_STREQ(buf, "XYef");
    // The read asked for 8 bytes and got 4; reaching the end of the file does not count as an
    // error.
    EXPECT_EQ(t.error(t.opaque, r), 0);
    t.close(t.opaque, r);
}
