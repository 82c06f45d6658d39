// Attribute values through every scanner, and as path data through the
// abbreviated geometry syntax onto a small page.
#include <cstdint>
#include <cstdlib>

#include "brush/XGE_Brush.h"
#include "fuzz_main.h"
#include "markup/XpsParser.h"
#include "surface/RAW_Surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return 0;
    // An exact-size copy ending in the terminating zero.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size + 1]);
    // The scanners get a bare pointer without a length, so the added zero is what ends the text; a
    // zero byte inside the input ends it earlier.
    std::memcpy(copy.get(), data, size);
    copy[size] = 0;
    const char* text = reinterpret_cast<const char*>(copy.get());

    float v[16];
    float_scan(text, v);
    // Every count starts again from the beginning of the text, and the largest, 16, just fills v.
    for (int n : {1, 2, 4, 6, 16}) {
        const char* p = text;
        int count = 0;
        xpsScanReals(p, v, n, &count);
    }
    bool b[2];
    const char* p = text;
    xpsScanBools(p, b, 2);
    for (XGE_COLORSPACE space : {XGE_COLORSPACE_SRGB, XGE_COLORSPACE_SCRGB}) {
        ColorInfo info = {};
        xpsScanColor(text, &info, space, nullptr, nullptr);
        // Clears what the scan put in info before the next colour space starts with a fresh one.
        xpsClearColorInfo(&info);
    }

    RAW_Surface page(64, 64, 8, 4, 0);
    XpsInstanceData instance;
    XGE engine(&instance.engine, 64, 64, nullptr, &page, 4, 8);
    XpsEngineForward calls(&engine);
    XpsParser parser;
    parser.SetEngineCalls(&calls);
    const XGE_SolidBrush fill(uint32_t(0x80ff0000));
    const XGE_SolidBrush stroke(uint32_t(0xff0000ff));
    // The brushes are set before the path data opens, and both are locals that outlive EndPath,
    // since the engine is given only their addresses.
    engine.StartPath();
    engine.SetFillBrush(&fill);
    engine.SetStrokeBrush(&stroke);
    engine.StartPathData();
    parser.RunAbbrPath(text);
    engine.EndPathData();
    engine.EndPath();
    return 0;
}
