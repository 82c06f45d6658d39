/*
 * Checks the logger through its two kinds of sink. The golden test routes file descriptor 1 into a
 * temporary file, logs one fixed message per level and indent, and compares the bytes read back.
 * The other test installs its own sink and then restores the default by passing null.
 */
#include "framework/logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Runs fn with standard output sent to a temporary file; returns what it wrote.
template <class Fn>
std::string CaptureStdout(Fn fn) {
    // Text still buffered from earlier output would otherwise be flushed into the temporary file
    // and appear in the result.
    std::fflush(stdout);
    FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    int saved = dup(fileno(stdout));
    dup2(fileno(file), fileno(stdout));
    fn();
    // No fflush here: the sink must have flushed its line itself.
    dup2(saved, fileno(stdout));
    close(saved);
    std::string text;
    // The duplicated descriptor shares its file offset with this stream, so after the writes it
    // stands at the end.
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) text += char(c);
    std::fclose(file);
    return text;
}

std::string Line(int level, int indent) {
    return CaptureStdout([&] {
        VELTO::Logger logger{};
        VELTO::Logger::SetSink(&logger, nullptr);
        logger.Log(level, indent, "frame %d of %s", 12, "clip");
    });
}

}  // namespace

// Levels up to 1 print as ERR, 2 as WRN, 3 as inf, 4 and 7 as dbg. Indent adds spaces after the
// single separator; -2 gives two, so three in total.
TEST(Logger, DefaultSinkGoldenLines) {
    struct Case {
        int level;
        int indent;
        const char* golden;
    } cases[] = {
        {-5, 0, "[ERR]: frame 12 of clip\n"}, {-5, 4, "[ERR]:     frame 12 of clip\n"},
        {0, 0, "[ERR]: frame 12 of clip\n"},  {0, 4, "[ERR]:     frame 12 of clip\n"},
        {1, 0, "[ERR]: frame 12 of clip\n"},  {1, 4, "[ERR]:     frame 12 of clip\n"},
        {2, 0, "[WRN]: frame 12 of clip\n"},  {2, 4, "[WRN]:     frame 12 of clip\n"},
        {3, 0, "[inf]: frame 12 of clip\n"},  {3, 4, "[inf]:     frame 12 of clip\n"},
        {7, 0, "[dbg]: frame 12 of clip\n"},  {7, 4, "[dbg]:     frame 12 of clip\n"},
        {4, -2, "[dbg]:   frame 12 of clip\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Line(c.level, c.indent), c.golden) << c.level << "/" << c.indent;
}

TEST(Logger, SetSink) {
    EXPECT_EQ(VELTO::Logger::SetSink(nullptr, nullptr), VELTO::kResultNull);
    // Static, so the lambda can use it without a capture and still convert to a plain function
    // pointer.
    static std::string seen;
    VELTO::Logger logger{};
    auto sink = [](int level, int indent, const char* format, va_list args) {
        char text[64];
        std::vsnprintf(text, sizeof(text), format, args);
        seen = std::to_string(level) + "," + std::to_string(indent) + "," + text;
    };
    EXPECT_EQ(VELTO::Logger::SetSink(&logger, sink), 0);
    std::string out = CaptureStdout([&] { logger.Log(2, 1, "x=%d", 5); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(seen, "2,1,x=5");
    EXPECT_EQ(VELTO::Logger::SetSink(&logger, nullptr), 0);
    EXPECT_EQ(logger.function, &VELTO::Logger::DefaultSink);
}
