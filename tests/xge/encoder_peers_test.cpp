// Pages written by the surface encoders, read back by independent decoders:
// PIL for BMP, PNG and TIFF, djpeg against cjpeg for JPEG, ffmpeg for 16-bit PNG.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encode/SurfaceEncoder.h"
#include "io/XGE_DataOutput.h"
#include "surface/GenericRGB_Surface.h"
#include "surface/blend.h"
#include "surface/halftone.h"
#include "surface_test_util.h"
#include "support/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

using support::ReadFile;

// The command's output, marked when it failed.
std::string Shell(const std::string& cmd) {
    // Starting at -1 makes a run that never sets the code count as failed.
    int code = -1;
    const std::string out = support::Output(cmd, &code);
    return code == 0 ? out : "FAILED: " + out;
}

// A page unit is 1/96 inch, so 96 units at 300 dpi are 300 pixels and 64 units are 200.
constexpr uint32_t kW = 300, kH = 200;  // 96 x 64 page units at 300 dpi

// The synthetic page: a gradient with light noise (at most +-4), 8-bit RGB.
Bytes MakeRgb(uint32_t seed) {
    // The same seed gives the same bytes on every run, so a test can rebuild the expected page
    // from its seed instead of keeping the one that was drawn.
    Bytes rgb(size_t(kW) * kH * 3);
    uint32_t r = seed;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const int base[3] = {int(x * 255 / (kW - 1)), int(y * 255 / (kH - 1)),
                                 int((x + y) * 255 / (kW + kH - 2))};
            for (int c = 0; c < 3; ++c) {
                // Unsigned arithmetic wraps by definition, which a congruential generator needs.
                // The noise is taken from bit 16 upwards because the low bits of such a generator
                // repeat quickly.
                r = r * 1103515245u + 12345u;
                const int v = base[c] + int((r >> 16) % 9) - 4;
                // Noise can push values near the ends of the gradient out of range; without the
                // clamp, -3 would wrap to 253.
                rgb[(size_t(y) * kW + x) * 3 + c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    return rgb;
}

// Draws rgb through the colour-array writer, one row at a time.
void Draw(GenericRGB_Surface& s, const Bytes& rgb, bool wide) {
    std::vector<int16_t> row(size_t(kW) * 16);
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            // Four values per pixel are packed without gaps, alpha first and then the three
            // colours.
            int16_t* c = &row[size_t(x) * 4];
            c[0] = 0x7FFF;
            for (int j = 0; j < 3; ++j) {
                const int v = rgb[(size_t(y) * kW + x) * 3 + j];
                // 16-bit pages get values whose low bits differ from the 8-bit ones.
                c[j + 1] = int16_t(wide ? (v << 7) | (x + y + j) % 128 : xge_blend::q15(v));
            }
        }
        // A failed ASSERT returns from Draw alone; the caller carries on with the page.
        ASSERT_EQ(s.SetScanline(0, int(y), int(kW), reinterpret_cast<const XGE_NCH_COLOR*>(row.data()), int(kW)),
                  0);
    }
}

class EncoderPeers : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = tmp_.path() + "/";
        // The output list is shared by the whole process, so entries left by another test are
        // removed before the file output is registered.
        ClearDataOutputList();
        RegisterFileOutput();
        // Without the variable, the script is looked up relative to the current directory, which
        // then has to be the project root.
        const char* src = std::getenv("PROJECT_SOURCE_DIR");
        peer_ = std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/xge/image_peer.py ";
    }
    void TearDown() override {
        ClearDataOutputList();
    }

    // Renders `pages` pages (seeds 1, 2, ...) into one output of `kind`.
    void WriteDocument(int kind, const std::string& name, const void* options, int pages = 1, uint32_t bits = 8) {
        GenericRGB_Surface s(name.c_str());
        s.SetOutputFormat(kind, options);
        s.SetResolution(300, 300);
        // SetColorDepth reports success as 1, unlike the neighbouring calls, which use 0.
        ASSERT_EQ(s.SetColorDepth(bits), 1);
        for (int p = 0; p < pages; ++p) {
            // Dimensions and storage are set up again for each page, whereas EndDocument runs once
            // after the last page, so that a multi-page format can gather the pages in one file.
            ASSERT_EQ(s.SetDimensions(96, 64), 0);
            ASSERT_EQ(s.AllocateSurface(), 0);
            ASSERT_EQ(s.StartPage(), 0);
            // Draw and MakeRgb assume exactly kW by kH pixels, so the rounded size is confirmed
            // before anything is drawn.
            ASSERT_EQ(s.m_width, kW);
            ASSERT_EQ(s.m_rows, kH);
            Draw(s, MakeRgb(uint32_t(p + 1)), bits == 16);
            ASSERT_EQ(s.OutputSurface(), 0);
            ASSERT_EQ(s.EndPage(), 0);
        }
        ASSERT_EQ(s.EndDocument(), 0);
    }

    // The page as decoded by PIL.
    Bytes PeerRgb(const std::string& file, int frame = 0, const char* kind = "rgb") {
        // The decoded copy has one fixed name per file, so a later call for another frame
        // overwrites it; the bytes are therefore read back before returning.
        const std::string out = file + ".peer";
        const std::string r = Shell(peer_ + kind + " " + file + " " + std::to_string(frame) + " " + out);
        EXPECT_EQ(r.find("FAILED"), std::string::npos) << r;
        return ReadFile(out);
    }
    std::string PeerInfo(const std::string& file) { return Shell(peer_ + "info " + file); }

    const support::TempDir tmp_{"encoder_peers"};
    std::string dir_, peer_;
};

TEST_F(EncoderPeers, BmpPngAndTiffDecodeToTheRawPage) {
    const Bytes raw = MakeRgb(1);
    // 5 is libtiff's COMPRESSION_LZW. The formats in this test are lossless, so the decoded page
    // must match byte for byte.
    const TIFF_EncoderOptions lzw = {5, 0, nullptr};
    const PNG_EncoderOptions adam7 = {1, 0, 0, nullptr};
    struct Case {
        int kind;
        const char* name;
        const void* options;
        const char* mode;
    };
    for (const Case& c : {Case{XGE_OUTPUT_BMP, "page.bmp", nullptr, "RGB"},
                          Case{XGE_OUTPUT_PNG, "page.png", nullptr, "RGB"},
                          Case{XGE_OUTPUT_PNG, "adam7.png", &adam7, "RGB"},
                          Case{XGE_OUTPUT_TIFF, "page.tif", &lzw, "RGB"}}) {
        const std::string file = dir_ + c.name;
        WriteDocument(c.kind, file, c.options);
        const std::string info = PeerInfo(file);
        EXPECT_NE(info.find(std::string("mode=") + c.mode + " size=300x200"), std::string::npos) << c.name << info;
        const Bytes got = PeerRgb(file);
        ASSERT_EQ(got.size(), raw.size()) << c.name;
        // EXPECT_TRUE on the comparison keeps a mismatch from printing two vectors of 180000
        // bytes.
        EXPECT_TRUE(got == raw) << c.name;
    }
    // The PNG and TIFF files record the resolution.
    EXPECT_NE(PeerInfo(dir_ + "page.png").find("dpi=300,300"), std::string::npos);
    EXPECT_NE(PeerInfo(dir_ + "page.tif").find("dpi=300,300"), std::string::npos);
}

TEST_F(EncoderPeers, ThreePageTiffHoldsThreeImages) {
    const std::string file = dir_ + "doc.tif";
    WriteDocument(XGE_OUTPUT_TIFF, file, nullptr, 3);
    EXPECT_NE(PeerInfo(file).find("frames=3"), std::string::npos) << PeerInfo(file);
    // The pages use seeds 1, 2 and 3, so repeated or swapped frames would fail as well as missing
    // ones.
    for (int p = 0; p < 3; ++p) EXPECT_TRUE(PeerRgb(file, p) == MakeRgb(uint32_t(p + 1))) << p;
}

TEST_F(EncoderPeers, CcittBilevelPagesDecodeToTheHalftone) {
    const Bytes raw = MakeRgb(1);
    // Expected: the halftone of each row, a set bit black.
    Bytes expect(size_t(kW) * kH);
    // Rounds up to whole bytes: 300 pixels need 38.
    Bytes bits((kW + 7) / 8);
    for (uint32_t y = 0; y < kH; ++y) {
        halftone_row(&raw[size_t(y) * kW * 3], bits.data(), int(y), int(kW), 1, nullptr);
        // The leftmost pixel is the highest bit of its byte: x = 10 is bit 5 of byte 1.
        for (uint32_t x = 0; x < kW; ++x) expect[size_t(y) * kW + x] = (bits[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    }
    // libtiff's codes for CCITT RLE, Group 3 and Group 4. These are lossless, so one expected
    // halftone serves for all three.
    for (int compression : {2, 3, 4}) {
        const std::string file = dir_ + "bw" + std::to_string(compression) + ".tif";
        const TIFF_EncoderOptions o = {compression, 0, nullptr};
        WriteDocument(XGE_OUTPUT_TIFF, file, &o);
        EXPECT_NE(PeerInfo(file).find("mode=1"), std::string::npos) << PeerInfo(file);
        EXPECT_TRUE(PeerRgb(file, 0, "grey") == expect) << compression;
    }
}

// Peak signal-to-noise ratio in decibels; a mean squared error of 65.025 gives 30. Both buffers
// must have the same length, which the caller checks first, and identical buffers give infinity.
double Psnr(const Bytes& a, const Bytes& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

// The pixels of a binary PPM written by djpeg.
Bytes PpmPixels(const Bytes& ppm) {
    // Four whitespace-separated fields precede the pixels: the magic P6, width, height and maximum
    // value.
    int fields = 0;
    size_t i = 0;
    while (i < ppm.size() && fields < 4) {
        while (i < ppm.size() && std::isspace(ppm[i])) ++i;
        while (i < ppm.size() && !std::isspace(ppm[i])) ++i;
        ++fields;
    }
    // Exactly one whitespace byte is skipped after the last field, because the first pixel may
    // itself have the value of a space or newline. The min keeps a truncated file from stepping
    // past the end.
    return Bytes(ppm.begin() + long(std::min(i + 1, ppm.size())), ppm.end());
}

TEST_F(EncoderPeers, JpegAtQuality80MatchesCjpeg) {
    const Bytes raw = MakeRgb(1);
    const std::string ppm = dir_ + "page.ppm";
    {
        FILE* f = std::fopen(ppm.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "P6\n%u %u\n255\n", kW, kH);
        std::fwrite(raw.data(), 1, raw.size(), f);
        std::fclose(f);
    }
    WriteDocument(XGE_OUTPUT_JPEG, dir_ + "page.jpg", nullptr);  // default quality 80
    // Comparing with an empty string demands silence as well as success, so a printed warning
    // fails the test too.
    ASSERT_EQ(Shell("cjpeg -quality 80 -outfile " + dir_ + "ref.jpg " + ppm), "");
    ASSERT_EQ(Shell("djpeg -pnm -outfile " + dir_ + "page.out.ppm " + dir_ + "page.jpg"), "");
    ASSERT_EQ(Shell("djpeg -pnm -outfile " + dir_ + "ref.out.ppm " + dir_ + "ref.jpg"), "");
    const Bytes ours = PpmPixels(ReadFile(dir_ + "page.out.ppm"));
    const Bytes ref = PpmPixels(ReadFile(dir_ + "ref.out.ppm"));
    ASSERT_EQ(ours.size(), raw.size());
    ASSERT_EQ(ref.size(), raw.size());
    const double a = Psnr(raw, ours), b = Psnr(raw, ref);
    EXPECT_GT(a, 30.0);
    // Two JPEG encoders need not produce equal pixels, so the losses against the raw page are
    // compared instead of the files.
    EXPECT_NEAR(a, b, 0.1);
}

TEST_F(EncoderPeers, SixteenBitPngHoldsTheSurfaceValues) {
    const std::string file = dir_ + "deep.png";
    WriteDocument(XGE_OUTPUT_PNG, file, nullptr, 1, 16);
    const std::string out = dir_ + "deep.rgb48";
    ASSERT_EQ(Shell("ffmpeg -v error -y -i " + file + " -f rawvideo -pix_fmt rgb48be " + out), "");
    const Bytes got = ReadFile(out);
    // Three channels of two bytes each, high byte first.
    ASSERT_EQ(got.size(), size_t(kW) * kH * 6);
    // Opaque 16-bit pages store each Q15 value shifted left by one.
    const Bytes raw = MakeRgb(1);
    // Mismatches are counted so that a broken encoder gives one failure instead of up to 180000.
    size_t bad = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            for (int j = 0; j < 3; ++j) {
                const size_t i = (size_t(y) * kW + x) * 3 + size_t(j);
                // Repeats the wide formula in Draw and must change together with it. For raw 200
                // with low bits 5, q is 25605 and the file must hold 51210, bytes 200 and 10.
                const int q = (raw[i] << 7) | int((x + y + uint32_t(j)) % 128);
                const int v = got[2 * i] << 8 | got[2 * i + 1];
                if (v != (q << 1)) ++bad;
            }
    EXPECT_EQ(bad, 0u);
}

}  // namespace
