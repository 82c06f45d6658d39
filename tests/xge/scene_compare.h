#pragma once
// Scene renderings compared with mutool draw of their XPS twins.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "scene_driver.h"
#include "support/support.h"

namespace scene {

using support::ReadText;

// Reads a binary PPM (P6, maxval 255).
inline bool ReadPpm(const std::string& path, Rgb* img) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int maxval;
    if (!(f >> magic >> img->width >> img->height >> maxval) || magic != "P6" || maxval != 255) return false;
    f.get();
    img->pixels.resize(static_cast<size_t>(img->width) * img->height * 3);
    f.read(reinterpret_cast<char*>(img->pixels.data()), static_cast<std::streamsize>(img->pixels.size()));
    return bool(f);
}

// PSNR over the common area of both images.
inline double Psnr(const Rgb& a, const Rgb& b) {
    const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
    double se = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) {
            const double d =
                double(a.pixels[size_t(y) * a.width * 3 + x]) - b.pixels[size_t(y) * b.width * 3 + x];
            se += d * d;
        }
    const double mse = se / (double(w) * h * 3);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

inline void WritePpm(const std::string& path, const Rgb& img) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << img.width << " " << img.height << "\n255\n";
    f.write(reinterpret_cast<const char*>(img.pixels.data()),
            static_cast<std::streamsize>(img.pixels.size()));
}

// Ours and mutool's rendering of DIR/NAME.scene and DIR/NAME.xps at a
// resolution: their PSNR, -1 when ours fails, -2 when the peer's does.
// XGE_PEER_DUMP names a folder that receives both pictures.
inline double ComparePeer(const std::string& dir, const std::string& name, int dpi, Rgb* ours, Rgb* peer) {
    if (!Render(ReadText(dir + "/" + name + ".scene"), float(dpi), true, ours)) return -1;
    const std::string ppm = dir + "/" + name + "_" + std::to_string(dpi) + ".ppm";
    const std::string cmd = "mutool draw -q -r " + std::to_string(dpi) + " -o '" + ppm + "' '" + dir + "/" +
                            name + ".xps' 1 2>/dev/null";
    if (support::Run(cmd) != 0 || !ReadPpm(ppm, peer)) return -2;
    if (const char* dump = std::getenv("XGE_PEER_DUMP")) {
        WritePpm(std::string(dump) + "/" + name + "_" + std::to_string(dpi) + "_ours.ppm", *ours);
        WritePpm(std::string(dump) + "/" + name + "_" + std::to_string(dpi) + "_peer.ppm", *peer);
    }
    return Psnr(*ours, *peer);
}

}  // namespace scene
