// Drives a memory byte source with a sequence of Skip, FillBuffer, Reset and
// Size calls decoded from the input, checking every answer against a model
// position. The source's block is the input itself.
#include "fuzz_main.h"
#include "io/XGE_UriSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput || size < 1) return 0;
    auto copy = fuzz::ExactCopy(data, size);
    const uint8_t* ops = copy.get();
    // The first byte says how much of the input forms the block.
    size_t blockSize = (static_cast<size_t>(ops[0]) * size) / 255;
    Memory_UriSource s(copy.get(), static_cast<uint32_t>(blockSize));
    uint32_t pos = 0;
    uint8_t buf[300];
    for (size_t i = 1; i + 1 < size; i += 2) {
        uint32_t arg = ops[i + 1];
        switch (ops[i] & 3) {
            case 0: {
                uint32_t n = arg * 7;
                int r = s.Skip(n);
                if (r != (n > blockSize - pos ? 1 : 0)) __builtin_trap();
                if (r == 0) pos += n;
                break;
            }
            case 1: {
                uint32_t want = arg + (ops[i] >> 2);
                if (want > sizeof buf) want = sizeof buf;
                uint32_t got = 0xdeadbeef;
                int r = s.FillBuffer(buf, want, &got);
                uint32_t expect = want < blockSize - pos ? want : static_cast<uint32_t>(blockSize - pos);
                if (got != expect || r != (expect ? 0 : 1)) __builtin_trap();
                for (uint32_t k = 0; k < got; ++k)
                    if (buf[k] != copy[pos + k]) __builtin_trap();
                pos += got;
                break;
            }
            case 2:
                if (s.Reset() != 0) __builtin_trap();
                pos = 0;
                break;
            default:
                if (s.Size() != blockSize) __builtin_trap();
                break;
        }
        if (s.GetPosition() != pos || pos > blockSize) __builtin_trap();
    }
    return 0;
}
