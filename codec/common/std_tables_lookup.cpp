#include "common/std_tables.h"

namespace VELTO {

const LevelLimits* FindLevelLimits(uint8_t level_idc) {
    for (const LevelLimits& l : kLevelLimits) {
        // Level 11 has a level-1b row as well; the record stores 1b as 9.
        if (l.level_idc == level_idc && (level_idc == 9 || !l.level_1b)) return &l;
    }
    return nullptr;
}

}  // namespace VELTO
