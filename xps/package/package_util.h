#pragma once
// Helpers of the package layer: part-name arithmetic, file copies, random
// identifiers and XML text escaping.
#include <cstddef>
#include <cstdio>
#include <string>
#include <wchar.h>

#include "core/export.h"


// A new malloc'd, normalised part name: reference alone when it starts with
// a separator, else base + "/" + reference; backslashes count as "/",
// doubled separators and "." segments go, ".." removes the segment before it
// (at the start only itself). Null for a null reference.
char* makeAbsolutePath(const char* base, const char* reference);
// Copies path into out (size bytes) cut after its last "/" (else backslash);
// "./" for a path with neither.
void ExtractFolder(const char* path, char* out, size_t size);
// 1 when `to` could be created and everything was copied.
int copyFile(const char* from, const char* to);
int copyFile(FILE* from, const char* to);
// 2 * count lower-case hex digits and a terminator from the system's
// random source.
void generateRandomStringA(char* buffer, int count);
void generateRandomStringW(wchar_t* buffer, int count);
// A new malloc'd relationship identifier: "R" and 16 hex digits.
extern "C" QUOR_EXPORT char* XPS_GenerateRID();

// A name that may be used as a part of the package: it begins with "/",
// names something below the root and cannot leave it.
bool IsPackagePartName(const char* name);
// The whole file into out; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* out);
// Creates or replaces the file with text; false when that fails.
bool WriteWholeFile(const std::string& path, const std::string& text);
// text with &, <, > and both quotes written as references.
std::string XmlEscape(const char* text);
