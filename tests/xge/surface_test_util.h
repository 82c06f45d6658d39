/*
 * Holds at most sixteen 16-bit values, alpha first and the rest zero, which get() exposes in place
 * as an XGE_NCH_COLOR.
 */
#pragma once
// Q15 colours for surface tests.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "surface/XGE_Surface.h"
#include "support/support.h"

struct TestColour {
    int16_t v[16] = {};
    TestColour(std::initializer_list<int> values) {
        int i = 0;
        for (int x : values) v[i++] = int16_t(x);
    }
    const XGE_NCH_COLOR* get() const { return reinterpret_cast<const XGE_NCH_COLOR*>(v); }
};

