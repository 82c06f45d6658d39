// The resampler against a float bilinear model in numpy: scaling up and down
// and a rotation stay within 40 dB of the model away from the edges.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/XGE_ImageDecoder.h"
#include "image/rotscale.h"
#include "surface/RAW_Surface.h"
#include "support/support.h"

namespace {

// A smooth RGB test image held in a memory surface.
class SmoothImage : public XGE_ImageDecoder {
public:
    // Red stays within 28 to 228 and blue within 38 to 218, so neither clips. Green ramps from 0
    // to 255, and its divisor needs w above 1. The positive height gives one contiguous block,
    // which ModelPsnr dumps in a single write.
    SmoothImage(uint32_t w, uint32_t h) : XGE_ImageDecoder(nullptr, nullptr, 96, 96, nullptr) {
        m_pixels = new RAW_Surface(int(w), int(h), 8, 3, -1);
        m_width = w, m_height = h, m_channels = 3, m_bytesPerChannel = 1;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* p = m_pixels->GetSurfacePointer(int(x), int(y));
                p[0] = uint8_t(128 + 100 * std::sin(x / 6.0) * std::cos(y / 9.0));
                p[1] = uint8_t(x * 255 / (w - 1));
                p[2] = uint8_t(128 + 90 * std::cos((x + 2.0 * y) / 11.0));
            }
    }
    ~SmoothImage() override { delete m_pixels; }
};

// Resamples img, writes a text header and then the source and destination pixels to one file, and
// lets the Python script score it. Output that does not parse gives 0, which fails the 40 dB
// bound.
double ModelPsnr(SmoothImage& img, const _XGE_MATRIX_REAL& m, int dw, int dh, int* compared) {
    RAW_Surface dest(dw, dh, 8, 4, 0);
    _XGE_POINT_REAL origin;
    EXPECT_EQ(rotscale_sep_inter(&img, &dest, &m, &origin, 0, 0, {0, 0},
                                 {float(img.m_width), float(img.m_height)}, 0x7FFF, XGE_TILE_NONE, false),
              1);
    const support::TempDir dir("resample_model");
    const std::string file = dir / "case.bin";
    FILE* f = std::fopen(file.c_str(), "wb");
    // Nine significant digits carry a float through text unchanged, so the script gets the very
    // same matrix and origin.
    std::fprintf(f, "%u %u %d %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", img.m_width, img.m_height, dw, dh,
                 m.m11, m.m12, m.m21, m.m22, m.dx, m.dy, origin.x, origin.y);
    std::fwrite(img.m_pixels->m_pixels, 1, img.m_pixels->m_totalBytes, f);
    std::fwrite(dest.m_pixels, 1, dest.m_totalBytes, f);
    // Closing flushes the data before the script reads it.
    std::fclose(f);
    const char* src = std::getenv("PROJECT_SOURCE_DIR");
    const std::string cmd =
        std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/xge/resample_model.py " + file;
    double psnr = 0;
    *compared = 0;
    if (std::sscanf(support::Output(cmd).c_str(), "%lf %d", &psnr, compared) != 2) psnr = 0;
    return psnr;
}

TEST(ResamplerModel, ScalesAndRotationMatchFloatBilinear) {
    SmoothImage img(80, 60);
    const double a = 30 * M_PI / 180, c = std::cos(a), s = std::sin(a);
    struct Case {
        const char* name;
        _XGE_MATRIX_REAL m;
        int dw, dh;
    };
    // The rotated image needs 69.28 + 30 = 99.28 columns and 40 + 51.96 = 91.96 rows, rounded up
    // to 100 and 92.
    const Case cases[] = {
        {"2x", {2, 0, 0, 2, 0, 0}, 160, 120},
        {"0.5x", {0.5f, 0, 0, 0.5f, 0, 0}, 40, 30},
        {"30 degrees", {float(c), float(s), float(-s), float(c), 0, 0}, int(std::ceil(80 * c + 60 * s)),
         int(std::ceil(80 * s + 60 * c))},
        {"stretch", {1.7f, 0, 0, 0.8f, 0, 0}, 136, 48},
    };
    for (const Case& k : cases) {
        int compared = 0;
        const double psnr = ModelPsnr(img, k.m, k.dw, k.dh, &compared);
        EXPECT_GE(psnr, 40.0) << k.name;
        // More than a third of the destination must be compared, 6400 pixels for 2x, so a few good
        // pixels cannot pass.
        EXPECT_GT(compared, k.dw * k.dh / 3) << k.name;
    }
}

}  // namespace
