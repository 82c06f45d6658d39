// Writes the long-term reference stream of long_term_stream.h to a file
// (tools/gen/decoder_streams.sh puts it in the decoder's hash table).
#include <cstdio>

#include "long_term_stream.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.264\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> bytes = testbits::LongTermStream(testbits::LongTermPictures());
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
