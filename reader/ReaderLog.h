#pragma once
// The bridge's log file. The switch and the file name are read from the
// environment when the library loads (QUOR_READER_LOG=1 and
// QUOR_READER_LOGFILE=path); logging is on only with both.
#include <string>

#include "core/export.h"

// Appends message and a line feed to fileName when on is exactly 1; a file
// that cannot be opened drops the line.
extern "C" QUOR_EXPORT void LogToFile(const char* fileName, const char* message, unsigned char on);

namespace reader {

// The process-wide setting every bridge line is written with.
struct LogSetting {
    std::string fileName;
    unsigned char on = 0;
};
LogSetting& Log();

// True when bridge lines go anywhere.
bool LogEnabled();

// Formats one line (printf-style) and writes it with the process-wide setting.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace reader
