#pragma once
// Versioned element names: "v" + digit 1..9 + ":" in front of a name.

// The digit's value when name starts "vN:" with N in 1..9, else 0.
int xpsGetTagVersion(const char* name);
// name without its "vN:" prefix when 1 <= N <= markupVersion, else name.
const char* xpsSkipTagVersion(const char* name, unsigned markupVersion = 1);
