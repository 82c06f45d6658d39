// Glyph scenes through the engine against mutool's rendering of their XPS
// twins, and the glyph origins of text extraction against mutool's stext.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "scene_driver.h"
#include "support/support.h"

namespace {

std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void WritePpm(const std::string& path, const scene::Rgb& img) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << img.width << " " << img.height << "\n255\n";
    f.write(reinterpret_cast<const char*>(img.pixels.data()), static_cast<std::streamsize>(img.pixels.size()));
}

using support::Output;

class TextPeer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tmp_ = new support::TempDir("xge_text");
        if (std::getenv("XGE_PEER_KEEP")) tmp_->Keep();
        dir_ = tmp_->path();
        root_ = std::getenv("PROJECT_SOURCE_DIR") ? std::getenv("PROJECT_SOURCE_DIR") : ".";
        ok_ = support::Run("/usr/bin/python3 '" + root_ + "/tests/xge/text_scenes.py' " + dir_) == 0;
    }
    static void TearDownTestSuite() { delete tmp_; }
    struct Result {
        double psnr = -1, ink = 0;
    };
    // Blurred PSNR and ink ratio of ours against mutool at a resolution.
    static Result Compare(const std::string& name, int dpi) {
        Result r;
        scene::Rgb ours;
        if (!scene::Render(Read(dir_ + "/" + name + ".scene"), float(dpi), true, &ours)) return r;
        const std::string base = dir_ + "/" + name + "_" + std::to_string(dpi);
        WritePpm(base + "_ours.ppm", ours);
        const std::string cmd = "mutool draw -q -r " + std::to_string(dpi) + " -o '" + base + "_peer.ppm' '" + dir_ +
                                "/" + name + ".xps' 1 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) return r;
        const std::string out =
            Output("/usr/bin/python3 '" + root_ + "/tests/xge/text_compare.py' '" + base + "_ours.ppm' '" + base +
                   "_peer.ppm'");
        if (std::sscanf(out.c_str(), "%lf %lf", &r.psnr, &r.ink) != 2) r.psnr = -3;
        return r;
    }
    static support::TempDir* tmp_;
    static std::string dir_, root_;
    static bool ok_;
};
support::TempDir* TextPeer::tmp_ = nullptr;
std::string TextPeer::dir_, TextPeer::root_;
bool TextPeer::ok_ = false;

TEST_F(TextPeer, ScenesMatchMutoolBlurred) {
    ASSERT_TRUE(ok_);
    struct Case {
        const char* name;
        double psnr96, psnr300, ink;  // least PSNR at 96 and 300 dpi, largest ink deviation
    };
    const Case cases[] = {
        {"text_sizes", 30, 30, 0.03},   {"text_italic", 30, 30, 0.03}, {"text_indices", 30, 30, 0.03},
        {"text_bidi", 30, 30, 0.03},    {"text_opacity", 30, 30, 0.03}, {"text_sideways", 30, 30, 0.03},
        {"text_dense", 30, 30, 0.03},   {"text_image", 30, 30, 0.03},
        // Below 30 dB at 300 dpi: the anti-aliasing of a 4,700-pixel outline.
        {"text_huge", 30, 28.5, 0.03},
        // Bold simulation follows this engine's own strengths, which also widen
        // advances and grow glyphs upwards.
        {"text_bold", 27, 25.5, 0.10},
    };
    for (const Case& c : cases) {
        for (int dpi : {96, 300}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpi));
            const Result r = Compare(c.name, dpi);
            EXPECT_GE(r.psnr, dpi == 96 ? c.psnr96 : c.psnr300);
            EXPECT_NEAR(r.ink, 1.0, c.ink);
            RecordProperty(std::string(c.name) + "_" + std::to_string(dpi),
                           std::to_string(r.psnr) + " dB, ink " + std::to_string(r.ink));
        }
    }
}

// Glyph origins of horizontal left-to-right runs, as text extraction records
// them, against the character origins of mutool's structured text.
TEST_F(TextPeer, ExtractedOriginsMatchStext) {
    ASSERT_TRUE(ok_);
    for (const char* name : {"text_sizes", "text_dense", "text_italic"}) {
        for (int dpi : {96, 300}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(dpi));
            XGE_List* list = XGE_NewTextList();
            scene::Rgb ignored;
            ASSERT_TRUE(scene::Render(Read(dir_ + "/" + name + ".scene"), float(dpi), true, &ignored, list));
            const std::string stext = Output("mutool draw -q -F stext -r " + std::to_string(dpi) + " -o - '" +
                                             dir_ + "/" + name + ".xps' 1 2>/dev/null");
            std::vector<std::pair<double, double>> peer;
            // Spaces aside: the peer leaves some out. These runs are ASCII without
            // Indices, so glyph g is character g.
            const std::regex ch("<char [^>]*? x=\"([-0-9.e]+)\" y=\"([-0-9.e]+)\" [^>]*c=\"([^\"]*)\"");
            for (std::sregex_iterator i(stext.begin(), stext.end(), ch), end; i != end; ++i)
                if ((*i)[3] != " ") peer.emplace_back(std::stod((*i)[1]), std::stod((*i)[2]));
            size_t ours = 0;
            double worst = 0;
            for (uint32_t k = 0; k < list->Count(); ++k) {
                const auto* r = static_cast<const XGE_TextRecord*>(list->Get(k));
                for (int g = 0; g < r->count; ++g) {
                    const double x = r->x + r->positions[2 * g] / 65536.0, y = r->y + r->positions[2 * g + 1] / 65536.0;
                    // The peer leaves out what lies beyond the page's right edge.
                    if (r->text[g] == ' ' || x > 320.0 * dpi / 96 - 12.0 * dpi / 96) continue;
                    ++ours;
                    double best = 1e9;
                    for (const auto& p : peer) best = std::min(best, std::hypot(p.first - x, p.second - y));
                    worst = std::max(worst, best);
                }
            }
            EXPECT_LE(ours, peer.size());
            EXPECT_LE(worst, 0.5);
            RecordProperty(std::string(name) + "_origin_" + std::to_string(dpi), std::to_string(worst));
            XGE_FreeTextRecords(list);
            delete list;
        }
    }
}

}  // namespace
