// Archive reader against packages made by peers: interleaved pieces written
// by a Python script (pieces interleaved with other parts, some stored, some
// deflated), a folder tree archived by the zip tool with its folder entries,
// and a password-protected archive.
#include <gtest/gtest.h>

#include <string>

#include "zip/XpsUnzipper.h"
#include "zip_fixture.h"

namespace {

// Writes interleaved.xps and, under expected/, each part as a whole file;
// parts.txt names them one per line.
const char* kInterleaved = R"PY(
import os, random, zipfile
random.seed(11)
parts = {
    'Documents/1/Pages/1.fpage': ('<FixedPage>' + 'glyphs ' * 3000 + '</FixedPage>').encode(),
    'Documents/1/Resources/Images/1.jpg': bytes(random.getrandbits(8) for _ in range(20000)),
    'FixedDocSeq.fdseq': b'<FixedDocumentSequence/>',
}
cuts = {'Documents/1/Pages/1.fpage': [0, 100, 5000, 9000, len(parts['Documents/1/Pages/1.fpage'])],
        'Documents/1/Resources/Images/1.jpg': [0, 12000, 20000]}
pieces = []
for name, data in parts.items():
    if name not in cuts:
        pieces.append((name, data))
        continue
    c = cuts[name]
    for i in range(len(c) - 1):
        last = i == len(c) - 2
        pieces.append(('%s/[%d].%spiece' % (name, i, 'last.' if last else ''), data[c[i]:c[i + 1]]))
# Interleave: pieces of different parts alternate in the archive.
random.shuffle(pieces)
pieces.sort(key=lambda p: int(p[0].split('[')[1].split(']')[0]) if '[' in p[0] else 0)
with zipfile.ZipFile('interleaved.xps', 'w') as z:
    for i, (name, data) in enumerate(pieces):
        z.writestr(name, data, compress_type=zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED)
with open('parts.txt', 'w') as f:
    for name, data in parts.items():
        os.makedirs(os.path.dirname('expected/' + name) or 'expected', exist_ok=True)
        open('expected/' + name, 'wb').write(data)
        f.write(name + '\n')
os.makedirs('tree/a/b/c', exist_ok=True)
os.makedirs('tree/empty', exist_ok=True)
open('tree/a/one.txt', 'w').write('one ' * 999)
open('tree/a/b/c/two.bin', 'wb').write(bytes(range(256)) * 33)
os.system('cd tree && zip -q -r ../tree.zip . && zip -q -r -P pw ../locked.zip .')
)PY";

// Runs the script anew for each test, inside that test's own temporary folder, so extracted files
// never carry over. A failed assertion in SetUp keeps the test body from running. Besides Python,
// the script needs the zip command for tree.zip and locked.zip.
class UnzipperPeers : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(zipfix::Python(dir_, kInterleaved), 0); }
    zipfix::TempDir dir_;
};

// A line counts only once its newline is seen; text after the last newline is dropped. The script
// ends each name with a newline, so no name is lost.
std::vector<std::string> Lines(const zipfix::Bytes& b) {
    std::vector<std::string> out;
    std::string cur;
    for (uint8_t c : b) {
        if (c == '\n') out.push_back(cur), cur.clear();
        else cur += static_cast<char>(c);
    }
    return out;
}

}  // namespace

TEST_F(UnzipperPeers, InterleavedPiecesJoinWhicheverWayTheyAreExtracted) {
    std::vector<std::string> parts = Lines(zipfix::ReadFile(dir_ / "parts.txt"));
    // Guards the loops below, which would pass without checking anything if the list came back
    // empty.
    ASSERT_EQ(parts.size(), 3u);
    {
        // Extracts the whole package in one call. The page is cut into four pieces and the image
        // into two, sorted by piece number, so the pieces of one part lie between those of the
        // other.
        XpsUnzipper all((dir_ / "interleaved.xps").c_str(), (dir_ / "all").c_str(), nullptr);
        ASSERT_EQ(all.unzip(false), 1);
        for (const std::string& p : parts)
            EXPECT_EQ(zipfix::ReadFile(dir_ / ("all/" + p)), zipfix::ReadFile(dir_ / ("expected/" + p))) << p;
        EXPECT_EQ(all.deleteUnzippedFiles(), 1);
        // The output folder itself goes too, since nothing is left in it once the parts are
        // removed.
        EXPECT_FALSE(zipfix::Exists(dir_ / "all"));
    }
    XpsUnzipper one((dir_ / "interleaved.xps").c_str(), (dir_ / "one").c_str(), nullptr);
    for (const std::string& p : parts) {
        // No entry carries the plain name of a cut part, so the answer has to come from its
        // pieces. The leading slash is accepted here, while the archive's names have none.
        EXPECT_EQ(one.contains(("/" + p).c_str()), 1) << p;
        ASSERT_EQ(one.unzip(("/" + p).c_str()), 1) << p;
        EXPECT_EQ(zipfix::ReadFile(dir_ / ("one/" + p)), zipfix::ReadFile(dir_ / ("expected/" + p))) << p;
    }
    EXPECT_EQ(one.deleteUnzippedFiles(), 1);
    EXPECT_FALSE(zipfix::Exists(dir_ / "one"));
}

TEST_F(UnzipperPeers, ZipToolTreeWithFoldersAndPassword) {
    // Both archives hold the same tree, so the encrypted one has to give exactly the files of the
    // plain one.
    for (const char* archive : {"tree.zip", "locked.zip"}) {
        const bool locked = std::string(archive) == "locked.zip";
        XpsUnzipper u((dir_ / archive).c_str(), (dir_ / "out").c_str(), locked ? "pw" : nullptr);
        ASSERT_EQ(u.unzip(false), 1) << archive;
        EXPECT_EQ(zipfix::ReadFile(dir_ / "out/a/one.txt"), zipfix::ReadFile(dir_ / "tree/a/one.txt"));
        EXPECT_EQ(zipfix::ReadFile(dir_ / "out/a/b/c/two.bin"), zipfix::ReadFile(dir_ / "tree/a/b/c/two.bin"));
        // This folder holds no file, so only its own folder entry can bring it into being.
        EXPECT_TRUE(zipfix::Exists(dir_ / "out/empty"));
        EXPECT_EQ(u.deleteUnzippedFiles(), 1);
        // Also clears the way for the second round: locked.zip cannot pass on files left behind by
        // tree.zip.
        EXPECT_FALSE(zipfix::Exists(dir_ / "out")) << archive;
    }
    // Classic zip encryption checks a password against very little data, so about one wrong
    // password in 256 gets past that check. The extraction then has to fail on the decoded data,
    // and the answer is 0 either way.
    XpsUnzipper wrong((dir_ / "locked.zip").c_str(), (dir_ / "bad").c_str(), "nope");
    EXPECT_EQ(wrong.unzip("a/one.txt"), 0);
}
