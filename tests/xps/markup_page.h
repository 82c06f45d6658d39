#pragma once
// Renders FixedPage markup through xpsProcessXml onto an RGB page surface.
#include <cstring>
#include <functional>
#include <string>

#include "font/XGE_FontEngine.h"
#include "io/XGE_UriSource.h"
#include "markup/XpsParser.h"
#include "surface/GenericRGB_Surface.h"
#include "xge/scene_driver.h"

namespace markup {

// Renders the markup that src reads; setup (when given) adjusts the instance
// data before the parse.
inline bool RenderSource(XGE_UriSource* src, int dpi, scene::Rgb* out,
                         const std::function<void(XpsInstanceData&)>& setup = {}) {
    GenericRGB_Surface surface;
    surface.SetOutputFormat(XGE_OUTPUT_BITMAP, nullptr);
    surface.SetPixelFormat(XGE_PIXEL_RGB);
    surface.SetResolution(uint32_t(dpi), uint32_t(dpi));
    XpsInstanceData data;
    data.surface = &surface;
    if (setup) setup(data);
    data.engine.antiAlias = true;  // as the reader asks for its pages
    const int r = xpsProcessXml(src, nullptr, false, &data);
    if (r != 0 || !surface.m_pixels) return false;
    out->width = int(surface.m_width);
    out->height = int(surface.m_rows);
    out->pixels.resize(size_t(out->width) * out->height * 3);
    for (int y = 0; y < out->height; ++y)
        std::memcpy(&out->pixels[size_t(y) * out->width * 3], surface.m_pixels + size_t(y) * surface.m_stride,
                    size_t(out->width) * 3);
    return true;
}

inline bool RenderPage(const std::string& text, int dpi, scene::Rgb* out,
                       const std::function<void(XpsInstanceData&)>& setup = {}) {
    Memory_UriSource src(text.data(), uint32_t(text.size()));
    return RenderSource(&src, dpi, out, setup);
}

}  // namespace markup
