/*
 * Turns a path into JSON drawing operations, has a Python script render a request in a separate
 * process, and measures how far two images differ. Text from Ops can go into the request given to
 * Render, and the bytes that come back can be scored with Psnr or written out with Dump. Request
 * and pixels travel through files in a temporary folder.
 */
#pragma once
// Runs the cairo peer script over a request and compares images.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/XGE_PathGeometry.h"
#include "support/support.h"

namespace peer {

// JSON ops of a geometry, each point mapped by f.
template <typename F>
std::string Ops(const XGE_PathGeometry& g, F f) {
    std::ostringstream o;
    o.precision(9);
    o << "[";
    XGE_PathReader r(g);
    int op;
    const _XGE_POINT_REAL* p;
    bool first = true;
    while (r.Next(&op, &p)) {
        std::string item;
        // The text starts with a comma, so the point 1, 2 becomes ", 1, 2" and can directly follow
        // the op letter.
        auto pt = [&](const _XGE_POINT_REAL& q) {
            double x, y;
            f(q, &x, &y);
            std::ostringstream s;
            s.precision(9);
            s << ", " << x << ", " << y;
            return s.str();
        };
        if (op == XGE_OP_MOVE) item = "[\"M\"" + pt(p[0]) + "]";
        if (op == XGE_OP_LINE) item = "[\"L\"" + pt(p[0]) + "]";
        if (op == XGE_OP_CUBIC || op == XGE_OP_CUBIC_CONVERTED)
            item = "[\"C\"" + pt(p[0]) + pt(p[1]) + pt(p[2]) + "]";
        if (op == XGE_OP_CLOSE) item = "[\"Z\"]";
        // Ops without a JSON form, such as the bypass markers, are skipped before first changes,
        // so they leave no stray comma.
        if (item.empty()) continue;
        o << (first ? "" : ", ") << item;
        first = false;
    }
    o << "]";
    return o.str();
}

// Renders request (a JSON object) with the peer; empty on failure.
inline std::vector<uint8_t> Render(const std::string& request, size_t expected) {
    const char* root = std::getenv("PROJECT_SOURCE_DIR");
    std::string script = std::string(root ? root : ".") + "/tests/xge/cairo_peer.py";
    const support::TempDir dir("xge_peer");
    const std::string in = dir / "request.json", out = dir / "pixels";
    if (!support::WriteFile(in, request)) return {};
    std::vector<uint8_t> data;
    if (support::Run("/usr/bin/python3 '" + script + "' " + in + " " + out) == 0) data = support::ReadFile(out);
    // A wrong size counts as failure too, so a non-empty result has exactly the expected length.
    if (data.size() != expected) data.clear();
    return data;
}

// Needs a non-empty a and a b at least as long. If every byte differs by 5, the mean squared error
// is 25 and the result about 34.2 dB; equal images give 99 instead of infinity.
inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - b[i];
        se += d * d;
    }
    const double mse = se / a.size();
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Writes a PGM for inspection when XGE_PEER_DUMP names a folder.
inline void Dump(const std::string& name, int w, int h, const std::vector<uint8_t>& px) {
    const char* dir = std::getenv("XGE_PEER_DUMP");
    if (!dir) return;
    std::ofstream f(std::string(dir) + "/" + name + ".pgm", std::ios::binary);
    f << "P5\n" << w << " " << h << "\n255\n";
    f.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
}

}  // namespace peer
