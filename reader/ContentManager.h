#pragma once
// The reader's book object: the one open book, its parts cache, URI map and
// page index, and the page it rendered last.
#include <jni.h>
#include <zip.h>

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "BookText.h"
#include "PartBytes.h"
#include "XpsSdk.h"

// The open book as the part operations see it; either member may be null.
struct CMBookHandle {
    XpsApiState* handle;
    zip_t* archive;
};

class ContentManager {
public:
    explicit ContentManager(JNIEnv* env);
    ~ContentManager();
    ContentManager(const ContentManager&) = delete;
    ContentManager& operator=(const ContentManager&) = delete;

    // Closes the book and returns every field to its state after construction.
    void Reset();

    // Book lifecycle. OpenBook closes an open book first; 1 on success, -1
    // when nothing opens, else the result of reading page index 1's
    // properties.
    int OpenBook(const char* bookPath, const char* tempDir);
    void CloseBook();
    int GetNumberPages();
    void Cancel();
    void EnablePNGOutput(bool on);
    bool IsPNGOutputEnabled();
    RasterImageInfo* GetImageInfo() { return &imageInfo_; }
    FixedPageProperties* GetFixedPageProperties() { return &pageProperties_; }

    // Parts. An entry handed out holds one reference, given back with
    // ReleaseComponent whether the call succeeded or not.
    bool GetPart(const char* path, CMPathByteArray** entry);
    CMPathByteArray* GetComponentAtPath(const char* path, int32_t* error);
    void ReleaseComponent(CMPathByteArray* entry);
    void ClearPartsCache();
    bool ComponentExistsAtPath(const char* path, CMBookHandle book);
    bool RawDataForComponentAtPath(const char* path, CmByteArray* out, CMBookHandle book);
    bool dataForComponentAtPath(const char* path, CmByteArray* out, int32_t* error);
    // Inflates raw deflate data in place to exactly expectedSize bytes; on
    // failure the bytes are freed.
    bool Decompress(CmByteArray* bytes, uint32_t expectedSize);
    static bool whichPart(const std::string& path);
    int setComponentPath(std::string& folder);

    // URI map.
    void PopulateUriMap(const char* path);
    void ParseUriMap(const CmByteArray* bytes);
    const char* GetUriString(int index);
    bool replaceMappedResources(CmByteArray* bytes);

    // Page index and page blocks.
    void DeterminePageIndexFiles(const char* sectionsText, size_t length);
    const char* DeterminePagesXmlPath(int page);
    // The page's block document into *out; false where there is none.
    bool PageXmlBlock(int page, const char* file, std::string* out);

    // Rendering. ConvertPage renders one page of the first document into the
    // image info: 1 rendered, 0 failed, -1 no book. ConvertPageToBox sizes
    // the request to fit the page into width x height pixels first (0 when
    // the fit cannot be computed).
    int ConvertPage(int pageIndex, OutputFormat format);
    int ConvertPageToBox(int pageIndex, int width, int height, const float matrix[6], float scaleX, float scaleY);
    void ReleaseImage();
    // Copies of the last page: pixels copied, -1 refused (ImageSetBitmap 0
    // when there is no image).
    int64_t ImageSetBits(JNIEnv* env, jintArray array);
    int64_t ImageSetPNGData(JNIEnv* env, jbyteArray array);
    int64_t ImageSetBitmap(JNIEnv* env, jobject bitmap);
    // The image record's fields, read under the image lock.
    RasterImageInfo ImageInfoCopy();
    // Stores a finished page, freeing a page nobody released.
    void StoreImage(RasterImageInfo* target, const RasterImageInfo& info);

    // Sends a failed request's code to Java (nothing for 0).
    static void ReportLastError(int32_t code);

    // Cache state, for logging and tests.
    size_t CacheCount();
    int64_t CacheBytes();

    // The name the PNG provider was registered under by the last OpenBook.
    std::string PngProviderName();

    // Held by every read of the book and every render.
    std::recursive_mutex& BookLock() { return bookLock_; }

private:
    friend class ContentManagerTest;
    CMPathByteArray* LookupCache(const char* path);
    void CloseBookLocked();
    void RegisterPngProvider();
    static void FreeEntry(CMPathByteArray* entry);

    std::list<CMPathByteArray*> cache_;
    int64_t cacheBytes_ = 0;
    std::mutex cacheLock_;
    std::recursive_mutex bookLock_;
    std::mutex imageLock_;
    // Guards the handle as Cancel sees it, so a cancel never meets a closed
    // handle; held only for the pointer and the cancel call.
    std::mutex cancelLock_;
    XpsApiState* cancelHandle_ = nullptr;
    XpsApiState* handle_ = nullptr;
    zip_t* archive_ = nullptr;
    FixedPageProperties pageProperties_{};
    RasterImageInfo imageInfo_{};
    std::string pageIndexText_;
    std::string pageIndexPath_;
    std::vector<reader::PageRanges> pageRanges_;
    const std::string sectionsPath_;
    std::vector<std::string> uris_;
    bool pngOutput_ = false;
    std::string pngProviderName_;
};

extern ContentManager* g_ContentManager;
extern XpsSdk* g_XpsSdk;
