// Renders every page of XPS packages to PNG through the XPS function
// interface: OUTDIR/NAME-D-P.png for page P of document D (from 1). One line
// on stderr names each package that does not open and each page that fails.
// Usage: xps_render [-r DPI] OUTDIR PACKAGE...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/XpsApi.h"

namespace {

// A file name taken literally by the output name pattern.
std::string Literal(const std::string& s) {
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::string Stem(const char* path) {
    std::string name(path);
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv) {
    int dpi = 96;
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "-r") == 0) {
        dpi = std::atoi(argv[arg + 1]);
        arg += 2;
    }
    if (argc - arg < 2 || dpi <= 0 || dpi > 4800) {
        std::fprintf(stderr, "usage: %s [-r DPI] OUTDIR PACKAGE...\n", argv[0]);
        return 2;
    }
    const std::string outdir = argv[arg++];
    if (!XPS_Start()) {
        std::fprintf(stderr, "xps_render: the engine did not start\n");
        return 1;
    }
    OutputFormat format{};
    format.kind = XPS_OUTPUT_PNG;
    format.resolutionX = format.resolutionY = dpi;
    format.colorDepth = 8;
    format.scale = format.scaleX = format.scaleY = 1.0f;
    int failures = 0;
    for (; arg < argc; ++arg) {
        const char* path = argv[arg];
        XpsApiState* h = XPS_Open(path, nullptr);
        if (!h) {
            std::fprintf(stderr, "xps_render: %s: the package does not open\n", path);
            ++failures;
            continue;
        }
        XPS_SetAntiAliasMode(h, 1);
        const std::string stem = Literal(outdir + "/" + Stem(path));
        const int documents = XPS_GetNumberDocuments(h);
        for (int d = 0; d < documents; ++d) {
            const int pages = XPS_GetNumberPages(h, d);
            for (int p = 0; p < pages; ++p) {
                const std::string name = stem + "-" + std::to_string(d + 1) + "-" + std::to_string(p + 1) + ".png";
                if (!XPS_Convert(h, name.c_str(), d, p, 1, &format)) {
                    std::fprintf(stderr, "xps_render: %s: page %d of document %d failed\n", path, p + 1, d + 1);
                    ++failures;
                }
            }
        }
        XPS_Close(h);
    }
    XPS_End();
    return failures ? 1 : 0;
}
