// The zip reading core against archives made by the zip tool and by Python's
// zipfile module, whose own reading of each archive is the expected result.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "zip/unzip.h"
#include "zip_fixture.h"

using zipfix::Bytes;

namespace {

// Builds a small tree, archives it with the peers and records, for each
// archive, zipfile's view: one manifest line "name<TAB>index" per entry in
// directory order, each entry's bytes in expected/<archive>/<index>.
const char* kMakeArchives = R"PY(
import os, random, subprocess, zipfile, io
random.seed(5)
os.makedirs('tree/Documents/1/Pages', exist_ok=True)
os.makedirs('tree/Resources/Fonts', exist_ok=True)
os.makedirs('tree/empty', exist_ok=True)
open('tree/[Content_Types].xml', 'w').write('<Types>' + 'x' * 300 + '</Types>')
open('tree/Documents/1/Pages/1.fpage', 'w').write('<FixedPage>' + 'abc ' * 20000 + '</FixedPage>')
open('tree/Resources/Fonts/f.odttf', 'wb').write(bytes(random.getrandbits(8) for _ in range(70000)))
open('tree/Resources/zero.bin', 'wb').write(b'')
subprocess.check_call('cd tree && zip -q -r -0 ../stored.zip .', shell=True)
subprocess.check_call('cd tree && zip -q -r -9 ../deflated.zip .', shell=True)
subprocess.check_call('cd tree && zip -q -r -P secret ../encrypted.zip .', shell=True)
subprocess.check_call('cd tree && zip -q -r -0 -P secret ../encrypted_stored.zip .', shell=True)
with zipfile.ZipFile('python.zip', 'w') as z:
    z.writestr('dir/', '')
    z.writestr(zipfile.ZipInfo('dir/stored.txt'), 'stored bytes ' * 100)
    z.writestr('dir/deflated.txt', 'deflated bytes ' * 1000, compress_type=zipfile.ZIP_DEFLATED)
    z.write('tree/Resources/Fonts/f.odttf', 'font.bin', compress_type=zipfile.ZIP_DEFLATED)
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open('streamed.zip', 'wb') as raw:
    with zipfile.ZipFile(Unseekable(raw), 'w', compression=zipfile.ZIP_DEFLATED) as z:
        z.writestr('a/streamed.txt', 'data descriptor ' * 500)
        z.writestr('b.bin', bytes(range(256)) * 40)
for name in ['stored', 'deflated', 'encrypted', 'encrypted_stored', 'python', 'streamed']:
    os.makedirs('expected/' + name)
    with zipfile.ZipFile(name + '.zip') as z, open('expected/' + name + '/manifest', 'w') as m:
        for i, info in enumerate(z.infolist()):
            data = z.read(info, pwd=b'secret')
            open('expected/%s/%d' % (name, i), 'wb').write(data)
            m.write('%s\t%d\t%d\n' % (info.filename, i, info.compress_type))
)PY";

// Lets unique_ptr close the archive even when a failed ASSERT leaves the test early.
struct Closer {
    void operator()(UnzArchive* a) const { _unzClose(a); }
};

// One manifest line; method is zipfile's compress_type, 0 for stored and 8 for deflated.
struct Expected {
    std::string name;
    int index;
    int method;
};

std::vector<Expected> Manifest(const std::string& path) {
    std::vector<Expected> out;
    // The bytes are copied into the string within this one expression, while the result of
    // ReadFile is still alive.
    std::istringstream in(std::string(reinterpret_cast<const char*>(zipfix::ReadFile(path).data()),
                                      zipfix::ReadFile(path).size()));
    std::string line;
    while (std::getline(in, line)) {
        // The first and the last tab bound the index: "dir/", tab, 0, tab, 0 gives the name
        // "dir/", index 0 and method 0.
        size_t a = line.find('\t'), b = line.rfind('\t');
        out.push_back({line.substr(0, a), std::stoi(line.substr(a + 1, b - a - 1)), std::stoi(line.substr(b + 1))});
    }
    return out;
}

// Builds the archives once per suite, not once per parameter, since running the peers is slow
// work. The static members are shared with the derived suite; that works because suites run one
// after another and each setup makes a new folder.
class UnzipPeers : public ::testing::TestWithParam<const char*> {
  protected:
    static void SetUpTestSuite() {
        dir_ = new zipfix::TempDir;
        // The outcome is only recorded here; each test asserts it first, so a missing tool fails
        // the tests with a clear cause.
        ok_ = zipfix::Python(*dir_, kMakeArchives) == 0;
    }
    static void TearDownTestSuite() { delete dir_; }
    static zipfix::TempDir* dir_;
    static bool ok_;
};
zipfix::TempDir* UnzipPeers::dir_ = nullptr;
bool UnzipPeers::ok_ = false;

}  // namespace

TEST_P(UnzipPeers, ListingAndBytesMatchZipfile) {
    ASSERT_TRUE(ok_);
    const std::string archive = GetParam();
    // rfind with position 0 is a prefix test, so it covers both encrypted archives.
    const bool encrypted = archive.rfind("encrypted", 0) == 0;
    std::unique_ptr<UnzArchive, Closer> f(_unzOpen((*dir_ / (archive + ".zip")).c_str()));
    ASSERT_TRUE(f);
    std::vector<Expected> want = Manifest(*dir_ / ("expected/" + archive + "/manifest"));
    ASSERT_FALSE(want.empty());
    UnzGlobalInfo gi;
    _unzGetGlobalInfo(f.get(), &gi);
    EXPECT_EQ(gi.entryCount, want.size());

    size_t i = 0;
    // The archive and the manifest advance together, which relies on both listing entries in
    // directory order.
    for (int r = _unzGoToFirstFile(f.get()); r == kZipOk; r = _unzGoToNextFile(f.get()), ++i) {
        ASSERT_LT(i, want.size());
        char name[300];
        UnzFileInfo info;
        ASSERT_EQ(_unzGetCurrentFileInfo(f.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0), kZipOk);
        EXPECT_EQ(name, want[i].name);
        EXPECT_EQ(static_cast<int>(info.method), want[i].method);
        Bytes expect = zipfix::ReadFile(*dir_ / ("expected/" + archive + "/" + std::to_string(want[i].index)));

        ASSERT_EQ(_unzOpenCurrentFilePassword(f.get(), encrypted ? "secret" : nullptr), kZipOk) << name;
        Bytes got;
        // The buffer is smaller than several entries: the 70000 font bytes need at least 14 reads,
        // so state must carry over between calls.
        uint8_t buf[5000];
        int n;
        while ((n = _unzReadCurrentFile(f.get(), buf, sizeof buf)) > 0) got.insert(got.end(), buf, buf + n);
        // 0 marks the end of the data and a negative value an error, so the loop alone cannot tell
        // them apart.
        EXPECT_EQ(n, 0) << name;
        // A checksum mismatch is reported by the close, which therefore comes after the entry has
        // been read to its end.
        EXPECT_EQ(_unzCloseCurrentFile(f.get()), kZipOk) << name;
        EXPECT_EQ(got, expect) << name;

        // A stored entry also reads in place from the image.
        if (info.method == 0 && !encrypted) {
            // The entry was closed above and has to be opened again for the second way of reading.
            ASSERT_EQ(_unzOpenCurrentFile(f.get()), kZipOk);
            // The spare byte keeps the buffer non-empty for empty entries and lets a read that
            // runs too far show in the returned count.
            Bytes direct(expect.size() + 1);
            EXPECT_EQ(_unzReadCurrentFileUncmp(f.get(), direct.data(), static_cast<uint32_t>(direct.size())),
                      static_cast<int>(expect.size()));
            direct.resize(expect.size());
            EXPECT_EQ(direct, expect) << name;
            _unzCloseCurrentFile(f.get());
        }
        // Found again by name in another letter case.
        std::string upper = want[i].name;
        // toupper is undefined for negative values, which a plain char can hold.
        for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        // The 0 asks for a search that ignores letter case. It also moves the current entry, so it
        // must land on the same one or the loop would go on from the wrong place.
        ASSERT_EQ(_unzLocateFile(f.get(), upper.c_str(), 0), kZipOk);
        EXPECT_EQ(_unzGetCurrentFileInfo(f.get(), nullptr, name, sizeof name, nullptr, 0, nullptr, 0), kZipOk);
        EXPECT_EQ(name, want[i].name);
    }
    // The loop ends on any result other than kZipOk, so this check catches a listing that stops
    // early.
    EXPECT_EQ(i, want.size());
}

// A suite of its own, so that these tests can be given just the encrypted archives.
class EncryptedPeers : public UnzipPeers {};

TEST_P(EncryptedPeers, WrongPasswordNeverPassesAsGood) {
    ASSERT_TRUE(ok_);
    const std::string archive = GetParam();
    std::unique_ptr<UnzArchive, Closer> f(_unzOpen((*dir_ / (archive + ".zip")).c_str()));
    ASSERT_TRUE(f);
    ASSERT_EQ(_unzLocateFile(f.get(), "Documents/1/Pages/1.fpage", 0), kZipOk);
    // Opening is expected to succeed even with the wrong password, so the mismatch has to show
    // while reading or at the close.
    ASSERT_EQ(_unzOpenCurrentFilePassword(f.get(), "wrong"), kZipOk);
    uint8_t buf[4096];
    // last keeps the size of the latest successful read and stays 0 if no byte was delivered.
    int n, last = 0;
    while ((n = _unzReadCurrentFile(f.get(), buf, sizeof buf)) > 0) last = n;
    int close = _unzCloseCurrentFile(f.get());
    // Three outcomes are accepted: a read error, a checksum error at the close, or no data at all.
    // Full data with a clean close fails the test.
    EXPECT_TRUE(n < 0 || close == kZipCrcError || last == 0) << n << " " << close;
}

// The encrypted archives appear here too, read with the right password.
INSTANTIATE_TEST_SUITE_P(Archives, UnzipPeers,
                         ::testing::Values("stored", "deflated", "encrypted", "encrypted_stored", "python",
                                           "streamed"));
INSTANTIATE_TEST_SUITE_P(Archives, EncryptedPeers, ::testing::Values("encrypted", "encrypted_stored"));
