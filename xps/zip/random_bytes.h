#pragma once
// Bytes from the system's random source, for identifiers and the encryption
// headers of archive entries.
#include <cstddef>

// Fills out with n random bytes (getrandom); false when the source failed.
bool RandomBytes(void* out, size_t n);
