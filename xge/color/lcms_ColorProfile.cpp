/*
 * Implements the colour profile interface with Little CMS. A constructor opens the built-in sRGB
 * output profile and tries to open the input profile from memory or a byte source; ApplyTransform
 * then converts pixels through a transform that Transform caches by pixel type. The pixel form
 * chooses a path by alpha, sample size and pixel count, while the row form handles plain BGR.
 * RegisterLittleCMS puts the three factories into the registry.
 */
#include "color/lcms_ColorProfile.h"

#include <lcms2.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "io/XGE_UriSource.h"

namespace {

// Largest profile read from a byte source.
constexpr uint32_t kMaxProfileBytes = 64u << 20;

cmsHPROFILE OpenMemory(const void* data, uint32_t length) {
    if (!data || length == 0) return nullptr;
    return cmsOpenProfileFromMem(data, length);
}

// The same pixel type with samples of `bytes` bytes.
uint32_t WithBytes(uint32_t type, int bytes) { return (type & ~uint32_t(7)) | BYTES_SH(uint32_t(bytes)); }

// Rounds halves up and clamps before the cast: 127.5 gives 128, 300 gives 255.
uint8_t ToByte(double v) {
    v = std::floor(v + 0.5);
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

lcms_ColorProfile::lcms_ColorProfile(const void* data, uint32_t length) {
    m_output = OpenMemory(sRGB_static, sRGB_static_size);
    Open(data, length);
}

lcms_ColorProfile::lcms_ColorProfile(XGE_UriSource* source) {
    // Stored before any early return, so the base destructor deletes the source even when no
    // profile can be read from it.
    m_source = source;
    m_output = OpenMemory(sRGB_static, sRGB_static_size);
    if (!source) return;
    const uint32_t size = source->Size();
    if (size == 0 || size > kMaxProfileBytes) return;
    std::vector<uint8_t> copy;
    // The factories use new (std::nothrow), which covers only the object's own memory; an
    // exception from this vector would still escape to their callers.
    try {
        copy.resize(size);
    } catch (const std::bad_alloc&) {
        return;
    }
    uint32_t got = 0;
    source->Reset();
    // A short read counts as failure, so a partial profile does not reach Open.
    if (source->FillBuffer(copy.data(), size, &got) != 0 || got != size) return;
    // The vector may go away after this, because Little CMS keeps its own copy of a block opened
    // for reading.
    Open(copy.data(), size);
}

void lcms_ColorProfile::Open(const void* data, uint32_t length) {
    m_input = OpenMemory(data, length);
    m_valid = m_hasInput = m_input != nullptr;
}

lcms_ColorProfile::~lcms_ColorProfile() {
    if (m_transform) cmsDeleteTransform(m_transform);
    if (m_input) cmsCloseProfile(m_input);
    if (m_output) cmsCloseProfile(m_output);
}

// Holds one transform, keyed by the two pixel types; the profiles need no key because neither is
// replaced once open. The result is valid until a call with other types deletes it. A failed
// creation leaves null, so the next call tries again.
void* lcms_ColorProfile::Transform(uint32_t inType, uint32_t outType) {
    if (m_transform && m_transformIn == inType && m_transformOut == outType) return m_transform;
    if (m_transform) cmsDeleteTransform(m_transform);
    // The low-resolution flag makes Little CMS build smaller tables, giving up some accuracy.
    m_transform = cmsCreateTransform(m_input, inType, m_output, outType, INTENT_PERCEPTUAL, cmsFLAGS_LOWRESPRECALC);
    m_transformIn = inType;
    m_transformOut = outType;
    return m_transform;
}

// Paths in order: no alpha (8 or 16 bits), 8-bit RGB with alpha, a single pixel with alpha at any
// accepted depth, and 8-bit rows with alpha. Output rows are packed; stride applies to src only.
// Failures answer -1.
int lcms_ColorProfile::ApplyTransform(const void* src, int samples, int bytesPerSample, int alphaIndex, void* dst,
                                      int pixels, int rows, int stride, int) {
    if (!src || !dst || pixels <= 0 || rows <= 0 || samples <= 0) return -1;
    if (bytesPerSample != 1 && bytesPerSample != 2 && bytesPerSample != 4) return -1;
    // Without a usable input profile the built-in SWOP profile stands in, while HasInputProfile
    // still answers false.
    if (!m_input) m_input = OpenMemory(SWOP_static, SWOP_static_size);
    if (!m_output) m_output = OpenMemory(sRGB_static, sRGB_static_size);
    if (!m_input || !m_output) return -1;
    uint32_t inType = 0, outType = 0;
    if (GetColorSpaceInfo(uint32_t(cmsGetColorSpace(m_input)), &inType, nullptr) != 0 ||
        GetColorSpaceInfo(uint32_t(cmsGetColorSpace(m_output)), &outType, nullptr) != 0)
        return -1;
    const bool alpha = alphaIndex >= 0;
    const int colours = samples - (alpha ? 1 : 0);
    // The caller's samples must fit the profile: CMYK with alpha has 5 samples, leaving 4 colours
    // to match its 4 channels. The output must be three 8-bit channels, as the row offsets below
    // assume.
    if (colours != int(T_CHANNELS(inType)) || T_CHANNELS(outType) != 3 || T_BYTES(outType) != 1) return -1;
    const size_t rowBytes = size_t(pixels) * size_t(samples) * size_t(bytesPerSample);
    // A stride of 0 or less means packed rows: 100 pixels of 8-bit CMYK take 400 bytes.
    const size_t srcStride = stride > 0 ? size_t(stride) : rowBytes;
    const auto* in = static_cast<const uint8_t*>(src);
    auto* out = static_cast<uint8_t*>(dst);

    if (!alpha) {
        // Float samples are not converted.
        if (bytesPerSample == 4) return -1;
        // Only the input takes the caller's sample size; 16-bit samples still come out as 8-bit.
        void* t = Transform(WithBytes(inType, bytesPerSample), outType);
        if (!t) return -1;
        for (int r = 0; r < rows; ++r)
            cmsDoTransform(t, in + size_t(r) * srcStride, out + size_t(r) * size_t(pixels) * 3, cmsUInt32Number(pixels));
        return 0;
    }

    if (bytesPerSample == 1 && T_COLORSPACE(inType) == PT_RGB) {
        // RGB with alpha in and out: copy the row, then convert the colour in place.
        const uint32_t type = alphaIndex == 3 ? TYPE_RGBA_8 : TYPE_ARGB_8;
        void* t = Transform(type, type);
        if (!t) return -1;
        for (int r = 0; r < rows; ++r) {
            uint8_t* o = out + size_t(r) * size_t(pixels) * 4;
            // The copy supplies the alpha: without cmsFLAGS_COPY_ALPHA, Little CMS skips the extra
            // channel and leaves the output byte as it is. Four bytes per pixel hold because the
            // channel check allowed only three colours plus alpha.
            std::memcpy(o, in + size_t(r) * srcStride, size_t(pixels) * 4);
            cmsDoTransform(t, in + size_t(r) * srcStride, o, cmsUInt32Number(pixels));
        }
        return 0;
    }

    // Colour samples of one pixel without its alpha, as bytes.
    const int alphaAt = alphaIndex == 0 ? 0 : samples - 1;
    if (pixels == 1 && rows == 1) {
        uint8_t colour[16], rgb[3];
        if (colours > 16) return -1;
        for (int i = 0, j = 0; i < samples; ++i) {
            // j advances only for colours, which closes the gap left by alpha.
            if (i == alphaAt) continue;
            if (bytesPerSample == 1) colour[j++] = in[i];
            else if (bytesPerSample == 2) {
                uint16_t v;
                // memcpy is used because src need not be aligned for the wider sample type.
                std::memcpy(&v, in + 2 * i, 2);
                colour[j++] = ToByte(v * 255.0 / 65535.0);
            } else {
                float v;
                std::memcpy(&v, in + 4 * i, 4);
                colour[j++] = ToByte(double(v) * 255.0);
            }
        }
        void* t = Transform(inType, outType);
        if (!t) return -1;
        cmsDoTransform(t, colour, rgb, 1);
        // Alpha goes out first here, wherever it stood in src, unchanged and at its own depth; the
        // three colours follow at that same depth.
        std::memcpy(out, in + size_t(alphaAt) * size_t(bytesPerSample), size_t(bytesPerSample));
        for (int c = 0; c < 3; ++c) {
            uint8_t* o = out + size_t(c + 1) * size_t(bytesPerSample);
            if (bytesPerSample == 1) {
                *o = rgb[c];
            } else if (bytesPerSample == 2) {
                // Widens 8 bits to the full 16-bit range: 255 gives 65535, 128 gives 32896.
                const uint16_t v = uint16_t(std::floor(rgb[c] * 65535.0 / 255.0 + 0.5));
                std::memcpy(o, &v, 2);
            } else {
                const float v = float(rgb[c] / 255.0);
                std::memcpy(o, &v, 4);
            }
        }
        return 0;
    }

    // Several pixels with alpha: 8-bit samples only.
    if (bytesPerSample != 1) return -1;
    void* t = Transform(inType, outType);
    if (!t) return -1;
    // Each buffer holds one row and is reused for the next: colour takes the samples without
    // alpha, rgb the converted result.
    std::vector<uint8_t> colour, rgb;
    try {
        colour.resize(size_t(pixels) * size_t(colours));
        rgb.resize(size_t(pixels) * 3);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Each row is split, converted and joined again. A CMYK pixel with alpha shrinks from 5 bytes
    // to 4 colour bytes, becomes 3 RGB bytes, and goes out as 4 with alpha on the side it came
    // from.
    for (int r = 0; r < rows; ++r) {
        const uint8_t* s = in + size_t(r) * srcStride;
        for (int p = 0; p < pixels; ++p)
            for (int i = 0, j = 0; i < samples; ++i)
                if (i != alphaAt) colour[size_t(p) * size_t(colours) + size_t(j++)] = s[size_t(p) * size_t(samples) + size_t(i)];
        cmsDoTransform(t, colour.data(), rgb.data(), cmsUInt32Number(pixels));
        uint8_t* o = out + size_t(r) * size_t(pixels) * 4;
        for (int p = 0; p < pixels; ++p, o += 4) {
            const uint8_t a = s[size_t(p) * size_t(samples) + size_t(alphaAt)];
            if (alphaAt == 0) {
                o[0] = a;
                std::memcpy(o + 1, &rgb[size_t(p) * 3], 3);
            } else {
                std::memcpy(o, &rgb[size_t(p) * 3], 3);
                o[3] = a;
            }
        }
    }
    return 0;
}

// Has no fallback profile: a missing input answers -1. So does a non-RGB input profile, because
// Little CMS refuses to build a BGR transform for it. The cache is shared with the pixel form, so
// alternating between the two rebuilds the transform.
int lcms_ColorProfile::ApplyTransform(const void* src, int, int, int, void* dst, int pixels, int rows, int stride) {
    if (!src || !dst || pixels <= 0 || rows <= 0 || !m_input || !m_output) return -1;
    void* t = Transform(TYPE_BGR_8, TYPE_BGR_8);
    if (!t) return -1;
    const size_t srcStride = stride > 0 ? size_t(stride) : size_t(pixels) * 3;
    for (int r = 0; r < rows; ++r)
        cmsDoTransform(t, static_cast<const uint8_t*>(src) + size_t(r) * srcStride,
                       static_cast<uint8_t*>(dst) + size_t(r) * size_t(pixels) * 3, cmsUInt32Number(pixels));
    return 0;
}

int lcms_ColorProfile::IsHandled(const char*) { return 1; }

// Null data selects SWOP.icc from the ICC folder, and length is then ignored. Data that does not
// open still yields an object, so callers learn of it through HasInputProfile.
XGE_ColorProfile* lcms_ColorProfile::CreateFromBuffer(const void* data, uint32_t length) {
    if (!data) return new (std::nothrow) lcms_ColorProfile(GetIcmProfile(1));
    return new (std::nothrow) lcms_ColorProfile(data, length);
}

XGE_ColorProfile* lcms_ColorProfile::CreateFromUriSource(XGE_UriSource* source) {
    return new (std::nothrow) lcms_ColorProfile(source ? source : GetIcmProfile(1));
}

XGE_ColorProfile* lcms_ColorProfile::CreateFromUri(const char* uri) {
    if (!uri) return new (std::nothrow) lcms_ColorProfile(GetIcmProfile(1));
    XGE_UriSource* source = CreateUriSource(uri);
    // Null lets the registry ask the next back end, unlike a source that opens but holds no valid
    // profile.
    if (!source) return nullptr;
    return new (std::nothrow) lcms_ColorProfile(source);
}

// Has to run before the first CreateColorProfile call, which otherwise finds no registry and
// answers null. Calling it again adds nothing.
void RegisterLittleCMS() {
    RegisterNewCms(lcms_ColorProfile::CreateFromUri, lcms_ColorProfile::CreateFromBuffer,
                   lcms_ColorProfile::CreateFromUriSource);
}
