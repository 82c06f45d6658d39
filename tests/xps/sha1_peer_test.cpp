// Digests of generated data against sha1sum and Python's hashlib, across the
// padding boundaries and for a multi-megabyte message fed in uneven pieces.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/support.h"
#include "sign/SHA1.h"

namespace {

// A failed command gets a "FAILED: " prefix, so it cannot equal a digest and its output shows up
// in the failure message.
std::string Shell(const std::string& cmd) {
    int code = -1;
    std::string out = support::Output(cmd, &code);
    if (code != 0) out = "FAILED: " + out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The seed wraps modulo 2^32 and fixes the data, so a failing length can be repeated. The top byte
// is used because the low bits of such a generator repeat after short periods.
std::vector<unsigned char> Generate(size_t n, uint32_t seed) {
    std::vector<unsigned char> data(n);
    for (auto& b : data) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(seed >> 24);
    }
    return data;
}

std::string Hex(const unsigned int words[5]) {
    char hex[41];
    // Each call writes eight digits and a zero that the next call overwrites; 5 * 8 + 1 gives the
    // 41 characters.
    for (int i = 0; i < 5; ++i) std::snprintf(hex + 8 * i, 9, "%08x", words[i]);
    return hex;
}

TEST(Sha1Peer, GeneratedLengths) {
    const support::TempDir dir("xps_sha1");
    const std::string path = dir / "data";
    // Padding needs one marker byte and eight length bytes. So 55 bytes still fit in one 64-byte
    // block while 56 need a second, and 119 and 120 repeat this one block later.
    const size_t lengths[] = {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096, 3u << 20};
    for (size_t n : lengths) {
        SCOPED_TRACE(n);
        const auto data = Generate(n, static_cast<uint32_t>(n));
        ASSERT_TRUE(support::WriteFile(path, data.data(), n));

        // Pieces of 1, 2, ... 97 bytes cross every block position.
        SHA1 s;
        size_t at = 0;
        // After 97 the remainder is 0 and the size starts again at 1. Length 0 skips the loop,
        // which tests a digest without any Input.
        for (unsigned int piece = 1; at < n; piece = piece % 97 + 1) {
            const unsigned int take = static_cast<unsigned int>(std::min<size_t>(piece, n - at));
            s.Input(data.data() + at, take);
            at += take;
        }
        unsigned int words[5];
        ASSERT_EQ(s.Result(words), 1);
        char b64[29];
        ASSERT_EQ(s.Base64(b64), 1);

        const std::string sum = Shell("sha1sum '" + path + "' | cut -d' ' -f1");
        EXPECT_EQ(Hex(words), sum);
        const std::string py = Shell(
            std::string("/usr/bin/python3 -c \"import base64,hashlib,sys;"
                        "print(base64.b64encode(hashlib.sha1(open(sys.argv[1],'rb').read()).digest()).decode())\" '") +
            path + "'");
        EXPECT_EQ(std::string(b64), py);
    }
}

}  // namespace
