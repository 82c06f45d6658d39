#pragma once
// Colour profile back end over Little CMS: every profile converts into the
// built-in sRGB profile; without an input profile the built-in CMYK press
// profile stands in.
#include <cstdint>

#include "color/XGE_ColorProfile.h"

// Built-in ICC profiles, stored as they are.
extern const uint8_t sRGB_static[];
extern const uint32_t sRGB_static_size;
extern const uint8_t SWOP_static[];
extern const uint32_t SWOP_static_size;

class lcms_ColorProfile : public XGE_ColorProfile {
public:
    lcms_ColorProfile(const void* data, uint32_t length);
    // Reads the whole source (owned from now on).
    explicit lcms_ColorProfile(XGE_UriSource* source);
    ~lcms_ColorProfile() override;

    int ApplyTransform(const void* src, int samples, int bytesPerSample, int alphaIndex, void* dst, int pixels,
                       int rows, int stride, int flag) override;
    int ApplyTransform(const void* src, int unused1, int unused2, int unused3, void* dst, int pixels, int rows,
                       int stride) override;

    static int IsHandled(const char* uri);
    static XGE_ColorProfile* CreateFromUri(const char* uri);
    static XGE_ColorProfile* CreateFromBuffer(const void* data, uint32_t length);
    static XGE_ColorProfile* CreateFromUriSource(XGE_UriSource* source);

private:
    void Open(const void* data, uint32_t length);
    // The kept transform between the given pixel types, made on first use.
    void* Transform(uint32_t inType, uint32_t outType);

    bool m_valid = false;
    void* m_input = nullptr;      // cmsHPROFILE
    void* m_transform = nullptr;  // cmsHTRANSFORM
    uint32_t m_transformIn = 0, m_transformOut = 0;
    void* m_output = nullptr;  // cmsHPROFILE of sRGB_static
    int32_t m_reserved = 0;
};

// Registers the three lcms_ColorProfile factories.
void RegisterLittleCMS();
