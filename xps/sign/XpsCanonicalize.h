#pragma once
// Streaming XML canonicaliser over expat (no namespace processing, so
// namespace declarations are ordinary attributes). Exported with C++ linkage.
#include "core/export.h"

// Receives the canonical output piece by piece; a length of -1 means a
// zero-terminated text. The result is not used.
typedef bool (*XpsCanonicalWrite)(const char* text, int length, void* user);

// Starts a canonicaliser writing to `write`; null when out of memory or
// `write` is null. Release with XPS_CanonicalizeEnd.
QUOR_EXPORT void* XPS_CanonicalizeInit(XpsCanonicalWrite write, void* user);
// Feeds markup, the last piece with isFinal set. 1 when accepted; 0 at the
// first XML error and on every later call on the same handle.
QUOR_EXPORT int XPS_CanonicalizeBuffer(void* handle, const char* data, int length, int isFinal);
// Frees the canonicaliser; accepts null.
QUOR_EXPORT void XPS_CanonicalizeEnd(void* handle);
