// Renders a line-based scene with the engine and writes it as PNG.
// Usage: xge_scene SCENE DPI OUT.png [aliased]
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "scene_driver.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SCENE DPI OUT.png [aliased]\n", argv[0]);
        return 2;
    }
    std::ifstream f(argv[1], std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(f)), {});
    const float dpi = std::strtof(argv[2], nullptr);
    if (!(dpi >= 1 && dpi <= 2400)) {
        std::fprintf(stderr, "bad resolution %s\n", argv[2]);
        return 2;
    }
    scene::Rgb img;
    if (!scene::Render(text, dpi, argc < 5 || std::string(argv[4]) != "aliased", &img)) {
        std::fprintf(stderr, "cannot render %s\n", argv[1]);
        return 1;
    }
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = static_cast<png_uint_32>(img.width);
    out.height = static_cast<png_uint_32>(img.height);
    out.format = PNG_FORMAT_RGB;
    out.flags = PNG_IMAGE_FLAG_FAST;  // pages are read back by the tests, not kept
    if (!png_image_write_to_file(&out, argv[3], 0, img.pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[3], out.message);
        return 1;
    }
    return 0;
}
