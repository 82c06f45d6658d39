// ICC profile bytes as a document or an image hands them over: the profile
// is opened through the colour back end and pixels are converted with it.
// The first byte picks the pixel layout (samples, bytes per sample, alpha),
// the rest is the profile. A profile that does not fit the layout, or that
// cannot be used at all, must fail the conversion, never read or write
// outside the pixel buffers.
#include <memory>
#include <vector>

#include "color/XGE_ColorProfile.h"
#include "color/lcms_ColorProfile.h"
#include "fuzz_main.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (256u << 10)) return 0;
    const int samples = 1 + data[0] % 5, bytes = data[0] & 0x10 ? 2 : 1;
    const int alpha = data[0] & 0x20 ? samples - 1 : -1;
    auto copy = fuzz::ExactCopy(data + 1, size - 1);
    std::unique_ptr<XGE_ColorProfile> profile(
        lcms_ColorProfile::CreateFromBuffer(copy.get(), static_cast<uint32_t>(size - 1)));
    if (!profile) return 0;
    constexpr int kPixels = 5, kRows = 2;
    // Exact-size buffers, so that ASan sees any access past them.
    std::vector<uint8_t> src(static_cast<size_t>(kPixels * kRows * samples * bytes));
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + samples);
    std::vector<uint8_t> dst(static_cast<size_t>(kPixels * kRows * (alpha >= 0 ? 4 : 3)));
    profile->ApplyTransform(src.data(), samples, bytes, alpha, dst.data(), kPixels, kRows, 0, 0);
    if (data[0] & 0x40) {
        std::vector<uint8_t> bgr(static_cast<size_t>(kPixels * kRows * 3), 0x80), out(bgr.size());
        profile->ApplyTransform(bgr.data(), 0, 0, 0, out.data(), kPixels, kRows, 0);
    }
    return 0;
}
