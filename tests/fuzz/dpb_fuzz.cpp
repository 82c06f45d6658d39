/*
 * Runs the input through the DPB driver as one sequence; on failure its error text reaches stderr
 * before the trap.
 */
#include <cstdio>
#include <string>

#include "codec/dpb_driver.h"
#include "fuzz_main.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    auto copy = fuzz::ExactCopy(data, size);
    std::string error;
    if (!dpbtest::RunDpbSequence(copy.get(), size, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        __builtin_trap();
    }
    return 0;
}
