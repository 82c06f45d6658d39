#pragma once
// Helpers of the function-interface tests: render requests, pages collected
// from the page-complete callback, and the generated books.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/XpsApi.h"
#include "support/support.h"
#include "xge/scene_driver.h"

namespace api {

inline std::string Source(const std::string& rel) {
    const char* root = std::getenv("PROJECT_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + rel;
}

inline OutputFormat Format(OutputFormatType kind, int dpi, int pixelFormat = 0) {
    OutputFormat f{};
    f.kind = kind;
    f.resolutionX = f.resolutionY = dpi;
    f.colorDepth = 8;
    f.pixelFormat = pixelFormat;  // 0: the surface's RGB
    f.scale = f.scaleX = f.scaleY = 1.0f;
    // Encoder options of the kinds that take them.
    if (kind == XPS_OUTPUT_TIFF) f.options.tiff = {5, 0, nullptr};  // LZW
    if (kind == XPS_OUTPUT_JPEG) f.options.jpeg = {90, 0x111111, 0};
    return f;
}

// Pages handed to the page-complete callback, as RGB (pixel format 0).
struct Pages {
    std::vector<scene::Rgb> pages;
    std::vector<int> begun;  // page-begin callback indexes
    int skip = -1;           // page index the page-begin callback skips
    XpsApiState* cancelOn = nullptr;
    int cancelAfter = -1;  // pages collected before XPS_Cancel
    int progress = 0;

    static void Complete(void* user, RasterImageInfo* info) {
        auto* self = static_cast<Pages*>(user);
        scene::Rgb img;
        img.width = int(info->width);
        img.height = int(info->height);
        img.pixels.resize(size_t(img.width) * img.height * 3);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                std::memcpy(&img.pixels[(size_t(y) * img.width + x) * 3],
                            info->pixels + size_t(y) * info->stride + size_t(x) * info->bytesPerPixel, 3);
        XPS_ReleaseImageMemory(info->pixels);
        self->pages.push_back(std::move(img));
        if (self->cancelOn && int(self->pages.size()) == self->cancelAfter) XPS_Cancel(self->cancelOn);
    }
    static int Begin(void* user, int page, XpsApiState*) {
        auto* self = static_cast<Pages*>(user);
        self->begun.push_back(page);
        return page == self->skip ? 0 : 1;
    }
    static void Progress(void* user, int, int done, int) { static_cast<Pages*>(user)->progress = done; }

    void Attach(XpsApiState* h) {
        XPS_SetUserData(h, this);
        XPS_RegisterPageCompleteCallback(h, Complete);
        XPS_RegisterPageBeginCallback(h, Begin);
        XPS_RegisterProgressCallback(h, Progress);
    }
    static void Detach(XpsApiState* h) {
        XPS_SetUserData(h, nullptr);
        XPS_RegisterPageCompleteCallback(h, nullptr);
        XPS_RegisterPageBeginCallback(h, nullptr);
        XPS_RegisterProgressCallback(h, nullptr);
    }
};

// Every page of a document in memory (kind 6, anti-aliased unless asked
// otherwise); empty on failure.
inline std::vector<scene::Rgb> RenderDocument(XpsApiState* h, int document, int dpi, int* result = nullptr,
                                              bool antiAlias = true) {
    Pages pages;
    pages.Attach(h);
    XPS_SetAntiAliasMode(h, antiAlias ? 1 : 0);
    const OutputFormat f = Format(XPS_OUTPUT_RAW, dpi);
    const int r = XPS_Convert(h, nullptr, document, 0, XPS_GetNumberPages(h, document), &f);
    if (result) *result = r;
    Pages::Detach(h);
    return pages.pages;
}

// Runs the book generator into dir; true when it succeeded.
inline bool MakeBooks(const std::string& dir) {
    return support::RunQuiet("/usr/bin/python3 '" + Source("tests/xps/books.py") + "' '" + dir + "'") == 0;
}

}  // namespace api
