// Image- and visual-brush scenes against mutool draw of their XPS twins, whose
// images are package parts: a PNG with alpha, a JPEG from cjpeg and a TIFF
// from tiffcp. The scene driver draws visual content with a second engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "scene_compare.h"
#include "support/support.h"

namespace {

TEST(BrushPeer, ImageAndVisualBrushScenesMatchMutool) {
    support::TempDir folder("xge_brush_scenes");
    if (std::getenv("XGE_PEER_KEEP")) folder.Keep();
    const std::string dir = folder.path();
    const char* root = std::getenv("PROJECT_SOURCE_DIR");
    const std::string cmd =
        "/usr/bin/python3 '" + std::string(root ? root : ".") + "/tests/xge/brush_scenes.py' " + dir;
    ASSERT_EQ(support::Run(cmd), 0);
    // Tiles resampled with the periodic edge rule (Tile and FlipX rows, Tile
    // columns) blend their first row or column with the opposite edge, where
    // the peer cuts the image sharply; scenes made of such tiles keep 27 dB.
    // Visual tiles are stretched to whole pixels and drawn at whole-pixel
    // origins, as the page parser makes them; against the peer's sub-pixel
    // lattice their hard edges move by up to half a pixel.
    struct Case {
        const char* name;
        double minimum;
    };
    for (const Case c : {Case{"image_modes", 27}, Case{"image_rotated", 27}, Case{"image_viewbox", 30},
                         Case{"image_mask", 30}, Case{"visual_modes", 22}, Case{"visual_mask", 19}}) {
        for (int dpi : {96, 300}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpi));
            scene::Rgb ours, peer;
            const double psnr = scene::ComparePeer(dir, c.name, dpi, &ours, &peer);
            EXPECT_GE(psnr, c.minimum);
            RecordProperty(std::string(c.name) + "_" + std::to_string(dpi), std::to_string(psnr));
        }
    }
}

}  // namespace
