// Option tokens from a host: ParseTokens over tokens it splits and converts in
// place. The first byte picks the error buffer size and whether a null token
// stands in the list; the rest is the tokens, one per line, each in a heap
// block of its own size so that a read past a token shows.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_main.h"
#include "options_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > fuzz::kMaxInput) return 0;
    const uint32_t errorSize = data[0] % 40;
    const bool withNull = data[0] & 0x80;
    std::vector<std::unique_ptr<uint8_t[]>> storage;
    std::vector<char*> tokens;
    for (size_t pos = 1; pos <= size;) {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + pos, '\n', size - pos));
        const size_t length = (end ? size_t(end - data) : size) - pos;
        std::unique_ptr<uint8_t[]> token(new uint8_t[length + 1]);
        std::memcpy(token.get(), data + pos, length);
        token[length] = 0;
        tokens.push_back(reinterpret_cast<char*>(token.get()));
        storage.push_back(std::move(token));
        pos += length + 1;
    }
    if (withNull && !tokens.empty()) tokens[tokens.size() / 2] = nullptr;
    auto error = fuzz::ExactCopy(nullptr, 0);
    if (errorSize) error.reset(new uint8_t[errorSize]);
    char* errorText = reinterpret_cast<char*>(error.get());

    fuzz::OptionRows rows;
    const int result =
        rows.o.ParseTokens(tokens.data(), static_cast<uint32_t>(tokens.size()), errorText, errorSize);
    if (result != 0 && result != VELTO::kResultBadOption && result != VELTO::kResultNull) __builtin_trap();
    if (result == VELTO::kResultBadOption && errorSize && std::memchr(errorText, 0, errorSize) == nullptr)
        __builtin_trap();
    if (std::strlen(rows.o.Print()) >= 4096) __builtin_trap();
    return 0;
}
