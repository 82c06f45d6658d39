// Whole pages filled with gradients through the engine, against cairo.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brush/XGE_Brush.h"
#include "engine/XGE.h"
#include "peer.h"
#include "surface/RAW_Surface.h"
#include "support/support.h"

namespace {

// Page size in pixels. Json sends the same numbers to the script, so both images have the same
// number of bytes.
constexpr int W = 320, H = 240;

// Colours are floats from 0 to 1 without alpha; Stops adds an alpha of 1.
struct PeerStop {
    float offset, r, g, b;
};

// Fills the page rectangle with the brush; RGB over white.
std::vector<uint8_t> Ours(const XGE_Brush& brush) {
    RAW_Surface page(W, H, 8, 4, 0);
    page.m_dpiX = page.m_dpiY = 96;
    XGE_InstanceState data;
    data.antiAlias = true;
    {
        // The inner block destroys the engine before the pixels are read, so work it finishes in
        // its destructor is included. The page and the state are declared outside because the
        // engine holds pointers to them.
        XGE e(&data, W, H, nullptr, &page, 4, 8);
        e.StartPath();
        EXPECT_EQ(e.SetFillBrush(&brush), 0);
        e.StartPathData();
        e.SetFillRule(XGE_FILL_NONZERO);
        e.MoveTo(0, 0);
        e.LineTo(W, 0);
        e.LineTo(W, H);
        e.LineTo(0, H);
        e.ClosePath();
        e.EndPathData();
        e.EndPath();
    }
    std::vector<uint8_t> rgb(size_t(W) * H * 3);
    for (int y = 0; y < H; ++y) {
        // A pixel is stored as A, R, G, B, and 127 is added to round to nearest. An untouched
        // pixel with alpha 0 gives (255·255 + 127) / 255 = 255, which is white; black at alpha 128
        // gives 32512 / 255 = 127.
        const uint8_t* p = page.GetSurfacePointer(0, y);
        for (int x = 0; x < W; ++x, p += 4)
            for (int c = 0; c < 3; ++c)
                rgb[(size_t(y) * W + x) * 3 + c] = uint8_t((p[1 + c] * p[0] + 255 * (255 - p[0]) + 127) / 255);
    }
    return rgb;
}

// Returns the raw pixels written by the script, or an empty vector if the request can't be written
// or the script exits with an error. Callers therefore check the size first.
std::vector<uint8_t> Peer(const std::string& request) {
    // Without the variable, the script is looked up relative to the current directory.
    const char* root = std::getenv("PROJECT_SOURCE_DIR");
    const std::string script = std::string(root ? root : ".") + "/tests/xge/gradient_peer.py";
    const support::TempDir dir("gradient_peer");
    const std::string in = dir / "request.json", out = dir / "pixels.raw";
    if (!support::WriteFile(in, request)) return {};
    if (support::Run("/usr/bin/python3 '" + script + "' " + in + " " + out) != 0) return {};
    return support::ReadFile(out);
}

// Builds only the members shared by both gradient kinds. The caller puts the kind and geometry in
// front and supplies the outer braces.
std::string Json(const std::vector<PeerStop>& stops, const _XGE_MATRIX_REAL& m, const char* spread) {
    std::string s = "\"width\": " + std::to_string(W) + ", \"height\": " + std::to_string(H) + ", \"spread\": \"" +
                    spread + "\", \"matrix\": [" + std::to_string(m.m11) + ", " + std::to_string(m.m12) + ", " +
                    std::to_string(m.m21) + ", " + std::to_string(m.m22) + ", " + std::to_string(m.dx) + ", " +
                    std::to_string(m.dy) + "], \"stops\": [";
    // The separator goes before each stop but the first, which avoids a trailing comma that JSON
    // does not allow.
    for (size_t i = 0; i < stops.size(); ++i)
        s += (i ? ", [" : "[") + std::to_string(stops[i].offset) + ", " + std::to_string(stops[i].r) + ", " +
             std::to_string(stops[i].g) + ", " + std::to_string(stops[i].b) + "]";
    return s + "]";
}

template <typename B>
void Stops(B& b, const std::vector<PeerStop>& stops) {
    for (const PeerStop& s : stops) b.AddGradientStop(s.offset, s.r, s.g, s.b, 1.0f);
}

// Any value other than reflect and repeat is reported as pad.
const char* SpreadName(XGE_GRADIENT_BOUND s) {
    return s == XGE_GRADIENT_REFLECT ? "reflect" : s == XGE_GRADIENT_REPEAT ? "repeat" : "pad";
}

TEST(GradientPeer, LinearPagesMatchCairo) {
    const std::vector<PeerStop> stops = {{0.0f, 1, 0.2f, 0}, {0.35f, 0.1f, 0.8f, 0.3f}, {1.0f, 0, 0.1f, 0.9f}};
    // A pure rotation, as 0.8² + 0.6² = 1, followed by a shift. The gradient line stays about 85
    // pixels long on a page 320 wide, so large areas depend on the spread mode.
    const _XGE_MATRIX_REAL rot = {0.8f, 0.6f, -0.6f, 0.8f, 100, 20};
    for (XGE_GRADIENT_BOUND spread : {XGE_GRADIENT_PAD, XGE_GRADIENT_REFLECT, XGE_GRADIENT_REPEAT}) {
        XGE_LinearGradientBrush b;
        b.spread = spread;
        b.transform = rot;
        b.startPoint = {10, 15};
        b.endPoint = {90, 45};
        Stops(b, stops);
        const std::vector<uint8_t> ours = Ours(b);
        const std::vector<uint8_t> ref =
            Peer("{\"kind\": \"linear\", \"start\": [10, 15], \"end\": [90, 45], " + Json(stops, rot, SpreadName(spread)) + "}");
        // Stops here when the script gave no pixels, so Psnr gets two images of equal size.
        ASSERT_EQ(ref.size(), ours.size()) << "peer failed";
        // By the usual definition for 8-bit data, 30 dB is a root mean square error of about 8
        // steps. This leaves room for small differences between the two renderers.
        EXPECT_GE(peer::Psnr(ours, ref), 30.0) << SpreadName(spread);
    }
}

TEST(GradientPeer, RadialPagesMatchCairo) {
    const std::vector<PeerStop> stops = {{0.0f, 1, 1, 0.3f}, {0.5f, 0.9f, 0.1f, 0.1f}, {1.0f, 0.1f, 0, 0.5f}};
    const _XGE_MATRIX_REAL id = XGE_IDENTITY_MATRIX, turn = {0.9f, 0.3f, -0.4f, 1.1f, 30, -10};
    struct Case {
        XGE_GRADIENT_BOUND spread;
        _XGE_MATRIX_REAL m;
        float rx, ry, ox, oy;
    };
    // The first origin is the centre itself and the others lie off centre but inside the ellipse:
    // for the second, (20/70)² + (15/45)² is about 0.19, below 1.
    const Case cases[] = {{XGE_GRADIENT_PAD, id, 80, 80, 160, 120},
                          {XGE_GRADIENT_REFLECT, id, 70, 45, 140, 105},
                          {XGE_GRADIENT_REPEAT, turn, 50, 30, 150, 110}};
    for (const Case& c : cases) {
        XGE_RadialGradientBrush b;
        b.spread = c.spread;
        b.transform = c.m;
        b.center = {160, 120};
        b.radiusX = c.rx, b.radiusY = c.ry;
        b.gradientOrigin = {c.ox, c.oy};
        Stops(b, stops);
        const std::vector<uint8_t> ours = Ours(b);
        const std::string geom = "\"centre\": [160, 120], \"radii\": [" + std::to_string(c.rx) + ", " +
                                 std::to_string(c.ry) + "], \"origin\": [" + std::to_string(c.ox) + ", " +
                                 std::to_string(c.oy) + "], ";
        const std::vector<uint8_t> ref = Peer("{\"kind\": \"radial\", " + geom + Json(stops, c.m, SpreadName(c.spread)) + "}");
        ASSERT_EQ(ref.size(), ours.size()) << "peer failed";
        // The width is given in bytes, since each pixel has three.
        peer::Dump(std::string("radial_") + SpreadName(c.spread) + "_ours", W * 3, H, ours);
        peer::Dump(std::string("radial_") + SpreadName(c.spread) + "_peer", W * 3, H, ref);
        EXPECT_GE(peer::Psnr(ours, ref), 30.0) << SpreadName(c.spread);
    }
}

}  // namespace
