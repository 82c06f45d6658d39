// The JNI entry points of com.quor.androidreader.jni.ContentManager and
// NativeError. Before Init every entry point answers its refusal value.
#include <jni.h>

#include <mutex>
#include <string>

#include "ContentManager.h"
#include "JniText.h"
#include "NativeError.h"
#include "ReaderLog.h"

using reader::LogLine;

namespace {

std::mutex g_initLock;

jbyteArray EmptyBytes(JNIEnv* env) { return env->NewByteArray(0); }

jint Clamp(int64_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<jint>(n); }

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_quor_androidreader_jni_ContentManager_Init(JNIEnv* env, jclass) {
    LogLine(">>Entered native ContentManager_Init()");
    std::lock_guard<std::mutex> lock(g_initLock);
    if (g_ContentManager) {
        g_ContentManager->Reset();
    } else {
        g_ContentManager = new ContentManager(env);
    }
}

JNIEXPORT jint JNICALL Java_com_quor_androidreader_jni_ContentManager_OpenBook(JNIEnv* env, jclass, jstring path,
                                                                                jstring folder) {
    LogLine(">>Entered native ContentManager_OpenBook()");
    std::string bookPath, tempDir;
    if (!g_ContentManager || !reader::JavaStringToUtf8(env, path, &bookPath) ||
        !reader::JavaStringToUtf8(env, folder, &tempDir))
        return -1;
    return g_ContentManager->OpenBook(bookPath.c_str(), tempDir.c_str());
}

JNIEXPORT jint JNICALL Java_com_quor_androidreader_jni_ContentManager_GetNumberPages(JNIEnv*, jclass) {
    LogLine(">>Entered native ContentManager_GetNumberPages()");
    return g_ContentManager ? g_ContentManager->GetNumberPages() : 0;
}

JNIEXPORT void JNICALL Java_com_quor_androidreader_jni_ContentManager_CloseBook(JNIEnv*, jclass) {
    LogLine(">>Entered native ContentManager_CloseBook()");
    if (g_ContentManager) g_ContentManager->CloseBook();
}

JNIEXPORT void JNICALL Java_com_quor_androidreader_jni_ContentManager_Cancel(JNIEnv*, jclass) {
    LogLine(">>Entered native ContentManager_Cancel()");
    if (g_ContentManager) g_ContentManager->Cancel();
}

JNIEXPORT void JNICALL Java_com_quor_androidreader_jni_ContentManager_EnablePNGOutput(JNIEnv*, jclass) {
    LogLine(">>Entered native ContentManager_EnablePNGOutput()");
    if (g_ContentManager) g_ContentManager->EnablePNGOutput(true);
}

JNIEXPORT jstring JNICALL Java_com_quor_androidreader_jni_ContentManager_GetPart(JNIEnv* env, jclass, jstring path) {
    std::string name;
    CMPathByteArray* entry = nullptr;
    const bool ok = g_ContentManager && reader::JavaStringToUtf8(env, path, &name) &&
                    g_ContentManager->GetPart(name.c_str(), &entry);
    jstring result = ok ? reader::NewJavaString(env, reinterpret_cast<const char*>(entry->data),
                                                static_cast<size_t>(entry->length))
                        : reader::NewJavaString(env, "", 0);
    if (g_ContentManager) g_ContentManager->ReleaseComponent(entry);
    return result;
}

JNIEXPORT jbyteArray JNICALL Java_com_quor_androidreader_jni_ContentManager_GetPartBytes(JNIEnv* env, jclass,
                                                                                        jstring path) {
    std::string name;
    CMPathByteArray* entry = nullptr;
    const bool ok = g_ContentManager && reader::JavaStringToUtf8(env, path, &name) &&
                    g_ContentManager->GetPart(name.c_str(), &entry);
    jbyteArray result = ok ? env->NewByteArray(entry->length) : EmptyBytes(env);
    if (ok && result && entry->length > 0)
        env->SetByteArrayRegion(result, 0, entry->length, reinterpret_cast<const jbyte*>(entry->data));
    if (g_ContentManager) g_ContentManager->ReleaseComponent(entry);
    return result;
}

JNIEXPORT jstring JNICALL Java_com_quor_androidreader_jni_ContentManager_GetPageBlocksXml(JNIEnv* env, jclass,
                                                                                         jint page, jstring file) {
    std::string name, block;
    if (!g_ContentManager || !reader::JavaStringToUtf8(env, file, &name) ||
        !g_ContentManager->PageXmlBlock(page, name.c_str(), &block))
        return nullptr;
    return reader::NewJavaString(env, block.data(), block.size());
}

JNIEXPORT jint JNICALL Java_com_quor_androidreader_jni_ContentManager_ConvertPage(
    JNIEnv*, jclass, jint page, jint width, jint height, jfloat m11, jfloat m12, jfloat m21, jfloat m22, jfloat dx,
    jfloat dy, jfloat scaleX, jfloat scaleY) {
    LogLine(">>Entered native ContentManager_ConvertPage()");
    if (!g_ContentManager) return -1;
    const float matrix[6] = {m11, m12, m21, m22, dx, dy};
    return g_ContentManager->ConvertPageToBox(page, width, height, matrix, scaleX, scaleY);
}

JNIEXPORT jint JNICALL Java_com_quor_androidreader_jni_ContentManager_ImageSetBitmap(JNIEnv* env, jclass,
                                                                                    jobject bitmap) {
    LogLine(">>Entered native ContentManager_ImageSetBitmap()");
    return g_ContentManager ? Clamp(g_ContentManager->ImageSetBitmap(env, bitmap)) : -1;
}

JNIEXPORT jint JNICALL Java_com_quor_androidreader_jni_ContentManager_ImageSetBits(JNIEnv* env, jclass,
                                                                                  jintArray array) {
    LogLine(">>Entered native ContentManager_ImageSetBits()");
    return g_ContentManager ? Clamp(g_ContentManager->ImageSetBits(env, array)) : -1;
}

JNIEXPORT jint JNICALL Java_com_quor_androidreader_jni_ContentManager_ImageSetPNGData(JNIEnv* env, jclass,
                                                                                     jbyteArray array) {
    LogLine(">>Entered native ContentManager_ImageSetPNGData()");
    return g_ContentManager ? Clamp(g_ContentManager->ImageSetPNGData(env, array)) : -1;
}

JNIEXPORT void JNICALL Java_com_quor_androidreader_jni_ContentManager_ImageRelease(JNIEnv*, jclass) {
    LogLine(">>Entered native ContentManager_ImageRelease()");
    if (g_ContentManager) g_ContentManager->ReleaseImage();
}

#define IMAGE_GETTER(NAME, FIELD)                                                                \
    JNIEXPORT jint JNICALL Java_com_quor_androidreader_jni_ContentManager_##NAME(JNIEnv*, jclass) { \
        return g_ContentManager ? static_cast<jint>(g_ContentManager->ImageInfoCopy().FIELD) : 0;   \
    }
IMAGE_GETTER(GetImageInfoWidth, width)
IMAGE_GETTER(GetImageInfoHeight, height)
IMAGE_GETTER(GetImageInfoRowStride, stride)
#undef IMAGE_GETTER

#define PAGE_GETTER(NAME, FIELD)                                                                    \
    JNIEXPORT jfloat JNICALL Java_com_quor_androidreader_jni_ContentManager_##NAME(JNIEnv*, jclass) { \
        return g_ContentManager ? g_ContentManager->GetFixedPageProperties()->FIELD : 0.0f;           \
    }
PAGE_GETTER(GetActualPageWidth, width)
PAGE_GETTER(GetActualPageHeight, height)
PAGE_GETTER(GetContentBoxX, contentX)
PAGE_GETTER(GetContentBoxY, contentY)
PAGE_GETTER(GetContentBoxWidth, contentWidth)
PAGE_GETTER(GetContentBoxHeight, contentHeight)
#undef PAGE_GETTER

}  // extern "C"
