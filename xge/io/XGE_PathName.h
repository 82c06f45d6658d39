#pragma once
// Deterministic shortening of over-long paths. The file source, the archive
// extraction and the resource look-up share it, so one long part name always
// maps to the same file name.
#include <cstdint>

// A malloc'd copy of path when it has at most limit characters; otherwise a
// malloc'd shortened path of at most limit - 1 characters in which the
// directory part that does not fit and, when needed, the file stem are
// replaced by 8-letter hash codes. Null for a null path or on allocation failure.
char* ShortenPathNameA(const char* path, uint32_t limit);

// The ELF symbol-table (PJW) hash of n bytes.
uint32_t XGE_ElfHash(const char* bytes, uint32_t n);

// The value's eight 4-bit groups, lowest first, as letters 'A' + group, in a
// static buffer that the next call overwrites.
char* ConvertUlongToStringA(uint32_t value);
