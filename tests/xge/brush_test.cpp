// Tiled brushes: the brush clip, the lattice with its flip table, visual and
// image render brushes, image trimming and the engine's routes for them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "brush/XGE_Brush.h"
#include "engine/XGE.h"
#include "image_writers.h"
#include "render/XGE_RenderImageBrush.h"
#include "render/XGE_RenderTiledBrush.h"
#include "scan/XGE_Fixed.h"
#include "surface/RAW_Surface.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Page {
    explicit Page(int w = 64, int h = 64) : surface(w, h, 8, 4, 0) {
        data.antiAlias = false;
        engine = new XGE(&data, float(w), float(h), nullptr, &surface, 4, 8);
    }
    ~Page() { delete engine; }
    const uint8_t* Px(int x, int y) { return surface.GetSurfacePointer(x, y); }
    // A path over the rectangle with the brush as fill (and the mask, when given).
    void FillRect(const XGE_Brush& fill, float x, float y, float w, float h,
                  const XGE_Brush* mask = nullptr) {
        XGE& e = *engine;
        e.StartPath();
        e.SetFillBrush(&fill);
        if (mask) e.SetOpacityBrush(mask);
        e.StartPathData();
        e.MoveTo(x, y);
        e.LineTo(x + w, y);
        e.LineTo(x + w, y + h);
        e.LineTo(x, y + h);
        e.ClosePath();
        e.EndPathData();
        e.EndPath();
    }
    int Painted() {
        int n = 0;
        for (uint32_t y = 0; y < surface.m_rows; ++y)
            for (uint32_t x = 0; x < surface.m_width; ++x) n += Px(int(x), int(y))[0] != 0;
        return n;
    }
    RAW_Surface surface;
    XGE_InstanceState data;
    XGE* engine;
};

// An opaque 4-channel surface whose pixel (x, y) is colour(x, y) (R, G, B).
template <typename F>
RAW_Surface* Tile(int w, int h, F colour) {
    auto* s = new RAW_Surface(w, h, 8, 4, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = s->GetSurfacePointer(x, y);
            const uint32_t c = colour(x, y);
            p[0] = 255, p[1] = uint8_t(c >> 16), p[2] = uint8_t(c >> 8), p[3] = uint8_t(c);
        }
    }
    return s;
}

uint32_t Rgb(const uint8_t* p) { return uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A file the image decoders read, removed with the object.
struct ImageFile {
    ImageFile(const std::string& name, const test_images::Bytes& bytes) : path(testing::TempDir() + name) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    ~ImageFile() { std::remove(path.c_str()); }
    std::string path;
};

// An RGBA PNG of w x h: red on the left half, blue on the right, alpha 255
// (or `alpha` on the right half).
ImageFile Png(const std::string& name, uint32_t w, uint32_t h, uint8_t alpha = 255) {
    test_images::Bytes rows;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const bool left = x < w / 2;
            rows.insert(rows.end(),
                        {uint8_t(left ? 255 : 0), 0, uint8_t(left ? 0 : 255), left ? uint8_t(255) : alpha});
        }
    return ImageFile(name, test_images::MakePng(w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8, rows));
}

// An image brush model of the URI (the brush keeps its own copy).
struct ImageModel : XGE_ImageBrush {
    ImageModel(const std::string& uri, _XGE_RECT_REAL box, _XGE_RECT_REAL port, _XGE_IMAGE_TILE mode)
        : XGE_ImageBrush(uri.c_str()) {
        viewbox = box;
        viewport = port;
        tileMode = mode;
    }
};

TEST(BrushClip, TiledTilesSnapToWholePixels) {
    struct Case {
        _XGE_IMAGE_TILE mode;
        double width;  // of row 2, in pixels
    };
    for (const Case c : {Case{XGE_TILE_TILE, 11.0}, Case{XGE_TILE_NONE, 10.4}}) {
        XGE_RenderTiledBrush b(XGE_BRUSH_SURFACE, {});
        b.tileMode = c.mode;
        std::vector<_XGE_RENDER_BRUSH_CLIP_ROW> rows(8, _XGE_RENDER_BRUSH_CLIP_ROW{0, 0, 0});
        _XGE_RENDER_BRUSH_CLIP clip{rows.data(), 0, 0};
        _XGE_POINT_REAL origin;
        ASSERT_EQ(b.InitClipStruct(&clip, 0, XGE_IDENTITY_MATRIX, 5, {10.4f, 5}, &origin, 0), 1);
        EXPECT_NEAR((rows[2].right - rows[2].left) / 65536.0, c.width, 1e-3) << c.mode;
        for (int y = 5; y < 8; ++y) EXPECT_EQ(rows[size_t(y)].set, 0) << "row past the tile written: " << y;
        EXPECT_EQ(rows[4].set, 1);
    }
    XGE_RenderTiledBrush flat(XGE_BRUSH_SURFACE, {});
    _XGE_RENDER_BRUSH_CLIP_ROW row{0, 0, 0};
    _XGE_RENDER_BRUSH_CLIP clip{&row, 0, 0};
    const _XGE_MATRIX_REAL line = {1, 1, 1, 1, 0, 0};  // maps the rectangle onto a line
    EXPECT_EQ(flat.InitClipStruct(&clip, 0, line, 1, {4, 4}, nullptr, 0), 0);
}

TEST(SurfaceBrush, FlipXYShowsTheFourOrientations) {
    const uint32_t colours[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};  // (0,0) (1,0) (0,1) (1,1)
    auto at = [&](int x, int y) { return colours[y * 2 + x]; };
    XGE_SurfaceBrush b(Tile(2, 2, at), Tile(2, 2, [&](int x, int y) { return at(1 - x, y); }),
                       Tile(2, 2, [&](int x, int y) { return at(x, 1 - y); }));
    b.tileMode = XGE_TILE_FLIPXY;
    b.viewbox = b.viewport = {0, 0, 2, 2};
    Page page(8, 8);
    page.FillRect(b, 0, 0, 8, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const int bx = x % 4, by = y % 4;
            const int tx = bx < 2 ? bx : 3 - bx, ty = by < 2 ? by : 3 - by;
            EXPECT_EQ(Rgb(page.Px(x, y)), at(tx, ty)) << x << "," << y;
        }
    }
    EXPECT_EQ(b.content, nullptr);  // taken over by the render brush
}

TEST(SurfaceBrush, RotatedTileUnderNonePaintsOnlyTheSquare) {
    const float c = std::cos(float(M_PI) / 4), s = std::sin(float(M_PI) / 4);
    const int side = int(std::ceil(20 * std::sqrt(2.0)));
    XGE_SurfaceBrush b(Tile(side, side, [](int, int) { return 0xff0000u; }), nullptr, nullptr);
    b.transform = {c, s, -s, c, 32, 4};  // the square's corner (0, 0) goes to (32, 4)
    b.viewbox = b.viewport = {0, 0, 20, 20};
    b.tileOrigin = {float(side) / 2, 0};  // the tile's box starts half its width left of that corner
    Page page;
    page.FillRect(b, 0, 0, 64, 64);
    EXPECT_EQ(Rgb(page.Px(32, 20)), 0xff0000u);  // inside the rotated square
    EXPECT_EQ(page.Px(20, 6)[0], 0);             // corners of the box stay unpainted
    EXPECT_EQ(page.Px(44, 6)[0], 0);
    EXPECT_EQ(page.Px(20, 30)[0], 0);
    EXPECT_NEAR(page.Painted(), 400, 40);
}

// A visual brush as stroke, with opacity, and as a canvas mask.
TEST(SurfaceBrush, StrokeOpacityAndCanvasMask) {
    auto solid = [](uint32_t c) { return Tile(8, 8, [c](int, int) { return c; }); };
    {
        XGE_SurfaceBrush b(solid(0xff0000), nullptr, nullptr);
        b.tileMode = XGE_TILE_TILE;
        b.viewbox = b.viewport = {0, 0, 8, 8};
        b.opacity = 0.5f;
        Page page;
        XGE& e = *page.engine;
        e.StartPath();
        e.SetStrokeBrush(&b);
        e.SetStrokeThickness(6);
        e.StartPathData();
        e.MoveTo(10, 10);
        e.LineTo(50, 10);
        e.LineTo(50, 50);
        e.LineTo(10, 50);
        e.ClosePath();
        e.EndPathData();
        e.EndPath();
        EXPECT_NEAR(page.Px(30, 10)[0], 128, 2);  // on the stroke, at half opacity
        EXPECT_EQ(Rgb(page.Px(30, 10)), 0xff0000u);
        EXPECT_EQ(page.Px(30, 30)[0], 0);  // inside the outline
        EXPECT_EQ(page.Px(30, 2)[0], 0);
    }
    {
        // The mask's tile is opaque on its left half: the canvas shows there only.
        XGE_SurfaceBrush mask(Tile(64, 64, [](int, int) { return 0u; }), nullptr, nullptr);
        for (int y = 0; y < 64; ++y)
            for (int x = 32; x < 64; ++x) mask.content->GetSurfacePointer(x, y)[0] = 0;
        mask.viewbox = mask.viewport = {0, 0, 64, 64};
        Page page;
        XGE& e = *page.engine;
        e.StartCanvas();
        e.SetOpacityBrush(&mask);
        page.FillRect(XGE_SolidBrush(0xff2040d0u), 0, 0, 64, 64);
        e.EndCanvas();
        EXPECT_EQ(page.Px(10, 30)[0], 255);
        EXPECT_EQ(page.Px(50, 30)[0], 0);
    }
}

TEST(ImageBrush, ViewboxHalvingAndDecodeResolution) {
    XGE_ImageBrush model("x.png");
    model.viewbox = {0, 0, 70000, 70000};
    model.viewport = {0, 0, 700, 700};
    XGE_RenderImageBrush b(&model, {});
    EXPECT_EQ(b.viewboxShift, 2u);
    EXPECT_EQ(b.viewbox.right, fixed_from_real(17500));
    // The halved viewbox still selects the whole of a 100 x 100 image at 96
    // dpi as 1/700 of the viewport: about one device pixel, not four.
    const ImageFile img = Png("halved.png", 100, 100);
    ImageModel m(img.path, {0, 0, 70000, 70000}, {0, 0, 700, 700}, XGE_TILE_NONE);
    Page page(16, 16);
    page.FillRect(m, 0, 0, 16, 16);
    EXPECT_GT(page.Px(0, 0)[0], 0);
    EXPECT_LE(page.Painted(), 4);
}

TEST(ImageBrush, TileSizesAndTheScratchSurface) {
    const ImageFile img = Png("tiles.png", 100, 50, 128);
    struct Case {
        const char* what;
        _XGE_RECT_REAL viewbox, viewport;
        _XGE_IMAGE_TILE mode;
        uint8_t mask;
        int w, h, channels;
    };
    const Case cases[] = {
        {"viewport twice the image", {0, 0, 100, 50}, {0, 0, 200, 100}, XGE_TILE_NONE, 0, 200, 100, 4},
        {"viewbox twice the image, tiled", {0, 0, 200, 100}, {0, 0, 200, 100}, XGE_TILE_TILE, 0, 200, 100, 4},
        {"opacity mask", {0, 0, 100, 50}, {0, 0, 100, 50}, XGE_TILE_NONE, 1, 100, 50, 1},
    };
    for (const Case& c : cases) {
        ImageModel model(img.path, c.viewbox, c.viewport, c.mode);
        XGE_RenderImageBrush b(&model, {});
        b.opacityMask = c.mask;
        b.InitImage();
        ASSERT_NE(b.tile, nullptr) << c.what;
        EXPECT_EQ(int(b.tile->m_width), c.w) << c.what;
        EXPECT_EQ(int(b.tile->m_rows), c.h) << c.what;
        EXPECT_EQ(int(b.tile->m_channels), c.channels) << c.what;
        EXPECT_EQ(b.decoder, nullptr) << c.what;
    }
    // Through the scratch surface: the image fills the top-left quarter only.
    ImageModel model(img.path, {0, 0, 200, 100}, {0, 0, 200, 100}, XGE_TILE_TILE);
    XGE_RenderImageBrush b(&model, {});
    b.InitImage();
    ASSERT_NE(b.tile, nullptr);
    const uint8_t* inside = b.tile->GetSurfacePointer(10, 10);
    EXPECT_EQ(inside[0], 255);
    EXPECT_GT(inside[1], 200);  // red half of the image
    EXPECT_EQ(b.tile->GetSurfacePointer(150, 80)[0], 0);
    EXPECT_EQ(b.tile->GetSurfacePointer(120, 10)[0], 0);
}

TEST(Engine, SingleCoveringTileSwitchesToNone) {
    XGE_RenderTiledBrush b(XGE_BRUSH_IMAGE, {});
    b.tileMode = XGE_TILE_TILE;
    b.viewport = XGE_FixedRect({0, 0, 100, 100});
    b.viewbox = XGE_FixedRect({0, 0, 50, 50});
    Page page(128, 128);
    int l = 10, t = 10, r = 50, bo = 50;
    page.engine->OptimizeImageTileBrush(&b, &l, &t, &r, &bo);
    EXPECT_EQ(b.tileMode, XGE_TILE_NONE);
    EXPECT_EQ(b.oldTileMode, XGE_TILE_TILE);
    // Viewport and viewbox were cropped together to the painted part.
    EXPECT_NEAR(real_from_fixed(b.viewport.left), 10, 0.6);
    EXPECT_NEAR(real_from_fixed(b.viewport.right), 40, 1.1);
    EXPECT_NEAR(real_from_fixed(b.viewbox.left), 5, 0.3);
    EXPECT_NEAR(real_from_fixed(b.viewbox.right), 20, 0.6);

    XGE_RenderTiledBrush straddled(XGE_BRUSH_IMAGE, {});
    straddled.tileMode = XGE_TILE_FLIPX;
    straddled.viewport = XGE_FixedRect({0, 0, 30, 30});
    straddled.viewbox = XGE_FixedRect({0, 0, 30, 30});
    page.engine->OptimizeImageTileBrush(&straddled, &l, &t, &r, &bo);
    EXPECT_EQ(straddled.tileMode, XGE_TILE_FLIPX);
    EXPECT_EQ(straddled.viewport.right, fixed_from_real(30));
}

TEST(Engine, ImageMasks) {
    const ImageFile img = Png("mask.png", 16, 16, 0);  // left half opaque, right half transparent
    const XGE_SolidBrush green(0xff00ff00u);
    {
        // Under None with the viewport outside the clip: nothing.
        ImageModel mask(img.path, {0, 0, 16, 16}, {500, 500, 10, 10}, XGE_TILE_NONE);
        Page page;
        page.FillRect(green, 0, 0, 64, 64, &mask);
        EXPECT_EQ(page.Painted(), 0);
    }
    {
        // A mask over the left half of the page keeps the fill there only.
        ImageModel mask(img.path, {0, 0, 16, 16}, {0, 0, 64, 64}, XGE_TILE_NONE);
        Page page;
        page.FillRect(green, 0, 0, 64, 64, &mask);
        EXPECT_EQ(page.Px(8, 30)[0], 255);
        EXPECT_EQ(page.Px(8, 30)[2], 255);
        EXPECT_EQ(page.Px(56, 30)[0], 0);
    }
}

// Values from markup that would ask for unbounded work or memory paint a sound
// picture or nothing, quickly.
TEST(Engine, HostileBrushGeometry) {
    const ImageFile img = Png("hostile.png", 8, 8);
    struct Case {
        const char* what;
        _XGE_RECT_REAL viewbox, viewport;
        _XGE_IMAGE_TILE mode;
        _XGE_MATRIX_REAL transform;
        int paints;  // 1 yes, 0 no, -1 either (16.16 saturates such sizes)
    };
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    const Case cases[] = {
        {"1e-4 viewport, tiled", {0, 0, 8, 8}, {0, 0, 1e-4f, 1e-4f}, XGE_TILE_TILE, XGE_IDENTITY_MATRIX, 1},
        {"1e6-unit rotated viewport",
         {0, 0, 8, 8},
         {-5e5f, -5e5f, 1e6f, 1e6f},
         XGE_TILE_NONE,
         {c, s, -s, c, 0, 0},
         -1},
        {"1e6-unit rotated viewport, tiled",
         {0, 0, 8, 8},
         {-5e5f, -5e5f, 1e6f, 1e6f},
         XGE_TILE_TILE,
         {c, s, -s, c, 0, 0},
         -1},
        {"20000-unit rotated viewport",
         {0, 0, 8, 8},
         {-1e4f, -1e4f, 2e4f, 2e4f},
         XGE_TILE_NONE,
         {c, s, -s, c, 0, 0},
         1},
        {"infinite viewbox", {0, 0, kInf, 8}, {0, 0, 64, 64}, XGE_TILE_TILE, XGE_IDENTITY_MATRIX, 0},
        {"NaN viewport", {0, 0, 8, 8}, {0, 0, NAN, 8}, XGE_TILE_TILE, XGE_IDENTITY_MATRIX, 0},
        {"negative viewport", {0, 0, 8, 8}, {0, 0, -8, 8}, XGE_TILE_NONE, XGE_IDENTITY_MATRIX, 0},
        {"1e38 viewport", {0, 0, 8, 8}, {0, 0, 1e38f, 1e38f}, XGE_TILE_FLIPXY, XGE_IDENTITY_MATRIX, -1},
        {"singular transform", {0, 0, 8, 8}, {0, 0, 16, 16}, XGE_TILE_TILE, {1, 1, 1, 1, 0, 0}, 0},
        {"viewbox off the image", {100, 100, 8, 8}, {0, 0, 16, 16}, XGE_TILE_TILE, XGE_IDENTITY_MATRIX, 0},
    };
    for (const Case& k : cases) {
        ImageModel b(img.path, k.viewbox, k.viewport, k.mode);
        b.transform = k.transform;
        Page page;
        page.FillRect(b, 0, 0, 64, 64);
        if (k.paints >= 0) {
            EXPECT_EQ(page.Painted() > 0, k.paints == 1) << k.what;
        }
    }
}

TEST(ImageBrush, UndecodableImagesPaintNothing) {
    const ImageFile truncated("truncated.png", [] {
        test_images::Bytes b =
            test_images::MakePng(8, 8, PNG_COLOR_TYPE_RGB, 8, test_images::Bytes(8 * 8 * 3, 7));
        b.resize(b.size() / 2);
        return b;
    }());
    const ImageFile garbage("garbage.png", test_images::Bytes(100, 0x5a));
    for (const std::string& uri :
         {truncated.path, garbage.path, std::string(), testing::TempDir() + "missing.png"}) {
        ImageModel b(uri, {0, 0, 8, 8}, {0, 0, 64, 64}, XGE_TILE_TILE);
        Page page;
        page.FillRect(b, 0, 0, 64, 64);
        EXPECT_EQ(page.Painted(), 0) << uri;
    }
}

}  // namespace
