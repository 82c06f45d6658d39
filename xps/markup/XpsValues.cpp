/*
 * Turns attribute text into numbers, booleans and colour records. xpsScanColor picks a notation by
 * its prefix; the "sc#" and "ContextColor" forms read their components through xpsScanReals, which
 * tries float_scan on a token and falls back to strtod. Hash and "sc#" colours end as Q15
 * integers, passed through shared sRGB tables when notation and requested space differ, while
 * profile colours keep floats and an owned path.
 */
#include "markup/XpsValues.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool NumberStart(char c) { return Digit(c) || c == '+' || c == '-' || c == '.'; }

// Entry i of encode covers linear i / 1024, so 1025 entries let an input of exactly 1 index 1024.
// Both curves are straight near zero; 1 becomes 32767.
struct SrgbTables {
    uint16_t encode[1025];
    uint16_t decode[256];
    SrgbTables() {
        for (int i = 0; i <= 1024; ++i) {
            const double x = i / 1024.0;
            const double e = x < 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
            encode[i] = uint16_t(std::lround(32767.0 * e));
        }
        for (int v = 0; v < 256; ++v) {
            const double x = v / 255.0;
            const double d = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
            decode[v] = uint16_t(std::lround(32767.0 * d));
        }
    }
};

const SrgbTables& Tables() {
    static const SrgbTables t;
    return t;
}

constexpr double kPow10[41] = {1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10,
                               1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,
                               1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,
                               1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20};

float Signed(bool negative, float v) { return negative ? -v : v; }

float Clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Shifting alone would take 255 to 32640; filling the low seven bits from 129 up makes it 32767,
// while 128 stays 16384.
int16_t Q15From8(unsigned v) { return int16_t((v << 7) | (v >= 129 ? 127 : 0)); }

// Adds half a step, then truncates toward zero: 1 gives 32767, -1 gives -32766. Callers clamp
// first, as the cast checks no range.
int16_t Q15FromUnit(double v) { return int16_t((v + 0.5 / 32767) * 32767.0); }

}  // namespace

const uint16_t* xpsSrgbEncodeTable() { return Tables().encode; }
const uint16_t* xpsSrgbDecodeTable() { return Tables().decode; }

void xpsClearColorInfo(ColorInfo* info) {
    std::free(info->profilePath);
    std::memset(info, 0, sizeof *info);
}

// Collects digits in a 32-bit integer with a decimal exponent, then moves to a binary one, keeping
// value = mantissa * 2^(exp2 - 23). "1" grows to 1000000000 with exp10 -9; scaling and shifting
// leave 2^23 with exp2 0.
int float_scan(const char* s, float* out) {
    while (*s == ' ') ++s;
    bool negative = false;
    if (*s == '+') {
        ++s;
    } else if (*s == '-') {
        negative = true;
        ++s;
    }
    uint32_t mantissa = 0;
    int64_t exp10 = 0;
    bool digits = false;
    // Accepts a digit only while the result fits 32 bits: 429496729 then 5 makes 4294967295. A
    // refused integer digit still raises exp10; a refused fraction digit is dropped.
    auto takes = [&](int d) { return mantissa < 429496729u || (mantissa == 429496729u && d <= 5); };
    for (; Digit(*s); ++s) {
        digits = true;
        const int d = *s - '0';
        if (takes(d)) {
            mantissa = mantissa * 10 + uint32_t(d);
        } else {
            ++exp10;
        }
    }
    if (*s == '.') {
        for (++s; Digit(*s); ++s) {
            digits = true;
            const int d = *s - '0';
            if (takes(d)) {
                mantissa = mantissa * 10 + uint32_t(d);
                --exp10;
            }
        }
    }
    if (!digits) return 0;
    if (*s == 'E' || *s == 'e') {
        ++s;
        bool minus = false;
        if (*s == '+') {
            ++s;
        } else if (*s == '-') {
            minus = true;
            ++s;
        }
        uint32_t e = 0;
        for (; Digit(*s); ++s) {
            if (e >= 429496729u) return 0;
            e = e * 10 + uint32_t(*s - '0');
        }
        exp10 += minus ? -int64_t(e) : int64_t(e);
    }
    // Zero must leave here, as the scaling loop below would never end on it; its sign is kept.
    if (mantissa == 0) {
        if (out) *out = Signed(negative, 0.0f);
        return 1;
    }
    // Fills the upper bits for precision; the largest value multiplied, 429496729, still fits.
    while (mantissa < 429496730u) {
        mantissa *= 10;
        --exp10;
    }
    int exp2 = 23;
    if (exp10 != 0) {
        if (exp10 < -307 || exp10 > 308) return 0;
        double power;
        if (exp10 >= -20 && exp10 <= 20) {
            power = kPow10[exp10 + 20];
        } else {
            const float p = std::pow(10.0f, float(exp10));
            if (p == 0) {
                if (out) *out = Signed(negative, 0.0f);
                return 1;
            }
            if (std::isinf(p)) return 0;
            power = p;
        }
        int e;
        const double m = std::frexp(power, &e);
        bool halved = false;
        // The product below doubles the mantissa and m is under 1, so starting below 2^31 keeps it
        // within 32 bits; exp2 makes up for the halving.
        if (mantissa >= 0x80000000u) {
            mantissa >>= 1;
            halved = true;
        }
        mantissa = uint32_t(double(mantissa) * 2 * m);
        exp2 = e + 22 + (halved ? 1 : 0);
    }
    while (mantissa >= (1u << 25)) {
        mantissa >>= 1;
        ++exp2;
    }
    // Drops the lowest of 25 bits, rounding a half up. 0x1ffffff rounds to 2^25, whose half is
    // still one bit too wide, so two bits go.
    if (mantissa & (1u << 24)) {
        const uint32_t sum = mantissa + (mantissa & 1);
        mantissa = sum >> 1;
        ++exp2;
        if (mantissa & (1u << 24)) {
            mantissa = sum >> 2;
            ++exp2;
        }
    }
    if (mantissa == 0) return 0;
    while (!(mantissa & (1u << 23))) {
        mantissa <<= 1;
        --exp2;
    }
    if (exp2 < -127) {
        if (out) *out = Signed(negative, 0.0f);
        return 1;
    }
    // An exponent of 128 fills the field with ones: infinity or NaN.
    if (exp2 >= 128) return 0;
    const uint32_t bits = (negative ? 0x80000000u : 0) | (uint32_t(exp2 + 127) << 23) | (mantissa & 0x7fffffu);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    if (out) *out = v;
    return 1;
}

// Takes one optional comma after a number, so "1,,2" stops at the second comma with a count of 1.
// A token runs over all number characters, which makes "1-2" a single value, 1.
int xpsScanReals(const char*& text, float* out, int n, int* count) {
    int read = 0;
    auto done = [&](int r) {
        if (count) *count = read;
        return r;
    };
    if (!text || !*text) return done(0);
    while (read < n) {
        while (Blank(*text)) ++text;
        if (!NumberStart(*text)) return done(0);
        float v;
        bool finite = true;
        if (!float_scan(text, &v)) {
            const double d = std::strtod(text, nullptr);
            v = float(d);
            finite = std::isfinite(d) && std::isfinite(v);
        }
        while (NumberStart(*text) || *text == 'E' || *text == 'e') ++text;
        while (Blank(*text)) ++text;
        if (*text == ',') ++text;
        // Only finite values count; the token is used up either way.
        if (!finite) return done(0);
        if (out) out[read] = v;
        ++read;
    }
    return done(1);
}

// Judges a word by its first letter; any other start means false, not an error. Failure means null
// text or too few words, and entries already stored stay.
int xpsScanBools(const char*& text, bool* out, int n) {
    if (!text) return 0;
    for (int i = 0; i < n; ++i) {
        while (Blank(*text)) ++text;
        if (!*text) return 0;
        const char c = *text;
        out[i] = c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == '1';
        while (*text && *text != ',' && !Blank(*text)) ++text;
        if (*text) ++text;
    }
    return 1;
}

namespace {

// Takes six digits, or eight with alpha first; six mean opaque. Nothing is written to info until
// the digits have passed. "#80ff0000" gives alpha 16384 and red 32767.
int ScanHash(const char* hex, ColorInfo* info, XGE_COLORSPACE space) {
    const size_t len = std::strlen(hex);
    if (len != 6 && len != 8) return 0;
    uint32_t v = 0;
    for (size_t i = 0; i < len; ++i) {
        const char c = hex[i];
        const int d = Digit(c) ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return 0;
        v = v << 4 | uint32_t(d);
    }
    info->space = space;
    info->count = 4;
    info->profilePath = nullptr;
    const unsigned a = len == 8 ? v >> 24 : 255;
    info->values.q15[0] = Q15From8(a);
    for (int c = 0; c < 3; ++c) {
        const unsigned x = (v >> (16 - 8 * c)) & 0xff;
        info->values.q15[1 + c] = space == XGE_COLORSPACE_SCRGB ? int16_t(xpsSrgbDecodeTable()[x]) : Q15From8(x);
    }
    return 4;
}

int ScanSc(const char* text, ColorInfo* info, XGE_COLORSPACE space) {
    float v[5];
    int n = 0;
    // Room for five lets a surplus value show in n and be refused; the return value is 0 for both
    // valid counts.
    xpsScanReals(text, v, 5, &n);
    if (n != 3 && n != 4) return 0;
    const float* rgb = n == 4 ? v + 1 : v;
    info->space = space;
    info->count = 4;
    info->values.q15[0] = n == 4 ? Q15FromUnit(Clamp01(v[0])) : int16_t(32767);
    for (int c = 0; c < 3; ++c) {
        if (space == XGE_COLORSPACE_SCRGB) {
            // Linear values may be negative, within the Q15 range.
            const float x = rgb[c] < -1 ? -1 : rgb[c] > 1 ? 1 : rgb[c];
            info->values.q15[1 + c] = Q15FromUnit(x);
        } else {
            info->values.q15[1 + c] = int16_t(xpsSrgbEncodeTable()[int(Clamp01(rgb[c]) * 1024)]);
        }
    }
    return n;
}

// The resolver must return a malloc'd string other than uri, which is freed here. An earlier path
// is freed too, so info must arrive initialised. Path and space are stored before the values are
// read, so a result of 0 can still leave a path to clear.
int ScanContext(const char* text, ColorInfo* info, char* (*resolve)(const char*, void*), void* user) {
    const char* space = std::strchr(text, ' ');
    if (!space) return 0;
    char* uri = static_cast<char*>(std::malloc(size_t(space - text) + 1));
    if (!uri) return 0;
    std::memcpy(uri, text, size_t(space - text));
    uri[space - text] = 0;
    char* path = resolve ? resolve(uri, user) : nullptr;
    if (!resolve) {
        path = uri;
        uri = nullptr;
    }
    std::free(uri);
    std::free(info->profilePath);
    info->profilePath = path;
    info->space = XGE_COLORSPACE_PROFILE;
    const char* p = space + 1;
    int n = 0;
    xpsScanReals(p, info->values.real, 16, &n);
    for (int i = 0; i < n; ++i) info->values.real[i] = Clamp01(info->values.real[i]);
    info->count = n;
    return n;
}

}  // namespace

// Prefixes match in exact case; the "ContextColor" form ignores the requested space.
int xpsScanColor(const char* text, ColorInfo* info, XGE_COLORSPACE space,
                 char* (*resolveProfile)(const char*, void*), void* user) {
    if (!text || !info) return 0;
    if (text[0] == '#') return ScanHash(text + 1, info, space);
    if (std::strncmp(text, "sc#", 3) == 0) return ScanSc(text + 3, info, space);
    if (std::strncmp(text, "ContextColor ", 13) == 0) return ScanContext(text + 13, info, resolveProfile, user);
    return 0;
}
