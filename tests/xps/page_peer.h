#pragma once
// Pages of generated XPS packages drawn by mutool draw, for the xps peer tests.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "peer_shell.h"
#include "xge/scene_compare.h"

namespace peerpage {

// A file of the source tree.
inline std::string Source(const std::string& rel) {
    const char* root = std::getenv("PROJECT_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + rel;
}

// The first page part of dir/name.xps.
inline std::string PagePart(const std::string& dir, const std::string& name) {
    return peer::Shell("unzip -p '" + dir + "/" + name + ".xps' Documents/1/Pages/1.fpage");
}

inline bool Mutool(const std::string& dir, const std::string& name, int dpi, scene::Rgb* img) {
    const std::string ppm = dir + "/" + name + "_" + std::to_string(dpi) + ".ppm";
    bool ok = false;
    peer::Shell("mutool draw -q -r " + std::to_string(dpi) + " -o '" + ppm + "' '" + dir + "/" + name +
                    ".xps' 1 2>/dev/null",
                &ok);
    return ok && scene::ReadPpm(ppm, img);
}

// Both renderings into $XPS_PEER_DUMP when it is set.
inline void Dump(const std::string& name, const scene::Rgb& ours, const scene::Rgb& peer) {
    if (const char* dump = std::getenv("XPS_PEER_DUMP")) {
        scene::WritePpm(std::string(dump) + "/" + name + "_ours.ppm", ours);
        scene::WritePpm(std::string(dump) + "/" + name + "_peer.ppm", peer);
    }
}

// A Gaussian blur of one pixel (radius 3), rows then columns, edges clamped.
inline scene::Rgb Blur(const scene::Rgb& in) {
    static const double k[7] = {0.00443, 0.05400, 0.24203, 0.39894, 0.24203, 0.05400, 0.00443};
    scene::Rgb tmp = in, out = in;
    auto at = [](const scene::Rgb& img, int x, int y, int c) {
        x = std::clamp(x, 0, img.width - 1);
        y = std::clamp(y, 0, img.height - 1);
        return double(img.pixels[(size_t(y) * img.width + x) * 3 + c]);
    };
    for (int pass = 0; pass < 2; ++pass) {
        const scene::Rgb& src = pass ? tmp : in;
        scene::Rgb& dst = pass ? out : tmp;
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    double v = 0;
                    for (int i = -3; i <= 3; ++i) v += k[i + 3] * (pass ? at(src, x, y + i, c) : at(src, x + i, y, c));
                    dst.pixels[(size_t(y) * in.width + x) * 3 + c] = uint8_t(std::clamp(v + 0.5, 0.0, 255.0));
                }
    }
    return out;
}

}  // namespace peerpage
