#pragma once
// ICC colour profiles converting into the engine's sRGB working space, and
// the registry of colour back ends through which they are made.
#include <cstdint>

class XGE_List;

class XGE_UriSource;

class XGE_ColorProfile {
public:
    XGE_ColorProfile() = default;
    XGE_ColorProfile(const XGE_ColorProfile&) = delete;
    XGE_ColorProfile& operator=(const XGE_ColorProfile&) = delete;
    // Deletes the owned byte source.
    virtual ~XGE_ColorProfile();

    // Pixel form: `rows` rows of `pixels` pixels of `samples` samples of
    // `bytesPerSample` bytes (4: float), alpha at `alphaIndex` (-1: none), rows
    // `stride` bytes apart in src; dst receives 3 channels per pixel, or the
    // alpha and 3 channels when there is one. 0 once converted, else non-zero.
    virtual int ApplyTransform(const void* src, int samples, int bytesPerSample, int alphaIndex, void* dst,
                               int pixels, int rows, int stride, int flag);
    // Row form: 8-bit BGR rows `stride` bytes apart into packed 8-bit BGR.
    virtual int ApplyTransform(const void* src, int unused1, int unused2, int unused3, void* dst, int pixels,
                               int rows, int stride);

    // The input profile could be opened.
    bool HasInputProfile() const { return m_hasInput; }

    int32_t m_outputChannels = 3;
    int32_t m_outputBytesPerChannel = 1;
    XGE_UriSource* m_source = nullptr;  // owned

protected:
    bool m_hasInput = false;
};

typedef XGE_ColorProfile* (*XGE_CmsFromUri)(const char* uri);
typedef XGE_ColorProfile* (*XGE_CmsFromBuffer)(const void* data, uint32_t length);
typedef XGE_ColorProfile* (*XGE_CmsFromSource)(XGE_UriSource* source);

struct XGE_CmsFactories {
    XGE_CmsFromUri fromUri;
    XGE_CmsFromBuffer fromBuffer;
    XGE_CmsFromSource fromSource;
};

// Appends a back end (the oldest is asked first); an identical record already
// present is answered unchanged. Null when the registry cannot grow.
XGE_CmsFactories* RegisterNewCms(XGE_CmsFromUri fromUri, XGE_CmsFromBuffer fromBuffer,
                                 XGE_CmsFromSource fromSource);
// The first profile a back end makes; null without a registry. A null
// argument asks for the default CMYK profile.
XGE_ColorProfile* CreateColorProfile(const void* data, uint32_t length);
XGE_ColorProfile* CreateColorProfileFromSource(XGE_UriSource* source);
XGE_ColorProfile* CreateColorProfile(const char* uri = nullptr);
// Back ends in search order (null before the first registration).
const XGE_List* GetCmsList();
void ClearCmsList();

// ICC folder set by the function interface (at most 260 characters).
extern char g_pszIcmPath[261];
void xpsSetIcmPath(const char* path);
// A byte source on "<ICC folder>/sRGB.icm" (kind 0) or "SWOP.icc" (kind 1);
// null for other kinds or a missing file.
XGE_UriSource* GetIcmProfile(int kind);

// ICC colour-space signature to the 8-bit (16-bit for XYZ and Yxy) pixel type
// and the sample count including one alpha sample: 0, or 1 when unsupported.
int GetColorSpaceInfo(uint32_t signature, uint32_t* pixelType, int* count);
