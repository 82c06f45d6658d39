// Surface encoders: byte layouts, batches, options, multi-page files and
// failure reporting. Files are read back with the libraries themselves.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encode/BMP_SurfaceEncoder.h"
#include "encode/JPEG_SurfaceEncoder.h"
#include "encode/PNG_SurfaceEncoder.h"
#include "encode/TIFF_SurfaceEncoder.h"
#include "io/XGE_DataOutput.h"
#include "io/plugin_urisource.h"
#include "surface/GenericRGB_Surface.h"
#include "surface_test_util.h"
#include "support/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

using support::ReadFile;

uint32_t Le32(const Bytes& b, size_t at) {
    // The top byte is widened first because shifting a value of 128 or more by 24 would overflow
    // an int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// A page surface at 96 dpi filled with a pattern through the writers.
void MakePage(GenericRGB_Surface& s, float w, float h, int format, uint32_t bits = 8) {
    // At 96 dpi one page unit is one pixel, so w and h can be read as pixel counts. Resolution,
    // depth and format are set before the dimensions and the allocation.
    s.SetResolution(96, 96);
    s.SetColorDepth(bits);
    s.SetPixelFormat(format);
    ASSERT_EQ(s.SetDimensions(w, h), 0);
    ASSERT_EQ(s.AllocateSurface(), 0);
    // The multipliers make neighbouring pixels and rows differ, so a shifted or swapped row shows
    // up. The mask keeps each value within 0 to 0x7FFF.
    for (uint32_t y = 0; y < s.m_rows; ++y)
        for (uint32_t x = 0; x < s.m_width; ++x)
            s.SetPixel(int(x), int(y), TestColour{0x7FFF, int(x * 997 + y * 31) & 0x7FFF, int(y * 263) & 0x7FFF,
                                                   int(x * y * 7) & 0x7FFF}
                                            .get());
}

class Encoders : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = tmp_.path() + "/";
        ClearDataOutputList();
        RegisterFileOutput();
    }
    void TearDown() override {
        ClearDataOutputList();
        // Some tests register a plugin that writes to the global sink; clearing its list here
        // keeps it from serving later tests.
        ClearDataOutPluginList();
    }
    std::string Path(const char* name) const { return dir_ + name; }
    const support::TempDir tmp_{"encoders"};
    std::string dir_;
};

TEST_F(Encoders, BmpOnePixelHeaderAndPadding) {
    GenericRGB_Surface s;
    MakePage(s, 1, 1, XGE_PIXEL_BGR);
    // The values are alpha, red, green and blue. The file stores blue first, and 0x4000 comes out
    // as 128, so the pixel bytes are 0, 128, 255.
    ASSERT_EQ(s.SetPixel(0, 0, TestColour{0x7FFF, 0x7FFF, 0x4000, 0}.get()), 0);
    {
        BMP_SurfaceEncoder e(&s, Path("one.bmp").c_str());
        ASSERT_EQ(e.StartImage(), 1);
        ASSERT_EQ(e.Write(), 1);
        ASSERT_EQ(e.EndImage(), 1);
        EXPECT_STREQ(e.GetDefaultExtension(), "bmp");
        EXPECT_EQ(e.GetError(), nullptr);
    }
    // Construction with a null name is allowed; the failure shows at StartImage.
    BMP_SurfaceEncoder nameless(&s, nullptr);
    EXPECT_EQ(nameless.StartImage(), 0);
    const Bytes b = ReadFile(Path("one.bmp"));
    // A 14-byte file header and a 40-byte info header make 54, and the 3 pixel bytes are padded to
    // 4 because BMP rows fill whole 32-bit words.
    ASSERT_EQ(b.size(), 58u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(Le32(b, 2), 58u);
    EXPECT_EQ(Le32(b, 10), 54u);
    EXPECT_EQ(Le32(b, 14), 40u);
    EXPECT_EQ(Le32(b, 18), 1u);
    EXPECT_EQ(Le32(b, 22), 1u);
    EXPECT_EQ(b[26] | b[27] << 8, 1);
    EXPECT_EQ(b[28] | b[29] << 8, 24);
    EXPECT_EQ(Le32(b, 34), 4u);
    EXPECT_EQ(Bytes(b.begin() + 54, b.end()), (Bytes{0, 128, 255, 0}));
}

// An in-memory sink whose seek refuses positions past the end, like a stream.
struct MemorySink {
    Bytes data;
    size_t pos = 0;
    bool failWrites = false;
    int opens = 0, closes = 0;
};
// The plugin callbacks are captureless lambdas turned into plain function pointers, so they reach
// the sink through this global or the handle that open returns. It holds one stream at a time and
// is reset before each use.
MemorySink g_sink;

_DATAOUT_PLUGIN_INFO SinkRecord(const char* name) {
    // Zeroed first, so that callbacks and fields not set below are null.
    _DATAOUT_PLUGIN_INFO r = {};
    r.recordType = XGE_DATAOUT_PLUGIN_TYPE;
    r.recordSize = sizeof r;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.open = [](const char* n, void*) -> void* {
        // Returning null declines names that lack the mem: prefix, and opens counts the accepted
        // ones.
        if (std::strncmp(n, "mem:", 4) != 0) return nullptr;
        ++g_sink.opens;
        return &g_sink;
    };
    r.seek = [](void* h, unsigned p, XPS_SEEK_RELATIVE o) -> int {
        auto* s = static_cast<MemorySink*>(h);
        const size_t at = o == XPS_SEEK_BEGIN ? p : o == XPS_SEEK_CURRENT ? s->pos + p : s->data.size() + p;
        // The exact end is a valid position, where appending happens; one byte further is refused
        // and the position stays put.
        if (at > s->data.size()) return 0;
        s->pos = at;
        return 1;
    };
    r.write = [](void* h, unsigned char* b, unsigned n) -> unsigned {
        auto* s = static_cast<MemorySink*>(h);
        // Reporting zero bytes taken is how the sink signals a failed write.
        if (s->failWrites) return 0;
        // Grows the data just as far as needed and never shrinks it: 24 bytes written at 54 into
        // 60 bytes leave 78, while rewriting a header leaves the size alone.
        if (s->pos + n > s->data.size()) s->data.resize(s->pos + n);
        std::memcpy(s->data.data() + s->pos, b, n);
        s->pos += n;
        return n;
    };
    r.position = [](void* h) -> int { return int(static_cast<MemorySink*>(h)->pos); };
    r.close = [](void*) -> int {
        ++g_sink.closes;
        return 1;
    };
    return r;
}

TEST_F(Encoders, BmpBatchesGiveTheSameFileAsOneWrite) {
    GenericRGB_Surface s;
    MakePage(s, 7, 10, XGE_PIXEL_BGR);
    {
        // EndImage is not called on either encoder. Leaving the scope has to finish and close the
        // files before they are read below.
        BMP_SurfaceEncoder whole(&s, Path("whole.bmp").c_str());
        ASSERT_EQ(whole.StartImage(), 1);
        ASSERT_EQ(whole.WriteScanlines(0, 10, 0, -1), 1);
        BMP_SurfaceEncoder bands(&s, Path("bands.bmp").c_str());
        ASSERT_EQ(bands.StartImage(), 1);
        ASSERT_EQ(bands.WriteScanlines(0, 5, 0, 0), 1);
        ASSERT_EQ(bands.WriteScanlines(5, 5, 0, 0), 1);
        // Rows 8 to 12 do not fit a page of 10. The call must fail without writing, since the file
        // is compared with the whole one afterwards.
        EXPECT_EQ(bands.WriteScanlines(8, 5, 0, 0), 0);  // past the last row
    }
    const Bytes whole = ReadFile(Path("whole.bmp"));
    // Seven pixels take 21 bytes, padded to 24 per row.
    EXPECT_EQ(whole.size(), 54u + 24u * 10u);
    EXPECT_EQ(ReadFile(Path("bands.bmp")), whole);
    // The top band lies past the end of a fresh output that cannot seek there:
    // it is extended with zeros first.
    g_sink = MemorySink{};
    _DATAOUT_PLUGIN_INFO rec = SinkRecord("sink");
    ASSERT_EQ(xpsRegisterDataOutputPlugin(&rec), 1);
    RegisterDataOutPlugin();
    {
        BMP_SurfaceEncoder bands(&s, "mem:bands.bmp");
        ASSERT_EQ(bands.StartImage(), 1);
        // BMP rows are stored bottom up, so the top five rows belong at 54 + 5 * 24 = 174, while
        // the output holds no more than the header so far.
        ASSERT_EQ(bands.WriteScanlines(0, 5, 0, 0), 1);
        ASSERT_EQ(bands.WriteScanlines(5, 5, 0, 0), 1);
    }
    EXPECT_EQ(g_sink.data, whole);
    // The destructor closed the plugin handle, and did so once.
    EXPECT_EQ(g_sink.closes, 1);
}

TEST_F(Encoders, JpegSamplingOptionsReachTheFrameHeader) {
    GenericRGB_Surface s;
    MakePage(s, 32, 16, XGE_PIXEL_RGB);
    struct Case {
        int code;
        uint8_t factors;
    };
    // The two leading hex digits of the code are the horizontal and vertical factors of the first
    // component: 0x211111 gives 0x21, twice horizontally and once vertically. Code 0 selects the
    // default, 0x22.
    for (const Case c : {Case{0x111111, 0x11}, Case{0x121111, 0x12}, Case{0x211111, 0x21}, Case{0x221111, 0x22},
                         Case{0, 0x22}}) {
        const std::string name = Path("s.jpg");
        {
            JPEG_SurfaceEncoder e(&s, name.c_str());
            const JPEG_EncoderOptions o = {90, c.code, 0};
            e.SetOptions(&o);
            ASSERT_EQ(e.StartImage(), 1);
            ASSERT_EQ(e.Write(), 1);
            ASSERT_EQ(e.EndImage(), 1);
            EXPECT_EQ(e.EndImage(), 1);  // a second end does nothing
        }
        const Bytes b = ReadFile(name);
        // 0 can stand for "not found" because the search begins at 2, behind the start-of-image
        // marker. FF C0 marks a baseline frame.
        size_t sof = 0;
        for (size_t i = 2; i + 1 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == 0xC0) {
                sof = i;
                break;
            }
        ASSERT_NE(sof, 0u);
        // After the marker come two length bytes, one precision byte and four size bytes, which
        // puts the component count at offset 9. Components follow in three bytes each (id,
        // factors, table), so the factors lie at 11, 14 and 17.
        EXPECT_EQ(b[sof + 9], 3);                // components
        EXPECT_EQ(b[sof + 11], c.factors) << c.code;
        EXPECT_EQ(b[sof + 14], 0x11);
        EXPECT_EQ(b[sof + 17], 0x11);
    }
}

struct CollectingWriter : IStreamWriter {
    Bytes bytes;
    int limit = -1;  // accept at most this many bytes per call
    int Write(const void* buffer, int length) override {
        // With a limit of 100, a call offering 4096 bytes keeps 100 and returns 100, which the
        // encoder must treat as an error. A negative limit accepts everything.
        const int n = limit >= 0 && length > limit ? limit : length;
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + n);
        return n;
    }
};

TEST_F(Encoders, JpegToAStreamWriterAndWriterFailure) {
    GenericRGB_Surface s;
    MakePage(s, 200, 120, XGE_PIXEL_RGB);
    CollectingWriter w;
    JPEG_SurfaceEncoder e(&s, nullptr);
    // The failed start does not spoil the encoder: the same object starts normally once a writer
    // is set.
    EXPECT_EQ(e.StartImage(), 0);  // neither file nor writer
    EXPECT_EQ(e.SetOutputWriter(&w), 1);
    EXPECT_EQ(e.CanWriteToStream(), 1);
    ASSERT_EQ(e.StartImage(), 1);
    ASSERT_EQ(e.Write(), 1);
    ASSERT_EQ(e.EndImage(), 1);
    ASSERT_GT(w.bytes.size(), 4096u);
    EXPECT_EQ(w.bytes[0], 0xFF);
    EXPECT_EQ(w.bytes[1], 0xD8);
    // A JPEG stream ends with the marker FF D9, so this shows that the last buffered bytes reached
    // the writer.
    EXPECT_EQ(w.bytes[w.bytes.size() - 1], 0xD9);
    // A writer that takes less than a whole buffer fails the image.
    CollectingWriter shortWriter;
    shortWriter.limit = 100;
    JPEG_SurfaceEncoder f(&s, nullptr);
    f.SetOutputWriter(&shortWriter);
    // The failure may surface at whichever step first empties the buffer, so the chain is judged
    // as a whole.
    const bool ok = f.StartImage() && f.Write() && f.EndImage();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(f.HasError());
    EXPECT_NE(std::strlen(f.GetError()), 0u);
    // Ending a failed image keeps reporting failure, unlike a repeated end after success, which
    // returns 1.
    EXPECT_EQ(f.EndImage(), 0);
}

TEST_F(Encoders, JpegRefusesSixteenBitPages) {
    GenericRGB_Surface s;
    MakePage(s, 8, 8, XGE_PIXEL_RGB, 16);
    JPEG_SurfaceEncoder e(&s, Path("deep.jpg").c_str());
    EXPECT_EQ(e.StartImage(), 0);
    EXPECT_TRUE(e.HasError());
    // Write after a refused start must fail in an orderly way and not touch an image that was
    // never set up.
    EXPECT_EQ(e.Write(), 0);
}

// The defaults double as the failure result: an unreadable file gives width 0 and no rows, which
// the size checks in the tests reject.
struct PngImage {
    uint32_t width = 0, height = 0;
    int depth = 0, colorType = 0;
    png_uint_32 resX = 0, resY = 0;
    int unit = -1;
    std::vector<Bytes> rows;
};

PngImage ReadPngStream(FILE* f) {
    PngImage img;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so a damaged file ends in a blank image instead
    // of aborting the program.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PngImage{};
    }
    png_init_io(png, f);
    png_read_info(png, info);
    img.width = png_get_image_width(png, info);
    img.height = png_get_image_height(png, info);
    img.depth = png_get_bit_depth(png, info);
    img.colorType = png_get_color_type(png, info);
    png_get_pHYs(png, info, &img.resX, &img.resY, &img.unit);
    // Interlace handling is requested before png_read_update_info, so that png_read_image runs the
    // passes needed and delivers complete rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row size is valid after the update call. The rows get their full size here, before
    // pointers into them are collected.
    img.rows.assign(img.height, Bytes(png_get_rowbytes(png, info)));
    std::vector<png_bytep> ptrs;
    for (auto& r : img.rows) ptrs.push_back(r.data());
    png_read_image(png, ptrs.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return img;
}

PngImage ReadPng(const std::string& name) {
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return PngImage{};
    PngImage img = ReadPngStream(f);
    std::fclose(f);
    return img;
}

TEST_F(Encoders, PngPixelsResolutionInterlaceAndBilevel) {
    GenericRGB_Surface s;
    MakePage(s, 37, 11, XGE_PIXEL_RGB);
    // Changed after the page was allocated, so the page stays 37 by 11 and just the recorded
    // density differs.
    s.SetResolution(300, 300);
    for (int interlace : {0, 1}) {
        const std::string name = Path("p.png");
        {
            PNG_SurfaceEncoder e(&s, name.c_str());
            const PNG_EncoderOptions o = {interlace, 0, 0, nullptr};
            e.SetOptions(&o);
            ASSERT_EQ(e.StartImage(), 1);
            ASSERT_EQ(e.Write(), 1);
            ASSERT_EQ(e.EndImage(), 1);
            EXPECT_STREQ(e.GetDefaultExtension(), ".png");
        }
        const PngImage img = ReadPng(name);
        ASSERT_EQ(img.width, 37u);
        ASSERT_EQ(img.height, 11u);
        EXPECT_EQ(img.depth, 8);
        EXPECT_EQ(img.unit, PNG_RESOLUTION_METER);
        // PNG stores pixels per metre as an integer: 300 / 0.0254 is 11811.02, cut to 11811.
        EXPECT_EQ(img.resX, png_uint_32(300 / 0.0254));
        EXPECT_EQ(img.resY, img.resX);
        for (uint32_t y = 0; y < 11; ++y)
            ASSERT_EQ(std::memcmp(img.rows[y].data(), s.GetSurfacePointer(0, int(y)), 37 * 3), 0) << y;
    }
    // A white page halftones to all bits set (1 is white).
    GenericRGB_Surface white;
    white.SetResolution(96, 96);
    white.SetPixelFormat(XGE_PIXEL_RGB);
    ASSERT_EQ(white.SetDimensions(45, 4), 0);
    ASSERT_EQ(white.AllocateSurface(), 0);
    {
        PNG_SurfaceEncoder e(&white, Path("w.png").c_str());
        const PNG_EncoderOptions o = {0, 1, 0, nullptr};
        e.SetOptions(&o);
        ASSERT_EQ(e.StartImage(), 1);
        ASSERT_EQ(e.Write(), 1);
        ASSERT_EQ(e.EndImage(), 1);
    }
    const PngImage img = ReadPng(Path("w.png"));
    ASSERT_EQ(img.depth, 1);
    EXPECT_EQ(img.colorType, PNG_COLOR_TYPE_GRAY);
    for (const Bytes& r : img.rows) {
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(r[i], 0xFF);
        // 45 pixels fill five bytes and five bits of the sixth. The mask ignores the three padding
        // bits.
        EXPECT_EQ(r[5] & 0xF8, 0xF8);
    }
}

TEST_F(Encoders, PngSixteenBitRowsAreBigEndian) {
    GenericRGB_Surface s;
    MakePage(s, 5, 3, XGE_PIXEL_RGB, 16);
    {
        PNG_SurfaceEncoder e(&s, Path("d.png").c_str());
        ASSERT_EQ(e.StartImage(), 1);
        ASSERT_EQ(e.Write(), 1);
        ASSERT_EQ(e.EndImage(), 1);
    }
    const PngImage img = ReadPng(Path("d.png"));
    ASSERT_EQ(img.depth, 16);
    for (uint32_t y = 0; y < 3; ++y) {
        const uint8_t* row = s.GetSurfacePointer(0, int(y));
        for (int i = 0; i < 15; ++i) {
            uint16_t v;
            // Copies the sample in the machine's own byte order without assuming that the row is
            // aligned for 16-bit access. The file side is assembled high byte first, so the
            // comparison holds on either kind of machine.
            std::memcpy(&v, row + 2 * i, 2);
            ASSERT_EQ(img.rows[y][2 * i] << 8 | img.rows[y][2 * i + 1], v) << y << "," << i;
        }
    }
}

TEST_F(Encoders, PngThroughAPluginAndAPluginThatRefusesWrites) {
    g_sink = MemorySink{};
    _DATAOUT_PLUGIN_INFO rec = SinkRecord("sink");
    ASSERT_EQ(xpsRegisterDataOutputPlugin(&rec), 1);
    RegisterDataOutPlugin();
    GenericRGB_Surface s;
    MakePage(s, 9, 9, XGE_PIXEL_RGB);
    s.SetOutputFormat(XGE_OUTPUT_PNG, nullptr);
    // Here the surface drives the encoder itself, and the prefix routes its output to the sink.
    s.SetOutputName("mem:page.png");
    ASSERT_EQ(s.StartPage(), 0);
    ASSERT_EQ(s.OutputSurface(), 0);
    ASSERT_EQ(s.EndPage(), 0);
    ASSERT_EQ(s.EndDocument(), 0);
    EXPECT_EQ(g_sink.opens, 1);
    EXPECT_EQ(g_sink.closes, 1);
    ASSERT_GT(g_sink.data.size(), 8u);
    EXPECT_EQ(std::memcmp(g_sink.data.data(), "\x89PNG\r\n\x1a\n", 8), 0);

    g_sink = MemorySink{};
    g_sink.failWrites = true;
    GenericRGB_Surface f;
    MakePage(f, 9, 9, XGE_PIXEL_RGB);
    f.SetOutputFormat(XGE_OUTPUT_PNG, nullptr);
    f.SetOutputName("mem:fail.png");
    // Starting the page succeeds even though the sink refuses writes; the error is reported by
    // OutputSurface.
    ASSERT_EQ(f.StartPage(), 0);
    EXPECT_EQ(f.OutputSurface(), 1);
    // Closing the document still succeeds after the failed page, and the handle must be closed
    // once, not leaked or closed twice.
    EXPECT_EQ(f.EndDocument(), 0);
    EXPECT_EQ(g_sink.closes, 1);
}

TEST_F(Encoders, TiffPagesDirectoriesAndBilevel) {
    const std::string name = Path("doc.tif");
    GenericRGB_Surface s(name.c_str());
    s.SetOutputFormat(XGE_OUTPUT_TIFF, nullptr);
    s.SetResolution(150, 150);
    for (int page = 0; page < 3; ++page) {
        ASSERT_EQ(s.SetDimensions(40, 30), 0);
        ASSERT_EQ(s.AllocateSurface(), 0);
        ASSERT_EQ(s.StartPage(), 0);
        // Draws five black pixels on the row with the page's own number, so each directory can be
        // told apart.
        ASSERT_EQ(s.SetScanline(0, page, 5, TestColour{0x7FFF, 0, 0, 0}.get(), 1), 0);
        ASSERT_EQ(s.OutputSurface(), 0);
        ASSERT_EQ(s.EndPage(), 0);
    }
    ASSERT_EQ(s.EndDocument(), 0);
    TIFF* t = TIFFOpen(name.c_str(), "r");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(t), 3);
    for (int d = 0; d < 3; ++d) {
        ASSERT_EQ(TIFFSetDirectory(t, uint16_t(d)), 1);
        // Zero starting values make a missing tag fail the checks below.
        uint32_t type = 0, width = 0;
        uint16_t compression = 0, spp = 0;
        float xres = 0;
        TIFFGetField(t, TIFFTAG_SUBFILETYPE, &type);
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
        EXPECT_EQ(type, uint32_t(FILETYPE_PAGE));
        // 40 units at 150 dpi are 62.5 pixels, cut to 62.
        EXPECT_EQ(width, 62u);
        // No options were given, so this is the default compression.
        EXPECT_EQ(compression, COMPRESSION_LZW);
        EXPECT_EQ(spp, 3);
        EXPECT_EQ(xres, 150.f);
        Bytes row(size_t(TIFFScanlineSize(t)));
        // Compressed rows are read in order from the top, since LZW data cannot be entered in the
        // middle. The loop leaves row d, the one with the black run, in the buffer.
        for (uint32_t y = 0; y <= uint32_t(d); ++y) ASSERT_EQ(TIFFReadScanline(t, row.data(), y, 0), 1);
        EXPECT_EQ(Bytes(row.begin(), row.begin() + 6), (Bytes{0, 0, 0, 0, 0, 0}));
        // Byte 15 is the first byte of the sixth pixel, just past the black run, so it must still
        // be white.
        EXPECT_EQ(row[15], 255);
    }
    // Passes when the file is big-endian, whatever the machine's own order.
    EXPECT_FALSE(TIFFIsBigEndian(t) == 0);
    TIFFClose(t);

    // A white page in each CCITT compression: all bits clear (1 is black).
    GenericRGB_Surface white;
    MakePage(white, 70, 6, XGE_PIXEL_RGB);
    // Wipes the pattern drawn by MakePage back to white.
    white.ResetSurface();
    for (int compression : {2, 3, 4}) {
        const std::string bilevel = Path("bw.tif");
        {
            TIFF_SurfaceEncoder e(&white, bilevel.c_str());
            const TIFF_EncoderOptions o = {compression, 0, nullptr};
            e.SetOptions(&o);
            ASSERT_EQ(e.StartImage(), 1);
            ASSERT_EQ(e.Write(), 1);
            ASSERT_EQ(e.EndImage(), 1);
        }
        TIFF* b = TIFFOpen(bilevel.c_str(), "r");
        ASSERT_NE(b, nullptr);
        // PHOTOMETRIC_MINISWHITE is 0, so starting from 9 keeps a missing tag from passing as the
        // right answer.
        uint16_t bps = 0, photometric = 9;
        TIFFGetField(b, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetField(b, TIFFTAG_PHOTOMETRIC, &photometric);
        EXPECT_EQ(bps, 1);
        EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
        Bytes row(size_t(TIFFScanlineSize(b)));
        for (uint32_t y = 0; y < 6; ++y) {
            ASSERT_EQ(TIFFReadScanline(b, row.data(), y, 0), 1) << compression;
            // 70 pixels take nine bytes. The last is partly padding and is left out of the check.
            for (size_t i = 0; i < 8; ++i) EXPECT_EQ(row[i], 0) << compression;
        }
        TIFFClose(b);
    }
}

// Every format reports an output it cannot create as failure.
TEST_F(Encoders, UnwritableFolderFailsEveryFormat) {
    for (int kind : {XGE_OUTPUT_BMP, XGE_OUTPUT_TIFF, XGE_OUTPUT_JPEG, XGE_OUTPUT_PNG}) {
        GenericRGB_Surface s;
        s.SetOutputFormat(kind, nullptr);
        s.SetOutputName("/nonexistent-folder/page.out");
        s.SetResolution(96, 96);
        ASSERT_EQ(s.SetDimensions(8, 8), 0);
        ASSERT_EQ(s.AllocateSurface(), 0);
        ASSERT_EQ(s.StartPage(), 0) << kind;
        // The missing folder shows up when the page is written, not at StartPage, and EndDocument
        // still succeeds afterwards.
        EXPECT_EQ(s.OutputSurface(), 1) << kind;
        EXPECT_EQ(s.EndDocument(), 0) << kind;
    }
}

// Write errors after a successful start are reported too.
TEST_F(Encoders, FullDeviceFailsJpegAndTiff) {
    // On Linux this device opens normally and then fails writes as if the disk were full, which
    // exercises errors that come after a successful open.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    GenericRGB_Surface s;
    MakePage(s, 300, 200, XGE_PIXEL_RGB);
    {
        JPEG_SurfaceEncoder e(&s, "/dev/full");
        // Buffering decides which step notices the error, so a failure in any of the three is
        // accepted.
        EXPECT_FALSE(e.StartImage() && e.Write() && e.EndImage());
    }
    {
        TIFF_SurfaceEncoder e(&s, "/dev/full");
        EXPECT_FALSE(e.StartImage() && e.Write() && e.EndImage());
    }
}

TEST(EncoderBase, Capabilities) {
    // The capability queries work on an unallocated surface and with null file names; the encoders
    // need neither until StartImage.
    GenericRGB_Surface s;
    BMP_SurfaceEncoder bmp(&s, nullptr);
    TIFF_SurfaceEncoder tif(&s, nullptr);
    EXPECT_EQ(bmp.IsColorSupported(0, 3, 8), 1);
    // The last argument is the depth in bits: BMP takes 8 but not 16.
    EXPECT_EQ(bmp.IsColorSupported(0, 3, 16), 0);
    EXPECT_EQ(bmp.SupportsMultiImage(), 0);
    EXPECT_EQ(tif.SupportsMultiImage(), 1);
    EXPECT_EQ(tif.IsColorSupported(0, 3, 4), 1);
    EXPECT_EQ(tif.IsColorSupported(1, 3, 8), 0);
    EXPECT_STREQ(tif.GetDefaultExtension(), "tif");
    EXPECT_EQ(tif.StartImage(), 0);
}

}  // namespace

namespace {

// 16-bit TIFF rows go out in the file's byte order without touching the page.
TEST_F(Encoders, SixteenBitTiffKeepsThePageAndItsValues) {
    GenericRGB_Surface s;
    MakePage(s, 6, 4, XGE_PIXEL_RGB, 16);
    // A copy taken before encoding, so that swapping bytes in place inside the page buffer would
    // be caught afterwards.
    const Bytes before(s.GetSurfacePointer(), s.GetSurfacePointer() + s.m_stride * s.m_rows);
    const std::string name = Path("deep.tif");
    {
        TIFF_SurfaceEncoder e(&s, name.c_str());
        ASSERT_EQ(e.StartImage(), 1);
        ASSERT_EQ(e.Write(), 1);
        ASSERT_EQ(e.EndImage(), 1);
    }
    EXPECT_TRUE(Bytes(s.GetSurfacePointer(), s.GetSurfacePointer() + s.m_stride * s.m_rows) == before);
    TIFF* t = TIFFOpen(name.c_str(), "r");
    ASSERT_NE(t, nullptr);
    Bytes row(size_t(TIFFScanlineSize(t)));
    // Six pixels of three 16-bit samples make 36 bytes. The stride must equal that for the
    // whole-row comparison to hold no padding.
    ASSERT_EQ(row.size(), size_t(s.m_stride));
    for (uint32_t y = 0; y < s.m_rows; ++y) {
        ASSERT_EQ(TIFFReadScanline(t, row.data(), y, 0), 1);
        // libtiff converts samples back to the machine's order while reading, so the rows can be
        // compared directly with the page's bytes.
        EXPECT_EQ(std::memcmp(row.data(), before.data() + y * s.m_stride, row.size()), 0) << y;
    }
    TIFFClose(t);
}

}  // namespace
