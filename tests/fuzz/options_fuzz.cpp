// Option text from a host: ParseString, then Print and its round trip.
#include <cstring>
#include <string>

#include "fuzz_main.h"
#include "options_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return 0;
    // The first byte picks the error buffer size; the rest is the text.
    uint32_t errorSize = size ? data[0] % 40 : 0;
    std::string text(reinterpret_cast<const char*>(data) + (size ? 1 : 0), size ? size - 1 : 0);
    auto exact = fuzz::ExactCopy(reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
    auto error = fuzz::ExactCopy(nullptr, 0);
    if (errorSize) error.reset(new uint8_t[errorSize]);
    char* errorText = reinterpret_cast<char*>(error.get());

    fuzz::OptionRows a;
    int result = a.o.ParseString(reinterpret_cast<const char*>(exact.get()), errorText, errorSize);
    if (result != 0 && errorSize && std::memchr(errorText, 0, errorSize) == nullptr) __builtin_trap();
    std::string printed = a.o.Print();
    if (printed.size() >= 4096) __builtin_trap();
    a.o.PrintChanged();

    // Printed text back into the same layout, also from the container's own
    // buffer (strings holding quotes or line breaks need not round-trip).
    fuzz::OptionRows b;
    b.o.ParseString(printed.c_str(), nullptr, 0);
    a.o.ParseString(a.o.Print(), nullptr, 0);
    const char* own = a.o.Print();
    a.o.ParseString(own + std::strlen(own) / 2, nullptr, 0);
    return 0;
}
