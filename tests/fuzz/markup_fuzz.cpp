// Whole FixedPage markup through the page parser onto a page surface whose
// size the markup sets, under a small page cap.
#include <cstdint>

#include "fuzz_main.h"
#include "io/XGE_UriSource.h"
#include "markup/XpsParser.h"
#include "surface/GenericRGB_Surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) return 0;
    std::unique_ptr<uint8_t[]> copy = fuzz::ExactCopy(data, size);
    GenericRGB_Surface surface;
    surface.SetOutputFormat(XGE_OUTPUT_BITMAP, nullptr);
    surface.SetResolution(48, 48);
    XpsInstanceData instance;
    instance.surface = &surface;
    Memory_UriSource source(copy.get(), uint32_t(size));
    XpsParser parser;
    parser.instance = &instance;
    parser.pageCap = 1 << 20;
    parser.xpsProcessXml(&source, nullptr, true);
    parser.xpsFinish();
    return 0;
}
