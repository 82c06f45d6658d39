#pragma once
// One option container of every row type, plain and bound, for the option
// fuzz targets.
#include <cstdint>

#include "framework/options.h"

namespace fuzz {

struct OptionRows {
    uint8_t flag = 0;
    int32_t number = 0;
    float ratio = 0;
    char name[6] = "";
    int32_t list[3] = {};
    VELTO::OptionsImpl o;

    OptionRows() {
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

}  // namespace fuzz
