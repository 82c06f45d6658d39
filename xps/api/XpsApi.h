#pragma once
// The exported XPS toolkit: start-up, packages opened by path, byte source or
// memory, callbacks, page conversion to memory or image files, and what a
// host asks of an open package. Every function answers 0 or null on a null
// handle or a failure, and 1, a count or a pointer on success.
#include <cstdint>
#include <cstdio>

#include "core/export.h"
#include "io/XGE_PluginInfo.h"
#include "render/OutputFormat.h"
#include "surface/RasterImageInfo.h"

class XGE_UriSource;
class XpsApiState;
class XpsFixedPage;

// The handle value that stands for the process-wide defaults of
// XPS_SetUserData and XPS_RegisterXpsCallback.
#define XPS_DEFAULT_HANDLE (reinterpret_cast<XpsApiState*>(1))

// Callbacks; each receives the handle's user data first.
typedef void (*XPS_PROGRESS_CALLBACK)(void* userData, int reserved, int pagesDone, int pagesToDo);
// Page markup filter: hands back the block to parse through out and
// outLength; called once more with null data when it substituted a buffer.
typedef int (*XPS_XPS_CALLBACK)(void* userData, const char* data, uint32_t length, char** out, uint32_t* outLength);
typedef void (*XPS_ERROR_CALLBACK)(void* userData, int code, const char* text);
// 0 skips the page.
typedef int (*XPS_PAGEBEGIN_CALLBACK)(void* userData, int page, XpsApiState* handle);
// The pixels belong to the receiver, who frees them with XPS_ReleaseImageMemory.
typedef void (*XPS_PAGECOMPLETE_CALLBACK)(void* userData, RasterImageInfo* image);
typedef int (*XPS_SIGNING_CALLBACK)(void* userData, void* data);

extern "C" {

QUOR_EXPORT int XPS_Start();
QUOR_EXPORT void XPS_End();
QUOR_EXPORT int XPS_SetTempDirectory(const char* folder);
QUOR_EXPORT int XPS_SetICCColorDirectory(const char* folder);
QUOR_EXPORT const char* XPS_GetVersionString();

QUOR_EXPORT XpsApiState* XPS_OpenWithPassword(const char* path, const char* tempFolder, const char* password);
QUOR_EXPORT XpsApiState* XPS_Open(const char* path, const char* tempFolder);
// The byte source stays the caller's and must outlive the handle.
QUOR_EXPORT XpsApiState* XPS_Open2WithPassword(XGE_UriSource* source, const char* tempFolder, const char* password);
QUOR_EXPORT XpsApiState* XPS_Open2(XGE_UriSource* source, const char* tempFolder);
// The bytes stay the caller's and must outlive the handle.
QUOR_EXPORT XpsApiState* XPS_OpenFromMemory(const void* data, uint32_t size, const char* password);
QUOR_EXPORT int XPS_Close(XpsApiState* handle);
QUOR_EXPORT void XPS_Cancel(XpsApiState* handle);

QUOR_EXPORT void XPS_SetUserData(XpsApiState* handle, void* userData);
QUOR_EXPORT void XPS_RegisterXpsCallback(XpsApiState* handle, XPS_XPS_CALLBACK callback);
QUOR_EXPORT void XPS_RegisterProgressCallback(XpsApiState* handle, XPS_PROGRESS_CALLBACK callback);
QUOR_EXPORT void XPS_RegisterErrorCallback(XpsApiState* handle, XPS_ERROR_CALLBACK callback);
QUOR_EXPORT void XPS_RegisterPageBeginCallback(XpsApiState* handle, XPS_PAGEBEGIN_CALLBACK callback);
QUOR_EXPORT void XPS_RegisterPageCompleteCallback(XpsApiState* handle, XPS_PAGECOMPLETE_CALLBACK callback);
QUOR_EXPORT void XPS_RegisterSigningCallback(XpsApiState* handle, XPS_SIGNING_CALLBACK callback);
QUOR_EXPORT int XPS_RegisterDataOutHandler(const _DATAOUT_PLUGIN_INFO* record);

QUOR_EXPORT int XPS_SetAntiAliasMode(XpsApiState* handle, int mode);
QUOR_EXPORT int XPS_GetAntiAliasMode(XpsApiState* handle);
QUOR_EXPORT void XPS_ReleaseImageMemory(void* pixels);

// Renders count pages of a document from first (fewer when fewer remain).
// pattern names the output files: at most one %d, %i or %u (width up to 16)
// and any "%%"; the first page gets the number 1. Null or empty: no name.
QUOR_EXPORT int XPS_Convert(XpsApiState* handle, const char* pattern, int document, int first, int count,
                            const OutputFormat* format);
QUOR_EXPORT int XPS_ConvertFile(const char* path, const char* pattern, int document, int first, int count,
                                const OutputFormat* format);
// One FixedPage markup outside a package; 1 when it opened and parsed
// without a syntax error.
QUOR_EXPORT int XPS_ConvertFpage(const char* name, const char* pattern, const _URI_PLUGIN_INFO* uriPlugin,
                                 const _DATAOUT_PLUGIN_INFO* dataOutPlugin, const OutputFormat* format);

QUOR_EXPORT int XPS_GetNumberDocuments(XpsApiState* handle);
QUOR_EXPORT int XPS_GetNumberPages(XpsApiState* handle, int document);
QUOR_EXPORT XpsFixedPage* XPS_GetPage(XpsApiState* handle, int document, int page);
QUOR_EXPORT int XPS_GetFixedPageProperties(XpsApiState* handle, int document, int page,
                                           FixedPageProperties* properties);

}  // extern "C"
