#pragma once
// Q15 colours for surface tests.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "surface/XGE_Surface.h"

struct TestColour {
    int16_t v[16] = {};
    TestColour(std::initializer_list<int> values) {
        int i = 0;
        for (int x : values) v[i++] = int16_t(x);
    }
    const XGE_NCH_COLOR* get() const { return reinterpret_cast<const XGE_NCH_COLOR*>(v); }
};

// The whole content of a file; empty when it cannot be read.
inline std::vector<uint8_t> ReadTestFile(const std::string& name) {
    std::vector<uint8_t> b;
    if (FILE* f = std::fopen(name.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
        std::fclose(f);
    }
    return b;
}
