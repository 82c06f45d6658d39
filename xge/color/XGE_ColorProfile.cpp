/*
 * Keeps the registry of colour back ends and asks them, in order of registration, to make a
 * profile from a buffer, a source or a URI. Back ends must be registered before a Create call can
 * succeed. It also locates the ICC files in the configured folder and maps colour-space signatures
 * to Little CMS pixel types.
 */
#include "color/XGE_ColorProfile.h"

#include <lcms2.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "core/containers.h"
#include "io/XGE_UriSource.h"

XGE_ColorProfile::~XGE_ColorProfile() { delete m_source; }

// The base class leaves dst untouched and answers 0; converting is left to subclasses.
int XGE_ColorProfile::ApplyTransform(const void*, int, int, int, void*, int, int, int, int) { return 0; }
int XGE_ColorProfile::ApplyTransform(const void*, int, int, int, void*, int, int, int) { return 0; }

namespace {

// Made by the first registration and null again after ClearCmsList.
XGE_List* g_cmsList = nullptr;

// pick selects the factory member that fits the kind of input. A back end without that factory is
// skipped, and one that returns null passes the request on to the next.
template <typename Pick, typename... Args>
XGE_ColorProfile* AskBackEnds(Pick pick, Args... args) {
    if (!g_cmsList) return nullptr;
    for (void* p = g_cmsList->GetFirst(); p; p = g_cmsList->GetNext(p)) {
        auto factory = pick(*static_cast<XGE_CmsFactories*>(p));
        if (!factory) continue;
        if (XGE_ColorProfile* made = factory(args...)) return made;
    }
    return nullptr;
}

}  // namespace

XGE_CmsFactories* RegisterNewCms(XGE_CmsFromUri fromUri, XGE_CmsFromBuffer fromBuffer,
                                 XGE_CmsFromSource fromSource) {
    if (!g_cmsList) {
        g_cmsList = new (std::nothrow) XGE_List(sizeof(XGE_CmsFactories), 2, 4);
        if (!g_cmsList) return nullptr;
    }
    // All three pointers must match, so registering the same back end twice does not get it asked
    // twice.
    for (void* p = g_cmsList->GetFirst(); p; p = g_cmsList->GetNext(p)) {
        auto* r = static_cast<XGE_CmsFactories*>(p);
        if (r->fromUri == fromUri && r->fromBuffer == fromBuffer && r->fromSource == fromSource) return r;
    }
    const XGE_CmsFactories record = {fromUri, fromBuffer, fromSource};
    return static_cast<XGE_CmsFactories*>(g_cmsList->Add(&record));
}

XGE_ColorProfile* CreateColorProfile(const void* data, uint32_t length) {
    return AskBackEnds([](const XGE_CmsFactories& r) { return r.fromBuffer; }, data, length);
}

XGE_ColorProfile* CreateColorProfileFromSource(XGE_UriSource* source) {
    return AskBackEnds([](const XGE_CmsFactories& r) { return r.fromSource; }, source);
}

XGE_ColorProfile* CreateColorProfile(const char* uri) {
    return AskBackEnds([](const XGE_CmsFactories& r) { return r.fromUri; }, uri);
}

const XGE_List* GetCmsList() { return g_cmsList; }

void ClearCmsList() {
    delete g_cmsList;
    g_cmsList = nullptr;
}

char g_pszIcmPath[261] = "";

// snprintf cuts a longer path to 260 characters and terminates it; null clears the folder.
void xpsSetIcmPath(const char* path) { std::snprintf(g_pszIcmPath, sizeof g_pszIcmPath, "%s", path ? path : ""); }

XGE_UriSource* GetIcmProfile(int kind) {
    static const char* const names[] = {"sRGB.icm", "SWOP.icc"};
    if (kind < 0 || kind > 1) return nullptr;
    char path[261];
    const size_t n = std::strlen(g_pszIcmPath);
    // A separator is added only where needed: "icc" and "icc/" both give "icc/sRGB.icm", and an
    // empty folder gives just "sRGB.icm".
    const char* slash = n && g_pszIcmPath[n - 1] != '/' ? "/" : "";
    const int len = std::snprintf(path, sizeof path, "%s%s%s", g_pszIcmPath, slash, names[kind]);
    // snprintf returns the length it needed, so 261 or more means a cut path, which would name a
    // different file.
    if (len < 0 || size_t(len) >= sizeof path) return nullptr;
    return CreateUriSource(path);
}

// The count is the colour channels plus one for alpha: 4 for RGB, 5 for CMYK. Both outputs are
// optional, and neither is written when the signature is refused.
int GetColorSpaceInfo(uint32_t signature, uint32_t* pixelType, int* count) {
    uint32_t type;
    int n = 4;
    switch (signature) {
        case cmsSigRgbData:
        case cmsSig3colorData:
        case cmsSigLuvData: type = TYPE_RGB_8; break;
        case cmsSigCmykData:
        case cmsSig4colorData: type = TYPE_CMYK_8, n = 5; break;
        // From five to eight channels the colour-space bits stay 0, which Little CMS takes as any
        // space.
        case cmsSig5colorData: type = CHANNELS_SH(5) | BYTES_SH(1), n = 6; break;
        case cmsSig6colorData: type = CHANNELS_SH(6) | BYTES_SH(1), n = 7; break;
        case cmsSig7colorData: type = CHANNELS_SH(7) | BYTES_SH(1), n = 8; break;
        case cmsSig8colorData: type = CHANNELS_SH(8) | BYTES_SH(1), n = 9; break;
        case cmsSigCmyData: type = TYPE_CMY_8; break;
        case cmsSigHlsData: type = TYPE_HLS_8; break;
        case cmsSigHsvData: type = TYPE_HSV_8; break;
        case cmsSigLabData: type = TYPE_Lab_8; break;
        case cmsSigXYZData: type = TYPE_XYZ_16; break;
        case cmsSigYxyData: type = TYPE_Yxy_16; break;
        default:
            return XGE_STATUS_REFUSED;
    }
    if (pixelType) *pixelType = type;
    if (count) *count = n;
    return 0;
}
