// The adapter over the test harness's stand-in android.graphics.Bitmap: int
// fields width, height, stride and format, a direct ByteBuffer "pixels", and
// boolean switches failInfo and failLock that make the calls fail.
#include "reader_bitmap.h"

namespace platform {

namespace {

constexpr int kBadParameter = -1;
constexpr int kJniException = -2;

bool IntField(JNIEnv* env, jclass cls, jobject obj, const char* name, jint* value) {
    jfieldID id = env->GetFieldID(cls, name, "I");
    if (!id) {
        env->ExceptionClear();
        return false;
    }
    *value = env->GetIntField(obj, id);
    return true;
}

bool BoolField(JNIEnv* env, jclass cls, jobject obj, const char* name) {
    jfieldID id = env->GetFieldID(cls, name, "Z");
    if (!id) {
        env->ExceptionClear();
        return false;
    }
    return env->GetBooleanField(obj, id) == JNI_TRUE;
}

}  // namespace

int BitmapGetInfo(JNIEnv* env, jobject bitmap, BitmapInfo* info) {
    if (!env || !bitmap || !info) return kBadParameter;
    jclass cls = env->GetObjectClass(bitmap);
    if (!cls) return kJniException;
    jint w = 0, h = 0, stride = 0, format = 0;
    const bool ok = !BoolField(env, cls, bitmap, "failInfo") && IntField(env, cls, bitmap, "width", &w) &&
                    IntField(env, cls, bitmap, "height", &h) && IntField(env, cls, bitmap, "stride", &stride) &&
                    IntField(env, cls, bitmap, "format", &format) && w >= 0 && h >= 0 && stride >= 0;
    env->DeleteLocalRef(cls);
    if (!ok) return kJniException;
    *info = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint32_t>(stride), format};
    return 0;
}

int BitmapLockPixels(JNIEnv* env, jobject bitmap, void** pixels) {
    if (!env || !bitmap || !pixels) return kBadParameter;
    jclass cls = env->GetObjectClass(bitmap);
    if (!cls) return kJniException;
    void* address = nullptr;
    if (!BoolField(env, cls, bitmap, "failLock")) {
        jfieldID id = env->GetFieldID(cls, "pixels", "Ljava/nio/ByteBuffer;");
        if (!id) {
            env->ExceptionClear();
        } else if (jobject buffer = env->GetObjectField(bitmap, id)) {
            // The buffer must hold every row the geometry describes.
            jint h = 0, stride = 0;
            const jlong capacity = env->GetDirectBufferCapacity(buffer);
            if (IntField(env, cls, bitmap, "height", &h) && IntField(env, cls, bitmap, "stride", &stride) &&
                capacity >= static_cast<jlong>(h) * stride) {
                address = env->GetDirectBufferAddress(buffer);
            }
            env->DeleteLocalRef(buffer);
        }
    }
    env->DeleteLocalRef(cls);
    if (!address) return kJniException;
    *pixels = address;
    return 0;
}

int BitmapUnlockPixels(JNIEnv* env, jobject bitmap) { return env && bitmap ? 0 : kBadParameter; }

}  // namespace platform
