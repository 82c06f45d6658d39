// Test-case and control tables, and "control_cmd" through the pool.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "command.h"
#include "context_pool.h"
#include "server.h"
#include "test_cases.h"

namespace {

// Tokenises a command as the server does and runs its start handler.
int run_line(const std::string& line) {
    // The line is copied because command_start() works on a writable buffer, and the handlers read
    // their options from there after the first token has chosen the test case.
    std::snprintf(command_buffer, sizeof command_buffer, "%s", line.c_str());
    char* tok = command_start(command_buffer);
    return dispatch_test_case(tok);
}

TEST(Tables, RowsInOrderWithHandlers) {
    const char* expected[] = {"playmp3", "playpcm",    "playadpcm", "playlpa",  "recpcm",    "playaac",
                              "recaac",  "playamrnb",  "playamrwb", "recamrnb", "playqcp",   "control_cmd",
                              "playwma", "playwmapro", "voicememo", "profile",  "sndsetdev", "voiceenc",
                              "devctl",  "mvstest",    "hdmi_ac3",  "hdmi_dts", "playfm",    "recsbc"};
    for (int i = 0; i < test_case_count; ++i) {
        EXPECT_STREQ(test_case_table[i].name, expected[i]);
        EXPECT_NE(test_case_table[i].start, nullptr);
        EXPECT_EQ(test_case_table[i].exit, nullptr);
        // The help entry is null for row 11, "control_cmd", and for no other row.
        EXPECT_EQ(test_case_table[i].help == nullptr, i == 11) << expected[i];
    }
    // Null entries have to be caught before the call. This table is indexed by context type and
    // not by the row numbers above: 11 is the profile type here.
    EXPECT_EQ(control_table[8], nullptr);
    EXPECT_EQ(control_table[16], nullptr);
    EXPECT_EQ(control_table[21], nullptr);
    EXPECT_NE(control_table[11], nullptr);
    EXPECT_EQ(control_table[11](nullptr), 0);
}

TEST(Dispatch, UnknownNames) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_line("nosuch -id=1"), -1);
    // "playlp" is the beginning of "playlpa" and is still refused, so a name has to match in full.
    EXPECT_EQ(run_line("playlp /data/a.wav"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "sndbench: cmd not found\nsndbench: cmd not found\n");
}

TEST(Dispatch, ControlCommandCases) {
    // Starts from an empty pool, so no slot left by another test can answer to id 7 or 0.
    reset_context_pool();
    // Without a value for -id the command fails before it prints anything. "-id=x" is read as
    // number 0, is printed as such, and then finds no slot.
    struct {
        const char* line;
        int result;
        const char* out;
    } const cases[] = {
        {"control_cmd", -1, ""},
        {"control_cmd -cmd=pause", -1, ""},
        {"control_cmd -id", -1, ""},
        {"control_cmd -id=7 -cmd=pause", -1, "Context id =7\n"},
        {"control_cmd -id=x", -1, "Context id =0\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_line(c.line), c.result) << c.line;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.line;
    }
    // A slot with id 5 and the profile type reaches its handler; a free slot
    // with the default id has no instance to act on.
    context_slot* s = get_free_context();
    s->id = 5;
    s->context_type = 11;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_line("control_cmd -id=5 -cmd=x"), 0);
    // Type 16 has a null handler in the control table and 200 has none either, so the command must
    // return -1 for both.
    s->context_type = 16;
    EXPECT_EQ(run_line("control_cmd -id=5"), -1);
    s->context_type = 200;
    EXPECT_EQ(run_line("control_cmd -id=5"), -1);
    EXPECT_EQ(run_line("control_cmd -id=65523"), -1);
    testing::internal::GetCapturedStdout();
    // Gives the slot back, so the pool is free again for later tests.
    release_context(s);
}

TEST(Dispatch, HandleCommandTerminatesAndSplits) {
    char buf[command_buffer_size];
    // Copies the five characters without a terminating null, as a read from a pipe would deliver
    // them.
    std::memcpy(buf, "quit\n", 5);
    testing::internal::CaptureStdout();
    EXPECT_EQ(handle_command(buf, 5), 1);
    std::memcpy(buf, "quit", 4);
    testing::internal::CaptureStderr();
    // The last byte is overwritten by the terminator whatever it is. "quit\n" becomes "quit" and
    // ends the server with 1, but "quit" without a line end becomes "qui", an unknown command.
    EXPECT_EQ(handle_command(buf, 4), 0);  // "qui"
    std::memcpy(buf, "  \n", 3);
    EXPECT_EQ(handle_command(buf, 3), 0);
    // A length of 0 has no last byte to replace and a full buffer is refused too. Both return -1
    // and print nothing.
    EXPECT_EQ(handle_command(buf, 0), -1);
    EXPECT_EQ(handle_command(buf, command_buffer_size), -1);
    // Only "qui" is reported as unknown; the line of blanks has no token and passes silently.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "sndbench: cmd not found\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quit \nqui \n   \n");
}

}  // namespace
