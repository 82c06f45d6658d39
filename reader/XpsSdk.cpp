#include "XpsSdk.h"

void XpsSdk::XpsSdk_Start() { XPS_Start(); }
void XpsSdk::XpsSdk_End() { XPS_End(); }
XpsApiState* XpsSdk::XpsSdk_Open(const char* path, const char* tempDir) { return XPS_Open(path, tempDir); }
void XpsSdk::XpsSdk_Close(XpsApiState* handle) { XPS_Close(handle); }
int XpsSdk::XpsSdk_GetNumberPages(XpsApiState* handle, int document) { return XPS_GetNumberPages(handle, document); }

int XpsSdk::XpsSdk_ConvertPage(XpsApiState* handle, int pageIndex, RasterImageInfo* imageInfo, OutputFormat format) {
    XPS_RegisterPageCompleteCallback(handle, XpsRenderCallback);
    XPS_SetUserData(handle, imageInfo);
    return XPS_Convert(handle, nullptr, 0, pageIndex, 1, &format);
}

FILE* XpsSdk::XpsSdk_OpenComponent(XpsApiState* handle, const char* name) { return XPS_OpenComponent(handle, name, 0); }
int XpsSdk::XpsSdk_ReadComponent(void* stream, int length, char* buffer) {
    return XPS_ReadComponent(static_cast<FILE*>(stream), buffer, length);
}
int XpsSdk::XpsSdk_ComponentRewind(void* stream) { return XPS_ReadComponent(static_cast<FILE*>(stream), nullptr, 0); }
int XpsSdk::XpsSdk_ComponentSkip(void* stream, int count) {
    return XPS_ReadComponent(static_cast<FILE*>(stream), nullptr, count);
}
void XpsSdk::XpsSdk_ComponentClose(void* stream) { XPS_CloseComponent(static_cast<FILE*>(stream)); }
int XpsSdk::XpsSdk_GetComponentInfo(XpsApiState* handle, const char* name, XPS_FILE_PACKAGE_INFO* info) {
    return XPS_GetComponentInfo(handle, name, info);
}
void XpsSdk::XpsSdk_Cancel(XpsApiState* handle) { XPS_Cancel(handle); }
void XpsSdk::XpsSdk_SetAntialiasMode(XpsApiState* handle, int mode) {
    if (mode == 0 || mode == 1) XPS_SetAntiAliasMode(handle, mode);
}
int XpsSdk::XpsSdk_GetFixedPageProperties(XpsApiState* handle, int document, int page, FixedPageProperties* out) {
    return XPS_GetFixedPageProperties(handle, document, page, out);
}
void XpsSdk::XpsSdk_ReleaseImageMemory(void* buffer) { XPS_ReleaseImageMemory(buffer); }
int XpsSdk::XpsSdk_InflateInit(void* stream, int windowBits) {
    return XPS_inflateInit2(static_cast<z_stream*>(stream), windowBits);
}
int XpsSdk::XpsSdk_Inflate(void* stream, int flush) { return XPS_inflate(static_cast<z_stream*>(stream), flush); }
int XpsSdk::XpsSdk_InflateEnd(void* stream) { return XPS_inflateEnd(static_cast<z_stream*>(stream)); }
