// The adapter over the NDK's bitmap calls (device builds only).
#include <android/bitmap.h>

#include "reader_bitmap.h"

namespace platform {

int BitmapGetInfo(JNIEnv* env, jobject bitmap, BitmapInfo* info) {
    AndroidBitmapInfo i;
    const int r = AndroidBitmap_getInfo(env, bitmap, &i);
    if (r < 0) return r;
    *info = {i.width, i.height, i.stride, static_cast<int32_t>(i.format)};
    return 0;
}

int BitmapLockPixels(JNIEnv* env, jobject bitmap, void** pixels) { return AndroidBitmap_lockPixels(env, bitmap, pixels); }

int BitmapUnlockPixels(JNIEnv* env, jobject bitmap) { return AndroidBitmap_unlockPixels(env, bitmap); }

}  // namespace platform
