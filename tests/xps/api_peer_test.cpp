// Whole books through the XPS function interface against mutool draw of the
// same packages: generated two-document books and gs xpswrite books made from
// cairo PDFs, at 96 and 150 dpi, in memory and as PNG files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "io/File_UriSource.h"
#include "xge/scene_compare.h"
#include "xps/api_fixture.h"

namespace {

using support::TempDir;

// PSNR a page must reach against mutool: vector pages, and pages with
// gradients (which both sides interpolate in their own steps).
constexpr double kVectorPsnr = 35.0;
constexpr double kBrushPsnr = 30.0;

struct Book {
    const char* name;
    int documents;
    double psnr[2];  // per document
};

const Book kBooks[] = {
    {"book_vectors", 2, {kVectorPsnr, kBrushPsnr}},
    {"book_long", 2, {kVectorPsnr, kBrushPsnr}},
    {"gs_paths", 1, {kVectorPsnr}},
};

struct Scored {
    double psnr;
    std::string name;
    scene::Rgb ours, peer;
};

class ApiPeer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir("xps_api_peer");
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
        const std::string stem = *dir_ / (book + "_mu" + std::to_string(dpi) + "_");
        std::vector<scene::Rgb> out;
        if (support::RunQuiet("mutool draw -q -r " + std::to_string(dpi) + " -o '" + stem + "%d.ppm' '" +
                              *dir_ / (book + ".xps") + "'") != 0)
            return out;
        for (int i = 1;; ++i) {
            scene::Rgb img;
            if (!scene::ReadPpm(stem + std::to_string(i) + ".ppm", &img)) break;
            out.push_back(std::move(img));
        }
        return out;
    }

    // A PNG decoded by PIL.
    static bool DecodePng(const std::string& png, scene::Rgb* img) {
        const std::string ppm = png + ".ppm";
        return support::RunQuiet("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                 "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2])\" '" +
                                 png + "' '" + ppm + "'") == 0 &&
               scene::ReadPpm(ppm, img);
    }

    // Ours, mutool's and their difference times eight, side by side.
    static void DumpWorst(std::vector<Scored>& scored) {
        const char* dump = std::getenv("XPS_API_DUMP");
        if (!dump) return;
        std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.psnr < b.psnr; });
        for (size_t i = 0; i < scored.size() && i < 5; ++i) {
            const Scored& s = scored[i];
            const int w = std::min(s.ours.width, s.peer.width), h = std::min(s.ours.height, s.peer.height);
            scene::Rgb side;
            side.width = 3 * w;
            side.height = h;
            side.pixels.assign(size_t(side.width) * h * 3, 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const int a = s.ours.pixels[(size_t(y) * s.ours.width + x) * 3 + c];
                        const int b = s.peer.pixels[(size_t(y) * s.peer.width + x) * 3 + c];
                        uint8_t* row = &side.pixels[size_t(y) * side.width * 3];
                        row[x * 3 + c] = uint8_t(a);
                        row[(w + x) * 3 + c] = uint8_t(b);
                        row[(2 * w + x) * 3 + c] = uint8_t(255 - std::min(255, 8 * std::abs(a - b)));
                    }
            char psnr[32];
            std::snprintf(psnr, sizeof psnr, "%.1f", s.psnr);
            scene::WritePpm(std::string(dump) + "/" + std::to_string(i + 1) + "_" + s.name + "_" + psnr + "dB.ppm",
                            side);
        }
    }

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
            size_t at = 0;
            for (int d = 0; d < book.documents; ++d) {
                const int n = XPS_GetNumberPages(h, d);
                ASSERT_GE(n, 3);
                int result = 0;
                const std::vector<scene::Rgb> ours = api::RenderDocument(h, d, dpi, &result);
                EXPECT_EQ(result, 1);
                ASSERT_EQ(ours.size(), size_t(n));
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
                    EXPECT_LE(std::abs(mine.width - theirs.width), 1) << name;
                    EXPECT_LE(std::abs(mine.height - theirs.height), 1) << name;
                    RecordProperty(name, std::to_string(psnr));
                    scored.push_back({psnr, name, mine, theirs});
                    scene::Rgb decoded;
                    char file[32];
                    std::snprintf(file, sizeof file, "%d", p + 1);
                    std::string pngPath = pattern;
                    pngPath.replace(pngPath.find("%d"), 2, file);
                    ASSERT_TRUE(DecodePng(pngPath, &decoded)) << name;
                    EXPECT_EQ(decoded.pixels, mine.pixels) << name;
                }
                at += size_t(n);
            }
            EXPECT_EQ(at, peer.size());
            XPS_Close(h);
        }
    }
    DumpWorst(scored);
}

// The same book opened from memory and through a byte source gives the
// pixels of the file.
TEST_F(ApiPeer, MemoryAndByteSourceOpensGiveTheSamePixels) {
    ASSERT_TRUE(ok_);
    const std::string path = *dir_ / "book_vectors.xps";
    XpsApiState* h = XPS_Open(path.c_str(), dir_->path().c_str());
    ASSERT_NE(h, nullptr);
    const auto file = api::RenderDocument(h, 1, 96);
    XPS_Close(h);
    bool ok = false;
    const support::Bytes bytes = support::ReadFile(path, &ok);
    ASSERT_TRUE(ok);
    XpsApiState* m = XPS_OpenFromMemory(bytes.data(), uint32_t(bytes.size()), nullptr);
    ASSERT_NE(m, nullptr);
    const auto memory = api::RenderDocument(m, 1, 96);
    XPS_Close(m);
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

}  // namespace
