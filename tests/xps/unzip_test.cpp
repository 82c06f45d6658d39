// Zip reading core over hand-made archives: directory walk, look-up, stream
// and direct reads, refusal of damaged archives.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "io/XGE_UriSource.h"
#include "zip/unzip.h"
#include "zip_fixture.h"

using zipfix::Archive;
using zipfix::Bytes;
using zipfix::Entry;
using zipfix::Text;

namespace {

// Drives the _unz functions over archives that are built in memory, spoiled where a test needs it,
// and written to a temporary folder. The fixture's Open turns the bytes into a handle, or into
// null when the reader refuses them, and Closer passes the handle to _unzClose at the end of its
// scope. A handle carries one current entry: walking and look-up move it, and opening, reading and
// name queries act on it, so tests position first and read afterwards. ReadAll runs the open, read
// and close cycle and hands back the final result, where a bad checksum shows.
struct Closer {
    void operator()(UnzArchive* a) const { _unzClose(a); }
};
using Handle = std::unique_ptr<UnzArchive, Closer>;

class Unzip : public ::testing::Test {
  protected:
    // Each call writes a new file, a1.zip, then a2.zip and so on, so a handle still open from an
    // earlier call keeps its own file. A refused archive gives an empty Handle, for which
    // unique_ptr never calls Closer.
    Handle Open(const Bytes& archive) {
        path_ = dir_ / ("a" + std::to_string(++n_) + ".zip");
        zipfix::WriteFile(path_, archive);
        return Handle(_unzOpen(path_.c_str()));
    }
    // Answers "?" on failure, because the name buffer may then hold nothing; a comparison with a
    // real entry name fails visibly.
    std::string CurrentName(unzFile f) {
        char name[300];
        UnzFileInfo info;
        if (_unzGetCurrentFileInfo(f, &info, name, sizeof name, nullptr, 0, nullptr, 0) != kZipOk) return "?";
        return name;
    }
    // Whole entry through the stream; the close result in *closeResult.
    Bytes ReadAll(unzFile f, int* closeResult = nullptr, const char* password = nullptr) {
        Bytes out;
        // An entry that cannot be opened gives these two marker bytes and leaves *closeResult as
        // the caller set it, so the caller's starting value matters.
        if (_unzOpenCurrentFilePassword(f, password) != kZipOk) return {0xde, 0xad};
        // Smaller than the larger entries on purpose of use: 40000 bytes need at least 40 calls,
        // so the stream has to carry its state from one read to the next.
        uint8_t buf[1000];
        int n;
        while ((n = _unzReadCurrentFile(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
        int c = _unzCloseCurrentFile(f);
        // A negative read result wins over the close result, since the close that follows a failed
        // read could hide the cause.
        if (closeResult) *closeResult = n < 0 ? n : c;
        return out;
    }
    zipfix::TempDir dir_;
    std::string path_;
    int n_ = 0;
};

// Tests rely on this order and on the methods: entry 0 is deflated, entry 1 is stored and serves
// the direct reads, entry 2 is a tiny deflated part. Method 8 is deflate; the default is stored.
Archive ThreeEntries() {
    Archive a;
    a.entries.push_back(zipfix::MakeEntry("Documents/1/Pages/1.fpage", zipfix::Pattern(40000), 8));
    a.entries.push_back(zipfix::MakeEntry("Resources/image.png", zipfix::Pattern(3000, 7)));
    a.entries.push_back(zipfix::MakeEntry("[Content_Types].xml", Text("<Types/>"), 8));
    return a;
}

}  // namespace

TEST_F(Unzip, WalksEntriesAndStopsAtTheLast) {
    Archive a = ThreeEntries();
    Handle f = Open(a.Build());
    ASSERT_TRUE(f);
    UnzGlobalInfo gi;
    ASSERT_EQ(_unzGetGlobalInfo(f.get(), &gi), kZipOk);
    EXPECT_EQ(gi.entryCount, 3u);
    EXPECT_EQ(_unzGoToFirstFile(f.get()), kZipOk);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(CurrentName(f.get()), a.entries[i].name);
        EXPECT_EQ(ReadAll(f.get()), a.entries[i].data) << i;
        // Reading and closing an entry must not disturb the walk. Steps from entries 0 and 1
        // succeed, and the step from entry 2 reports the end of the list.
        int r = _unzGoToNextFile(f.get());
        EXPECT_EQ(r, i < 2 ? kZipOk : kZipEndOfList);
    }
    EXPECT_EQ(CurrentName(f.get()), "[Content_Types].xml");  // last entry stays current
    EXPECT_EQ(_unzGoToNextFile(f.get()), kZipEndOfList);
}

// A classic count of 65535 says only that the field is full: the entries
// are the records the directory holds.
TEST_F(Unzip, CountOf65535IsTheRecordsInTheDirectory) {
    Archive a = ThreeEntries();
    a.entriesHere = a.entriesTotal = 0xffff;
    Handle f = Open(a.Build());
    ASSERT_TRUE(f);
    UnzGlobalInfo gi;
    ASSERT_EQ(_unzGetGlobalInfo(f.get(), &gi), kZipOk);
    EXPECT_EQ(gi.entryCount, 3u);
    // No _unzGoToFirstFile comes before this: opening already makes the first entry current. Two
    // steps reach the third entry and the next one ends, in agreement with the count of 3.
    ASSERT_EQ(_unzGoToNextFile(f.get()), kZipOk);
    ASSERT_EQ(_unzGoToNextFile(f.get()), kZipOk);
    EXPECT_EQ(_unzGoToNextFile(f.get()), kZipEndOfList);
}

// Case mode 0 ignores case and 1 compares exactly. Whole names have to match, so neither a
// shortened nor a lengthened entry name is found.
TEST_F(Unzip, LocatesByNameIgnoringCaseButNotPrefixes) {
    Handle f = Open(ThreeEntries().Build());
    ASSERT_TRUE(f);
    struct Case {
        const char* name;
        int caseMode;
        int result;
    } cases[] = {
        {"resources/IMAGE.PNG", 0, kZipOk},
        {"resources/IMAGE.PNG", 1, kZipNotFound},
        {"Resources/image.png", 1, kZipOk},
        {"Resources/image.pn", 0, kZipNotFound},   // prefix of an entry name
        {"Resources/image.png2", 0, kZipNotFound}, // entry name is a prefix
        {"", 0, kZipNotFound},
    };
    for (const Case& c : cases) {
        // Rewinding gives a failed look-up a known entry to leave in place, the first one, which
        // the else branch below checks.
        _unzGoToFirstFile(f.get());
        EXPECT_EQ(_unzLocateFile(f.get(), c.name, c.caseMode), c.result) << c.name;
        if (c.result == kZipOk) EXPECT_EQ(CurrentName(f.get()), "Resources/image.png");
        else EXPECT_EQ(CurrentName(f.get()), "Documents/1/Pages/1.fpage");  // current entry unchanged
    }
    // A zip name length is a 16-bit field with 65535 as its highest value. A search name that long
    // is refused as a parameter, not reported as missing.
    std::string tooLong(65535, 'a');
    EXPECT_EQ(_unzLocateFile(f.get(), tooLong.c_str(), 0), kZipParamError);
    EXPECT_EQ(_unzLocateFile(nullptr, "x", 0), kZipParamError);
}

TEST_F(Unzip, LocateFromCurrentLooksOnlyForward) {
    Handle f = Open(ThreeEntries().Build());
    ASSERT_TRUE(f);
    // Makes entry 1 current. The search then finds entry 1 itself, misses entry 0 behind it, and
    // finds entry 2 ahead of it.
    ASSERT_EQ(_unzLocateFile(f.get(), "Resources/image.png", 0), kZipOk);
    EXPECT_EQ(_unzLocateFileFromCurrent(f.get(), "Resources/image.png", 0), kZipOk);  // inclusive
    EXPECT_EQ(_unzLocateFileFromCurrent(f.get(), "Documents/1/Pages/1.fpage", 0), kZipNotFound);
    EXPECT_EQ(_unzLocateFileFromCurrent(f.get(), "[content_types].xml", 0), kZipOk);
}

TEST(UnzipCompare, OrdersUpperCasedBytes) {
    EXPECT_EQ(_unzStringFileNameCompare("abc", "ABC", 0), 0);
    // Compared exactly, 'a' (0x61) is above 'A' (0x41), which gives 1. The results tested here are
    // -1, 0 and 1, not byte differences.
    EXPECT_EQ(_unzStringFileNameCompare("abc", "ABC", 1), 1);
    EXPECT_EQ(_unzStringFileNameCompare("abc", "abd", 0), -1);
    EXPECT_EQ(_unzStringFileNameCompare("ab", "abc", 0), -1);
    // The limit cuts the first name only. Three bytes of "abcXYZ" equal the whole of "ABC", while
    // "ABCD" and "AB" differ because their own lengths are not three.
    EXPECT_EQ(_unzStringFileNameCompareN("abcXYZ", "ABC", 0, 3), 0);
    EXPECT_EQ(_unzStringFileNameCompareN("abc", "ABCD", 0, 3), 1);
    EXPECT_NE(_unzStringFileNameCompareN("abc", "AB", 0, 3), 0);
}

TEST_F(Unzip, RefusesInconsistentEndRecords) {
    struct Case {
        const char* what;
        void (*spoil)(Archive&);
    } cases[] = {
        {"more entries than on this disk", [](Archive& a) { a.entriesTotal = 4; }},
        {"another disk", [](Archive& a) { a.disk = 1; }},
        {"directory on another disk", [](Archive& a) { a.dirDisk = 2; }},
        {"directory beyond the end record", [](Archive& a) { a.dirOffsetDelta = 5; }},
        {"more entries than the directory holds", [](Archive& a) { a.entriesHere = a.entriesTotal = 500; }},
    };
    for (const Case& c : cases) {
        // A fresh archive for each case keeps one damage from adding to the next. In the last case
        // 500 records would need at least 500 * 46 = 23000 bytes, far more than the directory of
        // three short-named entries has.
        Archive a = ThreeEntries();
        c.spoil(a);
        EXPECT_FALSE(Open(a.Build())) << c.what;
    }
    // These inputs fail before any directory is looked at: no end record, no bytes, no path and no
    // file. The answer is a null handle each time.
    EXPECT_FALSE(Open(Text("not a zip archive at all")));
    EXPECT_FALSE(Open(Bytes()));
    EXPECT_FALSE(_unzOpen(nullptr));
    EXPECT_FALSE(_unzOpen((dir_ / "missing.zip").c_str()));
}

TEST_F(Unzip, EmptyArchiveOpensWithNoEntries) {
    Archive a;
    Bytes b = a.Build();
    // The end record alone takes 22 bytes when it has no comment, so an empty archive is also the
    // smallest valid one.
    ASSERT_EQ(b.size(), 22u);
    Handle f = Open(b);
    ASSERT_TRUE(f);
    EXPECT_EQ(_unzGoToFirstFile(f.get()), kZipEndOfList);
    EXPECT_EQ(_unzGoToNextFile(f.get()), kZipEndOfList);
    EXPECT_EQ(_unzLocateFile(f.get(), "x", 0), kZipNotFound);
    // With no entries there is no current entry. Walking reports the end of the list, but opening
    // is a parameter error.
    EXPECT_EQ(_unzOpenCurrentFile(f.get()), kZipParamError);
}

// The cases spoil either the local copy of a field or both copies. Method 12 agrees in both places
// and is still refused, because agreement alone is not enough. Flag 8 says that the CRC follows
// the data, so the local CRC is then not compared. Deflate expands by at most about 1032 to 1, so
// roughly 5000 compressed bytes can never yield 0xfffffff0.
TEST_F(Unzip, LocalHeaderMustAgreeWithDirectory) {
    struct Case {
        const char* what;
        void (*spoil)(Entry&);
        int result;
    } cases[] = {
        {"CRC", [](Entry& e) { e.localCrc = 1; }, kZipBadArchive},
        {"method", [](Entry& e) { e.localMethod = 0; }, kZipBadArchive},
        {"unknown method", [](Entry& e) { e.localMethod = 12, e.method = 12; }, kZipBadArchive},
        {"name length", [](Entry& e) { e.localName = e.name + "x"; }, kZipBadArchive},
        {"CRC with data descriptor", [](Entry& e) { e.localCrc = 1, e.flags = 8; }, kZipOk},
        {"stored size above its data", [](Entry& e) { e.method = 0, e.usize = 5000, e.csize = 4000; }, kZipBadArchive},
        {"deflate beyond its ratio", [](Entry& e) { e.usize = 0xfffffff0u; }, kZipBadArchive},
    };
    for (const Case& c : cases) {
        Archive a;
        a.entries.push_back(zipfix::MakeEntry("part", zipfix::Pattern(5000), 8));
        c.spoil(a.entries[0]);
        // Only the stored case sets csize. Cutting its data to 4000 bytes makes data and csize
        // agree, so the recorded size of 5000 is the one thing wrong.
        if (a.entries[0].csize) a.entries[0].data.resize(*a.entries[0].csize);
        Handle f = Open(a.Build());
        // Opening the archive succeeds in every case: local headers are compared when an entry is
        // opened, not while the directory is read.
        ASSERT_TRUE(f) << c.what;
        EXPECT_EQ(_unzOpenCurrentFile(f.get()), c.result) << c.what;
    }
}

TEST_F(Unzip, CrcMismatchShowsWhenEntryReadToItsEnd) {
    Archive a;
    a.entries.push_back(zipfix::MakeEntry("s", zipfix::Pattern(50000), 0));
    a.entries.push_back(zipfix::MakeEntry("d", zipfix::Pattern(50000), 8));
    // The same wrong value goes into both copies, so the header comparison passes and the mismatch
    // can come only from the data.
    for (Entry& e : a.entries) e.crc = e.localCrc = 1234;
    Handle f = Open(a.Build());
    ASSERT_TRUE(f);
    for (const char* name : {"s", "d"}) {
        ASSERT_EQ(_unzLocateFile(f.get(), name, 0), kZipOk);
        int close = 0;
        // All 50000 bytes are delivered before the mismatch is known. A caller has to look at the
        // close result before it relies on what it read.
        EXPECT_EQ(ReadAll(f.get(), &close).size(), 50000u);
        EXPECT_EQ(close, kZipCrcError) << name;
        ASSERT_EQ(_unzOpenCurrentFile(f.get()), kZipOk);
        uint8_t buf[100];
        EXPECT_EQ(_unzReadCurrentFile(f.get(), buf, 100), 100);
        EXPECT_EQ(_unzeof(f.get()), 0);
        EXPECT_EQ(_unztell(f.get()), 100);
        // After 100 of 50000 bytes the checksum covers only part of the entry and cannot be
        // judged, so closing early is a success.
        EXPECT_EQ(_unzCloseCurrentFile(f.get()), kZipOk) << name;
    }
    // The loop closed its last entry, so there is no open stream left for either call.
    EXPECT_EQ(_unzCloseCurrentFile(f.get()), kZipParamError);
    EXPECT_EQ(_unzReadCurrentFile(f.get(), nullptr, 1), kZipParamError);
}

TEST_F(Unzip, DeflateStreamEndingBeforeItsRecordedSizeIsAnError) {
    // As a wrong password's garbage can: read to its end, it must not close as good.
    Archive a;
    a.entries.push_back(zipfix::MakeEntry("d", zipfix::Pattern(5000), 8));
    a.entries[0].flags = 8;  // sizes only in the directory
    a.entries[0].usize = 5100;
    Handle f = Open(a.Build());
    ASSERT_TRUE(f);
    ASSERT_EQ(_unzLocateFile(f.get(), "d", 0), kZipOk);
    int close = 0;
    // Inflating ends 100 bytes short of the recorded 5100. The CRC still fits the data, so the
    // error comes from the length alone, and ReadAll passes it on from either the last read or the
    // close.
    EXPECT_EQ(ReadAll(f.get(), &close).size(), 5000u);
    EXPECT_EQ(close, kZipCrcError);
}

TEST_F(Unzip, DirectReadsOfStoredEntryStayInsideIt) {
    Archive a = ThreeEntries();
    Handle f = Open(a.Build());
    ASSERT_TRUE(f);
    EXPECT_EQ(_unzSizeUncmp(f.get()), kZipParamError);  // nothing open
    ASSERT_EQ(_unzLocateFile(f.get(), "Resources/image.png", 0), kZipOk);
    ASSERT_EQ(_unzOpenCurrentFile(f.get()), kZipOk);
    EXPECT_EQ(_unzIsCompressed(f.get()), 0);
    EXPECT_EQ(_unzSizeUncmp(f.get()), 3000);
    const Bytes& want = a.entries[1].data;
    uint8_t buf[4000];
    // Direct reads keep a position of their own. From 2990 a request for 100 bytes gets the 10
    // that remain up to 3000, and the next request gets 0.
    EXPECT_EQ(_unzSkipUncmp(f.get(), 2990), kZipOk);
    EXPECT_EQ(_unzReadCurrentFileUncmp(f.get(), buf, 100), 10);  // straddles the end
    EXPECT_EQ(std::memcmp(buf, want.data() + 2990, 10), 0);
    EXPECT_EQ(_unzReadCurrentFileUncmp(f.get(), buf, 100), 0);
    // The position may run past the end: 3000 + 5000 gives 8000. Reading there yields 0 bytes
    // rather than an error, and a reset goes back to the start.
    _unzSkipUncmp(f.get(), 5000);
    EXPECT_EQ(_unzGetPositionUncmp(f.get()), 8000);
    EXPECT_EQ(_unzReadCurrentFileUncmp(f.get(), buf, 100), 0);
    _unzResetUncmp(f.get());
    EXPECT_EQ(_unzReadCurrentFileUncmp(f.get(), buf, 4000), 3000);
    EXPECT_EQ(Bytes(buf, buf + 3000), want);

    const uint8_t* data = nullptr;
    // Method starts at 9 so that the 0 expected below proves that the call stored it.
    uint32_t cs = 0, us = 0, method = 9;
    ASSERT_EQ(_unzGetFileInfo(f.get(), &data, &cs, &us, &method), kZipOk);
    EXPECT_EQ(method, 0u);
    EXPECT_EQ(us, 3000u);
    EXPECT_EQ(Bytes(data, data + cs), want);
}

TEST_F(Unzip, MarkedEntriesComeBackOnce) {
    Handle f = Open(ThreeEntries().Build());
    ASSERT_TRUE(f);
    _unzLocateFile(f.get(), "Resources/image.png", 0);
    // This is the start of the directory, not the record of the current entry: image.png is
    // current here, yet the last check finds the same address for entry 0.
    const uint8_t* first = _unzGetCentralDir(f.get());
    // There are as many slots as entries. Five marks of the same entry fill three slots and the
    // other two are dropped, so slot 2 also leads back to image.png.
    for (int i = 0; i < 5; ++i) _unzMarkUnzipped(f.get());  // only three slots
    _unzGoToFirstFile(f.get());
    EXPECT_NE(_unzSetCurPos(f.get(), 2), nullptr);
    EXPECT_EQ(CurrentName(f.get()), "Resources/image.png");
    EXPECT_EQ(_unzSetCurPos(f.get(), 2), nullptr);  // slot consumed
    EXPECT_EQ(_unzSetCurPos(f.get(), 3), nullptr);  // beyond the entry count
    // Clearing starts the list over, so the next mark lands in slot 0.
    _unzClearUnzipped(f.get());
    _unzGoToFirstFile(f.get());
    _unzMarkUnzipped(f.get());
    EXPECT_EQ(_unzSetCurPos(f.get(), 0), first);
}

TEST_F(Unzip, Zip64RecordsReplaceFullFields) {
    Archive a = ThreeEntries();
    a.zip64End = true;
    // Each entry keeps its real sizes in a ZIP64 extra field, and zip64End does the same for the
    // entry count. Name, size and data must come out as they do for the plain archive.
    for (Entry& e : a.entries) e.zip64 = true;
    Handle f = Open(a.Build());
    ASSERT_TRUE(f);
    UnzGlobalInfo gi;
    _unzGetGlobalInfo(f.get(), &gi);
    EXPECT_EQ(gi.entryCount, 3u);
    for (const Entry& e : a.entries) {
        ASSERT_EQ(_unzLocateFile(f.get(), e.name.c_str(), 0), kZipOk);
        UnzFileInfo info;
        _unzGetCurrentFileInfo(f.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0);
        EXPECT_EQ(info.uncompressedSize, e.data.size());
        int close = 1;
        EXPECT_EQ(ReadAll(f.get(), &close), e.data) << e.name;
        EXPECT_EQ(close, kZipOk);
    }
}

TEST_F(Unzip, CommentAndDate) {
    Archive a = ThreeEntries();
    a.comment = "package comment";
    Handle f = Open(a.Build());
    ASSERT_TRUE(f);
    char buf[64];
    EXPECT_EQ(__unzGetGlobalComment(f.get(), buf, sizeof buf), 15);
    EXPECT_STREQ(buf, "package comment");
    // Answers the number of bytes copied. A 7-byte buffer is filled completely, with no room for a
    // terminator, which is why the check below builds its string from an explicit length.
    EXPECT_EQ(__unzGetGlobalComment(f.get(), buf, 7), 7);
    EXPECT_EQ(std::string(buf, 7), "package");
    UnzFileInfo info;
    _unzGetCurrentFileInfo(f.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(info.date.year, 1980u);
    // Months count from 0, so January is 0, while days count from 1 and the year is given in full.
    // This is 1 January 1980, the first date a zip entry can hold.
    EXPECT_EQ(info.date.month, 0u);
    EXPECT_EQ(info.date.day, 1u);
}

TEST_F(Unzip, ArchiveFromByteSourceReadsLikeAFile) {
    Archive a = ThreeEntries();
    Bytes b = a.Build();
    // No archive file exists in this test; the callbacks in t fetch the bytes from src. The
    // buffer, src and t are declared before the handle and so are destroyed after it.
    Memory_UriSource src(b.data(), static_cast<uint32_t>(b.size()));
    zlib_filefunc_def_s t;
    fill_uriopen_filefunc(&t, &src);
    Handle f(_unzOpen2("UriSource.xps", &t));
    ASSERT_TRUE(f);
    for (const Entry& e : a.entries) {
        ASSERT_EQ(_unzLocateFile(f.get(), e.name.c_str(), 0), kZipOk);
        EXPECT_EQ(ReadAll(f.get()), e.data);
    }
}

TEST_F(Unzip, OffsetsRepositionThroughTheStream) {
    Archive a = ThreeEntries();
    Handle f = Open(a.Build());
    ASSERT_TRUE(f);
    const uint8_t* data = nullptr;
    ASSERT_EQ(_unzGetFileInfo(f.get(), &data, nullptr, nullptr, nullptr), kZipOk);
    // A local header has 30 fixed bytes and then the name. The first one starts the archive, so
    // stepping back over both from the data gives the address of offset 0.
    const uint8_t* image = data - 30 - a.entries[0].name.size();
    // A directory record has 46 fixed bytes and then the name. Skipping the first record from the
    // start of the directory gives the offset of the second; this holds because the first has
    // neither extra field nor comment.
    const uint64_t secondRecord =
        static_cast<uint64_t>(_unzGetCentralDir(f.get()) - image) + 46 + a.entries[0].name.size();
    const UnzFilePos target{secondRecord, 1};
    ASSERT_EQ(_unzGoToFilePos(f.get(), &target), kZipOk);
    UnzFilePos pos;
    ASSERT_EQ(_unzGetFilePos(f.get(), &pos), kZipOk);
    EXPECT_EQ(pos.position, secondRecord);
    EXPECT_EQ(pos.entryNumber, 1u);
    EXPECT_EQ(_unzGetOffset(f.get()), secondRecord);
    EXPECT_EQ(ReadAll(f.get()), a.entries[1].data);
    // Offset 3 lies inside the first local header, where no directory record starts, so the move
    // is refused.
    EXPECT_EQ(_unzSetOffset(f.get(), 3), kZipBadArchive);
}

// Every prefix of a valid archive opens or fails cleanly, and reading what
// opens answers data or an error code.
TEST_F(Unzip, TruncatedArchivesFailCleanly) {
    Archive a = ThreeEntries();
    a.comment = "c";
    Bytes full = a.Build();
    // Cuts go byte by byte through the first 200 and the last 400 bytes, where the first header,
    // the directory and the end record lie, and in steps of 97 through the entry data between
    // them.
    for (size_t cut = 0; cut < full.size(); cut += (cut < 200 || full.size() - cut < 400) ? 1 : 97) {
        Handle f = Open(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
        if (!f) continue;
        for (int r = _unzGoToFirstFile(f.get()); r == kZipOk; r = _unzGoToNextFile(f.get())) {
            int close = 0;
            // The results are dropped on purpose: damaged data may give bytes or an error, and the
            // test asks only that each call returns and that the walk ends.
            ReadAll(f.get(), &close);
        }
    }
    // The same bytes with the middle zeroed: a directory that points into nothing.
    Bytes holed = full;
    // The zeroed range stops at a third of the file. The directory and the end record near the end
    // stay whole, so the archive still opens and the trouble starts at the entries.
    std::fill(holed.begin() + 100, holed.begin() + static_cast<std::ptrdiff_t>(full.size() / 3), 0);
    Handle f = Open(holed);
    ASSERT_TRUE(f);
    for (int r = _unzGoToFirstFile(f.get()); r == kZipOk; r = _unzGoToNextFile(f.get())) {
        int close = 0;
        ReadAll(f.get(), &close);
        if (_unzOpenCurrentFile(f.get()) == kZipOk) {
            uint8_t buf[64];
            _unzReadCurrentFileUncmp(f.get(), buf, sizeof buf);
            _unzCloseCurrentFile(f.get());
        }
    }
}

// Functions that answer a code give kZipParamError and those that answer an address give null. The
// handle is judged even when the other arguments ask for nothing, as in the read of 0 bytes.
TEST(UnzipNull, NullHandleIsAParameterError) {
    EXPECT_EQ(_unzClose(nullptr), kZipParamError);
    EXPECT_EQ(_unzGoToFirstFile(nullptr), kZipParamError);
    EXPECT_EQ(_unzGoToNextFile(nullptr), kZipParamError);
    EXPECT_EQ(_unzOpenCurrentFile(nullptr), kZipParamError);
    EXPECT_EQ(_unzIsCompressed(nullptr), kZipParamError);
    EXPECT_EQ(_unzReadCurrentFileUncmp(nullptr, nullptr, 0), kZipParamError);
    EXPECT_EQ(_unzGetCentralDir(nullptr), nullptr);
    EXPECT_EQ(_unzSetCurPos(nullptr, 0), nullptr);
    EXPECT_EQ(_unzGetFileInfo(nullptr, nullptr, nullptr, nullptr, nullptr), kZipParamError);
}
