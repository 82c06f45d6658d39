#pragma once
// Marks what leaves libQuorNative. Its sources compile with hidden
// visibility, so a declaration without QUOR_EXPORT stays inside the library.
// Exports with C linkage add extern "C" themselves; the JNI entry points use
// JNIEXPORT, which means the same. Every export is listed in
// tests/platform/exports/libQuorNative.txt.
#if defined(__GNUC__)
#define QUOR_EXPORT __attribute__((visibility("default")))
#else
#define QUOR_EXPORT
#endif
