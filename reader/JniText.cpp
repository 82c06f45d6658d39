#include "JniText.h"

#include <cstring>

namespace reader {

namespace {
constexpr jchar kReplacement = 0xFFFD;
}

std::vector<jchar> Utf8ToUtf16(const char* text, size_t length) {
    std::vector<jchar> out;
    if (!text) return out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const void* zero = std::memchr(s, 0, length);
    const size_t n = zero ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - s) : length;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        const unsigned c = s[i];
        if (c < 0x80) {
            out.push_back(static_cast<jchar>(c));
            ++i;
            continue;
        }
        // Lead byte: sequence length and the smallest code point it may carry.
        size_t len;
        uint32_t cp, min;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k < len && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // A cut-short sequence is one replacement; an invalid whole one
            // gives one for its lead byte and one for each continuation byte.
            out.push_back(kReplacement);
            i += k < len ? k : 1;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<jchar>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<jchar>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<jchar>(cp));
        }
        i += len;
    }
    return out;
}

jstring NewJavaString(JNIEnv* env, const char* bytes, size_t length) {
    const std::vector<jchar> units = Utf8ToUtf16(bytes, length);
    if (units.size() > 0x7FFFFFFF) return nullptr;
    static const jchar kEmpty = 0;
    jstring s = env->NewString(units.empty() ? &kEmpty : units.data(), static_cast<jsize>(units.size()));
    if (!s) env->ExceptionClear();
    return s;
}

bool Utf16ToUtf8(const jchar* u, size_t count, std::string* out) {
    out->clear();
    out->reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t cp = u[i];
        if (cp == 0) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= count || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

bool JavaStringToUtf8(JNIEnv* env, jstring text, std::string* out) {
    out->clear();
    if (!env || !text) return false;
    const jsize n = env->GetStringLength(text);
    if (n < 0) return false;
    std::vector<jchar> units(static_cast<size_t>(n));
    if (n > 0) env->GetStringRegion(text, 0, n, units.data());
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return false;
    }
    return Utf16ToUtf8(units.data(), units.size(), out);
}

}  // namespace reader
