#pragma once
// The channel through which a codec object writes diagnostic lines: the host's
// log function, or the default sink on standard output.
#include <cstdarg>
#include <cstdint>

#include "vyxvelto.h"

namespace VELTO {

struct Logger {
    uint32_t owner;     // the owner value of the codec context
    uint32_t reserved;  // 0
    LogFunction function;  // never null once set

    // -6 for a null logger; else installs function (DefaultSink for null), 0.
    static int SetSink(Logger* logger, LogFunction function);
    // "[ERR]: " (level 1 and below), "[WRN]: " (2), "[inf]: " (3) or
    // "[dbg]: " (4 and above), |indent| spaces, the message, a newline; then
    // flushes standard output.
    static void DefaultSink(int level, int indent, const char* format, va_list arguments);

    // Passes one line to the installed sink.
    void Log(int level, int indent, const char* format, ...) __attribute__((format(printf, 4, 5)));
};

}  // namespace VELTO
