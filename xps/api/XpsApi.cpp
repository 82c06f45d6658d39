/*
 * Exposes the renderer as a C interface built on opaque handles. The open calls pair a handle with
 * a package, and XPS_Convert renders a range of its pages through a surface kept on the handle.
 * XPS_ConvertFpage instead renders one page of markup with temporary state and no package. Both
 * check the whole request before touching any state, and most calls answer 0 or null for a bad
 * handle or argument.
 */
#include "api/XpsApi.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "api/XpsApiState.h"
#include "color/XGE_ColorProfile.h"
#include "io/XGE_UriSource.h"
#include "io/plugin_urisource.h"
#include "markup/XpsParser.h"
#include "package/XpsFixedDocument.h"
#include "package/XpsPackage.h"
#include "surface/GenericRGB_Surface.h"
#include "xge_init.h"

namespace {

int g_fIsInited = 0;
// This pair is set through XPS_DEFAULT_HANDLE, read by XPS_ConvertFpage and cleared when that call
// ends.
void* s_userData = nullptr;
XPS_XPS_CALLBACK s_xpsCallback = nullptr;

bool IsDefault(XpsApiState* h) { return h == XPS_DEFAULT_HANDLE; }
// The default handle is a marker for process-wide settings, not an object, so this test must come
// before any access through h.
bool IsReal(XpsApiState* h) { return h && !IsDefault(h); }

bool KnownKind(int32_t kind) {
    return kind == XPS_OUTPUT_BMP || kind == XPS_OUTPUT_TIFF || kind == XPS_OUTPUT_JPEG || kind == XPS_OUTPUT_PNG ||
           kind == XPS_OUTPUT_NONE || kind == XPS_OUTPUT_RAW;
}

// A matrix that maps the page onto an area: finite and invertible.
bool UsableMatrix(const _XGE_MATRIX_REAL* m) {
    // A missing matrix is valid; ConfigureSurface replaces it with the identity.
    if (!m) return true;
    const double v[6] = {m->m11, m->m12, m->m21, m->m22, m->dx, m->dy};
    for (double x : v)
        if (!std::isfinite(x)) return false;
    // Computed in double so that float products do not overflow or lose the difference. Scaling
    // both axes by 0.5 gives 0.25 and passes; rows (1, 2) and (2, 4) give 0 and are refused, since
    // such a matrix flattens the page to a line.
    const double det = double(m->m11) * m->m22 - double(m->m12) * m->m21;
    return std::isfinite(det) && std::fabs(det) > 1e-12;
}

// What every conversion asks of its request and pattern.
bool UsableRequest(const char* pattern, const OutputFormat* f) {
    // The null test must stay first, as the rest reads through f. Resolutions must be positive
    // here because ConfigureSurface casts them to unsigned.
    return f && XpsPatternIsSafe(pattern) && KnownKind(f->kind) && f->resolutionX > 0 && f->resolutionY > 0 &&
           (f->colorDepth == 8 || f->colorDepth == 16) && UsableMatrix(f->matrix);
}

const void* EncoderOptions(const OutputFormat* f) {
    switch (f->kind) {
        case XPS_OUTPUT_TIFF:
        case XPS_OUTPUT_JPEG:
        case XPS_OUTPUT_PNG:
        case XPS_OUTPUT_NONE: return &f->options;
        // Reached by BMP and raw output, which take no options.
        default: return nullptr;
    }
}

// Request pixel-format codes to the surface's; -1 leaves the surface's own.
int32_t SurfacePixelFormat(int32_t code, bool withCode4) {
    switch (code) {
        case 0: return XGE_PIXEL_RGB;
        case 1: return XGE_PIXEL_BGR;
        case 2: return XGE_PIXEL_XRGB;
        case 3: return XGE_PIXEL_BGRX;
        // Code 4 is honoured for XPS_Convert only; XPS_ConvertFpage passes false and keeps the
        // surface's own format.
        case 4: return withCode4 ? XGE_PIXEL_RGBX : -1;
        default: return -1;
    }
}

void ConfigureSurface(GenericRGB_Surface* s, const OutputFormat* f, bool withCode4) {
    s->SetOutputFormat(f->kind, EncoderOptions(f));
    s->SetResolution(uint32_t(f->resolutionX), uint32_t(f->resolutionY));
    s->SetColorDepth(uint32_t(f->colorDepth));
    // Without output there are no pixels to lay out, so format and matrix are skipped.
    if (f->kind == XPS_OUTPUT_NONE) return;
    const int32_t format = SurfacePixelFormat(f->pixelFormat, withCode4);
    if (format >= 0) s->SetPixelFormat(format);
    // A matrix of an earlier request does not carry over.
    static const _XGE_MATRIX_REAL kIdentity = XGE_IDENTITY_MATRIX;
    s->SetTransformMatrix(f->matrix ? f->matrix : &kIdentity);
}

void StoreRequest(XpsInstanceData& inst, GenericRGB_Surface* s, const OutputFormat* f) {
    // The surface is only borrowed. XPS_Convert clears this pointer before it returns, because the
    // instance belongs to the package and outlives the call.
    inst.surface = s;
    inst.scale = f->scale;
    inst.scaleX = f->scaleX;
    inst.scaleY = f->scaleY;
    inst.colorProfile = f->colorProfile;
    inst.flag = f->flag != 0;
    inst.resolutionY = f->resolutionY;
}

XpsApiState* OpenPackage(XpsApiState* h, XpsPackage* package) {
    // Takes over both objects: on failure both are deleted and the caller gets null. A null
    // package, from a failed allocation, takes the same path. The package goes before the handle
    // because it may have been built on the handle's memory source.
    if (!package || !package->isOpened()) {
        delete package;
        delete h;
        return nullptr;
    }
    h->package = package;
    return h;
}

}  // namespace

extern "C" {

int XPS_Start() {
    // Calls are counted, and a call made while the count is above zero skips xgeInit.
    if (g_fIsInited++ > 0) return 1;
    return xgeInit() == XGE_STATUS_SUCCESS ? 1 : 0;
}

// The registries stay for the life of the process.
void XPS_End() {
    // Without the guard an unmatched call would leave -1, and the next two XPS_Start calls would
    // both run xgeInit.
    if (g_fIsInited > 0) --g_fIsInited;
}

int XPS_SetTempDirectory(const char* folder) {
    // The folder can be set only once; later calls answer 0 and keep the first value.
    if (!folder || XpsApiState::m_xpsTempDir) return 0;
    // No separator is added, so "/data/" gives "/data/tmp".
    const std::string dir = std::string(folder) + "tmp";
    XpsApiState::m_xpsTempDir = strdup(dir.c_str());
    return XpsApiState::m_xpsTempDir ? 1 : 0;
}

int XPS_SetICCColorDirectory(const char* folder) {
    if (!folder) return 0;
    xpsSetIcmPath(folder);
    return 1;
}

const char* XPS_GetVersionString() { return "0.1.0.1"; }

XpsApiState* XPS_OpenWithPassword(const char* path, const char* tempFolder, const char* password) {
    if (!path) return nullptr;
    auto* h = new (std::nothrow) XpsApiState();
    if (!h) return nullptr;
    // A null argument falls back to the folder from XPS_SetTempDirectory, which may itself be
    // null.
    const char* folder = tempFolder ? tempFolder : XpsApiState::m_xpsTempDir;
    return OpenPackage(h, new (std::nothrow) XpsPackage(path, folder, password));
}

XpsApiState* XPS_Open(const char* path, const char* tempFolder) { return XPS_OpenWithPassword(path, tempFolder, nullptr); }

XpsApiState* XPS_Open2WithPassword(XGE_UriSource* source, const char* tempFolder, const char* password) {
    if (!source) return nullptr;
    auto* h = new (std::nothrow) XpsApiState();
    if (!h) return nullptr;
    const char* folder = tempFolder ? tempFolder : XpsApiState::m_xpsTempDir;
    return OpenPackage(h, new (std::nothrow) XpsPackage(source, folder, password));
}

XpsApiState* XPS_Open2(XGE_UriSource* source, const char* tempFolder) {
    return XPS_Open2WithPassword(source, tempFolder, nullptr);
}

XpsApiState* XPS_OpenFromMemory(const void* data, uint32_t size, const char* password) {
    if (!data || size == 0) return nullptr;
    auto* h = new (std::nothrow) XpsApiState();
    if (!h) return nullptr;
    // The source is stored on the handle because the package built on it has to be able to read it
    // for as long as the handle is open.
    h->memorySource = new (std::nothrow) Memory_UriSource(data, size);
    if (!h->memorySource) {
        delete h;
        return nullptr;
    }
    return OpenPackage(h, new (std::nothrow) XpsPackage(h->memorySource, nullptr, password));
}

int XPS_Close(XpsApiState* h) {
    if (!IsReal(h)) return 0;
    if (h->package) {
        // These steps work through the package, so they must run before the handle is deleted.
        h->package->updateFiles(true);
        h->package->instance().FreeResources();
    }
    delete h;
    return 1;
}

void XPS_Cancel(XpsApiState* h) {
    // Relaxed order is enough because the flag announces no other data.
    if (IsReal(h)) h->cancel.store(true, std::memory_order_relaxed);
}

void XPS_SetUserData(XpsApiState* h, void* userData) {
    if (IsDefault(h))
        s_userData = userData;
    else if (h)
        h->userData = userData;
}

void XPS_RegisterXpsCallback(XpsApiState* h, XPS_XPS_CALLBACK callback) {
    if (IsDefault(h))
        s_xpsCallback = callback;
    else if (h)
        h->xpsCallback = callback;
}

void XPS_RegisterProgressCallback(XpsApiState* h, XPS_PROGRESS_CALLBACK callback) {
    if (IsReal(h)) h->progressCallback = callback;
}

void XPS_RegisterErrorCallback(XpsApiState* h, XPS_ERROR_CALLBACK callback) {
    if (IsReal(h)) h->errorCallback = callback;
}

void XPS_RegisterPageBeginCallback(XpsApiState* h, XPS_PAGEBEGIN_CALLBACK callback) {
    if (IsReal(h)) h->pageBeginCallback = callback;
}

void XPS_RegisterPageCompleteCallback(XpsApiState* h, XPS_PAGECOMPLETE_CALLBACK callback) {
    if (IsReal(h)) h->pageCompleteCallback = callback;
}

void XPS_RegisterSigningCallback(XpsApiState* h, XPS_SIGNING_CALLBACK callback) {
    if (IsReal(h)) h->signingCallback = callback;
}

int XPS_RegisterDataOutHandler(const _DATAOUT_PLUGIN_INFO* record) {
    if (record) xpsRegisterDataOutputPlugin(record);
    return 1;
}

int XPS_SetAntiAliasMode(XpsApiState* h, int mode) {
    if (!IsReal(h) || !h->package) return 0;
    bool& on = h->package->instance().engine.antiAlias;
    // Only mode 1 switches it on; any other value switches it off. The result is the new state, so
    // 0 can mean either off or a bad handle.
    on = mode == 1;
    return on ? 1 : 0;
}

int XPS_GetAntiAliasMode(XpsApiState* h) {
    if (!IsReal(h) || !h->package) return 0;
    return h->package->instance().engine.antiAlias ? 1 : 0;
}

void XPS_ReleaseImageMemory(void* pixels) { std::free(pixels); }

int XPS_Convert(XpsApiState* h, const char* pattern, int document, int first, int count, const OutputFormat* format) {
    if (!IsReal(h) || !h->package || !UsableRequest(pattern, format)) return 0;
    XpsPackage* package = h->package;
    if (document < 0 || document >= package->getNumberDocuments()) return 0;
    const int n = package->getNumberPages(document);
    if (n <= 0 || first < 0 || first >= n || count <= 0) return 0;
    // The sum is taken in 64 bits because first + count could overflow an int. With 10 pages,
    // first 8 and count 5, two pages remain.
    if (int64_t(first) + count > n) count = n - first;

    // The surface stays on the handle and is reused by later conversions.
    if (!h->surface) h->surface = new (std::nothrow) GenericRGB_Surface();
    GenericRGB_Surface* s = h->surface;
    if (!s) return 0;
    const bool none = format->kind == XPS_OUTPUT_NONE;
    XpsInstanceData& inst = package->instance();
    StoreRequest(inst, s, format);
    ConfigureSurface(s, format, true);

    package->registerXMLListener(h);
    h->Begin(pattern, count);
    inst.listener = h;
    XGE_Document& doc = inst.engine.document;
    // With no output the document gets no surface, though the instance still refers to s.
    doc.SetSurface(none ? nullptr : s);
    // Undoes the setup in full: listener, instance and document let go, and an output surface is
    // deleted so that the next conversion starts with a new one.
    if (doc.StartDocument(1) != XGE_STATUS_SUCCESS) {
        package->unregisterXMLListener(h);
        inst.listener = nullptr;
        inst.surface = nullptr;
        if (!none) {
            delete s;
            h->surface = nullptr;
        }
        doc.SetSurface(nullptr);
        return 0;
    }
    if (!none) {
        // The output name must be in place before the page starts.
        s->SetOutputName(h->OutputName(1).c_str());
        s->StartPage();
    }
    int result = 1;
    for (int page = first; page < first + count; ++page) {
        // A page that is declined here is skipped without changing the result.
        if (h->beginFixedPage(page)) {
            // Marks that the page has already been begun, while renderPages runs with this same
            // handle as listener.
            h->pageAnnounced = true;
            result = package->getSequence()->renderPages(document, page, 1);
            h->pageAnnounced = false;
            // An output failure overrides a successful render.
            if (h->outputFailed) result = 0;
            // Cancelling skips pageComplete and keeps the current result, so a cancelled run can
            // still answer 1.
            if (h->Cancelled()) break;
            h->pageComplete();
        }
        if (!result) break;
    }
    package->unregisterXMLListener(h);
    // The normal exit detaches everything from this call, since package and handle live on. The
    // surface is unhooked only after EndPage and EndDocument have run.
    inst.listener = nullptr;
    doc.EndPage();
    if (!none) s->EndPage();
    doc.EndDocument();
    doc.SetSurface(nullptr);
    inst.surface = nullptr;
    h->pattern = nullptr;
    return result;
}

int XPS_ConvertFile(const char* path, const char* pattern, int document, int first, int count,
                    const OutputFormat* format) {
    // Checked here as well as in XPS_Convert, so that a bad request never opens the package.
    if (!path || !UsableRequest(pattern, format)) return 0;
    XPS_Start();
    int result = 0;
    if (XpsApiState* h = XPS_Open(path, nullptr)) {
        result = XPS_Convert(h, pattern, document, first, count, format);
        // The handle is closed whether or not the conversion worked.
        XPS_Close(h);
    }
    XPS_End();
    return result;
}

int XPS_ConvertFpage(const char* name, const char* pattern, const _URI_PLUGIN_INFO* uriPlugin,
                     const _DATAOUT_PLUGIN_INFO* dataOutPlugin, const OutputFormat* format) {
    int result = 0;
    if (name && UsableRequest(pattern, format)) {
        const bool none = format->kind == XPS_OUTPUT_NONE;
        // A handle on the stack supplies the naming and page callbacks that an opened one would.
        XpsApiState temp;
        temp.surface = new (std::nothrow) GenericRGB_Surface();
        if (temp.surface) {
            GenericRGB_Surface* s = temp.surface;
            ConfigureSurface(s, format, false);
            temp.Begin(pattern, 1);
            if (!none) s->SetOutputName(temp.OutputName(1).c_str());
            // Plug-ins are registered before CreateUriSource so that they are in place when the
            // name is resolved.
            if (uriPlugin) xpsRegisterUriPlugin(uriPlugin);
            if (dataOutPlugin) xpsRegisterDataOutputPlugin(dataOutPlugin);
            if (!none) {
                s->StartDocument();
                s->StartPage();
            }
            XGE_UriSource* source = CreateUriSource(name);
            {
                // The inner scope destroys the instance, which points at the surface, before temp
                // goes.
                XpsInstanceData inst;
                StoreRequest(inst, none ? nullptr : s, format);
                inst.fromPackage = 0;
                if (s_xpsCallback) {
                    inst.markupFilter = s_xpsCallback;
                    inst.markupFilterData = s_userData;
                }
                if (source) {
                    XpsParser parser;
                    parser.instance = &inst;
                    const int parsed = parser.xpsProcessXml(source, nullptr, true);
                    // The status is read before xpsFinish, while the parse is still open.
                    const bool refused = parser.ErrorStatus() == XGE_STATUS_REFUSED;
                    parser.xpsFinish();
                    // Success needs both a zero return from the parser and no refusal recorded
                    // along the way.
                    result = parsed == 0 && !refused ? 1 : 0;
                }
                delete source;
                // The page is closed even when there was no source or the parse failed, so started
                // output is still finished.
                temp.endFixedPage(true);
                temp.pageComplete();
                // Tested only now because ending the page can itself fail to write.
                if (temp.outputFailed) result = 0;
                if (!none) s->EndDocument();
            }
        }
    }
    // Cleared on every path, even for a refused request, so a callback serves one conversion and
    // must be registered again.
    s_xpsCallback = nullptr;
    s_userData = nullptr;
    return result;
}

int XPS_GetNumberDocuments(XpsApiState* h) { return IsReal(h) && h->package ? h->package->getNumberDocuments() : 0; }

int XPS_GetNumberPages(XpsApiState* h, int document) {
    if (!IsReal(h) || !h->package || document < 0) return 0;
    return h->package->getNumberPages(document);
}

XpsFixedPage* XPS_GetPage(XpsApiState* h, int document, int page) {
    if (!IsReal(h) || !h->package || !h->package->getSequence()) return nullptr;
    XpsFixedDocument* d = h->package->getSequence()->getDocument(document);
    return d ? d->getPage(page) : nullptr;
}

int XPS_GetFixedPageProperties(XpsApiState* h, int document, int page, FixedPageProperties* properties) {
    if (!properties) return 0;
    // XPS_GetPage does the handle and index checks. On failure the caller's structure is left
    // untouched.
    XpsFixedPage* p = XPS_GetPage(h, document, page);
    if (!p) return 0;
    *properties = *p->getFixedPageProperties();
    return 1;
}

}  // extern "C"
