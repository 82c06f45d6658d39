#pragma once
// What the reader bridge asks of a Java bitmap: its geometry and format, and
// its pixels locked for writing. Results are 0 for success and negative on
// failure, as the platform's bitmap calls answer.
#include <jni.h>

#include <cstdint>

namespace platform {

// Pixel format codes of the platform's bitmaps.
enum BitmapFormat : int32_t {
    kBitmapFormatNone = 0,
    kBitmapFormatRgba8888 = 1,
    kBitmapFormatRgb565 = 4,
};

struct BitmapInfo {
    uint32_t width;
    uint32_t height;
    uint32_t stride;  // bytes per row
    int32_t format;
};

int BitmapGetInfo(JNIEnv* env, jobject bitmap, BitmapInfo* info);
int BitmapLockPixels(JNIEnv* env, jobject bitmap, void** pixels);
int BitmapUnlockPixels(JNIEnv* env, jobject bitmap);

}  // namespace platform
