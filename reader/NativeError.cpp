#include "NativeError.h"

#include <atomic>

namespace {
std::atomic<NativeError::Reporter> g_reporter{nullptr};
const char kClass[] = "com/quor/androidreader/jni/NativeError";
}  // namespace

NativeError::~NativeError() = default;

NativeError* NativeError::Instance() {
    static NativeError* instance = new NativeError();
    return instance;
}

void NativeError::SetReporter(Reporter reporter) { g_reporter.store(reporter); }

void NativeError::Init(JNIEnv* environment) {
    if (!environment) return;
    JavaVM* vm = nullptr;
    if (environment->GetJavaVM(&vm) == JNI_OK) vm_ = vm;
}

void NativeError::ReportNativeError(int64_t code, int value) {
    if (Reporter r = g_reporter.load()) {
        r(code, value);
        return;
    }
    if (!vm_) return;
    JNIEnv* env = nullptr;
    if (vm_->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK || !env) return;
    jclass cls = env->FindClass(kClass);
    if (!cls) {
        env->ExceptionClear();
        return;
    }
    jmethodID method = env->GetStaticMethodID(cls, "ReportNativeError", "(JI)Ljava/lang/String;");
    if (!method) {
        env->ExceptionClear();
        env->DeleteLocalRef(cls);
        return;
    }
    jobject result = env->CallStaticObjectMethod(cls, method, static_cast<jlong>(code), static_cast<jint>(value));
    if (env->ExceptionCheck()) env->ExceptionClear();
    if (result) env->DeleteLocalRef(result);
    env->DeleteLocalRef(cls);
}

extern "C" JNIEXPORT void JNICALL Java_com_quor_androidreader_jni_NativeError_Init(JNIEnv* env, jclass) {
    NativeError::Instance()->Init(env);
}
