// Fuzzed bytes as a whole package opened from memory: its documents, page
// counts and page properties, and every page rendered at 16 dpi into memory.
// Packages extract into a scratch folder.
#include <cstdlib>
#include <string>

#include "api/XpsApi.h"
#include "fuzz_main.h"

namespace {

// Pages rendered per input, so that one input stays quick.
constexpr int kMaxPages = 16;

bool Init() {
    static char root[] = "/tmp/xps_convert_fuzz_XXXXXX";
    if (!mkdtemp(root)) return false;
    setenv("TEMP", root, 1);
    std::atexit([] { std::system((std::string("rm -rf '") + root + "'").c_str()); });
    return XPS_Start() == 1;
}

void Complete(void*, RasterImageInfo* info) { XPS_ReleaseImageMemory(info->pixels); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Init();
    if (!ready || size == 0 || size > fuzz::kMaxInput) return 0;
    auto copy = fuzz::ExactCopy(data, size);
    XpsApiState* h = XPS_OpenFromMemory(copy.get(), uint32_t(size), nullptr);
    if (!h) return 0;
    XPS_RegisterPageCompleteCallback(h, Complete);
    OutputFormat f{};
    f.kind = XPS_OUTPUT_RAW;
    f.resolutionX = f.resolutionY = 16;
    f.colorDepth = 8;
    f.scale = f.scaleX = f.scaleY = 1.0f;
    int rendered = 0;
    for (int d = 0; d < XPS_GetNumberDocuments(h); ++d) {
        const int n = XPS_GetNumberPages(h, d);
        for (int p = 0; p < n && rendered < kMaxPages; ++p, ++rendered) {
            FixedPageProperties props;
            XPS_GetFixedPageProperties(h, d, p, &props);
            XPS_Convert(h, nullptr, d, p, 1, &f);
        }
    }
    XPS_Close(h);
    return 0;
}
