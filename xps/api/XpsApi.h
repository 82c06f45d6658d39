#pragma once
// The exported XPS toolkit: start-up, packages opened by path, byte source or
// memory, callbacks, page conversion to memory or image files, and what a
// host asks of an open package. Every function answers 0 or null on a null
// handle or a failure, and 1, a count or a pointer on success.
#include <cstdint>
#include <cstdio>

#include <zlib.h>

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

// Where a part lies in the archive (its bytes can be read at data when the
// method is 0, stored).
struct XPS_FILE_PACKAGE_INFO {
    uint32_t method;  // 0 stored, 8 deflated
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    const uint8_t* data;  // inside the archive's memory image
};

// The package's core properties; an absent one is an empty string. One heap
// block, released with XPS_FreeCoreProperties.
struct XPS_CORE_PROPERTIES {
    char* title;
    char* creator;
    char* subject;
    char* description;
    char* keywords;
    char* category;
    char* created;
    char* modified;
    char* lastPrinted;
    char* contentStatus;
    char* contentType;
    char* identifier;
    char* version;
    char* revision;
    char* language;
    char* lastModifiedBy;
};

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

// Package parts as streams on their extracted files. Part names are made
// absolute; one that leaves the package is refused. For update, a part that
// does not exist is created (and the package counts as changed).
QUOR_EXPORT FILE* XPS_OpenComponent(XpsApiState* handle, const char* partName, int forUpdate);
// With a null buffer: length 0 rewinds, another length skips forward.
QUOR_EXPORT int XPS_ReadComponent(FILE* stream, void* buffer, int length);
QUOR_EXPORT int XPS_WriteComponent(FILE* stream, const void* data, int length);
QUOR_EXPORT int XPS_CloseComponent(FILE* stream);
QUOR_EXPORT int XPS_GetComponentInfo(XpsApiState* handle, const char* partName, XPS_FILE_PACKAGE_INFO* info);
// Word 0 holds the entry count, words 1.. the entry names (heap copies);
// released with XPS_FreeContents.
QUOR_EXPORT void** XPS_GetContents(XpsApiState* handle);
QUOR_EXPORT void XPS_FreeContents(void** contents);
// The address of the central directory in the archive's memory image; the entry count.
QUOR_EXPORT int XPS_GetPackageDir(XpsApiState* handle, const uint8_t** directory);

// A heap copy of the page's part name, released with free().
QUOR_EXPORT char* XPS_GetPageUri(XpsFixedPage* page);
// The package thumbnail's part name into buffer (always terminated).
QUOR_EXPORT int XPS_GetThumbnail(XpsApiState* handle, char* buffer, int size);
QUOR_EXPORT char* XPS_GetDocumentPath(XpsApiState* handle, int document);
QUOR_EXPORT void XPS_FreeDocumentPath(char* path);
QUOR_EXPORT char* XPS_GetPageSourcePath(XpsApiState* handle, int document, int page);
QUOR_EXPORT void XPS_FreePageSourcePath(char* path);
// Word 0 holds the count, words 1.. the resource part names; one heap block
// released with XPS_FreeResources.
QUOR_EXPORT void** XPS_GetPageResources(XpsFixedPage* page);
QUOR_EXPORT void XPS_FreeResources(void** resources);
QUOR_EXPORT int XPS_AddPageResource(XpsFixedPage* page, const char* name);
QUOR_EXPORT XpsFixedPage* XPS_CreatePage(XpsApiState* handle, int document, int position, const char* partName);
QUOR_EXPORT void XPS_ClosePage(XpsFixedPage* page);
QUOR_EXPORT int XPS_WritePageXml();
// Copies the source page's markup and the parts its relationships name; a
// part the destination holds with other bytes is copied under a new name,
// and the references to it follow.
QUOR_EXPORT int XPS_CopyPage(XpsFixedPage* destination, XpsFixedPage* source);
// Copies every page of the source document after the destination's page at
// position; the count inserted.
QUOR_EXPORT int XPS_InsertPages(XpsApiState* destination, int destinationDocument, int position,
                                XpsApiState* source, int sourceDocument);
// Needs first + count within the document; the count removed.
QUOR_EXPORT int XPS_RemovePages(XpsApiState* handle, int document, int first, int count);

QUOR_EXPORT XPS_CORE_PROPERTIES* XPS_GetCoreProperties(XpsApiState* handle);
QUOR_EXPORT void XPS_FreeCoreProperties(XPS_CORE_PROPERTIES* record);
// Core properties are not written: always 0.
QUOR_EXPORT int XPS_SetCoreProperties(XpsApiState* handle, const XPS_CORE_PROPERTIES* record);
// data: 16 bytes of caller data, or null.
QUOR_EXPORT int XPS_SetOption(XpsApiState* handle, const char* name, int32_t value, const void* data);
QUOR_EXPORT int XPS_QueryOption(XpsApiState* handle, const char* name, int32_t* value);
QUOR_EXPORT int XPS_DeleteOption(XpsApiState* handle, const char* name);
QUOR_EXPORT int XPS_SaveWithPassword(XpsApiState* handle, const char* path, const char* password);
QUOR_EXPORT int XPS_Save(XpsApiState* handle, const char* path);
// A random version 4 UUID as text (36 characters with hyphens, else 32);
// released with XPS_FreeUUID.
QUOR_EXPORT char* XPS_GenerateUUID(int hyphens);
QUOR_EXPORT void XPS_FreeUUID(char* text);
// zlib's inflate for this build's zlib.
QUOR_EXPORT int XPS_inflateInit(z_stream* stream);
QUOR_EXPORT int XPS_inflateInit2(z_stream* stream, int windowBits);
QUOR_EXPORT int XPS_inflate(z_stream* stream, int flush);
QUOR_EXPORT int XPS_inflateEnd(z_stream* stream);

}  // extern "C"
