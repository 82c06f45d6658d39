// Image decoder registry and the JPEG, PNG and TIFF decoders on fixtures made
// in the test with the libraries themselves: names, registry order, row
// access, resolutions, lazy decoding, CMYK rules and damaged files.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "color/lcms_ColorProfile.h"
#include "core/containers.h"
#include "image/JPG_Image.h"
#include "image/PNG_Image.h"
#include "image/TIF_Image.h"
#include "image/XGE_ImageRegistry.h"
#include "io/XGE_UriSource.h"
#include "image_writers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_images::MakeJpeg;
using test_images::MakePng;

// A copy of a memory block with a name, as a package part would have.
class NamedSource : public Memory_UriSource {
public:
    // The base class is constructed before the members and needs the address of the bytes at once.
    // The copy is therefore put on the heap first and handed to the private constructor, which
    // takes ownership of it.
    NamedSource(Bytes data, const char* name) : NamedSource(new Bytes(std::move(data)), name) {}
    ~NamedSource() override { delete data_; }

private:
    NamedSource(Bytes* data, const char* name)
        : Memory_UriSource(data->data(), uint32_t(data->size())), data_(data) {
        // A null name leaves the source without a URI, which is how the registry test reaches the
        // choice by content.
        if (name) AdoptUri(strdup(name));
    }
    Bytes* data_;
};

// A decoder that owns its source, as CreateImageDecoder2 makes them.
std::unique_ptr<XGE_ImageDecoder> Decode(const Bytes& data, const char* name) {
    auto* s = new NamedSource(data, name);
    std::unique_ptr<XGE_ImageDecoder> d(CreateImageDecoder(s, nullptr, 96, 96, nullptr));
    // A decoder that keeps its source must own it, since the pointer is lost on return. In the
    // other cases, no decoder or one with a null m_source, nothing refers to the source any more
    // and it is deleted here.
    if (d && d->m_source) d->m_ownsSource = true;
    else delete s;
    return d;
}

Bytes Gradient(uint32_t w, uint32_t h, int channels = 3) {
    Bytes p(size_t(w) * h * size_t(channels));
    // The value depends on the column and channel only, so all rows are equal: column 2, channel 1
    // gives 2 * 7 + 50 = 64. Wide images wrap at 256: column 23, channel 2 gives 261, stored as 5.
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i / size_t(channels)) % w * 7 + i % size_t(channels) * 50);
    return p;
}

// The seed is fixed, so each run gets the same bytes. Such data compresses badly, which makes the
// scan by far the largest part of a JPEG.
Bytes Noise(uint32_t w, uint32_t h, int channels = 3) {
    Bytes p(size_t(w) * h * size_t(channels));
    uint32_t r = 1;
    // Unsigned overflow is the intended modulus of 2^32. The top byte is taken because the low
    // bits of such a generator repeat after short periods.
    for (uint8_t& v : p) v = uint8_t((r = r * 1103515245u + 12345u) >> 24);
    return p;
}

// Inserts a segment (marker, payload) after the JFIF APP0 segment.
Bytes WithSegment(Bytes jpeg, uint8_t marker, const Bytes& payload) {
    // The APP0 length is big-endian and counts its own two bytes but not the marker. With the 16
    // that libjpeg writes, the new segment lands at 4 + 16 = 20. The input must start with SOI and
    // APP0, as a JPEG made from RGB or grey does.
    const size_t at = 4 + (size_t(jpeg[4]) << 8 | jpeg[5]);
    // The length field includes itself, so a payload of 42 bytes is written as 44, and a payload
    // may have at most 65533 bytes.
    Bytes seg = {0xFF, marker, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
    seg.insert(seg.end(), payload.begin(), payload.end());
    jpeg.insert(jpeg.begin() + long(at), seg.begin(), seg.end());
    return jpeg;
}

Bytes WithDensity(Bytes jpeg, int unit, int x, int y) {
    // SOI, the APP0 marker, its length, the "JFIF" identifier with its null and the version fill
    // the first 13 bytes. Unit 1 is dots per inch, 2 dots per centimetre, and 0 gives only an
    // aspect ratio. Both densities are big-endian.
    jpeg[13] = uint8_t(unit);
    jpeg[14] = uint8_t(x >> 8), jpeg[15] = uint8_t(x);
    jpeg[16] = uint8_t(y >> 8), jpeg[17] = uint8_t(y);
    return jpeg;
}

void Put16(Bytes& b, unsigned v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }

// A little-endian Exif block with XResolution, YResolution and ResolutionUnit.
Bytes Exif(uint32_t xres, uint32_t yres, unsigned unit) {
    // The first six bytes are the Exif identifier. Offsets inside the block count from the "II"
    // after it, so offset 0 is index 6 of the vector.
    Bytes b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
    Put32(b, 8);
    Put16(b, 3);
    // Values too long for an entry go behind the directory: header 8, entry count 2, three entries
    // of 12 and the link to the next directory 4, which puts them at offset 50.
    const uint32_t data = 8 + 2 + 3 * 12 + 4;
    Put16(b, 282), Put16(b, 5), Put32(b, 1), Put32(b, data);
    Put16(b, 283), Put16(b, 5), Put32(b, 1), Put32(b, data + 8);
    // Types 5 and 3 are a rational and a 16-bit integer. The unit fits into the entry itself, and
    // in little-endian order its 32-bit form starts with the same two bytes.
    Put16(b, 296), Put16(b, 3), Put32(b, 1), Put32(b, unit);
    Put32(b, 0);
    // Each rational is a numerator and a denominator of four bytes, which is why YResolution
    // points 8 bytes after XResolution.
    Put32(b, xres), Put32(b, 1), Put32(b, yres), Put32(b, 1);
    return b;
}

// A Photoshop resolution block of `size` bytes (42 is the one that counts).
Bytes Photoshop(unsigned dpi, size_t size) {
    // `size` must be at least 36 for the writes below; everything not set here stays zero.
    Bytes b(size, 0);
    std::memcpy(b.data(), "Photoshop 3.0", 14);
    // The resource number 0x03ED, big-endian, marks resolution data. Its body starts at 26 with
    // the horizontal value, and the vertical one follows 8 bytes later. Only the whole part of
    // each fixed-point number is set, so 200 becomes 0x00 0xC8.
    b[18] = 0x03, b[19] = 0xED;
    b[26] = uint8_t(dpi >> 8), b[27] = uint8_t(dpi);
    b[34] = uint8_t(dpi >> 8), b[35] = uint8_t(dpi);
    return b;
}

// The decoder list is global to the process. This test empties it and must leave all three
// decoders registered, because the tests after it create decoders through the same list.
TEST(ImageRegistry, OrderNamesAndDuplicates) {
    XGE_List* list = GetImageDecoderList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 3u);
    // The list stores pointers to factory pointers, hence the cast and the dereference before
    // comparing.
    EXPECT_EQ(*static_cast<XGE_ImageDecoderFactory*>(list->Get(0)), &JPG_Image::Create);
    EXPECT_EQ(*static_cast<XGE_ImageDecoderFactory*>(list->Get(1)), &PNG_Image::Create);
    EXPECT_EQ(*static_cast<XGE_ImageDecoderFactory*>(list->Get(2)), &TIF_Image::Create);
    // Registering a decoder a second time must not add another entry.
    RegisterDecoderPNG();
    EXPECT_EQ(list->Count(), 3u);
    // Clearing and registering again rebuilds the same order.
    ClearImageDecoderList();
    // An emptied list is reported as null rather than as a list with no entries, so callers have
    // to check for it.
    EXPECT_EQ(GetImageDecoderList(), nullptr);
    EXPECT_EQ(CreateImageDecoder2("x.png", nullptr, 96, 96, nullptr), nullptr);
    RegisterDecoderJPEG();
    RegisterDecoderPNG();
    RegisterDecoderTIFF();
    ASSERT_EQ(GetImageDecoderList()->Count(), 3u);

    const Bytes jpeg = MakeJpeg(16, 8, Gradient(16, 8));
    // The extension is compared without regard to case, but it has to be exactly the expected one:
    // ".jpeg" is declined although the data is a valid JPEG, and "a.png" fails because the content
    // is no PNG.
    for (const char* name : {"a.jpg", "B.JPG", "c.jPg"}) EXPECT_NE(Decode(jpeg, name), nullptr) << name;
    for (const char* name : {"a.jpeg", "a.png", "jp", "a.tiff"}) EXPECT_EQ(Decode(jpeg, name), nullptr) << name;
    // Without a name every decoder looks at the data.
    auto d = Decode(jpeg, nullptr);
    EXPECT_NE(dynamic_cast<JPG_Image*>(d.get()), nullptr);
    EXPECT_EQ(CreateImageDecoder(nullptr, nullptr, 96, 96, nullptr), nullptr);
}

TEST(ImageDecoderBase, RowAccessAndBounds) {
    const Bytes src = Gradient(16, 8);
    const Bytes jpeg = MakeJpeg(16, 8, src);
    auto d = Decode(jpeg, "rows.jpg");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_width, 16u);
    EXPECT_EQ(d->m_height, 8u);
    EXPECT_EQ(d->GetScanlineSize(), 48u);
    EXPECT_EQ(d->IsAlphaChannel(), 0);
    EXPECT_EQ(d->GetAlphaChannel(), -1);
    // Ten RGB pixels take 30 bytes; the 4 extra bytes and the 0xAA fill show any write outside the
    // proper range.
    Bytes row(30 + 4, 0xAA);
    // Starting at column -3 leaves the first 3 pixels, 9 bytes, untouched. The other 7 pixels, 21
    // bytes, are image columns 0 to 6.
    ASSERT_EQ(d->GetScanline(-3, 2, 10, row.data()), 0);
    Bytes whole(48);
    ASSERT_EQ(d->GetScanline(0, 2, 16, whole.data()), 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(row[size_t(i)], 0xAA);
    EXPECT_EQ(std::memcmp(row.data() + 9, whole.data(), 21), 0);
    EXPECT_EQ(row[30], 0xAA);
    // A row outside 0 to 7 is an error and returns 1, whereas columns outside the image are just
    // clipped.
    EXPECT_EQ(d->GetScanline(0, -1, 4, row.data()), 1);
    EXPECT_EQ(d->GetScanline(0, 8, 4, row.data()), 1);
    EXPECT_EQ(d->GetScanline(-20, 0, 10, row.data()), 0);  // ends left of the image: nothing
    EXPECT_EQ(d->SetScanPtr(0, 8), nullptr);
    EXPECT_EQ(d->SetScanPtr(-1, 0), nullptr);
    // Column 15 of row 7 is the last pixel, so this is the largest valid position.
    EXPECT_NE(d->SetScanPtr(15, 7), nullptr);
}

TEST(JpegDecoder, ResolutionFromJfifExifAndPhotoshop) {
    const Bytes jpeg = MakeJpeg(8, 8, Gradient(8, 8));
    struct Case {
        Bytes data;
        int dpiX, dpiY;
    };
    // Densities that differ between the axes give 72 for both. 118 per centimetre is 299.72 per
    // inch and is cut to 299, in JFIF and in Exif alike. Unit 0 leaves the caller's 96 unless an
    // Exif or Photoshop block supplies a value. The Photoshop case can use `jpeg` as it is,
    // because libjpeg writes unit 0 by default.
    const Case cases[] = {
        {WithDensity(jpeg, 1, 300, 300), 300, 300},
        {WithDensity(jpeg, 1, 300, 150), 72, 72},
        {WithDensity(jpeg, 2, 118, 118), 299, 299},
        {WithDensity(jpeg, 0, 300, 300), 96, 96},
        {WithSegment(WithDensity(jpeg, 0, 1, 1), 0xE1, Exif(300, 300, 2)), 300, 300},
        {WithSegment(WithDensity(jpeg, 0, 1, 1), 0xE1, Exif(118, 118, 3)), 299, 299},
        {WithSegment(jpeg, 0xED, Photoshop(200, 42)), 200, 200},
        {WithSegment(WithDensity(jpeg, 0, 1, 1), 0xED, Photoshop(200, 60)), 96, 96},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto d = Decode(cases[i].data, "r.jpg");
        ASSERT_NE(d, nullptr) << i;
        EXPECT_EQ(d->m_dpiX, cases[i].dpiX) << i;
        EXPECT_EQ(d->m_dpiY, cases[i].dpiY) << i;
    }
    // Damaged Exif blocks: offsets and counts past the segment change nothing.
    Bytes exif = Exif(300, 300, 2);
    // Index 10 is the low byte of the directory offset, so 8 becomes 240 while only 66 bytes
    // follow the start of the header.
    exif[10] = 0xF0;  // IFD offset far beyond the block
    auto d = Decode(WithSegment(jpeg, 0xE1, exif), "e.jpg");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_dpiX, 96);
    exif = Exif(300, 300, 2);
    // The count goes from 3 to 255, which would take 3060 bytes of entries. Only the creation of a
    // decoder is required here, not a certain resolution.
    exif[14] = 0xFF;  // entry count far beyond the block
    d = Decode(WithSegment(jpeg, 0xE1, exif), "e.jpg");
    ASSERT_NE(d, nullptr);
    exif = Exif(300, 300, 2);
    exif[14 + 8] = 0xFF, exif[14 + 9] = 0xFF;  // XResolution offset outside: value 0
    d = Decode(WithSegment(jpeg, 0xE1, exif), "e.jpg");
    ASSERT_NE(d, nullptr);
}

TEST(JpegDecoder, RowsAreDecodedOnDemand) {
    const Bytes jpeg = MakeJpeg(24, 40, Gradient(24, 40));
    // Declared before the decoder so that it is destroyed after it: a decoder made directly by
    // Create reads from this source and is not told to own it.
    NamedSource s(jpeg, "lazy.jpg");
    std::unique_ptr<XGE_ImageDecoder> d(JPG_Image::Create(&s, nullptr, 96, 96, nullptr));
    auto* j = dynamic_cast<JPG_Image*>(d.get());
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->RowsDecoded(), 0u);
    uint8_t px[3];
    // Rows are decoded in order from the top, so reading row 10 decodes rows 0 to 10, 11 in all.
    ASSERT_EQ(j->GetPixel(1, 10, px), 0);
    EXPECT_EQ(j->RowsDecoded(), 11u);
    // Row 3 is already there, so going back to it decodes nothing.
    ASSERT_NE(j->SetScanPtr(0, 3), nullptr);
    EXPECT_EQ(j->RowsDecoded(), 11u);
    // After a restart the rows are counted afresh: reading the last row gives 40, not 11 + 40.
    EXPECT_EQ(j->Restart(), 0);
    Bytes row(72);
    ASSERT_EQ(j->GetScanline(0, 39, 24, row.data()), 0);
    EXPECT_EQ(j->RowsDecoded(), 40u);
}

// APP2 segments carrying `profile` in `parts` chunks, numbered from `first`
// with step `step`.
Bytes WithIccChunks(Bytes jpeg, const uint8_t* profile, size_t size, int parts, int first, int step) {
    // Rounded up, so that the chunks cover the whole profile: 10 bytes in 3 parts make 4, 4 and 2.
    const size_t part = (size + size_t(parts) - 1) / size_t(parts);
    // Runs backwards because every segment goes directly behind APP0 and pushes the earlier
    // insertions towards the end. The last one inserted is chunk 0, which leaves the chunks in
    // file order.
    for (int i = parts - 1; i >= 0; --i) {
        Bytes seg(std::begin("ICC_PROFILE"), std::end("ICC_PROFILE"));
        // Step 1 from 1 numbers three chunks 1, 2, 3; step -1 from 3 numbers the same chunks 3, 2,
        // 1.
        seg.push_back(uint8_t(first + step * i));
        seg.push_back(uint8_t(parts));
        const size_t at = size_t(i) * part, n = std::min(part, size - at);
        seg.insert(seg.end(), profile + at, profile + at + n);
        jpeg = WithSegment(jpeg, 0xE2, seg);  // inserted before the later chunks
    }
    return jpeg;
}

TEST(JpegDecoder, EmbeddedAndCallerProfiles) {
    const Bytes src = Gradient(16, 8);
    const Bytes jpeg = MakeJpeg(16, 8, src);
    // Chunks are joined in file order, whatever their sequence numbers say.
    for (int step : {1, -1}) {
        const Bytes tagged = WithIccChunks(jpeg, sRGB_static, sRGB_static_size, 3, step > 0 ? 1 : 3, step);
        NamedSource s(tagged, "icc.jpg");
        std::unique_ptr<XGE_ImageDecoder> d(JPG_Image::Create(&s, nullptr, 96, 96, nullptr));
        auto* j = dynamic_cast<JPG_Image*>(d.get());
        ASSERT_NE(j, nullptr);
        // Sorting by number would scramble the profile in the -1 round, so a decoder that did so
        // would fail here.
        EXPECT_TRUE(j->AppliesEmbeddedProfile()) << step;
        uint8_t row[48];
        ASSERT_EQ(j->GetScanline(0, 3, 16, row), 0);
    }
    // A damaged profile is not applied; the rows decode as they are.
    Bytes broken(sRGB_static, sRGB_static + sRGB_static_size);
    // The profile is damaged in two header bytes and also cut to its first 200 bytes when it is
    // embedded.
    broken[40] ^= 0xFF, broken[0] = 0;
    NamedSource s(WithIccChunks(jpeg, broken.data(), 200, 1, 1, 1), "bad.jpg");
    std::unique_ptr<XGE_ImageDecoder> d(JPG_Image::Create(&s, nullptr, 96, 96, nullptr));
    auto* j = dynamic_cast<JPG_Image*>(d.get());
    ASSERT_NE(j, nullptr);
    // Creation still succeeds: a bad profile only switches the conversion off and does not reject
    // the image.
    EXPECT_FALSE(j->AppliesEmbeddedProfile());
    // The caller's profile (sRGB into sRGB) leaves the colours close.
    std::unique_ptr<XGE_ColorProfile> srgb(CreateColorProfile(sRGB_static, sRGB_static_size));
    NamedSource plain(jpeg, "p.jpg");
    // The profile stays with the test and is declared first, so it outlives the decoder that was
    // given it.
    std::unique_ptr<XGE_ImageDecoder> a(JPG_Image::Create(&plain, nullptr, 96, 96, srgb.get()));
    NamedSource plain2(jpeg, "p.jpg");
    std::unique_ptr<XGE_ImageDecoder> b(JPG_Image::Create(&plain2, nullptr, 96, 96, nullptr));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    uint8_t ra[48], rb[48];
    ASSERT_EQ(a->GetScanline(0, 5, 16, ra), 0);
    ASSERT_EQ(b->GetScanline(0, 5, 16, rb), 0);
    // The two decoders differ only in the caller's profile. A conversion from a space into itself
    // may still shift samples by rounding, so 3 levels are allowed.
    for (int i = 0; i < 48; ++i) EXPECT_NEAR(ra[i], rb[i], 3) << i;
}

TEST(JpegDecoder, GreyAndCmykRules) {
    // Greyscale comes out as three equal channels.
    {
        Bytes grey(64);
        // Vertical bars from 0 to 210 in steps of 30, the same in every row.
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i % 8 * 30);
        auto d = Decode(MakeJpeg(8, 8, grey, 1), "g.jpg");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->m_channels, 3);
        uint8_t rgb[24];
        ASSERT_EQ(d->GetScanline(0, 4, 8, rgb), 0);
        for (int i = 0; i < 8; ++i) {
            // Only the equality of the channels is tested; the grey level itself may vary with the
            // lossy coding.
            EXPECT_EQ(rgb[3 * i], rgb[3 * i + 1]);
            EXPECT_EQ(rgb[3 * i], rgb[3 * i + 2]);
        }
    }
    // CMYK: flat 8x8 blocks survive quality 100 exactly.
    const uint8_t inks[3][4] = {{255, 255, 255, 255}, {0, 0, 0, 255}, {90, 40, 200, 0}};
    Bytes cmyk(24 * 8 * 4);
    // Each ink fills 8 columns, matching the JPEG block width, so no block mixes two inks: columns
    // 0-7 take inks[0], 8-15 inks[1] and 16-23 inks[2].
    for (size_t p = 0; p < 24 * 8; ++p) std::memcpy(&cmyk[p * 4], inks[(p % 24) / 8], 4);
    auto d = Decode(MakeJpeg(24, 8, cmyk, 4), "k.jpg");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_channels, 3);
    uint8_t rgb[24 * 3];
    ASSERT_EQ(d->GetScanline(0, 3, 24, rgb), 0);
    // In these samples 255 means no ink and 0 full ink. Full cyan without black leaves red at 1,
    // not 0, while full black gives 0 whatever the other inks are.
    EXPECT_EQ(rgb[0 * 24 + 0], 255);  // k = 255, c = 255
    EXPECT_EQ(rgb[8 * 3 + 0], 1);     // k = 255, c = 0
    for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[16 * 3 + c], 0);  // k = 0
}

TEST(JpegDecoder, DamagedFilesFailCleanly) {
    const Bytes jpeg = MakeJpeg(32, 64, Noise(32, 64));
    // Truncated inside the scan: the rows past the data are white.
    auto d = Decode(Bytes(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2)), "t.jpg");
    ASSERT_NE(d, nullptr);
    Bytes row(96);
    ASSERT_EQ(d->GetScanline(0, 63, 32, row.data()), 0);
    // The missing part is no error for the reader: the call returns 0 and the row is filled with
    // 255.
    for (uint8_t v : row) EXPECT_EQ(v, 255);
    // No header at all, or a header cut short: declined.
    EXPECT_EQ(Decode(Bytes(jpeg.begin(), jpeg.begin() + 40), "h.jpg"), nullptr);
    EXPECT_EQ(Decode(Bytes{}, "e.jpg"), nullptr);
    EXPECT_EQ(Decode(Bytes(100, 0x55), "n.jpg"), nullptr);
    // Scan data replaced by noise: no crash, every row readable.
    Bytes noisy = jpeg;
    // Changes every seventh byte of the second half. The bound spares the last two bytes, so the
    // end marker stays in place.
    for (size_t i = noisy.size() / 2; i + 2 < noisy.size(); i += 7) noisy[i] = uint8_t(i * 13);
    d = Decode(noisy, "n.jpg");
    ASSERT_NE(d, nullptr);
    for (int y = 0; y < 64; ++y) EXPECT_EQ(d->GetScanline(0, y, 32, row.data()), 0);
}

TEST(PngDecoder, LayoutsAlphaAndResolution) {
    // 2-bit grey: three equal channels.
    auto d = Decode(MakePng(8, 2, PNG_COLOR_TYPE_GRAY, 2, Bytes{0x1B, 0xE4, 0x1B, 0xE4}), "g.png");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_channels, 3);
    uint8_t rgb[24];
    ASSERT_EQ(d->GetScanline(0, 0, 8, rgb), 0);
    // 0x1B holds the 2-bit samples 0, 1, 2, 3 and 0xE4 the same in reverse. Scaling to 8 bits
    // multiplies by 85, so that 3 becomes 255.
    const uint8_t levels[8] = {0, 85, 170, 255, 255, 170, 85, 0};
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[3 * i + c], levels[i]) << i;
    EXPECT_EQ(d->m_source, nullptr);
    // Palette with tRNS: four channels with alpha; RGB with tRNS: four channels, no alpha.
    d = Decode(MakePng(4, 1, PNG_COLOR_TYPE_PALETTE, 8, Bytes{0, 1, 2, 3}, true), "p.png");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_channels, 4);
    EXPECT_EQ(d->IsAlphaChannel(), 1);
    EXPECT_EQ(d->GetAlphaChannel(), 3);
    uint8_t rgba[16];
    ASSERT_EQ(d->GetScanline(0, 0, 4, rgba), 0);
    // MakePng gives palette entry i the colour (i, 255 - i, i / 2) and the first four entries the
    // alphas 0, 64, 128 and 200. Pixel 1 is therefore 1, 254, 0 with alpha 64.
    EXPECT_EQ(rgba[3], 0);
    EXPECT_EQ(rgba[7], 64);
    EXPECT_EQ(rgba[4], 1);
    EXPECT_EQ(rgba[5], 254);
    d = Decode(MakePng(2, 1, PNG_COLOR_TYPE_RGB, 8, Bytes{0, 0, 0, 9, 9, 9}, true), "t.png");
    ASSERT_NE(d, nullptr);
    // The channel count alone does not tell whether there is alpha; callers have to ask
    // IsAlphaChannel.
    EXPECT_EQ(d->m_channels, 4);
    EXPECT_EQ(d->IsAlphaChannel(), 0);
    EXPECT_EQ(d->GetAlphaChannel(), -1);
    // 16-bit RGBA becomes 8-bit RGBA (the high bytes).
    d = Decode(MakePng(1, 1, PNG_COLOR_TYPE_RGBA, 16, Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}),
               "w.png");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetScanline(0, 0, 1, rgba), 0);
    EXPECT_EQ(Bytes(rgba, rgba + 4), (Bytes{0x12, 0x56, 0x9A, 0xDE}));
    struct Res {
        uint32_t ppm;
        int dpi;
    };
    // pHYs counts pixels per metre: 11811 * 0.0254 is 299.9994 and must be rounded to 300, not cut
    // off. With 0 MakePng writes no such chunk and the caller's 96 remains.
    for (const Res r : {Res{11811, 300}, Res{2835, 72}, Res{0, 96}}) {
        d = Decode(MakePng(1, 1, PNG_COLOR_TYPE_RGB, 8, Bytes{1, 2, 3}, false, r.ppm), "r.png");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->m_dpiX, r.dpi);
        EXPECT_EQ(d->m_dpiY, r.dpi);
    }
}

TEST(PngDecoder, DamagedFilesFailCleanly) {
    Bytes rows(64 * 48 * 3);
    // A repeatable pattern that differs from row to row, so the compressed data is long enough to
    // be cut in the middle.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 31 / 7);
    const Bytes png = MakePng(64, 48, PNG_COLOR_TYPE_RGB, 8, rows);
    // Declined: wrong signature or name.
    EXPECT_EQ(Decode(Bytes(png.begin() + 1, png.end()), "a.png"), nullptr);
    EXPECT_EQ(Decode(png, "a.pngx"), nullptr);
    // Seven bytes are one short of the PNG signature.
    EXPECT_EQ(Decode(Bytes(png.begin(), png.begin() + 7), "a.png"), nullptr);
    // Cut inside the header or the data: no crash, reads answer cleanly.
    for (size_t cut : {size_t(20), size_t(40), png.size() / 2, png.size() - 13}) {
        // The signature is enough to get a decoder, so the damage shows only when rows are read.
        // 20 cuts between width and height, 40 falls into the header of the chunk after IHDR, and
        // size - 13 loses the 12-byte IEND chunk and the last byte before it.
        auto d = Decode(Bytes(png.begin(), png.begin() + long(cut)), "c.png");
        ASSERT_NE(d, nullptr) << cut;
        Bytes row(64 * 3);
        for (int y = 0; y < 48; ++y) {
            const int r = d->GetScanline(0, y, 64, row.data());
            EXPECT_TRUE(r == 0 || r == 1);
        }
    }
    // A huge declared size is refused before anything is allocated.
    Bytes huge = png;
    // The signature, the chunk length and the chunk type take 16 bytes, so the big-endian width
    // starts here and the height at 20. Each becomes 8388607.
    huge[16] = 0x00, huge[17] = 0x7F, huge[18] = 0xFF, huge[19] = 0xFF;  // width
    huge[20] = 0x00, huge[21] = 0x7F, huge[22] = 0xFF, huge[23] = 0xFF;  // height
    auto d = Decode(huge, "h.png");
    ASSERT_NE(d, nullptr);
    // The decoder is still created; only the access to pixels fails, with a null pointer.
    EXPECT_EQ(d->SetScanPtr(0, 0), nullptr);
}

// A TIFF written with libtiff to a temporary file and read back into memory.
Bytes MakeTiff(uint32_t w, uint32_t h, uint16_t photometric, uint16_t samples, const Bytes& pixels, float res,
               uint16_t unit, bool withRes = true) {
    // The process id keeps test programs running at the same time from overwriting each other's
    // file.
    const std::string name = ::testing::TempDir() + "fixture." + std::to_string(getpid()) + ".tif";
    TIFF* t = TIFFOpen(name.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // All rows go into a single strip.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    // Marks the three samples as inks other than the usual CMYK set.
    if (photometric == PHOTOMETRIC_SEPARATED && samples == 3) TIFFSetField(t, TIFFTAG_INKSET, INKSET_MULTIINK);
    if (withRes) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, res);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, res);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, unit);
    }
    for (uint32_t y = 0; y < h; ++y)
        TIFFWriteScanline(t, const_cast<uint8_t*>(&pixels[size_t(y) * w * samples]), y, 0);
    // Closing writes the directory, so the file can be read back only after this.
    TIFFClose(t);
    FILE* f = std::fopen(name.c_str(), "rb");
    Bytes b;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    std::remove(name.c_str());
    return b;
}

TEST(TiffDecoder, RgbCmykResolutionAndDamage) {
    const Bytes rgb = Gradient(9, 5);
    auto d = Decode(MakeTiff(9, 5, PHOTOMETRIC_RGB, 3, rgb, 300, RESUNIT_INCH), "a.tif");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_channels, 4);
    EXPECT_EQ(d->IsAlphaChannel(), 1);
    EXPECT_EQ(d->GetAlphaChannel(), 3);
    // The file has three samples per pixel, but the decoder returns four and reports the added one
    // as opaque.
    EXPECT_EQ(d->AlphaChannelOpaq(), 1);
    EXPECT_EQ(d->m_dpiX, 300);
    EXPECT_EQ(d->m_source, nullptr);
    uint8_t row[36];
    for (int y = 0; y < 5; ++y) {
        ASSERT_EQ(d->GetScanline(0, y, 9, row), 0);
        for (int x = 0; x < 9; ++x) {
            // Uncompressed RGB must come back exactly, with an alpha of 255 in every pixel.
            EXPECT_EQ(Bytes(row + 4 * x, row + 4 * x + 3), Bytes(&rgb[(size_t(y) * 9 + size_t(x)) * 3],
                                                                 &rgb[(size_t(y) * 9 + size_t(x)) * 3] + 3));
            EXPECT_EQ(row[4 * x + 3], 255);
        }
    }
    struct Res {
        float res;
        uint16_t unit;
        bool present;
        int dpi;
    };
    // 118.11 per centimetre is 299.9994 per inch and rounds to 300. A resolution without a unit is
    // ignored like a missing one, and the caller's 96 stays.
    for (const Res r : {Res{118.11f, RESUNIT_CENTIMETER, true, 300}, Res{300, RESUNIT_NONE, true, 96},
                        Res{0, RESUNIT_INCH, false, 96}}) {
        d = Decode(MakeTiff(2, 2, PHOTOMETRIC_RGB, 3, Gradient(2, 2), r.res, r.unit, r.present), "r.tif");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->m_dpiX, r.dpi) << r.res;
        EXPECT_EQ(d->m_dpiY, r.dpi) << r.res;
    }
    // Separated without profiles: RGB through the default CMYK profile.
    Bytes inks(4 * 4 * 2, 0);
    // Pixels 4 to 7 form the second row and index 3 is black. Here 0 means no ink, the reverse of
    // the samples in the JPEG test.
    for (int i = 4; i < 8; ++i) inks[size_t(i) * 4 + 3] = 255;  // second row: black
    d = Decode(MakeTiff(4, 2, PHOTOMETRIC_SEPARATED, 4, inks, 72, RESUNIT_INCH), "k.tif");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_channels, 3);
    EXPECT_EQ(d->IsAlphaChannel(), 0);
    ASSERT_EQ(d->GetScanline(0, 0, 4, row), 0);
    // The colours pass through a profile, so paper white and black are tested by limits and not by
    // exact values.
    EXPECT_GT(row[0], 235);
    ASSERT_EQ(d->GetScanline(0, 1, 4, row), 0);
    EXPECT_LT(row[0], 80);
    // Three inks are refused (no pixels); a name ending in .tiff is declined.
    d = Decode(MakeTiff(4, 2, PHOTOMETRIC_SEPARATED, 3, Bytes(24, 9), 72, RESUNIT_INCH), "3.tif");
    ASSERT_NE(d, nullptr);
    // The decoder object exists all the same, and the refusal shows as a result of 1 when a row is
    // read.
    EXPECT_EQ(d->GetScanline(0, 0, 4, row), 1);
    const Bytes tif = MakeTiff(9, 5, PHOTOMETRIC_RGB, 3, rgb, 300, RESUNIT_INCH);
    EXPECT_EQ(Decode(tif, "a.tiff"), nullptr);
    // Six bytes are fewer than the 8-byte TIFF header.
    EXPECT_EQ(Decode(Bytes(tif.begin(), tif.begin() + 6), "a.tif"), nullptr);
    // Pixel data cut off: the rest is white, nothing undefined is read.
    d = Decode(Bytes(tif.begin(), tif.begin() + 40), "c.tif");
    // Getting no decoder is accepted too; if there is one, all five rows have to be readable.
    if (d) {
        for (int y = 0; y < 5; ++y) EXPECT_EQ(d->GetScanline(0, y, 9, row), 0);
    }
}

}  // namespace
