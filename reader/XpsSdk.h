#pragma once
// The bridge's wrapper over the XPS function interface: each method forwards
// to one interface function.
#include "XpsInterface.h"

class XpsSdk {
public:
    void XpsSdk_Start();
    void XpsSdk_End();
    XpsApiState* XpsSdk_Open(const char* path, const char* tempDir);
    void XpsSdk_Close(XpsApiState* handle);
    int XpsSdk_GetNumberPages(XpsApiState* handle, int document);
    // Registers the page-complete callback with imageInfo as its user data,
    // then renders the one page.
    int XpsSdk_ConvertPage(XpsApiState* handle, int pageIndex, RasterImageInfo* imageInfo, OutputFormat format);
    FILE* XpsSdk_OpenComponent(XpsApiState* handle, const char* name);
    int XpsSdk_ReadComponent(void* stream, int length, char* buffer);
    int XpsSdk_ComponentRewind(void* stream);
    int XpsSdk_ComponentSkip(void* stream, int count);
    void XpsSdk_ComponentClose(void* stream);
    int XpsSdk_GetComponentInfo(XpsApiState* handle, const char* name, XPS_FILE_PACKAGE_INFO* info);
    void XpsSdk_Cancel(XpsApiState* handle);
    void XpsSdk_SetAntialiasMode(XpsApiState* handle, int mode);
    int XpsSdk_GetFixedPageProperties(XpsApiState* handle, int document, int page, FixedPageProperties* out);
    void XpsSdk_ReleaseImageMemory(void* buffer);
    int XpsSdk_InflateInit(void* stream, int windowBits);
    int XpsSdk_Inflate(void* stream, int flush);
    int XpsSdk_InflateEnd(void* stream);
};

// The page-complete callback: copies the finished page's record into the
// RasterImageInfo that userData points to.
void XpsRenderCallback(void* userData, RasterImageInfo* info);
