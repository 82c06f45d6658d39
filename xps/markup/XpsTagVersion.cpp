/*
 * Reads the version digit of element names: under version 1, "v1:Path" becomes "Path" and
 * "v2:Path" stays whole.
 */
#include "markup/XpsTagVersion.h"

int xpsGetTagVersion(const char* name) {
    if (!name || name[0] != 'v' || name[1] < '1' || name[1] > '9' || name[2] != ':') return 0;
    return name[1] - '0';
}

const char* xpsSkipTagVersion(const char* name, unsigned markupVersion) {
    const int v = xpsGetTagVersion(name);
    return v >= 1 && unsigned(v) <= markupVersion ? name + 3 : name;
}
