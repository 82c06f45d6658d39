/*
 * Forwards printf-style lines to a replaceable sink, with a writer on standard output as the
 * fallback. SetSink has to run before Log, which hands its arguments on as a va_list.
 */
#include "framework/logger.h"

#include <cstdio>

namespace VELTO {

int Logger::SetSink(Logger* logger, LogFunction function) {
    if (!logger) return kResultNull;
    logger->function = function ? function : DefaultSink;
    return kResultOk;
}

void Logger::DefaultSink(int level, int indent, const char* format, va_list arguments) {
    const char* prefix = level <= 1 ? "[ERR]: " : level == 2 ? "[WRN]: " : level == 3 ? "[inf]: " : "[dbg]: ";
    std::fputs(prefix, stdout);
    // Padding an empty string to width indent produces the spaces.
    std::printf("%*s", indent, "");
    std::vprintf(format, arguments);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Logger::Log(int level, int indent, const char* format, ...) {
    // A zeroed Logger has no sink yet, so its lines are dropped.
    if (!function) return;
    va_list arguments;
    va_start(arguments, format);
    function(level, indent, format, arguments);
    va_end(arguments);
}

}  // namespace VELTO
