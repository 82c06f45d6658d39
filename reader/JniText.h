#pragma once
// Text between Java strings and the bridge's UTF-8 bytes.
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace reader {

// UTF-16 units of UTF-8 bytes, up to the first zero byte or the end; each
// malformed sequence becomes U+FFFD.
std::vector<jchar> Utf8ToUtf16(const char* bytes, size_t length);

// A new Java string of those units; null only when the VM cannot make one.
jstring NewJavaString(JNIEnv* env, const char* bytes, size_t length);

// A Java string as standard UTF-8. False for a null string, U+0000 or an
// unpaired surrogate.
bool JavaStringToUtf8(JNIEnv* env, jstring text, std::string* out);

// The same over UTF-16 units (the conversion JavaStringToUtf8 applies).
bool Utf16ToUtf8(const jchar* units, size_t count, std::string* out);

}  // namespace reader
