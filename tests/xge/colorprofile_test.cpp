// Colour profiles over Little CMS: registry, ICC folder look-up, colour-space
// table and the pixel and row conversions into sRGB.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "color/lcms_ColorProfile.h"
#include "io/XGE_UriSource.h"
#include "support/support.h"

namespace {

std::unique_ptr<XGE_ColorProfile> Srgb() {
    return std::unique_ptr<XGE_ColorProfile>(CreateColorProfile(sRGB_static, sRGB_static_size));
}
// The built-in CMYK profile stands in when a profile has no input profile.
std::unique_ptr<XGE_ColorProfile> DefaultCmyk() {
    return std::unique_ptr<XGE_ColorProfile>(new lcms_ColorProfile(static_cast<XGE_UriSource*>(nullptr)));
}

TEST(ColorSpaceInfo, TableAndUnsupportedSignatures) {
    struct Case {
        uint32_t sig, type;
        int count;
    };
    for (const Case& c : {Case{cmsSigRgbData, 262169, 4}, Case{cmsSigCmykData, 393249, 5},
                          Case{cmsSig4colorData, 393249, 5}, Case{cmsSig6colorData, CHANNELS_SH(6) | BYTES_SH(1), 7},
                          Case{cmsSigLabData, TYPE_Lab_8, 4}, Case{cmsSigXYZData, TYPE_XYZ_16, 4}}) {
        uint32_t type = 0;
        int count = 0;
        EXPECT_EQ(GetColorSpaceInfo(c.sig, &type, &count), 0) << std::hex << c.sig;
        EXPECT_EQ(type, c.type) << std::hex << c.sig;
        EXPECT_EQ(count, c.count) << std::hex << c.sig;
    }
    EXPECT_EQ(GetColorSpaceInfo(cmsSigGrayData, nullptr, nullptr), 1);
    EXPECT_EQ(GetColorSpaceInfo(0x12345678, nullptr, nullptr), 1);
}

TEST(ColorRegistry, DuplicatesOrderAndClearing) {
    ClearCmsList();
    EXPECT_EQ(CreateColorProfile(sRGB_static, sRGB_static_size), nullptr);
    XGE_CmsFactories* first = RegisterNewCms(lcms_ColorProfile::CreateFromUri, lcms_ColorProfile::CreateFromBuffer,
                                             lcms_ColorProfile::CreateFromUriSource);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RegisterNewCms(lcms_ColorProfile::CreateFromUri, lcms_ColorProfile::CreateFromBuffer,
                             lcms_ColorProfile::CreateFromUriSource),
              first);
    auto p = Srgb();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->HasInputProfile());
    EXPECT_EQ(p->m_outputChannels, 3);
    EXPECT_EQ(p->m_outputBytesPerChannel, 1);
    // Not a profile: no input profile, conversions fall back to the CMYK profile.
    const char junk[] = "not an ICC profile at all";
    std::unique_ptr<XGE_ColorProfile> bad(CreateColorProfile(junk, sizeof junk));
    ASSERT_NE(bad, nullptr);
    EXPECT_FALSE(bad->HasInputProfile());
    const uint8_t white[4] = {0, 0, 0, 0};
    uint8_t rgb[3] = {};
    EXPECT_EQ(bad->ApplyTransform(white, 4, 1, -1, rgb, 1, 1, 0, 1), 0);
    EXPECT_GT(rgb[0], 235);
    // An unopenable name gives no profile.
    EXPECT_EQ(CreateColorProfile("/nonexistent/profile.icc"), nullptr);
}

TEST(ColorRegistry, IcmFolderWithAndWithoutSlash) {
    const support::TempDir tmp("icm");
    const std::string dir = tmp.path();
    ASSERT_TRUE(support::WriteFile(dir + "/SWOP.icc", SWOP_static, SWOP_static_size));
    for (const std::string& folder : {dir, dir + "/"}) {
        xpsSetIcmPath(folder.c_str());
        std::unique_ptr<XGE_UriSource> s(GetIcmProfile(1));
        ASSERT_NE(s, nullptr) << folder;
        EXPECT_EQ(s->Size(), SWOP_static_size);
        EXPECT_EQ(GetIcmProfile(0), nullptr);  // no sRGB.icm there
        EXPECT_EQ(GetIcmProfile(2), nullptr);
        std::unique_ptr<XGE_ColorProfile> p(CreateColorProfile());
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->HasInputProfile());
    }
    xpsSetIcmPath("");
}

TEST(ColorTransform, RgbRowsWithAndWithoutAlpha) {
    auto p = Srgb();
    ASSERT_NE(p, nullptr);
    uint8_t src[32], dst[32];  // two rows of four pixels, 16 bytes apart
    for (int i = 0; i < 32; ++i) src[i] = uint8_t(i * 37 + 11);
    // sRGB into sRGB: close to the identity; the output rows are packed.
    ASSERT_EQ(p->ApplyTransform(src, 3, 1, -1, dst, 4, 2, 16, 1), 0);
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 12; ++i) EXPECT_NEAR(dst[r * 12 + i], src[r * 16 + i], 2) << r << "," << i;
    // Alpha last: the alpha bytes stay as they are.
    ASSERT_EQ(p->ApplyTransform(src, 4, 1, 3, dst, 4, 2, 16, 1), 0);
    for (int i = 0; i < 32; i += 4) {
        EXPECT_EQ(dst[i + 3], src[i + 3]);
        EXPECT_NEAR(dst[i], src[i], 2);
    }
    // A sample count that does not fit the input space is refused.
    EXPECT_EQ(p->ApplyTransform(src, 4, 1, -1, dst, 4, 1, 16, 1), -1);
    // Row form: BGR rows.
    ASSERT_EQ(p->ApplyTransform(src, 0, 0, 0, dst, 4, 1, 12), 0);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(dst[i], src[i], 2);
}

TEST(ColorTransform, CmykPixelFormsThroughTheDefaultProfile) {
    auto p = DefaultCmyk();
    // Several 8-bit pixels, alpha first: 4-byte pixels, alpha first.
    const uint8_t row[3][5] = {{200, 0, 0, 0, 0}, {100, 0, 0, 0, 255}, {7, 255, 0, 0, 0}};
    uint8_t out[3][4];
    ASSERT_EQ(p->ApplyTransform(row, 5, 1, 0, out, 3, 1, 15, 1), 0);
    EXPECT_EQ(out[0][0], 200);
    EXPECT_EQ(out[1][0], 100);
    EXPECT_EQ(out[2][0], 7);
    EXPECT_GT(out[0][1] + out[0][2] + out[0][3], 3 * 235);  // no ink: white
    EXPECT_LT(out[1][1] + out[1][2] + out[1][3], 3 * 80);   // full black
    EXPECT_LT(out[2][1], 100);                              // cyan: little red
    EXPECT_GT(out[2][3], 150);                              // and much blue
    // One float pixel, alpha first: alpha and three channels in 0..1.
    const float f[5] = {0.5f, 0.0f, 0.0f, 0.0f, 1.0f};
    float g[4] = {-1, -1, -1, -1};
    ASSERT_EQ(p->ApplyTransform(f, 5, 4, 0, g, 1, 1, 0, 1), 0);
    EXPECT_EQ(g[0], 0.5f);
    for (int c = 1; c < 4; ++c) {
        EXPECT_GE(g[c], 0.0f);
        EXPECT_LT(g[c], 0.35f);
    }
    // One 16-bit pixel, alpha last.
    const uint16_t w[5] = {0, 0, 0, 0, 40000};
    uint16_t h[4] = {};
    ASSERT_EQ(p->ApplyTransform(w, 5, 2, 4, h, 1, 1, 0, 1), 0);
    EXPECT_EQ(h[0], 40000);
    EXPECT_GT(h[1], 60000);
    // Float rows without alpha are not converted.
    EXPECT_NE(p->ApplyTransform(f, 4, 4, -1, g, 1, 1, 0, 1), 0);
}

}  // namespace
