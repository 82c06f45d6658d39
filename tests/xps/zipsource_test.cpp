// Package-part byte source: "ZP:" names through the byte-source registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "io/File_UriSource.h"
#include "zip/XpsUnzipper.h"
#include "zip/ZipFile_UriSource.h"
#include "zip_fixture.h"

using zipfix::Archive;
using zipfix::Bytes;
using zipfix::MakeEntry;
using zipfix::Text;

namespace {

// Builds a small package on disk and reads its parts back as byte sources, created from names that
// carry the address of a live XpsUnzipper. SetUp writes the archive and opens it, Uri forms such a
// name, Make turns it into a source through the registry, and ReadAll drains that source. The
// entries mix stored parts, compressed parts and one part split into three pieces. Tests compare
// against a_.entries by index, so the order of the push_back calls in SetUp matters.
class ZipSource : public ::testing::Test {
  protected:
    void SetUp() override {
        a_.entries.push_back(MakeEntry("Resources/image.png", zipfix::Pattern(3000, 3), 0));
        a_.entries.push_back(MakeEntry("Resources/font.odttf", zipfix::Pattern(20000, 5), 8));
        a_.entries.push_back(MakeEntry("Resources/big.jpg/[0].piece", Text("first,"), 8));
        a_.entries.push_back(MakeEntry("Resources/big.jpg/[1].piece", Text("second,"), 0));
        a_.entries.push_back(MakeEntry("Resources/big.jpg/[2].last.piece", Text("third"), 8));
        a_.entries.push_back(MakeEntry("Resources/mask.png", zipfix::Pattern(2500, 7), 0));
        path_ = dir_ / "p.xps";
        zipfix::WriteFile(path_, a_.Build());
        u_ = std::make_unique<XpsUnzipper>(path_.c_str(), (dir_ / "t").c_str(), nullptr);
        ASSERT_EQ(u_->contains("x"), 0);  // opens the archive
    }
    // The address is written in decimal, so an unzipper at 4096 and part "a" would give
    // "ZP:4096:a". u_ must still be set when this is called.
    std::string Uri(const std::string& part) {
        return "ZP:" + std::to_string(reinterpret_cast<uintptr_t>(u_.get())) + ":" + part;
    }
    std::unique_ptr<XGE_UriSource> Make(const std::string& part) {
        return std::unique_ptr<XGE_UriSource>(CreateUriSource(Uri(part).c_str()));
    }
    // Stops at the first non-zero result, so a source that fails at once yields an empty result.
    // The last block may be short: 3000 bytes in blocks of 777 arrive as three full blocks and one
    // of 669, which is why only got bytes are appended.
    static Bytes ReadAll(XGE_UriSource& s, uint32_t block) {
        Bytes out(block);
        Bytes all;
        uint32_t got = 0;
        while (s.FillBuffer(out.data(), block, &got) == 0) all.insert(all.end(), out.begin(), out.begin() + got);
        return all;
    }

    zipfix::TempDir dir_;
    Archive a_;
    std::string path_;
    // Declared after dir_, so it is destroyed before the directory object.
    std::unique_ptr<XpsUnzipper> u_;
};

}  // namespace

TEST_F(ZipSource, ServesStoredCompressedAndInterleavedParts) {
    struct Case {
        const char* part;
        Bytes want;
    } cases[] = {
        {"/Resources/image.png", a_.entries[0].data},
        {"Resources/font.odttf", a_.entries[1].data},
        {"/Resources/big.jpg", Text("first,second,third")},
    };
    for (const Case& c : cases) {
        auto s = Make(c.part);
        ASSERT_TRUE(s) << c.part;
        ASSERT_NE(dynamic_cast<ZipFile_UriSource*>(s.get()), nullptr);
        // The source reports its part name without the leading slash; adding the comparison result
        // moves the expected pointer past the slash when there is one.
        EXPECT_STREQ(s->GetUri(), c.part + (c.part[0] == '/'));
        EXPECT_EQ(s->Size(), c.want.size());
        EXPECT_EQ(ReadAll(*s, 777), c.want) << c.part;
        EXPECT_EQ(s->Reset(), 0);
        // In the split part this lands on the comma ending "first,", so the four bytes read are
        // ",sec" and cross from one piece into the next.
        EXPECT_EQ(s->Skip(5), 0);
        EXPECT_EQ(s->GetPosition(), 5u);
        uint8_t b[4];
        uint32_t got = 0;
        ASSERT_EQ(s->FillBuffer(b, 4, &got), 0);
        EXPECT_EQ(Bytes(b, b + got), Bytes(c.want.begin() + 5, c.want.begin() + 9));
    }
}

TEST_F(ZipSource, SkipPastTheEndOfACopy) {
    auto s = Make("Resources/font.odttf");
    ASSERT_TRUE(s);
    // The part has 20000 bytes. Skipping beyond them succeeds, and only the next read reports the
    // end.
    EXPECT_EQ(s->Skip(30000), 0);
    uint8_t b[8];
    uint32_t got = 99;
    EXPECT_EQ(s->FillBuffer(b, 8, &got), 1);
    // Guards against wrap-around: in 32 bits, 20000 + 0xffffffff is 19999, which would make the
    // last byte readable again.
    EXPECT_EQ(s->Skip(0xffffffffu), 0);
    EXPECT_EQ(s->FillBuffer(b, 8, &got), 1);
}

TEST_F(ZipSource, MissingPartOrUnknownArchiveFailsEveryRead) {
    // A file of that very name is never opened: the package-part factory answers first.
    zipfix::WriteFile("ZP:1:x", Text("file"));
    // Covers an address that belongs to no unzipper, missing fields, a non-numeric address, one
    // too long for 64 bits, and a live unzipper with an absent or empty part name.
    const std::string bogus[] = {Uri("Resources/none.png"), "ZP:1:x", "ZP:", "ZP:abc:x",
                                 "ZP:99999999999999999999999:x", Uri("")};
    for (const std::string& uri : bogus) {
        std::unique_ptr<XGE_UriSource> s(CreateUriSource(uri.c_str()));
        // Creation still yields an object for a bad name; the failure appears when the source is
        // used.
        ASSERT_TRUE(s) << uri;
        EXPECT_EQ(dynamic_cast<File_UriSource*>(s.get()), nullptr) << uri;
        uint8_t b[4];
        uint32_t got = 0;
        EXPECT_EQ(s->FillBuffer(b, 4, &got), 1) << uri;
        EXPECT_EQ(s->Skip(1), 1);
        EXPECT_EQ(s->Reset(), 1);
        EXPECT_EQ(s->Size(), 0u);
        EXPECT_EQ(s->GetPosition(), 0u);
    }
    std::remove("ZP:1:x");
    // The archive reader still works after a failed look-up.
    auto s = Make("Resources/image.png");
    ASSERT_TRUE(s);
    EXPECT_EQ(ReadAll(*s, 4096), a_.entries[0].data);
}

TEST_F(ZipSource, DeletedUnzipperIsNoLongerReachable) {
    // Built while u_ is set, because the name needs its address. The part does exist, so the
    // failed read below comes from the unzipper being gone.
    std::string uri = Uri("Resources/image.png");
    u_.reset();
    std::unique_ptr<XGE_UriSource> s(CreateUriSource(uri.c_str()));
    ASSERT_TRUE(s);
    uint8_t b[4];
    EXPECT_EQ(s->FillBuffer(b, 4, nullptr), 1);
}

// Two live readers of stored parts (an image fill and its mask) each read
// their own bytes, whatever the archive does with its open entry between.
TEST_F(ZipSource, StoredReadersKeepTheirOwnRanges) {
    auto fill = Make("Resources/image.png");
    auto mask = Make("Resources/mask.png");
    ASSERT_TRUE(fill && mask);
    EXPECT_EQ(u_->CloseCurrentUncompress(), kZipParamError);  // no entry is held open
    Bytes a, b;
    uint8_t buf[700];
    uint32_t n = 0;
    // Goes on until a round in which both readers are finished. Image takes five reads (4 * 700 +
    // 200) and mask four (3 * 700 + 400), so the sixth round ends the loop.
    for (bool more = true; more;) {
        more = false;
        if (fill->FillBuffer(buf, sizeof buf, &n) == 0) a.insert(a.end(), buf, buf + n), more = true;
        // Extracting a different entry makes the archive work elsewhere between two reads; neither
        // reader may lose its place because of it.
        ASSERT_EQ(u_->unzip("Resources/font.odttf"), 1);  // extraction between reads
        if (mask->FillBuffer(buf, sizeof buf, &n) == 0) b.insert(b.end(), buf, buf + n), more = true;
    }
    EXPECT_TRUE(a == a_.entries[0].data);
    EXPECT_TRUE(b == a_.entries[5].data);
    EXPECT_EQ(fill->Size(), 3000u);
    fill->Reset();
    // Leaves one of the 3000 bytes, so a request for 700 must succeed with a count of 1.
    fill->Skip(2999);
    EXPECT_EQ(fill->FillBuffer(buf, sizeof buf, &n), 0);
    EXPECT_EQ(n, 1u);
    // The "ZP:" name carries the whole address.
    char* uri = xpsZipUri(u_.get(), "/Resources/mask.png");
    ASSERT_NE(uri, nullptr);
    EXPECT_EQ(std::string(uri), Uri("/Resources/mask.png"));
    std::unique_ptr<XGE_UriSource> again(CreateUriSource(uri));
    // The caller releases the name with free. This happens before again is used, so the source
    // cannot depend on the caller's string.
    std::free(uri);
    EXPECT_EQ(again->Size(), 2500u);
    // The prefix alone decides, and its case matters: the name is accepted although no unzipper
    // lives at address 1.
    EXPECT_EQ(ZipFile_UriSource::IsHandled("ZP:1:a"), 1);
    EXPECT_EQ(ZipFile_UriSource::IsHandled("zp:1:a"), 0);
    EXPECT_EQ(ZipFile_UriSource::IsHandled(nullptr), 0);
    EXPECT_EQ(ZipFile_UriSource::Create("file.png"), nullptr);
}
