// Whole books through the XPS function interface against mutool draw of the
// same packages: generated two-document books and gs xpswrite books made from
// cairo PDFs, at 96 and 150 dpi, in memory and as PNG files.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <cstring>

#include "io/File_UriSource.h"
#include "xge/scene_compare.h"
#include "xps/api_fixture.h"

namespace {

using support::TempDir;

// PSNR a page must reach against mutool: vector pages, and pages with
// gradients (which both sides interpolate in their own steps).
constexpr double kVectorPsnr = 35.0;
// With a peak of 255, 35 dB is a mean squared error of about 21 per sample and 30 dB about 65, so
// gradient pages may carry roughly three times the squared error.
constexpr double kBrushPsnr = 30.0;

// The name is the stem of the .xps file in the suite's folder, and it also starts the names of the
// PNG files and recorded properties made from that book.
struct Book {
    const char* name;
    int documents;
    // Indexed by the zero-based document number, so a book of three documents needs a longer
    // array. The second value left out for gs_paths is 0.0 and goes unread, since that book has
    // one document.
    double psnr[2];  // per document
};

const Book kBooks[] = {
    {"book_vectors", 2, {kVectorPsnr, kBrushPsnr}},
    {"book_long", 2, {kVectorPsnr, kBrushPsnr}},
    {"gs_paths", 1, {kVectorPsnr}},
};

// Holds full copies of both images, because the vectors they come from are gone by the time
// DumpWorst runs after the last book.
struct Scored {
    double psnr;
    std::string name;
    scene::Rgb ours, peer;
};

class ApiPeer : public ::testing::Test {
  protected:
    // Generating the packages is slow, so it happens once for the suite. A failure is kept in ok_,
    // and the tests of this fixture begin by asserting it.
    static void SetUpTestSuite() {
        dir_ = new TempDir("xps_api_peer");
        // The && chain stops at the first step that fails. The cd belongs to the shell running the
        // command, so gs can use relative names without moving the test process to another folder.
        ok_ = api::MakeBooks(dir_->path()) &&
              support::RunQuiet("/usr/bin/python3 '" + api::Source("tests/xps/books.py") + "' --pdf '" +
                                dir_->path() + "/gs_paths.pdf' && cd '" + dir_->path() +
                                "' && gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=xpswrite -sOutputFile=gs_paths.xps "
                                "gs_paths.pdf") == 0;
        ASSERT_EQ(XPS_Start(), 1);
    }
    static void TearDownTestSuite() {
        XPS_End();
        delete dir_;
    }

    // mutool's pages of the whole sequence.
    static std::vector<scene::Rgb> Mutool(const std::string& book, int dpi) {
        // The book and the resolution are both part of the name, as in book_vectors_mu96_1.ppm, so
        // drawing a book at 150 dpi does not overwrite its pages at 96.
        const std::string stem = *dir_ / (book + "_mu" + std::to_string(dpi) + "_");
        // Returned empty when mutool fails; the callers notice through their checks on the page
        // count.
        std::vector<scene::Rgb> out;
        if (support::RunQuiet("mutool draw -q -r " + std::to_string(dpi) + " -o '" + stem + "%d.ppm' '" +
                              *dir_ / (book + ".xps") + "'") != 0)
            return out;
        // mutool numbers pages from 1 through all documents of the package, so the first number
        // without a readable file marks the end.
        for (int i = 1;; ++i) {
            scene::Rgb img;
            if (!scene::ReadPpm(stem + std::to_string(i) + ".ppm", &img)) break;
            out.push_back(std::move(img));
        }
        return out;
    }

  public:
    // A PNG decoded by PIL.
    static bool DecodePngFile(const std::string& png, scene::Rgb* img) { return DecodePng(png, img); }

  protected:
    // PIL recognises a format by content, so this also decodes the BMP, TIFF and JPEG files of the
    // ConvertFile test. Converting to RGB gives three bytes a pixel, and the decoded copy stays
    // beside the input as <name>.ppm.
    static bool DecodePng(const std::string& png, scene::Rgb* img) {
        const std::string ppm = png + ".ppm";
        return support::RunQuiet("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                 "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2])\" '" +
                                 png + "' '" + ppm + "'") == 0 &&
               scene::ReadPpm(ppm, img);
    }

    // Ours, mutool's and their difference times eight, side by side.
    static void DumpWorst(std::vector<Scored>& scored) {
        // Without this environment variable nothing is written and the list keeps its order.
        const char* dump = std::getenv("XPS_API_DUMP");
        if (!dump) return;
        // Ascending order puts the worst match first, so the dump takes the five lowest scores, or
        // fewer if there are fewer pages.
        std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.psnr < b.psnr; });
        for (size_t i = 0; i < scored.size() && i < 5; ++i) {
            const Scored& s = scored[i];
            // The two renderings may differ by a pixel in size, so the dump covers the area they
            // share.
            const int w = std::min(s.ours.width, s.peer.width), h = std::min(s.ours.height, s.peer.height);
            scene::Rgb side;
            side.width = 3 * w;
            side.height = h;
            side.pixels.assign(size_t(side.width) * h * 3, 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c) {
                        // Each image is indexed with its own width, not with w; using the cropped
                        // width would shear the rows of the wider one.
                        const int a = s.ours.pixels[(size_t(y) * s.ours.width + x) * 3 + c];
                        const int b = s.peer.pixels[(size_t(y) * s.peer.width + x) * 3 + c];
                        uint8_t* row = &side.pixels[size_t(y) * side.width * 3];
                        row[x * 3 + c] = uint8_t(a);
                        row[(w + x) * 3 + c] = uint8_t(b);
                        // Equal samples come out white and differences darken: a difference of 10
                        // gives 255 - 80 = 175, and one of 32 or more gives 0.
                        row[(2 * w + x) * 3 + c] = uint8_t(255 - std::min(255, 8 * std::abs(a - b)));
                    }
            char psnr[32];
            std::snprintf(psnr, sizeof psnr, "%.1f", s.psnr);
            // The rank leads the name, for example 1_book_long_96_d2_p3_31.4dB.ppm, so a sorted
            // folder listing starts with the worst page.
            scene::WritePpm(std::string(dump) + "/" + std::to_string(i + 1) + "_" + s.name + "_" + psnr + "dB.ppm",
                            side);
        }
    }

    // Static because gtest builds a new fixture object for each test, and a pointer so that the
    // folder is made in SetUpTestSuite and not at program start.
    static TempDir* dir_;
    static bool ok_;
};
TempDir* ApiPeer::dir_ = nullptr;
bool ApiPeer::ok_ = false;

TEST_F(ApiPeer, BooksMatchMutoolInMemoryAndAsPng) {
    ASSERT_TRUE(ok_);
    std::vector<Scored> scored;
    for (const Book& book : kBooks) {
        const std::string path = *dir_ / (std::string(book.name) + ".xps");
        for (int dpi : {96, 150}) {
            SCOPED_TRACE(std::string(book.name) + " at " + std::to_string(dpi));
            const std::vector<scene::Rgb> peer = Mutool(book.name, dpi);
            XpsApiState* h = XPS_Open(path.c_str(), dir_->path().c_str());
            ASSERT_NE(h, nullptr);
            ASSERT_EQ(XPS_GetNumberDocuments(h), book.documents);
            // Index in mutool's list of the first page of the current document. Documents are
            // rendered one at a time here, while mutool runs through the whole sequence: in
            // book_vectors, with 4 and 3 pages, page 1 of the second document is peer[4].
            size_t at = 0;
            for (int d = 0; d < book.documents; ++d) {
                const int n = XPS_GetNumberPages(h, d);
                ASSERT_GE(n, 3);
                int result = 0;
                // This also leaves anti-aliasing switched on in the handle. The PNG conversion
                // below depends on that to produce the same pixels.
                const std::vector<scene::Rgb> ours = api::RenderDocument(h, d, dpi, &result);
                EXPECT_EQ(result, 1);
                ASSERT_EQ(ours.size(), size_t(n));
                // Must hold before the loop reads peer[at + p]; a mutool run that failed or
                // stopped early ends the test here.
                ASSERT_GE(peer.size(), at + n);
                // The same pages written as PNG files decode to the same pixels.
                const std::string pattern = *dir_ / (std::string(book.name) + "_" + std::to_string(dpi) + "_" +
                                                     std::to_string(d) + "_%d.png");
                const OutputFormat png = api::Format(XPS_OUTPUT_PNG, dpi);
                EXPECT_EQ(XPS_Convert(h, pattern.c_str(), d, 0, n, &png), 1);
                for (int p = 0; p < n; ++p) {
                    const scene::Rgb& mine = ours[p];
                    const scene::Rgb& theirs = peer[at + p];
                    const double psnr = scene::Psnr(mine, theirs);
                    const std::string name = std::string(book.name) + "_" + std::to_string(dpi) + "_d" +
                                             std::to_string(d + 1) + "_p" + std::to_string(p + 1);
                    EXPECT_GE(psnr, book.psnr[d]) << name;
                    // A page size that is not a whole number of pixels can be rounded either way,
                    // so one pixel of difference is accepted.
                    EXPECT_LE(std::abs(mine.width - theirs.width), 1) << name;
                    EXPECT_LE(std::abs(mine.height - theirs.height), 1) << name;
                    RecordProperty(name, std::to_string(psnr));
                    scored.push_back({psnr, name, mine, theirs});
                    scene::Rgb decoded;
                    char file[32];
                    // File numbers count from 1 while p counts from 0, so ours[0] belongs to the
                    // file ending in _1.png.
                    std::snprintf(file, sizeof file, "%d", p + 1);
                    std::string pngPath = pattern;
                    pngPath.replace(pngPath.find("%d"), 2, file);
                    ASSERT_TRUE(DecodePng(pngPath, &decoded)) << name;
                    // Compared exactly, unlike the comparison with mutool: PNG is lossless and
                    // both images come from the same renderer with the same settings.
                    EXPECT_EQ(decoded.pixels, mine.pixels) << name;
                }
                at += size_t(n);
            }
            // Catches pages that mutool draws and the interface does not report, which the
            // page-by-page checks would not notice.
            EXPECT_EQ(at, peer.size());
            XPS_Close(h);
        }
    }
    // Reached when no ASSERT above has failed; pages below their PSNR limit use EXPECT and so
    // still get here to be dumped.
    DumpWorst(scored);
}

// The same book opened from memory and through a byte source gives the
// pixels of the file.
TEST_F(ApiPeer, MemoryAndByteSourceOpensGiveTheSamePixels) {
    ASSERT_TRUE(ok_);
    const std::string path = *dir_ / "book_vectors.xps";
    XpsApiState* h = XPS_Open(path.c_str(), dir_->path().c_str());
    ASSERT_NE(h, nullptr);
    // Document 1 is the second one, whose pages are held to the gradient limit in kBooks.
    const auto file = api::RenderDocument(h, 1, 96);
    XPS_Close(h);
    bool ok = false;
    const support::Bytes bytes = support::ReadFile(path, &ok);
    ASSERT_TRUE(ok);
    // bytes stays in scope until after the handle is closed, so the package memory is valid for as
    // long as the handle may read it.
    XpsApiState* m = XPS_OpenFromMemory(bytes.data(), uint32_t(bytes.size()), nullptr);
    ASSERT_NE(m, nullptr);
    const auto memory = api::RenderDocument(m, 1, 96);
    XPS_Close(m);
    // The unique_ptr keeps ownership, as XPS_Open2 is given the bare pointer. The handle is closed
    // before the source is destroyed at the end of the test.
    std::unique_ptr<XGE_UriSource> source(CreateUriSource(path.c_str()));
    ASSERT_TRUE(source);
    XpsApiState* s = XPS_Open2(source.get(), dir_->path().c_str());
    ASSERT_NE(s, nullptr);
    const auto streamed = api::RenderDocument(s, 1, 96);
    XPS_Close(s);
    ASSERT_EQ(file.size(), 3u);
    ASSERT_EQ(memory.size(), file.size());
    ASSERT_EQ(streamed.size(), file.size());
    for (size_t i = 0; i < file.size(); ++i) {
        EXPECT_EQ(memory[i].pixels, file[i].pixels) << i;
        EXPECT_EQ(streamed[i].pixels, file[i].pixels) << i;
    }
}

// What a child process made of a package: whether it opened, and for each
// page of the first document 1 (rendered) or 0 (refused).
struct Outcome {
    bool opened = false;
    // One character per page in page order: "101" means that the second of three pages was
    // refused. Empty when the package did not open or the child sent no report.
    std::string pages;
    double seconds = 0;
    // Peak resident memory of the child, which Linux reports in kilobytes.
    long peakKb = 0;
    // True for an exit with status 0. It stays false when a signal ended the child, the alarm's
    // included, or when one of the _exit codes 3 and 4 was used.
    bool exited = false;
    std::vector<scene::Rgb> images;
};

// Opens and renders a package in a child process whose working folder is
// work; the child answers through a pipe and stops itself after a minute.
Outcome RenderInChild(const std::string& path, const std::string& work, const std::string& pngDir) {
    int fds[2];
    Outcome o;
    // The default outcome has exited false, so the caller's assertion reports the failure.
    if (pipe(fds) != 0) return o;
    const auto t0 = std::chrono::steady_clock::now();
    // A crash or a hang on a damaged package then ends the child and not the test run, and the
    // peak memory measured belongs to this one package.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The default action of SIGALRM ends the process, so a package that loops forever shows up
        // as exited == false.
        alarm(60);
        // From here on a relative path or pngDir would be looked up inside work.
        if (chdir(work.c_str()) != 0) _exit(3);
        // With TEMP unset and no folder given to XPS_Open, the package's temporary folder is made
        // in the current folder. That is what lets the caller find leftovers by listing work.
        unsetenv("TEMP");
        std::string report;
        XPS_Start();
        XpsApiState* h = XPS_Open(path.c_str(), nullptr);
        report += h ? "1" : "0";
        if (h) {
            XPS_SetAntiAliasMode(h, 1);
            const OutputFormat f = api::Format(XPS_OUTPUT_PNG, 96);
            // Pages are converted one by one because a conversion stops at a page it refuses; a
            // single call for the whole range would hide the sound pages behind a damaged one.
            for (int p = 0; p < XPS_GetNumberPages(h, 0); ++p) {
                const std::string name = pngDir + "/" + std::to_string(p + 1) + ".png";
                report += XPS_Convert(h, name.c_str(), 0, p, 1, &f) ? "1" : "0";
            }
            XPS_Close(h);
        }
        XPS_End();
        // The report is sent once, at the end. A child that dies on the way sends nothing, and the
        // parent keeps the defaults.
        if (write(fds[1], report.data(), report.size()) < 0) _exit(4);
        // _exit skips the exit handlers and the flushing of stdio buffers that the child inherited
        // from the test process, so buffered test output is not printed twice.
        _exit(0);
    }
    // The parent has to close its copy of the writing end, or read would never see the end of the
    // pipe.
    close(fds[1]);
    char buf[256];
    std::string report;
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) report.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    // Called after the pipe is drained, so the child cannot be stuck writing while the parent
    // waits. wait4 returns the exit status and the resource usage of this child together.
    wait4(pid, &status, 0, &usage);
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    o.peakKb = usage.ru_maxrss;
    o.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!report.empty()) {
        o.opened = report[0] == '1';
        o.pages = report.substr(1);
    }
    return o;
}

// Full paths of all files and folders below dir, sorted by the set so that two listings compare
// directly. The error code replaces exceptions: a folder that is missing gives an empty set.
std::set<std::string> Listing(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        names.insert(it->path().string());
    return names;
}

// Damaged packages: each is refused, or renders its sound pages (the first
// and the third; the second carries the damage) as mutool draws them.
TEST(ApiBroken, DamagedPackagesAreRefusedOrRenderTheirSoundPages) {
    TempDir dir("xps_api_broken");
    const std::string in = dir / "in", work = dir / "work";
    std::filesystem::create_directories(work);
    ASSERT_EQ(support::RunQuiet("/usr/bin/python3 '" + api::Source("tests/xps/books.py") + "' --broken '" + in + "'"),
              0);
    // Refused outright; the others keep pages 1 and 3.
    const std::set<std::string> refused = {"cut_10",        "cut_50",         "cut_90",        "no_sequence",
                                           "sequence_absent", "rels_no_type", "rels_no_target", "rels_external",
                                           "rels_dangling", "rels_self"};
    // Taken before any package is opened and compared at the end, which shows that reading a
    // package adds nothing beside it.
    const std::set<std::string> before = Listing(in);
    int cases = 0;
    for (const auto& entry : std::filesystem::directory_iterator(in)) {
        const std::string path = entry.path().string();
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        ++cases;
        const std::string pngs = dir / ("png_" + name);
        std::filesystem::create_directories(pngs);
        const Outcome o = RenderInChild(path, work, pngs);
        // A crash or a timeout of one package stops the test here, before its partial results are
        // judged.
        ASSERT_TRUE(o.exited);
        // mutool's pages of the same package, beside ours.
        const std::string mu = dir / ("mu_" + name);
        std::filesystem::create_directories(mu);
        // The status is printed for comparison and not asserted, since mutool may itself refuse a
        // damaged package.
        const int muStatus =
            support::RunQuiet("timeout 60 mutool draw -q -r 96 -o '" + mu + "/%d.ppm' '" + path + "'");
        std::printf("%-26s ours: %s pages %-4s %6.2f s %7ld KB | mutool: status %d, %zu pages\n", name.c_str(),
                    o.opened ? "opened," : "refused,", o.pages.c_str(), o.seconds, o.peakKb, muStatus,
                    Listing(mu).size());
        RecordProperty(name, (o.opened ? "opened " : "refused ") + o.pages + " " + std::to_string(o.seconds) + " s");
        // 512 * 1024 kilobytes is 512 MB, a ceiling that a damaged size or count must not push the
        // reader past.
        EXPECT_LT(o.peakKb, 512 * 1024);
        // Nothing is left in the working folder, nothing added beside the packages.
        EXPECT_TRUE(Listing(work).empty());
        if (refused.count(name)) {
            // Opening such a package is accepted as long as no page renders: pages of "00" pass,
            // "01" does not.
            EXPECT_TRUE(!o.opened || o.pages.find('1') == std::string::npos) << o.pages;
            continue;
        }
        ASSERT_TRUE(o.opened);
        // The damaged second page may come out either way, so its digit is not checked. The third
        // is checked where the package still lists it.
        ASSERT_GE(o.pages.size(), 2u) << o.pages;
        EXPECT_EQ(o.pages[0], '1');
        if (o.pages.size() >= 3) {
            EXPECT_EQ(o.pages[2], '1');
        }
        scene::Rgb ours, peer;
        ASSERT_TRUE(ApiPeer::DecodePngFile(pngs + "/1.png", &ours));
        // If mutool produced no first page there is nothing to compare with, and our page having
        // decoded is enough.
        if (scene::ReadPpm(mu + "/1.ppm", &peer)) {
            EXPECT_GE(scene::Psnr(ours, peer), kVectorPsnr);
        }
    }
    // Keeps the loop from passing on an empty or incomplete folder. The number has to follow the
    // generator when it gains or loses a case.
    EXPECT_EQ(cases, 25);
    EXPECT_EQ(Listing(in), before);
}

// The package's parts and contents as unzip and zipinfo see them.
TEST_F(ApiPeer, ComponentsAndContentsMatchUnzip) {
    ASSERT_TRUE(ok_);
    for (const char* book : {"book_vectors", "gs_paths"}) {
        const std::string path = *dir_ / (std::string(book) + ".xps");
        XpsApiState* h = XPS_Open(path.c_str(), dir_->path().c_str());
        ASSERT_NE(h, nullptr);
        void** contents = XPS_GetContents(h);
        ASSERT_NE(contents, nullptr);
        std::string listed;
        // The first slot carries the number of names, stored as a pointer-sized integer; the names
        // themselves follow at indexes 1 to n.
        const uintptr_t n = reinterpret_cast<uintptr_t>(contents[0]);
        for (uintptr_t i = 0; i < n; ++i) listed += std::string(static_cast<const char*>(contents[i + 1])) + "\n";
        // zipinfo -1 prints one name a line in archive order, so this compares the order as well
        // as the names.
        EXPECT_EQ(listed, support::Output("zipinfo -1 '" + path + "'")) << book;
        for (uintptr_t i = 0; i < n; ++i) {
            const std::string name = static_cast<const char*>(contents[i + 1]);
            FILE* f = XPS_OpenComponent(h, name.c_str(), 0);
            ASSERT_NE(f, nullptr) << name;
            std::string bytes;
            char buf[4096];
            // The loop ends at 0 and at a negative result; either way the comparison with unzip
            // below shows bytes that are missing.
            int got;
            while ((got = XPS_ReadComponent(f, buf, int(sizeof buf))) > 0) bytes.append(buf, size_t(got));
            XPS_CloseComponent(f);
            std::string pattern;  // unzip reads names as patterns
            // An opening bracket would start a character class, so it is wrapped in one of its
            // own: [Content_Types].xml is asked for as [[]Content_Types].xml.
            for (char c : name) pattern += c == '[' ? std::string("[[]") : std::string(1, c);
            EXPECT_EQ(bytes, support::Output("unzip -p '" + path + "' '" + pattern + "'")) << name;
        }
        XPS_FreeContents(contents);
        XPS_Close(h);
    }
}

// Every export of the function interface is found in the shared library.
TEST(ApiExports, DlsymFindsEveryExport) {
    // RTLD_NOW makes unresolved symbols fail here and not at a later call. RTLD_LOCAL keeps the
    // library's names out of the program's global symbols.
    void* lib = dlopen(QUOR_NATIVE_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    const std::string header = support::ReadText(api::Source("xps/api/XpsApi.h"));
    int found = 0;
    for (size_t at = header.find("QUOR_EXPORT"); at != std::string::npos; at = header.find("QUOR_EXPORT", at + 1)) {
        const size_t open = header.find('(', at);
        ASSERT_NE(open, std::string::npos);
        // The name is the text between the last blank before the parenthesis and the parenthesis:
        // "QUOR_EXPORT int XPS_Start(" gives XPS_Start. A star written against the name would
        // become part of the symbol, so it has to stay with the type.
        const size_t name = header.rfind(' ', open) + 1;
        const std::string symbol = header.substr(name, open - name);
        EXPECT_NE(dlsym(lib, symbol.c_str()), nullptr) << symbol;
        ++found;
    }
    // Without this a renamed export macro would let the test pass with nothing looked up.
    EXPECT_GT(found, 60);
    // Left loaded: the library's start-up registrations live as long as it does.
}

// Pages after edits and a save: mutool counts them, unzip tests the archive,
// and mutool draws each page as it drew the page it came from.
TEST_F(ApiPeer, EditedPackagesSaveAndRenderAsTheirOriginals) {
    ASSERT_TRUE(ok_);
    const std::string vectors = *dir_ / "book_vectors.xps", gs = *dir_ / "gs_paths.xps";
    const std::string js = *dir_ / "count.js";
    ASSERT_TRUE(support::WriteFile(js, std::string("var d = new Document(scriptArgs[0]); print(d.countPages());")));
    // atoi gives 0 for empty output, so a mutool run that fails cannot match the expected count.
    auto count = [&](const std::string& p) { return std::atoi(support::Output("mutool run '" + js + "' '" + p + "'").c_str()); };
    // Originals and saved pages are both drawn by mutool at 48 dpi, which makes an exact
    // comparison possible further down.
    const std::vector<scene::Rgb> original = Mutool("book_vectors", 48), gsPages = Mutool("gs_paths", 48);
    ASSERT_EQ(original.size(), 7u);
    ASSERT_EQ(gsPages.size(), 6u);

    XpsApiState* h = XPS_Open(vectors.c_str(), dir_->path().c_str());
    XpsApiState* g = XPS_Open(gs.c_str(), dir_->path().c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_NE(g, nullptr);
    // Document 1: pages 1 and 4 of 4 stay; gs pages go after the first.
    EXPECT_EQ(XPS_RemovePages(h, 0, 1, 2), 2);
    // Page index 0 names the page to insert after, and the answer is the number of pages inserted.
    // Document 1 now has 4 - 2 + 6 = 8 pages.
    EXPECT_EQ(XPS_InsertPages(h, 0, 0, g, 0), 6);
    // Document 2: its first page is replaced by gs page 3.
    EXPECT_EQ(XPS_CopyPage(XPS_GetPage(h, 1, 0), XPS_GetPage(g, 0, 2)), 1);
    const std::string saved = *dir_ / "edited.xps";
    ASSERT_EQ(XPS_Save(h, saved.c_str()), 1);
    // Closed after the save, so this test says nothing about closing a source package while its
    // pages are still unsaved in another.
    XPS_Close(g);
    XPS_Close(h);

    EXPECT_EQ(count(saved), 8 + 3);
    EXPECT_EQ(support::RunQuiet("unzip -tq '" + saved + "'"), 0);
    const std::string stem = *dir_ / "edited_";
    ASSERT_EQ(support::RunQuiet("mutool draw -q -r 48 -o '" + stem + "%d.ppm' '" + saved + "'"), 0);
    // Expected: original 1, gs 1-6, original 4, gs 3, original 6, 7.
    const scene::Rgb* expect[] = {&original[0], &gsPages[0], &gsPages[1], &gsPages[2], &gsPages[3], &gsPages[4],
                                  &gsPages[5],  &original[3], &gsPages[2], &original[5], &original[6]};
    for (int i = 0; i < 11; ++i) {
        scene::Rgb page;
        ASSERT_TRUE(scene::ReadPpm(stem + std::to_string(i + 1) + ".ppm", &page)) << i;
        EXPECT_EQ(page.pixels, expect[i]->pixels) << "page " << i + 1;
    }
}

// Two gs packages both name their image /Documents/1/Resources/Images/0.tif:
// a page copied from one into the other keeps its own image.
TEST_F(ApiPeer, CopiedPagesKeepTheirOwnImages) {
    ASSERT_TRUE(ok_);
    const std::string d = dir_->path();
    ASSERT_EQ(support::RunQuiet("/usr/bin/python3 '" + api::Source("tests/xps/books.py") + "' --image-pdfs '" + d +
                                "' && cd '" + d + "' && for n in image_red image_blue; do gs -q -dNOPAUSE -dBATCH "
                                "-dSAFER -sDEVICE=xpswrite -sOutputFile=$n.xps $n.pdf || exit 1; done"),
              0);
    const std::vector<scene::Rgb> red = Mutool("image_red", 48), blue = Mutool("image_blue", 48);
    ASSERT_EQ(red.size(), 1u);
    ASSERT_EQ(blue.size(), 1u);
    // If both pages looked alike, the checks below could not tell a swapped image from the right
    // one.
    ASSERT_NE(red[0].pixels, blue[0].pixels);
    XpsApiState* r = XPS_Open((d + "/image_red.xps").c_str(), d.c_str());
    XpsApiState* b = XPS_Open((d + "/image_blue.xps").c_str(), d.c_str());
    ASSERT_NE(r, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(XPS_InsertPages(r, 0, 0, b, 0), 1);
    ASSERT_EQ(XPS_Save(r, (d + "/image_both.xps").c_str()), 1);
    XPS_Close(b);
    XPS_Close(r);
    const std::vector<scene::Rgb> both = Mutool("image_both", 48);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].pixels, red[0].pixels);
    EXPECT_EQ(both[1].pixels, blue[0].pixels);
}

// A data-out plug-in that keeps what it is given, for names beginning "mem:".
struct MemoryOutputs {
    // Keyed by the full output name, prefix included. The object has to outlive the conversions
    // that write to it, because each handle points back to it.
    std::map<std::string, std::string> files;
    // Made by Open and deleted by Close. Write and Position receive nothing but this handle, so it
    // carries the owner and the name.
    struct Handle {
        MemoryOutputs* owner;
        std::string name;
    };
    static void* Open(const char* name, void* user) {
        if (std::strncmp(name, "mem:", 4) != 0) return nullptr;
        return new Handle{static_cast<MemoryOutputs*>(user), name};
    }
    static unsigned Write(void* h, unsigned char* bytes, unsigned count) {
        auto* handle = static_cast<Handle*>(h);
        handle->owner->files[handle->name].append(reinterpret_cast<char*>(bytes), count);
        return count;
    }
    // Does nothing, and Write appends regardless, so a stream is kept correctly as long as it is
    // written from start to end.
    static int Seek(void*, unsigned, XPS_SEEK_RELATIVE) { return 0; }
    static int Position(void* h) {
        auto* handle = static_cast<Handle*>(h);
        // Since bytes are only ever appended, the size so far is also the position.
        return int(handle->owner->files[handle->name].size());
    }
    static int Close(void* h) {
        delete static_cast<Handle*>(h);
        return 1;
    }
};

// XPS_ConvertFile writes page1, page2, ... in every output kind, which PIL
// decodes to the pixels the same pages have in memory.
TEST_F(ApiPeer, ConvertFileWritesEveryKind) {
    ASSERT_TRUE(ok_);
    const std::string path = *dir_ / "book_vectors.xps";
    XpsApiState* h = XPS_Open(path.c_str(), dir_->path().c_str());
    ASSERT_NE(h, nullptr);
    const auto memory = api::RenderDocument(h, 1, 96, nullptr, false);  // XPS_ConvertFile does not anti-alias
    XPS_Close(h);
    ASSERT_EQ(memory.size(), 3u);
    const struct {
        const char* ext;
        OutputFormatType kind;
        double psnr;  // 99: identical
    } kinds[] = {{"png", XPS_OUTPUT_PNG, 99}, {"bmp", XPS_OUTPUT_BMP, 99}, {"tif", XPS_OUTPUT_TIFF, 99},
                 {"jpg", XPS_OUTPUT_JPEG, 35}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.ext);
        // The kind appears in the name, as in conv_png_page1.png, so files of different kinds can
        // share the folder.
        const std::string pattern = *dir_ / (std::string("conv_") + k.ext + "_page%d." + k.ext);
        const OutputFormat f = api::Format(k.kind, 96);
        ASSERT_EQ(XPS_ConvertFile(path.c_str(), pattern.c_str(), 1, 0, 3, &f), 1);
        for (int p = 0; p < 3; ++p) {
            std::string file = pattern;
            file.replace(file.find("%d"), 2, std::to_string(p + 1));
            scene::Rgb decoded;
            ASSERT_TRUE(DecodePng(file, &decoded)) << file;
            ASSERT_EQ(decoded.width, memory[p].width);
            ASSERT_EQ(decoded.height, memory[p].height);
            const double psnr = scene::Psnr(decoded, memory[p]);
            // The three lossless kinds must match in full, while JPEG is lossy and gets a limit of
            // 35 dB.
            EXPECT_GE(psnr, k.psnr) << file;
            RecordProperty(std::string("convertfile_") + k.ext + "_" + std::to_string(p + 1), std::to_string(psnr));
        }
        // Pages 0 to 2 were asked for, so a fourth file would mean that the range or the numbering
        // ran on.
        std::string fourth = pattern;
        fourth.replace(fourth.find("%d"), 2, "4");
        EXPECT_FALSE(support::Exists(fourth));
    }
    // One name for every page: one TIFF of three directories.
    const std::string tiff = *dir_ / "conv_all.tif";
    const OutputFormat t = api::Format(XPS_OUTPUT_TIFF, 96);
    ASSERT_EQ(XPS_ConvertFile(path.c_str(), tiff.c_str(), 1, 0, 3, &t), 1);
    // n_frames counts the directories of the file, so a conversion that overwrote the file for
    // each page would print 1.
    EXPECT_EQ(support::Output("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                              "print(Image.open(sys.argv[1]).n_frames)\" '" + tiff + "'"),
              "3\n");

    // A data-out plug-in receives the PNG streams.
    MemoryOutputs outputs;
    _DATAOUT_PLUGIN_INFO record{};
    // The type and the size describe the record to the interface; the fields not set below stay
    // zero from the initialisation.
    record.recordType = XGE_DATAOUT_PLUGIN_TYPE;
    record.recordSize = sizeof record;
    std::snprintf(record.name, sizeof record.name, "api-peer-memory");
    record.userData = &outputs;
    record.open = MemoryOutputs::Open;
    record.seek = MemoryOutputs::Seek;
    record.write = MemoryOutputs::Write;
    record.position = MemoryOutputs::Position;
    record.close = MemoryOutputs::Close;
    EXPECT_EQ(XPS_RegisterDataOutHandler(&record), 1);
    const OutputFormat png = api::Format(XPS_OUTPUT_PNG, 96);
    // The page number is filled in before the plug-in sees the name, so Open receives
    // mem:page1.png and the map holds three entries.
    ASSERT_EQ(XPS_ConvertFile(path.c_str(), "mem:page%d.png", 1, 0, 3, &png), 1);
    ASSERT_EQ(outputs.files.size(), 3u);
    for (int p = 0; p < 3; ++p) {
        const std::string& bytes = outputs.files["mem:page" + std::to_string(p + 1) + ".png"];
        ASSERT_GT(bytes.size(), 8u);
        // A PNG stream starts with the byte 0x89, followed by the letters PNG at offsets 1 to 3.
        EXPECT_EQ(bytes.substr(1, 3), "PNG");
        const std::string file = *dir_ / ("plugin_" + std::to_string(p + 1) + ".png");
        ASSERT_TRUE(support::WriteFile(file, bytes));
        scene::Rgb decoded;
        ASSERT_TRUE(DecodePng(file, &decoded));
        EXPECT_EQ(decoded.pixels, memory[p].pixels) << p;
    }
}

}  // namespace
