// Page hand-over without a JVM: the fitted resolution, the row conversions,
// the page-complete callback and release, and the PNG provider's file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ContentManager.h"
#include "PageImage.h"
#include "PngProvider.h"
#include "io/plugin_urisource.h"
#include "reader/zip_fixture.h"
#include "support/support.h"

namespace {

TEST(Fit, Resolution) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int w, h;
        float pw, ph, sx, sy;
        int dpi;
    } cases[] = {
        {1080, 1920, 816, 1056, 1, 1, 127},
        {1920, 1080, 816, 1056, 1, 1, 98},
        {816, 1056, 816, 1056, 1, 1, 96},
        {816, 1056, 816, 1056, 2, 1, 48},
        {1, 1, 1e6f, 1e6f, 1, 1, 1},                // clamped up
        {INT32_MAX, INT32_MAX, 1, 1, 1, 1, 65535},  // clamped down
        {0, 1056, 816, 1056, 1, 1, 0},
        {816, -1, 816, 1056, 1, 1, 0},
        {816, 1056, 0, 1056, 1, 1, 0},
        {816, 1056, 816, nan, 1, 1, 0},
        {816, 1056, 816, 1056, 0, 1, 0},
        {816, 1056, 816, 1056, 1, -2, 0},
        {816, 1056, 816, 1056, nan, 1, 0},
        {816, 1056, 816, 1056, 1, inf, 0},
        {816, 1056, 816, 1056, -inf, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reader::FitResolution(c.w, c.h, c.pw, c.ph, c.sx, c.sy), c.dpi) << c.w << "x" << c.h << " " << c.pw;
}

TEST(Copies, RowConversions) {
    // B, G, R, X pixels and the same colours as R, G, B.
    const uint8_t bgrx[] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x12, 0x07, 0x03, 0x05, 0xFF, 0x10, 0x80, 0xF0, 0x00};
    const uint8_t rgb[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x05, 0x03, 0x07, 0xF0, 0x80, 0x10};
    const uint16_t want565[] = {0xFFFF, 0xF800, 0x0000, 0xF402};
    const int32_t wantArgb[] = {static_cast<int32_t>(0xFFFFFFFF), static_cast<int32_t>(0xFFFF0000),
                                static_cast<int32_t>(0xFF050307), static_cast<int32_t>(0xFFF08010)};
    for (const auto& [src, bpp] : {std::pair<const uint8_t*, uint32_t>{bgrx, 4}, {rgb, 3}}) {
        uint8_t out565[8];
        reader::RowTo565(src, bpp, 4, out565);
        int32_t argb[4];
        reader::RowToArgb(src, bpp, 4, argb);
        int8_t bgra[16];
        reader::RowToBgra(src, bpp, 4, bgra);
        for (int i = 0; i < 4; ++i) {
            uint16_t v;
            std::memcpy(&v, out565 + 2 * i, 2);
            EXPECT_EQ(v, want565[i]) << bpp << " " << i;
            EXPECT_EQ(argb[i], wantArgb[i]) << bpp << " " << i;
            EXPECT_EQ(static_cast<uint8_t>(bgra[4 * i]), static_cast<uint32_t>(wantArgb[i]) & 0xFF);
            EXPECT_EQ(static_cast<uint8_t>(bgra[4 * i + 2]), (static_cast<uint32_t>(wantArgb[i]) >> 16) & 0xFF);
            EXPECT_EQ(static_cast<uint8_t>(bgra[4 * i + 3]), 0xFF);
        }
    }
}

TEST(Callback, StoresFreesAndReleasesOnce) {
    ContentManager cm(nullptr);
    ContentManager* saved = g_ContentManager;
    g_ContentManager = &cm;
    // Buffers from the SDK's allocator: a page nobody released is freed by the next.
    for (int i = 0; i < 3; ++i) {
        RasterImageInfo page{static_cast<uint8_t*>(std::malloc(64)), 4, 4, 16, 4};
        XpsRenderCallback(cm.GetImageInfo(), &page);
    }
    EXPECT_EQ(cm.ImageInfoCopy().width, 4u);
    XpsRenderCallback(cm.GetImageInfo(), nullptr);
    XpsRenderCallback(nullptr, nullptr);
    cm.ReleaseImage();
    cm.ReleaseImage();
    EXPECT_EQ(cm.ImageInfoCopy().pixels, nullptr);
    EXPECT_EQ(cm.ImageInfoCopy().stride, 16u);
    // Without a book nothing renders and the record stays.
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    EXPECT_EQ(cm.ConvertPageToBox(0, 816, 1056, identity, 1, 1), -1);
    EXPECT_EQ(cm.ConvertPage(0, OutputFormat{}), -1);
    EXPECT_EQ(cm.ImageInfoCopy().width, 4u);
    g_ContentManager = saved;
}

TEST(Provider, WritesTheFile) {
    support::TempDir dir("reader_png");
    const std::string file = dir / "page.png";
    setenv("QUOR_READER_PNGFILE", file.c_str(), 1);
    void* s = QuorXPSProviderPNGOpen("out.png", nullptr);
    ASSERT_NE(s, nullptr);
    unsigned char bytes[] = "0123456789";
    EXPECT_EQ(QuorXPSProviderPNGWrite(s, bytes, 10), 10u);
    EXPECT_EQ(QuorXPSProviderPNGPosition(s), 10);
    EXPECT_NE(QuorXPSProviderPNGSeek(s, 2, XPS_SEEK_BEGIN), 0);
    EXPECT_EQ(QuorXPSProviderPNGWrite(s, bytes, 3), 3u);
    EXPECT_NE(QuorXPSProviderPNGSeek(s, 0, XPS_SEEK_END), 0);
    EXPECT_EQ(QuorXPSProviderPNGPosition(s), 10);
    EXPECT_EQ(QuorXPSProviderPNGSeek(s, 0, static_cast<XPS_SEEK_RELATIVE>(7)), 0);
    EXPECT_EQ(QuorXPSProviderPNGClose(s), 0);
    EXPECT_EQ(support::ReadText(file), "0101256789");
    // Without a stream every callback answers 0.
    EXPECT_EQ(QuorXPSProviderPNGWrite(nullptr, bytes, 3), 0u);
    EXPECT_EQ(QuorXPSProviderPNGPosition(nullptr), 0);
    EXPECT_EQ(QuorXPSProviderPNGSeek(nullptr, 0, XPS_SEEK_BEGIN), 0);
    EXPECT_EQ(QuorXPSProviderPNGClose(nullptr), 0);
}

// A one-page package the SDK opens.
std::string WritePackage(const support::TempDir& dir) {
    const std::string path = dir / "one.xps";
    const char* ns = "http://schemas.microsoft.com/xps/2005/06";
    readertest::WriteZip(
        path,
        {{"[Content_Types].xml",
          "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
          "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
          "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/></Types>"},
         {"_rels/.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
          "Target=\"/FixedDocumentSequence.fdseq\" Id=\"R0\"/></Relationships>"},
         {"FixedDocumentSequence.fdseq", std::string("<FixedDocumentSequence xmlns=\"") + ns +
                                             "\"><DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/>"
                                             "</FixedDocumentSequence>"},
         {"Documents/1/FixedDocument.fdoc", std::string("<FixedDocument xmlns=\"") + ns +
                                                "\"><PageContent Source=\"/Documents/1/Pages/1.fpage\"/></FixedDocument>"},
         {"Documents/1/Pages/1.fpage", std::string("<FixedPage xmlns=\"") + ns +
                                           "\" Width=\"96\" Height=\"48\"><Path Data=\"M 0,0 L 48,0 48,48 0,48 Z\" "
                                           "Fill=\"#FF0000FF\"/></FixedPage>"}});
    return path;
}

TEST(Provider, EachOpenRegistersANewName) {
    support::TempDir dir("reader_png");
    setenv("QUOR_READER_PNGFILE", (dir / "page.png").c_str(), 1);
    const std::string book = WritePackage(dir);
    ContentManager cm(nullptr);
    cm.EnablePNGOutput(true);
    std::string names[2];
    for (auto& name : names) {
        ASSERT_EQ(cm.OpenBook(book.c_str(), dir.path().c_str()), 1);
        name = cm.PngProviderName();
        ASSERT_EQ(name.size(), 36u);
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef-"), std::string::npos) << name;
        _DATAOUT_PLUGIN_INFO probe{};
        std::memcpy(probe.name, name.data(), name.size());
        const _DATAOUT_PLUGIN_INFO* found = FindPlugin(&probe);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->open, &QuorXPSProviderPNGOpen);
        EXPECT_EQ(found->userData, &cm);
        EXPECT_EQ(found->recordSize, sizeof(_DATAOUT_PLUGIN_INFO));
    }
    EXPECT_NE(names[0], names[1]);
    cm.CloseBook();
}

}  // namespace
