#include "ReaderLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" void LogToFile(const char* fileName, const char* message, unsigned char on) {
    if (on != 1 || !fileName || !message) return;
    FILE* f = std::fopen(fileName, "a");
    if (!f) return;
    std::fputs(message, f);
    std::fputs("\n", f);
    std::fflush(f);
    std::fclose(f);
}

namespace reader {

namespace {

LogSetting FromEnvironment() {
    LogSetting s;
    const char* on = std::getenv("QUOR_READER_LOG");
    const char* file = std::getenv("QUOR_READER_LOGFILE");
    if (on && on[0] == '1' && on[1] == '\0' && file && file[0]) {
        s.fileName = file;
        s.on = 1;
    }
    return s;
}

}  // namespace

LogSetting& Log() {
    static LogSetting setting = FromEnvironment();
    return setting;
}

bool LogEnabled() { return Log().on == 1 && !Log().fileName.empty(); }

void LogLine(const char* format, ...) {
    if (!LogEnabled()) return;
    char small[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        LogToFile(Log().fileName.c_str(), small, Log().on);
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    LogToFile(Log().fileName.c_str(), big.data(), Log().on);
}

// Read once at load, so the setting is fixed before the first export runs.
[[maybe_unused]] static const bool kLoaded = (Log(), true);

}  // namespace reader
