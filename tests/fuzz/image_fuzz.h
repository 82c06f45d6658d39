#pragma once
// Shared body of the image decoder fuzz targets: the input is a named memory
// source handed straight to one decoder's factory; rows, pixels and direct
// pointers are then read across the whole image and beyond its edges.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_main.h"
#include "image/XGE_ImageDecoder.h"
#include "io/XGE_UriSource.h"

namespace fuzz {

class NamedSource : public Memory_UriSource {
public:
    NamedSource(const uint8_t* data, size_t size, const char* name)
        : Memory_UriSource(data, static_cast<uint32_t>(size)) {
        AdoptUri(strdup(name));
    }
};

template <typename Factory>
int RunDecoder(const uint8_t* data, size_t size, const char* name, Factory create) {
    if (size > kMaxInput) return 0;
    auto copy = ExactCopy(data, size);
    NamedSource source(copy.get(), size, name);
    std::unique_ptr<XGE_ImageDecoder> d(create(&source, nullptr, 96.0f, 96.0f, nullptr));
    if (!d) return 0;
    const unsigned rowBytes = d->GetScanlineSize();
    if (d->m_width == 0 || d->m_height == 0 || rowBytes == 0) return 0;
    std::vector<uint8_t> row(size_t(rowBytes) + 64);
    const uint32_t step = d->m_height > 64 ? d->m_height / 64 : 1;
    for (uint32_t y = 0; y < d->m_height; y += step) {
        d->GetScanline(0, int(y), d->m_width, row.data());
        d->GetScanline(-2, int(y), 4, row.data());
        if (uint8_t* p = d->SetScanPtr(int(d->m_width - 1), int(y))) row[0] = p[0];
        uint8_t px[16];
        d->GetPixel(d->m_width / 2, y, px);
        d->GetPixel(d->m_width + 3, y, px);
    }
    d->GetScanline(0, int(d->m_height), 1, row.data());
    d->IsAlphaChannel();
    d->GetAlphaChannel();
    d->AlphaChannelOpaq();
    return 0;
}

}  // namespace fuzz
