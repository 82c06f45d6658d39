#pragma once
// Error reports to the Java reader through the static methods of
// com/quor/androidreader/jni/NativeError.
#include <jni.h>

#include <cstdint>

// Error codes of part reading.
enum ReaderError : int32_t {
    kReaderNoError = 0,
    kReaderPartReadFailed = 3001,
    kReaderPartRewriteFailed = 3004,
};

class NativeError {
public:
    virtual ~NativeError();

    static NativeError* Instance();

    // Keeps the environment's Java VM; reports use the calling thread's
    // environment.
    void Init(JNIEnv* environment);

    // Calls Java's NativeError.ReportNativeError(long, int); nothing happens
    // before Init, on a thread outside the VM or when the class or method is
    // missing. An exception the lookup or the call raises is cleared.
    void ReportNativeError(int64_t code, int value);

    // A seam for tests without a JVM: when set, reports go here instead.
    using Reporter = void (*)(int64_t code, int value);
    static void SetReporter(Reporter reporter);

private:
    NativeError() = default;
    JavaVM* vm_ = nullptr;
};
