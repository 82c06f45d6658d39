// Page rendering and the hand-over of the rendered page to Java.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ContentManager.h"
#include "PageImage.h"
#include "PngProvider.h"
#include "ReaderLog.h"
#include "reader_bitmap.h"

using reader::LogLine;

namespace {

// Keeps only the low 32 bits, for log lines: 0x7f12345678 becomes 0x12345678. The result must not
// be turned back into a pointer.
unsigned Pointer(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// ---- PNG data-out provider ----

std::string PngFileFromEnvironment() {
    const char* path = std::getenv("QUOR_READER_PNGFILE");
    // An empty variable counts as unset.
    return path && *path ? path : "//sdcard//Quor//Log//file.png";
}

const std::string& PngFile() {
    // The environment is read once, at first use; later changes to the variable have no effect on
    // the running process.
    static const std::string path = PngFileFromEnvironment();
    return path;
}

}  // namespace

// The URI is only logged; output goes to the one PngFile path, and "wb" truncates it, so each open
// replaces the previous image. Null on failure, which the other callbacks check for.
void* QuorXPSProviderPNGOpen(const char* uri, void*) {
    LogLine("Entered native QuorXPSProviderPNGOpen(), pszURI=%s", uri ? uri : "");
    return std::fopen(PngFile().c_str(), "wb");
}

int QuorXPSProviderPNGSeek(void* stream, unsigned position, XPS_SEEK_RELATIVE origin) {
    LogLine("Entered native QuorXPSProviderPNGSeek(), nPos=%d", static_cast<int>(position));
    if (!stream) return 0;
    int whence;
    switch (origin) {
        case XPS_SEEK_BEGIN: whence = SEEK_SET; break;
        case XPS_SEEK_CURRENT: whence = SEEK_CUR; break;
        case XPS_SEEK_END: whence = SEEK_END; break;
        default: return 0;
    }
    // fseek reports success as 0, while this callback answers 1 for success and 0 for failure or
    // an unknown origin.
    return std::fseek(static_cast<FILE*>(stream), static_cast<long>(position), whence) == 0 ? 1 : 0;
}

unsigned QuorXPSProviderPNGWrite(void* stream, unsigned char* bytes, unsigned count) {
    LogLine("Entered native QuorXPSProviderPNGWrite(), nBytes=%u", count);
    if (!stream || !bytes) return 0;
    // With an item size of 1, fwrite's count is in bytes, so a short write returns the bytes
    // actually written.
    return static_cast<unsigned>(std::fwrite(bytes, 1, count, static_cast<FILE*>(stream)));
}

int QuorXPSProviderPNGPosition(void* stream) {
    LogLine(">>Entered native QuorXPSProviderPNGPosition()");
    if (!stream) return 0;
    const long at = std::ftell(static_cast<FILE*>(stream));
    // A failed ftell and a position too large for int both come back as 0, the same value as the
    // start of the file.
    return at < 0 || at > INT_MAX ? 0 : static_cast<int>(at);
}

int QuorXPSProviderPNGClose(void* stream) {
    LogLine(">>Entered native QuorXPSProviderPNGClose()");
    return stream ? std::fclose(static_cast<FILE*>(stream)) : 0;
}

// Registers the file callbacks under a freshly generated UUID, called from OpenBook with bookLock_
// held. If no UUID can be made, nothing is registered and the earlier name stays.
void ContentManager::RegisterPngProvider() {
    char* uuid = g_XpsSdk ? XPS_GenerateUUID(1) : nullptr;
    if (!uuid) return;
    _DATAOUT_PLUGIN_INFO record;
    std::memset(&record, 0, sizeof record);
    record.recordType = XGE_DATAOUT_PLUGIN_TYPE;
    record.recordSize = sizeof(_DATAOUT_PLUGIN_INFO);
    // strncpy adds no terminator when it truncates; copying one character less than the field into
    // the zeroed record guarantees one.
    std::strncpy(record.name, uuid, XGE_PLUGIN_NAME_LENGTH - 1);
    // The name is taken from the record, not from uuid, so it matches the registered name even if
    // it was cut short.
    pngProviderName_ = record.name;
    XPS_FreeUUID(uuid);
    record.userData = this;
    record.open = QuorXPSProviderPNGOpen;
    record.seek = QuorXPSProviderPNGSeek;
    record.write = QuorXPSProviderPNGWrite;
    record.position = QuorXPSProviderPNGPosition;
    record.close = QuorXPSProviderPNGClose;
    XPS_RegisterDataOutHandler(&record);
}

std::string ContentManager::PngProviderName() {
    std::lock_guard<std::recursive_mutex> book(bookLock_);
    return pngProviderName_;
}

// ---- rendering ----

void XpsRenderCallback(void* userData, RasterImageInfo* info) {
    if (!userData || !info) return;
    auto* target = static_cast<RasterImageInfo*>(userData);
    if (g_ContentManager && target == g_ContentManager->GetImageInfo()) {
        g_ContentManager->StoreImage(target, *info);
    } else {
        *target = *info;
    }
}

void ContentManager::StoreImage(RasterImageInfo* target, const RasterImageInfo& info) {
    std::lock_guard<std::mutex> image(imageLock_);
    // The previous page's pixels are released before their pointer is lost. The comparison matters
    // when the same buffer is delivered again: releasing it would leave the new record pointing at
    // freed memory.
    if (target->pixels && target->pixels != info.pixels && g_XpsSdk) g_XpsSdk->XpsSdk_ReleaseImageMemory(target->pixels);
    *target = info;
}

// The fields are a snapshot, but pixels still points at the shared buffer, which may be released
// as soon as the lock is dropped; do not read through it.
RasterImageInfo ContentManager::ImageInfoCopy() {
    std::lock_guard<std::mutex> image(imageLock_);
    return imageInfo_;
}

// Deliberately does not take bookLock_: ConvertPage holds that for the whole render, so a cancel
// would wait for the very work it should stop. Holding cancelLock_ during the call keeps
// CloseBookLocked from closing the handle meanwhile.
void ContentManager::Cancel() {
    std::lock_guard<std::mutex> cancel(cancelLock_);
    if (cancelHandle_ && g_XpsSdk) g_XpsSdk->XpsSdk_Cancel(cancelHandle_);
}

int ContentManager::ConvertPage(int pageIndex, OutputFormat format) {
    std::lock_guard<std::recursive_mutex> book(bookLock_);
    LogLine(">>Entered native ContentManager::ConvertPage  pageIndex=%d", pageIndex);
    if (!handle_ || !g_XpsSdk) return -1;
    // imageLock_ must not be held here: XpsRenderCallback takes it in StoreImage, and a callback
    // arriving on this thread would deadlock on the non-recursive mutex.
    const int result = g_XpsSdk->XpsSdk_ConvertPage(handle_, pageIndex, &imageInfo_, format);
    const RasterImageInfo info = ImageInfoCopy();
    LogLine("m_imageInfo->pBits=%d", static_cast<int>(Pointer(info.pixels)));
    LogLine("m_imageInfo->widthInPixels=%d", static_cast<int>(info.width));
    LogLine("m_imageInfo->height=%d", static_cast<int>(info.height));
    LogLine("m_imageInfo->rowStride=%d", static_cast<int>(info.stride));
    LogLine("m_imageInfo->bytesPerPixel=%d", static_cast<int>(info.bytesPerPixel));
    return result;
}

// Reads the page's size, derives one resolution that fits it into the box and passes the request
// on to ConvertPage. Matrix must point to six floats.
int ContentManager::ConvertPageToBox(int pageIndex, int width, int height, const float matrix[6], float scaleX,
                                     float scaleY) {
    std::lock_guard<std::recursive_mutex> book(bookLock_);
    if (!handle_ || !g_XpsSdk) {
        LogLine(">>Entered native ContentManager::ConvertPage  pageIndex=%d", pageIndex);
        return -1;
    }
    FixedPageProperties page{};
    if (g_XpsSdk->XpsSdk_GetFixedPageProperties(handle_, 0, pageIndex, &page) != 1) {
        LogLine(">>Entered native ContentManager::ConvertPage  pageIndex=%d", pageIndex);
        return 0;
    }
    const int32_t dpi = reader::FitResolution(width, height, page.width, page.height, scaleX, scaleY);
    if (dpi == 0) {
        LogLine(">>Entered native ContentManager::ConvertPage  pageIndex=%d", pageIndex);
        return 0;
    }

    // The format handed to ConvertPage carries a pointer to values, so static storage keeps that
    // matrix alive after this function returns. Both are rewritten on every call, under bookLock_.
    static OutputFormat format;
    static float values[6];
    // Copied so that the request does not depend on the lifetime of the caller's array.
    std::memcpy(values, matrix, sizeof values);
    std::memset(&format, 0, sizeof format);
    // The flag is read for each render, so a change takes effect with the next page. The call
    // locks bookLock_ again, which works because it is recursive.
    format.kind = IsPNGOutputEnabled() ? XPS_OUTPUT_PNG : XPS_OUTPUT_RAW;
    // The same value on both axes keeps the page's proportions.
    format.resolutionX = dpi;
    format.resolutionY = dpi;
    format.colorDepth = 8;
    format.pixelFormat = 3;
    format.scale = 1.0f;
    format.scaleX = scaleX;
    format.scaleY = scaleY;
    format.matrix = reinterpret_cast<const _XGE_MATRIX_REAL*>(values);
    return ConvertPage(pageIndex, format);
}

void ContentManager::ReleaseImage() {
    std::lock_guard<std::mutex> image(imageLock_);
    if (imageInfo_.pixels) {
        if (g_XpsSdk) g_XpsSdk->XpsSdk_ReleaseImageMemory(imageInfo_.pixels);
        // Cleared so that a second release does nothing. Width, height and stride keep their old
        // values, so pixels is what tells whether there is an image.
        imageInfo_.pixels = nullptr;
    }
}

namespace {

// The raster's layout as the copies read it: B, G, R, X or R, G, B.
struct Raster {
    const uint8_t* pixels;
    uint32_t width, height, stride, bpp;
    // Rows may be padded but not shorter than their pixels: 100 pixels of 3 bytes need 300, so a
    // stride of 304 passes and 296 fails. The product is 64-bit so that a huge width cannot wrap
    // and pass.
    bool ok() const {
        return pixels && (bpp == 4 || bpp == 3) && static_cast<uint64_t>(width) * bpp <= stride;
    }
    const uint8_t* row(uint32_t y) const { return pixels + static_cast<size_t>(y) * stride; }
};

// Borrows the pixels without copying, so the result may be used only while imageLock_ is held.
Raster RasterOf(const RasterImageInfo& i) { return {i.pixels, i.width, i.height, i.stride, i.bytesPerPixel}; }

}  // namespace

// Copies the page as one ARGB int per pixel. imageLock_ is held to the end, so the pixels cannot
// be released during the copy.
int64_t ContentManager::ImageSetBits(JNIEnv* env, jintArray array) {
    std::lock_guard<std::mutex> image(imageLock_);
    const Raster r = RasterOf(imageInfo_);
    const uint64_t count = static_cast<uint64_t>(r.width) * r.height;
    LogLine("Native ImageSetBits(): pBits=%x, height=%d, width=%d", Pointer(r.pixels), static_cast<int>(r.height),
            static_cast<int>(r.width));
    // Limiting count to INT32_MAX also makes the jsize casts below fit.
    if (!env || !array || !r.ok() || count > INT32_MAX) return -1;
    // A larger array is accepted and only its first count elements are written.
    if (static_cast<uint64_t>(env->GetArrayLength(array)) < count) return -1;
    std::vector<jint> row(r.width);
    for (uint32_t y = 0; y < r.height; ++y) {
        reader::RowToArgb(r.row(y), r.bpp, r.width, row.data());
        // Java rows are packed without padding: at width 800, row 2 starts at element 1600,
        // whatever the source stride is.
        env->SetIntArrayRegion(array, static_cast<jsize>(static_cast<uint64_t>(y) * r.width),
                               static_cast<jsize>(r.width), row.data());
    }
    return static_cast<int64_t>(count);
}

// Delivers the pixel rows made by RowToBgra, not an encoded PNG stream. The output has four bytes
// per pixel even for a 3-byte raster, so 800 x 600 needs an array of at least 1920000 bytes.
int64_t ContentManager::ImageSetPNGData(JNIEnv* env, jbyteArray array) {
    std::lock_guard<std::mutex> image(imageLock_);
    const Raster r = RasterOf(imageInfo_);
    const uint64_t count = static_cast<uint64_t>(r.width) * r.height * 4;
    LogLine("Native ImageSetPNGData(): pBits=%x, height=%d, width=%d", Pointer(r.pixels), static_cast<int>(r.height),
            static_cast<int>(r.width));
    if (!env || !array || !r.ok() || count > INT32_MAX) return -1;
    if (static_cast<uint64_t>(env->GetArrayLength(array)) < count) return -1;
    std::vector<jbyte> row(static_cast<size_t>(r.width) * 4);
    for (uint32_t y = 0; y < r.height; ++y) {
        reader::RowToBgra(r.row(y), r.bpp, r.width, row.data());
        env->SetByteArrayRegion(array, static_cast<jsize>(static_cast<uint64_t>(y) * r.width * 4),
                                static_cast<jsize>(row.size()), row.data());
    }
    return static_cast<int64_t>(count);
}

// Writes straight into the bitmap's memory, so format, size and stride are all checked before it
// is locked.
int64_t ContentManager::ImageSetBitmap(JNIEnv* env, jobject bitmap) {
    std::lock_guard<std::mutex> image(imageLock_);
    const Raster r = RasterOf(imageInfo_);
    const uint64_t count = static_cast<uint64_t>(r.width) * r.height;
    LogLine("Native ImageSetBitmap(): pBits=%x, height=%d, width=%d", Pointer(r.pixels), static_cast<int>(r.height),
            static_cast<int>(r.width));
    if (!env || !bitmap) return -1;
    // Has to precede the ok() test, which also fails on null pixels and would turn "no image" into
    // the error -1.
    if (!r.pixels) return 0;
    if (!r.ok() || count > INT32_MAX) return -1;
    platform::BitmapInfo info;
    const int got = platform::BitmapGetInfo(env, bitmap, &info);
    if (got < 0) {
        LogLine("AndroidBitmap_getInfo() failed ! error=%d", got);
        return -1;
    }
    if (info.format != platform::kBitmapFormatRgb565) {
        LogLine("Bitmap format is not RGB_565 !");
        return -1;
    }
    // Nothing is scaled or cropped here; the bitmap must have exactly the raster's dimensions.
    if (info.width != r.width || info.height != r.height) {
        LogLine("Bitmap is the wrong size !");
        return -1;
    }
    // RGB 565 takes two bytes per pixel, so a width of 100 needs a stride of at least 200; less
    // would make rows overlap and the last one run past the buffer.
    if (static_cast<uint64_t>(info.stride) < static_cast<uint64_t>(info.width) * 2) {
        LogLine("Bitmap stride is below its width !");
        return -1;
    }
    void* pixels = nullptr;
    const int locked = platform::BitmapLockPixels(env, bitmap, &pixels);
    if (locked < 0 || !pixels) {
        LogLine("AndroidBitmap_lockPixels() failed ! error=%d", locked);
        return -1;
    }
    auto* dst = static_cast<uint8_t*>(pixels);
    // Source and target step by their own strides: with a bitmap stride of 208, row 3 is written
    // at byte 624.
    for (uint32_t y = 0; y < r.height; ++y) reader::RowTo565(r.row(y), r.bpp, r.width, dst + static_cast<size_t>(y) * info.stride);
    platform::BitmapUnlockPixels(env, bitmap);
    return static_cast<int64_t>(count);
}
