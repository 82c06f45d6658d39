// Option text from a host: ParseString, then Print and its round trip.
#include <cstring>
#include <string>

#include "framework/options.h"
#include "fuzz_main.h"

namespace {

struct Rows {
    uint8_t flag = 0;
    int32_t number = 0;
    float ratio = 0;
    char name[6] = "";
    int32_t list[3] = {};
    VELTO::OptionsImpl o;

    Rows() {
        o.AddBool(0, "FLAG", nullptr, 0);
        o.AddInt(1, "WIDTH", nullptr, 0);
        o.AddFloat(2, "FPS", nullptr, 0);
        o.AddString(3, "PROFILE", 4, nullptr, "");
        o.AddIntArray(4, "REF_USE", 2, nullptr);
        o.AddBool(5, "B-FLAG", &flag, 1);
        o.AddInt(6, "B_WIDTH", &number, 1);
        o.AddFloat(7, "B_FPS", &ratio, 1);
        o.AddString(8, "B_NAME", sizeof(name), name, "x");
        o.AddIntArray(9, "B_LIST", 3, list);
        o.AddIntArray(10, "EMPTY", 0, nullptr);
        o.AddString(66, "LONG", 600, nullptr, "");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return 0;
    // The first byte picks the error buffer size; the rest is the text.
    uint32_t errorSize = size ? data[0] % 40 : 0;
    std::string text(reinterpret_cast<const char*>(data) + (size ? 1 : 0), size ? size - 1 : 0);
    auto exact = fuzz::ExactCopy(reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
    auto error = fuzz::ExactCopy(nullptr, 0);
    if (errorSize) error.reset(new uint8_t[errorSize]);
    char* errorText = reinterpret_cast<char*>(error.get());

    Rows a;
    int result = a.o.ParseString(reinterpret_cast<const char*>(exact.get()), errorText, errorSize);
    if (result != 0 && errorSize && std::memchr(errorText, 0, errorSize) == nullptr) __builtin_trap();
    std::string printed = a.o.Print();
    if (printed.size() >= 4096) __builtin_trap();
    a.o.PrintChanged();

    // Printed text back into the same layout, also from the container's own
    // buffer (strings holding quotes or line breaks need not round-trip).
    Rows b;
    b.o.ParseString(printed.c_str(), nullptr, 0);
    a.o.ParseString(a.o.Print(), nullptr, 0);
    const char* own = a.o.Print();
    a.o.ParseString(own + std::strlen(own) / 2, nullptr, 0);
    return 0;
}
