/*
 * Fills a self-crossing star and a circle at 96 and 300 dpi under both fill rules, then compares
 * each image with a reference rendering of the same path. The path, size and rule travel to the
 * peer as one JSON request, and the two pixel buffers are scored by PSNR. The circle also gets a
 * check of its area that needs no peer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "peer.h"
#include "scan_driver.h"

namespace {

// A 64-point star polygon joining every 27th of 64 points on a circle: it
// crosses itself, so the two fill rules differ.
void Polygram(XGE_PathGeometry& g, double cx, double cy, double r) {
    for (int i = 0; i < 64; ++i) {
        // 27 and 64 share no factor, so the indices 0, 27, 54, 17 and so on visit each of the 64
        // points once before the path closes.
        const double a = 2 * M_PI * ((i * 27) % 64) / 64.0 + 0.01;
        _XGE_POINT_REAL p{static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a))};
        g.Add(i ? XGE_OP_LINE : XGE_OP_MOVE, &p, 1);
    }
    g.Add(XGE_OP_CLOSE, nullptr, 0);
}

TEST(FillPeer, StarAndCircleMatchCairo) {
    for (float dpi : {96.0f, 300.0f}) {
        const double s = dpi / 96.0;
        // The shapes scale with the resolution: 300 dpi gives s = 3.125 and a 1250 pixel square,
        // 96 dpi a 400 pixel one.
        const int w = static_cast<int>(std::ceil(400 * s)), h = w;
        for (int shape = 0; shape < 2; ++shape) {
            XGE_PathGeometry g;
            if (shape == 0)
                Polygram(g, 200.3 * s, 199.6 * s, 180 * s);
            else
                scantest::Circle(g, 200.3 * s, 199.6 * s, 150 * s);
            for (XGE_FILL_RULE rule : {XGE_FILL_NONZERO, XGE_FILL_EVENODD}) {
                const std::string name = std::string(shape ? "circle" : "star") + "_" +
                                         std::to_string(static_cast<int>(dpi)) + (rule ? "_eo" : "_nz");
                SCOPED_TRACE(name);
                scantest::Image img{w, h, {}};
                ASSERT_EQ(scantest::Fill(g, img, rule, true, dpi), 0);
                const std::string req = "{\"width\": " + std::to_string(w) +
                                        ", \"height\": " + std::to_string(h) + ", \"fill\": \"" +
                                        (rule ? "evenodd" : "nonzero") + "\", \"ops\": " +
                                        peer::Ops(g,
                                                  [](const _XGE_POINT_REAL& p, double* x, double* y) {
                                                      *x = p.x;
                                                      *y = p.y;
                                                  }) +
                                        "}";
                std::vector<uint8_t> ref = peer::Render(req, img.pixels.size());
                ASSERT_FALSE(ref.empty()) << "peer failed";
                peer::Dump(name + "_ours", w, h, img.pixels);
                peer::Dump(name + "_peer", w, h, ref);
                const double psnr = peer::Psnr(img.pixels, ref);
                EXPECT_GE(psnr, 30.0);
                if (shape == 1) {
                    double sum = 0;
                    // Each pixel adds its coverage from 0 to 1, so the sum is the filled area; at
                    // 96 dpi it must be within 0.5% of about 70686.
                    for (uint8_t v : img.pixels) sum += v / 255.0;
                    const double r = 150 * s;
                    EXPECT_NEAR(sum / (M_PI * r * r), 1.0, 0.005);
                }
                RecordProperty(name, std::to_string(psnr));
            }
        }
    }
}

}  // namespace
